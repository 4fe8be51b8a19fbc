// The A-patch fit over IIOP on a decimated sphere with the client's dialog
// defaults and the fitting-error points: upload, Loop normals, Lorq
// decimation, execPatchFit, getGeometryObject, and the files it leaves in the
// server's working directory.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <tuple>

#include "tests/fitting/FittingCorbaSupport.h"

namespace {

PatchFitInfo DialogDefaults() { return PatchFitDialogDefaults(false); }

int FirstNumber(const std::string& path) {
    std::ifstream in(path);
    int n = -1;
    in >> n;
    return n;
}

class APatchOverCorba : public SurfaceOverCorbaTest {};

TEST_F(APatchOverCorba, DecimatedSphereFitsCloseWithErrorPoints) {
    uploadWithNormals(Icosphere(3));
    LorqDeciInfo lorq = LorqParameters(2);
    lorq.grouping = true;  // keeps the uploaded vertices attached to the decimated triangles
    ASSERT_EQ(orvex->execLorqMethod(lorq), 1);

    PatchFitInfo info = DialogDefaults();
    info.fitError = true;
    EXPECT_EQ(orvex->execPatchFit(info), 1);
    GeometryObj_var g = orvex->getGeometryObject();
    ASSERT_GT(g->vertArray.length(), 0u);
    EXPECT_EQ(g->vertArray.length() % 81, 0u);  // (R - 1)^2 triangles per patch
    const double worst = LargestDistanceFromSphere3(g.in());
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

TEST_F(APatchOverCorba, SharpEdgesStaySharpAndTheRestSmooth) {
    // The cube [-1, 1]^3 (uploaded as [-3, 3]^3) with its twelve edges marked
    // sharp, and a torus: normals agree where patches meet, except across
    // the cube's marked edges, where the two faces keep their own normals.
    struct Case {
        const char* name;
        TestMesh mesh;
        bool creased;
    } cases[] = {{"creased cube", CreasedCube(3), true},
                 {"torus", Torus(24, 12, 1.0f, 0.35f), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uploadWithNormals(c.mesh);
        if (c.creased) orvex->execMarkSharpEdge(100.0f);  // dihedral 90 < 100: a crease
        ASSERT_EQ(orvex->execPatchFit(DialogDefaults()), 1);
        GeometryObj_var g = orvex->getGeometryObject();
        const int n = static_cast<int>(g->vertArray.length() / 3);
        ASSERT_EQ(n, c.mesh.ntri() * 27);
        std::map<std::tuple<long, long, long>, std::vector<int>> cells;
        for (int v = 0; v < n; ++v) {
            for (int k = 0; k < 3; ++k) ASSERT_TRUE(std::isfinite(g->normalArray[3 * v + k]));
            cells[std::make_tuple(std::lround(g->vertArray[3 * v] / 1e-4),
                                  std::lround(g->vertArray[3 * v + 1] / 1e-4),
                                  std::lround(g->vertArray[3 * v + 2] / 1e-4))]
                .push_back(v);
        }
        double smoothWorst = 0.0, creaseWorst = 0.0;
        for (const auto& [key, list] : cells)
            for (int a : list)
                for (int b : list) {
                    double dot = 0, la = 0, lb = 0;
                    for (int k = 0; k < 3; ++k) {
                        dot += double(g->normalArray[3 * a + k]) * g->normalArray[3 * b + k];
                        la += double(g->normalArray[3 * a + k]) * g->normalArray[3 * a + k];
                        lb += double(g->normalArray[3 * b + k]) * g->normalArray[3 * b + k];
                    }
                    const double angle =
                        std::acos(std::min(1.0, std::max(-1.0, dot / std::sqrt(la * lb)))) * 180 /
                        M_PI;
                    // On a cube edge two coordinates are at +-3.
                    int atFace = 0;
                    for (int k = 0; k < 3; ++k)
                        atFace += std::fabs(std::fabs(g->vertArray[3 * a + k]) - 3.0f) < 1e-3f;
                    if (c.creased && atFace >= 2)
                        creaseWorst = std::max(creaseWorst, angle);
                    else
                        smoothWorst = std::max(smoothWorst, angle);
                }
        std::printf("%s: largest normal jump %.3f degrees off the creases, %.1f on them\n", c.name,
                    smoothWorst, creaseWorst);
        EXPECT_LT(smoothWorst, 1.0);
        if (c.creased) {
            EXPECT_GT(creaseWorst, 60.0);
        }
    }
}

// A refused fit, whatever refuses it (a value outside its range, a value
// that is not a number, a request past the budget), leaves the last result to
// fetch: getGeometryObject answers the earlier fit unchanged.
TEST_F(APatchOverCorba, RefusedFitsLeaveTheLastResult) {
    uploadWithNormals(Icosphere(2));
    ASSERT_EQ(orvex->execPatchFit(DialogDefaults()), 1);
    GeometryObj_var earlier = orvex->getGeometryObject();
    ASSERT_EQ(earlier->vertArray.length(), 320u * 81u);
    auto unchanged = [&] {
        GeometryObj_var g = orvex->getGeometryObject();
        ASSERT_EQ(g->vertArray.length(), earlier->vertArray.length());
        for (CORBA::ULong i = 0; i < g->vertArray.length(); ++i) {
            ASSERT_EQ(g->vertArray[i], earlier->vertArray[i]);
            ASSERT_EQ(g->normalArray[i], earlier->normalArray[i]);
        }
    };
    const struct {
        const char* name;
        void (*spoil)(PatchFitInfo&);
        const char* printed;
    } cases[] = {
        {"coloring -1", [](PatchFitInfo& i) { i.coloring = -1; },
         "COLORING < 1 || COLORING > 6? \n"},
        {"NaN iso value", [](PatchFitInfo& i) { i.bgnIsoSurfValue = NAN; },
         "Fitting parameter is not a finite number, exit\n"},
        {"resolution 1", [](PatchFitInfo& i) { i.resolution = 1; }, "RESOLUTION < 2? \n"},
        {"resolution past the budget", [](PatchFitInfo& i) { i.resolution = 4000; },
         "execPatchFit refused: it would take about "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PatchFitInfo info = DialogDefaults();
        c.spoil(info);
        const std::string text = printedBy([&] { EXPECT_EQ(orvex->execPatchFit(info), 0); });
        EXPECT_NE(text.find(std::string("Patch Fit is on") + c.printed), std::string::npos) << text;
        unchanged();
    }
    // The Bezier fit past the budget likewise.
    BezierFitInfo bezier;
    bezier.piecewise = false;
    bezier.drawBoundNormal = false;
    bezier.drawNormal = false;
    bezier.isophotes = false;
    bezier.resolution = 3000;
    const std::string text = printedBy([&] { EXPECT_EQ(orvex->execBezierPatchFit(bezier), 0); });
    EXPECT_NE(text.find("execBezierPatchFit refused: it would take about "), std::string::npos)
        << text;
    unchanged();
    EXPECT_TRUE(server.serverRunning());
}

}  // namespace
