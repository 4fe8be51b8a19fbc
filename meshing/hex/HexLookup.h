#pragma once
// Bookkeeping of the mesher state (HexMesher.h): vertices found or added by
// position, sub-faces by their corners, hexahedra appended.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvex {

struct HexPipeline;

// The lookups' hash indexes of vertices and sub-faces, owned by the pipeline;
// they return exactly what a scan in increasing number would.
struct HexLookups {
    // Open addressing with linear probing over a power-of-two table, kept at
    // most half full.
    struct GridSlot {
        int32_t x, y, z;
        int head;  // the last vertex added to the cell; 0: empty slot
    };
    struct VertexGrid {
        std::vector<GridSlot> slots;
        std::vector<int> next;  // per vertex: the vertex added to its cell before it (0: none)
        size_t used = 0;

        // The slot of cell (x, y, z), or of the empty slot where it would go.
        size_t find(int32_t x, int32_t y, int32_t z) const;
        int headOf(int32_t x, int32_t y, int32_t z) const;
        void clear();
        void add(int v, int32_t x, int32_t y, int32_t z);
        // Room for `cells` occupied slots without a rehash.
        void reserve(size_t cells);
        void rehash(size_t size);
    };
    // Per cell: its sub-faces by a hash of their sorted corners; each slot
    // holds (hash << 32) | sub-face number, 0 when empty. Sub-faces with equal
    // corner sets share a hash and sit in one probe run.
    struct CellSubFaceIndex {
        std::vector<uint64_t> slots;
        size_t used = 0;
        int indexed = 0;  // sub-faces 1..indexed are in the table
    };

    bool linear = false;
    VertexGrid grid;
    int indexedVertices = -1;  // -1: rebuild before the next lookup
    std::vector<CellSubFaceIndex> cells;
};

// Number of the lowest-numbered vertex within 1e-5 of p in every coordinate
// (its boundary flag or-ed with `boundary`, `cell` added to its cells), or of
// a new vertex at p. Prints the growth lines of the vertex table.
int FindOrAddVertex(HexPipeline& pipeline, const float p[3], int boundary, int cell);
// +s when sub-face s of the cell is (a, b, c, d) in this cyclic order, -s when
// reversed (lowest such s); else a new sub-face (a, b, c, d) with face number
// vfn, returned as +s. A found sub-face gets vfn as its second face number
// when its own differs (always, with alwaysSecondFace).
int FindSubFace(HexPipeline& pipeline, int cell, int a, int b, int c, int d, int vfn);
int FindSubFaceFrom(HexPipeline& pipeline, int cell, int a, int b, int c, int d, int vfn,
                    bool alwaysSecondFace);
// Appends a hexahedron of the cell bounded by six signed sub-face references.
void AddHex(HexPipeline& pipeline, int cell, int f1, int f2, int f3, int f4, int f5, int f6);
// The lookups keep hash indexes of vertices and sub-faces. Whoever moves
// vertices or rewrites sub-faces other than through the calls above drops
// them; the next lookup rebuilds them.
void InvalidateHexLookups(HexPipeline& pipeline);
void InvalidateSubFaceLookup(HexPipeline& pipeline, int cell);
// Sizes the vertex index once for `vertices` vertices in all.
void ReserveVertexLookup(HexPipeline& pipeline, size_t vertices);
// Sizes the cell's sub-face index once for `subFaces` sub-faces in all (a step
// that knows how many it will make asks before making them).
void ReserveSubFaceLookup(HexPipeline& pipeline, int cell, size_t subFaces);
// Plain scans in increasing number instead of the indexes (the reference the
// indexes are tested against).
void SetLinearHexLookups(HexPipeline& pipeline, bool linear);

}  // namespace orvex
