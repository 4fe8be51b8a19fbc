// An upload of a million vertices (two million triangles) and the fetch of
// its points over IIOP: the message sizes need the raised GIOP limit on both
// sides, and the upload's per-vertex lines must not stall the server.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "tests/support/OrvexTestServer.h"
#include "tests/surface/MeshFixtures.h"

namespace {

TEST(SurfaceLargeUpload, MillionVerticesUploadAndFetch) {
    OrvexTestServer server;
    Orvex_ptr orvex = server.orvex();
    const int side = 1000;  // side x side vertices
    const TestMesh grid = OpenGrid(side - 1, side - 1);
    ASSERT_EQ(grid.nverts(), 1000000);

    FloatSeq points;
    points.length(static_cast<CORBA::ULong>(grid.points.size()));
    for (CORBA::ULong i = 0; i < points.length(); ++i) points[i] = grid.points[i];
    LongSeq faces;
    faces.length(static_cast<CORBA::ULong>(grid.faces.size()));
    for (CORBA::ULong i = 0; i < faces.length(); ++i) faces[i] = grid.faces[i];

    const auto t0 = std::chrono::steady_clock::now();
    orvex->uploadPts(3, points, grid.nverts(), faces, grid.ntri());
    const auto t1 = std::chrono::steady_clock::now();
    GeometryObj_var g = orvex->getGeometryObject();
    const auto t2 = std::chrono::steady_clock::now();
    std::printf("upload %.2f s, fetch %.2f s\n", std::chrono::duration<double>(t1 - t0).count(),
                std::chrono::duration<double>(t2 - t1).count());

    ASSERT_EQ(g->npoints, 3 * grid.nverts());
    ASSERT_EQ(g->pointArray.length(), static_cast<CORBA::ULong>(3 * grid.nverts()));
    EXPECT_EQ(g->nverts, 0);
    // Vertex (i, j) of the square grid normalises to (6 i / 999 - 3, 6 j / 999 - 3, 0).
    int wrong = 0;
    for (int v = 0; v < grid.nverts(); ++v) {
        const double x = 6.0 * (v % side) / (side - 1) - 3.0;
        const double y = 6.0 * (v / side) / (side - 1) - 3.0;
        wrong += std::fabs(g->pointArray[3 * v] - x) > 1e-5 ||
                 std::fabs(g->pointArray[3 * v + 1] - y) > 1e-5 || g->pointArray[3 * v + 2] != 0.0f;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(server.waitForOutput("number of component = 1\nEnd of uploading\n"));
    EXPECT_TRUE(server.waitForOutput("vert 999999: facevalence = 2, edgevalence = 3\n"));
}

}  // namespace
