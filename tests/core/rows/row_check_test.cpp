#include <cstdio>
#include <tuple>

#include <gtest/gtest.h>

#include "core/rom/block_catalog.h"
#include "core/rows/row_check.h"
#include "core/text/messages.h"
#include "support/test_support.h"

namespace kestrom::test {
namespace {

std::string crcText(const Bytes& bytes)
{
    char text[9];
    std::snprintf(text, sizeof text, "%.8X", Crc32(bytes.data(), bytes.size()));
    return text;
}

BlockRow H()
{
    return {"00", "NES.HEAD", "??", "H"};
}

// A loaded image: iNES with two 16 KiB PRG banks (8 KiB blocks A B C D) and one CHR bank (E),
// or the same PRG bytes as a raw file; rows name blocks by letter with their true CRCs.
struct RowCheckTest : ::testing::Test {
    void load(bool withHeader)
    {
        const Bytes prg = blocks("ABCD", 8 * KiB);
        writeFile(dir / "rom", withHeader ? ines(2, 1, prg, blocks("E", 8 * KiB), 0x10) : prg);
        ASSERT_TRUE(ReadRomFile(image, dir / "rom"));
    }
    static BlockRow row(const char* kind, const char* index, char letter, const char* size = "08")
    {
        return {index, crcText(blocks(std::string(1, letter), 8 * KiB)), size, kind};
    }

    TempDir dir;
    RomImage image;
};

TEST_F(RowCheckTest, TotalsCountWhatTheWriterWrites)
{
    load(true);
    struct Case {
        const char* name;
        std::vector<BlockRow> rows;
        std::uint64_t prg, chr, file;
        std::vector<std::string_view> problems;
    } cases[] = {
        {"nothing", {}, 0, 0, 0, {}},
        {"whole ROM",
         {H(), row("P", "00", 'A'), row("P", "01", 'B'), row("C", "00", 'E')},
         16 * KiB,
         8 * KiB,
         16 + 24 * KiB,
         {}},
        {"half a bank with a header",
         {row("P", "00", 'A'), H()},
         8 * KiB,
         0,
         16 + 8 * KiB,
         {msg::PrgNotMultiple}},
        {"no header: no rules",
         {row("P", "00", 'A'), row("C", "00", 'E', "01")},
         8 * KiB,
         KiB,
         9 * KiB,
         {}},
        {"odd CHR, 1 KiB blocks",
         {H(), row("C", "03", 'E', "01")},
         0,
         KiB,
         16 + KiB,
         {msg::ChrNotMultiple}},
        {"beyond byte 4",
         {H(), {"00", "00000000", "4096", "P"}},
         4 * MiB,
         0,
         16 + 4 * MiB,
         {msg::PrgTooLarge}},
        {"absurd size text saturates",
         {{"0", "0", "99999999999999999999", "P"}, row("P", "0", 'A')},
         ~std::uint64_t{0},
         0,
         ~std::uint64_t{0},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RowTotals totals = sumRows(image, c.rows);
        EXPECT_EQ(totals.rows, c.rows.size());
        EXPECT_EQ(totals.prgBytes, c.prg);
        EXPECT_EQ(totals.chrBytes, c.chr);
        EXPECT_EQ(totals.fileBytes, c.file);
        EXPECT_EQ(totals.headerProblems,
                  std::vector<std::string>(c.problems.begin(), c.problems.end()));
    }
}

TEST_F(RowCheckTest, TheChosenHeaderCounts)
{
    // NES 2.0 states 8 KiB of PRG exactly (exponent form) and 9 KiB only approximately.
    writeFile(dir / "rom", ines(2, 1, blocks("ABCD", 8 * KiB), blocks("E", 8 * KiB), 0, {}, 0x08));
    ASSERT_TRUE(ReadRomFile(image, dir / "rom"));
    EXPECT_TRUE(sumRows(image, std::vector{H(), row("P", "00", 'A')}).headerProblems.empty());
    const RowTotals nes2 =
        sumRows(image, std::vector{H(), row("P", "00", 'A'), row("P", "8", 'A', "01")});
    ASSERT_EQ(nes2.headerProblems.size(), 1u);
    EXPECT_NE(nes2.headerProblems[0].find("NES 2.0"), std::string::npos);

    // Without a header row an iNES choice still writes one; no choice writes none.
    load(false);
    const std::vector rows{row("P", "00", 'A'), row("P", "01", 'B')};
    EXPECT_EQ(sumRows(image, rows, {HeaderMode::Ines, {}}).fileBytes, 16 + 16 * KiB);
    EXPECT_EQ(sumRows(image, std::vector{H(), rows[0], rows[1]}, {HeaderMode::None, {}}).fileBytes,
              16 * KiB);
    EXPECT_TRUE(checkRowsBeforeWrite(image, std::vector{H(), rows[0]}, {HeaderMode::Ines, {}})
                    .rows.empty());
}

TEST_F(RowCheckTest, EachRowIsCheckedAgainstTheLoadedBytes)
{
    using K = RowProblemKind;
    struct Case {
        const char* name;
        bool header;
        std::vector<BlockRow> rows;
        std::vector<std::tuple<std::size_t, K, std::uint64_t>> problems; // row, kind, zero bytes
    } cases[] = {
        {"clean",
         true,
         {H(), row("P", "03", 'D'), row("C", "0", 'E'), row("P", "1", 'B', "08(00)")},
         {}},
        {"CRC of another block",
         true,
         {row("P", "00", 'B'), row("p", "01", 'B')},
         {{0, K::CrcMismatch, 0}}},
        {"lower-case CRC text is the same CRC",
         true,
         {{"01", "", "08", "P"},
          [] {
              BlockRow r = row("P", "01", 'B');
              for (char& c : r.crc)
                  c = char(std::tolower(c));
              return r;
          }()},
         {{0, K::CrcMismatch, 0}}},
        {"past the loaded PRG and CHR, counting the zero bytes",
         true,
         {row("P", "04", 'A'), row("C", "01", 'E'), row("P", "1", 'B', "16"),
          row("P", "1", 'B', "24")},
         {{0, K::BeyondLoadedData, 8 * KiB},
          {1, K::BeyondLoadedData, 8 * KiB},
          {2, K::CrcMismatch, 0},
          {3, K::BeyondLoadedData, 16 * KiB}}},
        {"outside the data area",
         true,
         {{"1000", "00000000", "9999", "C"}},
         {{0, K::OutOfRange, 0}}},
        {"header row without a loaded header, once",
         false,
         {H(), row("P", "00", 'A'), H()},
         {{0, K::NoHeaderLoaded, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.header);
        const RowCheck check = checkRowsBeforeWrite(image, c.rows);
        std::vector<std::tuple<std::size_t, K, std::uint64_t>> found;
        for (const RowProblem& p : check.rows)
            found.emplace_back(p.row, p.kind, p.zeroBytes);
        EXPECT_EQ(found, c.problems);
    }
}

TEST_F(RowCheckTest, TheQuestionListsTheFirstRowsThenHowMany)
{
    load(true);
    std::vector<BlockRow> rows{H()};
    for (int i = 0; i < 7; ++i)
        rows.push_back(row("P", "00", 'B')); // stale CRCs on rows 2..8
    rows.push_back(row("C", "00", 'E', "01"));

    const RowCheck check = checkRowsBeforeWrite(image, rows);
    ASSERT_EQ(check.rows.size(), 8u); // the 1 KiB CHR row's CRC is that of 8 KiB
    EXPECT_EQ(check.header, (std::vector<std::string>{std::string(msg::PrgNotMultiple),
                                                      std::string(msg::ChrNotMultiple)}));
    const std::string text = describeRowCheck(check, 3);
    EXPECT_EQ(text, std::string(msg::RowCheckIntro) +
                        "\n第2行：CRC与它所指的数据不符\n第3行：CRC与它所指的数据不符\n"
                        "第4行：CRC与它所指的数据不符\n等8处\n" +
                        std::string(msg::PrgNotMultiple) + "\n" + std::string(msg::ChrNotMultiple) +
                        "\n" + std::string(msg::RowCheckQuestion));
}

} // namespace
} // namespace kestrom::test
