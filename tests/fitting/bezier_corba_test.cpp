// Bezier patch fit over IIOP on decimated spheres, a torus and a creased
// cube: upload, Loop normals, sharp edges, Lorq decimation,
// execBezierPatchFit with the client's dialog defaults, getGeometryObject.
// The fitted surface stays near the input and its normals agree where
// patches meet, except across marked sharp edges.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/fitting/FittingCorbaSupport.h"

namespace {

BezierFitInfo DialogDefaults() {
    BezierFitInfo info;
    info.piecewise = false;
    info.drawNormal = false;
    info.drawBoundNormal = false;
    info.isophotes = false;
    info.resolution = 4;
    return info;
}

class BezierOverCorba : public SurfaceOverCorbaTest {};

TEST_F(BezierOverCorba, DecimatedSphereFitsCloseAndSmooth) {
    uploadWithNormals(Icosphere(3));
    decimate(2);
    GeometryObj_var decimated = orvex->getGeometryObject();
    const std::string text =
        printedBy([&] { EXPECT_EQ(orvex->execBezierPatchFit(DialogDefaults()), 1); });
    EXPECT_EQ(text.find("bad"), std::string::npos) << text;
    GeometryObj_var g = orvex->getGeometryObject();
    ASSERT_GT(g->vertArray.length(), 0u);
    ASSERT_EQ(g->vertArray.length(), g->normalArray.length());
    // (R - 1)^2 = 9 triangles per decimated triangle.
    EXPECT_EQ(g->vertArray.length() % 81, 0u);
    const double worst = LargestDistanceFromSphere3(g.in());
    // The decimated facets themselves, sampled at their centroids, for scale.
    const double flatWorst = DeepestFacetCentroid3(decimated.in());
    const double jump = LargestJump(g.in());
    std::printf("fitted: largest distance %.4f (flat facets %.4f), normal jump %.3f degrees\n",
                worst, flatWorst, jump);
    EXPECT_LT(worst, 0.5 * flatWorst);
    EXPECT_LT(jump, 1.0);
}

TEST_F(BezierOverCorba, DecimatedCubeKeepsItsMarkedCreasesAndFlatFaces) {
    // The cube [-3, 3]^3 with its twelve edges marked sharp, decimated: the
    // corner normals split along the creases, so each face is fitted by
    // patches that stay in its plane and the normals jump only on the edges.
    const TestMesh cube = CreasedCube(6);
    uploadWithNormals(cube);
    EXPECT_NE(printedBy([&] { orvex->execMarkSharpEdge(100.0f); }).find("numbsapnml = 3\n"),
              std::string::npos);
    decimate(8, 40, 30, 5);
    GeometryObj_var decimated = orvex->getGeometryObject();
    const int triangles = static_cast<int>(decimated->vertArray.length() / 9);
    ASSERT_GT(triangles, 12);
    ASSERT_LT(triangles, cube.ntri() * 4 / 5);
    const std::string text =
        printedBy([&] { EXPECT_EQ(orvex->execBezierPatchFit(DialogDefaults()), 1); });
    EXPECT_EQ(text.find("bad"), std::string::npos) << text;
    EXPECT_EQ(text.find("Newton"), std::string::npos) << text;
    GeometryObj_var g = orvex->getGeometryObject();
    ASSERT_EQ(g->vertArray.length(), static_cast<CORBA::ULong>(triangles * 81));
    ASSERT_EQ(g->normalArray.length(), g->vertArray.length());
    // Distance to the cube's surface, how far each normal is from that of a
    // face the point lies on, and the normal jumps off and on the cube's edges.
    const CubeFit fit = MeasureCubeFit(g.in(), 1e-3f);
    ASSERT_TRUE(fit.finite);
    const double worst = fit.worst, normalOff = fit.normalOff;
    const Jumps& jumps = fit.jumps;
    std::printf(
        "%d decimated triangles: largest distance %.2e, normal %.3f degrees off its face, "
        "jump %.3f degrees off the creases, %.1f on them\n",
        triangles, worst, normalOff, jumps.off, jumps.on);
    EXPECT_LT(worst, 2e-3);
    EXPECT_LT(normalOff, 1.0);
    EXPECT_LT(jumps.off, 1.0);
    EXPECT_GT(jumps.on, 89.0);
    EXPECT_TRUE(server.serverRunning());
}

TEST_F(BezierOverCorba, TorusOnTheUploadedSurfaceAndRefusals) {
    EXPECT_EQ(printedBy([&] { EXPECT_EQ(orvex->execBezierPatchFit(DialogDefaults()), 0); }),
              "Bezier patch fitting\npiecewise = 0\ndraw normal = 0\ndraw bound = 0\n"
              "iso photes = 0\nresolution = 4\nData has not been loaded, exit\n");
    const TestMesh torus = Torus(24, 12, 1.0f, 0.35f);
    uploadWithNormals(torus);
    BezierFitInfo bad = DialogDefaults();
    for (int R : {1, -3, 1 << 20}) {
        bad.resolution = R;
        EXPECT_EQ(orvex->execBezierPatchFit(bad), 0);
    }
    const std::string text =
        printedBy([&] { EXPECT_EQ(orvex->execBezierPatchFit(DialogDefaults()), 1); });
    EXPECT_NE(text.find("Decimation is not done, use old data instead\n"), std::string::npos);
    GeometryObj_var g = orvex->getGeometryObject();
    EXPECT_EQ(g->vertArray.length(), static_cast<CORBA::ULong>(torus.ntri() * 9 * 9));
    EXPECT_LT(LargestJump(g.in()), 1.0);
    EXPECT_TRUE(server.serverRunning());
}

}  // namespace
