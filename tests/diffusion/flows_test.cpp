// The flows through diffusionDiscretize: stage refusals, identity steps, the
// Gauss-Seidel result against a direct dense solve (LAPACK, test-only) of the
// same system, energies that decrease step by step on a perturbed sphere,
// large time steps that never leave a non-finite coordinate, and a flow after
// another as after a preparation of its own.
#include <lapacke.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/ParallelParts.h"
#include "diffusion/DiffusionGeometry.h"
#include "diffusion/DiffusionInputs.h"
#include "tests/diffusion/DiffusionTestSupport.h"

using namespace orvex;

using namespace diffusion_test;

namespace {

float totalArea() {
    float total = 0;
    for (int t = 0; t < comp().numbtris; ++t) {
        const int* c = comp().triangles[t].corners;
        total += heronArea(vert(c[0]).current, vert(c[1]).current, vert(c[2]).current);
    }
    return total;
}

// Sum of H^2 A over the vertices (cotangent mean curvature).
double willmoreEnergy() {
    printedBy([] { computeMixedAreas(diffusionSurface); });
    double e = 0;
    for (int v = 0; v < comp().numbpts; ++v) {
        float H[3];
        meanCurvatureVector(diffusionSurface, v, H);
        e += (H[0] * H[0] + H[1] * H[1] + H[2] * H[2]) * vert(v).mixedArea;
    }
    return e;
}

bool allFinite() {
    for (const DiffusionVertex& x : comp().vertices)
        for (int k = 0; k < 3; ++k)
            if (!std::isfinite(x.current[k])) return false;
    return true;
}

TEST(DiffusionFlows, RefusalsAndDispatch) {
    diffusionSurface.clear();
    std::string out;
    Result r = discretize(1, 0.01f, 5, 1, &out);
    EXPECT_NE(out.find("PhiDataCB: Privious Step is not done, exit\n"), std::string::npos);
    EXPECT_NE(out.find("SurfDiffuFLW: Privious Step is not done, exit\n"), std::string::npos);
    EXPECT_FALSE(r);

    loadPerturbed(Icosphere(1), 0.2f);
    // Without their input files flows 2 and 7 are refused: no step ran, the answer is empty.
    const std::string here = InFreshDirectory::enter();
    const std::pair<int, const char*> refused[] = {
        {2, "MeanCurveFLW refused: cannot open the atom file \"Molecule/A_chain.pqr\"\n"},
        {7,
         "KivelFLW refused: cannot open the volume "
         "\"waterdensitymap/ala_wat10angs.rawiv\"\n"}};
    for (const auto& [flow, line] : refused) {
        r = discretize(1, 0.01f, 5, flow, &out);
        EXPECT_FALSE(r);
        EXPECT_NE(out.find(line), std::string::npos) << out;
        EXPECT_EQ(out.find("Start step loop"), std::string::npos);
    }
    InFreshDirectory::leave(here);
    EXPECT_EQ(diffusionSurface.stage, kDiffusionPrepared);
    diffusionSurface.stage = kDiffusionLoaded;
    diffusionSurface.phiDataReady = 0;
    r = discretize(1, std::nanf(""), 5, 1, &out);
    EXPECT_FALSE(r);
    EXPECT_EQ(diffusionSurface.stage, kDiffusionLoaded);
    // The first discretisation prepares, the next does not.
    r = discretize(0, 0.001f, 1, 1, &out);
    ASSERT_TRUE(r);
    EXPECT_NE(out.find("End Sorting the Ring123\n"), std::string::npos);
    EXPECT_EQ(diffusionSurface.stage, kDiffusionFlowRun);
    r = discretize(0, 0.001f, 0, 3, &out);
    EXPECT_EQ(out.find("End Sorting the Ring123\n"), std::string::npos);
    EXPECT_NE(out.find("Start step loop for step = 0\n"), std::string::npos);
    // Flow 6 without the local fit runs nothing; unknown flows run flow 1 and answer nothing.
    r = discretize(0, 0.01f, 1, 6, &out);
    EXPECT_FALSE(r);
    EXPECT_NE(
        out.find("descretizeDiffusion: no step of the flow took effect; the answer is empty\n"),
        std::string::npos);
    EXPECT_EQ(out.find("Start step loop"), std::string::npos);
    r = discretize(0, 0.001f, 1, 8, &out);
    EXPECT_FALSE(r);
    EXPECT_NE(out.find("in SurfDiffulow\n"), std::string::npos);
}

// A negative time step runs a flow backwards: it roughens instead of
// smoothing. Every flow refuses it, whatever the weights, and nothing moves.
TEST(DiffusionFlows, NegativeTimeStepIsRefused) {
    const TestMesh surfaces[] = {OpenBox(),
                                 WithNoise(JitteredOnSphere(Icosphere(2), 0.3f, 9u), 0.1f, 4u)};
    for (const TestMesh& mesh : surfaces) {
        loadPerturbed(mesh, 0.2f);
        const std::vector<DiffusionVertex> before = comp().vertices;
        for (int flow = 1; flow <= 7; ++flow)
            for (int steady : {0, 1})
                for (float tau : {-0.01f, -1e-30f}) {
                    SCOPED_TRACE("flow " + std::to_string(flow) + ", steady " +
                                 std::to_string(steady));
                    std::string out;
                    Result r = discretize(steady, tau, 2, flow, &out);
                    EXPECT_FALSE(r);
                    EXPECT_EQ(out.find("descretizeDiffusion refused: the time step "), 0u) << out;
                    EXPECT_NE(out.find("is negative\n"), std::string::npos) << out;
                    EXPECT_EQ(out.find("Start step loop"), std::string::npos);
                }
        for (int v = 0; v < comp().numbpts; ++v)
            for (int k = 0; k < 3; ++k) ASSERT_EQ(vert(v).current[k], before[v].current[k]) << v;
        // Zero is the identity step, not a refusal.
        EXPECT_TRUE(discretize(1, 0.0f, 1, 1));
    }
}

// No answer ever holds a coordinate that is not finite. A perturbation that
// would make a triangle's normal overflow is refused and changes nothing; a
// flow step that overflows all the same (here: one vertex pushed far out)
// is undone, the flow stops, and the answer is the surface before that step.
TEST(DiffusionFlows, NoAnswerHoldsANonFiniteCoordinate) {
    const TestMesh surfaces[] = {OpenBox(),
                                 WithNoise(JitteredOnSphere(Icosphere(2), 0.3f, 5u), 0.1f, 8u)};
    for (const TestMesh& mesh : surfaces) {
        ASSERT_EQ(load(mesh), 1);
        const std::vector<DiffusionVertex> loaded = comp().vertices;
        for (float factor : {1e20f, 1e15f, 1e12f}) {
            std::string out;
            MeshOutput* m = nullptr;
            out = printedBy([&] { m = diffusionInitialize(factor, 0, 0, 0); });
            EXPECT_FALSE(m) << factor;
            releaseMeshOutput(m);
            EXPECT_NE(out.find("initializeDiffusion refused: the perturbation by "),
                      std::string::npos)
                << out;
            for (int v = 0; v < comp().numbpts; ++v)
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(vert(v).current[k], loaded[v].current[k]) << factor << " " << v;
        }
        for (int flow = 1; flow <= 7; ++flow)
            for (int steady : {0, 1}) {
                SCOPED_TRACE("flow " + std::to_string(flow) + ", steady " + std::to_string(steady));
                loadPerturbed(mesh, 0.2f);
                printedBy([] { prepareDiscretisation(); });
                const int far = diffusionSurface.innerVertices[3];
                for (int k = 0; k < 3; ++k) vert(far).current[k] *= 1e25f;
                const std::vector<DiffusionVertex> before = comp().vertices;
                const std::string here = InFreshDirectory::enter();
                mkdir("Molecule", 0700);
                writeText(kMoleculeFile, "1\n1 N 0 0 0 0 1.5\n");
                writeVolume(rawIV(9, 4.0f, [](float x, float y, float z) { return x + y + z; }));
                std::string out;
                Result r = discretize(steady, 0.01f, 2, flow, &out);
                InFreshDirectory::leave(here);
                // An answer, when there is one, and the surface kept are finite.
                for (int v = 0; r && v < r->numVertices; ++v)
                    for (int k = 0; k < 3; ++k)
                        ASSERT_TRUE(std::isfinite(r->vertices[3 * v + k])) << v;
                for (int v = 0; v < comp().numbpts; ++v)
                    for (int k = 0; k < 3; ++k) ASSERT_TRUE(std::isfinite(vert(v).current[k])) << v;
                if (out.find("left a position that is not finite") == std::string::npos) continue;
                // The step that overflowed is undone whole and no later step runs.
                EXPECT_NE(out.find("the positions before it are kept and the flow stops\n"),
                          std::string::npos);
            }
    }
}

// Only the perturbation frees vertices. A flow after a load, a subdivision
// or a smoothing alone has nothing to move: it is refused with a line that
// names the missing step and an empty answer, and the surface stays as it was.
TEST(DiffusionFlows, AFlowWithNoFreeVertexIsRefused) {
    const char* line =
        "descretizeDiffusion refused: no vertex is free to move; the perturbation "
        "(initializeDiffusion option 0) must run first\n";
    const TestMesh surfaces[] = {OpenBox(),
                                 WithNoise(JitteredOnSphere(Icosphere(2), 0.3f, 2u), 0.1f, 6u)};
    for (const TestMesh& mesh : surfaces)
        for (int option : {-1, 1, 2}) {
            SCOPED_TRACE("option " + std::to_string(option));
            ASSERT_EQ(load(mesh), 1);
            if (option >= 0)
                printedBy([&] { releaseMeshOutput(diffusionInitialize(0.2f, 0, 1, option)); });
            const std::vector<DiffusionVertex> before = comp().vertices;
            for (int flow = 1; flow <= 7; ++flow) {
                std::string out;
                Result r = discretize(1, 0.01f, 2, flow, &out);
                EXPECT_FALSE(r) << flow;
                EXPECT_EQ(out, line) << flow;
            }
            for (int v = 0; v < comp().numbpts; ++v)
                for (int k = 0; k < 3; ++k) ASSERT_EQ(vert(v).current[k], before[v].current[k]);
            printedBy([&] { releaseMeshOutput(diffusionInitialize(0.2f, 0, 0, 0)); });
            std::string out;
            Result r = discretize(1, 0.01f, 1, 1, &out);
            EXPECT_TRUE(r);
            EXPECT_EQ(out.find("refused"), std::string::npos) << out;
        }
}

// A request answers the evolved surface when at least one of its steps took
// effect, and nothing when none did. A step whose solve is rolled back takes
// its relaxation back too, so such a request leaves the surface as it was.
TEST(DiffusionFlows, ARequestWhoseStepsAllRollBackAnswersNothing) {
    loadPerturbed(OpenBox(), 0.2f);
    printedBy([] { prepareDiscretisation(); });
    const std::vector<DiffusionVertex> before = comp().vertices;
    std::string out;
    // A time step far beyond what the solvers can bring within their bound of work.
    Result r = discretize(1, 1e20f, 2, 5, &out);
    EXPECT_FALSE(r);
    EXPECT_NE(out.find("the step's start positions are kept"), std::string::npos) << out;
    EXPECT_NE(
        out.find("descretizeDiffusion: no step of the flow took effect; the answer is empty\n"),
        std::string::npos);
    for (int v = 0; v < comp().numbpts; ++v)
        for (int k = 0; k < 3; ++k) ASSERT_EQ(vert(v).current[k], before[v].current[k]) << v;
    // The same surface under a flow that converges answers the moved surface.
    r = discretize(0, 0.0005f, 2, 1, &out);
    ASSERT_TRUE(r);
    EXPECT_EQ(out.find("no step of the flow took effect"), std::string::npos);
    bool moved = false;
    for (int v = 0; v < r->numVertices; ++v)
        for (int k = 0; k < 3; ++k) moved = moved || r->vertices[3 * v + k] != before[v].current[k];
    EXPECT_TRUE(moved);
}

// A request on a fine, jittered surface with a stiff flow and a huge time
// step: Gauss-Seidel diverges and BiCGSTAB cannot bring the residual within
// the tolerance. The refusal must come without running the solve to its bound
// (999 iterations, seconds at 10^4 vertices, minutes at 10^6), and keep the
// surface as it was.
TEST(DiffusionFlows, AHopelessSolveIsRefusedEarly) {
    const TestMesh mesh = JitteredOnSphere(Icosphere(5), 0.3f, 11u);
    ASSERT_EQ(load(mesh), 1);
    printedBy([] { releaseMeshOutput(diffusionInitialize(0.3f, 0, 5, 0)); });
    const std::vector<DiffusionVertex> before = comp().vertices;
    std::string out;
    Result r = discretize(1, 1e8f, 1, 5, &out);
    EXPECT_FALSE(r);
    int iterations = 0;
    for (size_t at = out.find("BiCGSTAB = ("); at != std::string::npos;
         at = out.find("BiCGSTAB = (", at + 1))
        ++iterations;
    EXPECT_LT(iterations, 100);
    const bool why = out.find("BiCGSTAB stalled: residual") != std::string::npos ||
                     out.find("BiCGSTAB diverged: residual") != std::string::npos;
    EXPECT_TRUE(why) << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
    EXPECT_NE(out.find("the step's start positions are kept"), std::string::npos);
    ASSERT_EQ(comp().vertices.size(), before.size());
    for (size_t v = 0; v < before.size(); ++v)
        for (int k = 0; k < 3; ++k) ASSERT_EQ(vert(v).current[k], before[v].current[k]) << v;
}

// A step's statistics are float sums in vertex and triangle order however
// many parts the distances and areas are computed in: the printed lines are
// those of the one loop. The moves span magnitudes, so that the sums of the
// parts added up would round otherwise; a held vertex far off takes no part.
TEST(DiffusionFlows, StepStatisticsAreTheOneLoopSumsInEveryPartition) {
    loadPerturbed(Icosphere(3), 0.0f);
    std::mt19937 rng(12);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int v = 0; v < comp().numbpts; ++v)
        for (int k = 0; k < 3; ++k)
            vert(v).current[k] = vert(v).reference[k] + unit(rng) * std::ldexp(1.0f, v % 11 - 1);
    vert(5).role = kRoleFixed;
    vert(5).current[0] += 1000.0f;
    // The distances and areas, the one loop's sums, and the sums of 2, 3
    // and 7 parts' sums (the fixture must tell at least one of those apart).
    std::vector<float> errors, areas;
    float largest = 0;
    for (int v = 0; v < comp().numbpts; ++v) {
        const DiffusionVertex& x = vert(v);
        if (x.kind != kVertexInterior || x.role != kRoleFree) continue;
        errors.push_back(distanceBetween(x.reference, x.current));
        largest = std::max(largest, errors.back());
    }
    for (int t = 0; t < comp().numbtris; ++t) {
        const int* c = comp().triangles[t].corners;
        areas.push_back(heronArea(vert(c[0]).current, vert(c[1]).current, vert(c[2]).current));
    }
    auto sumOfParts = [](const std::vector<float>& values, int parts) {
        float total = 0;
        for (int p = 0; p < parts; ++p) {
            float part = 0;
            for (size_t i = values.size() * p / parts; i < values.size() * (p + 1) / parts; ++i)
                part += values[i];
            total += part;
        }
        return total;
    };
    auto lines = [&](float s, float a) {
        char text[200];
        std::snprintf(text, sizeof text, "Maxerror = %f, Meanerror = %f\nTotal area = %f\n",
                      largest, s / comp().numbpts, a);
        return std::string(text);
    };
    const float sum = sumOfParts(errors, 1), area = sumOfParts(areas, 1);
    const std::string expected = lines(sum, area);
    bool errorsTold = false, areasTold = false;
    for (int parts : {2, 3, 7}) {
        errorsTold = errorsTold || lines(sumOfParts(errors, parts), area) != expected;
        areasTold = areasTold || lines(sum, sumOfParts(areas, parts)) != expected;
    }
    ASSERT_TRUE(errorsTold && areasTold) << "the fixture does not tell the orders apart";
    for (int parts : {1, 2, 3, 7}) {
        ForcedParts() = parts;
        const std::string out = printedBy([] {
            computeErrors(diffusionSurface);
            computeTotalArea(diffusionSurface);
        });
        ForcedParts() = 0;
        EXPECT_EQ(out, expected) << parts << " parts";
    }
}

TEST(DiffusionFlows, TimeStepZeroIsTheIdentity) {
    loadPerturbed(Icosphere(2), 0.3f);
    printedBy([] { prepareDiscretisation(); });
    const DiffusionComponent before = comp();
    for (int steady : {0, 1}) {
        printedBy([&] {
            surfaceDiffusionStep(diffusionSurface, 0.0f, 0, steady);
            willmoreStep(diffusionSurface, 0.0f, 0, steady);
            sixthOrderStep(diffusionSurface, 0.0f, 0, steady);
            averagedMeanCurvatureStep(diffusionSurface, 0.0f, 0, steady);
            if (steady == 1) gaussCurvatureStep(diffusionSurface, 0.0f, 0, steady);
        });
        for (int v = 0; v < comp().numbpts; ++v)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(vert(v).current[k], before.vertices[v].current[k]);
        // Flow 2's row frame runs with time step 0 whatever it is given: the
        // positions stay and only the weight computation renews the normals.
        for (DiffusionVertex& x : comp().vertices) x.normal[0] = 5, x.normal[1] = x.normal[2] = 0;
        const std::string out =
            printedBy([&] { molecularRowsStep(diffusionSurface, 1e6f, 2, steady); });
        EXPECT_NE(out.find("Start Computing 162 X 162 matrix M^n in MeanCurvFlowm, staeady = " +
                           std::to_string(steady) + "\n"),
                  std::string::npos);
        EXPECT_NE(out.find("End Computing the matrix M^n, step = 2\n"), std::string::npos);
        EXPECT_NE(out.find("Max error = 0.000000e+00, Gauss Seidel = (3, 1) \n"), std::string::npos)
            << out;
        for (int v = 0; v < comp().numbpts; ++v) {
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(vert(v).current[k], before.vertices[v].current[k]);
            const float* N = vert(v).normal;
            EXPECT_NEAR(N[0] * N[0] + N[1] * N[1] + N[2] * N[2], 1.0f, 1e-4f) << v;
        }
    }
}

// After a solve the normalised rows stay in the vertices: x_i + sum_j B_j x_u
// = b_i over the solved vertices. A dense LU solve of that system gives the
// same positions.
TEST(DiffusionFlows, GaussSeidelMatchesADirectSolve) {
    for (int flow : {1, 3, 4, 5, 6}) {
        SCOPED_TRACE("flow " + std::to_string(flow));
        loadPerturbed(Icosphere(1), 0.3f);
        printedBy([] { prepareDiscretisation(); });
        printedBy([&] {
            if (flow == 1) surfaceDiffusionStep(diffusionSurface, 0.002f, 0, 0);
            if (flow == 3) willmoreStep(diffusionSurface, 0.002f, 0, 1);
            if (flow == 4) averagedMeanCurvatureStep(diffusionSurface, 0.05f, 0, 0);
            if (flow == 5) sixthOrderStep(diffusionSurface, 0.0005f, 0, 0);
            if (flow == 6) gaussCurvatureStep(diffusionSurface, 0.002f, 0, 1);
        });
        const bool block = flow != 4;
        const std::vector<int>& list = diffusionSurface.innerVertices;
        const int n = static_cast<int>(list.size());
        ASSERT_EQ(n, 42);
        std::vector<int> slot(comp().numbpts, -1);
        for (int i = 0; i < n; ++i) slot[list[i]] = i;
        const int N = 3 * n;
        std::vector<double> A(static_cast<size_t>(N) * N, 0.0), b(N);
        for (int i = 0; i < n; ++i) {
            const DiffusionVertex& x = vert(list[i]);
            for (int r = 0; r < 3; ++r) {
                A[static_cast<size_t>(3 * i + r) * N + 3 * i + r] = 1.0;
                b[3 * i + r] = x.rightSide[r];
            }
            for (int j = 0; j < x.rowLength; ++j) {
                const int s = slot[x.rowIndices[j]];
                ASSERT_GE(s, 0);
                for (int r = 0; r < 3; ++r)
                    for (int q = 0; q < 3; ++q) {
                        const double c = block ? x.rowBlocks[9 * j + 3 * r + q]
                                               : (r == q ? x.rowBlocks[j] : 0.0f);
                        A[static_cast<size_t>(3 * i + r) * N + 3 * s + q] += c;
                    }
            }
        }
        std::vector<lapack_int> piv(N);
        ASSERT_EQ(LAPACKE_dgesv(LAPACK_ROW_MAJOR, N, 1, A.data(), N, piv.data(), b.data(), 1), 0);
        double worst = 0;
        for (int i = 0; i < n; ++i)
            for (int r = 0; r < 3; ++r)
                worst = std::max(worst, std::fabs(b[3 * i + r] - vert(list[i]).current[r]));
        EXPECT_LT(worst, 2e-4);
    }
}

TEST(DiffusionFlows, SurfaceDiffusionAndWillmoreReduceTheirEnergies) {
    for (const int steady : {0, 1}) {
        SCOPED_TRACE("steady " + std::to_string(steady));
        loadPerturbed(Icosphere(2), 0.3f);
        float area = totalArea();
        for (int step = 0; step < 5; ++step) {
            Result r = discretize(steady, 0.0005f, 1, 1);
            const float next = totalArea();
            EXPECT_LT(next, area) << step;
            area = next;
        }
        EXPECT_TRUE(allFinite());
        loadPerturbed(Icosphere(2), 0.3f);
        double energy = willmoreEnergy();
        for (int step = 0; step < 5; ++step) {
            Result r = discretize(steady, 0.0005f, 1, 3);
            const double next = willmoreEnergy();
            EXPECT_LT(next, energy) << step;
            energy = next;
        }
    }
}

TEST(DiffusionFlows, AveragedMeanCurvatureFlowSmoothsAPerturbedSphere) {
    loadPerturbed(Icosphere(2), 0.3f);
    double energy = willmoreEnergy();
    for (int step = 0; step < 5; ++step) {
        Result r = discretize(0, 0.01f, 1, 4);
        const double next = willmoreEnergy();
        EXPECT_LT(next, energy) << step;
        energy = next;
    }
}

TEST(DiffusionFlows, LargeTimeStepsNeverLeaveNonFiniteCoordinates) {
    for (int flow : {1, 3, 4, 5, 6}) {
        SCOPED_TRACE("flow " + std::to_string(flow));
        loadPerturbed(JitteredOnSphere(Icosphere(2), 0.3f, 7u), 0.5f);
        Result r = discretize(1, 1e6f, 2, flow);
        EXPECT_TRUE(allFinite());
        for (int v = 0; r && v < r->numVertices; ++v)
            for (int k = 0; k < 3; ++k) EXPECT_TRUE(std::isfinite(r->vertices[3 * v + k]));
    }
}

}  // namespace

namespace {

// The averaged mean-curvature flow moves by H - h: a sphere, whose H equals
// its average, keeps its radius.
TEST(DiffusionFlows, AveragedMeanCurvatureFlowKeepsASphere) {
    loadPerturbed(Icosphere(3), 0.0f);
    const float c[3] = {-0.031f, -0.212f, -0.04f};
    for (int step = 0; step < 3; ++step) {
        Result r = discretize(0, 0.05f, 1, 4);
        ASSERT_TRUE(r);
        for (int v = 0; v < r->numVertices; ++v) {
            const float* p = r->vertices + 3 * v;
            const float d =
                std::sqrt((p[0] - c[0]) * (p[0] - c[0]) + (p[1] - c[1]) * (p[1] - c[1]) +
                          (p[2] - c[2]) * (p[2] - c[2]));
            ASSERT_NEAR(d, 1.0f, 2e-3f) << step << " " << v;
        }
    }
}

}  // namespace

// A block row takes the terms of the vertices it holds and leaves out the
// others. Rows cut down to a vertex and its neighbours (every third free
// vertex, before the second step) must hold the very blocks the whole rows
// hold for those vertices: a term let into another entry, or left in from
// the row assembled before, shows in their bits. Each block flow; its second
// step assembles the rows from the same positions either way.
TEST(DiffusionFlows, BlockRowsCutDownHoldTheSameBlocksForTheVerticesTheyKeep) {
    const TestMesh mesh = WithNoise(JitteredOnSphere(Icosphere(2), 0.3f, 7u), 0.1f, 3u);
    for (const int flow : {1, 3, 5, 6}) {
        SCOPED_TRACE(flow);
        std::vector<std::vector<float>> whole, cut;
        std::vector<std::vector<int>> kept;
        for (const bool cutDown : {false, true}) {
            loadPerturbed(mesh, 0.3f);
            ASSERT_TRUE(discretize(1, 1e-4f, 1, flow));
            std::vector<std::vector<float>>& rows = cutDown ? cut : whole;
            const std::vector<int>& free = diffusionSurface.innerVertices;
            for (size_t n = 0; cutDown && n < free.size(); n += 3) {
                DiffusionVertex& x = vert(free[n]);
                std::vector<int> keep(x.neighbourList.begin(), x.neighbourList.end());
                keep.push_back(free[n]);
                std::sort(keep.begin(), keep.end());
                ASSERT_LT(keep.size(), x.rowIndices.size());
                std::copy(keep.begin(), keep.end(), x.rowIndices.data());
                x.rowLength = static_cast<int>(keep.size());
                x.rowIndices = {x.rowIndices.data(), keep.size()};
                x.rowBlocks = {x.rowBlocks.data(), 9 * keep.size()};
                kept.push_back(keep);
            }
            ASSERT_TRUE(discretize(1, 1e-4f, 1, flow));
            for (size_t n = 0; n < free.size(); n += 3) {
                const DiffusionVertex& x = vert(free[n]);
                rows.emplace_back(x.rowBlocks.begin(), x.rowBlocks.end());
                if (!cutDown) kept.emplace_back(x.rowIndices.begin(), x.rowIndices.end());
            }
        }
        // kept: the whole rows' entries, then the cut ones'.
        ASSERT_EQ(kept.size(), 2 * whole.size());
        ASSERT_EQ(whole.size(), cut.size());
        for (size_t r = 0; r < whole.size(); ++r) {
            const std::vector<int>& all = kept[r];
            const std::vector<int>& some = kept[whole.size() + r];
            for (size_t j = 0; j < some.size(); ++j) {
                const size_t at = std::find(all.begin(), all.end(), some[j]) - all.begin();
                ASSERT_LT(at, all.size());
                EXPECT_EQ(0, std::memcmp(&cut[r][9 * j], &whole[r][9 * at], 9 * sizeof(float)))
                    << "row " << r << ", vertex " << some[j];
            }
        }
    }
}

// The rows a preparation collects are kept from one request to the next, so
// a flow runs on the rows the flow before it left. A flow-1 or flow-3 step
// fills two rings of a row, a flow-4 or flow-6 step one, a flow-5 step
// three: a row kept with fewer entries than the next flow fills would drop
// that flow's outer terms. The second request must print and move the
// surface bit for bit as it does after a preparation of its own (the one a
// load or an initialisation makes the next request run).
TEST(DiffusionFlows, AFlowAfterAnotherRunsAsAfterAPreparationOfItsOwn) {
    const TestMesh meshes[] = {WithNoise(JitteredOnSphere(Icosphere(2), 0.3f, 7u), 0.1f, 3u),
                               WithCentroidSplits(CreasedCube(3), 0.2f, 0.3f, 4u),
                               WithNoise(OpenGrid(9, 7), 0.2f, 2u)};
    const std::pair<int, int> flows[] = {{1, 5}, {5, 1}, {3, 5}, {4, 5}, {6, 5}, {5, 3}};
    auto sameBits = [](const std::vector<float>& a, const std::vector<float>& b) {
        return a.size() == b.size() &&
               std::memcmp(a.data(), b.data(), sizeof(float) * a.size()) == 0;
    };
    struct After {
        std::vector<float> positions;
        std::string printed;
    };
    for (size_t m = 0; m < std::size(meshes); ++m) {
        for (const auto& [first, second] : flows) {
            SCOPED_TRACE(testing::Message()
                         << "mesh " << m << ", flow " << first << " then " << second);
            After after[2];
            for (const bool prepareAgain : {false, true}) {
                loadPerturbed(meshes[m], 0.3f);
                ASSERT_TRUE(discretize(1, 1e-4f, 1, first));
                if (prepareAgain) diffusionSurface.phiDataReady = 0;
                After& a = after[prepareAgain];
                ASSERT_TRUE(discretize(1, 1e-4f, 1, second, &a.printed));
                for (const DiffusionVertex& x : comp().vertices)
                    a.positions.insert(a.positions.end(), x.current, x.current + 3);
            }
            // Only the preparation's own line tells the two requests apart.
            const std::string prepared = "End Sorting the Ring123\n";
            const size_t at = after[1].printed.find(prepared);
            ASSERT_NE(at, std::string::npos);
            EXPECT_EQ(after[0].printed, after[1].printed.erase(at, prepared.size()));
            EXPECT_TRUE(sameBits(after[0].positions, after[1].positions));
        }
    }
}

// A flow-1 preparation's rows hold two rings, the two its steps fill. The
// solves that read every entry of the rows (the scalar cycle over the rows
// along the normals, the block cycle, alone or after the solve along the
// normals) see the third ring's zero blocks; before they run, the rows are
// collected with three rings and made again. Each must print and move the
// surface bit for bit as on rows a preparation of three rings collected,
// over two steps (the second on the rows the first left).
TEST(DiffusionFlows, FlowOneOnTwoRingRowsSolvesAsOnThree) {
    struct Forced {
        const char* name;
        bool factors;        // the factors' cycles precondition the solve along the normals
        bool normalRows;     // the solve along the normals runs
        double normalScale;  // below 1: it cannot reach its target, the block solve goes on
        const char* line;    // printed by the solve the case reaches
        const char* absent;  // not printed
    };
    const Forced cases[] = {
        {"the factors' cycles", true, true, 1.0, "on each of their two factors",
         "BiCGSTAB with a multilevel cycle"},
        {"the scalar cycle over the rows", false, true, 1.0,
         "BiCGSTAB on the rows along their normals (", "on each of their two factors"},
        {"the block cycle alone", true, false, 1.0, "BiCGSTAB with a multilevel cycle",
         "along their normals"},
        {"the block cycle after the normals", true, true, 1e-12, "BiCGSTAB with a multilevel cycle",
         "the cycle over the rows instead"},
    };
    // A closed surface, every vertex free; an open one, whose boundary's
    // entries are known values (a large step, for its solve to need more
    // than its sweeps).
    const struct {
        TestMesh mesh;
        float tau;
    } meshes[] = {{WithNoise(JitteredOnSphere(Icosphere(3), 0.3f, 7u), 0.1f, 3u), 0.01f},
                  {WithNoise(OpenGrid(16, 16), 0.2f, 2u), 10.0f}};
    struct Answer {
        std::vector<float> positions;
        std::string printed;
    };
    for (const Forced& c : cases)
        for (size_t m = 0; m < std::size(meshes); ++m) {
            SCOPED_TRACE(testing::Message() << c.name << ", mesh " << m);
            // The cycles from no unknowns on; the solve's settings as
            // the case forces them, put back when the case ends.
            struct Settings {
                explicit Settings(const Forced& c) {
                    cycleUnknowns() = 0;
                    factorRowsPreconditioner() = c.factors;
                    normalRowSolve() = c.normalRows;
                    normalRowTargetScale() = c.normalScale;
                }
                ~Settings() {
                    cycleUnknowns() = kCycleUnknowns;
                    factorRowsPreconditioner() = true;
                    normalRowSolve() = true;
                    normalRowTargetScale() = 1.0;
                }
            };
            const Settings forced(c);
            Answer answer[2];
            for (const bool threeRings : {false, true}) {
                loadPerturbed(meshes[m].mesh, 0.3f);
                if (threeRings) {
                    printedBy([] { prepareDiscretisation(); });
                    diffusionSurface.phiDataReady = 1;
                }
                Answer& a = answer[threeRings];
                discretize(1, meshes[m].tau, 2, 1, &a.printed);
                for (const DiffusionVertex& x : comp().vertices)
                    a.positions.insert(a.positions.end(), x.current, x.current + 3);
            }
            EXPECT_NE(answer[1].printed.find(c.line), std::string::npos) << c.line;
            EXPECT_EQ(answer[1].printed.find(c.absent), std::string::npos) << c.absent;
            const std::string prepared = "End Sorting the Ring123\n";
            const size_t at = answer[0].printed.find(prepared);
            ASSERT_NE(at, std::string::npos);
            EXPECT_EQ(answer[0].printed.erase(at, prepared.size()), answer[1].printed);
            EXPECT_EQ(answer[0].positions.size(), answer[1].positions.size());
            EXPECT_EQ(std::memcmp(answer[0].positions.data(), answer[1].positions.data(),
                                  sizeof(float) * answer[0].positions.size()),
                      0);
        }
}
