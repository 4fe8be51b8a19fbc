// The Teld decimation on meshes built in code, with a fixed visiting order.
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <ostream>

#include "surface/LorqDecimation.h"
#include "surface/TeldDecimation.h"
#include "surface/decimation/VertexRemoval.h"
#include "tests/surface/DecimationTestSupport.h"

using namespace orvex;

namespace {

class TeldDecimation : public DecimationTest {
protected:
    void SetUp() override {
        DecimationTest::SetUp();
        setenv("ORVEX_TELD_SEED", "20261213", 1);
    }
    void TearDown() override {
        unsetenv("ORVEX_TELD_SEED");
        DecimationTest::TearDown();
    }
};

int Teld(int passes, float err, float aspect, float dihedral, int showPoly = 0, int saveNorm = 0,
         std::string* printed = nullptr) {
    int r = -1;
    const std::string text =
        StdoutOf([&] { r = RunTeldDecimation(passes, err, aspect, dihedral, showPoly, saveNorm); });
    if (printed) *printed = text;
    return r;
}

int Lorq(int passes, float control, float variation, float inner) {
    int r = -1;
    StdoutOf([&] { r = RunLorqDecimation(passes, control, variation, inner, 0, 0, 3, 0, 0); });
    return r;
}

TEST_F(TeldDecimation, RefusedWithoutSurfaceOrNormals) {
    std::string text;
    EXPECT_EQ(Teld(5, 0.1f, 0.9f, 0.5f, 1, 0, &text), 0);
    EXPECT_EQ(text, "Data has not been loaded, exit\n");
    StdoutOf([] { UploadTestMesh(Octahedron()); });
    EXPECT_EQ(Teld(5, 0.1f, 0.9f, 0.5f, 1, 0, &text), 0);
    EXPECT_EQ(text, "Normals are not computed, exit\n");
    EXPECT_EQ(SurfaceState.MeshState, 1);
    EXPECT_TRUE(SurfaceState.decim_triangles.empty());
    EXPECT_FALSE(std::ifstream("tmp").good());
}

struct TeldCase {
    const char* name;
    TestMesh (*mesh)();
    int passes;
    float err;
};

// Test names show the case's name rather than its bytes.
void PrintTo(const TeldCase& c, std::ostream* os) { *os << c.name; }

TestMesh Sphere3() { return Icosphere(3); }
TestMesh Jittered() { return JitteredOnSphere(Icosphere(3), 0.3f, 11); }
TestMesh Ring() { return Torus(40, 16, 2.0f, 0.6f); }
TestMesh Cube() { return CreasedCube(5); }

class TeldClosed : public TeldDecimation, public testing::WithParamInterface<TeldCase> {};

TEST_P(TeldClosed, ClosedOrientedManifoldAndWithinTheTolerance) {
    const TeldCase& c = GetParam();
    PrepareSurface(c.mesh());
    const std::vector<int> input = UploadedCorners();
    ASSERT_EQ(Teld(c.passes, c.err, 0.97f, 0.5f), 1);
    EXPECT_EQ(SurfaceState.MeshState, 3);
    const std::vector<int> result = DecimatedCorners();
    ExpectClosedResult(input, result);
    // The kept vertices are uploaded vertices, listed in ascending order.
    const std::vector<int>& map = SurfaceState.decim_vertex_map;
    EXPECT_TRUE(std::is_sorted(map.begin(), map.end()));
    EXPECT_EQ(std::set<int>(result.begin(), result.end()), std::set<int>(map.begin(), map.end()));
    // Every uploaded vertex lies within the tolerance of the decimated surface.
    EXPECT_LE(MaxVertexDistanceTo(result), c.err * 1.001 + 1e-5);
    // Triangle records: unit normals along the corner order, no split normals.
    for (int t = 0; t < SurfaceState.current_tri; ++t) {
        const DecimatedTriangleRecord& r =
            SurfaceState.decim_triangles[static_cast<std::size_t>(t)];
        const auto n = Cross(Sub(Pos(r.v[1]), Pos(r.v[0])), Sub(Pos(r.v[2]), Pos(r.v[0])));
        const std::array<double, 3> stored = {r.normal[0], r.normal[1], r.normal[2]};
        EXPECT_NEAR(Dot(n, stored), std::sqrt(Dot(n, n)), 1e-4);
        EXPECT_EQ(r.corner_normal[0], -1);
        EXPECT_EQ(r.status, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Meshes, TeldClosed,
                         testing::Values(TeldCase{"sphere", Sphere3, 4, 0.05f},
                                         TeldCase{"sphere_coarse", Sphere3, 6, 0.2f},
                                         TeldCase{"jittered_sphere", Jittered, 5, 0.08f},
                                         TeldCase{"torus", Ring, 5, 0.05f},
                                         TeldCase{"creased_cube", Cube, 3, 0.01f}),
                         [](const testing::TestParamInfo<TeldCase>& i) {
                             return std::string(i.param.name);
                         });

TEST_F(TeldDecimation, CubeKeepsItsCornersAndFlatFaces) {
    PrepareSurface(CreasedCube(5), 0);
    ASSERT_EQ(Teld(4, 0.01f, 0.97f, 0.5f), 1);
    const std::vector<int> result = DecimatedCorners();
    const std::set<int> used(result.begin(), result.end());
    int corners = 0;
    for (int v = 0; v < SurfaceState.origin_vertex; ++v) {
        int on = 0;
        for (int k = 0; k < 3; ++k) on += std::fabs(std::fabs(Pos(v)[k]) - 3.0f) < 1e-5f;
        if (on == 3) {
            ++corners;
            EXPECT_EQ(used.count(v), 1u) << "corner " << v;
        }
    }
    EXPECT_EQ(corners, 8);
    EXPECT_LT(used.size(), static_cast<std::size_t>(SurfaceState.origin_vertex) / 2);
    for (std::size_t i = 0; i < result.size(); i += 3) {
        bool shared = false;
        for (int axis = 0; axis < 3; ++axis)
            for (float side : {-3.0f, 3.0f}) {
                bool all = true;
                for (int k = 0; k < 3; ++k)
                    all = all && std::fabs(Pos(result[i + static_cast<std::size_t>(k)])[axis] -
                                           side) < 1e-5f;
                shared = shared || all;
            }
        EXPECT_TRUE(shared) << "triangle " << i / 3;
    }
}

TEST_F(TeldDecimation, NoPassesKeepTheUploadedSurfaceAndAttachTheCorners) {
    PrepareSurface(Icosphere(2));
    std::string text;
    ASSERT_EQ(Teld(0, 0.1f, 0.9f, 0.5f, 0, 1, &text), 1);
    EXPECT_EQ(CountOf(text, " are deleted\n"), 0);
    EXPECT_EQ(SurfaceState.current_tri, SurfaceState.origin_tri);
    EXPECT_EQ(DecimatedCorners(), UploadedCorners());
    EXPECT_EQ(static_cast<int>(SurfaceState.decim_vertex_map.size()), SurfaceState.origin_vertex);
    // Neighbouring triangles' shells overlap, so the attached entries together
    // outnumber the vertices; the list must hold them all.
    int total = 0;
    for (int t = 0; t < SurfaceState.current_tri; ++t) {
        const DecimatedTriangleRecord& r =
            SurfaceState.decim_triangles[static_cast<std::size_t>(t)];
        EXPECT_EQ(r.attached_begin, total);
        total = r.attached_end;
        for (int e = r.attached_begin; e < r.attached_end; ++e) {
            const int v = SurfaceState.decim_vertex_list[static_cast<std::size_t>(e)];
            EXPECT_LT(PointTriangleDistance(Pos(v), Pos(r.v[0]), Pos(r.v[1]), Pos(r.v[2])), 0.2);
        }
        EXPECT_LE(r.attached_end - r.attached_begin, 100);
    }
    EXPECT_GT(total, SurfaceState.origin_vertex);
    EXPECT_GE(static_cast<int>(SurfaceState.decim_vertex_list.size()), total);
    const TmpFile f = ReadTmp();
    EXPECT_EQ(f.nverts, SurfaceState.origin_vertex);
    EXPECT_EQ(f.ntri, SurfaceState.origin_tri);
}

TEST_F(TeldDecimation, TmpListsCornersInReverseOrder) {
    PrepareSurface(Ring());
    for (int saveNorm : {0, 1}) {
        std::string text;
        ASSERT_EQ(Teld(4, 0.05f, 0.95f, 0.5f, 0, saveNorm, &text), 1);
        EXPECT_EQ(CountOf(text, "Begin to write data to file.\n"), 1);
        const TmpFile f = ReadTmp();
        const std::vector<int>& map = SurfaceState.decim_vertex_map;
        ASSERT_EQ(f.nverts, static_cast<int>(map.size()));
        ASSERT_EQ(f.ntri, SurfaceState.current_tri);
        EXPECT_FALSE(f.trailing);
        for (int i = 0; i < f.nverts; ++i) {
            const VertexRecord& v =
                SurfaceState
                    .vertex_records[static_cast<std::size_t>(map[static_cast<std::size_t>(i)])];
            const std::vector<double>& line = f.vertex_lines[static_cast<std::size_t>(i)];
            ASSERT_EQ(line.size(), saveNorm ? 6u : 3u);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(line[static_cast<std::size_t>(c)], v.coord[c], 5e-7);
        }
        for (int t = 0; t < f.ntri; ++t) {
            const DecimatedTriangleRecord& r =
                SurfaceState.decim_triangles[static_cast<std::size_t>(t)];
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(
                    map[static_cast<std::size_t>(
                        f.triangles[static_cast<std::size_t>(t)][static_cast<std::size_t>(k)])],
                    r.v[2 - k]);
        }
    }
}

TEST_F(TeldDecimation, UnopenableTmpIsReportedAndTheRunGoesOn) {
    ASSERT_EQ(mkdir("tmp", 0700), 0);
    PrepareSurface(Icosphere(2));
    std::string text;
    EXPECT_EQ(Teld(3, 0.3f, 0.95f, 0.5f, 0, 0, &text), 1);
    EXPECT_EQ(CountOf(text, "can't open the file.\n"), 1);
    EXPECT_EQ(CountOf(text, "Begin to write data to file.\n"), 0);
    EXPECT_LT(SurfaceState.current_tri, SurfaceState.origin_tri);
}

TEST_F(TeldDecimation, ShowPolyAddsOneObjectWithNormalsFacingAway) {
    PrepareSurface(Icosphere(3));
    ResetGeometryOutput();
    ASSERT_EQ(Teld(4, 0.1f, 0.95f, 0.5f, 0), 1);
    EXPECT_EQ(OutputObjectTriangles(), std::vector<int>{});
    ResetGeometryOutput();
    std::string text;
    ASSERT_EQ(Teld(4, 0.1f, 0.95f, 0.5f, 1, 0, &text), 1);
    EXPECT_EQ(OutputObjectTriangles(), std::vector<int>{SurfaceState.current_tri});
    EXPECT_EQ(CountOf(text, "draw polygon\n"), SurfaceState.current_tri);
    GeometryOutput* g = nullptr;
    StdoutOf([&] { g = GetGeometryOutput(); });
    // On the sphere the vertex normals point outwards, so the drawn normals
    // point to the centre.
    for (int i = 0; i < g->vertex_len; i += 3) {
        const float* p = g->vertex_buf + i;
        const float* n = g->normal_buf + i;
        EXPECT_LT(p[0] * n[0] + p[1] * n[1] + p[2] * n[2], 0) << "corner " << i / 3;
        EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1, 1e-5);
    }
}

TEST_F(TeldDecimation, FixedSeedRepeatsAndEveryRunStartsFromTheUpload) {
    PrepareSurface(JitteredOnSphere(Icosphere(3), 0.3f, 5));
    ASSERT_EQ(Teld(5, 0.08f, 0.97f, 0.5f), 1);
    const std::vector<int> first = DecimatedCorners();
    const std::vector<int> first_list = SurfaceState.decim_vertex_list;
    ASSERT_EQ(Lorq(6, 40, 30, 5), 1);  // a Lorq run in between changes the adjacency
    ASSERT_EQ(Teld(5, 0.08f, 0.97f, 0.5f), 1);
    EXPECT_EQ(DecimatedCorners(), first);
    EXPECT_EQ(SurfaceState.decim_vertex_list, first_list);
    // Another seed visits the vertices in another order.
    setenv("ORVEX_TELD_SEED", "7", 1);
    ASSERT_EQ(Teld(5, 0.08f, 0.97f, 0.5f), 1);
    EXPECT_NE(DecimatedCorners(), first);
}

// A run leaves the uploaded surface's adjacency in the state (the rings and
// the triangles' neighbours are built while the engine decimates), whether it
// starts from the normals' partial adjacency or from the lists another
// decimation rewrote for its own surface.
TEST_F(TeldDecimation, LeavesTheUploadedSurfacesAdjacency) {
    for (bool decimated_before : {false, true}) {
        SCOPED_TRACE(decimated_before ? "after a Lorq run" : "after the normals");
        PrepareSurface(JitteredOnSphere(Icosphere(3), 0.3f, 5));
        const SurfaceStateRecord& s = SurfaceState;
        std::vector<int> facevalence, edgevalence;
        VertexLists lists, rings;
        BuildVertexAdjacency(s.triangle_records, s.origin_vertex, s.origin_tri, lists, rings,
                             facevalence, edgevalence);
        std::vector<TriangleRecord> linked = s.triangle_records;
        BuildTriangleNeighbours(linked, s.origin_tri, facevalence, lists);
        if (decimated_before) {
            ASSERT_EQ(Lorq(6, 40, 30, 5), 1);
            ASSERT_NE(s.vertex_rings, rings);  // the Lorq run's own surface
        }
        ASSERT_EQ(Teld(5, 0.08f, 0.97f, 0.5f), 1);
        EXPECT_EQ(s.facevalence, facevalence);
        EXPECT_EQ(s.vertex_triangles, lists);
        EXPECT_EQ(s.edgevalence, edgevalence);
        EXPECT_EQ(s.vertex_rings, rings);
        if (!decimated_before) {
            std::size_t unlinked = 0;  // triangles whose neighbours differ
            for (std::size_t t = 0; t < linked.size(); ++t)
                unlinked += !std::equal(linked[t].neighbour, linked[t].neighbour + 3,
                                        s.triangle_records[t].neighbour);
            EXPECT_EQ(unlinked, 0u);
        }
        // Marked as another surface's: the next request that reads it rebuilds it.
        EXPECT_EQ(s.uploaded_adjacency.parts(), 0u);
    }
}

TEST_F(TeldDecimation, OpenSurfaceStaysOpenAlongItsBoundary) {
    PrepareSurface(OpenGrid(10, 8));
    const std::vector<int> input = UploadedCorners();
    ASSERT_EQ(Teld(3, 0.01f, 0.97f, 0.5f), 1);
    const std::vector<int> result = DecimatedCorners();
    const EdgeCensus census = CensusOfEdges(result);
    EXPECT_EQ(census.same_direction, 0);
    EXPECT_EQ(census.nonmanifold, 0);
    EXPECT_GT(census.boundary, 0);
    EXPECT_EQ(EulerCharacteristic(result), EulerCharacteristic(input));
    EXPECT_LT(UsedVertexCount(result), 11 * 9);
    // Flat: the area is kept, and the four grid corners stay.
    double area = 0;
    for (std::size_t i = 0; i < result.size(); i += 3)
        area += Cross(Sub(Pos(result[i + 1]), Pos(result[i])),
                      Sub(Pos(result[i + 2]), Pos(result[i])))[2] /
                2;
    const float* lo = Pos(0);
    const float* hi = Pos(11 * 9 - 1);
    EXPECT_NEAR(std::fabs(area), (hi[0] - lo[0]) * (hi[1] - lo[1]), 1e-3);
    const std::set<int> used(result.begin(), result.end());
    for (int corner : {0, 10, 88, 98}) EXPECT_EQ(used.count(corner), 1u) << corner;
}

TEST_F(TeldDecimation, AdjustCornerNormalsTurnsBackwardNormals) {
    SurfaceState.vertex_records.assign(3, VertexRecord{});
    SurfaceState.origin_vertex = 3;
    const float corners[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const float normals[3][3] = {{0, 0, -1}, {0, 0, 1}, {1, 0, 0}};
    for (int v = 0; v < 3; ++v)
        for (int c = 0; c < 3; ++c) {
            SurfaceState.vertex_records[static_cast<std::size_t>(v)].coord[c] = corners[v][c];
            SurfaceState.vertex_records[static_cast<std::size_t>(v)].normal[c] = normals[v][c];
        }
    const float split[3] = {0, 0, -2};  // vertex 1's only split normal
    for (int v = 0; v < 3; ++v) SurfaceState.split_normals.append(split, v == 1 ? 1 : 0);
    SurfaceState.split_normals.finish(3);
    DecimatedTriangleRecord t;
    t.v[0] = 0;
    t.v[1] = 1;
    t.v[2] = 2;
    t.normal[2] = 1;
    t.corner_normal[1] = 0;  // corner 1 uses its split normal
    SurfaceState.decim_triangles = {t};
    SurfaceState.current_tri = 1;
    const std::string text = StdoutOf([] { TeldAdjustCornerNormals(); });
    EXPECT_EQ(text, "need adjust normal\nneed adjust normal\n");
    const auto& r = SurfaceState.vertex_records;
    EXPECT_NEAR(r[0].normal[2], 0.05f, 1e-6);                       // moved to dot 0.05
    EXPECT_NEAR(SurfaceState.split_normals.of(1)[2], 0.05f, 1e-6);  // the split normal, not
    EXPECT_FLOAT_EQ(r[1].normal[2], 1.0f);                          // the vertex normal
    EXPECT_FLOAT_EQ(r[2].normal[0], 1.0f);                          // perpendicular: left alone
    EXPECT_FLOAT_EQ(r[2].normal[2], 0.0f);
    SurfaceState.decim_triangles.clear();
    SurfaceState.current_tri = 0;
    SurfaceState.vertex_records.clear();
    SurfaceState.origin_vertex = 0;
}

}  // namespace
