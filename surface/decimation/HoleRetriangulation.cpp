#include "surface/decimation/HoleRetriangulation.h"

#include <cmath>
#include <utility>

#include "numeric/vector_geometry.h"
#include "surface/SurfaceState.h"

namespace {

constexpr float kTwoPi = 6.2831853f;
// Marks "no diagonal found" in the splits; real squared diagonals of the
// normalised cube [-3, 3] stay far below it.
constexpr float kNoDiagonal = 10000.0f;
constexpr float kFoundBelow = 9000.0f;

const float* P(int r) { return SurfaceState.vertex_records[static_cast<std::size_t>(r)].coord; }
const float* N(int r) { return SurfaceState.vertex_records[static_cast<std::size_t>(r)].normal; }

// Corner i of the polygon: its edge vectors to the previous and next corner.
void CornerVectors(const std::vector<int>& poly, int i, float prev[3], float next[3]) {
    const int k = static_cast<int>(poly.size());
    Sub3(P(poly[(i + k - 1) % k]), P(poly[i]), prev);
    Sub3(P(poly[(i + 1) % k]), P(poly[i]), next);
}

bool IsReflex(const std::vector<int>& poly, int i) {
    float prev[3], next[3], c[3];
    CornerVectors(poly, i, prev, next);
    Cross3(next, prev, c);
    return Dot3(c, N(poly[i])) < 0.0f;
}

// Interior angle in radians; a corner with a zero-length edge counts as 0 so
// that it is cut off first (it carries no area).
float InteriorAngle(const std::vector<int>& poly, int i) {
    float prev[3], next[3], c[3];
    CornerVectors(poly, i, prev, next);
    const float den = std::sqrt(Dot3(next, next) * Dot3(prev, prev));
    if (!(den > 0.0f)) return 0.0f;
    float cosine = Dot3(prev, next) / den;
    cosine = std::fmax(-1.0f, std::fmin(1.0f, cosine));
    float alpha = std::acos(cosine);
    Cross3(next, prev, c);
    if (Dot3(c, N(poly[i])) < 0.0f) alpha = kTwoPi - alpha;
    return alpha;
}

void Emit(std::vector<int>& triangles, int a, int b, int c) {
    triangles.push_back(a);
    triangles.push_back(b);
    triangles.push_back(c);
}

// Splits poly along (i, j), i < j: (i .. j) and (j .. k-1, 0 .. i).
void SplitPolygon(const std::vector<int>& poly, int i, int j, std::vector<int>& first,
                  std::vector<int>& second) {
    first.assign(poly.begin() + i, poly.begin() + j + 1);
    second.assign(poly.begin() + j, poly.end());
    second.insert(second.end(), poly.begin(), poly.begin() + i + 1);
}

// The diagonal search shared by methods 2 and 3; `length(i, j)` measures the
// diagonal between polygon positions i < j. Returns false when no reflex
// corner starts a diagonal.
template <class Length>
bool ChooseDiagonal(const std::vector<int>& poly, Length length, int* bi, int* bj) {
    const int k = static_cast<int>(poly.size());
    // Callers recurse only after the search, so one scratch list serves all.
    static thread_local std::vector<char> reflex;
    reflex.resize(static_cast<std::size_t>(k));
    for (int i = 0; i < k; ++i) reflex[static_cast<std::size_t>(i)] = IsReflex(poly, i);
    float best = kNoDiagonal;
    for (int pass = 0; pass < 2 && best >= kFoundBelow; ++pass)
        for (int i = 0; i <= k - 3; ++i) {
            if (!reflex[static_cast<std::size_t>(i)]) continue;
            for (int j = i + 2; j <= k - 1 && j - i <= k - 2; ++j) {
                if (pass == 0 && !reflex[static_cast<std::size_t>(j)]) continue;
                const float d = length(i, j);
                if (d < best) {
                    best = d;
                    *bi = i;
                    *bj = j;
                }
            }
        }
    return best < kFoundBelow;
}

float Distance(const double a[3], const double b[3]) {
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return static_cast<float>(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
}

bool Unit(double v[3]) {
    const double len = std::sqrt(Dot3d(v, v));
    if (!(len > 1e-12)) return false;
    for (int i = 0; i < 3; ++i) v[i] /= len;
    return true;
}

struct Point {
    double x[3];
};

// Chain shortening of the developed distances: drops interior points that the
// straight way bends around, one at a time, rescanning after every drop.
// `forward` picks the turn test of the forward or the backward table.
void ShortenChain(std::vector<Point>& chain, const double n[3], bool forward) {
    bool removed = true;
    while (removed && chain.size() > 2) {
        removed = false;
        for (std::size_t p = 1; p + 1 < chain.size(); ++p) {
            double a[3], b[3], c[3];
            for (int i = 0; i < 3; ++i) {
                a[i] = chain[p - 1].x[i] - chain[p].x[i];
                b[i] = chain[p + 1].x[i] - chain[p].x[i];
            }
            if (forward)
                Cross3d(b, a, c);
            else
                Cross3d(a, b, c);
            if (Dot3d(c, n) > 0.0) {
                chain.erase(chain.begin() + static_cast<long>(p));
                removed = true;
                break;
            }
        }
    }
}

float ChainDistance(const std::vector<Point>& chain, const double w[3], const double V[3],
                    const double n[3], bool forward, bool* blocked) {
    double span[3], e[3];
    for (int i = 0; i < 3; ++i) span[i] = chain.back().x[i] - chain.front().x[i];
    if (forward)
        Cross3d(span, w, e);
    else
        Cross3d(w, span, e);
    if (Dot3d(e, n) < 0.0) {
        *blocked = true;
        return static_cast<float>(std::sqrt(Dot3d(w, w))) + Distance(chain.back().x, V);
    }
    float sum = 0.0f;
    for (std::size_t p = 1; p < chain.size(); ++p) sum += Distance(chain[p - 1].x, chain[p].x);
    return sum;
}

}  // namespace

void RetriangulateByAngle(std::vector<int>& ring, std::vector<int>& triangles) {
    // A corner's angle depends on the corner and its two neighbours alone, so
    // after a cut only the two corners beside the ear are measured again.
    static thread_local std::vector<float> angles;
    if (ring.size() > 3) {
        angles.resize(ring.size());
        for (std::size_t i = 0; i < ring.size(); ++i)
            angles[i] = InteriorAngle(ring, static_cast<int>(i));
    }
    while (ring.size() > 3) {
        const int k = static_cast<int>(ring.size());
        int ear = 0, largest = 0;
        float smallest_angle = kTwoPi, largest_angle = 0.0f;
        for (int i = 0; i < k; ++i) {
            const float angle = angles[static_cast<std::size_t>(i)];
            if (angle < smallest_angle) {
                smallest_angle = angle;
                ear = i;
            }
            if (angle > largest_angle) {
                largest_angle = angle;
                largest = i;
            }
        }
        if (k == 4 && largest_angle >= 3.141f) ear = largest == 0 ? 1 : largest - 1;
        Emit(triangles, ring[static_cast<std::size_t>((ear + k - 1) % k)],
             ring[static_cast<std::size_t>(ear)], ring[static_cast<std::size_t>((ear + 1) % k)]);
        ring.erase(ring.begin() + ear);
        angles.erase(angles.begin() + ear);
        if (ring.size() > 3) {
            const int left = k - 1;
            const int before = (ear + left - 1) % left, after = ear % left;
            angles[static_cast<std::size_t>(before)] = InteriorAngle(ring, before);
            angles[static_cast<std::size_t>(after)] = InteriorAngle(ring, after);
        }
    }
    if (ring.size() == 3) Emit(triangles, ring[0], ring[1], ring[2]);
}

void RetriangulateByShortestDiagonal(const std::vector<int>& ring, std::vector<int>& triangles) {
    if (ring.size() < 3) return;
    if (ring.size() == 3) {
        Emit(triangles, ring[0], ring[1], ring[2]);
        return;
    }
    int i = 0, j = 0;
    const auto squared = [&](int a, int b) {
        float d[3];
        Sub3(P(ring[static_cast<std::size_t>(a)]), P(ring[static_cast<std::size_t>(b)]), d);
        return Dot3(d, d);
    };
    if (!ChooseDiagonal(ring, squared, &i, &j)) {
        std::vector<int> copy = ring;
        RetriangulateByAngle(copy, triangles);
        return;
    }
    std::vector<int> first, second;
    SplitPolygon(ring, i, j, first, second);
    RetriangulateByShortestDiagonal(first, triangles);
    RetriangulateByShortestDiagonal(second, triangles);
}

std::vector<float> DevelopedDistanceTable(int v, const std::vector<int>& ring) {
    const int m = static_cast<int>(ring.size());
    std::vector<float> table(static_cast<std::size_t>(m) * static_cast<std::size_t>(m), 0.0f);
    if (m < 3) return table;
    double V[3];
    for (int i = 0; i < 3; ++i) V[i] = P(v)[i];
    double n[3];
    {
        double e1[3], e2[3];
        for (int i = 0; i < 3; ++i) {
            e1[i] = P(ring[0])[i] - V[i];
            e2[i] = P(ring[1])[i] - V[i];
        }
        Cross3d(e1, e2, n);
    }
    std::vector<Point> D(static_cast<std::size_t>(m) + 1);
    for (int i = 0; i <= m; ++i)
        for (int c = 0; c < 3; ++c)
            D[static_cast<std::size_t>(i)].x[c] = P(ring[static_cast<std::size_t>(i % m)])[c];

    // Forward unfolding: lay fan triangle (V, D[i-1], D[i]) into the plane of
    // the one before it, turning everything from D[i] on about the spoke V-D[i-1].
    for (int i = 2; i <= m; ++i) {
        const double* A = D[static_cast<std::size_t>(i - 2)].x;
        const double* B = D[static_cast<std::size_t>(i - 1)].x;
        const double* C = D[static_cast<std::size_t>(i)].x;
        double d[3];
        for (int c = 0; c < 3; ++c) d[c] = V[c] - B[c];
        const double dd = Dot3d(d, d);
        if (!(dd > 1e-24)) continue;  // spoke of zero length: nothing to turn about
        double cb[3], ba[3];
        for (int c = 0; c < 3; ++c) {
            cb[c] = C[c] - B[c];
            ba[c] = B[c] - A[c];
        }
        const double sc = Dot3d(cb, d) / dd, sb = Dot3d(ba, d) / dd;
        double a[3], b[3], axis[3] = {d[0], d[1], d[2]};
        for (int c = 0; c < 3; ++c) {
            a[c] = cb[c] - sc * d[c];  // C - F
            b[c] = ba[c] - sb * d[c];
        }
        if (!Unit(a) || !Unit(b) || !Unit(axis)) continue;  // a point on the axis stays
        double R[9];
        TriangleFrame(a, b, axis, R);
        for (int j = i; j <= m; ++j) {
            double* X = D[static_cast<std::size_t>(j)].x;
            double rel[3];
            for (int c = 0; c < 3; ++c) rel[c] = X[c] - B[c];
            const double s = Dot3d(rel, d) / dd;
            double F[3], r[3];
            for (int c = 0; c < 3; ++c) {
                F[c] = B[c] + s * d[c];
                r[c] = X[c] - F[c];
            }
            for (int c = 0; c < 3; ++c)
                X[c] = F[c] + R[3 * c] * r[0] + R[3 * c + 1] * r[1] + R[3 * c + 2] * r[2];
        }
    }

    const auto at = [&](int i, int j) -> float& {
        return table[static_cast<std::size_t>(i) * static_cast<std::size_t>(m) +
                     static_cast<std::size_t>(j)];
    };
    std::vector<Point> chain;
    chain.reserve(static_cast<std::size_t>(m) + 1);
    for (int i = 0; i <= m - 3; ++i) {
        chain.assign({D[static_cast<std::size_t>(i)], D[static_cast<std::size_t>(i + 1)]});
        double w[3];
        for (int c = 0; c < 3; ++c) w[c] = V[c] - D[static_cast<std::size_t>(i)].x[c];
        bool blocked = false;
        for (int j = i + 2; j <= m - 1; ++j) {
            chain.push_back(D[static_cast<std::size_t>(j)]);
            if (!blocked) ShortenChain(chain, n, true);
            at(i, j) = ChainDistance(chain, w, V, n, true, &blocked);
        }
    }

    // Backward: the fan continued beyond ring vertex 0 the other way round.
    std::vector<Point> E(static_cast<std::size_t>(m) + 1);
    {
        double from[3], to[3], axis[3] = {n[0], n[1], n[2]};
        for (int c = 0; c < 3; ++c) {
            from[c] = D[static_cast<std::size_t>(m)].x[c] - V[c];
            to[c] = D[0].x[c] - V[c];
        }
        double R2[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        double a[3] = {from[0], from[1], from[2]}, b[3] = {to[0], to[1], to[2]};
        if (Unit(a) && Unit(b) && Unit(axis)) TriangleFrame(a, b, axis, R2);
        for (int i = 0; i <= m; ++i) {
            double r[3];
            for (int c = 0; c < 3; ++c) r[c] = D[static_cast<std::size_t>(i)].x[c] - V[c];
            for (int c = 0; c < 3; ++c)
                E[static_cast<std::size_t>(i)].x[c] =
                    V[c] + R2[3 * c] * r[0] + R2[3 * c + 1] * r[1] + R2[3 * c + 2] * r[2];
        }
    }
    for (int i = 0; i <= m - 3; ++i) {
        chain.clear();
        for (int k = i; k >= 0; --k) chain.push_back(D[static_cast<std::size_t>(k)]);
        double w[3];
        for (int c = 0; c < 3; ++c) w[c] = V[c] - D[static_cast<std::size_t>(i)].x[c];
        bool blocked = false;
        for (int j = m - 1; j >= i + 2; --j) {
            chain.push_back(E[static_cast<std::size_t>(j)]);
            if (!blocked) ShortenChain(chain, n, false);
            const float dist = ChainDistance(chain, w, V, n, false, &blocked);
            if (dist < at(i, j)) at(i, j) = dist;
        }
    }
    return table;
}

void RetriangulateByDevelopedDistance(const std::vector<int>& poly,
                                      const std::vector<int>& positions,
                                      const std::vector<float>& table, int m,
                                      std::vector<int>& triangles) {
    if (poly.size() < 3) return;
    if (poly.size() == 3) {
        Emit(triangles, poly[0], poly[1], poly[2]);
        return;
    }
    int i = 0, j = 0;
    const auto developed = [&](int a, int b) {
        int pa = positions[static_cast<std::size_t>(a)],
            pb = positions[static_cast<std::size_t>(b)];
        if (pa > pb) std::swap(pa, pb);
        return table[static_cast<std::size_t>(pa) * static_cast<std::size_t>(m) +
                     static_cast<std::size_t>(pb)];
    };
    if (!ChooseDiagonal(poly, developed, &i, &j)) {
        std::vector<int> copy = poly;
        RetriangulateByAngle(copy, triangles);
        return;
    }
    std::vector<int> first, second, first_pos, second_pos;
    SplitPolygon(poly, i, j, first, second);
    SplitPolygon(positions, i, j, first_pos, second_pos);
    RetriangulateByDevelopedDistance(first, first_pos, table, m, triangles);
    RetriangulateByDevelopedDistance(second, second_pos, table, m, triangles);
}

void RetriangulateByProjection(int v, const std::vector<int>& ring, std::vector<int>& triangles) {
    const int m = static_cast<int>(ring.size());
    bool any_reflex = false;
    for (int i = 0; i < m && !any_reflex; ++i) any_reflex = IsReflex(ring, i);
    if (!any_reflex) {
        // What the split search comes to without a reflex corner: it finds no
        // diagonal and cuts by angle.
        if (m < 3) return;
        static thread_local std::vector<int> copy;
        copy = ring;
        RetriangulateByAngle(copy, triangles);
        return;
    }
    std::vector<int> positions(static_cast<std::size_t>(m));
    for (int i = 0; i < m; ++i) positions[static_cast<std::size_t>(i)] = i;
    const std::vector<float> table = DevelopedDistanceTable(v, ring);
    RetriangulateByDevelopedDistance(ring, positions, table, m, triangles);
}
