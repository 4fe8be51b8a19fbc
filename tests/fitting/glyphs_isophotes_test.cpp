// Glyphs (tube, cone, sphere, circle, normal arrows) and isophote tracing:
// counts, shapes measured on the output, skipped zero normals, and level
// lines on a sphere lying on their circles.
#include <random>

#include "fitting/Glyphs.h"
#include "fitting/Isophotes.h"
#include "tests/fitting/FittingTestSupport.h"

using namespace orvex;

namespace {

class GlyphsTest : public FittingTest {};

double DistanceToAxis(const float* p, const float a[3], const float b[3]) {
    double d[3], v[3];
    for (int k = 0; k < 3; ++k) d[k] = b[k] - a[k], v[k] = p[k] - a[k];
    const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const double t = (v[0] * d[0] + v[1] * d[1] + v[2] * d[2]) / dd;
    double r = 0.0;
    for (int k = 0; k < 3; ++k) r += (v[k] - t * d[k]) * (v[k] - t * d[k]);
    return std::sqrt(r);
}

TEST_F(GlyphsTest, TubeAndConeAroundTheirAxis) {
    const float axes[][6] = {{0, 0, 0, 1, 2, 3}, {0, 0, 1, 0, 0, 3}, {0, 0, 3, 0, 0, 1}};
    for (const auto& ax : axes) {
        const float* p0 = ax;
        const float* p1 = ax + 3;
        ResetGeometryOutput();
        OutputCylinder(p0, p1, 0.04f, 8);
        OutputSoup soup = CurrentOutputSoup();
        ASSERT_EQ(soup.triangles(), 16);
        for (int v = 0; v < 48; ++v) {
            EXPECT_NEAR(DistanceToAxis(&soup.points[3 * v], p0, p1), 0.04, 1e-5);
            EXPECT_NEAR(Length3(&soup.normals[3 * v]), 1.0, 1e-5);
        }
        ResetGeometryOutput();
        OutputCone(p0, p1, 0.09f, 0.4f, 12);
        soup = CurrentOutputSoup();
        ASSERT_EQ(soup.triangles(), 24);
        // The apex lies 0.4 beyond p1 on the axis, with the zero normal.
        double L = 0.0;
        for (int k = 0; k < 3; ++k) L += (p1[k] - p0[k]) * (p1[k] - p0[k]);
        L = std::sqrt(L);
        int apexes = 0;
        for (int v = 0; v < 72; ++v) {
            const float* p = &soup.points[3 * v];
            if (Length3(&soup.normals[3 * v]) == 0.0) {
                ++apexes;
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(p[k], p1[k] + 0.4 * (p1[k] - p0[k]) / L, 1e-5);
            }
        }
        EXPECT_EQ(apexes, 12);
    }
}

TEST_F(GlyphsTest, ZeroNormalArrowIsSkipped) {
    const float P[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const float C[3][3] = {{0, 0, 1}, {0, 0, 0}, {0, 0, std::nanf("")}};
    OutputCornerNormalArrows(P, C, false);
    const OutputSoup soup = CurrentOutputSoup();
    EXPECT_EQ(soup.triangles(), 16 + 24);  // one arrow
    for (float x : soup.points) ASSERT_TRUE(std::isfinite(x));
    // The cone of a zero segment would divide by its length: nothing drawn.
    ResetGeometryOutput();
    OutputCone(P[0], P[0], 0.09f, 0.4f, 12);
    EXPECT_EQ(CurrentOutputSoup().triangles(), 0);
}

TEST_F(GlyphsTest, SphereAndCircle) {
    const float c[3] = {1, -2, 0.5f};
    for (int depth : {0, 1, 3}) {
        ResetGeometryOutput();
        OutputSphere(c, 2.0f, depth);
        const OutputSoup soup = CurrentOutputSoup();
        ASSERT_EQ(soup.triangles(), 8 << (2 * depth));
        for (int v = 0; v < soup.triangles() * 3; ++v) {
            const float d[3] = {soup.points[3 * v] - c[0], soup.points[3 * v + 1] - c[1],
                                soup.points[3 * v + 2] - c[2]};
            EXPECT_NEAR(Length3(d), 2.0, 1e-5);
        }
    }
    ResetGeometryOutput();
    OutputCircle(c, 0.5f, 20);
    testing::internal::CaptureStdout();
    const GeometryOutput* g = GetGeometryOutput();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(g->line_len, 6 * 20);
    for (int s = 0; s < 40; ++s) {
        const float* p = g->line_buf + 3 * s;
        EXPECT_NEAR(std::hypot(p[0] - c[0], p[1] - c[1]), 0.5, 1e-5);
        EXPECT_EQ(p[2], 0.0f);
    }
}

TEST_F(GlyphsTest, IsophoteLevelLinesOnASphereLieOnTheirCircles) {
    // The field f = z on a unit icosphere: each level line of value L lies in
    // the plane z = L, inside the sphere by at most the chord's sagitta.
    const TestMesh sphere = Icosphere(3);
    const float lo = -0.8f, hi = 0.8f;
    const int niso = 9;
    double longest = 0.0;
    for (int t = 0; t < sphere.ntri(); ++t) {
        float P[3][3], f[3];
        for (int c = 0; c < 3; ++c) {
            for (int k = 0; k < 3; ++k) P[c][k] = sphere.points[3 * sphere.faces[3 * t + c] + k];
            f[c] = P[c][2];
        }
        for (int c = 0; c < 3; ++c) {
            const float d[3] = {P[c][0] - P[(c + 1) % 3][0], P[c][1] - P[(c + 1) % 3][1],
                                P[c][2] - P[(c + 1) % 3][2]};
            longest = std::max(longest, Length3(d));
        }
        IsophoteSplitTriangle(P, P, f, lo, hi, niso, 4);
    }
    const double sagitta = 1.0 - std::sqrt(1.0 - longest * longest / 4);
    testing::internal::CaptureStdout();
    const GeometryOutput* g = GetGeometryOutput();
    testing::internal::GetCapturedStdout();
    ASSERT_GT(g->line_len, 0);
    for (int e = 0; e < g->line_len / 3; ++e) {
        const float* p = g->line_buf + 3 * e;
        // The nearest level.
        int k = static_cast<int>(std::lround((p[2] - lo) / ((hi - lo) / (niso - 1))));
        ASSERT_GE(k, 0);
        ASSERT_LT(k, niso);
        const double level = lo + k * (hi - lo) / (niso - 1);
        EXPECT_NEAR(p[2], level, 1e-5);
        const double r = std::hypot(p[0], p[1]);
        const double circle = std::sqrt(1.0 - level * level);
        EXPECT_LE(r, circle + 1e-5);
        EXPECT_GE(std::sqrt(r * r + p[2] * p[2]), 1.0 - sagitta - 1e-5);
    }
    // Every level is drawn as a closed ring: its segments' lengths add up to
    // about the circle's circumference.
    std::vector<double> length(niso, 0.0);
    for (int s = 0; s < g->line_len / 6; ++s) {
        const float* a = g->line_buf + 6 * s;
        const int k = static_cast<int>(std::lround((a[2] - lo) / ((hi - lo) / (niso - 1))));
        const float d[3] = {a[3] - a[0], a[4] - a[1], a[5] - a[2]};
        length[k] += Length3(d);
    }
    for (int k = 0; k < niso; ++k) {
        const double level = lo + k * (hi - lo) / (niso - 1);
        // Chords inside the sphere run a little short of the circle.
        const double circumference = 2 * M_PI * std::sqrt(1 - level * level);
        EXPECT_LE(length[k], circumference) << "level " << k;
        EXPECT_GE(length[k], 0.985 * circumference) << "level " << k;
    }
}

TEST_F(GlyphsTest, IsophoteBandsCoverTheTriangleAndProjectionZeroDrawsNothing) {
    const float P[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const float N[3][3] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    const float f[3] = {0.0f, 1.0f, 0.5f};
    FittingParams().radius = 1.0f;
    FittingParams().beginThreshold = 0.1f;
    FittingParams().endThreshold = 0.9f;
    FittingParams().isoCurves = 5;
    FittingParams().coloring = 1;
    EXPECT_EQ(StdoutOf([&] { DrawTriangleIsophotes(P, N, f); }),
              "projection number is incorrect\nprojection number is incorrect\n");
    EXPECT_EQ(CurrentOutputSoup().triangles(), 0);

    // Bands on P and on Q: each copy's band pieces tile its triangle.
    float Q[3][3];
    for (int v = 0; v < 3; ++v)
        for (int k = 0; k < 3; ++k) Q[v][k] = P[v][k] + f[v] * N[v][k];
    for (int coloring = 1; coloring <= 6; ++coloring) {
        ResetGeometryOutput();
        FittingParams().coloring = coloring;
        IsophoteSplitTriangle(P, Q, f, 0.1f, 0.9f, 5, 3);
        const OutputSoup soup = CurrentOutputSoup();
        double areaP = 0.0;
        int onP = 0;
        for (int t = 0; t < soup.triangles(); ++t) {
            const float* p = &soup.points[9 * t];
            if (p[2] != 0.0f || p[5] != 0.0f || p[8] != 0.0f) continue;  // a piece on Q
            ++onP;
            areaP += 0.5 * std::fabs((p[3] - p[0]) * (p[7] - p[1]) - (p[4] - p[1]) * (p[6] - p[0]));
        }
        EXPECT_NEAR(areaP, 0.5, 1e-5) << "coloring " << coloring;
        EXPECT_GE(onP, 6);  // at least one piece per band
        for (float c : soup.normals) EXPECT_TRUE(std::isfinite(c)) << "colour component";
    }
}

}  // namespace
