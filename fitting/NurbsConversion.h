#pragma once
// From independent per-triangle NURBS patches (NurbsPatch.h) to a patch
// network with a common tangent plane across the smooth edges of the
// surface: the edge table, the sharp-edge flags, the G1 adjustment of each
// triangle's control net, the blended patch that is drawn, and its exact
// export as rational tensor-product Bezier patches to "tensor.igs"
// (IgesWriter.h).
//
// Notation: n = NURBDEGREE, m = n + 1 the degree of a triangle's control net
// R, d = m + 2 the degree of the exported patches. Edge e of a triangle is
// the edge opposite its corner e. A barycentric point b = (b1, b2, b3), b1
// belonging to P0.

#include <vector>

#include "fitting/NurbPatchRecord.h"

namespace orvex {

// One edge of the current surface.
struct EdgeRecord {
    int vert0, vert1;  // end vertices, in the order of the triangle that made it
    int tri0;          // triangle that made the record
    int tri1;          // the other triangle of the edge, -1 when none
    int Sharp;         // 1 when the surface keeps a crease along the edge
};

// The edge table of the last conversion (rebuilt by BuildEdgeTable).
extern std::vector<EdgeRecord> edgedata;

// The whole conversion, as both NURBS drivers run it: BuildEdgeTable,
// FlagSharpEdges, ConvertAPatchToTensorBezier.
//
// records: `count` pointers, record t belonging to triangle t of
// CurrentTriangles(); count must equal SurfaceState.current_tri.
// Needs: CheckCurrentTriangles() passed; FitParameterIntake done (reads
// NURBDEGREE, RESOLUTION, iges); RebuildCurrentAdjacency() done (reads the
// neighbour slots); AllocateSampleBuffers() done. Begins and ends no output
// object. Records whose `good` is not 1 are skipped (drawing them is the
// caller's); a good record whose polynomial is missing or is not a triangle
// polynomial of degree NURBDEGREE prints "Patch %d has no polynomial of
// degree %d, skipped\n" and is skipped likewise. Fills every record's
// edgeIndex and changes nothing else in them; ownership stays the caller's.
// With iges set writes "tensor.igs" and "tensorp.igs" (one entity per
// converted patch, in triangle order), after printing the flags of the two
// interpolation inversions ("singular = %d, bdmatrix = %d\n", "row, column,
// nbezier = %d,%d,%d\n", "singular = %d, inmatrix = %d\n"); should either be
// singular, "The export matrices are singular, no tensor.igs is written\n"
// instead of the files.
void ConvertNurbPatchNetwork(NurbPatchRecord* const* records, int count);

// Builds edgedata from the current triangles and fills edgeIndex of the
// records: per triangle its edges (v1, v2), (v0, v2), (v0, v1); an edge seen
// before (either order) gets tri1 = t (a third triangle overwrites it).
// Prints "i = %d, edge index = %d,%d,%d\n" per triangle and "edge_number = k
// = %d\n" at the end.
void BuildEdgeTable(NurbPatchRecord* const* records, int count);

// Sharp = 1 when both triangles of the edge use split normals at one of its
// ends and those split normals differ; else 0. Prints "edgedata[%d]->Sharp =
// %d\n" per record.
void FlagSharpEdges();

// Adjusts, draws and (with iges) exports every good record; see
// ConvertNurbPatchNetwork. The G1 adjustment of an edge runs when the
// triangle across it exists, holds a good record of the same degree and
// shares both end vertices, the edge is not sharp and longer than 0.2, and
// the two 2 x 2 systems for the end coefficients are regular; otherwise the
// triangle keeps its cross row along that edge.
void ConvertAPatchToTensorBezier(NurbPatchRecord* const* records, int count);

// B^deg_(i,j,k)(b), 0 when an index is negative.
double BernsteinValue3(int i, int j, int k, double b1, double b2, double b3, int deg);

// A triangle's control net of degree m with its corner corrections: what the
// conversion draws and exports.
struct G1Net {
    int m = 0;
    std::vector<double> R;  // point (i, j, k) at 3 (i (m + 1) + j)
    // D[c][e]: correction of the inner corner point of corner c from edge e
    // (zero for e == c).
    double D[3][3][3] = {};
    const double* at(int i, int j) const { return &R[3 * (i * (m + 1) + j)]; }
    double* at(int i, int j) { return &R[3 * (i * (m + 1) + j)]; }
};

// The net R of a record's polynomial (the formula of NurbsPatch.h), no
// corrections.
G1Net NetOfRecord(const NurbPatchRecord& record, const float P[3][3], const float U[3][3]);

// The blended patch with the regularising constant eps: out = (w G(b), w),
// w = sum_e omega_e(b), omega_e = b_i b_j + eps / 2 (b_i^2 + b_j^2) over the
// corners i, j of edge e, G(b) = sum R B^m + [sum_c beta_c sum_{e != c}
// omega_e D(c, e)] / w, beta_c the basis function of the inner corner point
// of corner c.
void EvaluateBlendedPoint(double eps, const G1Net& net, const double b[3], double out[4]);

// sum_alpha B^d_alpha(b) (X, Y, Z, W)_alpha over the triangular net of degree d
// (entries at BernPolyIndex order: alpha = (d - a1 - a2, a1, a2)).
void EvaluateHomogeneousNet(const double b[3], const std::vector<double>& X,
                            const std::vector<double>& Y, const std::vector<double>& Z,
                            const std::vector<double>& W, int d, double out[4]);

// The exported patch of a net: degree d = m + 2, X, Y, Z (Euclidean) and W of
// (d + 1)^2 entries, (i, j) at i + (d + 1) j, Q(u, v) = G((1 - u)(1 - v),
// u (1 - v), v) with eps = 7.7e-5, the collapsed row j = d spread by
// (i - floor(d / 2)) 1e-5 delta with delta the unit part of P1 - P0 across
// the corner normal n2 at P2.
struct TensorPatch {
    int d = 0;
    std::vector<float> X, Y, Z, W;
};
TensorPatch ExportTensorPatch(const G1Net& net, const float P0[3], const float P1[3],
                              const float n2[3]);

}  // namespace orvex
