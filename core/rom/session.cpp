/*
 * Fills a Session's PRG and CHR block catalogues from its image, either from data already loaded
 * or while a file is being read. ComputeBlocks gives ReadRomFile an AreaReadSink, so CRCs of
 * blocks a piece holds whole are computed as the pieces arrive. It then lets catalogueBlocks
 * finish the rest, guided by per-block `known` flags. RecomputeBlocks skips the read. Both reset
 * the catalogue counts first, so a failed load leaves the catalogues empty. romFileOpenError
 * probes a path without loading it.
 */
#include "core/rom/session.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/util/file_read.h"
#include "core/util/units.h"

namespace kestrom {

void swap(Session& a, Session& b) noexcept
{
    using std::swap;
    // Every member moves together, so an image stays paired with the catalogues and block sizes
    // computed from it.
    swap(a.image, b.image);
    swap(a.prg, b.prg);
    swap(a.chr, b.chr);
    swap(a.prgBlockKB, b.prgBlockKB);
    swap(a.chrBlockKB, b.chrBlockKB);
    swap(a.rawPrgKB, b.rawPrgKB);
}

bool RecomputeBlocks(Session& session)
{
    session.prg.count = 0;
    session.chr.count = 0;
    catalogueBlocks(session.prg, session.image, 0, session.image.prgBytes, session.prgBlockKB);
    // CHR is catalogued from RegionSize, where the image keeps CHR, not from the end of PRG.
    catalogueBlocks(session.chr, session.image, RegionSize, session.image.chrBytes,
                    session.chrBlockKB);
    return true;
}

bool ComputeBlocks(Session& session, const std::filesystem::path& path)
{
    // Cleared before the load so that a failed open returns with both catalogues empty.
    session.prg.count = 0;
    session.chr.count = 0;
    // Each block's CRC is worked out by the thread that read it, just after the read, while the
    // bytes are still in the cache; the catalogue then only fills in blocks no piece held whole.
    struct Region {
        BlockCatalog& catalog;
        std::uint64_t blockBytes;
        std::vector<std::uint8_t> known;
    };
    Region regions[2] = {{session.prg, std::uint64_t(session.prgBlockKB) * KiB, {}},
                         {session.chr, std::uint64_t(session.chrBlockKB) * KiB, {}}};
    AreaReadSink sink;
    // A block size of 0 KiB would give a grain of 0; the floor of 1 keeps the grain valid, and
    // such a region is skipped in both callbacks.
    sink.prgGrain = static_cast<std::size_t>(std::max<std::uint64_t>(regions[0].blockBytes, 1));
    sink.chrGrain = static_cast<std::size_t>(std::max<std::uint64_t>(regions[1].blockBytes, 1));
    sink.onLayout = [&](std::uint64_t prgBytes, std::uint64_t chrBytes) {
        for (Region& region : regions) {
            if (region.blockBytes == 0)
                continue;
            const std::uint64_t bytes = &region == &regions[0] ? prgBytes : chrBytes;
            // Rounds up so a partly filled last block gets its own slot: 40 KiB of data at 16 KiB
            // blocks gives 3 blocks.
            const auto blocks =
                static_cast<std::size_t>((bytes + region.blockBytes - 1) / region.blockBytes);
            // The vectors only grow, never shrink, so storage from an earlier computation is
            // reused.
            if (region.catalog.crc.size() < blocks) {
                region.catalog.crc.resize(blocks);
                region.catalog.dup.resize(blocks);
            }
            // Every block starts as unknown; onPiece marks the ones whose CRC it stored.
            region.known.assign(blocks, 0);
        }
    };
    const RomImage& image = session.image;
    sink.onPiece = [&](bool chr, std::uint64_t regionOffset, std::size_t length) {
        Region& region = regions[chr ? 1 : 0];
        if (region.blockBytes == 0)
            return;
        const std::uint64_t base = chr ? RegionSize : 0;
        // Pieces start on a grain boundary and are whole grains long, so floor division covers
        // exactly the blocks inside the piece: offset 32 KiB and length 32 KiB at 16 KiB blocks
        // gives blocks 2 and 3.
        const std::uint64_t first = regionOffset / region.blockBytes;
        const std::uint64_t end = (regionOffset + length) / region.blockBytes;
        // The bound on known.size() keeps a piece beyond the laid-out size from writing past the
        // vectors.
        for (std::uint64_t i = first; i < end && i < region.known.size(); ++i) {
            region.catalog.crc[i] =
                blockCrc(image, base + i * region.blockBytes, region.blockBytes);
            region.known[i] = 1;
        }
    };
    if (!ReadRomFile(session.image, path, session.rawPrgKB, &sink))
        return false;
    // With `known` passed in, catalogueBlocks has the per-block flags telling it which CRCs
    // onPiece already stored.
    catalogueBlocks(session.prg, session.image, 0, session.image.prgBytes, session.prgBlockKB,
                    &regions[0].known);
    catalogueBlocks(session.chr, session.image, RegionSize, session.image.chrBytes,
                    session.chrBlockKB, &regions[1].known);
    return true;
}

FileError romFileOpenError(const std::filesystem::path& path)
{
    const InputFile file(path);
    // An open failure or a nonzero size is settled by the file's own error; only a size of 0 needs
    // the one-byte probe.
    if (!file.isOpen() || file.size() != 0)
        return file.error();
    // Files in /proc report size 0 yet hold bytes (or fail to read, which the load tells), so only
    // a file whose first read finds its end is empty.
    std::uint8_t byte = 0;
    // Zero bytes with no error at offset 0 means the file ends at once; a read error is left for
    // the load to report.
    const ReadResult read = readFully(file.fd(), &byte, 1, 0);
    if (read.bytes == 0 && read.error == 0)
        return {FileError::Problem::Empty, 0, path};
    return {};
}

} // namespace kestrom
