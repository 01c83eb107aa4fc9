/*
 * POSIX helpers for reading regular files and for replacing a file all at once. The readers open
 * through OpenRegularFile, which refuses anything but a regular file, and they retry calls
 * interrupted by signals. AtomicFile is used as open, any number of writes, then commit or
 * discard. Writes collect in a buffer of up to WriteBufferSize bytes. commit syncs the temporary
 * file and renames it over the target, and discard or the destructor removes the temporary when no
 * commit happened.
 */
#include "core/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace kestrom {

namespace {

constexpr std::size_t WriteBufferSize = 1024 * 1024;
constexpr std::size_t ReadChunkSize = 1024 * 1024;

bool writeAll(int fd, const char* data, std::size_t length)
{
    // write may take fewer bytes than asked, so the loop advances past what it took. EINTR is
    // retried, and any other error fails.
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

int OpenRegularFile(const std::filesystem::path& path)
{
    // O_NONBLOCK keeps a FIFO from holding the open; such files are refused right after.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat st {};
    // The descriptor is closed on refusal, so the caller only ever sees -1.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::size_t ReadAt(int fd, void* buffer, std::size_t length, std::uint64_t offset)
{
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < length) {
        // pread leaves the file offset alone, so the loop keeps its own position. End of file (0)
        // or an error ends the loop early with the count so far.
        const ssize_t n = ::pread(fd, out + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

bool ReadFileChunks(const std::filesystem::path& path,
                    const std::function<void(const std::uint8_t*, std::size_t)>& sink)
{
    const int fd = OpenRegularFile(path);
    if (fd < 0)
        return false;
    std::vector<std::uint8_t> buffer(ReadChunkSize);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        // An error still ends the loop, but ok stays false, so the caller knows the chunks were
        // incomplete.
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        sink(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ok;
}

bool ReadWholeFile(const std::filesystem::path& path, std::string& text)
{
    text.clear();
    return ReadFileChunks(path, [&](const std::uint8_t* p, std::size_t n) {
        text.append(reinterpret_cast<const char*>(p), n);
    });
}

AtomicFile::~AtomicFile()
{
    discard();
}

bool AtomicFile::open(const std::filesystem::path& target)
{
    discard();
    m_failed = false;
    std::filesystem::path resolved = target;
    struct stat link {};
    // Saving through a symbolic link replaces the file it points at, not the link.
    if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        std::error_code ec;
        resolved = std::filesystem::weakly_canonical(target, ec);
        if (ec)
            return false;
    }
    if (resolved.empty() || !resolved.has_filename())
        return false;

    mode_t mode = 0666;
    struct stat st {};
    if (::stat(resolved.c_str(), &st) == 0) {
        // Renaming over a device, FIFO or folder would destroy it; only regular files are replaced.
        if (!S_ISREG(st.st_mode))
            return false;
        // An existing file's permission bits, including setuid, setgid and sticky, carry over to
        // the replacement.
        mode = st.st_mode & 07777;
    } else {
        // umask can only be read by setting it, so it is restored at once. A new file gets 0666
        // less the mask, for example 0644 under 022.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }

    std::filesystem::path dir = resolved.parent_path();
    if (dir.empty())
        dir = ".";
    // The temporary sits in the target's folder, so the rename stays within one filesystem, where
    // it replaces the target in one step.
    std::string name = ".";
    name += resolved.filename().string();
    name += ".XXXXXX";
    std::string pattern = (dir / name).string();
    // mkstemp creates the file with mode 0600, so the chosen mode is applied afterwards.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return false;
    ::fchmod(fd, mode);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    m_fd = fd;
    m_target = resolved;
    m_temp = pattern;
    m_buffer.reserve(WriteBufferSize);
    return true;
}

bool AtomicFile::flush()
{
    if (m_fd < 0 || m_failed)
        return false;
    if (!m_buffer.empty()) {
        if (!writeAll(m_fd, m_buffer.data(), m_buffer.size()))
            m_failed = true;
        m_buffer.clear();
    }
    return !m_failed;
}

bool AtomicFile::write(const void* data, std::size_t length)
{
    if (m_fd < 0 || m_failed)
        return false;
    const char* bytes = static_cast<const char*>(data);
    // With 900 KiB buffered, a 100 KiB piece fits. A 300 KiB piece flushes the buffer and is then
    // buffered. A piece of 1 MiB or more is written straight through after the flush.
    if (m_buffer.size() + length <= WriteBufferSize) {
        m_buffer.append(bytes, length);
        return true;
    }
    // Large pieces go straight to the file rather than through the buffer.
    if (!flush())
        return false;
    if (length >= WriteBufferSize) {
        if (!writeAll(m_fd, bytes, length))
            m_failed = true;
        return !m_failed;
    }
    m_buffer.append(bytes, length);
    return true;
}

bool AtomicFile::commit()
{
    // The data is synced before the rename, so the target name never shows contents that are not
    // yet on disk.
    if (!flush() || ::fsync(m_fd) != 0) {
        discard();
        return false;
    }
    if (::close(m_fd) != 0) {
        // m_fd is cleared first so that discard does not close the descriptor a second time.
        m_fd = -1;
        discard();
        return false;
    }
    m_fd = -1;
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0) {
        discard();
        return false;
    }
    // Clearing m_temp keeps discard and the destructor from unlinking the temporary name after it
    // was renamed.
    m_temp.clear();
    // Make the rename itself durable.
    std::filesystem::path dir = m_target.parent_path();
    if (dir.empty())
        dir = ".";
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

void AtomicFile::discard()
{
    // Each step checks its own field, so calling discard again, or after commit, does nothing
    // more.
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temp.empty()) {
        ::unlink(m_temp.c_str());
        m_temp.clear();
    }
    m_buffer.clear();
}

} // namespace kestrom
