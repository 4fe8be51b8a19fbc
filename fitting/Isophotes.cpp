/*
 * Draws coloured value bands or level lines of a scalar field over a triangle.
 * DrawTriangleIsophotes builds the displaced copy Q, IsophoteSplitTriangle cuts at the middle
 * value, and IsophoteBands slices each piece by level for DrawPolygon or hands it whole to
 * DrawLevelLine. P, Q and the value travel together in Corner, so a cut lands at the same edge
 * fraction on both surfaces. Settings are read from FittingParams.
 */
#include "fitting/Isophotes.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "fitting/FittingState.h"
#include "output/GeometryOutput.h"

namespace orvex {

namespace {

const float kGreen[3] = {0.0f, 1.0f, 0.0f};
const float kRed[3] = {1.0f, 0.0f, 0.0f};
const float kBlue[3] = {0.0f, 0.0f, 1.0f};

void Ramp(float t, float out[3]) { ColorRamp3(t, kGreen, kRed, kBlue, out); }

float Clamp01(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

// One polygon corner: position on P and on Q, and the value.
struct Corner {
    float p[3], q[3], f;
};

// Values 1 and 3 with level 2.5 give u = 0.75. The two values must differ, which both callers
// ensure by testing for a crossing first. The result carries level itself, so rounding cannot move
// it off the level in the next clip.
Corner Mix(const Corner& a, const Corner& b, float level) {
    const float u = (level - a.f) / (b.f - a.f);
    Corner c;
    for (int k = 0; k < 3; ++k) {
        c.p[k] = a.p[k] + u * (b.p[k] - a.p[k]);
        c.q[k] = a.q[k] + u * (b.q[k] - a.q[k]);
    }
    c.f = level;
    return c;
}

// The part of the polygon where the value is >= level (keepAbove) or <= level.
std::vector<Corner> ClipByLevel(const std::vector<Corner>& poly, float level, bool keepAbove) {
    // One pass over the edges keeps the inside corners and adds a cut where an edge changes side.
    // A corner on the level counts as inside: values 0, 1, 2 kept above 1 give four corners, two
    // of them coincident.
    std::vector<Corner> out;
    const std::size_t n = poly.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Corner& a = poly[i];
        const Corner& b = poly[(i + 1) % n];
        const bool ina = keepAbove ? a.f >= level : a.f <= level;
        const bool inb = keepAbove ? b.f >= level : b.f <= level;
        if (ina) out.push_back(a);
        if (ina != inb && a.f != b.f) out.push_back(Mix(a, b, level));
    }
    return out;
}

void DrawPolygon(const std::vector<Corner>& poly, float lo, float hi, float t, float u, int k,
                 int niso, int projection) {
    const int n = static_cast<int>(poly.size());
    if (n < 3) return;
    std::vector<float> f(n), colours(3 * n), P(3 * n), Q(3 * n);
    for (int i = 0; i < n; ++i) {
        f[i] = poly[i].f;
        for (int c = 0; c < 3; ++c) P[3 * i + c] = poly[i].p[c], Q[3 * i + c] = poly[i].q[c];
    }
    IsophoteColours(n, f.data(), lo, hi, t, u, colours.data(), k, niso);
    if (projection == 1 || projection == 3) AddOutputPolygon(n, P.data(), colours.data());
    if (projection == 2 || projection == 3) AddOutputPolygon(n, Q.data(), colours.data());
}

// The segment where the polygon crosses `level`, on P and/or Q. A crossing is
// a change from below the level to at-or-above it, so an edge lying on the
// level is drawn by the polygon below it only, and a corner on the level
// counts once.
void DrawLevelLine(const std::vector<Corner>& poly, float level, int projection) {
    std::vector<Corner> hits;
    const std::size_t n = poly.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Corner& a = poly[i];
        const Corner& b = poly[(i + 1) % n];
        if ((a.f < level && b.f >= level) || (a.f >= level && b.f < level))
            hits.push_back(Mix(a, b, level));
    }
    // A triangle crosses a level on no edge or on two, so the first two hits are the ends of the
    // segment.
    if (hits.size() < 2) return;
    const Corner& a = hits[0];
    const Corner& b = hits[1];
    if (projection == 4 || projection == 6)
        AddOutputLine(a.p[0], a.p[1], a.p[2], b.p[0], b.p[1], b.p[2]);
    if (projection == 5 || projection == 6)
        AddOutputLine(a.q[0], a.q[1], a.q[2], b.q[0], b.q[1], b.q[2]);
}

}  // namespace

void IsophoteColours(int n, const float* f, float lo, float hi, float t, float u, float* colours,
                     int k, int niso) {
    // With a single level hi equals lo, and dividing by 1 avoids a zero divisor.
    const float range = hi - lo == 0.0f ? 1.0f : hi - lo;
    const float width = u - t == 0.0f ? 1.0f : u - t;
    for (int i = 0; i < n; ++i) {
        float* c = colours + 3 * i;
        switch (FittingParams().coloring) {
            case 1: {
                Ramp((f[i] - lo) / range, c);
                // Fades the ramp colour to white across the band: w is 0 at t and 1 at u.
                if (u - t != 0.0f) {
                    const float w = Clamp01((f[i] - t) / (u - t));
                    for (int q = 0; q < 3; ++q) c[q] = (1 - w) * c[q] + w;
                }
                break;
            }
            case 2: Ramp(static_cast<float>(k) / static_cast<float>(niso), c); break;
            // Schemes 3 and 4 colour the whole band by its lower or upper limit. When hi differs
            // from lo, band 0 passes -1 here and band niso passes 2 in scheme 4.
            case 3: Ramp((t - lo) / range, c); break;
            case 4: Ramp((u - lo) / range, c); break;
            case 5: Ramp(Clamp01((f[i] - t) / width), c); break;
            // The position in the band scaled by u / hi, so with positive levels higher bands
            // reach further along the ramp.
            case 6: Ramp(u * (f[i] - t) / (width * hi), c); break;
            default: c[0] = c[1] = c[2] = 1.0f; break;
        }
    }
}

void IsophoteBands(int n, const float* P, const float* Q, const float* f, float lo, float hi,
                   int niso, int projection) {
    if (projection < 1 || projection > 6) {
        std::printf("projection number is incorrect\n");
        return;
    }
    if (niso < 1) niso = 1;
    if (niso == 1) hi = lo;
    std::vector<Corner> poly(n);
    float fmin = f[0], fmax = f[0];
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c < 3; ++c) poly[i].p[c] = P[3 * i + c], poly[i].q[c] = Q[3 * i + c];
        poly[i].f = f[i];
        fmin = std::min(fmin, f[i]);
        fmax = std::max(fmax, f[i]);
    }
    std::vector<float> level(niso);
    for (int k = 0; k < niso; ++k)
        level[k] = niso == 1 ? lo : lo + static_cast<float>(k) * (hi - lo) / (niso - 1);

    if (projection >= 4) {
        for (float L : level) DrawLevelLine(poly, L, projection);
        return;
    }
    if (fmax <= lo) {
        DrawPolygon(poly, lo, hi, 2 * lo - hi, lo, 0, niso, projection);
        return;
    }
    if (fmin >= hi) {
        DrawPolygon(poly, lo, hi, hi, 2 * hi - lo, niso, niso, projection);
        return;
    }
    // Bands from below lo to above hi: [-inf, lo], the inner bands, [hi, inf].
    for (int k = 0; k <= niso; ++k) {
        // t and u are the nominal limits used for colouring; clipping in the outer bands uses fmin
        // and fmax instead, so nothing is cut on the open side. With lo 0, hi 10 and niso 3 the
        // levels are 0, 5, 10, and values from 2 to 7 are drawn as band 1 (2 to 5) and band 2 (5
        // to 7).
        const float t = k == 0 ? 2 * lo - hi : level[k - 1];
        const float u = k == niso ? 2 * hi - lo : level[k];
        const float clipLo = k == 0 ? fmin : level[k - 1];
        const float clipHi = k == niso ? fmax : level[k];
        // The last test also drops band 0 when fmin is not below lo, since its clip range is then
        // empty.
        if (clipHi < fmin || clipLo > fmax || clipHi <= clipLo) continue;
        std::vector<Corner> part = ClipByLevel(poly, clipLo, true);
        part = ClipByLevel(part, clipHi, false);
        DrawPolygon(part, lo, hi, t, u, k, niso, projection);
    }
}

void IsophoteSplitTriangle(const float P[3][3], const float Q[3][3], const float f[3], float lo,
                           float hi, int niso, int projection) {
    int order[3] = {0, 1, 2};
    std::stable_sort(order, order + 3, [f](int a, int b) { return f[a] > f[b]; });
    const int a = order[0], b = order[1], c = order[2];
    auto put = [&](float* dp, float* dq, float* df, int slot, int corner) {
        for (int k = 0; k < 3; ++k)
            dp[3 * slot + k] = P[corner][k], dq[3 * slot + k] = Q[corner][k];
        df[slot] = f[corner];
    };
    // Nearly equal values would make the quotient below unstable, so such a triangle stays uncut.
    if (f[a] - f[c] >= 0.0001f) {
        // Values 5, 3, 1 give u = 0.5, the midpoint of edge a-c. If the two largest values tie, u
        // is 0 and X falls on corner a.
        const float u = (f[a] - f[b]) / (f[a] - f[c]);
        float X[3], Y[3];
        for (int k = 0; k < 3; ++k) {
            X[k] = P[a][k] + u * (P[c][k] - P[a][k]);
            Y[k] = Q[a][k] + u * (Q[c][k] - Q[a][k]);
        }
        // Upper half (a, b, X) and lower half (X, b, c); both have two corners
        // at the middle value.
        float p[9], q[9], v[3];
        put(p, q, v, 0, a);
        put(p, q, v, 1, b);
        for (int k = 0; k < 3; ++k) p[6 + k] = X[k], q[6 + k] = Y[k];
        // Stored as the middle value rather than interpolated, so both halves agree exactly along
        // the cut from b to X.
        v[2] = f[b];
        IsophoteBands(3, p, q, v, lo, hi, niso, projection);
        for (int k = 0; k < 3; ++k) p[k] = X[k], q[k] = Y[k];
        v[0] = f[b];
        put(p, q, v, 1, b);
        put(p, q, v, 2, c);
        IsophoteBands(3, p, q, v, lo, hi, niso, projection);
    } else {
        float p[9], q[9], v[3];
        put(p, q, v, 0, a);
        put(p, q, v, 1, b);
        put(p, q, v, 2, c);
        IsophoteBands(3, p, q, v, lo, hi, niso, projection);
    }
}

void DrawTriangleIsophotes(const float P[3][3], const float N[3][3], const float f[3]) {
    float Q[3][3];
    for (int v = 0; v < 3; ++v)
        for (int k = 0; k < 3; ++k) Q[v][k] = P[v][k] + FittingParams().radius * f[v] * N[v][k];
    // With projection 0 the message appears once per triangle, or twice when it is split.
    IsophoteSplitTriangle(P, Q, f, FittingParams().beginThreshold, FittingParams().endThreshold,
                          FittingParams().isoCurves, 0);
}

}  // namespace orvex
