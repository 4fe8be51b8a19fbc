// Shared helpers of the triangulation suites: point generators and the
// extraction of cells and hidden points. The CGAL oracle is in CgalOracle.h,
// apart, because its headers cost minutes of compile time.
#pragma once

#include <algorithm>
#include <array>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "zy/zycg/zypowerdiagram/ZyPowerDiagram.h"

namespace zytest {

template <int N>
struct Types;
template <>
struct Types<3> {
    typedef ZyWPoint3d Point;
};
template <>
struct Types<2> {
    typedef ZyWPoint2d Point;
};

template <int N>
using Cell = std::array<int, N + 1>;
template <int N>
using CellSet = std::set<Cell<N>>;

enum class Kind { RandomWeights, EqualWeights, HiddenPoints, LatticeEqual, LatticeRandomWeights };

inline const char* kindName(Kind k) {
    switch (k) {
        case Kind::RandomWeights: return "RandomWeights";
        case Kind::EqualWeights: return "EqualWeights";
        case Kind::HiddenPoints: return "HiddenPoints";
        case Kind::LatticeEqual: return "LatticeEqual";
        case Kind::LatticeRandomWeights: return "LatticeRandomWeights";
    }
    return "?";
}

inline bool isLattice(Kind k) { return k == Kind::LatticeEqual || k == Kind::LatticeRandomWeights; }

// side^N lattice points with the given spacing and weight 0; point i has
// coordinate k equal to spacing times digit k of i in base side.
template <int N>
std::vector<typename Types<N>::Point> latticePoints(int side, double spacing = 1.0) {
    std::vector<typename Types<N>::Point> out;
    const int total = N == 3 ? side * side * side : side * side;
    for (int i = 0; i < total; ++i) {
        typename Types<N>::Point p;
        int r = i;
        for (int k = 0; k < N; ++k) {
            p[k] = spacing * (r % side);
            r /= side;
        }
        p.setWeight(0.0);
        out.push_back(p);
    }
    return out;
}

// Integer points of the sphere (circle) |x|^2 = r2, weight 0: every one of
// them is a vertex, and every subset of N + 2 of them is cospherical.
template <int N>
std::vector<typename Types<N>::Point> integerSpherePoints(int r2) {
    std::vector<typename Types<N>::Point> out;
    const int r = int(std::sqrt(double(r2)));
    for (int x = -r; x <= r; ++x)
        for (int y = -r; y <= r; ++y) {
            if (N == 2) {
                if (x * x + y * y != r2) continue;
                typename Types<N>::Point p;
                p[0] = x;
                p[1] = y;
                p.setWeight(0.0);
                out.push_back(p);
                continue;
            }
            for (int z = -r; z <= r; ++z) {
                if (x * x + y * y + z * z != r2) continue;
                typename Types<N>::Point p;
                p[0] = x;
                p[1] = y;
                p[N - 1] = z;
                p.setWeight(0.0);
                out.push_back(p);
            }
        }
    return out;
}

// n points of the given kind; coordinates spread like the library's random
// point generator (a box growing with n) so that typical simplices are well
// above the filter threshold. Lattice kinds round n down to a full grid.
template <int N>
std::vector<typename Types<N>::Point> makePoints(Kind kind, int n, unsigned seed) {
    typedef typename Types<N>::Point P;
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<P> pts;
    if (isLattice(kind)) {
        int side = int(std::floor(std::pow(double(n), 1.0 / N) + 1e-9));
        if (side < 2) side = 2;
        pts = latticePoints<N>(side, 2.0);
        for (P& p : pts) p.setWeight(kind == Kind::LatticeEqual ? 0.0 : unit(gen) * 0.5);
        std::shuffle(pts.begin(), pts.end(), gen);
        return pts;
    }
    const double extent = 2.0 * std::sqrt(double(n));
    for (int i = 0; i < n; ++i) {
        P p;
        for (int k = 0; k < N; ++k) p[k] = (unit(gen) - 0.5) * extent;
        switch (kind) {
            case Kind::EqualWeights: p.setWeight(1.0); break;
            case Kind::HiddenPoints: p.setWeight(unit(gen) * unit(gen) * 40.0); break;
            default: p.setWeight(unit(gen) * 4.0); break;
        }
        pts.push_back(p);
    }
    return pts;
}

template <class Tri>
CellSet<Tri::Dim> cellsOf(const Tri& t) {
    CellSet<Tri::Dim> out;
    for (auto it = t.firstSimplex(true); it.isValid(); ++it) {
        Cell<Tri::Dim> c;
        for (int i = 0; i <= Tri::Dim; ++i) c[i] = (*it).getVertex(i);
        std::sort(c.begin(), c.end());
        out.insert(c);
    }
    return out;
}

template <class Tri>
std::set<int> hiddenOf(const Tri& t, int n) {
    std::vector<bool> used(n, false);
    for (auto it = t.firstSimplex(true); it.isValid(); ++it)
        for (int i = 0; i <= Tri::Dim; ++i) used[(*it).getVertex(i)] = true;
    std::set<int> hidden;
    for (int i = 0; i < n; ++i)
        if (!used[i]) hidden.insert(i);
    return hidden;
}

}  // namespace zytest
