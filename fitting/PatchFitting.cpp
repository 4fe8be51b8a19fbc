#include "fitting/PatchFitting.h"

namespace orvex {

// Each entry point lives with its driver: HermiteSubdivide in
// HermiteSubdivision.cpp, FitBezierPatches in BezierPatch.cpp, FitAPatches in
// APatchFit.cpp, FitNurbPatches in NurbsFit.cpp, ReadAPatchFit in
// APatchRefit.cpp.

}  // namespace orvex
