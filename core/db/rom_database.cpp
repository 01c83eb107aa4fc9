/*
 * Reads the NES 2.0 XML database with Expat in pieces, turning each `<game>` element's child
 * elements and attributes into a DbGame and indexing its ROM, PRG and CHR digests for lookup.
 * RomDatabaseReader owns a State that Expat calls back into for elements and comments. feed passes
 * bytes on, and finish ends the parse; only on success does DbBuilder sort the tables and hand the
 * database out. The first error stops the parser and is the one kept. A lookup binary-searches to
 * the first entry with the digest and walks forward while it still matches.
 */
#include "core/db/rom_database.h"

#include <algorithm>
#include <charconv>

#include <expat.h>

#include "core/db/db_texts.h"
#include "core/text/hex_digits.h"
#include "core/text/messages.h"
#include "core/util/file_read.h"

namespace kestrom {

// A read failure takes precedence over a parse reason. The position prefix appears only when a
// line was recorded, so the empty-file reason, which finish sets without a line, has none.
std::string DbError::message(const std::filesystem::path& path) const
{
    if (file)
        return file.message(msg::DbReadFailed);
    std::string where;
    if (line > 0)
        where = "第" + std::to_string(line) + "行第" + std::to_string(column) + "列: ";
    return msg::fileFailed(msg::DbNotDatabase, path.string(), where + reason);
}

namespace {

// The games of the entries of the sorted `index` whose digest `field` equals `digest`, in order.
template <class Entry, class Digest>
std::vector<std::uint32_t> gamesWith(const std::vector<Entry>& index, Digest Entry::*field,
                                     const Digest& digest)
{
    // Entries sort by digest and then by game, and 0 is the smallest index, so lower_bound on
    // {digest, 0} lands on the first entry with this digest. The loop then yields its games in
    // ascending index, which is file order.
    std::vector<std::uint32_t> games;
    for (auto it = std::lower_bound(index.begin(), index.end(), Entry{digest, 0});
         it != index.end() && (*it).*field == digest; ++it)
        games.push_back(it->game);
    return games;
}

} // namespace

std::vector<std::uint32_t> RomDatabase::bySha1(Key key, const Sha1Bytes& sha1) const
{
    // The Key value picks the table (Rom 0, Prg 1, Chr 2), the same order in which DbBuilder::add
    // fills them.
    return gamesWith(m_sha1[static_cast<std::size_t>(key)], &Sha1Entry::sha1, sha1);
}

std::vector<std::uint32_t> RomDatabase::byCrc32(Key key, std::uint32_t crc) const
{
    return gamesWith(m_crc32[static_cast<std::size_t>(key)], &Crc32Entry::crc, crc);
}

// Fills a RomDatabase from the reader's events and indexes each game as it ends.
class DbBuilder {
  public:
    explicit DbBuilder(RomDatabase& db) : m_db(db) {}

    void add(DbGame game)
    {
        // The game's index is its position before it is pushed, so the entries written below point
        // at it once it is added.
        const auto index = static_cast<std::uint32_t>(m_db.m_games.size());
        // The trainer is not indexed. This order must match RomDatabase::Key.
        const DbChip* chips[] = {&game.rom, &game.prg, &game.chr};
        for (std::size_t key = 0; key < 3; ++key) {
            // A digest that is missing or malformed adds no entry, so the game cannot be found by
            // that digest.
            if (chips[key]->sha1)
                m_db.m_sha1[key].push_back({*chips[key]->sha1, index});
            if (chips[key]->crc32)
                m_db.m_crc32[key].push_back({*chips[key]->crc32, index});
        }
        m_db.m_games.push_back(std::move(game));
    }
    // Sorts the tables once every game is in.
    void finish()
    {
        // gamesWith relies on sorted tables. This must run after the last add and before the
        // database is used.
        for (auto& index : m_db.m_sha1)
            std::sort(index.begin(), index.end());
        for (auto& index : m_db.m_crc32)
            std::sort(index.begin(), index.end());
    }
    void setDate(std::string date) { m_db.m_date = std::move(date); }

  private:
    RomDatabase& m_db;
};

namespace {

// Both an empty text and an all-whitespace text give an empty view; " ab \n" gives "ab".
std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

} // namespace

struct RomDatabaseReader::State {
    XML_Parser parser = nullptr;
    RomDatabase db;
    DbBuilder builder{db};
    DbError error;
    bool sawRoot = false;
    bool inGame = false;
    // Set once any non-empty bytes arrive, so finish can tell an empty input from a short one.
    bool fed = false;
    DbGame game;
    std::string comment;      // the last comment inside the root since the previous game ended
    bool namedInside = false; // the game's name came from a comment inside its element

    // Only the first reason and position are kept. Expat's columns count from 0 while its lines
    // count from 1, hence the +1. Stopping makes the running XML_Parse fail, and the second fail
    // that feed then makes returns here without overwriting anything.
    void fail(std::string reason)
    {
        if (error)
            return;
        error.reason = std::move(reason);
        error.line = XML_GetCurrentLineNumber(parser);
        error.column = XML_GetCurrentColumnNumber(parser) + 1;
        XML_StopParser(parser, XML_FALSE);
    }

    // The attributes of one element, looked up by name; a malformed value stops the reader.
    struct Attributes {
        State& state;
        const XML_Char** list;
        std::string_view element;

        // Expat's list alternates names and values and ends with a null name.
        const char* find(std::string_view name) const
        {
            for (const XML_Char** a = list; *a != nullptr; a += 2)
                if (name == a[0])
                    return a[1];
            return nullptr;
        }
        void bad(std::string_view name, std::string_view value) const
        {
            state.fail("<" + std::string(element) + "> 的属性 " + std::string(name) + " 的值 \"" +
                       std::string(value) + "\" 无效");
        }
        // A missing attribute gives no value silently. An empty or non-numeric value, trailing
        // text, or a number too large for T reports an error and also gives none. For example,
        // "0x1F" in base 16 stops at 'x' and is rejected.
        template <typename T> std::optional<T> number(std::string_view name, int base = 10) const
        {
            const char* text = find(name);
            if (text == nullptr)
                return std::nullopt;
            const std::string_view value = trimmed(text);
            T result{};
            const auto [end, ec] =
                std::from_chars(value.data(), value.data() + value.size(), result, base);
            if (value.empty() || ec != std::errc{} || end != value.data() + value.size()) {
                bad(name, text);
                return std::nullopt;
            }
            return result;
        }
        std::optional<Sha1Bytes> sha1() const
        {
            const char* text = find("sha1");
            if (text == nullptr)
                return std::nullopt;
            const std::string_view value = trimmed(text);
            Sha1Bytes bytes{};
            // Exactly 40 digits are needed after trimming: two for each of the 20 bytes.
            if (value.size() != 40) {
                bad("sha1", text);
                return std::nullopt;
            }
            // Two digits a byte by table: the general number reader was a tenth of a load.
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                const int high = hexDigit(value[2 * i]);
                const int low = hexDigit(value[2 * i + 1]);
                if (high < 0 || low < 0) {
                    bad("sha1", text);
                    return std::nullopt;
                }
                // For example, "aF" gives 10 << 4 | 15, which is 0xAF.
                bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
            }
            return bytes;
        }
        DbChip chip() const
        {
            // `present` is true because the element was seen; each attribute is read on its own
            // and may be empty.
            return {true, number<std::uint64_t>("size"), number<std::uint32_t>("crc32", 16),
                    sha1()};
        }
    };

    // The `mirroring` letter as byte 6 bits 0 (vertical) and 3 (four-screen): mapper 30 uses "1"
    // for one-screen and "4" with both bits, mapper 218 "0" and "1" for its one-screen modes.
    void setMirroring(const Attributes& attributes)
    {
        // Without the attribute, both flags stay unset (unknown).
        const char* text = attributes.find("mirroring");
        if (text == nullptr)
            return;
        const std::string_view letter = trimmed(text);
        // This reads the mapper that the same `<pcb>` element set just before this call; a game
        // with no mapper counts as 0. For example, "4" on mapper 30 sets both bits, "1" on 218
        // sets both, "0" on 218 sets only four-screen, and "1" on mapper 4 is rejected.
        const std::uint32_t mapper = game.mapper.value_or(0);
        bool vertical = false;
        bool fourScreen = false;
        // Horizontal leaves both bits clear.
        if (letter == "H" || letter == "h") {
        } else if (letter == "V" || letter == "v") {
            vertical = true;
        } else if (letter == "4") {
            fourScreen = true;
            vertical = mapper == 30;
        } else if (letter == "1" && (mapper == 30 || mapper == 218)) {
            fourScreen = true;
            vertical = mapper == 218;
        } else if (letter == "0" && mapper == 218) {
            fourScreen = true;
        } else {
            attributes.bad("mirroring", text);
            return;
        }
        game.verticalMirroring = vertical;
        game.fourScreen = fourScreen;
    }

    void start(const XML_Char* name, const XML_Char** list)
    {
        const std::string_view element = name;
        const Attributes attributes{*this, list, element};
        // The first element must be the root; anything else stops the reader at once.
        if (!sawRoot) {
            if (element != "nes20db")
                return fail(std::string(msg::DbNotRoot));
            sawRoot = true;
            if (const char* date = attributes.find("date"))
                builder.setDate(date);
            return;
        }
        if (element == "game") {
            if (inGame)
                return fail(std::string(msg::DbNestedGame));
            inGame = true;
            // The previous game was already moved out by end, so this starts from a fresh entry.
            game = DbGame{};
            game.line = XML_GetCurrentLineNumber(parser);
            // A comment before the element is the name until one inside it says otherwise.
            game.name = comment;
            namedInside = false;
            comment.clear();
            return;
        }
        // Any element other than `<game>` after the root must sit inside a game.
        if (!inGame)
            return fail("<" + std::string(element) + "> " + std::string(msg::DbGameOutsideGame));
        if (element == "rom") {
            game.rom = attributes.chip();
        } else if (element == "prgrom") {
            game.prg = attributes.chip();
        } else if (element == "chrrom") {
            game.chr = attributes.chip();
        } else if (element == "trainer") {
            game.trainer = attributes.chip();
        } else if (element == "miscrom") {
            // A present `<miscrom>` without `number` means one ROM. A malformed number has already
            // failed the reader, so the empty value left here is never used.
            game.miscRoms = attributes.number<std::uint32_t>("number");
            if (attributes.find("number") == nullptr)
                game.miscRoms = 1;
        } else if (element == "prgram") {
            game.prgRam = attributes.number<std::uint64_t>("size");
        } else if (element == "prgnvram") {
            game.prgNvram = attributes.number<std::uint64_t>("size");
        } else if (element == "chrram") {
            game.chrRam = attributes.number<std::uint64_t>("size");
        } else if (element == "chrnvram") {
            game.chrNvram = attributes.number<std::uint64_t>("size");
        } else if (element == "pcb") {
            game.mapper = attributes.number<std::uint32_t>("mapper");
            game.submapper = attributes.number<std::uint32_t>("submapper");
            // Any non-zero battery value counts as true.
            if (const auto battery = attributes.number<std::uint32_t>("battery"))
                game.battery = *battery != 0;
            setMirroring(attributes);
        } else if (element == "console") {
            game.consoleType = attributes.number<std::uint32_t>("type");
            game.region = attributes.number<std::uint32_t>("region");
        } else if (element == "vs") {
            game.vsHardware = attributes.number<std::uint32_t>("hardware");
            game.vsPpu = attributes.number<std::uint32_t>("ppu");
        } else if (element == "expansion") {
            game.expansion = attributes.number<std::uint32_t>("type");
        }
        // Other elements are left for newer databases to add.
    }

    void end(const XML_Char* name)
    {
        // Closing tags other than `</game>` need no action, since each fact was set when its
        // element started.
        if (inGame && std::string_view(name) == "game") {
            inGame = false;
            builder.add(std::move(game));
            game = DbGame{};
            // A comment for the next game must come after this game's end.
            comment.clear();
        }
    }

    // Only the first non-empty comment inside a game names it. Outside games, each comment
    // replaces the last one, even an empty one. Comments before the root are ignored.
    void onComment(const XML_Char* text)
    {
        const std::string_view name = trimmed(text);
        // nes20db writes each game's name as the first comment inside its element; a comment
        // before the element is the fallback; one before the root names nobody.
        if (inGame) {
            if (!namedInside && !name.empty()) {
                game.name = name;
                namedInside = true;
            }
        } else if (sawRoot) {
            comment = name;
        }
    }
};

RomDatabaseReader::RomDatabaseReader() : m_state(std::make_unique<State>())
{
    State& state = *m_state;
    // The captureless lambdas below convert to the C callbacks Expat takes, and they reach State
    // through the user data.
    state.parser = XML_ParserCreate(nullptr);
    if (state.parser == nullptr)
        throw std::bad_alloc();
    XML_SetUserData(state.parser, &state);
    XML_SetElementHandler(
        state.parser,
        [](void* data, const XML_Char* name, const XML_Char** attributes) {
            static_cast<State*>(data)->start(name, attributes);
        },
        [](void* data, const XML_Char* name) { static_cast<State*>(data)->end(name); });
    XML_SetCommentHandler(state.parser, [](void* data, const XML_Char* text) {
        static_cast<State*>(data)->onComment(text);
    });
}

RomDatabaseReader::~RomDatabaseReader()
{
    XML_ParserFree(m_state->parser);
}

const DbError& RomDatabaseReader::error() const
{
    return m_state->error;
}

// Once an error is set, nothing more is parsed and every call returns false.
bool RomDatabaseReader::feed(std::span<const std::uint8_t> bytes)
{
    State& state = *m_state;
    if (state.error)
        return false;
    state.fed = state.fed || !bytes.empty();
    // Expat takes an int length: hand large pieces over in parts.
    while (!bytes.empty()) {
        // A part of at most 1 << 30 bytes always fits Expat's int length. Each call is marked not
        // final, so elements may span parts.
        const std::size_t part = std::min<std::size_t>(bytes.size(), 1 << 30);
        if (XML_Parse(state.parser, reinterpret_cast<const char*>(bytes.data()),
                      static_cast<int>(part), XML_FALSE) != XML_STATUS_OK) {
            state.fail(XML_ErrorString(XML_GetErrorCode(state.parser)));
            return false;
        }
        bytes = bytes.subspan(part);
    }
    return true;
}

std::optional<RomDatabase> RomDatabaseReader::finish()
{
    State& state = *m_state;
    // Input with no bytes gets its reason directly, without a position, and Expat is never asked.
    if (!state.error && !state.fed) {
        state.error.reason = msg::DbEmptyFile;
        return std::nullopt;
    }
    // The final call lets Expat report a document that ends early, such as an unclosed element.
    if (!state.error && XML_Parse(state.parser, nullptr, 0, XML_TRUE) != XML_STATUS_OK)
        state.fail(XML_ErrorString(XML_GetErrorCode(state.parser)));
    if (state.error)
        return std::nullopt;
    // Tables are sorted only for a good database, which is then moved out of the reader.
    state.builder.finish();
    return std::move(state.db);
}

std::optional<RomDatabase> parseRomDatabase(std::span<const std::uint8_t> bytes, DbError& error)
{
    RomDatabaseReader reader;
    // feed's result can be ignored here, because a failure is kept in the reader and finish then
    // returns no database.
    reader.feed(bytes);
    std::optional<RomDatabase> db = reader.finish();
    error = reader.error();
    return db;
}

std::optional<RomDatabase> loadRomDatabase(const std::filesystem::path& path, DbError& error)
{
    RomDatabaseReader reader;
    error.file = readFileChunks(path, [&](const std::uint8_t* data, std::size_t size) {
        return reader.feed({data, size});
    });
    // When the read succeeded, `error` is replaced by the reader's error, whose file part is
    // clear.
    if (error.file)
        return std::nullopt;
    std::optional<RomDatabase> db = reader.finish();
    error = reader.error();
    return db;
}

} // namespace kestrom
