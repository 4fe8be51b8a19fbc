// Sharp-edge marking: sectors, split normals and corner indices.
#include <algorithm>
#include <cmath>

#include "surface/SharpEdges.h"
#include "surface/VertexNormals.h"
#include "tests/surface/SurfaceTestSupport.h"

using namespace orvex;

namespace {

using SharpEdges = SurfaceTest;

bool Parallel(const float* a, const float* b, double degrees = 1e-3) {
    return AngleDegrees(a, b) < degrees;
}

void UploadWithNormals(const TestMesh& mesh) {
    ASSERT_EQ(UploadTestMesh(mesh), 1);
    StdoutOf([] { ComputeNormals(0); });
}

// Which kind of cube vertex: number of coordinates at +-3 (3 corner, 2 edge, 1 face).
int OnCubeFaces(const float* c) {
    int n = 0;
    for (int k = 0; k < 3; ++k) n += std::fabs(std::fabs(c[k]) - 3.0f) < 1e-5f;
    return n;
}

TEST_F(SharpEdges, RefusedWithoutSurfaceOrNormals) {
    EXPECT_EQ(StdoutOf([] { MarkSharpEdges(100); }), "No data is loaded, exit\n");
    ASSERT_EQ(UploadTestMesh(CreasedCube(2)), 1);
    EXPECT_EQ(StdoutOf([] { MarkSharpEdges(100); }), "Normals are not computed, exit\n");
    EXPECT_EQ(SurfaceState.MeshState, 1);
    EXPECT_EQ(SurfaceState.split_normals.sectorCount(), 0u);
}

TEST_F(SharpEdges, FlatGridHasNoCrease) {
    UploadWithNormals(OpenGrid(4, 4));
    for (float degrees : {10.0f, 90.0f, 179.0f}) {
        StdoutOf([&] { MarkSharpEdges(degrees); });
        EXPECT_EQ(SurfaceState.split_normals.sectorCount(), 0u);
        EXPECT_TRUE(SurfaceState.corner_normals.empty());  // every corner -1, nothing held
    }
}

// The cube of 2 x 2 squares per face at 100 degrees: three sectors at a corner
// (each a face normal, scaled by 3), two at an edge middle (scaled by 2), none
// in a face middle; the vertex normal of a split vertex is the normalised sum.
TEST_F(SharpEdges, CubeCornersEdgesAndFaces) {
    UploadWithNormals(CreasedCube(2));
    const std::string text = StdoutOf([] { MarkSharpEdges(100); });
    const SurfaceStateRecord& s = SurfaceState;
    int corners = 0, edges = 0, faces = 0;
    for (int v = 0; v < s.origin_vertex; ++v) {
        const VertexRecord& r = s.vertex_records[v];
        const int kind = OnCubeFaces(r.coord);
        const int expected_sectors = kind == 3 ? 3 : kind == 2 ? 2 : 0;
        EXPECT_EQ(s.split_normals.count(v), expected_sectors) << "vertex " << v;
        if (kind == 1) {
            ++faces;
            continue;
        }
        (kind == 3 ? corners : edges) += 1;
        // Vertex normal along the diagonal of the faces that meet there, up to the
        // orientation's sign.
        float diagonal[3];
        for (int k = 0; k < 3; ++k)
            diagonal[k] = std::fabs(std::fabs(r.coord[k]) - 3.0f) < 1e-5f ? r.coord[k] : 0.0f;
        float sign_fixed[3] = {r.normal[0], r.normal[1], r.normal[2]};
        if (r.normal[0] * diagonal[0] + r.normal[1] * diagonal[1] + r.normal[2] * diagonal[2] < 0)
            for (float& c : sign_fixed) c = -c;
        EXPECT_TRUE(Parallel(sign_fixed, diagonal)) << "vertex " << v;
        EXPECT_NEAR(std::sqrt(r.normal[0] * r.normal[0] + r.normal[1] * r.normal[1] +
                              r.normal[2] * r.normal[2]),
                    1.0, 1e-6);
        // Each split normal: a face normal times 3 (corner) or 2 (edge).
        for (int d = 0; d < s.split_normals.count(v); ++d) {
            const float* split = s.split_normals.of(v) + 3 * d;
            const double length =
                std::sqrt(split[0] * split[0] + split[1] * split[1] + split[2] * split[2]);
            EXPECT_NEAR(length, kind == 3 ? 3.0 : 2.0, 1e-5);
            int axis_components = 0;
            for (int k = 0; k < 3; ++k) axis_components += std::fabs(split[k]) > 1e-5f;
            EXPECT_EQ(axis_components, 1);
        }
    }
    EXPECT_EQ(corners, 8);
    EXPECT_EQ(edges, 12);
    EXPECT_EQ(faces, 6);
    EXPECT_EQ(CountOf(text, "Adjust = 3.000000\n"), 8 * 3);
    EXPECT_EQ(CountOf(text, "Adjust = 2.000000\n"), 12 * 2);
    EXPECT_EQ(CountOf(text, "numbsapnml = 3\n"), 8);
    EXPECT_EQ(CountOf(text, "numbsapnml = 2\n"), 12);
    EXPECT_EQ(CountOf(text, "             \n"), 8 * 3 + 12 * 2);  // the "ii = " lines
    // Every corner at a split vertex points at the split normal of its own face.
    for (std::size_t i = 0; i < s.triangle_records.size(); ++i) {
        const TriangleRecord& t = s.triangle_records[i];
        for (int k = 0; k < 3; ++k) {
            const int w = t.v[k], c = s.corner_normals.at(i, k);
            if (!s.split_normals.has(w)) {
                EXPECT_EQ(c, -1);
                continue;
            }
            ASSERT_GE(c, 0);
            ASSERT_LT(c, s.split_normals.count(w));
            EXPECT_TRUE(Parallel(s.split_normals.of(w) + 3 * c, t.normal));
        }
    }
}

TEST_F(SharpEdges, CubeAtEightyDegreesMarksNothing) {
    UploadWithNormals(CreasedCube(2));
    const std::string text = StdoutOf([] { MarkSharpEdges(80); });
    EXPECT_EQ(text, "");
    EXPECT_EQ(SurfaceState.split_normals.sectorCount(), 0u);
}

// A second call with a smaller angle resets every corner, and leaves the
// split normals of vertices without creases in place.
TEST_F(SharpEdges, SecondCallResetsCornersButKeepsOldSplitNormals) {
    UploadWithNormals(CreasedCube(2));
    StdoutOf([] { MarkSharpEdges(100); });
    StdoutOf([] { MarkSharpEdges(80); });
    int split = 0;
    for (int v = 0; v < SurfaceState.origin_vertex; ++v) split += SurfaceState.split_normals.has(v);
    EXPECT_EQ(split, 20);
    EXPECT_TRUE(SurfaceState.corner_normals.empty());  // every corner -1, nothing held
}

// A new upload drops the split normals of the previous surface: none of its
// vertices has any, whatever their number.
TEST_F(SharpEdges, UploadDropsThePreviousSplitNormals) {
    UploadWithNormals(CreasedCube(2));
    StdoutOf([] { MarkSharpEdges(100); });
    ASSERT_EQ(SurfaceState.split_normals.sectorCount(), 8u * 3 + 12 * 2);
    for (const TestMesh& next : {OpenGrid(2, 2), CreasedCube(3)}) {
        ASSERT_EQ(StdoutOf([&] { UploadTestMesh(next); }).empty(), false);
        EXPECT_EQ(SurfaceState.split_normals.sectorCount(), 0u);
        for (int v = 0; v < SurfaceState.origin_vertex; ++v)
            EXPECT_EQ(SurfaceState.split_normals.of(v), nullptr) << "vertex " << v;
        EXPECT_EQ(SurfaceStateProblem(), "");
    }
}

// An open book: a 2 x 2 grid folded by 90 degrees along x = 1. The boundary
// vertex on the fold has an open fan with one crease: two sectors, the last
// closed at the end of the fan.
TEST_F(SharpEdges, OpenFanSplitsAtItsCrease) {
    TestMesh book = OpenGrid(2, 2);
    for (int v = 0; v < book.nverts(); ++v) {
        float& x = book.points[3 * v];
        float& z = book.points[3 * v + 2];
        if (x > 1.0f) {
            z = x - 1.0f;
            x = 1.0f;
        }
    }
    UploadWithNormals(book);
    StdoutOf([] { MarkSharpEdges(100); });
    const SurfaceStateRecord& s = SurfaceState;
    for (int v : {1, 4, 7}) {  // the fold: (1, 0), (1, 1), (1, 2)
        EXPECT_EQ(s.split_normals.count(v), 2) << "vertex " << v;
    }
    EXPECT_NE(s.edgevalence[1], s.facevalence[1]);  // open fan
    for (std::size_t i = 0; i < s.triangle_records.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            const TriangleRecord& t = s.triangle_records[i];
            const int w = t.v[k];
            if (s.split_normals.has(w)) {
                EXPECT_TRUE(
                    Parallel(s.split_normals.of(w) + 3 * s.corner_normals.at(i, k), t.normal));
            }
        }
    for (int v : {0, 2, 3, 5, 6, 8}) EXPECT_FALSE(s.split_normals.has(v));
}

// A closed fan of six triangles whose normals turn in small steps except one
// large step: one crease, so one sector over the whole fan, whose split
// normal is the vertex normal, and every corner at the vertex uses it.
TEST_F(SharpEdges, ClosedFanWithOneCreaseIsOneSector) {
    TestMesh fan;
    fan.points = {0, 0, 0};
    const float heights[6] = {0.0f, 0.0f, -0.8660254f, -0.8660254f, 0.8660254f, 1.7320508f};
    for (int i = 0; i < 6; ++i) {
        const double a = 3.14159265358979 * i / 3;
        fan.points.insert(fan.points.end(), {float(std::cos(a)), float(std::sin(a)), heights[i]});
    }
    for (int i = 0; i < 6; ++i) fan.faces.insert(fan.faces.end(), {0, 1 + i, 1 + (i + 1) % 6});
    UploadWithNormals(fan);
    UseUploadedAdjacency();  // the fan's triangles, read below
    // Angles between consecutive fan triangles, to place the threshold.
    std::vector<double> steps;
    for (int i = 0; i < 6; ++i) {
        const int a = SurfaceState.vertex_triangles[0][i];
        for (int j = 0; j < 6; ++j) {
            const int b = SurfaceState.vertex_triangles[0][j];
            const TriangleRecord& ta = SurfaceState.triangle_records[a];
            const TriangleRecord& tb = SurfaceState.triangle_records[b];
            int shared = 0;
            for (int x : ta.v)
                for (int y : tb.v) shared += x == y;
            if (a < b && shared == 2) steps.push_back(AngleDegrees(ta.normal, tb.normal));
        }
    }
    ASSERT_EQ(steps.size(), 6u);
    std::sort(steps.begin(), steps.end());
    ASSERT_GT(steps[5] - steps[4], 10.0);
    const float degrees = float(180.0 - (steps[5] + steps[4]) / 2);
    const std::string text = StdoutOf([&] { MarkSharpEdges(degrees); });
    EXPECT_EQ(text.rfind("ii = 6             \nnumbsapnml = 1\n", 0), 0u) << text;
    const VertexRecord& centre = SurfaceState.vertex_records[0];
    ASSERT_EQ(SurfaceState.split_normals.count(0), 1);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(SurfaceState.split_normals.of(0)[k], centre.normal[k]);
    for (int t : SurfaceState.vertex_triangles[0]) {
        const TriangleRecord& r = SurfaceState.triangle_records[t];
        for (int k = 0; k < 3; ++k)
            if (r.v[k] == 0) {
                EXPECT_EQ(SurfaceState.corner_normals.at(t, k), 0);
            }
    }
}

TEST_F(SharpEdges, VertexWithMoreThanHundredTrianglesIsSkipped) {
    const TestMesh cone = ConeFan(101, 1);
    UploadWithNormals(cone);
    const std::string text = StdoutOf([] { MarkSharpEdges(179); });
    EXPECT_EQ(text.rfind("facevalence[0]  = 101, edgevalence[0] = 101\n", 0), 0u) << text;
    EXPECT_FALSE(SurfaceState.split_normals.has(0));
}

// After a decimation the adjacency describes the decimated surface; the
// marking rebuilds the uploaded surface's adjacency first and gives the same
// result as before the decimation.
TEST_F(SharpEdges, AfterDecimationMarksTheUploadedSurface) {
    UploadWithNormals(CreasedCube(2));
    StdoutOf([] { MarkSharpEdges(100); });
    std::vector<std::vector<float>> reference_split;
    for (int v = 0; v < SurfaceState.origin_vertex; ++v)
        reference_split.push_back(SplitNormalsOf(v));
    const std::vector<TriangleRecord> reference_triangles = SurfaceState.triangle_records;
    const CornerNormalTable reference_corners = SurfaceState.corner_normals;

    // What a decimation leaves: fewer triangles, adjacency over their slots.
    SurfaceStateRecord& s = SurfaceState;
    s.decim_triangles.assign(s.triangle_records.begin() + 20, s.triangle_records.end());
    s.current_tri = static_cast<int>(s.decim_triangles.size());
    BuildVertexAdjacency(s.decim_triangles, s.origin_vertex, s.current_tri, s.vertex_triangles,
                         s.vertex_rings, s.facevalence, s.edgevalence);
    s.MeshState = 3;
    StdoutOf([] { MarkSharpEdges(100); });
    EXPECT_EQ(s.MeshState, 3);
    for (std::size_t t = 0; t < reference_triangles.size(); ++t)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(s.corner_normals.at(t, k), reference_corners.at(t, k));
    for (int v = 0; v < s.origin_vertex; ++v) EXPECT_EQ(SplitNormalsOf(v), reference_split[v]);
    // Leave a state the invariant check accepts (the decimated state's own
    // adjacency is the decimation's business).
    s.MeshState = 2;
    s.current_tri = s.origin_tri;
}

}  // namespace
