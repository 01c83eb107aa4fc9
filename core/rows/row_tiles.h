#pragma once

#include <optional>

#include "core/rom/rom_image.h"
#include "core/rom/tile_sources.h"
#include "core/rows/block_row.h"

namespace kestrom {

// The loaded bytes a P or C row names; empty for other rows and rows past the loaded data.
std::optional<TileSource> rowTiles(const RomImage& image, const BlockRow& row);

} // namespace kestrom
