#include <gtest/gtest.h>

#include "core/row_list.h"
#include "core/messages.h"
#include "support/test_support.h"

namespace kestrom::test {
namespace {

const std::vector<BlockRow> sampleRows = {
    {"00", "NES.HEAD", "??", "H"},
    {"00", "DEADBEEF", "08", "P"},
    {"1A", "0000ABCD", "08(00)", "P"},
    {"00", "12345678", "1024", "C"},
};

TEST(RowList, RoundTripsThroughAFile)
{
    TempDir dir;
    ASSERT_TRUE(WriteRowListFile(dir / "list.txt", sampleRows, "游戏 (J).nes"));
    std::string text;
    const RowListResult read = ReadRowListFile(dir / "list.txt");
    ASSERT_TRUE(read.ok) << read.message;
    EXPECT_EQ(read.rows, sampleRows);
    EXPECT_EQ(read.lines, (std::vector<std::size_t>{2, 3, 4, 5}));
    const Bytes bytes = readFile(dir / "list.txt");
    const std::string saved(bytes.begin(), bytes.end());
    EXPECT_TRUE(saved.starts_with("#")) << saved;
    EXPECT_NE(saved.find("游戏 (J).nes"), std::string::npos);
    EXPECT_NE(saved.find("\n1A\t0000ABCD\t08(00)\tP\n"), std::string::npos);
}

TEST(RowList, AcceptsCommentsBlankLinesCrLfAndLowerCaseHex)
{
    const RowListResult read =
        ParseRowList("\xEF\xBB\xBF# made by hand\r\n\r\n00\tNES.HEAD\t??\tH\r\nff\tdeadbeef\t0008(1f)\tC\n\n0\t00000000\t9999\tP");
    ASSERT_TRUE(read.ok) << read.message;
    ASSERT_EQ(read.rows.size(), 3u);
    EXPECT_EQ(read.rows[1], (BlockRow{"ff", "deadbeef", "0008(1f)", "C"}));
    EXPECT_EQ(read.lines, (std::vector<std::size_t>{3, 4, 6}));
    EXPECT_TRUE(ParseRowList("").ok);
}

TEST(RowList, RefusesTheWholeListAtTheFirstBadLine)
{
    const char* const badLines[] = {
        "00\tDEADBEEF\t08",              // three fields
        "00\tDEADBEEF\t08\tP\textra",    // five fields
        "00\tDEADBEEF\t08\tX",           // unknown kind
        "00\tDEADBEEF\t08\tPP",          // kind is one letter
        "00\tDEADBEEF\t08\tp",
        "01\tNES.HEAD\t??\tH",           // header row texts are fixed
        "00\tNES.HEAD\t08\tH",
        "\tDEADBEEF\t08\tP",             // empty index
        "123456789\tDEADBEEF\t08\tP",    // index longer than 8 digits
        "0G\tDEADBEEF\t08\tP",
        "00\tDEADBEE\t08\tP",            // CRC of 7 digits
        "00\tDEADBEEFF\t08\tP",
        "00\tDEADBEEG\t08\tP",
        "00\tDEADBEEF\t0\tP",            // size 0
        "00\tDEADBEEF\t10000\tP",        // size above 9999
        "00\tDEADBEEF\t\tP",
        "00\tDEADBEEF\t-8\tP",
        "00\tDEADBEEF\t08(\tP",
        "00\tDEADBEEF\t08()\tP",
        "00\tDEADBEEF\t08(123456789)\tP",
        "00\tDEADBEEF\t08(0G)\tP",
        "00\tDEADBEEF\t8a\tP",
        "00\tDEADBEEF\t 8\tP",
        "00 DEADBEEF 08 P",
    };
    for (const char* bad : badLines) {
        SCOPED_TRACE(bad);
        const RowListResult read = ParseRowList(std::string("# list\n00\tDEADBEEF\t08\tP\n\n") + bad + "\n00\tDEADBEEF\t08\tP\n");
        EXPECT_FALSE(read.ok);
        EXPECT_TRUE(read.rows.empty());
        EXPECT_EQ(read.errorLine, 4u);
        EXPECT_EQ(read.message, "列表文件第4行格式错误");
    }
}

TEST(RowList, MissingFileIsReported)
{
    TempDir dir;
    const RowListResult read = ReadRowListFile(dir / "missing.txt");
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.errorLine, 0u);
    EXPECT_EQ(read.message, msg::OpenListFailed);
    EXPECT_FALSE(ReadRowListFile(dir.path()).ok);
}

} // namespace
} // namespace kestrom::test
