// The quadrilateral pipeline per stage on 10^3, 10^4 and 10^5 particles; the
// weighted triangulation beside CGAL's regular triangulation of the same
// weighted points, in the same run. One inner and one outer layer: at 10^5
// particles that is 1.8 million quads, subdivided into 7.2 million within the
// request budget; a stage the budget refuses reports the refusal.
// The stages print their progress lines, so standard output and error go to
// /dev/null while the benchmarks run.
#include <benchmark/benchmark.h>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Regular_triangulation_2.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "meshing/Meshing.h"
#include "meshing/quad/QuadPipeline.h"
#include "meshing/quad/QuadTriangulator.h"

using namespace orvex;

namespace {

typedef CGAL::Exact_predicates_inexact_constructions_kernel K;
typedef CGAL::Regular_triangulation_2<K> Rt;

// Particles on a jittered grid (circles apart), as a mesher would get them.
std::vector<float> particles(int n) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> jitter(-2.0f, 2.0f), rad(1.0f, 2.5f);
    int side = 1;
    while (side * side < n) ++side;
    std::vector<float> p;
    for (int i = 0; i < n; ++i) {
        p.push_back(10.0f * float(i % side) + jitter(gen));
        p.push_back(10.0f * float(i / side) + jitter(gen));
        p.push_back(rad(gen));
    }
    return p;
}

// Silences the stages' progress lines for the life of the object.
struct Quiet {
    Quiet() {
        std::fflush(stdout);
        std::fflush(stderr);
        out = dup(1);
        err = dup(2);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        close(null);
    }
    ~Quiet() {
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(out, 1);
        dup2(err, 2);
        close(out);
        close(err);
    }
    int out, err;
};

void BM_WeightedTriangulation(benchmark::State& state) {
    const std::vector<float> p = particles(int(state.range(0)));
    Quiet quiet;
    for (auto _ : state) {
        WeightedTriangulator2D t;
        benchmark::DoNotOptimize(t.loadPoints(int(p.size() / 3), p.data()));
    }
}

void BM_CgalRegularTriangulation(benchmark::State& state) {
    const std::vector<float> p = particles(int(state.range(0)));
    std::vector<Rt::Weighted_point> in;
    for (size_t i = 0; i < p.size() / 3; ++i)
        in.push_back(Rt::Weighted_point(K::Point_2(p[3 * i], p[3 * i + 1]),
                                        double(p[3 * i + 2]) * p[3 * i + 2]));
    for (auto _ : state) {
        // In input order, as the pipeline inserts them.
        Rt rt;
        for (const auto& w : in) rt.insert(w);
        benchmark::DoNotOptimize(rt.number_of_faces());
    }
}

void BM_QuadLoad(benchmark::State& state) {
    std::vector<float> p = particles(int(state.range(0)));
    Quiet quiet;
    for (auto _ : state) RunQuadLoad(int(p.size() / 3), p.data());
}

// Runs a stage, failing the benchmark when the stage refuses (answers null).
bool ran(benchmark::State& state, MeshOutput* m, const char* why) {
    if (!m) {
        state.SkipWithError(why);
        return false;
    }
    releaseMeshOutput(m);
    return true;
}

void BM_QuadVoronoi(benchmark::State& state) {
    std::vector<float> p = particles(int(state.range(0)));
    Quiet quiet;
    RunQuadLoad(int(p.size() / 3), p.data());
    for (auto _ : state) releaseMeshOutput(RunQuadVoronoi(0.01f, 1.0f));
}

void BM_QuadPartition(benchmark::State& state) {
    std::vector<float> p = particles(int(state.range(0)));
    Quiet quiet;
    RunQuadLoad(int(p.size() / 3), p.data());
    releaseMeshOutput(RunQuadVoronoi(0.01f, 1.0f));
    for (auto _ : state)
        if (!ran(state, RunQuadPartition(1, 1, 0.5f, 0.5f), "partition refused")) break;
    state.counters["quads"] = double(ServerQuadPipeline().mesh.faces.size());
}

// Circles overlapping their neighbours (radii 0.45 to 0.55 of the spacing):
// every edge between overlapping circles is classified against the third
// circles and built by the overlap constructions.
void BM_QuadPartitionOverlapping(benchmark::State& state) {
    std::vector<float> p = particles(int(state.range(0)));
    for (size_t i = 2; i < p.size(); i += 3) p[i] = 4.5f + 0.4f * p[i] / 2.5f;
    Quiet quiet;
    RunQuadLoad(int(p.size() / 3), p.data());
    releaseMeshOutput(RunQuadVoronoi(0.01f, 1.0f));
    for (auto _ : state)
        if (!ran(state, RunQuadPartition(1, 1, 0.5f, 0.5f), "partition refused")) break;
    state.counters["quads"] = double(ServerQuadPipeline().mesh.faces.size());
}

void BM_QuadSmoothing(benchmark::State& state) {
    std::vector<float> p = particles(int(state.range(0)));
    Quiet quiet;
    RunQuadLoad(int(p.size() / 3), p.data());
    releaseMeshOutput(RunQuadVoronoi(0.01f, 1.0f));
    releaseMeshOutput(RunQuadPartition(1, 1, 0.5f, 0.5f));
    for (auto _ : state)
        if (!ran(state, RunQuadSmoothing(1, 0.5f, 0), "smoothing refused")) break;
    state.counters["quads"] = double(ServerQuadPipeline().mesh.faces.size());
}

void BM_QuadSubdivision(benchmark::State& state) {
    std::vector<float> p = particles(int(state.range(0)));
    Quiet quiet;
    RunQuadLoad(int(p.size() / 3), p.data());
    releaseMeshOutput(RunQuadVoronoi(0.01f, 1.0f));
    for (auto _ : state) {
        state.PauseTiming();
        releaseMeshOutput(RunQuadPartition(1, 1, 0.5f, 0.5f));
        state.ResumeTiming();
        if (!ran(state, RunQuadSubdivision(), "subdivision refused by the request budget")) break;
    }
}

}  // namespace

BENCHMARK(BM_WeightedTriangulation)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CgalRegularTriangulation)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuadLoad)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuadVoronoi)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuadPartition)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuadPartitionOverlapping)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuadSmoothing)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuadSubdivision)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
