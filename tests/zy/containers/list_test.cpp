// ZyBaseArrayList / ZyArrayList / ZyQueue: handle order and reuse, block
// geometry, put-aside round trips, positional lookup, mark bits, iteration at
// the ends and copies of lists whose elements own memory.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/zy/containers/tracked.h"
#include "zy/zycontainers/ZyArrayList.h"
#include "zy/zycontainers/ZyQueue.h"

namespace {

template <class T>
std::vector<int> listValues(ZyArrayList<T>& l) {
    std::vector<int> v;
    for (int c = l.first(); c != -1; c = l.next(c)) v.push_back(static_cast<int>(l[c]));
    return v;
}

template <class T>
std::vector<int> cells(const ZyArrayList<T>& l) {
    std::vector<int> v;
    for (int c = l.first(); c != -1; c = l.next(c)) v.push_back(c);
    return v;
}

template <class T>
std::vector<int> iterated(const ZyBaseContainer<T>& c, int start = 0) {
    std::vector<int> v;
    for (auto p = c.getConstPointer(start); p.isValid(); ++p) v.push_back(static_cast<int>(*p));
    return v;
}

// The put-aside list walked both ways must agree.
template <class T>
std::vector<int> putAsideCells(const ZyArrayList<T>& l) {
    std::vector<int> fwd, back;
    for (int c = l.getFirstPutAside(); c != -1; c = l.getNext(c)) fwd.push_back(c);
    for (int c = l.getLastPutAside(); c != -1; c = l.getPrev(c)) back.insert(back.begin(), c);
    EXPECT_EQ(fwd, back) << "put-aside list links disagree";
    return fwd;
}

TEST(ZyBaseArrayList, BlockGeometryFromHint) {
    const std::pair<int, int> cases[] = {{0, 16},  {1, 2},   {2, 2},   {3, 4},
                                         {10, 16}, {16, 16}, {17, 32}, {512, 512}};
    for (const auto& [hint, cellsPerBlock] : cases) {
        ZyArrayList<long> l(hint);
        EXPECT_EQ(l.getBlockSize(), cellsPerBlock) << "hint " << hint;
        EXPECT_EQ(l.getMaxNum(), INT_MAX);
    }
}

TEST(ZyArrayList, HandOutOrderAcrossBlocks) {
    ZyArrayList<long> l;
    std::vector<int> handles;
    std::vector<long*> addresses;
    for (int i = 0; i < 17; ++i) {
        handles.push_back(l.append(i));
        addresses.push_back(&l[handles.back()]);
        EXPECT_EQ(l.getNumBlocks(), i < 16 ? 1 : 2);
    }
    std::vector<int> expected;
    for (int h = 15; h >= 0; --h) expected.push_back(h);
    expected.push_back(31);
    EXPECT_EQ(handles, expected);
    for (int i = 0; i < 17; ++i) {
        EXPECT_EQ(&l[handles[i]], addresses[i]) << "cells never move";
        EXPECT_EQ(l[handles[i]], i);
    }
    EXPECT_EQ(iterated<long>(l),
              (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
}

TEST(ZyArrayList, AddReturnsPositionsAndFreedCellsAreReusedFirst) {
    ZyArrayList<long> l;
    EXPECT_EQ(l.add(10), 0);
    EXPECT_EQ(l.add(11), 1);
    EXPECT_EQ(l.add(12), 2);
    EXPECT_EQ(cells(l), (std::vector<int>{15, 14, 13}));
    l.remove(14);
    EXPECT_EQ(l.getNum(), 2);
    EXPECT_EQ(l.append(13), 14);
    EXPECT_EQ(listValues(l), (std::vector<int>{10, 12, 13}));
    l.remove(-1);  // nothing
    EXPECT_EQ(l.getNum(), 3);
    l.remove(l.getIterator(1));  // a cursor names its cell
    EXPECT_EQ(listValues(l), (std::vector<int>{10, 13}));
    EXPECT_EQ(l.append(12), 13);
    for (int i = 0; i < 5; ++i) l.append(20 + i);  // cells 12..8
    l.remove(7 + 1);
    l.remove(7 + 3);
    EXPECT_EQ(l.append(99), 10) << "last freed, first reused";
    EXPECT_EQ(l.append(98), 8);
    EXPECT_EQ(l.append(97), 7) << "then the block's untouched cells";
}

TEST(ZyArrayList, PutAsideRestoreAndReclaim) {
    ZyArrayList<long> l;
    std::vector<int> h;
    for (int i = 0; i < 6; ++i) h.push_back(l.append(i));
    // Put aside a, b, c = elements 1, 3, 4.
    l.putAside(h[1]);
    l.putAside(h[3]);
    l.putAside(h[4]);
    l.putAside(h[4]);  // already put aside: nothing
    EXPECT_EQ(l.getNum(), 3);
    EXPECT_EQ(iterated<long>(l), (std::vector<int>{0, 2, 5}));
    EXPECT_TRUE(l.isPutAside(h[3]));
    EXPECT_TRUE(l.isMarked(h[3], 0));
    EXPECT_EQ(l[h[3]], 3) << "a put-aside element stays intact";
    EXPECT_EQ(putAsideCells(l), (std::vector<int>{h[4], h[3], h[1]}));
    l.restoreAll();
    EXPECT_EQ(l.getNum(), 6);
    EXPECT_EQ(listValues(l), (std::vector<int>{1, 3, 4, 0, 2, 5}));
    EXPECT_FALSE(l.isPutAside(h[3]));

    // Reclaim frees the most recently put-aside cell first, so the first one
    // put aside is the next handed out.
    l.putAside(h[0]);
    l.putAside(h[2]);
    l.putAside(h[5]);
    l.reclaim();
    EXPECT_EQ(l.getNum(), 3);
    EXPECT_EQ(putAsideCells(l), std::vector<int>{});
    EXPECT_EQ(l.append(7), h[0]);
    EXPECT_EQ(l.append(8), h[2]);
    EXPECT_EQ(l.append(9), h[5]);
}

TEST(ZyArrayList, DeletingInsideThePutAsideListKeepsItLinked) {
    ZyArrayList<long> l;
    std::vector<int> h;
    for (int i = 0; i < 5; ++i) h.push_back(l.append(i));
    for (int i = 0; i < 5; ++i) l.putAside(h[i]);
    EXPECT_EQ(l.getNum(), 0);
    l.remove(h[2]);
    EXPECT_EQ(putAsideCells(l), (std::vector<int>{h[4], h[3], h[1], h[0]}));
    l.remove(h[4]);  // head
    l.remove(h[0]);  // tail
    EXPECT_EQ(putAsideCells(l), (std::vector<int>{h[3], h[1]}));
    l.unmarkCell(h[1]);
    EXPECT_EQ(listValues(l), (std::vector<int>{1}));
    EXPECT_EQ(putAsideCells(l), (std::vector<int>{h[3]}));
    l.restoreAll();
    EXPECT_EQ(listValues(l), (std::vector<int>{3, 1}));
}

// The used list runs in increasing serials until a cell is linked in front
// of another; clearing the store starts the serials again.
TEST(ZyArrayList, SerialsFollowTheOrderOfCellsLinkedAtTheBack) {
    ZyArrayList<long> l;
    std::vector<int> h;
    for (int i = 0; i < 8; ++i) h.push_back(l.append(i));
    l.remove(h[2]);
    l.putAside(h[5]);
    l.reclaim();
    h[2] = l.append(20);  // reuses a freed cell, linked at the back
    EXPECT_TRUE(l.isOrderedBySerial());
    EXPECT_LT(l.getSerial(h[7]), l.getSerial(h[2]));
    EXPECT_LT(l.getSerial(h[0]), l.getSerial(h[1]));

    l.putAside(h[4]);
    l.restoreAll();  // back in front of cell h[0]
    EXPECT_FALSE(l.isOrderedBySerial());
    EXPECT_EQ(l.first(), h[4]);
    l.append(30);
    EXPECT_FALSE(l.isOrderedBySerial()) << "appending does not undo a cell in front";

    ZyArrayList<long> copy(l);
    EXPECT_FALSE(copy.isOrderedBySerial());
    l.removeAll();
    EXPECT_TRUE(l.isOrderedBySerial());
    const int a = l.append(1);
    l.putAside(a);
    l.restoreAll();  // the only cell: linked at the back of an empty list
    const int b = l.append(2);
    EXPECT_TRUE(l.isOrderedBySerial());
    EXPECT_LT(l.getSerial(a), l.getSerial(b));
}

TEST(ZyArrayList, CellAtWalksFromTheNearerEnd) {
    ZyArrayList<long> empty;
    EXPECT_EQ(empty.getCellIndex(0), -1);
    EXPECT_EQ(empty.getCellIndex(3), -1);
    ZyArrayList<long> l;
    std::vector<int> h;
    for (int i = 0; i < 7; ++i) h.push_back(l.append(i));
    const std::pair<int, int> cases[] = {{0, h[0]}, {1, h[1]}, {3, h[3]},  {4, h[4]},
                                         {6, h[6]}, {7, h[6]}, {100, h[6]}};
    for (const auto& [k, cell] : cases) EXPECT_EQ(l.getCellIndex(k), cell) << "k " << k;
}

TEST(ZyArrayList, MarkBitsLeaveThePutAsideFlagAlone) {
    ZyArrayList<long> l;
    const int a = l.append(1);
    const int b = l.append(2);
    l.setMark(a, 0);
    EXPECT_FALSE(l.isPutAside(a));
    EXPECT_EQ(l.getNum(), 2);
    l.setMark(a, 1);
    l.setMarkTo(a, 15, true);
    EXPECT_TRUE(l.isMarked(a, 1));
    EXPECT_TRUE(l.isMarked(a, 15));
    EXPECT_FALSE(l.isMarked(b, 1));
    EXPECT_EQ(cells(l), (std::vector<int>{a, b})) << "marking leaves the cell on its list";
    l.putAside(b);
    l.clearMark(b, 0);
    l.setMarkTo(b, 0, false);
    EXPECT_TRUE(l.isMarked(b, 0));
    l.clearMark(a, 1);
    EXPECT_FALSE(l.isMarked(a, 1));
    EXPECT_TRUE(l.isMarked(a, 15));
    // A reused cell starts with no marks.
    l.remove(a);
    EXPECT_EQ(l.append(3), a);
    EXPECT_FALSE(l.isMarked(a, 15));
}

TEST(ZyArrayList, RemoveAllStartsAFreshBlock) {
    ZyArrayList<long> l;
    for (int i = 0; i < 20; ++i) l.append(i);
    l.putAside(l.first());
    l.removeAll();
    EXPECT_EQ(l.getNum(), 0);
    EXPECT_EQ(l.getNumBlocks(), 0);
    EXPECT_EQ(l.getFirstPutAside(), -1);
    EXPECT_EQ(l.append(5), 15);
    EXPECT_EQ(l.getNumBlocks(), 1);
}

// A store of hundreds of blocks grows its usable memory in ever larger steps
// (large pages from 2 MB on): the handles, the hand-out order, the reuse of
// freed cells and the cells' addresses must be those of a store that
// allocates block by block, and a copy must name the same cells.
TEST(ZyArrayList, LargeStoreKeepsHandOutOrderAndAddresses) {
    struct Wide {
        long v[6];
    };
    ZyArrayList<Wide> l(512);
    const int n = 300000;  // 586 blocks of 512 cells, about 19 MB
    std::vector<Wide*> at(n);
    for (int i = 0; i < n; ++i) {
        Wide w{};
        w.v[0] = i;
        const int h = l.append(w);
        ASSERT_EQ(h, (i / 512) * 512 + 511 - i % 512) << "append " << i;
        at[i] = &l[h];
    }
    EXPECT_EQ(l.getNumBlocks(), (n + 511) / 512);
    for (int i = 0; i < n; i += 997) {
        const int h = (i / 512) * 512 + 511 - i % 512;
        EXPECT_EQ(&l[h], at[i]) << "cells never move";
        EXPECT_EQ(l[h].v[0], i);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(&l[h]) % 8, 0u);
    }
    // Freed cells come back last freed first, before any fresh one.
    const int freed[] = {5, 200000, 77};
    for (int h : freed) l.remove(h);
    EXPECT_EQ(l.append(Wide{}), 77);
    EXPECT_EQ(l.append(Wide{}), 200000);
    EXPECT_EQ(l.append(Wide{}), 5);
    EXPECT_EQ(l.append(Wide{}), n / 512 * 512 + 511 - n % 512);
    ZyArrayList<Wide> copy(l);
    EXPECT_EQ(cells(copy), cells(l));
    for (int c = l.first(); c != -1; c = l.next(c)) ASSERT_EQ(copy[c].v[0], l[c].v[0]);
    l.removeAll();
    EXPECT_EQ(l.getNumBlocks(), 0);
    EXPECT_EQ(l.append(Wide{}), 511);
}

// A store dropped with little memory leaves its address range to the next
// store of the same cell size, with the old cells' bytes still in it: the
// new store must hand out, link and count cells as a fresh one does, and a
// copy into a recycled range must match its source.
TEST(ZyArrayList, StoreOnARecycledRangeBehavesAsFresh) {
    std::vector<int> freshOrder;
    {
        ZyArrayList<long> fresh;
        for (int i = 0; i < 40; ++i) freshOrder.push_back(fresh.append(i));
    }
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        {
            // Leaves every kind of link in the range: used, put aside, free.
            ZyArrayList<long> old;
            for (int i = 0; i < 900; ++i) old.append(1000 + i);
            for (int c = old.first(), k = 0; c != -1 && k < 300; ++k) {
                const int next = old.next(c);
                if (k % 3 == 0) old.putAside(c);
                if (k % 3 == 1) old.remove(c);
                c = next;
            }
        }
        ZyArrayList<long> l;
        EXPECT_EQ(l.first(), -1);
        EXPECT_EQ(l.getFirstPutAside(), -1);
        std::vector<int> order;
        for (int i = 0; i < 40; ++i) order.push_back(l.append(i));
        EXPECT_EQ(order, freshOrder);
        EXPECT_EQ(l.getNum(), 40);
        EXPECT_EQ(putAsideCells(l), std::vector<int>{});
        std::vector<int> values;
        for (int i = 0; i < 40; ++i) values.push_back(i);
        EXPECT_EQ(listValues(l), values);
        l.putAside(order[3]);
        ZyArrayList<long> copy(l);
        EXPECT_EQ(cells(copy), cells(l));
        EXPECT_EQ(putAsideCells(copy), std::vector<int>{order[3]});
        EXPECT_EQ(copy[order[3]], 3);
    }
}

// Every store reserves address space for all the cells an int can name:
// hundreds of stores at once must still each get their own, and stores of
// different cell sizes must not share ranges.
TEST(ZyArrayList, ManyStoresAtOnce) {
    struct Wide {
        long v[6];
    };
    std::vector<std::unique_ptr<ZyArrayList<long>>> narrow;
    std::vector<std::unique_ptr<ZyArrayList<Wide>>> wide;
    for (int s = 0; s < 150; ++s) {
        narrow.emplace_back(new ZyArrayList<long>(64));
        wide.emplace_back(new ZyArrayList<Wide>(64));
        for (int i = 0; i < 300; ++i) {
            narrow.back()->append(s * 1000 + i);
            Wide w{};
            w.v[5] = -(s * 1000 + i);
            wide.back()->append(w);
        }
    }
    for (int s = 0; s < 150; ++s) {
        ZyArrayList<long>& n = *narrow[size_t(s)];
        ZyArrayList<Wide>& w = *wide[size_t(s)];
        int i = 0;
        for (int c = n.first(); c != -1; c = n.next(c), ++i) ASSERT_EQ(n[c], s * 1000 + i);
        i = 0;
        for (int c = w.first(); c != -1; c = w.next(c), ++i) ASSERT_EQ(w[c].v[5], -(s * 1000 + i));
        ASSERT_EQ(i, 300);
    }
}

// Stores made and dropped on several threads at once: the ranges kept for
// reuse are shared, and no two live stores may get the same one.
TEST(ZyArrayList, StoresMadeOnSeveralThreads) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &wrong]() {
            for (int round = 0; round < 300; ++round) {
                ZyArrayList<long> l;
                const long tag = long(t) * 1000000 + round * 1000;
                for (int i = 0; i < 100; ++i) l.append(tag + i);
                std::this_thread::yield();
                long i = 0;
                for (int c = l.first(); c != -1; c = l.next(c), ++i)
                    if (l[c] != tag + i) ++wrong;
                if (i != 100) ++wrong;
            }
        });
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(ZyArrayList, IteratorsAtTheEnds) {
    ZyArrayList<long> empty;
    ZyBaseContainer<long>::ConstIterator* it = nullptr;
    empty.newConstIterator(0, it);
    EXPECT_FALSE(it->isValid());
    delete it;

    ZyArrayList<long> l;
    for (int i = 0; i < 5; ++i) l.add(i);
    EXPECT_EQ(iterated<long>(l, 2), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(iterated<long>(l, 9), (std::vector<int>{4}))
        << "a start past the end stands on the last";

    l.newConstIterator(4, it);
    ZyBaseContainer<long>::ConstIterator* old = it->postIncrement();
    EXPECT_TRUE(old->isValid());
    EXPECT_EQ(old->current(), 4);
    EXPECT_FALSE(it->isValid());
    delete old;
    delete it;

    auto c = l.lastCursor();
    EXPECT_EQ(c.advance(), nullptr);
    EXPECT_FALSE(c.isValid());
    EXPECT_EQ(c.advance(), nullptr);

    for (auto p = l.getPointer(1); p.isValid(); ++p) *p *= 10;
    EXPECT_EQ(listValues(l), (std::vector<int>{0, 10, 20, 30, 40}));
}

TEST(ZyArrayList, AddAllKeepsTheSourceOrder) {
    ZyArrayList<long> src, dst;
    for (int i = 1; i <= 3; ++i) src.add(i);
    dst.add(8);
    dst.add(9);
    dst.addAll(src);
    EXPECT_EQ(dst.getNum(), 5);
    EXPECT_EQ(iterated<long>(dst), (std::vector<int>{8, 9, 1, 2, 3}));
}

TEST(ZyQueue, FirstInFirstOut) {
    ZyQueue<long> q;
    q.pop();  // empty: nothing
    EXPECT_EQ(q.getNum(), 0);
    EXPECT_EQ(q.push(1), 15);
    q.enqueue(2);
    q.add(3);
    EXPECT_EQ(iterated<long>(q), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(q.front(), 1);
    q.pop();
    EXPECT_EQ(q.front(), 2);
    q.dequeue();
    EXPECT_EQ(q.front(), 3);
    EXPECT_EQ(q.getNum(), 1);
    q.pop();
    EXPECT_TRUE(q.isEmpty());
    q.pop();
    EXPECT_EQ(q.getNum(), 0);
    EXPECT_EQ(q.getMaxNum(), INT_MAX);
    q.push(4);
    q.removeAll();
    EXPECT_TRUE(q.isEmpty());
}

TEST(ZyQueue, BreadthFirstOrderOnASmallGraph) {
    // 0 - 1 - 3, 0 - 2 - 4, 3 - 5: BFS from 0 visits 0 1 2 3 4 5.
    const std::vector<std::vector<long>> adj = {{1, 2}, {0, 3}, {0, 4}, {1, 5}, {2}, {3}};
    std::vector<bool> seen(adj.size(), false);
    std::vector<long> order;
    ZyQueue<long> q;
    q.push(0);
    seen[0] = true;
    while (!q.isEmpty()) {
        const long v = q.front();
        q.pop();
        order.push_back(v);
        for (long w : adj[v])
            if (!seen[w]) {
                seen[w] = true;
                q.push(w);
            }
    }
    EXPECT_EQ(order, (std::vector<long>{0, 1, 2, 3, 4, 5}));
}

class ListFixture : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_EQ(Tracked::live, 0) << "elements leaked or destroyed twice";
    }
};

TEST_F(ListFixture, RandomisedAgainstAReferenceModel) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::printf("ZyArrayList<Tracked> randomised seed %u\n", seed);
    std::mt19937 rng(seed);
    ZyArrayList<Tracked> l(4);
    std::list<std::pair<int, int>> used;   // (cell, value) in list order
    std::list<std::pair<int, int>> aside;  // put-aside list, head first
    // Every used cell linked at the back so far: serials follow the list.
    bool ordered = true;
    auto pick = [&](std::list<std::pair<int, int>>& from) {
        auto it = from.begin();
        std::advance(it,
                     std::uniform_int_distribution<int>(0, static_cast<int>(from.size()) - 1)(rng));
        return it;
    };
    for (int step = 0; step < 4000; ++step) {
        const int op = std::uniform_int_distribution<int>(0, 9)(rng);
        if (op <= 3 || used.empty()) {
            const int cell = l.append(Tracked(step));
            for (auto& e : used) ASSERT_NE(e.first, cell);
            for (auto& e : aside) ASSERT_NE(e.first, cell);
            used.emplace_back(cell, step);
        } else if (op == 4) {
            auto it = pick(used);
            l.remove(it->first);
            used.erase(it);
        } else if (op == 5) {
            auto it = pick(used);
            l.putAside(it->first);
            aside.push_front(*it);
            used.erase(it);
        } else if (op == 6 && !aside.empty()) {
            auto it = pick(aside);
            l.remove(it->first);
            aside.erase(it);
        } else if (op == 7) {
            l.reclaim();
            aside.clear();
        } else if (op == 8) {
            // Restored cells go in front of others (a single one into an
            // empty list is linked at the back).
            if (aside.size() + used.size() > 1 && !aside.empty()) ordered = false;
            l.restoreAll();
            // Head first: the cell put aside first ends up in front.
            for (auto& e : aside) used.push_front(e);
            aside.clear();
        } else {
            ZyArrayList<Tracked> copy(l);  // put-aside cells are copied too
            EXPECT_EQ(copy.getNum(), l.getNum());
            for (auto& e : aside) EXPECT_EQ(copy[e.first].get(), e.second);
            l = copy;
        }
        ASSERT_EQ(l.getNum(), static_cast<int>(used.size()));
        ASSERT_EQ(Tracked::live, static_cast<int>(used.size() + aside.size()));
        ASSERT_EQ(l.isOrderedBySerial(), ordered) << "step " << step;
        if (ordered) {
            for (int c = l.first(); c != -1 && l.next(c) != -1; c = l.next(c))
                ASSERT_LT(l.getSerial(c), l.getSerial(l.next(c))) << "step " << step;
        }
    }
    std::vector<std::pair<int, int>> got, want(used.begin(), used.end());
    for (int c = l.first(); c != -1; c = l.next(c)) got.emplace_back(c, l[c].get());
    EXPECT_EQ(got, want);
    std::vector<int> asideCells;
    for (auto& e : aside) asideCells.push_back(e.first);
    EXPECT_EQ(putAsideCells(l), asideCells);
}

}  // namespace
