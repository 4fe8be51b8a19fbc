#pragma once
// The hexahedral pipeline's mesher state (HexPipeline.h holds it): one
// HexCell per power cell of the loaded particles, the shared table of
// HexVertex records, each cell's quadrilateral sub-faces and the list of
// hexahedra. The load (CopyCellsToMesher) fills cells and vertices from the
// cell store; the Voronoi step edits faces,
// weights and vertices; the partition, smoothing and subdivision steps add
// sub-faces, vertices and hexahedra.
//
// Numbering: cells 1..numCells(), faces of a cell 1..numFaces(), vertices
// 1..numVertices(), sub-faces 1..numSubFaces-1; slot 0 of each table is never
// referenced (hexVertices[0] holds the origin). Hexahedra are numbered from 0.
// Every table grows on demand; there is no capacity limit.
//
// Owners: CopyCellsToMesher sets everything; ReduceShortEdges changes weight, faces, vertex
// coordinates and vertex cell lists; the later steps own sub-faces,
// hexahedra, inner, outer and ratio.

#include <vector>

namespace orvex {

// A quadrilateral sub-face: count 4, or -1 for one that subdivision has
// replaced and not yet removed; v its vertex numbers in cyclic order.
struct SubFace {
    int count = 0;
    int v[4] = {0, 0, 0, 0};
};

struct HexCell {
    float site[3] = {0, 0, 0};  // the particle centre
    float weight = 0;           // as loaded; the Voronoi step scales it
    float sphereRadius = 0;     // the sphere the last partition cut the cell at
    // faces[j] (j = 1..numFaces()) holds the vertex numbers of face j in
    // cyclic order, so its size is the vertex count; faces[0] stays empty.
    std::vector<std::vector<int>> faces;
    int numSubFaces = 1;               // the next free sub-face number
    std::vector<SubFace> subFaces;     // index = sub-face number; [0] unused
    std::vector<int> subFaceVfn;       // Voronoi face that first produced the sub-face
    std::vector<int> subFaceOtherVfn;  // second face number (per-cell mesh files only)

    int numFaces() const { return faces.empty() ? 0 : int(faces.size()) - 1; }
};

struct HexVertex {
    float coord[3] = {0, 0, 0};
    std::vector<int> cells;  // cells whose faces or sub-faces use it, in order of addition
    int boundary = 0;        // 1: smoothing never moves it

    int cellCount() const { return int(cells.size()); }
};

struct Hexahedron {
    int cell = 0;                       // -1: replaced by subdivision, not yet removed
    int faces[6] = {0, 0, 0, 0, 0, 0};  // +s / -s: sub-face s of the cell, stored / reversed order
};

struct HexMesher {
    std::vector<HexCell> hexCells;       // [0] unused
    std::vector<HexVertex> hexVertices;  // [0] the origin placeholder
    int vertexCapacity = 0;              // slots the vertex table is said to hold (growth messages)
    float boxMin[3] = {0, 0, 0};
    float boxMax[3] = {0, 0, 0};
    std::vector<Hexahedron> hexahedra;  // numHexes() = size
    int hexCapacity = 0;
    int inner = 0, outer = 0;
    float ratio = 0;
    // How far the pipeline has come since the last load: each step needs the
    // one before it.
    enum Stage { Loaded = 0, Reduced = 1, Partitioned = 2 };
    int stage = Loaded;

    int numCells() const { return hexCells.empty() ? 0 : int(hexCells.size()) - 1; }
    int numVertices() const { return hexVertices.empty() ? 0 : int(hexVertices.size()) - 1; }
    int numHexes() const { return int(hexahedra.size()); }
    // Forgets everything: no cells, no vertices, no hexahedra.
    void clear();
};

}  // namespace orvex
