// The vertex-removal engine on small meshes: loops, removals, refusals,
// creases, boundaries, long loops and the compaction. After every change the
// mesh is checked for consistent neighbour links.
#include <cmath>
#include <map>
#include <random>
#include <string>

#include "surface/decimation/SDecimMesh.h"
#include "tests/surface/DecimationTestSupport.h"

using namespace orvex;

namespace {

struct Engine {
    SDecimSurface surf;
    SDecimMeshPtr m;

    // `triangle_slots`: the slots made at the start (the surface's triangles
    // when 0); fewer make the engine grow them as triangles are added.
    explicit Engine(const TestMesh& mesh, int triangle_slots = 0) {
        m = SDecimMeshCreate(&surf);
        SDecimMeshInitAttributes(m.get(), 0, mesh.nverts(),
                                 triangle_slots > 0 ? triangle_slots : mesh.ntri());
        for (int v = 0; v < mesh.nverts(); ++v)
            SDecimMeshAddVertex(m.get(), mesh.points[3 * v], mesh.points[3 * v + 1],
                                mesh.points[3 * v + 2], nullptr);
        // Neighbour k across the edge corner k -> corner k+1: the triangle that
        // runs that edge the other way.
        std::map<std::pair<int, int>, int> by_edge;
        for (int t = 0; t < mesh.ntri(); ++t)
            for (int k = 0; k < 3; ++k)
                by_edge[{mesh.faces[3 * t + k], mesh.faces[3 * t + (k + 1) % 3]}] = t;
        for (int t = 0; t < mesh.ntri(); ++t) {
            int c[3], n[3];
            for (int k = 0; k < 3; ++k) {
                c[k] = mesh.faces[3 * t + k];
                const auto it = by_edge.find({mesh.faces[3 * t + (k + 1) % 3], c[k]});
                n[k] = it == by_edge.end() ? -1 : it->second;
            }
            SDecimMeshAddTriangle(m.get(), c, n, nullptr, nullptr);
        }
    }
    SDecimSurfaceData& data() { return *surf.data[0]; }
    const int* tri(int t) { return &data().triangle_array[static_cast<std::size_t>(t) * 6]; }
    bool live(int t) { return tri(t)[0] >= 0; }

    // "" when every live triangle's neighbours are live and run the shared edge
    // the other way with a link back.
    std::string problem() {
        for (int t = 0; t < data().ntri; ++t) {
            if (!live(t)) continue;
            for (int k = 0; k < 3; ++k) {
                const int n = tri(t)[3 + k];
                if (n < 0) continue;
                if (n >= data().ntri || !live(n))
                    return "triangle " + std::to_string(t) + " links a dead one";
                const int a = tri(t)[k], b = tri(t)[(k + 1) % 3];
                bool back = false;
                for (int j = 0; j < 3; ++j)
                    back =
                        back || (tri(n)[j] == b && tri(n)[(j + 1) % 3] == a && tri(n)[3 + j] == t);
                if (!back)
                    return "triangle " + std::to_string(t) + " edge " + std::to_string(k) +
                           " not linked back";
            }
        }
        return "";
    }
    std::vector<int> liveCorners() {
        std::vector<int> c;
        for (int t = 0; t < data().ntri; ++t)
            if (live(t)) c.insert(c.end(), tri(t), tri(t) + 3);
        return c;
    }
    int remove(int v, float tol, float aspect = 0.999f, float dihedral = -1.0f) {
        const float t[1] = {tol};
        return SDecimMeshRemoveVertex(m.get(), v, t, 1, aspect, dihedral);
    }
};

// An octahedron whose face (0, 2, 4) has an extra vertex 6 at its centre.
TestMesh OctahedronWithFaceCentre() {
    TestMesh m = Octahedron();
    const int a = m.faces[0], b = m.faces[1], c = m.faces[2];
    float centre[3];
    for (int k = 0; k < 3; ++k)
        centre[k] = (m.points[3 * a + k] + m.points[3 * b + k] + m.points[3 * c + k]) / 3;
    m.points.insert(m.points.end(), centre, centre + 3);
    m.faces.erase(m.faces.begin(), m.faces.begin() + 3);
    m.faces.insert(m.faces.end(), {a, b, 6, b, c, 6, c, a, 6});
    return m;
}

// A flat fan of n triangles around vertex 0 at the origin (open disc).
TestMesh FlatFan(int n, float bend = 0) {
    TestMesh m;
    m.points = {0, 0, 0};
    for (int i = 0; i < n; ++i) {
        const double a = 2 * 3.14159265358979323846 * i / n;
        m.points.insert(m.points.end(), {float(std::cos(a)), float(std::sin(a)),
                                         float(bend * std::cos(a) * std::cos(a))});
    }
    for (int i = 0; i < n; ++i) m.faces.insert(m.faces.end(), {0, 1 + i, 1 + (i + 1) % n});
    return m;
}

// The mesh and an octahedron beside it (not joined to it).
TestMesh WithFarOctahedron(TestMesh m) {
    const TestMesh o = Octahedron();
    const int offset = m.nverts();
    for (std::size_t i = 0; i < o.points.size(); ++i) m.points.push_back(o.points[i] + 10.0f);
    for (int v : o.faces) m.faces.push_back(v + offset);
    return m;
}

using VertexRemoval = testing::Test;

TEST_F(VertexRemoval, LoopOfThreeGivesBackTheOriginalFace) {
    const TestMesh mesh = OctahedronWithFaceCentre();
    Engine e(mesh);
    ASSERT_EQ(SDecimMeshGetLoop(e.m.get(), 6), kSDecimInterior);
    EXPECT_EQ(e.m->loop_size, 3);
    ASSERT_EQ(e.remove(6, 1.0f), 1);
    EXPECT_EQ(e.problem(), "");
    std::vector<int> corners = e.liveCorners();
    EXPECT_EQ(corners.size(), 24u);
    EXPECT_EQ(CensusOfEdges(corners).same_direction, 0);
    EXPECT_EQ(CensusOfEdges(corners).boundary, 0);
    EXPECT_EQ(e.m->free_verts, 6);
}

TEST_F(VertexRemoval, RefusedRemovalChangesNothing) {
    Engine e(Icosphere(1));
    const std::vector<int> before = e.data().triangle_array;
    const int tri_next = e.m->tri_next;
    // The sphere's vertices stand well off their neighbours' plane.
    for (int v = 0; v < e.data().nverts; ++v) EXPECT_EQ(e.remove(v, 0.001f), 0) << v;
    EXPECT_EQ(e.data().triangle_array, before);
    EXPECT_EQ(e.m->tri_next, tri_next);
    EXPECT_EQ(e.m->free_tris, -1);
    EXPECT_EQ(e.m->free_verts, -1);
}

TEST_F(VertexRemoval, FlatInteriorVertexIsRemovedAndTheBoundsStayNearZero) {
    Engine e(FlatFan(7));
    ASSERT_EQ(SDecimMeshGetLoop(e.m.get(), 0), kSDecimInterior);
    EXPECT_EQ(e.m->loop_size, 7);
    ASSERT_EQ(e.remove(0, 1e-4f), 1);
    EXPECT_EQ(e.problem(), "");
    const std::vector<int> corners = e.liveCorners();
    EXPECT_EQ(corners.size(), 3u * 5);
    EXPECT_EQ(CensusOfEdges(corners).boundary, 7);
    EXPECT_EQ(CensusOfEdges(corners).same_direction, 0);
    for (int t = 0; t < e.data().ntri; ++t)
        if (e.live(t)) {
            EXPECT_LT(e.m->errors->bound0(t, 0), 1e-6f);
            EXPECT_LT(e.m->errors->bound1(t, 0), 1e-6f);
        }
}

TEST_F(VertexRemoval, LongLoopsGrowTheWorkArrays) {
    Engine e(FlatFan(150));
    EXPECT_EQ(e.m->work_cap, 80);
    ASSERT_EQ(SDecimMeshGetLoop(e.m.get(), 0), kSDecimInterior);
    EXPECT_EQ(e.m->loop_size, 150);
    EXPECT_GE(e.m->work_cap, 160);
    // The fill of a 150-gon has slivers thinner than the fan's: no aspect limit.
    ASSERT_EQ(e.remove(0, 1e-4f, 1.0f), 1);
    EXPECT_EQ(e.problem(), "");
    EXPECT_EQ(e.liveCorners().size(), 3u * 148);
}

TEST_F(VertexRemoval, LoopsOver200AreSkipped) {
    Engine e(FlatFan(230));
    testing::internal::CaptureStderr();
    EXPECT_EQ(SDecimMeshGetLoop(e.m.get(), 0), kSDecimSkip);
    // A closed fan is walked round first: that walk gives up first.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "detected infinite loop, abort vertex\n");
}

TEST_F(VertexRemoval, BoundaryVertices) {
    // A strip of two triangles: its four vertices are all on the boundary.
    TestMesh strip;
    strip.points = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    strip.faces = {0, 1, 2, 0, 2, 3};
    Engine e(strip);
    ASSERT_EQ(SDecimMeshGetLoop(e.m.get(), 1), kSDecimBoundary);
    EXPECT_EQ(e.m->loop_size, 2);
    testing::internal::CaptureStderr();
    EXPECT_EQ(e.remove(1, 1.0f), 0);  // a vertex of a single triangle
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Vertex 0 has two triangles: they become one.
    ASSERT_EQ(SDecimMeshGetLoop(e.m.get(), 0), kSDecimBoundary);
    EXPECT_EQ(e.m->loop_size, 3);
    ASSERT_EQ(e.remove(0, 1.0f), 1);
    EXPECT_EQ(e.problem(), "");
    EXPECT_EQ(e.liveCorners(), (std::vector<int>{1, 2, 3}));
}

TEST_F(VertexRemoval, UnusedVertexHasNoStartingPlace) {
    TestMesh m = OctahedronWithFaceCentre();
    m.points.insert(m.points.end(), {5, 5, 5});
    Engine e(m);
    testing::internal::CaptureStderr();
    EXPECT_EQ(e.remove(7, 1.0f), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "SDecimMeshGetLoop: couldn't find a starting place\n");
}

TEST_F(VertexRemoval, TwoSharpSpokesKeepTheCrease) {
    // A fan folded along the x axis: the spokes to (1, 0) and (-1, 0) are sharp.
    TestMesh m;
    m.points = {0, 0, 0};
    const int n = 8;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * 3.14159265358979323846 * i / n;
        m.points.insert(m.points.end(), {float(std::cos(a)), float(std::sin(a)),
                                         float(0.6 * std::fabs(std::sin(a)))});
    }
    for (int i = 0; i < n; ++i) m.faces.insert(m.faces.end(), {0, 1 + i, 1 + (i + 1) % n});
    Engine e(m);
    ASSERT_EQ(e.remove(0, 1.0f, 0.9999f, 0.9f), 1);
    EXPECT_EQ(e.problem(), "");
    // The crease from vertex 1 (at (1, 0)) to vertex 5 (at (-1, 0)) is an edge.
    const std::vector<int> c = e.liveCorners();
    bool crease = false;
    for (std::size_t i = 0; i < c.size(); i += 3)
        for (int k = 0; k < 3; ++k) {
            const int a = c[i + static_cast<std::size_t>(k)],
                      b = c[i + static_cast<std::size_t>((k + 1) % 3)];
            crease = crease || (std::min(a, b) == 1 && std::max(a, b) == 5);
        }
    EXPECT_TRUE(crease);
}

TEST_F(VertexRemoval, ThreeSharpSpokesAreRefusedWithTheirDiagnostic) {
    Engine e(CreasedCube(1));
    // Cube corner (-1, -1, -1) is vertex 0 of the fixture's first face grid.
    int corner = -1;
    for (int v = 0; v < e.data().nverts; ++v) {
        const double* p = &e.data().vertex_array[static_cast<std::size_t>(v) * 3];
        if (p[0] == -1 && p[1] == -1 && p[2] == -1) corner = v;
    }
    ASSERT_GE(corner, 0);
    const std::string text =
        StdoutOf([&] { EXPECT_EQ(e.remove(corner, 10.0f, 0.9999f, 0.5f), 0); });
    ASSERT_EQ(SDecimMeshGetLoop(e.m.get(), corner), kSDecimInterior);
    const int size = e.m->loop_size;
    EXPECT_EQ(text.rfind("3 edges in loop, rejected\nvert: -1.000000 -1.000000 -1.000000\n", 0), 0u)
        << text;
    EXPECT_EQ(CountOf(text, "   "), size);
    // Without a data channel the value column shows 0.
    EXPECT_EQ(CountOf(text, " 0.000000)\n"), size);
}

TEST_F(VertexRemoval, DecimateAndCompactAClosedSurface) {
    setenv("ORVEX_TELD_SEED", "99", 1);
    const TestMesh sphere = Icosphere(3);
    Engine e(sphere);
    const float base[1] = {0.05f};
    std::string text = StdoutOf([&] { SDecimMeshDecimate(e.m.get(), base, 3, 0.97f, 0.5f); });
    unsetenv("ORVEX_TELD_SEED");
    EXPECT_EQ(CountOf(text, " are deleted\n"), 2);
    EXPECT_EQ(e.problem(), "");
    std::vector<int> removed;
    for (int v = e.m->free_verts; v >= 0;
         v = static_cast<int>(e.data().vertex_array[static_cast<std::size_t>(v) * 3]))
        removed.push_back(v);
    ASSERT_GT(removed.size(), 100u);
    const std::vector<int> before = e.liveCorners();
    std::vector<int> number(static_cast<std::size_t>(sphere.nverts()), 0);
    for (int v : removed) number[static_cast<std::size_t>(v)] = -1;
    int next = 0;
    for (int& n : number) n = n < 0 ? -1 : next++;
    text = StdoutOf([&] { SDecimMeshFinish(e.m.get()); });
    const SDecimSurfaceData& d = *e.surf.data[0];
    EXPECT_EQ(d.nverts, next);
    EXPECT_EQ(d.ntri, static_cast<int>(before.size() / 3));
    EXPECT_EQ(CountOf(text, "tri references deleted vert"), 0);
    // Kept vertices keep their order and positions; triangles are renumbered.
    for (int v = 0; v < sphere.nverts(); ++v)
        if (number[static_cast<std::size_t>(v)] >= 0) {
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(d.vertex_array[static_cast<std::size_t>(
                              number[static_cast<std::size_t>(v)] * 3 + c)],
                          sphere.points[static_cast<std::size_t>(3 * v + c)]);
        }
    std::vector<int> renumbered;
    for (int v : before) renumbered.push_back(number[static_cast<std::size_t>(v)]);
    std::vector<int> after(d.triangle_array.size() / 2);
    for (int t = 0; t < d.ntri; ++t)
        for (int k = 0; k < 3; ++k)
            after[static_cast<std::size_t>(3 * t + k)] =
                d.triangle_array[static_cast<std::size_t>(6 * t + k)];
    EXPECT_EQ(after, renumbered);
    ExpectClosedResult(sphere.faces, after);
    SDecimMeshFreeAttribute(e.m.get(), 0);
}

// The triangle slots grow in steps as the loading and the removals need them,
// moving when they outgrow their room: a run that starts with one slot and
// grows them all the way gives the same printed lines, compacted surface and
// bounds as one that starts with a slot per triangle.
TEST_F(VertexRemoval, GrowingTheTriangleSlotsChangesNoResult) {
    const TestMesh sphere = WithNoise(Icosphere(3), 0.2f, 5);
    struct Run {
        std::string text;
        std::vector<int> triangles;
        std::vector<double> vertices;
        std::vector<float> bounds;
    };
    const auto run = [&](int slots) {
        Engine e(sphere, slots);
        setenv("ORVEX_TELD_SEED", "7", 1);
        const float base[1] = {0.05f};
        Run r;
        r.text = StdoutOf([&] {
            SDecimMeshDecimate(e.m.get(), base, 3, 0.97f, 0.5f);
            SDecimMeshFinish(e.m.get());
        });
        unsetenv("ORVEX_TELD_SEED");
        const SDecimSurfaceData& d = e.data();
        r.triangles = d.triangle_array;
        r.vertices = d.vertex_array;
        const SDecimTriangleBounds& b = *e.m->set_errors[0];
        r.bounds.assign(b.values.begin(),
                        b.values.begin() + static_cast<std::ptrdiff_t>(b.at(d.ntri, 0)));
        SDecimMeshFreeAttribute(e.m.get(), 0);
        return r;
    };
    const Run sized = run(0);
    ASSERT_LT(sized.triangles.size(), 6u * static_cast<std::size_t>(sphere.ntri()) / 2);
    for (int slots : {1, 7, sphere.ntri() - 1}) {
        SCOPED_TRACE(slots);
        const Run grown = run(slots);
        EXPECT_EQ(grown.text, sized.text);
        EXPECT_EQ(grown.triangles, sized.triangles);
        EXPECT_EQ(grown.vertices, sized.vertices);
        EXPECT_EQ(grown.bounds, sized.bounds);
    }
}

// The edge test's batched fan walks answer exactly as one walk per pair, also
// where the walks cannot decide: links into deleted triangles or triangles
// without the vertex, links cut on one side only, a vertex's entry triangle
// gone, fans longer than a walk may go.
TEST_F(VertexRemoval, BatchedFanWalksAnswerAsOneWalkPerPair) {
    const unsigned seed = 20261214u;
    std::mt19937 rng(seed);
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const struct {
        const char* name;
        TestMesh mesh;
    } cases[] = {
        {"sphere", Icosphere(3)},
        {"open grid", OpenGrid(8, 6)},
        // Closed fans round vertex 0 one triangle either side of the longest
        // a walk follows, with vertices apart from them.
        {"fan of 201", WithFarOctahedron(ConeFan(201, 0.3f))},
        {"fan of 202", WithFarOctahedron(ConeFan(202, 0.3f))},
        {"torus", Torus(12, 6, 2.0f, 0.6f)},
    };
    // A far vertex put in one triangle of a closed fan in place of a rim
    // corner: the walk meets it once, wherever it lies round the fan.
    for (int i = 0; i < 8; ++i)
        for (int corner = 1; corner < 3; ++corner) {
            Engine e(WithFarOctahedron(ConeFan(8, 0.3f)));
            const int far = 9 + corner;
            e.data().triangle_array[static_cast<std::size_t>(6 * i + corner)] = far;
            ASSERT_EQ(SDecimVerticesJoined(e.m.get(), 0, far), 1);
            e.m->joined_pairs = {{0, far}};
            EXPECT_TRUE(SDecimAnyVerticesJoined(e.m.get())) << i << " " << corner;
        }
    int joined = 0, apart = 0, undecided = 0;
    for (const auto& c : cases) {
        for (int round = 0; round < 40; ++round) {
            Engine e(c.mesh);
            const int nv = c.mesh.nverts();
            // Removals first in half of the rounds, so that the walks meet a
            // changed mesh.
            if (round % 2)
                StdoutOf([&] {
                    for (int i = 0; i < nv / 4; ++i) e.remove(pick(nv), 0.5f, 0.9f, -1.0f);
                });
            std::vector<int>& tris = e.data().triangle_array;
            const int ntri = e.data().ntri;
            // Damage in a third of the rounds.
            const int damage = round % 3 == 0 ? 1 + pick(4) : 0;
            for (int d = 0; d < damage; ++d) {
                const int t = pick(ntri), k = pick(3);
                int& link = tris[static_cast<std::size_t>(6 * t + 3 + k)];
                switch (pick(6)) {
                    case 0: link = pick(ntri); break;
                    case 1: link = -1; break;
                    case 2:
                        // A link one way into the fan that the other way
                        // does not follow back.
                        if (link >= 0 && link < ntri)
                            link = tris[static_cast<std::size_t>(6 * link + 3 + pick(3))];
                        break;
                    case 3:
                        // A corner replaced: a vertex in one triangle of a fan.
                        tris[static_cast<std::size_t>(6 * t + k)] = pick(nv);
                        break;
                    case 4:
                        if (e.live(t)) SDecimMeshDeleteTriangle(e.m.get(), t);
                        break;
                    default:
                        e.m->vert_tri[static_cast<std::size_t>(pick(nv))] =
                            pick(2) ? -1 : pick(ntri);
                }
            }
            for (int set = 0; set < 60; ++set) {
                // Pairs around a few vertices: neighbours, second neighbours
                // and far vertices, some repeated; half the sets one pair (a
                // joined pair would hide how the others were answered).
                std::vector<std::pair<int, int>> pairs;
                const int n = pick(2) ? 1 : 2 + pick(7);
                for (int i = 0; i < n; ++i) {
                    const int a = !pairs.empty() && pick(3) == 0 ? pairs.back().first
                                  : pick(4) == 0                 ? 0
                                                                 : pick(nv);
                    int b = pick(nv);
                    const int t = e.m->vert_tri[static_cast<std::size_t>(a)];
                    if (t >= 0 && t < ntri && pick(2)) {
                        b = tris[static_cast<std::size_t>(6 * t + pick(3))];
                        const int o = tris[static_cast<std::size_t>(6 * t + 3 + pick(3))];
                        if (o >= 0 && o < ntri && pick(2))
                            b = tris[static_cast<std::size_t>(6 * o + pick(3))];
                    }
                    if (b < 0 || b >= nv || b == a) b = (a + 1) % nv;
                    pairs.emplace_back(a, b);
                }
                bool expected = false;
                for (const auto& [a, b] : pairs) {
                    const int r = SDecimVerticesJoined(e.m.get(), a, b);
                    joined += r == 1;
                    apart += r == 0;
                    undecided += r == -1;
                    expected = expected || r != 0;
                }
                e.m->joined_pairs = pairs;
                ASSERT_EQ(SDecimAnyVerticesJoined(e.m.get()), expected)
                    << c.name << " round " << round << " set " << set << " seed " << seed;
            }
        }
    }
    // Every outcome of a walk was met.
    EXPECT_GT(joined, 100);
    EXPECT_GT(apart, 100);
    EXPECT_GT(undecided, 100);
}

// A fill diagonal at a hub of more than 200 triangles: the hub's fan walk
// gives up, which counts as joined, so that fill is refused; the loop's other
// diagonal joins two small fans and is taken. Every split start is tried, so
// each diagonal comes first in turn.
TEST_F(VertexRemoval, DiagonalAtAHubPastTheWalkLimitIsRefused) {
    TestMesh m = FlatFan(230);
    // Rim vertex 1 made interior by an outer vertex: its loop is hub 0, rim
    // vertices 2 and 230 and the outer vertex, a convex kite.
    const int hub = 0, outer = 231;
    m.points.insert(m.points.end(), {1.5f, 0.0f, 0.0f});
    m.faces.insert(m.faces.end(), {2, 1, outer, 1, 230, outer});
    const int saved = SDecimSplitStart();
    int taken = 0;
    for (int start = 0; start < 4; ++start) {
        Engine e(m);
        SDecimSetSplitStart(start);
        taken += e.remove(1, 1.0f, 1.0f);
        EXPECT_EQ(e.problem(), "");
        const std::vector<int> c = e.liveCorners();
        for (std::size_t t = 0; t < c.size(); t += 3) {
            const auto has = [&](int u) { return c[t] == u || c[t + 1] == u || c[t + 2] == u; };
            EXPECT_FALSE(has(hub) && has(outer)) << "start " << start;
        }
    }
    SDecimSetSplitStart(saved);
    EXPECT_EQ(taken, 2);
}

// Every vertex's count of live triangles follows the removals and the slots
// they reuse, on noisy surfaces with and without a boundary.
TEST_F(VertexRemoval, FanCountsFollowEveryRemoval) {
    const TestMesh cases[] = {WithNoise(OpenGrid(14, 9), 0.2f, 3),
                              WithNoise(Torus(24, 12, 2.0f, 0.6f), 0.15f, 5)};
    for (const TestMesh& mesh : cases) {
        setenv("ORVEX_TELD_SEED", "7", 1);
        Engine e(mesh);
        const float base[1] = {0.3f};
        StdoutOf([&] { SDecimMeshDecimate(e.m.get(), base, 3, 0.97f, 0.5f); });
        unsetenv("ORVEX_TELD_SEED");
        ASSERT_GT(e.m->free_vert_count, mesh.nverts() / 4);
        std::vector<int> counted(static_cast<std::size_t>(mesh.nverts()), 0);
        for (int c : e.liveCorners()) ++counted[static_cast<std::size_t>(c)];
        for (int v = 0; v < mesh.nverts(); ++v)
            ASSERT_EQ(e.m->fan_count[static_cast<std::size_t>(v)],
                      counted[static_cast<std::size_t>(v)])
                << "vertex " << v << " of " << mesh.nverts();
    }
}

// The loop as collected by definition: from the vertex's entry triangle, walk
// along each triangle's link at v to the first triangle of the fan (round to
// the one before the entry where the fan closes), then collect the loop from
// there round the other way. The line it prints when it gives up, if any.
struct DefinedLoop {
    int code = kSDecimSkip;
    std::string line;
    std::vector<int> verts, tris, nbrs;
};

DefinedLoop LoopByDefinition(const SDecimMesh& m, int v) {
    const int* tri = m.mesh->triangle_array.data();
    const int ntri = m.mesh->ntri;
    const auto at = [tri](int f) { return tri + static_cast<std::size_t>(f) * 6; };
    const auto corner = [&](int f, int u) {
        for (int k = 0; k < 3; ++k)
            if (at(f)[k] == u) return k;
        return -1;
    };
    const auto live = [&](int f) { return f >= 0 && f < ntri && at(f)[0] >= 0; };
    DefinedLoop d;
    const int t = m.vert_tri[static_cast<std::size_t>(v)];
    if (t < 0) {
        d.line = "SDecimMeshGetLoop: couldn't find a starting place\n";
        return d;
    }
    int f = t;
    for (int steps = 0;;) {
        const int k = corner(f, v);
        if (k < 0) {
            d.line = "SDecimMeshGetLoop: next face not valid\n";
            return d;
        }
        const int next = at(f)[3 + k];
        if (next == -1 || next == t) break;
        if (!live(next)) {
            d.line = "SDecimMeshGetLoop: next face not valid\n";
            return d;
        }
        f = next;
        if (++steps > 200) {
            d.line = "detected infinite loop, abort vertex\n";
            return d;
        }
    }
    const int k = corner(f, v);
    d.verts = {at(f)[(k + 1) % 3], at(f)[(k + 2) % 3]};
    d.tris = {f};
    d.nbrs = {at(f)[3 + (k + 1) % 3]};
    int cur = at(f)[3 + (k + 2) % 3];
    while (cur != -1 && cur != f) {
        const int j = live(cur) ? corner(cur, d.verts.back()) : -1;
        if (j < 0) {
            d.line = "SDecimMeshGetLoop: next face not valid\n";
            return d;
        }
        d.tris.push_back(cur);
        d.nbrs.push_back(at(cur)[3 + j]);
        d.verts.push_back(at(cur)[(j + 1) % 3]);
        cur = at(cur)[3 + (j + 1) % 3];
        if (d.verts.size() > 200) {
            d.line = "Hmm. nv is 200\n";
            return d;
        }
    }
    d.code = cur == -1 ? kSDecimBoundary : kSDecimInterior;
    if (d.code == kSDecimInterior) d.verts.pop_back();  // the first one again
    return d;
}

// Every vertex's loop from every one of its triangles as the entry, on noisy
// closed and open surfaces, and on fans with one link turned elsewhere (to a
// far triangle, a neighbour, the triangle itself, none): the same loop, in
// the same order from the same start, or the same refusal and line.
TEST_F(VertexRemoval, LoopsAreCollectedAsDefinedFromEveryEntry) {
    const TestMesh meshes[] = {WithNoise(Icosphere(2), 0.2f, 11),
                               WithNoise(OpenGrid(5, 4), 0.2f, 13)};
    std::mt19937 rng(17);
    int compared = 0, skipped = 0;
    for (const TestMesh& mesh : meshes)
        for (int broken = 0; broken < 2; ++broken) {
            Engine e(mesh);
            SDecimMesh& m = *e.m;
            int* tri = m.mesh->triangle_array.data();
            const int ntri = m.mesh->ntri;
            if (broken)
                // A link per five triangles turned elsewhere.
                for (int i = 0; i < ntri / 5; ++i) {
                    const int t = static_cast<int>(rng() % static_cast<unsigned>(ntri));
                    int& link = tri[static_cast<std::size_t>(t) * 6 + 3 + rng() % 3];
                    const int pick = static_cast<int>(rng() % 4);
                    link = pick == 0   ? static_cast<int>(rng() % static_cast<unsigned>(ntri))
                           : pick == 1 ? tri[static_cast<std::size_t>(link < 0 ? t : link) * 6 + 3]
                           : pick == 2 ? t
                                       : -1;
                }
            for (int v = 0; v < mesh.nverts(); ++v)
                for (int t = 0; t < ntri; ++t) {
                    const int* c = &tri[static_cast<std::size_t>(t) * 6];
                    if (c[0] != v && c[1] != v && c[2] != v) continue;
                    m.vert_tri[static_cast<std::size_t>(v)] = t;
                    const DefinedLoop want = LoopByDefinition(m, v);
                    testing::internal::CaptureStderr();
                    const int code = SDecimMeshGetLoop(&m, v);
                    const std::string line = testing::internal::GetCapturedStderr();
                    ASSERT_EQ(code, want.code) << "vertex " << v << " entry " << t;
                    ASSERT_EQ(line, want.line) << "vertex " << v << " entry " << t;
                    if (code == kSDecimSkip) {
                        ++skipped;
                        continue;
                    }
                    ++compared;
                    const std::size_t size = static_cast<std::size_t>(m.loop_size);
                    ASSERT_EQ(size, want.verts.size());
                    EXPECT_EQ(std::vector<int>(m.loop_verts.begin(), m.loop_verts.begin() + size),
                              want.verts);
                    EXPECT_EQ(std::vector<int>(m.loop_tris.begin(),
                                               m.loop_tris.begin() + want.tris.size()),
                              want.tris);
                    EXPECT_EQ(std::vector<int>(m.loop_nbrs.begin(),
                                               m.loop_nbrs.begin() + want.nbrs.size()),
                              want.nbrs);
                }
        }
    EXPECT_GT(compared, 1000);
    EXPECT_GT(skipped, 100);
}

TEST_F(VertexRemoval, PassCountsBelowTwoPrintNoProgress) {
    for (int passes : {-1, 0, 1}) {
        Engine e(Icosphere(2));
        const float base[1] = {0.2f};
        const std::string text =
            StdoutOf([&] { SDecimMeshDecimate(e.m.get(), base, passes, 0.97f, 0.5f); });
        EXPECT_EQ(CountOf(text, " are deleted\n"), 0) << passes;
        if (passes <= 0) {
            EXPECT_EQ(e.m->free_verts, -1);
        }
    }
}

}  // namespace
