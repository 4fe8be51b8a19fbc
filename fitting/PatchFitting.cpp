#include "fitting/PatchFitting.h"

// Each entry point lives with its driver: HermiteSubdivide in
// HermiteSubdivision.cpp, FitBezierPatches in BezierPatch.cpp, FitAPatches in
// APatchFit.cpp, FitNurbPatches in NurbsFit.cpp, ReadAPatchFit in
// APatchRefit.cpp.
