// The A-patch fit (execPatchFit's worker, with the client's dialog defaults)
// in process on icospheres of 1280 and 20480 triangles with Loop normals, and
// on noisy spheres that the Lorq decimation has thinned to about 10^3 and
// 10^4 triangles (the fit's usual input). Reported per case:
//   us/tri         microseconds per fitted triangle;
//   vs_bezier      our time over that of the Bezier fit of the same mesh at
//                  the same resolution (the same output size), run in the
//                  same benchmark;
//   lambda_share   share of the fit spent in the free-parameter search of the
//                  three boundary curves per triangle, measured by building
//                  the same curves with and without the search.
// stdout of the fits goes to /dev/null so that the terminal does not set the
// pace; the fit's files go to a temporary directory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "fitting/BoundaryCurve.h"
#include "fitting/FitTriangle.h"
#include "fitting/PatchFitting.h"
#include "output/GeometryOutput.h"
#include "surface/LorqDecimation.h"
#include "surface/MeshUpload.h"
#include "surface/SurfaceState.h"
#include "surface/VertexNormals.h"
#include "tests/surface/MeshFixtures.h"

using namespace orvex;

namespace {

void Quietly(const std::function<void()>& body) {
    std::fflush(stdout);
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    body();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
}

double Seconds(const std::function<void()>& body) {
    const auto t0 = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Processor time of the whole process (every thread) so far, in seconds.
double ProcessorSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

int FitDefaults() {
    return FitAPatches(0, 0, 0, 0, 0, 0, 0, 4, 2, -5.0f, 5.0f, 10, 0, 2.0f, 1, -1.0f, 1.0f, 1,
                       0.01f, 1, 1, 5);
}

// The temporary working directory of the running benchmark, removed (with
// the fit's files, hundreds of megabytes for the NURBS export) before the
// next one starts and at exit.
std::string g_workDir;

void RemoveWorkDir() {
    if (g_workDir.empty()) return;
    if (chdir("/") != 0) return;
    const std::string cmd = "rm -rf '" + g_workDir + "'";
    if (std::system(cmd.c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", g_workDir.c_str());
    g_workDir.clear();
}

// Uploads the mesh with Loop normals in a fresh temporary working directory;
// false (and the benchmark skipped) when there is none.
bool Prepare(benchmark::State& state, const TestMesh& mesh) {
    RemoveWorkDir();
    static const bool removeAtExit = std::atexit(RemoveWorkDir) == 0;
    (void)removeAtExit;
    char dir[] = "/tmp/orvex_bench_fitting_XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) {
        state.SkipWithError("no temporary directory");
        return false;
    }
    g_workDir = dir;
    Quietly([&] {
        InitGeometryOutput();
        UploadMesh(0, 3, mesh.points.data(), mesh.nverts(), mesh.faces.data(), mesh.ntri());
        ComputeNormals(kNormalsLoopLimit);
    });
    return true;
}

// Fits the current triangles of SurfaceState (uploaded or decimated) and
// reports the counters above.
void MeasureFit(benchmark::State& state) {
    const int ntri = SurfaceState.current_tri;
    double fit = 0, bezier = 0;
    for (auto _ : state) {
        Quietly([&] {
            ResetGeometryOutput();
            fit = Seconds([] { FitDefaults(); });
            ResetGeometryOutput();
            bezier = Seconds([] { FitBezierPatches(0, 0, 0, 0, 4); });
        });
        state.SetIterationTime(fit);
    }
    // The three curves of every triangle, with and without the search.
    double withSearch = 0, without = 0;
    const TriangleSpan triangles = CurrentTriangles();
    for (int mode : {kCurveOptimised, kCurveFixed}) {
        const double t = Seconds([&] {
            for (int i = 0; i < SurfaceState.current_tri; ++i) {
                FitTriangle ft;
                GatherFitTriangle(triangles, i, ft);
                EdgeStrip s;
                BuildEdgeStrip(ft.P[0], ft.P[1], ft.N[0], ft.N[1], 0, 0, ft.m01, ft.m10, ft.C[0],
                               ft.C[1], 0, mode, s);
                BuildEdgeStrip(ft.P[1], ft.P[2], ft.N[1], ft.N[2], 0, 0, ft.m12, ft.m21, ft.C[1],
                               ft.C[2], 0, mode, s);
                BuildEdgeStrip(ft.P[2], ft.P[0], ft.N[2], ft.N[0], 0, 0, ft.m20, ft.m02, ft.C[2],
                               ft.C[0], 0, mode, s);
                benchmark::DoNotOptimize(s.lambda);
            }
        });
        (mode == kCurveOptimised ? withSearch : without) = t;
    }
    state.counters["triangles"] = ntri;
    state.counters["us/tri"] = 1e6 * fit / ntri;
    state.counters["vs_bezier"] = fit / bezier;
    state.counters["lambda_share"] = (withSearch - without) / fit;
    ClearSurfaceState();
    ResetGeometryOutput();
}

// Icosphere of the given subdivision level, as uploaded.
void BM_APatchFit(benchmark::State& state) {
    if (Prepare(state, Icosphere(static_cast<int>(state.range(0))))) MeasureFit(state);
}

// An icosphere of the given level with every vertex jittered in space by up
// to a fifth of its shortest edge (a noisy scan), Lorq-decimated with the
// given cone angle: the fit runs on the decimated triangles.
void BM_APatchFitDecimated(benchmark::State& state) {
    const TestMesh noisy = WithNoise(Icosphere(static_cast<int>(state.range(0))), 0.2f, 16);
    if (!Prepare(state, noisy)) return;
    int decimated = 0;
    Quietly([&] {
        decimated = RunLorqDecimation(8, static_cast<float>(state.range(1)), 20, 20, 0, 0, 3, 0, 0);
    });
    if (decimated != 1) {
        state.SkipWithError("decimation refused");
        return;
    }
    state.counters["uploaded"] = noisy.ntri();
    MeasureFit(state);
}

// The four fits with the client's dialog defaults on icospheres of 20,480 and
// 81,920 triangles with Loop normals, one after the other: 0 A-patch, 1 Bezier,
// 2 Hermite, 3 NURBS with its files ("Save Mesh": "myp.patch", "tensor.igs"
// and "tensorp.igs"), and 4 the NURBS fit without them (its files' share is
// the difference). The NURBS fit runs after a decimation of no passes, so
// that the decimated surface is the uploaded one. Reported: seconds (wall
// clock, the files synced to disk included), output triangles, and
// microseconds per output triangle; cpu_s the processor time of all threads.
void BM_DialogDefaults(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    if (!Prepare(state, Icosphere(static_cast<int>(state.range(1))))) return;
    if (which >= 3) Quietly([] { RunLorqDecimation(0, 60.0f, 20.0f, 20.0f, 1, 0, 3, 0, 0); });
    double seconds = 0, processor = 0;
    int result = 0;
    for (auto _ : state) {
        Quietly([&] {
            ResetGeometryOutput();
            const double cpu0 = ProcessorSeconds();
            seconds = Seconds([&] {
                switch (which) {
                    case 0: result = FitDefaults(); break;
                    case 1: result = FitBezierPatches(0, 0, 0, 0, 4); break;
                    case 2: result = HermiteSubdivide(0, 2, 0); break;
                    case 3:
                        result = FitNurbPatches(0, 0, 0, 0, 0, 1, 0, 4, 2, -5.0f, 5.0f, 10, 0, 2.0f,
                                                1, -1.0f, 1.0f, 1, 0.01f, 1, 5);
                        break;
                    default:  // without its files
                        result = FitNurbPatches(0, 0, 0, 0, 0, 0, 0, 4, 2, -5.0f, 5.0f, 10, 0, 2.0f,
                                                1, -1.0f, 1.0f, 1, 0.01f, 1, 5);
                }
            });
            processor = ProcessorSeconds() - cpu0;
        });
        state.SetIterationTime(seconds);
    }
    if (result != 1) state.SkipWithError("the fit refused");
    const GeometryOutput* g = nullptr;
    Quietly([&] { g = GetGeometryOutput(); });
    const double triangles = g->vertex_len / 9.0;
    state.counters["input"] = SurfaceState.current_tri;
    state.counters["output"] = triangles;
    state.counters["us/out_tri"] = 1e6 * seconds / triangles;
    state.counters["cpu_s"] = processor;
    ClearSurfaceState();
    ResetGeometryOutput();
}

// Times `fit` on the 320 triangles of a twice-subdivided icosahedron, the
// output cleared before each run, and reports the time per output triangle
// (`triangles` of them): flat as the output grows.
void OutputGrowth(benchmark::State& state, double triangles, const std::function<void()>& fit) {
    if (!Prepare(state, Icosphere(2))) return;
    double seconds = 0;
    for (auto _ : state) {
        Quietly([&] {
            ResetGeometryOutput();
            seconds = Seconds(fit);
        });
        state.SetIterationTime(seconds);
    }
    state.counters["output"] = triangles;
    state.counters["ns/out_tri"] = 1e9 * seconds / triangles;
    ClearSurfaceState();
    ResetGeometryOutput();
}

// The A-patch fit (dialog defaults but the resolution) of 320 triangles at
// growing resolution.
void BM_APatchOutputGrowth(benchmark::State& state) {
    const int R = static_cast<int>(state.range(0));
    OutputGrowth(state, 320.0 * (R - 1) * (R - 1), [R] {
        FitAPatches(0, 0, 0, 0, 0, 0, 0, R, 2, -5.0f, 5.0f, 10, 0, 2.0f, 1, -1.0f, 1.0f, 1, 0.01f,
                    1, 1, 5);
    });
}

// The Bezier fit of 320 triangles at growing resolution: the output grows
// with (R - 1)^2 and so should the time (ns per output triangle flat).
void BM_BezierOutputGrowth(benchmark::State& state) {
    const int R = static_cast<int>(state.range(0));
    OutputGrowth(state, 320.0 * (R - 1) * (R - 1), [R] { FitBezierPatches(0, 0, 0, 0, R); });
}

// Hermite subdivision of 320 triangles 3 to 8 times (20,480 to 21 million
// output triangles).
void BM_HermiteOutputGrowth(benchmark::State& state) {
    const int times = static_cast<int>(state.range(0));
    OutputGrowth(state, 320.0 * std::pow(4.0, times), [times] { HermiteSubdivide(0, times, 0); });
}

}  // namespace

BENCHMARK(BM_DialogDefaults)
    // fit: 0 A-patch, 1 Bezier, 2 Hermite, 3 NURBS with its files, 4 without;
    // level 5: 20,480 triangles, level 6: 81,920.
    ->ArgsProduct({{0, 1, 2, 3, 4}, {5, 6}})
    ->ArgNames({"fit", "level"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_APatchOutputGrowth)
    ->RangeMultiplier(4)
    ->Range(4, 64)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_BezierOutputGrowth)
    ->RangeMultiplier(2)
    ->Range(8, 128)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_HermiteOutputGrowth)
    ->DenseRange(3, 7)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_APatchFit)
    ->Arg(3)
    ->Arg(5)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_APatchFitDecimated)
    ->Args({4, 30})
    ->Args({6, 30})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
