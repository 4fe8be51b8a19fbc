// The fitting files: the merge of "tmp2" into "tmp3.glx" (against a linear
// scan), the error-point files and their read-back, the patch-record file,
// and the triangulation of sample grids.
#include <array>
#include <random>

#include "fitting/FittingFiles.h"
#include "tests/fitting/FittingTestSupport.h"

using namespace orvex;

namespace {

// These tests exchange data with the fitting code through fixed file names in the working
// directory and through global parameters, counters and buffers. For the merge, a soup goes into
// "tmp2", MergeTriangleSoup turns it into "tmp3.glx", and that text is compared with literals or
// with a slow reference built from the same corners. The other tests run the writers between their
// open and close calls, then check the file text or the geometry output. Because the state is
// global, the output is reset before objects or triangles are counted.
class FittingFilesTest : public FittingTest {};

// Three consecutive corners make a triangle, each a position followed by a normal, so the number
// of corners must be a multiple of three. Printing keeps six decimals, which is all the merge gets
// to see.
void WriteSoup(const std::vector<std::array<double, 6>>& corners) {
    std::FILE* f = std::fopen("tmp2", "w");
    std::fprintf(f, "%10d\n", static_cast<int>(corners.size() / 3));
    for (const auto& c : corners)
        std::fprintf(f, "%lf %lf %lf %lf %lf %lf\n", c[0], c[1], c[2], c[3], c[4], c[5]);
    std::fclose(f);
}

// The merge done the plain way: a linear scan for the first stored vertex
// within the tolerance, on the values as printed.
std::string MergeByLinearScan(const std::vector<std::array<double, 6>>& corners) {
    std::vector<std::array<float, 6>> verts;
    std::vector<int> tri;
    for (const auto& c : corners) {
        char buf[200];
        // The round trip through text gives the scan the same six-decimal values that "tmp2"
        // holds: 0.0000043 becomes 0.000004. Comparing the unrounded numbers could decide
        // differently close to the tolerance.
        std::snprintf(buf, sizeof buf, "%lf %lf %lf %lf %lf %lf", c[0], c[1], c[2], c[3], c[4],
                      c[5]);
        double v[6];
        std::sscanf(buf, "%lf %lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
        std::array<float, 6> f;
        for (int k = 0; k < 6; ++k) f[k] = static_cast<float>(v[k]);
        int found = -1;
        // Stopping at the lowest index matters because closeness does not carry over. With x = 0,
        // 0.000008 and 0.000016, the second corner joins the first and is not stored; the third is
        // 0.000016 from the first, so it becomes a new vertex although its neighbour was only
        // 0.000008 away.
        for (std::size_t i = 0; i < verts.size() && found < 0; ++i)
            if (std::fabs(verts[i][0] - f[0]) + std::fabs(verts[i][1] - f[1]) +
                    std::fabs(verts[i][2] - f[2]) <
                0.00001f)
                found = static_cast<int>(i);
        if (found < 0) {
            found = static_cast<int>(verts.size());
            // Only the position decides a match, so the vertex keeps the position and normal of
            // the first corner that created it.
            verts.push_back(f);
        }
        tri.push_back(found);
    }
    std::string out;
    char buf[200];
    std::snprintf(buf, sizeof buf, "%10d %10d\n", static_cast<int>(verts.size()),
                  static_cast<int>(tri.size() / 3));
    out += buf;
    for (const auto& v : verts) {
        std::snprintf(buf, sizeof buf, "%lf %lf %lf %lf %lf %lf\n", double(v[0]), double(v[1]),
                      double(v[2]), double(v[3]), double(v[4]), double(v[5]));
        out += buf;
    }
    for (std::size_t t = 0; t < tri.size(); t += 3) {
        std::snprintf(buf, sizeof buf, "%d %d %d\n", tri[t], tri[t + 1], tri[t + 2]);
        out += buf;
    }
    return out;
}

TEST_F(FittingFilesTest, MergeSharesCornersWithinTheTolerance) {
    // Two triangles sharing an edge: 4 vertices, the shared corners keep the
    // normal read first.
    WriteSoup({{0, 0, 0, 0, 0, 1},
               {1, 0, 0, 0, 0, 1},
               {0, 1, 0, 0, 0, 1},
               {1, 0, 0, 1, 0, 0},
               {1, 1, 0, 0, 0, 1},
               {0, 1, 0, 1, 0, 0}});
    ASSERT_EQ(MergeTriangleSoup(), 1);
    EXPECT_EQ(ReadWholeFile("tmp3.glx"),
              "         4          2\n"
              "0.000000 0.000000 0.000000 0.000000 0.000000 1.000000\n"
              "1.000000 0.000000 0.000000 0.000000 0.000000 1.000000\n"
              "0.000000 1.000000 0.000000 0.000000 0.000000 1.000000\n"
              "1.000000 1.000000 0.000000 0.000000 0.000000 1.000000\n"
              "0 1 2\n1 3 2\n");
    // 0.00002 apart in one coordinate: separate; 0.000004 in each of two: merged.
    WriteSoup({{0, 0, 0, 0, 0, 1},
               {1, 0, 0, 0, 0, 1},
               {0, 1, 0, 0, 0, 1},
               {0.00002, 0, 0, 0, 0, 1},
               {1.000004, 0.000004, 0, 0, 0, 1},
               {0, 2, 0, 0, 0, 1}});
    ASSERT_EQ(MergeTriangleSoup(), 1);
    EXPECT_EQ(LinesOf(ReadWholeFile("tmp3.glx"))[0], "         5          2");
    // The fifth corner is 0.000004 + 0.000004 = 0.000008 from vertex 1, below 0.00001, and reuses
    // it; the fourth and sixth become vertices 3 and 4.
    EXPECT_EQ(LinesOf(ReadWholeFile("tmp3.glx")).back(), "3 1 4");
}

TEST_F(FittingFilesTest, MergeAgreesWithALinearScanOnClusteredPoints) {
    const unsigned seed = std::random_device{}();
    // The seed differs on each run, so it is printed to let a failing run be repeated.
    std::printf("seed %u\n", seed);
    std::mt19937 rng(seed);
    // Corners on a coarse lattice, each moved by up to about the tolerance, so
    // that near-ties at cell borders and chains of close points occur.
    std::uniform_int_distribution<int> cell(0, 6);
    // Two corners on one lattice point can differ by up to 0.000016 per coordinate, on either side
    // of the tolerance. The 343 lattice points receive 1200 corners, so repeats are certain.
    std::uniform_real_distribution<double> jitter(-8e-6, 8e-6);
    std::uniform_real_distribution<double> normal(-1, 1);
    for (int round = 0; round < 5; ++round) {
        std::vector<std::array<double, 6>> corners;
        for (int i = 0; i < 3 * 400; ++i) {
            std::array<double, 6> c;
            for (int k = 0; k < 3; ++k) c[k] = 0.25 * cell(rng) - 0.5 + jitter(rng);
            for (int k = 3; k < 6; ++k) c[k] = normal(rng);
            corners.push_back(c);
        }
        WriteSoup(corners);
        ASSERT_EQ(MergeTriangleSoup(), 1);
        EXPECT_EQ(ReadWholeFile("tmp3.glx"), MergeByLinearScan(corners)) << "round " << round;
    }
}

TEST_F(FittingFilesTest, MergeOfAMissingOrShortSoup) {
    // This must come before the step below, which creates "tmp2".
    EXPECT_EQ(StdoutOf([] { EXPECT_EQ(MergeTriangleSoup(), 0); }),
              "Can't open tmp2, no tmp3.glx is built\n");
    // A soup that claims more triangles than it holds: the complete ones count.
    std::FILE* f = std::fopen("tmp2", "w");
    // The header says 7, but four corners follow: one whole triangle and a stray corner, which
    // must not appear even as an unused vertex.
    std::fprintf(f, "%10d\n0 0 0 0 0 1\n1 0 0 0 0 1\n0 1 0 0 0 1\n5 5 5 0 0 1\n", 7);
    std::fclose(f);
    ASSERT_EQ(MergeTriangleSoup(), 1);
    EXPECT_EQ(LinesOf(ReadWholeFile("tmp3.glx"))[0], "         3          1");
}

TEST_F(FittingFilesTest, SoupCountAndEmptyRuns) {
    OpenTriangleSoup();
    EXPECT_EQ(CloseTriangleSoupAndMerge(), 1);
    EXPECT_EQ(ReadWholeFile("tmp2"), "         0\n");
    EXPECT_EQ(ReadWholeFile("tmp3.glx"), "         0          0\n");
}

TEST_F(FittingFilesTest, ErrorPointFilesCountAndReadBack) {
    OpenErrorPointFiles();
    CloseErrorPointFiles();
    EXPECT_EQ(ReadWholeFile("Tmperrorpts1.pts"), "         0\n");
    EXPECT_EQ(ReadWholeFile("Tmperrorpts2.pts"), "         0\n");
    ResetGeometryOutput();
    ReadErrorPoints();
    EXPECT_EQ(OutputObjectCount(), 0);

    OpenErrorPointFiles();
    for (int i = 0; i < 1234; ++i) {
        const float p[3] = {float(i), 0.5f, -1.0f};
        AddErrorPoint(1, p);
    }
    const float q[3] = {1, 2, 3};
    AddErrorPoint(2, q);
    CloseErrorPointFiles();
    const std::vector<std::string> lines = LinesOf(ReadWholeFile("Tmperrorpts1.pts"));
    // One count line and 1234 points, so lines[2] is the point with i = 1.
    ASSERT_EQ(lines.size(), 1235u);
    EXPECT_EQ(lines[0], "      1234");
    EXPECT_EQ(lines[2], "1.000000 0.500000 -1.000000");
    ResetGeometryOutput();
    ReadErrorPoints();
    testing::internal::CaptureStdout();
    const GeometryOutput* g = GetGeometryOutput();
    testing::internal::GetCapturedStdout();
    // One object for each of the two files. The point from the second file comes last, at index
    // 1234, so its z is at 3 * 1234 + 2.
    EXPECT_EQ(g->object_count, 2);
    EXPECT_EQ(g->point_len, 3 * 1235);
    EXPECT_EQ(g->point_buf[3 * 1234 + 2], 3.0f);
}

TEST_F(FittingFilesTest, PatchRecordFileOfAFlatDegreeOnePatch) {
    ASSERT_EQ(CreatePatchPolys(), 1);
    FittingParams().outDegree = 1;
    // A = 0, B = 1: block 1 is the linear interpolant Q, raised to degree 2.
    for (int i = 0; i <= 1; ++i)
        for (int j = 0; j <= 1 - i; ++j) {
            // The indices sum to the degree, 1, so the loops set three coefficients, all to 1.
            const int idx[3] = {i, j, 1 - i - j};
            BernPolySetCoef(patch_polys[1][1], idx, 1.0f);
        }
    OpenPatchRecordFile(5);
    const float Q0[3] = {0, 0, 0}, Q1[3] = {2, 0, 0}, Q2[3] = {0, 2, 0}, R[3] = {0, 0, 1};
    WritePatchFaces(Q0, Q1, Q2, R, R, R);
    ClosePatchRecordFile();
    FreePatchPolys();
    const std::vector<std::string> lines = LinesOf(ReadWholeFile("tmp.patches"));
    // The number given on opening, a header, six degree-2 coefficients (i + j + k = 2) and three
    // degree-1 coefficients.
    ASSERT_EQ(lines.size(), 1u + 1 + 6 + 3);
    EXPECT_EQ(lines[0], "5");
    EXPECT_EQ(lines[1], "2 1 6 3");
    // (i, j, k) = (0, 1, 1): (Q1 + Q2) / 2.
    EXPECT_EQ(lines[2], "0 0 2 0.000000 2.000000 0.000000");
    EXPECT_EQ(lines[3], "0 1 1 1.000000 1.000000 0.000000");
    EXPECT_EQ(lines[6], "1 1 0 1.000000 0.000000 0.000000");
    EXPECT_EQ(lines[8], "0 0 1 1.000000");
}

TEST_F(FittingFilesTest, SampleGridsGiveRMinusOneSquaredTriangles) {
    // R is the number of samples along a side. R = 4 has rows of 4, 3, 2 and 1 samples and 9
    // triangles; R = 1 is a single sample and must give none.
    for (int R : {1, 2, 4, 7}) {
        SCOPED_TRACE(R);
        ResetGeometryOutput();
        FittingParams().resolution = R;
        FittingParams().contourLayers = 1;
        AllocateSampleBuffers();
        // A flat grid: sample (i, j) at (j, i, 0), normal +z.
        for (int i = 0; i < R; ++i)
            for (int j = 0; j < R - i; ++j) {
                // Each coordinate has its own block of R * R floats, with row i and column j
                // inside it. For R = 4, the y of sample (1, 2) is at (4 + 1) * 4 + 2 = 22.
                sample_points[(0 * R + i) * R + j] = float(j);
                sample_points[(1 * R + i) * R + j] = float(i);
                sample_normals[(2 * R + i) * R + j] = 1.0f;
            }
        EmitPatchSamples(R);
        OutputSoup soup = CurrentOutputSoup();
        EXPECT_EQ(soup.triangles(), (R - 1) * (R - 1));
        // The triangles tile the big triangle: their areas sum to (R - 1)^2 / 2.
        double area = 0.0;
        for (int t = 0; t < soup.triangles(); ++t) {
            const float* p = &soup.points[9 * t];
            // The area is signed, so a triangle wound clockwise would lower the sum; R = 4 must
            // reach 4.5.
            area += 0.5 * ((p[3] - p[0]) * (p[7] - p[1]) - (p[4] - p[1]) * (p[6] - p[0]));
        }
        EXPECT_NEAR(area, 0.5 * (R - 1) * (R - 1), 1e-4);

        // Layered: NUMBERCONT grids, also saved to tmp2.
        ResetGeometryOutput();
        FittingParams().contourLayers = 3;
        AllocateSampleBuffers();
        // The flag is global, so it is set back to 0 below before the next R.
        saveMesh = 1;
        OpenTriangleSoup();
        WriteSampleTriangles(R);
        EXPECT_EQ(tmp2_count, 3 * (R - 1) * (R - 1));
        CloseTriangleSoupAndMerge();
        saveMesh = 0;
        EXPECT_EQ(CurrentOutputSoup().triangles(), 3 * (R - 1) * (R - 1));
        // Each triangle takes three corner lines after the count line: R = 4 gives 27 triangles in
        // three layers and 82 lines.
        EXPECT_EQ(LinesOf(ReadWholeFile("tmp2")).size(), 1u + 9u * (R - 1) * (R - 1));
        FreeSampleBuffers();
    }
}

}  // namespace
