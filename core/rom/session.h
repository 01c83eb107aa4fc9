#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/rom/block_catalog.h"
#include "core/rom/rom_image.h"
#include "core/util/file_error.h"

namespace kestrom {

// What one run works on: the loaded image and its PRG and CHR catalogues. The caller owns it.
struct Session {
    RomImage image;
    BlockCatalog prg;
    BlockCatalog chr;
    std::uint32_t prgBlockKB =
        DefaultBlockKB; // set by the caller before every computation, 1..9999
    std::uint32_t chrBlockKB = 1;
    std::optional<std::uint32_t> rawPrgKB; // raw files: PRG size in KiB, the rest is CHR
};

// Exchanges two sessions whole (images, catalogues, sizes) without copying their data, so a
// session kept at a fixed place can take another's contents.
void swap(Session& a, Session& b) noexcept;

// Empties both catalogues, loads `path` and catalogues PRG then CHR data at the session's block
// sizes. False, with both catalogues empty, when the file could not be opened.
bool ComputeBlocks(Session& session, const std::filesystem::path& path);
// Why ComputeBlocks could not open `path` now (a missing, unreadable, not regular or empty file);
// no error when it could. Lets a caller keep what it has instead of a load that would only empty
// the catalogues.
FileError romFileOpenError(const std::filesystem::path& path);
// Catalogues the data already loaded again at the session's current block sizes; always true.
bool RecomputeBlocks(Session& session);

} // namespace kestrom
