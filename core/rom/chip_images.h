#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/rom/chip_fill.h"
#include "core/rom/rom_image.h"
#include "core/util/file_set.h"

namespace kestrom {

inline constexpr std::uint32_t MinChipKB = 1;
inline constexpr std::uint32_t MaxChipKB = 65536;

// `data` as chips of `chipBytes` each: one when it fits, else as many as it needs, each holding
// the next `chipBytes` of data; the space after the data in the last chip is filled. No chips for
// empty data.
std::vector<std::vector<std::uint8_t>> makeChipImages(std::span<const std::uint8_t> data,
                                                      std::size_t chipBytes, ChipFill fill);

struct ChipFile {
    std::filesystem::path path;
    std::vector<std::uint8_t> bytes;
};

// The chip files for PRG and CHR data: DIR/NAME.prg.bin, or numbered DIR/NAME.prg.0.bin,
// NAME.prg.1.bin … when the data takes several chips; the same with "chr". Every number of a set
// has as many digits as its last (NAME.prg.00.bin … NAME.prg.63.bin), so the files sort in
// order and a shell glob rejoins them.
std::vector<ChipFile> planChipFiles(std::span<const std::uint8_t> prg,
                                    std::span<const std::uint8_t> chr,
                                    const std::filesystem::path& dir, std::string_view name,
                                    std::size_t chipBytes, ChipFill fill);

// The planned files that already exist (a dangling link counts).
std::vector<std::filesystem::path> existingChipFiles(std::span<const ChipFile> files);

using ChipWriteResult = FileSetResult;

// Creates `dir` when missing and writes every file, all or none: a failure leaves no partial set.
ChipWriteResult writeChipFiles(std::span<const ChipFile> files, const std::filesystem::path& dir);

} // namespace kestrom
