#include "cli/info_formats.h"

#include <algorithm>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/db/db_match.h"
#include "core/db/db_texts.h"
#include "core/facts/ines_info.h"
#include "core/text/messages.h"

namespace kestrom::cli {

namespace {

using Json = nlohmann::ordered_json;

Json factJson(const FactValue& value)
{
    return std::visit(
        [](const auto& v) -> Json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return nullptr;
            else
                return v;
        },
        value);
}

std::string factCsv(const FactValue& value)
{
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return {};
            else if constexpr (std::is_same_v<T, bool>)
                return v ? "true" : "false";
            else if constexpr (std::is_same_v<T, std::uint64_t>)
                return std::to_string(v);
            else
                return std::string(v);
        },
        value);
}

std::string csvField(std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

// Columns a text takes in a terminal: CJK characters (3-byte UTF-8 here) take two.
std::size_t displayWidth(std::string_view text)
{
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        width += length >= 3 ? 2 : 1;
        i += length;
    }
    return width;
}

// The games a match found, by name; a game without a name is named by its line in the file.
std::vector<std::string> candidateNames(const RomDatabase& db, const DbMatch& match)
{
    std::vector<std::string> names;
    for (const std::uint32_t index : match.games) {
        const DbGame& game = db.games()[index];
        names.push_back(game.name.empty() ? "第" + std::to_string(game.line) + "行的 <game>"
                                          : game.name);
    }
    return names;
}

std::string joined(const std::vector<std::string>& texts)
{
    std::string text;
    for (const std::string& t : texts)
        text.append(text.empty() ? "" : "; ").append(t);
    return text;
}

// The file's entry: with several equally good games, the first in the file stands for them.
Json dbJson(const RomDatabase& db, const RomFileDigests& rom)
{
    const std::optional<DbMatch> match = matchRom(db, rom);
    if (!match)
        return nullptr;
    const DbGame& game = db.games()[match->games.front()];
    const std::vector<std::string> names = candidateNames(db, *match);
    Json json;
    json["matched_by"] = dbMatchKeyWord(match->key);
    json["name"] = names.front();
    json["ambiguous"] = match->ambiguous();
    json["candidates"] = match->ambiguous() ? names : std::vector<std::string>{};
    Json& facts = json["facts"] = Json::object();
    for (const Fact& fact : dbFacts(game))
        facts[std::string(fact.key)] = factJson(fact.value);
    json["differences"] = Json::array();
    for (const DbDifference& d : dbDifferences(rom, game))
        json["differences"].push_back(
            {{"field", d.key}, {"file", factJson(d.file.value)}, {"db", factJson(d.db.value)}});
    return json;
}

// matched_by, name, ambiguous, candidates, differences as "key:file>db" joined by "; ".
std::string dbCsv(const RomDatabase& db, const RomFileDigests& rom)
{
    const std::optional<DbMatch> match = matchRom(db, rom);
    if (!match)
        return ",,,,";
    const std::vector<std::string> names = candidateNames(db, *match);
    std::vector<std::string> differences;
    for (const DbDifference& d : dbDifferences(rom, db.games()[match->games.front()]))
        differences.push_back(std::string(d.key) + ":" + factCsv(d.file.value) + ">" +
                              factCsv(d.db.value));
    std::string line;
    line.append(dbMatchKeyWord(match->key))
        .append(",")
        .append(csvField(names.front()))
        .append(match->ambiguous() ? ",true," : ",false,")
        .append(csvField(match->ambiguous() ? joined(names) : ""))
        .append(",")
        .append(csvField(joined(differences)));
    return line;
}

void addDbText(std::vector<std::pair<std::string, std::string>>& lines, const RomDatabase& db,
               const RomFileDigests& rom)
{
    const std::optional<DbMatch> match = matchRom(db, rom);
    if (!match) {
        lines.emplace_back(msg::DbLabel, msg::DbNotFound);
        return;
    }
    const std::vector<std::string> names = candidateNames(db, *match);
    lines.emplace_back(msg::DbLabel, names.front());
    lines.emplace_back(msg::DbMatchedByLabel, dbMatchKeyName(match->key));
    if (match->ambiguous())
        lines.emplace_back(msg::DbCandidatesLabel, joined(names));
    const std::vector<DbDifference> differences =
        dbDifferences(rom, db.games()[match->games.front()]);
    if (differences.empty())
        lines.emplace_back(msg::DbDifferenceLabel, msg::DbNoDifference);
    for (const DbDifference& d : differences) {
        const std::string file = d.file.text.empty() ? std::string(msg::DbUnstated) : d.file.text;
        lines.emplace_back(std::string(msg::DbDifferenceLabel) + "(" + std::string(d.file.name) +
                               ")",
                           std::string(msg::DbFileLabel) + " " + file + ", " +
                               std::string(msg::DbLabel) + " " + d.db.text);
    }
}

} // namespace

std::string infoJson(const std::string& path, const RomFileDigests& rom, const RomDatabase* db)
{
    Json json;
    json["path"] = path;
    for (const Fact& fact : romFacts(rom))
        json[std::string(fact.key)] = factJson(fact.value);
    json["warnings"] = Json::array();
    for (const RomWarning& warning : rom.facts.warnings)
        json["warnings"].push_back({{"code", warningKey(warning.code)}, {"text", warning.text}});
    for (std::size_t a = 0; a < std::size(msg::DigestNames); ++a) {
        Json& parts = json[std::string(msg::DigestNames[a].key)];
        for (std::size_t p = 0; p < RomPartCount; ++p)
            parts[std::string(msg::DigestPartNames[p].key)] = digestText(rom.parts[p], a);
    }
    if (db != nullptr)
        json["db"] = dbJson(*db, rom);
    // A path that is not valid UTF-8 must not end the listing.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace) + '\n';
}

std::string infoCsvHeader(bool db)
{
    std::string line = "path";
    for (const msg::KeyName& fact : msg::FactNames)
        if (fact.key != "path")
            line.append(",").append(fact.key);
    line += ",warnings";
    for (const msg::KeyName& digest : msg::DigestNames)
        for (const msg::KeyName& part : msg::DigestPartNames)
            line.append(",").append(digest.key).append("_").append(part.key);
    if (db)
        line += ",db_matched_by,db_name,db_ambiguous,db_candidates,db_differences";
    return line + '\n';
}

std::string infoCsv(const std::string& path, const RomFileDigests& rom, const RomDatabase* db)
{
    std::string line = csvField(path);
    for (const Fact& fact : romFacts(rom))
        line.append(",").append(csvField(factCsv(fact.value)));
    std::string codes;
    for (const RomWarning& warning : rom.facts.warnings)
        codes.append(codes.empty() ? "" : ";").append(warningKey(warning.code));
    line.append(",").append(codes);
    for (std::size_t a = 0; a < std::size(msg::DigestNames); ++a)
        for (std::size_t p = 0; p < RomPartCount; ++p)
            line.append(",").append(digestText(rom.parts[p], a));
    if (db != nullptr)
        line.append(",").append(dbCsv(*db, rom));
    return line + '\n';
}

std::string infoText(const std::string& path, const RomFileDigests& rom, const RomDatabase* db)
{
    std::vector<std::pair<std::string, std::string>> lines{{"路径", path}};
    for (const Fact& fact : romFacts(rom))
        if (!fact.text.empty())
            lines.emplace_back(fact.name, fact.text);
    for (const RomWarning& warning : rom.facts.warnings)
        lines.emplace_back(msg::WarningsName, warning.text);
    for (std::size_t p = 0; p < RomPartCount; ++p)
        for (std::size_t a = 0; a < std::size(msg::DigestNames); ++a)
            lines.emplace_back(std::string(msg::DigestNames[a].name) + "(" +
                                   std::string(msg::DigestPartNames[p].name) + ")",
                               digestText(rom.parts[p], a));
    if (db != nullptr)
        addDbText(lines, *db, rom);
    std::size_t width = 0;
    for (const auto& line : lines)
        width = std::max(width, displayWidth(line.first));
    std::string text;
    for (const auto& [label, value] : lines)
        text.append(label)
            .append(":")
            .append(width - displayWidth(label) + 1, ' ')
            .append(value)
            .append(1, '\n');
    return text;
}

} // namespace kestrom::cli
