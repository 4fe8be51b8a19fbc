// The IGES export's bytes: a fixed set of entities (degrees 6 to 15, signed
// and jittered values across many magnitudes) written through IgesWriter
// must give the very files recorded here, "tensor.igs" and its parameter copy
// "tensorp.igs", however the writer buffers them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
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

}  // namespace
