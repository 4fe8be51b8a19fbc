#pragma once
// The hexahedral pipeline's load and Voronoi step, beneath the servant's entry
// points of MeshingSteps.h: the current cell store, the copy of it into the
// mesher state (loaddata), and the Voronoi edge reduction (Voronoi3D).

#include <string>

#include "meshing/CellStore.h"
#include "output/MeshOutput.h"

// The cell store of the last accepted load; null before the first load and
// after a load refused for want of cells.
const CellStore* currentCellStore();

// Copies the current cell store into the mesher state (HexMesher.h),
// replacing all earlier mesher state; prints "numcells in loaddata =%d\n".
// Every cell starts with numSubFaces = 1 (no sub-faces). Vertices lying on a
// face of the vertices' bounding box (coordinate equal to its extreme) are
// marked boundary. Without a cell store the mesher is left empty.
void loaddata();

// Scales every cell's weight by `scale` (a scale outside [0, 1], NaN
// included, counts as 1), merges the ends of face edges shorter than
// `threshold` in passes, completes the vertices' cell lists and returns the
// reduced faces as a new triangle soup (one triangle per face corner; faces
// of fewer than three vertices give none). Prints the progress lines
// "%d-th Reducing, # of reduced edges=%d \n", "The number of times to reduce
// edges = %d\n" and "Voronoi3D returned %d faces and %d verts\n". With no
// cells loaded it prints "Voronoi3D: no cells are loaded\n" and returns null.
MeshOutput* Voronoi3D(float threshold, float scale);

// The reduction's steps, on the mesher state (exposed for tests).
// Merges vertex b into a (or a into b when only b lies on a box face it
// leaves; a moves to the midpoint when neither does); 0 when both lie on box
// faces that the edge leaves (refused, nothing changes), else 1.
int MergeVertices(int a, int b);
// Replaces vertex `from` by `to` in the faces of cell c (drops it where the
// face already holds `to`); a face of fewer than two vertices met first is
// removed instead, and the cell's other faces wait for the next call.
void ReplaceVertexInCell(int c, int from, int to);
float VertexDistance(int a, int b);

// ---- Bookkeeping of the mesher state (HexMesher.h) ----------------------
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

// ---- Partition into hexahedra -------------------------------------------
// Cuts every cell into hexahedra around its site (inner and outer raised to
// at least 1, ratio lowered to at most 1) and returns the sub-faces as
// triangles. A ratio of 0 or below (or NaN) is refused: prints
// "hexPartition refused: ..." and returns null, the mesher unchanged. A
// sector with a corner on the site is skipped with a printed line.
MeshOutput* ArbitraryTriangulationCB(int inner, int outer, float ratio);
void SubdivideTriangleFace(int cell, int face);
void SplitQuadFace(int cell, int face);
void EarClipFace(int cell, int face);
void SubdividePolygonFace(int cell, int t1, int t2, int t3, int centre, int vfn);
// Index 1..n of the corner of L[1..n] with the smallest angle (first of equals).
int MinAngleCorner(int n, const int* L);
void ProjectToSphere(float r, const float c[3], const float x[3], float out[3]);

// ---- Smoothing ------------------------------------------------------------
// Fixes the vertices on the box or sharing a coordinate with a site, then
// moves every other vertex lying in three or more distinct quadrilaterals once
// to the weighted mean of itself and their corners; returns the sub-faces as
// triangles. The three arguments are not used.
MeshOutput* Smoothing(int iterations, float factor, int mode);

// ---- Linear subdivision ---------------------------------------------------
// Replaces every hexahedron by eight (its edge midpoints, face centres and
// centre become vertices, found or added as FindOrAddVertex does; its faces
// split into four quadrilaterals each, found or added as FindSubFace does),
// removes the replaced hexahedra and sub-faces, renumbering the references,
// and returns every sub-face of every cell as two triangles. Sub-faces of no
// hexahedron stay. Prints the progress and result lines, and "Error in
// subdivision [k], ..." where two side faces disagree on an opposite corner
// (the corner across the first face's edges Q1-Q2 and Q3-Q4 is used). A
// hexahedron whose side faces do not give all four opposite corners is kept
// whole with a printed line, and so are the sub-faces it uses.
MeshOutput* LinearSubdivide();

// ---- Mesh files -------------------------------------------------------------
// Writes the hexahedra, every cell's quadrilateral sub-faces and the vertex
// table (line i holds vertex i, line 0 the origin) to "newop.txt" in the
// working directory, whole or not at all (ResultFile). Returns the absolute
// path written; on failure prints "Couldn't open the file <path>.. nothing
// written (<reason>)\n" (or ResultFile's line when writing fails later) and
// returns an empty string. The flag is not used.
std::string write_me(int flag);
// One file "<name><c as %02d>.mesh" per cell c (name cut at its first '.', in
// place): the cell's sub-faces of two or more corners as positions in the
// file's own vertex list, that list (the vertices whose cell list holds c, in
// increasing number). Prints each file name, "Table is sorted\n", and "Saving
// the mesh is done --> <last file>\n" when there was a cell.
void WriteCellMeshes(char* name);
// Position of key in the ascending table of n entries (probing the middle and
// its two neighbours first), or -1 when it is not there or n <= 0.
int SearchTable(const int* table, int n, int key);
