#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/hash/crc32.h"
#include "core/rom/block_size.h"
#include "core/rom/rom_image.h"
#include "core/util/large_pages.h"

namespace kestrom {

// The duplicate index of a block that no earlier block of its kind equals. Indexes are 32-bit, so
// this never names a real block, even with 65,536 blocks of 1 KiB.
inline constexpr std::uint32_t NoDuplicate = 0xFFFFFFFF;

// CRC-32 of the `length` bytes that start `areaOffset` bytes into the image's data area; bytes
// beyond the area count as zeros.
std::uint32_t blockCrc(const RomImage& image, std::uint64_t areaOffset, std::uint64_t length);

// One kind's blocks: CRC-32 and first-equal index of each. Only positions below `count` mean
// anything; the vectors only grow, so a new computation allocates nothing it already had.
struct BlockCatalog {
    template <class T> using Table = std::vector<T, LargePageAllocator<T>>;

    Table<std::uint32_t> crc;
    Table<std::uint32_t> dup;
    std::uint32_t count = 0;

    // Open-addressing table from CRC to first block index, reused between computations.
    Table<std::uint64_t> firstByCrc;
};

// Catalogues `byteCount` bytes that start `regionOffset` bytes into the image's data area in
// blocks of `blockKB` KiB. Blocks whose entry in `known` is set already have their CRC in
// `catalog.crc` (worked out while they were read).
void catalogueBlocks(BlockCatalog& catalog, const RomImage& image, std::size_t regionOffset,
                     std::uint64_t byteCount, std::uint32_t blockKB,
                     const std::vector<std::uint8_t>* known = nullptr);

} // namespace kestrom
