// Stores that grow in place reserve their address space with the process's
// limits in mind: under an address-space limit (RLIMIT_AS) one store never
// takes the room every later allocation needs, and what a store gives back
// goes back to the system.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "zy/zycontainers/ZyArrayList.h"

namespace {

// One cell of a stored 3-D simplex: 64 bytes with the header.
struct Simplex {
    int vertex[4];
    int neighbour[4];
    double extra[3];
};

size_t mappedBytes() {
    unsigned long pages = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Runs `body` in a child process under an address-space limit of what is
// mapped now plus `room`; the child's exit status (0: every check held), or
// 100 + the number of the check that failed.
template <class Body>
int underAddressLimit(size_t room, Body body) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = mappedBytes() + room;
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(99);
        int status = 0;
        try {
            status = body();
        } catch (const std::bad_alloc&) {
            status = 98;
        }
        _exit(status);
    }
    int st = 0;
    if (pid < 0 || waitpid(pid, &st, 0) != pid) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 200 + WTERMSIG(st);
}

[[maybe_unused]] bool mallocWorks(size_t bytes) {
    void* p = std::malloc(bytes);
    if (!p) return false;
    std::memset(p, 1, bytes);  // really there, not only promised
    std::free(p);
    return true;
}

}  // namespace

TEST(AddressSpace, StoresLeaveRoomUnderALimit) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's own reservations do not fit an address-space limit";
#else
    constexpr size_t kGiB = size_t(1) << 30;
    const int status = underAddressLimit(2 * kGiB, [] {
        // Three stores, as a triangulation, a complex and a queue hold them,
        // each with as many cells as a small mesh needs...
        ZyArrayList<Simplex> a, b, c;
        for (int i = 0; i < 100000; ++i) {
            a.add(Simplex{{i, 0, 0, 0}, {}, {}});
            b.add(Simplex{{i, 1, 0, 0}, {}, {}});
            c.add(Simplex{{i, 2, 0, 0}, {}, {}});
        }
        // ... and the allocations after them still find their memory.
        if (!mallocWorks(kGiB / 2)) return 101;
        // A store grows to what it is asked for: 4 million cells, 256 MB.
        ZyArrayList<Simplex> big;
        for (int i = 0; i < 4000000; ++i) big.add(Simplex{{i, 3, 0, 0}, {}, {}});
        if (big.getNum() != 4000000 || big[big.getFirst()].vertex[0] != 0) return 102;
        if (!mallocWorks(kGiB / 4)) return 103;
        // Stores given back return their room: the same again fits.
        big.removeAll();
        a.removeAll();
        {
            ZyArrayList<Simplex> again;
            for (int i = 0; i < 4000000; ++i) again.add(Simplex{{i, 4, 0, 0}, {}, {}});
        }
        if (!mallocWorks(kGiB / 2)) return 104;
        return 0;
    });
    EXPECT_EQ(status, 0);
#endif
}

// Without a limit a store still reserves no more than the machine could ever
// fill (its memory and swap), not room for every cell an int can name.
TEST(AddressSpace, ReservationIsBoundedByTheMachine) {
    const size_t before = mappedBytes();
    auto list = std::make_unique<ZyArrayList<Simplex>>();
    list->add(Simplex{});
    const size_t added = mappedBytes() - before;
    EXPECT_LE(added, zy::addressSpaceHeadroom() + zy::kLargePage) << added;
    EXPECT_GE(zy::reservationFor(size_t(128) << 30), zy::kLargePage);
    EXPECT_LE(zy::reservationFor(size_t(128) << 30), zy::addressSpaceHeadroom());
    EXPECT_EQ(zy::reservationFor(size_t(1) << 20), zy::kLargePage);
}

// A store given back keeps its pages for the next store of its kind: made
// again, it faults in almost none of them (a fault costs more than the work
// on the page). What is kept is bounded: many large stores given back at
// once leave no more than the bound resident, and the newest store is kept
// over older ones.
TEST(AddressSpace, GivenBackStoresAreReusedWithinABound) {
    auto minorFaults = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return long(u.ru_minflt);
    };
    auto fill = [](ZyArrayList<Simplex>& list, int cells) {
        for (int i = 0; i < cells; ++i) list.add(Simplex{{i, 0, 0, 0}, {}, {}});
    };
    constexpr int kCells = 60000;  // about 4 MB, small pages
    // Faults of a store made again right after one like it was given back.
    auto faultsMadeAgain = [&] {
        {
            ZyArrayList<Simplex> first;  // faults in its first 2 MB page by page
            fill(first, kCells);
        }
        const long before = minorFaults();
        {
            ZyArrayList<Simplex> again;
            fill(again, kCells);
        }
        return minorFaults() - before;
    };
    EXPECT_LT(faultsMadeAgain(), 64);

    auto residentBytes = [] {
        unsigned long size = 0, resident = 0;
        if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%lu %lu", &size, &resident) != 2) resident = 0;
            std::fclose(f);
        }
        return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
    };
    const size_t resident = residentBytes();
    {
        std::vector<std::unique_ptr<ZyArrayList<Simplex>>> lists;
        for (int k = 0; k < 8; ++k) {
            lists.push_back(std::make_unique<ZyArrayList<Simplex>>());
            fill(*lists.back(), 400000);  // 25 MB each
        }
    }
    EXPECT_LE(residentBytes(), resident + zy::AddressRangeCache::kKeepUsable + 8 * zy::kLargePage);
    // With the kept memory full, the newest store is kept over the oldest.
    EXPECT_LT(faultsMadeAgain(), 64);
}

// Under the program's cap a store reserves no more than the cap, whatever the
// machine has; a store that would grow past it fails as an allocation fails,
// and keeps every cell it had.
TEST(AddressSpace, ReservationStaysWithinTheProgramsCap) {
    const size_t saved = zy::storeReservationCap();
    constexpr size_t kCap = size_t(16) << 20;
    zy::setStoreReservationCap(kCap);
    EXPECT_EQ(zy::reservationFor(size_t(128) << 30), kCap);
    EXPECT_EQ(zy::reservationFor(size_t(1) << 20), zy::kLargePage);
    EXPECT_EQ(zy::reservationFor(size_t(3) << 30), kCap);
    {
        const size_t before = mappedBytes();
        ZyArrayList<Simplex> list;
        list.add(Simplex{{0, 0, 0, 0}, {}, {}});
        EXPECT_LE(mappedBytes() - before, kCap + zy::kLargePage);
        int added = 1;
        bool refused = false;
        try {
            for (; added < 1000000; ++added) list.add(Simplex{{added, 0, 0, 0}, {}, {}});
        } catch (const std::bad_alloc&) {
            refused = true;
        }
        EXPECT_TRUE(refused);
        // Whole blocks up to the cap.
        const size_t blockBytes = size_t(list.getBlockSize()) * size_t(list.getCellSize());
        EXPECT_EQ(size_t(added), kCap / blockBytes * size_t(list.getBlockSize()));
        EXPECT_EQ(list.getNum(), added);
        int expected = 0;
        bool inOrder = true;
        for (int c = list.getFirst(); c >= 0; c = list.getNext(c))
            inOrder &= list[c].vertex[0] == expected++;
        EXPECT_TRUE(inOrder);
        EXPECT_EQ(expected, added);
    }
    zy::setStoreReservationCap(saved);
}
