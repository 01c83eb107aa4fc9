#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>

#include "core/block_row.h"
#include "core/chr_tiles.h"
#include "core/nes_palette.h"

namespace kestrom::cli {

// Exit codes of kestrom-cli.
inline constexpr int ExitOk = 0;
inline constexpr int ExitFailure = 1; // the command ran and failed; the reason is on stderr
inline constexpr int ExitUsage = 2;   // the command line was wrong; usage is on stderr

inline constexpr std::uint32_t MinBlockKB = 1;
inline constexpr std::uint32_t MaxBlockKB = 9999;
inline constexpr std::uint32_t DefaultBlockKB = 8;

struct BlocksOptions {
    std::filesystem::path rom;
    std::uint32_t blockKB = DefaultBlockKB;
};

struct InfoOptions {
    std::filesystem::path rom;
    bool json = false;
};

struct BuildOptions {
    std::filesystem::path rom;
    std::filesystem::path list;
    std::filesystem::path output;
    bool verify = false;
};

struct SplitOptions {
    std::filesystem::path rom;
    std::filesystem::path outputDir; // empty: the ROM's folder
    bool force = false;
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

// One function per subcommand: each writes its results to `out`, its messages to `err` and
// returns the exit code.

// The input list's rows for the ROM at the given block size, as list-file lines.
int runBlocks(const BlocksOptions& options, std::ostream& out, std::ostream& err);
// Header facts and CRC-32s, as Chinese lines or as JSON.
int runInfo(const InfoOptions& options, std::ostream& out, std::ostream& err);
// A new ROM from the ROM and a list file, written by the same writer as the window's save.
int runBuild(const BuildOptions& options, std::ostream& out, std::ostream& err);
// The ROM's PRG, CHR and trainer bytes as separate files.
int runSplit(const SplitOptions& options, std::ostream& out, std::ostream& err);

// The tiles of a block or of a whole PRG/CHR area as an 8-bit indexed PNG.
int runTiles(const TilesOptions& options, std::ostream& out, std::ostream& err);

} // namespace kestrom::cli
