// The A-patch fit in process with the client's dialog defaults: a flat mesh
// reproduces itself with exact corners, a sphere with exact normals stays
// near the sphere and smooth across edges, output counts for levels and
// curves, and the refusals.
#include <sys/stat.h>

#include <cmath>
#include <map>
#include <tuple>

#include "fitting/APatchFunction.h"
#include "fitting/PatchFitting.h"
#include "tests/fitting/FittingTestSupport.h"

using namespace orvex;

namespace {

// The dialog's defaults, run by the A-patch fit.
struct APatchRequest : PatchFitDefaults {
    // Arguments go to FitAPatches by position, and neighbouring ones share types, so a swapped
    // pair would still compile; keep this list in step with the driver's signature. The fit works
    // on the global SurfaceState, so a mesh has to be loaded first. Returns 1 for a finished fit
    // and 0 for a refused one.
    int run() const {
        return FitAPatches(piecewise, boundCurve, drawNormal, isoPhote, fitError, saveMesh,
                           vertexColor, resolution, power, bgnIsoCurveValue, endIsoCurveValue,
                           numOfIsoCurve, projectMethod, projectRadius, coloring, bgnIsoSurfValue,
                           endIsoSurfValue, numOfIsoSurf, inFittingErr, inFittingDegree, fitWay,
                           outFitDegree);
    }
};

// The base fixture makes a fresh working directory for each test, so the relative names
// tmp.patches and tmp2 never pick up a file left by another test.
class APatchFitTest : public FittingTest {};

TEST_F(APatchFitTest, FlatMeshReproducesItselfWithExactCorners) {
    const TestMesh grid = OpenGrid(4, 3);
    LoadSurface(grid, kNormalsFaceAverage);
    // The height is taken from the stored record, not from the grid, because the fit sees the
    // uploaded coordinates.
    const float z = SurfaceState.vertex_records[0].coord[2];
    const std::string text = StdoutOf([] { EXPECT_EQ(APatchRequest{}.run(), 1); });
    // rfind with start position 0 can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(text.rfind("Decimation is not done, use old data instead\nPatch Fit is on", 0), 0u)
        << text;
    EXPECT_EQ(text.find("bad"), std::string::npos) << text;
    const OutputSoup soup = CurrentOutputSoup();
    // One patch per mesh triangle, each cut into (4 - 1)^2 = 9 triangles at the default
    // resolution.
    ASSERT_EQ(soup.triangles(), grid.ntri() * 9);
    ExpectFlatGridReproduced(soup, z, 1e-5);
    // With the default fitWay and degree the file holds the patch count alone; the fitWay 3 test
    // below expects further lines for each patch.
    EXPECT_EQ(ReadWholeFile("tmp.patches"), std::to_string(grid.ntri()) + "\n");
}

TEST_F(APatchFitTest, SphereStaysNearTheSphereAndSmoothAcrossEdges) {
    LoadSurface(Icosphere(1));
    const float centre[3] = {0, 0, 0};
    // Must follow LoadSurface, whose estimated normals it overwrites.
    UseRadialNormals(centre);
    double R = 0.0;
    for (const VertexRecord& v : SurfaceState.vertex_records) R = std::max(R, Length3(v.coord));
    APatchRequest request;
    request.resolution = 7;
    const std::string text = StdoutOf([&] { EXPECT_EQ(request.run(), 1); });
    EXPECT_EQ(text.find("bad"), std::string::npos) << text;
    const OutputSoup soup = CurrentOutputSoup();
    // The 80 faces of the sphere give 80 patches, and resolution 7 gives (7 - 1)^2 = 36 triangles
    // in each.
    ASSERT_EQ(soup.triangles(), 80 * 36);
    double worstDistance = 0.0, worstAngle = 0.0;
    for (int v = 0; v < soup.triangles() * 3; ++v) {
        const float* p = &soup.points[3 * v];
        const float* n = &soup.normals[3 * v];
        ASSERT_TRUE(std::isfinite(p[0]) && std::isfinite(n[0]));
        worstDistance = std::max(worstDistance, std::fabs(Length3(p) - R));
        // The sphere is centred at the origin, so the position itself is the exact normal
        // direction. The absolute value taken below accepts normals pointing either way, and the
        // cap at 1 keeps rounding from handing acos an invalid argument.
        const double c = (double(p[0]) * n[0] + double(p[1]) * n[1] + double(p[2]) * n[2]) /
                         (Length3(p) * Length3(n));
        worstAngle = std::max(worstAngle, std::acos(std::min(1.0, std::fabs(c))) * 180.0 / M_PI);
    }
    const double jump = LargestNormalJump(soup, 1e-4);
    std::printf("radius %.3f: largest distance %.5f, normal angle %.3f, jump %.4f degrees\n", R,
                worstDistance, worstAngle, jump);
    EXPECT_LT(worstDistance, 0.03);
    EXPECT_LT(worstAngle, 3.0);
    EXPECT_LT(jump, 0.5);
}

TEST_F(APatchFitTest, LevelsCurvesAndObjects) {
    LoadSurface(Octahedron());
    APatchRequest request;
    request.numOfIsoSurf = 3;  // levels -1, 0, 1
    StdoutOf([&] { EXPECT_EQ(request.run(), 1); });
    EXPECT_EQ(CurrentOutputSoup().triangles(), 8 * 9 * 3);
    EXPECT_EQ(OutputObjectCount(), 1);

    // Empties the output so that the counts below belong to the second request alone.
    ResetGeometryOutput();
    request.numOfIsoSurf = 1;
    request.boundCurve = 1;
    request.piecewise = 1;
    request.saveMesh = 1;
    StdoutOf([&] { EXPECT_EQ(request.run(), 1); });
    testing::internal::CaptureStdout();
    const GeometryOutput* g = GetGeometryOutput();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g->vertex_len, 0);
    // Eight faces with three edges each, 2 * 3 segments per edge and two xyz end points per
    // segment make 864 floats. An edge shared by two faces is counted for both.
    EXPECT_EQ(g->line_len, 8 * 3 * 2 * 3 * 6);  // 2 (R - 1) segments per edge
    // With piecewise set, each of the eight patches is its own object, against the single one
    // above.
    EXPECT_EQ(g->object_count, 8);
    EXPECT_EQ(ReadWholeFile("tmp2"), "         0\n");
}

TEST_F(APatchFitTest, Refusals) {
    // Runs before any mesh is loaded, so the refusal comes without the decimation notice and
    // banner that the later cases expect.
    EXPECT_EQ(StdoutOf([] { EXPECT_EQ(APatchRequest{}.run(), 0); }),
              "Data has not been loaded, exit\n");
    LoadSurface(Octahedron());
    // Each case spoils one field of a fresh default request, such as a curve range beginning at 6
    // and ending at 5.
    struct Case {
        void (*change)(APatchRequest&);
        const char* line;
    } cases[] = {
        {[](APatchRequest& r) { r.coloring = 7; }, "COLORING < 1 || COLORING > 6? \n"},
        {[](APatchRequest& r) { r.bgnIsoCurveValue = 6; }, "BEGINTHRESHOLD > ENDTHRESHOLD! ? \n"},
        {[](APatchRequest& r) { r.resolution = 1; }, "RESOLUTION < 2? \n"},
        {[](APatchRequest& r) { r.resolution = 1 << 20; },
         "RESOLUTION 1048576 with NUMBERCONT 1 exceeds the sample buffers, exit\n"},
        {[](APatchRequest& r) { r.numOfIsoSurf = -2; }, "NUMBERCONT < 1? \n"},
        {[](APatchRequest& r) { r.endIsoSurfValue = std::nanf(""); },
         "Fitting parameter is not a finite number, exit\n"},
        {[](APatchRequest& r) { r.power = 1000000; }, "power 1000000 is outside -64 .. 64, exit\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ResetGeometryOutput();
        APatchRequest r;
        c.change(r);
        // The banner ends without a newline, so the refusal follows it directly. Comparing the
        // whole text also shows that nothing else is printed.
        EXPECT_EQ(
            StdoutOf([&] { EXPECT_EQ(r.run(), 0); }),
            std::string("Decimation is not done, use old data instead\nPatch Fit is on") + c.line);
        EXPECT_EQ(CurrentOutputSoup().triangles(), 0);
    }
}

TEST_F(APatchFitTest, UnwritablePatchFileIsSkippedAndTheFitGoesOn) {
    // A directory of that name makes opening the file for writing fail whatever the user's
    // permissions, which a read-only file would not do for root.
    ASSERT_EQ(mkdir("tmp.patches", 0700), 0);
    LoadSurface(Octahedron());
    const std::string text = StdoutOf([] { EXPECT_EQ(APatchRequest{}.run(), 1); });
    EXPECT_NE(text.find("Can't open tmp.patches for writing\n"), std::string::npos) << text;
    EXPECT_EQ(CurrentOutputSoup().triangles(), 8 * 9);
}

TEST_F(APatchFitTest, RationalOutputOfEqualDegreesKeepsItsTables) {
    // fitWay 3 with outFitDegree equal to the interior degree: the rational
    // patch is built apart from the correction it evaluates.
    LoadSurface(Icosphere(1));
    const float centre[3] = {0, 0, 0};
    UseRadialNormals(centre);
    for (int degree : {2, 3}) {
        SCOPED_TRACE(degree);
        ResetGeometryOutput();
        APatchRequest r;
        r.fitWay = 3;
        r.inFittingDegree = degree;
        r.outFitDegree = degree;
        StdoutOf([&] { EXPECT_EQ(r.run(), 1); });
        const OutputSoup soup = CurrentOutputSoup();
        ASSERT_EQ(soup.triangles(), 80 * 9);
        double worst = 0.0;
        for (int v = 0; v < soup.triangles() * 3; ++v)
            worst = std::max(worst, std::fabs(Length3(&soup.points[3 * v]) - 3.0));
        EXPECT_LT(worst, 0.05);
        const std::vector<std::string> lines = LinesOf(ReadWholeFile("tmp.patches"));
        const int n = degree;
        // One count line, then for each patch one line plus as many as a triangular polynomial of
        // degree n + 1 and one of degree n have coefficients. For n = 2 that is 1 + 80 * (1 + 10 +
        // 6) = 1361 lines, for n = 3 it is 1 + 80 * (1 + 15 + 10) = 2081.
        EXPECT_EQ(lines.size(), 1u + 80u * (1 + (n + 3) * (n + 2) / 2 + (n + 2) * (n + 1) / 2));
    }
}

}  // namespace
