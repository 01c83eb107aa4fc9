#include "core/nes/tile_codec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace kestrom {

namespace {

// Spread[b] holds bit 7 - i of b in byte i of its memory (0 or 1), so one 64-bit store writes a
// plane's eight pixels leftmost first; plane 1 is the same spread shifted up by one bit.
constexpr std::array<std::uint64_t, 256> makeSpread()
{
    std::array<std::uint64_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b) {
        std::uint64_t value = 0;
        for (unsigned i = 0; i < 8; ++i) {
            const std::uint64_t bit = (b >> (7 - i)) & 1u;
            const unsigned byte = std::endian::native == std::endian::little ? i : 7 - i;
            value |= bit << (8 * byte);
        }
        table[b] = value;
    }
    return table;
}

constexpr std::array<std::uint64_t, 256> Spread = makeSpread();

inline void decodeTile(const std::uint8_t* tile, std::uint8_t* out, std::size_t stride)
{
    for (std::size_t row = 0; row < TileSide; ++row) {
        const std::uint64_t pixels = Spread[tile[row]] | Spread[tile[row + TileSide]] << 1;
        std::memcpy(out + row * stride, &pixels, sizeof pixels);
    }
}

// Bit `plane` of eight pixels as one plane byte, the leftmost pixel in bit 7. On little-endian
// machines one multiply gathers the eight bits: pixel i's bit lands in bit 7 - i of the top byte,
// and no two partial products share a bit, so nothing carries.
inline std::uint8_t gatherPlane(const std::uint8_t* pixels, unsigned plane)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t row;
        std::memcpy(&row, pixels, sizeof row);
        return static_cast<std::uint8_t>(
            ((row >> plane) & 0x0101010101010101u) * 0x8040201008040201u >> 56);
    } else {
        unsigned bits = 0;
        for (std::size_t x = 0; x < TileSide; ++x)
            bits = bits << 1 | (pixels[x] >> plane & 1u);
        return static_cast<std::uint8_t>(bits);
    }
}

inline void clearTile(std::uint8_t* out, std::size_t stride)
{
    for (std::size_t row = 0; row < TileSide; ++row)
        std::memset(out + row * stride, 0, TileSide);
}

std::size_t clampColumns(std::size_t columns)
{
    return std::clamp(columns, MinTileColumns, MaxTileColumns);
}

} // namespace

TileSheetShape shapeTileSheet(std::size_t byteCount, TileLayout layout)
{
    TileSheetShape shape;
    const std::size_t columns = clampColumns(layout.columns);
    const std::size_t perCell = layout.tall ? 2 : 1;
    shape.tiles = (byteCount + TileBytes - 1) / TileBytes;
    shape.partialBytes = byteCount % TileBytes;
    const std::size_t cells = (shape.tiles + perCell - 1) / perCell;
    shape.bandHeight = TileSide * perCell;
    shape.bands = (cells + columns - 1) / columns;
    shape.width = TileSide * columns;
    shape.height = shape.bands * shape.bandHeight;
    return shape;
}

TileOrigin tilePosition(std::size_t tile, TileLayout layout)
{
    const std::size_t columns = clampColumns(layout.columns);
    const std::size_t cell = layout.tall ? tile / 2 : tile;
    const std::size_t half = layout.tall ? tile % 2 : 0;
    return {TileSide * (cell % columns),
            (cell / columns) * TileSide * (layout.tall ? 2 : 1) + half * TileSide};
}

std::optional<std::size_t> tileAtPixel(std::size_t x, std::size_t y, std::size_t byteCount,
                                       TileLayout layout)
{
    const TileSheetShape shape = shapeTileSheet(byteCount, layout);
    if (x >= shape.width || y >= shape.height)
        return std::nullopt;
    const std::size_t columns = clampColumns(layout.columns);
    const std::size_t cell = (y / shape.bandHeight) * columns + x / TileSide;
    const std::size_t tile = layout.tall ? cell * 2 + (y % shape.bandHeight) / TileSide : cell;
    if (tile >= shape.tiles)
        return std::nullopt;
    return tile;
}

void decodeTileBands(std::span<const std::uint8_t> bytes, TileLayout layout, std::size_t firstBand,
                     std::size_t bandCount, std::uint8_t* out, std::size_t stride)
{
    const TileSheetShape shape = shapeTileSheet(bytes.size(), layout);
    if (firstBand >= shape.bands)
        return;
    const std::size_t lastBand =
        std::min(shape.bands, firstBand + std::min(bandCount, shape.bands));
    const std::size_t columns = shape.width / TileSide;
    const std::size_t perCell = layout.tall ? 2 : 1;
    const std::size_t fullTiles = bytes.size() / TileBytes;

    for (std::size_t band = firstBand; band < lastBand; ++band) {
        std::uint8_t* bandOut = out + (band - firstBand) * shape.bandHeight * stride;
        for (std::size_t column = 0; column < columns; ++column) {
            for (std::size_t half = 0; half < perCell; ++half) {
                const std::size_t tile = (band * columns + column) * perCell + half;
                std::uint8_t* tileOut = bandOut + half * TileSide * stride + column * TileSide;
                if (tile < fullTiles) {
                    decodeTile(bytes.data() + tile * TileBytes, tileOut, stride);
                } else if (tile < shape.tiles) {
                    std::uint8_t padded[TileBytes] = {};
                    std::memcpy(padded, bytes.data() + tile * TileBytes, shape.partialBytes);
                    decodeTile(padded, tileOut, stride);
                } else {
                    clearTile(tileOut, stride);
                }
            }
        }
    }
}

std::vector<std::uint8_t> decodeTileSheet(std::span<const std::uint8_t> bytes, TileLayout layout)
{
    const TileSheetShape shape = shapeTileSheet(bytes.size(), layout);
    std::vector<std::uint8_t> pixels(shape.width * shape.height);
    decodeTileBands(bytes, layout, 0, shape.bands, pixels.data(), shape.width);
    return pixels;
}

std::vector<std::uint8_t> encodeTileSheet(std::span<const std::uint8_t> pixels, std::size_t width,
                                          std::size_t height, bool tall)
{
    const std::size_t columns = width / TileSide;
    const std::size_t bandHeight = tall ? 2 * TileSide : TileSide;
    const std::size_t bands = height / bandHeight;
    const std::size_t perCell = tall ? 2 : 1;
    std::vector<std::uint8_t> bytes(columns * bands * perCell * TileBytes);
    std::uint8_t* tile = bytes.data();
    for (std::size_t band = 0; band < bands; ++band) {
        for (std::size_t column = 0; column < columns; ++column) {
            for (std::size_t half = 0; half < perCell; ++half, tile += TileBytes) {
                const std::uint8_t* in = pixels.data() +
                                         (band * bandHeight + half * TileSide) * width +
                                         column * TileSide;
                for (std::size_t row = 0; row < TileSide; ++row, in += width) {
                    tile[row] = gatherPlane(in, 0);
                    tile[row + TileSide] = gatherPlane(in, 1);
                }
            }
        }
    }
    return bytes;
}

} // namespace kestrom
