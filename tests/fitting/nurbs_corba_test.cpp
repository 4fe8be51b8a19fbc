// The NURBS fit over IIOP: execPatchFitNURB's refusals at every surface stage
// and for bad parameters (the server keeps serving), a decimated sphere that
// becomes one smooth surface with its A-patch and IGES files, and a creased
// cube whose marked edges stay sharp while its faces stay flat.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <string>

#include "tests/fitting/FittingCorbaSupport.h"

namespace {

PatchFitInfo DialogDefaults() { return PatchFitDialogDefaults(true); }

class NurbsOverCorba : public SurfaceOverCorbaTest {};

TEST_F(NurbsOverCorba, RefusalsAtEveryStageAndForBadParameters) {
    const std::string begin = "Begin Patch Fitting (NURB).\n", end = "End Patch Fitting (NURB).\n";
    // A refusal leaves the last result (the uploaded or decimated mesh) to fetch.
    auto refused = [&](const PatchFitInfo& info, const std::string& message) {
        GeometryObj_var before = orvex->getGeometryObject();
        const std::string text = printedBy([&] { EXPECT_EQ(orvex->execPatchFitNURB(info), 0); });
        EXPECT_NE(text.find(begin + message), std::string::npos) << text;
        EXPECT_NE(text.find(end), std::string::npos) << text;
        GeometryObj_var g = orvex->getGeometryObject();
        ASSERT_EQ(g->vertArray.length(), before->vertArray.length());
        for (CORBA::ULong i = 0; i < g->vertArray.length(); ++i)
            ASSERT_EQ(g->vertArray[i], before->vertArray[i]);
        ASSERT_EQ(g->pointArray.length(), before->pointArray.length());
    };
    refused(DialogDefaults(), "Data has not been loaded, exit.\n");
    const TestMesh sphere = Icosphere(2);
    upload(sphere);
    refused(DialogDefaults(), "Normals have not been computed, exit.\n");
    orvex->execLoopLimitNormal();
    refused(DialogDefaults(), "Decimation is not done, exit.\n");
    decimate(1);
    PatchFitInfo bad = DialogDefaults();
    bad.bgnIsoCurveValue = 6.0f;
    refused(bad, "Patch Fit (NURB) is on.\nBEGINTHRESHOLD > ENDTHRESHOLD! ? \n");
    bad = DialogDefaults();
    bad.coloring = 0;
    refused(bad, "Patch Fit (NURB) is on.\nCOLORING < 1 || COLORING > 6? \n");
    bad = DialogDefaults();
    bad.resolution = 1;
    refused(bad, "Patch Fit (NURB) is on.\nRESOLUTION < 2? \n");
    bad = DialogDefaults();
    bad.endIsoSurfValue = NAN;
    refused(bad, "Patch Fit (NURB) is on.\nFitting parameter is not a finite number, exit\n");
    bad = DialogDefaults();
    bad.power = 1000;
    refused(bad, "Patch Fit (NURB) is on.\npower 1000 is outside -64 .. 64, exit\n");
    bad = DialogDefaults();
    bad.resolution = 4000;
    refused(bad, "Patch Fit (NURB) is on.\nexecPatchFitNURB refused: it would take about ");
    // Still serving: the defaults fit.
    EXPECT_EQ(orvex->execPatchFitNURB(DialogDefaults()), 1);
    EXPECT_TRUE(server.serverRunning());
}

TEST_F(NurbsOverCorba, DecimatedSphereBecomesOneSmoothSurfaceWithItsFiles) {
    uploadWithNormals(Icosphere(3));
    decimate(2);
    GeometryObj_var decimated = orvex->getGeometryObject();
    const int triangles = static_cast<int>(decimated->vertArray.length() / 9);
    PatchFitInfo info = DialogDefaults();
    info.saveMesh = true;
    const std::string text = printedBy([&] { EXPECT_EQ(orvex->execPatchFitNURB(info), 1); });
    EXPECT_EQ(text.find("bad"), std::string::npos) << text.substr(0, 2000);
    GeometryObj_var g = orvex->getGeometryObject();
    // (R - 1)^2 = 9 triangles per decimated triangle.
    ASSERT_EQ(g->vertArray.length(), static_cast<CORBA::ULong>(triangles * 81));
    const double worst = LargestDistanceFromSphere3(g.in());
    const double flatWorst = DeepestFacetCentroid3(decimated.in());
    const double jump = LargestJump(g.in());
    std::printf("%d patches: largest distance %.4f (flat facets %.4f), normal jump %.3f degrees\n",
                triangles, worst, flatWorst, jump);
    EXPECT_LT(worst, 0.5 * flatWorst);
    EXPECT_LT(jump, 1.0);
    // The A-patch file lists every uploaded vertex and every patch; the IGES
    // file holds one entity (two directory records) per patch.
    std::ifstream patch(server.workDir() + "/myp.patch");
    int V = 0, F = 0;
    patch >> V >> F;
    EXPECT_EQ(V, Icosphere(3).nverts());
    EXPECT_EQ(F, triangles);
    std::ifstream igs(server.workDir() + "/tensor.igs");
    std::string line, last;
    int directory = 0;
    while (std::getline(igs, line)) {
        if (line.size() > 72 && line[72] == 'D') ++directory;
        last = line;
    }
    EXPECT_EQ(directory, 2 * triangles);
    EXPECT_EQ(last.substr(72), "T      1\r");
}

TEST_F(NurbsOverCorba, DecimatedCubeKeepsItsMarkedCreasesAndFlatFaces) {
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
        printedBy([&] { EXPECT_EQ(orvex->execPatchFitNURB(DialogDefaults()), 1); });
    EXPECT_EQ(text.find("bad"), std::string::npos) << text;
    GeometryObj_var g = orvex->getGeometryObject();
    ASSERT_EQ(g->vertArray.length(), static_cast<CORBA::ULong>(triangles * 81));
    ASSERT_EQ(g->normalArray.length(), g->vertArray.length());
    // Distance to the cube's surface, how far each normal is from that of a
    // face the point lies on, and the normal jumps off and on the cube's edges.
    const CubeFit fit = MeasureCubeFit(g.in(), 5e-3f);
    ASSERT_TRUE(fit.finite);
    const double worst = fit.worst, normalOff = fit.normalOff;
    const Jumps& jumps = fit.jumps;
    std::printf(
        "%d decimated triangles: largest distance %.2e, normal %.3f degrees off its face, "
        "jump %.3f degrees off the creases, %.1f on them\n",
        triangles, worst, normalOff, jumps.off, jumps.on);
    EXPECT_LT(worst, 5e-3);
    EXPECT_LT(normalOff, 2.0);  // the vertex normals at the creases lean the faces a little
    EXPECT_LT(jumps.off, 1.0);
    EXPECT_GT(jumps.on, 89.0);
    EXPECT_TRUE(server.serverRunning());
}

}  // namespace
