// Curvature at a vertex, the curvature colouring, mixed areas and the
// operator weights of the flows (cotangent or local fit) on the current component.

#include "diffusion/DiffusionWeights.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "diffusion/DiffusionGeometry.h"
#include "diffusion/DiffusionParallel.h"
#include "diffusion/DiffusionRings.h"
#include "diffusion/DiffusionTopology.h"
#include "numeric/vector_geometry.h"
#include "output/GeometryOutput.h"
#include "surface/SurfaceState.h"

namespace orvex {

namespace {

// Turns the current positions of the selected component into areas, curvatures and per-vertex
// operator weights. computeMixedAreas fills mixedArea, which the curvature functions divide by and
// the cotangent weights take as input, so it has to run again after vertices move and before
// either is used; colorByCurvature runs it itself. The curvature sums walk the edge and triangle
// lists built by the topology code, so those must exist first. Both weight computations share one
// threaded loop, which marks in weightsValid whether a vertex's buffer holds usable numbers. The
// local fit does not read mixedArea.
constexpr float kTwoPi = 6.2831855f;

}  // namespace

// ---- curvature ------------------------------------------------------------------------

namespace {

// Cotangent weight of edge e seen from v, with the other end j: the sum of
// the cotangents at the edge's existing opposite vertices (and their count).
float edgeCotangents(const DiffusionComponent& C, int e, int v, int* j, int* found) {
    const DiffusionEdge& E = C.edges[e];
    *j = E.end0 == v ? E.end1 : E.end0;
    *found = 0;
    float sum = 0.0f;
    for (int o : {E.opposite0, E.opposite1}) {
        // A negative opposite marks a side of the edge without a triangle; it is not counted, so
        // found tells callers whether to average one cotangent or two.
        if (o < 0) continue;
        ++*found;
        sum += safeCot(
            VertexAngle(C.vertices[v].current, C.vertices[o].current, C.vertices[*j].current));
    }
    return sum;
}

}  // namespace

// Sums the edge vectors from v to its neighbours, weighted by cotangents over mixedArea, so on a
// convex cap the result points inward. It stays zero when the area is zero or not a number, which
// is what the negated comparison catches.
void meanCurvatureVector(const DiffusionSurface& surface, int v, float out[3]) {
    const DiffusionComponent& C = surface.cur();
    out[0] = out[1] = out[2] = 0.0f;
    const DiffusionVertex& x = C.vertices[v];
    if (!(x.mixedArea > 0.0f)) return;
    for (int e : x.edgeList) {
        int j, found;
        const float cot = edgeCotangents(C, e, v, &j, &found);
        if (found == 0) continue;
        // Both cases are the mean cotangent over twice the area. With area 0.5, cotangents 1 and 1
        // give 2 / 2 = 1, and a lone cotangent 1 gives 1 / 1 = 1, so an edge with one triangle
        // weighs as much as a shared one.
        const float c = found == 2 ? cot / (4 * x.mixedArea) : cot / (2 * x.mixedArea);
        for (int i = 0; i < 3; ++i) out[i] += c * (C.vertices[j].current[i] - x.current[i]);
    }
}

// Angle deficit over area: a full turn less the triangle angles at v. Six angles of 60 degrees
// leave about 0, a flat vertex; three of 90 degrees leave a quarter turn, about 1.571, before the
// division.
void gaussCurvature(const DiffusionSurface& surface, int v, float* out) {
    const DiffusionComponent& C = surface.cur();
    const DiffusionVertex& x = C.vertices[v];
    float K = kTwoPi;
    for (int t : x.triangleList) {
        const DiffusionTriangle& tr = C.triangles[t];
        int o[2], n = 0;
        for (int c : tr.corners)
            if (c != v && n < 2) o[n++] = c;
        if (n == 2) K -= VertexAngle(C.vertices[o[0]].current, x.current, C.vertices[o[1]].current);
    }
    *out = x.mixedArea > 0.0f ? K / x.mixedArea : 0.0f;
}

// Applies the cotangent weights to the length of the mean curvature vector instead of to
// positions. Only out[0] carries the result; the other two stay zero. Each neighbour's vector is
// computed afresh, so the neighbours' mixedArea must be current too.
void meanCurvatureLaplacian(const DiffusionSurface& surface, int v, float out[3]) {
    const DiffusionComponent& C = surface.cur();
    out[0] = out[1] = out[2] = 0.0f;
    const DiffusionVertex& x = C.vertices[v];
    if (!(x.mixedArea > 0.0f)) return;
    float H[3];
    meanCurvatureVector(surface, v, H);
    const float mv = std::sqrt(Dot3(H, H));
    for (int e : x.edgeList) {
        int j, found;
        const float cot = edgeCotangents(C, e, v, &j, &found);
        if (found == 0) continue;
        float Hj[3];
        meanCurvatureVector(surface, j, Hj);
        const float c = found == 2 ? cot / (4 * x.mixedArea) : cot / (2 * x.mixedArea);
        // The difference is v minus neighbour, the reverse of meanCurvatureVector: a vertex more
        // curved than its neighbours gets a positive value where the weights are positive.
        out[0] += c * (mv - std::sqrt(Dot3(Hj, Hj)));
    }
}

void cotangentCentroid(const DiffusionSurface& surface, int v, float out[3]) {
    const DiffusionComponent& C = surface.cur();
    const DiffusionVertex& x = C.vertices[v];
    float W = 0.0f, S[3] = {0, 0, 0};
    for (int e : x.edgeList) {
        int j, found;
        const float cot = edgeCotangents(C, e, v, &j, &found);
        if (found == 0) continue;
        // The mean cotangent without the area, which would cancel in S / W. Weights 1 and 3 on
        // neighbours at x = 0 and x = 4 put the centroid at x = 3.
        const float c = found == 2 ? cot / 2 : cot;
        W += c;
        for (int i = 0; i < 3; ++i) S[i] += c * C.vertices[j].current[i];
    }
    // Without usable weights the centroid is the vertex itself.
    for (int i = 0; i < 3; ++i) out[i] = W != 0.0f ? S[i] / W : x.current[i];
}

// Leaves the curvature in rightSide[0], overwriting what was there, and colours the triangles from
// it. Skipped vertices, and all vertices when visual is neither 0 nor 1, are coloured from the
// value already stored. No geometry object is opened or closed here.
void colorByCurvature(DiffusionSurface& surface, int factor, int visual) {
    DiffusionComponent& C = surface.cur();
    std::printf("vertex_colors = %d, visual = %d\n", SurfaceState.vertex_colors, visual);
    computeMixedAreas(surface);
    float minimum = 1e7f, maximum = -1e7f, total = 0.0f;
    for (int v = 0; v < C.numbpts; ++v) {
        DiffusionVertex& x = C.vertices[v];
        if (x.edgeValence <= 1 || x.kind >= kVertexArtificial) continue;
        float value;
        if (visual == 0) {
            float H[3];
            meanCurvatureVector(surface, v, H);
            value = std::sqrt(Dot3(H, H));
            // Only the total is signed, by the side of the normal the vector lies on; the stored
            // and coloured value is the plain length.
            total += (Dot3(H, x.normal) < 0 ? -value : value) * x.mixedArea;
        } else if (visual == 1) {
            gaussCurvature(surface, v, &value);
            // Multiplying by the area gives back the angle deficit, so on a closed sphere-like
            // surface with no vertex skipped the total comes to about 12.566, four pi.
            total += value * x.mixedArea;
        } else {
            continue;
        }
        x.rightSide[0] = value;
        std::printf("HK[%d] = %f\n", v, value);
        minimum = std::min(minimum, value);
        maximum = std::max(maximum, value);
    }
    std::printf("Mincv, MaxCv = %f, %f, %f\n", minimum, maximum, total);
    for (int t = 0; t < C.numbtris; ++t) {
        const DiffusionTriangle& tr = C.triangles[t];
        float p[9], col[9];
        for (int k = 0; k < 3; ++k) {
            const DiffusionVertex& x = C.vertices[tr.corners[k]];
            float rgb[3], alpha;
            valueToColor(x.rightSide[0], rgb, &alpha);
            for (int i = 0; i < 3; ++i) {
                p[3 * k + i] = x.current[i];
                col[3 * k + i] = static_cast<float>(factor) * rgb[i];
            }
        }
        // The colours travel in the argument that redrawTrianglesInComponent uses for normals.
        AddOutputPolygon(3, p, col);
    }
}

// ---- operator weights ---------------------------------------------------------------

void computeMixedAreas(DiffusionSurface& surface) {
    DiffusionComponent& C = surface.cur();
    // Artificial vertices are cleared as well, because the collar's triangles add to their corners
    // below.
    for (DiffusionVertex& x : C.vertices) x.mixedArea = 0.0f;
    float sumT = 0.0f, maxT = 0.0f, minT = 100000.0f, maxAngle = 0.0f, minAngle = 100000.0f;
    const int total = C.numbtris + C.artitri;
    for (int t = 0; t < total; ++t) {
        const DiffusionTriangle& tr = C.triangles[t];
        const float* P0 = C.vertices[tr.corners[0]].current;
        const float* P1 = C.vertices[tr.corners[1]].current;
        const float* P2 = C.vertices[tr.corners[2]].current;
        float M01[3], M02[3], M12[3];
        for (int i = 0; i < 3; ++i) {
            M01[i] = (P0[i] + P1[i]) / 2;
            M02[i] = (P0[i] + P2[i]) / 2;
            M12[i] = (P1[i] + P2[i]) / 2;
        }
        float Cc[3], l[3];
        if (!triangleCircumcentre(P0, P1, P2, Cc, l)) {
            // A flat triangle has no circumcentre: its centroid splits it.
            l[0] = l[1] = l[2] = 1.0f / 3.0f;
        }
        // A negative coordinate means the angle at that corner is obtuse and the circumcentre lies
        // outside. The split point moves to the middle of the opposite side, giving the obtuse
        // corner half the triangle and the others a quarter each. At most one of the three cases
        // applies.
        if (l[0] < 0) l[0] = 0, l[1] = 0.5f, l[2] = 0.5f;
        if (l[1] < 0) l[0] = 0.5f, l[1] = 0, l[2] = 0.5f;
        if (l[2] < 0) l[0] = 0.5f, l[1] = 0.5f, l[2] = 0;
        // Recomputed from l because the centroid or a side's midpoint may have replaced the
        // circumcentre.
        for (int i = 0; i < 3; ++i) Cc[i] = l[0] * P0[i] + l[1] * P1[i] + l[2] * P2[i];
        C.vertices[tr.corners[0]].mixedArea += heronArea(P0, M02, Cc) + heronArea(P0, M01, Cc);
        C.vertices[tr.corners[1]].mixedArea += heronArea(P1, M12, Cc) + heronArea(P1, M01, Cc);
        C.vertices[tr.corners[2]].mixedArea += heronArea(P2, M12, Cc) + heronArea(P2, M02, Cc);
        const float T = heronArea(P0, P1, P2);
        sumT += T;
        maxT = std::max(maxT, T);
        minT = std::min(minT, T);
        for (float a :
             {VertexAngle(P0, P1, P2), VertexAngle(P1, P2, P0), VertexAngle(P2, P0, P1)}) {
            maxAngle = std::max(maxAngle, a);
            minAngle = std::min(minAngle, a);
        }
    }
    float Am = 0.0f;
    // Own vertices only, while sumT includes the collar's triangles, so the two printed totals can
    // differ once a collar exists.
    for (int v = 0; v < C.numbpts; ++v) Am += C.vertices[v].mixedArea;
    std::printf("Toatal area = %e,  Area ratio = %f, Total A_m = %f, angle Ratio = %f\n", sumT,
                maxT > 0 ? minT / maxT : 0.0f, Am, maxAngle > 0 ? minAngle / maxAngle : 0.0f);
}

namespace {

// Ring positions P[0..n] (4 floats each) of vertex v; n, or 0 without a ring.
int ringPositions(const DiffusionSurface& s, int v, std::vector<float>& P) {
    int ring[kMaxRing];
    const int n = getRing(s, v, ring);
    if (n < 3) return 0;
    const DiffusionComponent& C = s.cur();
    // The vertex itself comes first, then the ring in order: a ring of 5 takes 24 floats, and
    // ring[2] starts at P[12].
    P.resize(4 * static_cast<size_t>(n + 1));
    for (int i = 0; i < 4; ++i) P[i] = C.vertices[v].current[i];
    for (int k = 0; k < n; ++k)
        for (int i = 0; i < 4; ++i) P[4 * (k + 1) + i] = C.vertices[ring[k]].current[i];
    return n;
}

}  // namespace

namespace {

// The loop both weight computations share: every own vertex with a weight
// buffer loses its weights, and, when `weighing`, a vertex with a ring of
// three or more gets them back when weigh(x, P, n, scratch) (the ring's
// positions P[0..n], a scratch buffer reused from vertex to vertex) checks
// the buffer's size, computes and copies its weights in, and returns true.
// A vertex's weights depend on positions only: parts of the vertices are
// weighed on threads, each with buffers of its own.
template <class Weigh>
void weighEveryVertex(DiffusionSurface& surface, bool weighing, Weigh weigh) {
    DiffusionComponent& C = surface.cur();
    forVertexRanges(C.numbpts, [&](int begin, int end) {
        std::vector<float> P, scratch;
        for (int v = begin; v < end; ++v) {
            DiffusionVertex& x = C.vertices[v];
            if (x.weights.empty()) continue;
            // Cleared before anything can fail, so each early exit leaves the vertex marked
            // invalid. The old numbers stay in the buffer; readers must go by the flag.
            x.weightsValid = 0;
            if (!weighing) continue;
            const int n = ringPositions(surface, v, P);
            if (n == 0) continue;
            if (weigh(x, P.data(), n, scratch)) x.weightsValid = 1;
        }
    });
}

}  // namespace

void computeCotanWeights(DiffusionSurface& surface, int mode) {
    // The cotangent way has no vector weights (mode 1).
    weighEveryVertex(surface, mode == 0,
                     [](DiffusionVertex& x, const float* P, int n, std::vector<float>& w) {
                         // Room for the vertex's own weight, n ring weights and xv: a ring of 6
                         // needs 8 floats.
                         if (static_cast<int>(x.weights.size()) < n + 2) return false;
                         w.assign(n + 1, 0.0f);
                         float xv;
                         if (!cotanWeightsAtVertex(x.mixedArea, P, w.data(), n, &xv, x.normal))
                             return false;
                         // Copied only after success, so a failed computation leaves the buffer's
                         // contents alone.
                         std::copy(w.begin(), w.end(), x.weights.begin());
                         x.weights[n + 1] = xv;
                         return true;
                     });
}

void computeFitWeights(DiffusionSurface& surface, int mode) {
    weighEveryVertex(surface, true,
                     [mode](DiffusionVertex& x, const float* P, int n, std::vector<float>& w) {
                         // The size for three weights per position is required in either mode: 21
                         // floats for a ring of 6, of which mode 0 fills only the first 8.
                         if (static_cast<int>(x.weights.size()) < 3 * (n + 1)) return false;
                         w.assign(3 * (n + 1), 0.0f);
                         float xv;
                         if (!fitWeightsAtVertex(P, w.data(), n, &xv, x.normal, mode)) return false;
                         if (mode == 0) {
                             std::copy(w.begin(), w.begin() + n + 1, x.weights.begin());
                             x.weights[n + 1] = xv;
                         } else {
                             // Other modes keep all 3 * (n + 1) numbers and do not store xv.
                             std::copy(w.begin(), w.end(), x.weights.begin());
                         }
                         return true;
                     });
}

}  // namespace orvex
