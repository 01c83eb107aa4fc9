#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <gtest/gtest.h>

#include "core/rom/session.h"
#include "core/rows/rom_writer.h"
#include "core/rows/row_check.h"
#include "core/text/messages.h"
#include "core/util/atomic_file.h"
#include "support/test_support.h"

namespace kestrom::test {
namespace {

BlockRow H()
{
    return {"00", "NES.HEAD", "??", "H"};
}
BlockRow P(const char* index, const char* size = "08")
{
    return {index, "00000000", size, "P"};
}
BlockRow C(const char* index, const char* size = "08")
{
    return {index, "00000000", size, "C"};
}

// A loaded iNES image with two 16 KiB PRG banks (8 KiB blocks A B C D) and one CHR bank (E).
struct WriterTest : ::testing::Test {
    void SetUp() override
    {
        rom = ines(2, 1, blocks("ABCD", 8 * KiB), blocks("E", 8 * KiB), 0x31);
        writeFile(dir / "source.nes", rom);
        ASSERT_TRUE(ReadRomFile(image, dir / "source.nes"));
    }
    Bytes block(char letter, std::size_t kb = 8) const
    {
        return slice(blocks(std::string(1, letter), kb * KiB), 0, kb * KiB);
    }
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

    // Only the first header row counts; a block chosen twice is written twice; other kinds are
    // skipped.
    ASSERT_TRUE(write({H(), P("03"), H(), P("03"), {"00", "x", "08", "Q"}, {"00", "x", "08", ""}}));
    EXPECT_EQ(output(), concat(concat(header(1, 0), block('D')), block('D')));
}

TEST_F(WriterTest, RowsFromSeveralSourcesTakeTheHeaderOfTheFirstHeaderRowsSource)
{
    // A second ROM with a trainer, mapper 2 and other banks (W X, CHR Y).
    const Bytes other =
        ines(1, 1, blocks("WX", 8 * KiB), blocks("Y", 8 * KiB), 0x24, pattern('T', TrainerSize));
    writeFile(dir / "other.nes", other);
    RomImage second;
    ASSERT_TRUE(ReadRomFile(second, dir / "other.nes"));
    const RowSources sources({{"base", &image}, {"hack", &second}});
    const auto from = [](BlockRow row, const char* source) {
        row.source = source;
        return row;
    };

    // Header and trainer from "hack", whose header row comes first; blocks from both, in order.
    ASSERT_TRUE(WriteRomFromRows(sources,
                                 std::vector<BlockRow>{from(H(), "hack"), H(), P("01"),
                                                       from(P("00"), "hack"), from(C("00"), "hack"),
                                                       C("00")},
                                 dir / "out.nes", sink));
    Bytes head = slice(other, 0, HeaderSize);
    head[4] = 1;
    head[5] = 2;
    EXPECT_EQ(output(),
              concat(concat(concat(concat(concat(head, pattern('T', TrainerSize)), block('B')),
                                   block('W')),
                            block('Y')),
                     block('E')));

    // An empty source names the first; a source that is not open refuses before anything is
    // written, in the writer and in the pre-save check.
    ASSERT_TRUE(WriteRomFromRows(sources,
                                 std::vector<BlockRow>{H(), from(P("00"), "base"), P("01")},
                                 dir / "out.nes", sink));
    EXPECT_EQ(output(), concat(concat(header(1, 0), block('A')), block('B')));
    sink.messages.clear();
    EXPECT_FALSE(WriteRomFromRows(sources, std::vector<BlockRow>{P("00"), from(P("00"), "gone")},
                                  dir / "refused.nes", sink));
    EXPECT_EQ(sink.messages, (std::vector<std::string>{"列表第2行的来源 gone 没有打开"}));
    EXPECT_FALSE(std::filesystem::exists(dir / "refused.nes"));
    const RowCheck check =
        checkRowsBeforeWrite(sources, std::vector<BlockRow>{P("00"), from(P("00"), "gone")});
    ASSERT_EQ(check.rows.size(), 2u); // the CRC texts of these rows are made up
    EXPECT_EQ(check.rows[1].kind, RowProblemKind::SourceNotOpen);
}

TEST_F(WriterTest, MixesBlockSizesAndWritesBareBlocksWithoutHeader)
{
    ASSERT_TRUE(write({P("01", "16(00)"), P("01"), C("00", "04"), C("01", "04")}));
    EXPECT_EQ(output(), concat(concat(concat(block('C'), block('D')), block('B')), block('E')));
    EXPECT_TRUE(sink.messages.empty());
}

TEST_F(WriterTest, HeaderRowOfARawFileWritesNoHeader)
{
    // Found by fuzzing: a raw file (here one that begins "NES\n") has no header to keep.
    Bytes raw = concat(Bytes{'N', 'E', 'S', '\n'}, blocks("ABC", 8 * KiB));
    raw.resize(3 * 8 * KiB);
    writeFile(dir / "raw.bin", raw);
    ASSERT_TRUE(ReadRomFile(image, dir / "raw.bin"));
    ASSERT_TRUE(write({H(), P("00"), P("02"), C("00", "01")}));
    EXPECT_EQ(output(), concat(concat(slice(raw, 0, 8 * KiB), slice(raw, 16 * KiB, 8 * KiB)),
                               Bytes(1 * KiB, 0)));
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
        {"both off, PRG first",
         {C("00", "04"), H(), P("00")},
         {msg::PrgNotMultiple, msg::ChrNotMultiple},
         0,
         0},
        {"no header, no messages", {P("00"), C("00", "04")}, {}, 0, 0},
        {"4 MiB of PRG wraps byte 4", banks256, {msg::PrgTooLarge}, 0, 0},
        {"too large and not a multiple",
         banks256AndHalf,
         {msg::PrgNotMultiple, msg::PrgTooLarge},
         0,
         0},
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
        {P("800", "16"), true}, // 32 MiB: raw PRG data may reach into ChrRegion
        {P("1FFF"), true},      // the last 8 KiB of the area
        {P("2000"), false},     // 64 MiB
        {C("1000"), false},     // 32 MiB past ChrRegion's start
        {P("FFFFFFFF", "9999"), false},
        // Sizes only the core API can hand over: lengths near 2^64 bytes and past the whole area.
        {P("00", "18014398509481984"), false},
        {C("00", "18014398509481983"), false},
        {C("01", "99999999999999999999"), false},
        {P("00", "65537"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row.index + " " + c.row.size);
        writeFile(dir / "out.nes", {9, 9, 9});
        EXPECT_EQ(write({H(), P("00"), c.row}), c.ok);
        if (!c.ok) {
            EXPECT_EQ(sink.messages, std::vector<std::string>{"列表第3行超出数据范围"});
            EXPECT_EQ(output(), (Bytes{9, 9, 9}));
            EXPECT_EQ(mismatchedRows(image, std::vector<BlockRow>{H(), c.row}),
                      std::vector<std::size_t>{1});
        }
    }
    // Bytes beyond what the file held read as zeros.
    ASSERT_TRUE(write({P("0100")}));
    EXPECT_EQ(output(), zeros(8 * KiB));
}

TEST_F(WriterTest, TrainerFollowsTheHeaderAndAddAllReproducesTheFile)
{
    const Bytes trainerRom = ines(1, 1, blocks("XY", 8 * KiB), blocks("Z", 8 * KiB),
                                  TrainerFlag | 0x01, pattern('T', 512));
    writeFile(dir / "trainer.nes", trainerRom);
    Session session;
    session.prgBlockKB = session.chrBlockKB = 8;
    ASSERT_TRUE(ComputeBlocks(session, dir / "trainer.nes"));
    std::vector<BlockRow> all;
    for (std::size_t i = 0; i < inputRowCount(session); ++i)
        all.push_back(inputRowAt(session, 8, i));
    ASSERT_TRUE(WriteRomFromRows(session.image, all, dir / "copy.nes", sink));
    EXPECT_EQ(readFile(dir / "copy.nes"), trainerRom);

    // Without a header row there is no trainer either.
    ASSERT_TRUE(
        WriteRomFromRows(session.image, std::vector<BlockRow>{P("00")}, dir / "bare.bin", sink));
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

TEST_F(WriterTest, TargetsThatCannotBeCreatedAreNamedWithTheReason)
{
    // A target that is no regular file is never replaced, nor is a folder that does not exist
    // created.
    struct Case {
        std::filesystem::path target;
        std::string message;
    } const cases[] = {
        {"/dev/null", msg::fileFailed(msg::CreateFileFailed, "/dev/null", msg::NotRegularFile)},
        {dir / "no-such-folder" / "x.nes",
         msg::fileFailed(msg::CreateFileFailed, (dir / "no-such-folder" / "x.nes").string(),
                         std::strerror(ENOENT))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.string());
        sink.messages.clear();
        EXPECT_FALSE(WriteRomFromRows(image, std::vector<BlockRow>{P("00")}, c.target, sink));
        EXPECT_EQ(sink.messages, std::vector<std::string>{c.message});
    }
    struct stat st {};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    for (const std::string& name : folderEntries("/dev"))
        EXPECT_FALSE(name.starts_with(".null.")) << name;
}

TEST_F(WriterTest, FailedSaveLeavesTheOldFileAndNoTemporary)
{
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporary" : "nameless temporary");
        AtomicFile::useNamedTemporariesForTesting(named);
        writeFile(dir / "out.nes", {1, 2, 3});
        const auto before = folderEntries(dir.path());
        {
            FileSizeLimit limit(4 * KiB);
            EXPECT_FALSE(write({H(), P("00"), P("01")}));
        }
        AtomicFile::useNamedTemporariesForTesting(false);
        EXPECT_EQ(sink.messages.back(),
                  msg::fileFailed(msg::WriteFileFailed, (dir / "out.nes").string(),
                                  std::strerror(EFBIG)));
        EXPECT_EQ(output(), (Bytes{1, 2, 3}));
        EXPECT_EQ(folderEntries(dir.path()), before);
    }
}

TEST_F(WriterTest, FolderThatTakesNoNewFileIsNamedAsTheReason)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write into any folder";
    std::filesystem::create_directory(dir / "locked");
    writeFile(dir / "locked" / "out.nes", {1, 2, 3});
    ::chmod((dir / "locked").c_str(), 0555);
    EXPECT_FALSE(write({P("00")}, "locked/out.nes"));
    ::chmod((dir / "locked").c_str(), 0755);
    EXPECT_EQ(sink.messages, std::vector<std::string>{msg::fileFailed(
                                 msg::CreateFileFailed, (dir / "locked" / "out.nes").string(),
                                 msg::FolderNotWritable)});
    EXPECT_EQ(output("locked/out.nes"), (Bytes{1, 2, 3}));
}

TEST_F(WriterTest, ReplacedFileKeepsOwnerGroupAndMode)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another user";
    constexpr uid_t Nobody = 65534;
    constexpr gid_t NoGroup = 65534;
    writeFile(dir / "out.nes", {1});
    ASSERT_EQ(::chown((dir / "out.nes").c_str(), Nobody, NoGroup), 0);
    ASSERT_EQ(::chmod((dir / "out.nes").c_str(), 0604), 0);
    ASSERT_TRUE(write({P("00")}));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "out.nes").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, Nobody);
    EXPECT_EQ(st.st_gid, NoGroup);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(output(), block('A'));
}

TEST_F(WriterTest, SymbolicLinksAreFollowedAndKept)
{
    // A link to a missing file creates that file; a chain of links is followed to its end.
    std::filesystem::create_directory(dir / "real");
    std::filesystem::create_symlink("real/target.nes", dir / "dangling.nes");
    std::filesystem::create_symlink("dangling.nes", dir / "chain.nes");
    ASSERT_TRUE(write({P("00")}, "chain.nes")) << ::testing::PrintToString(sink.messages);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "dangling.nes"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "chain.nes"));
    EXPECT_EQ(output("real/target.nes"), block('A'));

    // An existing target is replaced through the link.
    ASSERT_TRUE(write({P("01")}, "dangling.nes"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "dangling.nes"));
    EXPECT_EQ(output("real/target.nes"), block('B'));
    EXPECT_EQ(folderEntries(dir / "real"), std::vector<std::string>{"target.nes"});
}

// Runs a save in a child process that dies of `signal` while the data is being written (the
// size message comes between the PRG and the CHR blocks), and returns how the child ended.
int saveKilledBy(WriterTest& test, int signal, bool namedTemporary)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        AtomicFile::useNamedTemporariesForTesting(namedTemporary);
        struct DyingSink final : MessageSink {
            int signal;
            void show(std::string_view) override { ::raise(signal); }
        } dying;
        dying.signal = signal;
        WriteRomFromRows(test.image, std::vector<BlockRow>{H(), P("00"), C("00")},
                         test.dir / "out.nes", dying);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

TEST_F(WriterTest, InterruptedSaveLeavesNoTemporaryFile)
{
    struct Case {
        int signal;
        bool named;
    } const cases[] = {
        {SIGKILL, false}, // a nameless file vanishes with the process, whatever ends it
        {SIGTERM, false}, {SIGTERM, true}, // a named one is removed by the signal handler
        {SIGINT, true},   {SIGHUP, true},
    };
    writeFile(dir / "out.nes", {1, 2, 3});
    const auto before = folderEntries(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.named ? ", named" : ", nameless"));
        EXPECT_EQ(saveKilledBy(*this, c.signal, c.named), c.signal);
        EXPECT_EQ(folderEntries(dir.path()), before);
        EXPECT_EQ(output(), (Bytes{1, 2, 3}));
    }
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

TEST_F(WriterTest, Nes2HeaderStatesExactlyWhatWasWritten)
{
    // 4 MiB of PRG through byte 9 (512 blocks of 8 KiB, all "A" but the last) and 16 KiB of CHR.
    NesHeaderFields fields{.format = RomFormat::Nes2,
                           .mapper = 0x123,
                           .submapper = 4,
                           .prgRomBytes = 4 * MiB,
                           .chrRomBytes = 16 * KiB};
    const HeaderBytes h = encodeHeader(fields);
    const Bytes prg = blocks(std::string(511, 'A') + "B", 8 * KiB);
    writeFile(dir / "nes2.nes",
              concat(concat(Bytes(h.begin(), h.end()), prg), blocks("CD", 8 * KiB)));
    ASSERT_TRUE(ReadRomFile(image, dir / "nes2.nes"));
    ASSERT_EQ(image.facts.format(), RomFormat::Nes2);

    std::vector<BlockRow> allPrg{H()};
    for (int i = 0; i < 512; ++i)
        allPrg.push_back(P(i < 256 ? "00" : "1FF"));
    struct Case {
        const char* name;
        std::vector<BlockRow> rows;
        std::uint64_t prg, chr; // bytes written
        std::uint8_t byte4, byte5, byte9;
        std::vector<std::string> messages;
    } const cases[] = {
        {"4 MiB of PRG: plain form through byte 9", allPrg, 4 * MiB, 0, 0x00, 0x00, 0x01, {}},
        {"8 KiB PRG in the exponent form, no message; 24 KiB CHR plain",
         {H(), P("00"), C("00"), C("01"), C("00")},
         8 * KiB,
         24 * KiB,
         0x34,
         0x03,
         0x0F,
         {}},
        {"40 KiB PRG, 4 KiB CHR",
         {H(), P("00", "40"), C("00", "04")},
         40 * KiB,
         4 * KiB,
         0x36,
         0x30,
         0xFF,
         {}},
        {"100 KiB PRG cannot be stated",
         {H(), P("00", "100"), C("00")},
         100 * KiB,
         8 * KiB,
         0x06,
         0x01,
         0x00,
         {msg::nes2SizeInexact("PRG", 100 * KiB, 96 * KiB)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write(c.rows));
        EXPECT_EQ(sink.messages, c.messages);
        const Bytes out = output();
        ASSERT_EQ(out.size(), HeaderSize + c.prg + c.chr);
        EXPECT_EQ(out[4], c.byte4);
        EXPECT_EQ(out[5], c.byte5);
        EXPECT_EQ(out[9], c.byte9);
        HeaderBytes written;
        std::copy_n(out.begin(), HeaderSize, written.begin());
        const HeaderFacts facts = decodeHeader(written, out.size());
        if (c.messages.empty()) {
            EXPECT_EQ(facts.format(), RomFormat::Nes2);
            EXPECT_EQ(facts.fields.prgRomBytes, c.prg);
            EXPECT_EQ(facts.fields.chrRomBytes, c.chr);
            EXPECT_TRUE(facts.warnings.empty());
            // Every other header byte is the loaded file's.
            EXPECT_EQ(facts.fields.mapper, 0x123);
            EXPECT_EQ(facts.fields.submapper, 4);
        }
    }
    EXPECT_EQ(slice(output(), HeaderSize + 100 * KiB, 8 * KiB),
              blocks("C", 8 * KiB)); // last case's CHR
}

TEST_F(WriterTest, ReportsThatDataAfterChrWasNotWritten)
{
    writeFile(dir / "tail.nes", concat(rom, pattern('T', 4096)));
    ASSERT_TRUE(ReadRomFile(image, dir / "tail.nes"));
    ASSERT_TRUE(write({H(), P("00"), P("01"), P("02"), P("03"), C("00")}));
    EXPECT_EQ(output(), rom);
    EXPECT_EQ(sink.messages, std::vector<std::string>{msg::afterChrNotWritten(4096)});
}

TEST_F(WriterTest, RenderHandsTheSavedBytesToAnySinkAndStopsWhenItRefuses)
{
    const std::vector<BlockRow> rows{C("00"), H(), P("02"), P("00")};
    ASSERT_TRUE(write(rows));
    Bytes rendered;
    std::size_t calls = 0;
    RecordingSink messages;
    ASSERT_TRUE(RenderRom(
        image, rows,
        [&](std::span<const std::uint8_t> bytes) {
            rendered.insert(rendered.end(), bytes.begin(), bytes.end());
            return ++calls > 0;
        },
        messages));
    EXPECT_EQ(rendered, output());
    EXPECT_EQ(messages.messages, sink.messages);

    // A refused render hands over nothing; a sink that stops taking bytes hears no more of them.
    calls = 0;
    EXPECT_FALSE(RenderRom(
        image, std::vector<BlockRow>{P("2000")},
        [&](std::span<const std::uint8_t>) { return ++calls > 0; }, messages));
    EXPECT_EQ(calls, 0U);
    EXPECT_FALSE(RenderRom(
        image, rows, [&](std::span<const std::uint8_t>) { return ++calls > 5; }, messages));
    EXPECT_EQ(calls, 1U);
}

} // namespace
} // namespace kestrom::test
