// The log of a step whose per-vertex loops are split over threads reads as
// the log of the loops run in one piece, also where degenerate rings print
// lines from inside them.
#include <string>
#include <vector>

#include "diffusion/DiffusionParallel.h"
#include "tests/diffusion/DiffusionTestSupport.h"

namespace {

using namespace diffusion_test;

// A jittered sphere whose vertices `every` apart in index order have their
// whole ring pulled onto themselves: the triangles around them have no
// normal, which the triangle loops of every step report line by line.
TestMesh WithCollapsedRings(int every) {
    TestMesh m = JitteredOnSphere(Icosphere(4), 0.3f, 7u);
    std::vector<std::vector<int>> ring(m.nverts());
    for (int t = 0; t < m.ntri(); ++t)
        for (int k = 0; k < 3; ++k)
            ring[m.faces[3 * t + k]].push_back(m.faces[3 * t + (k + 1) % 3]);
    std::vector<char> moved(m.nverts(), 0);
    for (int v = every / 2; v < m.nverts(); v += every) {
        bool free = !moved[v];
        for (int u : ring[v]) free = free && !moved[u];
        if (!free) continue;
        moved[v] = 1;
        for (int u : ring[v]) {
            moved[u] = 1;
            for (int c = 0; c < 3; ++c) m.points[3 * u + c] = m.points[3 * v + c];
        }
    }
    return m;
}

// What loading, perturbing and one step of `flow` print.
std::string logOfAStep(const TestMesh& mesh, int flow) {
    std::string log;
    EXPECT_EQ(load(mesh, &log), 1);
    log += printedBy([&] { releaseMeshOutput(diffusionInitialize(0.0f, 0, 0, 0)); });
    std::string step;
    discretize(1, flow == 4 ? 0.01f : 0.0005f, 1, flow, &step);
    return log + step;
}

TEST(DiffusionSplitLoops, LogIsTheOneLoopLog) {
    const TestMesh mesh = WithCollapsedRings(97);
    for (int flow : {1, 4}) {
        ForcedParts() = 1;
        const std::string whole = logOfAStep(mesh, flow);
        // The fixture must make the loops print.
        EXPECT_NE(whole.find("normal = 0.000000"), std::string::npos) << "flow " << flow;
        for (int parts : {3, 7}) {
            ForcedParts() = parts;
            EXPECT_EQ(logOfAStep(mesh, flow), whole)
                << "flow " << flow << ", " << parts << " parts";
        }
        ForcedParts() = 0;
    }
}

}  // namespace
