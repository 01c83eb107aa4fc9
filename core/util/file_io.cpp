#include "core/util/file_io.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/text/messages.h"

namespace kestrom {

namespace {

constexpr std::size_t WriteBufferSize = 1024 * 1024;
constexpr std::size_t ReadChunkSize = 1024 * 1024;
constexpr int MaxSymlinkHops = 40;

std::atomic<bool> g_namedTemporariesOnly{false};

// ---- Temporary files removed on SIGINT, SIGTERM and SIGHUP ----------------------------------

// A slot is free (0), being filled or emptied (1), or names a live temporary file (2). The
// handler only reads slots in state 2, so it never sees half-written names.
struct CleanupSlot {
    std::atomic<int> state{0};
    int dirFd = -1;
    char name[NAME_MAX + 1] = {};
};

constexpr int CleanupSlotCount = 64;
CleanupSlot g_cleanup[CleanupSlotCount];
constexpr int CleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[std::size(CleanupSignals)];
std::once_flag g_handlersInstalled;

void removeTemporariesOnSignal(int sig, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    for (CleanupSlot& slot : g_cleanup)
        if (slot.state.load(std::memory_order_acquire) == 2)
            ::unlinkat(slot.dirFd, slot.name, 0);
    for (std::size_t i = 0; i < std::size(CleanupSignals); ++i) {
        if (CleanupSignals[i] != sig)
            continue;
        const struct sigaction& previous = g_previous[i];
        if (previous.sa_flags & SA_SIGINFO) {
            previous.sa_sigaction(sig, info, context);
        } else if (previous.sa_handler == SIG_DFL) {
            // Die of the signal as the process would have without us; it is delivered on return.
            ::signal(sig, SIG_DFL);
            ::raise(sig);
        } else if (previous.sa_handler != SIG_IGN) {
            previous.sa_handler(sig);
        }
    }
    errno = savedErrno;
}

void installCleanupHandlers()
{
    for (std::size_t i = 0; i < std::size(CleanupSignals); ++i) {
        struct sigaction current {};
        if (::sigaction(CleanupSignals[i], nullptr, &current) != 0)
            continue;
        // A signal the process ignores (nohup's SIGHUP) stays ignored.
        if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN)
            continue;
        g_previous[i] = current;
        struct sigaction ours {};
        ours.sa_sigaction = removeTemporariesOnSignal;
        ours.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&ours.sa_mask);
        ::sigaction(CleanupSignals[i], &ours, nullptr);
    }
}

int rememberTemporary(int dirFd, const std::string& name)
{
    std::call_once(g_handlersInstalled, installCleanupHandlers);
    if (name.size() > NAME_MAX)
        return -1;
    for (int i = 0; i < CleanupSlotCount; ++i) {
        CleanupSlot& slot = g_cleanup[i];
        int expected = 0;
        if (!slot.state.compare_exchange_strong(expected, 1, std::memory_order_acquire))
            continue;
        slot.dirFd = dirFd;
        std::memcpy(slot.name, name.c_str(), name.size() + 1);
        slot.state.store(2, std::memory_order_release);
        return i;
    }
    return -1; // more files at once than slots: still removed on failure, only not on a signal
}

void forgetTemporary(int slot)
{
    if (slot < 0)
        return;
    g_cleanup[slot].state.store(1, std::memory_order_release);
    g_cleanup[slot].state.store(0, std::memory_order_release);
}

// Keeps SIGINT, SIGTERM and SIGHUP waiting while several files are put in place, so a signal
// cannot leave a mixed set; they are handled as soon as the guard ends.
class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : CleanupSignals)
            sigaddset(&set, sig);
        ::pthread_sigmask(SIG_BLOCK, &set, &m_saved);
    }
    ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &m_saved, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t m_saved{};
};

// ---- Helpers ---------------------------------------------------------------------------------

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
    while (keep > 0 && keep < target.size() && (static_cast<unsigned char>(target[keep]) & 0xC0) == 0x80)
        --keep;
    std::uint64_t random = 0;
    if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random) {
        static std::atomic<std::uint64_t> counter{0};
        random = (std::uint64_t(::getpid()) << 32) ^ ++counter ^ reinterpret_cast<std::uintptr_t>(&random);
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

// ---- FileError -------------------------------------------------------------------------------

std::string FileError::reason() const
{
    switch (problem) {
    case Problem::None:
        return {};
    case Problem::System:
        return std::system_category().message(code);
    case Problem::NotRegularFile:
        return std::string(msg::NotRegularFile);
    case Problem::FolderNotWritable:
        return std::string(msg::FolderNotWritable);
    case Problem::SizeUnknownTooLarge:
        return msg::unsizedFileTooLarge(MaxUnsizedRead);
    case Problem::TooLarge:
        return std::string(msg::FileTooLarge);
    case Problem::Shrunk:
        return std::string(msg::FileShrunk);
    case Problem::Empty:
        return std::string(msg::FileEmpty);
    }
    return {};
}

std::string FileError::message(std::string_view what) const
{
    return msg::fileFailed(what, path.string(), reason());
}

// ---- Reading ---------------------------------------------------------------------------------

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
    m_size = static_cast<std::uint64_t>(st.st_size);
}

InputFile::~InputFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

ReadResult ReadFully(int fd, void* buffer, std::size_t length, std::uint64_t offset)
{
    ReadResult result;
    constexpr std::uint64_t MaxOffset = std::numeric_limits<off_t>::max();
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
        const ReadResult got = ReadFully(fd, buffer + at, want, offset + at);
        total.bytes += got.bytes;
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

ReadResult ReadFullyInParallel(int fd, void* buffer, std::size_t length, std::uint64_t offset,
                               std::size_t grain, const ReadPieceSink& onPiece)
{
    grain = std::max<std::size_t>(grain, 1);
    // About 1 MiB a piece: it stays in the cache between the read and the work on it.
    const std::size_t pieceBytes = std::max<std::size_t>(1, (1024 * 1024) / grain) * grain;
    char* const bytes = static_cast<char*>(buffer);
    // Below this a second thread costs more than it saves.
    constexpr std::size_t ParallelBytes = 8 * 1024 * 1024;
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
    thread.join();
    if (first.bytes < half)
        return first; // an error or the end of the file before the second half
    return {half + second.bytes, second.error};
}

FileError ReadFileChunks(const std::filesystem::path& path,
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

    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(ReadChunkSize, want + 1)));
    std::uint64_t done = 0;
    for (;;) {
        // A file without a size is read in whole pieces (some /proc files take no odd lengths)
        // until it ends or passes the cap.
        const std::uint64_t room = sized ? want - done : buffer.size();
        if (room == 0)
            break;
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(room, buffer.size()));
        const ssize_t n = ::read(file.fd(), buffer.data(), piece);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return FileError::system(errno, path);
        }
        if (n == 0)
            break;
        if (!sized && done + static_cast<std::uint64_t>(n) > want) {
            const auto problem = unsizedCap < MaxUnsizedRead ? FileError::Problem::TooLarge
                                                             : FileError::Problem::SizeUnknownTooLarge;
            return {problem, 0, path};
        }
        done += static_cast<std::uint64_t>(n);
        if (!sink(buffer.data(), static_cast<std::size_t>(n)))
            return {};
    }
    if (sized && done < want)
        return {FileError::Problem::Shrunk, 0, path};
    return {};
}

// ---- Writing ---------------------------------------------------------------------------------

AtomicFile::~AtomicFile()
{
    discard();
}

void AtomicFile::useNamedTemporariesForTesting(bool named)
{
    g_namedTemporariesOnly = named;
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
            fd = ::openat(m_dirFd, tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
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
            const ReadResult got = ReadFully(fd, buffer.data(), piece, std::uint64_t(in));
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
    for (AtomicFile* file : files)
        if (file->m_fd < 0 || file->m_error || !file->prepare())
            return failWith(file);

    // From here on every file has a name in its folder; put them in place one after another.
    SignalsHeld held;
    enum class Done { Nothing, Renamed, Exchanged };
    std::vector<Done> done(files.size(), Done::Nothing);
    const auto undo = [&](std::size_t count) {
        for (std::size_t j = count; j-- > 0;) {
            AtomicFile& f = *files[j];
            const std::string name = f.m_target.filename().string();
            if (done[j] == Done::Exchanged)
                ::renameat2(f.m_dirFd, f.m_tempName.c_str(), f.m_dirFd, name.c_str(), RENAME_EXCHANGE);
            else if (done[j] == Done::Renamed)
                ::renameat(f.m_dirFd, name.c_str(), f.m_dirFd, f.m_tempName.c_str());
        }
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        AtomicFile& f = *files[i];
        const std::string name = f.m_target.filename().string();
        // With several files an existing target is swapped with its replacement, so the old file
        // stays at hand under the temporary name until all are in place.
        if (files.size() > 1 && f.m_hadTarget) {
            if (::renameat2(f.m_dirFd, f.m_tempName.c_str(), f.m_dirFd, name.c_str(), RENAME_EXCHANGE) == 0) {
                done[i] = Done::Exchanged;
                continue;
            }
            if (!namelessUnsupported(errno) && errno != ENOSYS) {
                f.fail(FileError::system(errno, f.m_target));
                undo(i);
                return failWith(&f);
            }
        }
        if (::renameat(f.m_dirFd, f.m_tempName.c_str(), f.m_dirFd, name.c_str()) != 0) {
            f.fail(FileError::system(errno, f.m_target));
            undo(i);
            return failWith(&f);
        }
        done[i] = Done::Renamed;
    }

    bool ok = true;
    for (std::size_t i = 0; i < files.size(); ++i) {
        AtomicFile& f = *files[i];
        if (done[i] == Done::Exchanged)
            ::unlinkat(f.m_dirFd, f.m_tempName.c_str(), 0); // the old file
        f.forgetName();
        // Make the renames themselves durable; file systems that cannot sync a folder say EINVAL.
        if (::fsync(f.m_dirFd) != 0 && errno != EINVAL && ok) {
            ok = f.fail(FileError::system(errno, f.m_target.parent_path()));
            if (failed != nullptr)
                *failed = &f;
        }
        f.discard();
    }
    return ok;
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
