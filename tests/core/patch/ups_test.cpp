/*
 * Tests the UPS writer and reader: the exact bytes createUps writes, round trips in both
 * directions over the shared fixture pairs, refusal codes together with the patch offset each one
 * points at, and what inspectUps reads from a patch on its own.
 */
#include <gtest/gtest.h>

#include "core/hash/crc32.h"
#include "core/patch/ups.h"
#include "patch_fixtures.h"

namespace kestrom {
namespace {

using test::Bytes;
using test::fromHex;
using test::text;

TEST(Ups, HunksAreSkipsAndXorBytesEndingInZero)
{
    const PatchMade made = createUps(text("ABCDEF"), text("ABxDEFG"));
    // The header and hunks as hex, followed by three little-endian CRC-32s: of the source, of the
    // target, and of every patch byte before that last one.
    Bytes expected = fromHex("55505331 86 87 82 3B 00 82 47 00");
    const auto le32 = [&expected](std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            expected.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    le32(Crc32("ABCDEF", 6));
    le32(Crc32("ABxDEFG", 7));
    le32(Crc32(expected.data(), expected.size()));
    EXPECT_EQ(made.bytes, expected);
}

TEST(Ups, RoundTripsEveryPairInBothDirections)
{
    for (const test::PatchPair& pair : test::patchPairs()) {
        SCOPED_TRACE(pair.name);
        const PatchMade made = createUps(pair.source, pair.target);
        ASSERT_FALSE(made.error);
        const PatchOutput forward = applyUps(pair.source, made.bytes);
        ASSERT_FALSE(forward.error) << forward.error.message();
        EXPECT_EQ(forward.bytes, pair.target);
        EXPECT_FALSE(forward.reversed);
        // When source equals target, the target input already matches as the source, so the
        // reverse direction cannot show and is skipped.
        if (pair.source == pair.target)
            continue;
        // The same patch applied to the target gives back the source and sets reversed.
        const PatchOutput back = applyUps(pair.target, made.bytes);
        ASSERT_FALSE(back.error) << back.error.message();
        EXPECT_EQ(back.bytes, pair.source);
        EXPECT_TRUE(back.reversed);
    }
}

TEST(Ups, RefusalsAndInfo)
{
    const Bytes patch = createUps(text("ABCDEF"), text("ABxDEFG")).bytes;
    Bytes badCrc = patch;
    // Flipping one bit in the body leaves the stored patch CRC stale, so the error points at
    // patch.size() - 4, where that CRC begins.
    badCrc[6] ^= 0x10;
    // One byte in, one out, and a hunk whose XOR bytes run into the footer.
    Bytes unterminated = fromHex("55505331 81 81 80 41");
    const auto append = [&unterminated](std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            unterminated.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    // The footer fits the one-byte zero input, gives a target CRC of 0 and ends with a correct
    // patch CRC, so among the cases below the unterminated hunk is the failure expected, reported
    // as CutShort at offset 6.
    const std::uint8_t zero = 0;
    append(Crc32(&zero, 1));
    append(0);
    append(Crc32(unterminated.data(), unterminated.size()));
    struct Case {
        const char* name;
        Bytes input;
        Bytes patch;
        PatchError::Code code;
        std::uint64_t at;
    };
    const Case cases[] = {
        {"bad magic", text("ABCDEF"), text("UPS0............."), PatchError::Code::UnknownFormat,
         0},
        {"bad patch CRC", text("ABCDEF"), badCrc, PatchError::Code::BadPatchCrc, patch.size() - 4},
        {"neither input nor output", text("ABCDEX"), patch, PatchError::Code::SourceMismatch, 0},
        {"hunk without its closing zero", Bytes(1, 0), unterminated, PatchError::Code::CutShort, 6},
    };
    // Each refusal must leave bytes empty and report the expected offset in the patch.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PatchOutput out = applyUps(c.input, c.patch);
        EXPECT_EQ(out.error.code, c.code) << out.error.message();
        EXPECT_EQ(out.error.at, c.at);
        EXPECT_TRUE(out.bytes.empty());
    }

    PatchInfo info;
    // inspectUps works from the patch bytes alone, with no input, and signals success with an
    // empty error.
    ASSERT_FALSE(inspectUps(patch, info));
    EXPECT_EQ(info.sourceBytes, 6u);
    EXPECT_EQ(info.targetBytes, 7u);
    EXPECT_EQ(info.targetCrc, Crc32("ABxDEFG", 7));
    EXPECT_EQ(info.records, 2u);
    EXPECT_EQ(info.kinds[0].bytes, 2u);
}

} // namespace
} // namespace kestrom
