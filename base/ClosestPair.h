#pragma once
// The smallest distance between two points of a planar set, header-only: the
// divide-and-conquer closest pair, O(n log n) whatever the points' layout
// (lines, clusters, coincident points).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace orvex {

namespace closest_pair_detail {

using Point = std::array<double, 2>;

inline bool byY(const Point& a, const Point& b) { return a[1] < b[1]; }

// The smallest distance among p[lo, hi), which are sorted by x; leaves them
// sorted by y.
inline double smallest(std::vector<Point>& p, size_t lo, size_t hi, std::vector<Point>& scratch) {
    if (hi - lo <= 3) {
        double best = HUGE_VAL;
        for (size_t i = lo; i < hi; ++i)
            for (size_t j = i + 1; j < hi; ++j)
                best = std::min(best, std::hypot(p[i][0] - p[j][0], p[i][1] - p[j][1]));
        std::sort(p.begin() + long(lo), p.begin() + long(hi), byY);
        return best;
    }
    const size_t half = lo + (hi - lo) / 2;
    const double splitX = p[half][0];
    double best = std::min(smallest(p, lo, half, scratch), smallest(p, half, hi, scratch));
    std::merge(p.begin() + long(lo), p.begin() + long(half), p.begin() + long(half),
               p.begin() + long(hi), scratch.begin() + long(lo), byY);
    std::copy(scratch.begin() + long(lo), scratch.begin() + long(hi), p.begin() + long(lo));
    // The strip around the split, by y: each point meets at most a few others.
    std::vector<Point> strip;
    for (size_t i = lo; i < hi; ++i) {
        if (std::fabs(p[i][0] - splitX) >= best) continue;
        for (size_t k = strip.size(); k-- > 0 && p[i][1] - strip[k][1] < best;)
            best = std::min(best, std::hypot(p[i][0] - strip[k][0], p[i][1] - strip[k][1]));
        strip.push_back(p[i]);
    }
    return best;
}

}  // namespace closest_pair_detail

// The smallest distance between two of the points (0 when two coincide),
// infinite with fewer than two. Takes the points by value: it sorts them.
inline double SmallestPointSpacing(std::vector<std::array<double, 2>> points) {
    if (points.size() < 2) return HUGE_VAL;
    std::sort(points.begin(), points.end());
    std::vector<std::array<double, 2>> scratch(points.size());
    return closest_pair_detail::smallest(points, 0, points.size(), scratch);
}

}  // namespace orvex
