// The A-patch function: it vanishes on the boundary curves, its zero search
// on functions with known zeros, its exact gradient against central
// differences of the function (with and without an interior correction), and
// the edge admissibility test against a count of the real roots of its cubic
// form.
#include <cmath>
#include <random>

#include "fitting/APatchFit.h"
#include "fitting/APatchFunction.h"
#include "fitting/PolyUtils.h"
#include "numeric/vector_geometry.h"
#include "tests/fitting/FittingTestSupport.h"

using namespace orvex;

namespace {

// A curved triangle: three points on the unit sphere near `centre` with
// their radial normals tilted at random by up to `tilt`.
struct Tri {
    // The g vectors are the normals scaled by 0.8 to 1.2, so a gradient is parallel to its normal
    // but need not have unit length.
    float P[3][3], n[3][3], g[3][3];
    EdgeStrip strips[3];
    // Corner pointers, taken where the record lives.
    struct Ptrs {
        const float* P[3];
        const float* n[3];
        const float* g[3];
    };
    // The pointers refer to this object's own arrays. A copied Tri needs its own call, and the
    // result must not outlive the Tri it came from.
    Ptrs ptrs() const { return Ptrs{{P[0], P[1], P[2]}, {n[0], n[1], n[2]}, {g[0], g[1], g[2]}}; }
};

// Scales v in place; a zero vector would divide by zero and fill it with NaN.
void Normalise(float v[3]) {
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int k = 0; k < 3; ++k) v[k] /= l;
}

// Jitters each base coordinate by up to 0.05 before projecting it onto the sphere. With `optimise`
// false each strip also draws a random lambda, so the two modes use up different amounts of the
// generator's sequence.
Tri MakeTri(std::mt19937& rng, float tilt, bool optimise) {
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    Tri t;
    const float base[3][3] = {{0.0f, 0.0f, 1.0f}, {0.5f, 0.0f, 0.87f}, {0.2f, 0.45f, 0.87f}};
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < 3; ++c) t.P[k][c] = base[k][c] + 0.05f * u(rng);
        Normalise(t.P[k]);
        for (int c = 0; c < 3; ++c) t.n[k][c] = t.P[k][c] + tilt * u(rng);
        Normalise(t.n[k]);
        for (int c = 0; c < 3; ++c) t.g[k][c] = t.n[k][c] * (1.0f + 0.2f * u(rng));
    }
    // Strip k on the edge opposite corner k: 0 on P1 -> P2, 1 on P2 -> P0, 2 on P0 -> P1.
    for (int k = 0; k < 3; ++k) {
        const int a = (k + 1) % 3, b = (k + 2) % 3;
        EdgeStrip& s = t.strips[k];
        s.lambda = optimise ? 0.0f : 0.3f * u(rng);
        BuildEdgeStrip(t.P[a], t.P[b], t.n[a], t.n[b], 0, 0, t.g[a], t.g[b], t.g[a], t.g[b], 0,
                       optimise ? kCurveOptimised : kCurveFixed, s);
        // Both calls take the strip's G and N coefficients as input, so they have to follow
        // BuildEdgeStrip.
        StripNormalDerivT(s.G0, s.G1, s.G2, s.N0, s.N1, s.N2, s.Dt0, s.Dt1, s.Dt2, s.Dt3, s.Dt4);
        StripNormalDerivS(s.G0, s.G1, s.G2, s.N0, s.N1, s.N2, s.Ds0, s.Ds1, s.Ds2);
    }
    return t;
}

// Evaluates the function at barycentric point b and normal parameter s with exponent p. The
// side-vertex terms depend on b and are rebuilt on every call. The value also depends on the
// global interior_degree, so callers set that first; the phi filled here is what SurfaceNormalC1
// needs for the same point.
float Phi(const Tri& t, const float b[3], float s, int p, float phi[3]) {
    SideVertexTerm terms[3];
    const float zero[3] = {0, 0, 0};
    const Tri::Ptrs q = t.ptrs();
    PatchSideVertexTerms(t.strips, q.P, q.n, zero, q.g, b, terms);
    return PatchValue(terms, b, s, phi, p);
}

class APatchFunctionTest : public FittingTest {
protected:
    // interior_degree -1 switches the interior correction off, so each test starts from the plain
    // patch whose zero set is the surface.
    void SetUp() override {
        FittingTest::SetUp();
        contour_value = 0.0f;
        interior_degree = -1;
    }
    // The correction is switched off before its polynomials are freed, so interior_degree does not
    // go on naming a degree whose tables are gone.
    void TearDown() override {
        interior_degree = -1;
        FreePatchPolys();
        FittingTest::TearDown();
    }
};

TEST_F(APatchFunctionTest, VanishesOnTheBoundaryCurves) {
    // A fresh seed per run widens the coverage; printing it lets a failing run be repeated by
    // putting the number here.
    const unsigned seed = std::random_device{}();
    std::printf("seed %u\n", seed);
    std::mt19937 rng(seed);
    for (int trial = 0; trial < 40; ++trial) {
        const Tri t = MakeTri(rng, 0.3f, trial % 4 == 0);
        for (int p : {1, 2, 3})
            for (float u : {0.2f, 0.5f, 0.7f})
                for (int k = 0; k < 3; ++k) {
                    // On the edge opposite corner k, at parameter u of strip k.
                    float b[3];
                    // For k = 0 and u = 0.2 this gives b = (0, 0.8, 0.2), one fifth of the way
                    // from P1 to P2.
                    b[k] = 0.0f;
                    b[(k + 1) % 3] = 1.0f - u;
                    b[(k + 2) % 3] = u;
                    const EdgeStrip& s = t.strips[k];
                    // The boundary curve lies where num + sigma * den = 0 at u, which gives its
                    // normal parameter directly without a search.
                    const float sigma = -PolyEval(s.num, 4, u) / PolyEval(s.den, 3, u);
                    float phi[3];
                    EXPECT_NEAR(Phi(t, b, sigma, p, phi), 0.0f, 2e-5)
                        << "trial " << trial << " edge " << k << " u " << u << " p " << p;
                }
    }
}

TEST_F(APatchFunctionTest, ZeroSearchOnKnownFunctions) {
    // Every side-vertex function k (s - root) + c s^2 with C = 0 and G = 1.
    auto search = [](float root, float curvature, std::string* text) {
        SideVertexTerm terms[3];
        for (int k = 0; k < 3; ++k) {
            // The slopes 1, 1.5 and 2 differ but the root is shared, so with no curvature any
            // blend of the three still vanishes there. For root 0.25 and k = 2 the term is -0.5 +
            // 2s, zero at 0.25.
            const float slope = 1.0f + 0.5f * k;
            terms[k] = SideVertexTerm{{-slope * root, slope}, {0, 0, curvature, 0}, {1, 0, 0}};
        }
        const float b[3] = {0.3f, 0.3f, 0.4f};
        float s = 0;
        *text = StdoutOf([&] { s = LambdaInterpolate(terms, b, 2); });
        return s;
    };
    std::string text;
    // The roots cover both signs, values close to zero and one far out at 1.85. Zero is also what
    // a failed search returns, so the empty output is checked as well.
    for (float root : {0.25f, -0.5f, 1.85f, -0.03f, 0.0f}) {
        EXPECT_NEAR(search(root, 0.0f, &text), root, 1e-4) << root;
        EXPECT_EQ(text, "");
    }
    // A curved function: the result is a zero within the search's tolerance.
    {
        // The slopes 1, 2 and 3 with one common constant put the three zeros at different places,
        // so the test checks the function's value at the result, not its position. Excluding 0
        // rules out the failure return.
        SideVertexTerm terms[3];
        for (int k = 0; k < 3; ++k)
            terms[k] = SideVertexTerm{{-0.4f, 1.0f + k}, {0, 0, 0.3f, 0.1f}, {1, 0.2f, 0}};
        const float b[3] = {0.2f, 0.5f, 0.3f};
        float phi[3];
        const float root = LambdaInterpolate(terms, b, 2);
        EXPECT_NE(root, 0.0f);
        EXPECT_LE(std::fabs(PatchValue(terms, b, root, phi, 2)), 1e-4f);
    }
    EXPECT_EQ(search(2.5f, 0.0f, &text), 0.0f);
    EXPECT_EQ(text, "                       Crazy lambda you got \n");
    EXPECT_EQ(search(-2.5f, 0.0f, &text), 0.0f);
    EXPECT_EQ(text, "                       Crazy lambda you got \n");
    // No zero near: a parabola above the axis gives no bracket.
    SideVertexTerm up[3];
    for (auto& t : up) t = SideVertexTerm{{1.0f, 0.0f}, {0, 0, 1.0f, 0}, {1, 0, 0}};
    const float b[3] = {0.3f, 0.3f, 0.4f};
    EXPECT_EQ(LambdaInterpolate(up, b, 1), 0.0f);
}

TEST_F(APatchFunctionTest, GradientMatchesCentralDifferences) {
    const unsigned seed = std::random_device{}();
    std::printf("seed %u\n", seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.1f, 0.8f);
    std::uniform_real_distribution<float> coef(-0.5f, 0.5f);
    for (int withInterior = 0; withInterior < 2; ++withInterior) {
        interior_degree = -1;
        if (withInterior) {
            ASSERT_EQ(CreatePatchPolys(), 1);
            const int d = 3;
            for (int k = 0; k < 2; ++k)
                for (int i = 0; i < BernPolyNumCoefs(patch_polys[k][d]); ++i)
                    patch_polys[k][d]->coeff[i] = coef(rng);
            // Entries 2 to 4 hold the derivatives of polynomial 0 along the three directions,
            // entries 5 to 7 those of polynomial 1. They are computed from the coefficients, so
            // they must be refilled whenever those change, and before interior_degree turns the
            // correction on.
            for (int dir = 0; dir < 3; ++dir) {
                BernPolyDirectionalDerivative(patch_polys[0][d], patch_polys[2 + dir][d], d, dir);
                BernPolyDirectionalDerivative(patch_polys[1][d], patch_polys[5 + dir][d], d, dir);
            }
            interior_degree = d;
        }
        for (int trial = 0; trial < 60; ++trial) {
            SCOPED_TRACE("trial " + std::to_string(trial) + (withInterior ? " interior" : ""));
            const Tri t = MakeTri(rng, 0.3f, false);
            const int p = 1 + trial % 3;
            float b[3] = {u(rng), u(rng), 0};
            // Keeps the point inside the triangle: 0.8 and 0.8 become 0.4 and 0.4, leaving 0.2 for
            // the third coordinate, which is never below about 0.1.
            if (b[0] + b[1] > 0.9f) b[0] *= 0.5f, b[1] *= 0.5f;
            b[2] = 1.0f - b[0] - b[1];
            const float s = 0.6f * coef(rng);
            float phi[3], normal[3];
            // Called for phi alone, which SurfaceNormalC1 takes next; it must be evaluated at the
            // same b, s and p.
            Phi(t, b, s, p, phi);
            const Tri::Ptrs q = t.ptrs();
            SurfaceNormalC1(q.P, q.n, q.g, b, s, t.strips, phi, p, normal);
            // Directional derivatives of Phi by central differences in double
            // steps of the parameters, compared with normal . dX.
            const float h = 1e-3f;
            // The first three entries change b and sum to zero, so the shifted points stay
            // barycentric; the fourth changes s. Together the three directions span the space
            // around the point.
            const float dirs[3][4] = {{1, 0, -1, 0}, {0, 1, -1, 0}, {0, 0, 0, 1}};
            for (const auto& dir : dirs) {
                float bp[3], bm[3], tmp[3];
                for (int k = 0; k < 3; ++k) bp[k] = b[k] + h * dir[k], bm[k] = b[k] - h * dir[k];
                const float fd =
                    (Phi(t, bp, s + h * dir[3], p, tmp) - Phi(t, bm, s - h * dir[3], p, tmp)) /
                    (2 * h);
                // The point is X = sum of b_k (P_k + s n_k). Its derivative is the sum of db_k
                // (P_k + s n_k) plus ds times the sum of b_k n_k; for the last direction only the
                // second part remains.
                double dX[3];
                for (int c = 0; c < 3; ++c) {
                    dX[c] = 0;
                    for (int k = 0; k < 3; ++k)
                        dX[c] += dir[k] * (t.P[k][c] + s * t.n[k][c]) + dir[3] * b[k] * t.n[k][c];
                }
                const double exact = normal[0] * dX[0] + normal[1] * dX[1] + normal[2] * dX[2];
                // The tolerance is absolute for small derivatives and relative for large ones, to
                // cover single-precision round-off divided by the small step.
                EXPECT_NEAR(exact, fd, 2e-3 * (1 + std::fabs(fd)));
            }
        }
    }
}

TEST_F(APatchFunctionTest, InteriorFitReducesTheResidual) {
    // Targets off the patch: a bump of the normal parameter over the
    // triangle. The fitted correction brings the patch closer to them.
    const unsigned seed = std::random_device{}();
    std::printf("seed %u\n", seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.05f, 0.9f);
    ASSERT_EQ(CreatePatchPolys(), 1);
    for (int trial = 0; trial < 10; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        Tri t = MakeTri(rng, 0.2f, false);
        APatchTriangle tri;
        for (int k = 0; k < 3; ++k) {
            // tri keeps pointers to the corners and gradients inside t, so t has to stay alive and
            // in place until the fit is done; the normals are copied.
            tri.P[k] = t.P[k];
            tri.g[k] = t.g[k];
            for (int c = 0; c < 3; ++c) tri.n[k][c] = t.n[k][c];
            tri.strips[k] = t.strips[k];
        }
        tri.p = 2;
        float points[40][4], normals[40][3];
        for (int r = 0; r < 40; ++r) {
            float b[3] = {u(rng), u(rng), 0};
            if (b[0] + b[1] > 0.95f) b[0] *= 0.5f, b[1] *= 0.5f;
            b[2] = 1.0f - b[0] - b[1];
            SideVertexTerm terms[3];
            const float zero[3] = {0, 0, 0};
            const Tri::Ptrs q = t.ptrs();
            PatchSideVertexTerms(t.strips, q.P, q.n, zero, q.g, b, terms);
            // This must be the zero of the uncorrected patch, so interior_degree has to be -1
            // here: SetUp ensures it for the first trial, the end of the loop for later ones.
            const float s0 = LambdaInterpolate(terms, b, 2);
            for (int k = 0; k < 3; ++k) points[r][k] = b[k];
            // The product 27 b0 b1 b2 is 1 at the centroid and 0 on the edges, so the bump rises
            // to 0.05 in the middle and leaves the boundary curves alone. At (0.5, 0.25, 0.25) it
            // is about 0.042.
            points[r][3] = s0 + 0.05f * 27 * b[0] * b[1] * b[2];
            float phi[3];
            PatchValue(terms, b, points[r][3], phi, 2);
            SurfaceNormalC1(q.P, q.n, q.g, b, points[r][3], t.strips, phi, 2, normals[r]);
        }
        // Sums the squared function values at the targets, not distances. Phi reads
        // interior_degree at call time, so the same lambda measures the patch before and after the
        // fit.
        auto residual = [&] {
            double sum = 0;
            for (int r = 0; r < 40; ++r) {
                const float b[3] = {points[r][0], points[r][1], points[r][2]};
                float phi[3];
                sum += std::pow(Phi(t, b, points[r][3], 2, phi), 2);
            }
            return sum;
        };
        interior_degree = -1;
        const double before = residual();
        FittingParams().fitDegree = 3;
        testing::internal::CaptureStdout();
        FillAPatchInterior(tri, points, normals, 40, 0);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(interior_degree, 3);
        const double after = residual();
        // A quarter of the sum of squares means the root mean square value has at least halved.
        EXPECT_LT(after, 0.25 * before) << "before " << before << " after " << after;
        interior_degree = -1;
    }
}

TEST(EdgeGram, AcceptsWhereTheDenominatorsCubicFormHasOneRealRoot) {
    const float n[3] = {0, 0, 1};
    // With equal unit normals all four dot products are 1, so B and C below would both be 3.
    EXPECT_EQ(EdgeGram(n, n, n, n), 1);
    const unsigned seed = std::random_device{}();
    std::printf("seed %u\n", seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    int checked = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        float v[4][3];
        for (auto& x : v) {
            for (float& c : x) c = u(rng);
            Normalise(x);
        }
        const float a = Dot3(v[0], v[2]), b = Dot3(v[0], v[3]), c = Dot3(v[1], v[2]),
                    d = Dot3(v[1], v[3]);
        const double B = 2.0 * a + b, C = 2.0 * d + c;
        // With both middle coefficients non-negative the edge is accepted however many roots the
        // form has, so no count is needed.
        if (B >= 0 && C >= 0) {
            EXPECT_EQ(EdgeGram(v[0], v[1], v[2], v[3]), 1);
            continue;
        }
        // Real roots of a x^3 + 3B x^2 y + 3C x y^2 + d y^3 on the projective
        // line: sign changes over a half turn.
        auto form = [&](double th) {
            const double x = std::cos(th), y = std::sin(th);
            return a * x * x * x + 3 * B * x * x * y + 3 * C * x * y * y + d * y * y * y;
        };
        // The cubic is odd, form(th + pi) = -form(th), so half a turn meets each root once and the
        // number of sign changes is odd: one or three.
        int changes = 0;
        const int steps = 20000;
        double prev = form(0.0);
        for (int i = 1; i <= steps; ++i) {
            const double cur = form(M_PI * i / steps);
            if ((prev < 0) != (cur < 0)) ++changes;
            prev = cur;
        }
        // Skip forms with a near-double root, which the grid cannot resolve.
        const double disc = double(a) * a * d * d - 3 * B * B * C * C - 6 * a * B * C * d +
                            4 * a * C * C * C + 4 * d * B * B * B;
        if (std::fabs(disc) < 1e-3) continue;
        ++checked;
        EXPECT_EQ(EdgeGram(v[0], v[1], v[2], v[3]), changes == 1 ? 1 : 0)
            << "a b c d " << a << " " << b << " " << c << " " << d << ", roots " << changes;
    }
    // Guards against a pass in which the early acceptance and the near-double-root skip left
    // almost nothing compared with the root count.
    EXPECT_GT(checked, 100);
}

}  // namespace
