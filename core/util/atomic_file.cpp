#include "core/util/atomic_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "core/util/file_read.h"
#include "core/util/temp_cleanup.h"

namespace kestrom {

namespace {

constexpr std::size_t WriteBufferSize = 1024 * 1024;
constexpr int MaxSymlinkHops = 40;

std::atomic<bool> g_namedTemporariesOnly{false};
AtomicFile::CommitCalls g_commitCalls;

int exchangeNames(int dirFd, const char* from, const char* to)
{
    if (g_commitCalls.exchange)
        return g_commitCalls.exchange(dirFd, from, to);
    return ::renameat2(dirFd, from, dirFd, to, RENAME_EXCHANGE);
}

int renameName(int dirFd, const char* from, const char* to)
{
    if (g_commitCalls.rename)
        return g_commitCalls.rename(dirFd, from, to);
    return ::renameat(dirFd, from, dirFd, to);
}

int syncFolder(int dirFd)
{
    if (g_commitCalls.syncFolder)
        return g_commitCalls.syncFolder(dirFd);
    return ::fsync(dirFd);
}

int writeAll(int fd, const char* data, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return 0;
}

// "." + the target's name (cut at a character boundary to leave room) + "." + 12 random hex digits.
std::string temporaryName(const std::string& target)
{
    constexpr std::size_t Room = NAME_MAX - 1 - 1 - 12 - 4;
    std::size_t keep = std::min(target.size(), Room);
    while (keep > 0 && keep < target.size() &&
           (static_cast<unsigned char>(target[keep]) & 0xC0) == 0x80)
        --keep;
    std::uint64_t random = 0;
    if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random) {
        static std::atomic<std::uint64_t> counter{0};
        random = (std::uint64_t(::getpid()) << 32) ^ ++counter ^
                 reinterpret_cast<std::uintptr_t>(&random);
    }
    char suffix[20];
    std::snprintf(suffix, sizeof suffix, ".%012llx.tmp",
                  static_cast<unsigned long long>(random & 0xFFFFFFFFFFFFull));
    // Appended piece by piece: GCC 12 at -O3 misreads `"." + substr` as an overlapping copy.
    std::string name(1, '.');
    name.append(target, 0, keep).append(suffix);
    return name;
}

// Follows symbolic links to the file they name, which may not exist yet.
bool followLinks(std::filesystem::path& path, int& error)
{
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            error = errno;
            return error == ENOENT;
        }
        if (!S_ISLNK(st.st_mode))
            return true;
        if (hops == MaxSymlinkHops) {
            error = ELOOP;
            return false;
        }
        std::error_code ec;
        const std::filesystem::path link = std::filesystem::read_symlink(path, ec);
        if (ec) {
            error = ec.value();
            return false;
        }
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
}

// The errors by which a file system says it has no nameless files.
bool namelessUnsupported(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

} // namespace

AtomicFile::~AtomicFile()
{
    discard();
}

void AtomicFile::useNamedTemporariesForTesting(bool named)
{
    g_namedTemporariesOnly = named;
}

void AtomicFile::useCommitCallsForTesting(CommitCalls calls)
{
    g_commitCalls = std::move(calls);
}

bool AtomicFile::fail(FileError error)
{
    if (!m_error)
        m_error = std::move(error);
    return false;
}

bool AtomicFile::open(const std::filesystem::path& target)
{
    discard();
    m_error = {};
    m_hadTarget = false;
    m_nameless = false;

    std::filesystem::path resolved = target;
    int error = 0;
    // Saving through a symbolic link writes the file it names (creating it) and keeps the link.
    if (!followLinks(resolved, error))
        return fail(FileError::system(error, resolved));
    if (!resolved.has_filename())
        return fail(FileError::system(EISDIR, target));
    m_target = resolved;
    const std::string name = resolved.filename().string();
    std::filesystem::path dir = resolved.parent_path();
    if (dir.empty())
        dir = ".";

    m_dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_dirFd < 0)
        return fail(FileError::system(errno, resolved));

    struct stat existing {};
    if (::fstatat(m_dirFd, name.c_str(), &existing, 0) == 0) {
        // Renaming over a device, FIFO or folder would destroy it; only regular files are replaced.
        if (!S_ISREG(existing.st_mode))
            return fail({FileError::Problem::NotRegularFile, 0, resolved});
        m_hadTarget = true;
        m_ownerUid = existing.st_uid;
        m_ownerGid = existing.st_gid;
        m_mode = existing.st_mode & 07777;
    } else if (errno != ENOENT) {
        return fail(FileError::system(errno, resolved));
    }

    // Mode 0666 lets the kernel apply the umask (and any default ACL) to a new file.
    int fd = -1;
    int openError = EOPNOTSUPP;
    if (!g_namedTemporariesOnly) {
        fd = ::openat(m_dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        openError = errno;
        m_nameless = fd >= 0;
    }
    if (fd < 0 && namelessUnsupported(openError)) {
        SignalsHeld held;
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            const std::string tempName = temporaryName(name);
            fd = ::openat(m_dirFd, tempName.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
            openError = errno;
            if (fd >= 0) {
                m_tempName = tempName;
                m_slot = rememberTemporary(m_dirFd, tempName);
            } else if (openError != EEXIST) {
                break;
            }
        }
    }
    if (fd < 0) {
        if ((openError == EACCES || openError == EPERM) && m_hadTarget &&
            ::faccessat(m_dirFd, name.c_str(), W_OK, AT_EACCESS) == 0)
            return fail({FileError::Problem::FolderNotWritable, 0, resolved});
        return fail(FileError::system(openError, resolved));
    }
    m_fd = fd;

    if (m_hadTarget) {
        struct stat mine {};
        if (::fstat(m_fd, &mine) != 0)
            return fail(FileError::system(errno, resolved));
        // Owner first: changing it clears set-user-ID bits, which the mode then restores.
        if (mine.st_uid != m_ownerUid || mine.st_gid != m_ownerGid) {
            if (::fchown(m_fd, m_ownerUid, m_ownerGid) != 0) {
                if (errno != EPERM)
                    return fail(FileError::system(errno, resolved));
                // Not allowed to give the file away: keep at least its group where we may.
                if (mine.st_gid != m_ownerGid && ::fchown(m_fd, uid_t(-1), m_ownerGid) != 0 &&
                    errno != EPERM)
                    return fail(FileError::system(errno, resolved));
            }
        }
        if (::fchmod(m_fd, m_mode) != 0)
            return fail(FileError::system(errno, resolved));
    }
    m_buffer.reserve(WriteBufferSize);
    return true;
}

bool AtomicFile::flush()
{
    if (m_fd < 0 || m_error)
        return false;
    if (!m_buffer.empty()) {
        const int error = writeAll(m_fd, m_buffer.data(), m_buffer.size());
        m_buffer.clear();
        if (error != 0)
            return fail(FileError::system(error, m_target));
    }
    return true;
}

bool AtomicFile::copyFrom(int fd, std::uint64_t offset, std::uint64_t length)
{
    if (!flush())
        return false;
    auto in = static_cast<off_t>(offset);
    while (length > 0) {
        const ssize_t n = ::copy_file_range(fd, &in, m_fd, nullptr, length, 0);
        if (n > 0) {
            length -= std::uint64_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            return fail({FileError::Problem::Shrunk, 0, m_target});
        // Kernels or file systems without in-kernel copies between these files: read and write.
        std::vector<char> buffer(
            static_cast<std::size_t>(std::min<std::uint64_t>(length, WriteBufferSize)));
        while (length > 0) {
            const auto piece =
                static_cast<std::size_t>(std::min<std::uint64_t>(length, buffer.size()));
            const ReadResult got = readFully(fd, buffer.data(), piece, std::uint64_t(in));
            if (got.error != 0)
                return fail(FileError::system(got.error, m_target));
            if (got.bytes == 0)
                return fail({FileError::Problem::Shrunk, 0, m_target});
            if (const int error = writeAll(m_fd, buffer.data(), got.bytes); error != 0)
                return fail(FileError::system(error, m_target));
            in += off_t(got.bytes);
            length -= got.bytes;
        }
    }
    return true;
}

bool AtomicFile::write(const void* data, std::size_t length)
{
    if (m_fd < 0 || m_error)
        return false;
    const char* bytes = static_cast<const char*>(data);
    if (m_buffer.size() + length <= WriteBufferSize) {
        m_buffer.append(bytes, length);
        return true;
    }
    // Large pieces go straight to the file rather than through the buffer.
    if (!flush())
        return false;
    if (length >= WriteBufferSize) {
        const int error = writeAll(m_fd, bytes, length);
        if (error != 0)
            return fail(FileError::system(error, m_target));
        return true;
    }
    m_buffer.append(bytes, length);
    return true;
}

bool AtomicFile::giveName()
{
    const std::string name = m_target.filename().string();
    char procPath[64];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", m_fd);
    // No signal may come between the name appearing and its being remembered for removal.
    SignalsHeld held;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string tempName = temporaryName(name);
        int rc = ::linkat(AT_FDCWD, procPath, m_dirFd, tempName.c_str(), AT_SYMLINK_FOLLOW);
        // Without /proc the file can still be linked by its descriptor where the process may.
        if (rc != 0 && errno == ENOENT)
            rc = ::linkat(m_fd, "", m_dirFd, tempName.c_str(), AT_EMPTY_PATH);
        if (rc == 0) {
            m_tempName = tempName;
            m_slot = rememberTemporary(m_dirFd, tempName);
            return true;
        }
        if (errno != EEXIST)
            return fail(FileError::system(errno, m_target));
    }
    return fail(FileError::system(EEXIST, m_target));
}

void AtomicFile::forgetName()
{
    forgetTemporary(m_slot);
    m_slot = -1;
    m_tempName.clear();
}

bool AtomicFile::prepare()
{
    if (!flush())
        return false;
    if (::fsync(m_fd) != 0)
        return fail(FileError::system(errno, m_target));
    if (m_nameless && m_tempName.empty() && !giveName())
        return false;
    const int fd = m_fd;
    m_fd = -1;
    // Network file systems may report a failed write only here.
    if (::close(fd) != 0)
        return fail(FileError::system(errno, m_target));
    return true;
}

bool AtomicFile::commit()
{
    AtomicFile* self = this;
    return commitAll({&self, 1});
}

bool AtomicFile::commitAll(std::span<AtomicFile* const> files, AtomicFile** failed)
{
    const auto failWith = [&](AtomicFile* file) {
        if (failed != nullptr)
            *failed = file;
        for (AtomicFile* f : files)
            f->discard();
        return false;
    };
    for (AtomicFile* file : files) {
        file->m_warning = {};
        if (file->m_fd < 0 || file->m_error || !file->prepare())
            return failWith(file);
    }

    // From here on every file has a name in its folder; put them in place one after another.
    SignalsHeld held;
    enum class Done { Nothing, Renamed, Exchanged, MovedAside };
    std::vector<Done> done(files.size(), Done::Nothing);
    // Old targets moved aside where the file system cannot swap two names.
    std::vector<std::string> aside(files.size());
    const auto undo = [&](std::size_t count) {
        for (std::size_t j = count; j-- > 0;) {
            AtomicFile& f = *files[j];
            const std::string name = f.m_target.filename().string();
            if (done[j] == Done::Exchanged)
                exchangeNames(f.m_dirFd, f.m_tempName.c_str(), name.c_str());
            else if (done[j] == Done::Renamed)
                renameName(f.m_dirFd, name.c_str(), f.m_tempName.c_str());
            else if (done[j] == Done::MovedAside &&
                     renameName(f.m_dirFd, aside[j].c_str(), name.c_str()) == 0)
                aside[j].clear(); // the old file is back and the new one gone with its name
        }
    };
    const auto failAt = [&](std::size_t i, int error) {
        AtomicFile& f = *files[i];
        f.fail(FileError::system(error, f.m_target));
        undo(i);
        return failWith(&f);
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        AtomicFile& f = *files[i];
        const std::string name = f.m_target.filename().string();
        // With several files an existing target is swapped with its replacement, so the old file
        // stays at hand under the temporary name until all are in place.
        if (files.size() > 1 && f.m_hadTarget) {
            if (exchangeNames(f.m_dirFd, f.m_tempName.c_str(), name.c_str()) == 0) {
                done[i] = Done::Exchanged;
                continue;
            }
            if (!namelessUnsupported(errno) && errno != ENOSYS)
                return failAt(i, errno);
            // No swapping here: the old file moves to a hidden name of its own first, so it can
            // come back if a later file fails.
            int error = EEXIST;
            for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
                const std::string backup = temporaryName(name);
                struct stat st {};
                if (::fstatat(f.m_dirFd, backup.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                    continue;
                error = renameName(f.m_dirFd, name.c_str(), backup.c_str()) == 0 ? 0 : errno;
                if (error == 0)
                    aside[i] = backup;
            }
            if (error != 0)
                return failAt(i, error);
            if (renameName(f.m_dirFd, f.m_tempName.c_str(), name.c_str()) != 0) {
                const int renameError = errno;
                renameName(f.m_dirFd, aside[i].c_str(), name.c_str());
                aside[i].clear();
                return failAt(i, renameError);
            }
            done[i] = Done::MovedAside;
            continue;
        }
        if (renameName(f.m_dirFd, f.m_tempName.c_str(), name.c_str()) != 0)
            return failAt(i, errno);
        done[i] = Done::Renamed;
    }

    for (std::size_t i = 0; i < files.size(); ++i) {
        AtomicFile& f = *files[i];
        if (done[i] == Done::Exchanged)
            ::unlinkat(f.m_dirFd, f.m_tempName.c_str(), 0); // the old file
        else if (done[i] == Done::MovedAside)
            ::unlinkat(f.m_dirFd, aside[i].c_str(), 0);
        f.forgetName();
        // Make the renames themselves durable; file systems that cannot sync a folder say EINVAL.
        // The file is in place either way, so a failure here is a warning, not a failed write.
        if (syncFolder(f.m_dirFd) != 0 && errno != EINVAL)
            f.m_warning = FileError::system(errno, f.m_target.parent_path());
        f.discard();
    }
    return true;
}

void AtomicFile::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_tempName.empty()) {
        ::unlinkat(m_dirFd, m_tempName.c_str(), 0);
        forgetName();
    }
    if (m_dirFd >= 0) {
        ::close(m_dirFd);
        m_dirFd = -1;
    }
    m_nameless = false;
    m_buffer.clear();
}

} // namespace kestrom
