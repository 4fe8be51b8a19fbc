// The NURBS fit in process: the per-triangle control points and their
// tangent-plane correction, the patch polynomial's fit, the edge table and
// sharp flags, the exact rational tensor-product export, the IGES writer's
// records, the A-patch file "myp.patch" read back, the G1 network on a
// sphere, and the refusals.
#include <sched.h>
#include <sys/stat.h>

#include <array>
#include <cmath>
#include <random>

#include "fitting/IgesWriter.h"
#include "fitting/NurbsConversion.h"
#include "fitting/NurbsFit.h"
#include "fitting/NurbsPatch.h"
#include "fitting/PatchFitting.h"
#include "numeric/bernpoly.h"
#include "numeric/vector_geometry.h"
#include "surface/LorqDecimation.h"
#include "surface/SharpEdges.h"
#include "tests/fitting/FittingTestSupport.h"

using namespace orvex;

namespace {

// The dialog's defaults, run by the NURBS fit.
struct NurbsRequest : PatchFitDefaults {
    // Hands the fields over by position, so their order must stay that of FitNurbPatches'
    // parameters. It is also the order of the 21 parameters at the end of "myp.patch". The result
    // is 1 for a finished fit and 0 for a refusal. Nothing is reset here: a test that runs twice
    // calls ResetGeometryOutput in between.
    int run() const {
        return FitNurbPatches(piecewise, boundCurve, drawNormal, isoPhote, fitError, saveMesh,
                              vertexColor, resolution, power, bgnIsoCurveValue, endIsoCurveValue,
                              numOfIsoCurve, projectMethod, projectRadius, coloring,
                              bgnIsoSurfValue, endIsoSurfValue, numOfIsoSurf, inFittingErr,
                              inFittingDegree, outFitDegree);
    }
};

// The uploaded triangles become the decimated surface, as a decimation that
// removes nothing leaves them.
void DecimateNothing() {
    // The copy, the count and the stage belong together: the fit reads its triangles from
    // decim_triangles, takes their number from current_tri, and refuses with "Decimation is not
    // done" until MeshState says otherwise. LoadSurface must have run before.
    SurfaceState.decim_triangles.assign(SurfaceState.triangle_records.begin(),
                                        SurfaceState.triangle_records.end());
    SurfaceState.current_tri = SurfaceState.origin_tri;
    SurfaceState.MeshState = kMeshDecimated;
}

// The search resumes one character after the last match, not after its end, so overlapping matches
// count too: "aa" occurs twice in "aaa".
int CountOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// True for a directory as well as a file, which matters where a test puts a directory in a file's
// place. A failing stat of whatever kind counts as absent.
bool Exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

// The token stream of a text file.
struct Tokens {
    // The stream keeps its own copy of the text, so a temporary string may be passed.
    explicit Tokens(const std::string& text) : in(text) {}
    // A failed read is recorded as a test failure but does not stop the reader. The stream then
    // stays failed, so later calls return their starting values, NAN here and -999 in integer(),
    // and loops bounded by such a count do not run.
    double real() {
        double v = NAN;
        in >> v;
        EXPECT_FALSE(in.fail());
        return v;
    }
    int integer() {
        long v = -999;
        in >> v;
        EXPECT_FALSE(in.fail());
        return static_cast<int>(v);
    }
    // Tries to read one more token: trailing blanks and newlines are skipped and still count as
    // the end, while a surplus number makes this false.
    bool atEnd() {
        std::string rest;
        in >> rest;
        return rest.empty();
    }
    std::istringstream in;
};

// Holds only the parts of a polynomial record that the tests compare; ReadPoly consumes the
// remaining numbers and drops them.
struct FilePoly {
    int barydim = 0, tensordim = 0, degree = 0;
    std::vector<double> coeff;
};

// Reads one record: three integers, tensordim reals, a count with that many coefficients, (barydim
// + 1) * barydim reals, then 2 * tensordim reals. With barydim 2, tensordim 0 and degree 12 that
// is 3 integers, the count 91, 91 coefficients and 6 more reals. The unused numbers must still be
// read, or the next record would start in the wrong place.
FilePoly ReadPoly(Tokens& t) {
    FilePoly p;
    p.barydim = t.integer();
    p.tensordim = t.integer();
    p.degree = t.integer();
    for (int i = 0; i < p.tensordim; ++i) t.real();
    const int n = t.integer();
    // A count out of range means the reader has lost its place or the stream has failed (-999).
    // Returning here avoids an enormous loop; the caller sees a polynomial without coefficients.
    if (n < 0 || n > 100000) return p;
    for (int i = 0; i < n; ++i) p.coeff.push_back(t.real());
    if (p.barydim > 0)
        for (int i = 0; i < (p.barydim + 1) * p.barydim; ++i) t.real();
    for (int i = 0; i < 2 * p.tensordim; ++i) t.real();
    return p;
}

// One triangle of the file. With flag 0 neither fields nor a polynomial follow in the file, and
// both keep their empty values.
struct FileTriangle {
    int v[3];
    int flag;
    // Row k is the control point next to one corner on the way to another, in the corner order
    // 0-1, 0-2, 1-0, 1-2, 2-0, 2-1. RecordsOfAFittedSphere relies on the same order when it fills
    // a patch record.
    double fields[6][3];
    FilePoly poly;
};

struct APatchFileContent {
    int V = 0, F = 0;
    std::vector<std::array<double, 3>> vertices;
    std::vector<FileTriangle> triangles;
    // The 64 polynomials after the triangles, as 8 groups of 8: entry k of group d is at 8 * d +
    // k.
    std::vector<FilePoly> polys;
    std::vector<double> parameters;
};

// Reads the sections in file order: the two counts, vertices, triangles, 64 polynomials and 21
// parameters. The format has no section marks, so one number too many or too few shifts everything
// behind it; the check for the end of the text catches that.
APatchFileContent ReadAPatchFile(const std::string& path) {
    APatchFileContent c;
    Tokens t(ReadWholeFile(path));
    c.V = t.integer();
    c.F = t.integer();
    // The elements of a braced list are evaluated from left to right, so the three reads give x, y
    // and z in file order. Ordinary function arguments would not guarantee this.
    for (int v = 0; v < c.V; ++v) c.vertices.push_back({t.real(), t.real(), t.real()});
    for (int f = 0; f < c.F; ++f) {
        // Value initialisation zeroes the fields, so a triangle with flag 0 holds defined numbers.
        FileTriangle tri{};
        for (int& x : tri.v) x = t.integer();
        tri.flag = t.integer();
        if (tri.flag) {
            for (auto& field : tri.fields)
                for (double& x : field) x = t.real();
            tri.poly = ReadPoly(t);
        }
        c.triangles.push_back(tri);
    }
    for (int p = 0; p < 64; ++p) c.polys.push_back(ReadPoly(t));
    for (int p = 0; p < 21; ++p) c.parameters.push_back(t.real());
    EXPECT_TRUE(t.atEnd());
    return c;
}

// The polynomial of degree n with coefficients from `coef` (corners 0).
BernPoly* RandomPatchPolynomial(int n, std::mt19937& rng, float scale) {
    // The caller owns the polynomial and releases it with BernPolyFree. The loops below visit the
    // index triples with i + j + k = n, which are (n + 1)(n + 2) / 2 coefficients, 10 for n = 3.
    BernPoly* p = BernPolyCreate(2, 0, n, nullptr, nullptr, nullptr, nullptr);
    std::uniform_real_distribution<float> u(-scale, scale);
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n - i; ++j) {
            const int k = n - i - j;
            const int idx[3] = {i, j, k};
            // A corner coefficient is the polynomial's value at that vertex. Zero there means no
            // displacement, so the surface passes through the triangle's vertices, as the corner
            // checks of OneControlPoint expect.
            const bool corner = i == n || j == n || k == n;
            BernPolySetCoef(p, idx, corner ? 0.0f : u(rng));
        }
    return p;
}

// Only b[1] and b[2] are passed, because b[0] follows as 1 - b[1] - b[2]. The three coordinates
// must therefore sum to one.
float EvalPoly(const BernPoly* p, const double b[3]) {
    const float point[2] = {float(b[1]), float(b[2])};
    return BernPolyEvaluate(p, point);
}

// Normalises three independent normal draws, which favours no direction. Very short vectors are
// drawn again, so the division cannot blow up rounding errors or divide by zero.
void RandomUnit(std::mt19937& rng, float out[3]) {
    std::normal_distribution<float> g;
    float l = 0;
    do {
        for (int c = 0; c < 3; ++c) out[c] = g(rng);
        l = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
    } while (l < 1e-3f);
    for (int c = 0; c < 3; ++c) out[c] /= l;
}

class NurbsFitTest : public FittingTest {
protected:
    // The fitting parameters are global and tests here overwrite the degree, so it is put back to
    // 3 before the base class cleans up; otherwise a later test would start with the degree of an
    // earlier one.
    void TearDown() override {
        FittingParams().nurbDegree = 3;
        FittingTest::TearDown();
    }
};

// The displacement has degree n and the blended normal is linear in b, so their product, and with
// it the control net, has degree m = n + 1. For n = 3 that is a net of 15 points. The test checks
// the corners, the refused indices and then the surface the whole net describes.
TEST_F(NurbsFitTest, OneControlPointIsTheRaisedNetOfTheSurface) {
    const unsigned seed = 20261214;
    std::printf("seed %u\n", seed);
    std::mt19937 rng(seed);
    const float P[3][3] = {{0, 0, 0}, {1, 0.1f, 0}, {0.2f, 1, 0.3f}};
    float U[3][3];
    for (auto& u : U) RandomUnit(rng, u);
    for (int n : {3, 7, 12}) {
        BernPoly* c = RandomPatchPolynomial(n, rng, 0.2f);
        const int m = n + 1;
        // Corners: the net passes through them.
        float out[3];
        OneControlPoint(c, P[0], P[1], P[2], U[0], U[1], U[2], m, 0, 0, out);
        for (int x = 0; x < 3; ++x) EXPECT_FLOAT_EQ(out[x], P[0][x]);
        OneControlPoint(c, P[0], P[1], P[2], U[0], U[1], U[2], 0, 0, m, out);
        for (int x = 0; x < 3; ++x) EXPECT_FLOAT_EQ(out[x], P[2][x]);
        // Indices that are not of the net are refused and write nothing.
        for (const auto& bad : {std::array<int, 3>{n, 2, 0}, std::array<int, 3>{-1, n + 2, 0},
                                std::array<int, 3>{m + 1, -1, 0}}) {
            // For n = 3 the net has m = 4, and the bad triples are (3, 2, 0), whose sum is 5, then
            // (-1, 5, 0) and (5, -1, 0), whose sums are right but which contain a negative index.
            // Checking the sum alone would let the last two through.
            float untouched[3] = {7, 8, 9};
            EXPECT_EQ(StdoutOf([&] {
                          OneControlPoint(c, P[0], P[1], P[2], U[0], U[1], U[2], bad[0], bad[1],
                                          bad[2], untouched);
                      }),
                      "Incorrect index in `OneControlPoint' \n");
            EXPECT_EQ(untouched[0], 7);
            EXPECT_EQ(untouched[2], 9);
        }
        // The degree n + 1 net evaluates to S(b) = P(b) - c(b) U(b).
        std::vector<std::array<float, 3>> net;
        // The points are stored with i outside and j inside. The evaluation further down walks the
        // net with the same two loops and a running index, so both must keep this order.
        for (int i = 0; i <= m; ++i)
            for (int j = 0; j <= m - i; ++j) {
                float p[3];
                OneControlPoint(c, P[0], P[1], P[2], U[0], U[1], U[2], i, j, m - i - j, p);
                net.push_back({p[0], p[1], p[2]});
            }
        std::uniform_real_distribution<double> u01(0, 1);
        for (int s = 0; s < 50; ++s) {
            double b1 = u01(rng), b2 = u01(rng);
            // Folds a point of the unit square that falls outside the triangle back into it: (0.7,
            // 0.6) becomes (0.3, 0.4), which leaves 0.3 for the third coordinate.
            if (b1 + b2 > 1) b1 = 1 - b1, b2 = 1 - b2;
            const double b[3] = {b1, b2, 1 - b1 - b2};
            double viaNet[3] = {0, 0, 0};
            int at = 0;
            for (int i = 0; i <= m; ++i)
                for (int j = 0; j <= m - i; ++j, ++at) {
                    const double B = BernsteinValue3(i, j, m - i - j, b[0], b[1], b[2], m);
                    for (int x = 0; x < 3; ++x) viaNet[x] += B * net[at][x];
                }
            // The polynomial is evaluated directly here, without the net, so the expected point
            // does not depend on the degree raising being tested.
            const double cv = EvalPoly(c, b);
            for (int x = 0; x < 3; ++x) {
                const double S = b[0] * P[0][x] + b[1] * P[1][x] + b[2] * P[2][x] -
                                 cv * (b[0] * U[0][x] + b[1] * U[1][x] + b[2] * U[2][x]);
                EXPECT_NEAR(viaNet[x], S, 2e-5) << "n " << n;
            }
        }
        BernPolyFree(c);
    }
}

// The correction slides T along n Ua + Ub until it lies in the plane through Pa with normal N.
// Random cases check both the plane and the direction; two fixed cases cover a direction inside
// the plane and a missing normal.
TEST_F(NurbsFitTest, CorrectTangentMovesThePointIntoTheCornerPlane) {
    const unsigned seed = 7741;
    std::printf("seed %u\n", seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1, 1);
    for (int n : {3, 5, 12}) {
        // CorrectTangent has no degree argument: it takes n from the global parameters, so the
        // value must be set before the call and must match the n used for the expected direction
        // below.
        FittingParams().nurbDegree = n;
        for (int s = 0; s < 300; ++s) {
            float Pa[3], Pb[3], T[3], Ua[3], Ub[3], N[3];
            for (int x = 0; x < 3; ++x) Pa[x] = u(rng), Pb[x] = u(rng), T[x] = u(rng);
            RandomUnit(rng, Ua);
            RandomUnit(rng, Ub);
            // A corner normal near the vertex normal, as the fit has it.
            for (int x = 0; x < 3; ++x) N[x] = Ua[x] + 0.3f * u(rng);
            // T is changed in place, so the old position is kept to measure the move.
            const float before[3] = {T[0], T[1], T[2]};
            CorrectTangent(Pa, Pb, Ua, Ub, N, T);
            // Signed distance of T from the corner's plane. N is not a unit vector, hence the
            // division by its length.
            const double gap =
                ((T[0] - Pa[0]) * N[0] + (T[1] - Pa[1]) * N[1] + (T[2] - Pa[2]) * N[2]) /
                std::sqrt(Dot3(N, N));
            EXPECT_NEAR(gap, 0.0, 2e-5) << "n " << n << " case " << s;
            // Moved along n Ua + Ub.
            float dir[3], moved[3], cross[3];
            for (int x = 0; x < 3; ++x) dir[x] = n * Ua[x] + Ub[x], moved[x] = T[x] - before[x];
            // The cross product vanishes when the move is parallel to the blend direction, and
            // also when nothing moved, so no division by a possibly tiny length is needed.
            Cross3(dir, moved, cross);
            // The allowance grows with the lengths of both vectors, because the rounding error of
            // their cross product does too.
            EXPECT_LT(std::sqrt(Dot3(cross, cross)),
                      2e-5 * std::sqrt(Dot3(dir, dir)) + 1e-5 * std::sqrt(Dot3(moved, moved)) * 10);
        }
    }
    // The blend direction lies in the plane: the point is projected onto it.
    FittingParams().nurbDegree = 3;
    // Here n Ua + Ub is (4, 0, 0), at right angles to N, so sliding along it could never reach the
    // plane z = 0. The point is dropped straight down instead, from z = 0.5 to 0, with x and y
    // unchanged.
    const float Pa[3] = {0, 0, 0}, Pb[3] = {1, 0, 0};
    const float Ua[3] = {1, 0, 0}, Ub[3] = {1, 0, 0}, N[3] = {0, 0, 2};
    float T[3] = {0.3f, 0.1f, 0.5f};
    CorrectTangent(Pa, Pb, Ua, Ub, N, T);
    EXPECT_FLOAT_EQ(T[0], 0.3f);
    EXPECT_FLOAT_EQ(T[1], 0.1f);
    EXPECT_FLOAT_EQ(T[2], 0.0f);
    // A zero normal defines no plane: nothing moves.
    const float Z[3] = {0, 0, 0};
    float T2[3] = {0.3f, 0.1f, 0.5f};
    CorrectTangent(Pa, Pb, Ua, Ub, Z, T2);
    EXPECT_FLOAT_EQ(T2[2], 0.5f);
}

// Feeds the solver targets that a polynomial of the same degree meets exactly, so the
// least-squares solution must give back its coefficients up to rounding. The corner coefficients
// are zero in the polynomial and must come back as zero too.
TEST_F(NurbsFitTest, SolvePatchReproducesAPolynomialDisplacement) {
    const unsigned seed = 99;
    std::printf("seed %u\n", seed);
    std::mt19937 rng(seed);
    for (int n : {3, 4, 6, 9}) {
        BernPoly* truth = RandomPatchPolynomial(n, rng, 0.1f);
        BernPoly* fitted = BernPolyCreate(2, 0, n, nullptr, nullptr, nullptr, nullptr);
        const std::string text = StdoutOf([&] {
            SolvePatchLeastSquares(fitted, n, [&](const float* b) {
                const double bd[3] = {b[0], b[1], b[2]};
                // The surface is P(b) - c(b) U(b), so a displacement along the normal is minus the
                // polynomial's value. Without the sign the fitted coefficients would come out
                // negated.
                return -EvalPoly(truth, bd);
            });
        });
        // This line is what the solver prints when the solve worked: the coefficients compared
        // next are the right ones.
        EXPECT_EQ(text, "singular = 1\n") << "n " << n;
        for (int i = 0; i < BernPolyNumCoefs(truth); ++i)
            EXPECT_NEAR(fitted->coeff[i], truth->coeff[i], 2e-4) << "n " << n << " coef " << i;
        BernPolyFree(truth);
        BernPolyFree(fitted);
    }
}

// BuildEdgeTable fills the global edgedata and each record's edgeIndex, and FlagSharpEdges then
// works on that table, so the two are called in this order.
TEST_F(NurbsFitTest, EdgeTableOfClosedAndOpenSurfaces) {
    struct Case {
        const char* name;
        TestMesh mesh;
        bool closed;
    };
    const Case cases[] = {{"icosphere", Icosphere(1), true},
                          {"torus", Torus(8, 6, 1.0f, 0.4f), true},
                          {"open grid", OpenGrid(4, 3), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Surface state is global; without this the previous mesh would still be there when the
        // next one is loaded.
        ClearSurfaceState();
        LoadSurface(c.mesh);
        DecimateNothing();
        const int T = SurfaceState.current_tri;
        std::vector<NurbPatchRecord> recs(T);
        std::vector<NurbPatchRecord*> ptrs;
        // The table takes an array of pointers. They point into recs, which must not be resized
        // while they are in use.
        for (auto& r : recs) ptrs.push_back(&r);
        StdoutOf([&] {
            BuildEdgeTable(ptrs.data(), T);
            FlagSharpEdges();
        });
        if (c.closed) {
            // On a closed surface two triangles share each edge, so 3T corners make 3T / 2 edges:
            // 120 for the 80 triangles of the icosphere.
            EXPECT_EQ(static_cast<int>(edgedata.size()), 3 * T / 2);
        } else {
            // A boundary edge belongs to one triangle only, so with B of them there are (3T + B) /
            // 2 edges, more than half of 3T.
            EXPECT_GT(static_cast<int>(edgedata.size()), 3 * T / 2);
        }
        int boundary = 0;
        for (const EdgeRecord& e : edgedata) {
            EXPECT_EQ(e.Sharp, 0);
            // A negative tri1 marks an edge that no second triangle has closed.
            if (e.tri1 < 0) ++boundary;
        }
        EXPECT_EQ(boundary > 0, !c.closed);
        const auto& tris = SurfaceState.decim_triangles;
        for (int t = 0; t < T; ++t)
            for (int e = 0; e < 3; ++e) {
                // Edge e lies opposite corner e and joins corners e + 1 and e + 2 modulo 3, so
                // edge 2 joins corners 0 and 1. Which end is stored first depends on the triangle
                // that made the record, hence both orders are accepted.
                const EdgeRecord& r = edgedata[recs[t].edgeIndex[e]];
                const int a = tris[t].v[(e + 1) % 3], b = tris[t].v[(e + 2) % 3];
                EXPECT_TRUE((r.vert0 == a && r.vert1 == b) || (r.vert0 == b && r.vert1 == a));
                EXPECT_TRUE(r.tri0 == t || r.tri1 == t);
            }
    }
}

// Checks that an edge is recognised whichever way round a triangle lists it, and then which
// combinations of corner normals make it sharp.
TEST_F(NurbsFitTest, SharedEdgeInEitherOrderAndSharpFlags) {
    // Two triangles on the edge 1-2, listed 1, 2 by the first and 2, 1 by the second.
    TestMesh quad;
    quad.points = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0.2f};
    quad.faces = {0, 1, 2, 2, 1, 3};
    LoadSurface(quad);
    DecimateNothing();
    std::vector<NurbPatchRecord> recs(2);
    NurbPatchRecord* ptrs[2] = {&recs[0], &recs[1]};
    const std::string text = StdoutOf([&] { BuildEdgeTable(ptrs, 2); });
    // Two triangles have six sides, and the one they share is stored once, which leaves five
    // records.
    ASSERT_EQ(edgedata.size(), 5u);
    EXPECT_NE(text.find("edge_number = k = 5\n"), std::string::npos) << text;
    // The shared edge is one record, made by triangle 0 and closed by triangle 1.
    int shared = -1, common = 0;
    for (int a : recs[0].edgeIndex)
        for (int b : recs[1].edgeIndex)
            if (a == b) shared = a, ++common;
    ASSERT_EQ(common, 1);
    EXPECT_EQ(edgedata[shared].tri0, 0);
    EXPECT_EQ(edgedata[shared].tri1, 1);
    // Split normals at vertex 1 (an end of the shared edge), by corner of each triangle.
    auto& tris = SurfaceState.decim_triangles;
    // Looks the corner up by vertex number, so the test does not depend on which corner a triangle
    // starts with; -1 means the triangle lacks the vertex.
    auto cornerOf = [&](int t, int vertex) {
        for (int k = 0; k < 3; ++k)
            if (tris[t].v[k] == vertex) return k;
        return -1;
    };
    const int k0 = cornerOf(0, 1), k1 = cornerOf(1, 1);
    ASSERT_GE(k0, 0);
    ASSERT_GE(k1, 0);
    struct Case {
        int s0, s1, sharp;
    };
    // The edge is sharp only when both triangles have a split normal at the vertex and the two
    // indices differ, as with 0 and 1. Equal indices, or -1 on one or both sides, leave it smooth.
    for (const Case& c : {Case{0, 1, 1}, Case{1, 1, 0}, Case{-1, 1, 0}, Case{-1, -1, 0}}) {
        tris[0].corner_normal[k0] = c.s0;
        tris[1].corner_normal[k1] = c.s1;
        // The same table is flagged again for each case, so the flags must be computed afresh: the
        // first case sets the shared edge to 1 and the second expects 0.
        StdoutOf([] { FlagSharpEdges(); });
        EXPECT_EQ(edgedata[shared].Sharp, c.sharp) << c.s0 << " " << c.s1;
        for (int r = 0; r < static_cast<int>(edgedata.size()); ++r)
            if (r != shared) {
                EXPECT_EQ(edgedata[r].Sharp, 0);
            }
    }
}

// A random net with corrections that cancel in pairs, as the conversion makes.
G1Net RandomNet(int m, std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-1, 1);
    G1Net net;
    net.m = m;
    // Storage is a full (m + 1) by (m + 1) square of points, although only those with i + j <= m
    // belong to the net and are given random values; the others stay zero.
    net.R.assign(static_cast<std::size_t>(3) * (m + 1) * (m + 1), 0.0);
    for (int i = 0; i <= m; ++i)
        for (int j = 0; j <= m - i; ++j)
            for (int x = 0; x < 3; ++x) net.at(i, j)[x] = u(rng);
    for (int c = 0; c < 3; ++c) {
        const int e1 = (c + 1) % 3, e2 = (c + 2) % 3;
        for (int x = 0; x < 3; ++x) {
            // The corrections at corner c towards its two other corners are exact opposites. For c
            // = 0 these are the entries for 1 and 2.
            net.D[c][e1][x] = 0.05 * u(rng);
            net.D[c][e2][x] = -net.D[c][e1][x];
        }
    }
    return net;
}

// Evaluates the exported rational tensor patch and the blended triangular patch at matching random
// parameters, and compares both the points and the weights.
TEST_F(NurbsFitTest, ExportedTensorPatchIsTheBlendedPatch) {
    const unsigned seed = 4242;
    std::printf("seed %u\n", seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u01(0, 1);
    std::vector<float> firstW;
    for (int n : {3, 5, 8, 12}) {
        const int m = n + 1;
        const G1Net net = RandomNet(m, rng);
        const float P0[3] = {float(net.at(m, 0)[0]), float(net.at(m, 0)[1]),
                             float(net.at(m, 0)[2])};
        const float P1[3] = {float(net.at(0, m)[0]), float(net.at(0, m)[1]),
                             float(net.at(0, m)[2])};
        const float n2[3] = {0, 0, 1};
        const TensorPatch patch = ExportTensorPatch(net, P0, P1, n2);
        // Multiplying the net of degree m by the quadratic weight polynomial raises the degree by
        // two. For n = 3 this gives m = 4, d = 6 and 49 control points; n = 12 gives d = 15.
        const int d = m + 2;
        ASSERT_EQ(patch.d, d);
        ASSERT_EQ(patch.W.size(), static_cast<std::size_t>((d + 1) * (d + 1)));
        // The weights: tensor form of eps (b1^2 + b2^2 + b3^2) + b1 b2 + b1 b3 + b2 b3.
        EXPECT_NEAR(patch.W[0], 7.7e-5, 1e-9);
        // Index d is the corner u = 1, v = 0, where b = (0, 1, 0). The mixed products vanish there
        // and only eps times 1 remains, as at index 0.
        EXPECT_NEAR(patch.W[d], 7.7e-5, 1e-9);
        double worst = 0;
        for (int s = 0; s < 60; ++s) {
            // v stays below 0.95 because the whole side v = 1 collapses to the third vertex, where
            // the weight falls to 7.7e-5 and the quotient would magnify rounding errors.
            const double uu = u01(rng), vv = u01(rng) * 0.95;
            double num[4] = {0, 0, 0, 0};
            for (int j = 0; j <= d; ++j)
                for (int i = 0; i <= d; ++i) {
                    // With the third index and the third coordinate both zero, the triangular
                    // Bernstein function reduces to the ordinary one in a single variable, so the
                    // product is the tensor basis.
                    const double B = BernsteinValue3(i, d - i, 0, uu, 1 - uu, 0, d) *
                                     BernsteinValue3(j, d - j, 0, vv, 1 - vv, 0, d);
                    // The u index runs fastest, in rows of d + 1 values.
                    const int at = i + (d + 1) * j;
                    const double w = patch.W[at];
                    // X, Y and Z hold plain coordinates, not coordinates already multiplied by the
                    // weight, so the weight is applied here and divided out in the comparison.
                    num[0] += B * w * patch.X[at];
                    num[1] += B * w * patch.Y[at];
                    num[2] += B * w * patch.Z[at];
                    num[3] += B * w;
                }
            // Maps the square onto the triangle. The three values always sum to one: u = v = 0.5
            // gives (0.25, 0.25, 0.5).
            const double b[3] = {(1 - uu) * (1 - vv), uu * (1 - vv), vv};
            double h[4];
            // h receives the point times its weight in the first three entries and the weight in
            // the fourth.
            EvaluateBlendedPoint(7.7e-5, net, b, h);
            for (int x = 0; x < 3; ++x)
                worst = std::max(worst, std::fabs(num[x] / num[3] - h[x] / h[3]));
            EXPECT_NEAR(num[3], h[3], 1e-5);
        }
        std::printf("n %d: largest difference %.2e\n", n, worst);
        EXPECT_LT(worst, 2e-4) << "n " << n;
    }
}

// A writer that is opened and finished without entities must still give a complete file: start,
// global and terminate records, but no directory or parameter lines.
TEST_F(NurbsFitTest, IgesFileWithoutPatches) {
    {
        IgesWriter w;
        ASSERT_TRUE(w.isOpen());
        EXPECT_TRUE(w.finish());
    }
    char term[81];
    // Four counts of 8 columns make 32, the 40 blanks reach column 72, and "T" with a 7-column
    // number fills column 80. The buffer's 81st byte is for the terminating zero.
    std::snprintf(term, sizeof term, "S      2G      4D%7dP%7d%40sT      1", 0, 0, "");
    EXPECT_EQ(ReadWholeFile("tensor.igs"), IgesWriter::StartAndGlobal() + term + "\r\n");
    EXPECT_EQ(ReadWholeFile("tensorp.igs"), "");
    // Every Hollerith count of the global section is the length of its string.
    const std::string global = ReadWholeFile("tensor.igs").substr(2 * 82, 4 * 82);
    std::string params;
    for (int r = 0; r < 4; ++r) {
        // Only the first 72 columns of a record are data. The padding at the end of each is cut so
        // that a parameter continued on the next record joins up.
        const std::string data = global.substr(r * 82, 72);
        params += data.substr(0, data.find_last_not_of(' ') + 1);
    }
    int strings = 0;
    for (std::size_t at = 0; at < params.size();) {
        std::size_t h = at;
        while (h < params.size() && std::isdigit(static_cast<unsigned char>(params[h]))) ++h;
        if (h > at && h < params.size() && params[h] == 'H') {
            // Skips a string by its count, not by searching for a delimiter, since a string may
            // itself contain commas. For "4Habcd," the H is at index 1, so the character after the
            // string is at 1 + 1 + 4 = 6, the comma, and the next field starts at 7.
            const int n = std::stoi(params.substr(at, h - at));
            const char after = params[h + 1 + n];
            EXPECT_TRUE(after == ',' || after == ';') << params.substr(at, h + 2 + n - at);
            at = h + 2 + n;
            ++strings;
        } else {
            // Any other field is skipped to just after its delimiter. When none is left, npos + 1
            // wraps to 0, which ends the loop.
            at = params.find_first_of(",;", at) + 1;
            if (at == 0) break;
        }
    }
    EXPECT_EQ(strings, 12);
}

// Two good entities with two refused ones between them. The refused ones must leave no trace in
// the directory, the sequence numbers or the pointers.
TEST_F(NurbsFitTest, IgesWriterRecordsAndRefusals) {
    std::string text;
    {
        IgesWriter w;
        ASSERT_TRUE(w.isOpen());
        const int d = 6, count = (d + 1) * (d + 1);
        std::vector<float> X(count), Y(count), Z(count), W(count, 0.25f);
        // Chosen to give negative and positive reals with both positive and negative exponents;
        // the first X, -1.5, is looked up in the file at the end.
        for (int i = 0; i < count; ++i) X[i] = -1.5f + i, Y[i] = 0.001f * i, Z[i] = -2e-7f * i;
        EXPECT_TRUE(w.writeEntity128(X.data(), Y.data(), Z.data(), W.data(), d));
        X[5] = NAN;
        text = StdoutOf(
            [&] { EXPECT_FALSE(w.writeEntity128(X.data(), Y.data(), Z.data(), W.data(), d)); });
        X[5] = 1;
        W[0] = INFINITY;
        EXPECT_FALSE(w.writeEntity128(X.data(), Y.data(), Z.data(), W.data(), d));
        W[0] = 1;
        EXPECT_TRUE(w.writeEntity128(X.data(), Y.data(), Z.data(), W.data(), d));
        // An entity takes two directory lines, so the two that were accepted make four and the
        // refused ones add none.
        EXPECT_EQ(w.directoryLines(), 4);
        EXPECT_TRUE(w.finish());
    }
    EXPECT_EQ(text, "Patch 1 not exported to tensor.igs: a coefficient is not a finite number\n");
    const std::string file = ReadWholeFile("tensor.igs");
    const std::vector<std::string> lines = LinesOf(file);
    ASSERT_GT(lines.size(), 8u);
    int dCount = 0, pCount = 0;
    std::vector<int> pointers;
    for (std::size_t l = 0; l < lines.size(); ++l) {
        const std::string& r = lines[l];
        // Splitting at the newline leaves the 80 columns and the carriage return.
        ASSERT_EQ(r.size(), 81u) << l;
        EXPECT_EQ(r[80], '\r');
        const char section = r[72];
        const int seq = std::stoi(r.substr(73, 7));
        if (section == 'D') {
            EXPECT_EQ(seq, ++dCount);
            EXPECT_EQ(r.substr(0, 8), "     128");
            // Directory records come in pairs; the first of a pair holds the line number at which
            // the entity's parameters start, and the status digits.
            if (dCount % 2 == 1) {
                pointers.push_back(std::stoi(r.substr(8, 8)));
                EXPECT_EQ(r.substr(64, 8), "00000001");
            }
        }
        if (section == 'P') {
            EXPECT_EQ(seq, ++pCount);
            // Never more than 64 data columns; the directory pointer of the entity.
            const int dir = std::stoi(r.substr(64, 8));
            // Parameter lines point back to the first directory record of their entity, so the two
            // entities give 1 and 3.
            EXPECT_TRUE(dir == 1 || dir == 3) << r;
        }
    }
    ASSERT_EQ(pointers.size(), 2u);
    EXPECT_EQ(pointers[0], 1);
    // The second entity starts right after the first, so its pointer less one is the number of
    // parameter lines of the first.
    const int firstLines = pointers[1] - 1;
    EXPECT_EQ(dCount, 4);
    // Two start and four global records come first, so index 7 is the second directory record of
    // the first entity. Its line count is right-aligned in 8 columns, which the inserted blanks
    // reproduce.
    EXPECT_EQ(lines[7].substr(0, 40), "     128       0       0" +
                                          std::string(8 - std::to_string(firstLines).size(), ' ') +
                                          std::to_string(firstLines) + "       2");
    const std::string& first = lines[6 + dCount];
    // Entity type, then the upper index and degree in both directions, all 6 for this patch, then
    // five flags.
    EXPECT_EQ(first.substr(0, 21), "128,6,6,6,6,0,0,0,0,0");
    // The terminate record counts the sections.
    char term[81];
    std::snprintf(term, sizeof term, "S      2G      4D%7dP%7d%40sT      1", dCount, pCount, "");
    EXPECT_EQ(lines.back(), std::string(term) + "\r");
    // The parameter copy has the same lines without carriage returns.
    const std::vector<std::string> params = LinesOf(ReadWholeFile("tensorp.igs"));
    ASSERT_EQ(static_cast<int>(params.size()), pCount);
    EXPECT_EQ(params[0] + "\r", first);
    // Negative reals take 14 columns, the others 13.
    EXPECT_NE(file.find(",-1.500000e+00,"), std::string::npos);
    EXPECT_NE(file.find(",2.500000e-01,"), std::string::npos);
}

// On a flat grid the displacement must vanish, so the contents of "myp.patch" can be worked out by
// hand. The run also asks for a degree above the limit to check that it is reduced.
TEST_F(NurbsFitTest, FlatGridGivesZeroPatchesAndAReadableAPatchFile) {
    const TestMesh grid = OpenGrid(4, 3);
    LoadSurface(grid, kNormalsFaceAverage);
    DecimateNothing();
    // The height of the plane is read back from the loaded vertices, so the test does not depend
    // on where loading puts the mesh.
    const float z = SurfaceState.vertex_records[0].coord[2];
    NurbsRequest request;
    request.saveMesh = 1;
    request.outFitDegree = 20;
    request.inFittingDegree = 9;
    const std::string text = StdoutOf([&] { EXPECT_EQ(request.run(), 1); });
    EXPECT_EQ(
        text.rfind("Patch Fit (NURB) is on.\nNURBDEGREE > 12 leads to ill-conditioned  matrix "
                   "when convert to Bezier\n",
                   0),
        0u)
        << text.substr(0, 300);
    EXPECT_EQ(text.find("bad"), std::string::npos);
    // The requested degree of 20 is reduced to 12, and the file must show the reduced value.
    const int n = 12;
    // Every drawn point lies on the plane, with the plane's normal.
    const OutputSoup soup = CurrentOutputSoup();
    // A resolution of 4 cuts each side into 3, which gives 9 small triangles per patch.
    ASSERT_EQ(soup.triangles(), grid.ntri() * 9);
    for (std::size_t v = 0; v < soup.points.size() / 3; ++v) {
        EXPECT_NEAR(soup.points[3 * v + 2], z, 1e-4);
        EXPECT_NEAR(std::fabs(soup.normals[3 * v + 2]), 1.0, 1e-4);
    }
    // The A-patch file read back as the client reads it.
    const APatchFileContent c = ReadAPatchFile("myp.patch");
    ASSERT_EQ(c.V, grid.nverts());
    ASSERT_EQ(c.F, grid.ntri());
    for (int v = 0; v < c.V; ++v)
        for (int x = 0; x < 3; ++x)
            EXPECT_NEAR(c.vertices[v][x], SurfaceState.vertex_records[v].coord[x], 1e-6);
    // For each of the six stored points, the corner it lies next to and the corner it leans
    // towards.
    const int fieldCorners[6][2] = {{0, 1}, {0, 2}, {1, 0}, {1, 2}, {2, 0}, {2, 1}};
    for (int f = 0; f < c.F; ++f) {
        const FileTriangle& t = c.triangles[f];
        ASSERT_EQ(t.flag, 1);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(t.v[k], SurfaceState.decim_triangles[f].v[k]);
        EXPECT_EQ(t.poly.barydim, 2);
        EXPECT_EQ(t.poly.degree, n);
        // A triangular polynomial of degree 12 has 13 * 14 / 2 = 91 coefficients.
        ASSERT_EQ(static_cast<int>(t.poly.coeff.size()), (n + 1) * (n + 2) / 2);
        for (double x : t.poly.coeff) EXPECT_NEAR(x, 0.0, 1e-6);
        // A flat patch: the corner points are (n Pa + Pb) / (n + 1).
        for (int k = 0; k < 6; ++k) {
            const float* Pa = SurfaceState.vertex_records[t.v[fieldCorners[k][0]]].coord;
            const float* Pb = SurfaceState.vertex_records[t.v[fieldCorners[k][1]]].coord;
            for (int x = 0; x < 3; ++x)
                EXPECT_NEAR(t.fields[k][x], (n * Pa[x] + Pb[x]) / (n + 1), 2e-6);
        }
    }
    for (int d = 0; d < 8; ++d)
        for (int k = 0; k < 8; ++k) {
            const FilePoly& p = c.polys[8 * d + k];
            EXPECT_EQ(p.barydim, 2);
            EXPECT_EQ(p.tensordim, 0);
            // In group d the first two polynomials have degree d and the other six d - 1, but not
            // below 0, so all eight of group 0 have degree 0.
            EXPECT_EQ(p.degree, k < 2 ? d : std::max(d - 1, 0));
        }
    // The parameters stand in the order NurbsRequest::run passes them. The last two are the input
    // degree 9 and the output degree 12, already reduced from 20.
    const std::vector<double> expected = {0,  0, 0, 0, 0,  1, 0, 4,    2, -5, 5,
                                          10, 0, 2, 1, -1, 1, 1, 0.01, 9, 12};
    ASSERT_EQ(c.parameters.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(c.parameters[i], expected[i], 1e-6) << "parameter " << i;
    // The other files of the saving run.
    EXPECT_EQ(ReadWholeFile("tmp2"), "         0\n");
    EXPECT_TRUE(Exists("tmp3.glx"));
    EXPECT_TRUE(Exists("tensor.igs"));
    EXPECT_TRUE(Exists("tensorp.igs"));
}

// Fits a sphere with exact radial normals at a low and a higher degree. The surface must stay near
// the sphere, its normals must agree where patches meet, and no files may appear.
TEST_F(NurbsFitTest, SphereBecomesOneSmoothSurface) {
    LoadSurface(Icosphere(1));
    const float centre[3] = {0, 0, 0};
    UseRadialNormals(centre);
    DecimateNothing();
    // The radius is measured from the loaded vertices, so it is right whatever scale loading gives
    // the mesh.
    double R = 0.0;
    for (const VertexRecord& v : SurfaceState.vertex_records) R = std::max(R, Length3(v.coord));
    NurbsRequest request;
    request.resolution = 7;
    for (int degree : {3, 6}) {
        // Starts the second degree with empty output, so the triangle count below is that of one
        // run.
        ResetGeometryOutput();
        request.outFitDegree = degree;
        const std::string text = StdoutOf([&] { EXPECT_EQ(request.run(), 1); });
        EXPECT_EQ(text.find("bad"), std::string::npos) << text;
        EXPECT_EQ(text.find("Singular"), std::string::npos) << text;
        const OutputSoup soup = CurrentOutputSoup();
        // A resolution of 7 gives 6 * 6 = 36 triangles for each of the 80 patches.
        ASSERT_EQ(soup.triangles(), 80 * 36);
        double worstDistance = 0.0;
        for (int v = 0; v < soup.triangles() * 3; ++v) {
            const float* p = &soup.points[3 * v];
            ASSERT_TRUE(std::isfinite(p[0]) && std::isfinite(soup.normals[3 * v]));
            worstDistance = std::max(worstDistance, std::fabs(Length3(p) - R));
        }
        const double jump = LargestNormalJump(soup, 1e-4);
        std::printf("degree %d, radius %.3f: largest distance %.5f, normal jump %.4f degrees\n",
                    degree, R, worstDistance, jump);
        EXPECT_LT(worstDistance, 0.03);
        EXPECT_LT(jump, 1.0);
        // No file without the saving flag.
        for (const char* name : {"myp.patch", "tensor.igs", "tensorp.igs", "tmp2", "tmp3.glx"})
            EXPECT_FALSE(Exists(name)) << name;
    }
}

namespace {

// The NURBS records of a fitted sphere (icosphere of the level, radial
// normals, nothing decimated) rebuilt from the fit's "myp.patch", degree 5
// and resolution 4; every `withoutPolynomial`-th record has no polynomial and
// is marked good or not as asked.
std::vector<NurbPatchRecord*> RecordsOfAFittedSphere(int level, int withoutPolynomial,
                                                     bool withoutPolynomialIsGood) {
    // Runs a complete fit that saves its result, then builds records from the file, so a test can
    // alter them before converting them itself. The caller owns the records and frees each with
    // NurbPatchRecordFree.
    LoadSurface(Icosphere(level));
    const float centre[3] = {0, 0, 0};
    UseRadialNormals(centre);
    DecimateNothing();
    const int T = SurfaceState.current_tri;
    NurbsRequest request;
    request.saveMesh = 1;
    StdoutOf([&] { EXPECT_EQ(request.run(), 1); });
    const APatchFileContent c = ReadAPatchFile("myp.patch");
    EXPECT_EQ(c.F, T);
    // Set after the run, so that these values are the ones in force when the caller converts the
    // records.
    FittingParams().nurbDegree = 5;
    FittingParams().resolution = 4;
    std::vector<NurbPatchRecord*> records(T);
    for (int t = 0; t < T; ++t) {
        NurbPatchRecord* r = NurbPatchRecordCreate();
        records[t] = r;
        const bool hasPolynomial = t % withoutPolynomial != 0;
        // A record without a polynomial can still be marked good: the conversion then meets it as
        // a patch to convert, not as one to leave out.
        r->good = hasPolynomial || withoutPolynomialIsGood;
        // The second condition protects the array access when the file has fewer triangles than
        // expected, since the check above does not stop the function.
        if (!hasPolynomial || t >= c.F) continue;
        const FilePoly& p = c.triangles[t].poly;
        std::vector<float> coef(p.coeff.begin(), p.coeff.end());
        r->bezier = BernPolyCreate(2, 0, p.degree, nullptr, coef.data(), nullptr, nullptr);
        // Must follow the order of the file's fields: next to corner 0 towards 1, then 0 towards
        // 2, 1 towards 0, and so on.
        float* fields[6] = {r->bn10, r->bn01, r->b1n0, r->b0n1, r->b10n, r->b01n};
        for (int k = 0; k < 6; ++k)
            for (int x = 0; x < 3; ++x) fields[k][x] = float(c.triangles[t].fields[k][x]);
    }
    return records;
}

// Makes triangle t's corner point next to its corner 0 towards corner 2 equal
// to its neighbour's across edge 2 (P0-P1) next to the same vertex, so that
// the end system of edge 2 is singular; false when the neighbour does not
// share both vertices. The adjacency is the current one.
bool MakeEndSystemOfEdge2Singular(const std::vector<NurbPatchRecord*>& records, int t) {
    const auto& tris = SurfaceState.decim_triangles;
    // The caller must have checked that this neighbour exists; a boundary edge has a negative
    // index here.
    const int nb = tris[t].neighbour[2];
    int ka = -1, kb = -1;
    // Finds the corners at which the neighbour holds the ends of the edge, since it may number
    // them differently.
    for (int k = 0; k < 3; ++k) {
        if (tris[nb].v[k] == tris[t].v[0]) ka = k;
        if (tris[nb].v[k] == tris[t].v[1]) kb = k;
    }
    if (ka < 0 || kb < 0) return false;
    // The corner numbers sum to 3, so the remaining one is the difference: with ka = 2 and kb = 0
    // it is 1.
    const int kc = 3 - ka - kb;
    const NurbPatchRecord* o = records[nb];
    // Picks the neighbour's point next to the shared vertex on its side leading away from the
    // edge. With ka = 1 and kc = 0 this is b1n0.
    const float* q0 = ka == 0   ? (kc == 1 ? o->bn10 : o->bn01)
                      : ka == 1 ? (kc == 0 ? o->b1n0 : o->b0n1)
                                : (kc == 0 ? o->b10n : o->b01n);
    for (int x = 0; x < 3; ++x) records[t]->bn01[x] = q0[x];
    return true;
}

}  // namespace

// Converts a network with gaps and one degenerate edge: the patches that exist must still be drawn
// with finite numbers, and the degenerate edge must be reported once.
TEST_F(NurbsFitTest, NeighboursWithoutPatchesAndSingularEndSystemsAreSkipped) {
    // Two triangles across the edge 1-2, fitted as a sphere piece. Every
    // third record without a patch (a neighbour whose edge is then not
    // adjusted).
    const std::vector<NurbPatchRecord*> records = RecordsOfAFittedSphere(1, 3, false);
    const int T = int(records.size());
    iges = 0;
    // One good triangle's corner point next to its corner 0 towards corner 2
    // is made equal to its good neighbour's across edge 2 (P0-P1) next to the
    // same vertex: that end system of edge 2 is singular.
    RebuildCurrentAdjacency();
    const auto& tris = SurfaceState.decim_triangles;
    int singularAt = -1;
    for (int t = 0; t < T && singularAt < 0; ++t) {
        const int nb = tris[t].neighbour[2];
        // Both triangles need a patch, and records whose number is a multiple of 3 have none.
        // Without a patch on each side the edge would not be adjusted and the singular system
        // never met.
        if (t % 3 == 0 || nb < 0 || nb % 3 == 0) continue;
        ASSERT_TRUE(MakeEndSystemOfEdge2Singular(records, t));
        singularAt = t;
    }
    ASSERT_GE(singularAt, 0);
    AllocateSampleBuffers();
    ResetGeometryOutput();
    const std::string text = StdoutOf([&] { ConvertNurbPatchNetwork(records.data(), T); });
    const OutputSoup soup = CurrentOutputSoup();
    // The multiples of 3 below T number T / 3 rounded up, which is (T + 2) / 3 in integers: 27 of
    // 80, leaving 53 good patches.
    const int good = T - (T + 2) / 3;
    EXPECT_EQ(soup.triangles(), good * 9);
    for (float x : soup.points) ASSERT_TRUE(std::isfinite(x));
    for (float x : soup.normals) ASSERT_TRUE(std::isfinite(x));
    EXPECT_EQ(CountOf(text, "Singular end system on edge 2, the edge keeps its cross row\n"), 1)
        << text;
    for (NurbPatchRecord* r : records) NurbPatchRecordFree(r);
    FreeSampleBuffers();
}

TEST_F(NurbsFitTest, LinesOfTrianglesConvertedAheadComeInTriangleOrder) {
    // Enough triangles for helpers to convert some ahead of the loop; every
    // seventh record has no polynomial (its line is printed by the loop) and
    // a spread of others get singular end systems (their lines come from the
    // adjustment). With one processor nothing is converted ahead: that output
    // is the order the lines must keep.
    const std::vector<NurbPatchRecord*> records = RecordsOfAFittedSphere(2, 7, true);
    const int T = int(records.size());
    // Switches the IGES export on, so that "tensor.igs" can be compared between runs as well.
    iges = 1;
    RebuildCurrentAdjacency();
    const auto& tris = SurfaceState.decim_triangles;
    // The step of 23 spreads the altered triangles over the whole range. Unsuitable ones are
    // passed over, so the number of singular lines is checked later.
    for (int t = 1; t < T; t += 23) {
        const int nb = tris[t].neighbour[2];
        if (t % 7 == 0 || nb < 0 || nb % 7 == 0) continue;
        MakeEndSystemOfEdge2Singular(records, t);
    }
    // One complete conversion from fresh buffers and empty output, so that repeated runs can be
    // compared directly.
    auto convert = [&] {
        AllocateSampleBuffers();
        ResetGeometryOutput();
        const std::string text = StdoutOf([&] { ConvertNurbPatchNetwork(records.data(), T); });
        FreeSampleBuffers();
        return std::make_pair(text, CurrentOutputSoup());
    };
    cpu_set_t all;
    // The allowed processors are saved first, both to choose one from and to restore them
    // afterwards.
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    // Takes the first processor this thread may use; a fixed number could be outside the allowed
    // set and make the call below fail.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const auto inPlace = convert();
    // Read now, because the later conversions overwrite the file.
    const std::string inPlaceFile = ReadWholeFile("tensor.igs");
    // Restored before the remaining checks, so that a failing one does not leave the process on a
    // single processor.
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    const std::string singular = "Singular end system on edge";
    // Without several singular lines the comparison of their order would prove little.
    ASSERT_GE(CountOf(inPlace.first, singular), 3) << inPlace.first;
    // The last singular line comes after triangles the loop's first chunks hold.
    ASSERT_GT(inPlace.first.rfind(singular), inPlace.first.find("Patch 98 has no polynomial"));
    // Thread timing differs from run to run, so a wrong order might not show at the first try.
    // Points and normals are compared exactly, not within a tolerance.
    for (int run = 0; run < 5; ++run) {
        const auto ahead = convert();
        EXPECT_EQ(ahead.first, inPlace.first);
        EXPECT_EQ(ahead.second.points, inPlace.second.points);
        EXPECT_EQ(ahead.second.normals, inPlace.second.normals);
        EXPECT_EQ(ReadWholeFile("tensor.igs"), inPlaceFile);
    }
    for (NurbPatchRecord* r : records) NurbPatchRecordFree(r);
}

// Checks the whole printed text of each refusal, and that a refused run returns 0, draws nothing
// and writes no file.
TEST_F(NurbsFitTest, Refusals) {
    struct Case {
        const char* name;
        // 0 is nothing loaded, 1 an uploaded mesh without normals, 2 a loaded surface with
        // normals, 3 one that also counts as decimated. The steps below build on one another up to
        // this stage.
        int state;  // surface stage prepared
        std::function<void(NurbsRequest&)> change;
        const char* message;
    };
    const Case cases[] = {
        {"nothing loaded", 0, [](NurbsRequest&) {}, "Data has not been loaded, exit.\n"},
        {"no normals", 1, [](NurbsRequest&) {}, "Normals have not been computed, exit.\n"},
        {"not decimated", 2, [](NurbsRequest&) {}, "Decimation is not done, exit.\n"},
        {"thresholds", 3, [](NurbsRequest& r) { r.bgnIsoCurveValue = 6; },
         "Patch Fit (NURB) is on.\nBEGINTHRESHOLD > ENDTHRESHOLD! ? \n"},
        {"colouring", 3, [](NurbsRequest& r) { r.coloring = 7; },
         "Patch Fit (NURB) is on.\nCOLORING < 1 || COLORING > 6? \n"},
        {"power", 3, [](NurbsRequest& r) { r.power = 65; },
         "Patch Fit (NURB) is on.\npower 65 is outside -64 .. 64, exit\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearSurfaceState();
        ResetGeometryOutput();
        if (c.state >= 1) {
            StdoutOf([] {
                const TestMesh m = Icosphere(1);
                UploadMesh(0, 3, m.points.data(), m.nverts(), m.faces.data(), m.ntri());
            });
        }
        if (c.state >= 2) LoadSurface(Icosphere(1));
        if (c.state >= 3) DecimateNothing();
        NurbsRequest r;
        // Saving is asked for, so a file would appear if the fit refused only after it had begun
        // to write.
        r.saveMesh = 1;
        c.change(r);
        EXPECT_EQ(StdoutOf([&] { EXPECT_EQ(r.run(), 0); }), c.message);
        EXPECT_EQ(CurrentOutputSoup().triangles(), 0);
        EXPECT_FALSE(Exists("myp.patch"));
        EXPECT_FALSE(Exists("tensor.igs"));
    }
}

// A directory with the file's name makes opening it for writing fail whatever rights the user has,
// which removing write permission would not do for root.
TEST_F(NurbsFitTest, UnwritableFilesAreReportedAndTheFitGoesOn) {
    LoadSurface(Icosphere(1));
    DecimateNothing();
    NurbsRequest request;
    request.saveMesh = 1;
    // "myp.patch" cannot be written: no A-patch file, no IGES, no "tmp2".
    ASSERT_EQ(mkdir("myp.patch", 0700), 0);
    std::string text = StdoutOf([&] { EXPECT_EQ(request.run(), 1); });
    EXPECT_NE(text.find("\nCould not open the file myp.patch for writing!\n"), std::string::npos);
    EXPECT_FALSE(Exists("tensor.igs"));
    EXPECT_FALSE(Exists("tmp2"));
    // The patches are still drawn although their file could not be written.
    EXPECT_GT(CurrentOutputSoup().triangles(), 0);
    ASSERT_EQ(rmdir("myp.patch"), 0);
    // "tensor.igs" cannot be written: said so, everything else is there.
    ASSERT_EQ(mkdir("tensor.igs", 0700), 0);
    // The surface stays decimated and can be fitted again, but the first run's triangles must go
    // before the second run's are counted.
    ResetGeometryOutput();
    text = StdoutOf([&] { EXPECT_EQ(request.run(), 1); });
    EXPECT_NE(text.find("Can't open tensor.igs for writing\n"), std::string::npos) << text;
    EXPECT_TRUE(Exists("myp.patch"));
    EXPECT_EQ(CurrentOutputSoup().triangles(), 80 * 9);
}

// Decimates four kinds of surface, fits each and checks that the drawn triangles, "myp.patch",
// "tensor.igs" and the printed text agree on how many patches were fitted and how many were
// rejected.
TEST_F(NurbsFitTest, RealisticSurfacesGiveFiniteMatchingOutputAndFiles) {
    struct Case {
        const char* name;
        TestMesh mesh;
        float sharpDegrees;  // 0: no edges marked
        bool smooth;         // expect one G1 surface
    };
    const unsigned seed = 1214;
    std::printf("seed %u\n", seed);
    const Case cases[] = {
        {"noisy sphere", WithNoise(Icosphere(3), 0.01f, seed), 0, true},
        {"torus", Torus(24, 12, 1.0f, 0.35f), 0, true},
        {"bumpy open grid", WithNoise(OpenGrid(10, 10), 0.05f, seed + 1), 0, true},
        {"creased cube", CreasedCube(6), 100.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearSurfaceState();
        ResetGeometryOutput();
        LoadSurface(c.mesh);
        StdoutOf([&] {
            // Edges are marked before the decimation, so the split corner normals are already
            // there when the decimated triangles are made; the fit finds its sharp edges from
            // them.
            if (c.sharpDegrees > 0) MarkSharpEdges(c.sharpDegrees);
            ASSERT_EQ(RunLorqDecimation(2, 40, 30, 5, 1, 0, 3, 0, 0), 1);
        });
        // Clears the output again, so the soup below contains only what the fit draws.
        ResetGeometryOutput();
        const int T = SurfaceState.current_tri;
        NurbsRequest request;
        request.saveMesh = 1;
        const std::string text = StdoutOf([&] { EXPECT_EQ(request.run(), 1); });
        // Counts the rejected patches by the text printed for them. The triangle count, the file's
        // flags and the directory lines below must all agree with this number.
        const int bad = CountOf(text, "The number ");
        const int good = T - bad;
        int sharp = 0;
        // The fit leaves its edge table in the global edgedata, so the sharp flags it used can be
        // summed afterwards.
        for (const EdgeRecord& e : edgedata) sharp += e.Sharp;
        const OutputSoup soup = CurrentOutputSoup();
        // Nine triangles per patch (resolution 4), one flat triangle per rejected one.
        EXPECT_EQ(soup.triangles(), good * 9 + bad);
        for (float x : soup.points) ASSERT_TRUE(std::isfinite(x));
        for (float x : soup.normals) ASSERT_TRUE(std::isfinite(x));
        const APatchFileContent f = ReadAPatchFile("myp.patch");
        ASSERT_EQ(f.F, T);
        EXPECT_EQ(f.V, c.mesh.nverts());
        int flagged = 0;
        for (const FileTriangle& t : f.triangles) flagged += t.flag == 0;
        EXPECT_EQ(flagged, bad);
        int directory = 0;
        for (const std::string& line : LinesOf(ReadWholeFile("tensor.igs")))
            directory += line.size() > 72 && line[72] == 'D';
        // A rejected patch is drawn flat but not exported, so only good ones have their two
        // directory lines.
        EXPECT_EQ(directory, 2 * good);
        const double jump = LargestNormalJump(soup, 1e-4);
        std::printf("%s: %d triangles, %d drawn flat, %d sharp edges, normal jump %.3f degrees\n",
                    c.name, T, bad, sharp, jump);
        if (c.sharpDegrees > 0) {
            EXPECT_GT(sharp, 0);
        }
        // The creased cube is left out: its normals are meant to jump at the marked edges, so
        // neither limit applies to it.
        if (c.smooth) {
            EXPECT_EQ(bad, 0);
            EXPECT_LT(jump, 1.0);
        }
    }
}

}  // namespace
