/*
 * Classifies every block of image B against image A at one block size, and lists A's blocks whose
 * bytes B no longer holds. Blocks gives each side's PRG and CHR blocks one numbering and hands out
 * their CRCs and bytes. ContentIndex groups A's blocks by content, so a CRC look-up compares bytes
 * only with blocks that share that CRC. mapBlocks walks B's blocks in order, marks each A content
 * that B holds, then reports A's unmarked blocks as Removed.
 */
#include "core/rom/block_map.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>

#include "core/util/units.h"

namespace kestrom {

std::string_view blockStateName(BlockState state)
{
    switch (state) {
    case BlockState::Same:
        return "same";
    case BlockState::Moved:
        return "moved";
    case BlockState::Changed:
        return "changed";
    case BlockState::New:
        return "new";
    case BlockState::Removed:
        // Removed and any value not listed above fall through to "removed".
        break;
    }
    return "removed";
}

namespace {

// Marks "no block" in look-up results and in the chains of representatives.
constexpr std::uint32_t None = 0xFFFFFFFF;

// One side's blocks numbered PRG first, then CHR, with the bytes each holds (a last block may be
// shorter than the block size).
class Blocks {
  public:
    // A catalogue cut at another size than `blockBytes` would name blocks past the data: only the
    // blocks that start inside it count.
    Blocks(const MapSide& side, std::uint64_t blockBytes)
        : m_side(side), m_blockBytes(blockBytes),
          m_prgCount(fitting(side.prg.count, side.image.prgBytes, blockBytes)),
          m_chrCount(fitting(side.chr.count, side.image.chrBytes, blockBytes))
    {
    }

    std::uint32_t prgCount() const { return m_prgCount; }
    std::uint32_t count() const { return m_prgCount + m_chrCount; }
    std::uint32_t count(BlockKind kind) const
    {
        return kind == BlockKind::Prg ? m_prgCount : m_chrCount;
    }
    std::uint32_t id(BlockPlace place) const
    {
        return place.kind == BlockKind::Prg ? place.index : prgCount() + place.index;
    }
    BlockPlace place(std::uint32_t id) const
    {
        return id < prgCount() ? BlockPlace{BlockKind::Prg, id}
                               : BlockPlace{BlockKind::Chr, id - prgCount()};
    }
    std::uint32_t crc(std::uint32_t id) const
    {
        return id < prgCount() ? m_side.prg.crc[id] : m_side.chr.crc[id - prgCount()];
    }
    // A last block is cut at the end of its region: with 40 KiB of PRG and 16 KiB blocks, id 2
    // starts at 32 KiB and holds 8 KiB.
    std::span<const std::uint8_t> bytes(std::uint32_t id) const
    {
        const bool prg = id < prgCount();
        const std::uint64_t start = std::uint64_t(prg ? id : id - prgCount()) * m_blockBytes;
        const std::uint64_t held = prg ? m_side.image.prgBytes : m_side.image.chrBytes;
        const std::uint8_t* region = prg ? m_side.image.PrgRegion() : m_side.image.ChrRegion();
        return {region + start, static_cast<std::size_t>(std::min(m_blockBytes, held - start))};
    }

  private:
    // Caps the catalogue's count at the blocks the data holds: 40 KiB in 16 KiB blocks gives 3
    // (rounded up), so a catalogue of 5 yields 3. A block size of 0 gives no blocks.
    static std::uint32_t fitting(std::uint32_t catalogued, std::uint64_t held,
                                 std::uint64_t blockBytes)
    {
        const std::uint64_t blocks = blockBytes == 0 ? 0 : (held + blockBytes - 1) / blockBytes;
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(catalogued, blocks));
    }

    const MapSide& m_side;
    std::uint64_t m_blockBytes;
    std::uint32_t m_prgCount;
    std::uint32_t m_chrCount;
};

// Sizes are compared first, so a short last block never equals a full block, even when its bytes
// match the full block's start.
bool sameBytes(std::span<const std::uint8_t> x, std::span<const std::uint8_t> y)
{
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size()) == 0;
}

// A's blocks grouped by their bytes: each block's first equal block (its representative), and
// from each CRC to the representatives that have it, so a look-up compares bytes only with
// blocks whose CRC is equal, and each distinct content once.
class ContentIndex {
  public:
    // Ids are visited in ascending order, so each content's representative is its lowest id, and
    // m_rep of that id points to itself.
    explicit ContentIndex(const Blocks& a) : m_a(a)
    {
        const std::uint32_t n = a.count();
        m_rep.resize(n);
        m_nextRep.assign(n, None);
        // Twice the blocks plus two, rounded up to a power of two: the mask needs a power of two,
        // and with at most n CRCs in the table a probe always reaches a free slot. For n = 0 the
        // table has 2 slots.
        m_table.assign(std::bit_ceil(std::size_t(n) * 2 + 2), 0);
        for (std::uint32_t id = 0; id < n; ++id) {
            std::uint64_t& entry = slot(a.crc(id));
            if (entry == 0) {
                entry = std::uint64_t(a.crc(id)) << 32 | (std::uint64_t(id) + 1);
                m_rep[id] = id;
                continue;
            }
            std::uint32_t rep = std::uint32_t(entry) - 1;
            for (;;) {
                // Walks this CRC's chain of distinct contents. Equal bytes join that
                // representative; a chain end appends this block as a new content.
                if (sameBytes(a.bytes(id), a.bytes(rep))) {
                    m_rep[id] = rep;
                    break;
                }
                if (m_nextRep[rep] == None) { // equal CRCs, other bytes: a content of its own
                    m_nextRep[rep] = id;
                    m_rep[id] = id;
                    break;
                }
                rep = m_nextRep[rep];
            }
        }
    }

    std::uint32_t rep(std::uint32_t id) const { return m_rep[id]; }

    // A's first block holding `bytes`, or None.
    std::uint32_t find(std::uint32_t crc, std::span<const std::uint8_t> bytes)
    {
        const std::uint64_t entry = slot(crc);
        if (entry == 0)
            return None;
        // Starts at the CRC's first representative and follows m_nextRep until None, so each
        // distinct content with this CRC is compared once.
        for (std::uint32_t rep = std::uint32_t(entry) - 1; rep != None; rep = m_nextRep[rep])
            if (sameBytes(bytes, m_a.bytes(rep)))
                return rep;
        return None;
    }

  private:
    // The entry for `crc`: the CRC (high half) and its first representative + 1, or 0 when free.
    std::uint64_t& slot(std::uint32_t crc)
    {
        const std::size_t mask = m_table.size() - 1;
        // Linear probing from a multiplicative hash of the CRC. It returns the first slot that is
        // free or already holds this CRC, so a new CRC gets a free slot the caller fills in.
        for (std::size_t at = (crc * 0x9E3779B1u) & mask;; at = (at + 1) & mask)
            if (m_table[at] == 0 || std::uint32_t(m_table[at] >> 32) == crc)
                return m_table[at];
    }

    const Blocks& m_a;
    std::vector<std::uint32_t> m_rep;
    std::vector<std::uint32_t> m_nextRep; // the next representative with the same CRC
    BlockCatalog::Table<std::uint64_t> m_table;
};

// Header blocks, like PRG, are counted in column 0.
std::size_t kindColumn(BlockKind kind)
{
    return kind == BlockKind::Chr ? 1 : 0;
}

} // namespace

BlockMap mapBlocks(const MapSide& aSide, const MapSide& bSide, std::uint32_t blockKB)
{
    const std::uint64_t blockBytes = std::uint64_t(blockKB) * KiB;
    const Blocks a(aSide, blockBytes);
    const Blocks b(bSide, blockBytes);
    ContentIndex index(a);
    // Indexed by A's block id, but only representatives are ever set, so every A block that shares
    // a held content counts as held.
    std::vector<std::uint8_t> held(a.count(), 0); // per representative: B holds its bytes

    BlockMap map;
    map.blocks.reserve(b.count());
    for (std::uint32_t id = 0; id < b.count(); ++id) {
        MappedBlock block{b.place(id), b.crc(id), BlockState::Same, std::nullopt};
        const auto bytes = b.bytes(id);
        const bool inRange = block.place.index < a.count(block.place.kind);
        const std::uint32_t here = inRange ? a.id(block.place) : None;
        std::uint32_t found = None;
        // The same kind and index in A is tried first; a CRC match alone is not enough, the bytes
        // must match too. inA is then the block's own place, not its representative's.
        if (here != None && a.crc(here) == block.crc && sameBytes(a.bytes(here), bytes)) {
            found = index.rep(here);
            block.inA = block.place;
        } else if (found = index.find(block.crc, bytes); found != None) {
            block.state = BlockState::Moved;
            block.inA = a.place(found);
        } else {
            // Changed only when A has a block at this index of this kind; past A's last block of
            // the kind it is New.
            block.state = inRange ? BlockState::Changed : BlockState::New;
        }
        if (found != None)
            held[found] = 1;
        ++map.counts[std::size_t(block.state)][kindColumn(block.place.kind)];
        map.blocks.push_back(block);
    }
    // An A block is Removed only if no B block holds its content. If A blocks 0 and 3 are equal
    // and B keeps one copy, neither is listed.
    for (std::uint32_t id = 0; id < a.count(); ++id) {
        if (held[index.rep(id)])
            continue;
        const BlockPlace place = a.place(id);
        map.removed.push_back({place, a.crc(id), BlockState::Removed, std::nullopt});
        ++map.counts[std::size_t(BlockState::Removed)][kindColumn(place.kind)];
    }
    return map;
}

BlockMap mapBlocks(const RomImage& a, const RomImage& b, std::uint32_t blockKB)
{
    // The CHR catalogues start RegionSize bytes into each data area, where loading places the CHR
    // data.
    BlockCatalog catalogs[4];
    catalogueBlocks(catalogs[0], a, 0, a.prgBytes, blockKB);
    catalogueBlocks(catalogs[1], a, RegionSize, a.chrBytes, blockKB);
    catalogueBlocks(catalogs[2], b, 0, b.prgBytes, blockKB);
    catalogueBlocks(catalogs[3], b, RegionSize, b.chrBytes, blockKB);
    return mapBlocks(MapSide{a, catalogs[0], catalogs[1]}, MapSide{b, catalogs[2], catalogs[3]},
                     blockKB);
}

} // namespace kestrom
