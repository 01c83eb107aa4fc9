/*
 * Tests the CRC-32 routine, blockCrc over a loaded image, and the block catalogues that
 * ComputeBlocks fills into a Session from a file and that RecomputeBlocks rebuilds from the image
 * already loaded, at the sizes in prgBlockKB and chrBlockKB. Each catalogue holds count entries of
 * crc and dup, and dup names the first earlier block of the same kind with equal bytes. The tests
 * cover zero padding of short last blocks, state left behind by earlier loads, cataloguing during
 * the read compared with cataloguing afterwards, and how a file that cannot be opened is
 * described.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/rom/session.h"
#include "core/rows/block_row.h"
#include "core/rows/row_list.h"
#include "support/test_support.h"

namespace kestrom::test {
namespace {

// The dup value of a block that has no earlier copy.
constexpr std::uint32_t ND = NoDuplicate;

// Only the first count entries are taken, so storage left over from an earlier, larger load does
// not show in the comparison.
std::vector<std::uint32_t> dups(const BlockCatalog& c)
{
    return {c.dup.begin(), c.dup.begin() + c.count};
}

std::vector<std::uint32_t> crcs(const BlockCatalog& c)
{
    return {c.crc.begin(), c.crc.begin() + c.count};
}

TEST(Crc32, KnownValuesAndChunking)
{
    EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc32("", 0), 0u);
    EXPECT_EQ(Crc32("The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);
    const Bytes data = pattern('X', 10000);
    // The seeded overload carries on from a previous CRC, starting at 0; 10000 bytes in 777-byte
    // pieces make 12 full pieces and a last one of 676.
    std::uint32_t chunked = 0;
    for (std::size_t at = 0; at < data.size(); at += 777)
        chunked = Crc32(chunked, data.data() + at, std::min<std::size_t>(777, data.size() - at));
    EXPECT_EQ(chunked, Crc32(data.data(), data.size()));
}

TEST(blockCrc, BytesPastTheAreaCountAsZerosAndNoLengthWraps)
{
    TempDir dir;
    const Bytes tail = pattern('T', 3000);
    // The file fills the data area exactly, with tail as its last 3000 bytes, so every case reads
    // either tail bytes or the zeros beyond the area.
    writeFile(dir / "raw.bin", concat(zeros(DataAreaSize - tail.size()), tail));
    RomImage image;
    ASSERT_TRUE(ReadRomFile(image, dir / "raw.bin"));
    struct Case {
        std::uint64_t offset;
        std::uint64_t length;
        Bytes bytes; // what the CRC covers
    } const cases[] = {
        {DataAreaSize - 3000, 3000, tail},
        {DataAreaSize - 3000, 3000 + 70'000, concat(tail, zeros(70'000))},
        {DataAreaSize - 1000, 1000 + 12'345, concat(slice(tail, 2000, 1000), zeros(12'345))},
        {DataAreaSize + 5, 1, zeros(1)},
        {UINT64_MAX - 10, 100'000, zeros(100'000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(blockCrc(image, c.offset, c.length), Crc32(c.bytes.data(), c.bytes.size()));
    }
    // Lengths near 2^64 end at once, whether or not offset + length wraps.
    std::uint32_t zerosCrc = 0;
    // The reference CRC comes from visitBytes over 200,000 bytes starting at the end of the area.
    image.visitBytes(DataAreaSize, 200'000, [&](const std::uint8_t* p, std::size_t n) {
        zerosCrc = Crc32(zerosCrc, p, n);
    });
    EXPECT_EQ(blockCrc(image, UINT64_MAX, 200'000), zerosCrc);
    // Where offset + length wraps, only the area's own bytes are read (ASan watches this).
    const std::uint32_t wrapped = blockCrc(image, 32 * MiB, UINT64_MAX);
    // The two lengths differ by one, so unequal CRCs show they are not cut to the same figure.
    EXPECT_NE(wrapped, blockCrc(image, 32 * MiB, UINT64_MAX - 1));
}

struct DupCase {
    const char* name;
    std::string prg; // one letter per 8 KiB block
    std::string chr;
    std::vector<std::uint32_t> prgDup;
    std::vector<std::uint32_t> chrDup;
};

TEST(Catalog, DuplicatesPointAtTheFirstCopyOfTheSameKind)
{
    // The last case shows that dup looks only within its own kind: CHR blocks equal to PRG blocks
    // stay ND.
    const DupCase cases[] = {
        {"blocks 0 and 2 equal", "ABAC", "", {ND, ND, 0, ND}, {}},
        {"every copy names the first", "AAAB", "", {ND, 0, 0, ND}, {}},
        {"a later copy of a later block", "ABCB", "", {ND, ND, ND, 1}, {}},
        {"CHR equal to CHR block 0", "AB", "CDC", {ND, ND}, {ND, ND, 0}},
        {"CHR equal only to a PRG block", "AB", "AB", {ND, ND}, {ND, ND}},
    };
    TempDir dir;
    Session session;
    for (const DupCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The PRG count is halved because the iNES header counts PRG in 16 KiB units, two 8 KiB
        // letters each, and CHR in 8 KiB units.
        writeFile(dir / "rom.nes", ines(std::uint8_t(c.prg.size() / 2), std::uint8_t(c.chr.size()),
                                        blocks(c.prg, 8 * KiB), blocks(c.chr, 8 * KiB)));
        // The session is reused across cases, so each load must rebuild both catalogues
        // completely.
        session.prgBlockKB = session.chrBlockKB = 8;
        ASSERT_TRUE(ComputeBlocks(session, dir / "rom.nes"));
        EXPECT_EQ(dups(session.prg), c.prgDup);
        EXPECT_EQ(dups(session.chr), c.chrDup);
    }
}

TEST(Catalog, LastBlockCoversZerosWhateverWasLoadedBefore)
{
    TempDir dir;
    const Bytes small = slice(pattern('S', 100), 0, 100);
    writeFile(dir / "small.bin", small);
    writeFile(dir / "big.bin", pattern('B', 256 * KiB));
    writeFile(dir / "24k.bin", pattern('C', 24 * KiB));

    Session fresh;
    fresh.prgBlockKB = 8;
    ASSERT_TRUE(ComputeBlocks(fresh, dir / "small.bin"));
    ASSERT_EQ(fresh.prg.count, 1u);
    // One block of 8 KiB: the 100 data bytes, then 8092 zeros.
    EXPECT_EQ(fresh.prg.crc[0], Crc32(concat(small, zeros(8 * KiB - 100)).data(), 8 * KiB));
    EXPECT_EQ(fresh.chr.count, 0u);

    Session used;
    used.prgBlockKB = 8;
    ASSERT_TRUE(ComputeBlocks(used, dir / "big.bin"));
    ASSERT_TRUE(ComputeBlocks(used, dir / "small.bin"));
    // After a 256 KiB load, the small file gives the same CRCs as a fresh session, so no bytes of
    // the earlier image leak into the padding.
    EXPECT_EQ(crcs(used.prg), crcs(fresh.prg));

    used.prgBlockKB = 16;
    ASSERT_TRUE(ComputeBlocks(used, dir / "24k.bin"));
    ASSERT_EQ(used.prg.count, 2u);
    // 24 KiB in 16 KiB blocks gives two blocks; the second covers the last 8 KiB of data and 8 KiB
    // of zeros.
    EXPECT_EQ(used.prg.crc[1],
              Crc32(concat(slice(pattern('C', 24 * KiB), 16 * KiB, 8 * KiB), zeros(8 * KiB)).data(),
                    16 * KiB));
}

TEST(Catalog, RecomputeUsesTheLoadedDataAtTheNewSize)
{
    TempDir dir;
    const auto path = dir / "rom.nes";
    writeFile(path, ines(2, 1, blocks("ABAB", 8 * KiB), blocks("C", 8 * KiB)));
    Session session;
    session.prgBlockKB = session.chrBlockKB = 8;
    ASSERT_TRUE(ComputeBlocks(session, path));
    // Removing the file shows that RecomputeBlocks works from the image already held in the
    // session.
    std::filesystem::remove(path);

    session.prgBlockKB = session.chrBlockKB = 16;
    EXPECT_TRUE(RecomputeBlocks(session));
    // At 16 KiB the PRG letters ABAB pair up into two blocks AB and AB, so block 1 names block 0.
    EXPECT_EQ(dups(session.prg), (std::vector<std::uint32_t>{ND, 0}));
    EXPECT_EQ(session.chr.count, 1u);
    EXPECT_EQ(session.chr.crc[0],
              Crc32(concat(blocks("C", 8 * KiB), zeros(8 * KiB)).data(), 16 * KiB));

    // After a failed load both counts are 0, so a recomputation finds nothing.
    EXPECT_FALSE(ComputeBlocks(session, path));
    EXPECT_EQ(session.prg.count + session.chr.count, 0u);
    EXPECT_TRUE(RecomputeBlocks(session));
    EXPECT_EQ(session.prg.count + session.chr.count, 0u);
}

TEST(Catalog, SixtyFourMiBOfRawDataInOneKiBBlocks)
{
    // 65,536 blocks, each distinct but for the last, which repeats block 1; then 3 KiB blocks,
    // whose last one runs past the end of the data area and counts zeros there.
    TempDir dir;
    const auto path = dir / "raw.bin";
    Bytes data(DataAreaSize, 0);
    for (std::size_t i = 0; i < DataAreaSize / KiB; ++i) {
        const std::uint32_t tag = static_cast<std::uint32_t>(i) + 1;
        std::memcpy(data.data() + i * KiB, &tag, sizeof tag);
    }
    // The last KiB becomes a copy of block 1, so dup[65535] is 1 and every other block stays
    // distinct.
    std::memcpy(data.data() + DataAreaSize - KiB, data.data() + KiB, KiB);
    writeFile(path, data);

    Session session;
    session.prgBlockKB = 1;
    ASSERT_TRUE(ComputeBlocks(session, path));
    ASSERT_EQ(session.prg.count, 65536u);
    EXPECT_EQ(session.prg.dup[65535], 1u);
    EXPECT_EQ(session.prg.dup[65534], ND);
    EXPECT_EQ(session.prg.dup[0], ND);
    EXPECT_EQ(session.prg.crc[40000], Crc32(data.data() + 40000 * KiB, KiB));

    session.prgBlockKB = 3;
    RecomputeBlocks(session);
    // At 3 KiB, 65536 KiB gives 21846 blocks; the last starts at 65535 KiB and holds 1 KiB of data
    // and 2 KiB of zeros.
    ASSERT_EQ(session.prg.count, 21846u);
    const std::size_t lastStart = 21845 * 3 * KiB;
    EXPECT_EQ(session.prg.crc[21845],
              Crc32(concat(slice(data, lastStart, DataAreaSize - lastStart), zeros(2 * KiB)).data(),
                    3 * KiB));
}

TEST(Catalog, CataloguingWhileReadingMatchesCataloguingAfterwardsAndListsTheSameLines)
{
    // 20 MiB + 123 bytes of raw data read as 10 MiB of PRG and the rest as CHR: both regions are
    // read on two threads in pieces, the last block of each is cut short, every 5th KiB repeats.
    TempDir dir;
    const auto path = dir / "raw.bin";
    Bytes data(20 * MiB + 123);
    std::uint32_t state = 1;
    // A fixed linear congruential sequence fills the data four bytes at a time; the final 3 bytes
    // take part of one value.
    for (std::size_t i = 0; i < data.size(); i += 4) {
        state = state * 1664525u + 1013904223u;
        std::memcpy(data.data() + i, &state, std::min<std::size_t>(4, data.size() - i));
    }
    for (std::size_t at = 5 * KiB; at + KiB <= data.size(); at += 5 * KiB)
        std::memcpy(data.data() + at, data.data(), KiB);
    writeFile(path, data);

    // 1 and 3 KiB give many small blocks; 1000 and 9999 KiB leave short last blocks in both
    // regions.
    for (const std::uint32_t blockKB : {1u, 3u, 1000u, 9999u}) {
        SCOPED_TRACE(blockKB);
        Session together;
        together.prgBlockKB = together.chrBlockKB = blockKB;
        together.rawPrgKB = 10 * 1024;
        ASSERT_TRUE(ComputeBlocks(together, path));

        Session after;
        after.prgBlockKB = after.chrBlockKB = blockKB;
        // The same 10 MiB PRG split as rawPrgKB above, so both sessions divide the file at the
        // same point.
        ASSERT_TRUE(ReadRomFile(after.image, path, 10 * 1024u));
        RecomputeBlocks(after);

        EXPECT_EQ(crcs(together.prg), crcs(after.prg));
        EXPECT_EQ(dups(together.prg), dups(after.prg));
        EXPECT_EQ(crcs(together.chr), crcs(after.chr));
        EXPECT_EQ(dups(together.chr), dups(after.chr));
        ASSERT_EQ(inputRowCount(together), inputRowCount(after));
        for (std::size_t row = 0; row < inputRowCount(together); ++row) {
            std::string expected;
            appendRowLine(expected, inputRowAt(after, blockKB, row));
            char line[MaxInputRowLine];
            // formatInputRowLine writes into a fixed buffer of MaxInputRowLine bytes and returns
            // the length, which must give the same text as appendRowLine for the other session's
            // row.
            ASSERT_EQ(std::string_view(line, formatInputRowLine(line, together, blockKB, row)),
                      expected);
        }
    }
}

TEST(Catalog, OpenErrorTellsAnEmptyFile)
{
    TempDir dir;
    writeFile(dir / "empty.nes", {});
    writeFile(dir / "one.nes", Bytes{0x4E});
    using P = FileError::Problem;
    const struct {
        std::filesystem::path path;
        P problem;
    } cases[] = {
        {dir / "empty.nes", P::Empty},
        {dir / "one.nes", P::None},
        {dir / "missing.nes", P::System},
        // Reports size 0 like an empty file, yet holds bytes.
        {"/proc/self/status", P::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        // An empty file is reported as Empty and a missing one as System; a file with bytes is
        // None even when, like this one, its reported size is 0.
        EXPECT_EQ(romFileOpenError(c.path).problem, c.problem);
    }
    // The message adds the path and the empty-file text after the given prefix.
    EXPECT_EQ(romFileOpenError(dir / "empty.nes").message("无法打开ROM文件"),
              "无法打开ROM文件: " + (dir / "empty.nes").string() + ": 文件为空");
}

} // namespace
} // namespace kestrom::test
