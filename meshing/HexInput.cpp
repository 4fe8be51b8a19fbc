// Copy of the cell store into the hexahedral mesher.
#include <cstdio>

#include "meshing/GrObject.h"
#include "meshing/HexMesher.h"
#include "meshing/HexPipeline.h"

void loaddata() {
    BeginGrObject();
    HexMesher& m = hexMesher();
    m.clear();
    const CellStore* store = currentCellStore();
    const int numCells = store ? store->getNumCells() : 0;
    std::printf("numcells in loaddata =%d\n", numCells);
    // Cells, faces and vertices are numbered from 1 as in the store, so each table gets one extra
    // entry and slot 0 stays a placeholder.
    m.hexCells.assign(size_t(numCells) + 1, HexCell());
    for (int i = 1; i <= numCells; ++i) {
        HexCell& c = m.hexCells[size_t(i)];
        for (int j = 0; j < 3; ++j) c.site[j] = store->getCellSite(i, j);
        c.weight = store->getCellWeight(i);
        const int nf = store->getNumFaces(i);
        c.faces.assign(size_t(nf) + 1, std::vector<int>());
        for (int j = 1; j <= nf; ++j) {
            // Entry 0 of a face is its corner count n and entries 1 to n are vertex numbers; the
            // copy shifts them to positions 0 to n - 1.
            const int n = store->getFaceEntry(i, j, 0);
            std::vector<int>& face = c.faces[size_t(j)];
            face.resize(size_t(n));
            for (int k = 1; k <= n; ++k) face[size_t(k) - 1] = store->getFaceEntry(i, j, k);
        }
        // The count is one past the last sub-face number, so 1 means none; slot 0 stays unused
        // because references carry their orientation as a sign.
        c.numSubFaces = 1;
        c.subFaces.assign(1, SubFace());
        c.subFaceVfn.assign(1, 0);
        c.subFaceOtherVfn.assign(1, 0);
    }
    // The box starts inverted, so the first vertex with coordinates within these bounds sets both
    // ends.
    for (int k = 0; k < 3; ++k) {
        m.boxMin[k] = 100000.0f;
        m.boxMax[k] = -100000.0f;
    }
    const int numVertices = store ? store->getNumVertices() : 0;
    m.vertexCapacity = numVertices + 50001;
    m.hexVertices.assign(size_t(numVertices) + 1, HexVertex());
    for (int i = 1; i <= numVertices; ++i) {
        HexVertex& v = m.hexVertices[size_t(i)];
        for (int k = 0; k < 3; ++k) {
            v.coord[k] = store->getVertexCoord(i, k);
            if (v.coord[k] > m.boxMax[k]) m.boxMax[k] = v.coord[k];
            if (v.coord[k] < m.boxMin[k]) m.boxMin[k] = v.coord[k];
        }
        const int count = store->getVertexCellEntry(i, 0);
        v.cells.resize(size_t(count));
        for (int e = 1; e <= count; ++e) v.cells[size_t(e) - 1] = store->getVertexCellEntry(i, e);
        v.boundary = 0;
    }
    // This needs a second pass because the extremes are known only after the last vertex. Exact
    // equality works since they are copies of these same coordinates.
    for (int i = 1; i <= numVertices; ++i) {
        HexVertex& v = m.hexVertices[size_t(i)];
        for (int k = 0; k < 3; ++k)
            if (v.coord[k] == m.boxMax[k] || v.coord[k] == m.boxMin[k]) v.boundary = 1;
    }
    EndGrObject();
}
