#include "core/rom/chip_images.h"

#include <algorithm>
#include <memory>
#include <system_error>

#include "core/util/atomic_file.h"
#include "core/text/messages.h"

namespace kestrom {

std::optional<ChipFill> parseChipFill(std::string_view word)
{
    if (word == "ff" || word == "FF")
        return ChipFill::Ff;
    if (word == "00")
        return ChipFill::Zero;
    if (word == "repeat")
        return ChipFill::Repeat;
    return std::nullopt;
}

std::vector<std::vector<std::uint8_t>> MakeChipImages(std::span<const std::uint8_t> data,
                                                      std::size_t chipBytes, ChipFill fill)
{
    std::vector<std::vector<std::uint8_t>> chips;
    if (chipBytes == 0)
        return chips;
    for (std::size_t offset = 0; offset < data.size(); offset += chipBytes) {
        const auto part = data.subspan(offset, std::min(chipBytes, data.size() - offset));
        std::vector<std::uint8_t> chip(chipBytes, fill == ChipFill::Ff ? 0xFF : 0x00);
        std::copy(part.begin(), part.end(), chip.begin());
        if (fill == ChipFill::Repeat) {
            // Doubling copies: each pass repeats everything written so far.
            for (std::size_t filled = part.size(); filled < chipBytes;) {
                const std::size_t n = std::min(filled, chipBytes - filled);
                std::copy_n(chip.begin(), n, chip.begin() + static_cast<std::ptrdiff_t>(filled));
                filled += n;
            }
        }
        chips.push_back(std::move(chip));
    }
    return chips;
}

std::vector<ChipFile> PlanChipFiles(std::span<const std::uint8_t> prg,
                                    std::span<const std::uint8_t> chr,
                                    const std::filesystem::path& dir, std::string_view name,
                                    std::size_t chipBytes, ChipFill fill)
{
    std::vector<ChipFile> files;
    const auto add = [&](std::span<const std::uint8_t> data, std::string_view kind) {
        auto chips = MakeChipImages(data, chipBytes, fill);
        for (std::size_t i = 0; i < chips.size(); ++i) {
            std::string file(name);
            file.append(1, '.').append(kind);
            if (chips.size() > 1)
                file.append(1, '.').append(std::to_string(i));
            file.append(".bin");
            files.push_back({dir / file, std::move(chips[i])});
        }
    };
    add(prg, "prg");
    add(chr, "chr");
    return files;
}

std::vector<std::filesystem::path> ExistingChipFiles(std::span<const ChipFile> files)
{
    std::vector<std::filesystem::path> existing;
    for (const ChipFile& file : files) {
        std::error_code ec;
        if (std::filesystem::symlink_status(file.path, ec).type() !=
            std::filesystem::file_type::not_found)
            existing.push_back(file.path);
    }
    return existing;
}

ChipWriteResult WriteChipFiles(std::span<const ChipFile> files, const std::filesystem::path& dir)
{
    if (!dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec)
            return {false, FileError::system(ec.value(), dir).message(msg::CreateFileFailed)};
    }
    std::vector<std::unique_ptr<AtomicFile>> temps;
    std::vector<AtomicFile*> all;
    for (const ChipFile& file : files) {
        temps.push_back(std::make_unique<AtomicFile>());
        all.push_back(temps.back().get());
        if (!temps.back()->open(file.path))
            return {false, temps.back()->error().message(msg::CreateFileFailed)};
        temps.back()->write(file.bytes.data(), file.bytes.size());
    }
    AtomicFile* failed = nullptr;
    if (!AtomicFile::commitAll(all, &failed))
        return {false, failed->error().message(msg::WriteFileFailed)};
    for (const AtomicFile* file : all)
        if (file->warning())
            return {true, file->warning().message(msg::FolderNotSynced)};
    return {true, {}};
}

} // namespace kestrom
