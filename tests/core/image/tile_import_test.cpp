/*
 * Tests turning tile-sheet images back into tile bytes. It checks encodeTileSheet against the tile
 * decoder, checkTileSheetSize's geometry rules, and importTileSheet. importTileSheet gives each
 * pixel a colour number, either from the image's palette entries or by exact colour against a
 * TilePalette, then reports the bytes, the tiles that differ from the target, and problems such as
 * foreign colours or pixels with no byte to go to. Sheets are made by decoding target bytes with
 * decodeTileSheet, either as indexed images whose entries are the colour numbers or as colour
 * images drawn through a palette, so a faithful import gives the target back. describeTileImport
 * turns results into the message text checked here.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/image/pixel_image.h"
#include "core/image/tile_import.h"
#include "core/nes/tile_codec.h"
#include "support/test_support.h"

namespace kestrom {
namespace {

using test::Bytes;

PixelColour rgb(std::uint32_t value, std::uint16_t alpha = 0xFFFF)
{
    // Splits 0xRRGGBB into its three bytes and widens each by 257.
    return {static_cast<std::uint16_t>((value >> 16 & 0xFF) * 257),
            static_cast<std::uint16_t>((value >> 8 & 0xFF) * 257),
            static_cast<std::uint16_t>((value & 0xFF) * 257), alpha};
}

// The sheet of `bytes` as an indexed image whose entries are the colour numbers, as the export
// writes it.
PixelImage indexedSheet(const Bytes& bytes, TileLayout layout)
{
    const TileSheetShape shape = shapeTileSheet(bytes.size(), layout);
    PixelImage image;
    image.width = shape.width;
    image.height = shape.height;
    image.indexed = true;
    image.indices = decodeTileSheet(bytes, layout);
    // These palette colours match no TilePalette used in the tests, so an import can only reach
    // the target by reading the entries as colour numbers.
    for (std::uint32_t c : {0x112233, 0x445566, 0x778899, 0xAABBCC})
        image.palette.push_back(rgb(c));
    return image;
}

// The same sheet as colours of `palette`.
PixelImage rgbSheet(const Bytes& bytes, TileLayout layout, const TilePalette& palette)
{
    PixelImage image = indexedSheet(bytes, layout);
    image.indexed = false;
    // Each colour number picks its TilePalette entry. Dropping the indices and palette makes the
    // image a plain colour image.
    for (std::uint8_t number : image.indices)
        image.colours.push_back(rgb(palette[number]));
    image.indices.clear();
    image.palette.clear();
    return image;
}

TEST(TileEncode, PlaneZeroThenPlaneOneLeftmostPixelInBitSeven)
{
    // Row 0: colours 3,0,0,0,0,0,0,1; row 7: colour 2 at the rightmost pixel; all else 0.
    std::vector<std::uint8_t> pixels(64, 0);
    pixels[0] = 3;
    pixels[7] = 1;
    pixels[63] = 2;
    Bytes expected(16, 0);
    // Pixel 0 has colour 3, which sets bit 7 in both planes. Pixel 7 has colour 1, which sets bit
    // 0 of plane 0 only, so plane 0 is 0x81 and plane 1 is 0x80.
    expected[0] = 0x81; // plane 0, row 0
    expected[8] = 0x80; // plane 1, row 0
    // Colour 2 at row 7's rightmost pixel sets bit 0 of plane 1's last row, byte 8 + 7.
    expected[15] = 0x01;
    EXPECT_EQ(encodeTileSheet(pixels, 8, 8, false), expected);
}

TEST(TileEncode, InvertsTheDecoderForEveryLayout)
{
    struct Case {
        std::size_t tiles;
        TileLayout layout;
    } const cases[] = {
        {32, {16, false}}, {32, {16, true}}, {15, {5, false}}, {42, {7, true}}, {1, {1, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.layout.columns) + (c.layout.tall ? " tall" : ""));
        const Bytes bytes = test::pattern('T', c.tiles * TileBytes);
        const TileSheetShape shape = shapeTileSheet(bytes.size(), c.layout);
        const std::vector<std::uint8_t> encoded = encodeTileSheet(
            decodeTileSheet(bytes, c.layout), shape.width, shape.height, c.layout.tall);
        // Every cell of the sheet is encoded; cells past the data are blank.
        ASSERT_GE(encoded.size(), bytes.size());
        EXPECT_EQ(Bytes(encoded.begin(), encoded.begin() + std::ptrdiff_t(bytes.size())), bytes);
        EXPECT_TRUE(std::all_of(encoded.begin() + std::ptrdiff_t(bytes.size()), encoded.end(),
                                [](std::uint8_t b) { return b == 0; }));
    }
}

TEST(TileImport, IndexedEntriesAndExactColoursGiveTheSameBytes)
{
    // 20 × TileBytes + 7 bytes make 21 tiles, the last with only 7 bytes.
    const Bytes target = test::pattern('A', 20 * TileBytes + 7); // ends in a short tile
    const TilePalette palette = {0x0F0F0F, 0xF83800, 0xFCA044, 0xFFFFFF};
    for (const bool tall : {false, true}) {
        const TileLayout layout{6, tall};
        SCOPED_TRACE(tall ? "tall" : "8x8");
        for (const PixelImage& image :
             {indexedSheet(target, layout), rgbSheet(target, layout, palette)}) {
            const TileImport import = importTileSheet(image, target, tall, palette);
            ASSERT_EQ(import.problem, TileImportProblem::None) << describeTileImport(import, tall);
            EXPECT_EQ(import.tiles, 21u);
            EXPECT_EQ(import.bytes, target);
            // No tile differs from the target, whether colour numbers come from entries or from
            // exact colours.
            EXPECT_TRUE(import.changedTiles.empty());
        }
    }
}

TEST(TileImport, ChangedTilesAndFewerTiles)
{
    const Bytes target = test::pattern('B', 16 * TileBytes);
    Bytes edited = target;
    // The offsets lie in tiles 3 and 9, the only tiles reported as changed.
    edited[3 * TileBytes + 5] ^= 0x10;
    edited[9 * TileBytes + 15] ^= 0x01;
    PixelImage image = rgbSheet(edited, {4, false}, DefaultTilePalette);
    const TileImport same = importTileSheet(image, target, false, DefaultTilePalette);
    EXPECT_EQ(same.bytes, edited);
    EXPECT_EQ(same.changedTiles, (std::vector<std::size_t>{3, 9}));

    const Bytes zeroTile(TileBytes, 0);
    Bytes cleared = target;
    std::copy(zeroTile.begin(), zeroTile.end(), cleared.begin());
    image = rgbSheet(target, {4, false}, DefaultTilePalette);
    // A fully transparent pixel is colour 0 whatever its colour channels say.
    for (std::size_t y = 0; y < 8; ++y)
        for (std::size_t x = 0; x < 8; ++x)
            image.colours[y * image.width + x] = rgb(0x123456, 0);
    EXPECT_EQ(importTileSheet(image, target, false, DefaultTilePalette).bytes, cleared);

    // Two rows of four cells of a 16-tile target: only the first eight tiles are replaced.
    image.height = 16;
    // The colours are row-major, so shrinking keeps the first 16 rows, four cells wide: 2 × 4 = 8
    // tiles. Tile 0 keeps the transparent pixels.
    image.colours.resize(image.width * image.height);
    const TileImport fewer = importTileSheet(image, target, false, DefaultTilePalette);
    EXPECT_EQ(fewer.problem, TileImportProblem::None);
    EXPECT_EQ(fewer.tiles, 8u);
    EXPECT_EQ(fewer.bytes, Bytes(cleared.begin(), cleared.begin() + 8 * TileBytes));
    EXPECT_EQ(fewer.changedTiles, std::vector<std::size_t>{0});
}

TEST(TileImport, IndexedImagesUsingMoreEntriesMatchByColour)
{
    const Bytes target = test::pattern('C', 4 * TileBytes);
    PixelImage image = indexedSheet(target, {4, false});
    image.palette = {rgb(0x000000), rgb(0x555555), rgb(0xAAAAAA),
                     rgb(0xFFFFFF), rgb(0x555555), rgb(0x000000, 0)};
    // Entry 4 shows colour 1's grey and entry 5 is transparent: the colours decide.
    for (std::uint8_t& entry : image.indices)
        entry = entry == 1 ? 4 : entry == 0 ? 5 : entry;
    const TileImport import = importTileSheet(image, target, false, DefaultTilePalette);
    ASSERT_EQ(import.problem, TileImportProblem::None) << describeTileImport(import, false);
    EXPECT_EQ(import.bytes, target);

    // With a palette whose colour 1 is not that grey, entry 4 is a foreign colour.
    const TilePalette other = {0x000000, 0x123456, 0xAAAAAA, 0xFFFFFF};
    // 0x555555 then matches none of the palette's four colours.
    EXPECT_EQ(importTileSheet(image, target, false, other).problem,
              TileImportProblem::ForeignColour);
}

TEST(TileImport, ForeignColourNamesTheLowestTileItsPixelAndTheCount)
{
    const Bytes target(8 * TileBytes, 0);
    // Tall cells, four a row: tile 1 lies under tile 0, tile 2 right of tile 0. A foreign pixel
    // in tile 2 comes first in reading order, but tile 1 is the lower number.
    PixelImage image = rgbSheet(target, {4, true}, DefaultTilePalette);
    const auto paint = [&image](std::size_t x, std::size_t y, PixelColour colour) {
        image.colours[y * image.width + x] = colour;
    };
    // Column 1, top half: tile 2.
    paint(9, 0, rgb(0xFF0000));
    // Column 0, bottom half: tile 1, like the next two pixels.
    paint(3, 12, rgb(0x00FF00));
    paint(5, 13, rgb(0x00FF00));
    // 0x5556 is no multiple of 257, so this colour matches no widened 8-bit value and is shown in
    // full 16-bit form.
    paint(2, 9, {0x5555, 0x5555, 0x5556, 0xFFFF}); // not an 8-bit grey, only nearly
    const TileImport import = importTileSheet(image, target, true, DefaultTilePalette);
    ASSERT_EQ(import.problem, TileImportProblem::ForeignColour);
    EXPECT_EQ(import.tile, 1u);
    EXPECT_EQ(import.x, 2u);
    // Of tile 1's three foreign pixels, (2, 9) is first in reading order, coming before rows 12
    // and 13.
    EXPECT_EQ(import.y, 9u);
    // Tiles 1 and 2 are the ones with foreign pixels.
    EXPECT_EQ(import.badTiles, 2u);
    const std::string text = describeTileImport(import, true);
    EXPECT_NE(text.find("第1个图块的像素(2,9)颜色为555555555556"), std::string::npos) << text;
    EXPECT_NE(text.find("共2个图块"), std::string::npos) << text;

    // Half-transparent is not transparent.
    image = rgbSheet(target, {4, true}, DefaultTilePalette);
    // Alpha 0x8080 is neither 0 nor opaque, so the pixel is foreign, and the message shows its
    // alpha in 8-bit form.
    paint(0, 0, rgb(0x000000, 0x8080));
    const TileImport alpha = importTileSheet(image, target, true, DefaultTilePalette);
    EXPECT_EQ(describeTileImport(alpha, true).find("第0个图块的像素(0,0)颜色为000000(alpha=80)"),
              0u)
        << describeTileImport(alpha, true);
}

TEST(TileImport, SamePaletteColourTwiceIsAmbiguousForColourImagesOnly)
{
    const Bytes target = test::pattern('D', 4 * TileBytes);
    // Colours 1 and 2 are equal, so a pixel of that grey fits either number.
    const TilePalette twice = {0x000000, 0x555555, 0x555555, 0xFFFFFF};
    const TileImport rgbImport =
        importTileSheet(rgbSheet(target, {4, false}, DefaultTilePalette), target, false, twice);
    EXPECT_EQ(rgbImport.problem, TileImportProblem::AmbiguousPalette);
    EXPECT_EQ(describeTileImport(rgbImport, false),
              "调色板的颜色1和颜色2相同(555555)，无法确定像素的颜色号");
    // The export's own indexed image says the colour number by its entries.
    EXPECT_EQ(importTileSheet(indexedSheet(target, {4, false}), target, false, twice).bytes,
              target);
}

TEST(TileImport, Geometry)
{
    // 10 × TileBytes + 4 bytes make 11 tiles.
    const Bytes target = test::pattern('E', 10 * TileBytes + 4); // 11 tiles, the last short
    PixelImage blank;
    struct Case {
        const char* name;
        std::size_t width;
        std::size_t height;
        bool tall;
        TileImportProblem problem;
        std::size_t tiles;
        // An empty message only checks the problem, since find of an empty string always succeeds.
        std::string message;
    } const cases[] = {
        {"width", 12, 8, false, TileImportProblem::WidthNotMultiple, 0,
         "图片宽度12像素不是8的倍数"},
        {"no width", 0, 8, false, TileImportProblem::WidthNotMultiple, 0, ""},
        {"height", 8, 12, false, TileImportProblem::HeightNotMultiple, 0,
         "图片高度12像素不是8的倍数"},
        {"tall height", 8, 8, true, TileImportProblem::HeightNotMultiple, 0, "不是16的倍数"},
        {"one band too many", 32, 32, false, TileImportProblem::TooManyTiles, 0,
         "图片有16个图块，多于目标的11个"},
        {"export padding", 32, 24, false, TileImportProblem::None, 11, ""},
        {"export padding, tall", 40, 32, true, TileImportProblem::None, 11, ""},
        {"widest export", 2048, 8, false, TileImportProblem::None, 11, ""},
        {"wider than any export", 2056, 8, false, TileImportProblem::TooManyTiles, 0, ""},
        {"fewer", 8, 16, false, TileImportProblem::None, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TileImport size = checkTileSheetSize(c.width, c.height, c.tall, target.size());
        EXPECT_EQ(size.problem, c.problem);
        EXPECT_NE(describeTileImport(size, c.tall).find(c.message), std::string::npos)
            << describeTileImport(size, c.tall);
        if (c.problem != TileImportProblem::None)
            continue;
        blank.width = c.width;
        blank.height = c.height;
        blank.indexed = true;
        blank.indices.assign(c.width * c.height, 0);
        const TileImport import = importTileSheet(blank, target, c.tall, DefaultTilePalette);
        EXPECT_EQ(import.problem, TileImportProblem::None);
        EXPECT_EQ(import.tiles, c.tiles);
    }
}

TEST(TileImport, PaddingCellsAndTheShortTileTakeNoDrawing)
{
    const Bytes target = test::pattern('F', 10 * TileBytes + 4);
    PixelImage image = indexedSheet(target, {4, false}); // 12 cells for 11 tiles
    // Row 16, x 25 lies in cell column 3 of cell row 2, which is cell 11. Any non-zero pixel there
    // has no target tile to go to.
    image.indices[2 * 8 * image.width + 3 * 8 + 1] = 1;  // a pixel in cell 11, past the target
    EXPECT_EQ(importTileSheet(image, target, false, DefaultTilePalette).problem,
              TileImportProblem::TooManyTiles);

    // Tile 10 has 4 bytes: plane 0 of rows 0-3. Row 4 and plane 1 have no byte to go to.
    for (const std::size_t y : {3u, 4u}) {
        image = indexedSheet(target, {4, false});
        // Tile 10 is cell column 2 of cell row 2, so its top-left pixel is at x 16, y 16.
        std::uint8_t& pixel = image.indices[(16 + y) * image.width + 2 * 8];
        // Colour 1 sets only plane 0, so row 3 still fits in the short tile's 4 bytes, while row 4
        // does not.
        pixel = 1;
        const TileImport import = importTileSheet(image, target, false, DefaultTilePalette);
        if (y == 3) {
            EXPECT_EQ(import.problem, TileImportProblem::None);
            EXPECT_EQ(import.bytes.size(), target.size());
            continue;
        }
        EXPECT_EQ(import.problem, TileImportProblem::ShortTileOverflow);
        EXPECT_EQ(describeTileImport(import, false).find("第10个图块只有4字节"), 0u);
    }
}

} // namespace
} // namespace kestrom
