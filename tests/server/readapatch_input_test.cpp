// The records and polynomial tables that readAPatch builds from a client's
// A-patches: contents and table order of a well-formed request, and the
// refusal of malformed records with everything built so far released (the
// sanitizer build checks for leaks).

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "fitting/PatchFitting.h"
#include "numeric/bernpoly_info.h"
#include "server/ReadAPatchInput.h"

using namespace orvex;

namespace {

// The wire record of a polynomial, filled the way the client's reader fills
// it (BernPolyToInfo); coefficients 0, 1, 2, ... times `scale` plus `base`.
BernPolyInfo wireRecord(int barydim, int tensordim, int barydegree,
                        std::vector<int> tensordegree = {}, float base = 0, float scale = 1,
                        std::vector<float> cube = {}) {
    BernPoly* p = BernPolyCreate(barydim, tensordim, barydegree,
                                 tensordegree.empty() ? nullptr : tensordegree.data(), nullptr,
                                 nullptr, cube.empty() ? nullptr : cube.data());
    EXPECT_NE(p, nullptr) << BernPolyErrorMessage();
    for (int i = 0; i < BernPolyNumCoefs(p); ++i) p->coeff[i] = base + scale * i;
    BernPolyInfo info;
    BernPolyToInfo(p, info);
    BernPolyFree(p);
    return info;
}

// A triangle patch of degree 2 whose record fields all differ with i.
NurbInfo goodPatch(int i) {
    NurbInfo n;
    n.good = 1;
    n.bezier = wireRecord(2, 0, 2, {}, 100.0f * i);
    for (int j = 0; j < 3; ++j) {
        n.edgeIndex[j] = 10 * i + j;
        n.bn10[j] = 1000.0f * i + 10 + j;
        n.bn01[j] = 1000.0f * i + 20 + j;
        n.b1n0[j] = 1000.0f * i + 30 + j;
        n.b0n1[j] = 1000.0f * i + 40 + j;
        n.b10n[j] = 1000.0f * i + 50 + j;
        n.b01n[j] = 1000.0f * i + 60 + j;
    }
    return n;
}

// Wire element i: a constant over a triangle with the value i, so the
// table entry it lands in tells where it came from.
BernPolyInfoSeq markedTables() {
    BernPolyInfoSeq s;
    s.length(64);
    for (CORBA::ULong i = 0; i < 64; ++i) s[i] = wireRecord(2, 0, 0, {}, static_cast<float>(i));
    return s;
}

// Output of a call that prints (flushed before the capture ends).
std::string printedBy(const std::function<void()>& call) {
    testing::internal::CaptureStdout();
    call();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

bool isEmpty(const ReadAPatchInput& in) {
    if (in.records || in.numRecords) return false;
    for (const auto& table : in.tables)
        for (const BernPoly* p : table)
            if (p) return false;
    return true;
}

void expectRecordCopied(const orvex::NurbPatchRecord& r, const NurbInfo& n) {
    EXPECT_EQ(r.good, n.good);
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(r.edgeIndex[j], n.edgeIndex[j]);
        EXPECT_EQ(r.bn10[j], n.bn10[j]);
        EXPECT_EQ(r.bn01[j], n.bn01[j]);
        EXPECT_EQ(r.b1n0[j], n.b1n0[j]);
        EXPECT_EQ(r.b0n1[j], n.b0n1[j]);
        EXPECT_EQ(r.b10n[j], n.b10n[j]);
        EXPECT_EQ(r.b01n[j], n.b01n[j]);
    }
}

}  // namespace

TEST(ReadAPatchInput, RecordsAndInterleavedTablesOfAWellFormedRequest) {
    NurbInfoSeq patches;
    patches.length(4);
    patches[0] = goodPatch(0);
    // Rejected: its polynomial record is broken and must not be read.
    patches[1] = goodPatch(1);
    patches[1].good = 0;
    patches[1].bezier.tensordim = 9;
    patches[1].bezier.coeffLen = -5;
    // Any non-zero good counts as good; a tensor polynomial keeps its interval.
    patches[2] = goodPatch(2);
    patches[2].good = 2;
    patches[2].bezier = wireRecord(0, 1, 0, {2}, 7.0f, 0.5f, {-1.0f, 3.0f});
    patches[3] = goodPatch(3);
    const BernPolyInfoSeq polys = markedTables();

    ReadAPatchInput in;
    bool built = false;
    EXPECT_EQ(printedBy([&] { built = BuildReadAPatchInput(4, patches, polys, 5, in); }), "");
    ASSERT_TRUE(built);
    ASSERT_EQ(in.numRecords, 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(in.records[i], nullptr);
        expectRecordCopied(*in.records[i], patches[i]);
        ASSERT_NE(in.records[i]->bezier, nullptr);
    }
    for (int i : {0, 3}) {
        const BernPoly* p = in.records[i]->bezier;
        EXPECT_EQ(p->barydim, 2);
        EXPECT_EQ(p->tensordim, 0);
        EXPECT_EQ(p->barydegree, 2);
        ASSERT_EQ(BernPolyNumCoefs(p), 6);
        for (int c = 0; c < 6; ++c) EXPECT_EQ(p->coeff[c], 100.0f * i + c);
    }
    // The rejected triangle: zero polynomial over a triangle of degree 5.
    const BernPoly* zero = in.records[1]->bezier;
    EXPECT_EQ(zero->barydim, 2);
    EXPECT_EQ(zero->tensordim, 0);
    EXPECT_EQ(zero->barydegree, 5);
    ASSERT_EQ(BernPolyNumCoefs(zero), 21);
    for (int c = 0; c < 21; ++c) EXPECT_EQ(zero->coeff[c], 0.0f);
    const BernPoly* tensor = in.records[2]->bezier;
    EXPECT_EQ(tensor->barydim, 0);
    ASSERT_EQ(tensor->tensordim, 1);
    EXPECT_EQ(tensor->tensordegree[0], 2);
    EXPECT_EQ(tensor->hypercube[0].knote[0], -1.0f);
    EXPECT_EQ(tensor->hypercube[0].knote[1], 3.0f);
    ASSERT_EQ(BernPolyNumCoefs(tensor), 3);
    EXPECT_EQ(tensor->coeff[0], 7.0f);
    EXPECT_EQ(tensor->coeff[2], 8.0f);
    // polys holds entry 0 of tables 0 ... 7 first.
    for (int k = 0; k < 8; ++k)
        for (int g = 0; g < 8; ++g) {
            ASSERT_NE(in.tables[k][g], nullptr);
            EXPECT_EQ(in.tables[k][g]->coeff[0], static_cast<float>(8 * g + k))
                << "table " << k << " entry " << g;
        }

    // The fitting takes all of it over, also when it refuses the mesh (the
    // sanitizer build reports a leak if anything is left behind).
    int tris[12] = {0, 1, 2, 0, 2, 3, 0, 3, 1, 1, 3, 4};
    float pts[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    BernPoly** t[8];
    for (int k = 0; k < 8; ++k) t[k] = in.tables[k];
    int r = -1;
    EXPECT_EQ(printedBy([&] {
                  r = ReadAPatchFit(4, tris, 4, pts, in.records, t[0], t[1], t[2], t[3], t[4], t[5],
                                    t[6], t[7], 1, 0, 0, 0, 0, 0, 0, 4, 2, -0.5f, 0.5f, 7, 1, 0.25f,
                                    3, -1.0f, 1.0f, 1, 0.125f, 3, 5);
              }),
              "readAPatch refused: triangle 3 has the corner index 4, outside 0 .. 3\n");
    EXPECT_EQ(r, 0);
}

// The output degree only matters for rejected triangles: a request without
// one goes through whatever it is, and a request without triangles is fine.
TEST(ReadAPatchInput, OutputDegreeIsOnlyCheckedWhenARejectedTriangleNeedsIt) {
    NurbInfoSeq patches;
    patches.length(2);
    patches[0] = goodPatch(0);
    patches[1] = goodPatch(1);
    const BernPolyInfoSeq polys = markedTables();
    for (int degree : {-1, 1 << 30}) {
        ReadAPatchInput in;
        bool built = false;
        EXPECT_EQ(printedBy([&] { built = BuildReadAPatchInput(2, patches, polys, degree, in); }),
                  "");
        EXPECT_TRUE(built);
        EXPECT_EQ(in.numRecords, 2);
        ReleaseReadAPatchInput(in);
        EXPECT_TRUE(isEmpty(in));
    }
    ReadAPatchInput in;
    EXPECT_TRUE(BuildReadAPatchInput(0, patches, polys, 3, in));
    EXPECT_EQ(in.numRecords, 0);
    EXPECT_NE(in.tables[7][7], nullptr);
    ReleaseReadAPatchInput(in);
}

namespace {

struct MalformedCase {
    const char* name;
    std::function<void(NurbInfoSeq&, BernPolyInfoSeq&, int& outFitDegree, long long& budget)> spoil;
    const char* printed;
};

const MalformedCase kMalformed[] = {
    {"coefficient count differs from the degree's",
     [](NurbInfoSeq& p, BernPolyInfoSeq&, int&, long long&) { p[1].bezier.coeffLen = 5; },
     "readAPatch refused: patches[1].bezier: Poly record coeffLen 5: 6 sent, 6 needed\n"},
    {"coefficient count beyond the sequence",
     [](NurbInfoSeq& p, BernPolyInfoSeq&, int&, long long&) { p[2].bezier.coeff.length(4); },
     "readAPatch refused: patches[2].bezier: Poly record coeffLen 6: 4 sent, 6 needed\n"},
    {"negative coefficient count",
     [](NurbInfoSeq& p, BernPolyInfoSeq&, int&, long long&) { p[0].bezier.coeffLen = -1; },
     "readAPatch refused: patches[0].bezier: Poly record coeffLen -1: 6 sent, 6 needed\n"},
    {"tensor directions without degrees or intervals",
     [](NurbInfoSeq&, BernPolyInfoSeq& t, int&, long long&) { t[17].tensordim = 1; },
     "readAPatch refused: polys[17]: Poly record has 0 degrees and 0 intervals for 1 "
     "variables\n"},
    {"tensor directions with degrees but no intervals",
     [](NurbInfoSeq&, BernPolyInfoSeq& t, int&, long long&) {
         t[40].tensordim = 2;
         t[40].tensordegree.length(2);
         t[40].tensordegree[0] = 1;
         t[40].tensordegree[1] = 1;
     },
     "readAPatch refused: polys[40]: Poly record has 2 degrees and 0 intervals for 2 "
     "variables\n"},
    {"interval with one end",
     [](NurbInfoSeq&, BernPolyInfoSeq& t, int&, long long&) {
         t[63] = wireRecord(0, 1, 0, {1}, 0, 1, {0.0f, 1.0f});
         t[63].hypercube[0].knote.length(1);
     },
     "readAPatch refused: polys[63]: Interval 0 of poly record has 1 ends\n"},
    {"more dimensions than the evaluator handles",
     [](NurbInfoSeq& p, BernPolyInfoSeq&, int&, long long&) { p[0].bezier.barydim = 5; },
     "readAPatch refused: patches[0].bezier: Poly record dimensions 5 and 0 exceed 4\n"},
    {"degree implying too many coefficients",
     [](NurbInfoSeq& p, BernPolyInfoSeq&, int&, long long&) {
         p[2].bezier.barydegree = 5000;
         p[2].bezier.coeffLen = 0;
     },
     "readAPatch refused: patches[2].bezier: Poly record degrees imply more than 1048576 "
     "coefficients\n"},
    {"degree far beyond any count",
     [](NurbInfoSeq& p, BernPolyInfoSeq&, int&, long long&) {
         p[0].bezier.barydegree = 0x7fffffff;
     },
     "readAPatch refused: patches[0].bezier: Poly record degree 2147483647 is too large\n"},
    {"negative output degree for a rejected triangle",
     [](NurbInfoSeq& p, BernPolyInfoSeq&, int& degree, long long&) {
         p[1].good = 0;
         degree = -1;
     },
     "readAPatch refused: outFitDegree = -1 for rejected patches[1]: Barycentric degree error "
     "in creating poly\n"},
    {"output degree implying too many coefficients",
     [](NurbInfoSeq& p, BernPolyInfoSeq&, int& degree, long long&) {
         p[2].good = 0;
         degree = 100000;
     },
     "readAPatch refused: outFitDegree = 100000 for rejected patches[2]: Poly record degrees "
     "imply more than 1048576 coefficients\n"},
    {"polynomials beyond the request's budget",
     [](NurbInfoSeq&, BernPolyInfoSeq&, int&, long long& budget) {
         budget = 3 * 6 + 20;  // the patches and 20 table constants fit, the 21st not
     },
     "readAPatch refused: polys[20]: the polynomials would hold more than 38 coefficients\n"},
};

}  // namespace

// Each malformed record refuses the request with one line naming it, and
// nothing built before it is kept.
TEST(ReadAPatchInput, MalformedRecordsAreRefusedAndReleased) {
    for (const MalformedCase& c : kMalformed) {
        SCOPED_TRACE(c.name);
        NurbInfoSeq patches;
        patches.length(3);
        for (int i = 0; i < 3; ++i) patches[i] = goodPatch(i);
        BernPolyInfoSeq polys = markedTables();
        int degree = 3;
        long long budget = kReadAPatchMaxCoefs;
        c.spoil(patches, polys, degree, budget);
        ReadAPatchInput in;
        bool built = true;
        EXPECT_EQ(
            printedBy([&] { built = BuildReadAPatchInput(3, patches, polys, degree, in, budget); }),
            c.printed);
        EXPECT_FALSE(built);
        EXPECT_TRUE(isEmpty(in));
    }
}
