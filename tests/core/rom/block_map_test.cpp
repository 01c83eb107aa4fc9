#include <gtest/gtest.h>

#include <array>
#include <string>

#include "core/hash/crc32.h"
#include "core/rom/block_map.h"
#include "support/test_support.h"

namespace kestrom::test {
namespace {

constexpr BlockKind P = BlockKind::Prg;
constexpr BlockKind C = BlockKind::Chr;

// `block` with the four bytes at `at` set so that its CRC-32 equals `target`. The CRC is affine
// in those 32 bits, so the bits are found by solving a linear system over GF(2).
Bytes forgeCrc(Bytes block, std::size_t at, std::uint32_t target)
{
    std::fill_n(block.begin() + std::ptrdiff_t(at), 4, 0);
    const std::uint32_t base = Crc32(block.data(), block.size());
    // Row k: the CRC change of flipping bit k, with bit k of the solution beside it.
    std::array<std::uint64_t, 32> rows{};
    for (unsigned k = 0; k < 32; ++k) {
        block[at + k / 8] ^= std::uint8_t(1u << (k % 8));
        rows[k] = std::uint64_t(Crc32(block.data(), block.size()) ^ base) | (1ull << (32 + k));
        block[at + k / 8] ^= std::uint8_t(1u << (k % 8));
    }
    // Gaussian elimination: row `bit` ends up as the flips that change exactly that CRC bit.
    for (unsigned bit = 0; bit < 32; ++bit) {
        unsigned pivot = bit;
        while (!(rows[pivot] >> bit & 1))
            ++pivot;
        std::swap(rows[bit], rows[pivot]);
        for (unsigned r = 0; r < 32; ++r)
            if (r != bit && (rows[r] >> bit & 1))
                rows[r] ^= rows[bit];
    }
    std::uint32_t flips = 0;
    for (unsigned bit = 0; bit < 32; ++bit)
        if ((base ^ target) >> bit & 1)
            flips ^= std::uint32_t(rows[bit] >> 32);
    for (unsigned i = 0; i < 4; ++i)
        block[at + i] = std::uint8_t(flips >> (8 * i));
    return block;
}

struct Expected {
    BlockPlace place;
    BlockState state;
    std::optional<BlockPlace> inA = std::nullopt;
};

void expectMap(const BlockMap& map, const std::vector<Expected>& blocks,
               const std::vector<BlockPlace>& removed)
{
    ASSERT_EQ(map.blocks.size(), blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE("block " + std::to_string(i));
        EXPECT_EQ(map.blocks[i].place, blocks[i].place);
        EXPECT_EQ(blockStateName(map.blocks[i].state), blockStateName(blocks[i].state));
        EXPECT_EQ(map.blocks[i].inA, blocks[i].inA);
    }
    std::vector<BlockPlace> gone;
    for (const MappedBlock& block : map.removed) {
        EXPECT_EQ(block.state, BlockState::Removed);
        gone.push_back(block.place);
    }
    EXPECT_EQ(gone, removed);
}

TEST(BlockMap, HackAgainstItsOriginal)
{
    TempDir dir;
    writeFile(dir / "a.nes", makeRom({.prg = "ABCDHH", .chr = "EF"}));
    writeFile(dir / "b.nes", makeRom({.prg = "ABDXFCZA", .chr = "EYZ"}));
    RomImage a, b;
    ASSERT_TRUE(ReadRomFile(a, dir / "a.nes"));
    ASSERT_TRUE(ReadRomFile(b, dir / "b.nes"));
    const BlockMap map = mapBlocks(a, b, 8);
    expectMap(map,
              {
                  {{P, 0}, BlockState::Same, BlockPlace{P, 0}},
                  {{P, 1}, BlockState::Same, BlockPlace{P, 1}},
                  {{P, 2}, BlockState::Moved, BlockPlace{P, 3}},
                  {{P, 3}, BlockState::Changed},
                  {{P, 4}, BlockState::Moved, BlockPlace{C, 1}}, // from A's CHR
                  {{P, 5}, BlockState::Moved, BlockPlace{P, 2}}, // past A's end, yet in A
                  {{P, 6}, BlockState::New},
                  {{P, 7}, BlockState::Moved, BlockPlace{P, 0}},
                  {{C, 0}, BlockState::Same, BlockPlace{C, 0}},
                  {{C, 1}, BlockState::Changed},
                  {{C, 2}, BlockState::New},
              },
              {{P, 4}, {P, 5}}); // both copies of H
    EXPECT_EQ(map.blocks[3].crc, Crc32(bank('X').data(), Bank));

    const std::array<std::pair<BlockState, std::array<std::uint64_t, 2>>, 5> counts{{
        {BlockState::Same, {2, 1}},
        {BlockState::Moved, {4, 0}},
        {BlockState::Changed, {1, 1}},
        {BlockState::New, {1, 1}},
        {BlockState::Removed, {2, 0}},
    }};
    for (const auto& [state, perKind] : counts) {
        SCOPED_TRACE(std::string(blockStateName(state)));
        EXPECT_EQ(map.count(state, P), perKind[0]);
        EXPECT_EQ(map.count(state, C), perKind[1]);
    }
}

// A side catalogued at 1 KiB mapped at 256 KiB: its catalogue names far more blocks than the size
// holds. Only the blocks that start inside the data count, and no byte past it is read (the
// sanitizer run would stop here).
TEST(BlockMap, ACatalogueOfAnotherCutNeverReadsPastTheData)
{
    TempDir dir;
    writeFile(dir / "a.nes", makeRom({.prg = "AB", .chr = "E"}));
    RomImage a;
    ASSERT_TRUE(ReadRomFile(a, dir / "a.nes"));
    BlockCatalog fine[2];
    BlockCatalog coarse[2];
    catalogueBlocks(fine[0], a, 0, a.prgBytes, 1);
    catalogueBlocks(fine[1], a, RegionSize, a.chrBytes, 1);
    catalogueBlocks(coarse[0], a, 0, a.prgBytes, 256);
    catalogueBlocks(coarse[1], a, RegionSize, a.chrBytes, 256);
    const MapSide fineSide{a, fine[0], fine[1]};
    const MapSide coarseSide{a, coarse[0], coarse[1]};
    for (const auto& [x, y] : {std::pair{&fineSide, &coarseSide}, std::pair{&coarseSide, &fineSide},
                               std::pair{&fineSide, &fineSide}}) {
        const BlockMap map = mapBlocks(*x, *y, 256);
        // One 256 KiB block of PRG and one of CHR at most, whatever the catalogues hold.
        EXPECT_LE(map.blocks.size(), 2u);
        EXPECT_LE(map.removed.size(), 2u);
    }
}

TEST(BlockMap, EqualCrcsAreNeverTakenForEqualBytes)
{
    const Bytes x = pattern('X', KiB);
    const Bytes y = forgeCrc(pattern('Y', KiB), 100, Crc32(x.data(), x.size()));
    ASSERT_NE(x, y);
    ASSERT_EQ(Crc32(y.data(), y.size()), Crc32(x.data(), x.size()));
    const Bytes other = pattern('O', KiB);

    TempDir dir;
    RomImage a, b;
    // B's Y sits where A has X (same CRC), and past A's end.
    writeFile(dir / "a.bin", concat(x, other));
    writeFile(dir / "b.bin", concat(concat(y, other), y));
    ASSERT_TRUE(ReadRomFile(a, dir / "a.bin"));
    ASSERT_TRUE(ReadRomFile(b, dir / "b.bin"));
    expectMap(mapBlocks(a, b, 1),
              {
                  {{P, 0}, BlockState::Changed},
                  {{P, 1}, BlockState::Same, BlockPlace{P, 1}},
                  {{P, 2}, BlockState::New},
              },
              {{P, 0}});

    // With both contents in A, each of B's blocks finds its own among the equal CRCs.
    writeFile(dir / "a.bin", concat(concat(x, y), other));
    writeFile(dir / "b.bin", concat(concat(concat(y, x), pattern('Z', KiB)), y));
    ASSERT_TRUE(ReadRomFile(a, dir / "a.bin"));
    ASSERT_TRUE(ReadRomFile(b, dir / "b.bin"));
    expectMap(mapBlocks(a, b, 1),
              {
                  {{P, 0}, BlockState::Moved, BlockPlace{P, 1}},
                  {{P, 1}, BlockState::Moved, BlockPlace{P, 0}},
                  {{P, 2}, BlockState::Changed},
                  {{P, 3}, BlockState::Moved, BlockPlace{P, 1}},
              },
              {{P, 2}});
}

TEST(BlockMap, ShortLastBlocksCompareByTheirOwnBytes)
{
    // A's last block holds 512 bytes; B's holds the same 512 and then zeros: the CRCs over the
    // block size agree, the blocks do not.
    const Bytes head = pattern('H', KiB);
    const Bytes tail = pattern('T', 512);
    TempDir dir;
    writeFile(dir / "a.bin", concat(head, tail));
    writeFile(dir / "b.bin", concat(concat(head, tail), zeros(512)));
    writeFile(dir / "c.bin", concat(head, tail));
    RomImage a, b, c;
    ASSERT_TRUE(ReadRomFile(a, dir / "a.bin"));
    ASSERT_TRUE(ReadRomFile(b, dir / "b.bin"));
    ASSERT_TRUE(ReadRomFile(c, dir / "c.bin"));
    expectMap(mapBlocks(a, b, 1),
              {{{P, 0}, BlockState::Same, BlockPlace{P, 0}}, {{P, 1}, BlockState::Changed}},
              {{P, 1}});
    expectMap(mapBlocks(a, c, 1),
              {{{P, 0}, BlockState::Same, BlockPlace{P, 0}},
               {{P, 1}, BlockState::Same, BlockPlace{P, 1}}},
              {});
}

} // namespace
} // namespace kestrom::test
