// Hermite subdivision in process: exact results on planar triangles, output
// counts and the saved files, closeness to a sphere and normal continuity
// across the original edges on curved and irregular surfaces, refusals and
// degenerate input.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <tuple>

#include "fitting/HermiteSubdivision.h"
#include "fitting/PatchFitting.h"
#include "tests/fitting/FittingTestSupport.h"
#include "tests/output/FileTestSupport.h"

using namespace orvex;

namespace {

// One triangle in the plane x + y + z = 1 (its normal is (1, 1, 1) / sqrt 3).
TestMesh PlanarTriangle() {
    TestMesh m;
    m.points = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    m.faces = {0, 1, 2};
    return m;
}

bool AllFinite(const OutputSoup& soup) {
    for (float x : soup.points)
        if (!std::isfinite(x)) return false;
    for (float x : soup.normals)
        if (!std::isfinite(x)) return false;
    return true;
}

class HermiteSubdivisionTest : public FittingTest {};

TEST_F(HermiteSubdivisionTest, PlanarTriangleSplitsAtTheEdgeMidpointsWithThePlaneNormal) {
    LoadSurface(PlanarTriangle(), kNormalsFaceAverage);
    const float* p[3];
    for (int k = 0; k < 3; ++k) p[k] = SurfaceState.vertex_records[k].coord;
    const float* n = SurfaceState.vertex_records[0].normal;

    std::string text = StdoutOf([] { EXPECT_EQ(HermiteSubdivide(0, 1, 0), 1); });
    EXPECT_EQ(text, "Decimation is not done, use old data intead\nHermite Subdivide  is on");
    const OutputSoup soup = CurrentOutputSoup();
    ASSERT_EQ(soup.triangles(), 4);
    EXPECT_EQ(OutputObjectCount(), 1);

    // Every output corner is an original corner or an edge midpoint; each
    // midpoint appears in three of the four triangles.
    std::vector<std::vector<float>> expected;
    for (int a = 0; a < 3; ++a) {
        expected.push_back({p[a][0], p[a][1], p[a][2]});
        const int b = (a + 1) % 3;
        expected.push_back(
            {(p[a][0] + p[b][0]) / 2, (p[a][1] + p[b][1]) / 2, (p[a][2] + p[b][2]) / 2});
    }
    std::vector<int> uses(expected.size(), 0);
    for (int c = 0; c < 12; ++c) {
        int match = -1;
        for (std::size_t e = 0; e < expected.size(); ++e)
            if (std::fabs(soup.points[3 * c] - expected[e][0]) < 1e-6 &&
                std::fabs(soup.points[3 * c + 1] - expected[e][1]) < 1e-6 &&
                std::fabs(soup.points[3 * c + 2] - expected[e][2]) < 1e-6)
                match = static_cast<int>(e);
        ASSERT_GE(match, 0) << "corner " << c << " is neither a corner nor a midpoint";
        ++uses[match];
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(soup.normals[3 * c + k], n[k], 1e-6);
    }
    EXPECT_EQ(uses, (std::vector<int>{1, 3, 1, 3, 1, 3}));
}

TEST_F(HermiteSubdivisionTest, EachTriangleBecomesFourToTheNAndTheSoupFileListsThemAll) {
    const TestMesh octahedron = Octahedron();
    // (times, output triangles per top-level triangle)
    const int cases[][2] = {{-3, 1}, {0, 1}, {1, 4}, {2, 16}, {3, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE("subdivideTimes " + std::to_string(c[0]));
        LoadSurface(octahedron);
        StdoutOf([&] { EXPECT_EQ(HermiteSubdivide(0, c[0], 1), 1); });
        EXPECT_EQ(saveMesh, 1);
        const int T = 8 * c[1];
        const OutputSoup soup = CurrentOutputSoup();
        EXPECT_EQ(soup.triangles(), T);
        EXPECT_TRUE(AllFinite(soup));
        for (int v = 0; v < 3 * T; ++v) EXPECT_NEAR(Length3(&soup.normals[3 * v]), 1.0, 1e-5);

        const std::vector<std::string> tmp2 = LinesOf(ReadWholeFile("tmp2"));
        ASSERT_EQ(tmp2.size(), 1u + 3u * T);
        char head[32];
        std::snprintf(head, sizeof head, "%10d", T);
        EXPECT_EQ(tmp2[0], head);
        EXPECT_EQ(tmp2_count, T);
        // The soup's corners are the output's corners in their own order
        // (the output may have swapped a triangle's last two corners).
        double x, y, z, nx, ny, nz;
        ASSERT_EQ(
            std::sscanf(tmp2[1].c_str(), "%lf %lf %lf %lf %lf %lf", &x, &y, &z, &nx, &ny, &nz), 6);
        EXPECT_NEAR(x, soup.points[0], 1e-6);
        EXPECT_NEAR(nz, soup.normals[2], 1e-6);

        // The merged mesh of a closed surface: V = 2 + T / 2 (Euler).
        const std::vector<std::string> glx = LinesOf(ReadWholeFile("tmp3.glx"));
        char counts[32];
        std::snprintf(counts, sizeof counts, "%10d %10d", 2 + T / 2, T);
        ASSERT_FALSE(glx.empty());
        EXPECT_EQ(glx[0], counts);
        EXPECT_EQ(glx.size(), 1u + (2u + T / 2) + T);
    }
}

TEST_F(HermiteSubdivisionTest, PiecewiseGivesOneObjectPerTopLevelTriangle) {
    LoadSurface(Octahedron());
    StdoutOf([] { EXPECT_EQ(HermiteSubdivide(1, 2, 0), 1); });
    EXPECT_EQ(OutputObjectCount(), 8);
    EXPECT_EQ(CurrentOutputSoup().triangles(), 8 * 16);
}

// Radius of the uploaded sphere (centred on 0 by the upload's normalisation).
double UploadedRadius() {
    double r = 0.0;
    for (const VertexRecord& v : SurfaceState.vertex_records) r = std::max(r, Length3(v.coord));
    return r;
}

TEST_F(HermiteSubdivisionTest, SphereStaysCloseToTheSphereWithContinuousNormals) {
    // Exact normals on a coarse icosphere: the curves bulge out to the sphere,
    // where flat midpoints sink by the chord's sagitta.
    LoadSurface(Icosphere(1));
    const float centre[3] = {0, 0, 0};
    UseRadialNormals(centre);
    const double R = UploadedRadius();
    for (const VertexRecord& v : SurfaceState.vertex_records)
        ASSERT_NEAR(Length3(v.coord), R, 1e-5 * R);
    double longest = 0.0;
    for (const TriangleRecord& t : SurfaceState.triangle_records)
        for (int k = 0; k < 3; ++k) {
            const float* a = SurfaceState.vertex_records[t.v[k]].coord;
            const float* b = SurfaceState.vertex_records[t.v[(k + 1) % 3]].coord;
            const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
            longest = std::max(longest, Length3(d));
        }
    const double sagitta = R - std::sqrt(R * R - longest * longest / 4);

    StdoutOf([] { EXPECT_EQ(HermiteSubdivide(0, 3, 0), 1); });
    const OutputSoup soup = CurrentOutputSoup();
    ASSERT_EQ(soup.triangles(), 80 * 64);
    ASSERT_TRUE(AllFinite(soup));
    double worstDistance = 0.0, worstAngle = 0.0;
    for (int v = 0; v < soup.triangles() * 3; ++v) {
        const float* p = &soup.points[3 * v];
        const float* n = &soup.normals[3 * v];
        worstDistance = std::max(worstDistance, std::fabs(Length3(p) - R));
        const double c = (double(p[0]) * n[0] + double(p[1]) * n[1] + double(p[2]) * n[2]) /
                         (Length3(p) * Length3(n));
        worstAngle = std::max(worstAngle, std::acos(std::min(1.0, c)) * 180.0 / M_PI);
    }
    std::printf(
        "sphere radius %.4f, flat sagitta %.5f, largest distance %.6f, largest normal "
        "angle %.4f degrees\n",
        R, sagitta, worstDistance, worstAngle);
    EXPECT_LT(worstDistance, 0.05 * sagitta);
    EXPECT_LT(worstAngle, 1.0);
    EXPECT_LT(LargestNormalJump(soup, 1e-5), 1e-2);
}

TEST_F(HermiteSubdivisionTest, IrregularSurfacesGiveFiniteOutputWithContinuousNormals) {
    // Estimated (Loop) normals on jittered spheres, a torus and a creased
    // cube: no NaN, the right counts, and one normal per output position.
    const unsigned seed = std::random_device{}();
    std::printf("seed %u\n", seed);
    std::mt19937 rng(seed);
    std::vector<std::pair<std::string, TestMesh>> meshes = {
        {"jittered icosphere", JitteredOnSphere(Icosphere(2), 0.3f, rng())},
        {"jittered icosphere 2", JitteredOnSphere(Icosphere(1), 0.45f, rng())},
        {"torus", Torus(16, 8, 1.0f, 0.3f)},
        {"creased cube", CreasedCube(2)},
        {"open grid", OpenGrid(4, 3)},
    };
    for (const auto& [name, mesh] : meshes) {
        SCOPED_TRACE(name);
        LoadSurface(mesh);
        StdoutOf([] { EXPECT_EQ(HermiteSubdivide(0, 2, 0), 1); });
        const OutputSoup soup = CurrentOutputSoup();
        EXPECT_EQ(soup.triangles(), mesh.ntri() * 16);
        EXPECT_TRUE(AllFinite(soup));
        EXPECT_LT(LargestNormalJump(soup, 1e-5), 1e-2);
    }
}

TEST_F(HermiteSubdivisionTest, RefusalsLeaveNothingBehind) {
    EXPECT_EQ(StdoutOf([] { EXPECT_EQ(HermiteSubdivide(0, 1, 1), 0); }),
              "No data is loaded, exit\n");
    {
        testing::internal::CaptureStdout();
        InitGeometryOutput();
        const TestMesh m = Octahedron();
        UploadMesh(0, 3, m.points.data(), m.nverts(), m.faces.data(), m.ntri());
        ResetGeometryOutput();
        testing::internal::GetCapturedStdout();
    }
    EXPECT_EQ(StdoutOf([] { EXPECT_EQ(HermiteSubdivide(0, 1, 1), 0); }),
              "Normals are not computed, exit\n");

    // 8 triangles subdivided 13 times or more would need more memory than a
    // request may take (and huge counts do not overflow into acceptance): the
    // request budget refuses them, and the earlier output stays to fetch.
    LoadSurface(Octahedron());
    StdoutOf([] { EXPECT_EQ(HermiteSubdivide(0, 1, 0), 1); });
    const OutputSoup earlier = CurrentOutputSoup();
    ASSERT_EQ(earlier.triangles(), 8 * 4);
    for (int times : {13, 31, 64, 1 << 30, 2147483647}) {
        SCOPED_TRACE(times);
        saveMesh = 0;
        const std::string text = StdoutOf([&] { EXPECT_EQ(HermiteSubdivide(0, times, 1), 0); });
        EXPECT_EQ(text.rfind("Decimation is not done, use old data intead\n"
                             "execHermiteSubdivide refused: it would take about ",
                             0),
                  0u)
            << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
        EXPECT_EQ(saveMesh, 0);
        const OutputSoup after = CurrentOutputSoup();
        EXPECT_EQ(after.points, earlier.points);
        EXPECT_EQ(OutputObjectCount(), 1);
        struct stat st;
        EXPECT_NE(stat("tmp2", &st), 0) << "a refused run must not create tmp2";
    }
    EXPECT_EQ(SurfaceState.MeshState, kMeshNormals);
}

TEST_F(HermiteSubdivisionTest, ZeroCornerNormalsAndFlatCornersGiveNoNaN) {
    LoadSurface(Octahedron());
    // One vertex without a normal, one with a NaN normal, and a triangle whose
    // normals lie in its own plane (the curve's denominator vanishes).
    for (float& c : SurfaceState.vertex_records[0].normal) c = 0.0f;
    SurfaceState.vertex_records[1].normal[0] = std::nanf("");
    StdoutOf([] { EXPECT_EQ(HermiteSubdivide(0, 2, 0), 1); });
    OutputSoup soup = CurrentOutputSoup();
    EXPECT_EQ(soup.triangles(), 8 * 16);
    EXPECT_TRUE(AllFinite(soup));

    ResetGeometryOutput();
    for (VertexRecord& v : SurfaceState.vertex_records) {
        // Normals tangent to the sphere: perpendicular to the position.
        const float t[3] = {-v.coord[1], v.coord[0], 0.0f};
        const float u[3] = {0.0f, -v.coord[2], v.coord[1]};
        const float* pick = (t[0] != 0.0f || t[1] != 0.0f) ? t : u;
        for (int k = 0; k < 3; ++k) v.normal[k] = pick[k];
    }
    StdoutOf([] { EXPECT_EQ(HermiteSubdivide(0, 2, 0), 1); });
    soup = CurrentOutputSoup();
    EXPECT_EQ(soup.triangles(), 8 * 16);
    EXPECT_TRUE(AllFinite(soup));
}

TEST_F(HermiteSubdivisionTest, UnwritableSoupFileKeepsTheOldMergedMesh) {
    // "tmp2" cannot be opened for writing (a directory stands there): the
    // subdivision still reaches the output, nothing is merged from an old
    // file, and the run says so.
    ASSERT_EQ(mkdir("tmp2", 0700), 0);
    {
        std::FILE* f = std::fopen("tmp3.glx", "w");
        std::fputs("old\n", f);
        std::fclose(f);
    }
    LoadSurface(Octahedron());
    const std::string text = StdoutOf([] { EXPECT_EQ(HermiteSubdivide(0, 1, 1), 1); });
    EXPECT_NE(text.find("Can't open tmp2 for writing, no tmp3.glx is built\n"), std::string::npos)
        << text;
    EXPECT_EQ(ReadWholeFile("tmp3.glx"), "old\n");
    EXPECT_EQ(CurrentOutputSoup().triangles(), 32);
}

TEST_F(HermiteSubdivisionTest, SoupThatCannotBeWrittenWholeIsNotMerged) {
    // A disk that fills up while "tmp2" is written: the earlier files stay as
    // they were, nothing is merged, and both failures are said.
    {
        std::FILE* f = std::fopen("tmp2", "w");
        std::fputs("         0\n", f);
        std::fclose(f);
        f = std::fopen("tmp3.glx", "w");
        std::fputs("old\n", f);
        std::fclose(f);
    }
    LoadSurface(Icosphere(1));
    std::string text;
    int result = -1;
    text = filetest::PipedStdoutOf([&] {
        const filetest::FileSizeLimit limit(20000);
        result = HermiteSubdivide(0, 3, 1);
    });
    EXPECT_EQ(result, 1);
    EXPECT_NE(text.find("The file \"tmp2\" was not written (File too large); an earlier file of "
                        "that name is kept.\nWriting tmp2 failed, no tmp3.glx is built\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(ReadWholeFile("tmp2"), "         0\n");
    EXPECT_EQ(ReadWholeFile("tmp3.glx"), "old\n");
    EXPECT_EQ(CurrentOutputSoup().triangles(), 80 * 64);
}

TEST_F(HermiteSubdivisionTest, DecimatedSurfaceIsTheOneSubdivided) {
    LoadSurface(Icosphere(1));
    // A decimated surface of two triangles over the uploaded vertices.
    SurfaceState.decim_triangles.assign(2, DecimatedTriangleRecord{});
    for (int k = 0; k < 3; ++k) {
        SurfaceState.decim_triangles[0].v[k] = SurfaceState.triangle_records[0].v[k];
        SurfaceState.decim_triangles[1].v[k] = SurfaceState.triangle_records[5].v[k];
    }
    SurfaceState.current_tri = 2;
    SurfaceState.MeshState = kMeshDecimated;
    EXPECT_EQ(StdoutOf([] { EXPECT_EQ(HermiteSubdivide(0, 1, 0), 1); }),
              "Hermite Subdivide  is on");
    EXPECT_EQ(CurrentOutputSoup().triangles(), 8);

    // A stage that claims triangles the arrays do not hold is refused.
    SurfaceState.current_tri = 3;
    ResetGeometryOutput();
    EXPECT_EQ(StdoutOf([] { EXPECT_EQ(HermiteSubdivide(0, 1, 0), 0); }),
              "The current surface is incomplete, exit\n");
    EXPECT_EQ(CurrentOutputSoup().triangles(), 0);
    SurfaceState.current_tri = 2;
}

}  // namespace
