/*
 * Maps anonymous, zero-filled memory in whole 2 MiB units that start on a 2 MiB boundary, and
 * advises the kernel to back it with huge pages.
 */
#include "core/util/large_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace kestrom {

namespace {

constexpr std::size_t LargePage = 2 * 1024 * 1024;

std::size_t roundUp(std::size_t bytes)
{
    return (bytes + LargePage - 1) / LargePage * LargePage;
}

} // namespace

void* allocateLargePages(std::size_t bytes)
{
    const std::size_t size = roundUp(bytes);
    // Map one large page more than needed, then trim both ends so the block starts on a boundary.
    void* raw =
        mmap(nullptr, size + LargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    // Example: a start 4096 bytes past a boundary trims 2 MiB minus 4096 at the head and 4096 at
    // the tail.
    const std::uintptr_t aligned = (start + LargePage - 1) / LargePage * LargePage;
    if (aligned > start)
        munmap(raw, aligned - start);
    const std::uintptr_t end = start + size + LargePage;
    if (end > aligned + size)
        munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
    void* block = reinterpret_cast<void*>(aligned);
    madvise(block, size, MADV_HUGEPAGE);
    return block;
}

void freeLargePages(void* pointer, std::size_t bytes)
{
    // bytes must match the allocation so that roundUp gives the same length that was kept mapped.
    munmap(pointer, roundUp(bytes));
}

} // namespace kestrom
