// Numbers formatted for result files without printf must be printf's
// characters exactly.

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "output/FixedText.h"

using namespace orvex;

namespace {

std::string Printf(const char* format, double v) {
    char buf[512];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

std::string Fixed6(double v) {
    std::string s = "x";  // appends, keeping what is there
    AppendFixed6(s, v);
    return s.substr(1);
}

TEST(FixedText, SixDecimalsAsPrintfWritesThem) {
    const double cases[] = {0.0,
                            -0.0,
                            1.0,
                            -1.0,
                            3.0,
                            -3.0,
                            0.0078125,  // 2^-7, a tie at the seventh decimal: rounds to even (down)
                            0.0234375,  // 3 * 2^-7, a tie rounding to even (up)
                            -0.0078125,
                            2.5e-7,
                            -2.5e-7,  // below half a unit: "-0.000000" keeps its sign
                            0.1f,
                            -0.1f,
                            2.999999f,
                            1e-45f,
                            double(FLT_MIN),
                            double(FLT_MAX),
                            -double(FLT_MAX),
                            8.9e12,
                            9.1e12,
                            123456789.123456789,
                            1.0 / 3.0,
                            -2.0 / 3.0,
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN(),
                            -std::numeric_limits<double>::quiet_NaN()};
    for (double v : cases) EXPECT_EQ(Fixed6(v), Printf("%lf", v)) << "value " << v;

    // Coordinates as the decimations write them: floats of the normalised
    // cube and their neighbourhood, widened to double.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> cube(-3.5f, 3.5f);
    std::uniform_int_distribution<int> exponent(-30, 40);
    for (int i = 0; i < 200000; ++i) {
        const float f = i % 2 ? cube(rng) : std::ldexp(cube(rng), exponent(rng));
        ASSERT_EQ(Fixed6(double(f)), Printf("%lf", double(f))) << "value " << f;
    }
}

TEST(FixedText, IntegersAsPrintfWritesThem) {
    for (int n : {0, 7, -7, 10, 999999, -1000000, INT_MAX, INT_MIN}) {
        std::string s;
        AppendInt(s, n);
        EXPECT_EQ(s, std::to_string(n));
    }
}

}  // namespace
