// One time step of flows 1, 3, 4, 5 and 6 (assembly and Gauss-Seidel solve,
// as the flow drivers run it) on perturbed icospheres of 10242 and 163842
// vertices (flows 2 and 7 add no other system), beside Eigen's SparseLU on the same system (the
// rows as the step leaves them, normalised by their diagonals) in the same run. The figure is the
// counter ratio = our step / the direct solve; absolute times drift on a shared machine.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <Eigen/Sparse>
#include <Eigen/SparseLU>
#include <chrono>
#include <cstdio>
#include <vector>

#include "diffusion/DiffusionFlowMatrices.h"
#include "diffusion/DiffusionFlows.h"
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

BENCHMARK_MAIN();
