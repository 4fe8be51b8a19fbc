// Large zero-filled memory mapped directly from the system, aligned to and
// offered for 2 MB pages. A store of hundreds of megabytes that is read at
// random then takes a few page faults instead of one per 4 kB page, and its
// accesses miss the address translation far less often. Pages become
// resident as they are first written.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace zy {

constexpr size_t kLargePage = size_t(2) << 20;

// bytes rounded up to whole large pages.
inline size_t largeMemoryBytes(size_t bytes) {
    return (bytes + kLargePage - 1) & ~(kLargePage - 1);
}

// largeMemoryBytes(bytes) of zeroed memory aligned to a large page; null
// when the system refuses the mapping.
inline void* mapLargeMemory(size_t bytes) {
    const size_t size = largeMemoryBytes(bytes);
    const size_t span = size + kLargePage;
    void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    char* raw = static_cast<char*>(p);
    const uintptr_t at = reinterpret_cast<uintptr_t>(raw);
    char* aligned = raw + (((at + kLargePage - 1) & ~(kLargePage - 1)) - at);
    if (aligned > raw) munmap(raw, static_cast<size_t>(aligned - raw));
    char* end = aligned + size;
    if (end < raw + span) munmap(end, static_cast<size_t>(raw + span - end));
#ifdef MADV_HUGEPAGE
    madvise(aligned, size, MADV_HUGEPAGE);
#endif
    return aligned;
}

// Releases memory of mapLargeMemory(bytes).
inline void unmapLargeMemory(void* p, size_t bytes) {
    if (p) munmap(p, largeMemoryBytes(bytes));
}

}  // namespace zy
