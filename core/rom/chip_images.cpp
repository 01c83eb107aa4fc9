/*
 * Splits PRG and CHR data into fixed-size chip images, fills each chip's unused space, and names
 * one file per chip. makeChipImages cuts the data, and fillChipSpace pads the last chip.
 * planChipFiles builds the paths and bytes for PRG, then CHR. Checking and writing hand the plan
 * to the shared file-set helpers.
 */
#include "core/rom/chip_images.h"

#include <algorithm>

#include "core/nes/nes_header.h"
#include "core/text/messages.h"

namespace kestrom {

std::optional<ChipFill> parseChipFill(std::string_view word)
{
    // Only these exact spellings are accepted; anything else gives no value.
    if (word == "ff" || word == "FF")
        return ChipFill::Ff;
    if (word == "00")
        return ChipFill::Zero;
    if (word == "repeat")
        return ChipFill::Repeat;
    return std::nullopt;
}

void fillChipSpace(std::span<std::uint8_t> chip, std::size_t used, ChipFill fill)
{
    const auto rest = chip.subspan(used);
    // With no data to repeat, Repeat falls back to 0xFF like Ff.
    if (fill != ChipFill::Repeat || used == 0) {
        std::fill(rest.begin(), rest.end(), fill == ChipFill::Zero ? 0x00 : 0xFF);
        return;
    }
    // Doubling copies: each pass repeats everything written so far.
    for (std::size_t filled = used; filled < chip.size();) {
        const std::size_t n = std::min(filled, chip.size() - filled);
        std::copy_n(chip.begin(), n, chip.begin() + static_cast<std::ptrdiff_t>(filled));
        filled += n;
    }
}

std::vector<std::vector<std::uint8_t>> makeChipImages(std::span<const std::uint8_t> data,
                                                      std::size_t chipBytes, ChipFill fill)
{
    std::vector<std::vector<std::uint8_t>> chips;
    // A zero chip size gives no chips rather than an endless loop.
    if (chipBytes == 0)
        return chips;
    // 40 KiB in 16 KiB chips gives three chips: two full ones, and a last one holding 8 KiB of
    // data followed by the fill.
    for (std::size_t offset = 0; offset < data.size(); offset += chipBytes) {
        const auto part = data.subspan(offset, std::min(chipBytes, data.size() - offset));
        std::vector<std::uint8_t> chip(chipBytes);
        std::copy(part.begin(), part.end(), chip.begin());
        fillChipSpace(chip, part.size(), fill);
        chips.push_back(std::move(chip));
    }
    return chips;
}

std::vector<ChipFile> planChipFiles(std::span<const std::uint8_t> prg,
                                    std::span<const std::uint8_t> chr,
                                    const std::filesystem::path& dir, std::string_view name,
                                    std::size_t chipBytes, ChipFill fill)
{
    std::vector<ChipFile> files;
    const auto add = [&](std::span<const std::uint8_t> data, std::string_view kind) {
        auto chips = makeChipImages(data, chipBytes, fill);
        // The number of digits in the last index: 64 chips give width 2, so chip 7 is named "07".
        const std::size_t width = std::to_string(chips.size() - 1).size();
        for (std::size_t i = 0; i < chips.size(); ++i) {
            std::string file(name);
            file.append(1, '.').append(kind);
            // A set of one chip has no number in its name.
            if (chips.size() > 1) {
                const std::string number = std::to_string(i);
                file.append(1, '.').append(width - number.size(), '0').append(number);
            }
            file.append(".bin");
            files.push_back({dir / file, std::move(chips[i])});
        }
    };
    add(prg, "prg");
    add(chr, "chr");
    return files;
}

namespace {

// Turns the plan into the path-and-bytes set that the file-set helpers take.
std::vector<FileBytes> fileSet(std::span<const ChipFile> files)
{
    std::vector<FileBytes> set;
    set.reserve(files.size());
    for (const ChipFile& file : files)
        set.push_back({file.path, file.bytes});
    return set;
}

} // namespace

std::vector<std::filesystem::path> existingChipFiles(std::span<const ChipFile> files)
{
    return existingFiles(fileSet(files));
}

ChipWriteResult writeChipFiles(std::span<const ChipFile> files, const std::filesystem::path& dir)
{
    return writeFileSet(fileSet(files), dir);
}

} // namespace kestrom
