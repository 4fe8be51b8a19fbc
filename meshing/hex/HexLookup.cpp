// The mesher's bookkeeping: vertices found or added by position, sub-faces
// found or added by their corners, hexahedra appended. Lookups go through
// hash indexes that return exactly what a scan in increasing number would:
// the lowest-numbered match.
#include "meshing/hex/HexLookup.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/HugePages.h"
#include "meshing/hex/HexPipeline.h"
#include "output/MeshOutput.h"

namespace orvex {

namespace {

// The mesher's large tables are read in scattered order: once a table has
// grown past a few megabytes its pages are asked to be huge (AdviseHugePages).
// Growth doubles, as push_back would, so only the memory's backing changes.
template <class T>
void reserveForOneMore(std::vector<T>& v) {
    if (v.size() < v.capacity()) return;
    v.reserve(std::max<size_t>(1, 2 * v.size()));
    AdviseHugePages(v.data(), v.capacity() * sizeof(T));
}

const double kTolerance = 1e-5;
// Grid step of the vertex index. A point's tolerance box (widened by a margin
// for the rounding of p +- reach) lies in one grid cell per axis unless it is
// that close to a cell border, so a lookup mostly probes a single cell.
const double kGridStep = 1e-3;
const double kCellsPerUnit = 1 / kGridStep;
const double kReach = 1.5e-5;
// Cell numbers are clamped (huge coordinates share the border cells; the
// clamp keeps the cell numbering monotonic, so no match is missed).
const double kCellLimit = 1 << 30;

// floor(v / kGridStep) clamped to +-kCellLimit (NaN: +kCellLimit). Inside
// the limits the truncation, one lower for a negative fraction, is the floor
// without a call into the math library. A product in place of the quotient:
// the rounding differs by far less than the margin kReach - kTolerance, and
// the cell numbering stays monotonic, so every lookup sees the same vertices.
int32_t gridCoord(double v) {
    const double q = v * kCellsPerUnit;
    if (!(q < kCellLimit)) return int32_t(kCellLimit);
    if (!(q > -kCellLimit)) return int32_t(-kCellLimit);
    const int32_t t = int32_t(q);
    return double(t) > q ? t - 1 : t;
}

uint32_t mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return uint32_t(h);
}

uint32_t gridHash(int32_t x, int32_t y, int32_t z) {
    return mix(uint64_t(uint32_t(x)) * 0x9E3779B97F4A7C15ull ^
               uint64_t(uint32_t(y)) * 0xC2B2AE3D27D4EB4Full ^
               uint64_t(uint32_t(z)) * 0x165667B19E3779F9ull);
}

using GridSlot = HexLookups::GridSlot;
using CellSubFaceIndex = HexLookups::CellSubFaceIndex;

bool samePoint(const float a[3], const float b[3]) {
    for (int k = 0; k < 3; ++k)
        if (!(std::fabs(double(a[k]) - double(b[k])) < kTolerance)) return false;
    return true;
}

void indexVertex(const HexMesher& m, HexLookups& l, int v) {
    const float* p = m.hexVertices[size_t(v)].coord;
    l.grid.add(v, gridCoord(p[0]), gridCoord(p[1]), gridCoord(p[2]));
}

// Brings the vertex index up to date, rebuilding it when it was dropped or
// the table shrank; a rebuild makes room for `room` vertices at once (at most
// one grid cell each).
void catchUpVertices(const HexMesher& m, HexLookups& l, size_t room) {
    if (l.indexedVertices < 0 || l.indexedVertices > m.numVertices()) {
        l.grid.clear();
        l.indexedVertices = 0;
        room = std::max(room, size_t(m.numVertices()));
        l.grid.reserve(room);
        l.grid.next.reserve(room + 1);
        AdviseHugePages(l.grid.next.data(), l.grid.next.capacity() * sizeof(int));
    }
    while (l.indexedVertices < m.numVertices()) indexVertex(m, l, ++l.indexedVertices);
}

int findVertex(HexPipeline& pipeline, const float p[3]) {
    const HexMesher& m = pipeline.mesher;
    HexLookups& l = pipeline.lookups;
    if (l.linear) {
        for (int v = 1; v <= m.numVertices(); ++v)
            if (samePoint(m.hexVertices[size_t(v)].coord, p)) return v;
        return 0;
    }
    catchUpVertices(m, l, 0);
    // Non-finite points match nothing (every comparison fails).
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(p[k])) return 0;
    int32_t lo[3], hi[3];
    for (int k = 0; k < 3; ++k) {
        lo[k] = gridCoord(double(p[k]) - kReach);
        hi[k] = gridCoord(double(p[k]) + kReach);
    }
    int best = 0;
    for (int32_t x = lo[0]; x <= hi[0]; ++x)
        for (int32_t y = lo[1]; y <= hi[1]; ++y)
            for (int32_t z = lo[2]; z <= hi[2]; ++z)
                for (int v = l.grid.headOf(x, y, z); v != 0; v = l.grid.next[size_t(v)])
                    if ((best == 0 || v < best) && samePoint(m.hexVertices[size_t(v)].coord, p))
                        best = v;
    return best;
}

// The stored quadrilateral s read cyclically from its first corner a:
// +1 same orientation as (a, b, c, d), -1 reversed, 0 no match.
int compareQuad(const SubFace& f, int a, int b, int c, int d) {
    int at = -1;
    for (int i = 0; i < 4 && at < 0; ++i)
        if (f.v[i] == a) at = i;
    if (at < 0) return 0;
    const int x2 = f.v[(at + 1) % 4], x3 = f.v[(at + 2) % 4], x4 = f.v[(at + 3) % 4];
    if (x2 == b && x3 == c && x4 == d) return 1;
    if (x2 == d && x3 == c && x4 == b) return -1;
    return 0;
}

uint32_t quadHash(const int* v) {
    // The corners sorted by a network of five exchanges: every lookup of a
    // sub-face hashes, and a general sort costs several times as much.
    int k[4] = {v[0], v[1], v[2], v[3]};
    auto order = [&k](int i, int j) {
        const int lo = std::min(k[i], k[j]), hi = std::max(k[i], k[j]);
        k[i] = lo;
        k[j] = hi;
    };
    order(0, 1);
    order(2, 3);
    order(0, 2);
    order(1, 3);
    order(1, 2);
    return mix((uint64_t(uint32_t(k[0])) << 32 | uint32_t(k[1])) * 0x9E3779B97F4A7C15ull ^
               (uint64_t(uint32_t(k[2])) << 32 | uint32_t(k[3])));
}

// Makes room for `entries` sub-faces in all, at most half full: the table is
// rehashed at most once here instead of at every doubling on the way.
void reserveSubFaces(CellSubFaceIndex& idx, size_t entries) {
    size_t size = std::max<size_t>(64, idx.slots.size());
    while (2 * entries > size) size *= 2;
    if (size == idx.slots.size()) return;
    std::vector<uint64_t> old(size, 0);
    old.swap(idx.slots);
    const size_t mask = idx.slots.size() - 1;
    for (uint64_t e : old) {
        if (e == 0) continue;
        size_t i = size_t(e >> 32) & mask;
        while (idx.slots[i] != 0) i = (i + 1) & mask;
        idx.slots[i] = e;
    }
}

// Adds sub-face s with corner hash h (quadHash of its corners).
void indexSubFace(CellSubFaceIndex& idx, uint32_t h, int s) {
    if (idx.slots.empty() || 2 * (idx.used + 1) > idx.slots.size())
        reserveSubFaces(idx, std::max<size_t>(idx.used + 1, idx.slots.size()));
    const size_t mask = idx.slots.size() - 1;
    size_t i = h & mask;
    while (idx.slots[i] != 0) i = (i + 1) & mask;
    idx.slots[i] = uint64_t(h) << 32 | uint32_t(s);
    ++idx.used;
}

// Indexes the cell's sub-faces that are not yet in its table (all of them
// when the table holds more than the cell: it was rewritten meanwhile).
void catchUp(CellSubFaceIndex& idx, const HexCell& hc) {
    if (idx.indexed > hc.numSubFaces - 1) idx = CellSubFaceIndex();
    if (idx.indexed < hc.numSubFaces - 1) reserveSubFaces(idx, size_t(hc.numSubFaces - 1));
    while (idx.indexed < hc.numSubFaces - 1) {
        ++idx.indexed;
        indexSubFace(idx, quadHash(hc.subFaces[size_t(idx.indexed)].v), idx.indexed);
    }
}

}  // namespace

size_t HexLookups::VertexGrid::find(int32_t x, int32_t y, int32_t z) const {
    const size_t mask = slots.size() - 1;
    size_t i = gridHash(x, y, z) & mask;
    while (slots[i].head != 0 && !(slots[i].x == x && slots[i].y == y && slots[i].z == z))
        i = (i + 1) & mask;
    return i;
}

int HexLookups::VertexGrid::headOf(int32_t x, int32_t y, int32_t z) const {
    return slots.empty() ? 0 : slots[find(x, y, z)].head;
}

void HexLookups::VertexGrid::clear() {
    slots.clear();
    next.clear();
    used = 0;
}

void HexLookups::VertexGrid::reserve(size_t cells) {
    size_t size = std::max<size_t>(64, slots.size());
    while (2 * cells > size) size *= 2;
    if (size != slots.size()) rehash(size);
}

void HexLookups::VertexGrid::rehash(size_t size) {
    // Advised before the first write: a page touched first stays small.
    std::vector<GridSlot> old;
    old.reserve(size);
    AdviseHugePages(old.data(), old.capacity() * sizeof(GridSlot));
    old.assign(old.capacity(), GridSlot{0, 0, 0, 0});
    old.swap(slots);
    for (const GridSlot& g : old)
        if (g.head != 0) slots[find(g.x, g.y, g.z)] = g;
}

void HexLookups::VertexGrid::add(int v, int32_t x, int32_t y, int32_t z) {
    if (slots.empty() || 2 * (used + 1) > slots.size())
        rehash(std::max<size_t>(64, 2 * slots.size()));
    if (next.size() <= size_t(v)) {
        if (next.capacity() <= size_t(v)) {
            next.reserve(std::max<size_t>(size_t(v) + 1, 2 * next.size()));
            AdviseHugePages(next.data(), next.capacity() * sizeof(int));
        }
        if (next.size() == size_t(v))
            next.push_back(0);
        else
            next.resize(size_t(v) + 1, 0);
    }
    GridSlot& g = slots[find(x, y, z)];
    if (g.head == 0) {
        g = GridSlot{x, y, z, 0};
        ++used;
    }
    next[size_t(v)] = g.head;
    g.head = v;
}

void SetLinearHexLookups(HexPipeline& pipeline, bool linear) {
    pipeline.lookups.linear = linear;
    InvalidateHexLookups(pipeline);
}

void InvalidateHexLookups(HexPipeline& pipeline) {
    HexLookups& l = pipeline.lookups;
    l.grid.clear();
    l.indexedVertices = -1;
    l.cells.clear();
    l.cells.shrink_to_fit();
}

void ReserveVertexLookup(HexPipeline& pipeline, size_t vertices) {
    HexLookups& l = pipeline.lookups;
    if (l.linear) return;
    catchUpVertices(pipeline.mesher, l, vertices);
    l.grid.reserve(vertices);
    if (l.grid.next.capacity() < vertices + 1) {
        l.grid.next.reserve(vertices + 1);
        AdviseHugePages(l.grid.next.data(), l.grid.next.capacity() * sizeof(int));
    }
}

void ReserveSubFaceLookup(HexPipeline& pipeline, int cell, size_t subFaces) {
    HexLookups& l = pipeline.lookups;
    if (l.linear || cell < 0) return;
    if (l.cells.size() <= size_t(cell)) l.cells.resize(size_t(cell) + 1);
    CellSubFaceIndex& idx = l.cells[size_t(cell)];
    reserveSubFaces(idx, subFaces);
    catchUp(idx, pipeline.mesher.hexCells[size_t(cell)]);
}

void InvalidateSubFaceLookup(HexPipeline& pipeline, int cell) {
    HexLookups& l = pipeline.lookups;
    if (cell >= 0 && size_t(cell) < l.cells.size()) l.cells[size_t(cell)] = CellSubFaceIndex();
}

int FindOrAddVertex(HexPipeline& pipeline, const float p[3], int boundary, int cell) {
    HexMesher& m = pipeline.mesher;
    const int found = findVertex(pipeline, p);
    if (found != 0) {
        HexVertex& v = m.hexVertices[size_t(found)];
        v.boundary = (v.boundary != 0 || boundary != 0) ? 1 : 0;
        if (std::find(v.cells.begin(), v.cells.end(), cell) == v.cells.end())
            v.cells.push_back(cell);
        return found;
    }
    if (m.numVertices() + 1 >= m.vertexCapacity) {
        std::printf("trying to reallocate from %d verts\n", m.numVertices());
        m.vertexCapacity += 90000;
        std::printf("all init done\n");
        std::printf("re-alloced memory\n");
    }
    if (m.hexVertices.empty()) m.hexVertices.assign(1, HexVertex());
    reserveForOneMore(m.hexVertices);
    // Made in place: its cell list is allocated once, not copied.
    HexVertex& v = m.hexVertices.emplace_back();
    for (int k = 0; k < 3; ++k) v.coord[k] = p[k];
    v.boundary = boundary;
    v.cells.assign(1, cell);
    const int number = m.numVertices();
    HexLookups& l = pipeline.lookups;
    if (!l.linear && l.indexedVertices == number - 1) {
        indexVertex(m, l, number);
        l.indexedVertices = number;
    }
    return number;
}

int FindSubFaceFrom(HexPipeline& pipeline, int cell, int a, int b, int c, int d, int vfn,
                    bool alwaysSecondFace) {
    if (vfn == 0) std::printf("vfn=0\n");
    HexCell& hc = pipeline.mesher.hexCells[size_t(cell)];
    if (hc.subFaces.size() < size_t(hc.numSubFaces)) hc.subFaces.resize(size_t(hc.numSubFaces));
    if (hc.subFaceVfn.size() < size_t(hc.numSubFaces)) hc.subFaceVfn.resize(size_t(hc.numSubFaces));
    if (hc.subFaceOtherVfn.size() < size_t(hc.numSubFaces))
        hc.subFaceOtherVfn.resize(size_t(hc.numSubFaces));
    auto found = [&](int s, int sign) {
        if (alwaysSecondFace || hc.subFaceVfn[size_t(s)] != vfn)
            hc.subFaceOtherVfn[size_t(s)] = vfn;
        return sign * s;
    };
    HexLookups& l = pipeline.lookups;
    uint32_t h = 0;
    if (l.linear) {
        for (int s = 1; s < hc.numSubFaces; ++s) {
            const int sign = compareQuad(hc.subFaces[size_t(s)], a, b, c, d);
            if (sign != 0) return found(s, sign);
        }
    } else {
        if (l.cells.size() <= size_t(cell)) l.cells.resize(size_t(cell) + 1);
        CellSubFaceIndex& idx = l.cells[size_t(cell)];
        catchUp(idx, hc);
        // A match holds the same four corner numbers, hence the same hash: only
        // the probe run of that hash needs the full comparison.
        const int q[4] = {a, b, c, d};
        h = quadHash(q);
        int best = 0, bestSign = 0;
        if (!idx.slots.empty()) {
            const size_t mask = idx.slots.size() - 1;
            for (size_t i = h & mask; idx.slots[i] != 0; i = (i + 1) & mask) {
                if (uint32_t(idx.slots[i] >> 32) != h) continue;
                const int s = int(uint32_t(idx.slots[i]));
                if (best != 0 && s > best) continue;
                const int sign = compareQuad(hc.subFaces[size_t(s)], a, b, c, d);
                if (sign != 0) {
                    best = s;
                    bestSign = sign;
                }
            }
        }
        if (best != 0) return found(best, bestSign);
    }
    const int s = hc.numSubFaces;
    SubFace f;
    f.count = 4;
    f.v[0] = a;
    f.v[1] = b;
    f.v[2] = c;
    f.v[3] = d;
    hc.subFaces.resize(size_t(s));
    hc.subFaceVfn.resize(size_t(s));
    hc.subFaceOtherVfn.resize(size_t(s));
    hc.subFaces.push_back(f);
    hc.subFaceVfn.push_back(vfn);
    hc.subFaceOtherVfn.push_back(0);
    hc.numSubFaces = s + 1;
    if (!l.linear && size_t(cell) < l.cells.size() && l.cells[size_t(cell)].indexed == s - 1) {
        CellSubFaceIndex& idx = l.cells[size_t(cell)];
        indexSubFace(idx, h, s);
        idx.indexed = s;
    }
    return s;
}

int FindSubFace(HexPipeline& pipeline, int cell, int a, int b, int c, int d, int vfn) {
    return FindSubFaceFrom(pipeline, cell, a, b, c, d, vfn, false);
}

void AddHex(HexPipeline& pipeline, int cell, int f1, int f2, int f3, int f4, int f5, int f6) {
    HexMesher& m = pipeline.mesher;
    if (m.numHexes() >= m.hexCapacity) {
        if (m.numHexes() == 0) {
            m.hexCapacity = 50000;
            m.hexahedra.clear();
        } else {
            std::printf("trying to reallocate from %d hexes\n", m.numHexes());
            m.hexCapacity += 50000;
        }
    }
    Hexahedron h;
    h.cell = cell;
    const int f[6] = {f1, f2, f3, f4, f5, f6};
    std::copy(f, f + 6, h.faces);
    reserveForOneMore(m.hexahedra);
    m.hexahedra.push_back(h);
}

}  // namespace orvex
