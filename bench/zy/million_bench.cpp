// 10^6 random weighted points in 3-D: our regular triangulation beside CGAL's
// on the same points in the same run, cold and warm, with peak memory, and
// our power diagram (triangulation with the vertex graph, then every cell's
// faces read once) beside our plain triangulation.
//
// Cold: each run in a child process forked before anything large was
// allocated, so every page is new to the allocator; its peak memory is the
// child's largest resident size less its size at the start. Warm: the second
// of two runs in this process, the memory of the first freed and reused.
// Times are thread CPU times (a loaded machine drifts far less in them);
// each figure is the least of the runs; the ratios are the figures to read.
// Both sides run on one CPU: the benchmark keeps itself, and so the children
// it forks, on the CPU it starts on. Two CPUs of one allowed set can differ
// in speed by a third on a shared host, and a side that happened to run on
// the slower one moved the ratio by as much.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Regular_triangulation_3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <random>
#include <vector>

#include "zy/zycg/zypowerdiagram/ZyPowerDiagram.h"

namespace {

typedef CGAL::Exact_predicates_inexact_constructions_kernel K;
typedef CGAL::Regular_triangulation_3<K> Rt;

constexpr int kPoints = 1000000;
constexpr int kRuns = 2;

double cpuNow() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// Resident size now, in kB.
long residentKb() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The points of the triangulation benchmark: a box of side 2 sqrt(n),
// weights up to 4.
const std::vector<ZyWPoint3d>& points() {
    static std::vector<ZyWPoint3d> pts;
    if (!pts.empty()) return pts;
    std::mt19937 gen(20261213u);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double extent = 2.0 * std::sqrt(double(kPoints));
    pts.reserve(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        ZyWPoint3d p;
        for (int k = 0; k < 3; ++k) p[k] = (unit(gen) - 0.5) * extent;
        p.setWeight(unit(gen) * 4.0);
        pts.push_back(p);
    }
    return pts;
}

const std::vector<Rt::Weighted_point>& cgalPoints() {
    static std::vector<Rt::Weighted_point> wp;
    if (!wp.empty()) return wp;
    for (const auto& p : points())
        wp.push_back(Rt::Weighted_point(K::Point_3(p[0], p[1], p[2]), p.weight()));
    return wp;
}

const ZyArray<ZyWPoint3d>& zyPoints() {
    static ZyArray<ZyWPoint3d> pts;
    if (pts.getNum() == 0)
        for (const auto& p : points()) pts.add(p);
    return pts;
}

// Seconds of our triangulation (input already converted).
double zyRun() {
    std::streambuf* old = std::cerr.rdbuf(nullptr);
    const double t0 = cpuNow();
    {
        ZyRegularTriangulation<ZyWPoint3d, 3> t;
        t.setPointSet(zyPoints());
        if (!t.insertAllVertices()) std::fprintf(stderr, "insertion failed\n");
        benchmark::DoNotOptimize(t.getNumSimplices());
    }
    const double s = cpuNow() - t0;
    std::cerr.rdbuf(old);
    return s;
}

double cgalRun() {
    const double t0 = cpuNow();
    {
        Rt rt;
        rt.insert(cgalPoints().begin(), cgalPoints().end());
        benchmark::DoNotOptimize(rt.number_of_vertices());
    }
    return cpuNow() - t0;
}

// The power diagram, and every cell's faces and neighbours read once.
double powerRun() {
    std::streambuf* old = std::cerr.rdbuf(nullptr);
    const double t0 = cpuNow();
    {
        ZyPowerDiagram<ZyWPoint3d> d;
        d.setPointSet(zyPoints());
        if (!d.insertAllVertices()) std::fprintf(stderr, "insertion failed\n");
        long faces = 0;
        for (auto it = d.begin(); it.isValid(); ++it) {
            const int n = (*it).getNumFaces();
            faces += n;
            if (n > 0) faces += (*it).getNeighbour(n - 1);
        }
        benchmark::DoNotOptimize(faces);
    }
    const double s = cpuNow() - t0;
    std::cerr.rdbuf(old);
    return s;
}

// Keeps this thread, and the processes it forks from now on, on the CPU it
// runs on now (once; nothing where the CPU is not known).
void stayOnThisCpu() {
    static const bool done = [] {
        const int cpu = sched_getcpu();
        if (cpu < 0) return false;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        return sched_setaffinity(0, sizeof one, &one) == 0;
    }();
    (void)done;
}

struct ChildResult {
    double seconds = 0.0;
    long peakKb = 0;
};

// Runs f in a fresh child process; its time and its peak resident size above
// its size at the start.
template <class F>
ChildResult inChild(F f) {
    int fd[2];
    ChildResult r;
    if (pipe(fd) != 0) return r;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fd[0]);
        const long base = residentKb();
        ChildResult c;
        c.seconds = f();
        rusage u;
        getrusage(RUSAGE_SELF, &u);
        c.peakKb = u.ru_maxrss - base;
        if (write(fd[1], &c, sizeof c) != sizeof c) _exit(1);
        _exit(0);
    }
    close(fd[1]);
    if (read(fd[0], &r, sizeof r) != sizeof r) r = ChildResult();
    close(fd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return r;
}

// Cold figures first, while this process has allocated nothing large.
void BM_Million_Cold(benchmark::State& state) {
    stayOnThisCpu();
    zyPoints();
    cgalPoints();
    ChildResult zy, cgal;
    zy.seconds = cgal.seconds = HUGE_VAL;
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            const ChildResult a = inChild(zyRun), b = inChild(cgalRun);
            zy.seconds = std::min(zy.seconds, a.seconds);
            cgal.seconds = std::min(cgal.seconds, b.seconds);
            zy.peakKb = std::max(zy.peakKb, a.peakKb);
            cgal.peakKb = std::max(cgal.peakKb, b.peakKb);
        }
        state.SetIterationTime(zy.seconds);
    }
    state.counters["zy_s"] = zy.seconds;
    state.counters["cgal_s"] = cgal.seconds;
    state.counters["ratio"] = zy.seconds / cgal.seconds;
    state.counters["zy_MB"] = zy.peakKb / 1024.0;
    state.counters["cgal_MB"] = cgal.peakKb / 1024.0;
    state.counters["mem_ratio"] = double(zy.peakKb) / double(cgal.peakKb);
}

void BM_Million_Warm(benchmark::State& state) {
    stayOnThisCpu();
    double zy = HUGE_VAL, cgal = HUGE_VAL;
    for (auto _ : state) {
        zyRun();
        cgalRun();
        for (int run = 0; run < kRuns; ++run) {
            zy = std::min(zy, zyRun());
            cgal = std::min(cgal, cgalRun());
        }
        state.SetIterationTime(zy);
    }
    state.counters["zy_s"] = zy;
    state.counters["cgal_s"] = cgal;
    state.counters["ratio"] = zy / cgal;
}

// The power diagram over the plain triangulation, both warm, alternating.
void BM_Million_PowerDiagram(benchmark::State& state) {
    stayOnThisCpu();
    double power = HUGE_VAL, tri = HUGE_VAL;
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            power = std::min(power, powerRun());
            tri = std::min(tri, zyRun());
        }
        state.SetIterationTime(power);
    }
    state.counters["power_s"] = power;
    state.counters["tri_s"] = tri;
    state.counters["ratio"] = power / tri;
}

}  // namespace

BENCHMARK(BM_Million_Cold)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Million_Warm)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Million_PowerDiagram)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
