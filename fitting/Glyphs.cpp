/*
 * Turns tubes, cones, spheres and circles into polygons and line segments, appended one by one to
 * the current output geometry. The tube and the cone share one axis frame and place their rim
 * points by turning a radius through equal angles, while the sphere splits octahedron faces
 * recursively. A normal arrow is a tube from the corner to a tip and a cone beyond it; both work
 * out the tip the same way, so they meet. Nothing is kept between calls.
 */
#include "fitting/Glyphs.h"

#include <cmath>

#include "output/GeometryOutput.h"

namespace orvex {

namespace {

// Frame around the axis d = p0 - p1: e1, e2 perpendicular to it and w along
// it (the z axis when d has no x or y part).
struct AxisFrame {
    float e1[3], e2[3], w[3];
    float length;
};

// Builds the frame from the sines and cosines of the axis' two angles. For d = (3, 0, 4): length
// 5, c = 3, ct = 0.8, st = 0.6, cp = 0, sp = 1, which gives e1 = (0, 1, 0), e2 = (-0.8, 0, 0.6)
// and w = (0.6, 0, 0.8) = d / length.
AxisFrame FrameOf(const float p0[3], const float p1[3]) {
    const float d[3] = {p0[0] - p1[0], p0[1] - p1[1], p0[2] - p1[2]};
    AxisFrame f;
    f.length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const float c = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    float ct = 1.0f, st = 0.0f, cp = 1.0f, sp = 0.0f;
    // c = 0 means an axis parallel to z or a zero segment; the defaults then stand and nothing is
    // divided by zero.
    if (c > 0.0f) {
        ct = d[2] / f.length;
        st = c / f.length;
        cp = -d[1] / c;
        sp = d[0] / c;
    }
    f.e1[0] = cp, f.e1[1] = sp, f.e1[2] = 0.0f;
    f.e2[0] = -ct * sp, f.e2[1] = ct * cp, f.e2[2] = st;
    f.w[0] = st * sp, f.w[1] = -st * cp, f.w[2] = ct;
    return f;
}

// The result has unit length, so callers scale it by their radius for a position and use it
// unscaled as a normal.
void Radial(const AxisFrame& f, float angle, float out[3]) {
    const float ca = std::cos(angle), sa = std::sin(angle);
    for (int k = 0; k < 3; ++k) out[k] = ca * f.e1[k] + sa * f.e2[k];
}

// The squared length tests all components at once: a NaN or infinity in one of them makes l
// non-finite.
bool UsableNormal(const float C[3]) {
    const float l = C[0] * C[0] + C[1] * C[1] + C[2] * C[2];
    return std::isfinite(l) && l > 0.0f;
}

// C is not normalised, so its length is the length of the shaft.
void ArrowTip(const float P[3], const float C[3], bool reversed, float T[3]) {
    for (int k = 0; k < 3; ++k) T[k] = reversed ? P[k] - C[k] : P[k] + C[k];
}

}  // namespace

void OutputCylinder(const float p0[3], const float p1[3], float r, int n) {
    if (n < 1) return;
    const AxisFrame f = FrameOf(p0, p1);
    const float s = 6.28318548f / static_cast<float>(n);
    for (int j = 0; j < n; ++j) {
        const float a0 = static_cast<float>(j) * s;
        const float a1 = a0 + s;
        float R0[3], R1[3];
        Radial(f, a0, R0);
        Radial(f, a1, R1);
        float pts[12], nrm[12];
        for (int k = 0; k < 3; ++k) {
            pts[k] = p0[k] + r * R0[k];
            pts[3 + k] = p0[k] + r * R1[k];
            pts[6 + k] = p1[k] + r * R1[k];
            pts[9 + k] = p1[k] + r * R0[k];
            nrm[k] = R0[k];
            nrm[3 + k] = R1[k];
            nrm[6 + k] = R1[k];
            nrm[9 + k] = R0[k];
        }
        AddOutputPolygon(4, pts, nrm);
    }
}

void OutputCone(const float p0[3], const float p1[3], float a, float b, int n) {
    if (n < 1) return;
    const AxisFrame f = FrameOf(p0, p1);
    if (!(f.length > 0.0f) || !std::isfinite(f.length)) return;  // no direction for the apex
    // R0 and w are perpendicular unit vectors, so R0 + ka w has length sqrt(1 + ka^2) = kb and the
    // division by kb makes it a unit normal. For a = 0.09 and b = 0.4, ka is about 0.22 and kb
    // about 1.024.
    const float ka = a / std::sqrt(a * a + b * b);
    const float kb = std::sqrt(1.0f + a * a / (a * a + b * b));
    float T[3];
    for (int k = 0; k < 3; ++k) T[k] = p1[k] + (b / f.length) * (p1[k] - p0[k]);
    const float s = 6.28318548f / static_cast<float>(n);
    for (int j = 0; j < n; ++j) {
        const float a0 = static_cast<float>(j) * s;
        const float a1 = a0 + s;
        float R0[3], R1[3];
        Radial(f, a0, R0);
        Radial(f, a1, R1);
        float side[9], sideN[9], base[9], baseN[9];
        for (int k = 0; k < 3; ++k) {
            side[k] = p1[k] + a * R0[k];
            side[3 + k] = p1[k] + a * R1[k];
            side[6 + k] = T[k];
            sideN[k] = (R0[k] + ka * f.w[k]) / kb;
            sideN[3 + k] = (R1[k] + ka * f.w[k]) / kb;
            sideN[6 + k] = 0.0f;
            base[k] = side[k];
            base[3 + k] = side[3 + k];
            base[6 + k] = p1[k];
            baseN[k] = baseN[3 + k] = baseN[6 + k] = f.w[k];
        }
        AddOutputPolygon(3, side, sideN);
        AddOutputPolygon(3, base, baseN);
    }
}

void OutputSphereRecursive(const float A[3], const float B[3], const float C[3], const float c[3],
                           float r, int depth) {
    // Lowered before the test below, so depth 0 becomes -1 and appends A, B, C unsplit, while
    // depth 1 gives four triangles.
    --depth;
    float mbc[3], mac[3], mab[3];
    const float* ends[3][2] = {{B, C}, {A, C}, {A, B}};
    float* mids[3] = {mbc, mac, mab};
    for (int m = 0; m < 3; ++m) {
        float u[3];
        // u is the sum of the two radius vectors; scaled to length r it puts the midpoint on the
        // sphere. Opposite ends would make u zero, but the octahedron's corners are only a quarter
        // turn apart.
        for (int k = 0; k < 3; ++k) u[k] = ends[m][0][k] + ends[m][1][k] - 2.0f * c[k];
        const float l = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        for (int k = 0; k < 3; ++k) mids[m][k] = c[k] + r * u[k] / l;
    }
    if (depth >= 0) {
        OutputSphereRecursive(A, mac, mab, c, r, depth);
        OutputSphereRecursive(mbc, mac, mab, c, r, depth);
        OutputSphereRecursive(mbc, mac, C, c, r, depth);
        OutputSphereRecursive(B, mbc, mab, c, r, depth);
        return;
    }
    float pts[9], nrm[9];
    const float* corners[3] = {A, B, C};
    for (int v = 0; v < 3; ++v)
        for (int k = 0; k < 3; ++k) {
            pts[3 * v + k] = corners[v][k];
            nrm[3 * v + k] = (corners[v][k] - c[k]) / r;
        }
    AddOutputPolygon(3, pts, nrm);
}

void OutputSphere(const float c[3], float r, int depth) {
    float X[2][3], Y[2][3], Z[2][3];
    for (int s = 0; s < 2; ++s) {
        const float sign = s == 0 ? 1.0f : -1.0f;
        for (int k = 0; k < 3; ++k) {
            X[s][k] = c[k] + (k == 0 ? sign * r : 0.0f);
            Y[s][k] = c[k] + (k == 1 ? sign * r : 0.0f);
            Z[s][k] = c[k] + (k == 2 ? sign * r : 0.0f);
        }
    }
    // (X+, Y+, Z+), (X+, Y+, Z-), (X-, Y+, Z+), (X-, Y+, Z-), then the same with Y-.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            for (int z = 0; z < 2; ++z) OutputSphereRecursive(X[x], Y[y], Z[z], c, r, depth);
}

void OutputCircle(const float c[3], float r, int n) {
    if (n < 1) return;
    const float s = static_cast<float>(6.283185307 / n);
    float px = c[0] + r, py = c[1];
    for (int i = 1; i <= n; ++i) {
        const float x = c[0] + r * std::cos(static_cast<float>(i) * s);
        const float y = c[1] + r * std::sin(static_cast<float>(i) * s);
        AddOutputLine(px, py, 0.0f, x, y, 0.0f);
        // The computed end point becomes the next start, so consecutive segments share it exactly.
        px = x;
        py = y;
    }
}

int OutputNormalArrowShaft(const float P[3], const float C[3], bool reversed) {
    if (!UsableNormal(C)) return 0;
    float T[3];
    ArrowTip(P, C, reversed, T);
    OutputCylinder(P, T, 0.04f, 8);
    return 1;
}

int OutputNormalArrowHead(const float P[3], const float C[3], bool reversed) {
    if (!UsableNormal(C)) return 0;
    float T[3];
    ArrowTip(P, C, reversed, T);
    // The cone's base lies at T, so the whole arrow is 0.4 longer than C.
    OutputCone(P, T, 0.09f, 0.4f, 12);
    return 1;
}

void OutputCornerNormalArrows(const float P[3][3], const float C[3][3], bool reversed) {
    for (int k = 0; k < 3; ++k) OutputNormalArrowShaft(P[k], C[k], reversed);
    for (int k = 0; k < 3; ++k) OutputNormalArrowHead(P[k], C[k], reversed);
}

}  // namespace orvex
