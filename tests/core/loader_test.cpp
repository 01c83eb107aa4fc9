/*
 * Checks ReadRomFile by writing files into a temporary folder and reading back the fields and
 * regions of one RomImage. ReadsWhatTheHeaderDeclares walks a table of files, each paired with the
 * sizes, flags and file offsets it should yield. The other tests reuse one image across loads.
 * They check that a later load clears what an earlier one left, that a file that cannot be opened
 * zeroes the sizes but keeps the loaded bytes, and that raw data past the PRG region continues
 * into the CHR region up to a fixed limit.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/block_catalog.h"
#include "core/rom_image.h"
#include "support/test_support.h"

namespace kestrom::test {
namespace {

// One expected load: the file bytes, the PRG and CHR byte counts it should report, and whether it
// reads as iNES and carries a trainer. The offsets are only used when the matching count or flag
// is set.
struct LoadCase {
    const char* name;
    Bytes file;
    std::uint32_t prgBytes;
    std::uint32_t chrBytes;
    bool ines;
    bool trainer;
    std::size_t prgFrom; // file offset of the first PRG byte
    std::size_t chrFrom; // file offset of the first CHR byte
};

// prg is four 8 KiB blocks, 32768 bytes, matching two declared banks, so CHR starts at 16 + 32768.
// "data shorter than declared" reports the 20000 bytes present, not the declared 32768. "no CHR"
// writes CHR bytes the header does not declare and expects them ignored. With a trainer, PRG
// starts at 16 + 512 = 528. The magic alone still reads as iNES with both sizes zero.
std::vector<LoadCase> loadCases()
{
    const Bytes prg = blocks("ABCD", 8 * KiB);
    const Bytes chr = blocks("E", 8 * KiB);
    const Bytes trainer = pattern('T', TrainerSize);
    return {
        {"two PRG banks and one CHR bank", ines(2, 1, prg, chr), 32768, 8192, true, false, 16, 16 + 32768},
        {"data shorter than declared", ines(2, 1, slice(prg, 0, 20000), {}), 20000, 0, true, false, 16, 0},
        {"CHR cut short", ines(2, 1, prg, slice(chr, 0, 100)), 32768, 100, true, false, 16, 16 + 32768},
        {"no PRG: CHR read from offset 16", ines(0, 1, {}, chr), 0, 8192, true, false, 0, 16},
        {"no CHR", ines(2, 0, prg, chr), 32768, 0, true, false, 16, 0},
        {"trainer comes before PRG", ines(2, 1, prg, chr, TrainerFlag, trainer), 32768, 8192, true, true, 528,
         528 + 32768},
        {"raw 100 bytes", slice(prg, 0, 100), 100, 0, false, false, 0, 0},
        {"raw shorter than a header", slice(prg, 0, 5), 5, 0, false, false, 0, 0},
        {"empty file", {}, 0, 0, false, false, 0, 0},
        {"magic alone", {'N', 'E', 'S', 0x1A}, 0, 0, true, false, 0, 0},
    };
}

TEST(Loader, ReadsWhatTheHeaderDeclares)
{
    TempDir dir;
    RomImage image;
    // The same image and path are reused for every case, and ASSERT_TRUE ends the whole test on
    // the first failed load.
    for (const LoadCase& c : loadCases()) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "rom.nes";
        writeFile(path, c.file);
        ASSERT_TRUE(ReadRomFile(image, path));
        EXPECT_EQ(image.prgBytes, c.prgBytes);
        EXPECT_EQ(image.chrBytes, c.chrBytes);
        EXPECT_EQ(HasInesHeader(image), c.ines);
        EXPECT_EQ(image.hasTrainer, c.trainer);
        if (c.prgBytes) {
            // Only the first prgBytes of the region are compared, since the region is larger than
            // the data.
            EXPECT_EQ(slice(image.PrgRegion(), c.prgBytes), slice(c.file, c.prgFrom, c.prgBytes));
        }
        if (c.chrBytes) {
            EXPECT_EQ(slice(image.ChrRegion(), c.chrBytes), slice(c.file, c.chrFrom, c.chrBytes));
        }
        if (c.trainer) {
            EXPECT_EQ(Bytes(image.trainer.begin(), image.trainer.end()), slice(c.file, 16, TrainerSize));
        }
        // Header bytes the file does not have read as zero.
        Bytes header = slice(c.file, 0, std::min<std::size_t>(c.file.size(), HeaderSize));
        // A 5-byte raw file gives its 5 bytes followed by 11 zeros.
        header.resize(HeaderSize, 0);
        EXPECT_EQ(Bytes(image.HeaderBuffer.begin(), image.HeaderBuffer.end()), header);
    }
}

TEST(Loader, NothingOfAnEarlierFileShowsThrough)
{
    TempDir dir;
    RomImage image;
    const Bytes big = ines(4, 2, blocks("ABCDEFGH", 8 * KiB), blocks("IJ", 8 * KiB), TrainerFlag, pattern('T', 512));
    writeFile(dir / "big.nes", big);
    writeFile(dir / "small.bin", {1, 2, 3});
    writeFile(dir / "short.nes", ines(1, 1, slice(pattern('Z', 8 * KiB), 0, 100), {}));

    // big.nes fills 64 KiB of PRG, 16 KiB of CHR and a trainer, and the three-byte file loaded
    // next must wipe all of it.
    ASSERT_TRUE(ReadRomFile(image, dir / "big.nes"));
    ASSERT_TRUE(ReadRomFile(image, dir / "small.bin"));
    EXPECT_FALSE(HasInesHeader(image));
    EXPECT_FALSE(image.hasTrainer);
    EXPECT_EQ(slice(image.HeaderBuffer.data(), 16), concat({1, 2, 3}, zeros(13)));
    EXPECT_EQ(slice(image.PrgRegion(), 64 * KiB), concat({1, 2, 3}, zeros(64 * KiB - 3)));
    EXPECT_EQ(slice(image.ChrRegion(), 16 * KiB), zeros(16 * KiB));

    ASSERT_TRUE(ReadRomFile(image, dir / "big.nes"));
    // short.nes declares one 16 KiB bank but holds 100 bytes, so everything after them must read
    // as zero rather than as big.nes data.
    ASSERT_TRUE(ReadRomFile(image, dir / "short.nes"));
    EXPECT_EQ(image.prgBytes, 100u);
    EXPECT_EQ(slice(image.PrgRegion() + 100, 64 * KiB), zeros(64 * KiB));
    EXPECT_EQ(slice(image.ChrRegion(), 16 * KiB), zeros(16 * KiB));
}

TEST(Loader, FileThatCannotBeOpenedKeepsTheImage)
{
    TempDir dir;
    RomImage image;
    const Bytes rom = ines(1, 1, blocks("AB", 8 * KiB), blocks("C", 8 * KiB));
    writeFile(dir / "rom.nes", rom);
    ASSERT_TRUE(ReadRomFile(image, dir / "rom.nes"));

    std::filesystem::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // A FIFO with no writer would block a plain open; a folder or device is no ROM either.
    for (const auto& path : {dir / "missing.nes", dir / "folder", dir / "fifo", std::filesystem::path("/dev/zero")}) {
        SCOPED_TRACE(path.string());
        // Every failed read zeroes both sizes yet leaves the header and region bytes of rom.nes in
        // place, so HasInesHeader stays true.
        EXPECT_FALSE(ReadRomFile(image, path));
        EXPECT_EQ(image.prgBytes, 0u);
        EXPECT_EQ(image.chrBytes, 0u);
        EXPECT_TRUE(HasInesHeader(image));
        EXPECT_EQ(slice(image.PrgRegion(), 16 * KiB), slice(rom, 16, 16 * KiB));
        EXPECT_EQ(slice(image.ChrRegion(), 8 * KiB), slice(rom, 16 + 16 * KiB, 8 * KiB));
    }
}

TEST(Loader, RawDataRunsIntoChrRegionAndStopsAt64MiB)
{
    TempDir dir;
    const auto path = dir / "big.bin";
    // A sparse file of 64 MiB + 1 KiB with marks just past 32 MiB and just past 64 MiB.
    {
        Bytes marks = pattern('M', 1 * KiB);
        writeFile(path, {});
        // resize_file leaves the gaps as zero bytes, keeping the 64 MiB file sparse.
        std::filesystem::resize_file(path, DataAreaSize + KiB);
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(RegionSize);
        f.write(reinterpret_cast<const char*>(marks.data()), 16);
        f.seekp(DataAreaSize);
        f.write(reinterpret_cast<const char*>(marks.data()), 16);
    }
    RomImage image;
    // prgBytes stops at DataAreaSize, so the second mark is never read. The first mark, written at
    // RegionSize, appears at the start of the CHR region because raw data fills PRG and then runs
    // on, while chrBytes stays 0.
    ASSERT_TRUE(ReadRomFile(image, path));
    EXPECT_EQ(image.prgBytes, DataAreaSize);
    EXPECT_EQ(image.chrBytes, 0u);
    EXPECT_EQ(slice(image.ChrRegion(), 16), slice(pattern('M', 1 * KiB), 0, 16));
}

} // namespace
} // namespace kestrom::test
