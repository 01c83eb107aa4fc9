#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "core/image/tile_import.h"
#include "core/nes/nes_palette.h"

namespace kestrom {

// A picture of tiles read for import: the tiles it gives, or why it was refused.
struct TileImageRead {
    TileImport import;      // the tiles; on a refusal of the picture's tiles, the problem
    std::string message;    // why the picture was refused, in the program's words; empty if not
    bool namesFile = false; // the message already names the file (a read failure)
    bool ok() const { return message.empty(); }
};

// Decodes a PNG held in memory and matches it against the tiles of `target` read as `tall` cells
// and `palette`, as importTileSheet does; the size is checked before any pixel is decoded.
TileImageRead importTileImage(std::span<const std::uint8_t> png,
                              std::span<const std::uint8_t> target, bool tall,
                              const TilePalette& palette);
// The same for a PNG file.
TileImageRead importTileImageFile(const std::filesystem::path& path,
                                  std::span<const std::uint8_t> target, bool tall,
                                  const TilePalette& palette);

} // namespace kestrom
