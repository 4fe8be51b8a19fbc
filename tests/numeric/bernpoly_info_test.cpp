/*
 * Checks the conversion between the CORBA record BernPolyInfo and the native BernPoly in both
 * directions. The tests of single conversions start from one valid record, change a few members,
 * and check the resulting polynomial or the null result with its error text. The round trip
 * instead starts from native polynomials and compares what comes back. Failure text comes from
 * BernPolyErrorMessage(), so it is read right after the conversion it belongs to and before
 * another one runs.
 */
#include "numeric/bernpoly_info.h"

#include <Orvex.hh>

#include <functional>
#include <memory>
#include <string>

#include "tests/numeric/test_support.h"

using namespace orvex;

namespace {

// Each conversion result is owned by the test that asked for it. unique_ptr doesn't call its
// deleter on a null pointer, so refused records need no special handling.
struct PolyDeleter {
    void operator()(BernPoly* p) const { BernPolyFree(p); }
};
using Poly = std::unique_ptr<BernPoly, PolyDeleter>;

// A well-formed record as the client's reader fills it: a quadratic triangle
// patch over one tensor variable of degree 1 on [0, 2].
BernPolyInfo GoodRecord() {
    BernPolyInfo info;
    info.barydim = 2;
    info.tensordim = 1;
    info.barydegree = 2;
    // A CORBA sequence starts out empty and assigning by index does not grow it, so length() has
    // to come before the element writes, here and for the sequences below.
    info.tensordegree.length(1);
    info.tensordegree[0] = 1;
    // The count follows from the degrees: a triangle of degree 2 has 4*3/2 = 6 coefficients, times
    // 1 + 1 = 2 for the tensor variable, gives 12. Changing either degree means changing this and
    // the sequence length too.
    info.coeffLen = 12;
    info.coeff.length(12);
    // Multiples of 0.5 this small are exact in float, so tests can compare with EXPECT_EQ, and
    // distinct values expose a changed order.
    for (CORBA::ULong i = 0; i < 12; ++i) info.coeff[i] = 0.5f * i;
    info.simplex.length(3);
    for (CORBA::ULong v = 0; v < 3; ++v) {
        info.simplex[v].vertex.length(2);
        info.simplex[v].vertexLen = 2;
        // Gives the corners (0,0), (1,0) and (0,1).
        info.simplex[v].vertex[0] = v == 1 ? 1.0f : 0.0f;
        info.simplex[v].vertex[1] = v == 2 ? 1.0f : 0.0f;
    }
    info.hypercube.length(1);
    info.hypercube[0].order = 2;
    info.hypercube[0].knote.length(2);
    info.hypercube[0].knote[0] = 0.0f;
    info.hypercube[0].knote[1] = 2.0f;
    info.simplexLen = 0;  // not filled by the client
    info.hypercubeLen = 0;
    return info;
}

TEST(BernPolyInfo, GoodRecordConverts) {
    BernPolyInfo info = GoodRecord();
    Poly p(BernPolyInfoToPoly(info));
    // ASSERT rather than EXPECT, because the lines below dereference the pointer.
    ASSERT_NE(p, nullptr) << BernPolyErrorMessage();
    EXPECT_EQ(p->barydim, 2);
    EXPECT_EQ(p->tensordim, 1);
    EXPECT_EQ(p->barydegree, 2);
    EXPECT_EQ(p->tensordegree[0], 1);
    ASSERT_EQ(BernPolyNumCoefs(p.get()), 12);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(p->coeff[i], 0.5f * i);
    EXPECT_EQ(p->hypercube[0].knote[1], 2.0f);
    // Created without a simplex: the vertices stay at 0.
    EXPECT_EQ(p->simplex[1][0], 0.0f);

    info.coeffLen = 0;  // no coefficients sent: all zero
    info.coeff.length(0);
    Poly zero(BernPolyInfoToPoly(info));
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(BernPolyIsZero(zero.get()), 1);
}

TEST(BernPolyInfo, RoundTripThroughTheWireForm) {
    auto rng = SeededEngine("BernPolyInfoRoundTrip");
    std::uniform_real_distribution<float> u(-1, 1);
    for (int d = 0; d <= 4; ++d)
        for (int m = 0; m <= 2; ++m) {
            // Zero dimensions of both kinds is refused, as the "no dimensions" case below shows,
            // so there is nothing to round-trip.
            if (d + m == 0) continue;
            int degrees[2] = {1, 3};
            // Two ends per variable: [-1, 1] for the first and [0.5, 4] for the second. With m = 1
            // only the first pair and the first degree count.
            float cube[4] = {-1, 1, 0.5f, 4};
            Poly p(BernPolyCreate(d, m, 3, degrees, nullptr, nullptr, cube));
            ASSERT_NE(p, nullptr);
            for (int i = 0; i < BernPolyNumCoefs(p.get()); ++i) p->coeff[i] = u(rng);
            BernPolyInfo info;
            BernPolyToInfo(p.get(), info);
            // The vertices are written out even though the polynomial was created without a
            // simplex; d = 0 still gives one entry.
            EXPECT_EQ(info.simplex.length(), static_cast<CORBA::ULong>(d + 1));
            EXPECT_EQ(info.coeffLen, BernPolyNumCoefs(p.get()));
            Poly back(BernPolyInfoToPoly(info));
            ASSERT_NE(back, nullptr) << "d " << d << " m " << m << ": " << BernPolyErrorMessage();
            EXPECT_EQ(back->barydegree, p->barydegree);
            for (int i = 0; i < m; ++i) {
                EXPECT_EQ(back->tensordegree[i], p->tensordegree[i]);
                EXPECT_EQ(back->hypercube[i].knote[0], p->hypercube[i].knote[0]);
                EXPECT_EQ(back->hypercube[i].knote[1], p->hypercube[i].knote[1]);
            }
            for (int i = 0; i < BernPolyNumCoefs(p.get()); ++i)
                EXPECT_EQ(back->coeff[i], p->coeff[i]);
        }
}

// Some cases break more than one rule, so the expected text also fixes the order of the checks.
// With tensordim 5 the record also has too few degrees, yet the dimension limit is reported. With
// barydegree 2000 the coeffLen of 12 is wrong too, but the limit comes first: 2002*2001/2 =
// 2003001 already exceeds 1048576.
TEST(BernPolyInfo, MalformedRecordsAreRefusedBeforeAllocation) {
    struct Case {
        const char* name;
        std::function<void(BernPolyInfo&)> spoil;
        const char* error;
    } cases[] = {
        {"simplex dimension beyond 4", [](BernPolyInfo& i) { i.barydim = 5; },
         "Poly record dimensions 5 and 1 exceed 4"},
        {"tensor dimension beyond 4", [](BernPolyInfo& i) { i.tensordim = 5; },
         "Poly record dimensions 2 and 5 exceed 4"},
        {"huge tensor dimension", [](BernPolyInfo& i) { i.tensordim = 2000000000; },
         "Poly record dimensions 2 and 2000000000 exceed 4"},
        {"negative dimension", [](BernPolyInfo& i) { i.barydim = -1; },
         "Dimension error in creating poly"},
        {"no dimensions",
         [](BernPolyInfo& i) {
             // Both have to go to 0, since a record with only one kind of variable is valid.
             i.barydim = 0;
             i.tensordim = 0;
         },
         "Dimension error in creating poly"},
        {"degrees shorter than tensordim", [](BernPolyInfo& i) { i.tensordim = 2; },
         "Poly record has 1 degrees and 1 intervals for 2 variables"},
        {"intervals shorter than tensordim", [](BernPolyInfo& i) { i.hypercube.length(0); },
         "Poly record has 1 degrees and 0 intervals for 1 variables"},
        {"interval with one end", [](BernPolyInfo& i) { i.hypercube[0].knote.length(1); },
         "Interval 0 of poly record has 1 ends"},
        {"coeffLen beyond the sequence",
         [](BernPolyInfo& i) {
             i.coeffLen = 13;
             i.coeff.length(12);
         },
         "Poly record coeffLen 13: 12 sent, 12 needed"},
        {"coeffLen short of the degrees", [](BernPolyInfo& i) { i.coeffLen = 6; },
         "Poly record coeffLen 6: 12 sent, 12 needed"},
        {"negative coeffLen", [](BernPolyInfo& i) { i.coeffLen = -3; },
         "Poly record coeffLen -3: 12 sent, 12 needed"},
        {"negative barycentric degree", [](BernPolyInfo& i) { i.barydegree = -2; },
         "Barycentric degree error in creating poly"},
        {"negative tensor degree", [](BernPolyInfo& i) { i.tensordegree[0] = -1; },
         "Tensor degree error in creating poly"},
        {"barycentric degree overflowing the count",
         [](BernPolyInfo& i) { i.barydegree = 2000000000; },
         "Poly record degree 2000000000 is too large"},
        {"degrees implying too many coefficients", [](BernPolyInfo& i) { i.barydegree = 2000; },
         "Poly record degrees imply more than 1048576 coefficients"},
        {"tensor degree overflowing the count",
         [](BernPolyInfo& i) { i.tensordegree[0] = 2147483647; },
         "Poly record degrees imply more than 1048576 coefficients"},
        {"invalid interval", [](BernPolyInfo& i) { i.hypercube[0].knote[1] = 0.0f; },
         "Invalid hypercube"},
    };
    // A fresh record for each case keeps one case's damage out of the next.
    for (const Case& k : cases) {
        BernPolyInfo info = GoodRecord();
        k.spoil(info);
        Poly p(BernPolyInfoToPoly(info));
        EXPECT_EQ(p, nullptr) << k.name;
        EXPECT_STREQ(BernPolyErrorMessage(), k.error) << k.name;
    }
}

// The simplex is never read, so a record without one converts; a coefficient
// list longer than the degrees need gives its first coefficients, and only
// those are copied, whatever coeffLen claims within the sequence.
TEST(BernPolyInfo, ShortSimplexAndSurplusCoefficientsAreAccepted) {
    // All three lengths are below the 3 vertices a triangle has.
    for (CORBA::ULong vertices : {0u, 1u, 2u}) {
        BernPolyInfo info = GoodRecord();
        info.simplex.length(vertices);
        Poly p(BernPolyInfoToPoly(info));
        ASSERT_NE(p, nullptr) << vertices << ": " << BernPolyErrorMessage();
        for (int i = 0; i < 12; ++i) EXPECT_EQ(p->coeff[i], 0.5f * i);
    }
    for (CORBA::ULong extra : {1u, 7u, 5000u}) {
        BernPolyInfo info = GoodRecord();
        info.coeff.length(12 + extra);
        // The valid coefficients run from 0 to 5.5, so a surplus -1 copied among them would show.
        for (CORBA::ULong i = 12; i < 12 + extra; ++i) info.coeff[i] = -1.0f;
        // Here coeffLen agrees with the longer sequence, e.g. 19 for 7 extra, while the degrees
        // still need only 12.
        info.coeffLen = static_cast<CORBA::Long>(12 + extra);
        Poly p(BernPolyInfoToPoly(info));
        ASSERT_NE(p, nullptr) << extra << ": " << BernPolyErrorMessage();
        ASSERT_EQ(BernPolyNumCoefs(p.get()), 12);
        for (int i = 0; i < 12; ++i) EXPECT_EQ(p->coeff[i], 0.5f * i);
    }
    // Beyond the sequence stays refused, however many the degrees need.
    BernPolyInfo info = GoodRecord();
    info.coeffLen = 13;
    Poly p(BernPolyInfoToPoly(info));
    EXPECT_EQ(p, nullptr);
    EXPECT_STREQ(BernPolyErrorMessage(), "Poly record coeffLen 13: 12 sent, 12 needed");
}

TEST(BernPolyInfo, UnusedMembersAreNotRead) {
    BernPolyInfo info = GoodRecord();
    // These values contradict the real lengths of 3 and 1, and vertexLen below contradicts 2
    // coordinates. Conversion must still succeed, so code that starts trusting these counts fails
    // here.
    info.simplexLen = -99;
    info.hypercubeLen = 1000000;
    info.simplex[0].vertexLen = 77;
    Poly p(BernPolyInfoToPoly(info));
    EXPECT_NE(p, nullptr) << BernPolyErrorMessage();
    // A record without a simplex part needs no simplex entries with coordinates.
    BernPolyInfo flat = GoodRecord();
    flat.barydim = 0;
    flat.barydegree = -5;  // not checked without a simplex part
    // Without the simplex part only the tensor factor 1 + 1 = 2 remains. The sequence still holds
    // 12 values, which passes as surplus.
    flat.coeffLen = 2;
    flat.simplex.length(1);
    flat.simplex[0].vertex.length(0);
    Poly q(BernPolyInfoToPoly(flat));
    ASSERT_NE(q, nullptr) << BernPolyErrorMessage();
    EXPECT_EQ(BernPolyNumCoefs(q.get()), 2);
}

}  // namespace
