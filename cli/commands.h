#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>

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

} // namespace kestrom::cli
