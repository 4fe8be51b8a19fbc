// Rings, vertex normals, tangential relaxation and stencil rows of the
// diffusion surface's current component.
#include "diffusion/DiffusionRings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "diffusion/DiffusionGeometry.h"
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
    std::vector<float> scratch(4 * (kMaxRing + 6));
    int ring[kMaxRing];
    for (int v = 0; v < C.numbpts; ++v) {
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
    for (int v = 0; v < C.numbpts; ++v) {
        DiffusionVertex& x = C.vertices[v];
        if (!moves(x)) continue;
        float c[3] = {0, 0, 0};
        for (int w : x.neighbourList)
            for (int i = 0; i < 3; ++i) c[i] += C.vertices[w].current[i];
        float d[3];
        for (int i = 0; i < 3; ++i) d[i] = c[i] / x.neighbourList.size() - x.current[i];
        const float g = Dot3(d, x.normal);
        for (int i = 0; i < 3; ++i) x.base[i] = x.current[i] + factor * (d[i] - g * x.normal[i]);
    }
    for (int v = 0; v < C.numbpts; ++v) {
        DiffusionVertex& x = C.vertices[v];
        if (moves(x))
            for (int i = 0; i < 3; ++i) x.current[i] = x.base[i];
    }
    computeTriangleNormalsInComponent(surface);
}

// ---- stencil rows -------------------------------------------------------------------

namespace {

// Collects stencil rows, one vertex after another, without allocating per
// vertex: membership is a stamp per vertex (the vertex whose row last saw it).
class RowCollector {
public:
    explicit RowCollector(size_t vertices) : stamp_(vertices, -1) { list_.reserve(kMaxRow); }

    // The unsorted row of a (its neighbours in list order, the second and
    // third rings in order of discovery, a itself) appended to `out`, and its
    // length; a row longer than kMaxRow is not appended (its length is
    // returned, at most one past the limit: the collection stops there).
    int collect(const DiffusionComponent& C, int a, std::vector<int>& out) {
        const std::vector<int>& ring1 = C.vertices[a].neighbourList;
        const int n1 = static_cast<int>(ring1.size());
        list_.clear();
        stamp_[a] = a;
        for (int b : ring1) stamp_[b] = a;
        auto take = [&](int c) {
            if (stamp_[c] == a) return;
            stamp_[c] = a;
            list_.push_back(c);
        };
        // Collect until the row would exceed its capacity by one entry.
        auto full = [&] { return n1 + static_cast<int>(list_.size()) + 1 > kMaxRow; };
        for (int b : ring1)
            for (int c : C.vertices[b].neighbourList) {
                if (full()) break;
                take(c);
            }
        const int n2 = static_cast<int>(list_.size());
        for (int i = 0; i < n2 && !full(); ++i)
            for (int c : C.vertices[list_[i]].neighbourList) {
                if (full()) break;
                take(c);
            }
        const int rowLength = n1 + static_cast<int>(list_.size()) + 1;
        if (rowLength <= kMaxRow && n1 > 0) {
            out.insert(out.end(), ring1.begin(), ring1.end());
            out.insert(out.end(), list_.begin(), list_.end());
            out.push_back(a);
        }
        return rowLength;
    }

private:
    std::vector<int> stamp_;
    std::vector<int> list_;
};

}  // namespace

void prepareStencils(DiffusionSurface& surface) {
    surface.stage = kDiffusionPrepared;
    for (surface.currentComponent = 0; surface.currentComponent < surface.numComponents;
         ++surface.currentComponent) {
        surface.selectComponent(surface.currentComponent);
        DiffusionComponent& C = surface.cur();
        for (DiffusionVertex& x : C.vertices) x.rowLength = 0, x.sortedMark = 1;
        sortRings(surface);
        // Weight buffers for every vertex a free vertex's row names: marked,
        // counted, then cut from one zeroed array.
        const size_t n = C.vertices.size();
        std::vector<char> needs(n, 0);
        for (const DiffusionVertex& x : C.vertices) {
            if (x.edgeValence <= 1 || !(x.role == kRoleFree || x.role > 3)) continue;
            for (int w : x.rowIndices) needs[w] = 1;
        }
        size_t total = 0;
        for (size_t v = 0; v < n; ++v)
            if (needs[v]) total += 3 * static_cast<size_t>(C.vertices[v].edgeValence + 1);
        C.weightPool.assign(total, 0.0f);
        size_t at = 0;
        for (size_t v = 0; v < n; ++v) {
            DiffusionVertex& y = C.vertices[v];
            y.weights = {};
            if (!needs[v]) continue;
            const size_t size = 3 * static_cast<size_t>(y.edgeValence + 1);
            y.weights = {C.weightPool.data() + at, size};
            at += size;
        }
    }
}

void sortRings(DiffusionSurface& surface) {
    DiffusionComponent& C = surface.cur();
    const int n = static_cast<int>(C.vertices.size());
    bool dropped = false;
    // The rows, vertex after vertex, into new pools: a row whose mark differs
    // from its length is collected again, any other one is copied with its
    // blocks. start[v] .. start[v + 1] is the range of vertex v.
    std::vector<int> indices;
    std::vector<size_t> start(static_cast<size_t>(n) + 1, 0);
    std::vector<char> rebuilt(n, 0);
    indices.reserve(C.rowIndexPool.size());
    RowCollector collector(C.vertices.size());
    for (int v = 0; v < n; ++v) {
        DiffusionVertex& x = C.vertices[v];
        start[v] = indices.size();
        if (x.sortedMark == x.rowLength) {
            indices.insert(indices.end(), x.rowIndices.begin(), x.rowIndices.end());
            continue;
        }
        rebuilt[v] = 1;
        const int rowLength = collector.collect(C, v, indices);
        if (rowLength > kMaxRow) {
            std::printf("total = %d = %d\n", rowLength, v);
            x.rowLength = 0;
            // A free vertex whose row cannot be held is held fixed.
            if (x.role == kRoleFree || x.role > 3) {
                x.role = kRoleFixed;
                dropped = true;
            }
        } else {
            x.rowLength = rowLength;
            if (x.neighbourList.empty())
                std::printf("n1 = %d at vertex[%d]\n", rowLength, v);
            else
                std::sort(indices.begin() + start[v], indices.end());
        }
        x.sortedMark = x.rowLength;
    }
    start[n] = indices.size();
    // Blocks: zero for a row collected again, the old ones for a kept row.
    std::vector<float> blocks(9 * indices.size(), 0.0f);
    for (int v = 0; v < n; ++v) {
        const DiffusionVertex& x = C.vertices[v];
        if (!rebuilt[v] && x.rowBlocks.size() == 9 * (start[v + 1] - start[v]))
            std::copy(x.rowBlocks.begin(), x.rowBlocks.end(), blocks.begin() + 9 * start[v]);
    }
    C.rowIndexPool.swap(indices);
    C.rowBlockPool.swap(blocks);
    for (int v = 0; v < n; ++v) {
        DiffusionVertex& x = C.vertices[v];
        const size_t length = start[v + 1] - start[v];
        x.rowIndices =
            length ? PoolSpan<int>(C.rowIndexPool.data() + start[v], length) : PoolSpan<int>();
        x.rowBlocks = length ? PoolSpan<float>(C.rowBlockPool.data() + 9 * start[v], 9 * length)
                             : PoolSpan<float>();
    }
    if (dropped)
        surface.innerVertices.erase(
            std::remove_if(surface.innerVertices.begin(), surface.innerVertices.end(),
                           [&](int v) { return v >= n || C.vertices[v].role != kRoleFree; }),
            surface.innerVertices.end());
    std::printf("End Sorting the Ring123\n");
}

}  // namespace orvex
