// The flows in the surface's own units: a surface and the same surface
// scaled evolve alike (the time step scaled as the time of each flow's
// order), and on real-looking surfaces the client's default request moves
// the surface in every step or is refused as a whole.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "diffusion/DiffusionGeometry.h"
#include "tests/diffusion/DiffusionTestSupport.h"

using namespace orvex;

using namespace diffusion_test;

namespace {

double meanEdgeLength(const TestMesh& m) {
    double sum = 0;
    int count = 0;
    for (int t = 0; t < m.ntri(); ++t)
        for (int k = 0; k < 3; ++k) {
            const float* a = &m.points[3 * m.faces[3 * t + k]];
            const float* b = &m.points[3 * m.faces[3 * t + (k + 1) % 3]];
            sum += dist(a, b);
            ++count;
        }
    return sum / count;
}

// The load moves a surface by its box centre plus this fixed offset.
constexpr float kLoadOffset[3] = {0.031f, 0.212f, 0.04f};

// The free vertices' positions as a mesh in the coordinates the client sent
// (the load's move undone), every coordinate multiplied by `factor`.
TestMesh asLoaded(const TestMesh& mesh, const float centre[3], double factor) {
    TestMesh m = mesh;
    for (int v = 0; v < m.nverts(); ++v)
        for (int k = 0; k < 3; ++k)
            m.points[3 * v + k] = static_cast<float>(
                (static_cast<double>(vert(v).current[k]) + kLoadOffset[k] + centre[k]) * factor);
    return m;
}

void boxCentre(const TestMesh& m, float c[3]) {
    for (int k = 0; k < 3; ++k) {
        float lo = m.points[k], hi = m.points[k];
        for (int v = 0; v < m.nverts(); ++v)
            lo = std::min(lo, m.points[3 * v + k]), hi = std::max(hi, m.points[3 * v + k]);
        c[k] = (lo + hi) / 2;
    }
}

// Flows 1, 3 and 5 move by tau times derivatives of the curvature of the
// orders 4, 4 and 6, flow 4 by tau H (order 2), flow 6 by tau K (order 3):
// a surface scaled by s evolves alike in the time scaled by s^order. The
// load stores a small surface far from the origin (its fixed offset), which
// rounds its coordinates more coarsely: the surface at unit scale is made
// from the scaled surface's stored, perturbed positions, so that both start
// from the same rounded shape.
TEST(DiffusionFlowUnits, AScaledSurfaceEvolvesAlike) {
    const TestMesh mesh =
        WithNoise(Stretched(JitteredOnSphere(Icosphere(2), 0.3f, 7u), 1.0f, 0.6f, 0.35f), 0.1f, 3u);
    const double edge = meanEdgeLength(mesh);
    struct Row {
        int flow, steady;
        float tau;
        int order;
    };
    const Row rows[] = {{1, 0, 5e-4f, 4}, {1, 1, 5e-4f, 4}, {3, 0, 5e-4f, 4},
                        {3, 1, 5e-4f, 4}, {4, 0, 0.01f, 2}, {4, 1, 0.01f, 2},
                        {5, 0, 5e-5f, 6}, {5, 1, 5e-5f, 6}, {6, 1, 2e-3f, 3}};
    for (const Row& row : rows)
        for (double s : {1e-3, 1e3}) {
            SCOPED_TRACE("flow " + std::to_string(row.flow) + ", steady " +
                         std::to_string(row.steady) + ", scale " + std::to_string(s));
            const TestMesh scaledMesh = Transformed(mesh, static_cast<float>(s), 0, 0, 0);
            float centre[3];
            boxCentre(scaledMesh, centre);
            loadPerturbed(scaledMesh, 0.2f);
            const TestMesh unitMesh = asLoaded(scaledMesh, centre, 1 / s);
            std::string out;
            Result scaled =
                discretize(row.steady, static_cast<float>(row.tau * std::pow(s, row.order)), 2,
                           row.flow, &out);
            ASSERT_TRUE(scaled) << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
            loadPerturbed(unitMesh, 0.0f);
            const std::vector<DiffusionVertex> start = comp().vertices;
            float unitCentre[3];
            boxCentre(unitMesh, unitCentre);
            Result unit = discretize(row.steady, row.tau, 2, row.flow, &out);
            ASSERT_TRUE(unit) << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
            ASSERT_EQ(scaled->numVertices, unit->numVertices);
            double worst = 0, moved = 0;
            for (int v = 0; v < unit->numVertices; ++v) {
                moved = std::max(
                    moved, static_cast<double>(dist(&unit->vertices[3 * v], start[v].current)));
                for (int k = 0; k < 3; ++k) {
                    const double back =
                        (scaled->vertices[3 * v + k] + kLoadOffset[k] + centre[k]) / s;
                    const double there = unit->vertices[3 * v + k] + kLoadOffset[k] + unitCentre[k];
                    worst = std::max(worst, std::fabs(back - there));
                }
            }
            EXPECT_GT(moved, 0.01 * edge);
            EXPECT_LE(worst, 1e-3 * edge) << "moved " << moved / edge << " edges";
        }
}

}  // namespace

namespace {

// A cube of cells x cells squares a face with its top face taken away:
// creases and a square boundary, stretched and noisy.
TestMesh OpenBoxOf(int cells) {
    const TestMesh cube = CreasedCube(cells);
    std::vector<int> faces;
    for (int t = 0; t < cube.ntri(); ++t) {
        bool top = true;
        for (int k = 0; k < 3; ++k) top = top && cube.points[3 * cube.faces[3 * t + k] + 2] > 0.99f;
        if (!top)
            faces.insert(faces.end(), cube.faces.begin() + 3 * t, cube.faces.begin() + 3 * t + 3);
    }
    std::vector<int> used(cube.nverts(), -1);
    TestMesh packed;
    for (int& i : faces) {
        if (used[i] < 0) {
            used[i] = packed.nverts();
            packed.points.insert(packed.points.end(), cube.points.begin() + 3 * i,
                                 cube.points.begin() + 3 * i + 3);
        }
        i = used[i];
    }
    packed.faces = faces;
    return WithNoise(Stretched(packed, 1.0f, 0.7f, 1.3f), 0.15f, 5u);
}

double areaOf(const MeshOutput& m) {
    double total = 0;
    for (int t = 0; t < m.numTriangles; ++t) {
        const int* c = m.triangles + 3 * t;
        total += heronArea(m.vertices + 3 * c[0], m.vertices + 3 * c[1], m.vertices + 3 * c[2]);
    }
    return total;
}

// The client's defaults (fit weights, tau 0.01) on irregular surfaces of
// 10^3 to 10^4 vertices with creases, boundaries and uneven sampling, one
// step a request: a step either moves the surface, lowering the area where
// the flow is its gradient flow (flows 1 and 4), or is refused as a whole
// (empty answer, its line, the surface as it was); a refused step would be
// refused again. (A Willmore step this large raises the Willmore energy of
// the torus and the sphere: the semi-implicit step is not stable at it.)
TEST(DiffusionRealSurfaces, HeavyDefaultRequestMovesEveryStepOrIsRefused) {
    const std::pair<const char*, TestMesh> surfaces[] = {
        {"open box", OpenBoxOf(14)},
        {"flattened torus, uneven sampling",
         WithNoise(Stretched(Torus(100, 14, 1.0f, 0.35f), 1.0f, 0.8f, 0.6f), 0.2f, 9u)},
        {"stretched noisy sphere",
         WithNoise(Stretched(JitteredOnSphere(Icosphere(4), 0.3f, 7u), 1.0f, 0.6f, 0.35f), 0.1f,
                   3u)},
    };
    for (const auto& [name, mesh] : surfaces)
        for (int flow : {1, 3, 4, 5}) {
            SCOPED_TRACE(std::string(name) + ", flow " + std::to_string(flow));
            loadPerturbed(mesh, 0.3f);
            int moved = 0;
            for (int step = 0; step < 5; ++step) {
                const std::vector<DiffusionVertex> before = comp().vertices;
                Result start(copyCurrentComponent(), releaseMeshOutput);
                std::string out;
                Result r = discretize(1, 0.01f, 1, flow, &out);
                if (!r) {
                    EXPECT_NE(out.find("could not be solved; the surface is as before it"),
                              std::string::npos)
                        << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
                    for (size_t v = 0; v < before.size(); ++v)
                        for (int k = 0; k < 3; ++k)
                            ASSERT_EQ(comp().vertices[v].current[k], before[v].current[k]);
                    break;
                }
                ++moved;
                double largest = 0;
                for (int v = 0; v < r->numVertices; ++v)
                    for (int k = 0; k < 3; ++k) {
                        ASSERT_TRUE(std::isfinite(r->vertices[3 * v + k]));
                        largest = std::max(
                            largest, static_cast<double>(std::fabs(r->vertices[3 * v + k] -
                                                                   start->vertices[3 * v + k])));
                    }
                EXPECT_GT(largest, 0.0) << "step " << step;
                if (flow == 1 || flow == 4) {
                    EXPECT_LT(areaOf(*r), areaOf(*start)) << "step " << step;
                }
            }
            std::printf("%s, flow %d: %d of 5 steps moved the surface\n", name, flow, moved);
        }
}

}  // namespace
