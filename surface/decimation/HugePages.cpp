/*
 * Shrinks a byte range to its 2 MiB-aligned interior for madvise and ignores the result; without
 * MADV_HUGEPAGE it does nothing.
 */
#include "surface/decimation/HugePages.h"

#include <sys/mman.h>

#include <cstdint>

namespace orvex {

void AdviseHugePages(const void* p, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHuge = std::uintptr_t{1} << 21;
    if (p == nullptr || bytes < 2 * kHuge) return;
    // The start rounds up and the end down, so memory outside the range is never advised: start
    // 0x300000 becomes 0x400000.
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kHuge - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

}  // namespace orvex
