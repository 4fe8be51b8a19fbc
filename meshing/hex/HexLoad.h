#pragma once
// Load step of the hexahedral pipeline: the particles' power cells, kept in
// the current cell store and copied into the mesher (HexMesher.h).

#include "meshing/hex/CellStore.h"

namespace orvex {

// The weighted particles' (x, y, z, weight per particle) power cells,
// clipped to their bounding box enlarged by 10 (its maximum starts at the
// origin), become the current cell store and the mesher's cells; prints every
// particle and the triangulation's figures. Refuses with a
// "hexLoadPts refused: ..." line, the previous load and the steps run on it
// kept: a negative count, a non-finite value, fewer than four particles,
// particles on one plane or point, no cell, or a cell whose clipping fails
// its checks.
void LoadHexParticles(int numPoints, const float* particles);

// The cell store of the last accepted load; null before the first one.
const CellStore* CurrentCellStore();

// Copies the current cell store into the mesher state (HexMesher.h),
// replacing all earlier mesher state; prints "numcells in loaddata =%d\n".
// Every cell starts with numSubFaces = 1 (no sub-faces). Vertices lying on a
// face of the vertices' bounding box (coordinate equal to its extreme) are
// marked boundary. Without a cell store the mesher is left empty.
void CopyCellsToMesher();

}  // namespace orvex
