#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <gtest/gtest.h>

#include "core/block_catalog.h"
#include "core/rom_writer.h"
#include "support/test_support.h"

namespace kestrom::test {
namespace {

BlockRow H() { return {"00", "NES.HEAD", "??", "H"}; }
BlockRow P(const char* index, const char* size = "08") { return {index, "00000000", size, "P"}; }
BlockRow C(const char* index, const char* size = "08") { return {index, "00000000", size, "C"}; }

// A loaded iNES image with two 16 KiB PRG banks (8 KiB blocks A B C D) and one CHR bank (E).
struct WriterTest : ::testing::Test {
    void SetUp() override
    {
        rom = ines(2, 1, blocks("ABCD", 8 * KiB), blocks("E", 8 * KiB), 0x31);
        writeFile(dir / "source.nes", rom);
        ASSERT_TRUE(ReadRomFile(image, dir / "source.nes"));
    }
    Bytes block(char letter, std::size_t kb = 8) const { return slice(blocks(std::string(1, letter), kb * KiB), 0, kb * KiB); }
    Bytes header(std::uint8_t prgBanks, std::uint8_t chrBanks) const
    {
        Bytes h = slice(rom, 0, HeaderSize);
        h[4] = prgBanks;
        h[5] = chrBanks;
        return h;
    }
    bool write(const std::vector<BlockRow>& rows, const std::string& name = "out.nes")
    {
        sink.messages.clear();
        return WriteRomFromRows(image, rows, dir / name, sink);
    }
    Bytes output(const std::string& name = "out.nes") const { return readFile(dir / name); }

    TempDir dir;
    Bytes rom;
    RomImage image;
    RecordingSink sink;
};

TEST_F(WriterTest, WritesHeaderThenPrgThenChrWhateverTheRowOrder)
{
    const Bytes expected = concat(concat(concat(header(1, 1), block('A')), block('B')), block('E'));
    ASSERT_TRUE(write({H(), P("00"), P("01"), C("00")}));
    EXPECT_EQ(output(), expected);
    EXPECT_TRUE(sink.messages.empty());

    ASSERT_TRUE(write({C("00"), P("01"), H(), P("00")}));
    EXPECT_EQ(output(), concat(concat(concat(header(1, 1), block('B')), block('A')), block('E')));

    // Only the first header row counts; a block chosen twice is written twice; other kinds are skipped.
    ASSERT_TRUE(write({H(), P("03"), H(), P("03"), {"00", "x", "08", "Q"}, {"00", "x", "08", ""}}));
    EXPECT_EQ(output(), concat(concat(header(1, 0), block('D')), block('D')));
}

TEST_F(WriterTest, MixesBlockSizesAndWritesBareBlocksWithoutHeader)
{
    ASSERT_TRUE(write({P("01", "16(00)"), P("01"), C("00", "04"), C("01", "04")}));
    EXPECT_EQ(output(), concat(concat(concat(block('C'), block('D')), block('B')), block('E')));
    EXPECT_TRUE(sink.messages.empty());
}

TEST_F(WriterTest, SizeBytesAndMessages)
{
    struct Case {
        const char* name;
        std::vector<BlockRow> rows;
        std::vector<std::string_view> messages;
        std::uint8_t prgByte, chrByte;
    };
    std::vector<BlockRow> banks256{H()};
    for (int i = 0; i < 256; ++i)
        banks256.push_back(P("00", "16"));
    std::vector<BlockRow> banks256AndHalf = banks256;
    banks256AndHalf.push_back(P("00"));
    std::vector<BlockRow> chr256{H()};
    for (int i = 0; i < 256; ++i)
        chr256.push_back(C("00"));

    const Case cases[] = {
        {"one 8 KiB PRG block", {H(), P("00")}, {msg::PrgNotMultiple}, 0, 0},
        {"CHR only", {H(), C("00")}, {}, 0, 1},
        {"half a CHR bank", {H(), P("00", "16"), C("00", "04")}, {msg::ChrNotMultiple}, 1, 0},
        {"both off, PRG first", {C("00", "04"), H(), P("00")}, {msg::PrgNotMultiple, msg::ChrNotMultiple}, 0, 0},
        {"no header, no messages", {P("00"), C("00", "04")}, {}, 0, 0},
        {"4 MiB of PRG wraps byte 4", banks256, {msg::PrgTooLarge}, 0, 0},
        {"too large and not a multiple", banks256AndHalf, {msg::PrgNotMultiple, msg::PrgTooLarge}, 0, 0},
        {"2 MiB of CHR wraps byte 5", chr256, {msg::ChrTooLarge}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write(c.rows));
        EXPECT_EQ(sink.messages, std::vector<std::string>(c.messages.begin(), c.messages.end()));
        const Bytes out = output();
        if (c.rows.front().kind == "H" || c.rows.size() > 2) {
            ASSERT_GE(out.size(), HeaderSize);
            EXPECT_EQ(out[4], c.prgByte);
            EXPECT_EQ(out[5], c.chrByte);
        }
    }
}

TEST_F(WriterTest, RowsOutsideTheDataAreaRefuseTheSave)
{
    writeFile(dir / "out.nes", {9, 9, 9});
    struct Case {
        BlockRow row;
        bool ok;
    } const cases[] = {
        {P("800", "16"), true},     // 32 MiB: raw PRG data may reach into ChrRegion
        {P("1FFF"), true},          // the last 8 KiB of the area
        {P("2000"), false},         // 64 MiB
        {C("1000"), false},         // 32 MiB past ChrRegion's start
        {P("FFFFFFFF", "9999"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row.index);
        writeFile(dir / "out.nes", {9, 9, 9});
        EXPECT_EQ(write({H(), P("00"), c.row}), c.ok);
        if (!c.ok) {
            EXPECT_EQ(sink.messages, std::vector<std::string>{"列表第3行超出数据范围"});
            EXPECT_EQ(output(), (Bytes{9, 9, 9}));
        }
    }
    // Bytes beyond what the file held read as zeros.
    ASSERT_TRUE(write({P("0100")}));
    EXPECT_EQ(output(), zeros(8 * KiB));
}

TEST_F(WriterTest, TrainerFollowsTheHeaderAndAddAllReproducesTheFile)
{
    const Bytes trainerRom = ines(1, 1, blocks("XY", 8 * KiB), blocks("Z", 8 * KiB), TrainerFlag | 0x01, pattern('T', 512));
    writeFile(dir / "trainer.nes", trainerRom);
    Session session;
    session.prgBlockKB = session.chrBlockKB = 8;
    ASSERT_TRUE(ComputeBlocks(session, dir / "trainer.nes"));
    std::vector<BlockRow> all;
    for (std::size_t i = 0; i < InputRowCount(session); ++i)
        all.push_back(InputRowAt(session, 8, i));
    ASSERT_TRUE(WriteRomFromRows(session.image, all, dir / "copy.nes", sink));
    EXPECT_EQ(readFile(dir / "copy.nes"), trainerRom);

    // Without a header row there is no trainer either.
    ASSERT_TRUE(WriteRomFromRows(session.image, std::vector<BlockRow>{P("00")}, dir / "bare.bin", sink));
    EXPECT_EQ(readFile(dir / "bare.bin"), blocks("X", 8 * KiB));
}

TEST_F(WriterTest, ReplacesALongerFileCompletelyAndKeepsItsMode)
{
    writeFile(dir / "out.nes", pattern('L', 100 * KiB));
    ::chmod((dir / "out.nes").c_str(), 0640);
    ASSERT_TRUE(write({P("00")}));
    EXPECT_EQ(output(), block('A'));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "out.nes").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Makes writes past `bytes` fail with EFBIG, as a full disk would, for the object's lifetime.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &m_saved); }

private:
    rlimit m_saved{};
};

std::vector<std::string> folderEntries(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(WriterTest, FailedSaveLeavesTheOldFileAndNoTemporary)
{
    const Bytes old = pattern('O', 3000);
    writeFile(dir / "out.nes", old);
    const auto before = folderEntries(dir.path());
    {
        FileSizeLimit limit(4 * KiB);
        EXPECT_FALSE(write({H(), P("00"), P("01")}));
    }
    EXPECT_EQ(output(), old);
    EXPECT_EQ(folderEntries(dir.path()), before);

    // A target that is no regular file is never replaced, nor is a folder that does not exist created.
    for (const std::filesystem::path& target : {std::filesystem::path("/dev/null"), dir / "no-such-folder" / "x.nes"}) {
        SCOPED_TRACE(target.string());
        sink.messages.clear();
        EXPECT_FALSE(WriteRomFromRows(image, std::vector<BlockRow>{P("00")}, target, sink));
        EXPECT_EQ(sink.messages, std::vector<std::string>{std::string(msg::CreateFileFailed)});
    }
    struct stat st {};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    for (const std::string& name : folderEntries("/dev"))
        EXPECT_FALSE(name.starts_with(".null.")) << name;
}

TEST_F(WriterTest, SavedRomNeverCarriesBytesOfAnEarlierFile)
{
    writeFile(dir / "big.bin", pattern('B', 1 * MiB));
    writeFile(dir / "small.nes", ines(1, 0, slice(pattern('S', 100), 0, 100), {}));
    ASSERT_TRUE(ReadRomFile(image, dir / "big.bin"));
    ASSERT_TRUE(ReadRomFile(image, dir / "small.nes"));
    ASSERT_TRUE(write({P("00", "16"), P("01", "16")}));
    EXPECT_EQ(output(), concat(concat(pattern('S', 100), zeros(16 * KiB - 100)), zeros(16 * KiB)));
}

} // namespace
} // namespace kestrom::test
