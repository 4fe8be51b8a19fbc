// Every diffusion request is estimated before it changes anything and held to
// the server's one request budget: the extreme requests a client may send are
// refused with the budget's line, the surface kept; requests within it run.

#include <algorithm>
#include <climits>
#include <memory>

#include "diffusion/DiffusionBudget.h"
#include "tests/diffusion/DiffusionTestSupport.h"

namespace diffusion_test {
namespace {

using Result = std::unique_ptr<MeshOutput, void (*)(MeshOutput*)>;

// A noisy, stretched sphere of 642 vertices, loaded and perturbed (free
// vertices, discretisation not yet prepared).
void loadPerturbedSurface() {
    const TestMesh m = Stretched(WithNoise(Icosphere(3), 0.01f, 7), 1.0f, 0.6f, 1.4f);
    ASSERT_EQ(load(m), 1);
    printedBy([] { releaseMeshOutput(diffusionInitialize(0.1f, 0, 0, 0)); });
    ASSERT_FALSE(diffusionSurface.innerVertices.empty());
}

std::vector<float> positions() {
    std::vector<float> p;
    for (const DiffusionComponent& c : diffusionSurface.components)
        for (int v = 0; v < c.numbpts; ++v)
            p.insert(p.end(), c.vertices[v].current, c.vertices[v].current + 3);
    return p;
}

const char* const kRefusedWork = " refused: it would take about ";

TEST(DiffusionBudget, ExtremeFlowRequestsAreRefusedAndTheSurfaceKept) {
    struct Case {
        const char* name;
        float tau;
        int steps;
        int flow;
    };
    const Case cases[] = {
        {"most steps, flow 1", 0.0005f, INT_MAX, 1},
        {"huge time step", 1e30f, 100000, 1},
        {"sixth order", 0.0005f, 20000, 5},
        {"Willmore", 0.0005f, 50000, 3},
        {"mean curvature, fit weights", 0.01f, 100000, 4},
        {"unknown flow runs flow 1", 0.0005f, INT_MAX, 9},
        {"molecular density, input never read", 0.0005f, INT_MAX, 2},
        {"volume push, input never read", 0.0005f, INT_MAX, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loadPerturbedSurface();
        const std::vector<float> before = positions();
        const int stage = diffusionSurface.stage;
        MeshOutput* m = nullptr;
        const std::string out =
            printedBy([&] { m = diffusionDiscretize(1, 0, c.tau, c.steps, c.flow, 0.0f); });
        EXPECT_EQ(m, nullptr);
        releaseMeshOutput(m);
        EXPECT_EQ(out.rfind(std::string("descretizeDiffusion") + kRefusedWork, 0), 0u) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;  // nothing else ran
        EXPECT_EQ(positions(), before);
        EXPECT_EQ(diffusionSurface.stage, stage);
        EXPECT_EQ(diffusionSurface.phiDataReady, 0);  // refused before preparing
    }
}

// The largest request the estimate lets through on this surface is one step
// short of the first it refuses; a small one runs and moves the surface.
TEST(DiffusionBudget, TheLimitFallsBetweenTwoStepCountsAndSmallRequestsRun) {
    loadPerturbedSurface();
    const DiffusionSurface& s = diffusionSurface;
    int most = 0;
    for (int steps = 1 << 30; steps > 0; steps /= 2) {
        const RequestEstimate e = estimateDiscretisation(s, most + steps, 1);
        if (e.elementSteps <= kWorkBudget && e.peakBytes <= kMemoryBudgetBytes) most += steps;
    }
    ASSERT_GT(most, 10);
    EXPECT_TRUE(printedBy([&] {
                    EXPECT_TRUE(fitsRequestBudget("descretizeDiffusion",
                                                  estimateDiscretisation(s, most, 1)));
                }).empty());
    const std::vector<float> before = positions();
    MeshOutput* m = nullptr;
    std::string out = printedBy([&] { m = diffusionDiscretize(1, 0, 0.0005f, most + 1, 1, 0); });
    EXPECT_EQ(m, nullptr);
    EXPECT_NE(out.find("descretizeDiffusion refused"), std::string::npos) << out;
    EXPECT_EQ(positions(), before);

    out = printedBy([&] { m = diffusionDiscretize(1, 0, 0.0005f, 3, 1, 0); });
    Result r(m, releaseMeshOutput);
    ASSERT_NE(m, nullptr) << out;
    EXPECT_EQ(out.find("refused"), std::string::npos) << out;
    EXPECT_NE(positions(), before);
}

TEST(DiffusionBudget, InitialisationIsRefusedBeforeItChangesAnything) {
    // A subdivision of a large surface would need more memory than a request
    // may take once it is prepared; smoothing as many passes as the bound
    // allows is work the budget holds. The counts are taken from a surface
    // described, not built: the estimate reads only its vertex counts.
    struct Case {
        int vertices;
        int option;
        int rings;
        bool fits;
    };
    const Case cases[] = {
        {100000, 1, 0, true},    {1000000, 1, 0, false},    {1000000, 7, 0, false},
        {100000, 2, 1000, true}, {1000000, 2, 1000, false}, {1000000, 2, -5, true},
        {1000000, 0, 0, true},   {INT_MAX, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.vertices << " vertices, option " << c.option << ", rings " << c.rings);
        DiffusionSurface s;
        s.components.resize(2);
        s.components[0].numbpts = c.vertices / 2;
        s.components[1].numbpts = c.vertices - c.vertices / 2;
        bool fits = false;
        printedBy([&] {
            fits = fitsRequestBudget("initializeDiffusion",
                                     estimateInitialisation(s, c.option, c.rings));
        });
        EXPECT_EQ(fits, c.fits);
    }
}

TEST(DiffusionBudget, FirstStepOnLargeSurfaces) {
    // The first steps of an unprepared surface: preparation, the steps and,
    // from kCycleUnknowns vertices, the multilevel cycle of a flow that
    // solves block rows (1, 3, 5, 6), whose memory at its peak fits up to
    // about a million vertices. Along the normals (1, 5, 6) the scalar
    // cycle's work refuses the first step from about 1.01 x 10^6 vertices;
    // the Willmore step (3) keeps the block cycle, whose work refuses it
    // from about 2.6 x 10^5. Flows of scalar rows (2, 4, 7) never take a
    // cycle, and weigh what they did.
    struct Case {
        int vertices, flow, steps;
        bool workFits, memoryFits;
    };
    const Case cases[] = {
        {10000, 1, 1, true, true},   {100000, 1, 1, true, true},   {300000, 1, 1, true, true},
        {770000, 1, 1, true, true},  {1000000, 1, 1, true, true},  {1000000, 6, 1, true, true},
        {1000000, 5, 1, true, true}, {1050000, 1, 1, false, true}, {1500000, 1, 1, false, false},
        {230000, 3, 1, true, true},  {300000, 3, 1, false, true},  {100000, 1, 50, false, true},
        {100000, 4, 50, true, true}, {100000, 7, 50, true, true},  {1000000, 4, 5, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.vertices << " vertices, flow " << c.flow << ", " << c.steps << " steps");
        DiffusionSurface s;
        s.components.resize(1);
        s.components[0].numbpts = c.vertices;
        const RequestEstimate e = estimateDiscretisation(s, c.steps, c.flow);
        EXPECT_EQ(e.elementSteps <= kWorkBudget, c.workFits) << e.elementSteps;
        EXPECT_EQ(e.peakBytes <= kMemoryBudgetBytes, c.memoryFits) << e.peakBytes;
        bool fits = false;
        printedBy([&] { fits = fitsRequestBudget("descretizeDiffusion", e); });
        EXPECT_EQ(fits, c.workFits && c.memoryFits);
    }
}

// A block solve copies its rows only where a vertex is known (held, on a
// boundary or a collar point): on a closed surface whose vertices are all
// free it reads them where they were assembled, and the estimate leaves the
// copy out there alone.
TEST(DiffusionBudget, RowsCopiedOnlyWhereAVertexIsKnown) {
    auto perVertex = [](int flow) {
        return estimateDiscretisation(diffusionSurface, 1, flow).peakBytes /
               diffusionVertexCount(diffusionSurface);
    };
    loadPerturbedSurface();
    const double closed = perVertex(1), closedScalar = perVertex(4);
    diffusionSurface.cur().vertices[0].role = kRoleFixed;
    const double held = perVertex(1);
    EXPECT_EQ(perVertex(4), closedScalar);  // scalar rows are never copied
    ASSERT_EQ(load(OpenBox()), 1);
    printedBy([] { releaseMeshOutput(diffusionInitialize(0.1f, 0, 0, 0)); });
    const double open = perVertex(1);
    EXPECT_LT(closed, held);
    EXPECT_EQ(held, open);
}

}  // namespace
}  // namespace diffusion_test
