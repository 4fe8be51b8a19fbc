// The boundary collar that closes every hole of a component, and the walk
// that marks boundary and non-manifold vertices.

#include "diffusion/DiffusionCollar.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/Check.h"
#include "diffusion/DiffusionLines.h"
#include "diffusion/DiffusionParallel.h"
#include "numeric/vector_geometry.h"

namespace orvex {

namespace {

// Slot k of t whose opposite edge is (a, b): the corner that is neither.
int slotOpposite(const DiffusionTriangle& t, int a, int b) {
    for (int k = 0; k < 3; ++k)
        if (t.corners[k] != a && t.corners[k] != b) return k;
    return -1;
}

// Joins the new triangle tn to triangle old across their shared edge (u, w):
// slot `slot` of tn takes old, its far corner and the edge; old's slot of
// that edge takes tn and tn's corner `far` off the edge.
void attachAcross(DiffusionComponent& C, int tn, int slot, int old, int u, int w, int far) {
    DiffusionTriangle& nt = C.triangles[tn];
    DiffusionTriangle& ot = C.triangles[old];
    const int k = slotOpposite(ot, u, w);
    nt.neighbours[slot] = old;
    nt.farVertices[slot] = ot.corners[k];
    nt.edgeIds[slot] = ot.edgeIds[k];
    ot.farVertices[k] = far;
    ot.neighbours[k] = tn;
    C.edges[ot.edgeIds[k]].opposite1 = far;
}

// One kind of vertex list (triangles or neighbours) laid out again in a
// fresh pool with room behind each list: list v keeps what it holds and may
// take room[v] entries in all.
class ListsWithRoom {
public:
    ListsWithRoom(std::vector<DiffusionVertex>& V, PoolSpan<int> DiffusionVertex::*list,
                  const std::vector<int>& room, ZeroedArray<int>& pool)
        : list_(list), start_(V.size() + 1, 0) {
        for (size_t v = 0; v < V.size(); ++v) {
            ORVEX_CHECK(static_cast<size_t>(room[v]) >= (V[v].*list).size());
            start_[v + 1] = start_[v] + room[v];
        }
        ZeroedArray<int> fresh(start_.back());
        forVertexRanges(static_cast<int>(V.size()), [&](int begin, int end) {
            for (int v = begin; v < end; ++v) {
                PoolSpan<int>& l = V[v].*list;
                int* to = fresh.data() + start_[v];
                std::copy(l.begin(), l.end(), to);
                l = {to, l.size()};
            }
        });
        pool.swap(fresh);
        data_ = pool.data();
    }
    void append(DiffusionVertex& x, int v, int value) const {
        PoolSpan<int>& l = x.*list_;
        ORVEX_CHECK(l.data() + l.size() < data_ + start_[v + 1]);
        l.data()[l.size()] = value;
        l = {l.data(), l.size() + 1};
    }

private:
    PoolSpan<int> DiffusionVertex::*list_;
    std::vector<size_t> start_;
    int* data_ = nullptr;
};

}  // namespace

bool closeBoundaries(DiffusionSurface& surface) {
    bool ok = true;
    forEveryComponent(surface, [&] { ok = closeBoundariesInComponent(surface) && ok; });
    return ok;
}

void checkManifold(DiffusionSurface& surface) {
    forEveryComponent(surface, [&] { checkManifoldInComponent(surface); });
}

bool closeBoundariesInComponent(DiffusionSurface& surface) {
    DiffusionComponent& C = surface.cur();
    std::vector<DiffusionVertex>& V = C.vertices;
    std::vector<DiffusionTriangle>& T = C.triangles;
    // The open edges and the boundary vertices counted by parts (sums of
    // integers), each vertex's kind set by its part.
    const int edgeParts = vertexParts(C.numbedges);
    std::vector<int> openEdges(edgeParts, 0);
    RunParts(edgeParts, C.numbedges, [&](int p, int begin, int end) {
        for (int e = begin; e < end; ++e) openEdges[p] += C.edges[e].opposite1 == -1;
    });
    const int pointParts = vertexParts(C.numbpts);
    std::vector<int> boundaryPoints(pointParts, 0);
    std::vector<char> broken(pointParts, 0);
    RunParts(pointParts, C.numbpts, [&](int p, int begin, int end) {
        for (int v = begin; v < end; ++v) {
            DiffusionVertex& x = V[v];
            const bool boundary = x.faceValence < x.edgeValence;
            x.kind = boundary ? kVertexBoundary : kVertexInterior;
            boundaryPoints[p] += boundary;
            // A boundary vertex must have exactly one open fan; the load's
            // checks guarantee it, this keeps a broken invariant from
            // indexing past a list.
            if (x.faceValence != x.edgeValence && x.faceValence + 1 != x.edgeValence) broken[p] = 1;
        }
    });
    int artitri = 0, artipts = 0, artiedge = 0;
    for (int open : openEdges) artitri += open, artipts += open, artiedge += 2 * open;
    for (int boundary : boundaryPoints) artitri += boundary, artiedge += boundary;
    std::printf("artitri, artipts, artiedge = %d, %d. %d\n", artitri, artipts, artiedge);
    if (std::find(broken.begin(), broken.end(), 1) != broken.end()) {
        std::printf("fv + 1 != vv, wrong data, exit!!!!!\n");
        return false;
    }
    // The collar's items go behind the surface's own in the same arrays.
    ReserveOnHugePages(T, static_cast<size_t>(C.numbtris) + artitri);
    T.resize(static_cast<size_t>(C.numbtris) + artitri);
    DiffusionVertex collarPoint;
    collarPoint.faceValence = 3;
    collarPoint.edgeValence = 4;
    collarPoint.rowLength = 2;
    collarPoint.kind = kVertexArtificial;
    ReserveOnHugePages(V, static_cast<size_t>(C.numbpts) + artipts);
    V.resize(static_cast<size_t>(C.numbpts) + artipts, collarPoint);
    ReserveOnHugePages(C.edges, static_cast<size_t>(C.numbedges) + artiedge);
    C.edges.resize(static_cast<size_t>(C.numbedges) + artiedge);
    C.artitri = C.artipts = C.artiedge = 0;
    // Without open edges or boundary vertices there is nothing to close.
    if (artitri == 0) return true;

    // Room for what the collar adds to the lists: each end of a boundary edge
    // gains its reflected triangle and point, a boundary vertex its closing
    // triangle; a collar point holds the edge's ends and a side of each end's
    // closing triangle.
    std::vector<int> triangleRoom(V.size(), 0), neighbourRoom(V.size(), 4);
    for (int v = 0; v < C.numbpts; ++v) {
        triangleRoom[v] = V[v].faceValence + (V[v].kind == kVertexBoundary);
        neighbourRoom[v] = V[v].edgeValence;
    }
    for (int e = 0; e < C.numbedges; ++e)
        if (C.edges[e].opposite1 == -1)
            for (int end : {C.edges[e].end0, C.edges[e].end1})
                ++triangleRoom[end], ++neighbourRoom[end];
    const ListsWithRoom triangleLists(V, &DiffusionVertex::triangleList, triangleRoom,
                                      C.triangleListPool);
    const ListsWithRoom neighbourLists(V, &DiffusionVertex::neighbourList, neighbourRoom,
                                       C.neighbourListPool);

    // Reflected triangles, one per boundary edge.
    for (int e = 0; e < C.numbedges; ++e) {
        if (C.edges[e].opposite1 != -1) continue;
        const int a = C.edges[e].end0, b = C.edges[e].end1;
        const int o = C.edges[e].opposite0;
        int t = -1, k = -1;
        for (int cand : V[o].triangleList)
            for (int q = 0; q < 3; ++q)
                if (cand < C.numbtris && T[cand].edgeIds[q] == e) t = cand, k = q;
        const int P = C.numbpts + C.artipts;
        const int Tn = C.numbtris + C.artitri;
        const int E = C.numbedges + C.artiedge;
        DiffusionVertex& p = V[P];
        for (int i = 0; i < 4; ++i) {
            p.base[i] = V[a].base[i] + V[b].base[i] - V[o].base[i];
            p.current[i] = p.base[i];
            p.reference[i] = p.base[i];
        }
        for (int i = 0; i < 3; ++i) p.normal[i] = T[t].refNormal[i];
        neighbourLists.append(p, P, a);
        neighbourLists.append(p, P, b);
        T[t].neighbours[k] = Tn;
        T[t].farVertices[k] = P;
        for (int end : {a, b}) {
            ++V[end].faceValence;
            ++V[end].edgeValence;
            triangleLists.append(V[end], end, Tn);
            neighbourLists.append(V[end], end, P);
        }
        DiffusionTriangle& nt = T[Tn];
        nt.corners[0] = a, nt.corners[1] = b, nt.corners[2] = P;
        nt.neighbours[2] = t;
        nt.farVertices[2] = o;
        nt.edgeIds[0] = E + 1, nt.edgeIds[1] = E, nt.edgeIds[2] = e;
        for (int i = 0; i < 3; ++i) nt.refNormal[i] = nt.curNormal[i] = T[t].refNormal[i];
        C.edges[e].opposite1 = P;
        C.edges[E] = {a, P, b, -1};
        C.edges[E + 1] = {b, P, a, -1};
        C.artiedge += 2, C.artitri += 1, C.artipts += 1;
    }

    // Fan-closing triangles, one per boundary vertex.
    for (int u = 0; u < C.numbpts; ++u) {
        if (V[u].faceValence == V[u].edgeValence) continue;
        const auto& nl = V[u].neighbourList;
        const auto& tl = V[u].triangleList;
        const int A = nl[nl.size() - 2], M = nl[nl.size() - 1];
        const int I = tl[tl.size() - 2], H = tl[tl.size() - 1];
        const int E = C.numbedges + C.artiedge;
        const int Tn = C.numbtris + C.artitri;
        C.edges[E] = {A, M, u, -1};
        neighbourLists.append(V[A], A, M);
        V[A].rowLength = static_cast<int>(V[A].neighbourList.size());
        neighbourLists.append(V[M], M, A);
        V[M].rowLength = static_cast<int>(V[M].neighbourList.size());
        DiffusionTriangle& nt = T[Tn];
        nt.corners[0] = u, nt.corners[1] = A, nt.corners[2] = M;
        nt.edgeIds[0] = E;
        float n[3];
        TriangleNormal(V[u].base, V[A].base, V[M].base, n);
        const float s = Dot3(n, T[H].refNormal) + Dot3(n, T[I].refNormal) > 0 ? 1.0f : -1.0f;
        for (int i = 0; i < 3; ++i) nt.refNormal[i] = nt.curNormal[i] = s * n[i];
        attachAcross(C, Tn, 1, H, u, M, A);
        attachAcross(C, Tn, 2, I, u, A, M);
        ++V[u].faceValence;
        triangleLists.append(V[u], u, Tn);
        C.artiedge += 1, C.artitri += 1;
    }
    return true;
}

void checkManifoldInComponent(DiffusionSurface& surface) {
    DiffusionComponent& C = surface.cur();
    const std::vector<DiffusionTriangle>& T = C.triangles;
    // Each vertex's walk reads the triangles only: on threads, the lines
    // held per part and printed in vertex order.
    forVertexRanges(C.numbpts, [&](int begin, int end) {
        for (int v = begin; v < end; ++v) {
            DiffusionVertex& x = C.vertices[v];
            if (x.kind != kVertexInterior || x.faceValence <= 0) continue;
            const int t0 = x.triangleList[0];
            int a = -1, b = -1;
            for (int c : T[t0].corners)
                if (c != v) (a < 0 ? a : b) = c;
            const int a0 = a, b0 = b;
            int t = t0;
            bool closed = true;
            for (int step = 0; step < x.edgeValence; ++step) {
                int k = -1;
                for (int q = 0; q < 3; ++q)
                    if (T[t].corners[q] == a) k = q;
                if (k < 0 || T[t].neighbours[k] < 0) {
                    closed = false;
                    break;
                }
                const int bNext = T[t].farVertices[k];
                t = T[t].neighbours[k];
                a = b;
                b = bNext;
            }
            if (!closed || a != a0 || b != b0 || t != t0) {
                x.kind = kVertexBoundary;
                diffusionLine("Vertex %d is not a manifold\n", v);
            }
        }
    });
}

}  // namespace orvex
