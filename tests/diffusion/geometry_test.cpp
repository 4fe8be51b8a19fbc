// Ring geometry and operator weights against analytic values: the hexagon
// fan, the Laplace-Beltrami operator on flat patches, curvature on spheres
// (converging with refinement), mixed areas, normals, relaxation, stencil
// rows, the guards that hold degenerate vertices fixed, and the helpers.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

#include "diffusion/DiffusionGeometry.h"
#include "tests/diffusion/DiffusionTestSupport.h"

using namespace orvex;

using namespace diffusion_test;

namespace {

constexpr double kPi = 3.14159265358979;

// Loads, frees every interior vertex without moving it and prepares the
// discretisation (rows and weight buffers).
void loadPrepared(const TestMesh& mesh) {
    ASSERT_EQ(load(mesh), 1);
    printedBy([] {
        perturbSurface(diffusionSurface, 0.0f);
        prepareDiscretisation();
        computeMixedAreas(diffusionSurface);
    });
}

TEST(DiffusionWeights, HexagonFanCotangentWeights) {
    loadPrepared(ConeFan(6, 0.0f));
    const DiffusionVertex& c = vert(0);
    EXPECT_NEAR(c.mixedArea, std::sqrt(3.0f) / 2, 1e-6);
    std::vector<float> P;
    ASSERT_EQ(ringOf(0, P), 6);
    float w[7], x, normal[3] = {0, 0, 1};
    ASSERT_EQ(cotanWeightsAtVertex(c.mixedArea, P.data(), w, 6, &x, normal), 1);
    EXPECT_NEAR(w[0], -4.0f, 1e-5);
    for (int k = 1; k <= 6; ++k) EXPECT_NEAR(w[k], 2.0f / 3.0f, 1e-6) << k;
    EXPECT_NEAR(x, 0.0f, 1e-5);
    // S is zero on the plane: the normal is kept.
    EXPECT_EQ(normal[2], 1.0f);
    // The surface-wide computation stores the same.
    printedBy([] { computeCotanWeights(diffusionSurface, 0); });
    ASSERT_EQ(c.weightsValid, 1);
    for (int k = 0; k <= 6; ++k) EXPECT_NEAR(c.weights[k], w[k], 1e-6);
    // Limit and averaged normal agree on the plane; the fan centroid is the centre.
    EXPECT_NEAR(std::fabs(c.normal[2]), 1.0f, 1e-6);
    const float before[3] = {c.current[0], c.current[1], c.current[2]};
    printedBy([] { prepareFanStep(diffusionSurface, 1.0f, 0); });
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(c.current[k], before[k], 1e-6);
}

// Irregular planar patches: for every interior vertex both ways give
// sum_k w_k f(P_k) = 0 for a linear f, and the local fit 4 for x^2 + y^2 (it
// reproduces quadratics).
TEST(DiffusionWeights, LaplaceBeltramiOnFlatPatches) {
    const unsigned seed = std::random_device{}();
    std::printf("seed %u\n", seed);
    std::mt19937 rng(seed);
    // Up to 0.2 a corner cannot cross the opposite side of its unit grid
    // triangle (0.3 folded one over on a rare seed).
    std::uniform_real_distribution<float> jitter(-0.2f, 0.2f);
    for (int round = 0; round < 5; ++round) {
        TestMesh g = OpenGrid(6, 5);
        // Rotate the plane so the operator sees a general orientation.
        const float a = 0.4f * round, ca = std::cos(a), sa = std::sin(a);
        for (size_t i = 0; i < g.points.size(); i += 3) {
            g.points[i] += jitter(rng);
            g.points[i + 1] += jitter(rng);
        }
        std::vector<float> flat = g.points;
        for (size_t i = 0; i < g.points.size(); i += 3) {
            const float y = g.points[i + 1];
            g.points[i + 1] = ca * y;
            g.points[i + 2] = sa * y;
        }
        loadPrepared(g);
        int checked = 0;
        for (int v = 0; v < comp().numbpts; ++v) {
            if (!hasUsableRing(diffusionSurface, v)) continue;
            std::vector<float> P;
            const int n = ringOf(v, P);
            int ring[kMaxRing];
            getRing(diffusionSurface, v, ring);
            // Values at the ring, from the unrotated plane coordinates.
            auto lin = [&](int q) { return 2 * flat[3 * q] - 3 * flat[3 * q + 1] + 0.5f; };
            auto quad = [&](int q) {
                const float X = flat[3 * q], Y = flat[3 * q + 1];
                return X * X + Y * Y;
            };
            for (const bool fit : {false, true}) {
                SCOPED_TRACE(fit ? "fit" : "cotangent");
                std::vector<float> w(3 * (n + 1));
                float x, normal[3] = {vert(v).normal[0], vert(v).normal[1], vert(v).normal[2]};
                const int ok = fit ? fitWeightsAtVertex(P.data(), w.data(), n, &x, normal, 0)
                                   : cotanWeightsAtVertex(vert(v).mixedArea, P.data(), w.data(), n,
                                                          &x, normal);
                ASSERT_EQ(ok, 1) << v;
                double sumLin = w[0] * lin(v), sumQuad = w[0] * quad(v), scale = std::fabs(w[0]);
                for (int k = 1; k <= n; ++k) {
                    sumLin += w[k] * lin(ring[k - 1]);
                    sumQuad += w[k] * quad(ring[k - 1]);
                    scale += std::fabs(w[k]);
                }
                EXPECT_NEAR(sumLin, 0.0, 2e-5 * scale * 5) << v;
                if (fit) {
                    EXPECT_NEAR(sumQuad, 4.0, 1e-3 * scale) << v;
                    // The fit's normal is the plane's.
                    EXPECT_NEAR(std::fabs(normal[1] * -sa + normal[2] * ca), 1.0f, 1e-4);
                }
            }
            ++checked;
        }
        EXPECT_EQ(checked, 5 * 4);
    }
}

// Curvature of a sphere of radius r: |H n| -> 1/r, K -> 1/r^2, x -> 0, with
// the error shrinking as the icosphere is refined.
TEST(DiffusionWeights, SphereCurvatureConvergesWithRefinement) {
    const float r = 2.0f;
    double previousH[2] = {1e9, 1e9}, previousK[2] = {1e9, 1e9};
    for (int level = 1; level <= 4; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        loadPrepared(Transformed(Icosphere(level), r, 0, 0, 0));
        double errH[2] = {0, 0}, errK[2] = {0, 0};
        int n = 0;
        for (int v = 0; v < comp().numbpts; ++v) {
            std::vector<float> P;
            const int m = ringOf(v, P);
            ASSERT_GE(m, 5);
            std::vector<float> w(3 * (m + 1));
            float x, normal[3] = {vert(v).normal[0], vert(v).normal[1], vert(v).normal[2]};
            // Cotangent way: |S| from the vertex function, K from x = |S|^2 - K.
            ASSERT_EQ(cotanWeightsAtVertex(vert(v).mixedArea, P.data(), w.data(), m, &x, normal),
                      1);
            float H[3], K;
            meanCurvatureVector(diffusionSurface, v, H);
            gaussCurvature(diffusionSurface, v, &K);
            const double h = std::sqrt(H[0] * H[0] + H[1] * H[1] + H[2] * H[2]);
            errH[0] = std::max(errH[0], std::fabs(h - 1 / r) * r);
            errK[0] = std::max(errK[0], static_cast<double>(std::fabs(K - 1 / (r * r)) * r * r));
            EXPECT_NEAR(h * h - K, x, 1e-4);
            // Local fit: x = |HN|^2 - K; H from the mean-curvature vector of the fit.
            float fx, fn[3] = {normal[0], normal[1], normal[2]};
            ASSERT_EQ(fitWeightsAtVertex(P.data(), w.data(), m, &fx, fn, 0), 1);
            // The operator applied to the position gives 2 H n (Laplace-Beltrami of X).
            double LX[3] = {0, 0, 0};
            int ring[kMaxRing];
            getRing(diffusionSurface, v, ring);
            for (int i = 0; i < 3; ++i) {
                LX[i] = w[0] * vert(v).current[i];
                for (int k = 1; k <= m; ++k) LX[i] += w[k] * vert(ring[k - 1]).current[i];
            }
            const double fh = std::sqrt(LX[0] * LX[0] + LX[1] * LX[1] + LX[2] * LX[2]) / 2;
            errH[1] = std::max(errH[1], std::fabs(fh - 1 / r) * r);
            errK[1] = std::max(errK[1], std::fabs((fh * fh - fx) - 1 / (r * r)) * r * r);
            // The fit's normal is radial.
            const float* p = vert(v).current;
            const float c[3] = {-0.031f, -0.212f, -0.04f};
            double radial = 0, len = 0;
            for (int i = 0; i < 3; ++i)
                radial += fn[i] * (p[i] - c[i]), len += (p[i] - c[i]) * (p[i] - c[i]);
            EXPECT_NEAR(std::fabs(radial) / std::sqrt(len), 1.0, 1e-2);
            ++n;
        }
        std::printf("level %d: relative errors H %.5f (cotangent) %.5f (fit), K %.5f %.5f\n", level,
                    errH[0], errH[1], errK[0], errK[1]);
        // The icosphere's symmetry makes the cotangent mean curvature exact up
        // to rounding already; every other figure shrinks with each level.
        EXPECT_LT(errH[0], 1e-3);
        for (int way = 0; way < 2; ++way) {
            if (way == 1) {
                EXPECT_LT(errH[way], previousH[way]);
            }
            EXPECT_LT(errK[way], previousK[way]);
            previousH[way] = errH[way];
            previousK[way] = errK[way];
        }
        if (level == 4) {
            EXPECT_LT(errH[0], 0.02);
            EXPECT_LT(errH[1], 0.02);
            EXPECT_LT(errK[0], 0.05);
            EXPECT_LT(errK[1], 0.05);
        }
    }
}

TEST(DiffusionWeights, SurfaceWideWeightsOnASphere) {
    loadPrepared(Icosphere(3));
    for (const int mode : {0, 1}) {
        printedBy([&] {
            if (mode == 0)
                computeCotanWeights(diffusionSurface, 0);
            else
                computeFitWeights(diffusionSurface, 1);
        });
        for (int v = 0; v < comp().numbpts; ++v) {
            const DiffusionVertex& x = vert(v);
            ASSERT_EQ(x.weightsValid, 1) << v;
            const int n = x.edgeValence;
            if (mode == 0) {
                EXPECT_NEAR(x.weights[n + 1], 0.0f, 0.05f) << v;  // H^2 - K on a sphere
                float sum = 0;
                for (int k = 0; k <= n; ++k) sum += x.weights[k];
                EXPECT_NEAR(sum, 0.0f, 1e-3f);
            } else {
                // The vector weights applied to the positions give K (= 1).
                int ring[kMaxRing];
                getRing(diffusionSurface, v, ring);
                double K = 0;
                for (int i = 0; i < 3; ++i) {
                    K += x.weights[i] * x.current[i];
                    for (int k = 1; k <= n; ++k)
                        K += x.weights[3 * k + i] * vert(ring[k - 1]).current[i];
                }
                EXPECT_NEAR(std::fabs(K), 1.0, 0.05) << v;
            }
        }
    }
}

TEST(DiffusionWeights, MixedAreasOfAnObtuseTriangle) {
    // One triangle with the obtuse corner 0; no collar.
    DiffusionComponent C;
    C.numbpts = 3;
    C.numbtris = 1;
    C.vertices.resize(3);
    const float p[3][3] = {{0, 0, 0}, {2, 0.2f, 0}, {-2, 0.3f, 0}};
    for (int v = 0; v < 3; ++v)
        for (int k = 0; k < 3; ++k) C.vertices[v].current[k] = p[v][k];
    C.triangles.resize(1);
    C.triangles[0].corners[0] = 0, C.triangles[0].corners[1] = 1, C.triangles[0].corners[2] = 2;
    diffusionSurface.clear();
    diffusionSurface.components = {C};
    diffusionSurface.numComponents = 1;
    printedBy([] { computeMixedAreas(diffusionSurface); });
    const float T = heronArea(p[0], p[1], p[2]);
    EXPECT_NEAR(vert(0).mixedArea, T / 2, 1e-5);
    EXPECT_NEAR(vert(1).mixedArea, T / 4, 1e-5);
    EXPECT_NEAR(vert(2).mixedArea, T / 4, 1e-5);
    // A flat (collinear) triangle gets zero areas, never NaN.
    for (int k = 0; k < 3; ++k) vert(2).current[k] = 2 * vert(1).current[k];
    std::string out = printedBy([] { computeMixedAreas(diffusionSurface); });
    EXPECT_NE(out.find("The three point is colinear"), std::string::npos);
    for (int v = 0; v < 3; ++v) EXPECT_EQ(vert(v).mixedArea, 0.0f);
}

// Degenerate vertices are held fixed instead of ending the server.
TEST(DiffusionGuards, LatLongPolesAndLongRowsAreHeldFixed) {
    ASSERT_EQ(load(LatLongSphere(128, 12)), 1);
    std::string out = printedBy([] {
        perturbSurface(diffusionSurface, 0.2f);
        prepareDiscretisation();
        computeMixedAreas(diffusionSurface);
        computeCotanWeights(diffusionSurface, 0);
        computeFitWeights(diffusionSurface, 0);
        prepareFanStep(diffusionSurface, 1.0f, 0);
        prepareStep(diffusionSurface, 1.0f, 0);
    });
    const int south = comp().numbpts - 1;
    for (int pole : {0, south}) {
        EXPECT_EQ(vert(pole).role, kRoleFixed);
        EXPECT_EQ(vert(pole).weightsValid, 0);
    }
    EXPECT_NE(out.find("total = "), std::string::npos);
    const auto& inner = diffusionSurface.innerVertices;
    EXPECT_TRUE(std::is_sorted(inner.begin(), inner.end()));
    for (int v : inner) {
        EXPECT_EQ(vert(v).role, kRoleFree);
        EXPECT_GT(vert(v).rowLength, 0);
        EXPECT_LE(vert(v).rowLength, kMaxRow);
    }
    // The first band is dropped (its rows hold a whole pole ring and more).
    EXPECT_LT(inner.size(), static_cast<size_t>(comp().numbpts - 2));
    EXPECT_GT(inner.size(), static_cast<size_t>(comp().numbpts / 2));
    for (int v = 0; v < comp().numbpts; ++v)
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(std::isfinite(vert(v).current[k]));
    EXPECT_EQ(diffusionSurface.stage, kDiffusionPrepared);
}

TEST(DiffusionGuards, DegenerateWeightsAreRefused) {
    // Zero area, too small and too large rings give no weights.
    std::vector<float> P(4 * 52, 0.0f);
    for (int k = 1; k <= 51; ++k) {
        P[4 * k] = std::cos(2 * kPi * k / 51);
        P[4 * k + 1] = std::sin(2 * kPi * k / 51);
    }
    std::vector<float> w(3 * 52, 7.0f);
    float x = 7, normal[3] = {0, 0, 1};
    EXPECT_EQ(cotanWeightsAtVertex(0.0f, P.data(), w.data(), 6, &x, normal), 0);
    EXPECT_EQ(cotanWeightsAtVertex(std::nanf(""), P.data(), w.data(), 6, &x, normal), 0);
    EXPECT_EQ(printedBy([&] { cotanWeightsAtVertex(1.0f, P.data(), w.data(), 51, &x, normal); }),
              "The valence is larger than 50\n");
    EXPECT_EQ(fitWeightsAtVertex(P.data(), w.data(), 2, &x, normal, 0), 0);
    // A ring whose points all lie on the vertex has no fit.
    std::vector<float> L(4 * 5, 0.0f);
    std::string out;
    out =
        printedBy([&] { EXPECT_EQ(fitWeightsAtVertex(L.data(), w.data(), 4, &x, normal, 0), 0); });
    EXPECT_NE(out.find("The the matrix  is singular!\n"), std::string::npos);
    EXPECT_EQ(x, 7.0f);
    EXPECT_EQ(w[0], 7.0f);
    EXPECT_EQ(normal[2], 1.0f);
}

TEST(DiffusionRows, OctahedronRowsHoldEveryVertex) {
    loadPrepared(Octahedron());
    for (int v = 0; v < 6; ++v) {
        EXPECT_EQ(vert(v).rowIndices, (std::vector<int>{0, 1, 2, 3, 4, 5}));
        EXPECT_EQ(vert(v).rowLength, 6);
        EXPECT_EQ(vert(v).sortedMark, 6);
        EXPECT_EQ(vert(v).rowBlocks.size(), 54u);
        EXPECT_EQ(vert(v).weights.size(), 15u);
    }
}

TEST(DiffusionRows, RowsOfAGridVertexAreItsThreeRings) {
    loadPrepared(OpenGrid(10, 10));
    // Vertex (5, 5): its rows are the vertices within three steps in the
    // triangulated grid (diagonal (i, j)-(i+1, j+1) or the other one).
    const int v = 5 * 11 + 5;
    std::vector<int> dist(comp().numbpts, -1);
    std::vector<int> front = {v};
    dist[v] = 0;
    for (int step = 1; step <= 3; ++step) {
        std::vector<int> next;
        for (int a : front)
            for (int b : vert(a).neighbourList)
                if (dist[b] < 0) dist[b] = step, next.push_back(b);
        front = next;
    }
    std::vector<int> expected;
    for (int q = 0; q < comp().numbpts; ++q)
        if (dist[q] >= 0) expected.push_back(q);
    EXPECT_EQ(vert(v).rowIndices, expected);
}

TEST(DiffusionRelaxation, PlanarStepMovesToTheNeighbourMean) {
    const unsigned seed = std::random_device{}();
    std::printf("seed %u\n", seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
    TestMesh g = OpenGrid(6, 6);
    for (size_t i = 0; i < g.points.size(); i += 3)
        g.points[i] += jitter(rng), g.points[i + 1] += jitter(rng);
    ASSERT_EQ(load(g), 1);
    printedBy([] { perturbSurface(diffusionSurface, 0.0f); });
    const DiffusionComponent before = comp();
    printedBy([] { prepareStep(diffusionSurface, 1.0f, 0); });
    for (int v = 0; v < comp().numbpts; ++v) {
        const DiffusionVertex& x = before.vertices[v];
        float expected[3] = {x.current[0], x.current[1], x.current[2]};
        if (x.kind == kVertexInterior) {
            expected[0] = expected[1] = 0;
            for (int w : x.neighbourList)
                for (int k = 0; k < 2; ++k)
                    expected[k] += before.vertices[w].current[k] / x.neighbourList.size();
        }
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(vert(v).current[k], expected[k], 1e-5) << v;
    }
}

// ---- helpers --------------------------------------------------------------------------

TEST(DiffusionHelpers, ColourRamp) {
    diffusionSurface.colorRangeMin = 0.0f;
    diffusionSurface.colorRangeMax = 1.0f;
    struct Case {
        float v, r, g, b;
    };
    const Case cases[] = {{0.0f, 1, 0, 0},       {-3.0f, 1, 0, 0},      {2.0f, 1, 0, 1},
                          {1.0f, 0.9994f, 0, 1}, {0.5f, 0.0006f, 1, 0}, {1.0f / 3, 1, 1, 0},
                          {0.75f, 0, 0.5006f, 1}};
    for (const Case& c : cases) {
        float rgb[3], alpha = 0;
        valueToColor(c.v, rgb, &alpha);
        EXPECT_EQ(alpha, 1.0f);
        EXPECT_NEAR(rgb[0], c.r, 2e-3) << c.v;
        EXPECT_NEAR(rgb[1], c.g, 2e-3) << c.v;
        EXPECT_NEAR(rgb[2], c.b, 2e-3) << c.v;
    }
}

TEST(DiffusionHelpers, HeronFindSortCircumcentreCross) {
    const float a[3] = {0, 0, 0}, b[3] = {3, 0, 0}, c[3] = {0, 4, 0};
    EXPECT_FLOAT_EQ(heronArea(a, b, c), 6.0f);
    // Flat triangles whose product rounds below zero give 0, never NaN.
    const unsigned seed = std::random_device{}();
    std::printf("seed %u\n", seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-10, 10);
    for (int i = 0; i < 10000; ++i) {
        const float p[3] = {u(rng), u(rng), u(rng)}, q[3] = {u(rng), u(rng), u(rng)};
        const float t = u(rng) / 10;
        const float m[3] = {p[0] + t * (q[0] - p[0]), p[1] + t * (q[1] - p[1]),
                            p[2] + t * (q[2] - p[2])};
        const float area = heronArea(p, m, q);
        ASSERT_TRUE(area >= 0.0f) << i;
        ASSERT_LT(area, 1e-2f * distanceBetween(p, q) * distanceBetween(p, q)) << i;
    }
    const int four[4] = {2, 5, 9, 11}, five[5] = {2, 5, 9, 11, 40};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(findInRow(four, 4, four[k]), k);
        EXPECT_EQ(findInRow(five, 5, five[k]), k);
    }
    EXPECT_EQ(findInRow(five, 5, 40), 4);
    EXPECT_EQ(findInRow(four, 4, 3), -1);
    EXPECT_EQ(findInRow(five, 5, 41), -1);
    const int keys[3] = {3, 1, 2};
    int perm[3];
    sortIndicesByKey(keys, perm, 3);
    EXPECT_EQ(perm[0], 1);
    EXPECT_EQ(perm[1], 2);
    EXPECT_EQ(perm[2], 0);
    // Right triangle: the circumcentre is the hypotenuse's midpoint.
    float C[3], l[3];
    ASSERT_EQ(triangleCircumcentre(a, b, c, C, l), 1);
    EXPECT_NEAR(C[0], 1.5f, 1e-6);
    EXPECT_NEAR(C[1], 2.0f, 1e-6);
    EXPECT_NEAR(l[0], 0.0f, 1e-6);
    const float line[3] = {6, 0, 0};
    EXPECT_EQ(
        printedBy([&] {
            EXPECT_EQ(triangleCircumcentre(a, b, line, C, l), 0);
        }).find("The three point is colinear and the matrix  is singular!\n") != std::string::npos,
        true);
    // Oriented unit cross: flipped towards ref; a zero product leaves ref.
    float ref[3] = {0, 0, -2}, out[3];
    orientedUnitCross(b, c, ref, out);
    EXPECT_FLOAT_EQ(out[2], -1.0f);
    orientedUnitCross(b, line, ref, ref);
    EXPECT_EQ(ref[2], -2.0f);
    // The area gradient is as long as the opposite edge and points at it.
    float g[3];
    triangleAreaGradient(c, a, b, g);
    EXPECT_NEAR(std::sqrt(g[0] * g[0] + g[1] * g[1]), 3.0f, 1e-5);
    EXPECT_LT(g[1], 0.0f);
    float m[4];
    const float A[6] = {1, 2, 3, 4, 5, 6}, B[6] = {1, 0, 0, 1, 1, 1};
    multiplyFloatMatrices(A, B, m, 2, 3, 2);
    EXPECT_EQ(m[0], 4.0f);
    EXPECT_EQ(m[1], 5.0f);
    EXPECT_EQ(m[2], 10.0f);
    EXPECT_EQ(m[3], 11.0f);
}

TEST(DiffusionHelpers, LoopLimitNormalOfARegularRing) {
    // A regular planar ring gives the plane normal; a tilted one its tilt.
    for (const float tilt : {0.0f, 0.7f}) {
        std::vector<float> ring(4 * 6);
        for (int k = 0; k < 6; ++k) {
            const float y = static_cast<float>(std::sin(2 * kPi * k / 6));
            ring[4 * k] = static_cast<float>(std::cos(2 * kPi * k / 6));
            ring[4 * k + 1] = std::cos(tilt) * y;
            ring[4 * k + 2] = std::sin(tilt) * y;
        }
        float n[3];
        ASSERT_EQ(loopLimitNormal(ring.data(), 6, n), 1);
        EXPECT_NEAR(std::fabs(-std::sin(tilt) * n[1] + std::cos(tilt) * n[2]), 1.0f, 1e-5);
    }
}

// The weights of every ring length (made once for the lengths the vertex
// normals see, computed per call beyond them) are the cosines of the Loop
// rule, each vertex taking cos(k theta) and cos((k + 1) theta), the last
// wrapping to the first: bit for bit the normal of those weights summed in
// ring order, on irregular rings of every length the surface allows and one
// more.
TEST(DiffusionHelpers, LoopLimitNormalIsTheLoopRuleForEveryRingLength) {
    std::mt19937 rng(20261217);
    std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
    for (int n = 3; n <= kMaxRing + 1; ++n) {
        for (int trial = 0; trial < 3; ++trial) {
            std::vector<float> ring(4 * n);
            for (int k = 0; k < n; ++k) {
                const double a = 2 * kPi * k / n;
                ring[4 * k] = static_cast<float>(std::cos(a)) + 0.2f * coordinate(rng);
                ring[4 * k + 1] = static_cast<float>(std::sin(a)) + 0.2f * coordinate(rng);
                ring[4 * k + 2] = 0.3f * coordinate(rng);
                ring[4 * k + 3] = coordinate(rng);
            }
            // Every product rounded on its own, as the library rounds it.
            auto mul = [](float a, float b) {
                volatile float p = a * b;
                return static_cast<float>(p);
            };
            const float theta = 2.0f * (3.1415926f / static_cast<float>(n));
            float t1[3] = {0, 0, 0}, t2[3] = {0, 0, 0};
            for (int k = 1; k <= n; ++k) {
                const float c1 = std::cos(static_cast<float>(k) * theta);
                const float c2 = std::cos(static_cast<float>(k == n ? 1 : k + 1) * theta);
                for (int i = 0; i < 3; ++i) {
                    t1[i] += mul(c1, ring[4 * (k - 1) + i]);
                    t2[i] += mul(c2, ring[4 * (k - 1) + i]);
                }
            }
            const float c[3] = {mul(t1[1], t2[2]) - mul(t1[2], t2[1]),
                                mul(t1[2], t2[0]) - mul(t1[0], t2[2]),
                                mul(t1[0], t2[1]) - mul(t1[1], t2[0])};
            const float len = std::sqrt(mul(c[0], c[0]) + mul(c[1], c[1]) + mul(c[2], c[2]));
            float n3[3];
            ASSERT_EQ(loopLimitNormal(ring.data(), n, n3), 1) << "ring of " << n;
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(n3[i], c[i] / len) << "ring of " << n << ", trial " << trial;
        }
    }
}

// The frame's scaling multiplies by a power of two where it can and must give
// exactly what ldexp gives: compared bit for bit with ldexp over every
// exponent either side of the multiply's range, on the values where a scaling
// rounds (subnormal results, overflow) and on random bit patterns.
template <class Real, class Bits>
void expectTimesPowerOfTwoIsLdexp(int lowest, int highest, std::mt19937& rng) {
    using limits = std::numeric_limits<Real>;
    std::vector<Real> values = {Real(0),
                                -Real(0),
                                limits::denorm_min(),
                                -limits::denorm_min(),
                                limits::min(),
                                limits::max(),
                                -limits::max(),
                                limits::infinity(),
                                -limits::infinity(),
                                limits::quiet_NaN(),
                                Real(1),
                                Real(-1.5),
                                Real(3) / Real(7),
                                std::nextafter(Real(1), Real(2)),
                                std::nextafter(Real(2), Real(1)),
                                limits::min() / Real(3)};
    std::uniform_int_distribution<Bits> pattern;
    for (int k = 0; k < 64; ++k) {
        const Bits b = pattern(rng);
        Real r;
        std::memcpy(&r, &b, sizeof r);
        values.push_back(r);
    }
    auto bitsOf = [](Real r) {
        Bits b;
        std::memcpy(&b, &r, sizeof b);
        return b;
    };
    int wrong = 0;
    for (int e = lowest; e <= highest; ++e)
        for (const Real x : values)
            if (bitsOf(timesPowerOfTwo(x, e)) != bitsOf(std::ldexp(x, e)) && ++wrong <= 5)
                ADD_FAILURE() << "x = " << x << " e = " << e;
    EXPECT_EQ(wrong, 0);
}

TEST(DiffusionHelpers, TimesPowerOfTwoIsLdexpBitForBit) {
    const unsigned seed = std::random_device{}();
    std::printf("seed %u\n", seed);
    std::mt19937 rng(seed);
    expectTimesPowerOfTwoIsLdexp<float, std::uint32_t>(-300, 300, rng);
    expectTimesPowerOfTwoIsLdexp<double, std::uint64_t>(-2200, 2200, rng);
}

}  // namespace
