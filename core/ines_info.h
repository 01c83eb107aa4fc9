#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/file_io.h"
#include "core/rom_image.h"

namespace kestrom {

// The header facts and CRC-32s of a loaded image.
struct RomInfo {
    RomFormat format = RomFormat::Raw;
    std::uint32_t prgBytes = 0;
    std::uint32_t chrBytes = 0;
    bool trainer = false;
    std::optional<std::uint32_t> mapper;    // all but raw data
    std::optional<std::uint32_t> submapper; // NES 2.0 only
    std::optional<Mirroring> mirroring;     // all but raw data
    std::optional<bool> battery;            // all but raw data
    std::uint32_t crcPrg = 0;
    std::uint32_t crcChr = 0;
    std::uint32_t crcRom = 0; // PRG then CHR, no header or trainer
};

RomInfo DescribeRom(const RomImage& image);

// CRC-32 of a whole file as stored, however long: as many bytes as it had when opened (at most
// MaxUnsizedRead for a file that reports size 0). Fails when it is not a readable regular file.
FileError Crc32OfFile(const std::filesystem::path& path, std::uint32_t& crc);

} // namespace kestrom
