#pragma once
// What readAPatch hands to the NURBS fitting, built from the client's records:
// one patch record per triangle and eight tables of eight polynomials.
//
// Every polynomial comes from a wire record that the numeric toolkit checks
// (BernPolyInfoToPoly); a record it refuses, an output degree it refuses for
// the empty polynomial of a rejected triangle, or polynomials that together
// would hold more than the coefficient budget refuse the whole request.

#include "Orvex.hh"
#include "fitting/NurbPatchRecord.h"
#include "numeric/bernpoly.h"

namespace orvex {

// Coefficients all the polynomials of one request may hold together: as many
// floats as the largest message the server accepts (1 GiB). Records sent with
// coeffLen 0, and the empty polynomials of rejected triangles, are created
// from their degrees alone; without a budget a small request could ask for
// far more memory than exists.
constexpr long long kReadAPatchMaxCoefs = 1LL << 28;

struct ReadAPatchInput {
    orvex::NurbPatchRecord** records = nullptr;  // numRecords records, malloc'd array
    int numRecords = 0;
    BernPoly* tables[8][8] = {};  // tables[k][g]: entry g of table k
};

// Fills `out` (which must be empty) for numTris triangles. Record i: good,
// edgeIndex and the six vectors of patches[i] unchanged; its polynomial is
// patches[i].bezier converted when good != 0, else the zero polynomial over a
// triangle (barycentric dimension 2, no tensor part) of degree outFitDegree,
// and then patches[i].bezier is not read. Entry g of table k is polys[8g + k]
// converted.
// Needs 0 <= numTris <= patches.length() and polys.length() >= 64 (the
// servant's count checks). Returns true, or prints one line
// "readAPatch refused: ..." naming the record and the reason, releases
// everything built so far and returns false with `out` left empty.
bool BuildReadAPatchInput(int numTris, const NurbInfoSeq& patches, const BernPolyInfoSeq& polys,
                          int outFitDegree, ReadAPatchInput& out,
                          long long maxCoefs = kReadAPatchMaxCoefs);

// Releases the records, their polynomials, the record array and the table
// polynomials; leaves `in` empty. For input that was not handed on.
void ReleaseReadAPatchInput(ReadAPatchInput& in);

}  // namespace orvex
