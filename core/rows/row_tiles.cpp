#include "core/rows/row_tiles.h"

namespace kestrom {

std::optional<TileSource> rowTiles(const RomImage& image, const BlockRow& row)
{
    const std::optional<RowBytes> located = locateRow(row);
    if (!located || located->length == 0)
        return std::nullopt;
    const bool chr = located->kind == BlockKind::Chr;
    const std::uint64_t regionOffset = located->areaOffset - (chr ? RegionSize : 0);
    return blockTiles(image, located->kind, regionOffset, located->length);
}

} // namespace kestrom
