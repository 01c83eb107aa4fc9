/*
 * Tests applyPatchToRom, which takes a ROM file and the bytes of an IPS, BPS or UPS patch and
 * returns the patched bytes or a PatchError, with flags that tell how the result was reached.
 * Patches come from createPatch through make and are built from the Roms fixture: a ROM, its data
 * after the 16-byte header, and an edited copy of that data. The tests cover header handling,
 * refusal of a wrong source, inputs that are already patched, IPS offsets, header-only edits and
 * unknown patch data.
 */
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "core/hash/crc32.h"
#include "core/patch/rom_patch.h"
#include "patch_fixtures.h"

namespace kestrom {
namespace {

using test::Bytes;
using test::concat;
using test::makeRom;
using test::slice;

constexpr PatchFormat AllFormats[] = {PatchFormat::Ips, PatchFormat::Bps, PatchFormat::Ups};
// BPS and UPS carry source checksums that can be checked; IPS carries none, so the tests that
// depend on a check use only these two.
constexpr PatchFormat CheckedFormats[] = {PatchFormat::Bps, PatchFormat::Ups};

// Eight uppercase hex digits, zero-padded, the form in which the error messages show CRCs: 0x1A2B
// gives "00001A2B". The buffer holds nine so there is room for the terminating null.
std::string hex8(std::uint32_t value)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

std::uint32_t crcOf(const Bytes& bytes)
{
    return Crc32(bytes.data(), bytes.size());
}

// A failed createPatch is only an EXPECT, so the test goes on with whatever bytes came back and
// its later checks show the knock-on failures.
Bytes make(PatchFormat format, const Bytes& source, const Bytes& target)
{
    const PatchMade made = createPatch(format, source, target);
    EXPECT_FALSE(made.error) << made.error.message();
    return made.bytes;
}

// hacked differs from data at every 3000th byte from byte 100; header followed by data is rom.
struct Roms {
    Bytes rom = makeRom({.prg = "ABCD", .chr = "EF"});
    Bytes data = slice(rom, 16, rom.size() - 16);
    Bytes hacked = test::edited(data, 100, 3000);
    Bytes header = slice(rom, 0, 16);
};

TEST(RomPatch, APatchForTheHeaderlessDataKeepsTheRomsHeader)
{
    const Roms r;
    for (const PatchFormat format : CheckedFormats) {
        SCOPED_TRACE(std::string(patchFormatKey(format)));
        // This patch knows only the headerless data, so it fits the file only once the first 16
        // bytes are set aside, and the result puts them back in front.
        const Bytes patch = make(format, r.data, r.hacked);
        const RomPatchResult result = applyPatchToRom(r.rom, patch);
        ASSERT_FALSE(result.error) << result.error.message();
        EXPECT_TRUE(result.keptHeader);
        EXPECT_EQ(result.bytes, concat(r.header, r.hacked));

        // The whole file matching comes first, with no header business.
        const Bytes whole = make(format, r.rom, concat(r.header, r.hacked));
        const RomPatchResult direct = applyPatchToRom(r.rom, whole);
        ASSERT_FALSE(direct.error);
        EXPECT_FALSE(direct.keptHeader);
        EXPECT_EQ(direct.bytes, concat(r.header, r.hacked));
    }
}

TEST(RomPatch, AnotherRomIsRefusedWithBothFigures)
{
    const Roms r;
    const Bytes other = concat(r.header, test::edited(r.data, 5, 10000));
    const Bytes otherData = slice(other, 16, other.size() - 16);
    for (const PatchFormat format : CheckedFormats) {
        SCOPED_TRACE(std::string(patchFormatKey(format)));
        // The patch expects r.data, but other's data differs at every 10000th byte from byte 5, so
        // neither the whole file nor its headerless part matches.
        const RomPatchResult result = applyPatchToRom(other, make(format, r.data, r.hacked));
        EXPECT_EQ(result.error.code, PatchError::Code::SourceMismatch);
        // The message gives the expected size and CRC, then this file's size and CRC, and last the
        // CRC of the file without its 16-byte header.
        EXPECT_EQ(result.error.message(),
                  "补丁不适用于这个ROM: 需要 " + std::to_string(r.data.size()) + " 字节、CRC32 " +
                      hex8(crcOf(r.data)) + "; 这个文件 " + std::to_string(other.size()) +
                      " 字节、CRC32 " + hex8(crcOf(other)) +
                      " (去掉文件头: " + hex8(crcOf(otherData)) + ")");
        EXPECT_TRUE(result.bytes.empty());

        // Forced through, the result is told apart from the patch's output.
        const RomPatchResult forced =
            applyPatchToRom(other, make(format, r.data, r.hacked), {.ignoreChecksum = true});
        ASSERT_FALSE(forced.error) << forced.error.message();
        // Both flags are set: the input failed the source check, and because the output was built
        // from other bytes it fails the target check too.
        EXPECT_TRUE(forced.inputMismatch);
        EXPECT_TRUE(forced.outputMismatch);
    }
}

TEST(RomPatch, ThePatchesOutputIsAlreadyPatchedOrUnpatchedByUps)
{
    const Roms r;
    const Bytes output = concat(r.header, r.hacked);
    // Pointers, so the trace label and the expected result can tell the two inputs apart by
    // address.
    for (const Bytes* input : {&r.hacked, &output}) {
        SCOPED_TRACE(input == &output ? "with header" : "headerless");
        const RomPatchResult bps =
            applyPatchToRom(*input, make(PatchFormat::Bps, r.data, r.hacked));
        EXPECT_EQ(bps.error.code, PatchError::Code::AlreadyPatched);
        EXPECT_NE(bps.error.message().find(hex8(crcOf(r.hacked))), std::string::npos);

        const RomPatchResult ups =
            applyPatchToRom(*input, make(PatchFormat::Ups, r.data, r.hacked));
        ASSERT_FALSE(ups.error) << ups.error.message();
        // UPS applies its changes backwards instead and returns the source: the data alone, or the
        // whole rom when the header came along.
        EXPECT_TRUE(ups.reversed);
        EXPECT_EQ(ups.bytes, input == &output ? r.rom : r.data);
    }
}

TEST(RomPatch, IpsForHeaderlessDataAppliesBehindTheHeaderWhenAsked)
{
    const Roms r;
    const Bytes patch = make(PatchFormat::Ips, r.data, r.hacked);
    const RomPatchResult shifted = applyPatchToRom(r.rom, patch, {.headerless = true});
    ASSERT_FALSE(shifted.error);
    EXPECT_TRUE(shifted.keptHeader);
    EXPECT_EQ(shifted.bytes, concat(r.header, r.hacked));
    // Without the option an IPS has nothing to check and writes at its own offsets.
    EXPECT_NE(applyPatchToRom(r.rom, patch).bytes, concat(r.header, r.hacked));
}

TEST(RomPatch, HeaderOnlyDifferenceAndEqualFiles)
{
    const Roms r;
    Bytes newHeader = r.rom;
    // Byte 6 lies inside the 16-byte header, so only the header changes.
    newHeader[6] = 0x01;
    for (const PatchFormat format : AllFormats) {
        SCOPED_TRACE(std::string(patchFormatKey(format)));
        const Bytes patch = make(format, r.rom, newHeader);
        EXPECT_LT(patch.size(), 40u);
        const RomPatchResult result = applyPatchToRom(r.rom, patch);
        ASSERT_FALSE(result.error) << result.error.message();
        EXPECT_EQ(result.bytes, newHeader);

        // Left out of the patch, the header change leaves the data unchanged.
        const Bytes empty =
            make(format, Bytes(withoutInesHeader(r.rom).begin(), withoutInesHeader(r.rom).end()),
                 Bytes(withoutInesHeader(newHeader).begin(), withoutInesHeader(newHeader).end()));
        // The two data parts are equal, so this patch changes nothing and the output is the input
        // file, new header byte included.
        const RomPatchResult same = applyPatchToRom(newHeader, empty, {.headerless = true});
        ASSERT_FALSE(same.error) << same.error.message();
        EXPECT_EQ(same.bytes, newHeader);
        PatchInfo info;
        // inspectPatch returns an error that is empty on success; every action kind except
        // source_read must then report zero bytes.
        ASSERT_FALSE(inspectPatch(empty, info));
        for (const PatchActionKind& kind : info.kinds) {
            if (kind.key != "source_read") {
                EXPECT_EQ(kind.bytes, 0u) << kind.key;
            }
        }
    }
}

TEST(RomPatch, UnknownPatchIsRefused)
{
    const RomPatchResult result = applyPatchToRom(Roms().rom, test::text("hello world"));
    EXPECT_EQ(result.error.code, PatchError::Code::UnknownFormat);
    // The refusal message lists the magic strings of the formats it accepts.
    EXPECT_NE(result.error.message().find("PATCH、BPS1 或 UPS1"), std::string::npos);
}

} // namespace
} // namespace kestrom
