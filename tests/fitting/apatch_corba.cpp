// The A-patch fit over IIOP on a decimated sphere with the client's dialog
// defaults and the fitting-error points: upload, Loop normals, Lorq
// decimation, execPatchFit, getGeometryObject, and the files it leaves in the
// server's working directory.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "MeshFixtures.h"
#include "OrvexTestServer.h"

namespace {

FloatSeq ToSeq(const std::vector<float>& v) {
    FloatSeq s;
    s.length(static_cast<CORBA::ULong>(v.size()));
    for (CORBA::ULong i = 0; i < s.length(); ++i) s[i] = v[i];
    return s;
}

LongSeq ToSeq(const std::vector<int>& v) {
    LongSeq s;
    s.length(static_cast<CORBA::ULong>(v.size()));
    for (CORBA::ULong i = 0; i < s.length(); ++i) s[i] = v[i];
    return s;
}

PatchFitInfo DialogDefaults() {
    PatchFitInfo info{};
    info.nurb = false;
    info.resolution = 4;
    info.power = 2;
    info.bgnIsoCurveValue = -5.0f;
    info.endIsoCurveValue = 5.0f;
    info.numOfIsoCurve = 10;
    info.projectMethod = 0;
    info.projectRadius = 2.0f;
    info.coloring = 1;
    info.bgnIsoSurfValue = -1.0f;
    info.endIsoSurfValue = 1.0f;
    info.numOfIsoSurf = 1;
    info.inFittingErr = 0.01f;
    info.inFittingDegree = 1;
    info.fitWay = 1;
    info.outFitDegree = 5;
    return info;
}

int FirstNumber(const std::string& path) {
    std::ifstream in(path);
    int n = -1;
    in >> n;
    return n;
}

TEST(APatchOverCorba, DecimatedSphereFitsCloseWithErrorPoints) {
    OrvexTestServer server;
    Orvex_ptr orvex = server.orvex();
    const TestMesh sphere = Icosphere(3);
    orvex->uploadPts(3, ToSeq(sphere.points), sphere.nverts(), ToSeq(sphere.faces), sphere.ntri());
    orvex->execLoopLimitNormal();
    LorqDeciInfo lorq;
    lorq.showPoly = true;
    lorq.saveNorm = false;
    lorq.grouping = true;  // keeps the uploaded vertices attached to the decimated triangles
    lorq.saveImage = false;
    lorq.iterateTime = 2;
    lorq.controlAngle = 60;
    lorq.variationAngle = 20;
    lorq.triInnerAngle = 20;
    lorq.reTriWays = 3;
    ASSERT_EQ(orvex->execLorqMethod(lorq), 1);

    PatchFitInfo info = DialogDefaults();
    info.fitError = true;
    EXPECT_EQ(orvex->execPatchFit(info), 1);
    GeometryObj_var g = orvex->getGeometryObject();
    ASSERT_GT(g->vertArray.length(), 0u);
    EXPECT_EQ(g->vertArray.length() % 81, 0u);  // (R - 1)^2 triangles per patch
    double worst = 0.0;
    for (CORBA::ULong i = 0; i < g->vertArray.length(); i += 3) {
        const double r = std::sqrt(double(g->vertArray[i]) * g->vertArray[i] +
                                   double(g->vertArray[i + 1]) * g->vertArray[i + 1] +
                                   double(g->vertArray[i + 2]) * g->vertArray[i + 2]);
        worst = std::max(worst, std::fabs(r - 3.0));
    }
    std::printf("largest distance from the sphere %.4f\n", worst);
    EXPECT_LT(worst, 0.05);
    // Every uploaded vertex the decimation attached is an error point, in one
    // of the two files, and shown as an output point.
    const std::string dir = server.workDir() + "/";
    const int near = FirstNumber(dir + "Tmperrorpts2.pts");
    const int far = FirstNumber(dir + "Tmperrorpts1.pts");
    EXPECT_GE(near, 0);
    EXPECT_GE(far, 0);
    EXPECT_GT(near + far, 0);
    EXPECT_EQ(g->pointArray.length(), static_cast<CORBA::ULong>(3 * (near + far)));
    EXPECT_EQ(FirstNumber(dir + "tmp.patches"), static_cast<int>(g->vertArray.length() / 81));
    EXPECT_TRUE(server.serverRunning());
}

}  // namespace
