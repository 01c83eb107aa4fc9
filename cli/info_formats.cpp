#include "cli/info_formats.h"

#include <algorithm>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/text/ines_info.h"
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

} // namespace

std::string infoJson(const std::string& path, const RomFileDigests& rom)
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
    // A path that is not valid UTF-8 must not end the listing.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace) + '\n';
}

std::string infoCsvHeader()
{
    std::string line = "path";
    for (const msg::KeyName& fact : msg::FactNames)
        if (fact.key != "path")
            line.append(",").append(fact.key);
    line += ",warnings";
    for (const msg::KeyName& digest : msg::DigestNames)
        for (const msg::KeyName& part : msg::DigestPartNames)
            line.append(",").append(digest.key).append("_").append(part.key);
    return line + '\n';
}

std::string infoCsv(const std::string& path, const RomFileDigests& rom)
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
    return line + '\n';
}

std::string infoText(const std::string& path, const RomFileDigests& rom)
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
