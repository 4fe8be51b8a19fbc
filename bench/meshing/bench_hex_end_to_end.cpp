// The hexahedral pipeline as a user runs it from the client's dialogs with
// their defaults, timed in this process against a private server over IIOP
// on loopback: hexLoadPts, then hexVoronoi (merge length 0.1, radius scale
// 1), hexPartition (1, 1, 0.5, 0.523958), hexSmoothing (2 passes, 0.5, loops)
// and hexSubdivision (2, 0.5, loops, no file), each reply fetched whole, on
// 10^3 and 10^4 random particles with varied radii. Beside it, in the same
// run, its anchor: the bytes of every reply sent and read back through a warm
// loopback TCP connection (what moving the replies alone costs). The counters
// give each step's wall time, the server's processor time over the whole run,
// its peak resident memory above its idle size, and the reply sizes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/meshing/HexBenchSetup.h"
#include "bench/surface/LoopbackPeer.h"
#include "bench/surface/ProcessStats.h"
#include "tests/support/OrvexTestServer.h"

namespace {

namespace hb = orvex::hexbench;

// The benchmarks' particle set as the operation's sequence.
FloatSeq Particles(int n) {
    const std::vector<float> v = hb::Particles(n);
    FloatSeq p;
    p.length(CORBA::ULong(v.size()));
    for (size_t i = 0; i < v.size(); ++i) p[CORBA::ULong(i)] = v[i];
    return p;
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Bytes of a reply's three arrays.
size_t ReplyBytes(const GeometryObj& g) {
    return 4 * (size_t(g.vertArray.length()) + g.faceArray.length() + g.lineArray.length());
}

void BM_HexDialogDefaultsOverCorba(benchmark::State& state) {
    const int n = int(state.range(0));
    const FloatSeq particles = Particles(n);
    // A fresh server per size: the peak memory is this run's alone.
    OrvexTestServer server;
    Orvex_ptr orvex = server.orvex();
    const int pid = server.serverPid();
    const long idle = orvex::StatusKb(pid, "VmRSS");
    double load = 0, voronoi = 0, partition = 0, smoothing = 0, subdivision = 0, total = 0;
    double cpu = 0, tcp = 0;
    size_t bytes = 0, faces = 0;
    loopback::TcpPeer peer;
    for (auto _ : state) {
        hb::ResetPeak(pid);
        const double c0 = orvex::ProcessCpuSeconds(pid);
        std::vector<size_t> replies;
        const char* step = "hexLoadPts";
        try {
            const auto t0 = std::chrono::steady_clock::now();
            orvex->hexLoadPts(n, particles);
            const auto t1 = std::chrono::steady_clock::now();
            step = "hexVoronoi";
            GeometryObj_var g = orvex->hexVoronoi(hb::kMergeLength, hb::kRadiusScale);
            replies.push_back(ReplyBytes(g.in()));
            const auto t2 = std::chrono::steady_clock::now();
            step = "hexPartition";
            g = orvex->hexPartition(hb::kInner, hb::kOuter, hb::kRatio, hb::kAngle);
            replies.push_back(ReplyBytes(g.in()));
            const auto t3 = std::chrono::steady_clock::now();
            step = "hexSmoothing";
            g = orvex->hexSmoothing(hb::kSmoothingPasses, hb::kSmoothingFactor, hb::kSmoothingMode);
            replies.push_back(ReplyBytes(g.in()));
            const auto t4 = std::chrono::steady_clock::now();
            step = "hexSubdivision";
            g = orvex->hexSubdivision(hb::kSubdivisionIterations, hb::kSubdivisionFactor, 3, 0);
            replies.push_back(ReplyBytes(g.in()));
            const auto t5 = std::chrono::steady_clock::now();
            faces = size_t(g->nfaces);
            g = GeometryObj_var();
            cpu = orvex::ProcessCpuSeconds(pid) - c0;
            load = Seconds(t0, t1);
            voronoi = Seconds(t1, t2);
            partition = Seconds(t2, t3);
            smoothing = Seconds(t3, t4);
            subdivision = Seconds(t4, t5);
            total = Seconds(t0, t5);
            state.SetIterationTime(total);
        } catch (const CORBA::SystemException& e) {
            // A reply past the ORB's message limit ends in MARSHAL or
            // COMM_FAILURE: the run says which step and stops there.
            state.SkipWithError((std::string(step) + " failed: " + e._name()).c_str());
            break;
        }
        // The anchor: the same reply bytes through a warm loopback connection.
        bytes = 0;
        tcp = 0;
        for (size_t b : replies) {
            bytes += b;
            std::vector<char> out(16, 1), in(b);
            peer.exchange(out, in);  // warmed to this size
            const auto a = std::chrono::steady_clock::now();
            peer.exchange(out, in);
            tcp += Seconds(a, std::chrono::steady_clock::now());
        }
    }
    state.counters["load_s"] = load;
    state.counters["voronoi_s"] = voronoi;
    state.counters["partition_s"] = partition;
    state.counters["smoothing_s"] = smoothing;
    state.counters["subdivision_s"] = subdivision;
    state.counters["total_s"] = total;
    state.counters["server_cpu_s"] = cpu;
    state.counters["server_peak_MiB"] = double(orvex::StatusKb(pid, "VmHWM") - idle) / 1024.0;
    state.counters["reply_MiB"] = double(bytes) / (1024.0 * 1024.0);
    state.counters["subdivision_faces"] = double(faces);
    state.counters["replies_over_tcp_s"] = tcp;
    state.counters["total/tcp"] = tcp > 0 ? total / tcp : 0;
}

}  // namespace

BENCHMARK(BM_HexDialogDefaultsOverCorba)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_MAIN();
