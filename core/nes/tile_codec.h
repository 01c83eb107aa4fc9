#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kestrom {

// The NES pattern-table format: 16 bytes per 8×8 tile, bytes 0-7 bit-plane 0 and bytes 8-15
// bit-plane 1, one byte per pixel row, bit 7 the leftmost pixel; colour index = p0 | p1 << 1.
inline constexpr std::size_t TileBytes = 16;
inline constexpr std::size_t TileSide = 8;

inline constexpr std::size_t MinTileColumns = 1;
inline constexpr std::size_t MaxTileColumns = 256;
inline constexpr std::size_t DefaultTileColumns = 16;

// How tiles are arranged on a sheet: `columns` cells per row; a cell is one 8×8 tile, or in tall
// (8×16) mode tiles 2n (top) and 2n+1 (bottom).
struct TileLayout {
    std::size_t columns = DefaultTileColumns; // MinTileColumns..MaxTileColumns
    bool tall = false;
    bool operator==(const TileLayout&) const = default;
};

// The sheet that `byteCount` bytes make. Cells past the last tile, and the bottom half of a last
// tall cell without a second tile, hold index 0.
struct TileSheetShape {
    std::size_t tiles = 0;        // tiles with at least one byte of data
    std::size_t partialBytes = 0; // bytes of the last tile when it has fewer than 16, else 0
    std::size_t width = 0;        // pixels, always columns × 8
    std::size_t height = 0;       // pixels
    std::size_t bandHeight = 0;   // pixel rows of one row of cells: 8, or 16 when tall
    std::size_t bands = 0;        // rows of cells
};
TileSheetShape shapeTileSheet(std::size_t byteCount, TileLayout layout);

// The top-left pixel of tile `tile` on the sheet.
struct TileOrigin {
    std::size_t x = 0;
    std::size_t y = 0;
};
TileOrigin tilePosition(std::size_t tile, TileLayout layout);

// The tile drawn at pixel (x, y) of the sheet of `byteCount` bytes; empty over no tile.
std::optional<std::size_t> tileAtPixel(std::size_t x, std::size_t y, std::size_t byteCount,
                                       TileLayout layout);

// Decodes rows of cells [firstBand, firstBand + bandCount) of the sheet of `bytes` into `out`:
// band `firstBand` starts at out[0], pixel rows `stride` bytes apart (stride >= sheet width).
// Bands past the sheet's end are not touched. A trailing partial tile reads its missing bytes as 0.
void decodeTileBands(std::span<const std::uint8_t> bytes, TileLayout layout, std::size_t firstBand,
                     std::size_t bandCount, std::uint8_t* out, std::size_t stride);

// The whole sheet of `bytes` as colour indices, width × height, rows packed.
std::vector<std::uint8_t> decodeTileSheet(std::span<const std::uint8_t> bytes, TileLayout layout);

// The inverse of decodeTileSheet: a sheet of `width` × `height` colour indices (rows packed, only
// the low two bits of each read) to 16 bytes a tile, for every cell of the sheet in reading order
// (tall: tile 2n over 2n+1). `width` must be a multiple of 8 and `height` of 8, or 16 when tall.
std::vector<std::uint8_t> encodeTileSheet(std::span<const std::uint8_t> pixels, std::size_t width,
                                          std::size_t height, bool tall);

} // namespace kestrom
