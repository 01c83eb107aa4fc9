#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace kestrom {

// Reserves `bytes` (rounded up to whole 2 MiB pages) of zeroed memory that the system may back with
// large pages, and gives it back. Faulting memory in page by page is costly when tables of tens of
// thousands of blocks are built from scratch; large pages cut the number of faults 512-fold.
void* allocateLargePages(std::size_t bytes);
void freeLargePages(void* pointer, std::size_t bytes);

// A standard allocator that takes big allocations from allocateLargePages.
template <class T> struct LargePageAllocator {
    using value_type = T;
    static constexpr std::size_t Threshold = 64 * 1024;

    LargePageAllocator() = default;
    template <class U> LargePageAllocator(const LargePageAllocator<U>&) noexcept {}

    T* allocate(std::size_t n)
    {
        if (n * sizeof(T) < Threshold)
            return std::allocator<T>().allocate(n);
        return static_cast<T*>(allocateLargePages(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept
    {
        if (n * sizeof(T) < Threshold)
            std::allocator<T>().deallocate(p, n);
        else
            freeLargePages(p, n * sizeof(T));
    }
    template <class U> bool operator==(const LargePageAllocator<U>&) const noexcept { return true; }
};

} // namespace kestrom
