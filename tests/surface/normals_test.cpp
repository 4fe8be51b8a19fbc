// Vertex normals (three methods), adjacency and triangle neighbours.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "numeric/vector_geometry.h"
#include "surface/DiagnosticBuffer.h"
#include "surface/LorqDecimation.h"
#include "surface/SharpEdges.h"
#include "surface/TeldDecimation.h"
#include "surface/VertexNormals.h"
#include "tests/surface/SurfaceTestSupport.h"

using namespace orvex;

namespace {

using SurfaceNormals = SurfaceTest;

// Largest angle (degrees) between a vertex normal and the direction from the
// origin, after one global sign (the upload may orient a closed surface inward).
double WorstRadialError() {
    const auto& verts = SurfaceState.vertex_records;
    const float* n0 = verts[0].normal;
    const float* p0 = verts[0].coord;
    const float sign = n0[0] * p0[0] + n0[1] * p0[1] + n0[2] * p0[2] < 0 ? -1.0f : 1.0f;
    double worst = 0.0;
    for (const VertexRecord& v : verts) {
        const float n[3] = {sign * v.normal[0], sign * v.normal[1], sign * v.normal[2]};
        worst = std::max(worst, AngleDegrees(n, v.coord));
    }
    return worst;
}

bool AllUnit() {
    for (const VertexRecord& v : SurfaceState.vertex_records) {
        const double l =
            std::sqrt(double(v.normal[0]) * v.normal[0] + double(v.normal[1]) * v.normal[1] +
                      double(v.normal[2]) * v.normal[2]);
        if (!(std::fabs(l - 1.0) < 1e-5)) return false;
    }
    return true;
}

TEST_F(SurfaceNormals, RefusedBeforeAnyUpload) {
    for (int method : {0, 1, 2}) {
        const std::string text = StdoutOf([&] { ComputeNormals(method); });
        EXPECT_EQ(text, "No data is loaded, exit\n");
        EXPECT_EQ(SurfaceState.MeshState, 0);
    }
}

// The octahedron: face average and Loop limit give the exact radial normals;
// the least-squares fit has only 4 + 1 + 1 points and keeps the average.
TEST_F(SurfaceNormals, OctahedronIsRadialForEveryMethod) {
    ASSERT_EQ(UploadTestMesh(Octahedron()), 1);
    for (int method : {0, 1, 2}) {
        SCOPED_TRACE(method);
        const std::string text = StdoutOf([&] { ComputeNormals(method); });
        EXPECT_EQ(SurfaceState.MeshState, 2);
        EXPECT_TRUE(AllUnit());
        EXPECT_LT(WorstRadialError(), 1e-4);
        if (method == 2) {
            EXPECT_EQ(CountOf(text, "The number of fitting points < 10, -- 6\n"), 6);
            EXPECT_EQ(CountOf(text, "Least square Fit. info = 0\n"), 6);
            EXPECT_NE(text.find("vertex  5, Least square Fit. info = 0\n"), std::string::npos);
        } else {
            EXPECT_EQ(text, "");
        }
    }
}

// Normals of an irregular sphere mesh (icosphere vertices moved along the
// sphere at random) against the sphere's own normals: small, and smaller with
// every refinement, for all three methods. The quadric fit contains the
// sphere, so it is near exact.
class SphereNormals : public SurfaceTest, public testing::WithParamInterface<int> {};

TEST_P(SphereNormals, ErrorShrinksWithRefinement) {
    const int method = GetParam();
    const unsigned seed = 20261213u + static_cast<unsigned>(method);
    std::printf("jitter seed %u\n", seed);
    const double first_bound[] = {10.0, 10.0, 0.1};
    const double last_bound[] = {1.0, 1.5, 0.005};
    double previous = first_bound[method];
    for (int level = 2; level <= 5; ++level) {
        const TestMesh sphere = JitteredOnSphere(Icosphere(level), 0.3f, seed + level);
        ASSERT_EQ(UploadTestMesh(sphere), 1);
        const std::string text = StdoutOf([&] { ComputeNormals(method); });
        EXPECT_TRUE(AllUnit());
        const double error = WorstRadialError();
        std::printf("method %d level %d: worst normal error %.5f degrees\n", method, level, error);
        EXPECT_LT(error, level == 2 ? previous : previous * 0.8) << "level " << level;
        if (method == 2) {
            EXPECT_EQ(CountOf(text, "Least square Fit. info = 1\n"), sphere.nverts());
        } else {
            EXPECT_EQ(text, "");
        }
        previous = error;
    }
    EXPECT_LT(previous, last_bound[method]);
}

std::string MethodName(const testing::TestParamInfo<int>& info) {
    static const char* const kNames[] = {"FaceAverage", "LoopLimit", "LeastSquares"};
    return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(Methods, SphereNormals, testing::Values(0, 1, 2), MethodName);

// Adjacency against an independent count over the faces, and triangle
// neighbours against an edge map: every interior edge linked both ways,
// boundary edges -1.
struct AdjacencyCase {
    const char* name;
    TestMesh (*make)();
};

void PrintTo(const AdjacencyCase& c, std::ostream* os) { *os << c.name; }

class SurfaceAdjacency : public SurfaceTest, public testing::WithParamInterface<AdjacencyCase> {};

TEST_P(SurfaceAdjacency, MatchesIndependentCount) {
    ASSERT_EQ(UploadTestMesh(GetParam().make()), 1);
    StdoutOf([] { ComputeNormals(0); });
    UseUploadedAdjacency();
    const SurfaceStateRecord& s = SurfaceState;
    const int nv = s.origin_vertex, nt = s.origin_tri;
    std::vector<std::vector<int>> incident(nv);
    std::vector<std::set<int>> ring(nv);
    std::map<std::pair<int, int>, std::vector<int>> edge_faces;
    for (int t = 0; t < nt; ++t) {
        const int* v = s.triangle_records[t].v;
        for (int k = 0; k < 3; ++k) {
            incident[v[k]].push_back(t);
            ring[v[k]].insert(v[(k + 1) % 3]);
            ring[v[k]].insert(v[(k + 2) % 3]);
            const int a = v[(k + 1) % 3], b = v[(k + 2) % 3];
            edge_faces[{std::min(a, b), std::max(a, b)}].push_back(t);
        }
    }
    int boundary_vertices = 0;
    for (int v = 0; v < nv; ++v) {
        EXPECT_EQ(s.facevalence[v], static_cast<int>(incident[v].size()));
        EXPECT_EQ(std::vector<int>(s.vertex_triangles[v].begin(), s.vertex_triangles[v].end()),
                  incident[v]);
        EXPECT_EQ(s.edgevalence[v], static_cast<int>(ring[v].size()));
        EXPECT_EQ(std::set<int>(s.vertex_rings[v].begin(), s.vertex_rings[v].end()), ring[v]);
        if (s.edgevalence[v] != s.facevalence[v]) {
            EXPECT_EQ(s.edgevalence[v], s.facevalence[v] + 1);
            ++boundary_vertices;
        }
    }
    int links = 0;
    for (int t = 0; t < nt; ++t) {
        const TriangleRecord& r = s.triangle_records[t];
        for (int k = 0; k < 3; ++k) {
            const int a = r.v[(k + 1) % 3], b = r.v[(k + 2) % 3];
            const std::vector<int>& faces = edge_faces[{std::min(a, b), std::max(a, b)}];
            if (faces.size() == 1) {
                EXPECT_EQ(r.neighbour[k], -1);
                continue;
            }
            ASSERT_EQ(faces.size(), 2u);
            const int other = faces[0] == t ? faces[1] : faces[0];
            EXPECT_EQ(r.neighbour[k], other) << "triangle " << t << " slot " << k;
            // ... and the other triangle links back across the same edge.
            const TriangleRecord& o = s.triangle_records[other];
            int back = -1;
            for (int j = 0; j < 3; ++j)
                if (o.v[j] != a && o.v[j] != b) back = j;
            ASSERT_GE(back, 0);
            EXPECT_EQ(o.neighbour[back], t);
            ++links;
        }
    }
    EXPECT_GT(links, 0);
    if (std::string(GetParam().name) != "grid") {
        EXPECT_EQ(boundary_vertices, 0);
    }
}

TestMesh Ico2() { return Icosphere(2); }
TestMesh Cube2() { return CreasedCube(2); }
TestMesh Grid() { return OpenGrid(4, 3); }
TestMesh TorusMesh() { return Torus(10, 6, 2.0f, 0.5f); }

INSTANTIATE_TEST_SUITE_P(Fixtures, SurfaceAdjacency,
                         testing::Values(AdjacencyCase{"octahedron", Octahedron},
                                         AdjacencyCase{"icosphere", Ico2},
                                         AdjacencyCase{"cube", Cube2}, AdjacencyCase{"grid", Grid},
                                         AdjacencyCase{"torus", TorusMesh},
                                         AdjacencyCase{"two_octahedra", TwoOctahedra}),
                         [](const testing::TestParamInfo<AdjacencyCase>& info) {
                             return std::string(info.param.name);
                         });

// Triangle normals: unit, counter-clockwise (p0 - p2) x (p1 - p2); on a closed
// oriented surface all outward or all inward.
TEST_F(SurfaceNormals, TriangleNormalsAndCentroids) {
    ASSERT_EQ(UploadTestMesh(CreasedCube(2)), 1);
    StdoutOf([] { ComputeNormals(0); });
    int outward = 0;
    for (const TriangleRecord& t : SurfaceState.triangle_records) {
        const float* p0 = SurfaceState.vertex_records[t.v[0]].coord;
        const float* p1 = SurfaceState.vertex_records[t.v[1]].coord;
        const float* p2 = SurfaceState.vertex_records[t.v[2]].coord;
        float centroid[3];
        for (int k = 0; k < 3; ++k) centroid[k] = (p0[k] + p1[k] + p2[k]) / 3;
        // On the cube every face normal is an axis direction; the centroid's
        // largest coordinate tells which.
        int axis = 0;
        for (int k = 1; k < 3; ++k)
            if (std::fabs(centroid[k]) > std::fabs(centroid[axis])) axis = k;
        EXPECT_NEAR(std::fabs(t.normal[axis]), 1.0f, 1e-6);
        if (t.normal[axis] * centroid[axis] > 0) ++outward;
    }
    EXPECT_TRUE(outward == 0 || outward == SurfaceState.origin_tri) << outward;
}

// Loop gate: boundary vertices, more than 30 triangles, and two triangles
// print the valence line and keep the averaged normal.
TEST_F(SurfaceNormals, LoopGateKeepsAveragedNormal) {
    // A closed fan of 31 triangles around an apex, with a boundary rim.
    const TestMesh cone = ConeFan(31, 1);
    ASSERT_EQ(UploadTestMesh(cone), 1);
    StdoutOf([] { ComputeNormals(0); });
    std::vector<VertexRecord> averaged = SurfaceState.vertex_records;
    const std::string text = StdoutOf([] { ComputeNormals(1); });
    EXPECT_NE(text.find("facevalence[0]  = 31, edgevalence[0] = 31\n"), std::string::npos);
    // Every rim vertex is a boundary vertex (2 triangles, 3 neighbours).
    EXPECT_NE(text.find("facevalence[1]  = 2, edgevalence[1] = 3\n"), std::string::npos);
    EXPECT_EQ(CountOf(text, "facevalence["), 32);
    for (int v = 0; v < 32; ++v)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(SurfaceState.vertex_records[v].normal[k], averaged[v].normal[k]);
}

// Loop normals on fans of every shape, against the walk as defined: the ring
// starts at the first triangle's two other corners (in list order) and goes
// on, pass after pass over the list in order, through a triangle other than
// the last one taken that holds the current corner, until it comes back to
// the start or holds as many corners as the fan has triangles. Closed fans
// with their triangles in shuffled order and either orientation, and such
// fans with a triangle repeated, taken away, bent to a corner of its own or
// added towards one (a fin); two fans through the vertex, apart or through
// one corner; random triangles on a few corners (corners in one, three or
// more triangles).
TEST_F(SurfaceNormals, LoopNormalsFollowTheDefinedWalkOnFansOfEveryShape) {
    std::mt19937 random(41);
    auto uniform = [&](float lo, float hi) {
        return std::uniform_real_distribution<float>(lo, hi)(random);
    };
    TestMesh mesh;
    auto add_point = [&](float x, float y, float z) {
        mesh.points.insert(mesh.points.end(), {x, y, z});
        return mesh.nverts() - 1;
    };
    for (int cluster = 0; cluster < 600; ++cluster) {
        const float cx = 4.0f * static_cast<float>(cluster % 25);
        const float cy = 4.0f * static_cast<float>(cluster / 25);
        const int centre = add_point(cx, cy, uniform(-0.1f, 0.1f));
        const int m = 3 + static_cast<int>(random() % 8);
        std::vector<int> rim;
        for (int i = 0; i < m; ++i) {
            const float a = 6.2831853f * (static_cast<float>(i) + uniform(-0.3f, 0.3f)) / m;
            rim.push_back(add_point(cx + uniform(0.6f, 1.4f) * std::cos(a),
                                    cy + uniform(0.6f, 1.4f) * std::sin(a), uniform(-0.5f, 0.5f)));
        }
        std::vector<std::array<int, 2>> sides;
        const int shape = cluster % 7;
        if (shape == 5) {
            // Random triangles on the rim corners.
            const int n = 2 + static_cast<int>(random() % 9);
            for (int t = 0; t < n; ++t) {
                const int a = static_cast<int>(random() % m);
                int b = static_cast<int>(random() % (m - 1));
                if (b >= a) ++b;
                sides.push_back({rim[a], rim[b]});
            }
        } else {
            for (int i = 0; i < m; ++i) sides.push_back({rim[i], rim[(i + 1) % m]});
            if (shape == 1) sides.push_back(sides[random() % sides.size()]);
            if (shape == 2) sides.erase(sides.begin() + static_cast<long>(random() % sides.size()));
            if (shape == 3) sides[random() % sides.size()][1] = add_point(cx, cy + 2.0f, 0.3f);
            if (shape == 6)  // a fin: a rim corner in three triangles, a new one in one
                sides.push_back({rim[random() % rim.size()], add_point(cx, cy - 2.0f, 0.4f)});
            if (shape == 4) {
                // A second closed fan of three through the centre, every
                // other time through a rim corner too (a figure of eight).
                std::vector<int> more;
                for (int i = 0; i < 3; ++i)
                    more.push_back(add_point(cx + 1.5f, cy + 0.5f * i, uniform(0.5f, 1.0f)));
                if (cluster % 2) more[0] = rim[0];
                for (int i = 0; i < 3; ++i) sides.push_back({more[i], more[(i + 1) % 3]});
            }
        }
        std::shuffle(sides.begin(), sides.end(), random);
        for (auto& side : sides) {
            if (random() % 2) std::swap(side[0], side[1]);
            // The centre at any of the three corners.
            const int at = static_cast<int>(random() % 3);
            int corners[3] = {side[0], side[1], centre};
            std::rotate(corners, corners + (2 - at) % 3, corners + 3);
            mesh.faces.insert(mesh.faces.end(), corners, corners + 3);
        }
    }
    ASSERT_EQ(UploadTestMesh(mesh), 1);
    StdoutOf([] { ComputeNormals(kNormalsFaceAverage); });
    const std::vector<VertexRecord> averaged = SurfaceState.vertex_records;
    StdoutOf([] { ComputeNormals(kNormalsLoopLimit); });
    const SurfaceStateRecord& s = SurfaceState;
    std::vector<std::vector<int>> lists(static_cast<std::size_t>(s.origin_vertex));
    for (int t = 0; t < s.origin_tri; ++t)
        for (int v : s.triangle_records[t].v) lists[v].push_back(t);
    int walked = 0, closed = 0;
    for (int v = 0; v < s.origin_vertex; ++v) {
        const std::vector<int>& fan = lists[v];
        const int n = static_cast<int>(fan.size());
        float expected[3];
        std::memcpy(expected, averaged[v].normal, sizeof expected);
        std::vector<std::array<int, 2>> others;
        std::set<int> distinct;
        for (int t : fan) {
            const int* c = s.triangle_records[t].v;
            others.push_back({c[0] == v ? c[1] : c[0], c[2] == v ? c[1] : c[2]});
            distinct.insert(others.back().begin(), others.back().end());
        }
        if (n >= 3 && n <= 30 && static_cast<int>(distinct.size()) == n) {
            ++walked;
            const int start = others[0][0];
            int current = others[0][1], previous = fan[0];
            std::vector<int> ring = {start, current};
            for (int pass = 0; current != start && static_cast<int>(ring.size()) < n && pass < n;
                 ++pass)
                for (int i = 0; i < n; ++i) {
                    if (fan[i] == previous || (others[i][0] != current && others[i][1] != current))
                        continue;
                    current = others[i][0] == current ? others[i][1] : others[i][0];
                    if (current == start) continue;
                    previous = fan[i];
                    if (static_cast<int>(ring.size()) < n) ring.push_back(current);
                }
            std::map<int, int> uses;
            for (const auto& pair : others)
                for (int w : pair) ++uses[w];
            closed += std::all_of(uses.begin(), uses.end(),
                                  [](const std::pair<const int, int>& u) { return u.second == 2; });
            std::vector<float> points;
            for (int w : ring)
                points.insert(points.end(), s.vertex_records[w].coord,
                              s.vertex_records[w].coord + 3);
            float limit[3];
            if (LoopTangents(points.data(), static_cast<int>(ring.size()), limit)) {
                const float sign = Dot3(limit, expected) < 0.0f ? -1.0f : 1.0f;
                for (int k = 0; k < 3; ++k) expected[k] = sign * limit[k];
            }
        }
        ASSERT_EQ(std::memcmp(s.vertex_records[v].normal, expected, sizeof expected), 0)
            << "vertex " << v << " of " << n << " triangles";
    }
    // Fans walked, of which closed ones (every corner in two triangles).
    EXPECT_GT(walked, 300);
    EXPECT_GT(closed, 100);
    EXPECT_LT(closed, walked - 100);
}

// The valence line of a refused Loop vertex gives the length of its ring as
// the adjacency builds it (the distinct other corners, at most facevalence +
// 2), and every vertex with 3 .. 30 triangles whose ring is another length is
// refused: boundaries, fins, a bow-tie (two fans whose lengths agree),
// repeated faces, a twisted band and three triangles meeting only at one
// vertex.
TEST_F(SurfaceNormals, LoopValenceLinesGiveTheRingLength) {
    TestMesh star;  // vertex 0 in three triangles that share nothing else
    star.points = {0, 0, 0, 1, 0, 0, 1, 1, 0, -1, 0, 0, -1, 1, 0, 0, -1, 0, 1, -1, 0.5f};
    star.faces = {0, 1, 2, 0, 3, 4, 0, 5, 6};
    const TestMesh ball = WithNoise(Icosphere(2), 0.2f, 5u);
    const std::pair<const char*, TestMesh> cases[] = {
        {"grid", WithNoise(OpenGrid(7, 5), 0.2f, 3u)},
        {"fins", WithFins(ball, 12)},
        {"bow-tie", BowTie(ball, 4)},
        {"repeated faces", WithRepeatedFaces(ball, 9)},
        {"band", MoebiusBand(24, 3)},
        {"star", star},
    };
    int gated = 0;
    for (const auto& [name, mesh] : cases) {
        SCOPED_TRACE(name);
        ASSERT_EQ(UploadTestMesh(mesh), 1);
        const std::string text = StdoutOf([] { ComputeNormals(1); });
        std::map<int, std::pair<int, int>> printed;  // vertex -> (facevalence, edgevalence)
        for (std::size_t at = text.find("facevalence["); at != std::string::npos;
             at = text.find("facevalence[", at + 1)) {
            int v = -1, n = -1, w = -1, e = -1;
            ASSERT_EQ(std::sscanf(text.c_str() + at, "facevalence[%d]  = %d, edgevalence[%d] = %d",
                                  &v, &n, &w, &e),
                      4);
            EXPECT_EQ(v, w);
            printed[v] = {n, e};
        }
        UseUploadedRings();
        const SurfaceStateRecord& s = SurfaceState;
        for (int v = 0; v < s.origin_vertex; ++v) {
            const auto it = printed.find(v);
            if (it != printed.end()) {
                EXPECT_EQ(it->second, std::make_pair(s.facevalence[v], s.edgevalence[v]))
                    << "vertex " << v;
            } else if (s.facevalence[v] != 0) {
                EXPECT_EQ(s.facevalence[v], s.edgevalence[v]) << "vertex " << v;
            }
            if (s.facevalence[v] >= 3 && s.facevalence[v] <= 30 &&
                s.facevalence[v] != s.edgevalence[v])
                ++gated;
        }
    }
    EXPECT_GT(gated, 20);  // fans the gate must refuse for their ring alone
    // The star's centre: six distinct corners, of which the gate counts five.
    EXPECT_EQ(SurfaceState.edgevalence[0], 5);
}

// A pillow: two triangles over the same three vertices. Every vertex has two
// triangles whose normals cancel: the average has no direction and the Loop
// limit tangents are parallel. Nothing becomes NaN; the previous normal stays.
TEST_F(SurfaceNormals, FoldWithCancellingNormalsKeepsPreviousNormal) {
    TestMesh pillow;
    pillow.points = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    pillow.faces = {0, 1, 2, 0, 2, 1};
    ASSERT_EQ(UploadTestMesh(pillow), 1);
    for (int method : {0, 1, 2}) {
        const std::string text = StdoutOf([&] { ComputeNormals(method); });
        EXPECT_EQ(CountOf(text, "the length of the vector is zero\n"), 3);
        if (method == 1) {
            EXPECT_EQ(CountOf(text, "edgevalence["), 3);
            EXPECT_NE(text.find("facevalence[0]  = 2, edgevalence[0] = 2\n"), std::string::npos);
        }
        for (const VertexRecord& v : SurfaceState.vertex_records)
            for (float c : v.normal) EXPECT_EQ(c, 0.0f);
    }
}

TEST_F(SurfaceNormals, IsolatedVertexKeepsItsNormalAndHasEmptyLists) {
    TestMesh m = Octahedron();
    m.points.insert(m.points.end(), {0.2f, 0.1f, 0.0f});
    ASSERT_EQ(UploadTestMesh(m), 1);
    const std::string text = StdoutOf([] { ComputeNormals(1); });
    EXPECT_NE(text.find("The point 6 is a isolated point\n"), std::string::npos);
    UseUploadedAdjacency();
    EXPECT_EQ(SurfaceState.facevalence[6], 0);
    EXPECT_TRUE(SurfaceState.vertex_triangles[6].empty());
    EXPECT_TRUE(SurfaceState.vertex_rings[6].empty());
    for (float c : SurfaceState.vertex_records[6].normal) EXPECT_EQ(c, 0.0f);
}

TEST_F(SurfaceNormals, LoopTangentsOfSquareRingAndOfTwoPoints) {
    // Valence 4, theta = pi/2: t1 = P3 - P1, t2 = P2 - P0.
    const float ring[12] = {1, 0, 0, 0, 1, 0, -1, 0, 0, 0, -1, 0};
    float n[3] = {9, 9, 9};
    ASSERT_EQ(LoopTangents(ring, 4, n), 1);
    EXPECT_NEAR(std::fabs(n[2]), 1.0f, 1e-6);
    EXPECT_NEAR(n[0], 0.0f, 1e-6);
    const float two[6] = {1, 0, 0, -1, 0, 0};
    float untouched[3] = {7, 7, 7};
    EXPECT_EQ(LoopTangents(two, 2, untouched), 0);
    EXPECT_EQ(untouched[0], 7.0f);
}

// The quadric fit directly: points of a sphere of radius 3 around its top.
struct SphereCap {
    float centre[3] = {0, 0, 3};
    float ring1[18], ring2[36];
    SphereCap() {
        for (int i = 0; i < 6; ++i) Put(ring1 + 3 * i, 0.4, 2 * 3.14159265358979 * i / 6);
        for (int i = 0; i < 12; ++i) Put(ring2 + 3 * i, 0.8, 2 * 3.14159265358979 * i / 12 + 0.1);
    }
    static void Put(float* p, double polar, double azimuth) {
        p[0] = float(3 * std::sin(polar) * std::cos(azimuth));
        p[1] = float(3 * std::sin(polar) * std::sin(azimuth));
        p[2] = float(3 * std::cos(polar));
    }
};

TEST_F(SurfaceNormals, QuadricFitFindsSphereNormalAndCurvature) {
    SphereCap cap;
    float normal[3], second[6];
    DiagnosticBuffer out;
    ASSERT_EQ(
        FitQuadricAtVertex(cap.centre, cap.ring1, 6, cap.ring2, 12, normal, second, 0.01f, out), 1);
    EXPECT_NEAR(std::fabs(normal[2]), 1.0f, 1e-4);
    // f = s (x^2 + y^2 + z^2 + 6z) / 6-ish: equal second derivatives in x, y, z,
    // no mixed terms, relative to the gradient.
    EXPECT_NEAR(second[0] / second[3], 1.0f, 1e-2);
    EXPECT_NEAR(second[5] / second[0], 1.0f, 5e-2);
    EXPECT_NEAR(second[1] / second[0], 0.0f, 1e-2);
}

TEST_F(SurfaceNormals, QuadricFitGivesUpAfterItsIterationCap) {
    SphereCap cap;
    float normal[3] = {5, 5, 5}, second[6];
    std::string text = StdoutOf([&] {
        DiagnosticBuffer out;
        // A negative tolerance can never be met: without the cap this loops forever.
        EXPECT_EQ(
            FitQuadricAtVertex(cap.centre, cap.ring1, 6, cap.ring2, 12, normal, second, -1.0f, out),
            0);
    });
    EXPECT_NE(text.find("in " + std::to_string(kMaxQuadricIterations) + " iterations\n"),
              std::string::npos)
        << text;
}

TEST_F(SurfaceNormals, QuadricFitRefusesFewPointsAndDependentColumns) {
    SphereCap cap;
    float normal[3], second[6];
    std::string text = StdoutOf([&] {
        DiagnosticBuffer out;
        EXPECT_EQ(
            FitQuadricAtVertex(cap.centre, cap.ring1, 6, cap.ring2, 2, normal, second, 0.01f, out),
            0);
    });
    EXPECT_EQ(text, "The number of fitting points < 10, -- 9\n");
    // All points in the plane z = 3: every column with dz is zero.
    float flat1[18], flat2[36];
    for (int i = 0; i < 6; ++i)
        flat1[3 * i] = float(i % 3), flat1[3 * i + 1] = float(i / 3 + 1), flat1[3 * i + 2] = 3;
    for (int i = 0; i < 12; ++i)
        flat2[3 * i] = float(i % 4) - 2, flat2[3 * i + 1] = float(i / 4) - 2, flat2[3 * i + 2] = 3;
    text = StdoutOf([&] {
        DiagnosticBuffer out;
        EXPECT_EQ(FitQuadricAtVertex(cap.centre, flat1, 6, flat2, 12, normal, second, 0.01f, out),
                  0);
    });
    EXPECT_NE(
        text.find("fail:column-linear-dependent!\nThe fitting matrix is column linear dependent\n"),
        std::string::npos)
        << text;
}

// On a flat grid the quadric fit has dependent columns at every vertex and the
// vertices keep the averaged normal (0, 0, 1) up to sign.
TEST_F(SurfaceNormals, LeastSquaresOnFlatGridKeepsAveragedNormals) {
    ASSERT_EQ(UploadTestMesh(OpenGrid(5, 5)), 1);
    const std::string text = StdoutOf([] { ComputeNormals(2); });
    EXPECT_EQ(CountOf(text, "Least square Fit. info = 0\n"), 36);
    // The toolkit's own line comes in its place among the buffered ones.
    EXPECT_NE(text.find("vertex  6, Least square Fit. info = 0\n"
                        "fail:column-linear-dependent!\n"
                        "The fitting matrix is column linear dependent\n"
                        "vertex  7, Least square Fit. info = 0\n"),
              std::string::npos)
        << text;
    for (const VertexRecord& v : SurfaceState.vertex_records)
        EXPECT_NEAR(std::fabs(v.normal[2]), 1.0f, 1e-6);
}

// Given normals (record kind 6) are kept, and the triangle normals turn
// towards them.
TEST_F(SurfaceNormals, GivenNormalsAreKeptAndTriangleNormalsFollowThem) {
    ASSERT_EQ(UploadTestMesh(Octahedron(), 6), 1);
    for (VertexRecord& v : SurfaceState.vertex_records)
        for (int k = 0; k < 3; ++k) v.normal[k] = -v.coord[k] / 3.0f;  // inward
    const std::vector<VertexRecord> given = SurfaceState.vertex_records;
    StdoutOf([] { ComputeNormals(1); });
    for (std::size_t i = 0; i < given.size(); ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(SurfaceState.vertex_records[i].normal[k], given[i].normal[k]);
    for (const TriangleRecord& t : SurfaceState.triangle_records) {
        float centroid[3];
        UploadedCentroid(t, centroid);
        EXPECT_LT(t.normal[0] * centroid[0] + t.normal[1] * centroid[1] + t.normal[2] * centroid[2],
                  0);
    }
}

// After a decimation (MeshState 3) a normal estimation returns to the uploaded
// surface: MeshState 2, and current_tri counts the uploaded triangles again.
TEST_F(SurfaceNormals, FromDecimatedStateBackToUploadedSurface) {
    ASSERT_EQ(UploadTestMesh(Icosphere(1)), 1);
    StdoutOf([] { ComputeNormals(0); });
    SurfaceState.MeshState = 3;
    SurfaceState.current_tri = 10;
    SurfaceState.decim_triangles.assign(SurfaceState.triangle_records.begin(),
                                        SurfaceState.triangle_records.begin() + 10);
    StdoutOf([] { ComputeNormals(1); });
    EXPECT_EQ(SurfaceState.MeshState, 2);
    EXPECT_EQ(SurfaceState.current_tri, SurfaceState.origin_tri);
    EXPECT_LT(WorstRadialError(), 5.0);
}

// Repeated calls with any method leave the same adjacency and the last
// method's normals.
TEST_F(SurfaceNormals, RepeatedCallsRebuildTheSameAdjacency) {
    ASSERT_EQ(UploadTestMesh(CreasedCube(2)), 1);
    StdoutOf([] { ComputeNormals(2); });
    const auto rings = SurfaceState.vertex_rings;
    const auto incident = SurfaceState.vertex_triangles;
    std::vector<TriangleRecord> tris = SurfaceState.triangle_records;
    StdoutOf([] { ComputeNormals(1); });
    StdoutOf([] { ComputeNormals(0); });
    const std::vector<VertexRecord> averaged = SurfaceState.vertex_records;
    EXPECT_EQ(SurfaceState.vertex_rings, rings);
    EXPECT_EQ(SurfaceState.vertex_triangles, incident);
    for (std::size_t t = 0; t < tris.size(); ++t)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(SurfaceState.triangle_records[t].neighbour[k], tris[t].neighbour[k]);
    // A fresh upload and one averaging call give the same normals.
    ASSERT_EQ(UploadTestMesh(CreasedCube(2)), 1);
    StdoutOf([] { ComputeNormals(0); });
    for (std::size_t i = 0; i < averaged.size(); ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(SurfaceState.vertex_records[i].normal[k], averaged[i].normal[k]);
}

}  // namespace

namespace {

// A disk triangulated as one fan: its centre is in every triangle. Upload,
// adjacency, triangle neighbours and the sharp edges stay linear in the
// valence (a quadratic step would run for minutes at this size and hit the
// test timeout). The quadric fit's own work per vertex is bounded by its
// capped rings, so the two other methods show the point.
TEST_F(SurfaceNormals, VertexOfHugeValenceStaysLinear) {
    const int rim = 100000;
    const TestMesh disk = ConeFan(rim, 0.5f);
    std::string text = StdoutOf([&] { ASSERT_EQ(UploadTestMesh(disk), 1); });
    EXPECT_NE(text.find("vert 0: facevalence = 100000, edgevalence = 100000\n"), std::string::npos);
    for (int method : {0, 1}) {
        text = StdoutOf([&] { ComputeNormals(method); });
        UseUploadedAdjacency();
        EXPECT_EQ(SurfaceState.facevalence[0], rim);
        EXPECT_EQ(SurfaceState.edgevalence[0], rim);
        // The apex normal is the cone's axis.
        EXPECT_NEAR(std::fabs(SurfaceState.vertex_records[0].normal[2]), 1.0f, 1e-4);
    }
    // Rim triangles link to both fan neighbours.
    for (int t : {0, 1, rim / 2, rim - 1}) {
        int linked = 0;
        for (int n : SurfaceState.triangle_records[t].neighbour) linked += n >= 0;
        EXPECT_EQ(linked, 2) << "triangle " << t;
    }
    text = StdoutOf([] { MarkSharpEdges(100); });
    EXPECT_EQ(text.rfind("facevalence[0]  = 100000, edgevalence[0] = 100000\n", 0), 0u);
}

// Each normal method builds only the adjacency it reads; a stage after it
// that needs the whole adjacency builds the rest itself: the sharp edges and
// both decimations right after each method give what they give on the whole
// adjacency built beforehand.
TEST_F(SurfaceNormals, LaterStagesBuildTheAdjacencyTheyNeed) {
    const TestMesh mesh = WithFins(WithNoise(CreasedCube(4), 0.2f, 6u), 6);
    auto run = [&](int method, int stage, bool built_before) {
        ClearSurfaceState();
        std::string text = StdoutOf([&] {
            UploadTestMesh(mesh);
            ComputeNormals(method);
            if (built_before) UseUploadedAdjacency();
        });
        text += StdoutOf([&] {
            if (stage == 0) MarkSharpEdges(110.0f);
            if (stage == 1) RunLorqDecimation(2, 30.0f, 20.0f, 10.0f, 0, 0, 3, 0, 0);
            if (stage == 2) RunTeldDecimation(2, 0.05f, 0.1f, 30.0f, 0, 0);
        });
        EXPECT_EQ(SurfaceStateProblem(), "");
        std::vector<int> result;
        for (int t = 0; t < SurfaceState.current_tri; ++t) {
            const TriangleSpan triangles = SurfaceState.MeshState == kMeshDecimated
                                               ? TriangleSpan(SurfaceState.decim_triangles)
                                               : UploadedTriangles();
            const TriangleRecord& r = triangles[t];
            result.insert(result.end(), r.v, r.v + 3);
            result.insert(result.end(), r.neighbour, r.neighbour + 3);
            for (int k = 0; k < 3; ++k) result.push_back(triangles.cornerNormal(t, k));
        }
        for (int v = 0; v < SurfaceState.origin_vertex; ++v)
            result.push_back(SurfaceState.split_normals.count(v));
        return std::make_pair(text, result);
    };
    setenv("ORVEX_TELD_SEED", "3", 1);  // its visiting order is shuffled
    for (int method : {0, 1, 2})
        for (int stage : {0, 1, 2}) {
            SCOPED_TRACE("method " + std::to_string(method) + ", stage " + std::to_string(stage));
            const auto whole = run(method, stage, true);
            const auto built_later = run(method, stage, false);
            EXPECT_EQ(built_later.first, whole.first);
            EXPECT_EQ(built_later.second, whole.second);
        }
    unsetenv("ORVEX_TELD_SEED");
}

}  // namespace
