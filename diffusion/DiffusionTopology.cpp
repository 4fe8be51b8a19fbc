// Topology of the diffusion surface: adjacency, edges, oriented normals, the
// boundary collar, the manifold walk, vertex edge lists and drawing.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <vector>

#include "diffusion/DiffusionSurface.h"
#include "numeric/vector_geometry.h"
#include "output/GeometryOutput.h"

namespace orvex {

namespace {

bool holds(const DiffusionTriangle& t, int v) {
    return t.corners[0] == v || t.corners[1] == v || t.corners[2] == v;
}

// The corner of t that is neither a nor b.
int thirdCorner(const DiffusionTriangle& t, int a, int b) {
    for (int k = 0; k < 3; ++k)
        if (t.corners[k] != a && t.corners[k] != b) return t.corners[k];
    return -1;
}

// Slot k of t whose opposite edge is (a, b): the corner that is neither.
int slotOpposite(const DiffusionTriangle& t, int a, int b) {
    for (int k = 0; k < 3; ++k)
        if (t.corners[k] != a && t.corners[k] != b) return k;
    return -1;
}

}  // namespace

// ---- all-component operations ------------------------------------------------

namespace {

// Runs body with every component current in turn; the last one stays current.
template <class Body>
void forEveryComponent(DiffusionSurface& surface, Body body) {
    for (surface.currentComponent = 0; surface.currentComponent < surface.numComponents;
         ++surface.currentComponent) {
        surface.selectComponent(surface.currentComponent);
        body();
    }
}

}  // namespace

void computeNeighbours(DiffusionSurface& surface) {
    forEveryComponent(surface, [&] { computeNeighboursInComponent(surface); });
}
void computeReferenceNormals(DiffusionSurface& surface) {
    forEveryComponent(surface, [&] { computeReferenceNormalsInComponent(surface); });
}
void orientReferenceNormals(DiffusionSurface& surface) {
    forEveryComponent(surface, [&] { orientReferenceNormalsInComponent(surface); });
}
bool closeBoundaries(DiffusionSurface& surface) {
    bool ok = true;
    forEveryComponent(surface, [&] { ok = closeBoundariesInComponent(surface) && ok; });
    return ok;
}
void checkManifold(DiffusionSurface& surface) {
    forEveryComponent(surface, [&] { checkManifoldInComponent(surface); });
}
void selectLastComponent(DiffusionSurface& surface) {
    forEveryComponent(surface, [] {});
}
void computeTriangleNormals(DiffusionSurface& surface) {
    forEveryComponent(surface, [&] { computeTriangleNormalsInComponent(surface); });
}
void buildVertexEdgeLists(DiffusionSurface& surface) {
    forEveryComponent(surface, [&] { buildVertexEdgeListsInComponent(surface); });
}
void redrawTriangles(DiffusionSurface& surface, int factor) {
    forEveryComponent(surface, [&] { redrawTrianglesInComponent(surface, factor); });
}

// ---- adjacency and edges ------------------------------------------------------------

void computeNeighboursInComponent(DiffusionSurface& surface) {
    DiffusionComponent& C = surface.cur();
    std::vector<DiffusionVertex>& V = C.vertices;
    std::vector<DiffusionTriangle>& T = C.triangles;
    for (DiffusionVertex& v : V) {
        v.faceValence = v.edgeValence = 0;
        v.triangleList.clear();
        v.neighbourList.clear();
        v.edgeList.clear();
    }
    for (int t = 0; t < C.numbtris; ++t)
        for (int c : T[t].corners) ++V[c].faceValence;
    for (DiffusionVertex& v : V)
        if (v.faceValence > 0) {
            v.triangleList.reserve(v.faceValence);
            v.neighbourList.reserve(v.faceValence + 1);
        }
    std::printf("compute neighbor triangles  index\n");
    for (int t = 0; t < C.numbtris; ++t)
        for (int c : T[t].corners) V[c].triangleList.push_back(t);
    std::printf("compute neighbor vertex  index\n");
    for (int v = 0; v < C.numbpts; ++v)
        for (int t : V[v].triangleList)
            for (int c : T[t].corners)
                if (c != v && std::find(V[v].neighbourList.begin(), V[v].neighbourList.end(), c) ==
                                  V[v].neighbourList.end()) {
                    V[v].neighbourList.push_back(c);
                    ++V[v].edgeValence;
                }
    surface.maxValence = 0;
    for (int v = 0; v < C.numbpts; ++v) {
        const DiffusionVertex& x = V[v];
        surface.maxValence = std::max(surface.maxValence, x.edgeValence);
        if (x.faceValence != x.edgeValence) {
            std::printf("Face valance is not equal to Edge valance at vertex %d\n", v);
            surface.maxValence = std::max(surface.maxValence, x.edgeValence + 2);
        }
        if (x.edgeValence == 0)
            std::printf("Vertex %d is a isolated points\n", v);
        else if (x.edgeValence <= 3)
            std::printf("Warning:Edge valance is less than 4 at vertex %d\n", v);
    }
    std::printf("Maxmal Valence = %d\n", surface.maxValence);
    surface.maxValence = std::max(surface.maxValence, 6);

    std::printf("Find the adjecent triangles for every triangle\n");
    for (int t = 0; t < C.numbtris; ++t) {
        DiffusionTriangle& tr = T[t];
        const int a = tr.corners[0], b = tr.corners[1], c = tr.corners[2];
        for (int k = 0; k < 3; ++k) tr.neighbours[k] = tr.farVertices[k] = -1;
        for (int o : V[a].triangleList) {
            if (o == t) continue;
            if (holds(T[o], b)) tr.neighbours[2] = o, tr.farVertices[2] = thirdCorner(T[o], a, b);
            if (holds(T[o], c)) tr.neighbours[1] = o, tr.farVertices[1] = thirdCorner(T[o], a, c);
        }
        for (int o : V[b].triangleList) {
            if (o == t) continue;
            if (holds(T[o], c)) tr.neighbours[0] = o, tr.farVertices[0] = thirdCorner(T[o], b, c);
        }
    }

    // Edges: each found once through the slot of its second end in the first
    // end's neighbour table.
    C.edges.clear();
    C.edges.reserve(3 * static_cast<size_t>(C.numbtris) / 2);
    std::printf("increamentally add edge data. This is a linear algorithm!!!\n");
    std::vector<std::vector<int>> slots(C.numbpts);
    for (int v = 0; v < C.numbpts; ++v) slots[v].assign(V[v].neighbourList.size(), -1);
    for (int t = 0; t < C.numbtris; ++t) {
        DiffusionTriangle& tr = T[t];
        static const int kEdges[3][3] = {{0, 1, 2}, {1, 2, 0}, {0, 2, 1}};  // ends, opposite
        for (const auto& e : kEdges) {
            const int p = tr.corners[e[0]], q = tr.corners[e[1]], opp = e[2];
            const auto& nl = V[p].neighbourList;
            const int slot = static_cast<int>(std::find(nl.begin(), nl.end(), q) - nl.begin());
            int& id = slots[p][slot];
            if (id >= 0) {
                tr.edgeIds[opp] = id;
                continue;
            }
            id = static_cast<int>(C.edges.size());
            C.edges.push_back({p, q, tr.corners[opp], tr.farVertices[opp]});
            tr.edgeIds[opp] = id;
        }
    }
    C.numbedges = static_cast<int>(C.edges.size());
    std::printf("edge_number = k = %d\n", C.numbedges);
    C.artipts = C.artiedge = C.artitri = 0;
}

// ---- normals and orientation ----------------------------------------------------------

void computeReferenceNormalsInComponent(DiffusionSurface& surface) {
    DiffusionComponent& C = surface.cur();
    for (int t = 0; t < C.numbtris; ++t) {
        DiffusionTriangle& tr = C.triangles[t];
        TriangleNormal(C.vertices[tr.corners[0]].base, C.vertices[tr.corners[1]].base,
                       C.vertices[tr.corners[2]].base, tr.refNormal);
    }
}

// Walks the surface across shared edges from each unvisited seed and gives
// every reached triangle the reference normal that agrees with the triangle
// it was reached from. Edge-adjacency over a manifold surface reaches what a
// walk around the vertices reaches, so the component count is the same.
void orientReferenceNormalsInComponent(DiffusionSurface& surface) {
    DiffusionComponent& C = surface.cur();
    std::vector<DiffusionTriangle>& T = C.triangles;
    for (int t = 0; t < C.numbtris; ++t) T[t].visited = 0;
    int count = 0;
    std::deque<int> queue;
    for (int seed = 0; seed < C.numbtris; ++seed) {
        if (T[seed].visited) continue;
        T[seed].visited = 1;
        ++count;
        std::printf("ll = %d\n", seed);
        queue.push_back(seed);
        while (!queue.empty()) {
            const int ta = queue.front();
            queue.pop_front();
            for (int k = 0; k < 3; ++k) {
                const int tb = T[ta].neighbours[k];
                if (tb < 0 || tb >= C.numbtris || T[tb].visited) continue;
                int e0 = T[ta].corners[(k + 1) % 3], e1 = T[ta].corners[(k + 2) % 3];
                if (e0 > e1) std::swap(e0, e1);
                const int a = T[ta].corners[k];
                const int b = thirdCorner(T[tb], e0, e1);
                float na[3], nb[3];
                const auto& V = C.vertices;
                TriangleNormal(V[e0].base, V[e1].base, V[a].base, na);
                TriangleNormal(V[e1].base, V[e0].base, V[b].base, nb);
                if (Dot3(na, T[ta].refNormal) < 0)
                    for (float& x : nb) x = -x;
                for (int i = 0; i < 3; ++i) T[tb].refNormal[i] = nb[i];
                T[tb].visited = 1;
                queue.push_back(tb);
            }
        }
    }
    std::printf("This surface has %d components\n", count);
}

void computeTriangleNormalsInComponent(DiffusionSurface& surface) {
    DiffusionComponent& C = surface.cur();
    for (int t = 0; t < C.numbtris; ++t) {
        DiffusionTriangle& tr = C.triangles[t];
        float n[3];
        TriangleNormal(C.vertices[tr.corners[0]].current, C.vertices[tr.corners[1]].current,
                       C.vertices[tr.corners[2]].current, n);
        const float s = Dot3(n, tr.refNormal) < 0 ? -1.0f : 1.0f;
        for (int i = 0; i < 3; ++i) tr.curNormal[i] = s * n[i];
    }
}

void refreshTriangleNormals(DiffusionSurface& surface) {
    DiffusionComponent& C = surface.cur();
    for (int t = 0; t < C.numbtris; ++t) {
        DiffusionTriangle& tr = C.triangles[t];
        float n[3];
        TriangleNormal(C.vertices[tr.corners[0]].current, C.vertices[tr.corners[1]].current,
                       C.vertices[tr.corners[2]].current, n);
        const float s = Dot3(n, tr.curNormal) < 0 ? -1.0f : 1.0f;
        for (int i = 0; i < 3; ++i) tr.curNormal[i] = s * n[i];
    }
}

void reorderTriangleCorners(DiffusionSurface& surface) {
    DiffusionComponent& C = surface.cur();
    for (int t = 0; t < C.numbtris; ++t) {
        DiffusionTriangle& tr = C.triangles[t];
        const int d = C.vertices[tr.corners[0]].edgeValence;
        const int e = C.vertices[tr.corners[1]].edgeValence;
        const int f = C.vertices[tr.corners[2]].edgeValence;
        // The last case that holds decides (equal valences reorder too).
        int perm[3] = {0, 1, 2};
        auto take = [&](int a, int b, int c) { perm[0] = a, perm[1] = b, perm[2] = c; };
        if (d <= f && f <= e) take(0, 2, 1);
        if (e <= d && d <= f) take(1, 0, 2);
        if (e <= f && f <= d) take(1, 2, 0);
        if (f <= d && d <= e) take(2, 0, 1);
        if (f <= e && e <= d) take(2, 1, 0);
        const DiffusionTriangle old = tr;
        for (int k = 0; k < 3; ++k) {
            tr.corners[k] = old.corners[perm[k]];
            tr.neighbours[k] = old.neighbours[perm[k]];
            tr.edgeIds[k] = old.edgeIds[perm[k]];
            tr.farVertices[k] = old.farVertices[perm[k]];
        }
    }
}

void redrawTrianglesInComponent(DiffusionSurface& surface, int factor) {
    DiffusionComponent& C = surface.cur();
    BeginGeometryObject();
    for (int t = 0; t < C.numbtris; ++t) {
        const DiffusionTriangle& tr = C.triangles[t];
        float p[9], n[9];
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i) {
                p[3 * k + i] = C.vertices[tr.corners[k]].current[i];
                n[3 * k + i] = static_cast<float>(factor) * tr.curNormal[i];
            }
        AddOutputPolygon(3, p, n);
    }
    EndGeometryObject();
}

// ---- boundary collar --------------------------------------------------------------------

bool closeBoundariesInComponent(DiffusionSurface& surface) {
    DiffusionComponent& C = surface.cur();
    std::vector<DiffusionVertex>& V = C.vertices;
    std::vector<DiffusionTriangle>& T = C.triangles;
    int artitri = 0, artipts = 0, artiedge = 0;
    for (int e = 0; e < C.numbedges; ++e)
        if (C.edges[e].opposite1 == -1) artitri += 1, artipts += 1, artiedge += 2;
    for (int v = 0; v < C.numbpts; ++v) {
        if (V[v].faceValence < V[v].edgeValence) {
            V[v].kind = kVertexBoundary;
            artitri += 1;
            artiedge += 1;
        } else {
            V[v].kind = kVertexInterior;
        }
    }
    std::printf("artitri, artipts, artiedge = %d, %d. %d\n", artitri, artipts, artiedge);
    // A boundary vertex must have exactly one open fan; the load's checks
    // guarantee it, this keeps a broken invariant from indexing past a list.
    for (int v = 0; v < C.numbpts; ++v)
        if (V[v].faceValence != V[v].edgeValence && V[v].faceValence + 1 != V[v].edgeValence) {
            std::printf("fv + 1 != vv, wrong data, exit!!!!!\n");
            return false;
        }
    T.resize(static_cast<size_t>(C.numbtris) + artitri);
    DiffusionVertex collarPoint;
    collarPoint.faceValence = 3;
    collarPoint.edgeValence = 4;
    collarPoint.rowLength = 2;
    collarPoint.kind = kVertexArtificial;
    V.resize(static_cast<size_t>(C.numbpts) + artipts, collarPoint);
    C.edges.resize(static_cast<size_t>(C.numbedges) + artiedge);
    C.artitri = C.artipts = C.artiedge = 0;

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
        p.neighbourList = {a, b};
        T[t].neighbours[k] = Tn;
        T[t].farVertices[k] = P;
        for (int end : {a, b}) {
            ++V[end].faceValence;
            ++V[end].edgeValence;
            V[end].triangleList.push_back(Tn);
            V[end].neighbourList.push_back(P);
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
        V[A].neighbourList.push_back(M);
        V[A].rowLength = static_cast<int>(V[A].neighbourList.size());
        V[M].neighbourList.push_back(A);
        V[M].rowLength = static_cast<int>(V[M].neighbourList.size());
        DiffusionTriangle& nt = T[Tn];
        nt.corners[0] = u, nt.corners[1] = A, nt.corners[2] = M;
        nt.edgeIds[0] = E;
        nt.neighbours[1] = H;
        nt.neighbours[2] = I;
        float n[3];
        TriangleNormal(V[u].base, V[A].base, V[M].base, n);
        const float s = Dot3(n, T[H].refNormal) + Dot3(n, T[I].refNormal) > 0 ? 1.0f : -1.0f;
        for (int i = 0; i < 3; ++i) nt.refNormal[i] = nt.curNormal[i] = s * n[i];
        {
            const int k = slotOpposite(T[H], u, M);
            nt.farVertices[1] = T[H].corners[k];
            nt.edgeIds[1] = T[H].edgeIds[k];
            T[H].farVertices[k] = A;
            T[H].neighbours[k] = Tn;
            C.edges[T[H].edgeIds[k]].opposite1 = A;
        }
        {
            const int k = slotOpposite(T[I], u, A);
            nt.farVertices[2] = T[I].corners[k];
            nt.edgeIds[2] = T[I].edgeIds[k];
            T[I].farVertices[k] = M;
            T[I].neighbours[k] = Tn;
            C.edges[T[I].edgeIds[k]].opposite1 = M;
        }
        ++V[u].faceValence;
        V[u].triangleList.push_back(Tn);
        C.artiedge += 1, C.artitri += 1;
    }
    return true;
}

void checkManifoldInComponent(DiffusionSurface& surface) {
    DiffusionComponent& C = surface.cur();
    const std::vector<DiffusionTriangle>& T = C.triangles;
    for (int v = 0; v < C.numbpts; ++v) {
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
            std::printf("Vertex %d is not a manifold\n", v);
        }
    }
}

void buildVertexEdgeListsInComponent(DiffusionSurface& surface) {
    DiffusionComponent& C = surface.cur();
    for (DiffusionVertex& v : C.vertices) {
        v.edgeList.clear();
        if (v.edgeValence > 0) v.edgeList.reserve(v.edgeValence);
    }
    const int total = C.numbedges + C.artiedge;
    for (int e = 0; e < total; ++e)
        for (int end : {C.edges[e].end0, C.edges[e].end1})
            if (C.vertices[end].kind < kVertexArtificial) C.vertices[end].edgeList.push_back(e);
    if (!C.vertices.empty() && !C.vertices[0].edgeList.empty())
        std::printf("Exdge = %d\n", C.vertices[0].edgeList[0]);
}

}  // namespace orvex
