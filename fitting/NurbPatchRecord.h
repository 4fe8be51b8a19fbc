#pragma once
// The NURBS patch of one triangle: its polynomial and the six control points
// next to the corners that the conversion to a G1 surface needs.

#include "numeric/bernpoly.h"

namespace orvex {

struct NurbPatchRecord {
    // Barycentric dimension 2, no tensor part, degree of the fit; owned by
    // the record.
    orvex::BernPoly* bezier;
    // Entry e: index in the edge table of the edge opposite corner e.
    int edgeIndex[3];
    // Control points of the raised net next to the corners: bn10 and bn01
    // next to P0 (towards P1, P2), b1n0 and b0n1 next to P1 (towards P0, P2),
    // b10n and b01n next to P2 (towards P0, P1).
    float bn10[3];
    float bn01[3];
    float b1n0[3];
    float b0n1[3];
    float b10n[3];
    float b01n[3];
    // 1: the triangle has a patch; 0: rejected, drawn flat.
    int good;
};

// A new record (malloc) with every field 0 and no polynomial; null when out
// of memory. Release with NurbPatchRecordFree.
NurbPatchRecord* NurbPatchRecordCreate();

// Releases the record and its polynomial; null does nothing.
void NurbPatchRecordFree(NurbPatchRecord* record);

}  // namespace orvex
