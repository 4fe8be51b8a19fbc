// Orientation repair ("Flip Normals") on the triangle soups the client builds
// from decimation results and on closed surfaces with half their faces
// flipped. Beside it: the pass-by-pass reference (quadratic on soups) and a
// plain copy of the face array (the memory-bound floor).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "client/viewer/OrientationRepair.h"
#include "tests/client/fireworks_reference.h"
#include "tests/client/viewer_fixtures.h"

using namespace orvex;

namespace {

// The repair prints a line per pass; keep that out of the terminal but in
// the measured work.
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

viewer_test::Mesh soup(int k) {
    viewer_test::Mesh m;
    m.v.assign(9 * static_cast<size_t>(k), 0.0f);
    for (int t = 0; t < k; ++t) m.f.insert(m.f.end(), {3 * t + 1, 3 * t, 3 * t + 2});
    return m;
}

viewer_test::Mesh flippedSphere(int level) {
    viewer_test::Mesh m = viewer_test::icosphere(level);
    for (size_t t = 1; t < m.f.size() / 3; t += 2) std::swap(m.f[3 * t + 1], m.f[3 * t + 2]);
    return m;
}

void runRepair(benchmark::State& state, const viewer_test::Mesh& m) {
    const GeometryObj original = viewer_test::toObj(m);
    QuietStdout quiet;
    for (auto _ : state) {
        state.PauseTiming();
        GeometryObj g = original;
        state.ResumeTiming();
        start_fireworks(&g);
        benchmark::DoNotOptimize(g.faceArray.get_buffer());
    }
    state.SetComplexityN(static_cast<int64_t>(m.f.size() / 3));
    state.counters["faces"] = static_cast<double>(m.f.size() / 3);
}

void BM_RepairSoup(benchmark::State& state) {
    runRepair(state, soup(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_RepairSoup)
    ->RangeMultiplier(2)
    ->Range(2500, 80000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void BM_ReferenceSoup(benchmark::State& state) {
    const viewer_test::Mesh m = soup(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<int> f = m.f;
        benchmark::DoNotOptimize(
            viewer_test::referenceFireworks(f, static_cast<int>(m.v.size() / 3)));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReferenceSoup)
    ->RangeMultiplier(2)
    ->Range(2500, 10000)
    ->Complexity(benchmark::oNSquared)
    ->Unit(benchmark::kMillisecond);

void BM_RepairFlippedSphere(benchmark::State& state) {
    runRepair(state, flippedSphere(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_RepairFlippedSphere)
    ->DenseRange(3, 6)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// Memory floor: copying the face array once.
void BM_CopyFaces(benchmark::State& state) {
    const viewer_test::Mesh m = soup(static_cast<int>(state.range(0)));
    std::vector<int> dst(m.f.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), m.f.data(), m.f.size() * sizeof(int));
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CopyFaces)->RangeMultiplier(2)->Range(2500, 80000)->Complexity(benchmark::oN);

}  // namespace
