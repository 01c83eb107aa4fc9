#include "core/rom/block_catalog.h"

#include <algorithm>
#include <bit>
#include <system_error>
#include <thread>

#include "core/hash/crc32.h"
#include "core/util/units.h"

namespace kestrom {

std::uint32_t blockCrc(const RomImage& image, std::uint64_t areaOffset, std::uint64_t length)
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

} // namespace

void catalogueBlocks(BlockCatalog& catalog, const RomImage& image, std::size_t regionOffset,
                     std::uint64_t byteCount, std::uint32_t blockKB,
                     const std::vector<std::uint8_t>* known)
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
                catalog.crc[i] = blockCrc(image, regionOffset + i * length, length);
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

} // namespace kestrom
