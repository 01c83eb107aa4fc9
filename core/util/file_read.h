#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "core/util/file_error.h"

namespace kestrom {

// A regular file opened for reading (without blocking on FIFOs or devices), with the size it had
// when it was opened. Anything other than a regular file fails to open.
class InputFile {
  public:
    explicit InputFile(const std::filesystem::path& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    const FileError& error() const { return m_error; }
    int fd() const { return m_fd; }
    // Bytes when opened; 0 also for files that do not report their size.
    std::uint64_t size() const { return m_size; }

  private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
    FileError m_error;
};

// How many bytes a read got, and the errno that stopped it early (0 at end of file).
struct ReadResult {
    std::size_t bytes = 0;
    int error = 0;
};

// Reads up to `length` bytes at `offset`, retrying short reads and interruptions.
ReadResult readFully(int fd, void* buffer, std::size_t length, std::uint64_t offset);

// Receives each piece of a read as soon as it is in: `at` bytes into the buffer, `length` bytes.
using ReadPieceSink = std::function<void(std::size_t at, std::size_t length)>;

// As readFully, but a read of many megabytes is split in two halves read at once on two threads:
// copying from the page cache into fresh memory (which the system must also clear) then takes
// both cores. The halves, and the pieces of about 1 MiB each half is read in, are whole multiples
// of `grain`; each piece that comes in whole goes to `onPiece` on the thread that read it, so work
// on the data can follow the read while the data are still in the cache. The result counts the
// bytes read from the start without a gap.
ReadResult readFullyInParallel(int fd, void* buffer, std::size_t length, std::uint64_t offset,
                               std::size_t grain = 1, const ReadPieceSink& onPiece = {});

// Hands a regular file to `sink` piece by piece: the size it had when opened (a file that grows
// meanwhile is not followed), or up to MaxUnsizedRead for files that report size 0. `sink` returns
// false to stop early. Fails when the file cannot be opened or read, is larger than `limit`, or
// ends early.
FileError readFileChunks(const std::filesystem::path& path,
                         const std::function<bool(const std::uint8_t*, std::size_t)>& sink,
                         std::uint64_t limit = UINT64_MAX);

} // namespace kestrom
