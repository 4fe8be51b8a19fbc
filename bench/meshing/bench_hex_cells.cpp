// hexLoadPts + hexVoronoi (the pipeline's entry points, without the ORB)
// beside `voro++ -r` on the same particles in the same box, in the same run:
// absolute times on a shared machine drift, the ratio is the figure. Both
// sides print their results (ours to /dev/null, voro++ to its .vol file).
// Three kinds of sets: random particles with varied radii (10^3, 10^4,
// 10^5), the same on a jittered lattice (10^4, 10^5), and cubic lattices of
// equal radii (15^3, 30^3, 46^3), where every lattice cube's eight corners
// are cospherical.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "meshing/Meshing.h"
#include "meshing/hex/HexSteps.h"

using namespace orvex;

namespace {

enum Kind { Random = 0, Jittered = 1, Lattice = 2 };

// Random: x, y, z in [0, n^(1/3)) (about one particle per unit cube), radius
// 0.3..0.8. Jittered: the points of a cubic lattice of spacing 1 with about n
// points, each moved by up to 0.2 per coordinate, radius 0.3..0.8. Lattice:
// the same lattice unmoved, radius 0.4 throughout.
const std::vector<float>& particles(int kind, int n) {
    static std::map<std::pair<int, int>, std::vector<float>> cache;
    auto it = cache.find({kind, n});
    if (it != cache.end()) return it->second;
    std::mt19937 gen(20261214u);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float>& p = cache[{kind, n}];
    if (kind == Random) {
        const float extent = std::cbrt(float(n));
        for (int i = 0; i < n; ++i) {
            const float r = 0.3f + 0.5f * unit(gen);
            p.insert(p.end(), {extent * unit(gen), extent * unit(gen), extent * unit(gen), r * r});
        }
        return p;
    }
    const int side = int(std::lround(std::cbrt(double(n))));
    for (int x = 0; x < side; ++x)
        for (int y = 0; y < side; ++y)
            for (int z = 0; z < side; ++z) {
                if (kind == Lattice) {
                    p.insert(p.end(), {float(x), float(y), float(z), 0.16f});
                    continue;
                }
                const float r = 0.3f + 0.5f * unit(gen);
                const float dx = 0.4f * unit(gen) - 0.2f, dy = 0.4f * unit(gen) - 0.2f,
                            dz = 0.4f * unit(gen) - 0.2f;
                p.insert(p.end(), {float(x) + dx, float(y) + dy, float(z) + dz, r * r});
            }
    return p;
}

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Standard output and error go to /dev/null while f runs.
template <class F>
void quietly(F f) {
    std::fflush(stdout);
    std::fflush(stderr);
    const int out = dup(1), err = dup(2);
    FILE* null = std::fopen("/dev/null", "w");
    dup2(fileno(null), 1);
    dup2(fileno(null), 2);
    f();
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(out, 1);
    dup2(err, 2);
    close(out);
    close(err);
    std::fclose(null);
}

void BM_HexLoadAndVoronoiBesideVoro(benchmark::State& state) {
    const int kind = int(state.range(0));
    const std::vector<float>& p = particles(kind, int(state.range(1)));
    const int n = int(p.size() / 4);
    // The box our load clips to: the bounding box enlarged by 10 (its
    // maximum starts at the origin).
    double lo[3] = {1e5, 1e5, 1e5}, hi[3] = {0, 0, 0};
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], double(p[4 * size_t(i) + size_t(k)]));
            hi[k] = std::max(hi[k], double(p[4 * size_t(i) + size_t(k)]));
        }
    char dir[] = "/tmp/orvex-hexbench-XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("mkdtemp");
        return;
    }
    const std::string input = std::string(dir) + "/particles";
    {
        std::ofstream out(input);
        out.precision(9);
        for (int i = 0; i < n; ++i)
            out << i << " " << p[4 * size_t(i)] << " " << p[4 * size_t(i) + 1] << " "
                << p[4 * size_t(i) + 2] << " " << std::sqrt(double(p[4 * size_t(i) + 3])) << "\n";
    }
    std::ostringstream cmd;
    cmd << "'" << ORVEX_VORO_EXE << "' -r -c '%i %v %s %n' " << lo[0] - 10 << " " << hi[0] + 10
        << " " << lo[1] - 10 << " " << hi[1] + 10 << " " << lo[2] - 10 << " " << hi[2] + 10 << " '"
        << input << "'";

    double ours = 0, load = 0, voro = 0;
    int cells = 0, triangles = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        MeshOutput* m = nullptr;
        auto t1 = t0;
        quietly([&] {
            RunHexLoad(n, p.data());
            t1 = std::chrono::steady_clock::now();
            m = RunHexVoronoi(0.1f, 1.0f);
        });
        const auto t2 = std::chrono::steady_clock::now();
        cells = ServerHexPipeline().cellStore.get()
                    ? ServerHexPipeline().cellStore.get()->getNumCells()
                    : 0;
        triangles = m ? m->numTriangles : 0;
        releaseMeshOutput(m);
        const auto t3 = std::chrono::steady_clock::now();
        if (std::system(cmd.str().c_str()) != 0) state.SkipWithError("voro++ failed");
        const auto t4 = std::chrono::steady_clock::now();
        state.SetIterationTime(seconds(t0, t2));
        ours += seconds(t0, t2);
        load += seconds(t0, t1);
        voro += seconds(t3, t4);
    }
    const double it = double(state.iterations());
    state.counters["load_s"] = load / it;
    state.counters["orvex_s"] = ours / it;
    state.counters["voro++_s"] = voro / it;
    state.counters["orvex/voro++"] = ours / voro;
    state.counters["cells"] = cells;
    state.counters["triangles"] = triangles;
    std::remove((input + ".vol").c_str());
    std::remove(input.c_str());
    rmdir(dir);
}

}  // namespace

BENCHMARK(BM_HexLoadAndVoronoiBesideVoro)
    ->ArgNames({"kind", "n"})
    ->Args({Random, 1000})
    ->Args({Random, 10000})
    ->Args({Random, 100000})
    ->Args({Jittered, 10000})
    ->Args({Jittered, 100000})
    ->Args({Lattice, 15 * 15 * 15})
    ->Args({Lattice, 30 * 30 * 30})
    ->Args({Lattice, 46 * 46 * 46})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_MAIN();
