// The surface operations over IIOP on a private server: upload, the three
// normal operations, sharp edges, getGeometryObject, and bad meshes that the
// server refuses while it keeps its surface and goes on serving.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>

#include "tests/support/SameGeometry.h"
#include "tests/support/SurfaceOverCorba.h"

namespace {

class SurfaceOverCorba : public SurfaceOverCorbaTest {
protected:
    // The fetched points must be the mesh's vertices normalised into [-3, 3]
    // (for these fixtures: centred on the origin, scaled by `factor`).
    void expectPoints(const TestMesh& m, float factor) {
        GeometryObj_var g = orvex->getGeometryObject();
        ASSERT_EQ(g->npoints, 3 * m.nverts());
        ASSERT_EQ(g->pointArray.length(), static_cast<CORBA::ULong>(3 * m.nverts()));
        for (CORBA::ULong i = 0; i < g->pointArray.length(); ++i)
            EXPECT_NEAR(g->pointArray[i], factor * m.points[i], 1e-5) << "float " << i;
        EXPECT_EQ(g->nverts, 0);
        EXPECT_EQ(g->nlines, 0);
        EXPECT_EQ(g->nfaces, 0);
        EXPECT_EQ(g->vertArray.length(), 0u);
        EXPECT_EQ(g->normalArray.length(), 0u);
        EXPECT_EQ(g->lineArray.length(), 0u);
        EXPECT_EQ(g->faceArray.length(), 0u);
    }
};

TEST_F(SurfaceOverCorba, UploadThenFetchTheNormalisedPoints) {
    const TestMesh octahedron = Octahedron();
    const std::string text = printedBy([&] { upload(octahedron); });
    EXPECT_EQ(text.rfind("Sizes of the point array and face array are 6 and 8\n"
                         "Begin upload points and faces\n"
                         "vert 0: facevalence = 4, edgevalence = 4\n",
                         0),
              0u)
        << text;
    EXPECT_EQ(CountOf(text, ": facevalence = 4, edgevalence = 4\n"), 6);
    EXPECT_NE(text.find("number of component = 1\nEnd of uploading\n"), std::string::npos);
    expectPoints(octahedron, 3.0f);
    // Fetching again gives the same object.
    expectPoints(octahedron, 3.0f);
}

TEST_F(SurfaceOverCorba, FourVerticesAndTwoFaces) {
    TestMesh square;
    square.points = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    square.faces = {1, 2, 3, 3, 2, 4};  // one-based
    const std::string text = printedBy([&] { upload(square); });
    EXPECT_EQ(text.rfind("Sizes of the point array and face array are 4 and 2\n", 0), 0u);
    GeometryObj_var g = orvex->getGeometryObject();
    ASSERT_EQ(g->npoints, 12);
    const float expected[12] = {-3, -3, 0, 3, -3, 0, -3, 3, 0, 3, 3, 0};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(g->pointArray[i], expected[i]);
}

TEST_F(SurfaceOverCorba, OperationsInOrderAndOutOfOrder) {
    CORBA::Long r = -1;
    EXPECT_EQ(printedBy([&] { r = orvex->execLoopLimitNormal(); }),
              "Calculating normals with loop method.\nNo data is loaded, exit\n");
    EXPECT_EQ(r, 0);
    EXPECT_EQ(printedBy([&] { r = orvex->execMarkSharpEdge(100.0f); }),
              "Mark up sharp edges with 100.000000 degree.\nNo data is loaded, exit\n");
    EXPECT_EQ(r, 0);

    const TestMesh cube = CreasedCube(2);
    upload(cube);
    EXPECT_EQ(printedBy([&] { r = orvex->execMarkSharpEdge(100.0f); }),
              "Mark up sharp edges with 100.000000 degree.\nNormals are not computed, exit\n");
    EXPECT_EQ(printedBy([&] { r = orvex->execAveragingFaceNormal(); }),
              "Calculating normals via averaging face normals.\n");
    EXPECT_EQ(r, 0);
    EXPECT_EQ(printedBy([&] { r = orvex->execLoopLimitNormal(); }),
              "Calculating normals with loop method.\n");
    EXPECT_EQ(r, 0);
    std::string text = printedBy([&] { r = orvex->execLeastSquareFitting(); });
    EXPECT_EQ(text.rfind("Calculating normals with least square fitting.\n", 0), 0u);
    EXPECT_EQ(CountOf(text, "Least square Fit. info = "), cube.nverts());
    EXPECT_EQ(r, 0);
    text = printedBy([&] { r = orvex->execMarkSharpEdge(100.0f); });
    EXPECT_EQ(text.rfind("Mark up sharp edges with 100.000000 degree.\n", 0), 0u);
    EXPECT_EQ(CountOf(text, "numbsapnml = 3\n"), 8);
    EXPECT_EQ(CountOf(text, "numbsapnml = 2\n"), 12);
    EXPECT_EQ(CountOf(text, "Adjust = 3.000000\n"), 24);
    EXPECT_EQ(r, 0);
    // The normal and sharp-edge operations leave the output geometry alone.
    expectPoints(cube, 3.0f);
}

// Bad meshes: a line saying why, no change to the surface or the output
// geometry, and the server answers the next calls.
struct BadMesh {
    const char* name;
    const char* printed;
    std::function<void(TestMesh&, int& nverts, int& ntri, int& howmany)> spoil;
};

void PrintTo(const BadMesh& c, std::ostream* os) { *os << c.name; }

class SurfaceBadMeshOverCorba : public SurfaceOverCorba,
                                public testing::WithParamInterface<BadMesh> {};

TEST_P(SurfaceBadMeshOverCorba, IsRefusedAndTheServerGoesOn) {
    const TestMesh cube = CreasedCube(2);
    upload(cube);
    TestMesh bad = Icosphere(1);
    int nverts = bad.nverts(), ntri = bad.ntri(), howmany = 3;
    GetParam().spoil(bad, nverts, ntri, howmany);
    const std::string text = printedBy(
        [&] { orvex->uploadPts(howmany, ToSeq(bad.points), nverts, ToSeq(bad.faces), ntri); });
    EXPECT_NE(text.find(GetParam().printed), std::string::npos) << text;
    EXPECT_TRUE(server.serverRunning());
    // The previous surface is still there: its points, and its normals and
    // sharp edges can be computed.
    expectPoints(cube, 3.0f);
    orvex->execLoopLimitNormal();
    const std::string marked = printedBy([&] { orvex->execMarkSharpEdge(100.0f); });
    EXPECT_EQ(CountOf(marked, "numbsapnml = 3\n"), 8);
    // And a good upload replaces it.
    const TestMesh octahedron = Octahedron();
    upload(octahedron);
    expectPoints(octahedron, 3.0f);
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Meshes refused once the surface has normals (while such a mesh arrives the
// surface's adjacency is released) leave every later result as a server that
// never saw them gives: sharp edges, a decimation, and normals again, Loop
// and least squares.
TEST_F(SurfaceOverCorba, RefusedUploadsAfterNormalsLeaveTheSameResults) {
    OrvexTestServer reference;
    Orvex_ptr clean = reference.orvex();
    const TestMesh mesh = WithNoise(Torus(24, 10, 2.0f, 0.6f), 0.05f, 21);
    UploadWithNormals(orvex, mesh);
    UploadWithNormals(clean, mesh);
    TestMesh bad = WithNoise(Icosphere(2), 0.1f, 22);
    bad.points[7] = kNaN;
    const TestMesh good = WithNoise(Icosphere(2), 0.1f, 23);
    auto refuse = [&] {
        const std::string text = printedBy([&] {
            orvex->uploadPts(3, ToSeq(bad.points), bad.nverts(), ToSeq(bad.faces), bad.ntri());
            orvex->uploadPts(5, ToSeq(good.points), good.nverts(), ToSeq(good.faces), good.ntri());
        });
        EXPECT_EQ(CountOf(text, "Upload refused"), 2) << text;
    };
    auto expectSame = [&](const char* step, const std::function<void(Orvex_ptr)>& run) {
        SCOPED_TRACE(step);
        refuse();
        run(orvex);
        run(clean);
        GeometryObj_var got = orvex->getGeometryObject(), want = clean->getGeometryObject();
        EXPECT_TRUE(SameGeometry(got.in(), want.in()));
    };
    expectSame("sharp edges", [](Orvex_ptr o) { o->execMarkSharpEdge(40.0f); });
    expectSame("Lorq decimation",
               [](Orvex_ptr o) { EXPECT_EQ(o->execLorqMethod(LorqParameters(2)), 1); });
    expectSame("Loop normals again", [](Orvex_ptr o) { o->execLoopLimitNormal(); });
    // The fit's rings are its own unless sharp edges left them; the sharp
    // edges after it hand its normals out.
    expectSame("least-squares normals", [](Orvex_ptr o) {
        o->execLeastSquareFitting();
        o->execMarkSharpEdge(40.0f);
    });
    expectSame("least-squares normals on the rings of sharp edges", [](Orvex_ptr o) {
        o->execMarkSharpEdge(40.0f);
        o->execLeastSquareFitting();
        o->execMarkSharpEdge(40.0f);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SurfaceBadMeshOverCorba,
    testing::Values(
        BadMesh{"negative_vertex_count", "refused",
                [](TestMesh&, int& nv, int&, int&) { nv = -5; }},
        BadMesh{"negative_face_count", "refused", [](TestMesh&, int&, int& nt, int&) { nt = -1; }},
        BadMesh{"vertex_count_beyond_sequence", "refused",
                [](TestMesh&, int& nv, int&, int&) { nv += 1; }},
        BadMesh{"face_count_beyond_sequence", "refused",
                [](TestMesh&, int&, int& nt, int&) { nt = 1 << 30; }},
        BadMesh{"index_out_of_range", "Upload refused: face 3 has the index",
                [](TestMesh& m, int&, int&, int&) { m.faces[10] = 42; }},
        BadMesh{"negative_index_far_below", "Upload refused: face 0 has the index",
                [](TestMesh& m, int&, int&, int&) { m.faces[0] = -100; }},
        BadMesh{"repeated_vertex", "Upload refused: face 5 repeats a vertex",
                [](TestMesh& m, int&, int&, int&) { m.faces[16] = m.faces[17]; }},
        BadMesh{"nan_coordinate", "Upload refused: vertex 2 has a coordinate that is not a finite",
                [](TestMesh& m, int&, int&, int&) { m.points[8] = kNaN; }},
        BadMesh{"infinite_coordinate", "Upload refused: vertex 0 has a coordinate",
                [](TestMesh& m, int&, int&, int&) { m.points[0] = kInf; }},
        BadMesh{"invalid_record_kind", "howmany = 5\n",
                [](TestMesh&, int&, int&, int& howmany) { howmany = 5; }}),
    [](const testing::TestParamInfo<BadMesh>& info) { return std::string(info.param.name); });

}  // namespace
