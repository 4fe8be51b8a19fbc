// The Teld decimation: the uploaded surface of SurfaceState decimated by the
// vertex-removal engine (VertexRemoval.h), with every decimated triangle given
// the uploaded vertices that lie in its normal shell.
#pragma once

namespace orvex {

// The decimation behind execTeldMethod. controlErr is the geometric tolerance
// of the last pass (a distance in the normalised coordinates); pass k uses
// ((k+1)/iterateTime)^2 of it. aspectRatio and dihedralAngle are cosines (the
// engine's aspect and dihedral limits). Flags 1 = on.
//  - MeshState 0: "Data has not been loaded, exit\n"; MeshState 1: "Normals are
//    not computed, exit\n"; both return 0 and change nothing.
//  - iterateTime above kMaxDecimationPasses (1000) or a parameter that is not
//    a finite number: refused by DecimationRequestAcceptable (its line, 0
//    returned, nothing changed).
//  - A run past the request budget for the uploaded surface
//    (SurfaceRequestFitsBudget): the budget's line for "execTeldMethod", 0 returned,
//    nothing changed. Every pass runs: the tolerance grows each
//    pass and the ear search's start moves on with every attempt, so no pass
//    is known to repeat another.
//  - MeshState 3: the adjacency of the uploaded surface is rebuilt first.
//  - Vertices on an edge of more than two triangles or of two triangles that
//    run it the same way (a Moebius seam), corners of repeated or degenerate
//    triangles and vertices where fans meet at a point are kept; their number
//    goes to stderr ("%d vertices on non-manifold edges or repeated faces are
//    kept\n") when not 0. A closed manifold surface stays closed and manifold.
//  - Prints "Teld's Decimation is on", runs the engine, writes "tmp" whole or
//    not at all (triangle corners in reverse engine order; ResultFile: an
//    unopenable file prints "can't open the file.\n", a failed write
//    ResultFile's line; either way an earlier "tmp" is kept), appends one
//    output object when showPoly is 1, leaves
//    decim_vertex_map, decim_triangles, decim_vertex_list and current_tri,
//    sets MeshState 3, prints "returned from Teld decimation\n" and returns 1.
// The visiting order follows the clock unless ORVEX_TELD_SEED is set (see
// SDecimMeshDecimate); the engine's split start carries over between runs.
int RunTeldDecimation(int iterateTime, float controlErr, float aspectRatio, float dihedralAngle,
                      int showPoly, int saveNorm);

// Walks the current_tri decimated triangles and moves every corner normal
// (vertex normal, or the split normal its corner_normal selects) that faces
// away from its triangle along the triangle normal until their dot product is
// 0.05, printing "need adjust normal\n" each time. No operation calls it.
void TeldAdjustCornerNormals();

}  // namespace orvex
