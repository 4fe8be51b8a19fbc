// Bezier patch fit over IIOP on decimated spheres, a torus and a creased
// cube: upload, Loop normals, sharp edges, Lorq decimation,
// execBezierPatchFit with the client's dialog defaults, getGeometryObject.
// The fitted surface stays near the input and its normals agree where
// patches meet, except across marked sharp edges.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <tuple>

#include "tests/support/OrvexTestServer.h"
#include "tests/support/WireSeq.h"
#include "tests/surface/MeshFixtures.h"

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

struct Jumps {
    double off = 0.0;  // largest jump between corners that are not on a crease
    double on = 0.0;   // largest jump between corners on a crease
};

// Largest angles in degrees between the normals of output corners closer
// than 1e-4 to each other, apart for the corners onCrease picks.
Jumps LargestJumps(const GeometryObj& g, const std::function<bool(int)>& onCrease) {
    std::map<std::tuple<long, long, long>, std::vector<int>> cells;
    const int n = static_cast<int>(g.vertArray.length() / 3);
    auto key = [&](int v, int dx, int dy, int dz) {
        return std::make_tuple(long(std::floor(g.vertArray[3 * v] / 1e-3)) + dx,
                               long(std::floor(g.vertArray[3 * v + 1] / 1e-3)) + dy,
                               long(std::floor(g.vertArray[3 * v + 2] / 1e-3)) + dz);
    };
    for (int v = 0; v < n; ++v) cells[key(v, 0, 0, 0)].push_back(v);
    Jumps worst;
    for (int v = 0; v < n; ++v)
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    auto it = cells.find(key(v, dx, dy, dz));
                    if (it == cells.end()) continue;
                    for (int w : it->second) {
                        double d = 0.0, dot = 0.0, la = 0.0, lb = 0.0;
                        for (int k = 0; k < 3; ++k) {
                            d += std::fabs(g.vertArray[3 * v + k] - g.vertArray[3 * w + k]);
                            dot += double(g.normalArray[3 * v + k]) * g.normalArray[3 * w + k];
                            la += double(g.normalArray[3 * v + k]) * g.normalArray[3 * v + k];
                            lb += double(g.normalArray[3 * w + k]) * g.normalArray[3 * w + k];
                        }
                        if (d >= 1e-4) continue;
                        const double c = dot / std::sqrt(la * lb);
                        double& slot = onCrease && onCrease(v) ? worst.on : worst.off;
                        slot = std::max(slot,
                                        std::acos(std::min(1.0, std::max(-1.0, c))) * 180.0 / M_PI);
                    }
                }
    return worst;
}

double LargestJump(const GeometryObj& g) { return LargestJumps(g, nullptr).off; }

class BezierOverCorba : public testing::Test {
protected:
    std::string printedBy(const std::function<void()>& call) {
        const std::size_t before = server.output().size();
        call();
        return server.output().substr(before);
    }
    void uploadWithNormals(const TestMesh& m) {
        orvex->uploadPts(3, ToSeq(m.points), m.nverts(), ToSeq(m.faces), m.ntri());
        orvex->execLoopLimitNormal();
    }
    void decimate(int passes, float controlAngle = 60, float variationAngle = 20,
                  float triInnerAngle = 20) {
        LorqDeciInfo info;
        info.showPoly = true;
        info.saveNorm = false;
        info.grouping = false;
        info.saveImage = false;
        info.iterateTime = passes;
        info.controlAngle = controlAngle;
        info.variationAngle = variationAngle;
        info.triInnerAngle = triInnerAngle;
        info.reTriWays = 3;
        ASSERT_EQ(orvex->execLorqMethod(info), 1);
    }

    OrvexTestServer server;
    Orvex_ptr orvex = server.orvex();
};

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
    double worst = 0.0, flatWorst = 0.0;
    for (CORBA::ULong i = 0; i < g->vertArray.length(); i += 3) {
        const double r = std::sqrt(double(g->vertArray[i]) * g->vertArray[i] +
                                   double(g->vertArray[i + 1]) * g->vertArray[i + 1] +
                                   double(g->vertArray[i + 2]) * g->vertArray[i + 2]);
        worst = std::max(worst, std::fabs(r - 3.0));
    }
    // The decimated facets themselves, sampled at their centroids, for scale.
    const FloatSeq& d = decimated->vertArray;
    for (CORBA::ULong t = 0; t + 8 < d.length(); t += 9) {
        double c[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) c[k] = (d[t + k] + d[t + 3 + k] + d[t + 6 + k]) / 3.0;
        flatWorst = std::max(flatWorst, 3.0 - std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]));
    }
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
    // Distance to the cube's surface, and how far each normal is from that
    // of a face the point lies on.
    double worst = 0.0, normalOff = 0.0;
    const int n = static_cast<int>(g->vertArray.length() / 3);
    for (int v = 0; v < n; ++v) {
        const float* p = &g->vertArray[3 * v];
        const float* nv = &g->normalArray[3 * v];
        double inside = 3.0, outside = 0.0, best = 180.0;
        for (int k = 0; k < 3; ++k) {
            ASSERT_TRUE(std::isfinite(p[k]) && std::isfinite(nv[k]));
            inside = std::min(inside, 3.0 - std::fabs(p[k]));
            outside += std::pow(std::max(0.0, std::fabs(p[k]) - 3.0), 2);
        }
        worst = std::max(worst, outside > 0 ? std::sqrt(outside) : inside);
        const double len =
            std::sqrt(double(nv[0]) * nv[0] + double(nv[1]) * nv[1] + double(nv[2]) * nv[2]);
        for (int k = 0; k < 3; ++k) {
            if (std::fabs(std::fabs(p[k]) - 3.0f) > 1e-3f) continue;
            const double c = std::copysign(1.0, p[k]) * nv[k] / len;
            best = std::min(best, std::acos(std::min(1.0, std::max(-1.0, c))) * 180.0 / M_PI);
        }
        normalOff = std::max(normalOff, best);
    }
    // On a cube edge two coordinates are at +-3.
    const Jumps jumps = LargestJumps(g.in(), [&](int v) {
        int atFace = 0;
        for (int k = 0; k < 3; ++k)
            atFace += std::fabs(std::fabs(g->vertArray[3 * v + k]) - 3.0f) < 1e-3f;
        return atFace >= 2;
    });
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
