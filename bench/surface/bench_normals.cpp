// The three vertex-normal methods on the uploaded surface of SurfaceState,
// each beside a plain area-weighted loop over the same triangles (the cross
// product of every triangle added to its three corners, then one division per
// vertex): the least any vertex normal can cost. Surfaces: a noisy grid of
// about 10^5 and 10^6 vertices. The ratio table at the end is the figure.
//
// A call on a surface whose adjacency is already built (the usual case: one
// upload, then normals by several methods) and a call right after the upload
// (building the adjacency its method reads, if any) are measured apart.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "output/GeometryOutput.h"
#include "surface/MeshUpload.h"
#include "surface/SurfaceState.h"
#include "surface/VertexNormals.h"
#include "tests/surface/MeshFixtures.h"

using namespace orvex;

namespace {

// The operations print a line per vertex; keep that out of the terminal but
// in the measured work.
class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }

private:
    int saved_;
};

// A noisy n x n grid, (n + 1)^2 vertices, uploaded into SurfaceState.
void UploadGrid(int64_t vertices) {
    static std::map<int64_t, TestMesh> meshes;
    auto it = meshes.find(vertices);
    if (it == meshes.end()) {
        const int n = static_cast<int>(std::lround(std::sqrt(double(vertices)))) - 1;
        it = meshes.emplace(vertices, WithNoise(OpenGrid(n, n), 0.3f, 17u)).first;
    }
    const TestMesh& m = it->second;
    QuietStdout quiet;
    InitGeometryOutput();
    UploadMesh(0, 3, m.points.data(), m.nverts(), m.faces.data(), m.ntri());
}

// Seconds of this thread's processor time: the machine is shared, and wall
// time would count the waits for a core.
double CpuNow() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Seconds per call of each benchmark and size.
std::map<std::string, std::map<int64_t, double>> g_seconds;

void Record(benchmark::State& state, const std::string& name, double seconds) {
    g_seconds[name][state.range(0)] = seconds / double(state.iterations());
    state.counters["vertices"] = SurfaceState.origin_vertex;
}

void BM_PlainAreaWeighted(benchmark::State& state) {
    UploadGrid(state.range(0));
    const SurfaceStateRecord& s = SurfaceState;
    std::vector<float> normals(3 * static_cast<size_t>(s.origin_vertex));
    double total = 0;
    for (auto _ : state) {
        const auto t0 = CpuNow();
        std::fill(normals.begin(), normals.end(), 0.0f);
        for (const TriangleRecord& t : s.triangle_records) {
            const float* p0 = s.vertex_records[t.v[0]].coord;
            const float* p1 = s.vertex_records[t.v[1]].coord;
            const float* p2 = s.vertex_records[t.v[2]].coord;
            const float a[3] = {p0[0] - p2[0], p0[1] - p2[1], p0[2] - p2[2]};
            const float b[3] = {p1[0] - p2[0], p1[1] - p2[1], p1[2] - p2[2]};
            const float n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                a[0] * b[1] - a[1] * b[0]};
            for (int v : t.v)
                for (int k = 0; k < 3; ++k) normals[3 * size_t(v) + k] += n[k];
        }
        for (size_t v = 0; v < normals.size(); v += 3) {
            const float l = std::sqrt(normals[v] * normals[v] + normals[v + 1] * normals[v + 1] +
                                      normals[v + 2] * normals[v + 2]);
            if (l > 0)
                for (int k = 0; k < 3; ++k) normals[v + k] /= l;
        }
        benchmark::DoNotOptimize(normals.data());
        const auto t1 = CpuNow();
        total += (t1 - t0);
        state.SetIterationTime((t1 - t0));
    }
    Record(state, "plain", total);
}

// ComputeNormals(method) on the uploaded grid; `fresh`: right after an upload
// (outside the timing), so the call builds the adjacency its method reads.
void RunNormals(benchmark::State& state, int method, bool fresh) {
    UploadGrid(state.range(0));
    {
        QuietStdout quiet;
        ComputeNormals(method);
    }
    double total = 0;
    for (auto _ : state) {
        if (fresh) UploadGrid(state.range(0));
        QuietStdout quiet;
        const auto t0 = CpuNow();
        ComputeNormals(method);
        std::fflush(stdout);
        const auto t1 = CpuNow();
        total += (t1 - t0);
        state.SetIterationTime((t1 - t0));
    }
    const char* names[] = {"averaged", "loop", "least_squares"};
    Record(state, std::string(names[method]) + (fresh ? "_fresh" : ""), total);
}

void BM_Averaged(benchmark::State& state) { RunNormals(state, kNormalsFaceAverage, false); }
void BM_Loop(benchmark::State& state) { RunNormals(state, kNormalsLoopLimit, false); }
void BM_LeastSquares(benchmark::State& state) { RunNormals(state, kNormalsLeastSquares, false); }
void BM_AveragedAfterUpload(benchmark::State& state) {
    RunNormals(state, kNormalsFaceAverage, true);
}
void BM_LoopAfterUpload(benchmark::State& state) { RunNormals(state, kNormalsLoopLimit, true); }
void BM_LeastSquaresAfterUpload(benchmark::State& state) {
    RunNormals(state, kNormalsLeastSquares, true);
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_PlainAreaWeighted)->Apply(Sizes);
BENCHMARK(BM_Averaged)->Apply(Sizes);
BENCHMARK(BM_Loop)->Apply(Sizes);
BENCHMARK(BM_LeastSquares)->Apply(Sizes)->Iterations(2);
BENCHMARK(BM_AveragedAfterUpload)->Apply(Sizes)->Iterations(3);
BENCHMARK(BM_LoopAfterUpload)->Apply(Sizes)->Iterations(3);
BENCHMARK(BM_LeastSquaresAfterUpload)->Apply(Sizes)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nSeconds per call as a multiple of the plain area-weighted loop's (same run)\n");
    std::printf("%10s %10s %10s %10s %10s %12s %14s\n", "vertices", "plain ms", "averaged", "loop",
                "least sq", "avg+adj", "loop+adj");
    for (int64_t n : {100000, 1000000}) {
        const double p = g_seconds["plain"][n];
        if (p <= 0) continue;
        auto ratio = [&](const char* name) {
            const auto& m = g_seconds[name];
            auto it = m.find(n);
            return it == m.end() ? 0.0 : it->second / p;
        };
        std::printf("%10lld %10.2f %9.1fx %9.1fx %9.1fx %11.1fx %13.1fx\n",
                    static_cast<long long>(n), 1e3 * p, ratio("averaged"), ratio("loop"),
                    ratio("least_squares"), ratio("averaged_fresh"), ratio("loop_fresh"));
    }
    return 0;
}
