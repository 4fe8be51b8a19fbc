#pragma once
// CellStore: the clipped power cells of one particle load. For every cell its
// site, its faces as lists of vertex numbers in boundary order (counter-
// clockwise seen from outside) and the planes of its faces; one shared table
// of cell vertices in which every geometric corner is stored once and knows
// the cells that use it, in the order the cells were added.
//
// Numbering follows the hexahedral mesher's convention: cells, faces and
// vertices are numbered from 1; a face's entry 0 is its vertex count and
// entries 1..n its vertex numbers, a vertex's cell-list entry 0 the count.
// Two corners are the same vertex when each of their coordinates differs by
// less than 1e-8; the lowest-numbered such vertex is the one found. Every
// table grows on demand (no fixed limit on cells, faces, corners or cells per
// vertex). The accessors do not check their indices.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "meshing/hex/TemporaryCell.h"
#include "zy/zycg/zypowerdiagram/ZyPowerDiagram.h"
#include "zy/zygeometry/ZyWPoint.h"

namespace orvex {

class CellStore {
public:
    typedef ZyPowerDiagram<ZyWPoint3d> Diagram;

    CellStore();

    // Fills the store with every cell of the diagram, in increasing site
    // order, each clipped to the box [min, max] by the radical planes of its
    // neighbours. Throws ClipError (store contents then undefined) when the
    // clipping of a cell fails a consistency check: the first failing cell's.
    //
    // The cells are clipped by up to `workers` threads (0: one per usable processor,
    // at most 8), the calling thread among them, in chunks of consecutive
    // sites (`cellsPerChunk`, 0: chosen from the number of sites) that the
    // calling thread numbers into the store in site order; the store is
    // exactly that of clipping one cell after another. A thread that cannot
    // be started leaves its chunks to the others. At most a bounded number of
    // chunks (two per worker) wait to be numbered at any time. Reads the
    // diagram only; its lazily computed tables are brought up to date first,
    // on the calling thread.
    void extractPowerCells(const Diagram& diagram, const ZyWPoint3d& min, const ZyWPoint3d& max,
                           int workers = 0, int cellsPerChunk = 0);

    // Copies the clipped polyhedron into the next cell record.
    void AddCell(const ZyWPoint3d& site, const TemporaryCell& cell);
    // Number of the stored vertex equal to the point, or of a newly stored
    // one; records cell c at it.
    int addVertex(const double p[3], int c);
    // Lowest-numbered stored vertex within 1e-8 per coordinate, 0 when none.
    int findVertex(const double p[3]) const;

    int getNumCells() const { return int(cells_.size()) - 1; }
    int getNumVertices() const { return int(vertices_.size()) - 1; }
    float getCellSite(int i, int j) const { return float(cells_[size_t(i)].site[j]); }
    float getCellWeight(int i) const { return float(cells_[size_t(i)].site.weight()); }
    int getNumFaces(int i) const { return cells_[size_t(i)].numFaces; }
    int getFaceEntry(int i, int j, int k) const { return entries_[faceOffset(i, j) + size_t(k)]; }
    const HyperPlane<3>& getFacePlane(int i, int j) const {
        return planes_[cells_[size_t(i)].firstFace + size_t(j) - 1];
    }
    float getVertexCoord(int i, int j) const { return float(vertices_[size_t(i)].p[j]); }
    double getVertexCoordExact(int i, int j) const { return vertices_[size_t(i)].p[j]; }
    // Writes vertex i's cells in order to out[0 .. count - 1].
    void getVertexCells(int i, int* out) const {
        for (int link = vertices_[size_t(i)].firstLink; link >= 0; link = links_[size_t(link)].next)
            *out++ = links_[size_t(link)].cell;
    }
    int getVertexCellEntry(int i, int k) const {
        const VertexRec& v = vertices_[size_t(i)];
        if (k == 0) return v.numCells;
        int link = v.firstLink;
        for (int e = 1; e < k; ++e) link = links_[size_t(link)].next;
        return links_[size_t(link)].cell;
    }

private:
    struct GridKey {
        int64_t x, y, z;
        bool operator==(const GridKey& o) const { return x == o.x && y == o.y && z == o.z; }
    };
    // A corner's grid cell and its hash, worked out where it was clipped; bit
    // 2k (2k + 1) of `spill` says that the tolerance box about the corner
    // reaches into the grid cell below (above) along axis k.
    struct CornerKey {
        GridKey key;
        uint64_t hash;
        unsigned spill;
    };

    // Consecutive cells as clipped, before their corners are numbered: per
    // cell its site and the ends of its corners and faces, per corner its
    // grid key, per face the end of its corner list (corners numbered within
    // the cell) and its plane.
    struct ClippedCells {
        std::vector<ZyWPoint3d> sites;
        std::vector<size_t> pointEnd;
        std::vector<size_t> faceEnd;
        std::vector<TemporaryCell::Point> points;
        std::vector<CornerKey> keys;
        std::vector<size_t> cornerEnd;
        std::vector<int> corners;
        std::vector<HyperPlane<3>> planes;
        std::exception_ptr failure;  // of the cell after the last one here

        void clear();
        void add(const ZyWPoint3d& site, const TemporaryCell& cell, double gridStep);
    };

    // Numbers the clipped cells into the store, in their order.
    void appendCells(const ClippedCells& cells);

    struct CellRec {
        ZyWPoint3d site;
        int numFaces = 0;
        size_t firstFace = 0;  // index of its face 1 in faceOffsets_ and planes_
    };
    // A vertex's cells form a chain in links_, in order of addition.
    struct VertexRec {
        double p[3];
        int numCells = 0;
        int firstLink = -1;
        int lastLink = -1;
        int highestCell = INT_MIN;  // of the cells listed
    };
    struct CellLink {
        int cell;
        int next;
    };
    // An occupied slot's tag is the high half of its key's hash, which spares
    // most probes a look at the key.
    struct GridSlot {
        int head = 0;
        uint32_t tag = 0;
    };

    size_t faceOffset(int i, int j) const {
        return faceOffsets_[cells_[size_t(i)].firstFace + size_t(j) - 1];
    }
    static int64_t gridCoord(double v, double step);
    static uint64_t hashOf(const GridKey& k);
    static CornerKey cornerKey(const double p[3], double step);
    // The key's slot, or the empty slot where it belongs.
    size_t gridSlot(const GridKey& k, uint64_t hash) const;
    void growGrid(size_t atLeast);
    GridKey keyOf(int v) const;
    int findKeyed(const double p[3], const CornerKey& k) const;
    int addKeyed(const double p[3], const CornerKey& k, int c);

    std::vector<CellRec> cells_;         // record 0 unused
    std::vector<size_t> faceOffsets_;    // per face of every cell: start in entries_
    std::vector<int> entries_;           // per face: count, then vertex numbers
    std::vector<HyperPlane<3>> planes_;  // per face of every cell
    std::vector<VertexRec> vertices_;    // record 0 unused
    std::vector<CellLink> links_;
    // Spatial hash of the vertices (open addressing, power-of-two size): per
    // occupied grid cell the first vertex in it (0: empty slot; the cell is
    // that vertex's), the others chained by nextInCell_ in increasing number.
    double gridStep_ = 1e-6;
    std::vector<GridSlot> grid_;
    size_t gridUsed_ = 0;
    std::vector<int> nextInCell_;
    std::vector<int> localIds_;  // clipped-polyhedron vertex -> store vertex, per cell
    ClippedCells single_;        // AddCell's one cell
};

}  // namespace orvex
