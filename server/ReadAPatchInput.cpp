/*
 * Turns the client's wire records into the patch records and polynomial tables that the fitting
 * takes over. The patch records are built first, then the tables, and one coefficient budget runs
 * through both. Each object is stored in the output as soon as it exists, so any refusal can print
 * its reason and let ReleaseReadAPatchInput undo a half-built result.
 */
#include "server/ReadAPatchInput.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "numeric/bernpoly_info.h"

namespace orvex {

namespace {

// Counts each polynomial's coefficients against the request's budget.
class CoefBudget {
public:
    explicit CoefBudget(long long limit) : left_(limit) {}
    // Charges a polynomial that already exists, so the total can pass the limit by one polynomial
    // before the request is refused. Using the limit up exactly is allowed: with limit 10, sizes 6
    // and 4 leave 0 and pass, and one more coefficient gives -1 and fails.
    bool take(const BernPoly* p) {
        left_ -= BernPolyNumCoefs(p);
        return left_ >= 0;
    }

private:
    long long left_;
};

void refuseBudget(const char* name, long long maxCoefs) {
    std::printf(
        "readAPatch refused: %s: the polynomials would hold more than %lld "
        "coefficients\n",
        name, maxCoefs);
}

// The empty polynomial of a rejected triangle. The degree is held to the
// limit of a wire record, so one value cannot ask for more than a record could.
BernPoly* zeroTrianglePoly(int degree) {
    // Null for a refused degree lets the caller report it the same way as a failed conversion.
    if (!BernPolyWireCountsValid(2, 0, degree, nullptr, 0, 0, 0, 0)) return nullptr;
    return BernPolyCreate(2, 0, degree, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

bool BuildReadAPatchInput(int numTris, const NurbInfoSeq& patches, const BernPolyInfoSeq& polys,
                          int outFitDegree, ReadAPatchInput& out, long long maxCoefs) {
    CoefBudget budget(maxCoefs);
    char name[64];
    // calloc: the array is released record by record on refusal, nulls included.
    out.records = static_cast<orvex::NurbPatchRecord**>(
        std::calloc(numTris > 0 ? numTris : 1, sizeof(orvex::NurbPatchRecord*)));
    if (!out.records) {
        std::printf("readAPatch refused: no memory for %d patch records\n", numTris);
        return false;
    }
    // Set before the loop because the release walks this many slots: if the polynomial of record 3
    // of 10 is refused, records 0 to 3 are freed and slots 4 to 9 are still null.
    out.numRecords = numTris;
    for (int i = 0; i < numTris; ++i) {
        const NurbInfo& in = patches[i];
        orvex::NurbPatchRecord* r = orvex::NurbPatchRecordCreate();
        if (!r) {
            std::printf("readAPatch refused: no memory for patch record %d\n", i);
            ReleaseReadAPatchInput(out);
            return false;
        }
        out.records[i] = r;
        r->good = in.good;
        for (int j = 0; j < 3; ++j) {
            r->edgeIndex[j] = in.edgeIndex[j];
            r->bn10[j] = in.bn10[j];
            r->bn01[j] = in.bn01[j];
            r->b1n0[j] = in.b1n0[j];
            r->b0n1[j] = in.b0n1[j];
            r->b10n[j] = in.b10n[j];
            r->b01n[j] = in.b01n[j];
        }
        if (in.good != 0) {
            std::snprintf(name, sizeof name, "patches[%d].bezier", i);
            r->bezier = BernPolyInfoToPoly(in.bezier);
        } else {
            std::snprintf(name, sizeof name, "outFitDegree = %d for rejected patches[%d]",
                          outFitDegree, i);
            r->bezier = zeroTrianglePoly(outFitDegree);
        }
        // Serves both branches above; name was written before the attempt, so the line tells which
        // input failed.
        if (!r->bezier) {
            std::printf("readAPatch refused: %s: %s\n", name, BernPolyErrorMessage());
            ReleaseReadAPatchInput(out);
            return false;
        }
        if (!budget.take(r->bezier)) {
            refuseBudget(name, maxCoefs);
            ReleaseReadAPatchInput(out);
            return false;
        }
    }
    // The wire sends the tables interleaved: entry 0 of tables 0 ... 7 first.
    for (int g = 0; g < 8; ++g)
        for (int k = 0; k < 8; ++k) {
            // Table k takes every eighth record: polys[10] has g = 1 and k = 2 and becomes
            // tables[2][1].
            std::snprintf(name, sizeof name, "polys[%d]", 8 * g + k);
            BernPoly* p = BernPolyInfoToPoly(polys[8 * g + k]);
            if (!p) {
                std::printf("readAPatch refused: %s: %s\n", name, BernPolyErrorMessage());
                ReleaseReadAPatchInput(out);
                return false;
            }
            // Stored before the budget check, so a polynomial that breaks the budget is released
            // with the rest.
            out.tables[k][g] = p;
            if (!budget.take(p)) {
                refuseBudget(name, maxCoefs);
                ReleaseReadAPatchInput(out);
                return false;
            }
        }
    return true;
}

// Works at any stage of building, and a second call finds only nulls and a count of 0. It must not
// follow a hand-over to ReadAPatchFit, which has already freed the same objects.
void ReleaseReadAPatchInput(ReadAPatchInput& in) {
    for (int i = 0; i < in.numRecords; ++i) orvex::NurbPatchRecordFree(in.records[i]);
    std::free(in.records);
    in.records = nullptr;
    in.numRecords = 0;
    for (auto& table : in.tables)
        for (BernPoly*& p : table) {
            BernPolyFree(p);
            p = nullptr;
        }
}

}  // namespace orvex
