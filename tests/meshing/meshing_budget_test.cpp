// Both meshing pipelines under the request budget: the largest requests are
// refused with the budget's line before anything changes, the next ordinary
// step still works, and a mesh of millions of quads stays within the budget.
#include "tests/meshing/HexMeshChecks.h"

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "meshing/hex/HexPipeline.h"
#include "meshing/quad/QuadPipeline.h"
#include "meshing/quad/QuadSteps.h"

using namespace orvex;

using namespace celltest;
using namespace hextest;

namespace {

bool isBudgetRefusal(const std::string& printed, const std::string& operation) {
    return contains(printed, operation + " refused: it would take about ") &&
           contains(printed, "a request may take");
}

// A hexahedral mesh partitioned once from jittered, unevenly weighted particles.
void partitionedHexMesh() {
    loadAndReduce(randomParticles(17, 24));
    MeshOutput* out = nullptr;
    printedBy([&] { out = RunHexPartition(1, 1, 0.5f, 0); });
    ASSERT_NE(out, nullptr);
    releaseMeshOutput(out);
}

TEST(HexBudget, ExtremeRequestsAreRefusedAndTheMeshKept) {
    struct Case {
        const char* name;
        const char* operation;
        std::function<MeshOutput*()> run;
    };
    const std::vector<Case> cases = {
        {"a million layers each side", "hexPartition",
         [] { return RunHexPartition(1000000, 1000000, 0.99f, 0.5f); }},
        {"the largest layer counts", "hexPartition",
         [] {
             return RunHexPartition(std::numeric_limits<int>::max(),
                                    std::numeric_limits<int>::max(), 0.5f, 0);
         }},
        {"10^5 inner layers", "hexPartition", [] { return RunHexPartition(100000, 1, 0.5f, 0); }},
    };
    partitionedHexMesh();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HexMesher before = ServerHexPipeline().mesher;
        MeshOutput* out = nullptr;
        const std::string printed = printedBy([&] { out = c.run(); });
        EXPECT_TRUE(isBudgetRefusal(printed, c.operation)) << printed;
        EXPECT_EQ(out, nullptr);
        expectSameState(before, ServerHexPipeline().mesher);
        EXPECT_EQ(ServerHexPipeline().mesher.stage, HexMesher::Partitioned);
    }
    // The refusals left a mesh that the next steps take as before.
    MeshOutput* out = nullptr;
    printedBy([&] { out = RunHexSmoothing(1, 0.5f, 0); });
    ASSERT_NE(out, nullptr);
    releaseMeshOutput(out);
    printedBy([&] { out = RunHexSubdivision(0, 0, 0); });
    ASSERT_NE(out, nullptr);
    releaseMeshOutput(out);
}

TEST(HexBudget, EachSubdivisionCostsEightTimesTheOneBefore) {
    partitionedHexMesh();
    const RequestEstimate first = HexSubdivisionCost(ServerHexPipeline().mesher);
    const int hexes = ServerHexPipeline().mesher.numHexes();
    ASSERT_GT(hexes, 100);
    MeshOutput* out = nullptr;
    printedBy([&] { out = RunHexSubdivision(0, 0, 0); });
    ASSERT_NE(out, nullptr);
    releaseMeshOutput(out);
    const RequestEstimate second = HexSubdivisionCost(ServerHexPipeline().mesher);
    EXPECT_NEAR(second.elementSteps / first.elementSteps, 8.0, 0.01);
    EXPECT_NEAR(second.peakBytes / first.peakBytes, 8.0, 0.01);
}

// A subdivision that would pass the budget, on a mesh grown by repeating its
// hexahedra (the cost counts them; the step never starts): refused, the mesh
// and its file name kept, and once the copies are gone it runs.
TEST(HexBudget, SubdivisionBeyondTheBudgetIsRefused) {
    partitionedHexMesh();
    HexMesher& m = ServerHexPipeline().mesher;
    const size_t real = m.hexahedra.size();
    const double needed = kMemoryBudgetBytes / HexSubdivisionCost(m).peakBytes * double(real);
    m.hexahedra.resize(size_t(needed) + 1, m.hexahedra.front());
    const size_t grown = m.hexahedra.size();
    const int vertices = m.numVertices();
    MeshOutput* out = nullptr;
    const std::string printed = printedBy([&] { out = RunHexSubdivision(0, 0, 1); });
    EXPECT_TRUE(isBudgetRefusal(printed, "hexSubdivision")) << printed;
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(m.hexahedra.size(), grown);
    EXPECT_EQ(m.numVertices(), vertices);
    EXPECT_EQ(LastHexMeshFile(), nullptr);
    m.hexahedra.resize(real);
    printedBy([&] { out = RunHexSubdivision(0, 0, 0); });
    ASSERT_NE(out, nullptr);
    EXPECT_GT(m.numHexes(), int(real));
    releaseMeshOutput(out);
}

TEST(HexBudget, LoadBeyondTheBudgetKeepsThePreviousCells) {
    loadAndReduce(randomParticles(5, 12));
    const int cells = ServerHexPipeline().mesher.numCells();
    ASSERT_GT(cells, 0);
    // The refusal comes from the count alone, before any particle is read:
    // one particle's values stand behind a count of half a billion.
    const float one[4] = {1, 2, 3, 0.5f};
    const std::string printed = printedBy([&] { RunHexLoad(500000000, one); });
    EXPECT_TRUE(isBudgetRefusal(printed, "hexLoadPts")) << printed;
    EXPECT_EQ(ServerHexPipeline().mesher.numCells(), cells);
    EXPECT_EQ(ServerHexPipeline().mesher.stage, HexMesher::Reduced);
    // The next ordinary step works on the kept cells.
    MeshOutput* out = nullptr;
    printedBy([&] { out = RunHexPartition(1, 1, 0.5f, 0); });
    ASSERT_NE(out, nullptr);
    releaseMeshOutput(out);
}

// Jittered particles on a grid with circles of mixed sizes.
std::vector<float> quadParticles(int nx, int ny, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> jitter(-2.5f, 2.5f), rad(1.0f, 4.0f);
    std::vector<float> p;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            p.insert(p.end(), {10.0f * i + jitter(gen), 10.0f * j + jitter(gen), rad(gen)});
    return p;
}

TEST(QuadBudget, ExtremeRequestsAreRefusedAndTheMeshKept) {
    struct Case {
        const char* name;
        const char* operation;
        std::function<MeshOutput*()> run;
    };
    const std::vector<Case> cases = {
        {"a thousand layers at a tiny angle", "quadPartition",
         [] { return RunQuadPartition(1000, 1000, 0.5f, 1e-4f); }},
        {"the largest layer counts", "quadPartition",
         [] {
             return RunQuadPartition(std::numeric_limits<int>::max(),
                                     std::numeric_limits<int>::max(), 0.5f, 0.3f);
         }},
        {"a billion smoothing passes", "quadSmoothing",
         [] { return RunQuadSmoothing(1000000000, 0.5f, 1); }},
        {"the most passes towards edge nodes", "quadSmoothing",
         [] { return RunQuadSmoothingToEdgeNodes(std::numeric_limits<int>::max(), 0.5f); }},
    };
    std::vector<float> p = quadParticles(6, 5, 8);
    printedBy([&] {
        RunQuadLoad(int(p.size() / 3), p.data());
        releaseMeshOutput(RunQuadVoronoi(0.01f, 1.0f));
        releaseMeshOutput(RunQuadPartition(1, 1, 0.5f, 0.3f));
    });
    QuadPipeline& s = ServerQuadPipeline();
    ASSERT_EQ(s.steps, kPartitioned);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QuadMesh before = s.mesh;
        std::vector<int32_t> types;
        for (const QuadVoronoiEdge& e : s.voronoiEdges) types.push_back(e.type);
        const size_t triples = s.triplePoints.size();
        MeshOutput* out = nullptr;
        const std::string printed = printedBy([&] { out = c.run(); });
        EXPECT_TRUE(isBudgetRefusal(printed, c.operation)) << printed;
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(s.steps, kPartitioned);
        ASSERT_EQ(s.mesh.faces.size(), before.faces.size());
        ASSERT_EQ(s.mesh.vertices.size(), before.vertices.size());
        for (size_t i = 0; i < before.vertices.size(); ++i) {
            EXPECT_EQ(s.mesh.vertices[i].x, before.vertices[i].x);
            EXPECT_EQ(s.mesh.vertices[i].y, before.vertices[i].y);
        }
        std::vector<int32_t> typesAfter;
        for (const QuadVoronoiEdge& e : s.voronoiEdges) typesAfter.push_back(e.type);
        EXPECT_EQ(typesAfter, types);
        EXPECT_EQ(s.triplePoints.size(), triples);
    }
    // The next ordinary steps work on the kept mesh.
    MeshOutput* out = nullptr;
    printedBy([&] { out = RunQuadSubdivision(); });
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->numTriangles, 2 * int(s.mesh.faces.size()));
    releaseMeshOutput(out);
}

// 10^5 particles with one layer each side make about 1.8*10^6 quads, their
// subdivision 7.2*10^6 (about 3 GB): above the old fixed cap of 2^22 quads,
// within the budget. Four more subdivisions pass it.
TEST(QuadBudget, OrdinaryLargeMeshesFitAndRepeatedSubdivisionsDoNot) {
    struct Case {
        const char* name;
        RequestEstimate cost;
        bool fits;
    };
    const std::vector<Case> cases = {
        {"10^5 particles partitioned", QuadMeshCost(1.8e6), true},
        {"and subdivided, above 2^22 quads", QuadMeshCost(7.2e6), true},
        {"and subdivided again", QuadMeshCost(4 * 7.2e6), false},
        {"a smoothing pass over the subdivided mesh", QuadSmoothingCost(1, 7.3e6), true},
        {"ten passes over it", QuadSmoothingCost(10, 7.3e6), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool fits = false;
        const std::string printed =
            printedBy([&] { fits = fitsRequestBudget("quadStep", c.cost); });
        EXPECT_EQ(fits, c.fits);
        EXPECT_EQ(printed.empty(), c.fits) << printed;
    }
}

}  // namespace
