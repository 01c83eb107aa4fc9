/*
 * Gathers a ROM image's sizes, trainer flag, CRC-32s and header fields for display, and gives the
 * CRC-32 of a whole file.
 */
#include "core/ines_info.h"

#include "core/block_catalog.h"
#include "core/file_io.h"

namespace kestrom {

RomInfo DescribeRom(const RomImage& image)
{
    RomInfo info;
    info.prgBytes = image.prgBytes;
    info.chrBytes = image.chrBytes;
    info.trainer = image.hasTrainer;
    info.crcPrg = Crc32(image.PrgRegion(), image.prgBytes);
    info.crcChr = Crc32(image.ChrRegion(), image.chrBytes);
    // Continues from the PRG CRC over the CHR bytes, giving the CRC of both in sequence.
    info.crcRom = Crc32(info.crcPrg, image.ChrRegion(), image.chrBytes);
    const NesHeaderFields& fields = image.facts.fields;
    info.format = fields.format;
    // A raw image has no header, so its header fields keep RomInfo's defaults.
    if (fields.format == RomFormat::Raw)
        return info;
    info.mapper = fields.mapper;
    if (fields.format == RomFormat::Nes2)
        info.submapper = fields.submapper;
    info.mirroring = fields.mirroring();
    info.battery = fields.battery;
    return info;
}

FileError Crc32OfFile(const std::filesystem::path& path, std::uint32_t& crc)
{
    std::uint32_t value = 0;
    FileError error = ReadFileChunks(path, [&](const std::uint8_t* p, std::size_t n) {
        value = Crc32(value, p, n);
        return true;
    });
    // Set even when the read fails, to the CRC of the bytes read so far.
    crc = value;
    return error;
}

} // namespace kestrom
