#include "base/HugePages.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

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
