/*
 * Tests planOutputHeader, which builds the 16 header bytes for an output file. Its inputs are the
 * loaded header (HeaderSource), a requested mode with field edits, whether the header row is
 * present, the PRG and CHR sizes, and the count of data bytes written. The resulting OutputHeader
 * holds the bytes, whether they are written, the trainer flag, the problems found and the RAM
 * sizes implied by a conversion. Round-trip tests decode the bytes again and compare fields, while
 * others check exact bytes, which problem each request raises and whether it refuses, and the RAM
 * a NES 2.0 header states for an iNES source.
 */
#include <gtest/gtest.h>

#include "core/nes/header_plan.h"
#include "core/nes/nes_header.h"

namespace {

using namespace kestrom;

// Builds edits from pairs. A field listed twice keeps its last value, and unlisted fields stay
// empty.
HeaderEdits edits(std::initializer_list<std::pair<HeaderField, std::uint32_t>> values)
{
    HeaderEdits e;
    for (const auto& [field, value] : values)
        e[field] = value;
    return e;
}

HeaderSource sourceOf(const HeaderBytes& bytes, std::uint64_t fileBytes, bool trainer = false)
{
    // fileBytes is the whole file, header included, as decodeHeader expects; the trainer flag is
    // stored as given, not read from the bytes.
    return {bytes, decodeHeader(bytes, fileBytes).fields, trainer};
}

// A loaded NES 2.0 header: mapper 4 submapper 1, vertical, battery, 8 KiB PRG-NVRAM, PAL, two
// misc ROMs, expansion device 7.
const HeaderBytes Nes2Loaded{'N',  'E', 'S',  0x1A, 2, 1, 0x43, 0x08,
                             0x10, 0,   0x70, 0x07, 1, 0, 2,    7};

TEST(HeaderPlan, EveryValidFieldSetRoundTripsThroughTheDecoder)
{
    // prg and chr are the sizes to declare, and the data written is taken as their sum.
    struct Case {
        const char* name;
        HeaderMode mode;
        HeaderEdits edits;
        std::uint64_t prg;
        std::uint64_t chr;
    };
    // Covers the field limits (mapper 4095, submapper 15, expansion 63). It also covers 8 KiB of
    // PRG, half a 16 KiB unit, which needs the exponent form, and 4 MiB of PRG, 256 units, more
    // than byte 4 holds alone. The Keep case applies one edit over the loaded NES 2.0 fields.
    const Case cases[] = {
        {"ines plain", HeaderMode::Ines, edits({{HeaderField::Mapper, 4}}), 256 * 1024, 128 * 1024},
        {"ines vs four-screen", HeaderMode::Ines,
         edits({{HeaderField::Mapper, 255},
                {HeaderField::Mirroring, MirroringFourScreen},
                {HeaderField::Console, 1},
                {HeaderField::Battery, 1}}),
         32 * 1024, 8 * 1024},
        {"nes2 every field", HeaderMode::Nes2,
         edits({{HeaderField::Mapper, 4095},
                {HeaderField::Submapper, 15},
                {HeaderField::Mirroring, MirroringVertical},
                {HeaderField::Battery, 1},
                {HeaderField::Console, 2},
                {HeaderField::Timing, 3},
                {HeaderField::PrgRam, 128},
                {HeaderField::PrgNvram, 2 * 1024 * 1024},
                {HeaderField::ChrRam, 8192},
                {HeaderField::ChrNvram, 256},
                {HeaderField::MiscRoms, 3},
                {HeaderField::Expansion, 63}}),
         16 * 1024, 0},
        {"nes2 exponent sizes", HeaderMode::Nes2, edits({{HeaderField::Mapper, 300}}), 8 * 1024,
         24 * 1024},
        {"nes2 plain beyond byte 4", HeaderMode::Nes2, {}, 4 * 1024 * 1024, 2 * 1024 * 1024},
        {"keep nes2 with one edit", HeaderMode::Keep, edits({{HeaderField::Timing, 2}}), 48 * 1024,
         8 * 1024},
    };
    // 32 KiB + 8 KiB of data matches the two PRG units and one CHR unit in Nes2Loaded.
    const HeaderSource loaded = sourceOf(Nes2Loaded, 16 + 32 * 1024 + 8 * 1024);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OutputHeader out =
            planOutputHeader(loaded, {c.mode, c.edits}, true, c.prg, c.chr, c.prg + c.chr);
        ASSERT_TRUE(out.written);
        // Only an iNES conversion of the NES 2.0 source may report a problem, and only the one for
        // facts iNES cannot carry.
        EXPECT_TRUE(out.problems.empty() ||
                    (c.mode == HeaderMode::Ines && out.problems.size() == 1 &&
                     out.problems[0].code == HeaderProblemCode::Nes2FactsLost));
        const HeaderFacts decoded = decodeHeader(out.bytes, HeaderSize + c.prg + c.chr);
        // Keep and Nes2 start from the loaded fields, iNES from default ones. Format and sizes are
        // then set, because the plan writes those from its arguments.
        NesHeaderFields expected =
            applyEdits(c.mode == HeaderMode::Ines ? NesHeaderFields{} : loaded.fields, c.edits);
        expected.format = c.mode == HeaderMode::Ines ? RomFormat::Ines : RomFormat::Nes2;
        expected.prgRomBytes = c.prg;
        expected.chrRomBytes = c.chr;
        if (c.mode == HeaderMode::Ines) {
            // iNES 1.0 keeps bytes 0-7 of the fields only; bytes 8-15 are zero.
            const NesHeaderFields& from = applyEdits(loaded.fields, c.edits);
            expected.mapper = from.mapper;
            expected.verticalMirroring = from.verticalMirroring;
            expected.fourScreen = from.fourScreen;
            expected.battery = from.battery;
            expected.console = from.console;
            for (std::size_t i = 8; i < HeaderSize; ++i)
                EXPECT_EQ(out.bytes[i], 0) << "byte " << i;
        }
        EXPECT_EQ(decoded.fields, expected);
    }
}

TEST(HeaderPlan, KeepChangesOnlySizesAndEditedBits)
{
    const HeaderSource loaded = sourceOf(Nes2Loaded, 16 + 32 * 1024 + 8 * 1024);
    // The same sizes with no edits give the loaded header byte for byte.
    const OutputHeader same = planOutputHeader(loaded, {}, true, 32 * 1024, 8 * 1024, 40 * 1024);
    EXPECT_EQ(same.bytes, Nes2Loaded);

    HeaderBytes expected = Nes2Loaded;
    // Nes2Loaded byte 6 is 0x43, so clearing bit 0 gives 0x42.
    expected[6] = 0x42; // mirroring bit cleared, mapper low nibble kept
    // E goes in the upper six bits and M in the low two: 13 × 4 + 1 = 53 = 0x35.
    expected[4] = 0x35; // 24 KiB = 2^13 x 3 in the exponent form ...
    expected[9] = 0x0F; // ... marked in byte 9
    const OutputHeader edited = planOutputHeader(
        loaded, {HeaderMode::Keep, edits({{HeaderField::Mirroring, MirroringHorizontal}})}, true,
        24 * 1024, 8 * 1024, 32 * 1024);
    EXPECT_EQ(edited.bytes, expected);

    // Keep writes no header without the header row, nor for raw data.
    EXPECT_FALSE(planOutputHeader(loaded, {}, false, 1, 1, 2).written);
    EXPECT_FALSE(planOutputHeader(HeaderSource{}, {}, true, 1, 1, 2).written);
    // None never does; an explicit format always does.
    EXPECT_FALSE(planOutputHeader(loaded, {HeaderMode::None, {}}, true, 1, 1, 2).written);
    // An explicit mode writes a header even with no header row and a raw source.
    EXPECT_TRUE(
        planOutputHeader(HeaderSource{}, {HeaderMode::Ines, {}}, false, 16384, 0, 16384).written);
}

TEST(HeaderPlan, EachProblemOnce)
{
    const HeaderSource nes2 = sourceOf(Nes2Loaded, 16 + 32 * 1024 + 8 * 1024);
    HeaderBytes inesBytes{'N', 'E', 'S', 0x1A, 2, 1, 0x04};
    // The file size counts the 512 trainer bytes ahead of 40 KiB of data.
    const HeaderSource withTrainer = sourceOf(inesBytes, 16 + 512 + 40 * 1024, true);
    const HeaderSource raw;
    constexpr std::uint64_t P = 32 * 1024;
    constexpr std::uint64_t C = 8 * 1024;

    struct Case {
        const char* name;
        HeaderSource source;
        HeaderRequest choice;
        std::uint64_t prg, chr, data;
        HeaderProblemCode code;
        bool refuses;
    };
    // The refusing cases ask iNES for what it cannot hold: mapper 256 needs more than the 8 bits
    // split over bytes 6 and 7, and any submapper, timing or kept PRG-RAM is NES 2.0 only. The
    // warnings cover PRG of 33 KiB, not a whole number of 16 KiB units, and CHR of 256 banks, one
    // more than a byte counts. They also cover 32769 bytes, which fits neither NES 2.0 units nor
    // 2^E×(2M+1), a dropped trainer, and sizes summing past the data written.
    const Case cases[] = {
        {"mapper 256 in iNES",
         raw,
         {HeaderMode::Ines, edits({{HeaderField::Mapper, 256}})},
         P,
         C,
         P + C,
         HeaderProblemCode::MapperTooLargeForInes,
         true},
        {"submapper in iNES",
         raw,
         {HeaderMode::Ines, edits({{HeaderField::Submapper, 1}})},
         P,
         C,
         P + C,
         HeaderProblemCode::SubmapperInInes,
         true},
        {"timing in iNES",
         raw,
         {HeaderMode::Ines, edits({{HeaderField::Timing, 1}})},
         P,
         C,
         P + C,
         HeaderProblemCode::Nes2FieldInInes,
         true},
        {"PRG-RAM kept in an iNES header",
         withTrainer,
         {HeaderMode::Keep, edits({{HeaderField::PrgRam, 8192}})},
         P,
         C,
         P + C,
         HeaderProblemCode::Nes2FieldInInes,
         true},
        {"NES 2.0 facts lost",
         nes2,
         {HeaderMode::Ines, {}},
         P,
         C,
         P + C,
         HeaderProblemCode::Nes2FactsLost,
         false},
        {"PRG not a multiple",
         raw,
         {HeaderMode::Ines, {}},
         P + 1024,
         C,
         P + C + 1024,
         HeaderProblemCode::PrgNotMultiple,
         false},
        {"CHR too large for iNES",
         raw,
         {HeaderMode::Ines, {}},
         P,
         256 * C,
         P + 256 * C,
         HeaderProblemCode::ChrTooLarge,
         false},
        {"PRG inexpressible in NES 2.0",
         raw,
         {HeaderMode::Nes2, {}},
         P + 1,
         C,
         P + C + 1,
         HeaderProblemCode::PrgSizeInexpressible,
         false},
        {"trainer dropped",
         withTrainer,
         {HeaderMode::Keep, edits({{HeaderField::Trainer, TrainerDrop}})},
         P,
         C,
         P + C,
         HeaderProblemCode::TrainerDropped,
         false},
        {"trainer dropped with the header",
         withTrainer,
         {HeaderMode::None, {}},
         P,
         C,
         P + C,
         HeaderProblemCode::TrainerDropped,
         false},
        {"declares more than the file holds",
         raw,
         {HeaderMode::Nes2, {}},
         P,
         C,
         P,
         HeaderProblemCode::DeclaresMoreThanWritten,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OutputHeader out = planOutputHeader(c.source, c.choice, true, c.prg, c.chr, c.data);
        // Exactly one problem each, so a request must not also raise follow-on problems.
        ASSERT_EQ(out.problems.size(), 1u) << out.problems.front().text;
        EXPECT_EQ(out.problems[0].code, c.code);
        EXPECT_EQ(out.problems[0].refuses, c.refuses);
        // refused() must agree with the single problem's refuses flag.
        EXPECT_EQ(out.refused(), c.refuses);
        EXPECT_FALSE(out.problems[0].text.empty());
    }
    // The trainer flag follows what is written.
    EXPECT_TRUE(planOutputHeader(withTrainer, {}, true, P, C, P + C).bytes[6] & TrainerFlag);
    EXPECT_TRUE(planOutputHeader(withTrainer, {}, true, P, C, P + C).trainer);
}

// An iNES 1.0 header: mapper, battery bit, byte 8 (PRG-RAM in 8 KiB units), one 16 KiB PRG bank
// and `chrBanks` 8 KiB CHR banks.
HeaderBytes inesHeader(std::uint8_t mapper, bool battery, std::uint8_t byte8, std::uint8_t chrBanks)
{
    // The mapper's low nibble lands in byte 6's high nibble and its high nibble in byte 7, so
    // mapper 4 gives 0x40 and 0x00, and mapper 255 gives 0xF0 in both.
    return {'N',
            'E',
            'S',
            0x1A,
            1,
            chrBanks,
            std::uint8_t((mapper & 0x0F) << 4 | (battery ? BatteryFlag : 0)),
            std::uint8_t(mapper & 0xF0),
            byte8,
            0,
            0,
            0,
            0,
            0,
            0,
            0};
}

TEST(HeaderPlan, Nes2FromInesStatesTheRamThatInesImplied)
{
    struct Case {
        const char* name;
        HeaderBytes loaded;
        HeaderEdits edits;
        std::uint8_t byte10; // PRG-NVRAM shift (high), PRG-RAM shift (low)
        std::uint8_t byte11; // CHR-RAM shift (low)
        // Whether the plan should also raise PrgRamUnknown.
        bool unknownRam;
    };
    // A shift n stands for 64 << n bytes, so 7 is 8 KiB, 8 is 16 KiB and 9 is 32 KiB, while 0
    // states none. With the battery, byte 8 = 4 gives 4 × 8 KiB = 32 KiB as NVRAM, 0x90. Byte 8 =
    // 3 gives 24 KiB, rounded up to shift 9. No CHR banks means 8 KiB of CHR-RAM. Edits win:
    // PrgNvram 0 clears the high nibble and ChrRam 32 KiB sets shift 9.
    const Case cases[] = {
        {"UxROM without CHR ROM: 8 KiB CHR-RAM", inesHeader(2, false, 0, 0), {}, 0x00, 0x07, false},
        {"MMC3 with battery: 8 KiB PRG-NVRAM", inesHeader(4, true, 0, 1), {}, 0x70, 0x00, false},
        {"battery and byte 8 = 4: 32 KiB PRG-NVRAM",
         inesHeader(2, true, 4, 1),
         {},
         0x90,
         0x00,
         false},
        {"no battery, byte 8 = 2: 16 KiB PRG-RAM",
         inesHeader(0, false, 2, 1),
         {},
         0x08,
         0x00,
         false},
        {"byte 8 = 3 rounds up to 32 KiB", inesHeader(0, false, 3, 1), {}, 0x09, 0x00, false},
        {"MMC1 without battery: 8 KiB assumed, as emulators give it, and told",
         inesHeader(1, false, 0, 0),
         {},
         0x07,
         0x07,
         true},
        {"the user's fields override", inesHeader(1, true, 0, 0),
         edits({{HeaderField::ChrRam, 32 * 1024}, {HeaderField::PrgNvram, 0}}), 0x00, 0x09, false},
        {"a set prg-ram answers the unknown", inesHeader(4, false, 0, 1),
         edits({{HeaderField::PrgRam, 8192}}), 0x07, 0x00, false},
        {"battery switched on by the user", inesHeader(0, false, 0, 1),
         edits({{HeaderField::Battery, 1}}), 0x70, 0x00, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Byte 5 counts CHR units, so a 0 there means the file holds one PRG unit and no CHR.
        const std::uint64_t chr = c.loaded[ChrSizeByte] * ChrUnit;
        const HeaderSource source = sourceOf(c.loaded, 16 + PrgUnit + chr);
        ASSERT_EQ(source.fields.format, RomFormat::Ines);
        const OutputHeader out = planOutputHeader(source, {HeaderMode::Nes2, c.edits}, true,
                                                  PrgUnit, chr, PrgUnit + chr);
        ASSERT_TRUE(out.written);
        EXPECT_EQ(out.bytes[PrgRamByte], c.byte10);
        EXPECT_EQ(out.bytes[ChrRamByte], c.byte11);
        // Among these cases only MMC1 without battery or edits raises PrgRamUnknown, and it never
        // refuses.
        EXPECT_EQ(out.has(HeaderProblemCode::PrgRamUnknown), c.unknownRam);
        EXPECT_FALSE(out.refused());
    }
}

TEST(HeaderPlan, ImpliedRamOnlyForNes2FromInes)
{
    // An iNES MMC3 header with battery and no CHR, from which a NES 2.0 conversion implies
    // PRG-NVRAM and CHR-RAM.
    const HeaderSource ines = sourceOf(inesHeader(4, true, 0, 0), 16 + PrgUnit);
    // Kept or written as iNES, bytes 10 and 11 stay 0: iNES readers go by convention.
    for (const HeaderMode mode : {HeaderMode::Keep, HeaderMode::Ines}) {
        const OutputHeader out = planOutputHeader(ines, {mode, {}}, true, PrgUnit, 0, PrgUnit);
        EXPECT_EQ(out.bytes[PrgRamByte], 0);
        EXPECT_EQ(out.bytes[ChrRamByte], 0);
        EXPECT_TRUE(out.implied.empty());
    }
    // A NES 2.0 source says what it has: no RAM stays no RAM.
    HeaderBytes nes2 = inesHeader(2, false, 0, 0);
    // Setting the Nes2Id bits in byte 7 makes the same bytes decode as NES 2.0, whose zero RAM
    // fields are taken as stated.
    nes2[Flags7Byte] |= Nes2Id;
    const OutputHeader out = planOutputHeader(sourceOf(nes2, 16 + PrgUnit), {HeaderMode::Nes2, {}},
                                              true, PrgUnit, 0, PrgUnit);
    EXPECT_EQ(out.bytes[ChrRamByte], 0);
    // The dialog's starting values: what a conversion of the iNES source states.
    const OutputHeader converted =
        planOutputHeader(ines, {HeaderMode::Nes2, {}}, true, PrgUnit, 0, PrgUnit);
    // implied holds what the conversion states: 8 KiB of PRG-NVRAM from the battery, 8 KiB of
    // CHR-RAM from the zero CHR count, and no plain PRG-RAM.
    EXPECT_EQ(converted.implied[HeaderField::PrgNvram], 8192u);
    EXPECT_EQ(converted.implied[HeaderField::ChrRam], 8192u);
    EXPECT_EQ(converted.implied[HeaderField::PrgRam], 0u);
}

} // namespace
