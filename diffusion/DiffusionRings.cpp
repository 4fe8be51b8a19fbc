// Rings, vertex normals, tangential relaxation and stencil rows of the
// diffusion surface's current component.
#include "diffusion/DiffusionRings.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/Check.h"
#include "diffusion/DiffusionGeometry.h"
#include "diffusion/DiffusionLines.h"
#include "diffusion/DiffusionParallel.h"
#include "diffusion/DiffusionTopology.h"
#include "numeric/vector_geometry.h"
#include "output/GeometryOutput.h"
#include "surface/SurfaceState.h"

namespace orvex {

namespace {

constexpr float kTwoPi = 6.2831855f;

void setNormal(DiffusionVertex& v, const float n[3]) {
    v.normal[0] = n[0], v.normal[1] = n[1], v.normal[2] = n[2];
}

}  // namespace

bool hasUsableRing(const DiffusionSurface& surface, int v) {
    const DiffusionComponent& C = surface.cur();
    if (v < 0 || v >= C.numbpts) return false;
    const DiffusionVertex& x = C.vertices[v];
    return x.kind == kVertexInterior && x.faceValence >= 3 && x.faceValence <= kMaxRing &&
           x.faceValence == x.edgeValence;
}

int getRing(const DiffusionSurface& surface, int v, int* ring) {
    if (!hasUsableRing(surface, v)) return 0;
    const DiffusionComponent& C = surface.cur();
    const DiffusionVertex& x = C.vertices[v];
    int t = x.triangleList[0];
    int first = -1, last = -1;
    for (int c : C.triangles[t].corners)
        if (c != v) (first < 0 ? first : last) = c;
    ring[0] = first;
    ring[1] = last;
    int count = 2;
    for (int round = 0; round < x.faceValence && last != first && count != x.faceValence; ++round) {
        for (int o : x.triangleList) {
            if (o == t) continue;
            const DiffusionTriangle& tr = C.triangles[o];
            if (tr.corners[0] != last && tr.corners[1] != last && tr.corners[2] != last) continue;
            int next = -1;
            for (int c : tr.corners)
                if (c != v && c != last) next = c;
            last = next;
            if (next != first) ring[count++] = next;
            t = o;
            break;
        }
    }
    return count;
}

void computeVertexNormals(DiffusionSurface& surface) {
    DiffusionComponent& C = surface.cur();
    // A vertex's normal reads positions and triangle normals only: parts of
    // the vertices on threads.
    forVertexRanges(C.numbpts, [&](int begin, int end) {
        std::vector<float> scratch(4 * (kMaxRing + 6));
        int ring[kMaxRing];
        for (int v = begin; v < end; ++v) {
            DiffusionVertex& x = C.vertices[v];
            float s[3] = {0, 0, 0};
            for (int t : x.triangleList)
                for (int i = 0; i < 3; ++i) s[i] += C.triangles[t].curNormal[i];
            const float len = std::sqrt(Dot3(s, s));
            // A vertex in no triangle (or in a flat cancelling fan) has the zero normal.
            if (len > 0.0f)
                for (float& c : s) c /= len;
            setNormal(x, s);
            const int n = getRing(surface, v, ring);
            if (n < 3) continue;
            for (int k = 0; k < n; ++k)
                for (int i = 0; i < 4; ++i) scratch[4 * k + i] = C.vertices[ring[k]].current[i];
            float nL[3];
            if (!loopLimitNormal(scratch.data(), n, nL)) continue;
            if (Dot3(nL, s) < 0.0f)
                for (float& c : nL) c = -c;
            setNormal(x, nL);
        }
    });
}

void prepareFanStep(DiffusionSurface& surface, float factor, int /*mode*/) {
    DiffusionComponent& C = surface.cur();
    computeVertexNormals(surface);
    int ring[kMaxRing];
    std::vector<float> pos(3 * kMaxRing);
    for (int v = 0; v < C.numbpts; ++v) {
        DiffusionVertex& x = C.vertices[v];
        if (x.kind != kVertexInterior) continue;
        for (int i = 0; i < 3; ++i) x.base[i] = x.current[i];
        // Vertices without a usable ring (isolated, too few or more than 50
        // neighbours) stay where they are.
        const int n = getRing(surface, v, ring);
        if (n < 3) continue;
        for (int k = 0; k < n; ++k)
            for (int i = 0; i < 3; ++i) pos[3 * k + i] = C.vertices[ring[k]].current[i];
        float q[3], d[3];
        fanCentroid(x.current, pos.data(), n, q);
        for (int i = 0; i < 3; ++i) d[i] = q[i] - x.current[i];
        const float g = Dot3(d, x.normal);
        for (int i = 0; i < 3; ++i) x.base[i] = x.current[i] + factor * (d[i] - g * x.normal[i]);
    }
    for (int v = 0; v < C.numbpts; ++v) {
        DiffusionVertex& x = C.vertices[v];
        if (x.kind == kVertexInterior)
            for (int i = 0; i < 3; ++i) x.current[i] = x.base[i];
    }
    computeTriangleNormalsInComponent(surface);
}

void prepareStep(DiffusionSurface& surface, float factor, int mode) {
    DiffusionComponent& C = surface.cur();
    computeVertexNormals(surface);
    auto moves = [&](const DiffusionVertex& x) {
        if (x.kind != kVertexInterior || x.neighbourList.empty()) return false;
        return mode == 1 || (mode == 0 && x.role == kRoleFree);
    };
    // Each moving vertex's new place from the positions before the pass.
    forVertexRanges(C.numbpts, [&](int begin, int end) {
        for (int v = begin; v < end; ++v) {
            DiffusionVertex& x = C.vertices[v];
            if (!moves(x)) continue;
            float c[3] = {0, 0, 0};
            for (int w : x.neighbourList)
                for (int i = 0; i < 3; ++i) c[i] += C.vertices[w].current[i];
            float d[3];
            for (int i = 0; i < 3; ++i) d[i] = c[i] / x.neighbourList.size() - x.current[i];
            const float g = Dot3(d, x.normal);
            for (int i = 0; i < 3; ++i)
                x.base[i] = x.current[i] + factor * (d[i] - g * x.normal[i]);
        }
    });
    forVertexRanges(C.numbpts, [&](int begin, int end) {
        for (int v = begin; v < end; ++v) {
            DiffusionVertex& x = C.vertices[v];
            if (moves(x))
                for (int i = 0; i < 3; ++i) x.current[i] = x.base[i];
        }
    });
    computeTriangleNormalsInComponent(surface);
}

// ---- stencil rows -------------------------------------------------------------------

namespace {

// The neighbour lists in one array of their own: from the vertices they
// would be scattered over the heap, and each is read by some twenty rows.
// List v: entries start[v] .. start[v + 1].
struct NeighbourTable {
    std::vector<size_t> start;
    std::vector<int> neighbours;

    explicit NeighbourTable(const DiffusionComponent& C) {
        ReserveOnHugePages(start, C.vertices.size() + 1);
        start.assign(C.vertices.size() + 1, 0);
        const size_t n = C.vertices.size();
        // The lengths read from the records by parts, summed in order.
        forVertexRanges(static_cast<int>(n), [&](int begin, int end) {
            for (int v = begin; v < end; ++v) start[v + 1] = C.vertices[v].neighbourList.size();
        });
        for (size_t v = 0; v < n; ++v) start[v + 1] += start[v];
        AssignOnHugePages(neighbours, start[n], 0);
        forVertexRanges(static_cast<int>(n), [&](int begin, int end) {
            for (int v = begin; v < end; ++v) {
                const PoolSpan<int>& nl = C.vertices[v].neighbourList;
                std::copy(nl.begin(), nl.end(), neighbours.begin() + start[v]);
            }
        });
    }
};

// Collects stencil rows, one vertex after another, without allocating per
// vertex. Membership is a stamp per vertex: the vertex whose row last took
// it. A row does not depend on the rows collected before it, so parts of
// the vertices may each have a collector of their own.
class RowCollector {
public:
    explicit RowCollector(const NeighbourTable& table)
        : start_(table.start), neighbours_(table.neighbours) {
        const size_t n = start_.size() - 1;
        ReserveOnHugePages(stamp_, n);
        stamp_.assign(n, -1);
        list_.reserve(kMaxRow);
    }

    // The row length of a: its neighbours in list order, the second and third
    // rings in order of discovery, a itself; the collection stops one entry
    // past kMaxRow. `stored` (when given) takes the length of the row with
    // `rings` rings (2 or 3), the first two rings being the same either way.
    // With out, that row is written there, unsorted, when the three-ring row
    // has at most kMaxRow entries and a at least one neighbour. marks (when
    // given) has every entry of such a three-ring row set to 1.
    int collect(int a, int* out, int rings = 3, int* stored = nullptr,
                std::atomic<char>* marks = nullptr) {
        const int n1 = collectRings(a, 3);
        const int n2 = n2_;
        const int rowLength = n1 + static_cast<int>(list_.size()) + 1;
        const int held = rings == 2 ? n2 : static_cast<int>(list_.size());
        if (stored) *stored = n1 + held + 1;
        if (rowLength > kMaxRow || n1 == 0) return rowLength;
        if (out) write(a, n1, held, out);
        if (marks) {
            const int* ring1 = neighbours_.data() + start_[a];
            for (int k = 0; k < n1; ++k) marks[ring1[k]].store(1, std::memory_order_relaxed);
            for (int c : list_) marks[c].store(1, std::memory_order_relaxed);
            marks[a].store(1, std::memory_order_relaxed);
        }
        return rowLength;
    }

    // Writes a's row with `rings` rings to out as collect does, for a vertex
    // whose three-ring row collect found within kMaxRow and with a neighbour:
    // no ring was cut short, so a two-ring row needs no third ring collected.
    void collectHeld(int a, int* out, int rings) {
        const int n1 = collectRings(a, rings);
        write(a, n1, static_cast<int>(list_.size()), out);
    }

private:
    // The first ring's length; the second (n2_ entries) and, with three
    // rings, the third in list_, held together to kMaxRow.
    int collectRings(int a, int rings) {
        const int* ring1 = neighbours_.data() + start_[a];
        const int n1 = static_cast<int>(start_[a + 1] - start_[a]);
        list_.clear();
        stamp_[a] = a;
        for (int k = 0; k < n1; ++k) stamp_[ring1[k]] = a;
        // Collect until the row would exceed its capacity by one entry.
        auto full = [&] { return n1 + static_cast<int>(list_.size()) + 1 > kMaxRow; };
        auto collectAround = [&](int b) {
            for (size_t q = start_[b]; q < start_[b + 1]; ++q) {
                if (full()) break;
                const int c = neighbours_[q];
                if (stamp_[c] == a) continue;
                stamp_[c] = a;
                list_.push_back(c);
            }
        };
        for (int k = 0; k < n1; ++k) collectAround(ring1[k]);
        n2_ = static_cast<int>(list_.size());
        if (rings == 3)
            for (int i = 0; i < n2_ && !full(); ++i) collectAround(list_[i]);
        return n1;
    }

    // The first ring, the first `held` entries of list_, a.
    void write(int a, int n1, int held, int* out) const {
        const int* ring1 = neighbours_.data() + start_[a];
        out = std::copy(ring1, ring1 + n1, out);
        out = std::copy(list_.begin(), list_.begin() + held, out);
        *out = a;
    }

    const std::vector<size_t>& start_;
    const std::vector<int>& neighbours_;
    std::vector<int> stamp_;
    std::vector<int> list_;
    int n2_ = 0;
};

void collectRows(DiffusionSurface& surface, int rings, std::atomic<char>* needs);

}  // namespace

void prepareStencils(DiffusionSurface& surface, int rings) {
    surface.stage = kDiffusionPrepared;
    for (surface.currentComponent = 0; surface.currentComponent < surface.numComponents;
         ++surface.currentComponent) {
        surface.selectComponent(surface.currentComponent);
        DiffusionComponent& C = surface.cur();
        const int n = static_cast<int>(C.vertices.size());
        // Weight buffers for every vertex a free vertex's three-ring row
        // names, also where the rows hold two: marked while the rows are
        // collected (on threads: a mark is only ever set, to 1), counted,
        // then cut from one zeroed array, each part's buffers after the
        // parts before it.
        std::unique_ptr<std::atomic<char>[]> needs(new std::atomic<char>[C.vertices.size()]());
        collectRows(surface, rings, needs.get());
        C.rowRings = rings;
        auto size = [&](int v) {
            return needs[v].load(std::memory_order_relaxed)
                       ? 3 * static_cast<size_t>(C.vertices[v].edgeValence + 1)
                       : size_t{0};
        };
        const int parts = vertexParts(n);
        std::vector<size_t> first(parts + 1, 0);
        RunParts(parts, n, [&](int p, int begin, int end) {
            size_t total = 0;
            for (int v = begin; v < end; ++v) total += size(v);
            first[p + 1] = total;
        });
        for (int p = 0; p < parts; ++p) first[p + 1] += first[p];
        forVertexRanges(n, [&](int begin, int end) {
            for (int v = begin; v < end; ++v) C.vertices[v].weights = {};
        });
        C.weightPool = {};
        C.weightPool = ZeroedArray<float>(first[parts]);
        RunParts(parts, n, [&](int p, int begin, int end) {
            size_t at = first[p];
            for (int v = begin; v < end; ++v) {
                const size_t length = size(v);
                if (length == 0) continue;
                C.vertices[v].weights = {C.weightPool.data() + at, length};
                at += length;
            }
        });
    }
}

namespace {

// Every vertex's row and span over the component's pools as `start` lays them
// out (row v: entries start[v] .. start[v + 1]; none where that is empty).
void bindRows(DiffusionComponent& C, const std::vector<size_t>& start) {
    forVertexRanges(static_cast<int>(C.vertices.size()), [&](int begin, int end) {
        for (int v = begin; v < end; ++v) {
            DiffusionVertex& x = C.vertices[v];
            const size_t length = start[v + 1] - start[v];
            x.rowIndices = {};
            x.rowBlocks = {};
            if (length == 0) continue;
            x.rowIndices = {C.rowIndexPool.data() + start[v], length};
            x.rowBlocks = {C.rowBlockPool.data() + 9 * start[v], 9 * length};
        }
    });
}

// Collects every vertex's row with `rings` rings, its blocks zero, into new
// pools. With needs, the entries of every free vertex's three-ring row
// marked (see prepareStencils).
void collectRows(DiffusionSurface& surface, int rings, std::atomic<char>* needs) {
    DiffusionComponent& C = surface.cur();
    const int n = static_cast<int>(C.vertices.size());
    bool dropped = false;
    // First the lengths (and the lines, in vertex order), then the rows into
    // pools of exactly that size. Row v: entries start[v] .. start[v + 1].
    std::vector<size_t> start;
    ReserveOnHugePages(start, static_cast<size_t>(n) + 1);
    start.assign(static_cast<size_t>(n) + 1, 0);
    // The rows' lengths on threads, each part with a collector of its own;
    // then, also on threads, what they mean (the lines held in vertex
    // order), each row's length in start[v + 1]; then their sums in order.
    const NeighbourTable table(C);
    // Each row's length on three rings (held to kMaxRow) and as stored.
    std::vector<int> collected, stored;
    ReserveOnHugePages(collected, static_cast<size_t>(n));
    collected.assign(n, 0);
    ReserveOnHugePages(stored, static_cast<size_t>(n));
    stored.assign(n, 0);
    forVertexRanges(n, [&](int begin, int end) {
        RowCollector collector(table);
        for (int v = begin; v < end; ++v) {
            const DiffusionVertex& x = C.vertices[v];
            const bool free = x.edgeValence > 1 && (x.role == kRoleFree || x.role > 3);
            collected[v] = collector.collect(v, nullptr, rings, &stored[v], free ? needs : nullptr);
        }
    });
    std::atomic<bool> held{false};
    forVertexRanges(n, [&](int begin, int end) {
        for (int v = begin; v < end; ++v) {
            DiffusionVertex& x = C.vertices[v];
            const int rowLength = collected[v];
            if (rowLength > kMaxRow) {
                diffusionLine("total = %d = %d\n", rowLength, v);
                x.rowLength = 0;
                // A free vertex whose row cannot be held is held fixed.
                if (x.role == kRoleFree || x.role > 3) {
                    x.role = kRoleFixed;
                    held.store(true, std::memory_order_relaxed);
                }
            } else {
                x.rowLength = stored[v];
                if (x.neighbourList.empty())
                    diffusionLine("n1 = %d at vertex[%d]\n", rowLength, v);
                else
                    start[v + 1] = stored[v];
            }
            x.sortedMark = x.rowLength;
        }
    });
    for (int v = 0; v < n; ++v) start[v + 1] += start[v];
    if (held.load()) dropped = true;
    // The old pools go before the new ones are made: the surface never holds
    // two sets of blocks at once.
    forVertexRanges(n, [&](int begin, int end) {
        for (int v = begin; v < end; ++v)
            C.vertices[v].rowIndices = {}, C.vertices[v].rowBlocks = {};
    });
    C.rowIndexPool = {};
    C.rowBlockPool = {};
    ZeroedArray<int> indices(start[n]);
    ZeroedArray<float> blocks(9 * start[n]);
    forVertexRanges(n, [&](int begin, int end) {
        RowCollector collector(table);
        for (int v = begin; v < end; ++v) {
            int* row = indices.data() + start[v];
            const size_t length = start[v + 1] - start[v];
            if (length == 0) continue;
            collector.collectHeld(v, row, rings);
            std::sort(row, row + length);
        }
    });
    C.rowIndexPool.swap(indices);
    C.rowBlockPool.swap(blocks);
    bindRows(C, start);
    if (dropped)
        surface.innerVertices.erase(
            std::remove_if(surface.innerVertices.begin(), surface.innerVertices.end(),
                           [&](int v) { return v >= n || C.vertices[v].role != kRoleFree; }),
            surface.innerVertices.end());
    std::printf("End Sorting the Ring123\n");
}

}  // namespace

bool holdThreeRings(DiffusionSurface& surface) {
    DiffusionComponent& C = surface.cur();
    if (C.rowRings == 3) return false;
    const int n = static_cast<int>(C.vertices.size());
    const NeighbourTable table(C);
    // A row is there when its three-ring row was within kMaxRow at the
    // preparation; the neighbours have not changed since.
    std::vector<size_t> start;
    ReserveOnHugePages(start, static_cast<size_t>(n) + 1);
    start.assign(static_cast<size_t>(n) + 1, 0);
    forVertexRanges(n, [&](int begin, int end) {
        RowCollector collector(table);
        for (int v = begin; v < end; ++v)
            if (!C.vertices[v].rowIndices.empty()) start[v + 1] = collector.collect(v, nullptr);
    });
    for (int v = 0; v < n; ++v) start[v + 1] += start[v];
    ZeroedArray<int> indices(start[n]);
    ZeroedArray<float> blocks(9 * start[n]);
    // Both rows ascending, the old one within the new one: each old entry's
    // block goes to where its vertex is in the new row.
    forVertexRanges(n, [&](int begin, int end) {
        RowCollector collector(table);
        for (int v = begin; v < end; ++v) {
            const DiffusionVertex& x = C.vertices[v];
            const size_t length = start[v + 1] - start[v];
            if (length == 0) continue;
            int* row = indices.data() + start[v];
            collector.collect(v, row);
            std::sort(row, row + length);
            size_t j = 0;
            for (size_t i = 0; i < x.rowIndices.size(); ++i) {
                while (j < length && row[j] != x.rowIndices[i]) ++j;
                ORVEX_CHECK(j < length);
                std::copy(x.rowBlocks.begin() + 9 * i, x.rowBlocks.begin() + 9 * (i + 1),
                          blocks.data() + 9 * (start[v] + j));
            }
        }
    });
    C.rowIndexPool.swap(indices);
    C.rowBlockPool.swap(blocks);
    bindRows(C, start);
    for (int v = 0; v < n; ++v)
        if (start[v + 1] > start[v])
            C.vertices[v].rowLength = C.vertices[v].sortedMark =
                static_cast<int>(start[v + 1] - start[v]);
    C.rowRings = 3;
    return true;
}

}  // namespace orvex
