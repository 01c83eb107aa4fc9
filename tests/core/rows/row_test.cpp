#include <gtest/gtest.h>

#include <cstdio>

#include "core/rom/session.h"
#include "core/rows/block_row.h"
#include "support/test_support.h"

namespace kestrom::test {
namespace {

TEST(BlockRow, Formats)
{
    struct Case {
        BlockKind kind;
        std::uint32_t index, crc, dup, blockKB;
        BlockRow expected;
    } const cases[] = {
        {BlockKind::Prg, 0, 0xDEADBEEF, NoDuplicate, 8, {"00", "DEADBEEF", "08", "P"}},
        {BlockKind::Prg, 10, 0x1234, NoDuplicate, 16, {"0A", "00001234", "16", "P"}},
        {BlockKind::Chr, 255, 0, 3, 8, {"FF", "00000000", "08(03)", "C"}},
        {BlockKind::Prg, 256, 1, 10, 8, {"100", "00000001", "08(0A)", "P"}},
        {BlockKind::Prg, 301, 1, 300, 8, {"12D", "00000001", "08(12C)", "P"}},
        {BlockKind::Prg, 65535, 1, 65534, 1, {"FFFF", "00000001", "01(FFFE)", "P"}},
        {BlockKind::Chr, 1, 1, NoDuplicate, 1024, {"01", "00000001", "1024", "C"}},
        {BlockKind::Header, 7, 7, 7, 7, {"00", "NES.HEAD", "??", "H"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.index + " " + c.expected.size);
        EXPECT_EQ(FormatBlockRow(c.kind, c.index, c.crc, c.dup, c.blockKB), c.expected);
    }
}

TEST(BlockRow, FormatsAsPrintfWould)
{
    const std::uint32_t values[] = {0,    1,     9,     10,         15,         16,
                                    99,   100,   255,   256,        4095,       4096,
                                    9999, 65535, 65536, 0x10000000, 0x7FFFFFFF, 0xFFFFFFFE};
    char expected[64];
    for (std::uint32_t v : values) {
        const std::uint32_t kb = v % 10000;
        const BlockRow row = FormatBlockRow(BlockKind::Prg, v, v, v, kb);
        std::snprintf(expected, sizeof expected, "%.2X|%.8X|%.2d(%.2X)", v, v, int(kb), v);
        EXPECT_EQ(row.index + "|" + row.crc + "|" + row.size, expected);
    }
}

TEST(BlockRow, Parses)
{
    struct Case {
        BlockRow row;
        char kind;
        std::uint64_t index, sizeKB;
    } const cases[] = {
        {{"0A", "00000000", "16(03)", "P"}, 'P', 10, 16},
        {{"00", "NES.HEAD", "??", "H"}, 'H', 0, 0},
        {{"100", "", "08", "Chr"}, 'C', 256, 8},
        {{"0x1f", "", " 8", "P"}, 'P', 31, 8},
        {{"zz", "", "abc", ""}, '\0', 0, 0},
        {{"ff", "", "-8", "P"}, 'P', 255, 0},
        {{"FFFFFFFFFFFFFFFFFFFF", "", "99999999999999999999999", "P"}, 'P', UINT64_MAX, UINT64_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row.index + " " + c.row.size);
        const ParsedRow parsed = ParseBlockRow(c.row);
        EXPECT_EQ(parsed.kind, c.kind);
        EXPECT_EQ(parsed.index, c.index);
        EXPECT_EQ(parsed.sizeKB, c.sizeKB);
    }
}

TEST(BlockRow, InputRowsAreHeaderThenPrgThenChr)
{
    TempDir dir;
    Session session;
    session.prgBlockKB = session.chrBlockKB = 8;
    writeFile(dir / "rom.nes", ines(1, 1, blocks("AB", 8 * KiB), blocks("A", 8 * KiB)));
    ASSERT_TRUE(ComputeBlocks(session, dir / "rom.nes"));
    ASSERT_EQ(inputRowCount(session), 4u);
    EXPECT_EQ(inputRowAt(session, 8, 0).kind, "H");
    EXPECT_EQ(inputRowAt(session, 8, 2),
              FormatBlockRow(BlockKind::Prg, 1, session.prg.crc[1], NoDuplicate, 8));
    const BlockRow chr = inputRowAt(session, 8, 3);
    EXPECT_EQ(chr.index + chr.size + chr.kind, "0008C");
    EXPECT_EQ(chr.crc, inputRowAt(session, 8, 1).crc);

    writeFile(dir / "raw.bin", pattern('R', 100));
    ASSERT_TRUE(ComputeBlocks(session, dir / "raw.bin"));
    ASSERT_EQ(inputRowCount(session), 1u);
    EXPECT_EQ(inputRowAt(session, 8, 0).kind, "P");
}

TEST(BlockRow, CrcTextsCompareWithoutCaseAndOnlyWhole)
{
    EXPECT_TRUE(crcTextIs("CBF43926", 0xCBF43926));
    EXPECT_TRUE(crcTextIs("cbf43926", 0xCBF43926));
    EXPECT_TRUE(crcTextIs("0000ABCD", 0xABCD));
    for (const char* text : {"CBF43927", "CBF4392", "CBF439260", "ABCD", "", "CBF4392G"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(crcTextIs(text, 0xCBF43926));
    }
    EXPECT_TRUE(sameCrcText("NES.HEAD", "nes.head"));
    EXPECT_FALSE(sameCrcText("0000ABCD", "0000ABC"));
}

} // namespace
} // namespace kestrom::test
