// Topology of the diffusion surface: adjacency, edges, oriented normals,
// vertex edge lists, drawing and the structural check.
#include "diffusion/DiffusionTopology.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <vector>

#include "base/Check.h"
#include "diffusion/DiffusionLines.h"
#include "diffusion/DiffusionParallel.h"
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

// Every vertex's items, each list ascending, in one pool vertex after vertex
// (vertex v's list: pool[start[v]] .. pool[start[v + 1]]): item i of
// 0 .. items - 1 is listed at each vertex v for which ends(i, take) calls
// take(v). Each part of the vertices counts, then lists, the items of its
// own vertices in one pass over the items in order, so that no list needs
// sorting.
template <class Ends>
void listItemsByVertex(int n, int items, Ends ends, std::vector<size_t>& start,
                       ZeroedArray<int>& pool) {
    const int parts = vertexParts(n);
    std::vector<int> count(n, 0);
    auto ownItems = [&](int begin, int end, auto take) {
        for (int i = 0; i < items; ++i)
            ends(i, [&](int v) {
                if (v >= begin && v < end) take(v, i);
            });
    };
    RunParts(parts, n, [&](int, int begin, int end) {
        ownItems(begin, end, [&](int v, int) { ++count[v]; });
    });
    start.assign(static_cast<size_t>(n) + 1, 0);
    for (int v = 0; v < n; ++v) {
        start[v + 1] = start[v] + count[v];
        count[v] = 0;
    }
    pool = ZeroedArray<int>(start[n]);
    int* const lists = pool.data();
    RunParts(parts, n, [&](int, int begin, int end) {
        ownItems(begin, end, [&](int v, int i) { lists[start[v] + count[v]++] = i; });
    });
}

}  // namespace

// ---- all-component operations ------------------------------------------------

void computeNeighbours(DiffusionSurface& surface) {
    forEveryComponent(surface, [&] { computeNeighboursInComponent(surface); });
}
void computeReferenceNormals(DiffusionSurface& surface) {
    forEveryComponent(surface, [&] { computeReferenceNormalsInComponent(surface); });
}
void orientReferenceNormals(DiffusionSurface& surface) {
    forEveryComponent(surface, [&] { orientReferenceNormalsInComponent(surface); });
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
    // Triangle lists in triangle order, each vertex's triangles ascending as
    // one pass over the triangles leaves them. The lists lie in one pool,
    // vertex after vertex, and so do the neighbour lists, each with room for
    // one more entry than the vertex has triangles: the load's checks leave
    // every vertex one fan, closed or open.
    const int n = static_cast<int>(V.size());
    std::vector<size_t> start;
    listItemsByVertex(
        n, C.numbtris,
        [&](int t, auto take) {
            for (int c : T[t].corners) take(c);
        },
        start, C.triangleListPool);
    C.neighbourListPool = ZeroedArray<int>(start[n] + n);
    C.edgeListPool = {};
    forVertexRanges(n, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            DiffusionVertex& v = V[i];
            const size_t length = start[i + 1] - start[i];
            v.faceValence = static_cast<int>(length);
            v.edgeValence = 0;
            v.triangleList = {C.triangleListPool.data() + start[i], length};
            v.neighbourList = {C.neighbourListPool.data() + start[i] + i, 0};
            v.edgeList = {};
        }
    });
    std::printf("compute neighbor triangles  index\n");
    std::printf("compute neighbor vertex  index\n");
    // Each vertex's list from its own triangles: on threads.
    forVertexRanges(C.numbpts, [&](int begin, int end) {
        for (int v = begin; v < end; ++v) {
            DiffusionVertex& x = V[v];
            int* const list = x.neighbourList.data();
            const int room = x.faceValence + 1;
            int found = 0;
            for (int t : x.triangleList)
                for (int c : T[t].corners)
                    if (c != v && std::find(list, list + found, c) == list + found) {
                        ORVEX_CHECK(found < room);
                        list[found++] = c;
                    }
            x.neighbourList = {list, static_cast<size_t>(found)};
            x.edgeValence = found;
        }
    });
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
    // Each triangle writes only its own slots and reads corners alone: on threads.
    forVertexRanges(C.numbtris, [&](int begin, int end) {
        for (int t = begin; t < end; ++t) {
            DiffusionTriangle& tr = T[t];
            const int a = tr.corners[0], b = tr.corners[1], c = tr.corners[2];
            for (int k = 0; k < 3; ++k) tr.neighbours[k] = tr.farVertices[k] = -1;
            for (int o : V[a].triangleList) {
                if (o == t) continue;
                if (holds(T[o], b))
                    tr.neighbours[2] = o, tr.farVertices[2] = thirdCorner(T[o], a, b);
                if (holds(T[o], c))
                    tr.neighbours[1] = o, tr.farVertices[1] = thirdCorner(T[o], a, c);
            }
            for (int o : V[b].triangleList) {
                if (o == t) continue;
                if (holds(T[o], c))
                    tr.neighbours[0] = o, tr.farVertices[0] = thirdCorner(T[o], b, c);
            }
        }
    });

    // Edges: each made at the first triangle that holds it, in triangle
    // order and, within a triangle, in the order (c0, c1), (c1, c2), (c0, c2).
    // An edge (p, q) is shared only with the neighbour across it, and only
    // when that one holds it from p to q as well; it is new at t when that
    // neighbour comes later or holds it otherwise. The new edges are counted
    // and numbered by parts of the triangles, then every triangle takes the
    // ids of the edges it shares from the triangle that made them.
    static const int kEdges[3][3] = {{0, 1, 2}, {1, 2, 0}, {0, 2, 1}};  // ends, opposite
    // The slot of the neighbour across t's edge opposite corner `opp`, or -1
    // when t makes that edge.
    auto sharedSlot = [&](int t, int opp, int p, int q) {
        const int o = T[t].neighbours[opp];
        if (o < 0 || o > t) return -1;
        for (const auto& e : kEdges)
            if (T[o].corners[e[0]] == p && T[o].corners[e[1]] == q) return e[2];
        return -1;
    };
    std::printf("increamentally add edge data. This is a linear algorithm!!!\n");
    const int parts = vertexParts(C.numbtris);
    std::vector<int> firstEdge(parts + 1, 0);
    RunParts(parts, C.numbtris, [&](int part, int begin, int end) {
        int made = 0;
        for (int t = begin; t < end; ++t)
            for (const auto& e : kEdges)
                made += sharedSlot(t, e[2], T[t].corners[e[0]], T[t].corners[e[1]]) < 0;
        firstEdge[part + 1] = made;
    });
    for (int part = 0; part < parts; ++part) firstEdge[part + 1] += firstEdge[part];
    C.edges.clear();
    ReserveOnHugePages(C.edges, std::max<size_t>(3 * static_cast<size_t>(C.numbtris) / 2,
                                                 static_cast<size_t>(firstEdge[parts])));
    PopulateOnThreads(C.edges.data(), firstEdge[parts] * sizeof(DiffusionEdge));
    C.edges.resize(firstEdge[parts]);
    RunParts(parts, C.numbtris, [&](int part, int begin, int end) {
        int id = firstEdge[part];
        for (int t = begin; t < end; ++t) {
            DiffusionTriangle& tr = T[t];
            for (const auto& e : kEdges) {
                const int p = tr.corners[e[0]], q = tr.corners[e[1]], opp = e[2];
                if (sharedSlot(t, opp, p, q) >= 0) continue;
                C.edges[id] = {p, q, tr.corners[opp], tr.farVertices[opp]};
                tr.edgeIds[opp] = id++;
            }
        }
    });
    RunParts(parts, C.numbtris, [&](int, int begin, int end) {
        for (int t = begin; t < end; ++t) {
            DiffusionTriangle& tr = T[t];
            for (const auto& e : kEdges) {
                const int opp = e[2];
                const int k = sharedSlot(t, opp, tr.corners[e[0]], tr.corners[e[1]]);
                if (k >= 0) tr.edgeIds[opp] = T[tr.neighbours[opp]].edgeIds[k];
            }
        }
    });
    C.numbedges = static_cast<int>(C.edges.size());
    std::printf("edge_number = k = %d\n", C.numbedges);
    C.artipts = C.artiedge = C.artitri = 0;
}

// ---- normals and orientation ----------------------------------------------------------

void computeReferenceNormalsInComponent(DiffusionSurface& surface) {
    DiffusionComponent& C = surface.cur();
    // Each triangle on its own: on threads, a degenerate one's line held
    // per part.
    forVertexRanges(C.numbtris, [&](int begin, int end) {
        for (int t = begin; t < end; ++t) {
            DiffusionTriangle& tr = C.triangles[t];
            triangleNormal(C.vertices[tr.corners[0]].base, C.vertices[tr.corners[1]].base,
                           C.vertices[tr.corners[2]].base, tr.refNormal);
        }
    });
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

namespace {

// Every own triangle's normal of the current positions, turned to the side
// of its reference normal or else of its last current one (each triangle on
// its own: parts of them on threads).
void orientCurrentNormals(DiffusionComponent& C, bool byReference) {
    forVertexRanges(C.numbtris, [&](int begin, int end) {
        for (int t = begin; t < end; ++t) {
            DiffusionTriangle& tr = C.triangles[t];
            float n[3];
            triangleNormal(C.vertices[tr.corners[0]].current, C.vertices[tr.corners[1]].current,
                           C.vertices[tr.corners[2]].current, n);
            const float s = Dot3(n, byReference ? tr.refNormal : tr.curNormal) < 0 ? -1.0f : 1.0f;
            for (int i = 0; i < 3; ++i) tr.curNormal[i] = s * n[i];
        }
    });
}

}  // namespace

void computeTriangleNormalsInComponent(DiffusionSurface& surface) {
    orientCurrentNormals(surface.cur(), true);
}

void refreshTriangleNormals(DiffusionSurface& surface) {
    orientCurrentNormals(surface.cur(), false);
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
        tr.flipped = static_cast<int8_t>(old.flipped ^ oddOrder(perm[0], perm[1], perm[2]));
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

void buildVertexEdgeListsInComponent(DiffusionSurface& surface) {
    DiffusionComponent& C = surface.cur();
    std::vector<DiffusionVertex>& V = C.vertices;
    // Each list ascending, as one pass over the edges leaves it, in one pool.
    const int n = static_cast<int>(V.size());
    std::vector<size_t> start;
    listItemsByVertex(
        n, C.numbedges + C.artiedge,
        [&](int e, auto take) {
            for (int v : {C.edges[e].end0, C.edges[e].end1})
                if (V[v].kind < kVertexArtificial) take(v);
        },
        start, C.edgeListPool);
    forVertexRanges(n, [&](int begin, int end) {
        for (int v = begin; v < end; ++v)
            V[v].edgeList = {C.edgeListPool.data() + start[v], start[v + 1] - start[v]};
    });
    if (!C.vertices.empty() && !C.vertices[0].edgeList.empty())
        std::printf("Exdge = %d\n", C.vertices[0].edgeList[0]);
}

std::string firstBrokenInvariant(const DiffusionSurface& surface) {
    const DiffusionComponent& C = surface.cur();
    char buf[200];
    const int nv = static_cast<int>(C.vertices.size());
    const int nt = static_cast<int>(C.triangles.size());
    const int ne = static_cast<int>(C.edges.size());
    if (nv != C.numbpts + C.artipts) return "vertex array size differs from numbpts + artipts";
    if (nt != C.numbtris + C.artitri) return "triangle array size differs from numbtris + artitri";
    if (ne != C.numbedges + C.artiedge) return "edge array size differs from numbedges + artiedge";
    for (int t = 0; t < nt; ++t) {
        const DiffusionTriangle& T = C.triangles[t];
        for (int k = 0; k < 3; ++k) {
            if (T.corners[k] < 0 || T.corners[k] >= nv) {
                std::snprintf(buf, sizeof buf, "triangle %d corner %d out of range", t, k);
                return buf;
            }
            const int n = T.neighbours[k];
            if (n >= nt || n < -1) {
                std::snprintf(buf, sizeof buf, "triangle %d neighbour %d out of range", t, k);
                return buf;
            }
            if (n >= 0) {
                const DiffusionTriangle& N = C.triangles[n];
                bool back = false;
                for (int q = 0; q < 3; ++q) back = back || N.neighbours[q] == t;
                if (!back) {
                    std::snprintf(buf, sizeof buf, "triangle %d's neighbour %d does not name it", t,
                                  n);
                    return buf;
                }
                // The far vertex is the neighbour's corner off the shared edge.
                const int a = T.corners[(k + 1) % 3], b = T.corners[(k + 2) % 3];
                const int f = T.farVertices[k];
                bool inN = false;
                for (int q = 0; q < 3; ++q) inN = inN || N.corners[q] == f;
                if (!inN || f == a || f == b) {
                    std::snprintf(buf, sizeof buf, "triangle %d far vertex %d is wrong", t, k);
                    return buf;
                }
            }
            if (t < C.numbtris) {
                const int e = T.edgeIds[k];
                if (e < 0 || e >= ne) {
                    std::snprintf(buf, sizeof buf, "triangle %d edge %d out of range", t, k);
                    return buf;
                }
                const int a = T.corners[(k + 1) % 3], b = T.corners[(k + 2) % 3];
                const DiffusionEdge& E = C.edges[e];
                if (!((E.end0 == a && E.end1 == b) || (E.end0 == b && E.end1 == a))) {
                    std::snprintf(buf, sizeof buf, "triangle %d edge %d has other ends", t, k);
                    return buf;
                }
            }
        }
    }
    for (int v = 0; v < nv; ++v) {
        const DiffusionVertex& V = C.vertices[v];
        if (v < C.numbpts && static_cast<int>(V.triangleList.size()) != V.faceValence) {
            std::snprintf(buf, sizeof buf, "vertex %d triangle list differs from faceValence", v);
            return buf;
        }
        if (static_cast<int>(V.neighbourList.size()) != V.edgeValence) {
            std::snprintf(buf, sizeof buf, "vertex %d neighbour list differs from edgeValence", v);
            return buf;
        }
        for (int w : V.neighbourList)
            if (w < 0 || w >= nv) {
                std::snprintf(buf, sizeof buf, "vertex %d neighbour out of range", v);
                return buf;
            }
    }
    if (!C.edges.empty() || C.artiedge > 0)
        for (int e = 0; e < C.numbedges; ++e)
            if (C.edges[e].opposite1 < 0 && C.artipts + C.artitri > 0) {
                std::snprintf(buf, sizeof buf, "own edge %d has one triangle after the collar", e);
                return buf;
            }
    return "";
}

}  // namespace orvex
