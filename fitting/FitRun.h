#pragma once
// How a fit runs once it has passed its checks: what it is estimated to cost
// (checked against the one request budget, output/RequestBudget.h, before
// anything changes), and the run itself, which replaces the output geometry
// only when it completes.
//
// The estimates count the work in element-steps and the memory the fit adds
// at its peak: its output geometry (whose arrays may stand at twice their
// length while they grow), its sample buffers, its records and the files it
// formats in memory. The weights are per-element costs measured against the
// common element-step (bench/fitting), so that a fit at the limit takes about
// a minute.

#include <functional>

#include "output/RequestBudget.h"

namespace orvex {

// The A-patch fit of `triangles` triangles at `resolution` samples per edge
// and `layers` contour layers; boundCurve and drawNormal add their lines,
// saveMesh the triangle soup and its merge.
RequestEstimate EstimateAPatchFit(long long triangles, int resolution, int layers, bool boundCurve,
                                  bool drawNormal, bool saveMesh);

// The Bezier fit; drawBoundNormal adds a line per boundary sample.
RequestEstimate EstimateBezierFit(long long triangles, int resolution, bool drawBoundNormal,
                                  bool drawNormal);

// The NURBS fit of degree `degree` (3 .. 12) over `vertices` uploaded
// vertices: the per-triangle patches (constructed unless `refit`), the G1
// conversion and its display samples, and with `iges` the A-patch file and
// the IGES export.
RequestEstimate EstimateNurbsFit(long long triangles, long long vertices, int resolution,
                                 int degree, bool iges, bool refit, bool drawNormal);

// Hermite subdivision of `triangles` triangles `times` times (4^times output
// triangles each; times <= 0 copies them); saveMesh adds the soup and merge.
RequestEstimate EstimateHermiteSubdivision(long long triangles, int times, bool saveMesh);

// Runs `body`, the part of a fit that writes its output, after every check
// has passed. The output geometry is started afresh, with the earlier one set
// aside: when the body returns true the new output is kept and 1 returned;
// when it returns false (a failure it has reported) the earlier output is put
// back and 0 returned. When memory runs out on the way (a failed allocation,
// or the output geometry unable to grow) the fit ends there with one line
//   "<operation>: out of memory, the request is abandoned and the earlier result kept\n",
// the files it was writing are dropped (earlier ones stay), its working tables
// and buffers are released, the earlier output is put back, and 0 returned.
int RunFit(const char* operation, const std::function<bool()>& body);

// Called by the fits' loops once per triangle: ends the body (as an
// allocation failure) when the output geometry could not grow, so a fit does
// not go on computing what it cannot keep.
void StopIfOutputFailed();

}  // namespace orvex
