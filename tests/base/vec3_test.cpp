#include "base/Vec3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

using namespace orvex;

namespace {

// Bit-for-bit equality (a NaN equals the same NaN).
template <typename T>
bool sameBits(T a, T b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Points spread over many magnitudes, with clustered near-duplicates, so that
// sums and differences round in every way they can.
template <typename T>
void randomPoint(std::mt19937& rng, T p[3]) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-20, 20);
    const double scale = std::ldexp(1.0, exponent(rng));
    for (int k = 0; k < 3; ++k) p[k] = static_cast<T>(scale * unit(rng));
}

// The array helpers round exactly as the expressions they stand for, written
// out in the element type, and the Vec3 form agrees with the double ones.
template <typename T>
void checkAgainstWrittenOut(unsigned seed) {
    std::mt19937 rng(seed);
    for (int i = 0; i < 20000; ++i) {
        T a[3], b[3];
        randomPoint(rng, a);
        if (i % 4 == 0)
            for (int k = 0; k < 3; ++k) b[k] = a[k] * T(1.0000001);  // nearly parallel
        else
            randomPoint(rng, b);

        T d[3], c[3];
        sub3(a, b, d);
        cross3(a, b, c);
        const T wd[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
        const T wc[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                         a[0] * b[1] - a[1] * b[0]};
        const T wdot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
        const T wlen = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        for (int k = 0; k < 3; ++k) {
            ASSERT_TRUE(sameBits(d[k], wd[k])) << "seed " << seed << " case " << i;
            ASSERT_TRUE(sameBits(c[k], wc[k])) << "seed " << seed << " case " << i;
        }
        ASSERT_TRUE(sameBits(dot3(a, b), wdot)) << "seed " << seed << " case " << i;
        ASSERT_TRUE(sameBits(length3(a), wlen)) << "seed " << seed << " case " << i;

        T n[3] = {a[0], a[1], a[2]};
        normalize3(n);
        for (int k = 0; k < 3; ++k) ASSERT_TRUE(sameBits(n[k], T(a[k] / wlen)));

        if (sizeof(T) == sizeof(double)) {
            const Vec3 va{double(a[0]), double(a[1]), double(a[2])};
            const Vec3 vb{double(b[0]), double(b[1]), double(b[2])};
            const Vec3 vc = cross(va, vb), vd = va - vb;
            ASSERT_TRUE(sameBits(vc.x, double(c[0])) && sameBits(vc.y, double(c[1])) &&
                        sameBits(vc.z, double(c[2])));
            ASSERT_TRUE(sameBits(vd.x, double(d[0])) && sameBits(vd.y, double(d[1])) &&
                        sameBits(vd.z, double(d[2])));
            ASSERT_TRUE(sameBits(dot(va, vb), double(wdot)));
            ASSERT_TRUE(sameBits(length(va), double(wlen)));
        }
    }
}

TEST(Vec3, RoundsAsTheWrittenOutExpressions) {
    const unsigned seed = std::random_device{}();
    std::printf("seed %u\n", seed);
    checkAgainstWrittenOut<float>(seed);
    checkAgainstWrittenOut<double>(seed);
}

// What every caller relies on: the cross product is right-handed and
// perpendicular to both factors, |a x b|^2 + (a.b)^2 = |a|^2 |b|^2.
TEST(Vec3, CrossProductGeometry) {
    EXPECT_EQ(cross(Vec3{1, 0, 0}, Vec3{0, 1, 0}).z, 1.0);
    EXPECT_EQ(cross(Vec3{0, 1, 0}, Vec3{0, 0, 1}).x, 1.0);
    EXPECT_EQ(cross(Vec3{0, 0, 1}, Vec3{1, 0, 0}).y, 1.0);

    std::mt19937 rng(7);
    for (int i = 0; i < 1000; ++i) {
        double a[3], b[3];
        randomPoint(rng, a);
        randomPoint(rng, b);
        const Vec3 va{a[0], a[1], a[2]}, vb{b[0], b[1], b[2]};
        const Vec3 c = cross(va, vb);
        const double la = length(va), lb = length(vb), lc = length(c);
        EXPECT_LE(std::fabs(dot(c, va)), 1e-12 * lc * la);
        EXPECT_LE(std::fabs(dot(c, vb)), 1e-12 * lc * lb);
        const double lagrange = lc * lc + dot(va, vb) * dot(va, vb);
        EXPECT_NEAR(lagrange, la * la * lb * lb, 1e-12 * la * la * lb * lb);
        const Vec3 back = cross(vb, va);
        EXPECT_TRUE(back.x == -c.x && back.y == -c.y && back.z == -c.z);
        const Vec3 sum = (va - vb) + vb, scaled = 2.0 * va;
        EXPECT_NEAR(sum.x, va.x, 1e-15 * (std::fabs(va.x) + std::fabs(vb.x)));
        EXPECT_EQ(scaled.y, va.y + va.y);
    }
}

// A zero vector (a degenerate face, an isolated vertex) stays as it is instead
// of turning into NaN; so does one whose squared length underflows.
TEST(Vec3, NormalizeLeavesZeroLengthAlone) {
    float z[3] = {0.0f, -0.0f, 0.0f};
    normalize3(z);
    EXPECT_TRUE(z[0] == 0.0f && z[1] == 0.0f && z[2] == 0.0f && !std::signbit(z[0]) &&
                std::signbit(z[1]));
    float tiny[3] = {1e-30f, 0.0f, 0.0f};
    normalize3(tiny);
    EXPECT_EQ(tiny[0], 1e-30f);
    double d[3] = {0.0, 3.0, 4.0};
    normalize3(d);
    EXPECT_EQ(d[1], 0.6);
    EXPECT_EQ(d[2], 0.8);
}

}  // namespace
