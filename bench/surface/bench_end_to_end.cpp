// What a user waits for on a surface of 1,310,720 triangles (a noisy
// icosphere, 655,362 vertices), timed in this process against a private
// server over IIOP on loopback, each beside its anchor in the same run:
//   Normals/<method>/first  one normal request right after an upload (the
//                           upload outside the timing): what the first
//                           request of a fresh surface costs, with the
//                           adjacency its method reads;
//   Normals/<method>/again  the same request once more on that surface;
//   PlainAreaWeighted       their anchor: a plain area-weighted loop over the
//                           same triangles in this process (the cross product
//                           of every triangle added to its corners, then one
//                           division per vertex);
//   UploadFetch             uploadPts + getGeometryObject;
//   WarmTcp                 its anchor: the same bytes sent to and read back
//                           from a loopback TCP peer over a connection in use.
// The table at the end gives medians (wall time: what the user waits for)
// and the ratios; then the server's peak memory above its idle size during a
// first upload, a second one, and one after Loop normals, per byte of the
// request; and the same after averaged and after least-squares normals (each
// on a fresh server).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/surface/LoopbackPeer.h"
#include "bench/surface/ProcessStats.h"
#include "tests/support/OrvexTestServer.h"
#include "tests/surface/MeshFixtures.h"

namespace {

constexpr int kIcosphereLevel = 8;  // 20 * 4^8 triangles

struct WireMesh {
    TestMesh mesh;
    FloatSeq points;
    LongSeq faces;
    int nverts = 0, ntri = 0;
    int64_t uploadBytes() const { return 4 * (int64_t(points.length()) + faces.length()); }
    int64_t fetchBytes() const { return 4 * int64_t(points.length()); }
};

const WireMesh& Mesh() {
    static const WireMesh m = [] {
        WireMesh w;
        w.mesh = WithNoise(Icosphere(kIcosphereLevel), 0.3f, 29u);
        w.nverts = w.mesh.nverts();
        w.ntri = w.mesh.ntri();
        w.points.length(static_cast<CORBA::ULong>(w.mesh.points.size()));
        std::copy(w.mesh.points.begin(), w.mesh.points.end(), w.points.get_buffer());
        w.faces.length(static_cast<CORBA::ULong>(w.mesh.faces.size()));
        std::copy(w.mesh.faces.begin(), w.mesh.faces.end(), w.faces.get_buffer());
        return w;
    }();
    return m;
}

OrvexTestServer& Server() {
    static std::unique_ptr<OrvexTestServer> s = std::make_unique<OrvexTestServer>();
    return *s;
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Wall seconds of every timed iteration, the server's processor seconds and
// its minor page faults.
std::map<std::string, std::vector<double>> g_wall, g_cpu, g_faults;

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t h = v.size() / 2;
    return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

void Upload(Orvex_ptr orvex) {
    const WireMesh& m = Mesh();
    orvex->uploadPts(3, m.points, m.nverts, m.faces, m.ntri);
}

// ---- the normal requests ---------------------------------------------------

const char* const kMethodNames[] = {"averaged", "loop", "least_squares"};

CORBA::Long Request(Orvex_ptr orvex, int method) {
    switch (method) {
        case 0: return orvex->execAveragingFaceNormal();
        case 1: return orvex->execLoopLimitNormal();
        default: return orvex->execLeastSquareFitting();
    }
}

void BM_Normals(benchmark::State& state) {
    const int method = static_cast<int>(state.range(0));
    const bool again = state.range(1) != 0;
    Orvex_ptr orvex = Server().orvex();
    const int pid = Server().serverPid();
    const std::string name = std::string(kMethodNames[method]) + (again ? "_again" : "_first");
    for (auto _ : state) {
        state.PauseTiming();
        Upload(orvex);
        if (again) Request(orvex, method);
        state.ResumeTiming();
        const long f0 = orvex::ProcessMinorFaults(pid);
        const double c0 = orvex::ProcessCpuSeconds(pid);
        const auto t0 = std::chrono::steady_clock::now();
        Request(orvex, method);
        const auto t1 = std::chrono::steady_clock::now();
        g_cpu[name].push_back(orvex::ProcessCpuSeconds(pid) - c0);
        g_faults[name].push_back(double(orvex::ProcessMinorFaults(pid) - f0));
        g_wall[name].push_back(Seconds(t1 - t0));
        state.SetIterationTime(Seconds(t1 - t0));
    }
    state.counters["triangles"] = Mesh().ntri;
}

void BM_PlainAreaWeighted(benchmark::State& state) {
    const TestMesh& m = Mesh().mesh;
    std::vector<float> normals(m.points.size());
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        std::fill(normals.begin(), normals.end(), 0.0f);
        const float* p = m.points.data();
        for (size_t f = 0; f < m.faces.size(); f += 3) {
            const int* c = m.faces.data() + f;
            const float* p0 = p + 3 * c[0];
            const float* p1 = p + 3 * c[1];
            const float* p2 = p + 3 * c[2];
            const float a[3] = {p0[0] - p2[0], p0[1] - p2[1], p0[2] - p2[2]};
            const float b[3] = {p1[0] - p2[0], p1[1] - p2[1], p1[2] - p2[2]};
            const float n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                a[0] * b[1] - a[1] * b[0]};
            for (int k = 0; k < 3; ++k)
                for (int j = 0; j < 3; ++j) normals[3 * size_t(c[k]) + j] += n[j];
        }
        for (size_t v = 0; v < normals.size(); v += 3) {
            const float l = std::sqrt(normals[v] * normals[v] + normals[v + 1] * normals[v + 1] +
                                      normals[v + 2] * normals[v + 2]);
            if (l > 0)
                for (int k = 0; k < 3; ++k) normals[v + k] /= l;
        }
        benchmark::DoNotOptimize(normals.data());
        const auto t1 = std::chrono::steady_clock::now();
        g_wall["plain"].push_back(Seconds(t1 - t0));
        state.SetIterationTime(Seconds(t1 - t0));
    }
}

// ---- upload and fetch -------------------------------------------------------

void BM_UploadFetch(benchmark::State& state) {
    const WireMesh& m = Mesh();
    Orvex_ptr orvex = Server().orvex();
    const int pid = Server().serverPid();
    Upload(orvex);  // a working server has uploaded before
    for (auto _ : state) {
        const double c0 = orvex::ProcessCpuSeconds(pid);
        const auto t0 = std::chrono::steady_clock::now();
        Upload(orvex);
        GeometryObj_var g = orvex->getGeometryObject();
        const auto t1 = std::chrono::steady_clock::now();
        if (g->npoints != 3 * m.nverts) state.SkipWithError("wrong point count fetched");
        g_cpu["upload_fetch"].push_back(orvex::ProcessCpuSeconds(pid) - c0);
        g_wall["upload_fetch"].push_back(Seconds(t1 - t0));
        state.SetIterationTime(Seconds(t1 - t0));
    }
    state.SetBytesProcessed(state.iterations() * (m.uploadBytes() + m.fetchBytes()));
}

void BM_WarmTcp(benchmark::State& state) {
    const WireMesh& m = Mesh();
    static loopback::TcpPeer peer;
    std::vector<char> out(static_cast<size_t>(m.uploadBytes()), 1);
    std::vector<char> in(static_cast<size_t>(m.fetchBytes()));
    peer.exchange(out, in);  // the connection warmed up
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        peer.exchange(out, in);
        const auto t1 = std::chrono::steady_clock::now();
        g_wall["warm_tcp"].push_back(Seconds(t1 - t0));
        state.SetIterationTime(Seconds(t1 - t0));
    }
    state.SetBytesProcessed(state.iterations() * (m.uploadBytes() + m.fetchBytes()));
}

BENCHMARK(BM_PlainAreaWeighted)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Normals)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->ArgNames({"method", "again"})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarmTcp)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadFetch)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- peak memory ------------------------------------------------------------

// Sets the peak resident size of `pid` back to its current size.
bool ResetPeak(int pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/clear_refs").c_str(), "w");
    if (!f) return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

// Per byte of the request: the peak resident size during an upload above
// the idle size of the fresh server, and above the size just before it.
struct Peak {
    double above_idle = 0, above_before = 0;
};
struct Peaks {
    Peak first, second, after_normals;
};

// On a fresh server: the first upload, a second one of the same mesh, and
// one more after normals by `method` on the second.
Peaks UploadPeaks(int method) {
    const WireMesh& m = Mesh();
    OrvexTestServer fresh;
    Orvex_ptr orvex = fresh.orvex();
    const int pid = fresh.serverPid();
    const double request = double(m.uploadBytes());
    const long idle = orvex::StatusKb(pid, "VmRSS");
    auto measure = [&](Peak& p) {
        if (!ResetPeak(pid)) return false;
        const long before = orvex::StatusKb(pid, "VmRSS");
        Upload(orvex);
        const long peak = orvex::StatusKb(pid, "VmHWM");
        p.above_idle = 1024.0 * double(peak - idle) / request;
        p.above_before = 1024.0 * double(peak - before) / request;
        return true;
    };
    Peaks p;
    if (!measure(p.first) || !measure(p.second)) return p;
    Request(orvex, method);
    measure(p.after_normals);
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const WireMesh& m = Mesh();
    std::printf("\n%d triangles, %d vertices; medians of wall time (server processor time)\n",
                m.ntri, m.nverts);
    const double plain = Median(g_wall["plain"]);
    if (plain > 0) {
        std::printf("plain area-weighted loop %.2f ms\n", 1e3 * plain);
        std::printf("%-15s %22s %22s\n", "request", "first after upload", "again");
        for (const char* name : kMethodNames) {
            const std::string first = std::string(name) + "_first",
                              again = std::string(name) + "_again";
            if (g_wall[first].empty()) continue;
            std::printf("%-15s %8.1f ms %6.1fx plain %8.1f ms %6.1fx plain\n", name,
                        1e3 * Median(g_wall[first]), Median(g_wall[first]) / plain,
                        1e3 * Median(g_wall[again]), Median(g_wall[again]) / plain);
            std::printf("%-15s %8.1f ms (server)   %8.1f ms (server)\n", "",
                        1e3 * Median(g_cpu[first]), 1e3 * Median(g_cpu[again]));
            std::printf("%-15s %8.0f page faults %6.0f page faults\n", "", Median(g_faults[first]),
                        Median(g_faults[again]));
        }
    }
    const double tcp = Median(g_wall["warm_tcp"]), upload = Median(g_wall["upload_fetch"]);
    if (tcp > 0 && upload > 0)
        std::printf(
            "upload + fetch %.1f ms (server %.1f ms), warm loopback TCP copy %.2f ms: %.1fx\n",
            1e3 * upload, 1e3 * Median(g_cpu["upload_fetch"]), 1e3 * tcp, upload / tcp);
    if (std::getenv("ORVEX_BENCH_NO_PEAKS") == nullptr) {
        // Each method's request leaves the heap it reached to the process:
        // the upload after it starts from there.
        Peaks p[3];
        for (int method : {1, 0, 2}) p[method] = UploadPeaks(method);
        std::printf(
            "server peak per request byte, above its idle size (above its size just before):\n"
            "  first upload %.1fx (%.1fx), second %.1fx (%.1fx), after normals %.1fx (%.1fx)\n",
            p[1].first.above_idle, p[1].first.above_before, p[1].second.above_idle,
            p[1].second.above_before, p[1].after_normals.above_idle,
            p[1].after_normals.above_before);
        std::printf("  after averaged normals %.1fx (%.1fx), after least squares %.1fx (%.1fx)\n",
                    p[0].after_normals.above_idle, p[0].after_normals.above_before,
                    p[2].after_normals.above_idle, p[2].after_normals.above_before);
    }
    return 0;
}
