#include "fitting/PatchFitting.h"

#include <cstdlib>

// The re-fit from a client's A-patches is not built yet: it does no work and
// answers 0. HermiteSubdivide lives in HermiteSubdivision.cpp, FitBezierPatches
// in BezierPatch.cpp, FitAPatches in APatchFit.cpp, FitNurbPatches in
// NurbsFit.cpp.

// Nothing is fitted, but what it was given is its own and is released.
int ReadAPatchFit(int numTris, int*, int, float*, NurbPatchRecord** patches, BernPoly** table0,
                  BernPoly** table1, BernPoly** table2, BernPoly** table3, BernPoly** table4,
                  BernPoly** table5, BernPoly** table6, BernPoly** table7, int, int, int, int, int,
                  int, int, int, int, float, float, int, int, float, int, float, float, int, float,
                  int, int) {
    for (int i = 0; i < numTris; ++i) NurbPatchRecordFree(patches[i]);
    std::free(patches);
    BernPoly** tables[8] = {table0, table1, table2, table3, table4, table5, table6, table7};
    for (BernPoly** table : tables)
        for (int g = 0; g < 8; ++g) BernPolyFree(table[g]);
    return 0;
}
