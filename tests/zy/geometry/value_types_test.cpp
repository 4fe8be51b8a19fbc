// Vectors, points, weighted points, hyperplanes and the point order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <vector>

#include "zy/zygeometry/HyperPlane.h"
#include "zy/zygeometry/ZyCoordinateOrder.h"
#include "zy/zygeometry/ZyWPoint.h"

namespace {
// Checks the geometry value types against results worked out by hand, and the quicksort against
// std::sort or the ordering rule itself. Most tests are independent and build their own points,
// with wp as the shorthand for a weighted one. The two sorting tests draw a new seed on each run,
// print it and repeat it in their failure messages, so a failing run can be replayed by putting
// that seed back. The operator here takes its left operand by value, so += works on a copy and the
// caller's vector stays as it was.
ZyVector3d operator+(ZyVector3d a, const ZyVector3d& b) { return a += b; }
}  // namespace

namespace {

ZyWPoint3d wp(double x, double y, double z, double w = 0.0) {
    ZyWPoint3d p;
    p[0] = x;
    p[1] = y;
    p[2] = z;
    p.setWeight(w);
    return p;
}

TEST(ZyWPointTest, StreamInputWithAndWithoutWeight) {
    struct Case {
        const char* text;
        double x, y, z, w;
    } cases[] = {
        {"1 2 3", 1, 2, 3, 0},
        {"1 2 3 4", 1, 2, 3, 4},
        {"-0.5 2e3 7 -1.25", -0.5, 2000, 7, -1.25},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.text);
        // Every slot starts at 9 so that a leftover value shows: after "1 2 3" the weight must be
        // 0, which means reading has to reset it when no fourth number follows.
        ZyWPoint3d p = wp(9, 9, 9, 9);
        in >> p;
        EXPECT_EQ(p[0], c.x) << c.text;
        EXPECT_EQ(p[1], c.y) << c.text;
        EXPECT_EQ(p[2], c.z) << c.text;
        EXPECT_EQ(p.weight(), c.w) << c.text;
    }
}

TEST(ZyWPointTest, LayoutSwapAndPrintedForm) {
    // Coordinates plus weight as 8-byte doubles: 4 * 8 = 32 and 3 * 8 = 24. A virtual function or
    // an extra field would break this.
    EXPECT_EQ(sizeof(ZyWPoint3d), 32u);
    EXPECT_EQ(sizeof(ZyWPoint2d), 24u);
    ZyWPoint3d a = wp(1, 2, 3, 4), b = wp(5, 6, 7, 8);
    swap(a, b);
    EXPECT_EQ(a[0], 5);
    EXPECT_EQ(a.weight(), 8);
    EXPECT_EQ(b[2], 3);
    EXPECT_EQ(b.weight(), 4);
    ZyWPoint3d def;
    EXPECT_EQ(def.weight(), 0.0);

    std::ostringstream out;
    out << wp(1, -2.5, 0, 3);
    // Coordinates have four fixed decimals while the weight prints as a plain 3, so the coordinate
    // format must not carry over to it.
    EXPECT_EQ(out.str(), "{{  1.0000    -2.5000     0.0000 } 3 } ");
}

TEST(ZyVectorTest, ArithmeticAgainstHandValues) {
    // Chosen for whole roots: a = (1, 2, 2) has length 3, and b - a = (3, 4, 0) has length 5.
    ZyVector3d a, b;
    a[0] = 1;
    a[1] = 2;
    a[2] = 2;
    b[0] = 4;
    b[1] = 6;
    b[2] = 2;
    EXPECT_EQ(a.getDimension(), 3);
    EXPECT_DOUBLE_EQ(a.dot(b), 4 + 12 + 4);
    EXPECT_DOUBLE_EQ(a.squaredLength(), 9);
    EXPECT_DOUBLE_EQ(a.length(), 3);
    EXPECT_DOUBLE_EQ(a.squaredDistance(b), 9 + 16);
    EXPECT_DOUBLE_EQ(a.distance(b), 5);
    ZyVector3d d = b - a;
    EXPECT_EQ(d[0], 3);
    EXPECT_EQ(d[1], 4);
    EXPECT_EQ(d[2], 0);
    d /= 2.0;
    EXPECT_EQ(d[1], 2);
    ZyVector3d n = -d;
    EXPECT_EQ(n[0], -1.5);
    a.normalize();
    EXPECT_DOUBLE_EQ(a[2], 2.0 / 3.0);

    ZyVector3d x, y;
    x[0] = 1;
    x[1] = 0;
    x[2] = 0;
    y[0] = 0;
    y[1] = 1;
    y[2] = 0;
    ZyVector3d z = crossProduct(x, y);
    EXPECT_EQ(z[0], 0);
    EXPECT_EQ(z[1], 0);
    EXPECT_EQ(z[2], 1);
    ZyVector3d zz = crossProduct(y, x);
    EXPECT_EQ(zz[2], -1);
    EXPECT_DOUBLE_EQ(angle(x, y), M_PI / 2);
    // zz + x is (1, 0, -1), which lies 45 degrees from x.
    EXPECT_DOUBLE_EQ(angle(x, zz + x), M_PI / 4);

    const double u[2] = {1, 0}, v[2] = {0, 2};
    EXPECT_DOUBLE_EQ(angle(2, u, v), M_PI / 2);
    double out[2];
    axpy(2, 3.0, u, v, out);  // 3·v + u
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 6);
    subtractScaled(2, u, 2.0, v, out);
    EXPECT_EQ(out[1], -4);
}

TEST(ZyPointTest, AddScaledScaleAndStream) {
    ZyPoint3d p;
    p.setZero();
    ZyVector3d v;
    v[0] = 1;
    v[1] = -1;
    v[2] = 2;
    ZyPoint3d q = p.addScaled(2.0, v);
    EXPECT_EQ(q[0], 2);
    EXPECT_EQ(q[1], -2);
    EXPECT_EQ(q[2], 4);
    q *= 0.5;
    EXPECT_EQ(q[2], 2);
    ZyVector3d diff = q - p;
    // q is (1, -1, 2) by now. A result of -1 also shows that addScaled left p at the origin.
    EXPECT_EQ(diff[1], -1);
    // Two numbers for three coordinates: the last one must still be the 0 that setZero gave it.
    std::istringstream in("7 8");
    ZyPoint3d r;
    r.setZero();
    in >> r;
    EXPECT_EQ(r[0], 7);
    EXPECT_EQ(r[1], 8);
    EXPECT_EQ(r[2], 0);
}

TEST(HyperPlaneTest, ClassifyTableAndConstruction) {
    HyperPlane<3> h;
    ZyWPoint3d pts[3] = {wp(0, 0, 0), wp(1, 0, 0), wp(0, 1, 0)};
    // The normal comes out as (0, 0, 1), so the signed distance of a point is simply its z. The
    // table below relies on that.
    h.setThroughPoints(pts);
    EXPECT_DOUBLE_EQ(h.getNormal()[2], 1.0);
    EXPECT_DOUBLE_EQ(h.getOffset(), 0.0);
    // The tolerance is inclusive: 5e-6 at tolerance 5e-6 is still ON_PLANE. The last row, 2e-9
    // against 1e-9, fails if the tolerance passed in is ignored for a coarser one.
    struct Case {
        double z, tol;
        int expected;
    } cases[] = {
        {4e-6, 5e-6, HyperPlane<3>::ON_PLANE}, {-6e-6, 5e-6, HyperPlane<3>::BELOW},
        {6e-6, 5e-6, HyperPlane<3>::ABOVE},    {5e-6, 5e-6, HyperPlane<3>::ON_PLANE},
        {2e-9, 1e-9, HyperPlane<3>::ABOVE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(h.classifyPoint(wp(0.3, 0.2, c.z), c.tol), c.expected) << c.z;

    // Plane through (0, 0, 5) with normal (0, 0, -2): normal becomes (0, 0, -1).
    ZyVector3d n;
    n[0] = 0;
    n[1] = 0;
    n[2] = -2;
    h.setThroughPoint(wp(0, 0, 5), n);
    // (2 - 5) * -1 = 3: with the normal pointing down, points under the plane have positive
    // distance.
    EXPECT_DOUBLE_EQ(h.signedDistance(wp(1, 1, 2)), 3.0);
    EXPECT_DOUBLE_EQ(h.signedDistance(wp(1, 1, 7)), -2.0);

    // A tilted plane: every defining point is on it, the normal is unit.
    ZyWPoint3d t[3] = {wp(1, 2, 3), wp(-4, 0.5, 2), wp(3, -1, 7)};
    h.setThroughPoints(t);
    for (const ZyWPoint3d& p : t) EXPECT_NEAR(h.signedDistance(p), 0.0, 1e-12);
    EXPECT_NEAR(h.getNormal().length(), 1.0, 1e-15);
}

TEST(PrintVectorTest, FormatAndRestoredStreamState) {
    std::ostringstream out;
    // A precision other than the four decimals printed, so that a missing restore is noticed.
    out.precision(3);
    const double v[2] = {1, -2.5};
    printVector(out, 2, v);
    EXPECT_EQ(out.str(), "{  1.0000    -2.5000 }");
    EXPECT_EQ(out.precision(), 3);
    EXPECT_FALSE(out.flags() & std::ios_base::fixed);
}

// Quicksort against std::sort on random arrays (with duplicates), plus the
// degenerate shapes: equal elements and already sorted input.
TEST(QuickSortTest, MatchesStdSortOnRandomArrays) {
    const unsigned seed = std::random_device{}();
    std::printf("QuickSortTest seed %u\n", seed);
    std::mt19937 gen(seed);
    // The sort calls a member named less, not operator(), so a standard comparator does not fit.
    struct Less {
        bool less(int a, int b) const { return a < b; }
    };
    for (int trial = 0; trial < 300; ++trial) {
        const int n = 1 + gen() % 60;
        std::vector<int> v(n);
        // Every third trial draws only 0, 1 or 2, which forces many duplicates in longer arrays.
        const int range = trial % 3 == 0 ? 3 : 1000;
        for (int& x : v) x = gen() % range;
        if (trial % 7 == 0) std::fill(v.begin(), v.end(), 5);
        if (trial % 11 == 0) std::sort(v.begin(), v.end());
        std::vector<int> expected = v;
        std::sort(expected.begin(), expected.end());
        // Both bounds are inclusive, hence n - 1; n is at least 1, so the range is never empty.
        quickSortRange(v, 0, n - 1, Less());
        ASSERT_EQ(v, expected) << "seed " << seed << " trial " << trial;
    }
    std::vector<int> small = {3, 1, 2};
    quickSortRange(small, 0, 2, Less());
    EXPECT_EQ(small, (std::vector<int>{1, 2, 3}));
}

TEST(QuickSortTest, PointsByAxisPriority) {
    struct Points {
        std::vector<ZyWPoint3d> v;
        int getNum() const { return static_cast<int>(v.size()); }
        ZyWPoint3d& operator[](int i) { return v[i]; }
    } pts;
    const unsigned seed = std::random_device{}();
    std::printf("PointsByAxisPriority seed %u\n", seed);
    std::mt19937 gen(seed);
    // Only 4 * 4 * 4 = 64 positions exist for 200 points, so ties are certain. The weight i is a
    // unique tag that identifies each point after sorting.
    for (int i = 0; i < 200; ++i) pts.v.push_back(wp(gen() % 4, gen() % 4, gen() % 4, i));
    ZyCoordinateOrder<3> order;
    order[0] = 2;   // z first
    order[1] = -1;  // skipped
    order[2] = 0;   // then x; y never compared
    quickSort(pts, order);
    for (int i = 1; i < pts.getNum(); ++i) {
        const ZyWPoint3d &a = pts.v[i - 1], &b = pts.v[i];
        // Points equal in z and x may come in any order of y.
        ASSERT_TRUE(a[2] < b[2] || (a[2] == b[2] && a[0] <= b[0]))
            << "seed " << seed << " at " << i;
    }
    // Every point is still there once.
    std::vector<double> w;
    // Sorted tags must be exactly 0 to 199; a point lost or copied twice during swaps would break
    // the sequence.
    for (const ZyWPoint3d& p : pts.v) w.push_back(p.weight());
    std::sort(w.begin(), w.end());
    for (int i = 0; i < 200; ++i) ASSERT_EQ(w[i], i);
}

// Jitter moves each coordinate by at most its amplitude: the raw rand() range
// (up to 2^31 - 1) must not scale it.
TEST(ZyWPointTest, JitterStaysWithinAmplitude) {
    SetRandomSeed(12345);
    // Without these flags, a jitter that does nothing or moves only one way would pass the
    // amplitude check.
    bool sawNegative = false, sawPositive = false;
    for (int i = 0; i < 200; ++i) {
        ZyWPoint3d p = wp(10, 20, 30, 1);
        p.jitter(0.01);
        const double d[3] = {p[0] - 10, p[1] - 20, p[2] - 30};
        for (double x : d) {
            // The slack covers rounding from adding the offset to 10, 20 or 30 and subtracting it
            // again.
            ASSERT_LE(std::fabs(x), 0.01 + 1e-12);
            if (x < 0) sawNegative = true;
            if (x > 0) sawPositive = true;
        }
        EXPECT_EQ(p.weight(), 1);
    }
    EXPECT_TRUE(sawNegative);
    EXPECT_TRUE(sawPositive);
}

}  // namespace
