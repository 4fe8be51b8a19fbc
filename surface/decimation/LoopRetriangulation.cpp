// Re-triangulation of a removed vertex's loop by ear cutting along split
// planes, with the error bookkeeping of the new triangles.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/Vec3.h"
#include "numeric/vector_geometry.h"
#include "surface/decimation/SDecimMesh.h"

namespace orvex {

namespace {

const double* Pos(const SDecimMesh* m, int v) {
    return &m->mesh->vertex_array[static_cast<std::size_t>(v) * 3];
}
int* Tri(SDecimMesh* m, int t) { return &m->mesh->triangle_array[static_cast<std::size_t>(t) * 6]; }
std::size_t Z(int i) { return static_cast<std::size_t>(i); }
// The loop position after position i (0 <= i < size), without a division.
int After(int i, int size) { return i + 1 < size ? i + 1 : 0; }

// Ratio of a bound to its tolerance; a zero tolerance admits only zero.
float Ratio(float bound, float tol) {
    if (tol > 0) return bound / tol;
    return bound > 0 ? 2.0f : 0.0f;
}

// A vertex whose fan walk answers exactly whether it is joined to another:
// one fan (the caller pins every other vertex) of few enough triangles that
// the walk never meets its step limit. For two such vertices the walk from
// either end gives the same answer, so one of the two walks is enough.
constexpr int kSureFan = 100;

bool WalkIsSure(const SDecimMesh* m, int a) {
    const std::size_t i = static_cast<std::size_t>(a);
    return !(i < m->pinned.size() && m->pinned[i]) && m->fan_count[i] <= kSureFan;
}

// Whether the new triangles (loop positions in new_corners) would repeat an
// edge of the mesh: an edge between positions that are not neighbours along
// the loop (for an open loop, its two ends included) whose vertices are
// already joined, found by walking the fan of the edge's first end. A walk
// that cannot decide counts as joined. A diagonal between two sure vertices
// is walked from one end only, chosen so that few fans are walked.
bool FillRepeatsAnEdge(SDecimMesh* m, const int* positions) {
    const int size = m->loop_size;
    const bool open = m->loop_tris[Z(size - 1)] == -1;
    const int* L = m->loop_verts.data();
    m->joined_pairs.clear();
    std::vector<std::pair<int, int>>& sure = m->sure_edges;
    sure.clear();
    // The walks cross the triangles outside the loop's edges: fetched at once.
    const int* tri = m->mesh->triangle_array.data();
    for (int i = 0; i < 3 * m->new_count; ++i) {
        const int o = m->new_nbrs[Z(i)];
        if (o >= 0 && o < m->mesh->ntri) __builtin_prefetch(tri + Z(o) * 6);
    }
    for (int t = 0; t < m->new_count; ++t)
        for (int e = 0; e < 3; ++e) {
            const int p = positions[3 * t + e], q = positions[3 * t + (e + 1) % 3];
            const int lo = std::min(p, q), hi = std::max(p, q);
            const bool along = hi == lo + 1 || (!open && lo == 0 && hi == size - 1);
            if (along) continue;
            if (WalkIsSure(m, L[p]) && WalkIsSure(m, L[q])) {
                // Loop positions, each edge once.
                if (std::find(sure.begin(), sure.end(), std::make_pair(lo, hi)) == sure.end())
                    sure.emplace_back(lo, hi);
            } else {
                m->joined_pairs.emplace_back(L[p], L[q]);
            }
        }
    // The sure edges: repeatedly the end that meets most of those left (the
    // first position of equals) walks for all of them.
    int* meets = m->edge_meets.data();
    while (!sure.empty()) {
        std::fill_n(meets, size, 0);
        for (const auto& edge : sure) {
            ++meets[edge.first];
            ++meets[edge.second];
        }
        int best = 0;
        for (int i = 1; i < size; ++i)
            if (meets[i] > meets[best]) best = i;
        std::size_t kept = 0;
        for (const auto& edge : sure) {
            if (edge.first == best || edge.second == best)
                m->joined_pairs.emplace_back(L[best],
                                             L[edge.first == best ? edge.second : edge.first]);
            else
                sure[Z(kept++)] = edge;
        }
        sure.resize(kept);
    }
    return SDecimAnyVerticesJoined(m);
}

// The loop of three: its one triangle, no shape or crease test.
int TriangulateThree(SDecimMesh* m, int v, const float* tol) {
    const int pairs = m->surf->nchannels + 1;
    for (int c = 0; c < pairs; ++c) {
        SDecimBoundPair& w = m->new_errors[Z(c)];
        const SDecimBoundPair& l = m->loop_errors[Z(c)];
        w.bound0[0] = std::max({l.bound0[0], l.bound0[1], l.bound0[2]});
        w.bound1[0] = std::max({l.bound1[0], l.bound1[1], l.bound1[2]});
        if (w.bound0[0] > tol[c] || w.bound1[0] > tol[c]) return 0;
    }
    m->new_count = 1;
    m->new_corners[0] = 0;
    m->new_corners[1] = 1;
    m->new_corners[2] = 2;
    if (!SDecimRemovedVertexError(m, v, 0, tol)) return 0;
    {
        // A closed loop of three whose triangle exists elsewhere (v sits on a
        // tetrahedron-like cap) would leave that triangle twice. Tested last:
        // the walks miss the cache, and every test before is a pure function
        // of the unchanged mesh, so the order does not change the outcome.
        const int* L = m->loop_verts.data();
        if (m->loop_tris[2] != -1 ? SDecimVerticesJoined(m, L[0], L[1], L[2], v) != 0
                                  : SDecimVerticesJoined(m, L[2], L[0]) != 0)
            return 0;
    }
    int s;
    SDecimMeshReserveTriangles(m, 1, &s);
    for (int i = 0; i < 3; ++i) {
        const int o = m->loop_nbrs[Z(i)];
        if (o == -1) continue;
        int* t = Tri(m, o);
        for (int k = 3; k < 6; ++k)
            if (t[k] == m->loop_tris[Z(i)]) {
                t[k] = s;
                break;
            }
    }
    const int corners[3] = {m->loop_verts[0], m->loop_verts[1], m->loop_verts[2]};
    const int nbrs[3] = {m->loop_nbrs[0], m->loop_nbrs[1], m->loop_nbrs[2]};
    for (int c = 0; c < pairs; ++c) {
        m->store_bound1[Z(c)] = m->new_errors[Z(c)].bound0[0];
        m->store_bound0[Z(c)] = m->new_errors[Z(c)].bound1[0];
    }
    SDecimMeshSetTriangle(m, s, corners, nbrs, m->store_bound1.data(), m->store_bound0.data());
    return 1;
}

void PrintRejectedLoop(SDecimMesh* m, int v, int nsharp) {
    std::printf("%d edges in loop, rejected\n", nsharp);
    const double* pv = Pos(m, v);
    std::printf("vert: %lf %lf %lf\n", pv[0], pv[1], pv[2]);
    for (int i = 0; i < m->loop_size; ++i) {
        const int u = m->loop_verts[Z(i)];
        const double* p = Pos(m, u);
        // Without a data channel there is no value to show: 0 stands in.
        const double value = m->surf->nchannels > 0 ? SDecimChannelValue(m, 0, u) : 0.0;
        std::printf("   %d (%lf, %lf, %lf %lf)\n", u, p[0], p[1], p[2], value);
    }
}

// The bodies of SDecimSplitPlane and SDecimSpokeDihedral, inline where the
// ear search and the split errors call them for every spoke and diagonal.
[[gnu::always_inline]] inline void SplitPlane(const SDecimMesh* m, int a, int b, const float N[3],
                                              double plane[4]) {
    const double *pa = Pos(m, a), *pb = Pos(m, b);
    const double d[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
    const double n[3] = {N[0], N[1], N[2]};
    Cross3d(d, n, plane);
    plane[3] = -(plane[0] * pa[0] + plane[1] * pa[1] + plane[2] * pa[2]);
}

// The cosine between the normals of a spoke's two side triangles: 1 (flat)
// where either side is degenerate, having no direction to bend.
[[gnu::always_inline]] inline double SideNormalsCosine(const double n1[3], const double n2[3]) {
    const double l1 = length3(n1), l2 = length3(n2);
    if (!(l1 > 0) || !(l2 > 0)) return 1.0;
    return (n1[0] * n2[0] + n1[1] * n2[1] + n1[2] * n2[2]) / (l1 * l2);
}

[[gnu::always_inline]] inline double SpokeDihedral(const SDecimMesh* m, int a, int b, int c,
                                                   int d) {
    const double *pa = Pos(m, a), *pb = Pos(m, b), *pc = Pos(m, c), *pd = Pos(m, d);
    const double ab[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
    const double ac[3] = {pc[0] - pa[0], pc[1] - pa[1], pc[2] - pa[2]};
    const double ad[3] = {pd[0] - pa[0], pd[1] - pa[1], pd[2] - pa[2]};
    double n1[3], n2[3];
    Cross3d(ab, ac, n1);
    Cross3d(ac, ad, n2);
    return SideNormalsCosine(n1, n2);
}

}  // namespace

void SDecimSplitPlane(const SDecimMesh* m, int a, int b, const float N[3], double plane[4]) {
    SplitPlane(m, a, b, N, plane);
}

int SDecimSplitIsValid(const SDecimMesh* m, int i, int j, const double plane[4]) {
    if (i > j) std::swap(i, j);
    const int* L = m->loop_verts.data();
    const int* next = m->loop_next.data();
    const double d0 = SDecimPlaneDistance(m, L[next[i]], plane);
    for (int k = next[i]; k != j; k = next[k])
        if (!(d0 * SDecimPlaneDistance(m, L[k], plane) > 0)) return 0;
    const double d1 = SDecimPlaneDistance(m, L[next[j]], plane);
    if (!(d0 * d1 < 0)) return 0;
    for (int k = next[j]; k != i; k = next[k])
        if (!(d1 * SDecimPlaneDistance(m, L[k], plane) > 0)) return 0;
    return 1;
}

void SDecimSplitError(SDecimMesh* m, int v, int a, int b, int j, const double plane[4],
                      const float* tol) {
    const int nch = m->surf->nchannels;
    const int size = m->loop_size;
    const int* L = m->loop_verts.data();
    for (int c = 0; c <= nch; ++c) {
        m->run_dev[Z(c)] = 0;
        m->split_errors[Z(c)].bound0[Z(j)] = 0;
        m->split_errors[Z(c)].bound1[Z(j)] = 0;
    }
    float& ratio = m->split_ratio[Z(j)];
    ratio = 0;
    double dv = SDecimPlaneDistance(m, v, plane);
    int prev, from, to;
    if (dv > 0) {
        prev = a;
        from = After(a, size);
        to = b;
    } else {
        dv = -dv;
        prev = b;
        from = After(b, size);
        to = a;
    }
    // The check after every update: false ends the evaluation (ratio 2).
    const auto check = [&](int c) {
        const float b0 = m->split_errors[Z(c)].bound0[Z(j)],
                    b1 = m->split_errors[Z(c)].bound1[Z(j)];
        if (b1 > tol[c] || b0 > tol[c]) {
            ratio = 2.0f;
            return false;
        }
        ratio = std::max(ratio, Ratio(std::max(b0, b1), tol[c]));
        return true;
    };
    const double* pv = Pos(m, v);
    for (int k = from; k != to; k = After(k, size)) {
        const double dk = std::fabs(SDecimPlaneDistance(m, L[k], plane));
        const float* sn = SDecimSpokeNormal(m, k);
        double Q[4];
        SplitPlane(m, L[k], v, sn, Q);
        const double da = std::fabs(SDecimPlaneDistance(m, L[a], Q));
        const double db = std::fabs(SDecimPlaneDistance(m, L[b], Q));
        // Degenerate spokes or diagonals (zero sums) meet at their midpoints.
        const double w1 = dk + dv > 0 ? dk / (dk + dv) : 0.5;
        const double w2 = db + da > 0 ? da / (db + da) : 0.5;
        const double *pk = Pos(m, L[k]), *pa = Pos(m, L[a]), *pb = Pos(m, L[b]);
        double X1[3], X2[3];
        for (int i = 0; i < 3; ++i) {
            X1[i] = w1 * pv[i] + (1 - w1) * pk[i];
            X2[i] = w2 * pb[i] + (1 - w2) * pa[i];
        }
        for (int c = 0; c < nch; ++c) {
            const double old_value =
                w1 * SDecimChannelValue(m, c, v) + (1 - w1) * SDecimChannelValue(m, c, L[k]);
            const double new_value =
                w2 * SDecimChannelValue(m, c, L[b]) + (1 - w2) * SDecimChannelValue(m, c, L[a]);
            const float d = static_cast<float>(old_value - new_value);
            SDecimBoundPair& s = m->split_errors[Z(c)];
            const SDecimBoundPair& l = m->loop_errors[Z(c)];
            float& rd = m->run_dev[Z(c)];
            if (rd <= d) {
                s.bound0[Z(j)] = std::max(s.bound0[Z(j)], l.bound0[Z(prev)] - rd);
                s.bound1[Z(j)] = std::max(s.bound1[Z(j)], l.bound1[Z(prev)] + d);
            } else {
                s.bound0[Z(j)] = std::max(s.bound0[Z(j)], l.bound0[Z(prev)] - d);
                s.bound1[Z(j)] = std::max(s.bound1[Z(j)], l.bound1[Z(prev)] + rd);
            }
            rd = d;
            if (!check(c)) return;
        }
        const double diff[3] = {X1[0] - X2[0], X1[1] - X2[1], X1[2] - X2[2]};
        const float e = static_cast<float>(length3(diff));
        const double side = -(sn[0] * diff[0] + sn[1] * diff[1] + sn[2] * diff[2]);
        SDecimBoundPair& s = m->split_errors[Z(nch)];
        const SDecimBoundPair& l = m->loop_errors[Z(nch)];
        float& rd = m->run_dev[Z(nch)];
        if (side > 0) {
            s.bound0[Z(j)] = std::max(s.bound0[Z(j)], l.bound0[Z(prev)] + e);
            s.bound1[Z(j)] = std::max(s.bound1[Z(j)], l.bound1[Z(prev)] + rd);
        } else {
            s.bound0[Z(j)] = std::max(s.bound0[Z(j)], l.bound0[Z(prev)] + rd);
            s.bound1[Z(j)] = std::max(s.bound1[Z(j)], l.bound1[Z(prev)] + e);
        }
        rd = e;
        if (!check(nch)) return;
        prev = k;
    }
    for (int c = 0; c < nch; ++c) {
        SDecimBoundPair& s = m->split_errors[Z(c)];
        const SDecimBoundPair& l = m->loop_errors[Z(c)];
        const float rd = m->run_dev[Z(c)];
        if (rd >= 0) {
            s.bound0[Z(j)] = std::max(s.bound0[Z(j)], l.bound0[Z(prev)]);
            s.bound1[Z(j)] = std::max(s.bound1[Z(j)], l.bound1[Z(prev)] + rd);
        } else {
            s.bound0[Z(j)] = std::max(s.bound0[Z(j)], l.bound0[Z(prev)] - rd);
            s.bound1[Z(j)] = std::max(s.bound1[Z(j)], l.bound1[Z(prev)]);
        }
        if (!check(c)) return;
    }
}

int SDecimRemovedVertexError(SDecimMesh* m, int v, int t, const float* tol) {
    const int nch = m->surf->nchannels;
    const int size = m->loop_size;
    const int* L = m->loop_verts.data();
    const int A = L[m->new_corners[Z(3 * t)]], B = L[m->new_corners[Z(3 * t + 1)]],
              C = L[m->new_corners[Z(3 * t + 2)]];
    const double *pv = Pos(m, v), *pA = Pos(m, A), *pB = Pos(m, B), *pC = Pos(m, C);
    double a[3], b[3], c[3];
    for (int i = 0; i < 3; ++i) {
        a[i] = pA[i] - pv[i];
        b[i] = pB[i] - pv[i];
        c[i] = pC[i] - pv[i];
    }
    double x[3];
    Cross3d(b, c, x);
    double wA = length3(x);
    Cross3d(c, a, x);
    double wB = length3(x);
    Cross3d(a, b, x);
    double wC = length3(x);
    const double sum = wA + wB + wC;
    if (sum > 0) {
        wA /= sum;
        wB /= sum;
        wC /= sum;
    } else {
        wA = wB = wC = 1.0 / 3.0;  // v on a degenerate triangle: its centroid
    }
    for (int ch = 0; ch <= nch; ++ch) {
        SDecimBoundPair& w = m->new_errors[Z(ch)];
        const SDecimBoundPair& l = m->loop_errors[Z(ch)];
        for (int i = 0; i < size; ++i) {
            w.bound0[Z(t)] = std::max(w.bound0[Z(t)], l.bound0[Z(i)]);
            w.bound1[Z(t)] = std::max(w.bound1[Z(t)], l.bound1[Z(i)]);
        }
        double dist;
        bool positive;
        if (ch < nch) {
            const double diff = SDecimChannelValue(m, ch, v) - (wA * SDecimChannelValue(m, ch, A) +
                                                                wB * SDecimChannelValue(m, ch, B) +
                                                                wC * SDecimChannelValue(m, ch, C));
            positive = diff >= 0;
            dist = std::fabs(diff);
        } else {
            double X[3];
            for (int i = 0; i < 3; ++i) X[i] = wA * pA[i] + wB * pB[i] + wC * pC[i] - pv[i];
            dist = length3(X);
            positive =
                m->loop_normal[0] * X[0] + m->loop_normal[1] * X[1] + m->loop_normal[2] * X[2] >= 0;
        }
        float& bound = positive ? w.bound0[Z(t)] : w.bound1[Z(t)];
        bound = static_cast<float>(bound + dist);
        if (bound > tol[ch]) return 0;
    }
    return 1;
}

namespace {

// |u - o|.
[[gnu::always_inline]] inline double EdgeLength(const double* o, const double* u) {
    const double e[3] = {u[0] - o[0], u[1] - o[1], u[2] - o[2]};
    return length3(e);
}

// The cosine of the corner at o between the edges to u and w, whose lengths
// are lu = |u - o| and lw = |w - o|; 1 for a zero-length edge (the worst
// possible shape).
[[gnu::always_inline]] inline double CornerCosine(const double* o, const double* u, const double* w,
                                                  double lu, double lw) {
    const double e1[3] = {u[0] - o[0], u[1] - o[1], u[2] - o[2]};
    const double e2[3] = {w[0] - o[0], w[1] - o[1], w[2] - o[2]};
    const double den = lu * lw;
    return den > 0 ? (e1[0] * e2[0] + e1[1] * e2[1] + e1[2] * e2[2]) / den : 1.0;
}

[[gnu::always_inline]] inline double CornerCosine(const double* o, const double* u,
                                                  const double* w) {
    return CornerCosine(o, u, w, EdgeLength(o, u), EdgeLength(o, w));
}

// The shape test of a new triangle with corners at loop positions a, b, c
// (in that order): 1 when every corner passes, 0 when one fails before any
// cosine outside [-1, 1] is met, -1 when such a cosine comes first (the full
// test, which reports those cosines, must then decide). `bar` gives the
// fan's largest corner cosine.
template <class Bar>
int ShapePasses(const SDecimMesh* m, int a, int b, int c, float aspect, Bar&& bar) {
    const int* L = m->loop_verts.data();
    const double* p[3] = {Pos(m, L[a]), Pos(m, L[b]), Pos(m, L[c])};
    // Each edge meets two corners: its difference and length are worked out
    // once. Corner k's edge back to corner k + 2 is the reverse of edge
    // k + 2: negated to the last bit, so the corner's dot product is the
    // negated one of the two edges as stored (a zero may change its sign,
    // which no comparison below sees).
    double e[3][3], len[3];  // edge k from corner k to corner k + 1
    for (int k = 0; k < 3; ++k) {
        const double *o = p[k], *u = p[(k + 1) % 3];
        for (int i = 0; i < 3; ++i) e[k][i] = u[i] - o[i];
        len[k] = length3(e[k]);
    }
    for (int k = 0; k < 3; ++k) {
        const double* back = e[(k + 2) % 3];
        const double den = len[k] * len[(k + 2) % 3];
        const double cosine =
            den > 0 ? -(e[k][0] * back[0] + e[k][1] * back[1] + e[k][2] * back[2]) / den : 1.0;
        if (std::fabs(cosine) > 1) return -1;
        if (cosine > aspect && cosine > bar()) return 0;
    }
    return 1;
}

// The largest corner cosine of the triangle (o, v, u) whose edges from v
// are so (to o) and su (to u) long: each corner's cosine depends on the corner and
// its two edges alone, to the last bit (a difference and its reverse have the
// same square, products and dot products do not depend on the operands'
// order), and cosines that are not numbers are passed over, so any order of
// the corners gives the same bits.
[[gnu::always_inline]] inline double TriangleMaxCosine(const double* po, const double* pv,
                                                       const double* pu, double so, double su) {
    const double rim = EdgeLength(po, pu);
    double worst = -1e100;
    worst = std::max(worst, CornerCosine(po, pv, pu, so, rim));
    worst = std::max(worst, CornerCosine(pv, pu, po, su, so));
    worst = std::max(worst, CornerCosine(pu, po, pv, rim, su));
    return worst;
}

// The largest corner cosine of the fan's triangles (loop position i, v,
// position i + 1 for every i), as SDecimMaxAngleCosine gives it per triangle.
// A closed fan's triangles keep theirs from one removal attempt to the next
// (the triangles round a vertex are met again by its neighbours and in later
// passes); an open fan's closing triangle is no triangle of the mesh, so an
// open fan works its own out, each spoke length once for the two triangles
// that share it.
double FanMaxCosine(SDecimMesh* m, int v) {
    const int size = m->loop_size;
    const int* L = m->loop_verts.data();
    const double* pv = Pos(m, v);
    double maxcos = -1e100;
    if (!m->loop_open) {
        double* worst = m->tri_worst.data();
        const int* tris = m->loop_tris.data();
        for (int i = 0; i < size; ++i) {
            double& w = worst[Z(tris[i])];
            if (std::isnan(w)) {
                const int j = i + 1 < size ? i + 1 : 0;
                const double *pi = Pos(m, L[i]), *pj = Pos(m, L[j]);
                w = TriangleMaxCosine(pi, pv, pj, EdgeLength(pv, pi), EdgeLength(pv, pj));
            }
            maxcos = std::max(maxcos, w);
        }
        return maxcos;
    }
    std::vector<double>& spoke = m->spoke_lengths;
    for (int i = 0; i < size; ++i) spoke[Z(i)] = EdgeLength(pv, Pos(m, L[i]));
    for (int i = 0; i < size; ++i) {
        const int j = i + 1 < size ? i + 1 : 0;
        maxcos = std::max(
            maxcos, TriangleMaxCosine(Pos(m, L[i]), pv, Pos(m, L[j]), spoke[Z(i)], spoke[Z(j)]));
    }
    return maxcos;
}

}  // namespace

double SDecimMaxAngleCosine(const SDecimMesh* m, int a, int b, int c) {
    const double* p[3] = {Pos(m, a), Pos(m, b), Pos(m, c)};
    double worst = -1e100;
    for (int k = 0; k < 3; ++k)
        worst = std::max(worst, CornerCosine(p[k], p[(k + 1) % 3], p[(k + 2) % 3]));
    return worst;
}

double SDecimSpokeDihedral(const SDecimMesh* m, int a, int b, int c, int d) {
    return SpokeDihedral(m, a, b, c, d);
}

int SDecimTriangulateLoop(SDecimMesh* m, int v, const float* tol, int angle_test, float aspect,
                          float dihedral) {
    const int size = m->loop_size;
    if (size == 3) return TriangulateThree(m, v, tol);
    const int nch = m->surf->nchannels;
    const int* L = m->loop_verts.data();
    int* next = m->loop_next.data();
    int* prev = m->loop_prev.data();

    m->nsplits = 0;
    // Neighbours round the loop without a division (one per position is
    // slow beside the rest of an attempt).
    for (int i = 0; i < size; ++i) {
        next[i] = i + 1;
        prev[i] = i - 1;
    }
    if (size > 0) {
        next[size - 1] = 0;
        prev[0] = size - 1;
    }
    // The ear search starts where the previous one left off, so successive
    // removals do not all cut their first ear at the same loop position.
    int s = SDecimSplitStart();
    SDecimSetSplitStart(s + 1);
    if (s >= size) {
        SDecimSetSplitStart(0);
        s = 0;
    }
    m->new_count = 0;

    // Sharp spokes: a bend between the two fan triangles beside the spoke.
    std::vector<int>& sharp = m->sharp_spokes;
    sharp.clear();
    SDecimMesh::SharpMemo* memo = static_cast<std::size_t>(v) < m->sharp_memo.size()
                                      ? &m->sharp_memo[static_cast<std::size_t>(v)]
                                      : nullptr;
    int nsharp = 0;
    if (memo && memo->first == L[0] && memo->size == size) {
        nsharp = memo->count;
        for (int i = 0; i < std::min(nsharp, 2); ++i) sharp.push_back(memo->at[i]);
    } else {
        // SpokeDihedral(L[i], L[i + 1], v, L[i - 1]) round the loop, each rim
        // difference taken once: spoke i's edge back to L[i - 1] is the
        // reverse of spoke i - 1's edge ahead, and ac x (-ab) = ab x ac to
        // the last bit, so its side normal is (the edge ahead of i - 1) x ac.
        const double* pv = Pos(m, v);
        const double* back = Pos(m, L[size - 1]);
        const double* here = Pos(m, L[0]);
        double behind[3] = {here[0] - back[0], here[1] - back[1], here[2] - back[2]};
        for (int i = 0; i < size; ++i) {
            const double* ahead = Pos(m, L[i + 1 < size ? i + 1 : 0]);
            const double ab[3] = {ahead[0] - here[0], ahead[1] - here[1], ahead[2] - here[2]};
            const double ac[3] = {pv[0] - here[0], pv[1] - here[1], pv[2] - here[2]};
            double n1[3], n2[3];
            Cross3d(ab, ac, n1);
            Cross3d(behind, ac, n2);
            if (SideNormalsCosine(n1, n2) < dihedral) sharp.push_back(i);
            for (int k = 0; k < 3; ++k) behind[k] = ab[k];
            here = ahead;
        }
        nsharp = static_cast<int>(sharp.size());
        // Loops are far shorter than 256 (kMaxLoop); a longer one is not kept.
        if (memo && size < 256) {
            memo->first = L[0];
            memo->size = static_cast<unsigned char>(size);
            memo->count = static_cast<unsigned char>(std::min(nsharp, 255));
            for (int i = 0; i < std::min(nsharp, 2); ++i)
                memo->at[i] = static_cast<unsigned char>(sharp[static_cast<std::size_t>(i)]);
        }
    }
    if (nsharp > 2) {
        PrintRejectedLoop(m, v, nsharp);
        return 0;
    }

    // The fan's largest corner cosine, the bar of the shape test, worked out
    // when a new corner first needs it.
    double maxcos = 0;
    bool have_maxcos = false;
    const auto bar = [&] {
        if (!have_maxcos) {
            maxcos = FanMaxCosine(m, v);
            have_maxcos = true;
        }
        return maxcos;
    };
    // Every test below only reads the unchanged mesh and a refusal prints
    // nothing, so each new triangle's shape and each diagonal's split error
    // are tested as soon as the ear is cut: a fill that would be refused is
    // left at its first failing test. Once a shape test meets a cosine it must
    // report, the shape test runs in full after the error tests, as it must
    // print what it met only when the edge test passes.
    bool shapes_checked = angle_test != 0;
    const auto shape_refused = [&](int a, int b, int c) {
        if (!shapes_checked) return false;
        const int passes = ShapePasses(m, a, b, c, aspect, bar);
        if (passes < 0) shapes_checked = false;
        return passes == 0;
    };

    int covering = -1;
    int last_p = -1, last_q = -1;
    while (m->nsplits < size - 3) {
        bool cut = false;
        const int tries = size - m->nsplits;
        for (int n = 0; n < tries; ++n) {
            const int p = prev[s], q = next[s];
            if (sharp.size() == 2) {
                const int f0 = sharp[0], f1 = sharp[1];
                const bool outside = (p <= f0 || p >= f1) && (q <= f0 || q >= f1);
                const bool inside = p >= f0 && p <= f1 && q >= f0 && q <= f1;
                if (!outside && !inside) {
                    s = q;
                    continue;
                }
            }
            double plane[4];
            SplitPlane(m, L[p], L[q], m->loop_normal, plane);
            if (!SDecimSplitIsValid(m, p, q, plane)) {
                s = q;
                continue;
            }
            const int k = m->new_count;
            m->new_corners[Z(3 * k)] = p;
            m->new_corners[Z(3 * k + 1)] = s;
            m->new_corners[Z(3 * k + 2)] = q;
            m->new_nbrs[Z(3 * k)] = m->loop_nbrs[Z(p)];
            m->new_nbrs[Z(3 * k + 1)] = m->loop_nbrs[Z(s)];
            m->new_nbrs[Z(3 * k + 2)] = -2;
            m->loop_nbrs[Z(p)] = -3 - k;
            m->split_tris[Z(2 * m->nsplits)] = k;
            m->split_tris[Z(2 * m->nsplits + 1)] = -1;
            m->split_diag[Z(2 * m->nsplits)] = p;
            m->split_diag[Z(2 * m->nsplits + 1)] = q;
            next[p] = q;
            prev[q] = p;
            next[s] = prev[s] = -1;
            if (covering == -1 && SDecimPlaneDistance(m, v, plane) < 0) covering = k;
            ++m->new_count;
            last_p = p;
            last_q = q;
            if (shape_refused(p, s, q)) return 0;
            SDecimSplitError(m, v, p, q, m->nsplits, plane, tol);
            if (m->split_ratio[Z(m->nsplits)] > 1.0f) return 0;
            s = q;
            cut = true;
            break;
        }
        if (!cut) return 0;
        ++m->nsplits;
    }

    // The last triangle closes the remaining three positions.
    {
        const int p = last_p, q = last_q, r = next[last_q];
        const int k = m->new_count;
        m->new_corners[Z(3 * k)] = p;
        m->new_corners[Z(3 * k + 1)] = q;
        m->new_corners[Z(3 * k + 2)] = r;
        m->new_nbrs[Z(3 * k)] = m->loop_nbrs[Z(p)];
        m->new_nbrs[Z(3 * k + 1)] = m->loop_nbrs[Z(q)];
        m->new_nbrs[Z(3 * k + 2)] = m->loop_nbrs[Z(r)];
        if (covering == -1) covering = k;
        m->new_count = size - 2;
        if (shape_refused(p, q, r)) return 0;
    }

    // Each diagonal's second triangle names its ear; the ear learns it back.
    for (int t = 0; t < m->new_count; ++t)
        for (int e = 0; e < 3; ++e) {
            const int entry = m->new_nbrs[Z(3 * t + e)];
            if (entry > -3) continue;
            const int ear = -3 - entry;
            if (m->new_nbrs[Z(3 * ear + 2)] == -2) m->new_nbrs[Z(3 * ear + 2)] = -3 - t;
            for (int j = 0; j < m->nsplits; ++j)
                if (m->split_tris[Z(2 * j)] == ear) m->split_tris[Z(2 * j + 1)] = t;
        }

    for (int c = 0; c <= nch; ++c)
        for (int t = 0; t < m->new_count; ++t) {
            m->new_errors[Z(c)].bound0[Z(t)] = 0;
            m->new_errors[Z(c)].bound1[Z(t)] = 0;
        }
    if (!SDecimRemovedVertexError(m, v, covering, tol)) return 0;

    for (int j = 0; j < m->nsplits; ++j)
        for (int side = 0; side < 2; ++side) {
            const int t = m->split_tris[Z(2 * j + side)];
            if (t < 0) continue;
            for (int c = 0; c <= nch; ++c) {
                SDecimBoundPair& w = m->new_errors[Z(c)];
                const SDecimBoundPair& d = m->split_errors[Z(c)];
                w.bound0[Z(t)] = std::max(w.bound0[Z(t)], d.bound0[Z(j)]);
                w.bound1[Z(t)] = std::max(w.bound1[Z(t)], d.bound1[Z(j)]);
            }
        }
    for (int t = 0; t < m->new_count; ++t)
        for (int e = 0; e < 3; ++e) {
            const int from = m->new_corners[Z(3 * t + e)],
                      to = m->new_corners[Z(3 * t + (e + 1) % 3)];
            if (to != After(from, size)) continue;
            for (int c = 0; c <= nch; ++c) {
                SDecimBoundPair& w = m->new_errors[Z(c)];
                const SDecimBoundPair& l = m->loop_errors[Z(c)];
                w.bound0[Z(t)] = std::max(w.bound0[Z(t)], l.bound0[Z(from)]);
                w.bound1[Z(t)] = std::max(w.bound1[Z(t)], l.bound1[Z(from)]);
            }
        }

    // The loop positions are kept for the edge test below.
    std::vector<int>& positions = m->fill_positions;
    positions.assign(m->new_corners.begin(), m->new_corners.begin() + 3 * m->new_count);
    for (int i = 0; i < 3 * m->new_count; ++i) m->new_corners[Z(i)] = L[m->new_corners[Z(i)]];

    // The shape test runs before the edge test (whose fan walks miss the
    // cache), which then only sees fills that pass everything else. The
    // cosines the shape test reports are printed only once the edge test has
    // passed, as they would be with the edge test first. (Every new triangle
    // has passed it above unless a cosine to report was met.)
    bool shaped = true;
    std::vector<double>& reported = m->reported_cosines;
    reported.clear();
    if (angle_test && !shapes_checked) {
        for (int t = 0; t < m->new_count && shaped; ++t)
            for (int k = 0; k < 3; ++k) {
                const double cosine = CornerCosine(Pos(m, m->new_corners[Z(3 * t + k)]),
                                                   Pos(m, m->new_corners[Z(3 * t + (k + 1) % 3)]),
                                                   Pos(m, m->new_corners[Z(3 * t + (k + 2) % 3)]));
                if (std::fabs(cosine) > 1) reported.push_back(cosine);
                if (cosine > aspect && cosine > bar()) {
                    shaped = false;
                    break;
                }
            }
    }
    if (!shaped && reported.empty()) return 0;
    if (FillRepeatsAnEdge(m, positions.data())) return 0;
    for (double cosine : reported) std::printf("dot is %lf\n", cosine);
    if (!shaped) return 0;

    // Commit.
    int* slots = m->new_slots.data();
    SDecimMeshReserveTriangles(m, m->new_count, slots);
    for (int t = 0; t < m->new_count; ++t)
        for (int e = 0; e < 3; ++e) {
            int& entry = m->new_nbrs[Z(3 * t + e)];
            if (entry <= -3) {
                entry = slots[-3 - entry];
            } else if (entry >= 0) {
                const int corner = m->new_corners[Z(3 * t + (e + 1) % 3)];
                int* o = Tri(m, entry);
                for (int k = 0; k < 3; ++k)
                    if (o[k] == corner) {
                        o[3 + k] = slots[t];
                        break;
                    }
            }
        }
    for (int t = 0; t < m->new_count; ++t) {
        for (int c = 0; c <= nch; ++c) {
            m->store_bound1[Z(c)] = m->new_errors[Z(c)].bound0[Z(t)];
            m->store_bound0[Z(c)] = m->new_errors[Z(c)].bound1[Z(t)];
        }
        SDecimMeshSetTriangle(m, slots[t], &m->new_corners[Z(3 * t)], &m->new_nbrs[Z(3 * t)],
                              m->store_bound1.data(), m->store_bound0.data());
    }
    return 1;
}

}  // namespace orvex
