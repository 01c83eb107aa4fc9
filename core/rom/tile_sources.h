#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/rom/block_kind.h"
#include "core/rom/rom_image.h"

namespace kestrom {

// Where a view's tiles come from: loaded bytes of one kind and their place in the ROM file.
struct TileSource {
    BlockKind kind = BlockKind::Chr;
    std::span<const std::uint8_t>
        bytes;                      // loaded data only: a block's part past the data is left out
    std::uint64_t regionOffset = 0; // of bytes[0], from the start of the kind's data
    std::uint64_t fileOffset = 0;   // of bytes[0] in the file, after header and trainer
};

// All loaded bytes of `kind` (PRG or CHR); empty bytes when the image has none.
TileSource areaTiles(const RomImage& image, BlockKind kind);
// The loaded bytes of `length` bytes at `regionOffset` of `kind`'s data, as a row names them;
// empty when the block starts at or past the end of the loaded data.
std::optional<TileSource> blockTiles(const RomImage& image, BlockKind kind,
                                     std::uint64_t regionOffset, std::uint64_t length);

} // namespace kestrom
