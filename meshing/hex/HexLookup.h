#pragma once
// Bookkeeping of the mesher state (HexMesher.h): vertices found or added by
// position, sub-faces by their corners, hexahedra appended.

namespace orvex {

// Number of the lowest-numbered vertex within 1e-5 of p in every coordinate
// (its boundary flag or-ed with `boundary`, `cell` added to its cells), or of
// a new vertex at p. Prints the growth lines of the vertex table.
int FindOrAddVertex(const float p[3], int boundary, int cell);
// +s when sub-face s of the cell is (a, b, c, d) in this cyclic order, -s when
// reversed (lowest such s); else a new sub-face (a, b, c, d) with face number
// vfn, returned as +s. A found sub-face gets vfn as its second face number
// when its own differs (always, with alwaysSecondFace).
int FindSubFace(int cell, int a, int b, int c, int d, int vfn);
int FindSubFaceFrom(int cell, int a, int b, int c, int d, int vfn, bool alwaysSecondFace);
// Appends a hexahedron of the cell bounded by six signed sub-face references.
void AddHex(int cell, int f1, int f2, int f3, int f4, int f5, int f6);
// The lookups keep hash indexes of vertices and sub-faces. Whoever moves
// vertices or rewrites sub-faces other than through the calls above drops
// them; the next lookup rebuilds them.
void InvalidateHexLookups();
void InvalidateSubFaceLookup(int cell);
// Plain scans in increasing number instead of the indexes (the reference the
// indexes are tested against).
void SetLinearHexLookups(bool linear);

}  // namespace orvex
