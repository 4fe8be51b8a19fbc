// Regular triangulations of degenerate and badly scaled point sets, ours
// beside CGAL's regular triangulation on the same points in the same run:
// integer lattices (2-D and 3-D), points on parallel planes and on a sphere,
// and a box of side 1e-29 beside the same points at unit scale; one exact power
// test on nearly cospherical points beside CGAL's. Each "ratio" counter is our
// time over CGAL's (or over unit scale), both in thread CPU time. Absolute
// times drift on a shared machine; the ratio is the figure.
#include <benchmark/benchmark.h>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Regular_triangulation_2.h>
#include <CGAL/Regular_triangulation_3.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <iostream>
#include <random>
#include <vector>

#include "zy/zycg/zysymbolicperturbation/ZyPredicates.h"
#include "zy/zycg/zytriangulation/ZyRegularTriangulation.h"

namespace {

typedef CGAL::Exact_predicates_inexact_constructions_kernel K;
typedef CGAL::Regular_triangulation_3<K> Rt3;
typedef CGAL::Regular_triangulation_2<K> Rt2;

// Thread CPU time: on a loaded machine it drifts far less than wall time.
double cpuNow() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}
double seconds(double t0) { return cpuNow() - t0; }

template <class P, int N>
double zyTime(const std::vector<P>& input, benchmark::State& state) {
    ZyArray<P> pts;
    for (const P& p : input) pts.add(p);
    std::streambuf* old = std::cerr.rdbuf(nullptr);
    ResetPredicateStats();
    const double t0 = cpuNow();
    ZyRegularTriangulation<P, N> t;
    t.setPointSet(pts);
    const bool ok = t.insertAllVertices();
    const double s = seconds(t0);
    std::cerr.rdbuf(old);
    if (!ok) state.SkipWithError("insertion failed");
    state.counters["exact%"] = t.getDegeneracy();
    state.counters["rational"] = double(PredicateStats().rational);
    return s;
}

double cgalTime(const std::vector<ZyWPoint3d>& input) {
    std::vector<Rt3::Weighted_point> wp;
    for (const auto& p : input)
        wp.push_back(Rt3::Weighted_point(K::Point_3(p[0], p[1], p[2]), p.weight()));
    const double t0 = cpuNow();
    Rt3 rt;
    rt.insert(wp.begin(), wp.end());
    benchmark::DoNotOptimize(rt.number_of_vertices());
    return seconds(t0);
}

double cgalTime(const std::vector<ZyWPoint2d>& input) {
    std::vector<Rt2::Weighted_point> wp;
    for (const auto& p : input)
        wp.push_back(Rt2::Weighted_point(K::Point_2(p[0], p[1]), p.weight()));
    const double t0 = cpuNow();
    Rt2 rt;
    rt.insert(wp.begin(), wp.end());
    benchmark::DoNotOptimize(rt.number_of_vertices());
    return seconds(t0);
}

// Each figure is the least of kRuns runs, alternating ours and CGAL's.
constexpr int kRuns = 3;

template <class P, int N>
void runBeside(benchmark::State& state, const std::vector<P>& input) {
    double zy = HUGE_VAL, cgal = HUGE_VAL;
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            zy = std::min(zy, zyTime<P, N>(input, state));
            cgal = std::min(cgal, cgalTime(input));
        }
        state.SetIterationTime(zy);
    }
    state.counters["zy_s"] = zy;
    state.counters["cgal_s"] = cgal;
    state.counters["ratio"] = zy / cgal;
}

std::vector<ZyWPoint3d> lattice3(int side) {
    std::vector<ZyWPoint3d> pts;
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j)
            for (int k = 0; k < side; ++k) {
                ZyWPoint3d p;
                p[0] = i;
                p[1] = j;
                p[2] = k;
                p.setWeight(0.0);
                pts.push_back(p);
            }
    return pts;
}

std::vector<ZyWPoint2d> lattice2(int side) {
    std::vector<ZyWPoint2d> pts;
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) {
            ZyWPoint2d p;
            p[0] = i;
            p[1] = j;
            p.setWeight(0.0);
            pts.push_back(p);
        }
    return pts;
}

// n points spread over four parallel planes z = 0, 1, 2, 3.
std::vector<ZyWPoint3d> planes(int n) {
    std::mt19937 gen(24001u);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<ZyWPoint3d> pts;
    for (int i = 0; i < n; ++i) {
        ZyWPoint3d p;
        p[0] = unit(gen) * 10.0;
        p[1] = unit(gen) * 10.0;
        p[2] = double(i % 4);
        p.setWeight(0.0);
        pts.push_back(p);
    }
    return pts;
}

// n points on the unit sphere (normalised Gaussian vectors).
std::vector<ZyWPoint3d> sphere(int n, unsigned seed = 24002u) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> g(0.0, 1.0);
    std::vector<ZyWPoint3d> pts;
    for (int i = 0; i < n; ++i) {
        double v[3] = {g(gen), g(gen), g(gen)};
        const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        ZyWPoint3d p;
        for (int c = 0; c < 3; ++c) p[c] = v[c] / len;
        p.setWeight(0.0);
        pts.push_back(p);
    }
    return pts;
}

// n random weighted points in a box of the given side.
std::vector<ZyWPoint3d> box(int n, double side) {
    std::mt19937 gen(24003u);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<ZyWPoint3d> pts;
    for (int i = 0; i < n; ++i) {
        ZyWPoint3d p;
        for (int c = 0; c < 3; ++c) p[c] = unit(gen) * side;
        p.setWeight(unit(gen) * 0.01 * side * side);
        pts.push_back(p);
    }
    return pts;
}

void BM_Lattice3(benchmark::State& state) {
    runBeside<ZyWPoint3d, 3>(state, lattice3(int(state.range(0))));
}
void BM_Lattice2(benchmark::State& state) {
    runBeside<ZyWPoint2d, 2>(state, lattice2(int(state.range(0))));
}
void BM_ParallelPlanes(benchmark::State& state) {
    runBeside<ZyWPoint3d, 3>(state, planes(int(state.range(0))));
}
void BM_Sphere(benchmark::State& state) {
    runBeside<ZyWPoint3d, 3>(state, sphere(int(state.range(0))));
}

// The same random points in a box of side 1e-29 and at unit scale.
void BM_TinyBox(benchmark::State& state) {
    const std::vector<ZyWPoint3d> tiny = box(int(state.range(0)), 1e-29);
    const std::vector<ZyWPoint3d> unit = box(int(state.range(0)), 1.0);
    double zyTiny = HUGE_VAL, zyUnit = HUGE_VAL, cgal = HUGE_VAL;
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            zyUnit = std::min(zyUnit, zyTime<ZyWPoint3d, 3>(unit, state));
            zyTiny = std::min(zyTiny, zyTime<ZyWPoint3d, 3>(tiny, state));
            cgal = std::min(cgal, cgalTime(tiny));
        }
        state.SetIterationTime(zyTiny);
    }
    state.counters["zy_s"] = zyTiny;
    state.counters["unit_s"] = zyUnit;
    state.counters["cgal_s"] = cgal;
    state.counters["ratio"] = zyTiny / zyUnit;
}

// Nearly cospherical: four points on the unit sphere and a fifth on it too,
// all rounded to doubles, so the floating filters cannot decide.
struct Cospherical {
    std::vector<ZyWPoint3d> pts;
    Cospherical() : pts(sphere(5, 24004u)) {}
};

void BM_ExactPowerTest(benchmark::State& state) {
    const Cospherical c;
    double rows[4][4];
    const double* rp[4];
    int idx[4];
    for (int r = 0; r < 4; ++r) {
        for (int k = 0; k < 3; ++k) rows[r][k] = c.pts[r][k];
        rows[r][3] = 0.0;
        rp[r] = rows[r];
        idx[r] = r + 1;
    }
    const double q[4] = {c.pts[4][0], c.pts[4][1], c.pts[4][2], 0.0};
    const K::Weighted_point_3 w[5] = {
        K::Weighted_point_3(K::Point_3(rows[0][0], rows[0][1], rows[0][2]), 0.0),
        K::Weighted_point_3(K::Point_3(rows[1][0], rows[1][1], rows[1][2]), 0.0),
        K::Weighted_point_3(K::Point_3(rows[2][0], rows[2][1], rows[2][2]), 0.0),
        K::Weighted_point_3(K::Point_3(rows[3][0], rows[3][1], rows[3][2]), 0.0),
        K::Weighted_point_3(K::Point_3(q[0], q[1], q[2]), 0.0)};
    const K::Power_side_of_oriented_power_sphere_3 cgalTest =
        K().power_side_of_oriented_power_sphere_3_object();
    const int reps = 200;
    ResetPredicateStats();
    double zy = 0.0, cgal = 0.0;
    for (auto _ : state) {
        double t0 = cpuNow();
        int s = 0;
        for (int i = 0; i < reps; ++i) s += FilteredPowerSign(3, q, 5, rp, idx);
        benchmark::DoNotOptimize(s);
        zy = seconds(t0) / reps;
        t0 = cpuNow();
        for (int i = 0; i < reps; ++i) s += int(cgalTest(w[0], w[1], w[2], w[3], w[4]));
        benchmark::DoNotOptimize(s);
        cgal = seconds(t0) / reps;
        state.SetIterationTime(zy);
    }
    if (PredicateStats().filtered != 0) state.SkipWithError("the filter decided: not a hard case");
    state.counters["zy_us"] = zy * 1e6;
    state.counters["cgal_us"] = cgal * 1e6;
    state.counters["ratio"] = zy / cgal;
}

}  // namespace

BENCHMARK(BM_Lattice3)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ParallelPlanes)
    ->Arg(2000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_Sphere)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Lattice2)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TinyBox)->Arg(200)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ExactPowerTest)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);

BENCHMARK_MAIN();
