#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace kestrom {

// One file of a set to write: its target and its bytes (held by the caller).
struct FileBytes {
    std::filesystem::path path;
    std::span<const std::uint8_t> bytes;
};

// The targets of the set that already exist (a dangling symbolic link counts).
std::vector<std::filesystem::path> existingFiles(std::span<const FileBytes> files);

struct FileSetResult {
    bool ok = false;
    std::string message; // "WHAT: PATH: REASON" when !ok; a warning (or empty) when ok
};

// Creates `dir` when missing (none when empty) and writes every file of the set, all or none:
// each is written beside its target, and they replace their targets together, so a failure
// leaves the old files as they were and no partial new set.
FileSetResult writeFileSet(std::span<const FileBytes> files, const std::filesystem::path& dir);

} // namespace kestrom
