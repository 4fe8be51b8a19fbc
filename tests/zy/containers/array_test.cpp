// ZyBaseArray / ZyArray / ZyRandomAccessArray / ZyStack: growth sequences,
// front slack, removal, self-referencing insertion, iteration at the ends and
// typed relocation of elements that own memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/zy/containers/tracked.h"
#include "zy/zycontainers/ZyArray.h"
#include "zy/zycontainers/ZyRandomAccessArray.h"
#include "zy/zycontainers/ZyStack.h"

namespace {

// Casts each element to int so that arrays of int and of long compare against the same vector
// type. It reads by index, so the result depends on getNum() and operator[] and not on the
// iterators.
template <class T>
std::vector<int> values(const ZyArray<T>& a) {
    std::vector<int> v;
    for (int i = 0; i < a.getNum(); ++i) v.push_back(static_cast<int>(a[i]));
    return v;
}

// A non-template overload wins over the template for an exact match, so Tracked arrays come here,
// where the number is read through get() instead of a cast.
std::vector<int> values(const ZyArray<Tracked>& a) {
    std::vector<int> v;
    for (int i = 0; i < a.getNum(); ++i) v.push_back(a[i].get());
    return v;
}

// Every element walked through the polymorphic interface, as ints.
template <class T>
std::vector<int> iterated(const ZyBaseContainer<T>& c) {
    std::vector<int> v;
    // The walk ends when isValid() turns false and does not consult getNum(), so comparing the
    // result with the expected list also shows an iterator that stops early or runs on.
    for (auto p = c.getConstPointer(); p.isValid(); ++p) v.push_back(static_cast<int>(*p));
    return v;
}

// Tests that build Tracked elements derive from this. TearDown runs after the test body's locals
// are destroyed, so by then the shared counter must be back at zero. A leak would also upset later
// tests in the same process, as the counter is static.
class ArrayFixture : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_EQ(Tracked::live, 0) << "elements leaked or destroyed twice";
    }
};

// A full array grows at the back to capacity + count * 25 / 100 + 1 in integer division. From 4
// that gives 4 + 1 + 1 = 6, from 8 it gives 8 + 2 + 1 = 11, and from 117 it gives 117 + 29 + 1 =
// 147. The + 1 is what lets small arrays grow at all, since a quarter of 1, 2 or 3 rounds down to
// 0.
TEST(ZyArrayGrowth, AppendCapacitySequence) {
    const int expected[] = {1, 2, 3, 4, 6, 8, 11, 14, 18, 23, 29, 37, 47, 59, 74, 93, 117, 147};
    ZyArray<long> a(0);
    EXPECT_EQ(a.getMaxNum(), 0);
    std::vector<int> seen;
    for (int i = 0; i < 147; ++i) {
        const int before = a.getMaxNum();
        EXPECT_EQ(a.add(i), i);
        // A reallocation is recognised by a changed capacity, so the list holds one entry per
        // growth and says nothing about appends that found a spare slot.
        if (a.getMaxNum() != before) seen.push_back(a.getMaxNum());
    }
    EXPECT_EQ(seen, std::vector<int>(std::begin(expected), std::end(expected)));
    EXPECT_EQ(a.getNum(), 147);
    // Through the base interface the count agrees.
    const ZyBaseContainer<long>& base = a;
    EXPECT_EQ(base.getNum(), 147);
}

// Counts the steps of the same sequence up to 47: 1, 2, 3, 4, 6, 8, 11, 14, 18, 23, 29, 37, 47.
// The 38th append finds 37 slots full and causes the last one.
TEST(ZyArrayGrowth, FortyAppendsReallocateThirteenTimes) {
    ZyArray<int> a;
    int reallocations = 0;
    for (int i = 0; i < 40; ++i) {
        const int before = a.getMaxNum();
        a.add(i);
        reallocations += a.getMaxNum() != before;
    }
    EXPECT_EQ(reallocations, 13);
    EXPECT_EQ(a.getMaxNum(), 47);
}

// Inserting at index 0 of a full array grows by 75 percent of the count plus one, and the new
// slots go in front. For 15 elements that is 15 * 75 / 100 + 1 = 12, giving 27. The following
// inserts use up that slack without reallocating, so the next growth comes at a count of 27.
TEST(ZyArrayGrowth, FrontInsertionSlackSequence) {
    // (count before the insertion, capacity after, front slack added)
    struct Row {
        int count, capacity, added;
    };
    const Row rows[] = {{0, 1, 1},  {1, 2, 1},    {2, 4, 2},   {4, 8, 4},
                        {8, 15, 7}, {15, 27, 12}, {27, 48, 21}};
    ZyArray<int> a;
    std::vector<Row> seen;
    for (int i = 0; i < 48; ++i) {
        const int before = a.getMaxNum();
        const int count = a.getNum();
        a.insert(i, 0);
        if (a.getMaxNum() != before) seen.push_back({count, a.getMaxNum(), a.getMaxNum() - before});
    }
    // This has to be an ASSERT: the loop below indexes rows by seen's size and would read past the
    // end of rows if there were more growths than expected.
    ASSERT_EQ(seen.size(), std::size(rows));
    for (size_t k = 0; k < seen.size(); ++k) {
        EXPECT_EQ(seen[k].count, rows[k].count) << k;
        EXPECT_EQ(seen[k].capacity, rows[k].capacity) << k;
        EXPECT_EQ(seen[k].added, rows[k].added) << k;
    }
    // Each insertion goes in front of the earlier ones, so the last value, 47, stands at index 0
    // and the first, 0, at index 47.
    for (int i = 0; i < 48; ++i) EXPECT_EQ(a[i], 47 - i);
}

// The growth arithmetic at counts where count * 25 and count * 75 leave the
// int range (85.9M and 28.6M elements): the exact 64-bit result, capped at
// the int range, and a refusal once the capacity is the largest int.
TEST(ZyArrayGrowth, CapacityArithmeticPastTheIntRange) {
    struct Row {
        int capacity, count, percent;
        // Wider than int so that the expected sums in the table can be worked out without
        // overflowing. The comparison with the int result is then made in long long.
        long long expected;
    };
    const Row rows[] = {
        {100, 100, 25, 126},
        {28633116, 28633116, 75, 28633116LL + 28633116LL * 75 / 100 + 1},
        {97000000, 97000000, 25, 97000000LL + 97000000LL * 25 / 100 + 1},
        {97000000, 97000000, 75, 97000000LL + 97000000LL * 75 / 100 + 1},
        {1500000000, 1500000000, 25, 1875000001LL},
        {1500000000, 1500000000, 75, INT_MAX},  // capped
        {INT_MAX - 1, INT_MAX - 1, 25, INT_MAX},
    };
    // In the second row 28633116 * 75 is 2147483700, just above the largest int, 2147483647, so a
    // product taken in 32 bits would already be wrong. In the capped row the exact result would be
    // 2625000001.
    for (const Row& r : rows) {
        const int got = ZyBaseArray::grownCapacity(r.capacity, r.count, r.percent);
        EXPECT_EQ(got, r.expected) << r.count << " elements, " << r.percent << "%";
        EXPECT_GT(got, r.capacity) << "growth always adds a slot";
    }
    // At INT_MAX no larger capacity can be expressed, so the call must throw; returning the same
    // capacity would leave the caller without the slot it needs.
    EXPECT_THROW(ZyBaseArray::grownCapacity(INT_MAX, INT_MAX, 25), std::bad_alloc);
}

TEST(ZyArrayGrowth, RemoveFirstLeavesSlackThatTheNextFrontInsertReuses) {
    ZyArray<int> a;
    for (int i = 0; i < 5; ++i) a.add(i);
    const int capacity = a.getMaxNum();
    const int slack = a.getFrontSlack();
    // The address of the second element serves as a witness: it stays the same only if neither the
    // removal nor the insertion below shifts the elements or moves the buffer.
    const int* second = &a[1];
    a.removeFirst();
    EXPECT_EQ(a.getFrontSlack(), slack + 1);
    EXPECT_EQ(&a[0], second) << "removing the first element must not move the others";
    EXPECT_EQ(a.getNum(), 4);
    // The slot freed by removeFirst is taken again, so the capacity stays as it was and the old
    // second element is still at its address, now under index 1.
    a.insert(9, 0);
    EXPECT_EQ(a.getMaxNum(), capacity);
    EXPECT_EQ(&a[1], second);
    EXPECT_EQ(values(a), (std::vector<int>{9, 1, 2, 3, 4}));
}

TEST(ZyArrayGrowth, ReserveSetsExactCapacity) {
    ZyArray<int> a;
    for (int i = 0; i < 5; ++i) a.add(i);
    a.removeFirst();  // one slot of front slack
    // The argument is spare room beyond the current count, not a total: 4 elements + 3 gives 7.
    // The buffer is laid out anew, which also drops the front slot left by removeFirst.
    a.reserve(3);
    EXPECT_EQ(a.getMaxNum(), 7);
    EXPECT_EQ(a.getFrontSlack(), 0);
    EXPECT_EQ(values(a), (std::vector<int>{1, 2, 3, 4}));
    // The same arithmetic with the room in front: 4 + 2 = 6. The three spare slots behind the
    // elements are gone, so this call can shrink the capacity.
    a.reserveFront(2);
    EXPECT_EQ(a.getMaxNum(), 6);
    EXPECT_EQ(a.getFrontSlack(), 2);
    const int cap = a.getMaxNum();
    // The capacity includes the two front slots, yet an append cannot use them. The array
    // therefore grows although it holds 4 elements in 6 slots.
    a.add(5);  // no room behind: grows
    EXPECT_GT(a.getMaxNum(), cap);
    a.reserve(-a.getNum());  // count + n == 0: nothing
    EXPECT_EQ(values(a), (std::vector<int>{1, 2, 3, 4, 5}));
}

// Inserting between elements builds a new buffer of exactly count + 1 slots, even when there was
// room: 9 elements in 11 slots become 10 in 10. Spare room reserved beforehand is lost, so the
// next append has to grow again, to 10 + 2 + 1 = 13.
TEST(ZyArrayGrowth, InsertInsideReallocatesToExactSize) {
    ZyArray<int> a;
    for (int i = 0; i < 9; ++i) a.add(i);  // capacity 11: spare room
    ASSERT_EQ(a.getMaxNum(), 11);
    a.insert(42, 2);
    EXPECT_EQ(a.getMaxNum(), 10);
    EXPECT_EQ(a.getFrontSlack(), 0);
    EXPECT_EQ(values(a), (std::vector<int>{0, 1, 42, 2, 3, 4, 5, 6, 7, 8}));
    a.add(9);  // no spare slot left
    EXPECT_EQ(a.getMaxNum(), 10 + 10 * 25 / 100 + 1);
}

// Both bounds are inclusive and may come in either order, and -1 stands for the last element. On 0
// to 5, (3, 1) removes 1, 2 and 3, (2, -1) removes 2 to 5, and (-1, -1) removes just the 5.
struct RangeCase {
    int a, b;
    std::vector<int> left;
};

// Test names show the call rather than the case's bytes.
void PrintTo(const RangeCase& c, std::ostream* os) {
    *os << "removeRange(" << c.a << ", " << c.b << ")";
}

class RemoveRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RemoveRange, RemovesInclusiveRangeAndKeepsBuffer) {
    const RangeCase& c = GetParam();
    ZyArray<int> a;
    for (int i = 0; i < 6; ++i) a.add(i);
    const int capacity = a.getMaxNum();
    a.removeRange(c.a, c.b);
    EXPECT_EQ(values(a), c.left);
    // The capacity is kept even when the range covers the whole array, as in the case (0, -1);
    // removeAll, by contrast, brings it down to 0.
    EXPECT_EQ(a.getMaxNum(), capacity);
    const ZyBaseContainer<int>& base = a;
    EXPECT_EQ(base.getNum(), static_cast<int>(c.left.size()));
    EXPECT_EQ(iterated(base), c.left);
}

INSTANTIATE_TEST_SUITE_P(Cases, RemoveRange,
                         ::testing::Values(RangeCase{3, 1, {0, 4, 5}}, RangeCase{1, 3, {0, 4, 5}},
                                           RangeCase{2, -1, {0, 1}}, RangeCase{-1, 2, {0, 1}},
                                           RangeCase{0, 1, {2, 3, 4, 5}}, RangeCase{0, -1, {}},
                                           RangeCase{4, 4, {0, 1, 2, 3, 5}},
                                           RangeCase{-1, -1, {0, 1, 2, 3, 4}}));

// Starting from 0 to 4, the calls leave 1 2 3 4, then 1 2 3, then 1 3. The count is read through
// the base class as well, because code that sees just the interface relies on it.
TEST(ZyArrayRemove, FirstLastAndSingleKeepCountsInAgreement) {
    ZyArray<int> a;
    for (int i = 0; i < 5; ++i) a.add(i);
    a.removeFirst();
    a.removeLast();
    a.remove(1);
    EXPECT_EQ(values(a), (std::vector<int>{1, 3}));
    const ZyBaseContainer<int>& base = a;
    EXPECT_EQ(base.getNum(), 2);
}

TEST_F(ArrayFixture, AddOfOwnElementWhenFull) {
    ZyArray<int> a;
    for (int i = 0; i < 4; ++i) a.add(10 + i);
    // Four appends end at capacity 4, so the array is full. The next add must reallocate while its
    // argument refers to an element of the old buffer, which must not be released before the value
    // has been copied.
    ASSERT_EQ(a.getNum(), a.getMaxNum());
    a.add(a[0]);
    // Here there is spare room after the growth to 6, so the argument stays in place. The last
    // element is the 10 just added, hence the two tens at the end.
    a.add(a[a.getNum() - 1]);
    EXPECT_EQ(values(a), (std::vector<int>{10, 11, 12, 13, 10, 10}));

    ZyArray<Tracked> t;
    for (int i = 0; i < 4; ++i) t.add(Tracked(i));
    // Without this precondition the add below would not reallocate, and the test would pass
    // without touching the case it is meant for.
    ASSERT_EQ(t.getNum(), t.getMaxNum());
    t.add(t[2]);
    EXPECT_EQ(values(t), (std::vector<int>{0, 1, 2, 3, 2}));
}

// The source of each insertion lies in the array itself, once in a buffer that moves, once before
// the gap and once after it. In the last case the source element changes its index through the
// insertion, so its old value must be taken: t[4] is 2, and 2 must arrive at index 1.
TEST_F(ArrayFixture, InsertOfOwnElementAtFrontAndInside) {
    ZyArray<Tracked> t;
    for (int i = 0; i < 3; ++i) t.add(Tracked(i));
    ASSERT_EQ(t.getFrontSlack(), 0);
    t.insert(t[2], 0);  // front slack exhausted: the buffer moves
    EXPECT_EQ(values(t), (std::vector<int>{2, 0, 1, 2}));
    t.insert(t[1], 3);  // gap before the tracked element's successor
    EXPECT_EQ(values(t), (std::vector<int>{2, 0, 1, 0, 2}));
    t.insert(t[4], 1);  // tracked element after the gap
    EXPECT_EQ(values(t), (std::vector<int>{2, 2, 0, 1, 0, 2}));
}

TEST_F(ArrayFixture, OwningElementsSurviveEveryRelocation) {
    // Randomised against std::vector; every operation that can move elements
    // is exercised. The seed is printed so a failure can be replayed.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::printf("ZyArray<Tracked> randomised seed %u\n", seed);
    std::mt19937 rng(seed);
    ZyArray<Tracked> a;
    std::vector<int> ref;
    for (int step = 0; step < 3000; ++step) {
        const int n = static_cast<int>(ref.size());
        const int op = std::uniform_int_distribution<int>(0, 9)(rng);
        // The step number serves as the value, so separately added elements differ, and a lost or
        // misplaced one shows up in the comparison with the reference.
        const int v = step;
        // An empty array gets an append whatever the draw was, so the branches below can count on
        // at least one element for removals and for index ranges up to n - 1.
        if (op <= 2 || n == 0) {
            a.add(Tracked(v));
            ref.push_back(v);
        } else if (op == 3) {
            a.insert(Tracked(v), 0);
            ref.insert(ref.begin(), v);
        } else if (op == 4) {
            // The range includes n, so insertion at the end, and at the front through 0, is
            // covered by the general insert too.
            const int i = std::uniform_int_distribution<int>(0, n)(rng);
            a.insert(Tracked(v), i);
            ref.insert(ref.begin() + i, v);
        } else if (op == 5) {
            a.removeFirst();
            ref.erase(ref.begin());
        } else if (op == 6) {
            a.removeLast();
            ref.pop_back();
        } else if (op == 7) {
            const int i = std::uniform_int_distribution<int>(0, n - 1)(rng);
            const int j = std::min(n - 1, i + std::uniform_int_distribution<int>(0, 3)(rng));
            // The bounds are passed in reverse on purpose, to exercise the swapped order. The
            // reference erases a half-open range, hence the + 1 on j.
            a.removeRange(j, i);
            ref.erase(ref.begin() + i, ref.begin() + j + 1);
        } else if (op == 8) {
            const int i = std::uniform_int_distribution<int>(0, n - 1)(rng);
            a.add(a[i]);
            ref.push_back(ref[i]);
        } else {
            // Copies, empties and refills the array. The temporary copy is destroyed at the end of
            // this branch, so the live count below again matches the array alone.
            ZyArray<Tracked> copy(a);
            a.removeAll();
            EXPECT_EQ(a.getMaxNum(), 0);
            a = copy;
        }
        ASSERT_EQ(a.getNum(), static_cast<int>(ref.size()));
        // Checked after each step, so a leak or a double destruction stops the run at the
        // operation that caused it and not at the end.
        ASSERT_EQ(Tracked::live, a.getNum());
    }
    EXPECT_EQ(values(a), ref);
}

TEST_F(ArrayFixture, NestedArraysAreDestroyedAndCopiedDeeply) {
    {
        ZyArray<ZyArray<Tracked>> outer;
        for (int i = 0; i < 20; ++i) {
            ZyArray<Tracked> inner;
            for (int k = 0; k <= i; ++k) inner.add(Tracked(k));
            outer.add(inner);  // the outer buffer moves many times
        }
        // Changing outer[3] afterwards must not show in the copy: it keeps its 4 elements while
        // the original has 5. Shared inner buffers would fail here.
        ZyArray<ZyArray<Tracked>> copy(outer);
        outer[3].add(Tracked(99));
        EXPECT_EQ(copy[3].getNum(), 4);
        EXPECT_EQ(outer[3].getNum(), 5);
        EXPECT_EQ(copy[19][19].get(), 19);
        outer.removeRange(0, 4);
        // Removing 0 to 4 drops five inner arrays, so index 0 is now the former outer[5], which
        // holds the values 0 to 5.
        EXPECT_EQ(outer[0][5].get(), 5);
    }
    EXPECT_EQ(Tracked::live, 0);
}

TEST(ZyArrayAssign, EmptySourceSelfAndCopies) {
    ZyArray<int> a, empty;
    for (int i = 0; i < 5; ++i) a.add(i);
    // Self-assignment must not release the buffer before reading from it; the contents have to
    // survive unchanged.
    a = a;
    EXPECT_EQ(values(a), (std::vector<int>{0, 1, 2, 3, 4}));
    ZyArray<int> b(a);
    // The source has 5 elements in 6 slots, and the copy leaves out the spare one.
    EXPECT_EQ(b.getMaxNum(), 5) << "a copy holds exactly the source's count";
    a = empty;
    EXPECT_EQ(a.getNum(), 0);
    EXPECT_EQ(a.getMaxNum(), 0);
    EXPECT_EQ(values(b), (std::vector<int>{0, 1, 2, 3, 4}));
    ZyArray<int> c(3, 7);
    EXPECT_EQ(values(c), (std::vector<int>{7, 7, 7}));
    c.swap(b);
    EXPECT_EQ(c.getNum(), 5);
    EXPECT_EQ(b.getNum(), 3);
    const ZyBaseContainer<int>& cb = c;
    EXPECT_EQ(cb.getNum(), 5);
}

// The target starts as 0 1 2 3, and index is where the inserted block begins, with 4 meaning the
// end. With self set, the array is its own source, so (1, itself) must yield 0, then the old 0 1 2
// 3, then 1 2 3.
struct InsertAllCase {
    int index;
    bool self;
    std::vector<int> result;
};

void PrintTo(const InsertAllCase& c, std::ostream* os) {
    *os << "insertAll(" << (c.self ? "itself" : "another") << ", " << c.index << ")";
}

class InsertAll : public ::testing::TestWithParam<InsertAllCase> {};

TEST_P(InsertAll, CopiesAnotherArrayOrItselfIntoPlace) {
    const InsertAllCase& c = GetParam();
    ZyArray<Tracked> a, b;
    for (int i = 0; i < 4; ++i) a.add(Tracked(i));
    for (int i = 0; i < 2; ++i) b.add(Tracked(10 + i));
    a.insertAll(c.self ? a : b, c.index);
    EXPECT_EQ(values(a), c.result);
    // This suite does not derive from ArrayFixture, so the live count is checked here while both
    // arrays still exist: 6 + 2 elements for another source, 8 + 2 for the array itself.
    EXPECT_EQ(Tracked::live, a.getNum() + b.getNum());
}

INSTANTIATE_TEST_SUITE_P(Cases, InsertAll,
                         ::testing::Values(InsertAllCase{0, false, {10, 11, 0, 1, 2, 3}},
                                           InsertAllCase{2, false, {0, 1, 10, 11, 2, 3}},
                                           InsertAllCase{4, false, {0, 1, 2, 3, 10, 11}},
                                           InsertAllCase{0, true, {0, 1, 2, 3, 0, 1, 2, 3}},
                                           InsertAllCase{1, true, {0, 0, 1, 2, 3, 1, 2, 3}},
                                           InsertAllCase{3, true, {0, 1, 2, 0, 1, 2, 3, 3}},
                                           InsertAllCase{4, true, {0, 1, 2, 3, 0, 1, 2, 3}}));

TEST_F(ArrayFixture, SwapAndTransferExchangeContents) {
    ZyArray<Tracked> a, b;
    for (int i = 0; i < 3; ++i) a.add(Tracked(i));
    b.add(Tracked(7));
    // The contents move from the object to the argument, not the other way round. Three live
    // elements afterwards mean that nothing was duplicated and that the old 7 is gone.
    a.transfer(b);  // b's old element is destroyed, b takes a's contents
    EXPECT_EQ(a.getNum(), 0);
    EXPECT_EQ(values(b), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(Tracked::live, 3);
    ZyArray<Tracked> c(std::move(b));
    // Reading b after the move is intended: the move constructor must leave its source empty and
    // usable.
    EXPECT_EQ(b.getNum(), 0);
    EXPECT_EQ(values(c), (std::vector<int>{0, 1, 2}));
}

TEST(ZyArrayIterators, PositionsAtTheEnds) {
    ZyArray<int> a;
    // On an empty array the requested index is dropped and the iterator refers to no container at
    // all, so a later append could not make it valid.
    auto e = a.getIterator(5);
    EXPECT_FALSE(e.isValid());
    EXPECT_EQ(e.getContainer(), nullptr);
    EXPECT_EQ(e.getIndex(), -1);

    for (int i = 0; i < 3; ++i) a.add(i);
    // On a non-empty array an iterator at the end keeps its container and index. The append below
    // makes it valid, and since it also reallocates from 3 to 4 slots, the iterator must find its
    // element through the array and not through an old address.
    auto past = a.getIterator(a.getNum());
    EXPECT_FALSE(past.isValid());
    EXPECT_EQ(past.getContainer(), &a);
    a.add(3);
    EXPECT_TRUE(past.isValid()) << "the count is read at every test";
    EXPECT_EQ(past.current(), 3);

    auto last = a.lastIterator();
    EXPECT_EQ(last.current(), 3);
    EXPECT_EQ(last.advance(), nullptr);
    EXPECT_FALSE(last.isValid());

    auto first = a.begin();
    // Stepping back from the first element gives the same null position as an iterator on an empty
    // array, not index -1 of this array.
    EXPECT_EQ(--first, ZyArray<int>::IteratorElement(nullptr, -1));
}

TEST(ZyArrayIterators, PolymorphicProtocol) {
    ZyArray<int> a;
    ZyBaseContainer<int>::ConstIterator* it = nullptr;
    // The second argument is an output: it receives a new iterator which the caller must delete.
    // An empty array also yields an object, one that is not valid.
    a.newConstIterator(0, it);
    EXPECT_FALSE(it->isValid());
    delete it;

    for (int i = 0; i < 3; ++i) a.add(10 * i);
    a.newConstIterator(0, it);
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(it->isValid());
        EXPECT_EQ(it->current(), 10 * k);
        it->advance();
    }
    EXPECT_FALSE(it->isValid());
    delete it;

    // postIncrement at the last element: a valid clone there, the iterator
    // itself runs off the end.
    a.newConstIterator(2, it);
    // Returns a separate iterator at the old position, owned by the caller, while the original
    // moves on. That makes each of these calls one more object to delete below.
    ZyBaseContainer<int>::ConstIterator* old = it->postIncrement();
    EXPECT_TRUE(old->isValid());
    EXPECT_EQ(old->current(), 20);
    EXPECT_FALSE(it->isValid());
    // A clone past the end stays past it; postIncrement moves on further.
    ZyBaseContainer<int>::ConstIterator* c = it->clone();
    EXPECT_FALSE(c->isValid());
    // Indices now: c2 at 3, c at 4. Appending a fourth element makes index 3 valid but not 4,
    // which shows that an iterator past the end keeps counting and is not clamped to the end.
    ZyBaseContainer<int>::ConstIterator* c2 = c->postIncrement();
    EXPECT_FALSE(c2->isValid());
    a.add(30);
    EXPECT_TRUE(c2->isValid());
    EXPECT_EQ(c2->current(), 30);
    EXPECT_FALSE(c->isValid()) << "the incremented iterator stands one index further";
    delete old;
    delete c;
    delete c2;
    delete it;

    // Mutable iteration writes through.
    for (auto p = a.getPointer(1); p.isValid(); ++p) *p += 1;
    EXPECT_EQ(values(a), (std::vector<int>{0, 11, 21, 31}));
    ZyContainer<int>::Iterator* m = nullptr;
    a.newIterator(0, m);
    ZyContainer<int>::Iterator* m0 = m->postIncrement();
    m0->current() = -5;
    EXPECT_EQ(m->current(), 11);
    delete m0;
    delete m;
    EXPECT_EQ(a[0], -5);
}

TEST(ZyHolders, NullHolderAndAssignment) {
    { ZyBaseContainer<int>::ConstPointer none(nullptr); }
    { ZyContainer<int>::Pointer none; }
    ZyArray<int> a;
    for (int i = 0; i < 3; ++i) a.add(i);
    auto p = a.getConstPointer(0);
    auto q = a.getConstPointer(2);
    ++p;
    // Assignment clones the iterator instead of sharing the pointer, so moving p on later leaves q
    // where it is. The iterator q held before stood on element 2.
    q = p;  // q now holds a clone standing on element 1
    EXPECT_NE(q.get(), p.get());
    ++p;
    EXPECT_EQ(*q, 1);
    EXPECT_EQ(*p, 2);
    ++p;
    EXPECT_TRUE(!p);
}

TEST(ZyRandomAccessArray, GrowsWithDefaultElementOnIndexing) {
    // The two-argument form takes a starting count and the fill value. Reading index 5 of an empty
    // array extends it to 6 elements, filling the gaps with 7 as well.
    ZyRandomAccessArray<int> seven(0, 7);
    EXPECT_EQ(seven[5], 7);
    EXPECT_EQ(values(seven), (std::vector<int>(6, 7)));

    // The hint constructor value-initialises the default element.
    ZyRandomAccessArray<long> counts;
    counts[3] += 1;
    EXPECT_EQ(values(counts), (std::vector<int>{0, 0, 0, 1}));
    ZyRandomAccessArray<double> d(16);
    EXPECT_EQ(d[2], 0.0);

    ZyRandomAccessArray<int> ten(10, 1);
    const ZyRandomAccessArray<int>& cten = ten;
    EXPECT_EQ(cten[3], 1);
    EXPECT_EQ(ten.getNum(), 10);
    // A read through a const reference can change the count and move the buffer, so references to
    // elements must not be kept across it.
    EXPECT_EQ(cten[12], 1) << "const indexing grows too";
    EXPECT_EQ(ten.getNum(), 13);

    ZyRandomAccessArray<ZyArray<int>> lists;
    // The element is created before the reference is returned, so it can be changed in the same
    // expression. The four before it come out as empty lists.
    lists[4].add(8);
    EXPECT_EQ(lists.getNum(), 5);
    EXPECT_EQ(lists[0].getNum(), 0);
    EXPECT_EQ(lists[4][0], 8);
}

TEST(ZyStackGrowth, ReservedStackReallocationPoints) {
    // (push number, capacity after it, new front slots)
    struct Row {
        int push, capacity, added;
    };
    // The stack grows like a front insertion, starting from the reserved 16: the 17th push adds 16
    // * 75 / 100 + 1 = 13 slots, the 30th adds 29 * 75 / 100 + 1 = 22, and the 52nd adds 38 + 1 =
    // 39.
    const Row rows[] = {{17, 29, 13}, {30, 51, 22}, {52, 90, 39}};
    ZyStack<long> s(16);
    EXPECT_EQ(s.getMaxNum(), 16);
    std::vector<Row> seen;
    for (int i = 1; i <= 60; ++i) {
        const int before = s.getMaxNum();
        s.push(i);
        if (s.getMaxNum() != before) seen.push_back({i, s.getMaxNum(), s.getMaxNum() - before});
    }
    ASSERT_EQ(seen.size(), std::size(rows));
    for (size_t k = 0; k < seen.size(); ++k) {
        EXPECT_EQ(seen[k].push, rows[k].push);
        EXPECT_EQ(seen[k].capacity, rows[k].capacity);
        EXPECT_EQ(seen[k].added, rows[k].added);
    }

    // Emptying the stack also gives up the reserved room, so growth starts again from 0 and
    // follows the front-insertion sequence 1, 2, 4, 8, 15, 27.
    s.removeAll();
    EXPECT_EQ(s.getMaxNum(), 0);
    EXPECT_EQ(s.getNum(), 0);
    const int pushes[] = {1, 2, 3, 5, 9, 16};
    const int caps[] = {1, 2, 4, 8, 15, 27};
    std::vector<int> at, cap;
    for (int i = 1; i <= 20; ++i) {
        const int before = s.getMaxNum();
        s.push(i);
        if (s.getMaxNum() != before) {
            at.push_back(i);
            cap.push_back(s.getMaxNum());
        }
    }
    EXPECT_EQ(at, std::vector<int>(std::begin(pushes), std::end(pushes)));
    EXPECT_EQ(cap, std::vector<int>(std::begin(caps), std::end(caps)));
}

TEST(ZyStackOrder, TopPopIterationAndPushOfTop) {
    ZyStack<int> s(16);
    s.push(1);
    s.push(2);
    s.push(3);
    // The top of the stack is the first element of the iteration, so walking it gives the reverse
    // of the push order.
    EXPECT_EQ(iterated<int>(s), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(s.top(), 3);
    s.pop();
    EXPECT_EQ(s.top(), 2);

    ZyStack<Tracked> t(2);
    t.push(Tracked(5));
    t.push(Tracked(6));
    // Both reserved slots must be taken, or the push of the top below would not move the buffer.
    ASSERT_EQ(t.getNum(), t.getMaxNum());
    t.push(t.top());  // the buffer moves while the top is being copied
    EXPECT_EQ(t.top().get(), 6);
    t.pop();
    EXPECT_EQ(t.top().get(), 6);
    t.pop();
    EXPECT_EQ(t.top().get(), 5);
}

TEST(ZyConstContainerAddAll, IntoStackArrayAndFromEmpty) {
    ZyArray<int> src;
    for (int i = 1; i <= 3; ++i) src.add(i);
    ZyStack<int> s;
    s.push(9);
    // Elements are added one by one in the source's order, so the last of them, 3, ends up on top.
    s.addAll(src);
    EXPECT_EQ(s.getNum(), 4);
    EXPECT_EQ(s.top(), 3);
    EXPECT_EQ(iterated<int>(s), (std::vector<int>{3, 2, 1, 9}));

    ZyArray<int> dst;
    dst.add(7);
    dst.add(8);
    ZyArray<int> empty;
    EXPECT_EQ(&dst.addAll(empty), &dst);
    EXPECT_EQ(dst.getNum(), 2);
    dst.addAll(src);
    EXPECT_EQ(values(dst), (std::vector<int>{7, 8, 1, 2, 3}));
    // A stack as source is read from the top down, so its elements are appended as 3, 2, 1, 9.
    dst.addAll(s);
    EXPECT_EQ(values(dst), (std::vector<int>{7, 8, 1, 2, 3, 3, 2, 1, 9}));
}

TEST(ZyContainersDeathTest, AssertionsNameExpressionAndFile) {
    ZyStack<int> s;
    // The statement runs in a child process, so the parent's stack stays usable for the next
    // check. The backslashes escape the parentheses and the dot, because the expected text is a
    // regular expression.
    EXPECT_DEATH(s.pop(), "getNum\\(\\) > 0, file ZyStack\\.h");
    EXPECT_DEATH(s.top(), "getNum\\(\\) > 0, file ZyStack\\.h");
    ZyArray<int> a;
    a.add(1);
    // addAll refuses the array itself as its source, unlike insertAll, which accepts it.
    EXPECT_DEATH(a.addAll(a), "&c != this, file ZyConstContainer\\.h");
    EXPECT_DEATH(a.setCapacity(-1, 0), "newCapacity > 0, file ZyBaseArray\\.h");
}

}  // namespace
