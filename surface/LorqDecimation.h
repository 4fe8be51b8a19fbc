// The Lorq decimation: thins the uploaded surface of SurfaceState by removing
// vertices whose hole can be re-filled with triangles that stay inside the
// normal cone of their corners, keep their inner angles above a limit and
// reproduce the removed vertex's normal within a variation angle.
#pragma once

namespace orvex {

// The decimation behind execLorqMethod. Angles in degrees; flags 1 = on.
//  - MeshState 0: prints "Data has not been loaded, exit\n"; MeshState 1:
//    "Normals have not been computed, exit\n"; both return 0, nothing changed.
//  - iterateTime above kMaxDecimationPasses (1000) or a parameter that is not
//    a finite number: refused by DecimationRequestAcceptable (its line, 0
//    returned, nothing changed).
//  - A run past the request budget for the uploaded surface
//    (SurfaceRequestFitsBudget): the budget's line for "execLorqMethod", 0 returned,
//    nothing changed.
//  - MeshState 3: the adjacency of the uploaded surface is rebuilt first, so
//    every run decimates the uploaded surface afresh.
//  - Prints "Lorq's Decimation is on\n"; controlAngle above 90 counts as 90.
//  - reTriWays outside 1 .. 3: "Wrong ReTriWays value!! It must be 1 or 2 or 3\n",
//    returns 0 (after the rebuild above).
//  - Only a vertex whose triangles form one closed fan is removed (never one
//    on a boundary, a non-manifold edge, a repeated triangle or where fans
//    meet at a point), and only when the fill of its hole repeats no edge or
//    triangle of the surface: a closed manifold surface stays closed and
//    manifold, with its Euler characteristic.
//  - Runs iterateTime passes (LorqDecimate); once two passes in a row removed
//    nothing and turned no vertex away on the cone threshold alone, the rest
//    would repeat them and are skipped with "Passes %d to %d would repeat the
//    last two, which changed nothing: skipped\n" (the result is the same)., writes "tmp" in the
//    working directory whole or not at all (ResultFile: an unopenable file prints "can't open the
//    file.\n", a failed write ResultFile's line; either way an earlier "tmp" is kept and the run
//    goes on), appends the output objects when showPoly is 1, leaves the result in decim_triangles
//    / decim_vertex_list / current_tri with the adjacency describing it, sets MeshState 3 and
//    returns 1.
//  - A work list that cannot grow prints "Could not realloc\n" and returns 0
//    with SurfaceState (records, adjacency, MeshState) as before the call and
//    no output object added.
// saveImage is accepted and has no effect.
int RunLorqDecimation(int iterateTime, float controlAngle, float variationAngle,
                      float triInnerAngle, int showPoly, int grouping, int reTriWays, int saveNorm,
                      int saveImage);

// Test hook: growing the tolerance, staging or attached-vertex list beyond
// `entries` entries (after its first allocation) fails as a failed
// allocation would. A negative value (the
// default) sets no limit.
void SetLorqListLimitForTesting(long entries);

// Test hook: with `on`, the run's adjacency lists are packed into a fresh
// block before any list moves to make room (otherwise only once the rooms
// left behind outweigh the rest, which small surfaces never reach). The
// results are the same either way.
void SetLorqPackOnEveryMoveForTesting(bool on);

// Test hook: with `on`, the run's triangle records are complete before the
// first pass even where no pass reads them (otherwise they are copied beside
// the passes and waited for at the end). The results are the same either way.
void SetLorqRecordsBeforeSweepForTesting(bool on);

}  // namespace orvex
