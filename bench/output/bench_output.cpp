// Appending a large result to the output geometry (fixed growth steps of 1000
// triangles) beside copying the same bytes once, the memory-bandwidth limit.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "output/GeometryOutput.h"

using namespace orvex;

static void BM_AppendTriangles(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const float p[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const float nrm[9] = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    for (auto _ : state) {
        ResetGeometryOutput();
        for (int i = 0; i < n; ++i) AddOutputPolygon(3, p, nrm);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(n) * 18 * sizeof(float));
}
BENCHMARK(BM_AppendTriangles)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Reference: the same bytes (vertices and normals) copied in one go.
static void BM_CopyReference(benchmark::State& state) {
    const size_t floats = size_t(state.range(0)) * 18;
    std::vector<float> src(floats, 1.0f), dst(floats);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), floats * sizeof(float));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(floats * sizeof(float)));
}
BENCHMARK(BM_CopyReference)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
