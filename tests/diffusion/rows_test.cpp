// The prepared stencil rows, blocks and weight buffers, checked against an
// independent breadth-first search on irregular surfaces (noisy, creased,
// open, with valence-3 vertices and the collar), and the pools they live in
// copied with their component.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "tests/diffusion/DiffusionTestSupport.h"

namespace diffusion_test {
namespace {

void loadAndPrepare(const TestMesh& mesh) {
    ASSERT_EQ(load(mesh), 1);
    printedBy([] {
        perturbSurface(diffusionSurface, 0.2f);
        prepareDiscretisation();
    });
}

// The vertices within three steps of v in the neighbour graph, ascending.
std::vector<int> ballOfThree(int v) {
    const DiffusionComponent& C = comp();
    std::vector<int> dist(C.vertices.size(), -1);
    std::vector<int> front = {v};
    dist[v] = 0;
    for (int step = 1; step <= 3; ++step) {
        std::vector<int> next;
        for (int a : front)
            for (int b : C.vertices[a].neighbourList)
                if (dist[b] < 0) dist[b] = step, next.push_back(b);
        front = next;
    }
    std::vector<int> ball;
    for (size_t q = 0; q < dist.size(); ++q)
        if (dist[q] >= 0) ball.push_back(static_cast<int>(q));
    return ball;
}

bool within(const void* p, const void* begin, size_t bytes) {
    const std::less<const char*> before;
    const char* c = static_cast<const char*>(p);
    const char* b = static_cast<const char*>(begin);
    return !before(c, b) && before(c, b + bytes);
}

struct Surface {
    const char* name;
    std::function<TestMesh()> make;
};

const Surface kSurfaces[] = {
    {"noisy stretched sphere",
     [] {
         return Stretched(WithNoise(JitteredOnSphere(Icosphere(3), 0.3f, 5u), 0.1f, 9u), 1, 0.5f,
                          2);
     }},
    {"creased cube with valence-3 bumps",
     [] { return WithCentroidSplits(CreasedCube(4), 0.2f, 0.3f, 4u); }},
    {"open grid (collar)", [] { return WithNoise(OpenGrid(9, 7), 0.2f, 2u); }},
    {"torus", [] { return Torus(24, 10, 1.0f, 0.3f); }},
    {"cone fan of 260 (one row too long)", [] { return ConeFan(260, 0.5f); }},
};

TEST(DiffusionRows, EveryRowIsTheBallOfThreeStepsAndItsBuffersFitIt) {
    for (const Surface& s : kSurfaces) {
        SCOPED_TRACE(s.name);
        loadAndPrepare(s.make());
        const DiffusionComponent& C = comp();
        std::vector<char> named(C.vertices.size(), 0);
        for (size_t v = 0; v < C.vertices.size(); ++v) {
            const DiffusionVertex& x = C.vertices[v];
            SCOPED_TRACE(testing::Message() << "vertex " << v);
            const std::vector<int> ball = ballOfThree(static_cast<int>(v));
            if (ball.size() > static_cast<size_t>(kMaxRow)) {
                // Too long to hold: no row, and the vertex is not free.
                EXPECT_EQ(x.rowLength, 0);
                EXPECT_TRUE(x.rowIndices.empty());
                EXPECT_TRUE(x.rowBlocks.empty());
                EXPECT_NE(x.role, kRoleFree);
                continue;
            }
            EXPECT_EQ(x.rowLength, static_cast<int>(ball.size()));
            EXPECT_EQ(x.sortedMark, x.rowLength);
            EXPECT_EQ(x.rowIndices, ball);
            ASSERT_EQ(x.rowBlocks.size(), 9 * ball.size());
            EXPECT_TRUE(std::all_of(x.rowBlocks.begin(), x.rowBlocks.end(),
                                    [](float b) { return b == 0.0f; }));
            EXPECT_TRUE(within(x.rowIndices.data(), C.rowIndexPool.data(),
                               sizeof(int) * C.rowIndexPool.size()));
            EXPECT_TRUE(within(x.rowBlocks.data(), C.rowBlockPool.data(),
                               sizeof(float) * C.rowBlockPool.size()));
            if (x.edgeValence > 1 && x.role == kRoleFree)
                for (int w : x.rowIndices) named[w] = 1;
        }
        // A weight buffer for exactly the vertices a free vertex's row names.
        for (size_t v = 0; v < C.vertices.size(); ++v) {
            const DiffusionVertex& y = C.vertices[v];
            EXPECT_EQ(y.weights.size(), named[v] ? 3 * static_cast<size_t>(y.edgeValence + 1) : 0u)
                << "vertex " << v;
        }
        for (int v : diffusionSurface.innerVertices) EXPECT_EQ(C.vertices[v].role, kRoleFree);
    }
}

// A copy of a prepared component reads its own pools: writing the copy
// leaves the original alone, and the copy outlives the surface it came from.
TEST(DiffusionRows, ACopiedComponentOwnsItsRowsBlocksAndWeights) {
    loadAndPrepare(WithNoise(Icosphere(2), 0.1f, 3u));
    DiffusionComponent copy = comp();
    DiffusionComponent assigned;
    assigned = comp();
    for (DiffusionComponent* c : {&copy, &assigned}) {
        ASSERT_EQ(c->vertices.size(), comp().vertices.size());
        for (size_t v = 0; v < c->vertices.size(); ++v) {
            DiffusionVertex& x = c->vertices[v];
            const DiffusionVertex& o = comp().vertices[v];
            EXPECT_EQ(x.rowIndices, std::vector<int>(o.rowIndices.begin(), o.rowIndices.end()));
            EXPECT_EQ(x.rowBlocks.size(), o.rowBlocks.size());
            EXPECT_EQ(x.weights.size(), o.weights.size());
            EXPECT_NE(x.rowIndices.data(), o.rowIndices.data());
            for (float& b : x.rowBlocks) b = 1.0f;
            for (float& w : x.weights) w = 2.0f;
        }
    }
    for (const DiffusionVertex& o : comp().vertices) {
        for (float b : o.rowBlocks) ASSERT_EQ(b, 0.0f);
        for (float w : o.weights) ASSERT_EQ(w, 0.0f);
    }
    const std::vector<int> row0(copy.vertices[0].rowIndices.begin(),
                                copy.vertices[0].rowIndices.end());
    ASSERT_EQ(load(Octahedron()), 1);  // the original's pools are released
    EXPECT_EQ(copy.vertices[0].rowIndices, row0);
    for (const DiffusionVertex& x : copy.vertices)
        for (float b : x.rowBlocks) ASSERT_EQ(b, 1.0f);
}

}  // namespace
}  // namespace diffusion_test
