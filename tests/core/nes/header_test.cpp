#include <gtest/gtest.h>

#include "core/nes/nes_header.h"
#include "core/rom/rom_image.h"
#include "core/rows/block_row.h"
#include "core/text/messages.h"
#include "support/test_support.h"

namespace kestrom {
namespace {

using test::nes;

HeaderBytes withText(HeaderBytes h, std::size_t at, std::string_view text)
{
    for (char c : text)
        h[at++] = static_cast<std::uint8_t>(c);
    return h;
}

constexpr std::uint64_t H = HeaderSize;

struct DecodeCase {
    const char* name;
    HeaderBytes header;
    std::uint64_t fileSize;
    NesHeaderFields fields;
    std::vector<WarningCode> warnings;
    std::uint64_t chrOffset = 0;
    std::uint64_t missing = 0;
    std::uint64_t trailing = 0;
    AfterChr afterChr = AfterChr::None;
};

TEST(HeaderDecoder, FormatsFieldsAndWarnings)
{
    using enum WarningCode;
    const DecodeCase cases[] = {
        {"raw data", withText({}, 0, "NES\x1B"), 100, {}, {}},
        {"iNES mapper 0x21, vertical, battery",
         nes({2, 1, 0x13, 0x20}),
         H + 32 * KiB + 8 * KiB,
         {.format = RomFormat::Ines,
          .mapper = 0x21,
          .verticalMirroring = true,
          .battery = true,
          .prgRomBytes = 32 * KiB,
          .chrRomBytes = 8 * KiB},
         {},
         H + 32 * KiB},
        {"iNES Vs. System with trainer, byte 8-11 not read",
         nes({1, 0, 0x0C, 0x01, 0x77, 0x77, 0x77, 0x77}),
         H + 512 + 16 * KiB,
         {.format = RomFormat::Ines,
          .trainer = true,
          .fourScreen = true,
          .console = ConsoleType::Vs,
          .prgRomBytes = 16 * KiB},
         {},
         H + 512 + 16 * KiB},
        {"iNES PlayChoice-10 with INST-ROM and PROM after CHR",
         nes({2, 2, 0x00, 0x02}),
         H + 32 * KiB + 16 * KiB + 8192 + 32,
         {.format = RomFormat::Ines,
          .console = ConsoleType::PlayChoice10,
          .prgRomBytes = 32 * KiB,
          .chrRomBytes = 16 * KiB},
         {DataAfterChr},
         H + 32 * KiB,
         0,
         8224,
         AfterChr::PlayChoice},
        {"iNES with 4 KiB of trailing bytes",
         nes({1, 1}),
         H + 24 * KiB + 4 * KiB,
         {.format = RomFormat::Ines, .prgRomBytes = 16 * KiB, .chrRomBytes = 8 * KiB},
         {DataAfterChr},
         H + 16 * KiB,
         0,
         4096,
         AfterChr::Trailing},
        {"iNES file cut short",
         nes({2, 1}),
         H + 20000,
         {.format = RomFormat::Ines, .prgRomBytes = 32 * KiB, .chrRomBytes = 8 * KiB},
         {FileShort},
         H + 32 * KiB,
         40 * KiB - 20000},
        {"iNES without PRG",
         nes({0, 1}),
         H + 8 * KiB,
         {.format = RomFormat::Ines, .chrRomBytes = 8 * KiB},
         {PrgSizeZero},
         H},
        {"magic alone: header truncated",
         nes({}),
         4,
         {.format = RomFormat::Ines},
         {HeaderTruncated, PrgSizeZero, FileShort},
         H,
         12},
        {"NES 2.0: 4 MiB of PRG through byte 9",
         nes({0x00, 0x00, 0x00, 0x08, 0x00, 0x01}),
         H + 4 * MiB,
         {.format = RomFormat::Nes2, .prgRomBytes = 4 * MiB},
         {},
         H + 4 * MiB},
        {"NES 2.0: CHR MSB nibble",
         nes({0x02, 0x01, 0x00, 0x08, 0x00, 0x20}),
         H + 32 * KiB + 0x201 * 8 * KiB,
         {.format = RomFormat::Nes2, .prgRomBytes = 32 * KiB, .chrRomBytes = 0x201 * 8 * KiB},
         {},
         H + 32 * KiB},
        {"NES 2.0: exponent form 8 KiB PRG, 24 KiB CHR",
         nes({0x34, 0x35, 0x00, 0x08, 0x00, 0xFF}),
         H + 8 * KiB + 24 * KiB,
         {.format = RomFormat::Nes2, .prgRomBytes = 8 * KiB, .chrRomBytes = 24 * KiB},
         {},
         H + 8 * KiB},
        {"NES 2.0: exponent form 40 KiB PRG, plain CHR",
         nes({0x36, 0x01, 0x00, 0x08, 0x00, 0x0F}),
         H + 40 * KiB + 8 * KiB,
         {.format = RomFormat::Nes2, .prgRomBytes = 40 * KiB, .chrRomBytes = 8 * KiB},
         {},
         H + 40 * KiB},
        {"NES 2.0: every field, Vs. System, misc ROM after CHR",
         nes({0x01, 0x01, 0x53, 0x49, 0x23, 0x00, 0x97, 0x5A, 0x03, 0x42, 0x01, 0xEA}),
         H + 16 * KiB + 8 * KiB + 100,
         {.format = RomFormat::Nes2,
          .mapper = 0x345,
          .submapper = 2,
          .verticalMirroring = true,
          .battery = true,
          .console = ConsoleType::Vs,
          .prgRomBytes = 16 * KiB,
          .chrRomBytes = 8 * KiB,
          .prgRamBytes = 64 << 7,
          .prgNvramBytes = 64 << 9,
          .chrRamBytes = 64 << 10,
          .chrNvramBytes = 64 << 5,
          .timing = Timing::Dendy,
          .vsPpu = 2,
          .vsHardware = 4,
          .miscRoms = 1,
          .expansionDevice = 0x2A},
         {DataAfterChr},
         H + 16 * KiB,
         0,
         100,
         AfterChr::MiscRom},
        {"NES 2.0: extended console, PAL, no RAM",
         nes({0x01, 0x00, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x01, 0x35}),
         H + 16 * KiB,
         {.format = RomFormat::Nes2,
          .console = ConsoleType::Extended,
          .prgRomBytes = 16 * KiB,
          .timing = Timing::Pal,
          .extendedConsole = 5},
         {},
         H + 16 * KiB},
        {"NES 2.0 id, declared sizes exceed the file: archaic, low mapper nibble",
         nes({0x00, 0x01, 0x10, 0x28, 0x01, 0x01}),
         H + 8 * KiB + 8 * KiB,
         {.format = RomFormat::Archaic, .mapper = 1, .chrRomBytes = 8 * KiB},
         {Nes2SizeMismatch, PrgSizeZero, DataAfterChr},
         H,
         0,
         8 * KiB,
         AfterChr::Trailing},
        {"NES 2.0 id, exponent form beyond 64 bits",
         nes({0xFF, 0x00, 0x00, 0x08, 0x00, 0x0F}),
         H + 1,
         {.format = RomFormat::Archaic, .prgRomBytes = 0xFF * 16 * KiB},
         {Nes2SizeMismatch, FileShort},
         H + 0xFF * 16 * KiB,
         0xFF * 16 * KiB - 1},
        {"DiskDude!: mapper 1, not 65",
         withText(nes({0x02, 0x01, 0x10}), 7, "DiskDude!"),
         H + 40 * KiB,
         {.format = RomFormat::Archaic,
          .mapper = 1,
          .prgRomBytes = 32 * KiB,
          .chrRomBytes = 8 * KiB},
         {ArchaicHeader},
         H + 32 * KiB},
        {"iNES 0.7: no id but bytes 12-15 not zero",
         nes({0x01, 0x00, 0x40, 0x50, 0, 0, 0, 0, 0, 0x01}),
         H + 16 * KiB,
         {.format = RomFormat::Archaic, .mapper = 4, .prgRomBytes = 16 * KiB},
         {ArchaicHeader},
         H + 16 * KiB},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const HeaderFacts facts = decodeHeader(c.header, c.fileSize);
        EXPECT_EQ(facts.fields, c.fields);
        std::vector<WarningCode> codes;
        for (const RomWarning& w : facts.warnings) {
            codes.push_back(w.code);
            EXPECT_FALSE(w.text.empty());
        }
        EXPECT_EQ(codes, c.warnings);
        EXPECT_EQ(facts.fileBytes, c.fileSize);
        if (c.fields.format != RomFormat::Raw) {
            EXPECT_EQ(facts.chrOffset, c.chrOffset);
        }
        EXPECT_EQ(facts.missingBytes, c.missing);
        EXPECT_EQ(facts.trailingBytes, c.trailing);
        EXPECT_EQ(facts.afterChr, c.afterChr);
    }
}

TEST(HeaderDecoder, WarningTextsNameTheirFigures)
{
    const HeaderFacts shortFile = decodeHeader(nes({2, 1}), H + 20000);
    EXPECT_EQ(shortFile.warnings.at(0).text, msg::fileShort(20960));
    EXPECT_NE(shortFile.warnings.at(0).text.find("20960"), std::string::npos);

    const HeaderFacts misc =
        decodeHeader(nes({1, 0, 0, 0x08, 0, 0, 0, 0, 0, 0, 0x01}), H + 16 * KiB + 4096);
    EXPECT_NE(misc.warnings.at(0).text.find("4096"), std::string::npos);
    EXPECT_NE(misc.warnings.at(0).text.find(msg::AfterChrMiscRom), std::string::npos);
    EXPECT_EQ(warningKey(misc.warnings.at(0).code), "data_after_chr");
}

TEST(HeaderEncoder, Nes2SizeForms)
{
    struct Case {
        std::uint64_t bytes;
        std::uint64_t unit;
        std::uint8_t lsb, msb;
        bool exact;
        std::uint64_t stated;
    } const cases[] = {
        {0, PrgUnit, 0x00, 0x0, true, 0},
        {32 * KiB, PrgUnit, 0x02, 0x0, true, 32 * KiB},
        {4 * MiB, PrgUnit, 0x00, 0x1, true, 4 * MiB},
        {0xEFF * PrgUnit, PrgUnit, 0xFF, 0xE, true, 0xEFF * PrgUnit},
        {8 * KiB, PrgUnit, 0x34, 0xF, true, 8 * KiB},
        {24 * KiB, PrgUnit, 0x35, 0xF, true, 24 * KiB},
        {40 * KiB, PrgUnit, 0x36, 0xF, true, 40 * KiB},
        {4 * KiB, ChrUnit, 0x30, 0xF, true, 4 * KiB},
        {64 * MiB, PrgUnit, 0x68, 0xF, true, 64 * MiB}, // 0x1000 units: beyond the plain form
        {100 * KiB, PrgUnit, 0x06, 0x0, false, 96 * KiB},
        {8 * KiB + 1, PrgUnit, 0x00, 0x0, false, 0},
        {0xF01 * PrgUnit, PrgUnit, 0xFF, 0xE, false, 0xEFF * PrgUnit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const SizeEncoding e = encodeNes2Size(c.bytes, c.unit);
        EXPECT_EQ(e.lsb, c.lsb);
        EXPECT_EQ(e.msb, c.msb);
        EXPECT_EQ(e.exact, c.exact);
        EXPECT_EQ(e.statedBytes, c.stated);
        EXPECT_EQ(nes2Size(e.lsb, e.msb, c.unit), c.stated);
    }
    const SizeEncoding ines = encodeInesSize(4 * MiB + 16 * KiB, PrgUnit);
    EXPECT_EQ(ines.lsb, 1);
    EXPECT_FALSE(ines.exact);
}

TEST(HeaderEncoder, DecodesBackToItsFields)
{
    const NesHeaderFields cases[] = {
        {.format = RomFormat::Ines,
         .mapper = 0xA4,
         .verticalMirroring = true,
         .trainer = true,
         .console = ConsoleType::PlayChoice10,
         .prgRomBytes = 128 * KiB,
         .chrRomBytes = 64 * KiB},
        {.format = RomFormat::Nes2,
         .mapper = 0xFA5,
         .submapper = 15,
         .battery = true,
         .fourScreen = true,
         .console = ConsoleType::Vs,
         .prgRomBytes = 24 * KiB,
         .chrRomBytes = 0x300 * ChrUnit,
         .prgRamBytes = 8 * KiB,
         .prgNvramBytes = 128,
         .chrRamBytes = 0,
         .chrNvramBytes = 2 * MiB,
         .timing = Timing::Multi,
         .vsPpu = 11,
         .vsHardware = 6,
         .miscRoms = 3,
         .expansionDevice = 0x3F},
        {.format = RomFormat::Nes2,
         .console = ConsoleType::Extended,
         .prgRomBytes = 8 * MiB,
         .extendedConsole = 0xB},
    };
    for (const NesHeaderFields& fields : cases) {
        SCOPED_TRACE(fields.mapper);
        const HeaderBytes bytes = encodeHeader(fields);
        const std::uint64_t size =
            H + (fields.trainer ? TrainerSize : 0) + fields.prgRomBytes + fields.chrRomBytes;
        const HeaderFacts facts = decodeHeader(bytes, size);
        EXPECT_EQ(facts.fields, fields);
        EXPECT_TRUE(facts.warnings.empty());
    }
}

TEST(RowLocator, NamesTheBytesOfARow)
{
    struct Case {
        BlockRow row;
        std::optional<RowBytes> expected;
    } const cases[] = {
        {{"03", "x", "08", "P"}, RowBytes{BlockKind::Prg, 24 * KiB, 8 * KiB}},
        {{"02", "x", "04(01)", "C"}, RowBytes{BlockKind::Chr, RegionSize + 8 * KiB, 4 * KiB}},
        {{"FFF", "x", "16", "P"}, RowBytes{BlockKind::Prg, 0xFFF * 16 * KiB, 16 * KiB}},
        {{"1000", "x", "08", "C"}, std::nullopt}, // 32 MiB into ChrRegion
        {{"2000", "x", "08", "P"}, std::nullopt}, // 64 MiB
        {{"00", "NES.HEAD", "??", "H"}, std::nullopt},
        {{"00", "x", "08", "Q"}, std::nullopt},
        {{"FFFFFFFFFFFFFFFF", "x", "9999", "P"}, std::nullopt},
        // No row names more bytes than the whole area holds, so offset + length never wraps
        // and no write runs for ages.
        {{"00", "x", "65536", "P"}, RowBytes{BlockKind::Prg, 0, DataAreaSize}},
        {{"00", "x", "65537", "P"}, std::nullopt},
        {{"00", "x", "99999999999999999999", "C"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row.index + " " + c.row.size + " " + c.row.kind);
        const auto located = locateRow(c.row);
        ASSERT_EQ(located.has_value(), c.expected.has_value());
        if (located) {
            EXPECT_EQ(located->kind, c.expected->kind);
            EXPECT_EQ(located->areaOffset, c.expected->areaOffset);
            EXPECT_EQ(located->length, c.expected->length);
        }
    }
}

} // namespace
} // namespace kestrom
