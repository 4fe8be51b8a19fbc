// Loading the diffusion surface from the arrays a client sends, with the
// checks that keep a malformed mesh out.

#include "diffusion/DiffusionLoad.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <vector>

#include "output/GeometryOutput.h"

namespace orvex {

namespace {

// Union-find over triangle corners (3 t + k), for the fans around vertices.
struct CornerSets {
    std::vector<int> parent;
    explicit CornerSets(size_t n) {
        ReserveOnHugePages(parent, n);
        parent.resize(n);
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
    // Ordered by (lo, hi, tri): placed by lo in triangle order (counts
    // first), then each vertex's few half-edges sorted by (hi, tri).
    std::vector<size_t> start(static_cast<size_t>(numPts) + 1, 0);
    for (int t = 0; t < numTris; ++t)
        for (int k = 0; k < 3; ++k) ++start[std::min(tris[t][k], tris[t][(k + 1) % 3]) + 1];
    for (int v = 0; v < numPts; ++v) start[v + 1] += start[v];
    std::vector<HalfEdge> halves;
    ReserveOnHugePages(halves, 3 * static_cast<size_t>(numTris));
    halves.resize(3 * static_cast<size_t>(numTris));
    {
        std::vector<size_t> next(start.begin(), start.end() - 1);
        for (int t = 0; t < numTris; ++t)
            for (int k = 0; k < 3; ++k) {
                const int a = tris[t][k], b = tris[t][(k + 1) % 3];
                halves[next[std::min(a, b)]++] = {std::min(a, b), std::max(a, b), t};
            }
    }
    for (int v = 0; v < numPts; ++v)
        std::sort(halves.begin() + start[v], halves.begin() + start[v + 1],
                  [](const HalfEdge& x, const HalfEdge& y) {
                      return x.hi != y.hi ? x.hi < y.hi : x.tri < y.tri;
                  });
    CornerSets sets(3 * static_cast<size_t>(numTris));
    auto corner = [&](int t, int v) {
        for (int k = 0; k < 3; ++k)
            if (tris[t][k] == v) return 3 * t + k;
        return -1;
    };
    for (size_t i = 0; i < halves.size();) {
        size_t j = i;
        while (j < halves.size() && halves[j].lo == halves[i].lo && halves[j].hi == halves[i].hi)
            ++j;
        if (j - i > 2) {
            std::printf(
                "diffusionMesh refused: the surface is not manifold at edge (%d, %d), "
                "which %d triangles share\n",
                halves[i].lo, halves[i].hi, static_cast<int>(j - i));
            return false;
        }
        if (j - i == 2) {
            const int t0 = halves[i].tri, t1 = halves[i + 1].tri;
            sets.join(corner(t0, halves[i].lo), corner(t1, halves[i].lo));
            sets.join(corner(t0, halves[i].hi), corner(t1, halves[i].hi));
        }
        i = j;
    }
    // One fan per vertex: all its corners in one set. The smallest vertex with
    // more than one is named, so the line does not depend on triangle order.
    std::vector<int> root(numPts, -1);
    int worst = -1;
    for (int t = 0; t < numTris; ++t)
        for (int k = 0; k < 3; ++k) {
            const int v = tris[t][k];
            const int r = sets.find(3 * t + k);
            if (root[v] < 0)
                root[v] = r;
            else if (root[v] != r && (worst < 0 || v < worst))
                worst = v;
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
    std::vector<std::array<int, 3>> sorted;
    ReserveOnHugePages(sorted, static_cast<size_t>(numTris));
    sorted.resize(numTris);
    int minindex = 1000;
    for (int j = 0; j < numTris; ++j) {
        std::array<int, 3> c = {tris[3 * j], tris[3 * j + 1], tris[3 * j + 2]};
        std::sort(c.begin(), c.end());
        sorted[j] = c;
        minindex = std::min(minindex, c[0]);
    }
    // The smallest index used (at most 1000) is the base of the numbering,
    // which turns a one-based list into a zero-based one.
    for (int j = 0; j < numTris; ++j) {
        for (int& c : sorted[j]) {
            if (c < minindex || static_cast<long long>(c) - minindex >= numPts) {
                std::printf(
                    "diffusionMesh refused: triangle %d uses vertex %d, outside 0 .. %d "
                    "after the shift by %d\n",
                    j, c, numPts - 1, minindex);
                return false;
            }
            c -= minindex;
        }
        if (sorted[j][0] == sorted[j][1] || sorted[j][1] == sorted[j][2]) {
            std::printf("diffusionMesh refused: triangle %d repeats vertex %d\n", j, sorted[j][1]);
            return false;
        }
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
    ReserveOnHugePages(C.vertices, static_cast<size_t>(numPts));
    C.vertices.resize(numPts);
    float lo[3] = {100000, 100000, 100000}, hi[3] = {-100000, -100000, -100000};
    for (int i = 0; i < numPts; ++i) {
        DiffusionVertex& v = C.vertices[i];
        for (int k = 0; k < 3; ++k) {
            v.base[k] = pts[3 * i + k];
            lo[k] = std::min(lo[k], v.base[k]);
            hi[k] = std::max(hi[k], v.base[k]);
        }
        v.kind = kVertexLoaded;
    }
    std::printf("Box = %f, %f, %f, %fi, %f, %f\n", lo[0], hi[0], lo[1], hi[1], lo[2], hi[2]);
    const float shift[3] = {0.031f, 0.212f, 0.04f};
    float move[3];
    for (int k = 0; k < 3; ++k) move[k] = (lo[k] + hi[k]) / 2 + shift[k];
    for (DiffusionVertex& v : C.vertices) {
        for (int k = 0; k < 3; ++k) {
            v.base[k] = (v.base[k] - move[k]) * 1.0f;
            v.current[k] = v.base[k];
        }
        v.role = kRoleUnset;
    }
    std::printf("move = %f, %f, %f scalar = %f\n", move[0], move[1], move[2], 1.0);
    ReserveOnHugePages(C.triangles, static_cast<size_t>(numTris));
    C.triangles.resize(numTris);
    for (int j = 0; j < numTris; ++j) {
        DiffusionTriangle& t = C.triangles[j];
        for (int k = 0; k < 3; ++k) t.corners[k] = sorted[j][k];
        t.visited = 0;
        t.flipped = oddOrder(tris[3 * j], tris[3 * j + 1], tris[3 * j + 2]);
    }
    std::printf("minindex = %d,  numbtris = %d,  numbpts = %d\n", minindex, C.numbtris, C.numbpts);
    for (DiffusionVertex& v : C.vertices) {
        AddOutputPoint(v.base[0], v.base[1], v.base[2]);
        for (int k = 0; k < 3; ++k) v.reference[k] = v.base[k];
        v.role = kRoleUnset;
        v.fixedLevel = 2;
    }
    surface.maxPoints = std::max(surface.maxPoints, C.numbpts);
    return true;
}

}  // namespace orvex
