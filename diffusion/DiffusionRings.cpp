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

void prepareStencils(DiffusionSurface& surface) {
    surface.stage = kDiffusionPrepared;
    for (surface.currentComponent = 0; surface.currentComponent < surface.numComponents;
         ++surface.currentComponent) {
        surface.selectComponent(surface.currentComponent);
        DiffusionComponent& C = surface.cur();
        for (DiffusionVertex& x : C.vertices) x.rowLength = 0, x.sortedMark = 1;
        sortRings(surface);
        for (DiffusionVertex& x : C.vertices) x.weights.clear();
        for (DiffusionVertex& x : C.vertices) {
            if (x.edgeValence <= 1 || !(x.role == kRoleFree || x.role > 3)) continue;
            for (int w : x.rowIndices) {
                DiffusionVertex& y = C.vertices[w];
                if (y.weights.empty()) y.weights.assign(3 * (y.edgeValence + 1), 0.0f);
            }
        }
    }
}

void sortRings(DiffusionSurface& surface) {
    DiffusionComponent& C = surface.cur();
    const int n = static_cast<int>(C.vertices.size());
    bool dropped = false;
    for (int v = 0; v < n; ++v) {
        DiffusionVertex& x = C.vertices[v];
        if (x.sortedMark == x.rowLength) continue;
        if (!buildVertexRow(surface, v)) {
            // A free vertex whose row cannot be held is held fixed.
            if (x.role == kRoleFree || x.role > 3) {
                x.role = kRoleFixed;
                dropped = true;
            }
        }
        x.sortedMark = x.rowLength;
    }
    if (dropped)
        surface.innerVertices.erase(
            std::remove_if(surface.innerVertices.begin(), surface.innerVertices.end(),
                           [&](int v) { return v >= n || C.vertices[v].role != kRoleFree; }),
            surface.innerVertices.end());
    std::printf("End Sorting the Ring123\n");
}

bool buildVertexRow(DiffusionSurface& surface, int a) {
    DiffusionComponent& C = surface.cur();
    DiffusionVertex& x = C.vertices[a];
    const std::vector<int>& ring1 = x.neighbourList;
    const int n1 = static_cast<int>(ring1.size());
    std::vector<int> list;
    auto isNew = [&](int c) {
        return c != a && std::find(ring1.begin(), ring1.end(), c) == ring1.end() &&
               std::find(list.begin(), list.end(), c) == list.end();
    };
    // Collect until the row would exceed its capacity by one entry.
    auto full = [&] { return n1 + static_cast<int>(list.size()) + 1 > kMaxRow; };
    for (int b : ring1) {
        for (int c : C.vertices[b].neighbourList) {
            if (full()) break;
            if (isNew(c)) list.push_back(c);
        }
    }
    const int n2 = static_cast<int>(list.size());
    for (int i = 0; i < n2 && !full(); ++i)
        for (int c : C.vertices[list[i]].neighbourList) {
            if (full()) break;
            if (isNew(c)) list.push_back(c);
        }
    const int rowLength = n1 + static_cast<int>(list.size()) + 1;
    if (rowLength > kMaxRow) {
        std::printf("total = %d = %d\n", rowLength, a);
        x.rowLength = 0;
        x.rowIndices.clear();
        x.rowBlocks.clear();
        return false;
    }
    x.rowLength = rowLength;
    if (n1 == 0) {
        std::printf("n1 = %d at vertex[%d]\n", rowLength, a);
        return true;
    }
    std::vector<int> row(ring1);
    row.insert(row.end(), list.begin(), list.end());
    row.push_back(a);
    if (rowLength >= 2) {
        std::vector<int> perm(rowLength);
        sortIndicesByKey(row.data(), perm.data(), rowLength);
        x.rowIndices.resize(rowLength);
        for (int i = 0; i < rowLength; ++i) x.rowIndices[i] = row[perm[i]];
        x.rowBlocks.assign(9 * static_cast<size_t>(rowLength), 0.0f);
    } else {
        x.rowIndices = row;
    }
    return true;
}

}  // namespace orvex
