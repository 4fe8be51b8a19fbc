// The whole hexahedral pipeline through its entry points (without the ORB) on
// 10^2, 10^3 and 10^4 random particles with varied radii: load, Voronoi step,
// partition, smoothing, subdivision and the mesh file, each with its time and
// its peak resident memory (the high-water mark is reset before every stage).
// On a machine with too little free memory for the subdivision of the largest
// load, the stages from the subdivision on are left out (a counter says so).
// Beside each stage, in the same run: the time memcpy takes to copy the
// stage's drawing (the hardware's floor for producing that many bytes), and
// for the smallest load the partition and subdivision with plain scans in
// place of the hashed lookups (what the lookups save).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/meshing/HexBenchSetup.h"
#include "meshing/Meshing.h"
#include "meshing/hex/HexLookup.h"
#include "meshing/hex/HexPipeline.h"
#include "meshing/hex/HexSteps.h"

using namespace orvex;

namespace {

// Resident set high-water mark in MiB.
double peakMiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}
// MemAvailable of /proc/meminfo in MiB.
double availableMiB() {
    std::ifstream in("/proc/meminfo");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("MemAvailable:", 0) == 0) return std::atof(line.c_str() + 13) / 1024.0;
    return 0;
}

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

// Seconds to copy `bytes` once with memcpy (best of three).
double copySeconds(size_t bytes) {
    if (bytes == 0) return 0;
    std::vector<char> a(bytes, 1), b(bytes, 0);
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

size_t bytesOf(const MeshOutput* m) {
    return m ? size_t(m->numVertices) * 12 + size_t(m->numTriangles) * 12 : 0;
}

struct Stage {
    const char* name;
    std::function<MeshOutput*()> run;
};

void BM_HexPipeline(benchmark::State& state) {
    const int n = int(state.range(0));
    std::vector<float> p = hexbench::Particles(n);
    char dir[] = "/tmp/orvex-hexpipe-XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("mkdtemp");
        return;
    }
    std::vector<char> home(4096);
    if (!getcwd(home.data(), home.size()) || chdir(dir) != 0) {
        state.SkipWithError("chdir");
        return;
    }
    const std::vector<Stage> stages = {
        {"load",
         [&] {
             RunHexLoad(n, p.data());
             return static_cast<MeshOutput*>(nullptr);
         }},
        {"voronoi", [] { return RunHexVoronoi(hexbench::kMergeLength, hexbench::kRadiusScale); }},
        {"partition",
         [] {
             return RunHexPartition(hexbench::kInner, hexbench::kOuter, hexbench::kRatio,
                                    hexbench::kAngle);
         }},
        {"smoothing",
         [] {
             return RunHexSmoothing(hexbench::kSmoothingPasses, hexbench::kSmoothingFactor,
                                    hexbench::kSmoothingMode);
         }},
        {"subdivision",
         [] {
             return RunHexSubdivision(hexbench::kSubdivisionIterations,
                                      hexbench::kSubdivisionFactor, 0);
         }},
        {"newop.txt",
         [] {
             WriteHexMeshFile(ServerHexPipeline());
             return static_cast<MeshOutput*>(nullptr);
         }},
    };
    std::map<std::string, double> seconds, peak, floor;
    HexMesher partitioned;
    for (auto _ : state) {
        double total = 0;
        for (const Stage& s : stages) {
            // The subdivision needs about three times the partition's memory
            // (eight hexahedra each, and a drawing four times as large); on a
            // machine without that much free the remaining stages are left
            // out rather than pushing others' work into swap.
            if (std::string(s.name) == "subdivision" && availableMiB() < 4 * peak["smoothing"]) {
                state.counters["left_out_from_subdivision_needs_MiB"] = 4 * peak["smoothing"];
                state.counters["available_MiB"] = availableMiB();
                break;
            }
            hexbench::ResetPeak(int(getpid()));
            MeshOutput* m = nullptr;
            const auto t0 = std::chrono::steady_clock::now();
            quietly([&] { m = s.run(); });
            const double t =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            seconds[s.name] = t;
            peak[s.name] = peakMiB();
            floor[s.name] = copySeconds(bytesOf(m));
            total += t;
            if (n <= 100 && std::string(s.name) == "partition")
                partitioned = ServerHexPipeline().mesher;
            if (std::string(s.name) == "subdivision") {
                state.counters["hexahedra"] = ServerHexPipeline().mesher.numHexes();
                state.counters["vertices"] = ServerHexPipeline().mesher.numVertices();
            }
            if (m) state.counters[std::string(s.name) + "_tris"] = m->numTriangles;
            releaseMeshOutput(m);
        }
        state.SetIterationTime(total);
    }
    for (const auto& e : seconds) {
        state.counters[e.first + "_s"] = e.second;
        state.counters[e.first + "_MiB"] = peak[e.first];
        if (floor[e.first] > 0) state.counters[e.first + "_memcpy_s"] = floor[e.first];
    }
    // The plain scans beside the indexes, on the same partitioned state.
    if (n <= 100) {
        for (bool linear : {false, true}) {
            ServerHexPipeline().mesher = partitioned;
            SetLinearHexLookups(ServerHexPipeline(), linear);
            const auto t0 = std::chrono::steady_clock::now();
            quietly([] { releaseMeshOutput(SubdivideHexMesh(ServerHexPipeline())); });
            const double t =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            state.counters[linear ? "subdivision_plain_s" : "subdivision_hashed_s"] = t;
        }
        SetLinearHexLookups(ServerHexPipeline(), false);
    }
    ServerHexPipeline().mesher.clear();
    InvalidateHexLookups(ServerHexPipeline());
    if (chdir(home.data()) != 0) state.SkipWithError("chdir back");
    std::remove((std::string(dir) + "/newop.txt").c_str());
    rmdir(dir);
}

}  // namespace

BENCHMARK(BM_HexPipeline)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_MAIN();
