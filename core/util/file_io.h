#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace kestrom {

// Why a file operation failed. Converts to true when there is a failure, as std::error_code does.
struct FileError {
    enum class Problem {
        None,
        System,              // `code` holds the errno
        NotRegularFile,      // a folder, FIFO, socket or device where a file belongs
        FolderNotWritable,   // the file may be written but its folder takes no temporary file
        SizeUnknownTooLarge, // a file that reports size 0 (e.g. in /proc) went past MaxUnsizedRead
        TooLarge,            // larger than the caller's limit
        Shrunk,              // the file ended before the size it had when opened
        Empty,               // the file holds no byte at all
    };
    Problem problem = Problem::None;
    int code = 0;
    std::filesystem::path path;

    explicit operator bool() const { return problem != Problem::None; }
    // The reason in words: the system's text for an errno, the program's own for the rest.
    std::string reason() const;
    // "WHAT: PATH: REASON", e.g. "创建文件失败: /a/b.nes: No space left on device".
    std::string message(std::string_view what) const;

    static FileError system(int code, std::filesystem::path path)
    {
        return {Problem::System, code, std::move(path)};
    }
};

// A file that reports size 0 (as those in /proc and /sys do) is read at most this far.
inline constexpr std::uint64_t MaxUnsizedRead = 64 * 1024 * 1024;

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
ReadResult ReadFully(int fd, void* buffer, std::size_t length, std::uint64_t offset);

// Receives each piece of a read as soon as it is in: `at` bytes into the buffer, `length` bytes.
using ReadPieceSink = std::function<void(std::size_t at, std::size_t length)>;

// As ReadFully, but a read of many megabytes is split in two halves read at once on two threads:
// copying from the page cache into fresh memory (which the system must also clear) then takes
// both cores. The halves, and the pieces of about 1 MiB each half is read in, are whole multiples
// of `grain`; each piece that comes in whole goes to `onPiece` on the thread that read it, so work
// on the data can follow the read while the data are still in the cache. The result counts the
// bytes read from the start without a gap.
ReadResult ReadFullyInParallel(int fd, void* buffer, std::size_t length, std::uint64_t offset,
                               std::size_t grain = 1, const ReadPieceSink& onPiece = {});

// Hands a regular file to `sink` piece by piece: the size it had when opened (a file that grows
// meanwhile is not followed), or up to MaxUnsizedRead for files that report size 0. `sink` returns
// false to stop early. Fails when the file cannot be opened or read, is larger than `limit`, or
// ends early.
FileError ReadFileChunks(const std::filesystem::path& path,
                         const std::function<bool(const std::uint8_t*, std::size_t)>& sink,
                         std::uint64_t limit = UINT64_MAX);

// A file written beside its target and put in its place on commit(), so readers see either the
// old file or the complete new one. Where the file system allows it the data goes to a file with
// no name (O_TMPFILE) until commit, so no temporary file outlives the process however it ends;
// elsewhere a hidden temporary file is used and removed on failure, on destruction and on
// SIGINT/SIGTERM/SIGHUP. A replaced file keeps its mode and, where the process may set them, its
// owner and group. A symbolic link is followed to the file it names, which is created if missing.
class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file; false when the target is not a regular file or its folder
    // takes no new file (see error()).
    bool open(const std::filesystem::path& target);
    // Appends bytes (buffered); once a write fails every later call fails too.
    bool write(const void* data, std::size_t length);
    // Appends `length` bytes of the open file `fd` from `offset`, copied inside the kernel where
    // the file system allows; fails when fewer could be copied.
    bool copyFrom(int fd, std::uint64_t offset, std::uint64_t length);
    // Flushes, syncs and puts the file in place. False (and nothing replaced) on any failure.
    bool commit();
    void discard();
    bool ok() const { return m_fd >= 0 && !m_error; }
    // Why the last open, write or commit failed.
    const FileError& error() const { return m_error; }
    // The file that commit() replaces or creates (symbolic links followed).
    const std::filesystem::path& target() const { return m_target; }

    // Puts every file in place or none: all are written and synced before the first one replaces
    // its target, and a failure part-way puts back the targets already replaced. On failure
    // `failed` is the file whose error() says why.
    static bool commitAll(std::span<AtomicFile* const> files, AtomicFile** failed = nullptr);

    // Tests only: use a named temporary file even where the file system offers nameless ones.
    static void useNamedTemporariesForTesting(bool named);

private:
    bool flush();
    bool fail(FileError error);
    // Flush, sync, owner and mode; for a nameless file also a name in the folder.
    bool prepare();
    bool giveName();
    void forgetName();

    int m_fd = -1;
    int m_dirFd = -1;
    bool m_nameless = false;
    bool m_hadTarget = false;
    std::uint32_t m_ownerUid = 0;
    std::uint32_t m_ownerGid = 0;
    std::uint32_t m_mode = 0;
    int m_slot = -1; // signal-cleanup slot of the named temporary file
    FileError m_error;
    std::filesystem::path m_target;
    std::string m_tempName; // in the target's folder; empty while the file has no name
    std::string m_buffer;
};

} // namespace kestrom
