#include "core/ines_info.h"

#include "core/block_catalog.h"
#include "core/file_io.h"

namespace kestrom {

namespace {

constexpr std::uint8_t Nes2Mask = 0x0C;
constexpr std::uint8_t Nes2Id = 0x08;

} // namespace

RomInfo DescribeRom(const RomImage& image)
{
    RomInfo info;
    info.prgBytes = image.prgBytes;
    info.chrBytes = image.chrBytes;
    info.trainer = image.hasTrainer;
    info.crcPrg = Crc32(image.PrgRegion(), image.prgBytes);
    info.crcChr = Crc32(image.ChrRegion(), image.chrBytes);
    info.crcRom = Crc32(info.crcPrg, image.ChrRegion(), image.chrBytes);
    if (!HasInesHeader(image))
        return info;

    const auto& h = image.HeaderBuffer;
    const std::uint8_t flags6 = h[Flags6Byte];
    const std::uint8_t flags7 = h[Flags7Byte];
    info.format = (flags7 & Nes2Mask) == Nes2Id ? RomFormat::Nes2 : RomFormat::Ines;
    std::uint32_t mapper = (flags7 & 0xF0) | (flags6 >> 4);
    if (info.format == RomFormat::Nes2) {
        mapper |= std::uint32_t(h[MapperMsbByte] & 0x0F) << 8;
        info.submapper = h[MapperMsbByte] >> 4;
    }
    info.mapper = mapper;
    info.mirroring = (flags6 & FourScreenFlag)          ? Mirroring::FourScreen
                     : (flags6 & MirroringVerticalFlag) ? Mirroring::Vertical
                                                        : Mirroring::Horizontal;
    info.battery = (flags6 & BatteryFlag) != 0;
    return info;
}

bool Crc32OfFile(const std::filesystem::path& path, std::uint32_t& crc)
{
    std::uint32_t value = 0;
    const bool ok =
        ReadFileChunks(path, [&](const std::uint8_t* p, std::size_t n) { value = Crc32(value, p, n); });
    crc = value;
    return ok;
}

} // namespace kestrom
