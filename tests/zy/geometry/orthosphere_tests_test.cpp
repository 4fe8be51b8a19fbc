// The zero tests of one simplex for many query points (flatness, a weighted
// point exactly on the orthogonal sphere) against GMP: the determinants in
// exact rationals. Simplices are queried several times and in turn, at
// scales across the filter's ranges and beyond them, on cospherical and
// coplanar integer points and one unit in the last place away from them.
// A failure prints the seed (ZY_FILTER_SEED replays it).
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "tests/zy/geometry/DegenerateCases.h"
#include "zy/zycg/zysymbolicperturbation/ZyOrthosphereTests.h"

namespace {

typedef std::array<double, 4> Row;  // x, y, z (or x, y), weight

// Whether the determinant is 0: every column scaled to integers (its entries'
// denominators are powers of two), then fraction-free elimination.
bool zeroDeterminant(const std::vector<std::vector<mpq_class>>& q) {
    const size_t n = q.size();
    std::vector<std::vector<mpz_class>> m(n, std::vector<mpz_class>(n));
    for (size_t c = 0; c < n; ++c) {
        mpz_class scale = 1;
        for (size_t r = 0; r < n; ++r)
            if (q[r][c].get_den() > scale) scale = q[r][c].get_den();
        for (size_t r = 0; r < n; ++r) m[r][c] = q[r][c].get_num() * (scale / q[r][c].get_den());
    }
    mpz_class prev = 1;
    for (size_t c = 0; c < n; ++c) {
        size_t p = c;
        while (p < n && m[p][c] == 0) ++p;
        if (p == n) return true;
        std::swap(m[p], m[c]);
        for (size_t r = c + 1; r < n; ++r) {
            for (size_t k = c + 1; k < n; ++k)
                m[r][k] = (m[c][c] * m[r][k] - m[r][c] * m[c][k]) / prev;
            m[r][c] = 0;
        }
        prev = m[c][c];
    }
    return false;
}

bool exactlyFlat(int d, const std::vector<Row>& s) {
    std::vector<std::vector<mpq_class>> m(size_t(d), std::vector<mpq_class>(size_t(d), 0));
    for (int r = 0; r < d; ++r)
        for (int c = 0; c < d; ++c)
            m[size_t(r)][size_t(c)] =
                mpq_class(s[size_t(r + 1)][size_t(c)]) - mpq_class(s[0][size_t(c)]);
    return zeroDeterminant(m);
}

// The power determinant of q against the simplex, translated to q, is 0;
// for a flat simplex the answer is yes, as the predicates give it.
bool exactlyOnSphere(int d, const std::vector<Row>& s, const Row& q) {
    std::vector<std::vector<mpq_class>> m(size_t(d + 1), std::vector<mpq_class>(size_t(d + 1), 0));
    for (int r = 0; r <= d; ++r) {
        mpq_class lift = 0;
        for (int c = 0; c < d; ++c) {
            const mpq_class x = mpq_class(s[size_t(r)][size_t(c)]) - mpq_class(q[size_t(c)]);
            m[size_t(r)][size_t(c)] = x;
            lift += x * x;
        }
        m[size_t(r)][size_t(d)] = lift - (mpq_class(s[size_t(r)][3]) - mpq_class(q[3]));
    }
    return zeroDeterminant(m);
}

// Rows as the predicates read them: d coordinates, then the weight.
const double* packed(int d, const Row& r, double* buf) {
    for (int c = 0; c < d; ++c) buf[c] = r[size_t(c)];
    buf[d] = r[3];
    return buf;
}

struct Tally {
    long flat = 0, onSphere = 0, queries = 0;
};

// Sets s once, asks every query, and compares with the exact answers.
void check(int d, const std::vector<Row>& s, const std::vector<Row>& queries, ZyOrthosphereTests& t,
           Tally& tally) {
    double rows[4][4], qb[4];
    const double* rp[4];
    for (int r = 0; r <= d; ++r) rp[r] = packed(d, s[size_t(r)], rows[r]);
    const bool flat = exactlyFlat(d, s);
    ASSERT_EQ(t.setSimplex(d, rp), flat);
    tally.flat += flat;
    for (const Row& q : queries) {
        const bool on = flat || exactlyOnSphere(d, s, q);
        ASSERT_EQ(t.isOnOrthosphere(packed(d, q, qb)), on)
            << "query (" << q[0] << ", " << q[1] << ", " << q[2] << "; " << q[3] << ")";
        tally.onSphere += on;
        ++tally.queries;
    }
}

TEST(OrthosphereTests, AsGmp) {
    const unsigned seed = degenerate::seedFromEnv("ZY_FILTER_SEED", "OrthosphereTests");
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const degenerate::IntegerSpheres spheres;
    ZyOrthosphereTests t;  // one object throughout: every simplex replaces the last
    Tally tally;
    // Scale of the coordinates, their offset, scale of the weights: within
    // the filter's ranges, near their ends, beyond them, with cancellation.
    const double shapes[][3] = {
        {1, 0, 1},       {1e3, 0, 0},     {1e-12, 0, 1e-24}, {1e-25, 0, 1e-50}, {1e-35, 0, 1e-70},
        {1e25, 0, 1e50}, {1e35, 0, 1e70}, {1, 1e12, 1},      {1, 0, 1e65},      {1, 0, 1e-65}};
    for (int d = 2; d <= 3; ++d)
        for (const auto& shape : shapes) {
            SCOPED_TRACE(testing::Message() << "d " << d << " scale " << shape[0] << " offset "
                                            << shape[1] << " weights " << shape[2]);
            auto randomRow = [&]() {
                Row r{0, 0, 0, 0};
                for (int c = 0; c < d; ++c) r[size_t(c)] = shape[1] + shape[0] * unit(gen);
                r[3] = shape[2] * (unit(gen) + 1.0);
                return r;
            };
            for (int i = 0; i < 60; ++i) {
                std::vector<Row> s(size_t(d + 1));
                for (Row& r : s) r = randomRow();
                if (i % 5 == 0) s[size_t(d)] = s[0];  // a repeated vertex: flat
                std::vector<Row> queries;
                for (int k = 0; k < 4; ++k) queries.push_back(randomRow());
                queries.push_back(s[size_t(i % (d + 1))]);  // a vertex: on the sphere
                check(d, s, queries, t, tally);
            }
        }
    // Cospherical integer points with weight 0 (every query of the sphere is
    // on the orthosphere), the same moved by one unit in the last place, and
    // the sphere's points scaled into the tiny and huge ranges.
    for (int d = 2; d <= 3; ++d)
        for (double scale : {1.0, 0x1p-90, 0x1p80})
            for (int i = 0; i < 80; ++i) {
                const auto& pts = d == 3 ? spheres.sphere : spheres.circle;
                auto at = [&](size_t k) {
                    Row r{0, 0, 0, 0};
                    for (int c = 0; c < d; ++c) r[size_t(c)] = pts[k][size_t(c)] * scale;
                    return r;
                };
                std::vector<Row> s;
                while (int(s.size()) <= d) {
                    const Row r = at(size_t(gen() % pts.size()));
                    bool fresh = true;
                    for (const Row& o : s) fresh = fresh && o != r;
                    if (fresh) s.push_back(r);
                }
                std::vector<Row> queries;
                for (int k = 0; k < 3; ++k) {
                    Row q = at(size_t(gen() % pts.size()));
                    queries.push_back(q);
                    const int c = int(gen() % unsigned(d));
                    q[size_t(c)] = std::nextafter(q[size_t(c)], gen() % 2 ? HUGE_VAL : -HUGE_VAL);
                    queries.push_back(q);
                }
                check(d, s, queries, t, tally);
            }
    // Coplanar (collinear) integer points: flat simplices.
    for (int d = 2; d <= 3; ++d)
        for (int i = 0; i < 100; ++i) {
            std::vector<Row> s;
            for (int r = 0; r <= d; ++r) {
                Row p{double(gen() % 9), double(gen() % 9), 0, double(gen() % 3)};
                if (d == 2) p[1] = 2 * p[0] + 1;
                s.push_back(p);
            }
            check(d, s, {s[0], Row{1, 2, 3, 0}}, t, tally);
        }
    std::printf("%ld queries, %ld on the sphere, %ld flat simplices\n", tally.queries,
                tally.onSphere, tally.flat);
    EXPECT_GT(tally.flat, 0);
    EXPECT_GT(tally.onSphere, tally.flat);
}

}  // namespace
