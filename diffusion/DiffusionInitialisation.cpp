// Initialisation of the diffusion surface: perturbation (which also chooses
// the free vertices), midpoint subdivision and Laplacian smoothing.
#include "diffusion/DiffusionInitialisation.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "diffusion/DiffusionCollar.h"
#include "diffusion/DiffusionGeometry.h"
#include "diffusion/DiffusionParallel.h"
#include "diffusion/DiffusionRings.h"
#include "diffusion/DiffusionTopology.h"
#include "numeric/vector_geometry.h"

namespace orvex {

// Two passes over the components: the first plans and checks the moves, the second writes them. A
// refusal in the first pass leaves positions, roles and innerVertices as they were, but
// computeVertexNormals has already run and currentComponent stays on the component that failed.
bool perturbSurface(DiffusionSurface& surface, float factor) {
    if (!std::isfinite(factor)) {
        std::printf("initializeDiffusion refused: the perturbation factor is not finite\n");
        return false;
    }
    // Every new position is computed and checked before any is committed.
    // Per component: the roles, and each own vertex's new position where it
    // moves. A vertex's move reads only the positions and normals before any
    // move: parts of the vertices on threads.
    struct Plan {
        std::vector<int8_t> role;
        // Sized numbpts and left uninitialised; an entry holds a usable position only where moves
        // is 1.
        std::unique_ptr<std::array<float, 3>[]> to;  // read where moves[v]
        std::unique_ptr<char[]> moves;
        int count = 0;
    };
    std::vector<Plan> plans(surface.numComponents);
    std::vector<int> lastFree;
    // The first of each part's items that fails, or -1.
    auto firstFailing = [](int count, auto fails) {
        const int parts = vertexParts(count);
        // Each part writes only its own slot and stops at its first failure, so the parts need no
        // lock. The callback may also have side effects: the planning call below relies on it
        // being run for every index when nothing fails.
        std::vector<int> first(parts, -1);
        RunParts(parts, count, [&](int p, int begin, int end) {
            for (int i = begin; i < end && first[p] < 0; ++i)
                if (fails(i)) first[p] = i;
        });
        for (int i : first)
            if (i >= 0) return i;
        return -1;
    };
    for (surface.currentComponent = 0; surface.currentComponent < surface.numComponents;
         ++surface.currentComponent) {
        surface.selectComponent(surface.currentComponent);
        DiffusionComponent& C = surface.cur();
        computeVertexNormals(surface);
        Plan& plan = plans[surface.currentComponent];
        // Covers the whole vertex array, which can be longer than numbpts. Vertices that are not
        // interior keep kRoleFree too, so the role alone does not say that a vertex moves.
        plan.role.assign(C.vertices.size(), kRoleFree);
        const int n = C.numbpts;
        plan.to.reset(new std::array<float, 3>[n]);
        // Not zeroed: an entry is set only when its vertex is planned. A part that stops early
        // leaves entries unset, which is harmless because the function then returns before reading
        // them.
        plan.moves.reset(new char[n]);
        // Plans vertex i; true when its new position is not finite.
        auto refused = [&](int i) {
            const DiffusionVertex& x = C.vertices[i];
            plan.moves[i] = 0;
            if (x.kind != kVertexInterior) return false;
            // An interior vertex the ring computations cannot serve is held fixed.
            if (!hasUsableRing(surface, i)) {
                plan.role[i] = kRoleFixed;
                return false;
            }
            // The step is the mean distance to the neighbours, taken between base positions, times
            // factor, divided by 1 to 5 by index, and negated for even indices. With a mean of 2
            // and factor 0.3, vertex 7 moves +0.6/3 = 0.2 along its normal and vertex 10 moves
            // -0.6.
            float d = 0.0f;
            for (int w : x.neighbourList) d += distanceBetween(x.base, C.vertices[w].base);
            d /= static_cast<float>(x.neighbourList.size());
            float s = d * factor / static_cast<float>((i % 5) + 1);
            if (i % 2 == 0) s = -s;
            std::array<float, 3>& to = plan.to[i];
            for (int k = 0; k < 3; ++k) {
                to[k] = x.current[k] + s * x.normal[k];
                // Also catches a step that overflowed or became NaN above, since it carries into
                // the sum.
                if (!std::isfinite(to[k])) return true;
            }
            plan.moves[i] = 1;
            return false;
        };
        const int bad = firstFailing(n, refused);
        if (bad >= 0) {
            std::printf(
                "initializeDiffusion refused: the perturbation by %g moves "
                "vertex %d to a non-finite position\n",
                static_cast<double>(factor), bad);
            return false;
        }
        // Emptied per component, so after the loop it holds the moving vertices of the last one
        // only, in ascending order.
        lastFree.clear();
        for (int i = 0; i < n; ++i)
            if (plan.moves[i]) lastFree.push_back(i);
        plan.count = static_cast<int>(lastFree.size());
        // The perturbed triangles must keep a computable normal: once the
        // squared length of an edge cross product overflows, every later
        // normal, relaxation and flow step of the surface turns non-finite.
        auto at = [&](int v) -> const float* {
            // The position v will have after the commit. The bound is tested first because moves
            // has only numbpts entries, while a corner may lie beyond them.
            return v < n && plan.moves[v] ? plan.to[v].data() : C.vertices[v].current;
        };
        const int tooLarge = firstFailing(C.numbtris, [&](int t) {
            const int* c = C.triangles[t].corners;
            // Edges are taken from the third corner. Perpendicular axis-aligned edges of length
            // 1e20 give a cross component of 1e40, past the float limit of about 3.4e38, so the
            // test fails even though each position is finite.
            float u[3], w[3], nt[3];
            for (int k = 0; k < 3; ++k) {
                u[k] = at(c[0])[k] - at(c[2])[k];
                w[k] = at(c[1])[k] - at(c[2])[k];
            }
            Cross3(u, w, nt);
            return !std::isfinite(Dot3(nt, nt));
        });
        if (tooLarge >= 0) {
            std::printf(
                "initializeDiffusion refused: the perturbation by %g makes triangle %d too "
                "large for its normal to be computed\n",
                static_cast<double>(factor), tooLarge);
            return false;
        }
    }
    // Reached only when every component passed. Each range writes only its own vertices, and base
    // is not touched, so it still holds the position from before the perturbation.
    for (surface.currentComponent = 0; surface.currentComponent < surface.numComponents;
         ++surface.currentComponent) {
        surface.selectComponent(surface.currentComponent);
        DiffusionComponent& C = surface.cur();
        const Plan& plan = plans[surface.currentComponent];
        forVertexRanges(static_cast<int>(C.vertices.size()), [&](int begin, int end) {
            for (int v = begin; v < end; ++v) {
                DiffusionVertex& x = C.vertices[v];
                x.role = plan.role[v];
                x.fixedLevel = 2;
                if (v < C.numbpts && plan.moves[v])
                    for (int k = 0; k < 3; ++k) x.current[k] = x.reference[k] = plan.to[v][k];
            }
        });
        std::printf("Number of inner vertices = %d\n", plan.count);
        // The corners have just moved, so the triangle normals must be computed again.
        computeTriangleNormalsInComponent(surface);
    }
    // The flows solve for the free vertices of the current (last) component.
    surface.innerVertices = lastFree;
    return true;
}

// Splits each triangle into four at its edge midpoints, then rebuilds the topology. The size check
// covers all components before the first is changed, so a refusal leaves the surface as it was.
bool subdivideSurface(DiffusionSurface& surface) {
    for (const DiffusionComponent& C : surface.components) {
        // One new vertex per edge and four triangles per old one: a tetrahedron with 4 vertices, 6
        // edges and 4 triangles becomes 10 vertices and 16 triangles. The sums are widened first
        // so that they cannot overflow int before the test.
        const long long pts = static_cast<long long>(C.numbpts) + C.numbedges;
        const long long tris = 4LL * C.numbtris;
        if (pts > INT_MAX / 2 || tris > INT_MAX / 2) {
            std::printf(
                "initializeDiffusion refused: the subdivision would make %lld vertices "
                "and %lld triangles\n",
                pts, tris);
            return false;
        }
    }
    surface.stage = kDiffusionLoaded;
    // These indices were chosen on the mesh before subdivision, and the new vertices have not been
    // given roles by a perturbation.
    surface.innerVertices.clear();
    for (surface.currentComponent = 0; surface.currentComponent < surface.numComponents;
         ++surface.currentComponent) {
        surface.selectComponent(surface.currentComponent);
        subdivideComponent(surface);
        const DiffusionComponent& C = surface.cur();
        std::printf("The loop %d, numbpts, numbtris = %d, %d\n", surface.currentComponent,
                    C.numbpts, C.numbtris);
        // subdivideComponent leaves the component without edges or neighbour lists, so the
        // rebuilding steps from here on must follow it.
        computeNeighboursInComponent(surface);
        std::printf("111111111111111\n");
        computeReferenceNormalsInComponent(surface);
        std::printf("22222222222222222\n");
        orientReferenceNormalsInComponent(surface);
        std::printf("33333333333333333\n");
        closeBoundariesInComponent(surface);  // a subdivided manifold is a manifold
        std::printf("4444444444444444\n");
        checkManifoldInComponent(surface);
        std::printf("5555555555555555\n");
        reorderTriangleCorners(surface);
        std::printf("6666666666666666\n");
        computeTriangleNormalsInComponent(surface);
        std::printf("777777777777777777\n");
        buildVertexEdgeListsInComponent(surface);
        std::printf("88888888888888888\n");
    }
    return true;
}

// Needs current edges and edgeIds, and consumes them. Old vertex i keeps index i and the midpoint
// of edge p becomes vertex n + p. Positions come from base, so any offset held only in current or
// reference is dropped; vertex fields not set here start at their defaults.
void subdivideComponent(DiffusionSurface& surface) {
    DiffusionComponent& C = surface.cur();
    const int n = C.numbpts, m = C.numbedges, t = C.numbtris;
    std::vector<DiffusionVertex> V;
    // Reserving first lets the resize fill that storage without allocating again.
    ReserveOnHugePages(V, static_cast<size_t>(n) + m);
    V.resize(static_cast<size_t>(n) + m);
    std::vector<DiffusionTriangle> T;
    ReserveOnHugePages(T, 4 * static_cast<size_t>(t));
    T.resize(4 * static_cast<size_t>(t));
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 4; ++k)
            V[i].base[k] = V[i].current[k] = V[i].reference[k] = C.vertices[i].base[k];
    for (int p = 0; p < m; ++p) {
        const DiffusionEdge& e = C.edges[p];
        DiffusionVertex& x = V[n + p];
        for (int k = 0; k < 4; ++k)
            x.base[k] = x.current[k] = x.reference[k] =
                (C.vertices[e.end0].base[k] + C.vertices[e.end1].base[k]) / 2;
        std::printf("p1 = %d, %f, %f, %f, %d, %d\n", p, x.base[0], x.base[1], x.base[2], e.end0,
                    e.end1);
    }
    // (a, b, c) is given turned as its parent is stored; the child is stored
    // sorted and remembers how the parent was loaded.
    auto set = [&](int j, int a, int b, int c, int8_t parentFlipped) {
        // Sorting may reverse the turn, and the parent may itself be flipped; the exclusive or
        // lets two reversals cancel. Corners (0, 5, 4) need one swap to become (0, 4, 5), so the
        // child is flipped when the parent was not, and not flipped when it was.
        int s[3] = {a, b, c};
        std::sort(s, s + 3);
        for (int k = 0; k < 3; ++k) T[j].corners[k] = s[k];
        T[j].flipped = static_cast<int8_t>(oddOrder(a, b, c) ^ parentFlipped);
    };
    // The middle child of triangle j takes slot j and its corner children take t + 3j to t + 3j +
    // 2. With t = 4, triangle 1 goes to slots 1, 7, 8 and 9.
    int i = t;
    for (int j = 0; j < t; ++j) {
        const DiffusionTriangle& o = C.triangles[j];
        const int a = o.corners[0], b = o.corners[1], c = o.corners[2];
        // Relies on edgeIds[k] being the edge opposite corner k: m1 and m2 then lie on the two
        // edges meeting at a. The argument orders below give each child the same turn as (a, b,
        // c).
        const int m0 = n + o.edgeIds[0], m1 = n + o.edgeIds[1], m2 = n + o.edgeIds[2];
        set(j, m0, m1, m2, o.flipped);
        set(i, a, m2, m1, o.flipped);
        set(i + 1, b, m0, m2, o.flipped);
        set(i + 2, c, m1, m0, o.flipped);
        i += 3;
    }
    std::printf("numbpts, numbtris  %d, %d\n", C.numbpts, C.numbtris);
    // Swapped only now because the loops above read the old vertices, edges and triangles.
    C.vertices.swap(V);
    C.triangles.swap(T);
    C.edges.clear();
    // The new vertices have no rows yet: the old rows' pools go, and the old
    // lists' pools, which the topology makes again.
    C.rowIndexPool = {};
    C.rowBlockPool = {};
    C.weightPool = {};
    C.triangleListPool = {};
    C.edgeListPool = {};
    C.neighbourListPool = {};
    C.numbpts = n + m;
    C.numbtris = 4 * t;
    C.numbedges = 0;
    C.artipts = C.artiedge = C.artitri = 0;
    std::printf("numbpts, numbtris  %d, %d\n", C.numbpts, C.numbtris);
}

// Moves each free interior vertex to the mean of its neighbours, using base as the buffer for the
// new positions. Afterwards base and current agree at the moved vertices, while reference is left
// alone.
void laplacianSmooth(DiffusionSurface& surface) {
    for (surface.currentComponent = 0; surface.currentComponent < surface.numComponents;
         ++surface.currentComponent) {
        surface.selectComponent(surface.currentComponent);
        DiffusionComponent& C = surface.cur();
        computeVertexNormals(surface);
        // The empty-list test prevents a division by zero below. Neither loop changes what this
        // reads, so both select the same vertices.
        auto moves = [](const DiffusionVertex& x) {
            return x.kind == kVertexInterior && x.role == kRoleFree && !x.neighbourList.empty();
        };
        // Reads only current and writes only base, so no mean sees a neighbour already moved and
        // the result does not depend on vertex order. Neighbours at x = 0, 3 and 6 give x = 3.
        for (DiffusionVertex& x : C.vertices) {
            if (!moves(x)) continue;
            float c[3] = {0, 0, 0};
            for (int w : x.neighbourList)
                for (int k = 0; k < 3; ++k) c[k] += C.vertices[w].current[k];
            for (int k = 0; k < 3; ++k) x.base[k] = c[k] / x.neighbourList.size();
        }
        for (DiffusionVertex& x : C.vertices)
            if (moves(x))
                for (int k = 0; k < 3; ++k) x.current[k] = x.base[k];
        computeTriangleNormalsInComponent(surface);
    }
}

}  // namespace orvex
