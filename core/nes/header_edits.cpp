/*
 * Parses and prints the user-settable header fields, turning option or directive text into the
 * stored uint32 values of HeaderEdits and back. Each field has one FieldDef entry, looked up by
 * the field's enum value. A word field stores the index of its word, and a numeric field stores
 * the number after a range or RAM-size check. headerFieldText reads the same table in reverse.
 * Mode words and field names are found by linear search over the tables, so the first match wins.
 */
#include "core/nes/header_edits.h"

#include <charconv>

#include "core/text/messages.h"

namespace kestrom {

namespace {

// The index of each word is the HeaderMode value, because headerModeWord and parseHeaderMode cast
// between the two.
constexpr std::string_view ModeWords[] = {"keep", "ines", "nes2", "none"};

// Word index is the stored value: "h" 0, "v" 1, "4" 2 and "4v" 3 line up with MirroringHorizontal
// through MirroringFourScreenVertical.
constexpr std::string_view MirroringWords[] = {"h", "v", "4", "4v"};
constexpr std::string_view OnOffWords[] = {"off", "on"};
// "keep" is index 0 and "drop" index 1, matching TrainerKeep and TrainerDrop.
constexpr std::string_view TrainerWords[] = {"keep", "drop"};
constexpr std::string_view ConsoleWords[] = {"nes", "vs", "pc10", "ext"};
constexpr std::string_view TimingWords[] = {"ntsc", "pal", "multi", "dendy"};

struct FieldDef {
    std::string_view name;
    std::span<const std::string_view> words; // empty: a number
    std::uint32_t max = 0;                   // numbers: 0..max
    bool ramSize = false;                    // numbers: 0 or 64 << n instead of a range
};

// def() indexes this table by HeaderField value, so entries must stay in enum order. The
// static_assert below checks only the count. RAM-size entries leave max at 0 because ramSize
// replaces the range check.
constexpr FieldDef Fields[] = {
    {"mapper", {}, MaxMapper},    {"submapper", {}, 15},      {"mirroring", MirroringWords},
    {"battery", OnOffWords},      {"trainer", TrainerWords},  {"console", ConsoleWords},
    {"timing", TimingWords},      {"prg-ram", {}, 0, true},   {"prg-nvram", {}, 0, true},
    {"chr-ram", {}, 0, true},     {"chr-nvram", {}, 0, true}, {"misc-roms", {}, 3},
    {"expansion", {}, 63},        {"vs-ppu", {}, 15},         {"vs-hardware", {}, 15},
    {"extended-console", {}, 15},
};
static_assert(std::size(Fields) == HeaderFieldCount);

const FieldDef& def(HeaderField field)
{
    return Fields[static_cast<std::size_t>(field)];
}

// Words are joined with "、", except that " 或 " goes before the last one. For example,
// {"h","v","4","4v"} gives "h、v、4 或 4v". A single word comes back alone, and an empty span gives
// "".
std::string joinWords(std::span<const std::string_view> words)
{
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0)
            text += i + 1 == words.size() ? " 或 " : "、";
        text += words[i];
    }
    return text;
}

// The text must be all decimal digits. Empty text, a sign, spaces or trailing characters give
// nullopt. A number too large for 64 bits gives UINT64_MAX, so the caller reports it as out of
// range rather than as malformed.
std::optional<std::uint64_t> decimal(std::string_view text)
{
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec == std::errc::result_out_of_range)
        return text.empty() ? std::nullopt : std::optional<std::uint64_t>(UINT64_MAX);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::string_view headerModeWord(HeaderMode mode)
{
    return ModeWords[static_cast<std::size_t>(mode)];
}

std::optional<HeaderMode> parseHeaderMode(std::string_view word)
{
    for (std::size_t i = 0; i < std::size(ModeWords); ++i)
        if (ModeWords[i] == word)
            return static_cast<HeaderMode>(i);
    return std::nullopt;
}

std::string_view headerFieldName(HeaderField field)
{
    return def(field).name;
}

std::optional<HeaderField> headerFieldByName(std::string_view name)
{
    for (std::size_t i = 0; i < HeaderFieldCount; ++i)
        if (Fields[i].name == name)
            return static_cast<HeaderField>(i);
    return std::nullopt;
}

std::span<const std::string_view> headerFieldWords(HeaderField field)
{
    return def(field).words;
}

bool isNes2OnlyField(HeaderField field)
{
    switch (field) {
    case HeaderField::Submapper:
    case HeaderField::Timing:
    case HeaderField::PrgRam:
    case HeaderField::PrgNvram:
    case HeaderField::ChrRam:
    case HeaderField::ChrNvram:
    case HeaderField::MiscRoms:
    case HeaderField::Expansion:
    case HeaderField::VsPpu:
    case HeaderField::VsHardware:
    case HeaderField::ExtendedConsole:
        return true;
    default:
        return false;
    }
}

// Because shift starts at 1, the accepted sizes run from 128 to 2097152 and 64 itself is refused.
// For example, 8192 (64 << 7) passes and 3000 fails.
bool isRamSize(std::uint64_t bytes)
{
    if (bytes == 0)
        return true;
    for (unsigned shift = 1; shift <= 15; ++shift)
        if (bytes == std::uint64_t(64) << shift)
            return true;
    return false;
}

// True only when no field is set, so every loaded field would be kept.
bool HeaderEdits::empty() const
{
    for (const auto& value : values)
        if (value)
            return false;
    return true;
}

std::optional<FieldProblem> setHeaderField(HeaderEdits& edits, HeaderField field,
                                           std::string_view value)
{
    const FieldDef& d = def(field);
    // Word fields compare exactly and are case-sensitive, so "V" for mirroring fails with
    // outOfRange false.
    if (!d.words.empty()) {
        for (std::size_t i = 0; i < d.words.size(); ++i) {
            if (d.words[i] == value) {
                edits[field] = static_cast<std::uint32_t>(i);
                return std::nullopt;
            }
        }
        return FieldProblem{false, msg::headerFieldInvalid(d.name, value, joinWords(d.words))};
    }
    const std::string expected =
        d.ramSize ? std::string(msg::RamSizeExpected) : "0到" + std::to_string(d.max) + "的整数";
    const auto number = decimal(value);
    if (!number)
        return FieldProblem{false, msg::headerFieldInvalid(d.name, value, expected)};
    // Well-formed text that misses the range or the RAM sizes gets outOfRange true. For example,
    // mapper "5000" is above 4095, and an overlong number arrives here as UINT64_MAX.
    if (d.ramSize ? !isRamSize(*number) : *number > d.max)
        return FieldProblem{true, msg::headerFieldInvalid(d.name, value, expected)};
    // Every value accepted above is at most 2097152, so the cast loses nothing.
    edits[field] = static_cast<std::uint32_t>(*number);
    return std::nullopt;
}

// A stored index past a field's word list falls back to its decimal text. For example, mirroring 7
// prints "7".
std::string headerFieldText(HeaderField field, std::uint32_t value)
{
    const FieldDef& d = def(field);
    if (!d.words.empty() && value < d.words.size())
        return std::string(d.words[value]);
    return std::to_string(value);
}

} // namespace kestrom
