// ZyBitArray, ZyBitField and ZyMemoryPool: growth and fill of the bit array,
// the bit field's bound, block hand-out order, chunk growth and block
// integrity of the pool.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "zy/zycontainers/ZyBitArray.h"
#include "zy/zycontainers/ZyBitField.h"
#include "zy/zycontainers/ZyMemoryPool.h"

namespace {

// Reading a bit past the end is itself a growing operation: isSet extends the array to the word
// holding that bit, and the new words take the fill given to the constructor.
TEST(ZyBitArray, GrowthReadsTheInitialFill) {
    struct Case {
        int bits;
        bool on;
        int words;
        int probe;
        int wordsAfter;
    };
    // The word counts follow bits / 32 + 1, so 31 bits take one word and 32 already take two.
    // Probing bit 100 reaches word 100 / 32 = 3 and leaves four words; bit 70 reaches word 2 and
    // leaves three.
    const Case cases[] = {
        {0, false, 1, 100, 4}, {10, false, 1, 100, 4}, {10, true, 1, 100, 4},
        {40, true, 2, 70, 3},  {31, false, 1, 31, 1},  {32, true, 2, 63, 2},
    };
    for (const Case& c : cases) {
        ZyBitArray b(c.bits, c.on);
        EXPECT_EQ(b.getNumWords(), c.words) << c.bits;
        EXPECT_EQ(b.isSet(c.probe), c.on) << c.bits << " " << c.on;
        EXPECT_EQ(b.getNumWords(), c.wordsAfter) << c.bits;
    }
}

TEST(ZyBitArray, SetToggleAndClear) {
    ZyBitArray b(0, false);
    b.set(100);
    EXPECT_TRUE(b.isSet(100));
    EXPECT_FALSE(b.isSet(99));
    EXPECT_FALSE(b.isSet(101));
    b.set(31);
    EXPECT_TRUE(b.isSet(31));
    // toggle returns the state before the flip, hence true for a set bit that now reads false.
    EXPECT_TRUE(b.toggle(31));
    EXPECT_FALSE(b.isSet(31));
    EXPECT_FALSE(b.toggle(31));
    EXPECT_TRUE(b.isSet(31));
    b.setAll();
    EXPECT_TRUE(b.isSet(5));
    EXPECT_FALSE(b.isSet(300)) << "words added later keep the initial fill";
    b.clearAll();
    EXPECT_FALSE(b.isSet(100));
    b.set(7);
    // clear drops the words themselves, so the count is taken before the next isSet, which would
    // grow the array again.
    b.clear();
    EXPECT_EQ(b.getNumWords(), 0);
    EXPECT_FALSE(b.isSet(7));

    // The fill outlives clear: with no words left, a far bit still reads as the constructor's
    // true.
    ZyBitArray ones(0, true);
    ones.clear();
    EXPECT_TRUE(ones.isSet(12345));
}

TEST(ZyBitArray, RandomisedAgainstVectorOfBool) {
    // The seed differs on each run, so it is both printed and attached to failures; repeating a
    // failed run means putting that value here.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::printf("ZyBitArray randomised seed %u\n", seed);
    std::mt19937 rng(seed);
    // Starting at 50 bits with indexes up to 1999 makes set and toggle grow the array along the
    // way.
    ZyBitArray b(50, false);
    std::vector<bool> ref(2000, false);
    for (int step = 0; step < 5000; ++step) {
        const int i = std::uniform_int_distribution<int>(0, 1999)(rng);
        if (rng() % 2) {
            b.set(i);
            ref[i] = true;
        } else {
            // The comparison has to precede the update of ref, because toggle reports the old
            // value.
            EXPECT_EQ(b.toggle(i), ref[i]);
            ref[i] = !ref[i];
        }
    }
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(b.isSet(i), ref[i]) << i;
}

TEST(ZyBitField, BitsAndBound) {
    ZyBitField<4> f(false);
    f.set(3);
    EXPECT_TRUE(f.isSet(3));
    EXPECT_FALSE(f.isSet(0));
    f.clear(3);
    EXPECT_FALSE(f.isSet(3));
    ZyBitField<3> on(true);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(on.isSet(i));
    on.clear(1);
    EXPECT_TRUE(on.isSet(0));
    EXPECT_FALSE(on.isSet(1));
    EXPECT_TRUE(on.isSet(2));
    // Twelve bits need more than one byte. Bit 9 is bit 1 of the second byte, so an index wrapped
    // at 8 would show up as bit 1 being set.
    ZyBitField<12> wide(false);
    wide.set(9);
    EXPECT_TRUE(wide.isSet(9));
    EXPECT_FALSE(wide.isSet(1));
    EXPECT_EQ(sizeof(ZyBitField<4>), 1u);
}

// setAll adds the bits of its mask to those set already and clears none.
TEST(ZyBitField, SetAllAddsTheMaskBits) {
    struct Case {
        unsigned before, mask, after;
    };
    // In the second case 0010 with mask 0101 gives 0111; the last one adds a bit that is set
    // already.
    const Case cases[] = {{0x0, 0xF, 0xF}, {0x2, 0x5, 0x7}, {0xA, 0x0, 0xA}, {0x9, 0x1, 0x9}};
    for (const Case& c : cases) {
        ZyBitField<4> f(false);
        for (int i = 0; i < 4; ++i)
            if ((c.before >> i) & 1u) f.set(i);
        f.setAll(c.mask);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(f.isSet(i), ((c.after >> i) & 1u) != 0) << c.before << " | " << c.mask;
    }
}

TEST(ZyBitFieldDeathTest, IndexPastTheFieldStops) {
    ZyBitField<4> f;
    // Converted to unsigned, -1 becomes a huge value, so one comparison rejects both ends of the
    // range. EXPECT_DEATH runs the statement in a child process, leaving f here unchanged.
    EXPECT_DEATH(f.set(4), "unsigned\\(i\\) < numBits, file ZyBitField\\.h");
    EXPECT_DEATH(f.isSet(4), "i < numBits, file ZyBitField\\.h");
    // Index 7 would still fit the byte that stores the field; the bound is the number of bits, not
    // the storage.
    EXPECT_DEATH(f.clear(7), "unsigned\\(i\\) < numBits, file ZyBitField\\.h");
    // A negative index (a slot search that found nothing) stops too, rather
    // than writing the byte before the field.
    EXPECT_DEATH(f.set(-1), "unsigned\\(i\\) < numBits, file ZyBitField\\.h");
    EXPECT_DEATH(f.clear(-8), "unsigned\\(i\\) < numBits, file ZyBitField\\.h");
}

TEST(ZyMemoryPool, ConstructionDefaults) {
    // A block size of 1 is raised to 4, and a chunk length of 0 falls back to 16, in the
    // constructor as in the setter.
    ZyMemoryPool p(1, 0);
    EXPECT_EQ(p.getBlockSize(), 4u);
    EXPECT_EQ(p.getBlocksPerChunk(), 16);
    EXPECT_EQ(p.getNumChunks(), 0) << "nothing is allocated before the first block";
    p.setBlockSize(24);
    EXPECT_EQ(p.getBlockSize(), 24u);
    p.setBlocksPerChunk(0);
    EXPECT_EQ(p.getBlocksPerChunk(), 16);
}

TEST(ZyMemoryPool, HandOutOrderReuseAndChunkGrowth) {
    ZyMemoryPool p(4, 16);
    const char* first = static_cast<const char*>(p.allocate());
    const char* chunk = static_cast<const char*>(p.getChunk(0));
    const long stride = static_cast<long>(p.getStride());
    EXPECT_EQ(first - chunk, 15 * stride) << "the chunk's 16th block comes first";
    void* second = p.allocate();
    EXPECT_EQ(static_cast<const char*>(second) - chunk, 14 * stride);
    // Released blocks are reused before untouched ones, so the very next allocate returns this
    // address.
    p.release(const_cast<char*>(first));
    EXPECT_EQ(p.allocate(), first);
    p.release(nullptr);
    EXPECT_EQ(p.getInUse(), 2);
    // Two blocks are in use, so fourteen more fill the first chunk exactly and the seventeenth
    // opens another.
    for (int i = 2; i < 16; ++i) p.allocate();
    EXPECT_EQ(p.getNumChunks(), 1);
    const char* seventeenth = static_cast<const char*>(p.allocate());
    EXPECT_EQ(p.getNumChunks(), 2);
    EXPECT_EQ(p.getInUse(), 17);
    EXPECT_EQ(seventeenth - static_cast<const char*>(p.getChunk(1)), 15 * stride);
    p.releaseAll();
    EXPECT_EQ(p.getInUse(), 0);
    EXPECT_EQ(p.getNumChunks(), 0);
}

TEST(ZyMemoryPool, BlocksNeverOverlapAndClearZeroes) {
    // Odd block sizes: every block is filled completely with its own pattern
    // while others come and go; a block that overlapped a neighbour would lose
    // its pattern.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::printf("ZyMemoryPool randomised seed %u\n", seed);
    std::mt19937 rng(seed);
    for (unsigned size : {1u, 4u, 6u, 12u, 33u}) {
        // Five blocks per chunk keep chunks coming: about two steps in three allocate, leaving
        // some 200 live blocks, or 40 chunks, at the end.
        ZyMemoryPool p(size, 5);
        std::vector<std::pair<unsigned char*, unsigned char>> live;
        for (int step = 0; step < 600; ++step) {
            if (live.empty() || rng() % 3) {
                const bool clear = rng() % 2;
                auto* b = static_cast<unsigned char*>(p.allocate(clear));
                if (clear) {
                    // Reused blocks still hold old patterns unless allocate(true) zeroes them. The
                    // loop runs to getBlockSize, since a requested size of 1 is raised to 4.
                    for (unsigned k = 0; k < p.getBlockSize(); ++k) ASSERT_EQ(b[k], 0);
                }
                // The tag wraps every 256 steps, so two live blocks can carry the same pattern.
                const unsigned char tag = static_cast<unsigned char>(step);
                std::memset(b, tag, p.getBlockSize());
                live.emplace_back(b, tag);
            } else {
                const size_t k = rng() % live.size();
                // The pattern is checked while the block is still held; after release its bytes
                // belong to the pool.
                for (unsigned j = 0; j < p.getBlockSize(); ++j)
                    ASSERT_EQ(live[k].first[j], live[k].second);
                p.release(live[k].first);
                live.erase(live.begin() + static_cast<long>(k));
            }
            ASSERT_EQ(p.getInUse(), static_cast<int>(live.size()));
        }
        // Comparing addresses catches one block handed out twice under equal tags, which the
        // pattern check alone would miss.
        std::set<unsigned char*> distinct;
        for (auto& [b, tag] : live) {
            distinct.insert(b);
            for (unsigned j = 0; j < p.getBlockSize(); ++j) ASSERT_EQ(b[j], tag) << "size " << size;
        }
        EXPECT_EQ(distinct.size(), live.size());
    }
}

}  // namespace
