#pragma once

namespace orvex {
// The NURBS fit (FitNurbPatches, declared in PatchFitting.h).
//
// MeshState 0, 1, 2 refuse with "Data has not been loaded, exit.\n",
// "Normals have not been computed, exit.\n", "Decimation is not done,
// exit.\n" and 0; then FitParameterIntake (FittingState.h) with its refusals,
// and a blending power outside -64 .. 64 ("power %d is outside -64 .. 64,
// exit\n", 0), and a fit estimated past the request budget (FitRun.h). On
// the decimated triangles, replacing the output geometry when it completes: per triangle a
// NurbPatchRecord; a triangle whose corner normals all make a cosine above 0.707 with its face
// normal gets its patch (NurbsPatch.h) and six corrected corner control
// points, the others print "The number %d triangle is bad\n", are drawn flat
// with their corner normals and marked good 0. Then the G1 conversion
// (NurbsConversion.h) draws the patches. With the saveMesh flag (iges): the
// A-patch file "myp.patch" (below), "tensor.igs" and "tensorp.igs", "tmp2"
// (only its count 0) and "tmp3.glx"; "myp.patch" that cannot be created
// prints "\nCould not open the file myp.patch for writing!\n" and clears iges
// for the rest of the fit. Always "tmp.patches" (its count line only) and,
// with fitError, the two error-point files (no points). Returns 1.
//
// "myp.patch": "%d %d\n" (origin_vertex, current_tri); "%f %f %f\n" per
// uploaded vertex; per decimated triangle "%d %d %d " (corners), then "1 ",
// the six control points bn10 .. b01n ("%f %f %f " each) and the polynomial
// (WriteBernPoly), or "0\n"; 64 polynomial lines, entry d of tables 0 .. 7
// for d = 0 .. 7; the parameter line "%d" x 9, "%f %f", "%d %d", "%f", "%d",
// "%f %f", "%d", "%f", "%d %d" (piecewise, boundCurve, drawNormal, isoPhote,
// fitError, 1, vertexColor, resolution, power, the two iso-curve values,
// NUMBERISO, 0, projectRadius, coloring, the two iso-surface values,
// numOfIsoSurf, inFittingErr, inFittingDegree as received, NURBDEGREE).

// The A-patch file of the NURBS fit, in the server's working directory.
extern const char* const kAPatchFileName;  // "myp.patch"

}  // namespace orvex
