// Polynomial helpers, edge strips and boundary curves: the strip polynomials
// against the strip evaluated directly as vectors and against finite
// differences, geometric identities of the normal field on random edges,
// the free-parameter search, and the drawn curve.
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fitting/BoundaryCurve.h"
#include "fitting/PolyUtils.h"
#include "numeric/vector_geometry.h"
#include "tests/fitting/FittingTestSupport.h"

using namespace orvex;

namespace {

using V3 = std::array<double, 3>;

V3 Cross(const V3& a, const V3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 Scale(double s, const V3& a) { return {s * a[0], s * a[1], s * a[2]}; }
V3 Add(const V3& a, const V3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V3 FromF(const float* v) { return {v[0], v[1], v[2]}; }

uint32_t Bits(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

double Eval(const float* p, int n, double x) {
    double v = 0.0;
    for (int k = n; k >= 0; --k) v = v * x + p[k];
    return v;
}

// One random edge with its end data.
struct EdgeCase {
    float P0[3], P1[3], n0[3], n1[3], f0, f1, g0[3], g1[3], c0[3], c1[3];
};

EdgeCase RandomEdge(std::mt19937& rng, bool dataCurve) {
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    EdgeCase e;
    for (int k = 0; k < 3; ++k) {
        e.P0[k] = u(rng);
        e.P1[k] = e.P0[k] + u(rng);
        e.n0[k] = u(rng);
        e.n1[k] = u(rng);
    }
    // Unit normals tilted at most ~60 degrees from each other.
    for (float* n : {e.n0, e.n1}) {
        n[2] += 2.0f;
        const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int k = 0; k < 3; ++k) n[k] /= l;
    }
    e.f0 = dataCurve ? u(rng) : 0.0f;
    e.f1 = dataCurve ? u(rng) : 0.0f;
    for (int k = 0; k < 3; ++k) {
        e.g0[k] = dataCurve ? u(rng) : e.n0[k] * 1.3f;
        e.g1[k] = dataCurve ? u(rng) : e.n1[k] * 0.7f;
        e.c0[k] = dataCurve ? e.g0[k] : e.n0[k];
        e.c1[k] = dataCurve ? e.g1[k] : e.n1[k];
    }
    return e;
}

// The strip and its normal field evaluated directly from the definitions.
struct DirectStrip {
    const EdgeCase& e;
    const EdgeStrip& s;
    V3 X(double t, double sp) const {
        V3 r;
        for (int k = 0; k < 3; ++k)
            r[k] = e.P0[k] + t * (e.P1[k] - e.P0[k]) + sp * (e.n0[k] + t * (e.n1[k] - e.n0[k]));
        return r;
    }
    V3 a(double sp) const {
        V3 r;
        for (int k = 0; k < 3; ++k) r[k] = e.P1[k] - e.P0[k] + sp * (e.n1[k] - e.n0[k]);
        return r;
    }
    V3 b(double t) const {
        V3 r;
        for (int k = 0; k < 3; ++k) r[k] = e.n0[k] + t * (e.n1[k] - e.n0[k]);
        return r;
    }
    V3 c(double t) const {
        V3 r;
        for (int k = 0; k < 3; ++k) r[k] = e.c0[k] + t * (e.c1[k] - e.c0[k]);
        return r;
    }
    double G(double t, double sp) const {
        const V3 nu = Cross(a(sp), b(t));
        return Dot(nu, nu);
    }
    V3 N(double t, double sp) const {
        const V3 A = a(sp), B = b(t), nu = Cross(A, B);
        const double phit = DerivAt(s.num, t) + sp * DerivAt(s.den, t);
        const double phis = Eval(s.den, 5, t);
        const double kappa = Dot(c(t), nu);
        return Add(Add(Scale(phit, Cross(B, Cross(A, B))), Scale(phis, Cross(A, Cross(B, A)))),
                   Scale(kappa, nu));
    }
    static double DerivAt(const float* p, double t) {
        double v = 0.0;
        for (int k = 5; k >= 1; --k) v = v * t + k * p[k];
        return v;
    }
    // The polynomial forms of the strip record.
    double Gpoly(double t, double sp) const {
        return Eval(s.G0, 2, t) + sp * Eval(s.G1, 1, t) + sp * sp * Eval(s.G2, 0, t);
    }
    V3 Npoly(double t, double sp) const {
        V3 r;
        for (int k = 0; k < 3; ++k)
            r[k] = Eval(s.N0 + 6 * k, 5, t) + sp * Eval(s.N1 + 6 * k, 5, t) +
                   sp * sp * Eval(s.N2 + 6 * k, 5, t);
        return r;
    }
};

TEST(PolyUtils, SmallCases) {
    const float one[] = {1, 1};
    float sq[3];
    PolyMul(one, 1, one, 1, sq);
    EXPECT_EQ(sq[0], 1);
    EXPECT_EQ(sq[1], 2);
    EXPECT_EQ(sq[2], 1);
    const float c[] = {2.5f};
    EXPECT_EQ(PolyEval(c, 0, 7.0f), 2.5f);
    float d[1] = {-9.0f};
    PolyDeriv(c, 0, d);
    EXPECT_EQ(d[0], -9.0f) << "degree 0 writes nothing";
    const float p[] = {0, 1}, q[] = {1};
    float out[1];
    RationalDerivNumerator(p, 1, q, 0, 1, out);
    EXPECT_EQ(out[0], 1.0f);
    // (t^2 / (1 + t)^2)' = 2t / (1 + t)^3: numerator 2t (1 + t) - 2 t^2 = 2t.
    const float p2[] = {0, 0, 1}, q2[] = {1, 2, 1};
    float out2[4];
    RationalDerivNumerator(p2, 2, q2, 2, 2, out2);
    // p' q - 2 p q' = 2t (1 + t)^2 - 2 t^2 (2 + 2t) = 2t + 4t^2 + 2t^3 - 4t^2 - 4t^3.
    const float want[] = {0, 2, 0, -2};
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(out2[k], want[k]) << k;
    // Rows.
    const float rows[] = {1, 2, 3, 4};  // (1 + 2t), (3 + 4t)
    float prod[6];
    PolyMulRows(rows, 1, one, 1, prod, 2);
    const float wantRows[] = {1, 3, 2, 3, 7, 4};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(prod[k], wantRows[k]);
}

// The A-patch file's numbers are printf's "%f " of the value, for values
// across the whole float range (random bit patterns, subnormals, the
// extremes, signed zeros, infinities and NaNs, ties of the sixth decimal).
TEST(PolyUtils, FloatTextIsPrintfsFixedForm) {
    std::mt19937 rng(99);
    std::vector<float> values = {0.0f,     -0.0f,      FLT_MAX, -FLT_MAX,       FLT_MIN,
                                 1e-45f,   0.0000005f, 2.5e-6f, -0.0000015f,    1234.5625f,
                                 INFINITY, -INFINITY,  NAN,     -std::nanf(""), 1e30f};
    for (int i = 0; i < 200000; ++i) {
        const uint32_t bits = rng();
        float x;
        std::memcpy(&x, &bits, sizeof x);
        values.push_back(x);
    }
    for (float x : values) {
        std::string line;
        AppendFloatText(line, x);
        char expected[400];
        std::snprintf(expected, sizeof expected, "%f ", static_cast<double>(x));
        ASSERT_EQ(line, expected) << "bits " << Bits(x);
    }
}

TEST(PolyUtils, WriteBernPolyOfAZeroFittingPolynomial) {
    BernPoly* p = BernPolyCreate(2, 0, 0, nullptr, nullptr, nullptr, nullptr);
    std::FILE* f = std::tmpfile();
    ASSERT_EQ(WriteBernPoly(f, p), 1);
    std::rewind(f);
    char line[256] = {};
    ASSERT_TRUE(std::fgets(line, sizeof line, f));
    EXPECT_STREQ(line, "2 0 0 1 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 \n");
    std::fclose(f);
    BernPolyFree(p);
}

TEST(EdgeStrip, PolynomialsMatchTheStripEvaluatedDirectly) {
    const unsigned seed = std::random_device{}();
    std::printf("seed %u\n", seed);
    std::mt19937 rng(seed);
    for (int trial = 0; trial < 200; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const bool data = trial % 2 == 1;
        const EdgeCase e = RandomEdge(rng, data);
        EdgeStrip s;
        s.lambda = data ? 0.0f : 0.37f;  // a free term in the surface curves
        BuildEdgeStrip(e.P0, e.P1, e.n0, e.n1, e.f0, e.f1, e.g0, e.g1, e.c0, e.c1, 0,
                       data ? kCurveData : kCurveFixed, s);
        EXPECT_EQ(s.num[5], 0.0f);
        EXPECT_EQ(s.den[4], 0.0f);
        const DirectStrip d{e, s};
        // Hermite conditions of num and den.
        const V3 E = Add(FromF(e.P1), Scale(-1, FromF(e.P0)));
        EXPECT_NEAR(Eval(s.num, 4, 0), e.f0, 1e-5);
        EXPECT_NEAR(Eval(s.num, 4, 1), e.f1, 1e-5);
        EXPECT_NEAR(DirectStrip::DerivAt(s.num, 0), Dot(FromF(e.g0), E), 1e-4);
        EXPECT_NEAR(DirectStrip::DerivAt(s.num, 1), Dot(FromF(e.g1), E), 1e-4);
        EXPECT_NEAR(Eval(s.den, 3, 0), Dot(FromF(e.g0), FromF(e.n0)), 1e-5);
        EXPECT_NEAR(Eval(s.den, 3, 1), Dot(FromF(e.g1), FromF(e.n1)), 1e-5);
        for (double t : {0.0, 0.21, 0.5, 0.83, 1.0})
            for (double sp : {-0.6, 0.0, 0.3, 1.1}) {
                const double G = d.G(t, sp);
                EXPECT_NEAR(d.Gpoly(t, sp), G, 1e-4 * (1 + G));
                const V3 N = d.N(t, sp), Np = d.Npoly(t, sp);
                const double scale = 1 + std::sqrt(Dot(N, N));
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(Np[k], N[k], 2e-4 * scale);
                // N . a = Phi_t G and N . nu = kappa G: the field is the
                // strip gradient of Phi plus the prescribed normal part.
                const V3 nu = Cross(d.a(sp), d.b(t));
                EXPECT_NEAR(Dot(N, nu), Dot(d.c(t), nu) * G, 2e-4 * scale * (1 + G));
            }
    }
}

TEST(EdgeStrip, DerivativeNumeratorsMatchFiniteDifferences) {
    const unsigned seed = std::random_device{}();
    std::printf("seed %u\n", seed);
    std::mt19937 rng(seed);
    for (int trial = 0; trial < 100; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const EdgeCase e = RandomEdge(rng, trial % 2 == 1);
        EdgeStrip s;
        BuildEdgeStrip(e.P0, e.P1, e.n0, e.n1, e.f0, e.f1, e.g0, e.g1, e.c0, e.c1, 0,
                       trial % 2 == 1 ? kCurveData : kCurveFixed, s);
        StripNormalDerivT(s.G0, s.G1, s.G2, s.N0, s.N1, s.N2, s.Dt0, s.Dt1, s.Dt2, s.Dt3, s.Dt4);
        StripNormalDerivS(s.G0, s.G1, s.G2, s.N0, s.N1, s.N2, s.Ds0, s.Ds1, s.Ds2);
        const DirectStrip d{e, s};
        const float* Dt[5] = {s.Dt0, s.Dt1, s.Dt2, s.Dt3, s.Dt4};
        const float* Ds[3] = {s.Ds0, s.Ds1, s.Ds2};
        for (double t : {0.15, 0.5, 0.9})
            for (double sp : {-0.4, 0.2, 0.7}) {
                const double G = d.Gpoly(t, sp);
                // Near-singular strip points divide float rounding by a tiny G^2.
                if (G < 0.25) continue;
                const double h = 1e-4;
                for (int k = 0; k < 3; ++k) {
                    auto q = [&](double tt, double ss) {
                        return d.Npoly(tt, ss)[k] / d.Gpoly(tt, ss);
                    };
                    const double fdT = (q(t + h, sp) - q(t - h, sp)) / (2 * h);
                    const double fdS = (q(t, sp + h) - q(t, sp - h)) / (2 * h);
                    double numT = 0.0, numS = 0.0, pw = 1.0;
                    for (int m = 0; m < 5; ++m, pw *= sp) numT += pw * Eval(Dt[m] + 7 * k, 6, t);
                    pw = 1.0;
                    for (int m = 0; m < 3; ++m, pw *= sp) numS += pw * Eval(Ds[m] + 8 * k, 7, t);
                    const double scale = 1 + std::fabs(fdT) + std::fabs(fdS);
                    EXPECT_NEAR(numT / (G * G), fdT, 2e-3 * scale) << "t " << t << " s " << sp;
                    EXPECT_NEAR(numS / (G * G), fdS, 2e-3 * scale) << "t " << t << " s " << sp;
                }
            }
    }
}

TEST(EdgeStrip, FieldIsNormalToTheBoundaryCurve) {
    // On the curve Phi(t, sigma(t)) = 0, so N . C'(t) = G (Phi_t + sigma' Phi_s) = 0.
    const unsigned seed = std::random_device{}();
    std::printf("seed %u\n", seed);
    std::mt19937 rng(seed);
    for (int trial = 0; trial < 100; ++trial) {
        const EdgeCase e = RandomEdge(rng, false);
        EdgeStrip s;
        BuildEdgeStrip(e.P0, e.P1, e.n0, e.n1, 0, 0, e.g0, e.g1, e.c0, e.c1, 0, kCurveFixed, s);
        for (float t : {0.2f, 0.5f, 0.8f}) {
            float p[3], n[3], pp[3], pm[3], dummy[3];
            if (!EvaluateStripCurve(s, e.P0, e.P1, e.n0, e.n1, t, p, n)) continue;
            const float h = 1e-3f;
            ASSERT_TRUE(EvaluateStripCurve(s, e.P0, e.P1, e.n0, e.n1, t + h, pp, dummy));
            ASSERT_TRUE(EvaluateStripCurve(s, e.P0, e.P1, e.n0, e.n1, t - h, pm, dummy));
            V3 tangent;
            for (int k = 0; k < 3; ++k) tangent[k] = (pp[k] - pm[k]) / (2 * h);
            const V3 N = FromF(n);
            const double c = Dot(N, tangent) / std::sqrt(Dot(N, N) * Dot(tangent, tangent));
            EXPECT_LT(std::fabs(c), 2e-3) << "trial " << trial << " t " << t;
        }
    }
}

TEST(EdgeStrip, SpecialCases) {
    // Normals perpendicular to the edge, zero end values: num is lambda t^2 (1 - t)^2.
    const float P0[3] = {0, 0, 0}, P1[3] = {2, 0, 0}, n[3] = {0, 0, 1};
    EdgeStrip s;
    s.lambda = 0.5f;
    BuildEdgeStrip(P0, P1, n, n, 0, 0, n, n, n, n, 0, kCurveFixed, s);
    const float want[6] = {0, 0, 0.5f, -1.0f, 0.5f, 0};
    for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(s.num[k], want[k]);
    // n0 = n1: G1 and G2 vanish and G is |e x n0|^2 = 4.
    EXPECT_FLOAT_EQ(s.G0[0], 4.0f);
    EXPECT_EQ(s.G0[1], 0.0f);
    EXPECT_EQ(s.G0[2], 0.0f);
    for (float g : {s.G1[0], s.G1[1], s.G2[0]}) EXPECT_EQ(g, 0.0f);
    // ... and then Dt4 and Ds2 vanish.
    StripNormalDerivT(s.G0, s.G1, s.G2, s.N0, s.N1, s.N2, s.Dt0, s.Dt1, s.Dt2, s.Dt3, s.Dt4);
    StripNormalDerivS(s.G0, s.G1, s.G2, s.N0, s.N1, s.N2, s.Ds0, s.Ds1, s.Ds2);
    for (float v : s.Dt4) EXPECT_EQ(v, 0.0f);
    for (float v : s.Ds2) EXPECT_EQ(v, 0.0f);
}

TEST(CurveParameter, StraightEdgesKeepZeroAndCurvedOnesImproveOnIt) {
    // Straight edges, whatever their length and direction: lambda stays 0.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    for (int trial = 0; trial < 20; ++trial) {
        const float P0[3] = {u(rng), u(rng), u(rng)};
        float P1[3] = {u(rng), u(rng), u(rng)};
        float e[3], n[3] = {u(rng), u(rng), u(rng)}, helper[3];
        for (int k = 0; k < 3; ++k) e[k] = P1[k] - P0[k];
        // n perpendicular to e.
        const float ee = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
        const float en = e[0] * n[0] + e[1] * n[1] + e[2] * n[2];
        for (int k = 0; k < 3; ++k) helper[k] = n[k] - en / ee * e[k];
        const float l =
            std::sqrt(helper[0] * helper[0] + helper[1] * helper[1] + helper[2] * helper[2]);
        for (float& h : helper) h /= l;
        EdgeStrip s;
        BuildEdgeStrip(P0, P1, helper, helper, 0, 0, helper, helper, helper, helper, 0,
                       kCurveOptimised, s);
        EXPECT_EQ(s.lambda, 0.0f) << "trial " << trial;
    }
    // A curved edge (normals tilted apart): the chosen lambda lies in [-2, 2]
    // and its largest curvature is no worse than that of lambda = 0.
    const float P0[3] = {0, 0, 0}, P1[3] = {1, 0, 0};
    const float a = 0.5f;
    const float n0[3] = {-std::sin(a), 0, std::cos(a)}, n1[3] = {std::sin(a), 0, std::cos(a)};
    EdgeStrip s;
    BuildEdgeStrip(P0, P1, n0, n1, 0, 0, n0, n1, n0, n1, 0, kCurveOptimised, s);
    EXPECT_GE(s.lambda, -2.0f);
    EXPECT_LE(s.lambda, 2.0f);
    EdgeStrip plain;
    BuildEdgeStrip(P0, P1, n0, n1, 0, 0, n0, n1, n0, n1, 0, kCurveFixed, plain);
    const float Q[5] = {0, 0, 1, -2, 1};
    const float e[3] = {1, 0, 0}, dn[3] = {n1[0] - n0[0], 0, 0};
    OptimiseCurveParameter(plain.num, Q, plain.den, e, n0, dn);
    EXPECT_GE(CurveMaxCurvatureCB(s.lambda), CurveMaxCurvatureCB(0.0f));
}

// The search as first written, one curvature sample at a time through the
// general maximiser: the largest squared curvature for lambda, and the
// parameter search over the intervals of 0.2.
float ReferenceMaxCurvature(float lambda) {
    CurveMaxCurvatureCB(lambda);  // forms the stored curve's derivatives for lambda
    float arg = 0.0f, max = 0.0f;
    MaxOfOneVarFunc(CurveCurvatureCB, 0.0f, 1.0f, 40, 1e-5f, &arg, &max);
    return -max;
}

float ReferenceCurveParameter() {
    float best_lambda = 0.0f;
    float best = ReferenceMaxCurvature(0.0f);
    for (int sign = 1; sign >= -1; sign -= 2)
        for (int k = 0; k < 10; ++k) {
            const float a = sign > 0 ? 0.2f * k : -0.2f * (k + 1);
            const float b = sign > 0 ? 0.2f * (k + 1) : -0.2f * k;
            float arg = 0.0f, value = 0.0f;
            MaxOfOneVarFunc(ReferenceMaxCurvature, a, b, 25, 1e-5f, &arg, &value);
            if (!(value > best)) break;
            best = value;
            best_lambda = arg;
        }
    return best_lambda;
}

// The batched search must give the one-at-a-time values bit for bit, also
// where the curve is unbounded (a root of the denominator on a sample, a
// denominator that vanishes everywhere), where its speed nearly vanishes,
// where the curvature overflows, and on jittered random edges.
TEST(CurveParameter, SearchGivesTheOneAtATimeValuesBitForBit) {
    struct Curve {
        const char* name;
        std::array<float, 5> N;
        std::array<float, 4> D;
        std::array<float, 3> o, l, h;
    };
    std::vector<Curve> curves = {
        {"denominator root on a sample",
         {0.1f, 0.3f, -0.2f, 0, 0},
         {0.5f, -1, 0, 0},
         {1, 0, 0},
         {0, 0, 1},
         {0.2f, 0, 0}},
        {"denominator zero",
         {0.1f, 0.3f, -0.2f, 0, 0},
         {0, 0, 0, 0},
         {1, 0, 0},
         {0, 0, 1},
         {0, 0, 0}},
        {"nearly still", {0, 0, 0, 0, 0}, {1, 0, 0, 0}, {1e-4f, 0, 0}, {0, 0, 1}, {0, 0, 0}},
        {"overflowing curvature",
         {1e18f, -3e18f, 2e18f, 0, 0},
         {1e-20f, 1, -1, 0},
         {1, 0, 0},
         {0, 1, 0},
         {0, 0, 1e10f}},
        {"near root between samples",
         {0.3f, -0.1f, 0.05f, 0.2f, 0},
         {0.51f, -1, 0, 0},
         {1, 0.2f, 0},
         {0, 0.3f, 1},
         {0.1f, -0.2f, 0.05f}},
    };
    std::mt19937 rng(4242);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int i = 0; i < 40; ++i) {
        Curve c{"random", {}, {}, {}, {}, {}};
        for (float& x : c.N) x = u(rng) * (i % 2 ? 0.01f : 1.0f);
        c.N[4] = 0;
        for (float& x : c.D) x = u(rng);
        c.D[0] = 1.0f + 0.5f * u(rng);  // mostly bounded, some with a pole inside
        for (int k = 0; k < 3; ++k) c.o[k] = u(rng), c.l[k] = u(rng), c.h[k] = 0.3f * u(rng);
        curves.push_back(c);
    }
    const float Q[5] = {0, 0, 1, -2, 1};
    for (const Curve& c : curves) {
        const float lambda =
            OptimiseCurveParameter(c.N.data(), Q, c.D.data(), c.o.data(), c.l.data(), c.h.data());
        EXPECT_EQ(Bits(lambda), Bits(ReferenceCurveParameter())) << c.name;
        for (float trial : {0.0f, -0.0f, 0.37f, -1.9f, 2.0f}) {
            const float batched = CurveMaxCurvatureCB(trial);
            EXPECT_EQ(Bits(batched), Bits(ReferenceMaxCurvature(trial))) << c.name << " " << trial;
        }
    }
}

TEST(BoundaryCurveDrawing, TwoOffsetPolylinesOfResolutionMinusOneSegments) {
    ResetGeometryOutput();
    const float P0[3] = {0, 0, 0}, P1[3] = {1, 0, 0}, n[3] = {0, 0, 1};
    const int resolutions[][2] = {{1, 0}, {2, 2}, {5, 8}};
    for (const auto& r : resolutions) {
        ResetGeometryOutput();
        FittingParams().resolution = r[0];
        EdgeStrip s;
        BuildBoundaryCurve(P0, P1, n, n, 0, 0, n, n, n, n, s.num, s.den, s.G0, s.G1, s.G2, s.N0,
                           s.N1, s.N2, 0, 1, kCurveFixed, &s.lambda);
        testing::internal::CaptureStdout();
        const GeometryOutput* g = GetGeometryOutput();
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(g->line_len, 6 * r[1]) << "resolution " << r[0];
        if (r[0] == 2) {
            // The straight edge, offset by +-0.007 along the normal.
            const float want[12] = {0, 0, 0.007f, 1, 0, 0.007f, 0, 0, -0.007f, 1, 0, -0.007f};
            for (int k = 0; k < 12; ++k) EXPECT_FLOAT_EQ(g->line_buf[k], want[k]) << k;
        }
    }
    // A denominator vanishing inside the edge (normals in the edge's line)
    // draws no non-finite point.
    ResetGeometryOutput();
    FittingParams().resolution = 9;
    const float along0[3] = {1, 0, 0}, along1[3] = {-1, 0, 0};
    float num[6] = {0, 1, 0, 0, 0, 0}, den[6] = {1, -2, 0, 0, 0, 0};  // den(1/2) = 0
    OutputBoundaryCurve(P0, P1, along0, along1, num, den, 0, 0);
    testing::internal::CaptureStdout();
    const GeometryOutput* g = GetGeometryOutput();
    testing::internal::GetCapturedStdout();
    for (int k = 0; k < g->line_len; ++k) EXPECT_TRUE(std::isfinite(g->line_buf[k]));
    EXPECT_LT(g->line_len, 6 * 2 * 8);
    ResetGeometryOutput();
}

}  // namespace
