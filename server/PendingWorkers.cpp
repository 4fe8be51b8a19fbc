/*
 * Link targets for the servant's worker calls: each body ignores its arguments and keeps nothing
 * between calls, except that ReadAPatchFit frees the records and polynomials passed to it.
 */
#include "PendingWorkers.h"

#include <cstdlib>

// Placeholders: no work, the empty result. See PendingWorkers.h.


int FitAPatches(int, int, int, int, int, int, int, int, int, float, float, int, int, float, int,
                float, float, int, float, int, int, int) {
    return 0;
}
int FitNurbPatches(int, int, int, int, int, int, int, int, int, float, float, int, int, float,
                   int, float, float, int, float, int, int) {
    return 0;
}
int HermiteSubdivide(int, int, int) { return 0; }
int FitBezierPatches(int, int, int, int, int) { return 0; }

// Nothing is fitted, but what it was given is its own and is released.
int ReadAPatchFit(int numTris, int*, int, float*, NurbPatchRecord** patches, BernPoly** table0,
                  BernPoly** table1, BernPoly** table2, BernPoly** table3, BernPoly** table4,
                  BernPoly** table5, BernPoly** table6, BernPoly** table7, int, int, int, int,
                  int, int, int, int, int, float, float, int, int, float, int, float, float, int,
                  float, int, int) {
    // The records go before the array that holds their pointers. With numTris 0 the loop does
    // nothing, yet the array is still freed, since BuildReadAPatchInput allocates at least one
    // slot.
    for (int i = 0; i < numTris; ++i) NurbPatchRecordFree(patches[i]);
    std::free(patches);
    // Gathers the eight parameters so that one nested loop reaches all 8 x 8 = 64 polynomials. The
    // entries are freed but not nulled, so the caller's tables hold dangling pointers afterwards
    // and must not go to ReleaseReadAPatchInput.
    BernPoly** tables[8] = {table0, table1, table2, table3, table4, table5, table6, table7};
    for (BernPoly** table : tables)
        for (int g = 0; g < 8; ++g) BernPolyFree(table[g]);
    return 0;
}

void buildVoronoiCells(int, float*) {}
// A null pointer, not an allocated empty mesh, so the caller receives nothing it would have to
// release.
MeshOutput* hexVoronoiStep(float, float) { return nullptr; }
MeshOutput* hexPartitionStep(int, int, float, float) { return nullptr; }
MeshOutput* hexSmoothingStep(int, float, int) { return nullptr; }
MeshOutput* hexSubdivisionStep(int, float, int) { return nullptr; }

void QuadLoadPoints(int, float*) {}
MeshOutput* quad_voronoi(float, float) { return nullptr; }
MeshOutput* quad_partition(int, int, float, float) { return nullptr; }
MeshOutput* quad_smoothing(int, float, int) { return nullptr; }
MeshOutput* quad_smoothing_mode0(int, float) { return nullptr; }
MeshOutput* quad_smoothing_mode1(int, float) { return nullptr; }
MeshOutput* quad_subdivision() { return nullptr; }
void write_quad_mesh() {}

int diffusionMesh(int, int*, int, float*) { return 0; }
MeshOutput* diffusionInitialize(float, int, int, int) { return nullptr; }
MeshOutput* diffusionDiscretize(int, int, float, int, int, float) { return nullptr; }
