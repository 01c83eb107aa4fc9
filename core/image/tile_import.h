#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/image/pixel_image.h"
#include "core/nes/nes_palette.h"

namespace kestrom {

enum class TileImportProblem {
    None,
    WidthNotMultiple,  // the width is 0 or not a multiple of 8
    HeightNotMultiple, // the height is 0 or not a multiple of 8 (16 when tall)
    TooManyTiles,      // the image holds more tiles than the target (imageTiles, targetTiles)
    AmbiguousPalette,  // palette colours `first` and `second` are the same colour
    ForeignColour,     // `tile` has a pixel at (x, y) of `colour`, none of the four; `badTiles`
    ShortTileOverflow, // the target's last tile has `shortBytes` bytes; the image sets the rest
};

// An image of tiles matched against the tiles it replaces: the image's tiles in place of the
// target's first ones.
struct TileImport {
    TileImportProblem problem = TileImportProblem::None;
    std::size_t width = 0; // of the image, in pixels
    std::size_t height = 0;
    std::size_t imageTiles = 0;  // cells × tiles a cell of the image
    std::size_t targetTiles = 0; // tiles of the target, a short last one counted
    std::size_t tiles = 0;       // tiles replaced: the target's first `tiles`
    // The new bytes of the target's first `bytes.size()` bytes, and the tiles where they differ.
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> changedTiles;

    // Where a problem lies, as the problem says.
    std::size_t tile = 0;
    std::size_t x = 0;
    std::size_t y = 0;
    std::size_t badTiles = 0;
    PixelColour colour;
    std::size_t first = 0;
    std::size_t second = 0;
    std::size_t shortBytes = 0;
};

// Checks an image's size against a target of `targetBytes` bytes: the width a multiple of 8, the
// height of 8 (16 when tall), and no more rows or columns of cells than the export of the target
// at that width draws (whose cells past the last tile are blank). A problem or None.
TileImport checkTileSheetSize(std::size_t width, std::size_t height, bool tall,
                              std::size_t targetBytes);

// The image's pixels as colour numbers, encoded as tiles in place of the first tiles of `target`.
// An indexed image that uses palette entries 0-3 only gives the entry as the colour number; any
// other pixel must be exactly one of `palette`'s colours (a fully transparent pixel is colour 0).
// Cells past the target's tiles must be colour 0 throughout.
TileImport importTileSheet(const PixelImage& image, std::span<const std::uint8_t> target, bool tall,
                           const TilePalette& palette);

// The problem of `import` in the program's words; empty without one.
std::string describeTileImport(const TileImport& import, bool tall);

// "RRGGBB" for an opaque 8-bit colour; 16-bit channels and alpha are written when they matter.
std::string pixelColourText(const PixelColour& colour);

} // namespace kestrom
