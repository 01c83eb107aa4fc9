#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

#include "core/nes/nes_palette.h"
#include "core/rom/block_size.h"
#include "core/rom/rom_image.h"
#include "core/rom/tile_sources.h"

namespace CLI {
class App;
} // namespace CLI

namespace kestrom::cli {

// The tiles a command draws or replaces, and how they look: the options `tiles` and
// `import-tiles` share, so an image goes back exactly where it came from.
struct TileTargetOptions {
    std::uint32_t blockKB = DefaultBlockKB;
    std::optional<BlockKind> kind;      // empty: CHR, or PRG when the ROM has no CHR
    std::optional<std::uint64_t> index; // empty: the whole area of that kind
    bool tall = false;
    TilePalette palette = DefaultTilePalette;
    std::optional<std::uint32_t> rawPrgKB;
};

// The options' texts until the command line is read.
struct TileTargetTexts {
    std::string kind;
    std::string index;
    std::string palette;
};

// -b, --kind, --index, --tall, --palette and --raw-prg on `command`.
void addTileTargetOptions(CLI::App& command, TileTargetOptions& options, TileTargetTexts& texts);
// Fills `options` from the checked texts, once the command line is read.
void readTileTargetTexts(const TileTargetTexts& texts, TileTargetOptions& options);

// The loaded bytes the options name in `image`; empty (the reason on `err`) when the ROM has no
// data of that kind or the block lies past its end.
std::optional<TileSource> findTileTarget(const RomImage& image, const TileTargetOptions& options,
                                         const std::filesystem::path& rom, std::ostream& err);

} // namespace kestrom::cli
