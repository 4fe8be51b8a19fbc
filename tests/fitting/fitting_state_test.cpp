// The shared fitting state: parameter intake and its refusals, the adjacency
// rebuild, the working polynomial tables, the test function and the colour
// ramp.
#include <array>
#include <cmath>
#include <limits>
#include <random>

#include "tests/fitting/FittingTestSupport.h"

using namespace orvex;

namespace {

// Returns a request that the intake accepts without a warning, so a test that changes one or two
// fields can put a refusal down to that change. The iso curve range runs from -1 to 1, which
// leaves room for a case to push the begin value past the end.
FitRequest Defaults() {
    FitRequest r;
    r.resolution = 10;
    r.bgnIsoCurveValue = -1.0f;
    r.endIsoCurveValue = 1.0f;
    r.numOfIsoCurve = 5;
    r.projectRadius = 2.0f;
    r.coloring = 1;
    r.bgnIsoSurfValue = -0.5f;
    r.endIsoSurfValue = 0.5f;
    r.numOfIsoSurf = 1;
    r.inFittingDegree = 3;
    r.fitWay = 1;
    r.outFitDegree = 4;
    r.piecewise = 1;
    r.drawNormal = 1;
    r.fitError = 1;
    r.saveMesh = 1;
    r.vertexColor = 1;
    return r;
}

TEST(FitParameterIntake, StoresAdjustsAndRefuses) {
    // One row of the table: a driver, an edit to the default request, and the expected return
    // value and text. The edit is a plain function pointer, so the lambdas below cannot capture
    // anything.
    struct Case {
        const char* name;
        FitDriver driver;
        void (*change)(FitRequest&);
        int result;
        const char* printed;  // after the progress line
    };
    // The begin NaN row expects the same refusal as begin above end. A plain begin > end test is
    // false for NaN and would let it through, so the check has to be one that NaN fails, such as
    // !(begin <= end).
    const Case cases[] = {
        {"defaults", FitDriver::kAPatch, [](FitRequest&) {}, 1, ""},
        {"begin equal to end", FitDriver::kAPatch,
         [](FitRequest& r) { r.bgnIsoCurveValue = r.endIsoCurveValue = 0.25f; }, 1, ""},
        {"begin above end", FitDriver::kAPatch, [](FitRequest& r) { r.bgnIsoCurveValue = 2; }, 0,
         "BEGINTHRESHOLD > ENDTHRESHOLD! ? \n"},
        {"begin NaN", FitDriver::kNurbs, [](FitRequest& r) { r.bgnIsoCurveValue = std::nanf(""); },
         0, "BEGINTHRESHOLD > ENDTHRESHOLD! ? \n"},
        {"coloring 0", FitDriver::kAPatch, [](FitRequest& r) { r.coloring = 0; }, 0,
         "COLORING < 1 || COLORING > 6? \n"},
        {"coloring 7", FitDriver::kRefit, [](FitRequest& r) { r.coloring = 7; }, 0,
         "COLORING < 1 || COLORING > 6? \n"},
        {"resolution 1", FitDriver::kAPatch, [](FitRequest& r) { r.resolution = 1; }, 0,
         "RESOLUTION < 2? \n"},
        {"resolution negative", FitDriver::kNurbs, [](FitRequest& r) { r.resolution = -40; }, 0,
         "RESOLUTION < 2? \n"},
        {"resolution overflowing the buffers", FitDriver::kAPatch,
         [](FitRequest& r) { r.resolution = 100000; }, 0,
         "RESOLUTION 100000 with NUMBERCONT 1 exceeds the sample buffers, exit\n"},
        {"layers times resolution too large", FitDriver::kAPatch,
         [](FitRequest& r) {
             // The buffers hold resolution * resolution points per layer, so the layer count
             // matters as well: 2000 * 2000 * 10 is 40,000,000 points.
             r.resolution = 2000;
             r.numOfIsoSurf = 10;
         },
         0, "RESOLUTION 2000 with NUMBERCONT 10 exceeds the sample buffers, exit\n"},
        {"int-overflowing product", FitDriver::kAPatch,
         [](FitRequest& r) {
             // 65536 * 65536 is 2^32, whose low 32 bits are all zero. A size worked out in 32 bits
             // would look tiny and pass, so the product has to be formed in a wider type or
             // bounded beforehand.
             r.resolution = 65536;
             r.numOfIsoSurf = 65536;
         },
         0, "RESOLUTION 65536 with NUMBERCONT 65536 exceeds the sample buffers, exit\n"},
        {"no layers", FitDriver::kAPatch, [](FitRequest& r) { r.numOfIsoSurf = 0; }, 0,
         "NUMBERCONT < 1? \n"},
        {"refit ignores the layer count", FitDriver::kRefit,
         [](FitRequest& r) { r.numOfIsoSurf = 0; }, 1, ""},
        {"infinite radius", FitDriver::kAPatch,
         [](FitRequest& r) { r.projectRadius = std::numeric_limits<float>::infinity(); }, 0,
         "Fitting parameter is not a finite number, exit\n"},
        {"NURBS degree 15", FitDriver::kNurbs, [](FitRequest& r) { r.outFitDegree = 15; }, 1,
         "NURBDEGREE > 12 leads to ill-conditioned  matrix when convert to Bezier\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FitRequest r = Defaults();
        c.change(r);
        // Starts at a value that no row expects, so a result that was never assigned cannot pass
        // for a refusal (0) or a success (1).
        int result = -1;
        const std::string text = StdoutOf([&] { result = FitParameterIntake(c.driver, r); });
        EXPECT_EQ(result, c.result);
        // The kAPatch line ends without a newline, so a refusal follows it directly on the same
        // line. The other two drivers share the NURB line.
        const std::string progress =
            c.driver == FitDriver::kAPatch ? "Patch Fit is on" : "Patch Fit (NURB) is on.\n";
        EXPECT_EQ(text, progress + c.printed);
        // Stored before any refusal.
        EXPECT_EQ(FittingParams().resolution, r.resolution);
        // This holds for the refused values 0 and 7 too: a refusal does not restore the earlier
        // parameters, so a caller has to go by the return value.
        EXPECT_EQ(FittingParams().coloring, r.coloring);
        EXPECT_EQ(piecewise, 1);
        EXPECT_EQ(SurfaceState.vertex_colors, 1);
    }
}

TEST(FitParameterIntake, DegreesAndCounts) {
    FitRequest r = Defaults();
    // Out-of-range degrees and counts are adjusted, not refused: both degrees of 9 come down to 6,
    // and the curve count of -4 comes up to 1.
    r.inFittingDegree = 9;
    r.outFitDegree = 9;
    r.numOfIsoCurve = -4;
    StdoutOf([&] { EXPECT_EQ(FitParameterIntake(FitDriver::kAPatch, r), 1); });
    EXPECT_EQ(FittingParams().fitDegree, 6);
    EXPECT_EQ(FittingParams().outDegree, 6);
    EXPECT_EQ(FittingParams().isoCurves, 1);
    EXPECT_EQ(FittingParams().fitWay, 1);
    EXPECT_EQ(saveMesh, 1);

    // The same request goes to the NURBS driver, which has its own degree range: 9 is kept here,
    // where the patch driver cut it to 6.
    StdoutOf([&] { EXPECT_EQ(FitParameterIntake(FitDriver::kNurbs, r), 1); });
    EXPECT_EQ(FittingParams().nurbDegree, 9);
    EXPECT_EQ(iges, 1);
    // A degree of 1 is raised to 3 silently; the exact match on the progress line shows that no
    // warning is printed.
    r.outFitDegree = 1;
    EXPECT_EQ(StdoutOf([&] { FitParameterIntake(FitDriver::kNurbs, r); }),
              "Patch Fit (NURB) is on.\n");
    EXPECT_EQ(FittingParams().nurbDegree, 3);

    // The refit driver takes its contour range from the iso curve values (-1 to 1), not from the
    // iso surface values (-0.5 to 0.5), and fixes the layers at 1 whatever the request says.
    r.numOfIsoSurf = 4;
    StdoutOf([&] { FitParameterIntake(FitDriver::kRefit, r); });
    EXPECT_EQ(FittingParams().beginContour, -1.0f);
    EXPECT_EQ(FittingParams().endContour, 1.0f);
    EXPECT_EQ(FittingParams().contourLayers, 1);
}

TEST(FittingState, SampleBuffersAndPolynomialTables) {
    FittingParams().resolution = 7;
    FittingParams().contourLayers = 3;
    // Reads the resolution and layer count from the shared parameters, so both must be set first.
    // Here 7 * 7 = 49 samples on 3 layers give 147 values, and 441 floats for the points at three
    // coordinates each.
    AllocateSampleBuffers();
    EXPECT_EQ(sample_points.size(), 3u * 49 * 3);
    EXPECT_EQ(sample_values.size(), 49u * 3);
    FreeSampleBuffers();
    EXPECT_TRUE(sample_points.empty());

    ASSERT_EQ(CreatePatchPolys(), 1);
    for (int k = 0; k < kPatchPolyTables; ++k)
        for (int d = 0; d < kPatchPolyDegrees; ++d) {
            const BernPoly* p = patch_polys[k][d];
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->barydim, 2);
            EXPECT_EQ(p->tensordim, 0);
            // In tables 0 and 1, entry d has degree d. The later tables are one degree lower, held
            // at 0 for the first entry: entry 3 has degree 2, while entries 0 and 1 both have
            // degree 0.
            const int want = k < 2 ? d : (d == 0 ? 0 : d - 1);
            EXPECT_EQ(p->barydegree, want) << "table " << k << " entry " << d;
            for (int i = 0; i < BernPolyNumCoefs(p); ++i) EXPECT_EQ(p->coeff[i], 0.0f);
        }
    FreePatchPolys();
    // Freeing also resets the pointer, so a later null test can tell that the table is gone.
    EXPECT_EQ(patch_polys[3][4], nullptr);
}

std::vector<TriangleRecord> Triangles(std::initializer_list<std::array<int, 3>> corners) {
    std::vector<TriangleRecord> t;
    for (const auto& c : corners) {
        TriangleRecord r;
        for (int k = 0; k < 3; ++k) r.v[k] = c[k];
        t.push_back(r);
    }
    return t;
}

TEST(FittingAdjacency, NeighboursMatchEdgesWhateverTheirOrder) {
    // (0, 1, 2) and (2, 1, 3) list the shared edge 1-2 in opposite order, as
    // consistently oriented neighbours do; (0, 1, 2) and (1, 3, 2) in the same.
    for (const auto& second : {std::array<int, 3>{2, 1, 3}, std::array<int, 3>{1, 3, 2}}) {
        std::vector<TriangleRecord> t = Triangles({{0, 1, 2}, second});
        VertexLists lists;
        std::vector<int> valence;
        // Must run before BuildTriangleNeighbours, which takes the valences and lists filled here.
        BuildVertexTriangles(t, 4, 2, lists, valence);
        BuildTriangleNeighbours(t, 2, valence, lists);
        EXPECT_EQ(t[0].neighbour[0], 1);  // across 1-2, opposite corner 0
        EXPECT_EQ(t[0].neighbour[1], -1);
        EXPECT_EQ(t[0].neighbour[2], -1);
        // Slot k faces the edge opposite corner k. Vertex 3 is off the shared edge, so the link
        // back to triangle 0 sits in its slot: slot 2 for (2, 1, 3), slot 1 for (1, 3, 2).
        for (int k = 0; k < 3; ++k) EXPECT_EQ(t[1].neighbour[k], second[k] == 3 ? 0 : -1);
    }
}

TEST(FittingAdjacency, ListsHoldIncidentTrianglesInOrderAndUnusedVerticesNone) {
    std::vector<TriangleRecord> t = Triangles({{0, 1, 2}, {0, 2, 3}, {0, 3, 1}});
    VertexLists lists;
    // Leftovers from an earlier surface: vertex 4 belongs to no triangle, yet starts with three
    // entries and a valence of 3. The rebuild has to clear both.
    lists.assign({{}, {}, {}, {}, {7, 8, 9}});
    std::vector<int> valence(5, 3);
    BuildVertexTriangles(t, 5, 3, lists, valence);
    EXPECT_EQ(valence, (std::vector<int>{3, 2, 2, 2, 0}));
    EXPECT_EQ(lists.lists(), (std::vector<std::vector<int>>{{0, 1, 2}, {0, 2}, {0, 1}, {1, 2}, {}}))
        << "lists stay as long as their counts";

    // On a closed surface every edge finds its neighbour, and the relation
    // is symmetric.
    const TestMesh sphere = Icosphere(2);
    std::vector<TriangleRecord> s;
    for (int i = 0; i < sphere.ntri(); ++i) {
        TriangleRecord r;
        for (int k = 0; k < 3; ++k) r.v[k] = sphere.faces[3 * i + k];
        s.push_back(r);
    }
    // Reuses the lists and valences of the five-vertex mesh, so the rebuild must also resize them
    // for the sphere.
    BuildVertexTriangles(s, sphere.nverts(), sphere.ntri(), lists, valence);
    BuildTriangleNeighbours(s, sphere.ntri(), valence, lists);
    for (int i = 0; i < sphere.ntri(); ++i)
        for (int k = 0; k < 3; ++k) {
            const int n = s[i].neighbour[k];
            // Stops the test here because n is used as an index below, and -1 marks a missing
            // neighbour.
            ASSERT_GE(n, 0);
            // Counts the slots of triangle n that point back at i. Zero would be a one-sided link,
            // and two would mean the pair was joined across two edges.
            int back = 0;
            for (int m = 0; m < 3; ++m) back += s[n].neighbour[m] == i;
            EXPECT_EQ(back, 1);
        }
}

TEST(FittingState, TestFunctionAndColourRamp) {
    const float origin[3] = {0, 0, 0};
    EXPECT_FLOAT_EQ(TestQuadricValue(origin), -0.496813f);
    float g[3];
    TestQuadricGradient(origin, g);
    EXPECT_FLOAT_EQ(g[0], 0.0f);
    EXPECT_FLOAT_EQ(g[1], -0.58413f);
    EXPECT_FLOAT_EQ(g[2], -0.665679f);
    // The gradient against central differences of the value at random points.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    for (int i = 0; i < 50; ++i) {
        const float p[3] = {u(rng), u(rng), u(rng)};
        TestQuadricGradient(p, g);
        for (int k = 0; k < 3; ++k) {
            float a[3] = {p[0], p[1], p[2]}, b[3] = {p[0], p[1], p[2]};
            // The points lie 1e-2 to either side, hence the division by 2e-2. A much smaller step
            // would magnify the float rounding in the difference of the two values.
            a[k] += 1e-2f;
            b[k] -= 1e-2f;
            EXPECT_NEAR(g[k], (TestQuadricValue(a) - TestQuadricValue(b)) / 2e-2f, 2e-3);
        }
    }
    // Each colour fills a different channel, so a wrong blend or swapped arguments show up
    // directly. The ramp must give c0 at 0, c1 at 0.5 and c2 at 1.
    const float c0[3] = {1, 0, 0}, c1[3] = {0, 1, 0}, c2[3] = {0, 0, 1};
    float out[3];
    const float ts[] = {0.0f, 0.5f, 1.0f};
    const float* want[] = {c0, c1, c2};
    for (int i = 0; i < 3; ++i) {
        ColorRamp3(ts[i], c0, c1, c2, out);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], want[i][k], 1e-6);
    }
}

}  // namespace
