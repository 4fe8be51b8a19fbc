// Loading the diffusion surface from the arrays a client sends, with the
// checks that keep a malformed mesh out.

#include "diffusion/DiffusionLoad.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numeric>
#include <vector>

#include "diffusion/DiffusionParallel.h"
#include "output/GeometryOutput.h"

namespace orvex {

namespace {

// Union-find over triangle corners (3 t + k), for the fans around vertices.
struct CornerSets {
    std::vector<int> parent;
    explicit CornerSets(size_t n) {
        AssignOnHugePages(parent, n, 0);
        std::iota(parent.begin(), parent.end(), 0);
    }
    int find(int a) {
        while (parent[a] != a) a = parent[a] = parent[parent[a]];
        return a;
    }
    void join(int a, int b) { parent[find(a)] = find(b); }
};

// Checks the shifted triangles (indices already in range, corners distinct):
// every edge in at most two triangles, every vertex's triangles one fan.
// Prints the refusal for the first offending edge or vertex.
bool manifoldInput(int numTris, const std::vector<std::array<int, 3>>& tris, int numPts) {
    struct HalfEdge {
        int lo, hi, tri;
    };
    // Ordered by (lo, hi, tri): placed by lo (counted, then filled, by parts
    // of the triangles on threads, in any order within a vertex), then each
    // vertex's few half-edges sorted by (hi, tri), which no two share.
    std::unique_ptr<std::atomic<int>[]> count(new std::atomic<int>[numPts]());
    forVertexRanges(numTris, [&](int begin, int end) {
        for (int t = begin; t < end; ++t)
            for (int k = 0; k < 3; ++k)
                count[std::min(tris[t][k], tris[t][(k + 1) % 3])].fetch_add(
                    1, std::memory_order_relaxed);
    });
    std::vector<size_t> start(static_cast<size_t>(numPts) + 1, 0);
    for (int v = 0; v < numPts; ++v) {
        start[v + 1] = start[v] + count[v].load(std::memory_order_relaxed);
        count[v].store(0, std::memory_order_relaxed);
    }
    std::vector<HalfEdge> halves;
    AssignOnHugePages(halves, 3 * static_cast<size_t>(numTris), HalfEdge{});
    forVertexRanges(numTris, [&](int begin, int end) {
        for (int t = begin; t < end; ++t)
            for (int k = 0; k < 3; ++k) {
                const int a = tris[t][k], b = tris[t][(k + 1) % 3];
                const int lo = std::min(a, b);
                halves[start[lo] + count[lo].fetch_add(1, std::memory_order_relaxed)] = {
                    lo, std::max(a, b), t};
            }
    });
    forVertexRanges(numPts, [&](int begin, int end) {
        for (int v = begin; v < end; ++v)
            std::sort(halves.begin() + start[v], halves.begin() + start[v + 1],
                      [](const HalfEdge& x, const HalfEdge& y) {
                          return x.hi != y.hi ? x.hi < y.hi : x.tri < y.tri;
                      });
    });
    // The end of the run of half-edges of i's edge (a run ends within its lo's).
    auto runEnd = [&](size_t i) {
        size_t j = i;
        while (j < halves.size() && halves[j].lo == halves[i].lo && halves[j].hi == halves[i].hi)
            ++j;
        return j;
    };
    // The first edge in more than two triangles, in (lo, hi) order: each
    // vertex's half-edges are its own, so by parts of the vertices, the
    // first of the first part that has one.
    const int parts = vertexParts(numPts);
    std::vector<size_t> crowded(parts, halves.size());
    RunParts(parts, numPts, [&](int p, int begin, int end) {
        for (size_t i = start[begin], last = start[end]; i < last;) {
            const size_t j = runEnd(i);
            if (j - i > 2) {
                crowded[p] = i;
                return;
            }
            i = j;
        }
    });
    for (size_t i : crowded) {
        if (i == halves.size()) continue;
        const size_t j = runEnd(i);
        std::printf(
            "diffusionMesh refused: the surface is not manifold at edge (%d, %d), "
            "which %d triangles share\n",
            halves[i].lo, halves[i].hi, static_cast<int>(j - i));
        return false;
    }
    // Every edge now in one or two triangles. The two triangles of an edge
    // join their corners at each of its ends: a set holds corners of one
    // vertex only, and which sets there are does not depend on the order of
    // the joins. So each part of the vertices joins the corners of its own
    // vertices alone (an edge's half-edges lie at its lo, below its hi) and
    // finds its vertices' fans, writing nothing another part reads.
    CornerSets sets(3 * static_cast<size_t>(numTris));
    auto corner = [&](int t, int v) {
        for (int k = 0; k < 3; ++k)
            if (tris[t][k] == v) return 3 * t + k;
        return -1;
    };
    std::vector<int> root(numPts, -1);
    // One fan per vertex: all its corners in one set. The smallest vertex with
    // more than one is named, so the line does not depend on triangle order.
    std::vector<int> worstOf(parts, -1);
    RunParts(parts, numPts, [&](int p, int begin, int end) {
        auto own = [&](int v) { return v >= begin && v < end; };
        for (size_t i = 0, last = start[end]; i + 1 < last; ++i) {
            const HalfEdge& a = halves[i];
            const HalfEdge& b = halves[i + 1];
            if (a.lo != b.lo || a.hi != b.hi) continue;
            if (own(a.lo)) sets.join(corner(a.tri, a.lo), corner(b.tri, a.lo));
            if (own(a.hi)) sets.join(corner(a.tri, a.hi), corner(b.tri, a.hi));
            ++i;
        }
        int& worst = worstOf[p];
        for (int t = 0; t < numTris; ++t)
            for (int k = 0; k < 3; ++k) {
                const int v = tris[t][k];
                if (!own(v)) continue;
                const int r = sets.find(3 * t + k);
                if (root[v] < 0)
                    root[v] = r;
                else if (root[v] != r && (worst < 0 || v < worst))
                    worst = v;
            }
    });
    int worst = -1;
    for (int w : worstOf)
        if (w >= 0) {
            worst = w;
            break;
        }
    if (worst >= 0) {
        std::printf(
            "diffusionMesh refused: the surface is not manifold at vertex %d, whose "
            "triangles form more than one fan\n",
            worst);
        return false;
    }
    return true;
}

}  // namespace

bool loadMeshArrays(DiffusionSurface& surface, int numTris, const int* tris, int numPts,
                    const float* pts) {
    // Everything is checked before the previous surface is released.
    if (numTris < 0 || numPts < 0) {
        std::printf("diffusionMesh refused: negative counts (%d triangles, %d points)\n", numTris,
                    numPts);
        return false;
    }
    for (int i = 0; i < numPts; ++i)
        for (int k = 0; k < 3; ++k)
            if (!std::isfinite(pts[3 * i + k])) {
                std::printf("diffusionMesh refused: vertex %d has a non-finite coordinate\n", i);
                return false;
            }
    // Sorted corners and the smallest index on threads, each part's least
    // taken in part order (the least of integers whatever the order).
    std::vector<std::array<int, 3>> sorted;
    AssignOnHugePages(sorted, static_cast<size_t>(numTris), std::array<int, 3>{});
    const int parts = vertexParts(numTris);
    std::vector<int> least(parts, 1000);
    RunParts(parts, numTris, [&](int p, int begin, int end) {
        for (int j = begin; j < end; ++j) {
            std::array<int, 3> c = {tris[3 * j], tris[3 * j + 1], tris[3 * j + 2]};
            std::sort(c.begin(), c.end());
            sorted[j] = c;
            least[p] = std::min(least[p], c[0]);
        }
    });
    int minindex = 1000;
    for (int m : least) minindex = std::min(minindex, m);
    // The smallest index used (at most 1000) is the base of the numbering,
    // which turns a one-based list into a zero-based one. Each part shifts
    // its triangles up to its first bad one, left as it came; the first bad
    // triangle of all is the one refused.
    auto bad = [&](const std::array<int, 3>& c) {
        for (int i : c)
            if (i < minindex || static_cast<long long>(i) - minindex >= numPts) return true;
        return c[0] == c[1] || c[1] == c[2];
    };
    std::vector<int> firstBad(parts, -1);
    RunParts(parts, numTris, [&](int p, int begin, int end) {
        for (int j = begin; j < end; ++j) {
            if (bad(sorted[j])) {
                firstBad[p] = j;
                return;
            }
            for (int& c : sorted[j]) c -= minindex;
        }
    });
    for (int j : firstBad) {
        if (j < 0) continue;
        for (int c : sorted[j])
            if (c < minindex || static_cast<long long>(c) - minindex >= numPts) {
                std::printf(
                    "diffusionMesh refused: triangle %d uses vertex %d, outside 0 .. %d "
                    "after the shift by %d\n",
                    j, c, numPts - 1, minindex);
                return false;
            }
        std::printf("diffusionMesh refused: triangle %d repeats vertex %d\n", j,
                    sorted[j][1] - minindex);
        return false;
    }
    if (!manifoldInput(numTris, sorted, numPts)) return false;

    // Accepted: release the previous surface and build the new one.
    if (surface.stage >= kDiffusionLoaded) surface.components.clear();
    surface.innerVertices.clear();
    surface.numComponents = 1;
    surface.currentComponent = 0;
    surface.components.assign(1, DiffusionComponent());
    surface.maxPoints = 0;
    DiffusionComponent& C = surface.components[0];
    surface.stage = kDiffusionLoaded;
    C.numbpts = numPts;
    C.numbtris = numTris;
    std::printf("numbpts = %d, numbtris = %d\n", C.numbpts, C.numbtris);
    // The records' fresh pages are faulted on threads (at 10^6 vertices they
    // are hundreds of megabytes, which one thread spent most of the load on).
    AssignOnHugePages(C.vertices, static_cast<size_t>(numPts), DiffusionVertex());
    // The box per part, then the parts' boxes in part order: a minimum or
    // maximum keeps the first of equal values either way (+0 and -0 alike).
    float lo[3] = {100000, 100000, 100000}, hi[3] = {-100000, -100000, -100000};
    {
        const int boxParts = vertexParts(numPts);
        std::vector<std::array<float, 6>> boxes(boxParts);
        RunParts(boxParts, numPts, [&](int p, int begin, int end) {
            std::array<float, 6>& box = boxes[p];
            for (int k = 0; k < 3; ++k) box[k] = lo[k], box[3 + k] = hi[k];
            for (int i = begin; i < end; ++i) {
                DiffusionVertex& v = C.vertices[i];
                for (int k = 0; k < 3; ++k) {
                    v.base[k] = pts[3 * i + k];
                    box[k] = std::min(box[k], v.base[k]);
                    box[3 + k] = std::max(box[3 + k], v.base[k]);
                }
                v.kind = kVertexLoaded;
            }
        });
        for (const std::array<float, 6>& box : boxes)
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], box[k]);
                hi[k] = std::max(hi[k], box[3 + k]);
            }
    }
    std::printf("Box = %f, %f, %f, %fi, %f, %f\n", lo[0], hi[0], lo[1], hi[1], lo[2], hi[2]);
    const float shift[3] = {0.031f, 0.212f, 0.04f};
    float move[3];
    for (int k = 0; k < 3; ++k) move[k] = (lo[k] + hi[k]) / 2 + shift[k];
    forVertexRanges(numPts, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            DiffusionVertex& v = C.vertices[i];
            for (int k = 0; k < 3; ++k) {
                v.base[k] = (v.base[k] - move[k]) * 1.0f;
                v.current[k] = v.base[k];
                v.reference[k] = v.base[k];
            }
            v.role = kRoleUnset;
            v.fixedLevel = 2;
        }
    });
    std::printf("move = %f, %f, %f scalar = %f\n", move[0], move[1], move[2], 1.0);
    AssignOnHugePages(C.triangles, static_cast<size_t>(numTris), DiffusionTriangle());
    forVertexRanges(numTris, [&](int begin, int end) {
        for (int j = begin; j < end; ++j) {
            DiffusionTriangle& t = C.triangles[j];
            for (int k = 0; k < 3; ++k) t.corners[k] = sorted[j][k];
            t.visited = 0;
            t.flipped = oddOrder(tris[3 * j], tris[3 * j + 1], tris[3 * j + 2]);
        }
    });
    std::printf("minindex = %d,  numbtris = %d,  numbpts = %d\n", minindex, C.numbtris, C.numbpts);
    for (const DiffusionVertex& v : C.vertices) AddOutputPoint(v.base[0], v.base[1], v.base[2]);
    surface.maxPoints = std::max(surface.maxPoints, C.numbpts);
    return true;
}

}  // namespace orvex
