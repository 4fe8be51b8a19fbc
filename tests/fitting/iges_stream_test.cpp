// The IGES export's bytes: a fixed set of entities (degrees 6 to 15, signed
// and jittered values across many magnitudes) written through IgesWriter
// must give the very files recorded here, "tensor.igs" and its parameter copy
// "tensorp.igs", however the writer buffers them.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fitting/IgesWriter.h"
#include "tests/fitting/FittingTestSupport.h"

using namespace orvex;

namespace {

uint64_t Fnv1a(const std::string& bytes) {
    uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

class IgesStream : public FittingTest {};

// The parameter fields of every entity of an IGES file, in order (the data
// columns of each line, split at ',' and ';', blanks dropped).
std::vector<std::string> ParameterFields(const std::string& path) {
    std::vector<std::string> fields;
    for (const std::string& line : LinesOf(ReadWholeFile(path))) {
        std::string field;
        for (char ch : line.substr(0, 64)) {
            if (ch == ',' || ch == ';') {
                fields.push_back(field);
                field.clear();
            } else if (ch != ' ') {
                field += ch;
            }
        }
    }
    return fields;
}

TEST_F(IgesStream, EntitiesGiveTheRecordedBytes) {
    std::mt19937 rng(20261215);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-12, 12);
    {
        IgesWriter w;
        ASSERT_TRUE(w.isOpen());
        for (int e = 0; e < 60; ++e) {
            const int d = 6 + e % 10;
            const int n = (d + 1) * (d + 1);
            std::vector<float> X(n), Y(n), Z(n), W(n);
            for (int i = 0; i < n; ++i) {
                X[i] = unit(rng) * std::ldexp(1.0f, exponent(rng));
                Y[i] = unit(rng) * 1000.0f;
                Z[i] = i % 7 == 0 ? 0.0f : unit(rng);
                W[i] = 0.5f + 0.5f * std::fabs(unit(rng));
            }
            EXPECT_TRUE(w.writeEntity128(X.data(), Y.data(), Z.data(), W.data(), d));
        }
        EXPECT_TRUE(w.finish());
    }
    const std::string file = ReadWholeFile("tensor.igs");
    const std::string params = ReadWholeFile("tensorp.igs");
    EXPECT_EQ(file.size(), 721354u);
    EXPECT_EQ(params.size(), 702270u);
    EXPECT_EQ(Fnv1a(file), 9284291429761600499ULL);
    EXPECT_EQ(Fnv1a(params), 5361276027558512598ULL);
}

// Every real of the parameter lines is printf's "%.6e" of the value passed,
// for values across the whole float range: random bit patterns (subnormals
// included), the extremes, signed zeros and values that sit on a rounding
// tie of the seventh digit.
TEST_F(IgesStream, RealsAreFormattedAsPrintfFormatsThem) {
    std::mt19937 rng(77);
    std::vector<float> sent;
    const int d = 15, n = (d + 1) * (d + 1), entities = 30;
    {
        IgesWriter w;
        ASSERT_TRUE(w.isOpen());
        for (int e = 0; e < entities; ++e) {
            std::vector<float> v[4];
            for (auto& c : v) {
                c.resize(n);
                for (float& x : c) {
                    do {
                        const uint32_t bits = rng();
                        std::memcpy(&x, &bits, sizeof x);
                    } while (!std::isfinite(x));
                }
            }
            const float special[] = {0.0f,     -0.0f,      FLT_MAX,   -FLT_MAX, FLT_MIN,
                                     -FLT_MIN, 1.2345675f, 0.5f,      1e-45f,   8.5f,
                                     1.0f,     -2.5e-7f,   12345.675f};
            if (e == 0)
                for (std::size_t i = 0; i < sizeof special / sizeof *special; ++i)
                    v[i % 4][i] = special[i];
            ASSERT_TRUE(w.writeEntity128(v[0].data(), v[1].data(), v[2].data(), v[3].data(), d));
            for (int j = 0; j < n; ++j) sent.push_back(v[3][j]);  // weights first
            for (int j = 0; j < n; ++j)
                for (int c = 0; c < 3; ++c) sent.push_back(v[c][j]);
        }
        ASSERT_TRUE(w.finish());
    }
    const std::vector<std::string> fields = ParameterFields("tensorp.igs");
    const std::size_t perEntity = 1 + 4 + 5 + 2 * (2 * d + 2) + 4 * n + 4;
    ASSERT_EQ(fields.size(), perEntity * entities);
    std::size_t next = 0;
    for (int e = 0; e < entities; ++e) {
        const std::size_t first = e * perEntity + 1 + 4 + 5 + 2 * (2 * d + 2);
        for (std::size_t k = 0; k < 4 * static_cast<std::size_t>(n); ++k, ++next) {
            char expected[32];
            std::snprintf(expected, sizeof expected, "%.6e", static_cast<double>(sent[next]));
            ASSERT_EQ(fields[first + k], expected) << "value " << next;
        }
    }
}

// The magnitudes a surface's coordinates and weights take, densely: random
// values log-uniform from 1e-22 to 3e7 and their neighbours one step up and
// down, the floats next to every power of ten there (where the exponent
// changes, before and after rounding), and exact ties of the seventh digit
// (floats with few binary digits after the point) both ways of even.
TEST_F(IgesStream, RealsOfEverydayMagnitudesAreFormattedAsPrintfFormatsThem) {
    std::mt19937 rng(91);
    std::uniform_real_distribution<double> exponent(-22.0, 7.5);
    std::vector<float> values;
    for (int i = 0; i < 60000; ++i) {
        const float x = static_cast<float>(std::pow(10.0, exponent(rng)));
        for (float v : {x, std::nextafter(x, 0.0f), std::nextafter(x, FLT_MAX)})
            values.push_back(rng() & 1 ? -v : v);
    }
    for (int k = -22; k <= 7; ++k) {
        const float p = static_cast<float>(std::pow(10.0, k));
        float v = p;
        for (int step = 0; step < 3; ++step) v = std::nextafter(v, 0.0f);
        for (int step = 0; step < 7; ++step, v = std::nextafter(v, FLT_MAX)) values.push_back(v);
        // Just under p (10^k (1 - 5e-8) rounds up to the next exponent).
        values.push_back(static_cast<float>(p * (1 - 4e-8)));
        values.push_back(static_cast<float>(p * (1 - 6e-8)));
    }
    // Eight significant digits ending in 5, exact in binary: n + 1/2 scaled by 2^-j.
    for (long n : {1234567L, 1234566L, 9999999L, 1000000L, 4194303L, 8388607L})
        for (int j = 0; j <= 4; ++j) values.push_back(std::ldexp(static_cast<float>(n) + 0.5f, -j));
    for (float v : {12345675.0f, 12345665.0f, 16777215.0f, 9999999.0f, 0.0f, -0.0f})
        values.push_back(v);

    const int d = 15, n = (d + 1) * (d + 1), perEntity = 4 * n;
    while (values.size() % perEntity) values.push_back(1.0f);
    const int entities = static_cast<int>(values.size() / perEntity);
    {
        IgesWriter w;
        ASSERT_TRUE(w.isOpen());
        for (int e = 0; e < entities; ++e) {
            const float* v = values.data() + static_cast<std::size_t>(e) * perEntity;
            // Weights come first in the file, then the points' X, Y, Z.
            std::vector<float> X(n), Y(n), Z(n), W(v, v + n);
            for (int j = 0; j < n; ++j) {
                X[j] = v[n + 3 * j];
                Y[j] = v[n + 3 * j + 1];
                Z[j] = v[n + 3 * j + 2];
            }
            ASSERT_TRUE(w.writeEntity128(X.data(), Y.data(), Z.data(), W.data(), d));
        }
        ASSERT_TRUE(w.finish());
    }
    const std::vector<std::string> fields = ParameterFields("tensorp.igs");
    const std::size_t header = 1 + 4 + 5 + 2 * (2 * d + 2),
                      fieldsPerEntity = header + perEntity + 4;
    ASSERT_EQ(fields.size(), fieldsPerEntity * entities);
    for (std::size_t at = 0; at < values.size(); ++at) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "%.6e", static_cast<double>(values[at]));
        ASSERT_EQ(fields[at / perEntity * fieldsPerEntity + header + at % perEntity], expected)
            << "value " << at;
    }
}

}  // namespace
