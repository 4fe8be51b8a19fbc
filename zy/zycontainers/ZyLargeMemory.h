// Large zero-filled memory mapped directly from the system, aligned to and
// offered for 2 MB pages. A store of hundreds of megabytes that is read at
// random then takes a few page faults instead of one per 4 kB page, and its
// accesses miss the address translation far less often. Pages become
// resident as they are first written.
#pragma once

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>

#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "base/HugePages.h"

namespace zy {

constexpr size_t kLargePage = orvex::kHugePageBytes;

// bytes rounded up to whole large pages.
inline size_t largeMemoryBytes(size_t bytes) {
    return (bytes + kLargePage - 1) & ~(kLargePage - 1);
}

// largeMemoryBytes(bytes) of zeroed memory aligned to a large page; null
// when the system refuses the mapping.
inline void* mapLargeMemory(size_t bytes) {
    const size_t size = largeMemoryBytes(bytes);
    void* aligned = orvex::MapAlignedToHugePage(size, PROT_READ | PROT_WRITE, 0);
    if (aligned) orvex::AdviseWholeHugePages(aligned, size);
    return aligned;
}

// Releases memory of mapLargeMemory(bytes).
inline void unmapLargeMemory(void* p, size_t bytes) {
    if (p) munmap(p, largeMemoryBytes(bytes));
}

// A range of address space reserved without memory, for a store that grows
// in place (ZyBaseArrayList): its first `usable` bytes can be read and
// written, the rest of the `reserved` bytes not yet.
struct AddressRange {
    char* base;
    size_t reserved;
    size_t usable;
};

// bytes rounded up to whole pages, and to whole large pages past the first
// large page (the part of a range offered for large pages).
inline size_t usableBytes(size_t bytes) {
    if (bytes > kLargePage) return largeMemoryBytes(bytes);
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

// Whether the process runs under an address-space limit (RLIMIT_AS).
inline bool addressSpaceLimited() {
    rlimit limit;
    return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

// Address space the process can still make use of: what its RLIMIT_AS leaves
// (the limit less what is mapped now, VmSize), and never more than the
// machine's memory and swap, which no store could fill beyond.
inline size_t addressSpaceHeadroom() {
    size_t room = SIZE_MAX;
    struct sysinfo info;
    if (sysinfo(&info) == 0)
        room = (static_cast<size_t>(info.totalram) + static_cast<size_t>(info.totalswap)) *
               info.mem_unit;
    rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        size_t mappedPages = 0;
        if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
            unsigned long pages = 0;
            if (std::fscanf(f, "%lu", &pages) == 1) mappedPages = pages;
            std::fclose(f);
        }
        const size_t mapped = mappedPages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t left = limit.rlim_cur > mapped ? limit.rlim_cur - mapped : 0;
        if (left < room) room = left;
    }
    return room;
}

// The most address space one growing store reserves, set by the program
// (a server: what one request may add to its memory, since a request that
// needs more is refused before it starts); unbounded until set. A store that
// would grow past it fails as an allocation fails (std::bad_alloc).
inline std::atomic<size_t>& storeReservationCapValue() {
    static std::atomic<size_t> cap{SIZE_MAX};
    return cap;
}
inline void setStoreReservationCap(size_t bytes) { storeReservationCapValue().store(bytes); }
inline size_t storeReservationCap() { return storeReservationCapValue().load(); }

// The reservation for a store that could use up to `wanted` bytes (a
// multiple of the large page): at most the program's cap
// (storeReservationCap, in whole large pages), then halved until it fits
// what the process can use (addressSpaceHeadroom), and under an
// address-space limit until it is at most a quarter of what is left, so that
// one store never takes the room every later allocation needs; at least one
// large page.
inline size_t reservationFor(size_t wanted) {
    const size_t headroom = addressSpaceHeadroom();
    const size_t cap = addressSpaceLimited() ? headroom / 4 : headroom;
    size_t size = wanted;
    size_t programCap = storeReservationCap() & ~(kLargePage - 1);
    if (programCap < kLargePage) programCap = kLargePage;
    if (size > programCap) size = programCap;
    while (size > kLargePage && size > cap) size /= 2;
    return largeMemoryBytes(size);
}

// Ranges given back, kept for the next store: a triangulation made and
// dropped per vertex removal then costs no system call, and one made per
// request finds its pages still mapped instead of faulting every one of them
// in again (a fault costs more than the work on the page), as a heap reuses
// what was freed. Kept memory is bounded in all (kKeepUsable); marking it
// free to the system (MADV_FREE) cost as much as the faults it saves.
// Shared by all threads.
class AddressRangeCache {
public:
    static constexpr int kRanges = 8;
    // At most this much usable memory in all kept ranges together.
    static constexpr size_t kKeepUsable = size_t(64) << 20;

    static AddressRangeCache& instance() {
        // Never destroyed: stores in static objects may give ranges back
        // during the program's exit.
        static AddressRangeCache* cache = new AddressRangeCache;
        return *cache;
    }
    // The range kept last of that size (ranges are kept oldest first).
    bool take(size_t reserved, AddressRange& out) {
        std::lock_guard<std::mutex> lock(mutex);
        for (int k = count - 1; k >= 0; --k)
            if (ranges[k].reserved == reserved) {
                out = ranges[k];
                usable -= out.usable;
                removeAt(k);
                return true;
            }
        return false;
    }
    // Keeps r, giving the oldest kept ranges back to the system where r
    // would not fit beside them: the newest is the likeliest to serve again.
    bool keep(const AddressRange& r) {
        // Under an address-space limit a kept range would hold room that
        // later requests need: it goes back to the system.
        if (r.usable > kKeepUsable || addressSpaceLimited()) return false;
        AddressRange old[kRanges];
        int dropped = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            while (count > 0 && (count == kRanges || usable + r.usable > kKeepUsable)) {
                old[dropped++] = ranges[0];
                usable -= ranges[0].usable;
                removeAt(0);
            }
            ranges[count++] = r;
            usable += r.usable;
        }
        for (int k = 0; k < dropped; ++k) munmap(old[k].base, old[k].reserved);
        return true;
    }

private:
    void removeAt(int k) {
        for (int j = k + 1; j < count; ++j) ranges[j - 1] = ranges[j];
        --count;
    }

    std::mutex mutex;
    AddressRange ranges[kRanges];
    int count = 0;
    size_t usable = 0;
};

// A range of reservationFor(wanted) bytes aligned to a large page, none of it
// usable yet, or a kept range of that size with what it had usable. Where the
// system refuses that much address space, the largest half, quarter, ... it
// grants down to one large page (the store then holds fewer cells); base null
// when none.
inline AddressRange takeAddressRange(size_t wanted) {
    AddressRange r{nullptr, 0, 0};
    const size_t reserved = reservationFor(wanted);
    if (AddressRangeCache::instance().take(reserved, r)) return r;
    for (size_t size = reserved; size >= kLargePage; size /= 2) {
        char* aligned =
            static_cast<char*>(orvex::MapAlignedToHugePage(size, PROT_NONE, MAP_NORESERVE));
        if (!aligned) continue;
        // Large pages past the first one only: a small store keeps small pages.
        orvex::AdviseWholeHugePages(aligned + kLargePage, size - kLargePage);
        r.base = aligned;
        r.reserved = size;
        return r;
    }
    return r;
}

// Makes bytes [from, to) of the range at base usable (fresh ones read as
// zero); false when the system refuses the memory.
inline bool makeAddressRangeUsable(char* base, size_t from, size_t to) {
    return mprotect(base + from, to - from, PROT_READ | PROT_WRITE) == 0;
}

// Gives a range back: kept for the next store when it has little usable
// memory, else returned to the system.
inline void giveAddressRange(const AddressRange& r) {
    if (!r.base) return;
    if (AddressRangeCache::instance().keep(r)) return;
    munmap(r.base, r.reserved);
}

}  // namespace zy
