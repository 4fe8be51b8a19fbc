#include "meshing/hex/CellStore.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/ParallelParts.h"

namespace orvex {

namespace {
constexpr double kSameVertex = 1e-8;
}

CellStore::CellStore() : cells_(1), vertices_(1), nextInCell_(1, 0) {}

// The grid is shifted by an irrational fraction of a step, so that round
// coordinates (lattices, box faces) do not sit on cell borders, where a
// lookup would probe two cells along the axis.
int64_t CellStore::gridCoord(double v, double step) {
    return int64_t(std::floor(v / step + 0.3819660113));
}

// splitmix64's finaliser over the three coordinates: neighbouring grid
// cells land far apart, so linear probing stays short.
uint64_t CellStore::hashOf(const GridKey& k) {
    auto mix = [](uint64_t z) {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    return mix(uint64_t(k.x) + mix(uint64_t(k.y) + mix(uint64_t(k.z))));
}

// The step is larger than twice the tolerance, so the tolerance box reaches
// at most one grid cell beyond the corner's own along each axis.
CellStore::CornerKey CellStore::cornerKey(const double p[3], double step) {
    CornerKey k;
    int64_t own[3];
    k.spill = 0;
    for (int a = 0; a < 3; ++a) {
        own[a] = gridCoord(p[a], step);
        if (gridCoord(p[a] - kSameVertex, step) < own[a]) k.spill |= 1u << (2 * a);
        if (gridCoord(p[a] + kSameVertex, step) > own[a]) k.spill |= 2u << (2 * a);
    }
    k.key = GridKey{own[0], own[1], own[2]};
    k.hash = hashOf(k.key);
    return k;
}

CellStore::GridKey CellStore::keyOf(int v) const {
    const double* p = vertices_[size_t(v)].p;
    return GridKey{gridCoord(p[0], gridStep_), gridCoord(p[1], gridStep_),
                   gridCoord(p[2], gridStep_)};
}

size_t CellStore::gridSlot(const GridKey& k, uint64_t hash) const {
    const size_t mask = grid_.size() - 1;
    const uint32_t tag = uint32_t(hash >> 32);
    for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
        const GridSlot& s = grid_[i];
        if (s.head == 0 || (s.tag == tag && keyOf(s.head) == k)) return i;
    }
}

// Room for at least `atLeast` occupied cells at a load factor of at most 1/2.
void CellStore::growGrid(size_t atLeast) {
    size_t size = 1024;
    while (size < 2 * atLeast) size *= 2;
    if (size <= grid_.size()) return;
    std::vector<GridSlot> old;
    old.swap(grid_);
    grid_.assign(size, GridSlot());
    for (const GridSlot& s : old)
        if (s.head != 0) {
            const GridKey k = keyOf(s.head);
            grid_[gridSlot(k, hashOf(k))] = s;
        }
}

void CellStore::ClippedCells::clear() {
    sites.clear();
    pointEnd.clear();
    faceEnd.clear();
    points.clear();
    cornerEnd.clear();
    corners.clear();
    planes.clear();
    keys.clear();
    failure = nullptr;
}

void CellStore::ClippedCells::add(const ZyWPoint3d& site, const TemporaryCell& cell,
                                  double gridStep) {
    sites.push_back(site);
    for (int v = 0; v < cell.numVertices(); ++v) {
        points.push_back(cell.vertex(v));
        keys.push_back(cornerKey(cell.vertex(v).x, gridStep));
    }
    pointEnd.push_back(points.size());
    for (int f = 0; f < cell.numFaces(); ++f) {
        const std::vector<int>& verts = cell.face(f);
        corners.insert(corners.end(), verts.begin(), verts.end());
        cornerEnd.push_back(corners.size());
        planes.push_back(cell.facePlane(f));
    }
    faceEnd.push_back(planes.size());
}

namespace {

// The chunks of an extraction and who has them: a chunk is claimed by the
// first thread to ask, clipped into the slot it shares with every
// `window`-th chunk, and numbered into the store by the calling thread in
// chunk order, which frees its slot.
struct ChunkQueue {
    std::mutex lock;
    std::condition_variable changed;
    int next = 0;      // the first chunk nobody has claimed
    int numbered = 0;  // chunks numbered into the store
    int count = 0;
    int window = 1;
    bool stop = false;
    std::vector<int> ready;  // per slot: the chunk clipped into it, -1 none
};

}  // namespace

void CellStore::extractPowerCells(const Diagram& diagram, const ZyWPoint3d& min,
                                  const ZyWPoint3d& max, int workers, int cellsPerChunk) {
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

    // Walking the cells and the first face query bring the diagram's lazy
    // tables (queued graph changes, the power-face classification) up to
    // date here; from then on the workers only read it.
    std::vector<long> siteVertices;
    siteVertices.reserve(sites);
    for (Diagram::Iterator it = diagram.begin(); it.isValid(); ++it) {
        siteVertices.push_back(it.getVertex());
        (*it).getNumFaces();
    }
    const int numCells = int(siteVertices.size());

    if (workers <= 0) workers = MostThreads();
    // Some sixteen chunks per worker keep the workers evenly busy to the
    // end; small chunks also keep few cells waiting (see the window below).
    if (cellsPerChunk <= 0) cellsPerChunk = std::max(16, std::min(256, numCells / (16 * workers)));
    ChunkQueue queue;
    queue.count = (numCells + cellsPerChunk - 1) / cellsPerChunk;
    workers = std::max(1, std::min(workers, queue.count));
    // Two chunks per worker may wait: at most 2 * 8 * 256 cells of some
    // 2.5 KB each (about 10 MB) beside the store, and an eighth of the cells
    // of a small load, within the load's memory estimate per particle.
    queue.window = 2 * workers;
    queue.ready.assign(size_t(queue.window), -1);
    std::vector<ClippedCells> slots(size_t(queue.window));

    const double lo[3] = {min[0], min[1], min[2]};
    const double hi[3] = {max[0], max[1], max[2]};
    auto clip = [&](int chunk, TemporaryCell& temporary) {
        ClippedCells& out = slots[size_t(chunk % queue.window)];
        out.clear();
        const int first = chunk * cellsPerChunk;
        const int last = std::min(numCells, first + cellsPerChunk);
        HyperPlane<3> plane;
        try {
            for (int i = first; i < last; ++i) {
                const ZyPowerCell<ZyWPoint3d> cell(diagram, siteVertices[size_t(i)]);
                ZyWPoint3d site;
                cell.getSite(site);
                const int faces = cell.getNumFaces();
                temporary.initBox(lo, hi);
                for (int f = 0; f < faces; ++f) {
                    cell.getFacePlane(f, plane);
                    temporary.cutByPlane(plane);
                }
                out.add(site, temporary, gridStep_);
            }
        } catch (...) {
            out.failure = std::current_exception();
        }
    };
    auto publish = [&](int chunk) {
        std::lock_guard<std::mutex> hold(queue.lock);
        queue.ready[size_t(chunk % queue.window)] = chunk;
        queue.changed.notify_all();
    };
    auto work = [&] {
        TemporaryCell temporary;
        for (;;) {
            int chunk;
            {
                std::unique_lock<std::mutex> hold(queue.lock);
                queue.changed.wait(hold, [&] {
                    return queue.stop || queue.next >= queue.count ||
                           queue.next < queue.numbered + queue.window;
                });
                if (queue.stop || queue.next >= queue.count) return;
                chunk = queue.next++;
            }
            clip(chunk, temporary);
            publish(chunk);
        }
    };

    // Stops and joins the workers however the numbering ends.
    struct Crew {
        ChunkQueue& queue;
        std::vector<std::thread> threads;
        ~Crew() {
            {
                std::lock_guard<std::mutex> hold(queue.lock);
                queue.stop = true;
            }
            queue.changed.notify_all();
            for (std::thread& t : threads) t.join();
        }
    } crew{queue, {}};
    try {
        crew.threads.reserve(size_t(workers - 1));
        for (int w = 1; w < workers; ++w) crew.threads.emplace_back(work);
    } catch (const std::exception&) {
        // Fewer threads: the ones running, this one included, take every chunk.
    }

    TemporaryCell temporary;
    for (int chunk = 0; chunk < queue.count; ++chunk) {
        bool mine = false;
        {
            std::unique_lock<std::mutex> hold(queue.lock);
            if (queue.next == chunk) {
                ++queue.next;
                mine = true;
            } else {
                queue.changed.wait(
                    hold, [&] { return queue.ready[size_t(chunk % queue.window)] == chunk; });
            }
        }
        if (mine) clip(chunk, temporary);
        const ClippedCells& done = slots[size_t(chunk % queue.window)];
        appendCells(done);
        if (done.failure) std::rethrow_exception(done.failure);
        std::lock_guard<std::mutex> hold(queue.lock);
        queue.numbered = chunk + 1;
        queue.changed.notify_all();
    }
}

void CellStore::AddCell(const ZyWPoint3d& site, const TemporaryCell& cell) {
    single_.clear();
    single_.add(site, cell, gridStep_);
    appendCells(single_);
}

void CellStore::appendCells(const ClippedCells& in) {
    size_t point = 0, face = 0, corner = 0;
    for (size_t i = 0; i < in.sites.size(); ++i) {
        const int c = int(cells_.size());
        CellRec rec;
        rec.site = in.sites[i];
        rec.numFaces = int(in.faceEnd[i] - face);
        rec.firstFace = faceOffsets_.size();
        cells_.push_back(rec);
        const TemporaryCell::Point* points = in.points.data() + point;
        const CornerKey* keys = in.keys.data() + point;
        localIds_.assign(in.pointEnd[i] - point, 0);
        // The next cell's slots are on their way to the cache meanwhile.
        if (i + 1 < in.sites.size()) {
            const size_t mask = grid_.size() - 1;
            for (size_t v = in.pointEnd[i]; v < in.pointEnd[i + 1]; ++v)
                __builtin_prefetch(&grid_[size_t(in.keys[v].hash) & mask]);
        }
        for (; face < in.faceEnd[i]; ++face) {
            const size_t end = in.cornerEnd[face];
            faceOffsets_.push_back(entries_.size());
            entries_.push_back(int(end - corner));
            for (; corner < end; ++corner) {
                const int v = in.corners[corner];
                int& id = localIds_[size_t(v)];
                if (id == 0)
                    id = addKeyed(points[v].x, keys[v], c);  // a repeated corner adds nothing more
                entries_.push_back(id);
            }
            planes_.push_back(in.planes[face]);
        }
        point = in.pointEnd[i];
    }
}

int CellStore::findVertex(const double p[3]) const { return findKeyed(p, cornerKey(p, gridStep_)); }

int CellStore::findKeyed(const double p[3], const CornerKey& k) const {
    if (grid_.empty()) return 0;
    const int lo[3] = {-int(k.spill & 1u), -int((k.spill >> 2) & 1u), -int((k.spill >> 4) & 1u)};
    const int hi[3] = {int((k.spill >> 1) & 1u), int((k.spill >> 3) & 1u),
                       int((k.spill >> 5) & 1u)};
    int best = 0;
    for (int x = lo[0]; x <= hi[0]; ++x)
        for (int y = lo[1]; y <= hi[1]; ++y)
            for (int z = lo[2]; z <= hi[2]; ++z) {
                const GridKey g{k.key.x + x, k.key.y + y, k.key.z + z};
                const uint64_t hash = (x | y | z) == 0 ? k.hash : hashOf(g);
                for (int v = grid_[gridSlot(g, hash)].head; v != 0; v = nextInCell_[size_t(v)]) {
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
    return addKeyed(p, cornerKey(p, gridStep_), c);
}

int CellStore::addKeyed(const double p[3], const CornerKey& k, int c) {
    int b = findKeyed(p, k);
    if (b == 0) {
        b = int(vertices_.size());
        VertexRec rec;
        for (int a = 0; a < 3; ++a) rec.p[a] = p[a];
        vertices_.push_back(rec);
        // Appended at the end of its grid cell's chain, which thus stays in
        // increasing vertex number.
        nextInCell_.push_back(0);
        if (2 * (gridUsed_ + 1) > grid_.size()) growGrid(gridUsed_ + 1);
        GridSlot& slot = grid_[gridSlot(k.key, k.hash)];
        if (slot.head == 0) {
            slot.head = b;
            slot.tag = uint32_t(k.hash >> 32);
            ++gridUsed_;
        } else {
            int v = slot.head;
            while (nextInCell_[size_t(v)] != 0) v = nextInCell_[size_t(v)];
            nextInCell_[size_t(v)] = b;
        }
    }
    // Cells arrive in increasing number while a store is filled: a cell
    // above every listed one is new, a listed one mostly the last.
    VertexRec& v = vertices_[size_t(b)];
    if (c <= v.highestCell)
        for (int link = links_[size_t(v.lastLink)].cell == c ? v.lastLink : v.firstLink; link >= 0;
             link = links_[size_t(link)].next)
            if (links_[size_t(link)].cell == c) return b;
    links_.push_back(CellLink{c, -1});
    const int link = int(links_.size()) - 1;
    if (v.lastLink >= 0)
        links_[size_t(v.lastLink)].next = link;
    else
        v.firstLink = link;
    v.lastLink = link;
    v.highestCell = std::max(v.highestCell, c);
    ++v.numCells;
    return b;
}

}  // namespace orvex
