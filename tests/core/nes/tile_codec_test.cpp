#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/nes/tile_codec.h"
#include "core/rom/rom_image.h"
#include "core/rom/tile_sources.h"
#include "core/rows/row_tiles.h"
#include "support/test_support.h"

namespace kestrom::test {
namespace {

// One tile from its 8 plane-0 and 8 plane-1 bytes.
Bytes tile(std::initializer_list<std::uint8_t> plane0, std::initializer_list<std::uint8_t> plane1)
{
    Bytes bytes(plane0);
    bytes.insert(bytes.end(), plane1);
    return bytes;
}

// A tile's 8×8 indices as 8 strings of digits, top row first.
std::vector<std::string> grid(const std::vector<std::uint8_t>& pixels, std::size_t stride,
                              std::size_t x, std::size_t y, std::size_t height = 8)
{
    std::vector<std::string> rows;
    for (std::size_t r = 0; r < height; ++r) {
        std::string row;
        for (std::size_t c = 0; c < 8; ++c)
            row += char('0' + pixels[(y + r) * stride + x + c]);
        rows.push_back(row);
    }
    return rows;
}

// The format read bit by bit, the way its definition says it.
std::uint8_t referencePixel(const Bytes& bytes, std::size_t tile, std::size_t x, std::size_t y)
{
    const auto byteAt = [&](std::size_t i) { return i < bytes.size() ? bytes[i] : 0; };
    const unsigned p0 = (byteAt(tile * 16 + y) >> (7 - x)) & 1;
    const unsigned p1 = (byteAt(tile * 16 + 8 + y) >> (7 - x)) & 1;
    return static_cast<std::uint8_t>(p0 | p1 << 1);
}

TEST(Tiles, DecodesHandMadeTiles)
{
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<std::string> expected;
    } const cases[] = {
        {"all planes 0", zeros(16), std::vector<std::string>(8, "00000000")},
        {"plane 0 only",
         tile({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0, 0, 0, 0, 0, 0, 0, 0}),
         std::vector<std::string>(8, "11111111")},
        {"plane 1 only",
         tile({0, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
         std::vector<std::string>(8, "22222222")},
        {"both planes", Bytes(16, 0xFF), std::vector<std::string>(8, "33333333")},
        {"diagonal",
         tile({0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}, {0, 0, 0, 0, 0, 0, 0, 0}),
         {"10000000", "01000000", "00100000", "00010000", "00001000", "00000100", "00000010",
          "00000001"}},
        {"planes mixed per row",
         tile({0xF0, 0x0F, 0xAA, 0x00, 0x81, 0xFF, 0x01, 0x80},
              {0xCC, 0x33, 0x55, 0xFF, 0x18, 0x00, 0x80, 0x01}),
         {"33112200", "00221133", "12121212", "22222222", "10022001", "11111111", "20000001",
          "10000002"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TileLayout layout{1, false};
        const TileSheetShape shape = shapeTileSheet(c.bytes.size(), layout);
        ASSERT_EQ(shape.width, 8u);
        ASSERT_EQ(shape.height, 8u);
        EXPECT_EQ(grid(decodeTileSheet(c.bytes, layout), 8, 0, 0), c.expected);
    }
}

TEST(Tiles, ArrangesTilesInRowsAndTallPairs)
{
    // Five tiles, tile n filled with index n % 4 except tile 4, which is index 1.
    Bytes bytes;
    const std::uint8_t fill[][2] = {{0, 0}, {0xFF, 0}, {0, 0xFF}, {0xFF, 0xFF}, {0xFF, 0}};
    for (const auto& f : fill)
        for (std::uint8_t plane : {f[0], f[1]})
            bytes.insert(bytes.end(), 8, plane);

    struct Case {
        const char* name;
        TileLayout layout;
        std::size_t width, height;
        std::vector<std::string> expected; // one digit per 8×8 cell quarter: each tile's index
    } const cases[] = {
        {"8x8, 2 columns", {2, false}, 16, 24, {"01", "23", "10"}},
        {"8x8, 3 columns", {3, false}, 24, 16, {"012", "310"}},
        {"8x16, 2 columns: 2n over 2n+1", {2, true}, 16, 32, {"02", "13", "10", "00"}},
        {"8x16, 4 columns", {4, true}, 32, 16, {"0210", "1300"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TileSheetShape shape = shapeTileSheet(bytes.size(), c.layout);
        EXPECT_EQ(shape.width, c.width);
        EXPECT_EQ(shape.height, c.height);
        EXPECT_EQ(shape.tiles, 5u);
        const auto pixels = decodeTileSheet(bytes, c.layout);
        ASSERT_EQ(pixels.size(), c.width * c.height);
        std::vector<std::string> cells;
        for (std::size_t y = 0; y < c.height; y += 8) {
            std::string row;
            for (std::size_t x = 0; x < c.width; x += 8) {
                const std::uint8_t first = pixels[y * c.width + x];
                // Every pixel of the cell has the same index.
                for (const std::string& line : grid(pixels, c.width, x, y))
                    EXPECT_EQ(line, std::string(8, char('0' + first)));
                row += char('0' + first);
            }
            cells.push_back(row);
        }
        EXPECT_EQ(cells, c.expected);
    }
}

TEST(Tiles, PartialTrailingTileReadsZerosAndIsReported)
{
    Bytes bytes(16, 0xFF);                                     // tile 0: all 3
    bytes.insert(bytes.end(), {0x80, 0x40, 0xFF, 0x01, 0x18}); // tile 1: 5 bytes of plane 0
    const TileLayout layout{4, false};
    const TileSheetShape shape = shapeTileSheet(bytes.size(), layout);
    EXPECT_EQ(shape.tiles, 2u);
    EXPECT_EQ(shape.partialBytes, 5u);
    const auto pixels = decodeTileSheet(bytes, layout);
    EXPECT_EQ(grid(pixels, shape.width, 8, 0),
              (std::vector<std::string>{"10000000", "01000000", "11111111", "00000001", "00011000",
                                        "00000000", "00000000", "00000000"}));
    EXPECT_EQ(grid(pixels, shape.width, 16, 0), std::vector<std::string>(8, "00000000"));

    EXPECT_EQ(shapeTileSheet(32, layout).partialBytes, 0u);
    EXPECT_EQ(shapeTileSheet(0, layout).height, 0u);
    EXPECT_TRUE(decodeTileSheet({}, layout).empty());
}

TEST(Tiles, FastDecoderMatchesTheDefinitionAndBandsMatchTheSheet)
{
    const Bytes bytes = pattern('T', 16 * 100 + 7);
    for (const TileLayout layout :
         {TileLayout{16, false}, TileLayout{8, true}, TileLayout{32, true}, TileLayout{3, false}}) {
        SCOPED_TRACE(std::to_string(layout.columns) + (layout.tall ? " tall" : ""));
        const TileSheetShape shape = shapeTileSheet(bytes.size(), layout);
        const auto sheet = decodeTileSheet(bytes, layout);
        for (std::size_t y = 0; y < shape.height; ++y) {
            for (std::size_t x = 0; x < shape.width; ++x) {
                const auto tile = tileAtPixel(x, y, bytes.size(), layout);
                std::uint8_t expected = 0;
                if (tile) {
                    const TileOrigin origin = tilePosition(*tile, layout);
                    ASSERT_EQ(origin.x, x / 8 * 8);
                    ASSERT_EQ(origin.y, y / 8 * 8);
                    expected = referencePixel(bytes, *tile, x - origin.x, y - origin.y);
                }
                ASSERT_EQ(sheet[y * shape.width + x], expected) << x << "," << y;
            }
        }
        // Two bands decoded alone, into a wider buffer, equal the same rows of the whole sheet.
        const std::size_t stride = shape.width + 5;
        std::vector<std::uint8_t> band(2 * shape.bandHeight * stride, 0xEE);
        decodeTileBands(bytes, layout, shape.bands - 2, 2, band.data(), stride);
        for (std::size_t y = 0; y < 2 * shape.bandHeight; ++y)
            for (std::size_t x = 0; x < shape.width; ++x)
                ASSERT_EQ(band[y * stride + x],
                          sheet[((shape.bands - 2) * shape.bandHeight + y) * shape.width + x]);
        EXPECT_EQ(band[stride - 1], 0xEE);
    }
    EXPECT_FALSE(tileAtPixel(16 * 8, 0, bytes.size(), {16, false}));
    EXPECT_FALSE(tileAtPixel(101 % 16 * 8, 6 * 8, bytes.size(), {16, false})); // past tile 100
}

TEST(Tiles, SourcesClipToTheLoadedDataAndKnowTheirFileOffset)
{
    TempDir dir;
    const Bytes trainer = pattern('t', 512);
    const Bytes prg = pattern('P', 16 * KiB);
    const Bytes chr = pattern('C', 8 * KiB);
    writeFile(dir / "rom.nes", ines(1, 1, prg, chr, TrainerFlag, trainer));
    RomImage image;
    ASSERT_TRUE(ReadRomFile(image, dir / "rom.nes"));

    const TileSource area = areaTiles(image, BlockKind::Chr);
    EXPECT_EQ(area.bytes.size(), chr.size());
    EXPECT_EQ(area.fileOffset, 16u + 512 + 16 * KiB);
    EXPECT_EQ(areaTiles(image, BlockKind::Prg).fileOffset, 16u + 512);

    const auto block = blockTiles(image, BlockKind::Chr, 6 * KiB, 3 * KiB);
    ASSERT_TRUE(block);
    EXPECT_EQ(slice(block->bytes.data(), block->bytes.size()), slice(chr, 6 * KiB, 2 * KiB));
    EXPECT_EQ(block->fileOffset, 16u + 512 + 16 * KiB + 6 * KiB);
    EXPECT_FALSE(blockTiles(image, BlockKind::Chr, 8 * KiB, 1 * KiB));

    // Rows as the lists hold them: the duplicate mark after the size does not count.
    const auto row = rowTiles(image, {"01", "00000000", "4(00)", "C"});
    ASSERT_TRUE(row);
    EXPECT_EQ(row->regionOffset, 4 * KiB);
    EXPECT_EQ(row->bytes.size(), 4 * KiB);
    EXPECT_EQ(rowTiles(image, {"00", "00000000", "16", "P"})->bytes.size(), 16 * KiB);
    EXPECT_FALSE(rowTiles(image, {"00", "NES.HEAD", "??", "H"}));
    EXPECT_FALSE(rowTiles(image, {"02", "00000000", "4", "C"}));
    EXPECT_FALSE(rowTiles(image, {"FFFFFFFF", "00000000", "9999", "P"}));

    writeFile(dir / "raw.bin", pattern('R', 3000));
    ASSERT_TRUE(ReadRomFile(image, dir / "raw.bin"));
    EXPECT_EQ(areaTiles(image, BlockKind::Prg).fileOffset, 0u);
    EXPECT_TRUE(areaTiles(image, BlockKind::Chr).bytes.empty());
}

TEST(Tiles, ChrFileOffsetFollowsTheDeclaredPrgBeyondTheRegion)
{
    // A NES 2.0 header declaring 33 MiB of PRG (0x840 units: byte 4 0x40, byte 9 low nibble 8)
    // and 8 KiB of CHR. The loader keeps 32 MiB of PRG; CHR still lies after all 33 in the file.
    TempDir dir;
    const std::uint64_t prgBytes = 33 * MiB;
    Bytes header{'N', 'E', 'S', 0x1A, 0x40, 1, 0, Nes2Id, 0, 0x08, 0, 0, 0, 0, 0, 0};
    const Bytes chr = pattern('C', 8 * KiB);
    writeFile(dir / "big.nes", header);
    {
        // Sparse: the PRG is a hole of zeros that costs no disk.
        std::fstream out(dir / "big.nes", std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(std::streamoff(HeaderSize + prgBytes));
        out.write(reinterpret_cast<const char*>(chr.data()), std::streamsize(chr.size()));
    }
    RomImage image;
    ASSERT_TRUE(ReadRomFile(image, dir / "big.nes"));
    ASSERT_EQ(image.facts.format(), RomFormat::Nes2);
    ASSERT_EQ(image.prgBytes, RegionSize);
    const TileSource area = areaTiles(image, BlockKind::Chr);
    EXPECT_EQ(slice(area.bytes.data(), area.bytes.size()), chr);
    EXPECT_EQ(area.fileOffset, HeaderSize + prgBytes);
    EXPECT_EQ(blockTiles(image, BlockKind::Chr, 2 * KiB, 1 * KiB)->fileOffset,
              HeaderSize + prgBytes + 2 * KiB);
}

} // namespace
} // namespace kestrom::test
