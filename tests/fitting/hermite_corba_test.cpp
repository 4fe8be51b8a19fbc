// Hermite subdivision over IIOP on a private server: upload, Loop normals,
// execHermiteSubdivide and getGeometryObject; the saved files in the
// server's working directory; refusals that leave the server serving.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/SurfaceOverCorba.h"

namespace {

int LineCount(const std::string& path) {
    std::ifstream in(path);
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

std::string FirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

HermSubInfo Info(bool piecewise, int times, bool save) {
    HermSubInfo info;
    info.piecewise = piecewise;
    info.subdivideTimes = times;
    info.saveFinalMesh = save;
    return info;
}

class HermiteOverCorba : public SurfaceOverCorbaTest {};

TEST_F(HermiteOverCorba, SubdividedSphereComesBackSmoothAndIsSaved) {
    const TestMesh sphere = Icosphere(1);
    uploadWithNormals(sphere);
    const std::string text =
        printedBy([&] { EXPECT_EQ(orvex->execHermiteSubdivide(Info(false, 2, true)), 1); });
    EXPECT_NE(text.find("Decimation is not done, use old data intead\nHermite Subdivide  is on"),
              std::string::npos)
        << text;

    GeometryObj_var g = orvex->getGeometryObject();
    const int T = sphere.ntri() * 16;
    ASSERT_EQ(g->nverts, 9 * T);
    ASSERT_EQ(g->vertArray.length(), static_cast<CORBA::ULong>(9 * T));
    ASSERT_EQ(g->normalArray.length(), static_cast<CORBA::ULong>(9 * T));
    EXPECT_EQ(g->npoints, 0);
    EXPECT_EQ(g->nlines, 0);
    // The upload scales the unit sphere to radius 3; the Loop normals of an
    // icosphere are nearly radial, so the surface stays near the sphere and
    // its normals point outward along the radius.
    double worstDistance = 0.0, worstAngle = 0.0;
    for (int v = 0; v < 3 * T; ++v) {
        const double p[3] = {g->vertArray[3 * v], g->vertArray[3 * v + 1], g->vertArray[3 * v + 2]};
        const double n[3] = {g->normalArray[3 * v], g->normalArray[3 * v + 1],
                             g->normalArray[3 * v + 2]};
        const double r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        const double ln = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        ASSERT_NEAR(ln, 1.0, 1e-5);
        worstDistance = std::max(worstDistance, std::fabs(r - 3.0));
        const double c = (p[0] * n[0] + p[1] * n[1] + p[2] * n[2]) / (r * ln);
        worstAngle = std::max(worstAngle, std::acos(std::min(1.0, std::fabs(c))) * 180 / M_PI);
    }
    std::printf("largest distance from the sphere %.5f, largest normal angle %.3f degrees\n",
                worstDistance, worstAngle);
    EXPECT_LT(worstDistance, 0.03);
    EXPECT_LT(worstAngle, 3.0);

    // "tmp2" and "tmp3.glx" in the server's working directory.
    const std::string dir = server.workDir() + "/";
    EXPECT_EQ(LineCount(dir + "tmp2"), 1 + 3 * T);
    char head[64];
    std::snprintf(head, sizeof head, "%10d", T);
    EXPECT_EQ(FirstLine(dir + "tmp2"), head);
    std::snprintf(head, sizeof head, "%10d %10d", 2 + T / 2, T);  // closed: Euler
    EXPECT_EQ(FirstLine(dir + "tmp3.glx"), head);
}

TEST_F(HermiteOverCorba, RefusalsAnswerZeroAndTheServerGoesOn) {
    EXPECT_EQ(printedBy([&] { EXPECT_EQ(orvex->execHermiteSubdivide(Info(false, 1, false)), 0); }),
              "No data is loaded, exit\n");
    upload(Octahedron());
    EXPECT_EQ(printedBy([&] { EXPECT_EQ(orvex->execHermiteSubdivide(Info(false, 1, false)), 0); }),
              "Normals are not computed, exit\n");
    orvex->execLoopLimitNormal();
    // A request past the budget is refused and leaves the last result to fetch.
    ASSERT_EQ(orvex->execHermiteSubdivide(Info(false, 2, false)), 1);
    GeometryObj_var earlier = orvex->getGeometryObject();
    ASSERT_EQ(earlier->nverts, 9 * 8 * 16);
    for (int times : {13, 1000, 2147483647}) {
        const std::string text =
            printedBy([&] { EXPECT_EQ(orvex->execHermiteSubdivide(Info(true, times, true)), 0); });
        EXPECT_EQ(text.rfind("Decimation is not done, use old data intead\n"
                             "execHermiteSubdivide refused: it would take about ",
                             0),
                  0u)
            << text;
        GeometryObj_var g = orvex->getGeometryObject();
        ASSERT_EQ(g->nverts, earlier->nverts);
        for (CORBA::ULong i = 0; i < earlier->vertArray.length(); ++i)
            ASSERT_EQ(g->vertArray[i], earlier->vertArray[i]);
    }
    // Piecewise: one object per triangle; the count shows only in the soup.
    EXPECT_EQ(orvex->execHermiteSubdivide(Info(true, 1, false)), 1);
    GeometryObj_var g = orvex->getGeometryObject();
    EXPECT_EQ(g->nverts, 9 * 8 * 4);
    EXPECT_TRUE(server.serverRunning());
}

}  // namespace
