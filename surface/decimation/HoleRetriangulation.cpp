#include "surface/decimation/HoleRetriangulation.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/Vec3.h"
#include "numeric/vector_geometry.h"
#include "surface/SurfaceState.h"

namespace orvex {

namespace {

constexpr float kTwoPi = 6.2831853f;
// Marks "no diagonal found" in the splits; real squared diagonals of the
// normalised cube [-3, 3] stay far below it.
constexpr float kNoDiagonal = 10000.0f;
constexpr float kFoundBelow = 9000.0f;

const float* P(int r) { return SurfaceState.vertex_records[static_cast<std::size_t>(r)].coord; }
const float* N(int r) { return SurfaceState.vertex_records[static_cast<std::size_t>(r)].normal; }

// Corner i (0 <= i < k) of the polygon of k corners: its edge vectors to the
// previous and next corner.
void CornerVectors(const int* poly, int k, int i, float prev[3], float next[3]) {
    Sub3(P(poly[i == 0 ? k - 1 : i - 1]), P(poly[i]), prev);
    Sub3(P(poly[i + 1 == k ? 0 : i + 1]), P(poly[i]), next);
}

void CornerVectors(const std::vector<int>& poly, int i, float prev[3], float next[3]) {
    CornerVectors(poly.data(), static_cast<int>(poly.size()), i, prev, next);
}

// Whether the corner at vertex `corner`, with edge vectors prev and next, is
// reflex: turning against the corner's normal.
bool ReflexCorner(const float prev[3], const float next[3], int corner) {
    float c[3];
    Cross3(next, prev, c);
    return Dot3(c, N(corner)) < 0.0f;
}

bool IsReflex(const int* poly, int k, int i) {
    float prev[3], next[3];
    CornerVectors(poly, k, i, prev, next);
    return ReflexCorner(prev, next, poly[i]);
}

// A corner's interior angle as its cosine and kind: the angle in radians is
// acos(cosine), or 2 pi minus that for a reflex corner (Angle). Cutting by
// angle only compares angles, and most comparisons are settled by the cosines
// alone (OrderKey), so the arc cosine is taken only where two come close.
struct CornerAngle {
    double key;  // OrderKey, kept beside
    float cosine;
    bool reflex;
};

// Grows with the angle, by at least as much (the arc cosine's slope is at
// least 1): -cosine for an ordinary corner (angle 0 .. pi), 2 + cosine for a
// reflex one (pi .. 2 pi), in double so that nothing is rounded away.
double OrderKey(float cosine, bool reflex) {
    return reflex ? 2.0 + static_cast<double>(cosine) : -static_cast<double>(cosine);
}

// The corner with edge vectors prev and next; `reflex` tells whether it is
// reflex. A corner with a zero-length edge counts as angle 0 so that it is
// cut off first (it carries no area).
CornerAngle MeasureCorner(const float prev[3], const float next[3], bool reflex) {
    const float den = std::sqrt(Dot3(next, next) * Dot3(prev, prev));
    if (!(den > 0.0f)) return {OrderKey(1.0f, false), 1.0f, false};
    float cosine = Dot3(prev, next) / den;
    // Clamped to [-1, 1] as fmax(-1, fmin(1, cosine)) would, NaN going to 1,
    // without the two library calls.
    cosine = !(cosine <= 1.0f) ? 1.0f : cosine;
    cosine = cosine < -1.0f ? -1.0f : cosine;
    return {OrderKey(cosine, reflex), cosine, reflex};
}

float Angle(CornerAngle a) {
    const float alpha = std::acos(a.cosine);
    return a.reflex ? kTwoPi - alpha : alpha;
}

// Keys further apart than this belong to angles in the same order, whatever
// the rounding of the float angles (the arc cosine is within a unit in the
// last place, 2 pi - x rounds by half of one: together below 1e-6 radians).
constexpr double kKeyMargin = 1e-4;

// The first of the k corners with the smallest angle, or with the largest
// when kLargest, as comparing every Angle in order would find it: only the
// corners whose keys come within the margin of the extreme key can have its
// angle, and those are measured. *extreme gets that angle when asked for.
template <bool kLargest>
int ExtremeCorner(const CornerAngle* corners, int k, float* extreme) {
    const auto before = [](double a, double b) { return kLargest ? a > b : a < b; };
    double best = corners[0].key;
    for (int i = 1; i < k; ++i)
        if (before(corners[i].key, best)) best = corners[i].key;
    const double bar = kLargest ? best - kKeyMargin : best + kKeyMargin;
    const auto contends = [&](int i) {
        return kLargest ? corners[i].key >= bar : corners[i].key <= bar;
    };
    int found = 0;
    while (!contends(found)) ++found;
    int next = found + 1;
    while (next < k && !contends(next)) ++next;
    if (next == k) {
        if (extreme) *extreme = Angle(corners[found]);
        return found;
    }
    float angle = Angle(corners[found]);
    for (int i = next; i < k; ++i) {
        if (!contends(i)) continue;
        const float a = Angle(corners[i]);
        if (kLargest ? a > angle : a < angle) {
            angle = a;
            found = i;
        }
    }
    if (extreme) *extreme = angle;
    return found;
}

CornerAngle InteriorAngle(const std::vector<int>& poly, int i) {
    float prev[3], next[3];
    CornerVectors(poly, i, prev, next);
    return MeasureCorner(prev, next, ReflexCorner(prev, next, poly[static_cast<std::size_t>(i)]));
}

// Appends triangle (a, b, c); false when it fails the fill's test.
bool Emit(std::vector<int>& triangles, int a, int b, int c, const FillTest& test) {
    triangles.push_back(a);
    triangles.push_back(b);
    triangles.push_back(c);
    return test(a, b, c);
}

// Splits poly along (i, j), i < j: (i .. j) and (j .. k-1, 0 .. i).
void SplitPolygon(const std::vector<int>& poly, int i, int j, std::vector<int>& first,
                  std::vector<int>& second) {
    first.assign(poly.begin() + i, poly.begin() + j + 1);
    second.assign(poly.begin() + j, poly.end());
    second.insert(second.end(), poly.begin(), poly.begin() + i + 1);
}

// The diagonal search shared by methods 2 and 3; `length(i, j)` measures the
// diagonal between polygon positions i < j. `reflex` holds whether each corner
// is reflex, -1 where not yet known (worked out here when read). Returns false
// when no reflex corner starts a diagonal.
template <class Length>
bool ChooseDiagonal(const int* poly, int k, int* reflex, Length length, int* bi, int* bj) {
    const auto isReflex = [&](int i) {
        if (reflex[i] < 0) reflex[i] = IsReflex(poly, k, i);
        return reflex[i] != 0;
    };
    float best = kNoDiagonal;
    for (int pass = 0; pass < 2 && best >= kFoundBelow; ++pass)
        for (int i = 0; i <= k - 3; ++i) {
            if (!isReflex(i)) continue;
            for (int j = i + 2; j <= k - 1 && j - i <= k - 2; ++j) {
                if (pass == 0 && !isReflex(j)) continue;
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
    double d[3];
    sub3(a, b, d);
    return static_cast<float>(length3(d));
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

namespace {

// Method 1 with `angles` holding the interior angle of every corner of `ring`
// (when it has more than three).
bool CutByAngle(std::vector<int>& ring, std::vector<CornerAngle>& angles,
                std::vector<int>& triangles, const FillTest& test) {
    while (ring.size() > 3) {
        const int k = static_cast<int>(ring.size());
        int ear = ExtremeCorner<false>(angles.data(), k, nullptr);
        if (k == 4) {
            float largest_angle = 0.0f;
            const int largest = ExtremeCorner<true>(angles.data(), k, &largest_angle);
            if (largest_angle >= 3.141f) ear = largest == 0 ? 1 : largest - 1;
        }
        if (!Emit(triangles, ring[static_cast<std::size_t>(ear == 0 ? k - 1 : ear - 1)],
                  ring[static_cast<std::size_t>(ear)],
                  ring[static_cast<std::size_t>(ear + 1 == k ? 0 : ear + 1)], test))
            return false;
        ring.erase(ring.begin() + ear);
        angles.erase(angles.begin() + ear);
        if (ring.size() > 3) {
            const int left = k - 1;
            // ear <= left: the corners before and after it, wrapping round.
            const int before = ear == 0 ? left - 1 : ear - 1, after = ear == left ? 0 : ear;
            angles[static_cast<std::size_t>(before)] = InteriorAngle(ring, before);
            angles[static_cast<std::size_t>(after)] = InteriorAngle(ring, after);
        }
    }
    return ring.size() != 3 || Emit(triangles, ring[0], ring[1], ring[2], test);
}

}  // namespace

bool RetriangulateByAngle(std::vector<int>& ring, std::vector<int>& triangles,
                          const FillTest& test) {
    // A corner's angle depends on the corner and its two neighbours alone, so
    // after a cut only the two corners beside the ear are measured again.
    static thread_local std::vector<CornerAngle> angles;
    if (ring.size() > 3) {
        angles.resize(ring.size());
        for (std::size_t i = 0; i < ring.size(); ++i)
            angles[i] = InteriorAngle(ring, static_cast<int>(i));
    }
    return CutByAngle(ring, angles, triangles, test);
}

bool RetriangulateByShortestDiagonal(const std::vector<int>& ring, std::vector<int>& triangles,
                                     const FillTest& test) {
    if (ring.size() < 3) return true;
    if (ring.size() == 3) return Emit(triangles, ring[0], ring[1], ring[2], test);
    int i = 0, j = 0;
    const auto squared = [&](int a, int b) {
        float d[3];
        Sub3(P(ring[static_cast<std::size_t>(a)]), P(ring[static_cast<std::size_t>(b)]), d);
        return Dot3(d, d);
    };
    std::vector<int> reflex(ring.size(), -1);
    if (!ChooseDiagonal(ring.data(), static_cast<int>(ring.size()), reflex.data(), squared, &i,
                        &j)) {
        std::vector<int> copy = ring;
        return RetriangulateByAngle(copy, triangles, test);
    }
    std::vector<int> first, second;
    SplitPolygon(ring, i, j, first, second);
    return RetriangulateByShortestDiagonal(first, triangles, test) &&
           RetriangulateByShortestDiagonal(second, triangles, test);
}

namespace {

// The developed distances of one ring, each row of the table worked out when
// the split search first asks for it: a row depends on the unfolded fan alone,
// so the rows the search never reads (most of them) are never computed, and
// the unfolding waits for the first row. Entries of rows not computed read 0,
// as in the full table.
class DevelopedDistances {
public:
    void Reset(int v, const std::vector<int>& ring) {
        v_ = v;
        ring_ = &ring;
        m_ = static_cast<int>(ring.size());
        unfolded_ = false;
        const std::size_t mm = static_cast<std::size_t>(m_) * static_cast<std::size_t>(m_);
        table_.assign(mm, 0.0f);
        row_done_.assign(static_cast<std::size_t>(m_), 0);
    }

    int size() const { return m_; }

    // Entry (i, j), i < j.
    float At(int i, int j) {
        if (i <= m_ - 3 && !row_done_[static_cast<std::size_t>(i)]) ComputeRow(i);
        return table_[static_cast<std::size_t>(i) * static_cast<std::size_t>(m_) +
                      static_cast<std::size_t>(j)];
    }

    const std::vector<float>& Full() {
        for (int i = 0; i <= m_ - 3; ++i)
            if (!row_done_[static_cast<std::size_t>(i)]) ComputeRow(i);
        return table_;
    }

private:
    float& at(int i, int j) {
        return table_[static_cast<std::size_t>(i) * static_cast<std::size_t>(m_) +
                      static_cast<std::size_t>(j)];
    }

    void Unfold() {
        unfolded_ = true;
        const std::vector<int>& ring = *ring_;
        const int m = m_;
        for (int i = 0; i < 3; ++i) V_[i] = P(v_)[i];
        {
            double e1[3], e2[3];
            for (int i = 0; i < 3; ++i) {
                e1[i] = P(ring[0])[i] - V_[i];
                e2[i] = P(ring[1])[i] - V_[i];
            }
            Cross3d(e1, e2, n_);
        }
        D_.resize(static_cast<std::size_t>(m) + 1);
        for (int i = 0; i <= m; ++i)
            for (int c = 0; c < 3; ++c)
                D_[static_cast<std::size_t>(i)].x[c] =
                    P(ring[static_cast<std::size_t>(i == m ? 0 : i)])[c];

        // Forward unfolding: lay fan triangle (V, D[i-1], D[i]) into the plane of
        // the one before it, turning everything from D[i] on about the spoke V-D[i-1].
        const double* V = V_;
        for (int i = 2; i <= m; ++i) {
            const double* A = D_[static_cast<std::size_t>(i - 2)].x;
            const double* B = D_[static_cast<std::size_t>(i - 1)].x;
            const double* C = D_[static_cast<std::size_t>(i)].x;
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
                double* X = D_[static_cast<std::size_t>(j)].x;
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

        // Backward: the fan continued beyond ring vertex 0 the other way round.
        E_.resize(static_cast<std::size_t>(m) + 1);
        double from[3], to[3], axis[3] = {n_[0], n_[1], n_[2]};
        for (int c = 0; c < 3; ++c) {
            from[c] = D_[static_cast<std::size_t>(m)].x[c] - V[c];
            to[c] = D_[0].x[c] - V[c];
        }
        double R2[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        double a[3] = {from[0], from[1], from[2]}, b[3] = {to[0], to[1], to[2]};
        if (Unit(a) && Unit(b) && Unit(axis)) TriangleFrame(a, b, axis, R2);
        for (int i = 0; i <= m; ++i) {
            double r[3];
            for (int c = 0; c < 3; ++c) r[c] = D_[static_cast<std::size_t>(i)].x[c] - V[c];
            for (int c = 0; c < 3; ++c)
                E_[static_cast<std::size_t>(i)].x[c] =
                    V[c] + R2[3 * c] * r[0] + R2[3 * c + 1] * r[1] + R2[3 * c + 2] * r[2];
        }
    }

    // Row i (i <= m - 3): the forward way, then the backward way where shorter.
    void ComputeRow(int i) {
        row_done_[static_cast<std::size_t>(i)] = 1;
        if (!unfolded_) Unfold();
        const int m = m_;
        const double* V = V_;
        double w[3];
        for (int c = 0; c < 3; ++c) w[c] = V[c] - D_[static_cast<std::size_t>(i)].x[c];
        chain_.assign({D_[static_cast<std::size_t>(i)], D_[static_cast<std::size_t>(i + 1)]});
        bool blocked = false;
        for (int j = i + 2; j <= m - 1; ++j) {
            chain_.push_back(D_[static_cast<std::size_t>(j)]);
            if (!blocked) ShortenChain(chain_, n_, true);
            at(i, j) = ChainDistance(chain_, w, V, n_, true, &blocked);
        }
        chain_.clear();
        for (int k = i; k >= 0; --k) chain_.push_back(D_[static_cast<std::size_t>(k)]);
        blocked = false;
        for (int j = m - 1; j >= i + 2; --j) {
            chain_.push_back(E_[static_cast<std::size_t>(j)]);
            if (!blocked) ShortenChain(chain_, n_, false);
            const float dist = ChainDistance(chain_, w, V, n_, false, &blocked);
            if (dist < at(i, j)) at(i, j) = dist;
        }
    }

    int v_ = 0, m_ = 0;
    const std::vector<int>* ring_ = nullptr;
    bool unfolded_ = false;
    double V_[3] = {0, 0, 0}, n_[3] = {0, 0, 0};
    std::vector<Point> D_, E_, chain_;
    std::vector<float> table_;
    std::vector<char> row_done_;
};

// The recursive split of method 3, depth first with the first part before the
// second, on a stack of sub-polygons kept in one buffer: each entry holds the
// corners, their ring positions and whether each is reflex (-1: not known yet).
// A part's corners other than the two ends of its diagonal keep both
// neighbours, so they keep what was found for them. `distance(pa, pb)` reads
// the table at ring positions pa < pb; `reflex` (or nullptr) what is known of
// the polygon's corners.
template <class Distance>
bool SplitByDevelopedDistance(const int* poly, const int* positions, const int* reflex, int k,
                              Distance distance, std::vector<int>& triangles,
                              const FillTest& test) {
    struct Part {
        // corners at buffer[at ..], positions at buffer[at + size ..], reflex
        // at buffer[at + 2 size ..]
        std::size_t at;
        int size;
    };
    static thread_local std::vector<int> buffer;
    static thread_local std::vector<Part> stack;
    static thread_local std::vector<int> copy;
    buffer.assign(poly, poly + k);
    buffer.insert(buffer.end(), positions, positions + k);
    if (reflex)
        buffer.insert(buffer.end(), reflex, reflex + k);
    else
        buffer.resize(buffer.size() + static_cast<std::size_t>(k), -1);
    stack.assign(1, Part{0, k});
    while (!stack.empty()) {
        const Part part = stack.back();
        stack.pop_back();
        const int size = part.size;
        if (size < 3) continue;
        const int* c = buffer.data() + part.at;
        if (size == 3) {
            if (!Emit(triangles, c[0], c[1], c[2], test)) return false;
            continue;
        }
        const int* pos = c + size;
        const auto developed = [&](int a, int b) {
            int pa = pos[a], pb = pos[b];
            if (pa > pb) std::swap(pa, pb);
            return distance(pa, pb);
        };
        int i = 0, j = 0;
        if (!ChooseDiagonal(c, size, buffer.data() + part.at + 2 * static_cast<std::size_t>(size),
                            developed, &i, &j)) {
            copy.assign(c, c + size);
            if (!RetriangulateByAngle(copy, triangles, test)) return false;
            continue;
        }
        // (i .. j) and (j .. size-1, 0 .. i), the second pushed first so that
        // the first is worked off before it.
        const std::size_t at = part.at;
        const int first = j - i + 1, second = size - j + i + 1;
        const std::size_t second_at = buffer.size();
        for (int block = 0; block < 3; ++block) {
            const std::size_t from = at + static_cast<std::size_t>(block * size);
            for (int q = j; q < size; ++q)
                buffer.push_back(buffer[from + static_cast<std::size_t>(q)]);
            for (int q = 0; q <= i; ++q)
                buffer.push_back(buffer[from + static_cast<std::size_t>(q)]);
        }
        const std::size_t first_at = buffer.size();
        for (int block = 0; block < 3; ++block) {
            const std::size_t from = at + static_cast<std::size_t>(block * size);
            for (int q = i; q <= j; ++q)
                buffer.push_back(buffer[from + static_cast<std::size_t>(q)]);
        }
        // The diagonal's ends have a new neighbour in each part.
        for (const auto& [start, n] : {std::pair<std::size_t, int>{second_at, second},
                                       std::pair<std::size_t, int>{first_at, first}}) {
            const std::size_t flags = start + 2 * static_cast<std::size_t>(n);
            buffer[flags] = -1;
            buffer[flags + static_cast<std::size_t>(n) - 1] = -1;
        }
        stack.push_back(Part{second_at, second});
        stack.push_back(Part{first_at, first});
    }
    return true;
}

}  // namespace

std::vector<float> DevelopedDistanceTable(int v, const std::vector<int>& ring) {
    const int m = static_cast<int>(ring.size());
    if (m < 3)
        return std::vector<float>(static_cast<std::size_t>(m) * static_cast<std::size_t>(m), 0.0f);
    DevelopedDistances table;
    table.Reset(v, ring);
    return table.Full();
}

void RetriangulateByDevelopedDistance(const std::vector<int>& poly,
                                      const std::vector<int>& positions,
                                      const std::vector<float>& table, int m,
                                      std::vector<int>& triangles) {
    SplitByDevelopedDistance(
        poly.data(), positions.data(), nullptr, static_cast<int>(poly.size()),
        [&](int pa, int pb) {
            return table[static_cast<std::size_t>(pa) * static_cast<std::size_t>(m) +
                         static_cast<std::size_t>(pb)];
        },
        triangles, FillTest{});
}

bool RetriangulateByProjection(int v, const std::vector<int>& ring, std::vector<int>& triangles,
                               const FillTest& test) {
    const int m = static_cast<int>(ring.size());
    // Every corner's kind, which the first split search reads, and its angle,
    // which the cut by angle starts from when no corner is reflex: both from
    // the same edge vectors.
    static thread_local std::vector<int> reflex;
    static thread_local std::vector<CornerAngle> angles;
    reflex.resize(static_cast<std::size_t>(m));
    angles.resize(static_cast<std::size_t>(m));
    bool any_reflex = false;
    for (int i = 0; i < m; ++i) {
        float prev[3], next[3];
        CornerVectors(ring, i, prev, next);
        const bool r = ReflexCorner(prev, next, ring[static_cast<std::size_t>(i)]);
        reflex[static_cast<std::size_t>(i)] = r;
        any_reflex = any_reflex || r;
        if (!any_reflex && m > 3)
            angles[static_cast<std::size_t>(i)] = MeasureCorner(prev, next, false);
    }
    if (!any_reflex) {
        // What the split search comes to without a reflex corner: it finds no
        // diagonal and cuts by angle.
        if (m < 3) return true;
        static thread_local std::vector<int> copy;
        copy = ring;
        return CutByAngle(copy, angles, triangles, test);
    }
    static thread_local std::vector<int> positions;
    positions.resize(static_cast<std::size_t>(m));
    for (int i = 0; i < m; ++i) positions[static_cast<std::size_t>(i)] = i;
    static thread_local DevelopedDistances table;
    table.Reset(v, ring);
    return SplitByDevelopedDistance(
        ring.data(), positions.data(), reflex.data(), m,
        [&](int pa, int pb) { return table.At(pa, pb); }, triangles, test);
}

}  // namespace orvex
