#ifndef ZYSPATIALSORT_H
#define ZYSPATIALSORT_H
// Insertion order for incremental triangulation: a biased randomised order
// (rounds of doubling size) in which every round follows a Hilbert curve, so
// that consecutive points are close and the location walk stays short, while
// the rounds keep the expected work low on adversarial inputs. Only the order
// is computed; the points keep their indices.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace zy::detail::spatial_sort {

// Hilbert index of a point on a 2^bits grid in D dimensions (Skilling's
// transpose form, bits * D <= 63). Without branches: on scattered points
// the bits tested are random, and a branch on each mispredicts half the
// time.
template <int D>
inline uint64_t hilbertKey(uint32_t x[D], int bits) {
    const uint32_t M = 1u << (bits - 1);
    for (uint32_t Q = M; Q > 1; Q >>= 1) {
        const uint32_t P = Q - 1;
        for (int i = 0; i < D; ++i) {
            // Bit Q of x[i] set: the low bits of x[0] inverted; clear: the
            // low bits of x[0] and x[i] exchanged.
            const uint32_t set = 0u - ((x[i] & Q) != 0);
            const uint32_t t = (x[0] ^ x[i]) & P & ~set;
            x[0] ^= (P & set) | t;
            x[i] ^= t;
        }
    }
    for (int i = 1; i < D; ++i) x[i] ^= x[i - 1];
    uint32_t t = 0;
    for (uint32_t Q = M; Q > 1; Q >>= 1) t ^= (Q - 1) & (0u - ((x[D - 1] & Q) != 0));
    for (int i = 0; i < D; ++i) x[i] ^= t;
    uint64_t key = 0;
    for (int b = bits - 1; b >= 0; --b)
        for (int i = 0; i < D; ++i) key = (key << 1) | ((x[i] >> b) & 1u);
    return key;
}

// coords(i, k) gives coordinate k of point i. Returns the n indices in
// insertion order.
template <int D, class Coords>
std::vector<int> spatialOrder(int n, Coords coords) {
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) order[i] = i;
    if (n < 2) return order;
    // Bounds over the finite coordinates only; a coordinate that is not
    // finite gets grid cell 0 (its point is refused later, but converting it
    // to an integer would be undefined).
    double lo[D], hi[D];
    for (int k = 0; k < D; ++k) {
        lo[k] = HUGE_VAL;
        hi[k] = -HUGE_VAL;
    }
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < D; ++k) {
            const double c = coords(i, k);
            if (!std::isfinite(c)) continue;
            if (c < lo[k]) lo[k] = c;
            if (c > hi[k]) hi[k] = c;
        }
    const int bits = D == 3 ? 21 : 31;
    const double cells = double((1u << bits) - 1);
    std::vector<std::pair<uint64_t, int>> keyed(n);
    for (int i = 0; i < n; ++i) {
        uint32_t x[D];
        for (int k = 0; k < D; ++k) {
            const double span = hi[k] - lo[k];
            const double t = span > 0 ? (coords(i, k) - lo[k]) / span : 0.0;
            x[k] = t >= 0.0 && t <= 1.0 ? uint32_t(t * cells) : 0u;
        }
        keyed[i] = std::make_pair(hilbertKey<D>(x, bits), i);
    }
    // Rounds: a fixed shuffle, then each round [begin, end) sorted along the curve.
    std::mt19937 gen(12345u);
    std::shuffle(keyed.begin(), keyed.end(), gen);
    std::vector<int> bounds;
    for (int end = n; end > 0; end /= 2) {
        bounds.push_back(end);
        if (end < 1000) break;
    }
    bounds.push_back(0);
    std::reverse(bounds.begin(), bounds.end());
    for (size_t r = 0; r + 1 < bounds.size(); ++r)
        std::sort(keyed.begin() + bounds[r], keyed.begin() + bounds[r + 1]);
    for (int i = 0; i < n; ++i) order[i] = keyed[i].second;
    return order;
}

}  // namespace zy::detail::spatial_sort
#endif
