#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/image/tile_import.h"
#include "core/util/file_error.h"

namespace kestrom {

// How writing a ROM's copy with imported tiles went.
struct TileCopyResult {
    enum class Failure { None, OpenRom, CreateFile, WriteFile };
    Failure failure = Failure::None;
    FileError error;   // why it failed
    FileError warning; // written, but the folder could not be synced
    std::filesystem::path output;

    explicit operator bool() const { return failure == Failure::None; }
    // What failed, where and why, one line each; empty when the copy was written.
    std::string message() const;
};

// Writes `output` as a copy of the ROM file `rom` with the import's bytes at `fileOffset` (where
// the target's first tile lies in the file) and every other byte as it is, atomically: on failure
// an existing `output` is unchanged. Loaded bytes past the end of a short file read as 0; they are
// written only as far as a changed tile reaches, so an unchanged short file stays its size.
TileCopyResult writeTilesIntoCopy(const std::filesystem::path& rom,
                                  const std::filesystem::path& output, std::uint64_t fileOffset,
                                  const TileImport& import);

// "改动了N个图块(共M个)，位于文件的0x..-0x..", or that none changed, for tiles of a target at
// `fileOffset` in the file.
std::string describeTileChanges(const TileImport& import, std::uint64_t fileOffset);

// `target` with the import's bytes in place of its first ones: what the target holds after the
// import.
std::vector<std::uint8_t> importedTiles(std::span<const std::uint8_t> target,
                                        const TileImport& import);

} // namespace kestrom
