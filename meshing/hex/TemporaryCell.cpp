#include "meshing/hex/TemporaryCell.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/Vec3.h"

namespace orvex {

namespace {

constexpr double kAboveTolerance = 1e-9;  // a vertex farther beyond the plane is cut away
constexpr double kSameVertex = 1e-8;      // per coordinate
constexpr double kParallel = 1e-8;        // squared component of the planes' cross product
constexpr double kNearPlane = 1e-6;  // kept vertices a crossing may fall on (see findOrAddVertex)

double& at(Vec3& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }
double at(const Vec3& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

Vec3 normalOf(const HyperPlane<3>& p) {
    return {p.getNormal()[0], p.getNormal()[1], p.getNormal()[2]};
}

double signedDistance(const HyperPlane<3>& p, const double x[3]) {
    const auto& n = p.getNormal();
    return n[0] * x[0] + n[1] * x[1] + n[2] * x[2] + p.getOffset();
}

// Angle in radians between two vectors, 0 when either is zero.
double angle(const Vec3& a, const Vec3& b) {
    const double la = length(a), lb = length(b);
    if (la == 0.0 || lb == 0.0) return 0.0;
    double c = dot(a, b) / (la * lb);
    c = std::max(-1.0, std::min(1.0, c));
    return std::acos(c);
}

bool contains(const std::vector<int>& list, int v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

}  // namespace

void TemporaryCell::initBox(const double min[3], const double max[3]) {
    const double X = max[0], Y = max[1], Z = max[2];
    const double x = min[0], y = min[1], z = min[2];
    const double corners[8][3] = {{X, Y, Z}, {X, y, Z}, {X, y, z}, {X, Y, z},
                                  {x, y, Z}, {x, Y, Z}, {x, Y, z}, {x, y, z}};
    static const int kFaces[6][4] = {{0, 1, 2, 3}, {0, 5, 4, 1}, {2, 7, 6, 3},
                                     {0, 3, 6, 5}, {1, 4, 7, 2}, {4, 5, 6, 7}};
    points_.resize(8);
    cut_.assign(8, 0);
    for (int v = 0; v < 8; ++v)
        for (int k = 0; k < 3; ++k) points_[size_t(v)].x[k] = corners[v][k];
    nV_ = 8;
    nF_ = 0;
    for (const auto& corners4 : kFaces) {
        Face& f = appendFace();
        f.verts.assign(corners4, corners4 + 4);
        const double* three[3] = {points_[size_t(corners4[0])].x, points_[size_t(corners4[1])].x,
                                  points_[size_t(corners4[2])].x};
        f.plane.setThroughPoints(three);
    }
    chain_.clear();
}

TemporaryCell::Face& TemporaryCell::appendFace() {
    if (size_t(nF_) == faces_.size()) faces_.emplace_back();
    Face& f = faces_[size_t(nF_++)];
    f.verts.clear();
    f.removed = false;
    f.done = false;
    return f;
}

int TemporaryCell::successor(const Face& f, int v) const {
    const auto it = std::find(f.verts.begin(), f.verts.end(), v);
    if (it == f.verts.end()) throw ClipError("There are no the Vertex Index of IV(next)\n");
    return (it + 1 == f.verts.end()) ? f.verts.front() : *(it + 1);
}

int TemporaryCell::lastNotCut(const Face& f) const {
    const size_t n = f.verts.size();
    for (size_t k = 0; k < n; ++k) {
        const int v = f.verts[k], s = f.verts[(k + 1) % n];
        if (!cut_[size_t(v)] && cut_[size_t(s)]) return v;
    }
    throw ClipError("Error in Temporary_Cell::lastNotDVertexIndex() \n");
}

int TemporaryCell::lastCut(const Face& f) const {
    const size_t n = f.verts.size();
    for (size_t k = 0; k < n; ++k) {
        const int v = f.verts[k], s = f.verts[(k + 1) % n];
        if (cut_[size_t(v)] && !cut_[size_t(s)]) return v;
    }
    throw ClipError("Error in Temporary_Cell::lastDVertexIndex() \n");
}

// Where the edge a-b meets the cutting plane: the line in which the face's
// plane meets the cutting plane, intersected with the edge's line. Where that
// construction has no answer (face parallel to the cutting plane, edge
// parallel to the line) or lands off the edge, the point comes from the
// signed distances of the edge's ends instead, which one of them being cut
// and the other not keeps well defined.
TemporaryCell::Point TemporaryCell::crossing(const Face& f, int a, int b,
                                             const HyperPlane<3>& plane) const {
    const double* A = points_[size_t(a)].x;
    const double* B = points_[size_t(b)].x;
    const double da = signedDistance(plane, A), db = signedDistance(plane, B);
    Point fallback;
    {
        const double t = da / (da - db);
        for (int k = 0; k < 3; ++k) fallback.x[k] = A[k] + t * (B[k] - A[k]);
    }

    const Vec3 m = normalOf(f.plane), n = normalOf(plane);
    const double cf = f.plane.getOffset(), cp = plane.getOffset();
    const Vec3 w = cross(m, n);
    const double wx = w.x * w.x, wy = w.y * w.y, wz = w.z * w.z;
    int zero;
    if (wz > wy && wz > wx && wz > kParallel)
        zero = 2;
    else if (wy > wx && wy > kParallel)
        zero = 1;
    else if (wx > kParallel)
        zero = 0;
    else
        return fallback;
    const int i = zero == 0 ? 1 : 0, k = zero == 2 ? 1 : 2;
    const double det = at(m, i) * at(n, k) - at(m, k) * at(n, i);
    Vec3 S{0, 0, 0};
    at(S, i) = (-cf * at(n, k) + cp * at(m, k)) / det;
    at(S, k) = (-cp * at(m, i) + cf * at(n, i)) / det;
    const double lw = length(w);
    const Vec3 e{w.x / lw, w.y / lw, w.z / lw};

    Vec3 g{B[0] - A[0], B[1] - A[1], B[2] - A[2]};
    const double lg = length(g);
    if (lg == 0.0) return fallback;
    g = {g.x / lg, g.y / lg, g.z / lg};
    const double dxy = e.x * g.y - g.x * e.y, dxz = e.x * g.z - g.x * e.z,
                 dyz = e.y * g.z - g.y * e.z;
    int p, q;
    if (std::fabs(dxy) >= std::fabs(dxz) && std::fabs(dxy) >= std::fabs(dyz))
        p = 0, q = 1;
    else if (std::fabs(dxz) >= std::fabs(dyz))
        p = 0, q = 2;
    else
        p = 1, q = 2;
    const double den = at(e, p) * at(g, q) - at(g, p) * at(e, q);
    if (den == 0.0) return fallback;
    const double t = ((A[p] - at(S, p)) * at(g, q) - (A[q] - at(S, q)) * at(g, p)) / den;
    Point X;
    for (int c = 0; c < 3; ++c) X.x[c] = at(S, c) + t * at(e, c);
    double off = 0.0;
    for (int c = 0; c < 3; ++c) off = std::max(off, std::fabs(X.x[c] - fallback.x[c]));
    if (!(off <= 1e-6 * std::max(1.0, lg))) return fallback;
    return X;
}

// A crossing point reuses a vertex that stays (one lying on the plane, for
// instance); never one that is being cut away, which would leave a kept face
// referring to a removed vertex. Of the vertices there before the cut only
// those near the plane can match: one within kSameVertex of x in every
// coordinate lies within |n|_1 kSameVertex of x's distance (unit normal),
// plus the roundings of both distances, which slack_ bounds with a wide
// margin. The kept vertices at distance kNearPlane or closer are listed
// once per cut (near_); an x whose reach goes farther has them all scanned.
int TemporaryCell::findOrAddVertex(const Point& x, const HyperPlane<3>& plane) {
    const double dx = signedDistance(plane, x.x);
    const auto& n = plane.getNormal();
    const double reach =
        (std::fabs(n[0]) + std::fabs(n[1]) + std::fabs(n[2])) * kSameVertex + slack_;
    auto same = [&](int v) {
        const double* p = points_[size_t(v)].x;
        return std::fabs(p[0] - x.x[0]) < kSameVertex && std::fabs(p[1] - x.x[1]) < kSameVertex &&
               std::fabs(p[2] - x.x[2]) < kSameVertex;
    };
    if (dx - reach >= -kNearPlane) {
        for (int v : near_)
            if (same(v)) return v;
    } else {
        for (int v = 0; v < cutFrom_; ++v)
            if (!cut_[size_t(v)] && same(v)) return v;
    }
    for (int v = cutFrom_; v < nV_; ++v)
        if (same(v)) return v;
    if (points_.size() <= size_t(nV_)) points_.resize(size_t(nV_) + 1);
    if (cut_.size() <= size_t(nV_)) cut_.resize(size_t(nV_) + 1);
    points_[size_t(nV_)] = x;
    cut_[size_t(nV_)] = 0;
    return nV_++;
}

// Inserts the directed edge a -> b into the chain of the face being built;
// false (chain unchanged) when both ends are in it already.
bool TemporaryCell::addEdge(int a, int b) {
    std::vector<int>& L = chain_;
    const auto ia = std::find(L.begin(), L.end(), a);
    const auto ib = std::find(L.begin(), L.end(), b);
    if (ia != L.end() && ib != L.end()) return false;
    if (L.empty()) {
        L.push_back(a);
        L.push_back(b);
    } else if (L.back() == a) {
        L.push_back(b);
    } else if (ia != L.end()) {
        L.insert(ia + 1, b);
    } else if (ib != L.end() && ib != L.begin()) {
        L.insert(ib, a);
    } else if (L.front() == b) {
        L.push_back(a);
    } else {
        L.push_back(a);
        L.push_back(b);
    }
    return true;
}

// Puts at every position from the third on the vertex that continues the
// boundary: the one with the largest angle at the previous vertex.
void TemporaryCell::reorderChain() {
    std::vector<int>& L = chain_;
    const size_t n = L.size();
    if (n <= 3) return;
    auto vec = [&](int from, int to) {
        const double* p = points_[size_t(from)].x;
        const double* q = points_[size_t(to)].x;
        return Vec3{q[0] - p[0], q[1] - p[1], q[2] - p[2]};
    };
    for (size_t q = 2; q + 1 < n; ++q) {
        const int A = L[q - 2], B = L[q - 1];
        const Vec3 ba = vec(B, A);
        double best = angle(ba, vec(B, L[q]));
        for (size_t j = q + 1; j < n; ++j) {
            const double a = angle(ba, vec(B, L[j]));
            if (a > best) {
                best = a;
                std::swap(L[j], L[q]);
            }
        }
    }
}

void TemporaryCell::cutByPlane(const HyperPlane<3>& plane) {
    bool any = false;
    if (dist_.size() < size_t(nV_)) dist_.resize(size_t(nV_));
    double largest = std::fabs(plane.getOffset());
    for (int v = 0; v < nV_; ++v) {
        const double* x = points_[size_t(v)].x;
        const double d = signedDistance(plane, x);
        dist_[size_t(v)] = d;
        cut_[size_t(v)] = d > kAboveTolerance;
        any = any || cut_[size_t(v)];
        largest = std::max({largest, std::fabs(x[0]), std::fabs(x[1]), std::fabs(x[2])});
    }
    if (!any) return;
    // A distance's rounding is below 1e-15 of the magnitudes summed in it;
    // crossings lie within the cell's extent up to the same roundings.
    slack_ = 1e-12 * (4.0 * largest + 1.0);
    cutFrom_ = nV_;
    near_.clear();
    for (int v = 0; v < nV_; ++v)
        if (!cut_[size_t(v)] && dist_[size_t(v)] >= -kNearPlane) near_.push_back(v);
    chain_.clear();
    // The faces with a cut vertex, in the order of their lowest cut vertex
    // and then of their numbers: every face is met there first when the cut
    // vertices are walked in increasing order, each with its faces in
    // increasing order.
    order_.clear();
    for (int f = 0; f < nF_; ++f) {
        Face& face = faces_[size_t(f)];
        face.removed = face.done = false;
        int lowest = -1;
        for (int v : face.verts)
            if (cut_[size_t(v)] && (lowest < 0 || v < lowest)) lowest = v;
        if (lowest >= 0) order_.push_back((int64_t(lowest) << 32) | f);
    }
    std::sort(order_.begin(), order_.end());
    for (const int64_t key : order_) {
        Face& f = faces_[size_t(key & 0xffffffff)];
        bool allCut = true;
        for (int v : f.verts) allCut = allCut && cut_[size_t(v)];
        if (allCut) {
            f.removed = f.done = true;
            continue;
        }
        int a = lastNotCut(f);
        const int b = successor(f, a);
        const Point x1 = crossing(f, a, b, plane);
        const int c = lastCut(f);
        const int d = successor(f, c);
        const Point x2 = crossing(f, c, d, plane);
        const int p = findOrAddVertex(x1, plane);
        const int q = findOrAddVertex(x2, plane);
        a = lastNotCut(f);
        if (!contains(f.verts, q))
            f.verts.insert(std::find(f.verts.begin(), f.verts.end(), a) + 1, q);
        if (!contains(f.verts, p))
            f.verts.insert(std::find(f.verts.begin(), f.verts.end(), a) + 1, p);
        f.verts.erase(std::remove_if(f.verts.begin(), f.verts.end(),
                                     [this](int v) { return cut_[size_t(v)] != 0; }),
                      f.verts.end());
        f.done = true;
        // A face left without area (an edge or a point) is no longer a face.
        if (f.verts.size() < 3) f.removed = true;
        if (p != q && !addEdge(q, p)) reorderChain();
    }
    if (chain_.size() >= 3) {
        Face& nf = appendFace();
        nf.verts = chain_;
        nf.plane = plane;
    }
    rearrange();
}

// Drops cut vertices and removed faces, keeping the order of the others, and
// rebuilds every vertex's face list.
void TemporaryCell::rearrange() {
    remap_.assign(size_t(nV_), -1);
    int kept = 0;
    for (int v = 0; v < nV_; ++v) {
        if (cut_[size_t(v)]) continue;
        remap_[size_t(v)] = kept;
        points_[size_t(kept)] = points_[size_t(v)];
        ++kept;
    }
    int keptFaces = 0;
    for (int f = 0; f < nF_; ++f) {
        Face& face = faces_[size_t(f)];
        if (face.removed) continue;
        for (int& v : face.verts) {
            const int r = remap_[size_t(v)];
            if (r < 0) {
                char msg[64];
                std::snprintf(msg, sizeof msg, "Error!!! in RearrangeFV() Tfaces[%d]\n\n", f + 1);
                throw ClipError(msg);
            }
            v = r;
        }
        if (keptFaces != f) std::swap(faces_[size_t(keptFaces)], face);
        ++keptFaces;
    }
    nV_ = kept;
    nF_ = keptFaces;
    for (int v = 0; v < nV_; ++v) cut_[size_t(v)] = 0;
}

}  // namespace orvex
