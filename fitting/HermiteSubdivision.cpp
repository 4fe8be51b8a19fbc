/*
 * Refines each triangle of the current surface into four, level by level, and appends the smallest
 * ones to the output geometry. The entry point checks the mesh state, the triangle list and the
 * request budget before it changes anything, then runs a loop that hands each triangle to the
 * recursion. There corner normals are mended first, each edge gets a new vertex and normal from
 * its boundary curve, and the four children receive these as corners. The shared saveMesh flag
 * decides whether the leaves also go to the triangle soup, which must be open by then.
 */
#include "fitting/HermiteSubdivision.h"

#include <cmath>
#include <cstdio>

#include "fitting/BoundaryCurve.h"
#include "fitting/FitRun.h"
#include "fitting/FittingFiles.h"
#include "fitting/FittingState.h"
#include "fitting/PatchFitting.h"
#include "fitting/PolyUtils.h"
#include "output/GeometryOutput.h"
#include "surface/SurfaceState.h"

namespace orvex {

namespace {

bool Usable(const float v[3]) {
    const float l = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    return std::isfinite(l) && l > 0.0f;
}

// Replaces a zero or non-finite corner normal by the triangle's unit normal,
// turned towards the sum of the usable corner normals.
void MendCornerNormals(const float* P[3], float V[3][3]) {
    // Three usable normals are left untouched, lengths included.
    if (Usable(V[0]) && Usable(V[1]) && Usable(V[2])) return;
    float e1[3], e2[3], n[3], sum[3] = {0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 3; ++k) {
        e1[k] = P[1][k] - P[0][k];
        e2[k] = P[2][k] - P[0][k];
    }
    n[0] = e1[1] * e2[2] - e1[2] * e2[1];
    n[1] = e1[2] * e2[0] - e1[0] * e2[2];
    n[2] = e1[0] * e2[1] - e1[1] * e2[0];
    for (int v = 0; v < 3; ++v)
        if (Usable(V[v])) {
            // Each usable normal counts with length 1, so a long one cannot outvote the others
            // when the side is chosen.
            const float l = std::sqrt(V[v][0] * V[v][0] + V[v][1] * V[v][1] + V[v][2] * V[v][2]);
            for (int k = 0; k < 3; ++k) sum[k] += V[v][k] / l;
        }
    const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // With corners (0,0,0), (1,0,0), (0,1,0) n is (0,0,1); if the usable normals point to -z, side
    // is -1 and the mended normal is (0,0,-1). Without a usable normal sum is zero, side is 1 and
    // the winding decides.
    const float side = n[0] * sum[0] + n[1] * sum[1] + n[2] * sum[2] < 0.0f ? -1.0f : 1.0f;
    for (int v = 0; v < 3; ++v)
        if (!Usable(V[v]))
            for (int k = 0; k < 3; ++k)
                V[v][k] = l > 0.0f && std::isfinite(l) ? side * n[k] / l : 0.0f;
}

// A zero vector stays zero instead of becoming NaN. That happens for a triangle without area,
// where mending finds no direction either.
void UnitOf(const float V[3], float U[3]) {
    const float l = std::sqrt(V[0] * V[0] + V[1] * V[1] + V[2] * V[2]);
    for (int k = 0; k < 3; ++k) U[k] = l > 0.0f ? V[k] / l : 0.0f;
}

// New vertex and normal on the edge curve (a, b) at t = 1/2.
void EdgeMidpoint(const float Pa[3], const float Pb[3], const float Ua[3], const float Ub[3],
                  const float Va[3], const float Vb[3], float M[3], float Q[3]) {
    EdgeStrip strip;
    // piecewise here is the process-wide flag of FittingState.h, not the piecewiseFlag handed down
    // the recursion.
    BuildBoundaryCurve(Pa, Pb, Ua, Ub, 0.0f, 0.0f, Va, Vb, Va, Vb, strip.num, strip.den, strip.G0,
                       strip.G1, strip.G2, strip.N0, strip.N1, strip.N2, piecewise, 0, kCurveFixed,
                       &strip.lambda);
    const float t = 0.5f;
    const float den = PolyEval(strip.den, 3, t);
    // s is the root of num + s den at t: how far the new vertex moves off the chord along the end
    // normals. A zero den gives an infinity or NaN here, which the next line replaces.
    float s = -PolyEval(strip.num, 4, t) / den;
    if (den == 0.0f || !std::isfinite(s)) s = 0.0f;  // the chord's midpoint instead
    // This is the chord's midpoint plus s times the mean of the two unit normals, so s = 0 leaves
    // the plain midpoint.
    for (int k = 0; k < 3; ++k) M[k] = 0.5f * (Pa[k] + s * Ua[k]) + 0.5f * (Pb[k] + s * Ub[k]);
    const float D =
        PolyEval(strip.G0, 2, t) + s * PolyEval(strip.G1, 1, t) + s * s * PolyEval(strip.G2, 0, t);
    // D is the divisor of all three components; once it or a component fails, the loop stops and
    // whatever Q holds by then is overwritten below.
    bool ok = D > 0.0f && std::isfinite(D);
    for (int c = 0; c < 3 && ok; ++c) {
        Q[c] = (PolyEval(strip.N0 + 6 * c, 5, t) + s * PolyEval(strip.N1 + 6 * c, 5, t) +
                s * s * PolyEval(strip.N2 + 6 * c, 5, t)) /
               D;
        ok = std::isfinite(Q[c]);
    }
    // The sum has the direction of the mean and needs no scaling, since the next level normalises
    // it. If the end normals cancel, Q is zero and the child triangle mends it.
    if (!ok || !Usable(Q))
        for (int k = 0; k < 3; ++k) Q[k] = Ua[k] + Ub[k];
}

void SubdivideLoop(TriangleSpan triangles, int subdivideTimes, int piecewiseFlag) {
    const SurfaceStateRecord& s = SurfaceState;
    for (int t = 0; t < s.current_tri; ++t) {
        const TriangleRecord& tri = triangles[t];
        const float* P[3];
        const float* V[3];
        for (int k = 0; k < 3; ++k) {
            P[k] = s.vertex_records[tri.v[k]].coord;
            V[k] = s.vertex_records[tri.v[k]].normal;
        }
        // A fresh copy for each triangle, because the recursion lowers the value it is pointed to.
        int depth = subdivideTimes;
        if (piecewiseFlag == 1) BeginGeometryObject();
        HermiteSubdivideTriangle(P[0], P[1], P[2], V[0], V[1], V[2], t, &depth, piecewiseFlag);
        if (piecewiseFlag == 1) EndGeometryObject();
        // Asked once per top-level triangle; up to 4^subdivideTimes small ones are appended
        // between two calls.
        orvex::StopIfOutputFailed();
    }
}

}  // namespace

void HermiteSubdivideTriangle(const float P0[3], const float P1[3], const float P2[3],
                              const float V0[3], const float V1[3], const float V2[3], int t,
                              int* depth, int piecewiseFlag) {
    const float* P[3] = {P0, P1, P2};
    float V[3][3];
    for (int k = 0; k < 3; ++k) {
        V[0][k] = V0[k];
        V[1][k] = V1[k];
        V[2][k] = V2[k];
    }
    // Works on the local copy, so the caller's normals stay as they are; the children get the
    // mended ones.
    MendCornerNormals(P, V);
    float U[3][3];
    for (int v = 0; v < 3; ++v) UnitOf(V[v], U[v]);

    if (*depth <= 0) {
        float pts[9], nrm[9];
        for (int v = 0; v < 3; ++v)
            for (int k = 0; k < 3; ++k) {
                pts[3 * v + k] = P[v][k];
                nrm[3 * v + k] = U[v][k];
            }
        AddOutputPolygon(3, pts, nrm);
        if (saveMesh) WriteSoupTriangle(pts, nrm);
        return;
    }

    float M[3][3], Q[3][3];  // on edges (0, 1), (1, 2), (2, 0)
    for (int e = 0; e < 3; ++e) {
        const int a = e, b = (e + 1) % 3;
        EdgeMidpoint(P[a], P[b], U[a], U[b], V[a], V[b], M[e], Q[e]);
    }
    --*depth;
    const float* M01 = M[0];
    const float* M12 = M[1];
    const float* M20 = M[2];
    const float* Q01 = Q[0];
    const float* Q12 = Q[1];
    const float* Q20 = Q[2];
    int d = *depth;
    // Each child gets its own copy of the lowered depth. With a shared one the first child would
    // use up levels of its siblings: from depth 2, all four must start at 1 to give 16 triangles.
    HermiteSubdivideTriangle(P0, M01, M20, V[0], Q01, Q20, t, &d, piecewiseFlag);
    d = *depth;
    HermiteSubdivideTriangle(M01, P1, M12, Q01, V[1], Q12, t, &d, piecewiseFlag);
    d = *depth;
    HermiteSubdivideTriangle(M01, M12, M20, Q01, Q12, Q20, t, &d, piecewiseFlag);
    d = *depth;
    HermiteSubdivideTriangle(M20, M12, P2, Q20, Q12, V[2], t, &d, piecewiseFlag);
}

// The loop does not check current_tri or the vertex indices; they must be in range, as
// HermiteSubdivide makes sure.
void HermiteSubdivideOriginal(int subdivideTimes, int piecewiseFlag) {
    SubdivideLoop(UploadedTriangles(), subdivideTimes, piecewiseFlag);
}

void HermiteSubdivideDecimated(int subdivideTimes, int piecewiseFlag) {
    SubdivideLoop(SurfaceState.decim_triangles, subdivideTimes, piecewiseFlag);
}

int HermiteSubdivide(int piecewiseFlag, int subdivideTimes, int saveFinalMesh) {
    const int state = SurfaceState.MeshState;
    if (state <= kMeshNothing) {
        std::printf("No data is loaded, exit\n");
        return 0;
    }
    if (state == kMeshUploaded) {
        std::printf("Normals are not computed, exit\n");
        return 0;
    }
    if (state == kMeshNormals) std::printf("Decimation is not done, use old data intead\n");

    // Another pipeline (the diffusion surface) may have moved MeshState; the
    // triangles must still be there before anything is read.
    const TriangleSpan triangles =
        state == kMeshDecimated ? TriangleSpan(SurfaceState.decim_triangles) : UploadedTriangles();
    // The sign is tested first, because a negative count cast to size_t would become huge.
    bool consistent = SurfaceState.current_tri >= 0 &&
                      static_cast<std::size_t>(SurfaceState.current_tri) <= triangles.size();
    for (int t = 0; consistent && t < SurfaceState.current_tri; ++t)
        for (int v : triangles[t].v)
            consistent =
                consistent && v >= 0 && v < static_cast<int>(SurfaceState.vertex_records.size());
    if (!consistent) {
        std::printf("The current surface is incomplete, exit\n");
        return 0;
    }

    if (!orvex::fitsRequestBudget("execHermiteSubdivide", orvex::EstimateHermiteSubdivision(
                                                              SurfaceState.current_tri,
                                                              subdivideTimes, saveFinalMesh != 0)))
        return 0;

    std::printf("Hermite Subdivide  is on");
    // Stored only after the last refusal, so a refused request leaves the flag as it was.
    saveMesh = saveFinalMesh;
    return orvex::RunFit("execHermiteSubdivide", [&] {
        // With piecewiseFlag 0 this one object encloses all triangles; with 1 SubdivideLoop opens
        // one for each instead, so the two never nest.
        if (!piecewiseFlag) BeginGeometryObject();
        // Must come before the subdivision, whose leaves write to the soup, and the merge after
        // it, when all of them are in.
        if (saveMesh) OpenTriangleSoup();
        if (state == kMeshDecimated)
            HermiteSubdivideDecimated(subdivideTimes, piecewiseFlag);
        else
            HermiteSubdivideOriginal(subdivideTimes, piecewiseFlag);
        if (saveMesh) CloseTriangleSoupAndMerge();
        if (!piecewiseFlag) EndGeometryObject();
        // The progress line has no line end, so a buffered stdout could hold it back.
        std::fflush(stdout);
        return true;
    });
}

}  // namespace orvex
