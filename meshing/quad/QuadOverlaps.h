#pragma once
// The partition's constructions where circles overlap (quad/QuadPartition.h
// classifies the edges first): the quads follow the circles and their crossing
// points instead of the power-diagram edge. Each construction builds the
// quads of every cell around one overlap at once, negates the types of the
// edges it covered and returns 1; when one of its checks fails it builds
// nothing, prints why and returns 0, and the caller builds the ordinary wedge.

#include "meshing/quad/QuadGeometry.h"
#include "meshing/quad/QuadMeshBuilder.h"

namespace orvex {

// The partition's layers: rings inside the circles, rings outside them, and
// the ratio between the widths of successive rings.
struct Layers {
    int inner, outer;
    float ratio;
};

// The lens of edge g between the circles of S1 and the site across g, its
// ends (from, to) in S1's counter-clockwise order; both crossing points of
// the circles must lie on the edge. Prints "In double_intersection for
// circles %d %d".
int BuildOverlapQuads(MeshBuilder& b, int S1, int g, Pt from, Pt to, const Layers& L);
// Three pairwise overlapping circles whose edges meet at a point inside all
// three: A, the site across its edge e1 and the third found around the edge's
// end (prints "find_neghboring_circles failed %d and %d" when there is none,
// "In triple_intersection for circles %d %d %d" when built).
int BuildThirdCircleQuads(MeshBuilder& b, int A, int e1, const Layers& L);
// Three pairwise overlapping circles whose edges meet outside all three: the
// triple point recorded for edge g. Prints "In triple_double_intersection for
// circles %d %d %d".
int BuildOutsideTripleQuads(MeshBuilder& b, int g, const Layers& L);

}  // namespace orvex
