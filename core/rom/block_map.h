#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/rom/block_catalog.h"
#include "core/rom/block_kind.h"
#include "core/rom/rom_image.h"

namespace kestrom {

// Where a block of B stands against A at the same block size.
enum class BlockState : std::uint8_t {
    Same,    // A has the same bytes at the same index and kind
    Moved,   // A has the same bytes elsewhere (possibly in the other kind)
    Changed, // A has other bytes at this index, and B's bytes are nowhere in A
    New,     // past the end of A's blocks of this kind, and B's bytes are nowhere in A
    Removed, // a block of A whose bytes no block of B holds
};
inline constexpr std::size_t BlockStateCount = 5;

// "same", "moved", "changed", "new", "removed": the words of the JSON output.
std::string_view blockStateName(BlockState state);

// One block of a ROM by kind and index.
struct BlockPlace {
    BlockKind kind = BlockKind::Prg;
    std::uint32_t index = 0;
    bool operator==(const BlockPlace&) const = default;
};

struct MappedBlock {
    BlockPlace place; // in B, or in A for Removed
    std::uint32_t crc = 0;
    BlockState state = BlockState::Same;
    std::optional<BlockPlace> inA; // Same and Moved: A's first block with these bytes
};

struct BlockMap {
    std::vector<MappedBlock> blocks;  // every block of B, PRG then CHR, in order
    std::vector<MappedBlock> removed; // A's blocks that B no longer holds, PRG then CHR
    // Blocks per state and kind: [state][0] PRG, [state][1] CHR.
    std::array<std::array<std::uint64_t, 2>, BlockStateCount> counts{};

    std::uint64_t count(BlockState state, BlockKind kind) const
    {
        return counts[std::size_t(state)][kind == BlockKind::Chr ? 1 : 0];
    }
};

// A loaded image with its PRG and CHR catalogues at the block size of the map.
struct MapSide {
    const RomImage& image;
    const BlockCatalog& prg;
    const BlockCatalog& chr;
};

// The block map of B against A with `blockKB` KiB blocks; both sides' catalogues were made at that
// size. Equal CRCs are only a hint: every match is confirmed by comparing the bytes, so two blocks
// that only share a CRC are never the same. Linear in the number of blocks and bytes.
BlockMap mapBlocks(const MapSide& a, const MapSide& b, std::uint32_t blockKB);
// The same, cataloguing both images first.
BlockMap mapBlocks(const RomImage& a, const RomImage& b, std::uint32_t blockKB);

} // namespace kestrom
