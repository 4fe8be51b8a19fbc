#pragma once
// Load step of the hexahedral pipeline: the particles' power cells, kept in
// the pipeline's cell store and copied into its mesher state (HexMesher.h).

namespace orvex {

struct HexPipeline;

// The weighted particles' (x, y, z, weight per particle) power cells,
// clipped to their bounding box enlarged by 10 (its maximum starts at the
// origin), become the pipeline's cell store and mesher cells; prints every
// particle and the triangulation's figures. Refuses with a
// "hexLoadPts refused: ..." line, the previous load and the steps run on it
// kept: a negative count, a non-finite value, fewer than four particles,
// particles on one plane or point, no cell, a cell whose clipping fails
// its checks, or more particles than the request budget allows (the line is
// "hexLoadPts refused: it would take about ...").
void LoadHexParticles(HexPipeline& pipeline, int numPoints, const float* particles);

// Copies the pipeline's cell store into its mesher state (HexMesher.h),
// replacing all earlier mesher state; prints "numcells in loaddata =%d\n".
// Every cell starts with numSubFaces = 1 (no sub-faces). Vertices lying on a
// face of the vertices' bounding box (coordinate equal to its extreme) are
// marked boundary. Without a cell store the mesher is left empty.
void CopyCellsToMesher(HexPipeline& pipeline);

}  // namespace orvex
