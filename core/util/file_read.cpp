/*
 * Opens regular files without blocking and reads them in three ways: a range by pread at an
 * offset, a large range split over two threads in grain-aligned pieces, and a whole file streamed
 * to a sink. InputFile opens the file, refuses anything that is not a regular file and records its
 * fstat size, which readFileChunks relies on. readFully is the loop under the parallel reader.
 * Each loop retries EINTR and stops quietly at end of file, leaving a short count.
 */
#include "core/util/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

namespace kestrom {

namespace {

constexpr std::size_t ReadChunkSize = 1024 * 1024;

} // namespace

InputFile::InputFile(const std::filesystem::path& path)
{
    // O_NONBLOCK keeps a FIFO from holding the open; such files are refused right after.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        m_error = FileError::system(errno, path);
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        m_error = FileError::system(errno, path);
        ::close(fd);
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        m_error = {FileError::Problem::NotRegularFile, 0, path};
        ::close(fd);
        return;
    }
    m_fd = fd;
    // A file in /proc or /sys reports 0 here, and readers treat 0 as an unknown size, not as
    // empty.
    m_size = static_cast<std::uint64_t>(st.st_size);
}

InputFile::~InputFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

ReadResult readFully(int fd, void* buffer, std::size_t length, std::uint64_t offset)
{
    ReadResult result;
    constexpr std::uint64_t MaxOffset = std::numeric_limits<off_t>::max();
    // The check subtracts instead of adding so it cannot overflow itself, and it makes every pread
    // offset below fit in off_t; a range that does not fit returns EOVERFLOW with 0 bytes.
    if (offset > MaxOffset || length > MaxOffset - offset) {
        result.error = EOVERFLOW;
        return result;
    }
    auto* out = static_cast<char*>(buffer);
    while (result.bytes < length) {
        const ssize_t n = ::pread(fd, out + result.bytes, length - result.bytes,
                                  static_cast<off_t>(offset + result.bytes));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result.error = errno;
            break;
        }
        // At end of file, bytes stays short and error stays 0, which tells it apart from a
        // failure.
        if (n == 0)
            break;
        result.bytes += static_cast<std::size_t>(n);
    }
    return result;
}

namespace {

// Reads [first, last) of the buffer in pieces of whole grains, handing each whole piece on.
ReadResult readPieces(int fd, char* buffer, std::size_t first, std::size_t last,
                      std::uint64_t offset, std::size_t pieceBytes, const ReadPieceSink& onPiece)
{
    ReadResult total;
    for (std::size_t at = first; at < last;) {
        const std::size_t want = std::min(pieceBytes, last - at);
        const ReadResult got = readFully(fd, buffer + at, want, offset + at);
        total.bytes += got.bytes;
        // Only a piece read whole is handed on, and a short piece ends the loop, so onPiece never
        // sees partial data; the last piece may be shorter than pieceBytes and still goes on.
        if (got.bytes == want && onPiece)
            onPiece(at, want);
        if (got.bytes < want) {
            total.error = got.error;
            break;
        }
        at += want;
    }
    return total;
}

} // namespace

ReadResult readFullyInParallel(int fd, void* buffer, std::size_t length, std::uint64_t offset,
                               std::size_t grain, const ReadPieceSink& onPiece)
{
    grain = std::max<std::size_t>(grain, 1);
    // About 1 MiB a piece: it stays in the cache between the read and the work on it.
    const std::size_t pieceBytes = std::max<std::size_t>(1, (1024 * 1024) / grain) * grain;
    char* const bytes = static_cast<char*>(buffer);
    // Below this a second thread costs more than it saves.
    constexpr std::size_t ParallelBytes = 8 * 1024 * 1024;
    // Example: length 10485765 with grain 4096 gives half 5242880, so the second half starts on a
    // grain.
    const std::size_t half = (length / 2) / grain * grain;
    if (length < ParallelBytes || half == 0)
        return readPieces(fd, bytes, 0, length, offset, pieceBytes, onPiece);

    ReadResult second;
    std::thread thread;
    try {
        thread = std::thread(
            [&] { second = readPieces(fd, bytes, half, length, offset, pieceBytes, onPiece); });
    } catch (const std::system_error&) {
        return readPieces(fd, bytes, 0, length, offset, pieceBytes, onPiece); // no thread: here
    }
    const ReadResult first = readPieces(fd, bytes, 0, half, offset, pieceBytes, onPiece);
    // The thread writes `second` and uses captured locals, so it must be joined before any return.
    thread.join();
    if (first.bytes < half)
        return first; // an error or the end of the file before the second half
    // Bytes of the second half count only when the first half is complete, so the result is one
    // unbroken run from the start.
    return {half + second.bytes, second.error};
}

FileError readFileChunks(const std::filesystem::path& path,
                         const std::function<bool(const std::uint8_t*, std::size_t)>& sink,
                         std::uint64_t limit)
{
    InputFile file(path);
    if (!file.isOpen())
        return file.error();
    const bool sized = file.size() > 0;
    if (sized && file.size() > limit)
        return {FileError::Problem::TooLarge, 0, path};
    const std::uint64_t unsizedCap = std::min(limit, MaxUnsizedRead);
    const std::uint64_t want = sized ? file.size() : unsizedCap;

    // For small `want` the buffer holds one byte past it, so an unsized file that reaches the cap
    // can still show the byte beyond; with limit 0 the buffer is 1 byte.
    std::vector<std::uint8_t> buffer(
        static_cast<std::size_t>(std::min<std::uint64_t>(ReadChunkSize, want + 1)));
    std::uint64_t done = 0;
    for (;;) {
        // A file without a size is read in whole pieces (some /proc files take no odd lengths)
        // until it ends or passes the cap.
        const std::uint64_t room = sized ? want - done : buffer.size();
        if (room == 0)
            break;
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(room, buffer.size()));
        const ssize_t n = ::read(file.fd(), buffer.data(), piece);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return FileError::system(errno, path);
        }
        if (n == 0)
            break;
        // TooLarge when the caller's limit made the cap tighter than MaxUnsizedRead, otherwise
        // SizeUnknownTooLarge.
        if (!sized && done + static_cast<std::uint64_t>(n) > want) {
            const auto problem = unsizedCap < MaxUnsizedRead
                                     ? FileError::Problem::TooLarge
                                     : FileError::Problem::SizeUnknownTooLarge;
            return {problem, 0, path};
        }
        done += static_cast<std::uint64_t>(n);
        // A sink returning false ends the read as a success, not an error.
        if (!sink(buffer.data(), static_cast<std::size_t>(n)))
            return {};
    }
    if (sized && done < want)
        return {FileError::Problem::Shrunk, 0, path};
    return {};
}

} // namespace kestrom
