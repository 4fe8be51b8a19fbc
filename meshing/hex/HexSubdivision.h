#pragma once
// Subdivision step of the hexahedral pipeline (needs the partition).

#include "output/MeshOutput.h"
#include "output/RequestBudget.h"

namespace orvex {

struct HexPipeline;
struct HexMesher;

// What subdividing the mesher's hexahedra once costs, for the request budget.
RequestEstimate HexSubdivisionCost(const HexMesher& m);

// Replaces every hexahedron by eight (its edge midpoints, face centres and
// centre become vertices, found or added as FindOrAddVertex does; its faces
// split into four quadrilaterals each, found or added as FindSubFace does),
// removes the replaced hexahedra and sub-faces, renumbering the references,
// and returns every sub-face of every cell as two triangles. Sub-faces of no
// hexahedron stay. Prints the progress and result lines, and "Error in
// subdivision [k], ..." where two side faces disagree on an opposite corner
// (the corner across the first face's edges Q1-Q2 and Q3-Q4 is used), and
// "hexSubdivision: N of M hexahedra are inverted or flat" (HexQuality.h). A
// hexahedron whose side faces do not give all four opposite corners is kept
// whole with a printed line, and so are the sub-faces it uses. A subdivision
// beyond the request budget is refused ("hexSubdivision refused: ...") and
// returns null, the mesher unchanged.
MeshOutput* SubdivideHexMesh(HexPipeline& pipeline);

// Every sub-face of every cell as two triangles (corners 0-1-2 and 2-3-0), each
// corner added as its own vertex: what the subdivision and the smoothing answer.
MeshOutput* SubFaceTriangles(const HexPipeline& pipeline);
// Appends every sub-face of every cell, in cell and sub-face order, as two
// triangles (corners 0-1-2 and 2-3-0): over its four corners added once each
// (cornersPerSubFace 4), or with three corners of their own per triangle (6).
void DrawSubFaces(const HexMesher& m, int cornersPerSubFace, MeshOutput* out);

}  // namespace orvex
