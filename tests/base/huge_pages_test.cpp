#include "base/HugePages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/ParallelParts.h"

using namespace orvex;

namespace {

bool onHugePageBoundary(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p) % kHugePageBytes == 0;
}

// Every byte of [p, p + n) reads zero, then takes a write (a fault or a short
// mapping shows here, under the sanitizers too).
void expectZeroAndWritable(void* p, std::size_t n) {
    unsigned char* b = static_cast<unsigned char*>(p);
    std::size_t nonZero = 0;
    for (std::size_t i = 0; i < n; i += 512) nonZero += b[i] != 0;
    EXPECT_EQ(b[n - 1], 0u);
    EXPECT_EQ(nonZero, 0u);
    std::memset(b, 0x5a, n);
    EXPECT_EQ(b[n - 1], 0x5a);
}

}  // namespace

// Blocks mapped apart: small ones as asked, from one huge page up whole huge
// pages starting on one; all fresh zeroes, all usable, given back whole.
TEST(HugePages, MappedBlocksAreZeroedUsableAndAlignedFromOneHugePageUp) {
    const std::size_t sizes[] = {1,
                                 4096,
                                 kHugePageBytes - 1,
                                 kHugePageBytes,
                                 kHugePageBytes + 1,
                                 5 * kHugePageBytes + 12345};
    for (std::size_t bytes : sizes) {
        SCOPED_TRACE(bytes);
        void* p = MapPages(bytes);
        ASSERT_NE(p, nullptr);
        if (bytes >= kHugePageBytes) {
            EXPECT_TRUE(onHugePageBoundary(p));
        }
        expectZeroAndWritable(p, bytes);
        UnmapPages(p, bytes);
    }
    EXPECT_EQ(MapPages(0), nullptr);
}

// The aligned mapping the growing stores reserve: aligned wherever the
// system puts the larger mapping it starts from, with the protection and
// flags asked for, and what lay beyond the block given back (a fixed mapping
// just past its end, refused where the address is taken, succeeds).
TEST(HugePages, AlignedMappingsKeepOnlyTheirBlock) {
    for (std::size_t pages : {1, 3}) {
        std::vector<std::pair<void*, std::size_t>> spacers;  // move where the next one lands
        for (std::size_t shift : {std::size_t{0}, std::size_t{4096}, std::size_t{1} << 20}) {
            SCOPED_TRACE(testing::Message() << pages << " pages, shifted by " << shift);
            if (shift)
                spacers.emplace_back(
                    mmap(nullptr, shift, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0), shift);
            const std::size_t size = pages * kHugePageBytes;
            char* p = static_cast<char*>(
                MapAlignedToHugePage(size, PROT_READ | PROT_WRITE, MAP_NORESERVE));
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(onHugePageBoundary(p));
            expectZeroAndWritable(p, size);
            void* past = mmap(p + size, 4096, PROT_NONE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
            EXPECT_EQ(past, static_cast<void*>(p + size)) << "left mapped past the block";
            if (past != MAP_FAILED) munmap(past, 4096);
            munmap(p, size);
        }
        for (auto [s, n] : spacers)
            if (s != MAP_FAILED) munmap(s, n);
    }
}

namespace {

// Pages of [p, p + n) the system holds in memory (mincore), of those the
// range touches.
std::size_t residentPages(const void* p, std::size_t n, std::size_t* pages) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t from = reinterpret_cast<std::uintptr_t>(p) & ~(page - 1);
    const std::uintptr_t to = reinterpret_cast<std::uintptr_t>(p) + n;
    std::vector<unsigned char> in((to - from + page - 1) / page);
    *pages = in.size();
    if (mincore(reinterpret_cast<void*>(from), to - from, in.data()) != 0) return 0;
    std::size_t resident = 0;
    for (unsigned char c : in) resident += c & 1;
    return resident;
}

// Restores the loops' own splitting when a test ends.
struct PartsForced {
    explicit PartsForced(int parts) { ForcedParts() = parts; }
    ~PartsForced() { ForcedParts() = 0; }
};

}  // namespace

// Populating on threads, split in one to several parts and over ranges that
// start and end inside pages and huge pages: every page the range touches is
// in memory afterwards, with its bytes unchanged, and the bytes around the
// range are left alone; a range under 4 MiB is left untouched.
TEST(HugePages, PopulatingOnThreadsFaultsInTheWholeRangeAndChangesNoByte) {
    struct Range {
        std::size_t offset, bytes;
    };
    const Range ranges[] = {{0, 2 * kHugePageBytes},
                            {5000, 5 * kHugePageBytes + 3000},
                            {kHugePageBytes - 1, 3 * kHugePageBytes + 2}};
    const std::size_t mapped = 7 * kHugePageBytes;
    std::vector<unsigned char> pattern(mapped);
    for (std::size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<unsigned char>(i * 7 + 3);
    for (int parts : {1, 2, 3, 8}) {
        const PartsForced forced(parts);
        for (const Range& r : ranges) {
            SCOPED_TRACE(testing::Message()
                         << parts << " parts, offset " << r.offset << ", " << r.bytes << " bytes");
            // Fresh pages: only the range's may be in memory afterwards.
            char* fresh = static_cast<char*>(
                mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
            ASSERT_NE(fresh, MAP_FAILED);
            PopulateOnThreads(fresh + r.offset, r.bytes);
            std::size_t pages = 0;
            EXPECT_EQ(residentPages(fresh + r.offset, r.bytes, &pages), pages);
            munmap(fresh, mapped);
            // Written pages, the range inside: every byte as it was.
            std::vector<unsigned char> held(pattern);
            PopulateOnThreads(held.data() + r.offset, r.bytes);
            EXPECT_TRUE(held == pattern);
        }
    }
    // Under 4 MiB nothing is faulted in.
    const std::size_t small = 2 * kHugePageBytes - 4096;
    char* fresh = static_cast<char*>(
        mmap(nullptr, small, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(fresh, MAP_FAILED);
    PopulateOnThreads(fresh, small);
    std::size_t pages = 0;
    EXPECT_EQ(residentPages(fresh, small, &pages), 0u);
    munmap(fresh, small);
}

// Assigning on huge pages is assign(): the size and every value asked for,
// growing onto fresh memory or, with room enough, staying where it was.
TEST(HugePages, AssigningOnHugePagesGivesTheValuesAsAssignDoes) {
    const std::size_t large = 3 * kHugePageBytes / sizeof(double);
    std::vector<double> v(10, -1.0);
    AssignOnHugePages(v, large, 2.5);
    ASSERT_EQ(v.size(), large);
    std::size_t other = 0;
    for (double x : v) other += x != 2.5;
    EXPECT_EQ(other, 0u);
    const double* at = v.data();
    AssignOnHugePages(v, 7, 0.0);
    EXPECT_EQ(v, std::vector<double>(7, 0.0));
    EXPECT_EQ(v.data(), at);
    AssignOnHugePages(v, large / 2, 1.0);
    EXPECT_EQ(v.data(), at);
    EXPECT_EQ(v, std::vector<double>(large / 2, 1.0));
}
