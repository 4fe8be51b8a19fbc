// Regular triangulation of 10^4, 10^5 and 10^6 random weighted points in 3-D,
// ours beside CGAL's Regular_triangulation_3 on the same points in the same
// run (absolute times on shared machines drift; the ratio is the figure).
#include <benchmark/benchmark.h>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Regular_triangulation_3.h>

#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "zy/zycg/zytriangulation/ZyRegularTriangulation.h"

namespace {

typedef CGAL::Exact_predicates_inexact_constructions_kernel K;
typedef CGAL::Regular_triangulation_3<K> Rt;

// Points spread like the library's own random generator: coordinates in a
// box of side 2 sqrt(n), weights up to 4.
const std::vector<ZyWPoint3d>& points(int n) {
    static std::map<int, std::vector<ZyWPoint3d>> cache;
    auto it = cache.find(n);
    if (it != cache.end()) return it->second;
    std::mt19937 gen(20261213u);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<ZyWPoint3d>& pts = cache[n];
    const double extent = 2.0 * std::sqrt(double(n));
    for (int i = 0; i < n; ++i) {
        ZyWPoint3d p;
        for (int k = 0; k < 3; ++k) p[k] = (unit(gen) - 0.5) * extent;
        p.setWeight(unit(gen) * 4.0);
        pts.push_back(p);
    }
    return pts;
}

void BM_ZyRegularTriangulation3(benchmark::State& state) {
    const std::vector<ZyWPoint3d>& input = points(int(state.range(0)));
    ZyArray<ZyWPoint3d> pts;
    for (const auto& p : input) pts.add(p);
    std::streambuf* old = std::cerr.rdbuf(nullptr);  // no progress lines in the figures
    for (auto _ : state) {
        ZyRegularTriangulation<ZyWPoint3d, 3> t;
        t.setPointSet(pts);
        if (!t.insertAllVertices()) state.SkipWithError("insertion failed");
        state.counters["simplices"] = t.getNumSimplices();
        state.counters["exact%"] = t.getDegeneracy();
    }
    std::cerr.rdbuf(old);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_CgalRegularTriangulation3(benchmark::State& state) {
    const std::vector<ZyWPoint3d>& input = points(int(state.range(0)));
    std::vector<Rt::Weighted_point> wp;
    for (const auto& p : input)
        wp.push_back(Rt::Weighted_point(K::Point_3(p[0], p[1], p[2]), p.weight()));
    for (auto _ : state) {
        Rt rt;
        rt.insert(wp.begin(), wp.end());
        state.counters["simplices"] = double(rt.number_of_finite_cells());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_ZyRegularTriangulation3)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_CgalRegularTriangulation3)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_MAIN();
