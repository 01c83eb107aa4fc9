#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/hash/crc32.h"
#include "core/util/file_read.h"
#include "core/util/large_pages.h"
#include "core/rom/rom_image.h"

namespace kestrom {

// The duplicate index of a block that no earlier block of its kind equals. Indexes are 32-bit, so
// this never names a real block, even with 65,536 blocks of 1 KiB.
inline constexpr std::uint32_t NoDuplicate = 0xFFFFFFFF;

// CRC-32 of the `length` bytes that start `areaOffset` bytes into the image's data area; bytes
// beyond the area count as zeros.
std::uint32_t BlockCrc(const RomImage& image, std::uint64_t areaOffset, std::uint64_t length);

// One kind's blocks: CRC-32 and first-equal index of each. Only positions below `count` mean
// anything; the vectors only grow, so a new computation allocates nothing it already had.
struct BlockCatalog {
    template <class T> using Table = std::vector<T, LargePageAllocator<T>>;

    Table<std::uint32_t> crc;
    Table<std::uint32_t> dup;
    std::uint32_t count = 0;

    // Open-addressing table from CRC to first block index, reused between computations.
    Table<std::uint64_t> firstByCrc;
};

// Block sizes in KiB that lists, the CLI and list files accept; an empty or 0 size box means the default.
inline constexpr std::uint32_t MinBlockKB = 1;
inline constexpr std::uint32_t MaxBlockKB = 9999;
inline constexpr std::uint32_t DefaultBlockKB = 8;

// What one run works on: the loaded image and its PRG and CHR catalogues. The caller owns it.
struct Session {
    RomImage image;
    BlockCatalog prg;
    BlockCatalog chr;
    std::uint32_t prgBlockKB = DefaultBlockKB; // set by the caller before every computation, 1..9999
    std::uint32_t chrBlockKB = 1;
    std::optional<std::uint32_t> rawPrgKB; // raw files: PRG size in KiB, the rest is CHR
};

// Empties both catalogues, loads `path` and catalogues PRG then CHR data at the session's block
// sizes. False, with both catalogues empty, when the file could not be opened.
bool ComputeBlocks(Session& session, const std::filesystem::path& path);
// Why ComputeBlocks could not open `path` now (a missing, unreadable, not regular or empty file);
// no error when it could. Lets a caller keep what it has instead of a load that would only empty the
// catalogues.
FileError RomFileOpenError(const std::filesystem::path& path);
// Catalogues the data already loaded again at the session's current block sizes; always true.
bool RecomputeBlocks(Session& session);

} // namespace kestrom
