// One time step of flows 1, 3, 4, 5 and 6 (assembly and Gauss-Seidel solve,
// as the flow drivers run it) on perturbed icospheres of 10242 and 163842
// vertices (flows 2 and 7 add no other system), beside Eigen's SparseLU on the same system (the
// rows as the step leaves them, normalised by their diagonals) in the same run. The figure is the
// counter ratio = our step / the direct solve; absolute times drift on a shared machine.
//
// BM_FirstStep is the first step as the client sees it: the load, the
// initialisation and one flow-1 step with the dialogs' defaults, which
// includes preparing the rows, on jittered geodesic spheres of about 10^4,
// 10^5 and 10^6 vertices. Its counter "growth" is the exponent k of
// time ~ vertices^k against the next smaller size run before it.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <Eigen/Sparse>
#include <Eigen/SparseLU>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "diffusion/DiffusionFlowMatrices.h"
#include "diffusion/DiffusionFlows.h"
#include "diffusion/DiffusionMultilevel.h"
#include "diffusion/DiffusionSurface.h"
#include "tests/surface/MeshFixtures.h"

using namespace orvex;

namespace {

template <class F>
void quietly(F f) {
    std::fflush(stdout);
    const int out = dup(1);
    FILE* null = std::fopen("/dev/null", "w");
    dup2(fileno(null), 1);
    f();
    std::fflush(stdout);
    dup2(out, 1);
    close(out);
    std::fclose(null);
}

double since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Loads the icosphere of `level`, perturbs it and prepares the rows.
void prepare(int level) {
    static int loaded = -1;
    if (loaded == level) return;
    TestMesh m = Icosphere(level);
    quietly([&] {
        diffusionMesh(m.ntri(), m.faces.data(), m.nverts(), m.points.data());
        releaseMeshOutput(diffusionInitialize(0.3f, 0, 0, 0));
        prepareDiscretisation();
    });
    loaded = level;
}

// The system the last step solved, from the normalised rows left in the
// vertices: x_i + sum_j B_j x_u = b_i over the free vertices.
double directSolveSeconds(bool block) {
    DiffusionComponent& C = diffusionSurface.cur();
    const std::vector<int>& list = diffusionSurface.innerVertices;
    std::vector<int> slot(C.numbpts, -1);
    for (size_t i = 0; i < list.size(); ++i) slot[list[i]] = static_cast<int>(i);
    const int N = 3 * static_cast<int>(list.size());
    std::vector<Eigen::Triplet<double>> t;
    Eigen::VectorXd b(N);
    for (size_t i = 0; i < list.size(); ++i) {
        const DiffusionVertex& x = C.vertices[list[i]];
        for (int r = 0; r < 3; ++r) {
            t.emplace_back(3 * i + r, 3 * i + r, 1.0);
            b[3 * i + r] = x.rightSide[r];
        }
        for (int j = 0; j < x.rowLength; ++j) {
            const int s = slot[x.rowIndices[j]];
            if (s < 0) continue;
            for (int r = 0; r < 3; ++r)
                for (int q = 0; q < 3; ++q) {
                    const double c =
                        block ? x.rowBlocks[9 * j + 3 * r + q] : (r == q ? x.rowBlocks[j] : 0.0f);
                    if (c != 0.0) t.emplace_back(3 * i + r, 3 * s + q, c);
                }
        }
    }
    Eigen::SparseMatrix<double> A(N, N);
    A.setFromTriplets(t.begin(), t.end());
    const auto start = std::chrono::steady_clock::now();
    Eigen::SparseLU<Eigen::SparseMatrix<double>> lu;
    lu.compute(A);
    Eigen::VectorXd x = lu.solve(b);
    benchmark::DoNotOptimize(x.data());
    return since(start);
}

void BM_FlowStep(benchmark::State& state) {
    const int level = static_cast<int>(state.range(0));
    const int flow = static_cast<int>(state.range(1));
    prepare(level);
    DiffusionSurface& s = diffusionSurface;
    std::vector<float> start;
    for (const DiffusionVertex& v : s.cur().vertices)
        start.insert(start.end(), v.current, v.current + 3);
    double ours = 0, direct = 0;
    int runs = 0;
    for (auto _ : state) {
        int k = 0;
        for (DiffusionVertex& v : s.cur().vertices)
            for (int i = 0; i < 3; ++i) v.current[i] = start[k++];
        const auto t0 = std::chrono::steady_clock::now();
        quietly([&] {
            switch (flow) {
                case 1: surfaceDiffusionStep(s, 0.0005f, 0, 1); break;
                case 3: willmoreStep(s, 0.0005f, 0, 1); break;
                case 4: averagedMeanCurvatureStep(s, 0.01f, 0, 1); break;
                case 5: sixthOrderStep(s, 0.0005f, 0, 1); break;
                case 6: gaussCurvatureStep(s, 0.0005f, 0, 1); break;
            }
        });
        const double step = since(t0);
        state.SetIterationTime(step);
        ours += step;
        direct += directSolveSeconds(flow != 4);
        ++runs;
    }
    state.counters["vertices"] = s.cur().numbpts;
    state.counters["direct_s"] = direct / runs;
    state.counters["ratio"] = ours / direct;
}

void BM_FirstStep(benchmark::State& state) {
    static double lastVertices = 0, lastSeconds = 0;  // the size run before this one
    const int f = static_cast<int>(state.range(0));
    const TestMesh mesh = JitteredOnSphere(GeodesicSphere(f), 0.3f, 11u);
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        std::vector<int> tris = mesh.faces;
        std::vector<float> pts = mesh.points;
        MeshOutput* result = nullptr;
        const auto t0 = std::chrono::steady_clock::now();
        quietly([&] {
            diffusionMesh(mesh.ntri(), tris.data(), mesh.nverts(), pts.data());
            // Initialisation: Perturb NL, factor 0.3, seed 0, 5 rings.
            releaseMeshOutput(diffusionInitialize(0.3f, 0, 5, 0));
            // Discretisation: fit weights, tau 0.01, flow 1, edge 0.005; one step.
            result = diffusionDiscretize(1, 0, 0.01f, 1, 1, 0.005f);
        });
        const double seconds = since(t0);
        state.SetIterationTime(seconds);
        // 1 when the step ran and answered the surface (0: refused or rolled back).
        state.counters["answered"] = result != nullptr;
        releaseMeshOutput(result);
        total += seconds;
        ++runs;
    }
    const double n = mesh.nverts(), seconds = total / runs;
    state.counters["vertices"] = n;
    state.counters["s_per_1e6_vertices"] = seconds * 1e6 / n;
    if (lastVertices > 0 && lastVertices < n)
        state.counters["growth"] = std::log(seconds / lastSeconds) / std::log(n / lastVertices);
    lastVertices = n;
    lastSeconds = seconds;
}

// One BiCGSTAB iteration of the multilevel solve, its two cycle
// applications and two products over the step's rows, on the jittered
// spheres of BM_FirstStep. The rows are those of a flow-1 step whose time
// step is small enough for the sweeps to answer it: the same entries and
// levels as the client's first step (the time of an iteration does not
// depend on the values), without its solve. Counters: the packing of the
// rows and the cycle's build (seconds), their bytes (MB) and the levels.
void BM_CycleIteration(benchmark::State& state) {
    const int f = static_cast<int>(state.range(0));
    const TestMesh mesh = JitteredOnSphere(GeodesicSphere(f), 0.3f, 11u);
    std::vector<int> tris = mesh.faces;
    std::vector<float> pts = mesh.points;
    quietly([&] {
        diffusionMesh(mesh.ntri(), tris.data(), mesh.nverts(), pts.data());
        releaseMeshOutput(diffusionInitialize(0.3f, 0, 5, 0));
        prepareDiscretisation();
        surfaceDiffusionStep(diffusionSurface, 1e-6f, 0, 1);
    });
    const DiffusionComponent& C = diffusionSurface.cur();
    std::vector<int> list;
    for (int i : diffusionSurface.innerVertices) {
        const DiffusionVertex& x = C.vertices[i];
        if (x.rowLength > 1 && static_cast<int>(x.rowBlocks.size()) >= 9 * x.rowLength)
            list.push_back(i);
    }
    const int n = static_cast<int>(list.size());
    std::vector<int> slot(C.vertices.size(), -1);
    for (int a = 0; a < n; ++a) slot[list[a]] = a;
    std::vector<FloatBlockRows::Row> rows;
    std::vector<int> graphStart(n + 1, 0), graph;
    for (int a = 0; a < n; ++a) {
        const DiffusionVertex& x = C.vertices[list[a]];
        rows.push_back({x.rowBlocks.data(), x.rowIndices.data(), x.rowLength});
        for (int u : x.neighbourList)
            if (u >= 0 && slot[u] >= 0 && slot[u] != a) graph.push_back(slot[u]);
        graphStart[a + 1] = static_cast<int>(graph.size());
    }
    auto t0 = std::chrono::steady_clock::now();
    FloatBlockRows packed;
    packed.pack(rows.data(), n, slot.data());
    const double packing = since(t0);
    t0 = std::chrono::steady_clock::now();
    MultilevelPreconditioner M;
    const bool built = M.build(packed, graphStart, graph);
    const double building = since(t0);
    std::vector<double> p(3 * static_cast<size_t>(n)), z(p.size()), v(p.size());
    for (size_t m = 0; m < p.size(); ++m) p[m] = static_cast<double>((m * 7919) % 1000) / 1000.0;
    for (auto _ : state) {
        t0 = std::chrono::steady_clock::now();
        for (int k = 0; k < 2 && built; ++k) {
            M.apply(k ? v.data() : p.data(), z.data());
            packed.applyUnit(z.data(), v.data());
        }
        benchmark::DoNotOptimize(v.data());
        state.SetIterationTime(since(t0));
    }
    state.counters["built"] = built;
    state.counters["vertices"] = n;
    state.counters["levels"] = M.levels();
    state.counters["pack_s"] = packing;
    state.counters["build_s"] = building;
    state.counters["rows_MB"] = packed.bytes() / 1e6;
    state.counters["cycle_MB"] = M.bytes() / 1e6;
}

}  // namespace

// The direct solve of the block systems (rows reaching three rings) fills in
// heavily: about half a minute at 10^4 vertices. At 1.6 x 10^5 vertices only
// the scalar flow 4 and flow 6 (one ring) are run against it.
BENCHMARK(BM_FlowStep)
    ->ArgsProduct({{5}, {1, 3, 4, 5, 6}})
    ->Args({7, 4})
    ->Args({7, 6})
    ->ArgNames({"level", "flow"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// 10242, 50412, 100002 and 998562 vertices, smallest first (the growth exponent
// compares each size with the one before it).
BENCHMARK(BM_FirstStep)
    ->Arg(32)
    ->Arg(71)
    ->Arg(100)
    ->Arg(316)
    ->ArgName("frequency")
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

BENCHMARK(BM_CycleIteration)
    ->Arg(32)
    ->Arg(100)
    ->Arg(316)
    ->ArgName("frequency")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

BENCHMARK_MAIN();
