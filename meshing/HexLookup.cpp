// The mesher's bookkeeping: vertices found or added by position, sub-faces
// found or added by their corners, hexahedra appended. Lookups go through
// hash indexes that return exactly what a scan in increasing number would:
// the lowest-numbered match.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "meshing/HexMesher.h"
#include "meshing/HexPipeline.h"

namespace {

const double kTolerance = 1e-5;
// Grid step of the vertex index: twice the tolerance, so that two points
// closer than the tolerance lie in the same or in adjacent grid cells even
// after rounding of the division.
const double kGridStep = 2e-5;

struct Key3 {
    int64_t x, y, z;
    bool operator==(const Key3& o) const { return x == o.x && y == o.y && z == o.z; }
};
struct Key3Hash {
    // Converting to unsigned first gives negative grid coordinates a defined wrap-around. A
    // collision costs only time, since operator== decides whether two keys match.
    size_t operator()(const Key3& k) const {
        uint64_t h = uint64_t(k.x) * 0x9E3779B97F4A7C15ull;
        h ^= uint64_t(k.y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
        h ^= uint64_t(k.z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
        return size_t(h ^ (h >> 29));
    }
};
typedef std::array<int, 4> Key4;
struct Key4Hash {
    size_t operator()(const Key4& k) const {
        uint64_t h = 1469598103934665603ull;
        for (int v : k) h = (h ^ uint64_t(uint32_t(v))) * 1099511628211ull;
        return size_t(h ^ (h >> 31));
    }
};

struct CellSubFaceIndex {
    // Sorted corner numbers -> sub-face numbers in increasing order.
    std::unordered_map<Key4, std::vector<int>, Key4Hash> byCorners;
    int indexed = 0;  // sub-faces 1..indexed are in the map
};

// The indexes are filled lazily: a lookup first adds whatever was appended since the last one, so
// the counters of indexed entries must match what the maps hold.
struct Lookups {
    bool linear = false;
    std::unordered_map<Key3, std::vector<int>, Key3Hash> grid;
    int indexedVertices = -1;  // -1: rebuild before the next lookup
    std::vector<CellSubFaceIndex> cells;
};

// One instance serves all calls and has no lock, so lookups and additions must not overlap between
// threads.
Lookups& lookups() {
    static Lookups l;
    return l;
}

// Floor, unlike truncation, keeps the cells around zero equally wide: -0.00001 gives -0.5 and
// lands in cell -1, not in cell 0 together with 0.00001.
int64_t gridCoord(float v) { return int64_t(std::floor(double(v) / kGridStep)); }
Key3 gridKey(const float p[3]) { return Key3{gridCoord(p[0]), gridCoord(p[1]), gridCoord(p[2])}; }

// The tolerance holds per axis, not for the distance: points 0.000009 apart on all three axes
// match although they are about 0.0000156 apart. The negated comparison makes a NaN difference a
// mismatch.
bool samePoint(const float a[3], const float b[3]) {
    for (int k = 0; k < 3; ++k)
        if (!(std::fabs(double(a[k]) - double(b[k])) < kTolerance)) return false;
    return true;
}

// Vertices must be added in increasing number, because findVertex stops early in a bucket on the
// assumption that its list ascends.
void indexVertex(Lookups& l, int v) {
    l.grid[gridKey(hexMesher().hexVertices[size_t(v)].coord)].push_back(v);
}

int findVertex(const float p[3]) {
    HexMesher& m = hexMesher();
    Lookups& l = lookups();
    if (l.linear) {
        for (int v = 1; v <= m.numVertices(); ++v)
            if (samePoint(m.hexVertices[size_t(v)].coord, p)) return v;
        return 0;
    }
    // An index that counts more vertices than the table holds describes an earlier table, so it is
    // emptied and refilled from vertex 1.
    if (l.indexedVertices < 0 || l.indexedVertices > m.numVertices()) {
        l.grid.clear();
        l.indexedVertices = 0;
    }
    while (l.indexedVertices < m.numVertices()) indexVertex(l, ++l.indexedVertices);
    // Non-finite points match nothing (every comparison fails).
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(p[k])) return 0;
    const Key3 c = gridKey(p);
    int best = 0;
    // A match does not end the search over the 27 grid cells, since a neighbouring one may hold a
    // lower number. With best = 12, a bucket listing 5 and 20 still has 5 tested, and a mismatch
    // there stops it at 20.
    for (int64_t dx = -1; dx <= 1; ++dx)
        for (int64_t dy = -1; dy <= 1; ++dy)
            for (int64_t dz = -1; dz <= 1; ++dz) {
                auto it = l.grid.find(Key3{c.x + dx, c.y + dy, c.z + dz});
                if (it == l.grid.end()) continue;
                for (int v : it->second) {
                    if (best != 0 && v >= best) break;
                    if (samePoint(m.hexVertices[size_t(v)].coord, p)) {
                        best = v;
                        break;
                    }
                }
            }
    return best;
}

// The stored quadrilateral s read cyclically from its first corner a:
// +1 same orientation as (a, b, c, d), -1 reversed, 0 no match.
int compareQuad(const SubFace& f, int a, int b, int c, int d) {
    int at = -1;
    for (int i = 0; i < 4 && at < 0; ++i)
        if (f.v[i] == a) at = i;
    if (at < 0) return 0;
    // With (7, 8, 9, 10) stored, the query (9, 10, 7, 8) starts at position 2 and reads on as 10,
    // 7, 8, giving +1; the query (9, 8, 7, 10) meets the same corners backwards and gives -1.
    const int x2 = f.v[(at + 1) % 4], x3 = f.v[(at + 2) % 4], x4 = f.v[(at + 3) % 4];
    if (x2 == b && x3 == c && x4 == d) return 1;
    if (x2 == d && x3 == c && x4 == b) return -1;
    return 0;
}

// Sorting gives all rotations and both orientations one key. Crossed orders such as (1, 2, 3, 4)
// and (1, 3, 2, 4) share it too, so compareQuad must still confirm a hit.
Key4 quadKey(const int* v) {
    Key4 k = {v[0], v[1], v[2], v[3]};
    std::sort(k.begin(), k.end());
    return k;
}

}  // namespace

void SetLinearHexLookups(bool linear) {
    lookups().linear = linear;
    InvalidateHexLookups();
}

void InvalidateHexLookups() {
    Lookups& l = lookups();
    l.grid.clear();
    l.indexedVertices = -1;
    l.cells.clear();
}

// Only this cell's index is reset; its count of 0 makes the next FindSubFaceFrom add the cell's
// sub-faces again from number 1.
void InvalidateSubFaceLookup(int cell) {
    Lookups& l = lookups();
    if (cell >= 0 && size_t(cell) < l.cells.size()) l.cells[size_t(cell)] = CellSubFaceIndex();
}

int FindOrAddVertex(const float p[3], int boundary, int cell) {
    HexMesher& m = hexMesher();
    const int found = findVertex(p);
    if (found != 0) {
        HexVertex& v = m.hexVertices[size_t(found)];
        v.boundary = (v.boundary != 0 || boundary != 0) ? 1 : 0;
        if (std::find(v.cells.begin(), v.cells.end(), cell) == v.cells.end())
            v.cells.push_back(cell);
        return found;
    }
    // The table itself grows through push_back; here the capacity only decides when the growth
    // lines are printed. At a capacity of 50101 that happens once 50100 vertices are stored.
    if (m.numVertices() + 1 >= m.vertexCapacity) {
        std::printf("trying to reallocate from %d verts\n", m.numVertices());
        m.vertexCapacity += 90000;
        std::printf("all init done\n");
        std::printf("re-alloced memory\n");
    }
    // Slot 0 must exist before the first push_back, so that the first vertex gets number 1 and 0
    // can mean "not found".
    if (m.hexVertices.empty()) m.hexVertices.assign(1, HexVertex());
    HexVertex v;
    for (int k = 0; k < 3; ++k) v.coord[k] = p[k];
    v.boundary = boundary;
    v.cells.assign(1, cell);
    m.hexVertices.push_back(v);
    const int number = m.numVertices();
    Lookups& l = lookups();
    // The new vertex joins the index only when all its predecessors are in it; otherwise the next
    // findVertex catches up in order.
    if (!l.linear && l.indexedVertices == number - 1) {
        indexVertex(l, number);
        l.indexedVertices = number;
    }
    return number;
}

int FindSubFaceFrom(int cell, int a, int b, int c, int d, int vfn, bool alwaysSecondFace) {
    if (vfn == 0) std::printf("vfn=0\n");
    HexCell& hc = hexMesher().hexCells[size_t(cell)];
    // The three arrays run in parallel and may be shorter than the count says, so they are padded
    // before any sub-face number is used as a subscript.
    if (hc.subFaces.size() < size_t(hc.numSubFaces)) hc.subFaces.resize(size_t(hc.numSubFaces));
    if (hc.subFaceVfn.size() < size_t(hc.numSubFaces)) hc.subFaceVfn.resize(size_t(hc.numSubFaces));
    if (hc.subFaceOtherVfn.size() < size_t(hc.numSubFaces))
        hc.subFaceOtherVfn.resize(size_t(hc.numSubFaces));
    // For a sub-face whose own face number is 3, a query with 3 leaves the second number alone and
    // one with 5 sets it to 5, replacing any earlier value; with alwaysSecondFace even 3 is
    // stored.
    auto found = [&](int s, int sign) {
        if (alwaysSecondFace || hc.subFaceVfn[size_t(s)] != vfn)
            hc.subFaceOtherVfn[size_t(s)] = vfn;
        return sign * s;
    };
    Lookups& l = lookups();
    if (l.linear) {
        for (int s = 1; s < hc.numSubFaces; ++s) {
            const int sign = compareQuad(hc.subFaces[size_t(s)], a, b, c, d);
            if (sign != 0) return found(s, sign);
        }
    } else {
        // The resize comes before the reference is taken, since growing the vector can move its
        // elements.
        if (l.cells.size() <= size_t(cell)) l.cells.resize(size_t(cell) + 1);
        CellSubFaceIndex& idx = l.cells[size_t(cell)];
        if (idx.indexed > hc.numSubFaces - 1) idx = CellSubFaceIndex();
        while (idx.indexed < hc.numSubFaces - 1) {
            ++idx.indexed;
            idx.byCorners[quadKey(hc.subFaces[size_t(idx.indexed)].v)].push_back(idx.indexed);
        }
        // A match holds the same four corner numbers, so only sub-faces with
        // that corner set need the full comparison.
        const int q[4] = {a, b, c, d};
        auto it = idx.byCorners.find(quadKey(q));
        if (it != idx.byCorners.end())
            for (int s : it->second) {
                const int sign = compareQuad(hc.subFaces[size_t(s)], a, b, c, d);
                if (sign != 0) return found(s, sign);
            }
    }
    // The old count is the new number: a cell with numSubFaces = 1 gets sub-face 1 and its count
    // becomes 2. Resizing to s + 1 also cuts off leftover entries beyond it.
    const int s = hc.numSubFaces;
    SubFace f;
    f.count = 4;
    f.v[0] = a;
    f.v[1] = b;
    f.v[2] = c;
    f.v[3] = d;
    hc.subFaces.resize(size_t(s) + 1);
    hc.subFaceVfn.resize(size_t(s) + 1);
    hc.subFaceOtherVfn.resize(size_t(s) + 1);
    hc.subFaces[size_t(s)] = f;
    hc.subFaceVfn[size_t(s)] = vfn;
    hc.subFaceOtherVfn[size_t(s)] = 0;
    hc.numSubFaces = s + 1;
    // An index that was complete up to s - 1 is extended at once; in linear mode it is left alone
    // and a later indexed lookup fills the gap.
    if (!l.linear && size_t(cell) < l.cells.size() && l.cells[size_t(cell)].indexed == s - 1) {
        CellSubFaceIndex& idx = l.cells[size_t(cell)];
        idx.byCorners[quadKey(f.v)].push_back(s);
        idx.indexed = s;
    }
    return s;
}

int FindSubFace(int cell, int a, int b, int c, int d, int vfn) {
    return FindSubFaceFrom(cell, a, b, c, d, vfn, false);
}

void AddHex(int cell, int f1, int f2, int f3, int f4, int f5, int f6) {
    HexMesher& m = hexMesher();
    // The capacity is again a counter beside a vector that grows by itself. Starting from 0, the
    // first hexahedron sets it to 50000 silently, and the 50001st prints the line and raises it to
    // 100000.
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
    m.hexahedra.push_back(h);
}
