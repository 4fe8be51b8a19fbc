// Large arrays on huge pages. Arrays of hundreds of megabytes that are first
// touched in one sweep and then read in scattered order (fans and rings of
// scattered vertices, hashed lookups, block rows) pay a page fault per 4 KiB
// page on first touch and miss the address translation caches on nearly every
// later read; on 2 MiB pages both nearly vanish.
//
// Also: blocks in a mapping of their own, for the large work arrays of one
// request. The server's heap keeps every page it ever held (so that uploads
// reuse them); a work array mapped apart is given back to the system when
// freed instead of staying in the process beside the next upload.
#pragma once

#include <sys/mman.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <vector>

#include "base/ParallelParts.h"

namespace orvex {

constexpr std::size_t kHugePageBytes = std::size_t{1} << 21;

// Asks the kernel to back the whole 2 MiB pages inside [p, p + bytes) with
// huge pages (honoured where transparent huge pages are enabled on request;
// ignored elsewhere). Only a hint: nothing stored changes.
inline void AdviseWholeHugePages(const void* p, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHuge = kHugePageBytes;
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kHuge - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

// The same for an array, leaving regions under 4 MiB alone.
inline void AdviseHugePages(const void* p, std::size_t bytes) {
    if (p == nullptr || bytes < 2 * kHugePageBytes) return;
    AdviseWholeHugePages(p, bytes);
}

// A private anonymous mapping of `size` bytes (a multiple of the huge page)
// that starts on a huge page, with `prot` and the further `flags`: one huge
// page more is mapped and the ends beyond the aligned block given back. Null
// when the system refuses it. Nothing is advised.
inline void* MapAlignedToHugePage(std::size_t size, int prot, int flags) {
    const std::size_t span = size + kHugePageBytes;
    void* p = mmap(nullptr, span, prot, MAP_PRIVATE | MAP_ANONYMOUS | flags, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    char* raw = static_cast<char*>(p);
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(raw);
    char* aligned = raw + (((at + kHugePageBytes - 1) & ~(kHugePageBytes - 1)) - at);
    if (aligned > raw) munmap(raw, static_cast<std::size_t>(aligned - raw));
    char* end = aligned + size;
    if (end < raw + span) munmap(end, static_cast<std::size_t>(raw + span - end));
    return aligned;
}

// Gives v room for n elements on fresh memory advised as above, moving what
// it holds there; nothing when it has the room already. Call before the
// elements are first written: pages touched before the advice stay small.
template <class T, class Allocator>
void ReserveOnHugePages(std::vector<T, Allocator>& v, std::size_t n) {
    if (n <= v.capacity()) return;
    std::vector<T, Allocator> room(v.get_allocator());
    room.reserve(n);
    AdviseHugePages(room.data(), n * sizeof(T));
    room.insert(room.end(), std::make_move_iterator(v.begin()), std::make_move_iterator(v.end()));
    v.swap(room);
}

// Faults in the pages of [p, p + bytes) for writing, in parts of whole huge
// pages on the threads of ParallelParts.h, leaving what they hold as it
// was: the first write to a fresh page costs several times the write
// itself here (the page is zeroed, and on a virtual machine often taken
// from the host), and on one thread a large array's value-initialisation
// is mostly that. Regions under 4 MiB are left alone. Nothing else may
// write the region meanwhile (where the system cannot populate on request,
// a byte of each page in it is read and written back).
inline void PopulateOnThreads(void* p, std::size_t bytes) {
    if (p == nullptr || bytes < 2 * kHugePageBytes) return;
    constexpr std::uintptr_t kPage = 4096;
    const std::uintptr_t from = reinterpret_cast<std::uintptr_t>(p) & ~(kPage - 1);
    const std::uintptr_t to = reinterpret_cast<std::uintptr_t>(p) + bytes;
    const std::uintptr_t firstHuge = (from + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    const long long huge = static_cast<long long>((to - firstHuge) / kHugePageBytes);
    // Part k covers huge pages begin .. end - 1 counted from firstHuge; the
    // first part starts at `from`, the last ends at `to`. Several parts a
    // thread: a fresh page's cost varies with the host's state, and a thread
    // whose pages come cheaper takes the parts left.
    const int parts = BalancedPartsFor(huge, 1);
    RunParts(parts, static_cast<int>(huge), [&](int part, int begin, int end) {
        const std::uintptr_t a = part == 0 ? from : firstHuge + begin * kHugePageBytes;
        const std::uintptr_t b = part == parts - 1 ? to : firstHuge + end * kHugePageBytes;
        if (b <= a) return;
#ifdef MADV_POPULATE_WRITE
        if (madvise(reinterpret_cast<void*>(a), b - a, MADV_POPULATE_WRITE) == 0) return;
        if (errno != EINVAL) return;  // out of memory: the writes fault as before
#endif
        const std::uintptr_t own = reinterpret_cast<std::uintptr_t>(p);
        for (std::uintptr_t at = a; at < b; at += kPage) {
            volatile char* c = reinterpret_cast<volatile char*>(at < own ? own : at);
            *c = *c;
        }
    });
}

// v.assign(n, value) on fresh memory advised as ReserveOnHugePages does,
// its pages faulted on threads first (PopulateOnThreads), where v lacks the
// room.
template <class T, class Allocator>
void AssignOnHugePages(std::vector<T, Allocator>& v, std::size_t n,
                       const typename std::vector<T, Allocator>::value_type& value) {
    if (n > v.capacity()) {
        ReserveOnHugePages(v, n);
        PopulateOnThreads(v.data(), n * sizeof(T));
    }
    v.assign(n, value);
}

namespace detail {

constexpr std::size_t kHugePage = kHugePageBytes;

// What MapPages maps for `bytes`: whole huge pages from one huge page up.
inline std::size_t MappedBytes(std::size_t bytes) {
    return bytes < kHugePage ? bytes : (bytes + kHugePage - 1) & ~(kHugePage - 1);
}

}  // namespace detail

// `bytes` of fresh zeroed pages in a mapping of their own; throws
// std::bad_alloc when the system has none. Give them back with
// UnmapPages(p, bytes). From 2 MiB up the block is whole huge pages, aligned
// and advised as above: fresh 4 KiB pages cost a fault each, about fifty
// times what the same bytes cost on huge pages here.
inline void* MapPages(std::size_t bytes) {
    if (bytes == 0) return nullptr;
    if (bytes < kHugePageBytes) {
        void* raw =
            mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) throw std::bad_alloc();
        return raw;
    }
    const std::size_t size = detail::MappedBytes(bytes);
    void* at = MapAlignedToHugePage(size, PROT_READ | PROT_WRITE, 0);
    if (at == nullptr) throw std::bad_alloc();
    AdviseWholeHugePages(at, size);
    return at;
}

inline void UnmapPages(void* p, std::size_t bytes) {
    if (p != nullptr && bytes != 0) munmap(p, detail::MappedBytes(bytes));
}

}  // namespace orvex
