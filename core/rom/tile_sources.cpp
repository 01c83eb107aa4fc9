#include "core/rom/tile_sources.h"

namespace kestrom {

TileSource areaTiles(const RomImage& image, BlockKind kind)
{
    const bool chr = kind == BlockKind::Chr;
    TileSource source;
    source.kind = chr ? BlockKind::Chr : BlockKind::Prg;
    source.bytes = chr ? image.chrData() : image.prgData();
    // The plan knows where CHR lies in the file also when the PRG region holds only part of PRG.
    source.fileOffset = chr ? image.plan.chrOffset : image.plan.prgOffset;
    return source;
}

std::optional<TileSource> blockTiles(const RomImage& image, BlockKind kind,
                                     std::uint64_t regionOffset, std::uint64_t length)
{
    TileSource source = areaTiles(image, kind);
    if (regionOffset >= source.bytes.size())
        return std::nullopt;
    const std::uint64_t available = source.bytes.size() - regionOffset;
    source.bytes = source.bytes.subspan(static_cast<std::size_t>(regionOffset),
                                        static_cast<std::size_t>(std::min(length, available)));
    source.regionOffset = regionOffset;
    source.fileOffset += regionOffset;
    return source;
}

} // namespace kestrom
