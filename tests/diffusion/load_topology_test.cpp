// Loading the diffusion surface: the shift and ordering of the input, the
// topology and boundary collar on named fixtures, the refusals of bad input
// (no surface is left behind), and structural invariants over generated
// surfaces.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <set>

#include "tests/diffusion/DiffusionTestSupport.h"

using namespace orvex;

using namespace diffusion_test;

namespace {

struct CountCase {
    const char* name;
    TestMesh mesh;
    int edges, artipts, artitri, artiedge;
    int faceValence, edgeValence;  // of every own vertex after the collar
    int8_t kind;                   // of every own vertex
};

TEST(DiffusionLoad, CountsOfNamedFixtures) {
    const CountCase cases[] = {
        {"tetrahedron", Tetrahedron(), 6, 0, 0, 0, 3, 3, kVertexInterior},
        {"single triangle", SingleTriangle(), 3, 3, 6, 9, 4, 4, kVertexBoundary},
        {"octahedron", Octahedron(), 12, 0, 0, 0, 4, 4, kVertexInterior},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        ASSERT_EQ(load(c.mesh, &out), 1) << out;
        const DiffusionComponent& C = comp();
        EXPECT_EQ(diffusionSurface.numComponents, 1);
        EXPECT_EQ(diffusionSurface.stage, kDiffusionLoaded);
        EXPECT_EQ(C.numbpts, c.mesh.nverts());
        EXPECT_EQ(C.numbtris, c.mesh.ntri());
        EXPECT_EQ(C.numbedges, c.edges);
        EXPECT_EQ(C.artipts, c.artipts);
        EXPECT_EQ(C.artitri, c.artitri);
        EXPECT_EQ(C.artiedge, c.artiedge);
        for (int v = 0; v < C.numbpts; ++v) {
            EXPECT_EQ(C.vertices[v].faceValence, c.faceValence) << v;
            EXPECT_EQ(C.vertices[v].edgeValence, c.edgeValence) << v;
            EXPECT_EQ(C.vertices[v].kind, c.kind) << v;
            EXPECT_EQ(static_cast<int>(C.vertices[v].edgeList.size()), c.edgeValence) << v;
        }
        for (int e = 0; e < C.numbedges; ++e) EXPECT_GE(C.edges[e].opposite1, 0) << e;
        EXPECT_EQ(firstBrokenInvariant(diffusionSurface), "");
        EXPECT_NE(out.find("This surface has 1 components\n"), std::string::npos) << out;
    }
}

TEST(DiffusionLoad, TetrahedronWarnsOfLowValences) {
    std::string out;
    ASSERT_EQ(load(Tetrahedron(), &out), 1);
    for (int v = 0; v < 4; ++v)
        EXPECT_NE(out.find("Warning:Edge valance is less than 4 at vertex " + std::to_string(v)),
                  std::string::npos);
    EXPECT_NE(out.find("edge_number = k = 6\n"), std::string::npos);
    EXPECT_NE(out.find("artitri, artipts, artiedge = 0, 0. 0\n"), std::string::npos);
}

TEST(DiffusionLoad, SingleTriangleCollarReflectsTheOppositeCorner) {
    std::string out;
    ASSERT_EQ(load(SingleTriangle(), &out), 1);
    const DiffusionComponent& C = comp();
    EXPECT_NE(out.find("Maxmal Valence = 4\n"), std::string::npos) << out;
    EXPECT_EQ(diffusionSurface.maxValence, 6);
    ASSERT_EQ(C.vertices.size(), 6u);
    for (int e = 0; e < 3; ++e) {
        const DiffusionEdge& E = C.edges[e];
        const int P = E.opposite1;
        ASSERT_GE(P, 3);
        const DiffusionVertex& p = C.vertices[P];
        EXPECT_EQ(p.kind, kVertexArtificial);
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(p.base[i], C.vertices[E.end0].base[i] + C.vertices[E.end1].base[i] -
                                           C.vertices[E.opposite0].base[i]);
        EXPECT_EQ(p.neighbourList.size(), 4u);
    }
}

TEST(DiffusionLoad, SquareCollarAndConsistentNormals) {
    // Both stored orders of the second triangle give normals on one side.
    for (const bool flip : {false, true}) {
        TestMesh m = Square();
        if (flip) std::swap(m.faces[4], m.faces[5]);
        ASSERT_EQ(load(m), 1);
        const DiffusionComponent& C = comp();
        EXPECT_EQ(C.artipts, 4);
        EXPECT_EQ(C.artitri, 8);
        EXPECT_EQ(C.artiedge, 12);
        EXPECT_NEAR(std::fabs(C.triangles[0].refNormal[2]), 1.0f, 1e-6);
        EXPECT_FLOAT_EQ(C.triangles[0].refNormal[2], C.triangles[1].refNormal[2]);
        // Every reflected triangle copies the normal of the triangle it mirrors.
        for (int t = C.numbtris; t < C.numbtris + C.artitri; ++t) {
            if (C.triangles[t].corners[1] >= C.numbpts) continue;  // fan-closing (u, A, M)
            EXPECT_FLOAT_EQ(C.triangles[t].refNormal[2], C.triangles[0].refNormal[2]) << t;
        }
        EXPECT_EQ(firstBrokenInvariant(diffusionSurface), "");
    }
}

TEST(DiffusionLoad, ShiftSortAndTranslation) {
    // One-based indices are shifted; corners are stored ascending.
    TestMesh m = WithIndexOffset(Tetrahedron(), 1);
    ASSERT_EQ(load(m), 1);
    EXPECT_EQ(comp().triangles[0].corners[0], 0);
    TestMesh t;
    t.points.assign(3 * 8, 0.0f);
    for (int i = 0; i < 8; ++i)
        t.points[3 * i] = static_cast<float>(i), t.points[3 * i + 1] = i * i;
    t.faces = {7, 3, 5};
    std::string out;
    ASSERT_EQ(load(t, &out), 1);
    EXPECT_EQ(comp().triangles[0].corners[0], 0);  // (7, 3, 5) -> (3, 5, 7) - 3
    EXPECT_EQ(comp().triangles[0].corners[1], 2);
    EXPECT_EQ(comp().triangles[0].corners[2], 4);
    EXPECT_NE(out.find("minindex = 3,"), std::string::npos);
    // The shift is capped at 1000.
    TestMesh big;
    big.points.assign(3 * 503, 0.0f);
    for (int i = 0; i < 503; ++i) big.points[3 * i] = i, big.points[3 * i + 1] = (i % 7) * 0.5f;
    big.faces = {1500, 1501, 1502};
    ASSERT_EQ(load(big, &out), 1) << out;
    EXPECT_EQ(comp().triangles[0].corners[0], 500);
    // A unit cube centred at (1, 1, 1) ends up centred at (-0.031, -0.212, -0.04).
    TestMesh cube = Transformed(CreasedCube(1), 0.5f, 1, 1, 1);
    ASSERT_EQ(load(cube), 1);
    float lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
    for (int v = 0; v < comp().numbpts; ++v)
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], vert(v).current[i]);
            hi[i] = std::max(hi[i], vert(v).current[i]);
            EXPECT_EQ(vert(v).current[i], vert(v).base[i]);
            EXPECT_EQ(vert(v).current[i], vert(v).reference[i]);
        }
    const float centre[3] = {-0.031f, -0.212f, -0.04f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR((lo[i] + hi[i]) / 2, centre[i], 1e-6);
        EXPECT_NEAR(hi[i] - lo[i], 1.0f, 1e-6);
    }
}

struct Refusal {
    const char* name;
    TestMesh mesh;
    const char* line;
};

TestMesh withPoint(TestMesh m, int v, int axis, float value) {
    m.points[3 * v + axis] = value;
    return m;
}
TestMesh withFaces(TestMesh m, std::vector<int> faces) {
    m.faces = std::move(faces);
    return m;
}

// A refused load leaves no surface behind: answering the previous one
// afterwards would pass it off as the refused mesh.
TEST(DiffusionLoad, BadInputIsRefusedAndLeavesNoSurface) {
    // Two fans of three triangles sharing only vertex 0 (a bow-tie vertex).
    TestMesh bowtie;
    bowtie.points = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, -1, 0, 0, -1, -1, 0, 0, -1, 0};
    bowtie.faces = {0, 1, 2, 0, 2, 3, 0, 4, 5, 0, 5, 6};
    // Three triangles on the edge (0, 1).
    TestMesh fin;
    fin.points = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1};
    fin.faces = {0, 1, 2, 0, 1, 3, 0, 1, 4};
    // Two closed fans around vertex 0: two octahedra sharing a vertex.
    TestMesh pinched = TwoOctahedra();
    for (int& f : pinched.faces)
        if (f == 6 + 1) f = 0;  // the second octahedron's (-1, 0, 0) becomes vertex 0
    // Two bow-ties, at vertices 7 and 0, the one at 7 listed first: the line
    // names the smallest such vertex whatever the triangle order.
    TestMesh twoBowties;
    twoBowties.points = bowtie.points;
    for (size_t i = 0; i < bowtie.points.size(); ++i)
        twoBowties.points.push_back(bowtie.points[i] + (i % 3 == 2 ? 3.0f : 0.0f));
    for (int f : bowtie.faces) twoBowties.faces.push_back(f + 7);
    for (int f : bowtie.faces) twoBowties.faces.push_back(f);
    const Refusal cases[] = {
        {"NaN coordinate", withPoint(Octahedron(), 2, 1, std::nanf("")),
         "diffusionMesh refused: vertex 2 has a non-finite coordinate\n"},
        {"infinite coordinate", withPoint(Octahedron(), 5, 0, INFINITY),
         "diffusionMesh refused: vertex 5 has a non-finite coordinate\n"},
        {"index past the points", withFaces(Octahedron(), {0, 1, 2, 0, 2, 6}),
         "diffusionMesh refused: triangle 1 uses vertex 6, outside 0 .. 5 after the shift by 0\n"},
        {"negative index", withFaces(Octahedron(), {0, 1, 2, -4, 2, 3}),
         "diffusionMesh refused: triangle 0 uses vertex 2, outside 0 .. 5 after the shift by -4\n"},
        {"repeated corner", withFaces(Octahedron(), {0, 1, 2, 3, 3, 4}),
         "diffusionMesh refused: triangle 1 repeats vertex 3\n"},
        {"edge with three triangles", fin,
         "diffusionMesh refused: the surface is not manifold at edge (0, 1), which 3 triangles "
         "share\n"},
        {"bow-tie of open fans", bowtie,
         "diffusionMesh refused: the surface is not manifold at vertex 0, whose triangles form "
         "more than one fan\n"},
        {"two closed fans", pinched,
         "diffusionMesh refused: the surface is not manifold at vertex 0, whose triangles form "
         "more than one fan\n"},
        {"two bow-ties, the larger listed first", twoBowties,
         "diffusionMesh refused: the surface is not manifold at vertex 0, whose triangles form "
         "more than one fan\n"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(load(Tetrahedron()), 1);
        perturbSurface(diffusionSurface, 0.1f);
        std::string out;
        EXPECT_EQ(load(c.mesh, &out), 0);
        EXPECT_EQ(out, c.line);
        EXPECT_EQ(diffusionSurface.stage, kDiffusionNothing);
        EXPECT_EQ(diffusionSurface.numComponents, 0);
        EXPECT_EQ(comp().numbpts, 0);
        EXPECT_TRUE(diffusionSurface.innerVertices.empty());
        EXPECT_EQ(firstBrokenInvariant(diffusionSurface), "");
        // The next operations answer nothing of the tetrahedron.
        MeshOutput* m = nullptr;
        printedBy([&] { m = diffusionInitialize(0.1f, 0, 0, 0); });
        EXPECT_TRUE(!m || m->numVertices == 0);
        releaseMeshOutput(m);
        out = printedBy([&] { m = diffusionDiscretize(1, 0, 0.01f, 1, 1, 0.0f); });
        EXPECT_TRUE(!m || m->numVertices == 0);
        EXPECT_NE(out.find("Privious Step is not done"), std::string::npos) << out;
        releaseMeshOutput(m);
    }
}

TEST(DiffusionLoad, ANewLoadEmptiesTheFreeVertexList) {
    ASSERT_EQ(load(Icosphere(1)), 1);
    perturbSurface(diffusionSurface, 0.0f);
    EXPECT_EQ(diffusionSurface.innerVertices.size(), 42u);
    ASSERT_EQ(load(Tetrahedron()), 1);
    EXPECT_TRUE(diffusionSurface.innerVertices.empty());
}

TEST(DiffusionLoad, IsolatedVertexIsKeptAndHeldFixed) {
    TestMesh m = Octahedron();
    m.points.insert(m.points.end(), {5, 5, 5});
    std::string out;
    ASSERT_EQ(load(m, &out), 1);
    EXPECT_NE(out.find("Vertex 6 is a isolated points\n"), std::string::npos);
    perturbSurface(diffusionSurface, 0.3f);
    EXPECT_EQ(diffusionSurface.innerVertices.size(), 6u);
    EXPECT_EQ(vert(6).role, kRoleFixed);
    EXPECT_EQ(vert(6).current[0], vert(6).base[0]);
}

// Structural invariants over generated surfaces, closed and open, regular and
// irregular, before and after a subdivision.
TEST(DiffusionLoad, InvariantsOverGeneratedSurfaces) {
    const unsigned seed = std::random_device{}();
    std::printf("seed %u\n", seed);
    std::mt19937 rng(seed);
    std::vector<std::pair<std::string, TestMesh>> meshes = {
        {"icosphere 2", Icosphere(2)},
        {"jittered sphere", JitteredOnSphere(Icosphere(2), 0.3f, rng())},
        {"torus", Torus(12, 8, 2.0f, 0.6f)},
        {"open grid", OpenGrid(5, 4)},
        {"reversed faces", WithAlternateFacesReversed(Icosphere(1))},
        {"cone fan", ConeFan(7, 0.5f)},
        {"creased cube", CreasedCube(3)},
        {"lat-long sphere", LatLongSphere(64, 10)},
    };
    // Random open patches: grids of random size with random heights.
    for (int r = 0; r < 4; ++r) {
        TestMesh g = OpenGrid(1 + rng() % 8, 1 + rng() % 8);
        for (size_t i = 2; i < g.points.size(); i += 3) g.points[i] = (rng() % 1000) / 2000.0f;
        meshes.push_back({"grid " + std::to_string(r), g});
    }
    for (auto& [name, mesh] : meshes) {
        SCOPED_TRACE(name);
        for (int round = 0; round < 2; ++round) {
            if (round == 0) {
                ASSERT_EQ(load(mesh), 1);
            } else {
                printedBy([] { subdivideSurface(diffusionSurface); });
            }
            const DiffusionComponent& C = comp();
            ASSERT_EQ(firstBrokenInvariant(diffusionSurface), "");
            int boundaryEdges = 0;
            std::set<std::pair<int, int>> seen;
            for (int e = 0; e < C.numbedges; ++e) {
                EXPECT_TRUE(seen.insert({C.edges[e].end0, C.edges[e].end1}).second);
                boundaryEdges += C.edges[e].opposite1 >= C.numbpts;
            }
            EXPECT_EQ(boundaryEdges, C.artipts);
            // The vertex sum of face valences counts every triangle three times.
            long faces = 0;
            for (int v = 0; v < C.numbpts; ++v) faces += C.vertices[v].faceValence;
            // Own triangles count three times, reflected ones twice, fan-closing ones once.
            EXPECT_EQ(faces, 3L * C.numbtris + C.artipts + C.artitri);
            // Rings of interior vertices are cycles of neighbours.
            for (int v = 0; v < C.numbpts; ++v) {
                int ring[kMaxRing];
                const int n = getRing(diffusionSurface, v, ring);
                if (!hasUsableRing(diffusionSurface, v)) {
                    EXPECT_EQ(n, 0);
                    continue;
                }
                ASSERT_EQ(n, C.vertices[v].edgeValence) << v;
                const auto& nl = C.vertices[v].neighbourList;
                for (int k = 0; k < n; ++k) {
                    const auto& ak = C.vertices[ring[k]].neighbourList;
                    EXPECT_NE(std::find(nl.begin(), nl.end(), ring[k]), nl.end());
                    EXPECT_NE(std::find(ak.begin(), ak.end(), ring[(k + 1) % n]), ak.end());
                }
            }
        }
    }
}

}  // namespace

namespace {

// `mesh` with its triangles listed in a shuffled order (fixed by seed), each
// with its corners turned: triangles then meet their neighbours both before
// and after them in the list.
TestMesh Shuffled(TestMesh mesh, unsigned seed) {
    std::vector<int> order(mesh.ntri());
    for (int t = 0; t < mesh.ntri(); ++t) order[t] = t;
    std::shuffle(order.begin(), order.end(), std::mt19937(seed));
    std::vector<int> faces;
    for (int t : order)
        for (int k = 0; k < 3; ++k) faces.push_back(mesh.faces[3 * t + (k + t) % 3]);
    mesh.faces = faces;
    return mesh;
}

// Every value the load and the perturbation leave in the component, bit for bit.
std::string stateOf(const DiffusionComponent& C) {
    std::string s;
    auto add = [&](const void* p, size_t n) { s.append(static_cast<const char*>(p), n); };
    for (const DiffusionVertex& v : C.vertices) {
        add(v.reference, 16), add(v.base, 16), add(v.normal, 16), add(v.current, 16);
        add(&v.faceValence, 8), add(&v.kind, 3);
        for (const PoolSpan<int>* l : {&v.triangleList, &v.edgeList, &v.neighbourList})
            s += std::to_string(l->size()) + ":", add(l->data(), 4 * l->size());
    }
    for (const DiffusionTriangle& t : C.triangles) add(&t, sizeof t);
    for (const DiffusionEdge& e : C.edges) add(&e, sizeof e);
    return s;
}

// The load's and perturbation's loops split into parts give what one loop
// gives, and the edges are numbered as defined: in order of the first
// triangle that holds them, within a triangle (c0, c1), (c1, c2), (c0, c2);
// every own vertex lists its triangles and its edges ascending.
TEST(DiffusionLoad, PartsLeaveTheOneLoopTopology) {
    const std::pair<const char*, TestMesh> meshes[] = {
        {"shuffled open grid", Shuffled(OpenGrid(9, 7), 5u)},
        {"shuffled jittered sphere", Shuffled(JitteredOnSphere(Icosphere(2), 0.3f, 3u), 9u)},
    };
    for (const auto& [name, mesh] : meshes) {
        std::string whole, wholeLog;
        for (int parts : {1, 3, 7}) {
            SCOPED_TRACE(std::string(name) + ", parts " + std::to_string(parts));
            ForcedParts() = parts;
            std::string log;
            ASSERT_EQ(load(mesh, &log), 1);
            const DiffusionComponent& C = comp();
            std::map<std::pair<int, int>, int> id;
            for (int t = 0; t < C.numbtris; ++t) {
                const int* c = C.triangles[t].corners;
                const int ends[3][3] = {{c[0], c[1], 2}, {c[1], c[2], 0}, {c[0], c[2], 1}};
                for (const auto& e : ends) {
                    const int next = static_cast<int>(id.size());
                    const int made = id.emplace(std::make_pair(e[0], e[1]), next).first->second;
                    EXPECT_EQ(C.triangles[t].edgeIds[e[2]], made) << t;
                }
            }
            ASSERT_EQ(C.numbedges, static_cast<int>(id.size()));
            for (const auto& [ends, e] : id) {
                EXPECT_EQ(C.edges[e].end0, ends.first) << e;
                EXPECT_EQ(C.edges[e].end1, ends.second) << e;
            }
            for (int v = 0; v < C.numbpts; ++v) {
                std::vector<int> tris, edges;
                for (int t = 0; t < C.numbtris + C.artitri; ++t)
                    for (int c : C.triangles[t].corners) tris.insert(tris.end(), c == v ? 1 : 0, t);
                for (int e = 0; e < C.numbedges + C.artiedge; ++e)
                    if (C.edges[e].end0 == v || C.edges[e].end1 == v) edges.push_back(e);
                EXPECT_EQ(C.vertices[v].triangleList, tris) << v;
                EXPECT_EQ(C.vertices[v].edgeList, edges) << v;
            }
            EXPECT_EQ(firstBrokenInvariant(diffusionSurface), "");
            log += printedBy([] { releaseMeshOutput(diffusionInitialize(0.3f, 0, 5, 0)); });
            if (parts == 1) {
                whole = stateOf(C), wholeLog = log;
                continue;
            }
            EXPECT_TRUE(stateOf(C) == whole);
            EXPECT_EQ(log, wholeLog);
        }
        ForcedParts() = 0;
    }
}

// The lists of every vertex from the triangles and edges alone: its
// triangles and its edges ascending (own ones, then the collar's; a collar
// point lists neither); its neighbours in order of discovery over its own
// triangles ascending, corners ascending, then what the collar adds in the
// order of its triangles: a reflected triangle (a, b, P) gives P the ends a
// and b and each end P, a closing triangle (u, A, M) gives A M and M A.
struct VertexLists {
    std::vector<int> triangles, edges, neighbours;
};

std::vector<VertexLists> listsFromItems(const DiffusionComponent& C) {
    std::vector<VertexLists> lists(C.vertices.size());
    auto meet = [&](int v, int w) {
        std::vector<int>& l = lists[v].neighbours;
        if (std::find(l.begin(), l.end(), w) == l.end()) l.push_back(w);
    };
    for (int t = 0; t < C.numbtris + C.artitri; ++t) {
        int c[3] = {C.triangles[t].corners[0], C.triangles[t].corners[1],
                    C.triangles[t].corners[2]};
        for (int v : c)
            if (v < C.numbpts) lists[v].triangles.push_back(t);
        if (t < C.numbtris) {
            std::sort(c, c + 3);
            for (int v : c)
                for (int w : c)
                    if (w != v) meet(v, w);
        } else if (c[1] < C.numbpts) {
            lists[c[2]].neighbours.push_back(c[0]);
            lists[c[2]].neighbours.push_back(c[1]);
            lists[c[0]].neighbours.push_back(c[2]);
            lists[c[1]].neighbours.push_back(c[2]);
        } else {
            lists[c[1]].neighbours.push_back(c[2]);
            lists[c[2]].neighbours.push_back(c[1]);
        }
    }
    for (int e = 0; e < C.numbedges + C.artiedge; ++e)
        for (int v : {C.edges[e].end0, C.edges[e].end1})
            if (v < C.numbpts) lists[v].edges.push_back(e);
    return lists;
}

// C's lists are those of listsFromItems, each inside C's own pool of its
// kind and no two sharing an entry.
void expectListsOf(const DiffusionComponent& C) {
    const std::vector<VertexLists> expected = listsFromItems(C);
    for (size_t v = 0; v < C.vertices.size(); ++v) {
        const DiffusionVertex& x = C.vertices[v];
        EXPECT_EQ(x.triangleList, expected[v].triangles) << "vertex " << v;
        EXPECT_EQ(x.edgeList, expected[v].edges) << "vertex " << v;
        EXPECT_EQ(x.neighbourList, expected[v].neighbours) << "vertex " << v;
    }
    const std::pair<PoolSpan<int> DiffusionVertex::*, const ZeroedArray<int>*> kinds[] = {
        {&DiffusionVertex::triangleList, &C.triangleListPool},
        {&DiffusionVertex::edgeList, &C.edgeListPool},
        {&DiffusionVertex::neighbourList, &C.neighbourListPool},
    };
    for (const auto& [list, pool] : kinds) {
        std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>> taken;  // [begin, end) in pool
        for (const DiffusionVertex& x : C.vertices) {
            const PoolSpan<int>& l = x.*list;
            if (l.empty()) continue;
            const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(l.data());
            const std::uintptr_t from = reinterpret_cast<std::uintptr_t>(pool->data());
            ASSERT_TRUE(at >= from && at + 4 * l.size() <= from + 4 * pool->size())
                << "a list outside its component's pool";
            taken.push_back({l.data() - pool->data(), l.data() - pool->data() + l.size()});
        }
        std::sort(taken.begin(), taken.end());
        for (size_t i = 1; i < taken.size(); ++i)
            EXPECT_LE(taken[i - 1].second, taken[i].first) << "two lists share an entry";
    }
}

// The lists are the ones their triangles and edges define, in their order,
// after a load, a subdivision and a copy of the component (which reads its
// own pools once the original is gone), whatever the parts of the loops:
// on open surfaces, whose collar adds to the lists, and on a closed one.
TEST(DiffusionLoad, ListsFollowTheTrianglesAndEdges) {
    const std::pair<const char*, TestMesh> meshes[] = {
        {"irregular open patch",
         Shuffled(WithCentroidSplits(WithNoise(OpenGrid(6, 5), 0.2f, 7u), 0.3f, 0.2f, 5u), 3u)},
        {"cone fan", Shuffled(ConeFan(7, 0.5f), 2u)},
        {"single triangle", SingleTriangle()},
        {"irregular sphere",
         Shuffled(WithCentroidSplits(JitteredOnSphere(Icosphere(1), 0.3f, 4u), 0.3f, 0.1f, 6u),
                  8u)},
    };
    for (const auto& [name, mesh] : meshes)
        for (int parts : {1, 7}) {
            SCOPED_TRACE(std::string(name) + ", parts " + std::to_string(parts));
            ForcedParts() = parts;
            ASSERT_EQ(load(mesh), 1);
            ASSERT_EQ(firstBrokenInvariant(diffusionSurface), "");
            expectListsOf(comp());
            printedBy([] { subdivideSurface(diffusionSurface); });
            ASSERT_EQ(firstBrokenInvariant(diffusionSurface), "");
            expectListsOf(comp());
            const DiffusionComponent copy = comp();
            DiffusionComponent assigned;
            assigned = comp();
            ASSERT_EQ(load(Octahedron()), 1);  // the original's pools are released
            expectListsOf(copy);
            expectListsOf(assigned);
            ForcedParts() = 0;
        }
}

// The refused item is the first bad one in input order, whichever part of a
// split loop meets it, and the line is the one-loop line.
TEST(DiffusionLoad, FirstBadItemIsRefusedInEveryPartCount) {
    const TestMesh sphere = Icosphere(2);  // 162 vertices, 320 triangles
    auto withTriangles = [&](std::vector<std::pair<int, std::array<int, 3>>> changes) {
        TestMesh m = sphere;
        for (const auto& [t, c] : changes)
            for (int k = 0; k < 3; ++k) m.faces[3 * t + k] = c[k];
        return m;
    };
    // A vertex far out, it and its neighbours all beyond the first of seven
    // parts: they move to infinity, the first of them is refused.
    auto firstOfFan = [&](int v) {
        int first = v;
        for (int t = 0; t < sphere.ntri(); ++t)
            for (int k = 0; k < 3; ++k)
                if (sphere.faces[3 * t + k] == v)
                    for (int j = 0; j < 3; ++j) first = std::min(first, sphere.faces[3 * t + j]);
        return first;
    };
    int farOut = sphere.nverts() - 1;
    while (firstOfFan(farOut) <= 40) --farOut;
    const int firstMoved = firstOfFan(farOut);
    TestMesh far = sphere;
    for (int k = 0; k < 3; ++k) far.points[3 * farOut + k] *= 1e35f;
    ASSERT_GT(firstMoved, 40);  // beyond the first of seven parts
    // Extra triangles over new points: one on an edge of the sphere makes it
    // shared by three, one at a vertex gives it a second fan. Each pair has
    // its later item listed first, both beyond the first of seven parts and
    // apart in three.
    auto withExtras = [&](std::vector<std::pair<int, int>> ends) {
        TestMesh m = sphere;
        for (const auto& [a, b] : ends) {
            const int p = m.nverts();
            for (int k = 0; k < 6; ++k) m.points.push_back(k == 0 ? 3.0f : 0.1f * k);
            m.faces.insert(m.faces.end(), {a, b < 0 ? p + 1 : b, p});
        }
        return m;
    };
    // A sphere edge (lo, hi) with lo at least `least`.
    auto edgeFrom = [&](int least) {
        for (int t = 0; t < sphere.ntri(); ++t)
            for (int k = 0; k < 3; ++k) {
                const int a = sphere.faces[3 * t + k], b = sphere.faces[3 * t + (k + 1) % 3];
                if (std::min(a, b) >= least) return std::make_pair(std::min(a, b), std::max(a, b));
            }
        return std::make_pair(-1, -1);
    };
    const std::pair<int, int> early = edgeFrom(60), late = edgeFrom(120);
    ASSERT_LT(early.first, 108);  // in the second of three parts
    const std::string crowded = "diffusionMesh refused: the surface is not manifold at edge (" +
                                std::to_string(early.first) + ", " + std::to_string(early.second) +
                                "), which 3 triangles share\n";
    const Refusal cases[] = {
        {"edges of three triangles in two parts, the later listed first", withExtras({late, early}),
         crowded.c_str()},
        {"vertices of two fans in two parts, the larger listed first",
         withExtras({{150, -1}, {60, -1}}),
         "diffusionMesh refused: the surface is not manifold at vertex 60, whose triangles form "
         "more than one fan\n"},
        {"repeat before an index past the points",
         withTriangles({{200, {5, 9, 5}}, {250, {3, 500, 4}}}),
         "diffusionMesh refused: triangle 200 repeats vertex 5\n"},
        {"index past the points before a repeat",
         withTriangles({{90, {3, 500, 4}}, {300, {5, 9, 5}}}),
         "diffusionMesh refused: triangle 90 uses vertex 500, outside 0 .. 161 after the shift "
         "by 0\n"},
        {"perturbation to infinity", far, ""},
    };
    for (const Refusal& c : cases) {
        for (int parts : {1, 3, 7}) {
            SCOPED_TRACE(std::string(c.name) + ", parts " + std::to_string(parts));
            ForcedParts() = parts;
            std::string out;
            if (*c.line) {
                EXPECT_EQ(load(c.mesh, &out), 0);
                EXPECT_EQ(out, c.line);
                continue;
            }
            ASSERT_EQ(load(c.mesh), 1);
            const MeshOutput* m = nullptr;
            out = printedBy([&] { m = diffusionInitialize(1e9f, 0, 0, 0); });
            EXPECT_EQ(m, nullptr);
            EXPECT_NE(out.find("initializeDiffusion refused: the perturbation by 1e+09 moves "
                               "vertex " +
                               std::to_string(firstMoved) + " to a non-finite position\n"),
                      std::string::npos)
                << out;
            EXPECT_TRUE(diffusionSurface.innerVertices.empty());
        }
    }
    ForcedParts() = 0;
}

}  // namespace
