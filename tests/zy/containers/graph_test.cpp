// ZyIdRecycler, ZyGraph and ZyReferenceGraph: handles and identifiers of
// inserted edges, reference counting, swap-with-last removal, refusals, the
// restart after clear, and a randomised comparison with a map of counted
// edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "zy/zycontainers/ZyBlockArena.h"
#include "zy/zycontainers/ZyGraph.h"
#include "zy/zycontainers/ZyIdRecycler.h"
#include "zy/zycontainers/ZyIndex.h"
#include "zy/zycontainers/ZyPodArray.h"
#include "zy/zycontainers/ZyReferenceGraph.h"

namespace {

std::vector<long> neighbours(const ZyGraph& g, long v) {
    std::vector<long> out;
    const ZyAdjacencyList& l = g.getAdjacency(v);
    for (int k = 0; k < l.getNum(); ++k) out.push_back(l[k].car());
    return out;
}

TEST(ZyIdRecycler, FreshReleasedLimitedAndReset) {
    ZyIdRecycler r;
    EXPECT_EQ(r.newId(), 0);
    EXPECT_EQ(r.newId(), 1);
    EXPECT_EQ(r.newId(), 2);
    r.releaseId(1);
    r.releaseId(-3);  // ignored
    EXPECT_EQ(r.newId(), 1);
    EXPECT_EQ(r.newId(), 3);
    r.reset();
    EXPECT_EQ(r.newId(), 1);

    ZyIdRecycler limited(2);
    EXPECT_EQ(limited.newId(), 0);
    EXPECT_EQ(limited.newId(), 1);
    EXPECT_EQ(limited.newId(), 2);
    EXPECT_EQ(limited.newId(), -1);
    limited.releaseId(5);  // above the limit: ignored
    EXPECT_EQ(limited.newId(), -1);
    limited.releaseId(1);
    EXPECT_EQ(limited.newId(), 1);
}

TEST(ZyReferenceGraph, InsertTwiceRemoveTwice) {
    ZyReferenceGraph g;
    ZyTuple h;
    g.insertEdge(h, ZyTuple(3, 5));
    EXPECT_EQ(h, ZyTuple(3, 0));
    EXPECT_EQ(g.getNumEdges(), 1);
    ASSERT_EQ(g.getDegree(5), 1);
    EXPECT_EQ(g.getAdjacency(5)[0], ZyTuple(3, 1));
    EXPECT_EQ(g.getAdjacency(3)[0], ZyTuple(5, 0));
    EXPECT_EQ(g.edgeId(h), 0);
    EXPECT_EQ(g.followEdge(h), 5);
    EXPECT_EQ(g.getOppositeEdge(h), ZyTuple(5, 0));
    EXPECT_EQ(g.getReferenceCount(ZyTuple(3, 5)), 1);

    g.insertEdge(h, ZyTuple(5, 3));
    EXPECT_EQ(h, ZyTuple(5, 0));
    EXPECT_EQ(g.getNumEdges(), 1);
    EXPECT_EQ(g.getReferenceCount(ZyTuple(3, 5)), 2);
    EXPECT_EQ(g.getReferenceCount(ZyTuple(5, 3)), 2);

    EXPECT_FALSE(g.removeEdge(ZyTuple(3, 5)));
    EXPECT_EQ(g.getNumEdges(), 1);
    EXPECT_EQ(g.getReferenceCount(ZyTuple(5, 3)), 1);
    EXPECT_TRUE(g.removeEdge(ZyTuple(3, 5)));
    EXPECT_EQ(g.getNumEdges(), 0);
    EXPECT_EQ(g.getDegree(3), 0);
    EXPECT_EQ(g.getDegree(5), 0);
    EXPECT_TRUE(g.isVertexPresent(3)) << "the mark stays after the last edge goes";
    EXPECT_FALSE(g.hasEdges(3));
    EXPECT_FALSE(g.isVertexPresent(4));
    EXPECT_TRUE(g.removeEdge(ZyTuple(3, 5))) << "no such edge: true";
}

TEST(ZyReferenceGraph, RefusedEdgesChangeNothing) {
    ZyReferenceGraph g;
    const ZyTuple refused[] = {{4, 4}, {-1, 2}, {2, -1}, {-3, -3}};
    for (const ZyTuple& p : refused) {
        ZyTuple h(7, 7);
        g.insertEdge(h, p);
        EXPECT_EQ(h, ZyTuple(-1, -1));
        EXPECT_EQ(g.findEdge(p), ZyTuple(-1, -1));
    }
    EXPECT_EQ(g.getNumEdges(), 0);
    EXPECT_FALSE(g.isVertexPresent(4));
    EXPECT_FALSE(g.isVertexPresent(2));
    ZyTuple h;
    g.insertEdge(h, ZyTuple(0, 1));
    EXPECT_EQ(g.edgeId(h), 0) << "refusals take no identifier";
    // Vertices without a list (never joined, or no vertex) read as empty.
    for (long v : {-5L, -1L, 2L, 1000000L}) {
        EXPECT_EQ(g.getDegree(v), 0) << v;
        EXPECT_TRUE(g.getAdjacency(v).isEmpty()) << v;
        EXPECT_EQ(g.findEdge(ZyTuple(v, 0)), ZyTuple(-1, -1)) << v;
    }
    EXPECT_EQ(g.getAdjacency(1).getNum(), 1);
    EXPECT_EQ(g.getAdjacency(1)[0], ZyTuple(0, 1));
}

TEST(ZyGraph, RemovalMovesTheLastEntryIntoTheGap) {
    for (int reference = 0; reference < 2; ++reference) {
        ZyReferenceGraph rg;
        ZyGraph plain;
        ZyGraph& g = reference ? static_cast<ZyGraph&>(rg) : plain;
        ZyTuple h;
        g.insertEdge(h, ZyTuple(1, 2));
        g.insertEdge(h, ZyTuple(1, 3));
        g.insertEdge(h, ZyTuple(1, 4));
        EXPECT_TRUE(g.removeEdge(ZyTuple(1, 2)));
        EXPECT_EQ(neighbours(g, 1), (std::vector<long>{4, 3}));
        EXPECT_EQ(neighbours(g, 2), std::vector<long>{});
        EXPECT_EQ(g.findEdge(ZyTuple(1, 4)), ZyTuple(1, 0));
        EXPECT_EQ(g.getNumEdges(), 2);
        EXPECT_TRUE(g.removeEdge(ZyTuple(2, 9)));
        EXPECT_FALSE(g.isDirected());
    }
}

TEST(ZyReferenceGraph, ClearRestartsIdentifiersAtOne) {
    ZyReferenceGraph g;
    ZyTuple h;
    g.insertEdge(h, ZyTuple(0, 1));
    g.insertEdge(h, ZyTuple(1, 2));
    g.clear();
    EXPECT_EQ(g.getNumEdges(), 0);
    EXPECT_FALSE(g.isVertexPresent(1));
    g.insertEdge(h, ZyTuple(6, 2));
    EXPECT_EQ(g.edgeId(h), 1);
    EXPECT_EQ(g.edgeId(g.getOppositeEdge(h)), 2);
    EXPECT_EQ(g.getReferenceCount(ZyTuple(2, 6)), 1);
}

// Edges that come and go give their identifiers back: the identifiers index
// the reference counts, so they stay within the most edges alive at once.
TEST(ZyReferenceGraph, RemovedEdgesReleaseTheirIdentifiers) {
    ZyReferenceGraph g;
    ZyTuple h;
    std::mt19937 gen(77);
    int mostAlive = 0;
    for (int round = 0; round < 20000; ++round) {
        const long a = static_cast<long>(gen() % 40), b = static_cast<long>(gen() % 40);
        if (a == b) continue;
        if (gen() % 2)
            g.insertEdge(h, ZyTuple(a, b));
        else
            g.removeEdge(ZyTuple(a, b));
        mostAlive = std::max(mostAlive, g.getNumEdges());
    }
    EXPECT_LE(g.getLastEdgeId(), 2 * mostAlive)
        << "two half-edge identifiers per edge alive at once";
    EXPECT_GT(mostAlive, 100);
}

TEST(ZyReferenceGraph, TetrahedraSharingEdges) {
    // Edges of every stored tetrahedron are inserted; the count of an edge is
    // the number of tetrahedra that have it, and an edge goes with the last.
    const std::array<long, 4> tets[] = {{0, 1, 2, 3}, {0, 1, 2, 4}, {1, 2, 3, 5}};
    auto forEdges = [](const std::array<long, 4>& t, auto f) {
        for (int i = 0; i < 4; ++i)
            for (int j = i + 1; j < 4; ++j) f(ZyTuple(t[i], t[j]));
    };
    ZyReferenceGraph g;
    ZyTuple h;
    for (const auto& t : tets) forEdges(t, [&](const ZyTuple& e) { g.insertEdge(h, e); });
    EXPECT_EQ(g.getNumEdges(), 12);
    EXPECT_EQ(g.getReferenceCount(ZyTuple(1, 2)), 3);
    EXPECT_EQ(g.getReferenceCount(ZyTuple(2, 0)), 2);
    EXPECT_EQ(g.getReferenceCount(ZyTuple(3, 5)), 1);
    forEdges(tets[0], [&](const ZyTuple& e) { g.removeEdge(e); });
    EXPECT_EQ(g.getNumEdges(), 11) << "only (0,3) belonged to the first tetrahedron alone";
    EXPECT_EQ(g.findEdge(ZyTuple(0, 3)), ZyTuple(-1, -1));
    EXPECT_EQ(g.getReferenceCount(ZyTuple(1, 2)), 2);
    EXPECT_TRUE(g.hasEdges(3));
    forEdges(tets[2], [&](const ZyTuple& e) { g.removeEdge(e); });
    EXPECT_FALSE(g.hasEdges(3));
    EXPECT_TRUE(g.isVertexPresent(3));
    EXPECT_FALSE(g.hasEdges(5));
    EXPECT_EQ(g.getNumEdges(), 6);
}

TEST(ZyReferenceGraph, RandomisedAgainstCountedEdgeMap) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::printf("ZyReferenceGraph randomised seed %u\n", seed);
    std::mt19937 rng(seed);
    const long V = 12;
    ZyReferenceGraph g;
    std::map<std::pair<long, long>, long> ref;  // (min, max) -> count
    std::vector<bool> marked(V, false);
    auto key = [](long a, long b) { return std::make_pair(std::min(a, b), std::max(a, b)); };
    for (int step = 0; step < 4000; ++step) {
        const long a = std::uniform_int_distribution<long>(0, V - 1)(rng);
        const long b = std::uniform_int_distribution<long>(0, V - 1)(rng);
        if (step % 997 == 996) {
            g.clear();
            ref.clear();
            marked.assign(V, false);
        } else if (rng() % 5 < 3) {
            ZyTuple h;
            g.insertEdge(h, ZyTuple(a, b));
            if (a == b) {
                ASSERT_EQ(h, ZyTuple(-1, -1));
                continue;
            }
            ASSERT_EQ(h.car(), a);
            ASSERT_EQ(g.followEdge(h), b);
            ++ref[key(a, b)];
            marked[a] = marked[b] = true;
        } else {
            auto it = ref.find(key(a, b));
            const bool gone = g.removeEdge(ZyTuple(a, b));
            if (it == ref.end()) {
                ASSERT_TRUE(gone);
            } else {
                ASSERT_EQ(gone, it->second == 1);
                if (--it->second == 0) ref.erase(it);
            }
        }
        ASSERT_EQ(g.getNumEdges(), static_cast<int>(ref.size()));
    }
    for (long a = 0; a < V; ++a) {
        EXPECT_EQ(g.isVertexPresent(a), marked[a]) << a;
        long degree = 0;
        for (long b = 0; b < V; ++b) {
            auto it = ref.find(key(a, b));
            EXPECT_EQ(g.getReferenceCount(ZyTuple(a, b)), it == ref.end() ? 0 : it->second)
                << a << "," << b;
            if (it != ref.end()) {
                ++degree;
                const ZyTuple e = g.findEdge(ZyTuple(a, b));
                EXPECT_EQ(g.followEdge(g.getOppositeEdge(e)), a);
            }
        }
        if (marked[a]) {
            EXPECT_EQ(g.getDegree(a), degree) << a;
        }
    }
}

// Looked-up handles, identifiers and opposite half-edges checked after every
// step against plain scans of the adjacency lists, on a graph large enough
// for the table of recent edges to fill, collide and be cleared, with
// removals moving entries within lists (and clears that restart the
// identifiers).
TEST(ZyReferenceGraph, LookupsAgreeWithScansOfTheLists) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::printf("ZyReferenceGraph lookup seed %u\n", seed);
    std::mt19937 rng(seed);
    const long V = 400;
    ZyReferenceGraph g;
    auto scan = [&g](long a, long b) {
        const ZyAdjacencyList& l = g.getAdjacency(a);
        for (int k = 0; k < l.getNum(); ++k)
            if (l[k].car() == b) return ZyTuple(a, k);
        return ZyTuple(-1, -1);
    };
    std::vector<std::pair<long, long>> inserted;
    for (int step = 0; step < 60000; ++step) {
        if (step % 25000 == 24999) {
            g.clear();
            inserted.clear();
        }
        // Mostly edges near a moving window, as a triangulation touches them.
        const long base = (step / 50) % V;
        const long a = (base + long(rng() % 24)) % V, b = (base + long(rng() % 24)) % V;
        if (rng() % 9 < 5 || inserted.empty()) {
            ZyTuple h;
            g.insertEdge(h, ZyTuple(a, b));
            if (a != b) inserted.emplace_back(a, b);
        } else {
            const size_t pick = rng() % inserted.size();
            const auto [x, y] = inserted[pick];
            inserted[pick] = inserted.back();
            inserted.pop_back();
            g.removeEdge(ZyTuple(x, y));
        }
        if (step % 7 != 0) continue;
        for (long u = base; u < base + 24; ++u) {
            const long x = u % V, y = (u * 7 + step) % V;
            const ZyTuple e = scan(x, y);
            ASSERT_EQ(g.findEdge(ZyTuple(x, y)), e) << x << "," << y;
            if (!isIndexValid(e.car())) {
                ASSERT_EQ(g.findEdgeId(x, y), -1);
                continue;
            }
            ASSERT_EQ(g.findEdgeId(x, y), g.edgeId(e));
            const ZyTuple back = g.getOppositeEdge(e);
            ASSERT_EQ(back, scan(y, x));
            ASSERT_EQ(g.partnerId(g.edgeId(e)), g.edgeId(back));
        }
        // Every half-edge at the window's first vertex.
        const ZyAdjacencyList& l = g.getAdjacency(base);
        for (int k = 0; k < l.getNum(); ++k) {
            ASSERT_EQ(g.findEdgeId(base, l[k].car()), l[k].cdr());
            const ZyTuple back = g.getOppositeEdge(ZyTuple(base, k));
            ASSERT_EQ(back, scan(l[k].car(), base));
            ASSERT_EQ(g.partnerId(l[k].cdr()), g.edgeId(back));
        }
    }
}

TEST(ZyIndex, PrintIndexAndValidity) {
    const std::pair<long, const char*> cases[] = {
        {7, "[7]"}, {0, "[0]"}, {-1, "[--]"}, {-9, "[--]"}};
    for (const auto& [index, text] : cases) {
        std::ostringstream os;
        printIndex(os, index);
        EXPECT_EQ(os.str(), text);
        EXPECT_EQ(isIndexValid(index), index >= 0);
    }
}

}  // namespace

// A copy keeps the lists, identifiers and counts of a graph grown past a few
// thousand identifiers, and the two go on apart: counting or removing in one
// leaves the other as it was (a shared block of records or counts would show
// here, and under the sanitizers as a double free).
TEST(ZyReferenceGraph, CopiesAreIndependent) {
    ZyReferenceGraph g;
    const long V = 300;
    for (long a = 0; a < V; ++a)
        for (long s = 1; s <= 6; ++s) {
            ZyTuple h;
            g.insertEdge(h, ZyTuple(a, (a + s * 7) % V));
            if (s % 2 == 0) g.insertEdge(h, ZyTuple((a + s * 7) % V, a));
        }
    const ZyReferenceGraph copy(g);
    auto snapshot = [V](const ZyReferenceGraph& x) {
        std::vector<long> out{x.getNumEdges(), x.getLastEdgeId()};
        for (long a = 0; a < V; ++a) {
            const ZyAdjacencyList& l = x.getAdjacency(a);
            for (int k = 0; k < l.getNum(); ++k) {
                out.push_back(l[k].car());
                out.push_back(l[k].cdr());
                out.push_back(x.getReferenceCount(ZyTuple(a, l[k].car())));
                out.push_back(x.partnerId(l[k].cdr()));
            }
        }
        return out;
    };
    const std::vector<long> before = snapshot(g);
    EXPECT_EQ(snapshot(copy), before);
    for (long a = 0; a < V; ++a) {
        g.removeEdge(ZyTuple(a, (a + 7) % V));
        ZyTuple h;
        g.insertEdge(h, ZyTuple(a, (a + 14) % V));
    }
    EXPECT_NE(snapshot(g), before);
    EXPECT_EQ(snapshot(copy), before);
    for (long a = 0; a < V; ++a) {
        EXPECT_EQ(copy.getReferenceCount(ZyTuple(a, (a + 7) % V)), 1) << a;
        EXPECT_EQ(copy.getReferenceCount(ZyTuple(a, (a + 14) % V)), 2) << a;
    }
}

// A per-identifier array grown a quarter at a time, as the graph grows its
// records, from a few values to tens of megabytes: past the size where its
// block is mapped from the system and then moved into larger mappings. Every
// value survives every growth, the new ones are the fill, and a copy taken of
// a mapped block goes on apart from it (shared pages would show here, and a
// block released twice under the sanitizers).
TEST(ZyPodArray, ValuesSurviveGrowthIntoMappedBlocks) {
    struct Record {
        int a;
        int b;
    };
    auto value = [](size_t i) { return Record{int(i * 2654435761u), int(i ^ 0x5a5a5a5au)}; };
    ZyPodArray<Record> x;
    ZyPodArray<Record> early;
    size_t written = 0;
    while (x.size() < (size_t(6) << 20)) {
        x.growTo(x.size() + 1 + x.size() / 4, Record{-1, -2});
        for (size_t i = written; i < x.size(); ++i) {
            ASSERT_EQ(x[i].a, -1) << i;
            ASSERT_EQ(x[i].b, -2) << i;
            x[i] = value(i);
        }
        written = x.size();
        // The values at both ends and in between after each growth.
        for (size_t i : {size_t(0), written / 3, written / 2, written - 1})
            ASSERT_TRUE(x[i].a == value(i).a && x[i].b == value(i).b) << i << " of " << written;
        if (early.size() == 0 && written > (size_t(1) << 20)) early = x;
    }
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_TRUE(x[i].a == value(i).a && x[i].b == value(i).b) << i;
    ASSERT_GT(early.size(), size_t(1) << 20);
    const ZyPodArray<Record> copy(x);
    for (size_t i = 0; i < x.size(); i += 7) x[i].a = 0;
    for (size_t i = 0; i < copy.size(); ++i)
        ASSERT_TRUE(copy[i].a == value(i).a && copy[i].b == value(i).b) << i;
    for (size_t i = 0; i < early.size(); ++i)
        ASSERT_TRUE(early[i].a == value(i).a && early[i].b == value(i).b) << i;
    // Grown one value at a time, as identifiers come: the block grows by a
    // quarter at least (one move per value would take minutes here), and
    // every value holds.
    ZyPodArray<Record> one;
    for (size_t i = 0; i < (size_t(3) << 20); ++i) {
        one.growTo(i + 1, Record{-1, -2});
        ASSERT_EQ(one.size(), i + 1);
        ASSERT_EQ(one[i].a, -1);
        one[i] = value(i);
    }
    for (size_t i = 0; i < one.size(); i += 3)
        ASSERT_TRUE(one[i].a == value(i).a && one[i].b == value(i).b) << i;
    // A mapped block assigned a small one and grown again.
    ZyPodArray<Record> small;
    small.growTo(3, Record{4, 5});
    x = small;
    ASSERT_EQ(x.size(), size_t(3));
    x.growTo(size_t(1) << 20, Record{6, 7});
    EXPECT_EQ(x[2].a, 4);
    EXPECT_EQ(x[3].a, 6);
    EXPECT_EQ(x[(size_t(1) << 20) - 1].b, 7);
    x.release();
    EXPECT_EQ(x.size(), size_t(0));
}

// An edge's count is kept in the record of its identifier from the lower
// endpoint; every identifier has its partner. On a graph whose
// records grow past the size mapped from the system (half a million
// identifiers), with a third of the edges dropped and their identifiers handed
// out again to new edges given in either orientation, every edge keeps its
// own count and every half-edge its partner and the way back.
TEST(ZyReferenceGraph, CountsStayWithTheirEdgesThroughGrowthAndReuse) {
    const long V = 60000;
    ZyReferenceGraph g;
    std::map<std::pair<long, long>, long> ref;  // (min, max) -> count
    auto key = [](long a, long b) { return std::make_pair(std::min(a, b), std::max(a, b)); };
    auto count = [&](long a, long b, long times) {
        for (long t = 0; t < times; ++t) g.countEdge(ZyTuple(a, b));
        ref[key(a, b)] += times;
    };
    for (long a = 0; a < V; ++a)
        for (long s = 1; s <= 4; ++s) {
            const long b = (a + s) % V;
            // Either endpoint first, so the lower one's identifier is
            // sometimes the first and sometimes the second handed out.
            if ((a + s) % 2)
                count(a, b, 1 + (a + s) % 3);
            else
                count(b, a, 1 + (a + s) % 3);
        }
    ASSERT_GT(g.getLastEdgeId(), 400000);
    for (long a = 0; a < V; ++a) {
        const long b = (a + 2) % V;
        while (!g.dropEdge(ZyTuple(b, a))) {
        }
        ref.erase(key(a, b));
        const long c = (a + 3) % V;
        if (ref[key(a, c)] > 1) {
            EXPECT_FALSE(g.dropEdge(ZyTuple(a, c)));
            --ref[key(a, c)];
        }
    }
    const int lastId = g.getLastEdgeId();
    for (long a = 0; a < V; a += 2)
        count(a % 4 ? a : (a + 5) % V, a % 4 ? (a + 5) % V : a, 1 + a % 5);
    EXPECT_EQ(g.getLastEdgeId(), lastId) << "the new edges take the released identifiers";

    ASSERT_EQ(g.getNumEdges(), static_cast<int>(ref.size()));
    for (const auto& [edge, n] : ref) {
        ASSERT_EQ(g.getReferenceCount(ZyTuple(edge.second, edge.first)), n)
            << edge.first << "," << edge.second;
    }
    for (long v = 0; v < V; ++v) {
        const ZyAdjacencyList& l = g.getAdjacency(v);
        for (int k = 0; k < l.getNum(); ++k) {
            const ZyTuple e(v, k);
            const ZyTuple back = g.getOppositeEdge(e);
            ASSERT_EQ(back.car(), l[k].car()) << v << "," << k;
            ASSERT_EQ(g.followEdge(back), v);
            ASSERT_EQ(g.partnerId(l[k].cdr()), g.edgeId(back));
            ASSERT_EQ(g.edgeOfId(v, l[k].cdr()), e);
        }
    }
}

// The room a new list starts with is a matter of memory only: graphs that
// differ in it hold the same lists, identifiers and counts after the same
// insertions and removals.
TEST(ZyReferenceGraph, FirstListRoomChangesNoListOrIdentifier) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::printf("ZyReferenceGraph list room seed %u\n", seed);
    const long V = 500;
    ZyReferenceGraph plain, roomy, tight;
    roomy.setFirstListRoom(16);
    tight.setFirstListRoom(1);
    ZyReferenceGraph* graphs[] = {&plain, &roomy, &tight};
    std::mt19937 rng(seed);
    std::vector<std::pair<long, long>> inserted;
    for (int step = 0; step < 40000; ++step) {
        const long base = (step / 40) % V;
        const long a = (base + long(rng() % 30)) % V, b = (base + long(rng() % 30)) % V;
        if (rng() % 8 < 5 || inserted.empty()) {
            for (ZyReferenceGraph* g : graphs) g->countEdge(ZyTuple(a, b));
            if (a != b) inserted.emplace_back(a, b);
        } else {
            const size_t pick = rng() % inserted.size();
            const auto [x, y] = inserted[pick];
            inserted[pick] = inserted.back();
            inserted.pop_back();
            for (ZyReferenceGraph* g : graphs) g->dropEdge(ZyTuple(x, y));
        }
    }
    for (long v = 0; v < V; ++v) {
        const ZyAdjacencyList& l = plain.getAdjacency(v);
        for (ZyReferenceGraph* g : {&roomy, &tight}) {
            const ZyAdjacencyList& m = g->getAdjacency(v);
            ASSERT_EQ(m.getNum(), l.getNum()) << v;
            for (int k = 0; k < l.getNum(); ++k) {
                ASSERT_EQ(m[k], l[k]) << v << "," << k;
                ASSERT_EQ(g->getReferenceCount(ZyTuple(v, m[k].car())),
                          plain.getReferenceCount(ZyTuple(v, l[k].car())));
            }
        }
    }
    EXPECT_EQ(roomy.getLastEdgeId(), plain.getLastEdgeId());
    EXPECT_EQ(tight.getNumEdges(), plain.getNumEdges());
}

// Size classes, reuse and separation of the blocks the graph lends its
// lists: requests round up to the classes; a block given back is the next
// one handed out for its class (and only for its class); thousands of live
// blocks, through chunks up to the ones mapped on large pages, never
// overlap; after release the arena starts over, and a copy starts empty.
TEST(ZyBlockArena, ClassesReuseAndSeparateBlocks) {
    const int classes[][2] = {{1, 4},   {4, 4},    {5, 6},     {7, 8},      {9, 12},
                              {16, 16}, {17, 24},  {25, 32},   {36, 48},    {54, 64},
                              {81, 96}, {97, 128}, {700, 768}, {1024, 1024}};
    for (const auto& c : classes)
        EXPECT_EQ(ZyBlockArena::classSlots(ZyBlockArena::classOf(c[0])), c[1]) << c[0];
    EXPECT_EQ(ZyBlockArena::classSlots(ZyBlockArena::kClasses - 1), ZyBlockArena::kLargestBlock);

    ZyBlockArena arena(16);
    int capacity = 0;
    void* a = arena.take(20, capacity);
    EXPECT_EQ(capacity, 24);
    void* b = arena.take(24, capacity);
    arena.give(a, 24);
    arena.give(b, 24);
    void* c = arena.take(12, capacity);
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
    EXPECT_EQ(arena.take(18, capacity), b) << "the last block given back comes first";
    EXPECT_EQ(arena.take(24, capacity), a);

    // Live blocks of every class, 40 MB in all, each filled with its number.
    struct Live {
        long* p;
        int slots;
    };
    std::vector<Live> live;
    std::mt19937 rng(7);
    long total = 0;
    for (long k = 0; total < (long(40) << 20); ++k) {
        const int want = 1 + int(rng() % ZyBlockArena::kLargestBlock);
        int slots = 0;
        long* p = static_cast<long*>(arena.take(want, slots));
        ASSERT_GE(slots, want);
        for (int i = 0; i < slots * 2; ++i) p[i] = k;  // 16-byte slots
        live.push_back({p, slots});
        total += long(slots) * 16;
        if (k % 5 == 4) {  // give one back now and then: it is taken again
            arena.give(live.back().p, live.back().slots);
            live.pop_back();
        }
    }
    std::vector<long> owner;
    for (const Live& l : live) owner.push_back(l.p[0]);
    for (size_t i = 0; i < live.size(); ++i)
        for (int j = 0; j < live[i].slots * 2; ++j)
            ASSERT_EQ(live[i].p[j], owner[i]) << "block " << i << " overwritten at " << j;

    ZyBlockArena copy(arena);
    void* fresh = copy.take(4, capacity);
    EXPECT_EQ(capacity, 4);
    static_cast<long*>(fresh)[0] = -1;
    EXPECT_EQ(live[0].p[0], owner[0]) << "a copy carves its own memory";
    arena.release();
    long* again = static_cast<long*>(arena.take(4, capacity));
    again[7] = 1;
    EXPECT_EQ(capacity, 4);
}

// The lists of graphs whose vertices run through every list size, up to a
// hub joined to thousands (whose list leaves the arena for a heap buffer),
// checked against a plain model of insertion order and removal by moving
// the last entry into the gap, after every phase: growth, removals and
// re-growth into blocks other lists gave back, a copy and an assignment
// over a graph that had lists of its own (both then changed apart), and a
// clear followed by new edges. Identifiers stay consistent with the lists
// throughout; the sanitizers check that no block is freed by a list or used
// after its graph let it go.
TEST(ZyReferenceGraph, ListsFollowTheirModelThroughEveryListSize) {
    using Model = std::vector<std::vector<long>>;
    const long V = 3000;
    auto addModel = [](Model& m, long a, long b) {
        m[size_t(a)].push_back(b);
        m[size_t(b)].push_back(a);
    };
    auto removeFrom = [](std::vector<long>& l, long b) {
        auto it = std::find(l.begin(), l.end(), b);
        ASSERT_TRUE(it != l.end());
        *it = l.back();
        l.pop_back();
    };
    auto removeModel = [&](Model& m, long a, long b) {
        removeFrom(m[size_t(a)], b);
        removeFrom(m[size_t(b)], a);
    };
    auto check = [&](const ZyReferenceGraph& g, const Model& m, const char* phase) {
        SCOPED_TRACE(phase);
        long halfEdges = 0;
        for (long v = 0; v < V; ++v) {
            ASSERT_EQ(neighbours(g, v), m[size_t(v)]) << "list of " << v;
            halfEdges += long(m[size_t(v)].size());
            const ZyAdjacencyList& l = g.getAdjacency(v);
            for (int k = 0; k < l.getNum(); ++k) {
                ASSERT_EQ(g.edgeOfId(v, l[k].cdr()), ZyTuple(v, k));
                const ZyTuple back = g.getOppositeEdge(ZyTuple(v, k));
                ASSERT_EQ(g.partnerId(l[k].cdr()), g.edgeId(back));
                ASSERT_EQ(g.followEdge(back), v);
            }
        }
        ASSERT_EQ(2L * g.getNumEdges(), halfEdges);
    };
    // Vertex v > 0 is joined to 0 (the hub) and to v % 40 + 1 ... of small
    // degree, so that lists of 1 to thousands of entries grow side by side.
    ZyReferenceGraph g;
    Model m(V);
    std::vector<std::pair<long, long>> edges;
    for (long v = 1; v < V; ++v) {
        edges.emplace_back(v, 0);
        for (long s = 1; s <= v % 40; ++s)
            if (v + s * 37 < V) edges.emplace_back(v, v + s * 37);
    }
    for (const auto& [a, b] : edges) {
        g.countEdge(ZyTuple(a, b));
        addModel(m, a, b);
    }
    check(g, m, "grown");
    // Every other edge goes (the hub's list shrinks by half), then comes back
    // in the other orientation.
    for (size_t i = 0; i < edges.size(); i += 2) {
        g.dropEdge(ZyTuple(edges[i].first, edges[i].second));
        removeModel(m, edges[i].first, edges[i].second);
    }
    check(g, m, "halved");
    for (size_t i = 0; i < edges.size(); i += 2) {
        g.countEdge(ZyTuple(edges[i].second, edges[i].first));
        addModel(m, edges[i].second, edges[i].first);
    }
    check(g, m, "regrown");

    ZyReferenceGraph copy(g);
    ZyReferenceGraph assigned;
    Model other(V);
    for (long v = 1; v < 200; ++v) {
        assigned.countEdge(ZyTuple(v, v - 1));
        addModel(other, v, v - 1);
    }
    check(assigned, other, "before the assignment");
    assigned = g;
    Model copyModel = m, assignedModel = m;
    for (long v = 1; v < V; v += 3) {
        g.dropEdge(ZyTuple(0, v));
        removeModel(m, 0, v);
        copy.countEdge(ZyTuple(v, (v + 1) % V));
        if (copy.getReferenceCount(ZyTuple(v, (v + 1) % V)) == 1)
            addModel(copyModel, v, (v + 1) % V);
        for (long s = 2; s < 30; s += 9) {
            const long w = (v + s) % V;
            if (assigned.getReferenceCount(ZyTuple(v, w)) == 0) addModel(assignedModel, v, w);
            assigned.countEdge(ZyTuple(w, v));
        }
    }
    check(g, m, "original after the copies");
    check(copy, copyModel, "copy");
    check(assigned, assignedModel, "assigned");

    g.clear();
    Model cleared(V);
    for (long v = 2; v < V; v += 2) {
        g.countEdge(ZyTuple(v, v / 2));
        addModel(cleared, v, v / 2);
    }
    check(g, cleared, "cleared and grown again");
    check(copy, copyModel, "copy after the original's clear");
}

namespace {

// A graph whose changes go through the queue (or are applied at once), with
// a short batch so that batches are applied between and within vertices.
class QueueingGraph : public ZyGraph {
public:
    QueueingGraph(bool queued, size_t batch) {
        if (queued) queueChanges();
        queueBatch = batch;
    }
    void add(long a, long b) { addQueued(a, b); }
    void remove(long a, long b) { removeQueued(a, b); }
};

// Edges, identifiers, marks and the identifiers handed out next.
std::vector<long> wholeState(const ZyGraph& g, long numVertices) {
    std::vector<long> out{g.getNumEdges(), g.getLastEdgeId()};
    for (long v = 0; v < numVertices; ++v) {
        out.push_back(g.hasVertexEntry(v));
        for (const ZyTuple& e : g.getAdjacency(v)) {
            out.push_back(e.car());
            out.push_back(e.cdr());
        }
    }
    ZyGraph probe(g);
    for (long a = numVertices; a < numVertices + 6; a += 2) {
        ZyTuple h;
        probe.addEdge(h, ZyTuple(a, a + 1));
        out.push_back(probe.edgeId(h));
    }
    return out;
}

}  // namespace

// Vertices come one by one, each joined to some earlier ones as a
// triangulation's insertion joins them, while edges among the earlier ones
// come and go, and one of the new vertex's edges now and then goes again;
// reads come in between. The queued graph must answer every read and end
// with the lists, identifiers and next identifiers of the graph changed at
// once, whatever the batch length.
TEST(ZyGraph, QueuedChangesLeaveTheGraphOfChangesAppliedAtOnce) {
    for (const size_t batch : {size_t(1), size_t(5), size_t(64), size_t(1) << 15}) {
        SCOPED_TRACE("batch " + std::to_string(batch));
        std::mt19937 rng(unsigned(batch) + 17u);
        const long V = 300;
        QueueingGraph queued(true, batch), direct(false, batch);
        std::vector<std::pair<long, long>> edges;
        auto joined = [&](long a, long b) {
            return std::find(edges.begin(), edges.end(),
                             std::make_pair(std::min(a, b), std::max(a, b))) != edges.end();
        };
        auto add = [&](long a, long b) {
            queued.add(a, b);
            direct.add(a, b);
            edges.emplace_back(std::min(a, b), std::max(a, b));
        };
        auto remove = [&](size_t k, bool flip) {
            const auto [lo, hi] = edges[k];
            edges[k] = edges.back();
            edges.pop_back();
            queued.remove(flip ? hi : lo, flip ? lo : hi);
            direct.remove(flip ? hi : lo, flip ? lo : hi);
        };
        for (long v = 1; v < V; ++v) {
            queued.beginVertexChanges(v, true);
            ASSERT_TRUE(queued.hasNoEdgesNow(v));
            const int joins = 1 + int(rng() % 12);
            for (int j = 0; j < joins; ++j) {
                const long u = long(rng() % v);
                const bool a = queued.isJoinedNow(v, u);
                ASSERT_EQ(a, joined(v, u)) << v << "," << u;
                ASSERT_EQ(a, direct.hasEdgeFrom(v, u));
                if (!a) (rng() & 1) ? add(v, u) : add(u, v);
                // Edges among the earlier vertices go and come.
                if (!edges.empty() && rng() % 3 == 0) {
                    const size_t k = rng() % edges.size();
                    if (edges[k].second != v) remove(k, rng() & 1);
                }
                const long x = long(rng() % v), y = long(rng() % v);
                if (x != y && !joined(x, y) && rng() % 4 == 0) add(x, y);
                // Now and then an edge of the new vertex goes again.
                if (rng() % 6 == 0)
                    for (size_t k = 0; k < edges.size(); ++k)
                        if (edges[k].second == v) {
                            remove(k, rng() & 1);
                            break;
                        }
                bool none = true;
                for (const auto& e : edges) none = none && e.second != v;
                ASSERT_EQ(queued.hasNoEdgesNow(v), none);
            }
            if (rng() % 10 == 0) {
                // A read of another vertex applies the queue.
                const long u = long(rng() % v);
                ASSERT_EQ(queued.getDegree(u), direct.getDegree(u));
                ASSERT_EQ(queued.findEdgeId(u, v), direct.findEdgeId(u, v));
            }
        }
        // Pairs that name no edge change nothing, queued or not.
        for (QueueingGraph* g : {&queued, &direct}) {
            g->add(-1, 3);
            g->add(4, 4);
            g->remove(2, -1);
            g->remove(-5, 7);
            g->remove(6, 6);
        }
        EXPECT_EQ(wholeState(queued, V), wholeState(direct, V));
        queued.stopQueuing();
        EXPECT_FALSE(queued.isQueuing());
        EXPECT_EQ(wholeState(queued, V), wholeState(direct, V));
    }
}
