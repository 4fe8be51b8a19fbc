// ZyPositionTable against std::map on positions drawn from a small grid (many
// repeats, -0.0 beside 0.0, coordinates that differ in one place only), with
// and without a reservation, through several doublings; NaN positions are
// never found, nor a moved point at its old position. The orientation memo
// against the orientations it keeps. The Hilbert keys of the insertion order
// on whole small grids: one curve through every cell, step by step.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "zy/zycg/zytriangulation/ZyOrientationMemo.h"
#include "zy/zycg/zytriangulation/ZyPositionTable.h"
#include "zy/zycg/zytriangulation/ZySpatialSort.h"

namespace {

template <int N>
std::array<double, N> key(const double* c) {
    std::array<double, N> k;
    for (int i = 0; i < N; ++i) k[i] = c[i] == 0.0 ? 0.0 : c[i];
    return k;
}

template <int N>
void againstMap(unsigned seed, size_t reserve, int steps) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " reserve " + std::to_string(reserve));
    std::mt19937 rng(seed);
    ZyPositionTable<N> table;
    // The points by handle; handles run from -10 up.
    constexpr long kLeast = -10;
    std::vector<std::array<double, N>> points;
    auto at = [&points](long v) -> const double* { return points[size_t(v - kLeast)].data(); };
    if (reserve) table.reserve(reserve, at);
    std::map<std::array<double, N>, long> ref;
    // Grid values, 0.0 and -0.0 among them; a few far and tiny ones.
    const double values[] = {0.0, -0.0, 1.0, -1.0, 0.5, 3.0, 1e300, -1e-300, 7.25};
    const int numValues = int(sizeof values / sizeof values[0]);
    for (int step = 0; step < steps; ++step) {
        std::array<double, N> c;
        for (int k = 0; k < N; ++k) {
            c[k] = values[rng() % numValues];
            // Mostly fresh positions, so the table grows; the grid repeats.
            if (rng() % 4 != 0) c[k] += double(rng() % 20000);
        }
        const auto it = ref.find(key<N>(c.data()));
        ASSERT_EQ(table.find(c.data(), -77, at), it == ref.end() ? -77 : it->second)
            << "step " << step;
        if (rng() % 3 != 0) {
            // A new point at c: it takes the position over.
            const long v = kLeast + long(points.size());
            points.push_back(c);
            table.assign(v, at);
            ref[key<N>(c.data())] = v;
        }
    }
    for (const auto& e : ref) ASSERT_EQ(table.find(e.first.data(), -77, at), e.second);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::array<double, N> q;
    for (int k = 0; k < N; ++k) q[k] = k == 0 ? nan : 1.0;
    points.push_back(q);
    table.assign(kLeast + long(points.size()) - 1, at);
    EXPECT_EQ(table.find(q.data(), -77, at), -77) << "a NaN coordinate equals nothing";
    // A point moved after it was stored is not found at its old position,
    // though its slot keeps the old position's hash bits; stored again, it
    // is found at the new one.
    const long moved = ref.begin()->second;
    const std::array<double, N> was = ref.begin()->first;
    for (int k = 0; k < N; ++k) points[size_t(moved - kLeast)][k] = 1e9 + k;
    EXPECT_EQ(table.find(was.data(), -77, at), -77);
    table.clear();
    EXPECT_EQ(table.find(was.data(), -77, at), -77);
    table.assign(moved, at);
    EXPECT_EQ(table.find(points[size_t(moved - kLeast)].data(), -77, at), moved);
}
TEST(ZyPositionTable, AgreesWithAMap) {
    const unsigned seed = std::random_device{}();
    std::printf("ZyPositionTable seed %u\n", seed);
    againstMap<3>(seed, 0, 60000);
    againstMap<3>(seed + 1, 100000, 60000);
    againstMap<2>(seed + 2, 0, 60000);
    againstMap<2>(seed + 3, 10, 3000);
}

// A stand-in for the perturbed orientation: ±1 per set of indices, times the
// parity of their order (what the memo relies on).
template <int N>
int orientationOf(int kq, const int* k) {
    int v[N + 1] = {kq};
    for (int r = 0; r < N; ++r) v[r + 1] = k[r];
    int inversions = 0;
    for (int a = 0; a <= N; ++a)
        for (int b = a + 1; b <= N; ++b) inversions += v[a] > v[b];
    std::sort(v, v + N + 1);
    unsigned h = 17;
    for (int x : v) h = h * 31u + unsigned(x);
    const int sign = (h >> 3) & 1 ? 1 : -1;
    return inversions % 2 ? -sign : sign;
}

// Sets drawn from few indices (repeats in every order), then from more (far
// more sets than the memo has room for, so they collide): every answer is the set's, with
// the order's parity; a set asked again in a round is not evaluated again, a
// round within it keeps its answers, a new round keeps none.
template <int N>
void memoAgainstEvaluations(unsigned seed) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " N " + std::to_string(N));
    std::mt19937 rng(seed);
    ZyOrientationMemo<N> memo;
    EXPECT_FALSE(memo.isOn());
    int kq = 0, k[N] = {};
    auto draw = [&](int range) {
        int v[N + 1];
        for (int r = 0; r <= N; ++r) {
            bool fresh;
            do {
                v[r] = 1 + int(rng() % unsigned(range));
                fresh = std::find(v, v + r, v[r]) == v + r;
            } while (!fresh);
        }
        kq = v[0];
        for (int r = 0; r < N; ++r) k[r] = v[r + 1];
    };
    int evaluations = 0;
    auto evaluate = [&] {
        ++evaluations;
        return orientationOf<N>(kq, k);
    };
    const int asks = 20000;
    {
        const typename ZyOrientationMemo<N>::Round round(memo);
        EXPECT_TRUE(memo.isOn());
        // Few sets (most asks answered from the memo), then many.
        for (int i = 0; i < asks; ++i) {
            draw(9);
            ASSERT_EQ(memo.sign(kq, k, evaluate), orientationOf<N>(kq, k)) << "ask " << i;
        }
        EXPECT_LT(evaluations, asks / 4);
        for (int i = 0; i < asks; ++i) {
            draw(60);
            ASSERT_EQ(memo.sign(kq, k, evaluate), orientationOf<N>(kq, k)) << "ask " << i;
        }
        evaluations = 0;
        memo.sign(kq, k, evaluate);
        std::reverse(k, k + N);
        EXPECT_EQ(memo.sign(kq, k, evaluate), orientationOf<N>(kq, k));
        {
            const typename ZyOrientationMemo<N>::Round inner(memo);
            std::swap(kq, k[0]);
            EXPECT_EQ(memo.sign(kq, k, evaluate), orientationOf<N>(kq, k));
        }
        EXPECT_TRUE(memo.isOn());
        EXPECT_EQ(evaluations, 0);
    }
    EXPECT_FALSE(memo.isOn());
    const typename ZyOrientationMemo<N>::Round next(memo);
    EXPECT_EQ(memo.sign(kq, k, evaluate), orientationOf<N>(kq, k));
    EXPECT_EQ(evaluations, 1);
}

TEST(ZyOrientationMemo, AnswersEveryOrderOfAKeptSetAndForgetsBetweenRounds) {
    const unsigned seed = std::random_device{}();
    std::printf("ZyOrientationMemo seed %u\n", seed);
    memoAgainstEvaluations<3>(seed);
    memoAgainstEvaluations<2>(seed + 1);
}

// Every cell of a 2^bits grid in D dimensions gets its own key below
// 2^(D bits), and the cells of consecutive keys are neighbours (one
// coordinate one apart): the curve visits every cell once, without jumps.
template <int D>
void hilbertCurveOnGrid(int bits) {
    SCOPED_TRACE("D " + std::to_string(D) + " bits " + std::to_string(bits));
    const uint32_t side = 1u << bits;
    const size_t cells = size_t(1) << (D * bits);
    std::vector<std::array<uint32_t, D>> byKey(cells);
    std::vector<char> seen(cells, 0);
    for (size_t c = 0; c < cells; ++c) {
        uint32_t x[D];
        std::array<uint32_t, D> at;
        for (int k = 0; k < D; ++k) at[k] = x[k] = uint32_t(c >> (k * bits)) & (side - 1);
        const uint64_t key = zy::detail::spatial_sort::hilbertKey<D>(x, bits);
        ASSERT_LT(key, cells);
        ASSERT_FALSE(seen[key]) << "key " << key << " twice";
        seen[key] = 1;
        byKey[key] = at;
    }
    for (size_t key = 1; key < cells; ++key) {
        int apart = 0;
        for (int k = 0; k < D; ++k) apart += std::abs(int(byKey[key][k]) - int(byKey[key - 1][k]));
        ASSERT_EQ(apart, 1) << "between keys " << key - 1 << " and " << key;
    }
}

TEST(SpatialSort, HilbertKeysRunThroughWholeGridsStepByStep) {
    hilbertCurveOnGrid<3>(1);
    hilbertCurveOnGrid<3>(4);
    hilbertCurveOnGrid<2>(1);
    hilbertCurveOnGrid<2>(6);
}

}  // namespace
