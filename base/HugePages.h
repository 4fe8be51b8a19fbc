// Large arrays on huge pages. Arrays of hundreds of megabytes that are first
// touched in one sweep and then read in scattered order (fans and rings of
// scattered vertices, hashed lookups, block rows) pay a page fault per 4 KiB
// page on first touch and miss the address translation caches on nearly every
// later read; on 2 MiB pages both nearly vanish.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace orvex {

// Asks the kernel to back the whole 2 MiB pages inside [p, p + bytes) with
// huge pages (honoured where transparent huge pages are enabled on request;
// ignored elsewhere). Only a hint: nothing stored changes. Regions under
// 4 MiB are left alone.
inline void AdviseHugePages(const void* p, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHuge = std::uintptr_t{1} << 21;
    if (p == nullptr || bytes < 2 * kHuge) return;
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kHuge - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

// Gives v room for n elements on fresh memory advised as above, moving what
// it holds there; nothing when it has the room already. Call before the
// elements are first written: pages touched before the advice stay small.
template <class T>
void ReserveOnHugePages(std::vector<T>& v, std::size_t n) {
    if (n <= v.capacity()) return;
    std::vector<T> room;
    room.reserve(n);
    AdviseHugePages(room.data(), n * sizeof(T));
    room.insert(room.end(), std::make_move_iterator(v.begin()), std::make_move_iterator(v.end()));
    v.swap(room);
}

}  // namespace orvex
