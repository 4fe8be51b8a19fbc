// Whatever valid-looking mesh a client sends (non-manifold edges, duplicate
// and folded faces, coincident and collinear points, several components),
// upload, normals and sharp edges finish, leave a consistent state and no
// NaN. Random soups with their seeds printed.
#include <cmath>
#include <cstdint>

#include "surface/SharpEdges.h"
#include "surface/VertexNormals.h"
#include "tests/surface/SurfaceTestSupport.h"

using namespace orvex;

namespace {

using SurfaceRobustness = SurfaceTest;

struct Random {
    std::uint64_t state;
    explicit Random(std::uint64_t seed) : state(seed * 2862933555777941757ULL + 3037000493ULL) {}
    std::uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state >> 33);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
};

TestMesh RandomSoup(Random& rng) {
    TestMesh m;
    const int nverts = 4 + rng.below(60);
    // Coordinates on a coarse lattice, so that coincident and collinear points
    // (degenerate triangles) are common.
    for (int i = 0; i < 3 * nverts; ++i) m.points.push_back(static_cast<float>(rng.below(4)));
    const int ntri = 1 + rng.below(150);
    for (int t = 0; t < ntri; ++t) {
        int a = rng.below(nverts), b = rng.below(nverts), c = rng.below(nverts);
        while (b == a) b = rng.below(nverts);
        while (c == a || c == b) c = rng.below(nverts);
        m.faces.insert(m.faces.end(), {a, b, c});
    }
    return m;
}

bool FiniteNormals() {
    for (const VertexRecord& v : SurfaceState.vertex_records) {
        for (float c : v.normal)
            if (!std::isfinite(c)) return false;
    }
    for (int v = 0; v < SurfaceState.origin_vertex; ++v)
        for (float c : SplitNormalsOf(v))
            if (!std::isfinite(c)) return false;
    for (const TriangleRecord& t : SurfaceState.triangle_records)
        for (float c : t.normal)
            if (!std::isfinite(c)) return false;
    return true;
}

TEST_F(SurfaceRobustness, RandomSoupsNeverBreakTheState) {
    const std::uint64_t base = 977;
    for (std::uint64_t seed = base; seed < base + 300; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        Random rng(seed);
        const TestMesh soup = RandomSoup(rng);
        const std::string text = StdoutOf([&] {
            ASSERT_EQ(UploadTestMesh(soup, 3), 1);
            ComputeNormals(rng.below(3));
            MarkSharpEdges(static_cast<float>(rng.below(181)));
            ComputeNormals(rng.below(3));
            MarkSharpEdges(static_cast<float>(rng.below(181)));
        });
        ASSERT_EQ(SurfaceStateProblem(), "");
        ASSERT_TRUE(FiniteNormals());
        ASSERT_EQ(text.find("nan"), std::string::npos);
    }
    std::printf("random soups: seeds %llu .. %llu\n", static_cast<unsigned long long>(base),
                static_cast<unsigned long long>(base + 299));
}

}  // namespace
