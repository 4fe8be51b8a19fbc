#pragma once
// Uniform grid over planar points of the quadrilateral pipeline, for lookups
// within a radius not larger than the cell size (the 3 x 3 cells around a
// point are searched). Ids are the caller's; a point may be moved by removing
// and adding it again.

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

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
    static unsigned long long key(long long i, long long j) {
        return (unsigned long long)(i * 73856093LL) ^ ((unsigned long long)j * 19349663ULL) ^
               ((unsigned long long)j << 32);
    }
    double cell_;
    std::unordered_map<unsigned long long, std::vector<int>> cells_;
};
