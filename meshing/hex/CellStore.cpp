#include "meshing/hex/CellStore.h"

#include <algorithm>
#include <cmath>

namespace orvex {

namespace {
constexpr double kSameVertex = 1e-8;
}

CellStore::CellStore() : cells_(1), vertices_(1), nextInCell_(1, 0) {}

// The grid is shifted by an irrational fraction of a step, so that round
// coordinates (lattices, box faces) do not sit on cell borders, where a
// lookup would probe two cells along the axis.
int64_t CellStore::gridCoord(double v) const {
    return int64_t(std::floor(v / gridStep_ + 0.3819660113));
}

CellStore::GridKey CellStore::keyOf(int v) const {
    const double* p = vertices_[size_t(v)].p;
    return GridKey{gridCoord(p[0]), gridCoord(p[1]), gridCoord(p[2])};
}

size_t CellStore::gridSlot(const GridKey& k) const {
    // splitmix64's finaliser over the three coordinates: neighbouring grid
    // cells land far apart, so linear probing stays short.
    auto mix = [](uint64_t z) {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    const uint64_t h = mix(uint64_t(k.x) + mix(uint64_t(k.y) + mix(uint64_t(k.z))));
    const size_t mask = grid_.size() - 1;
    for (size_t i = size_t(h) & mask;; i = (i + 1) & mask)
        if (grid_[i] == 0 || keyOf(grid_[i]) == k) return i;
}

// Room for at least `atLeast` occupied cells at a load factor of at most 1/2.
void CellStore::growGrid(size_t atLeast) {
    size_t size = 1024;
    while (size < 2 * atLeast) size *= 2;
    if (size <= grid_.size()) return;
    std::vector<int> old;
    old.swap(grid_);
    grid_.assign(size, 0);
    for (int head : old)
        if (head != 0) grid_[gridSlot(keyOf(head))] = head;
}

void CellStore::extractPowerCells(const Diagram& diagram, const ZyWPoint3d& min,
                                  const ZyWPoint3d& max) {
    cells_.assign(1, CellRec());
    faceOffsets_.clear();
    entries_.clear();
    planes_.clear();
    vertices_.assign(1, VertexRec());
    links_.clear();
    nextInCell_.assign(1, 0);
    grid_.clear();
    gridUsed_ = 0;
    // A 3-D power diagram has about seven vertices, fifteen faces and ninety
    // face corners per cell; room for them up front spares the copies of
    // growing tables.
    const size_t sites = size_t(diagram.getNumPoints());
    cells_.reserve(sites + 1);
    faceOffsets_.reserve(16 * sites);
    planes_.reserve(16 * sites);
    entries_.reserve(100 * sites);
    vertices_.reserve(8 * sites + 64);
    nextInCell_.reserve(8 * sites + 64);
    links_.reserve(32 * sites + 64);
    growGrid(8 * sites + 64);
    // The grid step is larger than the tolerance, so a match lies in one of
    // at most two grid cells per axis; it grows with the box so that grid
    // coordinates stay far from the 64-bit range.
    double extent = 0.0;
    for (int k = 0; k < 3; ++k) extent = std::max({extent, std::fabs(min[k]), std::fabs(max[k])});
    gridStep_ = std::max(1e-6, extent * 1e-12);

    const double lo[3] = {min[0], min[1], min[2]};
    const double hi[3] = {max[0], max[1], max[2]};
    HyperPlane<3> plane;
    for (Diagram::Iterator it = diagram.begin(); it.isValid(); ++it) {
        const ZyPowerCell<ZyWPoint3d>& cell = *it;
        ZyWPoint3d site;
        cell.getSite(site);
        const int faces = cell.getNumFaces();
        temporary_.initBox(lo, hi);
        for (int f = 0; f < faces; ++f) {
            cell.getFacePlane(f, plane);
            temporary_.cutByPlane(plane);
        }
        AddCell(site, temporary_);
    }
}

void CellStore::AddCell(const ZyWPoint3d& site, const TemporaryCell& cell) {
    const int c = int(cells_.size());
    CellRec rec;
    rec.site = site;
    rec.numFaces = cell.numFaces();
    rec.firstFace = faceOffsets_.size();
    cells_.push_back(rec);
    localIds_.assign(size_t(cell.numVertices()), 0);
    for (int f = 0; f < cell.numFaces(); ++f) {
        const std::vector<int>& verts = cell.face(f);
        faceOffsets_.push_back(entries_.size());
        entries_.push_back(int(verts.size()));
        for (int v : verts) {
            int& id = localIds_[size_t(v)];
            if (id == 0)
                id = addVertex(cell.vertex(v).x, c);  // a repeated corner adds nothing more
            entries_.push_back(id);
        }
        planes_.push_back(cell.facePlane(f));
    }
}

int CellStore::findVertex(const double p[3]) const {
    int64_t lo[3], hi[3];
    for (int k = 0; k < 3; ++k) {
        lo[k] = gridCoord(p[k] - kSameVertex);
        hi[k] = gridCoord(p[k] + kSameVertex);
    }
    int best = 0;
    for (int64_t x = lo[0]; x <= hi[0]; ++x)
        for (int64_t y = lo[1]; y <= hi[1]; ++y)
            for (int64_t z = lo[2]; z <= hi[2]; ++z) {
                if (grid_.empty()) return 0;
                for (int v = grid_[gridSlot(GridKey{x, y, z})]; v != 0;
                     v = nextInCell_[size_t(v)]) {
                    if (best != 0 && v > best) break;
                    const double* q = vertices_[size_t(v)].p;
                    if (std::fabs(q[0] - p[0]) < kSameVertex &&
                        std::fabs(q[1] - p[1]) < kSameVertex &&
                        std::fabs(q[2] - p[2]) < kSameVertex) {
                        best = v;
                        break;
                    }
                }
            }
    return best;
}

int CellStore::addVertex(const double p[3], int c) {
    int b = findVertex(p);
    if (b == 0) {
        b = int(vertices_.size());
        VertexRec rec;
        for (int k = 0; k < 3; ++k) rec.p[k] = p[k];
        vertices_.push_back(rec);
        // Appended at the end of its grid cell's chain, which thus stays in
        // increasing vertex number.
        nextInCell_.push_back(0);
        if (2 * (gridUsed_ + 1) > grid_.size()) growGrid(gridUsed_ + 1);
        int& head = grid_[gridSlot(keyOf(b))];
        if (head == 0) {
            head = b;
            ++gridUsed_;
        } else {
            int v = head;
            while (nextInCell_[size_t(v)] != 0) v = nextInCell_[size_t(v)];
            nextInCell_[size_t(v)] = b;
        }
    }
    // Cells arrive in increasing number while a store is filled, so a cell
    // already listed is mostly the last one.
    VertexRec& v = vertices_[size_t(b)];
    for (int link = v.lastLink >= 0 && links_[size_t(v.lastLink)].cell == c ? v.lastLink
                                                                            : v.firstLink;
         link >= 0; link = links_[size_t(link)].next)
        if (links_[size_t(link)].cell == c) return b;
    links_.push_back(CellLink{c, -1});
    const int link = int(links_.size()) - 1;
    if (v.lastLink >= 0)
        links_[size_t(v.lastLink)].next = link;
    else
        v.firstLink = link;
    v.lastLink = link;
    ++v.numCells;
    return b;
}

}  // namespace orvex
