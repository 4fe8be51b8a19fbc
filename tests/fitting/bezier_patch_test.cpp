// Bezier triangular patch fit in process: a flat mesh reproduces itself with
// exact corners, a sphere with exact normals stays near the sphere with
// continuous normals, output counts for the drawing options, the Newton
// search, turned-away corners drawn flat, and the refusals.
#include <cmath>
#include <map>
#include <random>
#include <tuple>

#include "fitting/BezierPatch.h"
#include "fitting/PatchFitting.h"
#include "tests/fitting/FittingTestSupport.h"

using namespace orvex;

namespace {

// The fixture adds nothing to FittingTest. Its tests work on shared state: LoadSurface fills
// SurfaceState, FitBezierPatches appends its triangles to one global output, and CurrentOutputSoup
// reads that output back. A test that fits more than once therefore calls ResetGeometryOutput in
// between, or its counts would include the earlier fit.
class BezierFitTest : public FittingTest {};

TEST_F(BezierFitTest, FlatMeshReproducesItselfWithExactCorners) {
    const TestMesh grid = OpenGrid(4, 3);
    LoadSurface(grid, kNormalsFaceAverage);
    // The plane's height is read from the loaded records and not from the grid, so the expected
    // value is in the coordinates the fit works on.
    const float z = SurfaceState.vertex_records[0].coord[2];
    for (int R : {2, 3, 6}) {
        SCOPED_TRACE(R);
        ResetGeometryOutput();
        std::string text = StdoutOf([&] { EXPECT_EQ(FitBezierPatches(0, 0, 0, 0, R), 1); });
        EXPECT_EQ(text, "Decimation is not done, use old data instead\n");
        EXPECT_EQ(FittingParams().contourLayers, 2);
        const OutputSoup soup = CurrentOutputSoup();
        // R samples along an edge leave R - 1 intervals, so each triangle is cut into (R - 1)^2
        // pieces: 1 for R = 2, 4 for R = 3 and 25 for R = 6.
        ASSERT_EQ(soup.triangles(), grid.ntri() * (R - 1) * (R - 1));
        ExpectFlatGridReproduced(soup, z, 1e-6);
    }
}

TEST_F(BezierFitTest, SphereStaysNearTheSphereWithContinuousNormals) {
    LoadSurface(Icosphere(1));
    const float centre[3] = {0, 0, 0};
    UseRadialNormals(centre);
    double R = 0.0;
    // The radius is measured on the loaded vertices, so the distances below are compared in the
    // same scale.
    for (const VertexRecord& v : SurfaceState.vertex_records) R = std::max(R, Length3(v.coord));
    std::string text = StdoutOf([] { EXPECT_EQ(FitBezierPatches(0, 0, 0, 0, 9), 1); });
    EXPECT_EQ(text.find("bad"), std::string::npos) << text;
    const OutputSoup soup = CurrentOutputSoup();
    ASSERT_EQ(soup.triangles(), 80 * 64);
    double worstDistance = 0.0, worstAngle = 0.0;
    for (int v = 0; v < soup.triangles() * 3; ++v) {
        const float* p = &soup.points[3 * v];
        const float* n = &soup.normals[3 * v];
        // This has to come before the maxima: std::max(worst, NaN) keeps worst, so a NaN would
        // otherwise go unnoticed.
        ASSERT_TRUE(std::isfinite(p[0]) && std::isfinite(n[0]));
        worstDistance = std::max(worstDistance, std::fabs(Length3(p) - R));
        // The sphere is centred at the origin, so the point itself is the exact normal direction.
        // The sign is kept, so an inward normal would show up as an angle near 180 degrees.
        const double c = (double(p[0]) * n[0] + double(p[1]) * n[1] + double(p[2]) * n[2]) /
                         (Length3(p) * Length3(n));
        // Rounding can lift the cosine slightly above 1, where acos gives NaN, hence the clamp.
        worstAngle = std::max(worstAngle, std::acos(std::min(1.0, c)) * 180.0 / M_PI);
    }
    const double jump = LargestNormalJump(soup, 1e-4);
    std::printf(
        "radius %.3f: largest distance %.5f, normal angle %.3f, jump across edges %.4f "
        "degrees\n",
        R, worstDistance, worstAngle, jump);
    // The flat facets sink by up to 0.147 at their centres.
    EXPECT_LT(worstDistance, 0.02);
    EXPECT_LT(worstAngle, 3.0);
    EXPECT_LT(jump, 0.5);
}

TEST_F(BezierFitTest, IrregularSurfacesGiveFiniteOutput) {
    const unsigned seed = std::random_device{}();
    // The seed differs on each run and is printed so that a failing jittered mesh can be rebuilt.
    std::printf("seed %u\n", seed);
    std::mt19937 rng(seed);
    const std::pair<std::string, TestMesh> meshes[] = {
        {"jittered icosphere", JitteredOnSphere(Icosphere(2), 0.3f, rng())},
        {"torus", Torus(16, 8, 1.0f, 0.3f)},
        {"creased cube", CreasedCube(2)},
    };
    for (const auto& [name, mesh] : meshes) {
        SCOPED_TRACE(name);
        LoadSurface(mesh);
        ResetGeometryOutput();
        std::string text = StdoutOf([] { EXPECT_EQ(FitBezierPatches(0, 0, 0, 0, 5), 1); });
        // One line is the decimation message; the others are counted as triangles that were not
        // fitted.
        const int bad = static_cast<int>(std::count(text.begin(), text.end(), '\n')) - 1;
        const OutputSoup soup = CurrentOutputSoup();
        // R = 5 gives 16 pieces per fitted triangle. This is a lower bound because a bad triangle
        // still adds its one flat triangle: 80 triangles with 2 bad must give at least 78 * 16 =
        // 1248.
        EXPECT_GE(soup.triangles(), (mesh.ntri() - bad) * 16);
        for (float x : soup.points) ASSERT_TRUE(std::isfinite(x));
        for (float x : soup.normals) ASSERT_TRUE(std::isfinite(x));
    }
}

TEST_F(BezierFitTest, ArrowsBoundaryNormalsAndObjects) {
    LoadSurface(Octahedron());
    // Arrows: 48 cylinder and 72 cone triangles per triangle before its patch.
    StdoutOf([] { EXPECT_EQ(FitBezierPatches(0, 0, 1, 0, 4), 1); });
    // R = 4 gives 9 patch triangles, so the total is 8 * 129 = 1032.
    EXPECT_EQ(CurrentOutputSoup().triangles(), 8 * (120 + 9));
    EXPECT_EQ(OutputObjectCount(), 1);
    // Boundary normals: 3 (R - 1) segments of length 0.5 per triangle;
    // piecewise: one object per triangle.
    ResetGeometryOutput();
    StdoutOf([] { EXPECT_EQ(FitBezierPatches(1, 1, 0, 1, 4), 1); });
    EXPECT_EQ(OutputObjectCount(), 8);
    testing::internal::CaptureStdout();
    const GeometryOutput* g = GetGeometryOutput();
    testing::internal::GetCapturedStdout();
    // Each segment takes six floats, two end points of three coordinates: 8 triangles * 9 segments
    // * 6 = 432.
    ASSERT_EQ(g->line_len, 8 * 9 * 6);
    for (int s = 0; s < g->line_len / 6; ++s) {
        const float* a = g->line_buf + 6 * s;
        const float d[3] = {a[3] - a[0], a[4] - a[1], a[5] - a[2]};
        EXPECT_NEAR(Length3(d), 0.5, 1e-5);
    }
}

TEST_F(BezierFitTest, TurnedAwayCornerIsDrawnFlat) {
    LoadSurface(Octahedron());
    // Vertex 0's normal points into its triangles' faces.
    for (float& c : SurfaceState.vertex_records[0].normal) c = -c;
    // Counts the triangles that touch vertex 0, since one reversed corner normal is enough to make
    // a triangle bad.
    int uses = 0;
    for (const TriangleRecord& t : SurfaceState.triangle_records)
        uses += t.v[0] == 0 || t.v[1] == 0 || t.v[2] == 0;
    const std::string text = StdoutOf([] { EXPECT_EQ(FitBezierPatches(0, 0, 0, 0, 4), 1); });
    int bad = 0;
    for (std::size_t at = text.find("triangle is bad"); at != std::string::npos;
         at = text.find("triangle is bad", at + 1))
        ++bad;
    EXPECT_EQ(bad, uses);
    // A bad triangle is output once, undivided, and the others as 9 pieces. With 4 uses that is 4
    // + 4 * 9 = 40.
    EXPECT_EQ(CurrentOutputSoup().triangles(), uses + (8 - uses) * 9);
}

TEST_F(BezierFitTest, RefusalsKeepTheStoredFlags) {
    // Both flags start at 0, so the ones found below must come from the refused call. This case
    // has to run before LoadSurface.
    piecewise = drawNormal = 0;
    EXPECT_EQ(StdoutOf([] { EXPECT_EQ(FitBezierPatches(1, 0, 1, 0, 7), 0); }),
              "Data has not been loaded, exit\n");
    EXPECT_EQ(piecewise, 1);
    EXPECT_EQ(drawNormal, 1);
    EXPECT_EQ(FittingParams().resolution, 7);
    LoadSurface(Octahedron());
    const std::pair<int, const char*> cases[] = {
        {1, "RESOLUTION < 2? \n"},
        {0, "RESOLUTION < 2? \n"},
        {-5, "RESOLUTION < 2? \n"},
        {100000, "RESOLUTION 100000 with NUMBERCONT 2 exceeds the sample buffers, exit\n"},
    };
    for (const auto& [R, line] : cases) {
        SCOPED_TRACE(R);
        ResetGeometryOutput();
        // The decimation line comes first because the data is chosen before the resolution is
        // checked. The init capture copies R, as C++17 lambdas cannot capture a structured binding
        // directly.
        EXPECT_EQ(StdoutOf([R = R] { EXPECT_EQ(FitBezierPatches(0, 0, 0, 0, R), 0); }),
                  std::string("Decimation is not done, use old data instead\n") + line);
        EXPECT_EQ(CurrentOutputSoup().triangles(), 0);
        EXPECT_EQ(OutputObjectCount(), 0);
    }
}

TEST(BezierNewton, RootsOfTheLambdaFunction) {
    const float q1[3][3] = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
    const float none[3][4] = {};
    // Linear: the start is the root.
    const float f[3] = {2, 4, 0};
    // With no rational part the equation is 2 + 4x = 0, so the start value -f[0] / f[1] = -0.5
    // must come back exactly.
    EXPECT_EQ(NewtonLambda(f, none, q1), -0.5f);
    // A rational part: the result solves the equation.
    const float p[3][4] = {{0.3f, -0.2f, 0.1f, 0.05f}, {0, 0.1f, 0, 0}, {-0.1f, 0, 0, 0.02f}};
    const float q[3][3] = {{1, 0, 0.5f}, {2, 0.1f, 0}, {1, 0, 1}};
    const float g[3] = {0.4f, 1.0f, 0};
    const float root = NewtonLambda(g, p, q);
    // The root has no simple closed form here, so the test checks the residual at the returned
    // value instead.
    EXPECT_LT(std::fabs(LambdaFunctionValue(root, g, p, q)), 1e-4);
    // A numerical derivative agrees with LambdaFunctionDerivative.
    for (float x : {-0.5f, 0.0f, 0.7f}) {
        const float h = 1e-3f;
        // Central difference: its error shrinks with h^2, but float rounding is divided by 2h, so
        // h must not be too small and the tolerance stays loose.
        EXPECT_NEAR(
            LambdaFunctionDerivative(x, g, p, q),
            (LambdaFunctionValue(x + h, g, p, q) - LambdaFunctionValue(x - h, g, p, q)) / (2 * h),
            2e-3);
    }
    // A vanishing denominator on the way ends in the start value.
    const float qz[3][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}};
    // The first row of qz is zero for every x while its numerator is 1, so that quotient is
    // undefined from the first step.
    const float pz[3][4] = {{1, 0, 0, 0}, {}, {}};
    testing::internal::CaptureStdout();
    EXPECT_EQ(NewtonLambda(f, pz, qz), -0.5f);
    testing::internal::GetCapturedStdout();
}

}  // namespace
