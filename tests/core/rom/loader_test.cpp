#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "core/rom/rom_image.h"
#include "core/rom/session.h"
#include "core/rows/block_row.h"
#include "core/text/messages.h"
#include "support/test_support.h"

namespace kestrom::test {
namespace {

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

std::vector<LoadCase> loadCases()
{
    const Bytes prg = blocks("ABCD", 8 * KiB);
    const Bytes chr = blocks("E", 8 * KiB);
    const Bytes trainer = pattern('T', TrainerSize);
    return {
        {"two PRG banks and one CHR bank", ines(2, 1, prg, chr), 32768, 8192, true, false, 16,
         16 + 32768},
        {"data shorter than declared", ines(2, 1, slice(prg, 0, 20000), {}), 20000, 0, true, false,
         16, 0},
        {"CHR cut short", ines(2, 1, prg, slice(chr, 0, 100)), 32768, 100, true, false, 16,
         16 + 32768},
        {"no PRG: CHR read from offset 16", ines(0, 1, {}, chr), 0, 8192, true, false, 0, 16},
        {"no CHR", ines(2, 0, prg, chr), 32768, 0, true, false, 16, 0},
        {"trainer comes before PRG", ines(2, 1, prg, chr, TrainerFlag, trainer), 32768, 8192, true,
         true, 528, 528 + 32768},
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
            EXPECT_EQ(slice(image.PrgRegion(), c.prgBytes), slice(c.file, c.prgFrom, c.prgBytes));
        }
        if (c.chrBytes) {
            EXPECT_EQ(slice(image.ChrRegion(), c.chrBytes), slice(c.file, c.chrFrom, c.chrBytes));
        }
        if (c.trainer) {
            EXPECT_EQ(Bytes(image.trainer.begin(), image.trainer.end()),
                      slice(c.file, 16, TrainerSize));
        }
        // Header bytes the file does not have read as zero.
        Bytes header = slice(c.file, 0, std::min<std::size_t>(c.file.size(), HeaderSize));
        header.resize(HeaderSize, 0);
        EXPECT_EQ(Bytes(image.HeaderBuffer.begin(), image.HeaderBuffer.end()), header);

        // The same bytes loaded from memory give the same image.
        RomImage fromBytes;
        ASSERT_TRUE(loadRomBytes(fromBytes, c.file));
        EXPECT_EQ(fromBytes.HeaderBuffer, image.HeaderBuffer);
        EXPECT_EQ(fromBytes.hasTrainer, image.hasTrainer);
        EXPECT_EQ(fromBytes.trainer, image.trainer);
        EXPECT_EQ(Bytes(fromBytes.prgData().begin(), fromBytes.prgData().end()),
                  Bytes(image.prgData().begin(), image.prgData().end()));
        EXPECT_EQ(Bytes(fromBytes.chrData().begin(), fromBytes.chrData().end()),
                  Bytes(image.chrData().begin(), image.chrData().end()));
        EXPECT_EQ(fromBytes.facts.fileBytes, image.facts.fileBytes);
    }
}

TEST(Loader, NothingOfAnEarlierFileShowsThrough)
{
    TempDir dir;
    RomImage image;
    const Bytes big = ines(4, 2, blocks("ABCDEFGH", 8 * KiB), blocks("IJ", 8 * KiB), TrainerFlag,
                           pattern('T', 512));
    writeFile(dir / "big.nes", big);
    writeFile(dir / "small.bin", {1, 2, 3});
    writeFile(dir / "short.nes", ines(1, 1, slice(pattern('Z', 8 * KiB), 0, 100), {}));

    ASSERT_TRUE(ReadRomFile(image, dir / "big.nes"));
    ASSERT_TRUE(ReadRomFile(image, dir / "small.bin"));
    EXPECT_FALSE(HasInesHeader(image));
    EXPECT_FALSE(image.hasTrainer);
    EXPECT_EQ(slice(image.HeaderBuffer.data(), 16), concat({1, 2, 3}, zeros(13)));
    EXPECT_EQ(slice(image.PrgRegion(), 64 * KiB), concat({1, 2, 3}, zeros(64 * KiB - 3)));
    EXPECT_EQ(slice(image.ChrRegion(), 16 * KiB), zeros(16 * KiB));

    ASSERT_TRUE(ReadRomFile(image, dir / "big.nes"));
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
    for (const auto& path :
         {dir / "missing.nes", dir / "folder", dir / "fifo", std::filesystem::path("/dev/zero")}) {
        SCOPED_TRACE(path.string());
        EXPECT_FALSE(ReadRomFile(image, path));
        const std::string reason =
            path == dir / "missing.nes" ? std::strerror(ENOENT) : std::string(msg::NotRegularFile);
        EXPECT_EQ(image.loadError.message(),
                  msg::fileFailed(msg::OpenRomFailed, path.string(), reason));
        EXPECT_EQ(image.prgBytes, 0u);
        EXPECT_EQ(image.chrBytes, 0u);
        EXPECT_TRUE(HasInesHeader(image));
        EXPECT_EQ(slice(image.PrgRegion(), 16 * KiB), slice(rom, 16, 16 * KiB));
        EXPECT_EQ(slice(image.ChrRegion(), 8 * KiB), slice(rom, 16 + 16 * KiB, 8 * KiB));
    }
}

TEST(Loader, ReadErrorFailsTheLoad)
{
    TempDir dir;
    RomImage image;
    writeFile(dir / "rom.nes", ines(1, 1, blocks("AB", 8 * KiB), blocks("C", 8 * KiB)));
    ASSERT_TRUE(ReadRomFile(image, dir / "rom.nes"));
    // /proc/self/mem opens as a regular file of size 0 and fails with EIO at offset 0.
    EXPECT_FALSE(ReadRomFile(image, "/proc/self/mem"));
    EXPECT_EQ(image.prgBytes, 0u);
    EXPECT_EQ(image.chrBytes, 0u);
    EXPECT_FALSE(image.hasTrainer);
    EXPECT_EQ(image.loadError.message(),
              msg::fileFailed(msg::ReadRomFailed, "/proc/self/mem", std::strerror(EIO)));
    ASSERT_TRUE(ReadRomFile(image, dir / "rom.nes"));
    EXPECT_FALSE(image.loadError);
}

TEST(Loader, AReadThatFailsAfterTheHeaderLeavesACleanImage)
{
    TempDir dir;
    Session session;
    writeFile(dir / "good.nes", ines(1, 1, blocks("AB", 8 * KiB), blocks("C", 8 * KiB)));
    ASSERT_TRUE(ComputeBlocks(session, dir / "good.nes"));
    // An iNES file with a trainer that another program cuts to its header while it is read:
    // the header and trainer are in, the PRG read finds the file shorter than when it was opened.
    const std::filesystem::path path = dir / "shrinks.nes";
    writeFile(path, ines(2, 1, blocks("DEFG", 8 * KiB), blocks("H", 8 * KiB), TrainerFlag | 0x10,
                         pattern('T', TrainerSize)));
    AreaReadSink cut;
    cut.onLayout = [&](std::uint64_t, std::uint64_t) { std::filesystem::resize_file(path, 16); };
    EXPECT_FALSE(ReadRomFile(session.image, path, std::nullopt, &cut));
    const RomImage& image = session.image;
    EXPECT_EQ(image.loadError.message(),
              msg::fileFailed(msg::ReadRomFailed, path.string(), std::string(msg::FileShrunk)));
    EXPECT_FALSE(HasInesHeader(image));
    EXPECT_EQ(image.HeaderBuffer, (HeaderBytes{}));
    EXPECT_FALSE(image.hasTrainer);
    EXPECT_EQ(image.trainer, (std::array<std::uint8_t, TrainerSize>{}));
    EXPECT_EQ(image.facts.format(), RomFormat::Raw);
    EXPECT_TRUE(image.facts.warnings.empty());
    EXPECT_EQ(slice(image.PrgRegion(), 16 * KiB), Bytes(16 * KiB));
    EXPECT_EQ(slice(image.ChrRegion(), 8 * KiB), Bytes(8 * KiB));
    ASSERT_TRUE(RecomputeBlocks(session));
    EXPECT_EQ(inputRowCount(session), 0u);
}

TEST(Loader, AFileThatEndsBeforeItsSizeAtOpenFailsTheLoad)
{
    // A sysfs file says 4096 bytes when opened and then gives a few: the same as a ROM cut short
    // by another program while it is read. The load goes by the size at open, and fails.
    const std::filesystem::path path = "/sys/devices/system/cpu/online";
    std::error_code error;
    if (std::filesystem::file_size(path, error) != 4096 || error)
        GTEST_SKIP() << path << " is not a 4096-byte sysfs file here";
    RomImage image;
    EXPECT_FALSE(ReadRomFile(image, path));
    EXPECT_EQ(image.prgBytes, 0u);
    EXPECT_EQ(image.loadError.message(),
              msg::fileFailed(msg::ReadRomFailed, path.string(), std::string(msg::FileShrunk)));
}

TEST(Loader, RawDataRunsIntoChrRegionAndStopsAt64MiBWithAWarning)
{
    TempDir dir;
    const auto path = dir / "big.bin";
    // A sparse file of 64 MiB + 1 KiB with marks just past 32 MiB and just past 64 MiB.
    {
        Bytes marks = pattern('M', 1 * KiB);
        writeFile(path, {});
        std::filesystem::resize_file(path, DataAreaSize + KiB);
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(RegionSize);
        f.write(reinterpret_cast<const char*>(marks.data()), 16);
        f.seekp(DataAreaSize);
        f.write(reinterpret_cast<const char*>(marks.data()), 16);
    }
    RomImage image;
    ASSERT_TRUE(ReadRomFile(image, path));
    EXPECT_EQ(image.prgBytes, DataAreaSize);
    EXPECT_EQ(image.chrBytes, 0u);
    EXPECT_EQ(slice(image.ChrRegion(), 16), slice(pattern('M', 1 * KiB), 0, 16));
    EXPECT_EQ(image.facts.warnings,
              (std::vector<RomWarning>{
                  {WarningCode::RawTruncated, msg::rawTruncated(DataAreaSize + KiB)}}));
}

// A NES 2.0 file whose header states `fields`, then `prg`, `chr` and `after` as given.
Bytes nes2File(NesHeaderFields fields, const Bytes& prg, const Bytes& chr, const Bytes& after = {})
{
    fields.format = RomFormat::Nes2;
    const HeaderBytes header = encodeHeader(fields);
    return concat(concat(concat(Bytes(header.begin(), header.end()), prg), chr), after);
}

TEST(Loader, Nes2SizesThroughByte9AndTheExponentForm)
{
    TempDir dir;
    Session session;
    session.chrBlockKB = 8;
    const Bytes prg4M = blocks(std::string(256, 'A') + std::string(255, 'B') + "C", 8 * KiB);
    struct Case {
        const char* name;
        Bytes file;
        Bytes prg;
        Bytes chr;
        std::uint8_t byte4, byte9;
    } const cases[] = {
        {"4 MiB of PRG: byte 4 = 0, byte 9 = 1",
         nes2File({.prgRomBytes = 4 * MiB, .chrRomBytes = 8 * KiB}, prg4M, blocks("D", 8 * KiB)),
         prg4M, blocks("D", 8 * KiB), 0x00, 0x01},
        {"8 KiB of PRG in the exponent form",
         nes2File({.prgRomBytes = 8 * KiB, .chrRomBytes = 16 * KiB}, blocks("P", 8 * KiB),
                  blocks("QR", 8 * KiB)),
         blocks("P", 8 * KiB), blocks("QR", 8 * KiB), 0x34, 0x0F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.file[4], c.byte4);
        ASSERT_EQ(c.file[9], c.byte9);
        writeFile(dir / "rom.nes", c.file);
        ASSERT_TRUE(ComputeBlocks(session, dir / "rom.nes"));
        EXPECT_EQ(session.image.facts.format(), RomFormat::Nes2);
        EXPECT_TRUE(session.image.facts.warnings.empty());
        EXPECT_EQ(session.image.prgData().size(), c.prg.size());
        EXPECT_EQ(session.image.chrData().size(), c.chr.size());
        EXPECT_EQ(session.prg.count, c.prg.size() / (8 * KiB));
        // No CHR block comes from inside PRG.
        ASSERT_EQ(session.chr.count, c.chr.size() / (8 * KiB));
        for (std::uint32_t i = 0; i < session.chr.count; ++i)
            EXPECT_EQ(session.chr.crc[i], Crc32(c.chr.data() + i * 8 * KiB, 8 * KiB));
        EXPECT_EQ(session.prg.crc[session.prg.count - 1],
                  Crc32(c.prg.data() + c.prg.size() - 8 * KiB, 8 * KiB));
    }
}

TEST(Loader, KeepsWarningsAndCutsRegionsAt32MiB)
{
    TempDir dir;
    RomImage image;
    writeFile(dir / "tail.nes", concat(ines(1, 1, blocks("AB", 8 * KiB), blocks("C", 8 * KiB)),
                                       pattern('T', 4 * KiB)));
    ASSERT_TRUE(ReadRomFile(image, dir / "tail.nes"));
    EXPECT_EQ(image.facts.format(), RomFormat::Ines);
    ASSERT_EQ(image.facts.warnings.size(), 1u);
    EXPECT_EQ(image.facts.warnings[0].code, WarningCode::DataAfterChr);
    EXPECT_EQ(image.facts.trailingBytes, 4 * KiB);
    EXPECT_EQ(image.chrBytes, 8 * KiB);

    // 48 MiB of PRG declared: 32 MiB load, CHR still comes from after the whole declared PRG.
    const auto path = dir / "huge.nes";
    {
        const HeaderBytes header = encodeHeader(
            {.format = RomFormat::Nes2, .prgRomBytes = 48 * MiB, .chrRomBytes = 8 * KiB});
        writeFile(path, Bytes(header.begin(), header.end()));
        std::filesystem::resize_file(path, HeaderSize + 48 * MiB + 8 * KiB);
        const Bytes mark = pattern('M', 8 * KiB);
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(HeaderSize + 48 * MiB);
        f.write(reinterpret_cast<const char*>(mark.data()),
                static_cast<std::streamsize>(mark.size()));
    }
    ASSERT_TRUE(ReadRomFile(image, path));
    EXPECT_EQ(image.facts.format(), RomFormat::Nes2);
    EXPECT_EQ(image.prgBytes, RegionSize);
    EXPECT_EQ(slice(image.ChrRegion(), image.chrBytes), pattern('M', 8 * KiB));
    ASSERT_EQ(image.facts.warnings.size(), 1u);
    EXPECT_EQ(image.facts.warnings[0].code, WarningCode::RegionOverflow);
    EXPECT_NE(image.facts.warnings[0].text.find(std::to_string(48 * MiB)), std::string::npos);
}

} // namespace
} // namespace kestrom::test
