// Mesh upload: normalisation, index shift, sorting and orientation, records,
// output points, and the refusals of bad input.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <utility>

#include "surface/SharpEdges.h"
#include "surface/VertexNormals.h"
#include "tests/surface/SurfaceTestSupport.h"

using namespace orvex;

namespace {

TestMesh Square() {
    TestMesh m;
    m.points = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    m.faces = {0, 1, 2, 2, 1, 3};
    return m;
}

std::multiset<std::set<int>> FaceSets(const std::vector<int>& corners, int shift = 0) {
    std::multiset<std::set<int>> sets;
    for (std::size_t f = 0; f < corners.size(); f += 3)
        sets.insert({corners[f] - shift, corners[f + 1] - shift, corners[f + 2] - shift});
    return sets;
}

// Signed volume of a closed surface over the uploaded records.
double SignedVolume() {
    double volume = 0.0;
    for (const TriangleRecord& t : SurfaceState.triangle_records) {
        const float* a = SurfaceState.vertex_records[t.v[0]].coord;
        const float* b = SurfaceState.vertex_records[t.v[1]].coord;
        const float* c = SurfaceState.vertex_records[t.v[2]].coord;
        volume += (double(a[0]) * (double(b[1]) * c[2] - double(b[2]) * c[1]) -
                   double(a[1]) * (double(b[0]) * c[2] - double(b[2]) * c[0]) +
                   double(a[2]) * (double(b[0]) * c[1] - double(b[1]) * c[0])) /
                  6.0;
    }
    return volume;
}

using SurfaceUpload = SurfaceTest;

TEST_F(SurfaceUpload, SquareOfTwoTrianglesIsNormalisedSortedAndOriented) {
    const TestMesh square = Square();
    std::string out;
    const std::string text = StdoutOf([&] { EXPECT_EQ(UploadTestMesh(square), 1); });
    EXPECT_EQ(SurfaceState.MeshState, 1);
    EXPECT_EQ(SurfaceState.origin_vertex, 4);
    EXPECT_EQ(SurfaceState.origin_tri, 2);
    EXPECT_EQ(SurfaceState.current_tri, 2);
    EXPECT_EQ(SurfaceState.normals_given, 0);
    const float expected[4][3] = {{-3, -3, 0}, {3, -3, 0}, {-3, 3, 0}, {3, 3, 0}};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(SurfaceState.vertex_records[i].coord[k], expected[i][k]);
    const std::vector<int> corners = UploadedCorners();
    EXPECT_EQ(corners, (std::vector<int>{0, 1, 2, 1, 3, 2}));
    EXPECT_NE(text.find("vert 0: facevalence = 1, edgevalence = 2\n"), std::string::npos);
    EXPECT_NE(text.find("vert 1: facevalence = 2, edgevalence = 3\n"), std::string::npos);
    EXPECT_NE(text.find("vert 3: facevalence = 1, edgevalence = 2\n"), std::string::npos);
    EXPECT_NE(text.find("number of component = 1\n"), std::string::npos);
    for (const TriangleRecord& t : SurfaceState.triangle_records)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(t.neighbour[k], -1);
    // Every corner on its vertex normal, with no table held.
    EXPECT_TRUE(SurfaceState.corner_normals.empty());
    for (const VertexRecord& v : SurfaceState.vertex_records) {
        EXPECT_EQ(v.normal[0], 0.0f);
        EXPECT_EQ(v.normal[1], 0.0f);
        EXPECT_EQ(v.normal[2], 0.0f);
    }
    EXPECT_EQ(SurfaceState.split_normals.sectorCount(), 0u);
    // The output geometry holds exactly the normalised points, as one object.
    const GeometryOutput* g = GetGeometryOutput();
    ASSERT_EQ(g->point_len, 12);
    EXPECT_EQ(g->vertex_len, 0);
    EXPECT_EQ(g->line_len, 0);
    EXPECT_EQ(g->object_count, 1);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(g->point_buf[3 * i + k], expected[i][k]);
}

// Any index offset gives the same records: one-based files, and offsets of
// 1000 and above (a fixed cap on the offset would leave every index out of range).
TEST_F(SurfaceUpload, IndexOffsetIsRemovedWhateverItIs) {
    ASSERT_EQ(UploadTestMesh(Icosphere(1)), 1);
    const std::vector<int> reference = UploadedCorners();
    for (int offset : {1, 7, 1000, 1001, 250000}) {
        SCOPED_TRACE(offset);
        ASSERT_EQ(UploadTestMesh(WithIndexOffset(Icosphere(1), offset)), 1);
        EXPECT_EQ(UploadedCorners(), reference);
    }
}

// The box starts from the first vertex: models far from the origin, or whose
// coordinates are all above 100000 or below -100000, are normalised correctly.
TEST_F(SurfaceUpload, FarFromOriginNormalisesLikeCentred) {
    const TestMesh grid = OpenGrid(4, 2);
    ASSERT_EQ(UploadTestMesh(grid), 1);
    const std::vector<VertexRecord> reference = SurfaceState.vertex_records;
    struct Case {
        float s, dx, dy, dz;
    };
    for (const Case c : {Case{1000.0f, 2.5e6f, 4.1e6f, 300.0f}, Case{0.5f, -5e5f, 0.0f, 0.0f},
                         Case{3.0f, 1.5e5f, 1.5e5f, 1.5e5f}, Case{10.0f, -2e5f, -3e5f, -1e5f}}) {
        SCOPED_TRACE(testing::Message() << "scale " << c.s << " shift " << c.dx);
        ASSERT_EQ(UploadTestMesh(Transformed(grid, c.s, c.dx, c.dy, c.dz)), 1);
        for (int i = 0; i < grid.nverts(); ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(SurfaceState.vertex_records[i].coord[k], reference[i].coord[k], 2e-3);
    }
    // The longest axis spans exactly [-3, 3]; the flat axis is 0.
    float lo = 1e9f, hi = -1e9f;
    for (const VertexRecord& v : reference) {
        lo = std::min(lo, v.coord[0]);
        hi = std::max(hi, v.coord[0]);
        EXPECT_EQ(v.coord[2], 0.0f);
        EXPECT_GE(v.coord[1], -1.5f);
        EXPECT_LE(v.coord[1], 1.5f);
    }
    EXPECT_EQ(lo, -3.0f);
    EXPECT_EQ(hi, 3.0f);
}

TEST_F(SurfaceUpload, AllVerticesAtOnePointGoToTheOrigin) {
    TestMesh m;
    m.points = {5, 5, 5, 5, 5, 5, 5, 5, 5};
    m.faces = {0, 1, 2};
    ASSERT_EQ(UploadTestMesh(m), 1);
    for (const VertexRecord& v : SurfaceState.vertex_records)
        for (float c : v.coord) EXPECT_EQ(c, 0.0f);
}

TEST_F(SurfaceUpload, SortFaceIndicesGivesAscendingOrderForAllSixPermutations) {
    const int perms[6][3] = {{1, 2, 3}, {1, 3, 2}, {2, 1, 3}, {2, 3, 1}, {3, 1, 2}, {3, 2, 1}};
    for (const auto& p : perms) {
        int out[3];
        SortFaceIndices(out, p[0], p[1], p[2]);
        EXPECT_EQ(out[0], 1);
        EXPECT_EQ(out[1], 2);
        EXPECT_EQ(out[2], 3);
    }
}

TEST_F(SurfaceUpload, LoneDescendingFaceIsStoredAscending) {
    TestMesh m;
    m.points = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    m.faces = {2, 1, 0};
    ASSERT_EQ(UploadTestMesh(m), 1);
    EXPECT_EQ(UploadedCorners(), (std::vector<int>{0, 1, 2}));
}

// Orientation: every fixture, also with every second face reversed, comes out
// consistently oriented, with its faces (as vertex sets) unchanged, and the
// printed component count right.
struct OrientCase {
    const char* name;
    TestMesh (*make)();
    int components;
    bool closed;
};

void PrintTo(const OrientCase& c, std::ostream* os) { *os << c.name; }

class SurfaceOrientation : public SurfaceTest, public testing::WithParamInterface<OrientCase> {};

TEST_P(SurfaceOrientation, ComponentsAreConsistentlyOriented) {
    const OrientCase& c = GetParam();
    for (bool scrambled : {false, true}) {
        SCOPED_TRACE(scrambled ? "alternate faces reversed" : "as built");
        const TestMesh mesh = scrambled ? WithAlternateFacesReversed(c.make()) : c.make();
        const std::string text = StdoutOf([&] { ASSERT_EQ(UploadTestMesh(mesh), 1); });
        EXPECT_NE(text.find("number of component = " + std::to_string(c.components) + "\n"),
                  std::string::npos);
        const std::vector<int> corners = UploadedCorners();
        EXPECT_EQ(FaceSets(corners), FaceSets(mesh.faces));
        const EdgeCensus census = CensusOfEdges(corners);
        EXPECT_EQ(census.same_direction, 0);
        EXPECT_EQ(census.nonmanifold, 0);
        if (c.closed) {
            EXPECT_EQ(census.boundary, 0);
        }
        // Valence lines: one per vertex, matching an independent count.
        EXPECT_EQ(CountOf(text, "vert "), mesh.nverts());
        std::vector<int> fv(mesh.nverts(), 0);
        for (int f : mesh.faces) ++fv[f];
        for (int v = 0; v < mesh.nverts(); ++v)
            EXPECT_NE(text.find("vert " + std::to_string(v) +
                                ": facevalence = " + std::to_string(fv[v]) + ", "),
                      std::string::npos);
    }
}

TestMesh Ico2() { return Icosphere(2); }
TestMesh Cube2() { return CreasedCube(2); }
TestMesh Grid() { return OpenGrid(5, 3); }
TestMesh Torus8() { return Torus(12, 8, 2.0f, 0.7f); }
TestMesh TwoSeparateTriangles() {
    TestMesh m;
    m.points = {0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 5, 6, 5, 5, 5, 6, 5};
    m.faces = {0, 1, 2, 5, 4, 3};
    return m;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, SurfaceOrientation,
    testing::Values(OrientCase{"octahedron", Octahedron, 1, true},
                    OrientCase{"icosphere", Ico2, 1, true}, OrientCase{"cube", Cube2, 1, true},
                    OrientCase{"grid", Grid, 1, false}, OrientCase{"torus", Torus8, 1, true},
                    OrientCase{"two_octahedra", TwoOctahedra, 2, true},
                    OrientCase{"two_triangles", TwoSeparateTriangles, 2, false}),
    [](const testing::TestParamInfo<OrientCase>& info) { return std::string(info.param.name); });

// What the upload prints and stores, computed the plain way: corners sorted,
// every face's neighbour across an edge the smallest other face holding both
// ends (from a table of all faces per edge), faces reached breadth-first from
// the smallest unreached face and turned to run each shared edge against the
// face they were reached from.
struct ReferenceUpload {
    std::vector<int> corners;
    std::string text;
};

ReferenceUpload ReferenceOf(const TestMesh& mesh) {
    const int nv = mesh.nverts(), nt = mesh.ntri();
    const int shift = nt ? *std::min_element(mesh.faces.begin(), mesh.faces.end()) : 0;
    ReferenceUpload r;
    r.corners.resize(mesh.faces.size());
    std::map<std::pair<int, int>, std::vector<int>> faces_of_edge;  // ascending faces
    std::vector<int> fv(nv, 0);
    std::vector<std::set<int>> ring(nv);
    for (int t = 0; t < nt; ++t) {
        int* c = &r.corners[3 * t];
        for (int k = 0; k < 3; ++k) c[k] = mesh.faces[3 * t + k] - shift;
        std::sort(c, c + 3);
        for (int k = 0; k < 3; ++k) {
            ++fv[c[k]];
            faces_of_edge[{c[k], c[(k + 1) % 3]}].push_back(t);
            faces_of_edge[{c[(k + 1) % 3], c[k]}].push_back(t);
            ring[c[k]].insert(c[(k + 1) % 3]);
            ring[c[k]].insert(c[(k + 2) % 3]);
        }
    }
    for (int v = 0; v < nv; ++v)
        r.text += "vert " + std::to_string(v) + ": facevalence = " + std::to_string(fv[v]) +
                  ", edgevalence = " + std::to_string(ring[v].size()) + "\n";
    std::vector<bool> reached(nt, false);
    int components = 0;
    for (int f = 0; f < nt; ++f) {
        if (reached[f]) continue;
        ++components;
        reached[f] = true;
        std::vector<int> queue{f};
        for (std::size_t head = 0; head < queue.size(); ++head) {
            const int t = queue[head];
            for (int j = 0; j < 3; ++j) {
                const int a = r.corners[3 * t + (j + 1) % 3], b = r.corners[3 * t + (j + 2) % 3];
                int t2 = -1;
                for (int e : faces_of_edge[{a, b}])
                    if (e != t) {
                        t2 = e;
                        break;
                    }
                if (t2 == -1 || reached[t2]) continue;
                int* c = &r.corners[3 * t2];
                const int l = static_cast<int>(std::find(c, c + 3, a) - c);
                if (c[(l + 1) % 3] == b) std::swap(c[(l + 1) % 3], c[(l + 2) % 3]);
                reached[t2] = true;
                queue.push_back(t2);
            }
        }
    }
    r.text += "number of component = " + std::to_string(components) + "\n";
    return r;
}

// Soups of triangles on few vertices close together in index: edges of
// three, four and more faces, repeated faces, faces run both ways, isolated
// vertices, index offsets.
TEST_F(SurfaceUpload, NonManifoldSoupsAreOrientedAsTheReferenceDoes) {
    for (unsigned seed = 1; seed <= 60; ++seed) {
        std::mt19937 rng(seed);
        const int nv = 3 + static_cast<int>(rng() % (seed % 3 == 0 ? 2000 : 40));
        const int window = 3 + static_cast<int>(rng() % 6);
        const int offset = static_cast<int>(rng() % 7) - 3;
        TestMesh m;
        for (int i = 0; i < 3 * nv; ++i) m.points.push_back(static_cast<float>(rng() % 1000) / 7);
        const int nt = static_cast<int>(rng() % (3 * nv));
        for (int t = 0; t < nt; ++t) {
            const int base = static_cast<int>(rng() % nv);
            int c[3];
            for (int k = 0; k < 3; ++k) {
                bool again = true;
                while (again) {
                    c[k] = (base + static_cast<int>(rng() % window)) % nv;
                    again = (k > 0 && c[k] == c[0]) || (k > 1 && c[k] == c[1]);
                }
                m.faces.push_back(c[k] + offset);
            }
        }
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(nv) + " vertices, " +
                     std::to_string(nt) + " faces");
        const ReferenceUpload expected = ReferenceOf(m);
        const std::string text = StdoutOf([&] { ASSERT_EQ(UploadTestMesh(m), 1); });
        EXPECT_EQ(text, expected.text);
        EXPECT_EQ(UploadedCorners(), expected.corners);
    }
}

// Closed surfaces come out either all outward or all inward: the signed
// volume keeps its magnitude.
TEST_F(SurfaceUpload, ClosedSurfaceKeepsItsVolumeUpToSign) {
    ASSERT_EQ(UploadTestMesh(CreasedCube(3)), 1);
    // Cube [-1, 1]^3 normalised to [-3, 3]^3: volume 216.
    EXPECT_NEAR(std::fabs(SignedVolume()), 216.0, 1e-3);
    ASSERT_EQ(UploadTestMesh(WithAlternateFacesReversed(CreasedCube(3))), 1);
    EXPECT_NEAR(std::fabs(SignedVolume()), 216.0, 1e-3);
}

TEST_F(SurfaceUpload, RecordKindSixMarksNormalsGiven) {
    ASSERT_EQ(UploadTestMesh(Octahedron(), 6), 1);
    EXPECT_EQ(SurfaceState.normals_given, 1);
    ASSERT_EQ(UploadTestMesh(Octahedron(), 4), 1);
    EXPECT_EQ(SurfaceState.normals_given, 0);
}

// A howmany other than 3, 4, 6: the valence and component lines, then the
// howmany line; nothing is loaded and a previous surface stays as it was.
TEST_F(SurfaceUpload, InvalidRecordKindLoadsNothingAndKeepsThePreviousSurface) {
    std::string text = StdoutOf([&] { EXPECT_EQ(UploadTestMesh(Octahedron(), 5), 0); });
    EXPECT_EQ(CountOf(text, "vert "), 6);
    EXPECT_NE(text.find("number of component = 1\nhowmany = 5\n"), std::string::npos);
    EXPECT_EQ(SurfaceState.MeshState, 0);

    ASSERT_EQ(UploadTestMesh(CreasedCube(2)), 1);
    const std::vector<int> corners = UploadedCorners();
    const std::vector<VertexRecord> vertices = SurfaceState.vertex_records;
    for (int howmany : {0, 1, 2, 5, 7, -3}) {
        text = StdoutOf([&] {
            EXPECT_EQ(
                UploadMesh(0, howmany, Octahedron().points.data(), 6, Octahedron().faces.data(), 8),
                0);
        });
        EXPECT_NE(text.find("howmany = " + std::to_string(howmany) + "\n"), std::string::npos);
        EXPECT_EQ(SurfaceState.MeshState, 1);
        EXPECT_EQ(SurfaceState.origin_vertex, CreasedCube(2).nverts());
        EXPECT_EQ(UploadedCorners(), corners);
        for (std::size_t i = 0; i < vertices.size(); ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(SurfaceState.vertex_records[i].coord[k], vertices[i].coord[k]);
    }
}

// A surface with normals, adjacency and split normals: a kind of record that
// loads nothing keeps all of it; an accepted upload replaces all of it, and
// what follows is what the same steps give on a fresh state.
TEST_F(SurfaceUpload, ReplacingASurfaceWithNormalsLeavesNothingOfIt) {
    const TestMesh first = WithNoise(CreasedCube(4), 0.2f, 5u);
    const TestMesh second = WithNoise(Icosphere(2), 0.3f, 9u);
    auto prepare = [&](const TestMesh& mesh) {
        StdoutOf([&] {
            ASSERT_EQ(UploadTestMesh(mesh), 1);
            ComputeNormals(kNormalsLoopLimit);
            MarkSharpEdges(120.0f);
        });
    };
    prepare(first);
    ASSERT_GT(SurfaceState.split_normals.sectorCount(), 0u);
    const VertexLists rings = SurfaceState.vertex_rings;
    StdoutOf([&] { EXPECT_EQ(UploadTestMesh(second, 5), 0); });
    EXPECT_EQ(SurfaceState.MeshState, kMeshNormals);
    EXPECT_EQ(SurfaceState.vertex_rings, rings);
    EXPECT_GT(SurfaceState.split_normals.sectorCount(), 0u);
    EXPECT_EQ(SurfaceStateProblem(), "");

    StdoutOf([&] { ASSERT_EQ(UploadTestMesh(second), 1); });
    EXPECT_EQ(SurfaceState.MeshState, kMeshUploaded);
    EXPECT_EQ(SurfaceState.split_normals.sectorCount(), 0u);
    EXPECT_EQ(SurfaceStateProblem(), "");
    const std::string replaced = StdoutOf([&] { ComputeNormals(kNormalsLoopLimit); });
    const std::vector<VertexRecord> normals = SurfaceState.vertex_records;
    const VertexLists replaced_rings = SurfaceState.vertex_rings;
    const std::vector<int> corners = UploadedCorners();

    ClearSurfaceState();
    StdoutOf([&] { ASSERT_EQ(UploadTestMesh(second), 1); });
    EXPECT_EQ(StdoutOf([&] { ComputeNormals(kNormalsLoopLimit); }), replaced);
    EXPECT_EQ(SurfaceState.vertex_rings, replaced_rings);
    EXPECT_EQ(UploadedCorners(), corners);
    ASSERT_EQ(SurfaceState.vertex_records.size(), normals.size());
    for (std::size_t i = 0; i < normals.size(); ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(SurfaceState.vertex_records[i].normal[k], normals[i].normal[k]) << i;
}

// Bad input from a client: refused with a line, the previous surface and the
// output geometry untouched, and a good upload afterwards still works.
struct BadUpload {
    const char* name;
    void (*spoil)(TestMesh&, long long& points_len, int& nverts, long long& faces_len, int& ntri);
};

void PrintTo(const BadUpload& c, std::ostream* os) { *os << c.name; }

class SurfaceBadUpload : public SurfaceTest, public testing::WithParamInterface<BadUpload> {};

TEST_P(SurfaceBadUpload, IsRefusedAndChangesNothing) {
    ASSERT_EQ(UploadTestMesh(CreasedCube(2)), 1);
    const std::vector<int> corners = UploadedCorners();
    const std::vector<VertexRecord> vertices = SurfaceState.vertex_records;
    const int point_len_before = GetGeometryOutput()->point_len;

    TestMesh bad = Octahedron();
    long long points_len = static_cast<long long>(bad.points.size());
    long long faces_len = static_cast<long long>(bad.faces.size());
    int nverts = bad.nverts(), ntri = bad.ntri();
    GetParam().spoil(bad, points_len, nverts, faces_len, ntri);

    std::string text = StdoutOf([&] {
        EXPECT_EQ(CheckUploadInput(bad.points.data(), points_len, nverts, bad.faces.data(),
                                   faces_len, ntri),
                  0);
    });
    EXPECT_EQ(text.rfind("Upload refused: ", 0), 0u) << text;
    EXPECT_EQ(CountOf(text, "\n"), 1) << text;
    // UploadMesh refuses the same input on its own (arrays of exactly the counts).
    if (3LL * nverts <= points_len && 3LL * ntri <= faces_len) {
        text = StdoutOf([&] {
            EXPECT_EQ(UploadMesh(0, 3, bad.points.data(), nverts, bad.faces.data(), ntri), 0);
        });
        EXPECT_EQ(text.rfind("Upload refused: ", 0), 0u) << text;
    }
    EXPECT_EQ(SurfaceState.MeshState, 1);
    EXPECT_EQ(UploadedCorners(), corners);
    for (std::size_t i = 0; i < vertices.size(); ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(SurfaceState.vertex_records[i].coord[k], vertices[i].coord[k]);
    EXPECT_EQ(GetGeometryOutput()->point_len, point_len_before);

    ASSERT_EQ(UploadTestMesh(Octahedron()), 1);
    EXPECT_EQ(SurfaceState.origin_vertex, 6);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SurfaceBadUpload,
    testing::Values(
        BadUpload{"negative_vertex_count",
                  [](TestMesh&, long long&, int& nv, long long&, int&) { nv = -1; }},
        BadUpload{"negative_face_count",
                  [](TestMesh&, long long&, int&, long long&, int& nt) { nt = -4; }},
        BadUpload{"vertex_count_beyond_points",
                  [](TestMesh&, long long&, int& nv, long long&, int&) { nv = 7; }},
        BadUpload{"face_count_beyond_faces",
                  [](TestMesh&, long long&, int&, long long&, int& nt) { nt = 9; }},
        BadUpload{"huge_vertex_count",
                  [](TestMesh&, long long&, int& nv, long long&, int&) { nv = 2147483647; }},
        BadUpload{"no_vertices",
                  [](TestMesh&, long long&, int& nv, long long&, int& nt) { nv = 0, nt = 0; }},
        BadUpload{"index_above_range",
                  [](TestMesh& m, long long&, int&, long long&, int&) { m.faces[5] = 6; }},
        BadUpload{"index_range_after_shift",
                  // smallest index 1 is subtracted: 0..5 would become -1..4; 1..6 fits,
                  // but 1 and 7 leave 7 - 1 = 6 outside.
                  [](TestMesh& m, long long&, int&, long long&, int&) {
                      for (int& f : m.faces) f += 1;
                      m.faces[0] = 7;
                  }},
        BadUpload{"index_int_min", [](TestMesh& m, long long&, int&, long long&,
                                      int&) { m.faces[4] = std::numeric_limits<int>::min(); }},
        BadUpload{"repeated_vertex",
                  [](TestMesh& m, long long&, int&, long long&, int&) { m.faces[4] = m.faces[3]; }},
        BadUpload{"repeated_vertex_first_last", [](TestMesh& m, long long&, int&, long long&,
                                                   int&) { m.faces[23] = m.faces[21]; }},
        BadUpload{"nan_coordinate",
                  [](TestMesh& m, long long&, int&, long long&,
                     int&) { m.points[7] = std::numeric_limits<float>::quiet_NaN(); }},
        BadUpload{"infinite_coordinate",
                  [](TestMesh& m, long long&, int&, long long&,
                     int&) { m.points[17] = -std::numeric_limits<float>::infinity(); }}),
    [](const testing::TestParamInfo<BadUpload>& info) { return std::string(info.param.name); });

// A mesh without faces is a point cloud: it loads, and its points are output.
TEST_F(SurfaceUpload, PointsWithoutFacesLoad) {
    TestMesh m;
    m.points = {0, 0, 0, 2, 0, 0, 1, 1, 0};
    ASSERT_EQ(UploadTestMesh(m), 1);
    EXPECT_EQ(SurfaceState.origin_tri, 0);
    EXPECT_EQ(GetGeometryOutput()->point_len, 9);
}

// The received arrays may be freed while the upload runs: each is released
// once, faces before points, after its last read. Arrays spoiled at their
// release leave exactly what an upload keeping them leaves; a refused upload
// releases nothing.
TEST_F(SurfaceUpload, ReceivedArraysAreReleasedOnceAfterTheirLastRead) {
    const TestMesh meshes[] = {
        WithNoise(Torus(24, 10, 2.0f, 0.6f), 0.2f, 3),
        WithIndexOffset(WithFins(WithNoise(Icosphere(5), 0.2f, 5), 4), 1),
    };
    for (const TestMesh& mesh : meshes) {
        auto upload = [&](int howmany, std::vector<float>& points, std::vector<int>& faces,
                          const UploadRelease& release) {
            int result = 0;
            const std::string text = StdoutOf([&] {
                result = UploadReceivedMesh(howmany, points.data(), points.size(), mesh.nverts(),
                                            faces.data(), faces.size(), mesh.ntri(), release);
            });
            return std::make_pair(result, text);
        };
        std::vector<float> points = mesh.points;
        std::vector<int> faces = mesh.faces;
        const auto kept = upload(3, points, faces, {});
        ASSERT_EQ(kept.first, 1);
        const std::vector<int> corners = UploadedCorners();
        const std::vector<VertexRecord> vertices = SurfaceState.vertex_records;
        const GeometryOutput* g = GetGeometryOutput();
        const std::vector<float> output(g->point_buf, g->point_buf + g->point_len);

        std::string calls;
        UploadRelease release;
        release.faces = [&] {
            calls += 'f';
            std::fill(faces.begin(), faces.end(), std::numeric_limits<int>::min());
        };
        release.points = [&] {
            calls += 'p';
            std::fill(points.begin(), points.end(), std::numeric_limits<float>::quiet_NaN());
        };
        // Refused: a kind of record that loads nothing, and a count past the array.
        EXPECT_EQ(upload(5, points, faces, release).first, 0);
        EXPECT_EQ(UploadReceivedMesh(3, points.data(), points.size(), mesh.nverts() + 1,
                                     faces.data(), faces.size(), mesh.ntri(), release),
                  0);
        EXPECT_EQ(calls, "");

        const auto released = upload(3, points, faces, release);
        EXPECT_EQ(released, kept);
        EXPECT_EQ(calls, "fp");
        EXPECT_EQ(UploadedCorners(), corners);
        ASSERT_EQ(SurfaceState.vertex_records.size(), vertices.size());
        for (std::size_t i = 0; i < vertices.size(); ++i)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(SurfaceState.vertex_records[i].coord[k], vertices[i].coord[k]) << i;
        g = GetGeometryOutput();
        EXPECT_EQ(std::vector<float>(g->point_buf, g->point_buf + g->point_len), output);
        EXPECT_EQ(g->point_cap, std::max<int>(3000, g->point_len));
    }
}

// The points object an upload leaves is written from the vertex records when
// it is read. Replacing or clearing the records writes those points out
// first, so the output keeps every upload's own points.
TEST_F(SurfaceUpload, OutputPointsOutliveTheSurfaceTheyCameFrom) {
    const TestMesh first = WithNoise(Torus(12, 8, 2.0f, 0.6f), 0.2f, 7);
    const TestMesh second = WithNoise(Icosphere(2), 0.3f, 11);
    auto coords = [] {
        std::vector<float> c;
        for (const VertexRecord& v : SurfaceState.vertex_records)
            c.insert(c.end(), v.coord, v.coord + 3);
        return c;
    };
    auto output = [] {
        const GeometryOutput* g = nullptr;
        StdoutOf([&] { g = GetGeometryOutput(); });
        return std::vector<float>(g->point_buf, g->point_buf + g->point_len);
    };
    InitGeometryOutput();
    auto upload = [](const TestMesh& m) {
        return UploadMesh(0, 3, m.points.data(), m.nverts(), m.faces.data(), m.ntri());
    };
    int result = 0;
    StdoutOf([&] { result = upload(first); });
    ASSERT_EQ(result, 1);
    std::vector<float> expected = coords();
    StdoutOf([&] { result = upload(second); });
    ASSERT_EQ(result, 1);
    const std::vector<float> second_points = coords();
    expected.insert(expected.end(), second_points.begin(), second_points.end());
    ClearSurfaceState();
    EXPECT_EQ(output(), expected);
}

}  // namespace

namespace {

// The records' bytes, to compare bit for bit.
template <class Record>
std::vector<unsigned char> BytesOf(const std::vector<Record>& records) {
    const auto* p = reinterpret_cast<const unsigned char*>(records.data());
    return std::vector<unsigned char>(p, p + records.size() * sizeof(Record));
}

// Before a mesh is received the uploaded adjacency goes; what needs it next
// builds the same lists again, and the records do not change. Lists written
// by other means (as a decimation does) cannot be built again and stay.
TEST_F(SurfaceUpload, AdjacencyReleasedBeforeAnUploadIsBuiltAgainTheSame) {
    const TestMesh mesh =
        WithIndexOffset(WithFins(WithNoise(Torus(30, 12, 2.0f, 0.5f), 0.2f, 7), 3), 1);
    ASSERT_EQ(UploadTestMesh(mesh), 1);
    StdoutOf([] { ComputeNormals(1); });
    UseUploadedAdjacency();
    const std::vector<unsigned char> vertices = BytesOf(SurfaceState.vertex_records);
    const std::vector<unsigned char> triangles = BytesOf(SurfaceState.triangle_records);
    const std::vector<int> facevalence = SurfaceState.facevalence;
    const std::vector<int> edgevalence = SurfaceState.edgevalence;
    const VertexLists lists = SurfaceState.vertex_triangles;
    const VertexLists rings = SurfaceState.vertex_rings;

    ReleaseRebuildableAdjacency();
    EXPECT_TRUE(SurfaceState.facevalence.empty());
    EXPECT_TRUE(SurfaceState.edgevalence.empty());
    EXPECT_EQ(SurfaceState.vertex_triangles.size(), 0u);
    EXPECT_EQ(SurfaceState.vertex_rings.size(), 0u);
    EXPECT_EQ(SurfaceStateProblem(), "");
    UseUploadedAdjacency();
    EXPECT_EQ(BytesOf(SurfaceState.vertex_records), vertices);
    EXPECT_EQ(BytesOf(SurfaceState.triangle_records), triangles);
    EXPECT_EQ(SurfaceState.facevalence, facevalence);
    EXPECT_EQ(SurfaceState.edgevalence, edgevalence);
    EXPECT_TRUE(SurfaceState.vertex_triangles == lists);
    EXPECT_TRUE(SurfaceState.vertex_rings == rings);

    // Lists of the first half of the triangles, as a decimation leaves its own.
    SurfaceStateRecord& s = SurfaceState;
    BuildVertexAdjacency(s.triangle_records, s.origin_vertex, s.origin_tri / 2, s.vertex_triangles,
                         s.vertex_rings, s.facevalence, s.edgevalence);
    const std::vector<int> partial = s.facevalence;
    const VertexLists partialRings = s.vertex_rings;
    ReleaseRebuildableAdjacency();
    EXPECT_EQ(s.facevalence, partial);
    EXPECT_TRUE(s.vertex_rings == partialRings);
}

}  // namespace
