// SvdRightVectors3 (and SvdRightVectors3Pair and SvdRightVectors3Pairs, against it) against LAPACK
// itself (SvdDecompose, dgesvd): the same singular values and right singular vectors, bit for bit,
// wherever it does not leave the matrix to the library, on random, structured and degenerate 3 x 3
// matrices and on the blocks the quadric fits of the vertex normals decompose; it leaves only
// matrices outside the library's unscaled range. ORVEX_SVD3_SCALE multiplies the number of matrices
// (the default checks about 1.3 million).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "numeric/linear_algebra.h"
#include "tests/numeric/test_support.h"

using namespace orvex;

namespace {

struct Result {
    int ok;
    double s[3];
    double v[9];
};

long Scale() {
    const char* env = std::getenv("ORVEX_SVD3_SCALE");
    const long scale = env ? std::atol(env) : 1;
    return scale > 0 ? scale : 1;
}

// Largest entry magnitude, and whether every entry is finite.
bool InsideUnscaledRange(const double* a) {
    double big = 0.0;
    for (int i = 0; i < 9; ++i) {
        if (!std::isfinite(a[i])) return false;
        big = std::max(big, std::fabs(a[i]));
    }
    return big >= 0x1p-459 && big <= 0x1p459;
}

// Runs both on `count` matrices from `make` (column-major), in batches, and
// reports the first differences. Every matrix inside the library's unscaled
// range must be decomposed directly (none of these fail to converge).
void Compare(const char* family, long count, const std::function<void(double*)>& make) {
    constexpr long kBatch = 50000;
    std::vector<double> inputs(9 * kBatch);
    std::vector<Result> fast(kBatch), oracle(kBatch);
    long differing = 0, direct = 0, pair_differing = 0, group_differing = 0;
    for (long done = 0; done < count; done += kBatch) {
        const long n = std::min(kBatch, count - done);
        // The generators may print (the fit blocks' rejected matrices).
        CapturedStdout([&] {
            for (long k = 0; k < n; ++k) make(&inputs[9 * k]);
        });
        for (long k = 0; k < n; ++k) {
            Result& r = fast[k];
            std::memset(&r, 0, sizeof r);
            double before[9];
            std::memcpy(before, &inputs[9 * k], sizeof before);
            r.ok = SvdRightVectors3(&inputs[9 * k], r.s, r.v) ? 1 : 0;
            if (std::memcmp(before, &inputs[9 * k], sizeof before) != 0) r.ok = -1;
        }
        // Two at a time, neighbours and matrices further apart: the same
        // as one at a time.
        for (long k = 0; k < n; ++k) {
            const long partner = k % 2 == 0 ? (k + 1) % n : (k + 7) % n;
            Result pair[2];
            std::memset(pair, 0, sizeof pair);
            bool ok[2];
            SvdRightVectors3Pair(&inputs[9 * k], &inputs[9 * partner], pair[0].s, pair[0].v,
                                 pair[1].s, pair[1].v, ok);
            const long which[2] = {k, partner};
            for (int l = 0; l < 2; ++l) {
                const Result& f = fast[which[l]];
                const bool same = ok[l] == (f.ok == 1) &&
                                  (!ok[l] || (std::memcmp(f.s, pair[l].s, sizeof f.s) == 0 &&
                                              std::memcmp(f.v, pair[l].v, sizeof f.v) == 0));
                if (!same && pair_differing++ < 3)
                    ADD_FAILURE() << family << ": pair of " << done + k << " and " << done + partner
                                  << " differs in lane " << l;
            }
        }
        // Several pairs at once (SvdRightVectors3Pairs; up to 20 pairs, so
        // groups of four lanes, left-over pairs and more than one round of
        // pairs), partners near and far: the same as one at a time.
        for (long k = 0, call = 0; k < n; ++call) {
            const int pairs = static_cast<int>(1 + call % 20);
            std::vector<const double*> in(2 * pairs);
            std::vector<long> which(2 * pairs);
            std::vector<Result> out(2 * pairs);
            std::vector<double*> s(2 * pairs), v(2 * pairs);
            for (int l = 0; l < 2 * pairs; ++l) {
                which[l] = l % 2 == 0 || call % 3 != 0 ? (k + l) % n : (k + l + 11) % n;
                in[l] = &inputs[9 * which[l]];
                std::memset(&out[l], 0, sizeof out[l]);
                s[l] = out[l].s;
                v[l] = out[l].v;
            }
            std::unique_ptr<bool[]> ok(new bool[2 * pairs]);
            SvdRightVectors3Pairs(pairs, in.data(), s.data(), v.data(), ok.get());
            for (int l = 0; l < 2 * pairs; ++l) {
                const Result& f = fast[which[l]];
                const bool same = ok[l] == (f.ok == 1) &&
                                  (!ok[l] || (std::memcmp(f.s, out[l].s, sizeof f.s) == 0 &&
                                              std::memcmp(f.v, out[l].v, sizeof f.v) == 0));
                if (!same && group_differing++ < 3)
                    ADD_FAILURE() << family << ": " << pairs << " pairs from " << done + k
                                  << " differ at matrix " << done + which[l] << " (lane " << l
                                  << ")";
            }
            k += 2 * pairs;
        }
        const std::string oracle_text = CapturedStdout([&] {
            for (long k = 0; k < n; ++k) {
                Result& r = oracle[k];
                std::memset(&r, 0, sizeof r);
                double a[9], u[9];
                std::memcpy(a, &inputs[9 * k], sizeof a);
                r.ok = SvdDecompose(a, 3, 3, 3, r.s, u, 3, r.v, 3);
            }
        });
        EXPECT_EQ(oracle_text, "") << family;
        for (long k = 0; k < n; ++k) {
            const Result& f = fast[k];
            const Result& o = oracle[k];
            const bool expected_direct = InsideUnscaledRange(&inputs[9 * k]);
            direct += f.ok == 1;
            const bool same = f.ok == (expected_direct ? 1 : 0) &&
                              (f.ok == 0 || (o.ok == 1 && std::memcmp(f.s, o.s, sizeof f.s) == 0 &&
                                             std::memcmp(f.v, o.v, sizeof f.v) == 0));
            if (!same && differing++ < 3) {
                std::string m;
                char b[64];
                for (int i = 0; i < 9; ++i) {
                    std::snprintf(b, sizeof b, "%a ", inputs[9 * k + i]);
                    m += b;
                }
                ADD_FAILURE() << family << ": matrix " << done + k << " (" << m << ") direct "
                              << f.ok << ", library " << o.ok << ", s[2] " << f.s[2] << " / "
                              << o.s[2] << ", v[6] " << f.v[6] << " / " << o.v[6];
            }
        }
    }
    EXPECT_EQ(differing, 0) << family << ": " << differing << " of " << count << " differ";
    EXPECT_EQ(pair_differing, 0) << family << ": " << pair_differing << " pair lanes differ";
    EXPECT_EQ(group_differing, 0) << family << ": " << group_differing << " grouped lanes differ";
    std::printf("[%s] %ld matrices, %ld decomposed directly\n", family, count, direct);
}

TEST(Svd3, SameBitsAsLapackOnRandomAndStructuredMatrices) {
    auto rng = SeededEngine("Svd3");
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_int_distribution<int> pick(0, 1 << 30);
    const long scale = Scale();
    auto chance = [&](int percent) { return pick(rng) % 100 < percent; };

    Compare("uniform", 200000 * scale, [&](double* a) {
        for (int i = 0; i < 9; ++i) a[i] = u(rng);
    });
    // The quadric fits decompose an upper triangular block.
    Compare("upper triangular", 300000 * scale, [&](double* a) {
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) a[i + 3 * j] = i <= j ? u(rng) : 0.0;
    });
    // Entries of very different sizes, and zeros: graded and split bidiagonals.
    Compare("graded with zeros", 200000 * scale, [&](double* a) {
        const bool upper = chance(50);
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                a[i + 3 * j] =
                    (upper && i > j) || chance(25) ? 0.0 : std::ldexp(u(rng), pick(rng) % 61 - 30);
    });
    // Small integers and halves: exact ties, repeated and zero singular
    // values, rank one and two, permutations, negative zeros.
    const double small[] = {-2.0, -1.0, -0.5, -0.0, 0.0, 0.0, 0.5, 1.0, 1.0, 2.0, 3.0};
    Compare("small integers", 200000 * scale, [&](double* a) {
        for (int i = 0; i < 9; ++i) a[i] = small[pick(rng) % 11];
    });
    Compare("low rank", 100000 * scale, [&](double* a) {
        double p[2][3], q[2][3];
        for (auto* r : {p, q})
            for (int l = 0; l < 2; ++l)
                for (int i = 0; i < 3; ++i) r[l][i] = u(rng);
        const int rank = chance(50) ? 1 : 2;
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                double sum = 0.0;
                for (int l = 0; l < rank; ++l) sum += p[l][i] * q[l][j];
                a[i + 3 * j] = sum;
            }
    });
    // Nearly dependent columns and nearly equal singular values.
    Compare("nearly degenerate", 100000 * scale, [&](double* a) {
        const double size = std::ldexp(1.0, -(pick(rng) % 50));
        double base[3] = {u(rng), u(rng), u(rng)};
        const bool orthogonal = chance(50);
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                a[i + 3 * j] = (orthogonal ? (i == j ? 1.0 : 0.0) : base[i]) + size * u(rng);
    });
    // Overall scales across the whole range: inside the library's unscaled
    // range, at its ends and outside it (scaled, then left to the library).
    Compare("scaled", 100000 * scale, [&](double* a) {
        const int e = pick(rng) % 2080 - 1060;  // ldexp stays finite below 2^1024
        const bool upper = chance(50);
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                a[i + 3 * j] = upper && i > j ? 0.0 : std::ldexp(u(rng), e + pick(rng) % 9 - 4);
    });
    // Mostly zero, with subnormal and huge entries; all-zero matrices. (Not
    // finite entries go to the library unchanged; its sweeps need not end on
    // a NaN, so they are not run here.)
    const double special[] = {DBL_MAX, -1e308, 1e-310, -4.9e-324, 0.0, 1.0, -1.0, 0x1p-459};
    Compare("special values", 20000 * scale, [&](double* a) {
        for (int i = 0; i < 9; ++i) a[i] = chance(15) ? special[pick(rng) % 8] : 0.0;
    });
}

// The blocks FitQuadricAtVertex decomposes: the last three rows and columns of
// R from the Householder QR of a quadric fitting matrix (rows 1, w x^2, w xy,
// w xz, w y^2, w yz, w z^2, w x, w y, w z) of points around a vertex.
TEST(Svd3, SameBitsAsLapackOnQuadricFitBlocks) {
    auto rng = SeededEngine("Svd3 fit blocks");
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_int_distribution<int> pick(0, 1 << 30);
    const long count = 200000 * Scale();
    Compare("fit blocks", count, [&](double* out) {
        for (;;) {
            const int n1 = 3 + pick(rng) % 23, n2 = pick(rng) % 51;
            const int rows = 1 + n1 + n2;
            if (rows < 10) continue;
            const double h = std::ldexp(1.0, pick(rng) % 21 - 10);  // edge length
            const bool planar = pick(rng) % 5 == 0;
            // A plane without noise has no z columns to fit: not a fit block.
            const double noise =
                !planar && pick(rng) % 3 == 0 ? 0.0 : std::ldexp(1.0, -(pick(rng) % 30));
            const double curve = u(rng) * 2.0;
            std::vector<double> a(static_cast<size_t>(rows) * 10, 0.0);
            a[0] = 1.0 + pick(rng) % 4;
            for (int r = 1; r < rows; ++r) {
                const double w = r <= n1 ? 0.5 : 0.25;
                const double ring = r <= n1 ? 1.0 : 2.0;
                const double t = 6.283185307179586 * u(rng);
                const double x = h * ring * std::cos(t), y = h * ring * std::sin(t);
                const double z =
                    (planar ? 0.0 : curve * (x * x - 0.5 * y * y)) + h * noise * u(rng);
                // The fit reads float coordinates.
                const double dx = static_cast<float>(x), dy = static_cast<float>(y),
                             dz = static_cast<float>(z);
                double* row = &a[r * 10];
                const double v[10] = {w,           w * dx * dx, w * dx * dy, w * dx * dz,
                                      w * dy * dy, w * dy * dz, w * dz * dz, w * dx,
                                      w * dy,      w * dz};
                std::memcpy(row, v, sizeof v);
            }
            if (!HouseholderLeastSquares(a.data(), rows, 10, nullptr)) continue;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) out[i + 3 * j] = a[(7 + i) * 10 + 7 + j];
            return;
        }
    });
}

}  // namespace
