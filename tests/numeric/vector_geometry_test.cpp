/*
 * Checks vector, triangle, line, curve and small-matrix routines against hand-worked cases,
 * independent formulas and seeded random trials. Points are plain arrays and 3x3 matrices are nine
 * doubles stored row by row. Results come back through caller-owned arrays or pointers, so several
 * tests fill these with marker values first to see whether a refused call wrote to them. Printed
 * diagnostics count as behaviour and are compared as text through CapturedStdout. The randomized
 * tests build their own engine, so one can be replayed from its printed seed without running the
 * others.
 */
#include "numeric/vector_geometry.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "tests/numeric/test_support.h"

using namespace orvex;

namespace {

// Rounded to float this is about 3.1415927, slightly above pi, so an interval ending here runs a
// hair past the second zero of the sine.
constexpr float kPi = 3.14159265358979f;

// Comparing the whole captured text proves the message appears once. Dividing by the zero length
// would give NaN, which the comparisons with zero would reject.
TEST(Normalize, ZeroVectorIsReportedOnceAndLeftAlone) {
    float v[3] = {0.0f, 0.0f, 0.0f};
    std::string out = CapturedStdout([&] { Normalize3f(v); });
    EXPECT_EQ(out, "the length of the vector is zero\n");
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[1], 0.0f);
    EXPECT_EQ(v[2], 0.0f);

    double d[3] = {0.0, 0.0, 0.0};
    out = CapturedStdout([&] { Normalize3d(d); });
    EXPECT_EQ(out, "the length of the vector is zero\n");
}

TEST(Normalize, ScalesToUnitLengthWithoutTolerance) {
    float v[3] = {3.0f, 0.0f, 4.0f};
    Normalize3f(v);
    EXPECT_FLOAT_EQ(v[0], 0.6f);
    EXPECT_EQ(v[1], 0.0f);
    EXPECT_FLOAT_EQ(v[2], 0.8f);

    // The squared length is 1e-30, small but still a normal float, so the vector must be scaled. A
    // length check with a tolerance would print the message and leave 1e-15 in place.
    float tiny[3] = {1e-15f, 0.0f, 0.0f};
    std::string out = CapturedStdout([&] { Normalize3f(tiny); });
    EXPECT_EQ(out, "");
    EXPECT_FLOAT_EQ(tiny[0], 1.0f);

    double d[3] = {0.0, -2.0, 0.0};
    Normalize3d(d);
    EXPECT_EQ(d[1], -1.0);
}

TEST(VectorProducts, CrossDotAndDeterminantsAgree) {
    const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    float z[3];
    Cross3(x, y, z);
    EXPECT_EQ(z[0], 0.0f);
    EXPECT_EQ(z[1], 0.0f);
    EXPECT_EQ(z[2], 1.0f);

    auto rng = SeededEngine("VectorProducts");
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    for (int trial = 0; trial < 200; ++trial) {
        float a[3], b[3], c[3], bc[3];
        double ad[3], bd[3], cd[3], m[9];
        for (int i = 0; i < 3; ++i) {
            a[i] = u(rng), b[i] = u(rng), c[i] = u(rng);
            ad[i] = a[i], bd[i] = b[i], cd[i] = c[i];
            // The rows of m are a, b and c, widened exactly from float. The double routines
            // therefore see the same numbers as the float ones, and differences come from rounding
            // alone.
            m[i] = a[i], m[3 + i] = b[i], m[6 + i] = c[i];
        }
        Cross3(b, c, bc);
        // Det3 = a . (b x c)
        EXPECT_NEAR(Det3(a, b, c), Dot3(a, bc), 1e-4f);
        EXPECT_NEAR(Det3d(ad, bd, cd), Det3(a, b, c), 1e-4);
        // Both sides work in double on identical values, so they may differ by at most four units
        // in the last place. The float comparisons above need an absolute tolerance, because a
        // determinant near zero keeps the rounding error of its larger products.
        EXPECT_DOUBLE_EQ(Det3x3(m), Det3d(ad, bd, cd));
        // The cross product is perpendicular to both of its factors, so its dot product with b
        // must vanish up to float rounding.
        EXPECT_NEAR(Dot3(bc, b), 0.0f, 1e-5f);
        EXPECT_DOUBLE_EQ(Dot3d(ad, bd), ad[0] * bd[0] + ad[1] * bd[1] + ad[2] * bd[2]);
    }
}

TEST(TriangleNormal, CounterClockwiseUnitNormal) {
    const float a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 0};
    float n[3];
    TriangleNormal(a, b, c, n);
    EXPECT_EQ(n[0], 0.0f);
    EXPECT_EQ(n[1], 0.0f);
    EXPECT_EQ(n[2], 1.0f);
    // Swapping two corners reverses the winding: (0,1,0) x (1,0,0) = (0,0,-1).
    TriangleNormal(a, c, b, n);
    EXPECT_EQ(n[2], -1.0f);
}

TEST(TriangleNormal, DegenerateTriangleLeavesZeroAndPrints) {
    const float p[3] = {1, 2, 3};
    // The sevens show that zeros are really written, not merely left over. The exact text below
    // also rules out the zero-length message of Normalize3f appearing next to it.
    float n[3] = {7, 7, 7};
    std::string out = CapturedStdout([&] { TriangleNormal(p, p, p, n); });
    EXPECT_EQ(out, "normal = 0.000000 , 0.000000, 0.000000\n");
    EXPECT_EQ(n[0], 0.0f);
    EXPECT_EQ(n[1], 0.0f);
    EXPECT_EQ(n[2], 0.0f);
}

TEST(MeanEdgeLength, AveragesTheThreeSides) {
    const float a[3] = {0, 0, 0}, b[3] = {3, 0, 0}, c[3] = {0, 4, 0};
    // The sides are 3, 4 and 5, so the mean is 12 / 3 = 4.
    EXPECT_FLOAT_EQ(MeanEdgeLength(a, b, c), 4.0f);
}

TEST(VertexAngle, Cases) {
    // The angle is taken at b, between the directions to a and to c. An edge too short to have a
    // direction gives 0: in the fifth case |a - b|^2 is 1e-8, and 0 is expected although the
    // geometric angle is pi/2. In the last case the cosine is 6 / (sqrt(8) * 3) = 0.7071, which is
    // pi/4.
    struct Case {
        float a[3], b[3], c[3];
        float angle;
    } cases[] = {
        {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, kPi / 2},
        {{1, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0.0f},      // a = b
        {{1, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0.0f},      // c = b
        {{-1, 0, 0}, {0, 0, 0}, {2, 0, 0}, kPi},      // collinear, b between
        {{1e-4f, 0, 0}, {0, 0, 0}, {0, 1, 0}, 0.0f},  // |a - b|^2 below 1e-7
        {{2, 2, 0}, {0, 0, 0}, {3, 0, 0}, kPi / 4},
    };
    for (const Case& k : cases)
        EXPECT_NEAR(VertexAngle(k.a, k.b, k.c), k.angle, 1e-6f)
            << k.a[0] << "," << k.a[1] << "," << k.a[2];
}

TEST(VertexAngle, RoundingBeyondUnitCosineIsClamped) {
    auto rng = SeededEngine("VertexAngle");
    std::uniform_real_distribution<float> u(-10.0f, 10.0f);
    std::uniform_real_distribution<float> s(0.1f, 5.0f);
    for (int trial = 0; trial < 2000; ++trial) {
        const float b[3] = {u(rng), u(rng), u(rng)};
        const float d[3] = {u(rng), u(rng), u(rng)};
        // Both factors are positive, so a and c lie on the same ray from b and the true angle is
        // 0. Factors of opposite sign would give pi instead.
        float k1 = s(rng), k2 = s(rng);
        const float a[3] = {b[0] + k1 * d[0], b[1] + k1 * d[1], b[2] + k1 * d[2]};
        const float c[3] = {b[0] + k2 * d[0], b[1] + k2 * d[1], b[2] + k2 * d[2]};
        float angle = VertexAngle(a, b, c);
        // A cosine rounded just above 1 makes acos return NaN, which is what the clamp has to
        // prevent.
        ASSERT_FALSE(std::isnan(angle)) << "trial " << trial;
        // Near a cosine of 1 the angle is about sqrt(2 * error). An error of 1.2e-7, one float
        // step, already gives about 5e-4 radians, so a tolerance near float precision would fail.
        EXPECT_NEAR(angle, 0.0f, 2e-3f);
    }
}

TEST(Solve2x2, SingularThresholdAndSolutions) {
    float x = 42.0f, y = 43.0f;
    // det = 1e-3 * 5e-4 = 5e-7 < 1e-6: refused, outputs untouched.
    EXPECT_EQ(Solve2x2f(1e-3f, 0.0f, 0.0f, 5e-4f, 1.0f, 1.0f, &x, &y), 0);
    EXPECT_EQ(x, 42.0f);
    EXPECT_EQ(y, 43.0f);
    // 2x + y = 5 and x + 3y = 10 have determinant 5, so x = (5 * 3 - 1 * 10) / 5 = 1 and y = (2 *
    // 10 - 1 * 5) / 5 = 3.
    ASSERT_EQ(Solve2x2f(2.0f, 1.0f, 1.0f, 3.0f, 5.0f, 10.0f, &x, &y), 1);
    EXPECT_FLOAT_EQ(x, 1.0f);
    EXPECT_FLOAT_EQ(y, 3.0f);

    double xd = 42.0, yd = 43.0;
    // The determinant is 5e-13 and is refused, while 2e-12 below is accepted. The double version's
    // cutoff thus lies between the two, far under the float version's.
    EXPECT_EQ(Solve2x2d(1e-7, 0.0, 0.0, 5e-6, 1.0, 1.0, &xd, &yd), 0);
    EXPECT_EQ(xd, 42.0);
    ASSERT_EQ(Solve2x2d(1e-6, 0.0, 0.0, 2e-6, 1.0, 1.0, &xd, &yd), 1);  // det 2e-12
    EXPECT_DOUBLE_EQ(xd, 1e6);
    EXPECT_DOUBLE_EQ(yd, 5e5);
}

TEST(SegmentIntersection2D, ParallelCrossingAndOutsideSegments) {
    // The third coordinate of 9 must not influence the result. The second segment and r have just
    // two elements, so the function may not touch index 2 of those.
    const float p0[3] = {0, 0, 9}, p1[3] = {2, 0, 9};
    float s = -1, t = -1, r[2] = {77, 77};
    const float q0[2] = {0, 1}, q1[2] = {2, 1};
    EXPECT_EQ(SegmentIntersection2D(p0, p1, q0, q1, &s, &t, r), 0);
    EXPECT_EQ(r[0], 77.0f);
    EXPECT_EQ(r[1], 77.0f);
    EXPECT_EQ(s, -1.0f);

    const float c0[2] = {1, -1}, c1[2] = {1, 1};
    // On y = 0 the crossing x = 1 is halfway from 0 to 2, and on x = 1 the height 0 is halfway
    // from -1 to 1, hence both parameters are 0.5.
    ASSERT_EQ(SegmentIntersection2D(p0, p1, c0, c1, &s, &t, r), 1);
    EXPECT_FLOAT_EQ(s, 0.5f);
    EXPECT_FLOAT_EQ(t, 0.5f);
    EXPECT_FLOAT_EQ(r[0], 1.0f);
    EXPECT_FLOAT_EQ(r[1], 0.0f);

    // Lines cross at (5, 0): outside both segments, still solved.
    const float d0[2] = {5, 3}, d1[2] = {5, 2};
    // A return of 1 means that the lines are not parallel, not that the segments meet. Here s = 5
    // / 2 and t = 3, because y = 3 - t; a caller interested in the segments must check that both
    // lie in [0, 1].
    ASSERT_EQ(SegmentIntersection2D(p0, p1, d0, d1, &s, &t, r), 1);
    EXPECT_FLOAT_EQ(s, 2.5f);
    EXPECT_FLOAT_EQ(t, 3.0f);
    EXPECT_FLOAT_EQ(r[0], 5.0f);
}

TEST(PointDistance, IgnoresThirdCoordinate) {
    const float p[3] = {0, 0, 5}, q[3] = {3, 4, -7};
    // The planar distance is the 3-4-5 hypotenuse. Including the third coordinates, which differ
    // by 12, would give 13.
    EXPECT_EQ(PointDistance(p, q), 5.0f);
}

// de Casteljau in double: an independent evaluation of a Bernstein curve.
double EvalBernstein(const std::vector<float>& c, double t) {
    std::vector<double> b(c.begin(), c.end());
    // Pass r leaves one usable value fewer. Going upwards in i, b[i + 1] still holds the previous
    // pass's value when b[i] is overwritten, so one array is enough. A single coefficient skips
    // the loop and is returned as it is; an empty list is not allowed.
    for (size_t r = 1; r < b.size(); ++r)
        for (size_t i = 0; i + r < b.size(); ++i) b[i] = (1 - t) * b[i] + t * b[i + 1];
    return b[0];
}

TEST(ElevateDegree, KnownCaseAndCopyWhenNotHigher) {
    const float line[2] = {0.0f, 1.0f};
    float out[4];
    // The line f(t) = t has the cubic Bernstein coefficients i / 3.
    ElevateDegree(1, line, 3, out);
    EXPECT_FLOAT_EQ(out[0], 0.0f);
    EXPECT_FLOAT_EQ(out[1], 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(out[2], 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(out[3], 1.0f);

    const float cubic[4] = {1, -2, 3, 5};
    float copy[4] = {};
    // The requested degree 2 is below the curve's own 3, and still four coefficients are written.
    // The output must therefore hold the larger of the two degrees plus one.
    ElevateDegree(3, cubic, 2, copy);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(copy[i], cubic[i]);
    ElevateDegree(3, cubic, 3, copy);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(copy[i], cubic[i]);
}

TEST(ElevateDegree, ElevatedCurveIsTheSameCurve) {
    auto rng = SeededEngine("ElevateDegree");
    std::uniform_real_distribution<float> u(-3.0f, 3.0f);
    std::uniform_int_distribution<int> deg(0, 6), extra(1, 5);
    for (int trial = 0; trial < 100; ++trial) {
        // The extra amount is at least 1, so this test does not reach the plain copy. Degree 0, a
        // constant, is among the draws.
        int n = deg(rng), m = n + extra(rng);
        std::vector<float> c(n + 1), e(m + 1);
        for (float& v : c) v = u(rng);
        ElevateDegree(n, c.data(), m, e.data());
        for (double t : {0.0, 0.13, 0.5, 0.77, 1.0})
            EXPECT_NEAR(EvalBernstein(e, t), EvalBernstein(c, t), 1e-5)
                << "n " << n << " m " << m << " t " << t;
    }
}

TEST(ParabolaVertex, VertexAndFlatFallback) {
    // f = -(x - 0.3)^2 through x = 0, 0.5, 1
    auto f = [](float x) { return -(x - 0.3f) * (x - 0.3f); };
    // The samples are -0.09, -0.04 and -0.49, giving slopes 0.1 and -0.9 and a second divided
    // difference of -1. The vertex is 0.25 + 0.1 / 2 = 0.3.
    EXPECT_NEAR(ParabolaVertex(0.0f, 0.5f, 1.0f, f(0.0f), f(0.5f), f(1.0f)), 0.3f, 1e-6f);
    // A straight line: flat, the better end.
    EXPECT_EQ(ParabolaVertex(0.0f, 1.0f, 2.0f, 0.0f, 1.0f, 2.0f), 2.0f);
    EXPECT_EQ(ParabolaVertex(0.0f, 1.0f, 2.0f, 2.0f, 1.0f, 0.0f), 0.0f);
}

TEST(MaxOfOneVarFunc, InvalidIntervalWritesNothing) {
    float x = 11.0f, fx = 12.0f;
    // Counting calls shows that the interval is checked before the function is evaluated at all.
    int calls = 0;
    std::string out = CapturedStdout([&] {
        MaxOfOneVarFunc(
            [&](float v) {
                ++calls;
                return v;
            },
            1.0f, 0.5f, 25, 1e-5f, &x, &fx);
    });
    EXPECT_EQ(out, "Invalid interval [a,b] in MaxOfOneVarFunc: a, b = 1.000000,0.500000\n");
    EXPECT_EQ(x, 11.0f);
    EXPECT_EQ(fx, 12.0f);
    EXPECT_EQ(calls, 0);
}

TEST(MaxOfOneVarFunc, Cases) {
    // A tolX of zero requests exact equality, used where the maximum sits on an end of the
    // interval and the function must return that end itself, not a point near it. The names say
    // what each row is about and appear in failure messages.
    struct Case {
        const char* name;
        float (*f)(float);
        float a, b;
        int n;
        float x, fx, tolX;
    } cases[] = {
        {"narrow interval gives midpoint", [](float v) { return v * v; }, 1.0f, 1.000001f, 25,
         1.0000005f, 1.000001f, 1e-7f},
        {"increasing gives b exactly", [](float v) { return v; }, -1.0f, 2.0f, 25, 2.0f, 2.0f,
         0.0f},
        {"parabola", [](float v) { return -(v - 0.3f) * (v - 0.3f); }, 0.0f, 1.0f, 40, 0.3f, 0.0f,
         1e-5f},
        {"sine on [0, pi]", [](float v) { return std::sin(v); }, 0.0f, kPi, 25, kPi / 2, 1.0f,
         1e-3f},
        {"decreasing gives a", [](float v) { return -v; }, 0.5f, 3.0f, 25, 0.5f, -0.5f, 0.0f},
        {"two humps, the higher wins",
         [](float v) {
             // The humps are 0.5 apart, so each adds only exp(-12.5), about 4e-6, at the other's
             // peak. The maximum thus stays at 2 within the value tolerance.
             return std::exp(-50 * (v - 0.2f) * (v - 0.2f)) +
                    2 * std::exp(-50 * (v - 0.7f) * (v - 0.7f));
         },
         0.0f, 1.0f, 40, 0.7f, 2.0f, 1e-3f},
    };
    for (const Case& k : cases) {
        float x = -99, fx = -99;
        MaxOfOneVarFunc(k.f, k.a, k.b, k.n, 1e-5f, &x, &fx);
        if (k.tolX == 0.0f) {
            EXPECT_EQ(x, k.x) << k.name;
        } else {
            // Close to a smooth maximum the value hardly changes with x: for the sine, an offset
            // of 1e-3 lowers it by about 5e-7. Positions therefore need a looser tolerance than
            // rounding alone would suggest.
            EXPECT_NEAR(x, k.x, k.tolX) << k.name;
        }
        EXPECT_NEAR(fx, k.fx, 1e-4f) << k.name;
    }
}

TEST(MaxOfOneVarFuncRefine, NaNValuesEnd) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Ordered comparisons with NaN are false, so new values can neither win nor steer the search.
    // A zero tolerance additionally takes away the stop on a narrow interval, leaving the depth
    // cap to end it.
    for (float tol : {1e-5f, 0.0f}) {
        int calls = 0;
        float x = -1, fx = -1;
        MaxOfOneVarFuncRefine(
            [&](float) {
                ++calls;
                return nan;
            },
            0.0f, 0.5f, 1.0f, 0.0f, 1.0f, 0.5f, tol, &x, &fx);
        EXPECT_LE(calls, kMaxOfOneVarFuncMaxDepth) << "tol " << tol;
        // These bounds reject a NaN position as well, since comparing NaN with either end is
        // false.
        EXPECT_GE(x, 0.0f);
        EXPECT_LE(x, 1.0f);
        if (tol == 0.0f) {
            // Stopped by the cap: nothing evaluated beat the bracket's middle.
            EXPECT_EQ(x, 0.5f);
            EXPECT_EQ(fx, 1.0f);
        }
    }
}

TEST(MaxOfOneVarFuncRefine, NonPositiveToleranceReturnsTheBestPoint) {
    int calls = 0;
    auto f = [&](float v) {
        ++calls;
        return -(v - 0.4f) * (v - 0.4f) * (v - 0.4f) * (v - 0.4f);
    };
    float x = -1, fx = -1;
    MaxOfOneVarFuncRefine(f, 0.0f, 0.5f, 1.0f, f(0.0f), f(0.5f), f(1.0f), 0.0f, &x, &fx);
    // The 3 accounts for the calls that compute the bracket's values in the argument list, which
    // go through the same counter.
    EXPECT_LE(calls, kMaxOfOneVarFuncMaxDepth + 3);
    // The fourth power is very flat: 0.02 away from the peak it has dropped by just 1.6e-7, so
    // values alone cannot place x much more closely.
    EXPECT_NEAR(x, 0.4f, 2e-2f);
    EXPECT_GE(fx, f(0.5f));
}

TEST(DirectionFrame, IdentityNearTheAxisAndOrthonormalElsewhere) {
    double M[9];
    // The second direction points along -z and still yields the identity, so near the axis the
    // third column is not the direction itself.
    for (auto d : {std::array<double, 3>{0, 0, 2}, {0.0005, -0.0005, -3}}) {
        DirectionFrame(d[0], d[1], d[2], M);
        for (int i = 0; i < 9; ++i) EXPECT_EQ(M[i], i % 4 == 0 ? 1.0 : 0.0);
    }
    DirectionFrame(1, 0, 0, M);
    // Away from the axis the third column, elements 2, 5 and 8, holds the unit direction.
    EXPECT_NEAR(M[2], 1.0, 1e-15);
    EXPECT_NEAR(M[5], 0.0, 1e-15);
    EXPECT_NEAR(M[8], 0.0, 1e-15);

    auto rng = SeededEngine("DirectionFrame");
    std::uniform_real_distribution<double> u(-5, 5);
    for (int trial = 0; trial < 200; ++trial) {
        double x = u(rng), y = u(rng), z = u(rng);
        DirectionFrame(x, y, z, M);
        double r = std::sqrt(x * x + y * y + z * z);
        EXPECT_NEAR(M[2], x / r, 1e-12);
        EXPECT_NEAR(M[5], y / r, 1e-12);
        EXPECT_NEAR(M[8], z / r, 1e-12);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                // Dot product of columns i and j; the matrix is orthonormal when these form the
                // identity.
                double dot = M[i] * M[j] + M[3 + i] * M[3 + j] + M[6 + i] * M[6 + j];
                EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-12);
            }
        EXPECT_NEAR(Det3x3(M), 1.0, 1e-12);  // right-handed
    }
}

TEST(ProjectOntoPlane, RemovesTheComponentAlongTheDirection) {
    auto rng = SeededEngine("ProjectOntoPlane");
    std::uniform_real_distribution<float> u(-3, 3);
    for (int trial = 0; trial < 100; ++trial) {
        const float v[3] = {u(rng), u(rng), u(rng)}, d[3] = {u(rng), u(rng), u(rng)};
        float out[3];
        ProjectOntoPlane(v, d, nullptr, out);
        float dn = std::sqrt(Dot3(d, d));
        // Dividing by the length of d, which is not normalised, turns the dot product into the
        // length left along d.
        EXPECT_NEAR(Dot3(out, d) / dn, 0.0f, 1e-4f);
        float rest[3] = {v[0] - out[0], v[1] - out[1], v[2] - out[2]}, c[3];
        // What was removed must be parallel to d, so its cross product with d vanishes. Together
        // with the check above this pins down the projection; a zero output would pass the first
        // check alone.
        Cross3(rest, d, c);
        EXPECT_NEAR(std::sqrt(Dot3(c, c)) / dn, 0.0f, 1e-4f);
    }
}

TEST(TriangleFrame, RotatesAAboutTheAxisOntoB) {
    auto rng = SeededEngine("TriangleFrame");
    std::uniform_real_distribution<double> angle(0, 6.283185307179586);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int trial = 0; trial < 100; ++trial) {
        double C[3] = {u(rng), u(rng), u(rng)};
        Normalize3d(C);
        double F[9];
        DirectionFrame(C[0], C[1], C[2], F);
        // The first two columns of F span the plane perpendicular to C, so the A and B built from
        // them are unit vectors at right angles to C.
        const double e0[3] = {F[0], F[3], F[6]}, e1[3] = {F[1], F[4], F[7]};
        double ta = angle(rng), tb = angle(rng);
        double A[3], B[3];
        for (int i = 0; i < 3; ++i) {
            A[i] = std::cos(ta) * e0[i] + std::sin(ta) * e1[i];
            B[i] = std::cos(tb) * e0[i] + std::sin(tb) * e1[i];
        }
        double R[9];
        TriangleFrame(A, B, C, R);
        for (int i = 0; i < 3; ++i) {
            // Mapping A to B, keeping C fixed and having determinant 1 leaves one possible matrix,
            // the rotation about C by tb - ta.
            EXPECT_NEAR(R[3 * i] * A[0] + R[3 * i + 1] * A[1] + R[3 * i + 2] * A[2], B[i], 1e-12);
            EXPECT_NEAR(R[3 * i] * C[0] + R[3 * i + 1] * C[1] + R[3 * i + 2] * C[2], C[i], 1e-12);
        }
        EXPECT_NEAR(Det3x3(R), 1.0, 1e-12);
    }
}

TEST(UnitNormals, UnitCrossAndOrientedNormal) {
    const double a[3] = {2, 0, 0}, b[3] = {0, 3, 0}, up[3] = {0, 0, 5}, down[3] = {1, 1, -1};
    double out[3];
    UnitCross3d(a, b, out);
    EXPECT_DOUBLE_EQ(out[2], 1.0);
    OrientedUnitNormal(a, b, up, out);
    EXPECT_DOUBLE_EQ(out[2], 1.0);
    // The reference direction need not be perpendicular to the plane; the sign of its dot product
    // with the normal decides. Here (0,0,1) . (1,1,-1) = -1, so the normal is flipped.
    OrientedUnitNormal(a, b, down, out);
    EXPECT_DOUBLE_EQ(out[2], -1.0);
}

TEST(PerpendicularDirection, UnitInPlaneAndOrthogonal) {
    const float a[3] = {2, 0, 0}, b[3] = {0, 0, 0}, c[3] = {1, 1, 0};
    float out[3];
    // Seen from b, c is (1,1,0). Taking away its part along the line, (1,0,0), leaves (0,1,0),
    // which points from the line towards c.
    PerpendicularDirection(a, b, c, out);
    EXPECT_NEAR(out[0], 0.0f, 1e-7f);
    EXPECT_NEAR(out[1], 1.0f, 1e-7f);
    EXPECT_NEAR(out[2], 0.0f, 1e-7f);
    const float onLine[3] = {5, 0, 0};
    PerpendicularDirection(a, b, onLine, out);  // c on the line: no direction
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    PerpendicularDirection(b, b, c, out);  // a = b
    EXPECT_EQ(out[1], 0.0f);
}

TEST(ShellSortIndices, SortsAPermutation) {
    auto rng = SeededEngine("ShellSortIndices");
    // Ten key values for up to 40 entries make ties frequent, and the order among equal keys is
    // left open. Length 0 is drawn too.
    std::uniform_int_distribution<int> key(0, 9), len(0, 40);
    for (int trial = 0; trial < 100; ++trial) {
        int n = len(rng);
        std::vector<double> keys(n);
        for (double& k : keys) k = key(rng);
        // An entry the sort fails to write stays -1 and stops the test before it is used as an
        // index.
        std::vector<int> p(n, -1);
        ShellSortIndices(keys.data(), p.data(), n);
        std::vector<int> seen(n, 0);
        for (int i = 0; i < n; ++i) {
            ASSERT_GE(p[i], 0);
            ASSERT_LT(p[i], n);
            ++seen[p[i]];
            if (i > 0) {
                EXPECT_LE(keys[p[i - 1]], keys[p[i]]);
            }
        }
        for (int s : seen) EXPECT_EQ(s, 1);
    }
}

TEST(LineLineClosestApproach, SkewCrossingAndParallelLines) {
    // x axis and the line through (0, 0, 1) along y: distance 1 at s = t = 0.
    const float p0[3] = {-1, 0, 0}, p1[3] = {1, 0, 0};
    const float q0[3] = {0, -2, 1}, q1[3] = {0, 2, 1};
    float s = 0, t = 0;
    // The parameters are fractions of the way from the first to the second point. The closest
    // points, the origin and (0,0,1), are the midpoints, hence 0.5 for both.
    EXPECT_NEAR(LineLineClosestApproach(p0, p1, q0, q1, &s, &t), 1.0f, 1e-6f);
    EXPECT_NEAR(s, 0.5f, 1e-6f);
    EXPECT_NEAR(t, 0.5f, 1e-6f);

    const float r0[3] = {0, -2, 0}, r1[3] = {0, 2, 0};
    float d = LineLineClosestApproach(p0, p1, r0, r1, &s, &t);
    // For crossing lines rounding can push a squared distance slightly below zero, and its square
    // root would be NaN.
    EXPECT_FALSE(std::isnan(d));
    EXPECT_NEAR(d, 0.0f, 1e-3f);

    const float u0[3] = {5, 3, 0}, u1[3] = {7, 3, 0};
    EXPECT_NEAR(LineLineClosestApproach(p0, p1, u0, u1, &s, &t), 3.0f, 1e-5f);
    // Parallel lines have no unique closest pair; the expected choice is the first point of the
    // second line.
    EXPECT_EQ(t, 0.0f);
}

TEST(LineLineClosestApproach, MatchesADoublePrecisionMinimiser) {
    auto rng = SeededEngine("LineLineClosestApproach");
    std::uniform_real_distribution<float> u(-2, 2);
    for (int trial = 0; trial < 200; ++trial) {
        float p0[3], p1[3], q0[3], q1[3];
        for (int i = 0; i < 3; ++i) p0[i] = u(rng), p1[i] = u(rng), q0[i] = u(rng), q1[i] = u(rng);
        float s, t;
        float d = LineLineClosestApproach(p0, p1, q0, q1, &s, &t);
        // Distance along the common perpendicular, in double.
        double d1[3], d2[3], w[3], n[3];
        for (int i = 0; i < 3; ++i)
            d1[i] = p1[i] - p0[i], d2[i] = q1[i] - q0[i], w[i] = p0[i] - q0[i];
        n[0] = d1[1] * d2[2] - d1[2] * d2[1];
        n[1] = d1[2] * d2[0] - d1[0] * d2[2];
        n[2] = d1[0] * d2[1] - d1[1] * d2[0];
        double nn = std::sqrt(Dot3d(n, n));
        // Nearly parallel lines make the reference divide by a tiny length, which magnifies
        // rounding, so such draws are skipped.
        if (nn < 1e-2) continue;
        EXPECT_NEAR(d, std::fabs(Dot3d(w, n)) / nn, 2e-3) << "trial " << trial;
    }
}

TEST(SegmentConeCrossing, FindsTheConeAngle) {
    // b(t) runs from (1, 0, 1) to (1, 0, -1); axis z; cos 0 (90 degrees) at t = 0.5.
    const float a0[3] = {0, 0, 0}, a1[3] = {2, 2, 2};
    const float b0[3] = {1, 0, 1}, b1[3] = {1, 0, -1}, p[3] = {0, 0, 1};
    float ra[3] = {9, 9, 9}, rb[3] = {9, 9, 9};
    // Both segments are evaluated at the same t: at 0.5 the first one gives (1,1,1) and the second
    // (1,0,0).
    SegmentConeCrossing(a0, a1, b0, b1, p, 0.0f, ra, rb);
    EXPECT_NEAR(rb[0], 1.0f, 1e-5f);
    EXPECT_NEAR(rb[2], 0.0f, 1e-5f);
    EXPECT_NEAR(ra[0], 1.0f, 1e-5f);
    // 45 degrees: b(t).z = +-1 times |x| = 1: t = 0 (z = 1).
    SegmentConeCrossing(a0, a1, b0, b1, p, std::sqrt(0.5f), ra, rb);
    // The square accepts either end of the segment, z = 1 or z = -1, since both make 45 degrees
    // with the axis line.
    EXPECT_NEAR(rb[2] * rb[2], 1.0f, 1e-4f);
    // An axis the segment never reaches within [0, 1] writes nothing.
    float na[3] = {9, 9, 9}, nb[3] = {9, 9, 9};
    // Along this segment the cosine reaches at most 0.2 / sqrt(1.04), about 0.196, well short of
    // the requested 0.707.
    const float far0[3] = {1, 0, 0.1f}, far1[3] = {1, 0, 0.2f};
    SegmentConeCrossing(a0, a1, far0, far1, p, std::sqrt(0.5f), na, nb);
    EXPECT_EQ(na[0], 9.0f);
    EXPECT_EQ(nb[0], 9.0f);
}

TEST(BarycentricCoord3D, ReproducesPointsAndReportsDegenerateTriangles) {
    auto rng = SeededEngine("BarycentricCoord3D");
    // Weights from -0.5 to 1.5 also place points outside the triangle, where some coordinates are
    // negative or above 1.
    std::uniform_real_distribution<float> u(-2, 2), w(-0.5f, 1.5f);
    for (int trial = 0; trial < 200; ++trial) {
        float a[3], b[3], c[3], p[3], out[3];
        for (int i = 0; i < 3; ++i) a[i] = u(rng), b[i] = u(rng), c[i] = u(rng);
        float l0 = w(rng), l1 = w(rng), l2 = 1 - l0 - l1;
        for (int i = 0; i < 3; ++i) p[i] = l0 * a[i] + l1 * b[i] + l2 * c[i];
        float n[3];
        TriangleNormal(a, b, c, n);
        float e1[3] = {a[0] - c[0], a[1] - c[1], a[2] - c[2]},
              e2[3] = {b[0] - c[0], b[1] - c[1], b[2] - c[2]}, x[3];
        Cross3(e1, e2, x);
        if (Dot3(x, x) < 0.05f) continue;  // skip nearly degenerate triangles
        Barycentric_Coord_3D_Triangle(p, a, b, c, out);
        EXPECT_NEAR(out[0], l0, 2e-3f);
        EXPECT_NEAR(out[1], l1, 2e-3f);
        EXPECT_NEAR(out[2], l2, 2e-3f);
    }
    const float a[3] = {0, 0, 0}, b[3] = {1, 1, 1}, c[3] = {2, 2, 2}, p[3] = {1, 0, 0};
    float out[3];
    std::string text = CapturedStdout([&] { Barycentric_Coord_3D_Triangle(p, a, b, c, out); });
    // Searching backwards from position 0 can match only at the start, so this requires the
    // message to open the text.
    EXPECT_EQ(text.rfind("The triangle is degenerate, in Barycentric_Coord_3D_Triangle\n", 0), 0u);
    EXPECT_NE(text.find("b123 = 0.333333,0.333333, 0.333333\n"), std::string::npos);
    EXPECT_NE(text.find("p = 1.000000,0.000000,0.000000\n"), std::string::npos);
    // The literal matters: as a float, 0.3333333f lies one step below 1.0f / 3.0f, so computing
    // the fallback by division would fail this exact comparison.
    EXPECT_EQ(out[0], 0.3333333f);
}

TEST(CountVertexColumns, CountsNumbersOnTheFirstVertexLine) {
    // The first line is skipped and the numbers on the second are counted, up to 12 of them. Text
    // that is not a number gives 0, while an empty or absent second line gives -1.
    struct Case {
        const char* content;
        int expected;
    } cases[] = {
        {"4 2\n0.5 1 2\n", 3},
        {"4 2\n1 2 3 0 0 1\n", 6},
        {"1 1\n1 2 3 4 5 6 7 8 9 10 11 12 13 14\n", 12},
        {"1 1\nabc\n", 0},
        {"1 1\n\n", -1},
        {"1 1\n", -1},
    };
    std::string path = testing::TempDir() + "count_vertex_columns.raw";
    for (const Case& k : cases) {
        {
            // The inner block closes the stream, which flushes the text to disk before the
            // function opens the same path.
            std::ofstream f(path);
            f << k.content;
        }
        EXPECT_EQ(CountVertexColumns(path.c_str()), k.expected) << k.content;
    }
    std::remove(path.c_str());
    // A file that cannot be opened gives 0, not the -1 of a missing vertex line.
    EXPECT_EQ(CountVertexColumns((testing::TempDir() + "no/such/file.raw").c_str()), 0);
}

}  // namespace
