// The surface pipeline over IIOP on loopback to a private server, for grids of
// about 10^4, 10^5 and 10^6 triangles:
//   Pipeline      uploadPts + execLoopLimitNormal + getGeometryObject (the work
//                 and the transfer);
//   CorbaTransfer the same bytes through the same two calls without the work:
//                 the upload claims one vertex more than it sends, so the
//                 servant refuses it once everything has arrived, and the fetch
//                 returns the points of an earlier upload;
//   UploadFetch   uploadPts + getGeometryObject: a real upload and the fetch of
//                 what it leaves, without the normals;
//   PlainTcp      the same bytes written to and read back from a plain loopback
//                 TCP socket: the limit for the transfer.
// A table at the end puts the rates side by side, with the upload + fetch time
// as a multiple of the plain TCP time, and the peak memory a fresh server
// takes for one upload, per byte of the request.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/surface/LoopbackPeer.h"
#include "bench/surface/ProcessStats.h"
#include "surface/SurfaceState.h"
#include "tests/support/OrvexTestServer.h"
#include "tests/surface/MeshFixtures.h"

using namespace orvex;

namespace {

OrvexTestServer& Server() {
    static std::unique_ptr<OrvexTestServer> s = std::make_unique<OrvexTestServer>();
    return *s;
}

// A grid of n x n squares, 2 n^2 triangles, n = round(sqrt(triangles / 2)).
struct WireMesh {
    FloatSeq points;
    LongSeq faces;
    int nverts = 0, ntri = 0;
    int64_t uploadBytes() const { return 4 * (int64_t(points.length()) + faces.length()); }
    int64_t fetchBytes() const { return 4 * int64_t(points.length()); }
};

const WireMesh& MeshOf(int64_t triangles) {
    static std::map<int64_t, WireMesh> meshes;
    auto it = meshes.find(triangles);
    if (it != meshes.end()) return it->second;
    const int n = static_cast<int>(std::lround(std::sqrt(double(triangles) / 2)));
    const TestMesh grid = OpenGrid(n, n);
    WireMesh& m = meshes[triangles];
    m.nverts = grid.nverts();
    m.ntri = grid.ntri();
    m.points.length(static_cast<CORBA::ULong>(grid.points.size()));
    for (CORBA::ULong i = 0; i < m.points.length(); ++i) m.points[i] = grid.points[i];
    m.faces.length(static_cast<CORBA::ULong>(grid.faces.size()));
    for (CORBA::ULong i = 0; i < m.faces.length(); ++i) m.faces[i] = grid.faces[i];
    return m;
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Processor seconds used so far by this process (all its threads) and by
// the server: on a shared machine wall time also counts the waits for a core.
double OwnCpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

double ServerCpuSeconds() { return ProcessCpuSeconds(Server().serverPid()); }

// Processor seconds per iteration (client and server together).
std::map<std::string, std::map<int64_t, double>> g_cpu;

// MB/s (10^6 bytes) of the last run of each benchmark and size.
std::map<std::string, std::map<int64_t, double>> g_rates;

void Record(benchmark::State& state, const char* name, int64_t bytes, double seconds) {
    state.SetBytesProcessed(state.iterations() * bytes);
    g_rates[name][state.range(0)] = double(bytes) * double(state.iterations()) / seconds / 1e6;
}

// ---- the three measurements ----------------------------------------------

void BM_Pipeline(benchmark::State& state) {
    const WireMesh& m = MeshOf(state.range(0));
    Orvex_ptr orvex = Server().orvex();
    double upload = 0, normals = 0, fetch = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        orvex->uploadPts(3, m.points, m.nverts, m.faces, m.ntri);
        const auto t1 = std::chrono::steady_clock::now();
        orvex->execLoopLimitNormal();
        const auto t2 = std::chrono::steady_clock::now();
        GeometryObj_var g = orvex->getGeometryObject();
        const auto t3 = std::chrono::steady_clock::now();
        if (g->npoints != 3 * m.nverts) state.SkipWithError("wrong point count fetched");
        upload += Seconds(t1 - t0);
        normals += Seconds(t2 - t1);
        fetch += Seconds(t3 - t2);
        state.SetIterationTime(Seconds(t3 - t0));
    }
    const double n = double(state.iterations());
    state.counters["upload_s"] = upload / n;
    state.counters["loop_normals_s"] = normals / n;
    state.counters["fetch_s"] = fetch / n;
    state.counters["triangles"] = m.ntri;
    Record(state, "pipeline", m.uploadBytes() + m.fetchBytes(), upload + normals + fetch);
}

void BM_CorbaTransfer(benchmark::State& state) {
    const WireMesh& m = MeshOf(state.range(0));
    Orvex_ptr orvex = Server().orvex();
    orvex->uploadPts(3, m.points, m.nverts, m.faces, m.ntri);  // what the fetch returns
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        orvex->uploadPts(3, m.points, m.nverts + 1, m.faces, m.ntri);  // refused on arrival
        GeometryObj_var g = orvex->getGeometryObject();
        const auto t1 = std::chrono::steady_clock::now();
        if (g->npoints != 3 * m.nverts) state.SkipWithError("wrong point count fetched");
        total += Seconds(t1 - t0);
        state.SetIterationTime(Seconds(t1 - t0));
    }
    Record(state, "corba_transfer", m.uploadBytes() + m.fetchBytes(), total);
}

void BM_UploadFetch(benchmark::State& state) {
    const WireMesh& m = MeshOf(state.range(0));
    Orvex_ptr orvex = Server().orvex();
    // Once beforehand, as a working server has uploaded before.
    orvex->uploadPts(3, m.points, m.nverts, m.faces, m.ntri);
    const double cpu0 = OwnCpuSeconds() + ServerCpuSeconds();
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        orvex->uploadPts(3, m.points, m.nverts, m.faces, m.ntri);
        GeometryObj_var g = orvex->getGeometryObject();
        const auto t1 = std::chrono::steady_clock::now();
        if (g->npoints != 3 * m.nverts) state.SkipWithError("wrong point count fetched");
        total += Seconds(t1 - t0);
        state.SetIterationTime(Seconds(t1 - t0));
    }
    Record(state, "upload_fetch", m.uploadBytes() + m.fetchBytes(), total);
    g_cpu["upload_fetch"][state.range(0)] =
        (OwnCpuSeconds() + ServerCpuSeconds() - cpu0) / double(state.iterations());
}

// Peak resident memory a fresh server adds for one upload of `triangles`,
// per byte of the request; with `normals`, for the upload and the Loop
// normals after it (memory the upload leaves for later steps counts there).
double PeakPerRequestByte(int64_t triangles, bool normals) {
    const WireMesh& m = MeshOf(triangles);
    OrvexTestServer fresh;
    Orvex_ptr orvex = fresh.orvex();
    const long before = StatusKb(fresh.serverPid(), "VmRSS");
    orvex->uploadPts(3, m.points, m.nverts, m.faces, m.ntri);
    if (normals) orvex->execLoopLimitNormal();
    const long peak = StatusKb(fresh.serverPid(), "VmHWM");
    if (before < 0 || peak < 0) return 0;
    return 1024.0 * double(peak - before) / double(m.uploadBytes());
}

void BM_PlainTcp(benchmark::State& state) {
    const WireMesh& m = MeshOf(state.range(0));
    static loopback::TcpPeer peer;
    std::vector<char> out(static_cast<size_t>(m.uploadBytes()), 1);
    std::vector<char> in(static_cast<size_t>(m.fetchBytes()));
    const double cpu0 = OwnCpuSeconds();
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        peer.exchange(out, in);
        const auto t1 = std::chrono::steady_clock::now();
        total += Seconds(t1 - t0);
        state.SetIterationTime(Seconds(t1 - t0));
    }
    Record(state, "plain_tcp", m.uploadBytes() + m.fetchBytes(), total);
    g_cpu["plain_tcp"][state.range(0)] = (OwnCpuSeconds() - cpu0) / double(state.iterations());
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(10000)->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Pipeline)->Apply(Sizes)->MinTime(1.0);
BENCHMARK(BM_CorbaTransfer)->Apply(Sizes)->MinTime(1.0);
BENCHMARK(BM_UploadFetch)->Apply(Sizes)->MinTime(1.0);
BENCHMARK(BM_PlainTcp)->Apply(Sizes)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n%12s %14s %16s %16s %14s %18s %20s\n", "triangles", "pipeline MB/s",
                "CORBA xfer MB/s", "upload+fetch MB/s", "plain TCP MB/s", "CORBA / plain TCP",
                "upload+fetch time");
    std::printf(
        "(wall-time rates; the processor-time ratio below each row is steadier on a shared "
        "machine)\n");
    for (int64_t n : {10000, 100000, 1000000}) {
        const double p = g_rates["pipeline"][n], c = g_rates["corba_transfer"][n],
                     u = g_rates["upload_fetch"][n], t = g_rates["plain_tcp"][n];
        if (t <= 0) continue;
        const double cu = g_cpu["upload_fetch"][n], ct = g_cpu["plain_tcp"][n];
        std::printf("%12lld %14.1f %16.1f %16.1f %14.1f %17.0f%% %16.1fx TCP\n",
                    static_cast<long long>(n), p, c, u, t, 100.0 * c / t, u > 0 ? t / u : 0.0);
        if (cu > 0 && ct > 0)
            std::printf(
                "%12s processor time, client and server: upload + fetch %.1f ms, plain "
                "TCP %.2f ms, %.1fx\n",
                "", 1e3 * cu, 1e3 * ct, cu / ct);
    }
    std::printf(
        "\nPeak memory of a fresh server during one upload, per byte of the request (beside it "
        "the least it can be: the request, the surface records it leaves and the points of the "
        "output geometry):\n");
    for (int64_t n : {100000, 1000000}) {
        const WireMesh& m = MeshOf(n);
        const double records =
            double(sizeof(VertexRecord)) * m.nverts + double(sizeof(TriangleRecord)) * m.ntri;
        const double floor =
            (double(m.uploadBytes()) + records + 12.0 * m.nverts) / double(m.uploadBytes());
        std::printf(
            "%12lld triangles: %.1fx (request + records + points %.1fx, records alone %.1fx); "
            "upload and Loop normals %.1fx\n",
            static_cast<long long>(n), PeakPerRequestByte(n, false), floor,
            records / double(m.uploadBytes()), PeakPerRequestByte(n, true));
    }
    return 0;
}
