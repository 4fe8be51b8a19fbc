// ZyPositionTable against std::map on positions drawn from a small grid (many
// repeats, -0.0 beside 0.0, coordinates that differ in one place only), with
// and without a reservation, through several doublings; NaN positions are
// never found.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <random>
#include <string>

#include "zy/zycg/zytriangulation/ZyPositionTable.h"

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
    if (reserve) table.reserve(reserve);
    std::map<std::array<double, N>, long> ref;
    // Grid values, 0.0 and -0.0 among them; a few far and tiny ones.
    const double values[] = {0.0, -0.0, 1.0, -1.0, 0.5, 3.0, 1e300, -1e-300, 7.25};
    const int numValues = int(sizeof values / sizeof values[0]);
    for (int step = 0; step < steps; ++step) {
        double c[N];
        for (int k = 0; k < N; ++k) {
            c[k] = values[rng() % numValues];
            // Mostly fresh positions, so the table grows; the grid repeats.
            if (rng() % 4 != 0) c[k] += double(rng() % 20000);
        }
        const auto it = ref.find(key<N>(c));
        ASSERT_EQ(table.find(c, -7), it == ref.end() ? -7 : it->second) << "step " << step;
        if (rng() % 3 != 0) {
            const long v = long(rng() % 1000000) - 10;
            table.assign(c, v);
            ref[key<N>(c)] = v;
        }
    }
    for (const auto& e : ref) ASSERT_EQ(table.find(e.first.data(), -7), e.second);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double q[N];
    for (int k = 0; k < N; ++k) q[k] = k == 0 ? nan : 1.0;
    table.assign(q, 5);
    EXPECT_EQ(table.find(q, -7), -7) << "a NaN coordinate equals nothing";
    table.clear();
    EXPECT_EQ(table.find(ref.begin()->first.data(), -7), -7);
    table.assign(ref.begin()->first.data(), 3);
    EXPECT_EQ(table.find(ref.begin()->first.data(), -7), 3);
}

TEST(ZyPositionTable, AgreesWithAMap) {
    const unsigned seed = std::random_device{}();
    std::printf("ZyPositionTable seed %u\n", seed);
    againstMap<3>(seed, 0, 60000);
    againstMap<3>(seed + 1, 100000, 60000);
    againstMap<2>(seed + 2, 0, 60000);
    againstMap<2>(seed + 3, 10, 3000);
}

}  // namespace
