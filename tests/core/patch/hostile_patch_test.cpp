#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/hash/crc32.h"
#include "core/patch/bps.h"
#include "core/patch/ips.h"
#include "core/patch/ups.h"
#include "patch_fixtures.h"

// Patches made to do harm, their checksums right so that the walkers are reached.
namespace kestrom {
namespace {

using patch_detail::writeLe32;
using patch_detail::writeNumber;
using test::Bytes;
using test::fromHex;

// "BPS1"/"UPS1", the two sizes (and BPS's empty metadata), `body`, then the footer with the
// source's CRC, a target CRC and the patch's own.
Bytes withFooter(std::string_view magic, std::uint64_t sourceBytes, std::uint64_t targetBytes,
                 const Bytes& body, const Bytes& source, std::uint32_t targetCrc = 0)
{
    Bytes out(magic.begin(), magic.end());
    writeNumber(out, sourceBytes);
    writeNumber(out, targetBytes);
    if (magic == "BPS1")
        writeNumber(out, 0);
    out.insert(out.end(), body.begin(), body.end());
    writeLe32(out, Crc32(source.data(), source.size()));
    writeLe32(out, targetCrc);
    writeLe32(out, Crc32(out.data(), out.size()));
    return out;
}

Bytes number(std::uint64_t value)
{
    Bytes out;
    writeNumber(out, value);
    return out;
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

const Bytes Source = test::banks("AB");

TEST(HostilePatch, AnIpsRunOfNoBytesIsRefusedNamingTheRecord)
{
    // A good record, then an RLE record at offset 0x123 with a count of 0.
    const Bytes patch = fromHex("5041544348 000010 0001 41 000123 0000 0000 42 454F46");
    for (const bool inspect : {false, true}) {
        PatchInfo info;
        const PatchError error = inspect ? inspectIps(patch, info) : applyIps(Source, patch).error;
        EXPECT_EQ(error.code, PatchError::Code::IpsEmptyRun);
        EXPECT_EQ(error.at, 11u);
        const std::string text = error.message();
        EXPECT_NE(text.find("0xB"), std::string::npos) << text;
        EXPECT_NE(text.find("0x123"), std::string::npos) << text;
    }
}

TEST(HostilePatch, StatedSizesDoNotBuyMemory)
{
    const ApplyChecks on{};
    const ApplyChecks off{false, false};
    // Above the limit: refused from the header, checks on or off.
    for (const ApplyChecks checks : {on, off}) {
        const Bytes bps = withFooter("BPS1", Source.size(), MaxPatchOutput + 1, {}, Source);
        EXPECT_EQ(applyBps(Source, bps, checks).error.code, PatchError::Code::OutputTooLarge);
        const Bytes ups = withFooter("UPS1", Source.size(), MaxPatchOutput + 1, {}, Source);
        EXPECT_EQ(applyUps(Source, ups, checks).error.code, PatchError::Code::OutputTooLarge);
    }
    // Within it, a target of 512 MiB stated by a patch that writes one byte (a TargetRead): the
    // walk ends before the target does, having grown the output by that byte only.
    constexpr std::uint64_t Huge = std::uint64_t(512) << 20;
    const Bytes oneByte = join({number((0 << 2) | 1), {0x41}});
    for (const ApplyChecks checks : {on, off}) {
        const PatchOutput bps =
            applyBps(Source, withFooter("BPS1", Source.size(), Huge, oneByte, Source), checks);
        EXPECT_EQ(bps.error.code, PatchError::Code::TargetIncomplete);
        EXPECT_EQ(bps.bytes.capacity(), 0u);
    }
    // UPS: the input and one hunk, then 512 MiB of zeros that the output CRC does not confirm.
    const Bytes hunk = join({number(5), {0x01, 0x00}});
    const Bytes ups = withFooter("UPS1", Source.size(), Huge, hunk, Source, 0x12345678);
    EXPECT_EQ(applyUps(Source, ups, on).error.code, PatchError::Code::TargetMismatch);
    const PatchOutput unchecked = applyUps(Source, ups, off);
    EXPECT_EQ(unchecked.error.code, PatchError::Code::TargetIncomplete);
    EXPECT_EQ(unchecked.bytes.capacity(), 0u);

    // A source read past the end of another (shorter) source is refused, not read as zeros.
    const Bytes readAll = number(((Source.size() * 2 - 1) << 2) | 0);
    const Bytes longer = test::banks("ABCD");
    const PatchOutput past =
        applyBps(Source, withFooter("BPS1", longer.size(), longer.size(), readAll, longer), off);
    EXPECT_EQ(past.error.code, PatchError::Code::ReadOutsideSource);
}

TEST(HostilePatch, UpsHunksStayWithinTheFilesAndOffsetsDoNotWrap)
{
    const std::vector<std::pair<const char*, Bytes>> hunks = {
        {"a hunk past both files", join({number(Source.size() + 1), {0x01, 0x00}})},
        {"a hunk running past them", join({number(Source.size() - 1), {0x01, 0x01, 0x00}})},
        {"skips that add up past 64 bits",
         join({number(UINT64_MAX - 1), {0x00}, number(UINT64_MAX - 1), {0x01, 0x00}})},
    };
    for (const auto& [name, body] : hunks) {
        SCOPED_TRACE(name);
        const Bytes patch = withFooter("UPS1", Source.size(), Source.size(), body, Source);
        PatchInfo info;
        const PatchError inspected = inspectUps(patch, info);
        EXPECT_TRUE(inspected.code == PatchError::Code::HunkPastFiles ||
                    inspected.code == PatchError::Code::NumberTooLarge)
            << inspected.message();
        EXPECT_EQ(applyUps(Source, patch, {false, false}).error.code, inspected.code);
    }
}

} // namespace
} // namespace kestrom
