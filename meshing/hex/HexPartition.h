#pragma once
// Partition step of the hexahedral pipeline (needs the Voronoi step).

#include "output/MeshOutput.h"
#include "output/RequestBudget.h"

namespace orvex {

struct HexPipeline;
struct HexMesher;

// What partitioning the mesher's cells with `inner` and `outer` layers costs,
// for the request budget: the partition refuses ("hexPartition refused: ...")
// what does not fit, the mesher unchanged.
RequestEstimate HexPartitionCost(const HexMesher& m, int inner, int outer);

// Cuts every cell of the pipeline's mesher into hexahedra around its site
// (inner and outer raised to at least 1, ratio lowered to at most 1) and
// returns the sub-faces as triangles; prints how many hexahedra are inverted
// or flat ("hexPartition: N of M hexahedra are inverted or flat", HexQuality.h:
// the apex hexahedron of a sector has three collinear corners by
// construction). Faces of any number of sides are cut; corners that fall
// together inside the sphere are joined and corners on fewer than three faces
// dropped for the cut (the face table keeps them). A cell's weight is its
// sphere's radius here: a ball reaching beyond the cell's power cell is cut to
// 0.95 of the largest ball inside it (the count is printed, "hexPartition: N
// of M particle spheres reach beyond their cells ..."), and a site outside its
// own cell gets no hexahedra. Refused, printing "hexPartition refused: ..."
// and returning null with the mesher unchanged: a ratio of 0 or below (or
// NaN), a cell whose radius is not above 0 ("N of M particles have no
// positive radius"). A sector with a corner on the site is skipped with a
// printed line.
MeshOutput* PartitionHexCells(HexPipeline& pipeline, int inner, int outer, float ratio);
void SubdivideTriangleFace(HexPipeline& pipeline, int cell, int face);
void SplitQuadFace(HexPipeline& pipeline, int cell, int face);
void EarClipFace(HexPipeline& pipeline, int cell, int face);
void SubdividePolygonFace(HexPipeline& pipeline, int cell, int t1, int t2, int t3, int centre,
                          int vfn);
// Index 1..n of the corner of L[1..n] with the smallest angle (first of equals).
int MinAngleCorner(const HexPipeline& pipeline, int n, const int* L);
void ProjectToSphere(float r, const float c[3], const float x[3], float out[3]);

}  // namespace orvex
