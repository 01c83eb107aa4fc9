#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/image/png_reader.h"
#include "core/nes/nes_header.h"
#include "core/nes/nes_palette.h"
#include "core/nes/tile_codec.h"
#include "core/text/messages.h"
#include "spawn_cli.h"
#include "support/test_png.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

using kestrom::test::Bytes;
using kestrom::test::CliRun;
using kestrom::test::makeRom;
using kestrom::test::readFile;
using kestrom::test::runCli;
using kestrom::test::TempDir;
using kestrom::test::writeFile;

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

kestrom::PixelImage decodePngFile(const fs::path& path)
{
    const kestrom::PngReadResult png =
        kestrom::readPng(readFile(path), [](std::size_t, std::size_t) { return true; });
    EXPECT_EQ(png.problem, kestrom::PngProblem::None) << path;
    return png.image;
}

// An exported (indexed) sheet as a true-colour PNG of the palette's colours, as an image editor
// saves it: 8 or 16 bits a sample, interlaced or not.
kestrom::test::PngPicture asRgb(const kestrom::PixelImage& sheet,
                                const kestrom::TilePalette& palette, int bitDepth = 8,
                                bool interlaced = false)
{
    kestrom::test::PngPicture picture{
        sheet.width, sheet.height, PNG_COLOR_TYPE_RGB, bitDepth, interlaced, {}, {}, {}};
    for (const std::uint8_t number : sheet.indices)
        for (const int shift : {16, 8, 0}) {
            const auto sample = static_cast<std::uint8_t>(palette[number] >> shift);
            picture.samples.push_back(sample);
            if (bitDepth == 16)
                picture.samples.push_back(sample);
        }
    return picture;
}

void setPixel(kestrom::test::PngPicture& picture, std::size_t x, std::size_t y, std::uint32_t rgb)
{
    for (std::size_t i = 0; i < 3; ++i)
        picture.samples[(y * picture.width + x) * 3 + i] =
            static_cast<std::uint8_t>(rgb >> (16 - 8 * i));
}

// Every option of `tiles` minus --columns, which the image's width says.
std::vector<std::string> targetArgs(const std::vector<std::string>& tilesArgs)
{
    std::vector<std::string> args;
    for (std::size_t i = 0; i < tilesArgs.size(); ++i) {
        if (tilesArgs[i] == "--columns")
            ++i;
        else
            args.push_back(tilesArgs[i]);
    }
    return args;
}

TEST(CliImportTiles, UntouchedExportsGiveTheSameRom)
{
    TempDir dir;
    const std::string chr = (dir / "chr.nes").string();
    writeFile(chr, makeRom({.prg = "AB", .chr = "CDEF", .trainer = true}));
    const std::string nes2 = (dir / "nes2.nes").string();
    writeFile(nes2, makeRom({.prg = "ABCDEF",
                             .chr = "G",
                             .trainer = true,
                             .nes2 = kestrom::NesHeaderFields{},
                             .after = Bytes(100, 0x5A)}));
    const std::string prgOnly = (dir / "prg.nes").string();
    writeFile(prgOnly, makeRom({.prg = "ABCD"}));
    // A raw dump read as 1 KiB of PRG: its CHR ends in a tile of 5 bytes.
    const std::string raw = (dir / "raw.bin").string();
    writeFile(raw, kestrom::test::pattern('R', 3 * 1024 + 5));

    const std::vector<std::vector<std::string>> cases = {
        {chr},
        {chr, "--palette", "0F,16,27,30"},
        {chr, "--columns", "5"},
        {chr, "--tall", "--columns", "7", "--index", "1", "-b", "4"},
        {chr, "--kind", "prg", "--index", "0x1", "--columns", "256"},
        {nes2, "--kind", "prg", "--tall"},
        {nes2, "--palette", "000000,FF0000,00FF00,0000FF", "--tall", "--columns", "3"},
        {prgOnly, "--columns", "32"},
        {raw, "--raw-prg", "1", "--columns", "3"},
        {raw, "--raw-prg", "1", "--kind", "prg", "--tall"},
    };
    const std::string png = (dir / "sheet.png").string();
    const std::string out = (dir / "out.nes").string();
    for (const std::vector<std::string>& args : cases) {
        std::string name;
        for (const std::string& arg : args)
            name += fs::path(arg).filename().string() + " ";
        SCOPED_TRACE(name);
        const CliRun exported = runCli(concat({"tiles", "--force", "-o", png}, args));
        ASSERT_EQ(exported.code, 0) << exported.err;
        const CliRun imported =
            runCli(concat({"import-tiles", "--force", "-o", out}, concat(targetArgs(args), {png})));
        ASSERT_EQ(imported.code, 0) << imported.err;
        EXPECT_EQ(imported.out,
                  std::string(kestrom::msg::TilesUnchanged) + "\n已写入: " + out + "\n");
        EXPECT_TRUE(readFile(out) == readFile(args[0]));
    }
}

TEST(CliImportTiles, EditedTilesAndOnlyThoseChange)
{
    TempDir dir;
    const std::string rom = (dir / "game.nes").string();
    const Bytes original = makeRom({.prg = "AB", .chr = "CD", .trainer = true});
    writeFile(rom, original);
    const kestrom::TilePalette palette = {0x0F0F0F, 0xF83800, 0xFCA044, 0xFFFFFF};
    const std::vector<std::string> look = {"--tall", "--palette", "0F0F0F,16,27,FFFFFF"};
    const std::string exported = (dir / "sheet.png").string();
    ASSERT_EQ(
        runCli(concat({"tiles", "--force", "--columns", "4", "-o", exported, rom}, look)).code, 0);

    // Tiles 5 (bottom of cell 2) and 9 (bottom of cell 4, the second row) get one pixel each.
    const kestrom::TileLayout layout{4, true};
    const kestrom::PixelImage sheet = decodePngFile(exported);
    kestrom::PixelImage expected = sheet;
    kestrom::test::PngPicture edited = asRgb(sheet, palette);
    for (const std::size_t tile : {5u, 9u}) {
        const kestrom::TileOrigin at = kestrom::tilePosition(tile, layout);
        std::uint8_t& number = expected.indices[(at.y + 2) * sheet.width + at.x + 6];
        number = static_cast<std::uint8_t>((number + 1) % 4);
        setPixel(edited, at.x + 6, at.y + 2, palette[number]);
    }
    const std::string image = (dir / "edited.png").string();
    writeFile(image, kestrom::test::encodePng(edited));

    const std::size_t chrStart = 16 + 512 + 16 * 1024;
    const std::string out = (dir / "out.nes").string();
    const std::string dry = (dir / "dry.nes").string();
    const std::string report =
        kestrom::msg::tilesChanged(2, 1024, chrStart + 5 * 16, chrStart + 10 * 16 - 1);
    const CliRun dryRun =
        runCli(concat({"import-tiles", "--dry-run", "-o", dry, rom, image}, look));
    EXPECT_EQ(dryRun.code, 0) << dryRun.err;
    EXPECT_EQ(dryRun.out, report + "\n" + std::string(kestrom::msg::DryRunNothingWritten) + "\n");
    EXPECT_FALSE(fs::exists(dry));

    const CliRun result = runCli(concat({"import-tiles", "--force", "-o", out, rom, image}, look));
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.out, report + "\n已写入: " + out + "\n");
    const Bytes written = readFile(out);
    ASSERT_EQ(written.size(), original.size());
    std::vector<std::size_t> differing;
    for (std::size_t i = 0; i < written.size(); ++i)
        if (written[i] != original[i])
            differing.push_back((i - chrStart) / 16);
    differing.erase(std::unique(differing.begin(), differing.end()), differing.end());
    EXPECT_EQ(differing, (std::vector<std::size_t>{5, 9}));
    // The new ROM draws the edited picture.
    ASSERT_EQ(
        runCli(concat({"tiles", "--force", "--columns", "4", "-o", exported, out}, look)).code, 0);
    EXPECT_TRUE(decodePngFile(exported).indices == expected.indices);

    // 16-bit and interlaced files of the same picture give the same ROM.
    for (const auto& [depth, interlaced] :
         {std::pair{16, false}, std::pair{8, true}, std::pair{16, true}}) {
        SCOPED_TRACE(std::to_string(depth) + (interlaced ? " interlaced" : ""));
        const kestrom::test::PngPicture again = asRgb(sheet, palette, depth, interlaced);
        writeFile(image, kestrom::test::encodePng(again));
        const std::string copy = (dir / "copy.nes").string();
        const CliRun deep =
            runCli(concat({"import-tiles", "--force", "-o", copy, rom, image}, look));
        ASSERT_EQ(deep.code, 0) << deep.err;
        EXPECT_TRUE(readFile(copy) == original);
    }
}

TEST(CliImportTiles, RefusalsNameTheProblemAndWriteNothing)
{
    TempDir dir;
    const std::string rom = (dir / "game.nes").string();
    writeFile(rom, makeRom({.prg = "AB", .chr = "C"}));
    const std::string exported = (dir / "sheet.png").string();
    ASSERT_EQ(runCli({"tiles", "--force", "-o", exported, rom}).code, 0);
    const Bytes good = readFile(exported);
    const kestrom::PixelImage sheet = decodePngFile(exported);
    const kestrom::TilePalette greys = kestrom::DefaultTilePalette;

    kestrom::test::PngPicture foreign = asRgb(sheet, greys);
    setPixel(foreign, 21, 9, 0xFF0000);   // tile 16 + 2
    setPixel(foreign, 100, 40, 0x00FF00); // tile 5 × 16 + 12
    kestrom::test::PngPicture tooMany = asRgb(sheet, greys);
    tooMany.height += 8;
    tooMany.samples.resize(tooMany.width * tooMany.height * 3, 0);

    struct Case {
        std::string name;
        Bytes image;
        std::vector<std::string> options;
        std::string message;
    } const cases[] = {
        {"not a PNG", makeRom({.prg = "AB"}), {}, "不是PNG文件: "},
        {"cut",
         Bytes(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2)),
         {},
         "PNG文件不完整或已损坏(libpng: "},
        {"width",
         kestrom::test::encodePng(kestrom::test::rgbPng(12, 8, std::vector<std::uint32_t>(96))),
         {},
         "图片宽度12像素不是8的倍数: "},
        {"tall height",
         kestrom::test::encodePng(kestrom::test::rgbPng(8, 8, std::vector<std::uint32_t>(64))),
         {"--tall"},
         "图片高度8像素不是16的倍数: "},
        {"foreign colour",
         kestrom::test::encodePng(foreign),
         {},
         "第18个图块的像素(21,9)颜色为FF0000，不是调色板的四种颜色之一(共2个图块有这样的像素): "},
        {"ambiguous",
         kestrom::test::encodePng(asRgb(sheet, greys)),
         {"--palette", "000000,000000,AAAAAA,FFFFFF"},
         "调色板的颜色0和颜色1相同(000000)"},
        {"too many tiles",
         kestrom::test::encodePng(tooMany),
         {},
         "图片有528个图块，多于目标的512个: "},
    };
    const std::string out = (dir / "out.nes").string();
    writeFile(out, Bytes{'k', 'e', 'e', 'p'});
    const std::string image = (dir / "image.png").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(image, c.image);
        const CliRun result =
            runCli(concat({"import-tiles", "--force", "-o", out, rom, image}, c.options));
        EXPECT_EQ(result.code, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.find(c.message), 0u) << result.err;
        EXPECT_EQ(readFile(out), (Bytes{'k', 'e', 'e', 'p'}));
    }
    const CliRun missing =
        runCli({"import-tiles", "--force", "-o", out, rom, (dir / "none.png").string()});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err.find(kestrom::msg::ReadImageFailed), 0u) << missing.err;
    EXPECT_EQ(kestrom::test::folderEntries(dir.path()),
              (std::vector<std::string>{"game.nes", "image.png", "out.nes", "sheet.png"}));
}

} // namespace
