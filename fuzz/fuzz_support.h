#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kestrom::fuzz {

// A file in memory that the loader opens by path like any other (/proc/self/fd/N).
class MemoryFile {
  public:
    MemoryFile() : m_fd(::memfd_create("kestrom-fuzz", MFD_CLOEXEC))
    {
        if (m_fd < 0)
            std::abort();
        m_path = "/proc/self/fd/" + std::to_string(m_fd);
    }
    ~MemoryFile() { ::close(m_fd); }

    const std::filesystem::path& replace(const std::uint8_t* data, std::size_t size)
    {
        if (::ftruncate(m_fd, 0) != 0 ||
            ::pwrite(m_fd, data, size, 0) != static_cast<ssize_t>(size))
            std::abort();
        return m_path;
    }

  private:
    int m_fd;
    std::filesystem::path m_path;
};

// Stops the run the way libFuzzer reports a crash, with a reason.
[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

} // namespace kestrom::fuzz
