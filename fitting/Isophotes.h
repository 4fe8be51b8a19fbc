#pragma once

namespace orvex {
// Coloured value bands and iso-lines of a scalar field over one triangle,
// drawn on the triangle (P) or on a copy displaced along the normals by the
// field value (Q), into the current output geometry. Reads BEGINTHRESHOLD,
// ENDTHRESHOLD, NUMBERISO, RADIUS and COLORING (FittingState.h).
//
// Levels: niso values from lo to hi, lo + k (hi - lo) / (niso - 1); band
// k = 1 .. niso - 1 lies between levels k - 1 and k, band 0 below lo is
// [2 lo - hi, lo] and band niso above hi is [hi, 2 hi - lo]. With niso 1 the
// single level is lo and hi is taken as lo.
//
// Projection numbers: 1 bands on P, 2 on Q, 3 on both; 4 level lines on P,
// 5 on Q, 6 on both. Bands go through AddOutputPolygon with the corner
// colours in place of normals; level lines through AddOutputLine.

// Qk = Pk + RADIUS fk Nk, then IsophoteSplitTriangle(P, Q, f, BEGINTHRESHOLD,
// ENDTHRESHOLD, NUMBERISO, 0); projection 0 draws nothing (its message
// printed), as no caller needs the drawing yet.
void DrawTriangleIsophotes(const float P[3][3], const float N[3][3], const float f[3]);

// Sorts the corners by value, largest first; when the values span at least
// 0.0001 cuts the edge from the largest to the smallest corner where the
// interpolated value equals the middle one and draws the two halves, else
// draws the sorted triangle (IsophoteBands).
void IsophoteSplitTriangle(const float P[3][3], const float Q[3][3], const float f[3], float lo,
                           float hi, int niso, int projection);

// Draws one polygon of n >= 3 corners (P, Q: 3 floats per corner; f one
// value per corner): a projection outside 1 .. 6 prints
// "projection number is incorrect\n" and draws nothing; a polygon at or below
// lo (at or above hi) is drawn whole in the colours of band 0 (band niso);
// otherwise the part inside each overlapped band, cut by linear interpolation
// along the edges, in that band's colours.
void IsophoteBands(int n, const float* P, const float* Q, const float* f, float lo, float hi,
                   int niso, int projection);

// Colours of the n corners (values f) for band [t, u] of index k, by
// COLORING (1 .. 6) on the ramp green -> red -> blue. A zero-width band gets
// no fading in scheme 1 (the plain ramp colour).
void IsophoteColours(int n, const float* f, float lo, float hi, float t, float u, float* colours,
                     int k, int niso);

}  // namespace orvex
