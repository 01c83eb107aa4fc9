#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <vector>

#include "core/rom/block_catalog.h"
#include "core/rows/block_row.h"
#include "core/nes/chr_tiles.h"
#include "core/nes/nes_palette.h"
#include "core/rom/chip_images.h"
#include "core/nes/header_edits.h"

namespace kestrom::cli {

// Exit codes of kestrom-cli.
inline constexpr int ExitOk = 0;
inline constexpr int ExitFailure = 1; // the command ran and failed; the reason is on stderr
inline constexpr int ExitUsage = 2;   // the command line was wrong; usage is on stderr

struct BlocksOptions {
    std::filesystem::path rom;
    std::uint32_t blockKB = DefaultBlockKB;
    std::optional<std::uint32_t> rawPrgKB; // raw files: PRG size in KiB, the rest is CHR
};

struct InfoOptions {
    std::vector<std::filesystem::path> paths; // files and folders
    bool recursive = false;
    bool json = false;
    bool csv = false;
    std::optional<std::uint32_t> rawPrgKB;
};

struct BuildOptions {
    std::filesystem::path rom;
    std::filesystem::path list;
    std::filesystem::path output;
    bool verify = false;
    std::optional<HeaderMode> headerMode; // empty: the list's header directive, else keep
    HeaderEdits headerEdits;              // on top of the list's header directive
    std::optional<std::uint32_t> rawPrgKB;
    bool ignoreSource = false;
};

struct HeaderOptions {
    std::filesystem::path rom;
    std::filesystem::path output; // empty with inPlace
    bool inPlace = false;
    bool force = false;
    HeaderMode mode = HeaderMode::Keep;
    HeaderEdits edits;
    std::optional<std::uint32_t> rawPrgKB;
};

struct SplitOptions {
    std::filesystem::path rom;
    std::filesystem::path outputDir; // empty: the ROM's folder
    bool force = false;
    std::optional<std::uint32_t> rawPrgKB;
};

struct TilesOptions {
    std::filesystem::path rom;
    std::filesystem::path output;
    std::uint32_t blockKB = DefaultBlockKB;
    std::optional<BlockKind> kind;      // empty: CHR, or PRG when the ROM has no CHR
    std::optional<std::uint64_t> index; // empty: the whole area of that kind
    TileLayout layout;
    TilePalette palette = DefaultTilePalette;
};

struct ChipsOptions {
    std::filesystem::path rom;
    std::filesystem::path outputDir;
    std::uint32_t chipKB = 0;
    ChipFill fill = ChipFill::Ff;
    bool force = false;
    std::optional<std::uint32_t> rawPrgKB;
};

// One function per subcommand: each writes its results to `out`, its messages to `err` and
// returns the exit code.

// The input list's rows for the ROM at the given block size, as list-file lines.
int runBlocks(const BlocksOptions& options, std::ostream& out, std::ostream& err);
// Header facts, warnings and digests of each file, as aligned Chinese lines, JSON Lines or CSV.
// A file that cannot be read is told on `err` and the others go on; exit 1 if any failed.
int runInfo(const InfoOptions& options, std::ostream& out, std::ostream& err);
// A new ROM from the ROM and a list file, written by the same writer as the window's save.
int runBuild(const BuildOptions& options, std::ostream& out, std::ostream& err);
// The ROM's PRG, CHR and trainer bytes, and what follows CHR, as separate files.
int runSplit(const SplitOptions& options, std::ostream& out, std::ostream& err);
// The ROM's header rewritten with the chosen format and fields, to a new file or in place.
int runHeader(const HeaderOptions& options, std::ostream& out, std::ostream& err);
// The ROM's PRG and CHR as chip images of a fixed size.
int runChips(const ChipsOptions& options, std::ostream& out, std::ostream& err);

// The tiles of a block or of a whole PRG/CHR area as an 8-bit indexed PNG.
int runTiles(const TilesOptions& options, std::ostream& out, std::ostream& err);

} // namespace kestrom::cli
