#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "core/util/file_error.h"

namespace kestrom {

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
    // After a successful commit: why the file's folder could not be synced (the file is in place,
    // but a power cut may still undo the rename).
    const FileError& warning() const { return m_warning; }
    // The file that commit() replaces or creates (symbolic links followed).
    const std::filesystem::path& target() const { return m_target; }

    // Puts every file in place or none: all are written and synced before the first one replaces
    // its target, and a failure part-way puts back the targets already replaced. Old targets stay
    // until every new file is in place: swapped with their replacements, or where the file system
    // cannot swap (vfat, exFAT, NFS) first moved aside under a hidden name. On failure `failed` is
    // the file whose error() says why.
    static bool commitAll(std::span<AtomicFile* const> files, AtomicFile** failed = nullptr);

    // Tests only: use a named temporary file even where the file system offers nameless ones.
    static void useNamedTemporariesForTesting(bool named);

    // Tests only: the calls commitAll puts files in place with, each returning 0 or -1 with errno
    // set as the system call would. An empty function is the system's own call.
    struct CommitCalls {
        std::function<int(int dirFd, const char* from, const char* to)> exchange; // RENAME_EXCHANGE
        std::function<int(int dirFd, const char* from, const char* to)> rename;
        std::function<int(int dirFd)> syncFolder;
    };
    static void useCommitCallsForTesting(CommitCalls calls);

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
    FileError m_warning;
    std::filesystem::path m_target;
    std::string m_tempName; // in the target's folder; empty while the file has no name
    std::string m_buffer;
};

} // namespace kestrom
