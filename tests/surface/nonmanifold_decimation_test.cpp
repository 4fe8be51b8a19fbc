// Both decimations on non-manifold uploads (repeated faces, fins, a bow-tie
// vertex, a Moebius band): they finish with a consistent state, keep every
// vertex whose neighbourhood is not one fan, and make nothing worse. Under the
// sanitizer build a walk into a deleted triangle fails here.
#include <map>

#include "tests/surface/DecimationProperty.h"

using namespace orvex;

namespace {

using NonManifoldDecimation = DecimationTest;

int LargestX(const TestMesh& m) {
    int best = 0;
    for (int v = 1; v < m.nverts(); ++v)
        if (m.points[static_cast<std::size_t>(3 * v)] >
            m.points[static_cast<std::size_t>(3 * best)])
            best = v;
    return best;
}

// Vertices no decimation may remove: the ends of edges with more than two
// triangles, corners of triangles listed twice, vertices whose triangles do
// not form one fan (their corner pairs, as a graph, are not one path or
// cycle), and for `oriented` ones also the ends of edges two triangles run the
// same way.
std::set<int> VerticesToKeep(const std::vector<int>& c, bool oriented) {
    std::set<int> keep;
    std::map<std::pair<int, int>, std::pair<int, int>> edges;
    std::map<std::array<int, 3>, int> faces;
    std::map<int, std::vector<std::pair<int, int>>> spokes;
    for (std::size_t i = 0; i < c.size(); i += 3) {
        std::array<int, 3> f = {c[i], c[i + 1], c[i + 2]};
        for (int k = 0; k < 3; ++k) {
            const int a = f[static_cast<std::size_t>(k)],
                      b = f[static_cast<std::size_t>((k + 1) % 3)];
            auto& e = edges[{std::min(a, b), std::max(a, b)}];
            (a < b ? e.first : e.second) += 1;
            spokes[a].push_back({b, f[static_cast<std::size_t>((k + 2) % 3)]});
        }
        std::sort(f.begin(), f.end());
        if (++faces[f] > 1) keep.insert(f.begin(), f.end());
    }
    for (const auto& [e, n] : edges)
        if (n.first + n.second > 2 || (oriented && (n.first > 1 || n.second > 1))) {
            keep.insert(e.first);
            keep.insert(e.second);
        }
    for (const auto& [v, list] : spokes) {
        // One fan: the spoke graph is connected.
        std::map<int, std::vector<int>> graph;
        for (const auto& [a, b] : list) {
            graph[a].push_back(b);
            graph[b].push_back(a);
        }
        std::set<int> seen = {graph.begin()->first};
        std::vector<int> todo = {graph.begin()->first};
        while (!todo.empty()) {
            const int x = todo.back();
            todo.pop_back();
            for (int y : graph[x])
                if (seen.insert(y).second) todo.push_back(y);
        }
        if (seen.size() != graph.size()) keep.insert(v);
    }
    return keep;
}

// Two cones on one rim of `rim` vertices: apex 0 on top, apex rim + 1 below,
// closed, outward winding. The top apex's triangles come first, so the
// non-manifold makers above put their faces and fins on its fan: a vertex of
// many triangles and edges, where the linking sorts them before grouping.
TestMesh Bicone(int rim) {
    TestMesh m = ConeFan(rim, 0.8f);
    m.points.insert(m.points.end(), {0.0f, 0.0f, -0.8f});
    for (int i = 0; i < rim; ++i)
        m.faces.insert(m.faces.end(), {rim + 1, 1 + (i + 1) % rim, 1 + i});
    return m;
}

// Both meshes as one, b's vertices after a's.
TestMesh Joined(TestMesh a, const TestMesh& b) {
    const int n = a.nverts();
    a.points.insert(a.points.end(), b.points.begin(), b.points.end());
    for (int f : b.faces) a.faces.push_back(f + n);
    return a;
}

struct Case {
    const char* name;
    TestMesh mesh;
};

std::vector<Case> Cases() {
    const TestMesh sphere = JitteredOnSphere(Icosphere(3), 0.3f, 21);
    return {
        {"repeated faces", WithRepeatedFaces(sphere, 40)},
        {"fins", WithFins(sphere, 30)},
        {"bow-tie", BowTie(sphere, LargestX(sphere))},
        {"repeated faces and fins", WithFins(WithRepeatedFaces(Torus(40, 12, 2.0f, 0.6f), 25), 25)},
        {"Moebius band", MoebiusBand(60, 4)},
        {"repeated faces and fins at a hub, beside a sphere",
         Joined(WithFins(WithRepeatedFaces(Bicone(40), 3), 3), sphere)},
    };
}

TEST_F(NonManifoldDecimation, BothDecimationsKeepTheVerticesOffOneFan) {
    unsigned seed = 500;
    for (const Case& c : Cases()) {
        PrepareSurface(c.mesh);
        const std::vector<int> input = UploadedCorners();
        const int nonmanifold = CensusOfEdges(input).nonmanifold;
        for (int method = 0; method < 2; ++method) {
            const bool teld = method == 1;
            const std::set<int> keep = VerticesToKeep(input, teld);
            if (teld) {  // Lorq ignores the winding, so a Moebius band is manifold to it
                ASSERT_FALSE(keep.empty()) << c.name;
            }
            for (int setting = 0; setting < 3; ++setting) {
                ++seed;
                SCOPED_TRACE(testing::Message()
                             << c.name << (teld ? ", Teld" : ", Lorq") << " setting " << setting
                             << ", ORVEX_TELD_SEED " << seed);
                int r = -1;
                if (teld) {
                    const TeldSetting t[] = {{5, 0.05f, 0.97f, 0.5f},
                                             {10, 0.6f, 0.999f, -0.5f},
                                             {3, 1.5f, 0.999f, -1.0f}};
                    setenv("ORVEX_TELD_SEED", std::to_string(seed).c_str(), 1);
                    StdoutOf([&] {
                        r = RunTeldDecimation(t[setting].passes, t[setting].err, t[setting].aspect,
                                              t[setting].dihedral, 1, 0);
                    });
                    unsetenv("ORVEX_TELD_SEED");
                } else {
                    const LorqSetting l[] = {
                        {20, 60, 20, 20, 3, 1}, {40, 90, 60, 2, 1, 0}, {30, 80, 50, 1, 2, 1}};
                    StdoutOf([&] {
                        r = RunLorqDecimation(l[setting].passes, l[setting].control,
                                              l[setting].variation, l[setting].inner, 1,
                                              l[setting].grouping, l[setting].reTriWays, 0, 0);
                    });
                }
                ASSERT_EQ(r, 1);
                ASSERT_EQ(SurfaceStateProblem(), "");
                const std::vector<int> result = DecimatedCorners();
                const std::set<int> used(result.begin(), result.end());
                EXPECT_LT(used.size(),
                          static_cast<std::size_t>(SurfaceState.origin_vertex) * 95 / 100);
                for (int v : keep) EXPECT_EQ(used.count(v), 1u) << "vertex " << v << " was removed";
                for (std::size_t i = 0; i < result.size(); i += 3)
                    EXPECT_TRUE(result[i] != result[i + 1] && result[i + 1] != result[i + 2] &&
                                result[i] != result[i + 2])
                        << "triangle " << i / 3;
                EXPECT_LE(CensusOfEdges(result).nonmanifold, nonmanifold);
            }
        }
    }
}

}  // namespace
