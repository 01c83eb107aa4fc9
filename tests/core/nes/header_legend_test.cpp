/*
 * Checks the header legend. decodeHeader turns 16 header bytes and a file size into facts, and
 * from those come a description of each byte, a short summary, and a one-line list of every fact.
 * The expected texts are the legend's own Chinese strings, so any change of wording must change
 * them here too.
 */
#include <gtest/gtest.h>

#include "core/nes/header_legend.h"
#include "support/test_support.h"

namespace kestrom {
namespace {

using test::nes;

// Each format's way of stating a size, the bytes it does not read, and the short summary.
TEST(HeaderLegend, SaysWhatEachFormatReads)
{
    // byte indexes the 16 meanings, and fileSize is the whole file size, header included.
    struct Case {
        const char* name;
        HeaderBytes header;
        std::uint64_t fileSize;
        std::size_t byte;
        std::string meaning;
        std::string summary;
    };
    // nes() fills the header from byte 4 on, so {2, 1, 0x11} declares 2 PRG units and 1 CHR unit,
    // and byte 4 reports 2 × 16 KiB = 32 KiB. In the Vs. case byte 13 = 0x23 reads as PPU type 3
    // from the low nibble and hardware type 2 from the high nibble.
    const Case cases[] = {
        {"iNES sizes in units", nes({2, 1, 0x11}), 16 + 40 * 1024, 4,
         "PRG声明大小：32 KiB（以16 KiB为单位）", "iNES · Mapper 1 (SxROM/MMC1)"},
        {"iNES leaves byte 8 unread", nes({2, 1, 0x11}), 16 + 40 * 1024, 8,
         "iNES 1.0不用此字节（应为0）", "iNES · Mapper 1 (SxROM/MMC1)"},
        // 0x0D = E 3, M 1: 2^3 x 3 = 24 bytes of CHR; 0x34 = E 13, M 0: 8 KiB of PRG.
        {"NES 2.0 exponent form", nes({0x34, 0x0D, 0x40, 0x08, 0x21, 0xFF}), 16 + 8192 + 24, 5,
         "CHR声明大小：24 字节（指数形式 2^E×(2M+1)，E=3，M=1）", "NES 2.0 · Mapper 260.2"},
        {"NES 2.0 exponent mark in byte 9", nes({0x34, 0x0D, 0x40, 0x08, 0x21, 0xFF}),
         16 + 8192 + 24, 9, "PRG大小高4位：F：指数形式；CHR大小高4位：F：指数形式",
         "NES 2.0 · Mapper 260.2"},
        {"archaic ignores byte 7", nes({1, 1, 0x10, 0x44}), 16 + 24 * 1024, 7, "旧式头不读取此字节",
         "旧式iNES · Mapper 1 (SxROM/MMC1)"},
        {"Vs. System types", nes({1, 0, 0, 0x09, 0, 0, 0, 0, 0, 0x23}), 16 + 16 * 1024, 13,
         "Vs. PPU类型：3；Vs. 硬件类型：2", "NES 2.0 · Mapper 0.0 (NROM)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HeaderFacts facts = decodeHeader(c.header, c.fileSize);
        EXPECT_EQ(headerByteMeanings(c.header, facts)[c.byte], c.meaning);
        EXPECT_EQ(headerSummary(facts), c.summary);
    }

    const HeaderBytes raw{};
    // A header without the magic decodes as raw data, and byte 6 then says there is no iNES
    // header.
    const HeaderFacts rawFacts = decodeHeader(raw, 4096);
    EXPECT_EQ(headerSummary(rawFacts), "原始数据");
    EXPECT_EQ(headerByteMeanings(raw, rawFacts)[6], "没有iNES头");
}

// The one-line form names every fact in the facts report's words, NES 2.0's own facts only there.
TEST(HeaderLegend, FactsLineNamesEveryFact)
{
    // For iNES the line gives mapper with board name, mirroring, battery, console and both sizes,
    // leaving out the NES 2.0-only facts.
    EXPECT_EQ(
        headerFactsLine(decodeHeader(nes({2, 1, 0x13}), 16 + 40 * 1024).fields),
        "iNES, Mapper 1 (SxROM/MMC1), 镜像 垂直, 电池 有, NES/Famicom, PRG 32 KiB, CHR 8 KiB");
    const NesHeaderFields nes2{.format = RomFormat::Nes2,
                               .mapper = 4,
                               .submapper = 1,
                               .trainer = true,
                               .fourScreen = true,
                               .prgRomBytes = 256 * 1024,
                               .prgNvramBytes = 8192,
                               .chrRamBytes = 1000,
                               .timing = Timing::Pal,
                               .expansionDevice = 3};
    // A CHR-RAM size that is no whole number of KiB prints in bytes, and a zero CHR ROM prints as
    // none.
    EXPECT_EQ(headerFactsLine(nes2),
              "NES 2.0, Mapper 4 (TxROM/MMC3), 子Mapper 1, 镜像 四屏, 电池 无, 训练器 有, "
              "NES/Famicom, PRG 256 KiB, CHR 无, PAL, PRG-NVRAM 8 KiB, CHR-RAM 1000 字节, "
              "默认扩展设备 3");
    EXPECT_EQ(headerFactsLine(NesHeaderFields{}), "原始数据");
}

} // namespace
} // namespace kestrom
