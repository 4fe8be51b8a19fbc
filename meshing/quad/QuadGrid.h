#pragma once
// Uniform grid over planar points of the quadrilateral pipeline, for lookups
// within a radius not larger than the cell size (the 3 x 3 cells around a
// point are searched). Ids are the caller's; a point may be moved by removing
// and adding it again.

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace orvex {

class PointGrid {
public:
    explicit PointGrid(double cell) : cell_(cell) {}
    void add(double x, double y, int id) { cells_[key(cellOf(x), cellOf(y))].push_back(id); }
    void remove(double x, double y, int id) {
        auto it = cells_.find(key(cellOf(x), cellOf(y)));
        if (it == cells_.end()) return;
        auto& v = it->second;
        auto pos = std::find(v.begin(), v.end(), id);
        if (pos != v.end()) v.erase(pos);
    }
    template <class F>
    void forNear(double x, double y, F f) const {
        const long long cx = cellOf(x), cy = cellOf(y);
        for (long long i = cx - 1; i <= cx + 1; ++i)
            for (long long j = cy - 1; j <= cy + 1; ++j) {
                auto it = cells_.find(key(i, j));
                if (it == cells_.end()) continue;
                for (int id : it->second) f(id);
            }
    }

private:
    long long cellOf(double v) const {
        const double c = std::floor(v / cell_);
        if (!(c == c)) return 0;
        return (long long)std::max(-1e15, std::min(1e15, c));
    }
    // Unsigned arithmetic: the clamped cell numbers (up to 10^15) times the
    // multipliers exceed 64 bits, and the hash is meant to wrap.
    static unsigned long long key(long long i, long long j) {
        return ((unsigned long long)i * 73856093ULL) ^ ((unsigned long long)j * 19349663ULL) ^
               ((unsigned long long)j << 32);
    }
    double cell_;
    std::unordered_map<unsigned long long, std::vector<int>> cells_;
};

// Uniform grid over circles, to find the circles that may hold a point: each
// circle is listed in the cells its bounding box (slightly enlarged) covers,
// and one that would cover more than 64 cells in a list every query reads.
// The grid only narrows the candidates; the caller decides with its own test.
class CircleGrid {
public:
    struct Circle {
        float x, y, r;
    };
    explicit CircleGrid(const std::vector<Circle>& circles) {
        double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
        boxes_.reserve(circles.size());
        for (const Circle& c : circles) {
            // Enlarged by a relative margin, so that a point the caller finds
            // on the circle is never outside the box by a rounding.
            const double r = std::fabs(double(c.r)) * (1 + 1e-5) +
                             1e-6 * (std::fabs(double(c.x)) + std::fabs(double(c.y))) + 1e-12;
            Box b = {c.x - r, c.y - r, c.x + r, c.y + r};
            if (!(b.x0 <= b.x1 && b.y0 <= b.y1) || !std::isfinite(b.x0) || !std::isfinite(b.y0) ||
                !std::isfinite(b.x1) || !std::isfinite(b.y1))
                b = {-HUGE_VAL, -HUGE_VAL, HUGE_VAL, HUGE_VAL};  // tested for every point
            boxes_.push_back(b);
            if (std::isfinite(b.x0) && std::isfinite(b.x1)) {
                x0 = std::min(x0, b.x0), x1 = std::max(x1, b.x1);
                y0 = std::min(y0, b.y0), y1 = std::max(y1, b.y1);
            }
        }
        const double side = std::sqrt(double(std::max<size_t>(circles.size(), 1)));
        nx_ = ny_ = 1;
        if (x1 > x0 && y1 > y0) {
            cell_ = std::max(x1 - x0, y1 - y0) / side;
            nx_ = int(std::min(side + 1, std::ceil((x1 - x0) / cell_) + 1));
            ny_ = int(std::min(side + 1, std::ceil((y1 - y0) / cell_) + 1));
        }
        x0_ = x0, y0_ = y0;
        cells_.assign(size_t(nx_) * size_t(ny_), {});
        for (size_t i = 0; i < boxes_.size(); ++i) {
            const Box& b = boxes_[i];
            if (!std::isfinite(b.x0) || !(x1 > x0 && y1 > y0)) {
                large_.push_back(int(i));
                continue;
            }
            const int i0 = column(b.x0), i1 = column(b.x1), j0 = row(b.y0), j1 = row(b.y1);
            if (double(i1 - i0 + 1) * double(j1 - j0 + 1) > 64) {
                large_.push_back(int(i));
                continue;
            }
            for (int j = j0; j <= j1; ++j)
                for (int k = i0; k <= i1; ++k)
                    cells_[size_t(j) * size_t(nx_) + size_t(k)].push_back(int(i));
        }
    }
    // True when test(id) is true for a circle whose box holds (x, y); stops
    // at the first.
    template <class F>
    bool any(float x, float y, F test) const {
        auto inBox = [&](int id) {
            const Box& b = boxes_[size_t(id)];
            return x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1;
        };
        for (int id : large_)
            if (inBox(id) && test(id)) return true;
        if (!(x >= x0_ && y >= y0_)) return false;
        const double ci = (double(x) - x0_) / cell_, cj = (double(y) - y0_) / cell_;
        if (!(ci < nx_ && cj < ny_)) return false;
        for (int id : cells_[size_t(int(cj)) * size_t(nx_) + size_t(int(ci))])
            if (inBox(id) && test(id)) return true;
        return false;
    }

private:
    struct Box {
        double x0, y0, x1, y1;
    };
    int column(double x) const { return std::max(0, std::min(nx_ - 1, int((x - x0_) / cell_))); }
    int row(double y) const { return std::max(0, std::min(ny_ - 1, int((y - y0_) / cell_))); }
    std::vector<Box> boxes_;
    std::vector<std::vector<int>> cells_;
    std::vector<int> large_;
    double x0_ = 0, y0_ = 0, cell_ = 1;
    int nx_ = 1, ny_ = 1;
};

}  // namespace orvex
