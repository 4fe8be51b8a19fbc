// A mesh upload of n vertices through IIOP on loopback to a private server,
// beside copying the same bytes in memory. The vertex count claims one
// vertex more than sent, so the server refuses after receiving everything and
// the figure is the transfer alone, not the upload worker.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "tests/support/OrvexTestServer.h"

namespace {

OrvexTestServer& server() {
    static std::unique_ptr<OrvexTestServer> s = std::make_unique<OrvexTestServer>();
    return *s;
}

}  // namespace

static void BM_UploadTransfer(benchmark::State& state) {
    const CORBA::ULong n = static_cast<CORBA::ULong>(state.range(0));
    FloatSeq points;
    points.length(3 * n);
    for (CORBA::ULong i = 0; i < 3 * n; ++i) points[i] = static_cast<float>(i % 977);
    LongSeq faces;
    Orvex_ptr orvex = server().orvex();
    for (auto _ : state) orvex->uploadPts(3, points, n + 1, faces, 0);
    state.SetBytesProcessed(state.iterations() * int64_t(n) * 3 * sizeof(float));
}
BENCHMARK(BM_UploadTransfer)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

static void BM_CopyReference(benchmark::State& state) {
    const size_t floats = size_t(state.range(0)) * 3;
    std::vector<float> src(floats, 1.0f), dst(floats);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), floats * sizeof(float));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(floats * sizeof(float)));
}
BENCHMARK(BM_CopyReference)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
