#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace kestrom {

// Opens a regular file for reading without blocking on FIFOs or devices; -1 for anything else.
int OpenRegularFile(const std::filesystem::path& path);

// Reads up to `length` bytes at `offset`, retrying short reads; returns how many were read
// (fewer at end of file or on an error).
std::size_t ReadAt(int fd, void* buffer, std::size_t length, std::uint64_t offset);

// Hands a whole regular file to `sink` piece by piece, however long it is; false when it cannot be
// opened or a read fails.
bool ReadFileChunks(const std::filesystem::path& path,
                    const std::function<void(const std::uint8_t*, std::size_t)>& sink);

// Reads a whole regular file into `text`; false when it cannot be opened or read.
bool ReadWholeFile(const std::filesystem::path& path, std::string& text);

// A file written beside its target and renamed over it on commit(), so readers see either the old
// file or the complete new one. Destroying it without commit() removes the temporary file.
class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file; false when the target is not a regular file (or missing) or
    // its folder takes no new file.
    bool open(const std::filesystem::path& target);
    // Appends bytes (buffered); once a write fails every later call fails too.
    bool write(const void* data, std::size_t length);
    // Flushes, syncs and renames over the target. False (and nothing replaced) on any failure.
    bool commit();
    void discard();
    bool ok() const { return m_fd >= 0 && !m_failed; }

private:
    bool flush();

    int m_fd = -1;
    bool m_failed = false;
    std::filesystem::path m_target;
    std::filesystem::path m_temp;
    std::string m_buffer;
};

} // namespace kestrom
