// Both decimations in process on noisy icospheres and tori of about 10^4,
// 10^5 and 10^6 triangles, each beside the simplifier of meshoptimizer run in
// the same benchmark on the same normalised mesh down to the same triangle
// count. Reported per case:
//   removed/s      vertices removed per second by our decimation;
//   ratio          our time over meshoptimizer's;
//   ratio_cpu      the same with the thread CPU time of each (steadier than
//                  the elapsed time while other work shares the machine);
//   cpu_s          our decimation's thread CPU seconds (helpers not counted);
//   err_ours, err_meshopt
//                  Hausdorff distance between the input and the result (both
//                  ways: input vertices to the result, result triangle
//                  centroids and edge midpoints to the input), in the
//                  normalised coordinates (the mesh spans [-3, 3]).
// The goal: a decimation as fast as the best simplifiers with no more error.
// Each case runs once (the large ones take seconds); stdout of the decimation
// itself goes to /dev/null so that the terminal does not set the pace. Teld
// visits in the order of a fixed seed, so that runs compare.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <meshoptimizer.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <unordered_map>
#include <vector>

#include "output/GeometryOutput.h"
#include "surface/LorqDecimation.h"
#include "surface/MeshUpload.h"
#include "surface/SurfaceState.h"
#include "surface/TeldDecimation.h"
#include "surface/VertexNormals.h"
#include "tests/surface/MeshFixtures.h"

using namespace orvex;

namespace {

// Runs `body` with stdout sent to /dev/null.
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

// Every vertex moved along its radius by up to `amount` of the radius.
TestMesh Noisy(TestMesh m, float amount, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-amount, amount);
    for (std::size_t i = 0; i < m.points.size(); i += 3) {
        const float s = 1 + u(rng);
        for (int k = 0; k < 3; ++k) m.points[i + static_cast<std::size_t>(k)] *= s;
    }
    return m;
}

TestMesh MeshFor(int kind, int size) {
    // Icosphere levels 5, 6, 8: 20480, 81920, 1310720 triangles.
    static const int levels[] = {5, 6, 8};
    // Tori of 2 u v triangles: 10^4, 10^5, 10^6.
    static const int sides[][2] = {{100, 50}, {320, 160}, {1000, 500}};
    // Radial noise of a tenth of an edge (the icosahedron's edge is 1.05 on
    // the unit sphere and halves with every level).
    if (kind == 0)
        return Noisy(Icosphere(levels[size]), 0.105f / static_cast<float>(1 << levels[size]), 1);
    return Torus(sides[size][0], sides[size][1], 2.0f, 0.6f);
}

// Nearest distance from points to a triangle set through a uniform grid.
class TriangleGrid {
public:
    TriangleGrid(const std::vector<float>& pos, const std::vector<unsigned>& tris)
        : pos_(pos), tris_(tris) {
        lo_ = {1e30f, 1e30f, 1e30f};
        std::array<float, 3> hi = {-1e30f, -1e30f, -1e30f};
        double edge = 0;
        for (std::size_t t = 0; t < tris.size(); t += 3)
            for (int k = 0; k < 3; ++k) {
                const float* p = P(tris[t + static_cast<std::size_t>(k)]);
                const float* q = P(tris[t + static_cast<std::size_t>((k + 1) % 3)]);
                edge += std::sqrt(double(p[0] - q[0]) * (p[0] - q[0]) +
                                  double(p[1] - q[1]) * (p[1] - q[1]) +
                                  double(p[2] - q[2]) * (p[2] - q[2]));
                for (int c = 0; c < 3; ++c) {
                    lo_[static_cast<std::size_t>(c)] =
                        std::min(lo_[static_cast<std::size_t>(c)], p[c]);
                    hi[static_cast<std::size_t>(c)] =
                        std::max(hi[static_cast<std::size_t>(c)], p[c]);
                }
            }
        cell_ = static_cast<float>(std::max(1e-3, edge / std::max<std::size_t>(1, tris.size())));
        for (int c = 0; c < 3; ++c)
            n_[static_cast<std::size_t>(c)] = std::max(
                1,
                static_cast<int>(
                    (hi[static_cast<std::size_t>(c)] - lo_[static_cast<std::size_t>(c)]) / cell_) +
                    1);
        for (std::size_t t = 0; t < tris.size(); t += 3) {
            std::array<int, 3> a = {1 << 30, 1 << 30, 1 << 30}, b = {-1, -1, -1};
            for (int k = 0; k < 3; ++k) {
                const auto c = CellOf(P(tris[t + static_cast<std::size_t>(k)]));
                for (int d = 0; d < 3; ++d) {
                    a[static_cast<std::size_t>(d)] =
                        std::min(a[static_cast<std::size_t>(d)], c[static_cast<std::size_t>(d)]);
                    b[static_cast<std::size_t>(d)] =
                        std::max(b[static_cast<std::size_t>(d)], c[static_cast<std::size_t>(d)]);
                }
            }
            for (int x = a[0]; x <= b[0]; ++x)
                for (int y = a[1]; y <= b[1]; ++y)
                    for (int z = a[2]; z <= b[2]; ++z)
                        cells_[Key(x, y, z)].push_back(static_cast<unsigned>(t / 3));
        }
    }

    double Distance(const float* p) const {
        const auto c = CellOf(p);
        double best = 1e300;
        for (int r = 0; r < 4096; ++r) {
            // Every triangle within r cells was seen; nothing farther can beat
            // a distance below r * cell.
            for (int x = c[0] - r; x <= c[0] + r; ++x)
                for (int y = c[1] - r; y <= c[1] + r; ++y)
                    for (int z = c[2] - r; z <= c[2] + r; ++z) {
                        if (std::max(
                                {std::abs(x - c[0]), std::abs(y - c[1]), std::abs(z - c[2])}) != r)
                            continue;
                        const auto it = cells_.find(Key(x, y, z));
                        if (it == cells_.end()) continue;
                        for (unsigned t : it->second) best = std::min(best, PointTriangle(p, t));
                    }
            if (best <= r * double(cell_)) break;
        }
        return best;
    }

private:
    const float* P(unsigned v) const { return &pos_[static_cast<std::size_t>(v) * 3]; }
    std::array<int, 3> CellOf(const float* p) const {
        std::array<int, 3> c;
        for (int d = 0; d < 3; ++d)
            c[static_cast<std::size_t>(d)] =
                std::clamp(static_cast<int>((p[d] - lo_[static_cast<std::size_t>(d)]) / cell_), -1,
                           n_[static_cast<std::size_t>(d)]);
        return c;
    }
    static long long Key(int x, int y, int z) {
        return (static_cast<long long>(x + 2) << 42) ^ (static_cast<long long>(y + 2) << 21) ^
               (z + 2);
    }
    double PointTriangle(const float* pf, unsigned t) const {
        using V = std::array<double, 3>;
        const float *af = P(tris_[3 * t]), *bf = P(tris_[3 * t + 1]), *cf = P(tris_[3 * t + 2]);
        const V p = {pf[0], pf[1], pf[2]}, a = {af[0], af[1], af[2]}, b = {bf[0], bf[1], bf[2]},
                c = {cf[0], cf[1], cf[2]};
        const auto sub = [](const V& x, const V& y) {
            return V{x[0] - y[0], x[1] - y[1], x[2] - y[2]};
        };
        const auto dot = [](const V& x, const V& y) {
            return x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
        };
        const auto dist = [&](const V& q) {
            const V d = sub(p, q);
            return std::sqrt(dot(d, d));
        };
        const auto lerp = [](const V& x, const V& y, double s) {
            return V{x[0] + s * (y[0] - x[0]), x[1] + s * (y[1] - x[1]), x[2] + s * (y[2] - x[2])};
        };
        const V ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
        const double d1 = dot(ab, ap), d2 = dot(ac, ap);
        if (d1 <= 0 && d2 <= 0) return dist(a);
        const V bp = sub(p, b);
        const double d3 = dot(ab, bp), d4 = dot(ac, bp);
        if (d3 >= 0 && d4 <= d3) return dist(b);
        const double vc = d1 * d4 - d3 * d2;
        if (vc <= 0 && d1 >= 0 && d3 <= 0) return dist(lerp(a, b, d1 / (d1 - d3)));
        const V cp = sub(p, c);
        const double d5 = dot(ab, cp), d6 = dot(ac, cp);
        if (d6 >= 0 && d5 <= d6) return dist(c);
        const double vb = d5 * d2 - d1 * d6;
        if (vb <= 0 && d2 >= 0 && d6 <= 0) return dist(lerp(a, c, d2 / (d2 - d6)));
        const double va = d3 * d6 - d5 * d4;
        if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
            return dist(lerp(b, c, (d4 - d3) / ((d4 - d3) + (d5 - d6))));
        const double den = 1.0 / (va + vb + vc);
        return dist(V{a[0] + ab[0] * vb * den + ac[0] * vc * den,
                      a[1] + ab[1] * vb * den + ac[1] * vc * den,
                      a[2] + ab[2] * vb * den + ac[2] * vc * den});
    }

    const std::vector<float>& pos_;
    const std::vector<unsigned>& tris_;
    std::array<float, 3> lo_;
    std::array<int, 3> n_;
    float cell_ = 1;
    std::unordered_map<long long, std::vector<unsigned>> cells_;
};

// Symmetric Hausdorff distance, sampled at vertices, centroids and edge midpoints.
double Hausdorff(const std::vector<float>& pos, const std::vector<unsigned>& input,
                 const std::vector<unsigned>& result) {
    const TriangleGrid to_result(pos, result), to_input(pos, input);
    double worst = 0;
    std::vector<char> seen(pos.size() / 3, 0);
    for (unsigned v : input)
        if (!seen[v]) {
            seen[v] = 1;
            worst = std::max(worst, to_result.Distance(&pos[static_cast<std::size_t>(v) * 3]));
        }
    for (std::size_t t = 0; t < result.size(); t += 3) {
        const float* p[3] = {&pos[result[t] * 3ul], &pos[result[t + 1] * 3ul],
                             &pos[result[t + 2] * 3ul]};
        float q[3];
        for (int c = 0; c < 3; ++c) q[c] = (p[0][c] + p[1][c] + p[2][c]) / 3;
        worst = std::max(worst, to_input.Distance(q));
        for (int k = 0; k < 3; ++k) {
            for (int c = 0; c < 3; ++c) q[c] = (p[k][c] + p[(k + 1) % 3][c]) / 2;
            worst = std::max(worst, to_input.Distance(q));
        }
    }
    return worst;
}

void Prepare(const TestMesh& mesh) {
    Quietly([&] {
        InitGeometryOutput();
        UploadMesh(0, 3, mesh.points.data(), mesh.nverts(), mesh.faces.data(), mesh.ntri());
        ComputeNormals(kNormalsLoopLimit);
    });
}

double ThreadCpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// Elapsed seconds of body; its thread CPU seconds in *cpu.
double Seconds(const std::function<void()>& body, double* cpu = nullptr) {
    const double c0 = ThreadCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    body();
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (cpu) *cpu = ThreadCpuSeconds() - c0;
    return elapsed;
}

// method 0: Lorq, 1: Teld.
void BM_Decimation(benchmark::State& state) {
    const int method = static_cast<int>(state.range(0));
    const int kind = static_cast<int>(state.range(1));
    const int size = static_cast<int>(state.range(2));
    const TestMesh mesh = MeshFor(kind, size);
    Prepare(mesh);
    const SurfaceStateRecord& s = SurfaceState;
    double ours = 0, ours_cpu = 0;
    setenv("ORVEX_TELD_SEED", "1", 1);
    for (auto _ : state) {
        ours = Seconds(
            [&] {
                Quietly([&] {
                    ResetGeometryOutput();
                    if (method == 0)
                        RunLorqDecimation(10, 20, 20, 10, 0, 0, 3, 0, 0);
                    else
                        RunTeldDecimation(5, 0.01f, 0.966f, 0.5f, 0, 0);
                });
            },
            &ours_cpu);
        state.SetIterationTime(ours);
    }
    unsetenv("ORVEX_TELD_SEED");
    std::vector<float> pos(static_cast<std::size_t>(s.origin_vertex) * 3);
    for (int v = 0; v < s.origin_vertex; ++v)
        std::copy_n(s.vertex_records[static_cast<std::size_t>(v)].coord, 3,
                    &pos[static_cast<std::size_t>(v) * 3]);
    std::vector<unsigned> input, result;
    for (int t = 0; t < s.origin_tri; ++t)
        for (int k = 0; k < 3; ++k)
            input.push_back(
                static_cast<unsigned>(s.triangle_records[static_cast<std::size_t>(t)].v[k]));
    for (int t = 0; t < s.current_tri; ++t)
        for (int k = 0; k < 3; ++k)
            result.push_back(
                static_cast<unsigned>(s.decim_triangles[static_cast<std::size_t>(t)].v[k]));
    std::set<unsigned> kept(result.begin(), result.end());
    const double removed = s.origin_vertex - static_cast<double>(kept.size());

    std::vector<unsigned> simplified(input.size());
    std::size_t count = 0;
    double theirs_cpu = 0;
    const double theirs = Seconds(
        [&] {
            count = meshopt_simplify(simplified.data(), input.data(), input.size(), pos.data(),
                                     pos.size() / 3, 3 * sizeof(float), result.size(), 1.0f, 0,
                                     nullptr);
        },
        &theirs_cpu);
    simplified.resize(count);

    state.counters["tri_in"] = s.origin_tri;
    state.counters["tri_out"] = static_cast<double>(result.size() / 3);
    state.counters["tri_meshopt"] = static_cast<double>(count / 3);
    state.counters["removed/s"] = removed / ours;
    state.counters["meshopt_s"] = theirs;
    state.counters["ratio"] = ours / theirs;
    state.counters["ratio_cpu"] = ours_cpu / theirs_cpu;
    state.counters["cpu_s"] = ours_cpu;
    state.counters["err_ours"] = Hausdorff(pos, input, result);
    state.counters["err_meshopt"] = Hausdorff(pos, input, simplified);
}

void Cases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"teld", "torus", "size"});
    for (int method : {0, 1})
        for (int kind : {0, 1})
            for (int size : {0, 1, 2}) b->Args({method, kind, size});
}

BENCHMARK(BM_Decimation)->Apply(Cases)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
