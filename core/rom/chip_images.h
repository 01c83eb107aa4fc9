#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrom {

// How a chip's space beyond its data is filled: 0xFF (erased flash/EPROM), 0x00, or the chip's
// data repeated, so a board that ignores the upper address lines sees the same bytes everywhere.
enum class ChipFill { Ff, Zero, Repeat };

// "ff", "00", "repeat".
std::optional<ChipFill> parseChipFill(std::string_view word);

inline constexpr std::uint32_t MinChipKB = 1;
inline constexpr std::uint32_t MaxChipKB = 65536;

// `data` as chips of `chipBytes` each: one when it fits, else as many as it needs, each holding
// the next `chipBytes` of data; the space after the data in the last chip is filled. No chips for
// empty data.
std::vector<std::vector<std::uint8_t>> MakeChipImages(std::span<const std::uint8_t> data,
                                                      std::size_t chipBytes, ChipFill fill);

struct ChipFile {
    std::filesystem::path path;
    std::vector<std::uint8_t> bytes;
};

// The chip files for PRG and CHR data: DIR/NAME.prg.bin, or DIR/NAME.prg.0.bin, NAME.prg.1.bin …
// when the data takes several chips; the same with "chr".
std::vector<ChipFile> PlanChipFiles(std::span<const std::uint8_t> prg,
                                    std::span<const std::uint8_t> chr,
                                    const std::filesystem::path& dir, std::string_view name,
                                    std::size_t chipBytes, ChipFill fill);

// The planned files that already exist (a dangling link counts).
std::vector<std::filesystem::path> ExistingChipFiles(std::span<const ChipFile> files);

struct ChipWriteResult {
    bool ok = false;
    std::string message; // "WHAT: PATH: REASON" when !ok; a warning (or empty) when ok
};

// Creates `dir` when missing and writes every file, all or none: a failure leaves no partial set.
ChipWriteResult WriteChipFiles(std::span<const ChipFile> files, const std::filesystem::path& dir);

} // namespace kestrom
