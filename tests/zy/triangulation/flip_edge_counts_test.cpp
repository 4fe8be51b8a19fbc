// The vertex graph's references changed once per distinct edge of a run of
// gains then drops (ZyReferenceGraph::applyReferenceRun), as a 3-D flip does,
// against the same pairs counted and dropped one by one: every list (order
// and identifiers), every count, the number of edges, the last identifier
// and the identifiers handed out next must agree, and after every operation
// on a triangulation every count must equal the number of stored simplices
// holding the edge. A whole point set inserted with the counts put off
// leaves the graph that counting all the way leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/zy/triangulation/TriangulationTestSupport.h"
#include "zy/zycg/zypowerdiagram/ZyPowerDiagram.h"

namespace {

typedef ZyWPoint3d P3;

// Everything of the graph that a later change or reader can observe: the
// number of edges, the last identifier, every vertex's mark and list with
// the count of each edge, and the identifiers that new edges would take
// (asked of a copy until a fresh identifier comes). withCounts false: the
// lists only, without asking for a count (which works out counts put off).
std::vector<long> graphState(const ZyReferenceGraph& g, long numVertices, bool withCounts = true) {
    std::vector<long> out{g.getNumEdges(), g.getLastEdgeId()};
    for (long v = 0; v < numVertices; ++v) {
        out.push_back(g.hasVertexEntry(v));
        if (!g.hasVertexEntry(v)) continue;
        const ZyAdjacencyList& l = g.getAdjacency(v);
        out.push_back(l.getNum());
        for (int k = 0; k < l.getNum(); ++k) {
            out.push_back(l[k].car());
            out.push_back(l[k].cdr());
            if (withCounts) out.push_back(g.getReferenceCount(ZyTuple(v, l[k].car())));
        }
    }
    if (!withCounts) return out;
    ZyReferenceGraph probe(g);
    const int last = probe.getLastEdgeId();
    for (long a = numVertices + 1; probe.getLastEdgeId() <= last; a += 2) {
        probe.countEdge(ZyTuple(a + 1, a));
        out.push_back(probe.findEdgeId(a, a + 1));
        out.push_back(probe.findEdgeId(a + 1, a));
    }
    return out;
}

// The run's table for gained pairs followed by dropped pairs, one entry per
// distinct edge in the order of first appearance (the order the method asks
// for); pairs of a vertex with itself or with a negative vertex are left out,
// as the graph ignores them.
std::vector<ZyReferenceGraph::RunEdge> runTable(const std::vector<std::pair<long, long>>& gains,
                                                const std::vector<std::pair<long, long>>& drops) {
    std::vector<ZyReferenceGraph::RunEdge> run;
    std::map<std::pair<long, long>, size_t> at;
    auto entry = [&](long a, long b) -> ZyReferenceGraph::RunEdge& {
        const auto key = std::make_pair(std::min(a, b), std::max(a, b));
        auto it = at.find(key);
        if (it != at.end()) return run[it->second];
        at[key] = run.size();
        ZyReferenceGraph::RunEdge e{};
        e.lo = key.first;
        e.hi = key.second;
        e.firstGainFrom = e.lastDropFrom = -1;
        e.lastDropAt = -1;
        run.push_back(e);
        return run.back();
    };
    for (const auto& g : gains) {
        if (g.first == g.second || g.first < 0 || g.second < 0) continue;
        ZyReferenceGraph::RunEdge& e = entry(g.first, g.second);
        if (e.gains++ == 0) e.firstGainFrom = g.first;
    }
    int position = 0;
    for (const auto& d : drops) {
        if (d.first == d.second || d.first < 0 || d.second < 0) continue;
        ZyReferenceGraph::RunEdge& e = entry(d.first, d.second);
        ++e.drops;
        e.lastDropFrom = d.first;
        e.lastDropAt = position++;
    }
    return run;
}

// Random graphs on a few vertices (so that edges come, go and come back and
// identifiers are recycled), changed by random runs: some consistent (drops
// only of references held), some not (drops of absent edges, more drops
// than references, negative and repeated vertices, an edge going whose last
// drop is not given), which the method must refuse unchanged.
TEST(ReferenceRuns, AgreeWithPairByPairCounting) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::printf("ReferenceRuns seed %u\n", seed);
    std::mt19937 rng(seed);
    const long V = 9;
    auto vertex = [&] { return long(rng() % V) - (rng() % 40 == 0 ? V : 0); };
    int applied = 0, refused = 0;
    for (int round = 0; round < 60; ++round) {
        ZyReferenceGraph one, run;
        std::map<std::pair<long, long>, int> held;
        for (int step = 0; step < 150; ++step) {
            std::vector<std::pair<long, long>> gains, drops;
            const int numGains = int(rng() % 20), numDrops = int(rng() % 20);
            for (int k = 0; k < numGains; ++k) gains.emplace_back(vertex(), vertex());
            // Mostly drops of references held, in a random orientation.
            std::map<std::pair<long, long>, int> left = held;
            for (const auto& g : gains)
                if (g.first != g.second && g.first >= 0 && g.second >= 0)
                    ++left[std::make_pair(std::min(g.first, g.second),
                                          std::max(g.first, g.second))];
            const bool consistent = rng() % 4 != 0;
            for (int k = 0; k < numDrops; ++k) {
                long a = vertex(), b = vertex();
                if (consistent) {
                    std::vector<std::pair<long, long>> live;
                    for (const auto& e : left)
                        if (e.second > 0) live.push_back(e.first);
                    if (live.empty()) break;
                    const auto e = live[rng() % live.size()];
                    --left[e];
                    a = e.first;
                    b = e.second;
                    if (rng() % 2) std::swap(a, b);
                }
                drops.emplace_back(a, b);
            }
            const std::vector<long> before = graphState(run, 2 * V);
            for (const auto& g : gains) one.countEdge(ZyTuple(g.first, g.second));
            for (const auto& d : drops) one.dropEdge(ZyTuple(d.first, d.second));
            std::vector<ZyReferenceGraph::RunEdge> table = runTable(gains, drops);
            // Some last drops left out, as a flip leaves out those of edges
            // with gains: the run is refused should such an edge go.
            std::vector<std::pair<long, long>> blank;
            for (auto& e : table)
                if (e.drops > 0 && rng() % 8 == 0) {
                    e.lastDropFrom = e.lastDropAt = -1;
                    blank.emplace_back(e.lo, e.hi);
                }
            if (run.applyReferenceRun(table.data(), int(table.size()))) {
                ++applied;
            } else {
                ++refused;
                bool blankGoes = false;
                for (const auto& e : blank)
                    blankGoes = blankGoes || one.getReferenceCount(ZyTuple(e.first, e.second)) == 0;
                ASSERT_TRUE(!consistent || blankGoes) << "round " << round << " step " << step;
                ASSERT_EQ(graphState(run, 2 * V), before) << "a refused run changed the graph";
                for (const auto& g : gains) run.countEdge(ZyTuple(g.first, g.second));
                for (const auto& d : drops) run.dropEdge(ZyTuple(d.first, d.second));
            }
            ASSERT_EQ(graphState(run, 2 * V), graphState(one, 2 * V))
                << "round " << round << " step " << step;
            held.clear();
            for (long a = 0; a < V; ++a)
                for (long b = a + 1; b < V; ++b) {
                    const long c = one.getReferenceCount(ZyTuple(a, b));
                    if (c > 0) held[std::make_pair(a, b)] = int(c);
                }
        }
    }
    EXPECT_GT(applied, 1000);
    EXPECT_GT(refused, 100);
}

// A regular triangulation keeping the graph whose flips count it simplex by
// simplex, as every other change does.
class PerSimplexDiagram : public ZyPowerDiagram<P3> {
public:
    PerSimplexDiagram() { this->edgesPerSimplex = true; }
};

// The graph's counts against a scan of the stored simplices.
void expectCountsOfStoredSimplices(const ZyPowerDiagram<P3>& t) {
    std::map<std::pair<long, long>, long> uses;
    for (auto it = t.firstSimplex(true); it.isValid(); ++it) {
        const auto& s = *it;
        for (int i = 0; i <= s.getDimension(); ++i)
            for (int j = i + 1; j <= s.getDimension(); ++j) {
                const long a = s.getVertex(i), b = s.getVertex(j);
                ++uses[std::make_pair(std::min(a, b), std::max(a, b))];
            }
    }
    ASSERT_EQ(long(t.getNumEdges()), long(uses.size()));
    for (const auto& e : uses)
        ASSERT_EQ(t.getReferenceCount(ZyTuple(e.first.first, e.first.second)), e.second)
            << "edge " << e.first.first << "-" << e.first.second;
}

std::vector<long> storeState(const ZyPowerDiagram<P3>& t) {
    std::vector<long> out{t.getNumSimplices(), t.getStatus()};
    for (auto it = t.firstSimplex(true); it.isValid(); ++it) {
        out.push_back(it.getHandle());
        for (int i = 0; i <= (*it).getDimension(); ++i) {
            out.push_back((*it).getVertex(i));
            out.push_back((*it).getNeighbor(i));
        }
    }
    return out;
}

enum class Input { Random, Lattice, HidingLattice, Planes, Coincident };

std::vector<P3> inputPoints(Input kind, int n, std::mt19937& rng) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<P3> pts;
    if (kind == Input::Lattice || kind == Input::HidingLattice) {
        int side = 2;
        while (side * side * side < n) ++side;
        pts = zytest::latticePoints<3>(side);
        // Weights below the spacing hide some lattice points behind heavier
        // neighbours (flips that take a vertex away).
        if (kind == Input::HidingLattice)
            for (auto& p : pts) p.setWeight(u(rng) * 0.9);
        return pts;
    }
    for (int i = 0; i < n; ++i) {
        P3 p;
        for (int k = 0; k < 3; ++k) p[k] = u(rng) * 10.0;
        p.setWeight(u(rng));
        if (kind == Input::Planes) {
            p[2] = double(i % 3);
            p.setWeight(0.0);
        } else if (kind == Input::Coincident) {
            for (int k = 0; k < 3; ++k) p[k] = double(int(u(rng) * 3.0));
            p.setWeight(double(int(u(rng) * 3.0)) - 1.0);
        }
        pts.push_back(p);
    }
    return pts;
}

// The points in a point set of their own.
ZyArray<P3> pointArray(const std::vector<P3>& input) {
    ZyArray<P3> out;
    for (const auto& p : input) out.add(p);
    return out;
}

// The triangulations' progress lines are not wanted here.
struct QuietProgress {
    std::streambuf* old = std::cerr.rdbuf(nullptr);
    ~QuietProgress() { std::cerr.rdbuf(old); }
};

// The same changes on two diagrams of the same points: an eighth of the
// vertices (at most `most`) removed, as many others moved a little, then the
// removed ones inserted again; agree(step) after each change.
template <class Agree>
void changeAlike(ZyPowerDiagram<P3>& a, ZyPowerDiagram<P3>& b, const ZyArray<P3>& points,
                 long numPoints, size_t most, std::mt19937& rng, Agree agree) {
    std::vector<long> order(static_cast<size_t>(numPoints));
    for (long v = 0; v < numPoints; ++v) order[size_t(v)] = v;
    std::shuffle(order.begin(), order.end(), rng);
    const size_t some = std::min<size_t>(most, std::max<size_t>(1, order.size() / 8));
    for (size_t k = 0; k < some && !::testing::Test::HasFatalFailure(); ++k) {
        ASSERT_EQ(a.removeVertex(order[k]), b.removeVertex(order[k]));
        agree("removing " + std::to_string(order[k]));
    }
    std::uniform_real_distribution<double> u(-0.4, 0.4);
    for (size_t k = some; k < 2 * some && k < order.size() && !::testing::Test::HasFatalFailure();
         ++k) {
        P3 p = points[int(order[k])];
        for (int c = 0; c < 3; ++c) p[c] += u(rng);
        a.moveVertex(order[k], p);
        b.moveVertex(order[k], p);
        agree("moving " + std::to_string(order[k]));
    }
    for (size_t k = 0; k < some && !::testing::Test::HasFatalFailure(); ++k) {
        ASSERT_EQ(a.insertVertex(order[k]), b.insertVertex(order[k]));
        agree("inserting again " + std::to_string(order[k]));
    }
}

// Both ways side by side through insertion one point at a time, removals,
// moves and re-insertions; the graphs (and the simplices) compared after
// every operation.
void compareWays(Input kind, int n, unsigned seed) {
    SCOPED_TRACE(testing::Message() << "input " << int(kind) << ", n " << n << ", seed " << seed);
    std::mt19937 rng(seed);
    const std::vector<P3> input = inputPoints(kind, n, rng);
    ZyArray<P3> onceAt = pointArray(input), perSimplexAt = pointArray(input);
    ZyPowerDiagram<P3> once;
    PerSimplexDiagram perSimplex;
    once.attachPointSet(onceAt);
    perSimplex.attachPointSet(perSimplexAt);
    const long numPoints = long(input.size());
    auto agree = [&](const std::string& what) {
        ASSERT_EQ(storeState(once), storeState(perSimplex)) << what;
        ASSERT_EQ(graphState(once, numPoints), graphState(perSimplex, numPoints)) << what;
        expectCountsOfStoredSimplices(once);
    };
    const QuietProgress quiet;
    for (long v = 0; v < numPoints; ++v) {
        ASSERT_EQ(once.insertVertex(v), perSimplex.insertVertex(v));
        agree("inserting " + std::to_string(v));
        if (::testing::Test::HasFatalFailure()) break;
    }
    changeAlike(once, perSimplex, onceAt, numPoints, numPoints, rng, agree);
}

// A diagram whose insertAllVertices counts every reference on the way.
class CountingDiagram : public ZyPowerDiagram<P3> {
public:
    CountingDiagram() { this->bulkCountsPutOff = false; }
};

// A diagram whose insertAllVertices applies its queued graph changes
// every few changes, between and within vertices.
class ShortBatchDiagram : public ZyPowerDiagram<P3> {
public:
    ShortBatchDiagram() { this->queueBatch = 3; }
};

// A diagram whose insertAllVertices puts the counts off but applies every
// graph change at once.
class UnqueuedDiagram : public ZyPowerDiagram<P3> {
public:
    UnqueuedDiagram() { this->bulkChangesQueued = false; }
};

// A point set inserted at once, its graph's counts put off (its changes
// queued, in batches of three, or applied at once), against the same set counted all the way: the
// same simplices and lists before any count is asked for; the same counts (those of the stored
// simplices) once one is; and the same graphs through removals, moves and
// re-insertions after that. allTheWay: the counts must still be put off at
// the end (no change on the way needed them).
void compareBulk(const std::string& what, const std::vector<P3>& input, bool allTheWay) {
    SCOPED_TRACE(what);
    ZyArray<P3> putOffAt = pointArray(input), countedAt = pointArray(input),
                shortAt = pointArray(input), unqueuedAt = pointArray(input);
    ZyPowerDiagram<P3> putOff;
    CountingDiagram counted;
    ShortBatchDiagram shortBatch;
    UnqueuedDiagram unqueued;
    putOff.attachPointSet(putOffAt);
    counted.attachPointSet(countedAt);
    shortBatch.attachPointSet(shortAt);
    unqueued.attachPointSet(unqueuedAt);
    const long numPoints = long(input.size());
    const QuietProgress quiet;
    const bool inserted = counted.insertAllVertices();
    ASSERT_EQ(putOff.insertAllVertices(), inserted);
    ASSERT_EQ(shortBatch.insertAllVertices(), inserted);
    EXPECT_FALSE(shortBatch.isQueuing());
    ASSERT_EQ(storeState(shortBatch), storeState(counted));
    ASSERT_EQ(graphState(shortBatch, numPoints), graphState(counted, numPoints));
    ASSERT_EQ(unqueued.insertAllVertices(), inserted);
    ASSERT_EQ(storeState(unqueued), storeState(counted));
    ASSERT_EQ(graphState(unqueued, numPoints), graphState(counted, numPoints));
    EXPECT_FALSE(counted.areCountsDeferred());
    if (allTheWay) {
        EXPECT_TRUE(putOff.areCountsDeferred());
    }
    ASSERT_EQ(storeState(putOff), storeState(counted));
    ASSERT_EQ(graphState(putOff, numPoints, false), graphState(counted, numPoints, false));
    ASSERT_EQ(graphState(putOff, numPoints), graphState(counted, numPoints));
    EXPECT_FALSE(putOff.areCountsDeferred());
    expectCountsOfStoredSimplices(putOff);

    std::mt19937 rng(7);
    auto agree = [&](const std::string& step) {
        ASSERT_EQ(storeState(putOff), storeState(counted)) << step;
        ASSERT_EQ(graphState(putOff, numPoints), graphState(counted, numPoints)) << step;
    };
    changeAlike(putOff, counted, putOffAt, numPoints, 12, rng, agree);
    expectCountsOfStoredSimplices(putOff);
}

TEST(DeferredCounts, BulkInsertionLeavesTheGraphOfCountingAllTheWay) {
    std::mt19937 rng(20261214u);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::normal_distribution<double> g(0.0, 1.0);
    // Random kinds run through with their counts put off; lattices, planes
    // and coincident points may need them on the way (a flat start, a
    // vertex replaced by a heavier one at its place).
    for (zytest::Kind kind :
         {zytest::Kind::RandomWeights, zytest::Kind::EqualWeights, zytest::Kind::HiddenPoints})
        compareBulk(zytest::kindName(kind), zytest::makePoints<3>(kind, 2500, 11u), true);
    compareBulk("lattice", zytest::makePoints<3>(zytest::Kind::LatticeEqual, 512, 3u), false);
    compareBulk("weighted lattice",
                zytest::makePoints<3>(zytest::Kind::LatticeRandomWeights, 729, 4u), false);
    compareBulk("sphere", zytest::integerSpherePoints<3>(50), false);
    for (Input kind : {Input::HidingLattice, Input::Planes, Input::Coincident})
        compareBulk("input " + std::to_string(int(kind)), inputPoints(kind, 400, rng), false);
    // Tight clusters far apart, and a box of side 1e-6 far from the origin.
    std::vector<P3> clusters, tiny;
    for (int i = 0; i < 2000; ++i) {
        P3 p;
        const int c = i % 7;
        for (int k = 0; k < 3; ++k) p[k] = 100.0 * ((c >> (k % 3)) & 1) + 0.01 * g(rng);
        p.setWeight(u(rng) * 1e-4);
        clusters.push_back(p);
        P3 q;
        for (int k = 0; k < 3; ++k) q[k] = 1e6 + 1e-6 * u(rng);
        q.setWeight(0.0);
        tiny.push_back(q);
    }
    compareBulk("clusters", clusters, true);
    compareBulk("tiny box", tiny, true);
}

TEST(FlipEdgeCounts, SameGraphAsCountingSimplexBySimplex) {
    const struct {
        Input kind;
        int n;
    } cases[] = {{Input::Random, 5},          {Input::Random, 120}, {Input::Lattice, 64},
                 {Input::HidingLattice, 125}, {Input::Planes, 90},  {Input::Coincident, 60}};
    for (const auto& c : cases)
        for (unsigned seed : {1u, 2u}) {
            compareWays(c.kind, c.n, seed);
            if (::testing::Test::HasFatalFailure()) return;
        }
}

}  // namespace
