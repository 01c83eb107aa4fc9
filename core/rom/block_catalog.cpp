#include "core/rom/block_catalog.h"

#include <algorithm>
#include <bit>
#include <system_error>
#include <thread>

#include "core/hash/crc32.h"
#include "core/util/file_read.h"

namespace kestrom {

std::uint32_t BlockCrc(const RomImage& image, std::uint64_t areaOffset, std::uint64_t length)
{
    if (areaOffset >= DataAreaSize)
        return crc32OverZeros(0, length);
    const std::uint64_t inArea = std::min<std::uint64_t>(length, DataAreaSize - areaOffset);
    const std::uint32_t crc =
        Crc32(image.DataArea() + areaOffset, static_cast<std::size_t>(inArea));
    return inArea == length ? crc : crc32OverZeros(crc, length - inArea);
}

namespace {

// Below this many bytes a second thread costs more than it saves.
constexpr std::uint64_t ParallelBytes = 8 * MiB;

// Finds or records the first block with `crc`; returns its index, or NoDuplicate when `index` is
// the first. Each entry packs the CRC (high half) and index + 1 (low half; 0 marks a free slot).
std::uint32_t firstWithCrc(BlockCatalog::Table<std::uint64_t>& table, std::uint32_t crc,
                           std::uint32_t index)
{
    const std::size_t mask = table.size() - 1;
    std::size_t slot = (crc * 0x9E3779B1u) & mask;
    for (;;) {
        const std::uint64_t entry = table[slot];
        if (entry == 0) {
            table[slot] = std::uint64_t(crc) << 32 | (std::uint64_t(index) + 1);
            return NoDuplicate;
        }
        if (std::uint32_t(entry >> 32) == crc)
            return std::uint32_t(entry) - 1;
        slot = (slot + 1) & mask;
    }
}

// Catalogues `byteCount` bytes from `regionOffset` in blocks of `blockKB`. Blocks whose entry in
// `known` is set already have their CRC in `catalog.crc` (worked out while they were read).
void catalogue(BlockCatalog& catalog, const RomImage& image, std::size_t regionOffset,
               std::uint64_t byteCount, std::uint32_t blockKB,
               const std::vector<std::uint8_t>* known = nullptr)
{
    catalog.count = 0;
    if (byteCount == 0 || blockKB == 0)
        return;
    const std::uint64_t length = std::uint64_t(blockKB) * KiB;
    const std::uint64_t blocks = (byteCount + length - 1) / length;
    if (catalog.crc.size() < blocks) {
        catalog.crc.resize(blocks);
        catalog.dup.resize(blocks);
    }
    const std::size_t tableSize = std::bit_ceil(std::size_t(blocks) * 2);
    catalog.firstByCrc.assign(tableSize, 0); // keeps its capacity between computations

    const auto crcRange = [&](std::uint64_t first, std::uint64_t last) {
        for (std::uint64_t i = first; i < last; ++i)
            if (known == nullptr || i >= known->size() || !(*known)[i])
                catalog.crc[i] = BlockCrc(image, regionOffset + i * length, length);
    };
    // The CRCs of a large area are computed in two halves at once; the duplicate search that
    // follows must see the blocks in order, so it stays on this thread.
    if (blocks >= 2 && blocks * length >= ParallelBytes) {
        const std::uint64_t half = blocks / 2;
        std::thread second;
        try {
            second = std::thread(crcRange, half, blocks);
        } catch (const std::system_error&) {
            crcRange(half, blocks); // no thread to be had: do it here
        }
        crcRange(0, half);
        if (second.joinable())
            second.join();
    } else {
        crcRange(0, blocks);
    }
    for (std::uint32_t i = 0; i < blocks; ++i)
        catalog.dup[i] = firstWithCrc(catalog.firstByCrc, catalog.crc[i], i);
    catalog.count = static_cast<std::uint32_t>(blocks);
}

} // namespace

bool RecomputeBlocks(Session& session)
{
    session.prg.count = 0;
    session.chr.count = 0;
    catalogue(session.prg, session.image, 0, session.image.prgBytes, session.prgBlockKB);
    catalogue(session.chr, session.image, RegionSize, session.image.chrBytes, session.chrBlockKB);
    return true;
}

bool ComputeBlocks(Session& session, const std::filesystem::path& path)
{
    session.prg.count = 0;
    session.chr.count = 0;
    // Each block's CRC is worked out by the thread that read it, just after the read, while the
    // bytes are still in the cache; the catalogue then only fills in blocks no piece held whole.
    struct Region {
        BlockCatalog& catalog;
        std::uint64_t blockBytes;
        std::vector<std::uint8_t> known;
    };
    Region regions[2] = {{session.prg, std::uint64_t(session.prgBlockKB) * KiB, {}},
                         {session.chr, std::uint64_t(session.chrBlockKB) * KiB, {}}};
    AreaReadSink sink;
    sink.prgGrain = static_cast<std::size_t>(std::max<std::uint64_t>(regions[0].blockBytes, 1));
    sink.chrGrain = static_cast<std::size_t>(std::max<std::uint64_t>(regions[1].blockBytes, 1));
    sink.onLayout = [&](std::uint64_t prgBytes, std::uint64_t chrBytes) {
        for (Region& region : regions) {
            if (region.blockBytes == 0)
                continue;
            const std::uint64_t bytes = &region == &regions[0] ? prgBytes : chrBytes;
            const auto blocks = static_cast<std::size_t>((bytes + region.blockBytes - 1) / region.blockBytes);
            if (region.catalog.crc.size() < blocks) {
                region.catalog.crc.resize(blocks);
                region.catalog.dup.resize(blocks);
            }
            region.known.assign(blocks, 0);
        }
    };
    const RomImage& image = session.image;
    sink.onPiece = [&](bool chr, std::uint64_t regionOffset, std::size_t length) {
        Region& region = regions[chr ? 1 : 0];
        if (region.blockBytes == 0)
            return;
        const std::uint64_t base = chr ? RegionSize : 0;
        const std::uint64_t first = regionOffset / region.blockBytes;
        const std::uint64_t end = (regionOffset + length) / region.blockBytes;
        for (std::uint64_t i = first; i < end && i < region.known.size(); ++i) {
            region.catalog.crc[i] = BlockCrc(image, base + i * region.blockBytes, region.blockBytes);
            region.known[i] = 1;
        }
    };
    if (!ReadRomFile(session.image, path, session.rawPrgKB, &sink))
        return false;
    catalogue(session.prg, session.image, 0, session.image.prgBytes, session.prgBlockKB,
              &regions[0].known);
    catalogue(session.chr, session.image, RegionSize, session.image.chrBytes, session.chrBlockKB,
              &regions[1].known);
    return true;
}

FileError RomFileOpenError(const std::filesystem::path& path)
{
    const InputFile file(path);
    if (!file.isOpen() || file.size() != 0)
        return file.error();
    // Files in /proc report size 0 yet hold bytes (or fail to read, which the load tells), so only
    // a file whose first read finds its end is empty.
    std::uint8_t byte = 0;
    const ReadResult read = ReadFully(file.fd(), &byte, 1, 0);
    if (read.bytes == 0 && read.error == 0)
        return {FileError::Problem::Empty, 0, path};
    return {};
}

} // namespace kestrom
