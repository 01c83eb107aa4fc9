#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrom {

// Which header a saved ROM gets: the loaded one with exact sizes, a plain iNES 1.0 header
// (bytes 8-15 zero, what flash carts accept), a full NES 2.0 header, or none.
enum class HeaderMode { Keep, Ines, Nes2, None };

// "keep", "ines", "nes2", "none": the words of `build --header` and of list-file directives.
std::string_view headerModeWord(HeaderMode mode);
std::optional<HeaderMode> parseHeaderMode(std::string_view word);

// The header fields a user can set, in the order options and directives list them.
enum class HeaderField {
    Mapper,    // 0-4095
    Submapper, // 0-15
    Mirroring, // MirroringHorizontal / Vertical / FourScreen / FourScreenVertical
    Battery,   // 0 off, 1 on
    Trainer,   // TrainerKeep / TrainerDrop
    Console,   // byte 7 bits 0-1: 0 NES/Famicom, 1 Vs. System, 2 PlayChoice-10, 3 extended
    Timing,    // byte 12 bits 0-1: 0 NTSC, 1 PAL, 2 multi-region, 3 Dendy
    PrgRam,    // bytes: 0 or 64 << n, n 1-15
    PrgNvram,
    ChrRam,
    ChrNvram,
    MiscRoms,        // 0-3
    Expansion,       // 0-63
    VsPpu,           // byte 13 bits 0-3 of a Vs. System header: the PPU type, 0-15
    VsHardware,      // byte 13 bits 4-7 of a Vs. System header: the hardware type, 0-15
    ExtendedConsole, // byte 13 bits 0-3 when the console is extended: its type, 0-15
    Count
};
inline constexpr std::size_t HeaderFieldCount = static_cast<std::size_t>(HeaderField::Count);

inline constexpr std::uint32_t MirroringHorizontal = 0;
inline constexpr std::uint32_t MirroringVertical = 1;
inline constexpr std::uint32_t MirroringFourScreen = 2;
// Byte 6 bits 3 and 0 both set: what mappers 30 and 218 read as one of their own mirroring modes.
inline constexpr std::uint32_t MirroringFourScreenVertical = 3;
inline constexpr std::uint32_t TrainerKeep = 0;
inline constexpr std::uint32_t TrainerDrop = 1;
inline constexpr std::uint32_t MaxMapper = 4095;
inline constexpr std::uint32_t MaxInesMapper = 255;

// The option / directive name of a field: "mapper", "prg-nvram" …
std::string_view headerFieldName(HeaderField field);
std::optional<HeaderField> headerFieldByName(std::string_view name);
// The words a field takes ("h", "v", "4" for mirroring); empty for numeric fields.
std::span<const std::string_view> headerFieldWords(HeaderField field);
// Whether `bytes` is a size a NES 2.0 RAM nibble states: 0, or 64 << n with n 1-15.
bool isRamSize(std::uint64_t bytes);
// Whether only a NES 2.0 header holds the field (submapper, timing, the four RAM sizes, other
// ROMs, expansion device); an iNES 1.0 header has no room for it.
bool isNes2OnlyField(HeaderField field);

// The fields a user set; an empty one keeps what the loaded header says.
struct HeaderEdits {
    std::array<std::optional<std::uint32_t>, HeaderFieldCount> values{};

    std::optional<std::uint32_t>& operator[](HeaderField field)
    {
        return values[static_cast<std::size_t>(field)];
    }
    const std::optional<std::uint32_t>& operator[](HeaderField field) const
    {
        return values[static_cast<std::size_t>(field)];
    }
    bool empty() const;
    bool operator==(const HeaderEdits&) const = default;
};

// The output header a save asks for: its mode and the fields set on top of the loaded header.
struct HeaderRequest {
    HeaderMode mode = HeaderMode::Keep;
    HeaderEdits edits;
    bool operator==(const HeaderRequest&) const = default;
};

// Why a field could not be set: an unknown name or word, or a number outside the field's range.
struct FieldProblem {
    bool outOfRange = false;
    std::string text; // the user-facing reason
};

// Sets `field` from its text ("4", "v", "on", "8192" …). The problem when the text is not valid.
std::optional<FieldProblem> setHeaderField(HeaderEdits& edits, HeaderField field,
                                           std::string_view value);
// The text of a set field as setHeaderField reads it back.
std::string headerFieldText(HeaderField field, std::uint32_t value);

} // namespace kestrom
