// Bytes as [split][database XML]: the reader takes the XML in two pieces, cut where the first byte
// says, and must give the same result as from one piece: the same games, or a refusal with a
// reason (expat may name another token of bad XML when it comes in pieces). Every game it reads is
// found again by its own hashes, and its facts and header edits for both header forms are made
// without reading out of bounds.
#include <cstdlib>
#include <span>

#include "core/db/db_match.h"
#include "core/db/rom_database.h"

using namespace kestrom;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool listed(const std::vector<std::uint32_t>& games, std::uint32_t index)
{
    for (const std::uint32_t game : games)
        if (game == index)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> xml(data + 1, size - 1);
    const std::size_t cut = xml.empty() ? 0 : data[0] % (xml.size() + 1);

    DbError wholeError;
    const std::optional<RomDatabase> whole = parseRomDatabase(xml, wholeError);
    RomDatabaseReader reader;
    if (reader.feed(xml.first(cut)))
        reader.feed(xml.subspan(cut));
    const std::optional<RomDatabase> pieces = reader.finish();
    check(whole.has_value() == pieces.has_value());
    if (!whole) {
        check(!wholeError.reason.empty() && !reader.error().reason.empty());
        return 0;
    }
    check(whole->games().size() == pieces->games().size());

    using Key = RomDatabase::Key;
    for (std::uint32_t i = 0; i < whole->games().size(); ++i) {
        const DbGame& game = whole->games()[i];
        check(game.name == pieces->games()[i].name);
        const std::pair<Key, const DbChip*> chips[] = {
            {Key::Rom, &game.rom}, {Key::Prg, &game.prg}, {Key::Chr, &game.chr}};
        for (const auto& [key, chip] : chips) {
            if (chip->sha1)
                check(listed(whole->bySha1(key, *chip->sha1), i));
            if (chip->crc32)
                check(listed(whole->byCrc32(key, *chip->crc32), i));
        }
        check(!dbFacts(game).empty());
        std::vector<std::string_view> notHeld;
        const HeaderEdits ines = dbHeaderEdits(game, HeaderMode::Ines, &notHeld);
        const HeaderEdits nes2 = dbHeaderEdits(game, HeaderMode::Nes2);
        if (const auto mapper = ines[HeaderField::Mapper])
            check(*mapper <= MaxInesMapper);
        if (const auto mapper = nes2[HeaderField::Mapper])
            check(*mapper <= MaxMapper);
    }
    return 0;
}
