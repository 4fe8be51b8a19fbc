// Quadrilateral pipeline after the Voronoi cells: partition of every cell into
// wedges of quads around its site's circle (following the circles where they
// overlap), smoothing, subdivision into four, and the mesh files.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "meshing/MeshingSteps.h"
#include "meshing/QuadGrid.h"
#include "meshing/QuadPipeline.h"
#include "numeric/vector_geometry.h"
#include "output/ResultFile.h"

using namespace orvex;

namespace {

// One vertex per point: positions within this distance are the same vertex.
constexpr float kSameVertex = 0.00001f;
constexpr float kNear = 0.0001f;
// Largest mesh a partition or a subdivision may build (faces).
constexpr double kMaxFaces = 1 << 22;
// Most vertex moves (passes times vertices) one smoothing request may ask for,
// so that no request holds the server for long: a pass costs about 1 us per
// vertex on small meshes and up to 8 us on meshes of millions of vertices, so
// this is at most a minute or two (27 passes over 10^5 particles' mesh).
constexpr double kMaxSmoothingMoves = 1 << 24;

struct Pt {
    float x, y;
};

Pt lerp(Pt u, Pt v, float t) { return {u.x + t * (v.x - u.x), u.y + t * (v.y - u.y)}; }
Pt mid(Pt u, Pt v) { return {(u.x + v.x) / 2, (u.y + v.y) / 2}; }
float distance(Pt a, Pt b) {
    const float p[2] = {a.x, a.y}, q[2] = {b.x, b.y};
    return PointDistance(p, q);
}

Pt project(const QuadSite& s, Pt x) {
    const float d = distance({s.x, s.y}, x);
    if (!(d > 0)) return x;
    return {s.x + (x.x - s.x) * s.radius / d, s.y + (x.y - s.y) * s.radius / d};
}

// Builds the mesh: vertices found through a grid, edges through a map of
// their vertex pairs (the first edge joining two vertices is the one used).
class MeshBuilder {
public:
    explicit MeshBuilder(QuadMesh& m) : m_(m), grid_(kSameVertex) {}

    int vertex(int face, Pt p) {
        int found = -1;
        grid_.forNear(p.x, p.y, [&](int id) {
            const QuadVertex& v = m_.vertices[size_t(id)];
            if ((found < 0 || id < found) && distance({v.x, v.y}, p) < kSameVertex) found = id;
        });
        if (found >= 0) {
            // A vertex registered without a face stays fixed for good; -1 is
            // never stored in a face list.
            QuadVertex& v = m_.vertices[size_t(found)];
            if (!v.faces.empty() && face >= 0) v.faces.push_back(face);
            return found;
        }
        QuadVertex v;
        v.x = p.x;
        v.y = p.y;
        if (face >= 0) v.faces.push_back(face);
        m_.vertices.push_back(v);
        const int id = int(m_.vertices.size() - 1);
        grid_.add(p.x, p.y, id);
        return id;
    }

    int edge(int face, int a, int b, int tag) {
        const unsigned long long k =
            (unsigned long long)std::min(a, b) << 32 | (unsigned)std::max(a, b);
        auto it = edges_.find(k);
        if (it != edges_.end()) {
            m_.edges[size_t(it->second)].faceB = face;
            return it->second;
        }
        QuadEdge e;
        e.endA = a;
        e.endB = b;
        e.faceA = face;
        e.circle = tag;
        m_.edges.push_back(e);
        const int id = int(m_.edges.size() - 1);
        edges_.emplace(k, id);
        return id;
    }

    void quad(Pt p0, Pt p1, Pt p2, Pt p3, int t0, int t1, int t2, int t3, int site) {
        const int f = int(m_.faces.size());
        const Pt p[4] = {p0, p1, p2, p3};
        const int tag[4] = {t0, t1, t2, t3};
        QuadFace face;
        for (int i = 0; i < 4; ++i) face.corner[i] = vertex(f, p[i]);
        for (int i = 0; i < 4; ++i)
            face.edge[i] = edge(f, face.corner[i], face.corner[(i + 1) % 4], tag[i]);
        face.site = site;
        m_.faces.push_back(face);
    }

    // The quad listed clockwise (reversed) is stored from its first corner
    // backwards, each side keeping its tag, so that faces run
    // counter-clockwise like those of the ordinary wedges.
    void quadAs(bool reversed, Pt p0, Pt p1, Pt p2, Pt p3, int t0, int t1, int t2, int t3,
                int site) {
        if (reversed)
            quad(p0, p3, p2, p1, t3, t2, t1, t0, site);
        else
            quad(p0, p1, p2, p3, t0, t1, t2, t3, site);
    }

private:
    QuadMesh& m_;
    PointGrid grid_;
    std::unordered_map<unsigned long long, int> edges_;
};

int codeBase(int code) {
    if (code > 3000) return 3000;
    if (code > 2500) return 2500;
    if (code > 2000) return 2000;
    return 0;
}

bool inCircle(const QuadSite& s, Pt p) { return distance({s.x, s.y}, p) <= s.radius; }

// The wedge of quads of one site over one cell edge (from, to), k segments.
void wedge(MeshBuilder& b, int site, Pt from, Pt to, int k, int inner, int outer, float c) {
    const QuadSite& s = quadState().sites[size_t(site)];
    const Pt S = {s.x, s.y};
    const int h = k / 2;
    for (int i = 0; i < h; ++i) {
        const Pt A = lerp(from, to, float(i) / float(h));
        const Pt B = lerp(from, to, float(i + 1) / float(h));
        const Pt D = mid(A, B);
        const Pt Ia = project(s, A), Ib = project(s, B), Id = project(s, D);
        if (inner == 1) {
            b.quad(S, Ia, Id, Ib, -1, site, site, -1, site);
        } else {
            Pt Pa = lerp(S, Ia, c), Pd = lerp(S, Id, c), Pb = lerp(S, Ib, c);
            b.quad(S, Pa, Pd, Pb, -1, -1, -1, -1, site);
            float w = c * c;
            for (int r = 0; r < inner - 2; ++r) {
                const float t = 1 - w;
                const Pt Na = lerp(S, Ia, t), Nd = lerp(S, Id, t), Nb = lerp(S, Ib, t);
                w *= c;
                b.quad(Pa, Na, Nd, Pd, -1, -1, -1, -1, site);
                b.quad(Pd, Nd, Nb, Pb, -1, -1, -1, -1, site);
                Pa = Na, Pd = Nd, Pb = Nb;
            }
            b.quad(Pa, Ia, Id, Pd, -1, site, -1, -1, site);
            b.quad(Pd, Id, Ib, Pb, -1, site, -1, -1, site);
        }
        if (outer == 1) {
            b.quad(Ia, A, D, Id, -1, -1, -1, -1, -1);
            b.quad(Id, D, B, Ib, -1, -1, -1, -1, -1);
        } else {
            Pt Qa = A, Qd = D, Qb = B;
            float w = c;
            for (int r = 0; r < outer - 1; ++r) {
                const float t = 1 - w;
                const Pt Na = lerp(A, Ia, t), Nd = lerp(D, Id, t), Nb = lerp(B, Ib, t);
                w *= c;
                b.quad(Na, Qa, Qd, Nd, -1, -1, -1, -1, -1);
                b.quad(Nd, Qd, Qb, Nb, -1, -1, -1, -1, -1);
                Qa = Na, Qd = Nd, Qb = Nb;
            }
            b.quad(Ia, Qa, Qd, Id, -1, -1, -1, -1, -1);
            b.quad(Id, Qd, Qb, Ib, -1, -1, -1, -1, -1);
        }
    }
}

// Subtended angle of (p, q) at the site's centre.
double subtended(const QuadSite& s, Pt p, Pt q) {
    const double ax = p.x - s.x, ay = p.y - s.y, bx = q.x - s.x, by = q.y - s.y;
    const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    if (!(la > 0) || !(lb > 0)) return 0;
    return std::acos(std::max(-1.0, std::min(1.0, (ax * bx + ay * by) / (la * lb))));
}

// ---- overlapping circles ----------------------------------------------------------
//
// Where circles overlap the quads follow the circles and their crossing points
// instead of the power-diagram edge. Each construction builds the quads of
// every cell around one overlap at once and negates the codes of the edges it
// covered; when one of its checks fails the caller builds the ordinary wedge.
//
// The constructions list some quads clockwise, depending on how each cell is
// walked. A quad is turned by where its corners lie along its cell's
// counter-clockwise walk, not by its area: a quad folded by a site lying
// outside its own cell stays folded (and is reported), and the faces still add
// up to the box.

struct Layers {
    int inner, outer;
    float ratio;
};

int otherSite(const QuadVoronoiEdge& e, int site) { return e.siteA == site ? e.siteB : e.siteA; }

bool siteHasCell(int site) {
    const QuadPipelineState& s = quadState();
    return site >= 0 && site < int(s.sites.size()) && s.sites[size_t(site)].edges.size() >= 3;
}

bool samePoint(Pt a, Pt b) { return distance(a, b) < kNear; }

// True when the site's counter-clockwise walk runs along edge e towards P.
bool walksTowards(int site, int e, Pt P) {
    const QuadSite& q = quadState().sites[size_t(site)];
    const QuadVoronoiEdge& x = quadState().voronoiEdges[size_t(e)];
    for (size_t k = 0; k < q.edges.size(); ++k)
        if (q.edges[k] == e) return samePoint(q.sides[k] > 0 ? Pt{x.x1, x.y1} : Pt{x.x0, x.y0}, P);
    return false;
}

// The crossing points of segment P->Q with circle i, checked to lie on circle
// j too: X1 at the smaller parameter. With both, both parameters must lie in
// [0.0001, 0.9999]; otherwise the parameter of X1 must (a crossing beyond P is
// no corner of the construction).
int get_intersections(int both, int i, Pt P, Pt Q, int j, Pt& X1, Pt& X2) {
    const QuadPipelineState& s = quadState();
    const QuadSite& ci = s.sites[size_t(i)];
    const QuadSite& cj = s.sites[size_t(j)];
    const double dx = double(Q.x) - P.x, dy = double(Q.y) - P.y;
    const double px = double(P.x) - ci.x, py = double(P.y) - ci.y;
    const double a = dx * dx + dy * dy;
    const double b = 2 * (px * dx + py * dy);
    const double c = px * px + py * py - double(ci.radius) * ci.radius;
    const double d = b * b - 4 * a * c;
    if (!(d > 0)) {
        std::printf("problems in get_intersections %f...only one intersection possible!\n", d);
        return 0;
    }
    if (!(std::fabs(a) > 0.0001)) {
        std::printf("problems in get_intersections %f...denom is zero\n", a);
        return 0;
    }
    const double t1 = (-b - std::sqrt(d)) / (2 * a), t2 = (-b + std::sqrt(d)) / (2 * a);
    auto inRange = [](double t) { return t >= 0.0001 && t <= 0.9999; };
    if (both ? !(inRange(t1) && inRange(t2)) : !inRange(t1)) {
        std::printf("problems in get_intersections %f %f\n", t1, t2);
        return 0;
    }
    X1 = lerp(P, Q, float(t1));
    X2 = lerp(P, Q, float(t2));
    auto onCircle = [](const QuadSite& c, Pt x) {
        const double ex = double(x.x) - c.x, ey = double(x.y) - c.y;
        return std::fabs(ex * ex + ey * ey - double(c.radius) * c.radius) <= 0.0001;
    };
    if (!onCircle(ci, X1) || !onCircle(ci, X2) || !onCircle(cj, X1) || !onCircle(cj, X2)) {
        std::printf("problems in get_intersections %d or %d not met\n", i, j);
        return 0;
    }
    return 1;
}

// Bits of a sector's rays whose ring points stay fixed (towards lens points,
// chord midpoints and the shared vertex).
constexpr unsigned kFixX = 1, kFixY = 2, kFixZ = 4;

// The quad (S, X, Y, Z) of a site, tags on X-Y and Y-Z, in rings along the
// rays from S through X, Y and Z when there are several inner layers. Every
// ring lies inside the site's circle and belongs to the site's face.
void sector(MeshBuilder& b, bool reversed, int site, Pt X, Pt Y, Pt Z, int tagXY, int tagYZ,
            unsigned fixed, int ringTag, const Layers& L) {
    const QuadSite& q = quadState().sites[size_t(site)];
    const Pt S = {q.x, q.y};
    if (L.inner <= 1) {
        b.quadAs(reversed, S, X, Y, Z, -1, tagXY, tagYZ, -1, site);
        return;
    }
    const float c = L.ratio;
    auto ring = [&](float t, Pt& x, Pt& y, Pt& z) {
        x = lerp(S, X, t);
        y = lerp(S, Y, t);
        z = lerp(S, Z, t);
        if (fixed & kFixX) b.vertex(-1, x);
        if (fixed & kFixY) b.vertex(-1, y);
        if (fixed & kFixZ) b.vertex(-1, z);
    };
    Pt Xp, Yp, Zp;
    ring(c, Xp, Yp, Zp);
    b.quadAs(reversed, S, Xp, Yp, Zp, -1, -1, -1, -1, site);
    float w = c * c;
    for (int r = 0; r < L.inner - 2; ++r) {
        Pt Xn, Yn, Zn;
        ring(1 - w, Xn, Yn, Zn);
        w *= c;
        b.quadAs(reversed, Zp, Yp, Yn, Zn, -1, -1, -1, -1, site);
        b.quadAs(reversed, Yp, Xp, Xn, Yn, -1, -1, -1, -1, site);
        Xp = Xn, Yp = Yn, Zp = Zn;
    }
    b.quadAs(reversed, Zp, Yp, Y, Z, ringTag, -1, tagYZ, -1, site);
    b.quadAs(reversed, Yp, Xp, X, Y, ringTag, -1, tagXY, -1, site);
}

// The corner quad q outside the circles at a far end, q[f] being that end;
// with several outer layers it is layered along the rays from the far end
// towards its three rim points, at the fractions the ordinary wedges use, so
// that the rays it shares with them meet in the same points.
void corner(MeshBuilder& b, bool reversed, const Pt (&q)[4], int f, const Layers& L) {
    if (L.outer <= 1) {
        b.quadAs(reversed, q[0], q[1], q[2], q[3], -1, -1, -1, -1, -1);
        return;
    }
    const Pt F = q[f], U = q[(f + 1) % 4], X = q[(f + 2) % 4], W = q[(f + 3) % 4];
    const float c = L.ratio;
    float w = c;
    float t = 1 - w;
    w *= c;
    Pt Up = lerp(F, U, t), Xp = lerp(F, X, t), Wp = lerp(F, W, t);
    b.quadAs(reversed, F, Up, Xp, Wp, -1, -1, -1, -1, -1);
    for (int r = 0; r < L.outer - 2; ++r) {
        t = 1 - w;
        w *= c;
        const Pt Un = lerp(F, U, t), Xn = lerp(F, X, t), Wn = lerp(F, W, t);
        b.quadAs(reversed, Up, Un, Xn, Xp, -1, -1, -1, -1, -1);
        b.quadAs(reversed, Xp, Xn, Wn, Wp, -1, -1, -1, -1, -1);
        Up = Un, Xp = Xn, Wp = Wn;
    }
    b.quadAs(reversed, Up, U, X, Xp, -1, -1, -1, -1, -1);
    b.quadAs(reversed, Xp, X, W, Wp, -1, -1, -1, -1, -1);
}

Pt onCircle(int site, Pt x) { return project(quadState().sites[size_t(site)], x); }

void negate(int e) {
    QuadVoronoiEdge& x = quadState().voronoiEdges[size_t(e)];
    x.type = -x.type;
}

// The edge g between the circles of S1 and S2, its ends (from, to) in S1's
// counter-clockwise order, both crossing points of the circles on it. Every
// quad of it is listed clockwise.
int double_intersection(MeshBuilder& b, int S1, int g, Pt from, Pt to, const Layers& L) {
    const int S2 = otherSite(quadState().voronoiEdges[size_t(g)], S1);
    if (S2 == S1 || !siteHasCell(S1) || !siteHasCell(S2)) return 0;
    Pt X1, X2;
    if (!get_intersections(1, S1, from, to, S2, X1, X2)) return 0;
    std::printf("In double_intersection for circles %d %d\n", S1, S2);
    const Pt M = mid(X1, X2);
    const Pt W1 = onCircle(S1, from), B1 = onCircle(S1, to);
    const Pt W2 = onCircle(S2, from), B2 = onCircle(S2, to);
    b.vertex(-1, M);
    sector(b, true, S1, M, X1, W1, -1, S1, kFixX | kFixY, S1, L);
    sector(b, true, S1, B1, X2, M, S1, -1, kFixY | kFixZ, S1, L);
    sector(b, true, S2, W2, X1, M, S2, -1, kFixY | kFixZ, S2, L);
    sector(b, true, S2, M, X2, B2, -1, S2, kFixX | kFixY, S2, L);
    corner(b, true, {W1, X1, W2, from}, 3, L);
    corner(b, true, {B2, X2, B1, to}, 3, L);
    negate(g);
    return 1;
}

bool liveCode(int e, int base) {
    const int code = quadState().voronoiEdges[size_t(e)].type;
    return code > base && codeBase(code) == base;
}

bool separates(int e, int a, int b) {
    const QuadVoronoiEdge& x = quadState().voronoiEdges[size_t(e)];
    return (x.siteA == a && x.siteB == b) || (x.siteA == b && x.siteB == a);
}

// Three cells A, B, C around a vertex P where their three overlapping-circle
// edges meet: e1 separates A and B, e2 A and C, e3 B and C; far ends of each.
struct Triple {
    int A, B, C, e1, e2, e3;
    Pt P, far1, far2, far3;
};

int find_neghboring_circles(int A, int e1, Triple& t) {
    const QuadPipelineState& s = quadState();
    const std::vector<QuadVoronoiEdge>& v = s.voronoiEdges;
    t.A = A;
    t.e1 = e1;
    t.B = otherSite(v[size_t(e1)], A);
    t.C = -1;
    t.e2 = t.e3 = -1;
    float sh[2], fa[2], fb[2];
    for (int e : s.sites[size_t(A)].edges) {
        if (e == e1 || !liveCode(e, 3000) || !share_endpoint(e1, e, sh, fa, fb)) continue;
        t.e2 = e;
        t.P = {sh[0], sh[1]};
        t.far1 = {fa[0], fa[1]};
        t.far2 = {fb[0], fb[1]};
        break;
    }
    if (t.e2 >= 0) t.C = otherSite(v[size_t(t.e2)], A);
    const bool distinct = t.e2 >= 0 && t.B != A && t.C != A && t.B != t.C && siteHasCell(A) &&
                          siteHasCell(t.B) && siteHasCell(t.C);
    // The third edge must close the same vertex, between B and C.
    for (size_t k = 0; distinct && k < s.sites[size_t(t.C)].edges.size(); ++k) {
        const int e = s.sites[size_t(t.C)].edges[k];
        float p1[2], p2[2], f1[2], f2[2];
        if (e == t.e2 || !liveCode(e, 3000) || !separates(e, t.B, t.C) ||
            !share_endpoint(e, e1, p1, f1, fa) || !share_endpoint(e, t.e2, p2, f2, fb) ||
            !samePoint({p1[0], p1[1]}, t.P) || !samePoint({p2[0], p2[1]}, t.P))
            continue;
        t.e3 = e;
        t.far3 = {f1[0], f1[1]};
        break;
    }
    if (t.e3 < 0) {
        std::printf("find_neghboring_circles failed %d and %d\n", A, e1);
        return 0;
    }
    return 1;
}

// Three pairwise overlapping circles whose edges meet at P inside them. Seen
// along the far ends far1, P, far2 (A), far3, P, far1 (B) and far2, P, far3
// (C), each site's quads run backwards: clockwise when its walk runs that way.
int triple_intersection(MeshBuilder& b, int A, int e1, const Layers& L) {
    Triple t;
    if (!find_neghboring_circles(A, e1, t)) return 0;
    const int B = t.B, C = t.C;
    Pt XAB, XBC, XAC, unused;
    if (!get_intersections(0, A, t.far1, t.P, B, XAB, unused) ||
        !get_intersections(0, B, t.far3, t.P, C, XBC, unused) ||
        !get_intersections(0, A, t.far2, t.P, C, XAC, unused))
        return 0;
    std::printf("In triple_intersection for circles %d %d %d\n", A, B, C);
    const Pt P = t.P;
    const Pt MAB = mid(P, XAB), MBC = mid(P, XBC), MAC = mid(P, XAC);
    const Pt EA = onCircle(A, t.far1), FA = onCircle(A, t.far2), GB = onCircle(B, t.far3),
             HB = onCircle(B, t.far1), IC = onCircle(C, t.far3), JC = onCircle(C, t.far2);
    const bool ra = walksTowards(A, t.e1, P), rb = walksTowards(B, t.e3, P),
               rc = walksTowards(C, t.e2, P);
    for (Pt fixedPoint : {MAB, MBC, MAC, P}) b.vertex(-1, fixedPoint);
    const unsigned all = kFixX | kFixY | kFixZ;
    sector(b, ra, A, MAB, XAB, EA, -1, A, kFixX | kFixY, -1, L);
    sector(b, ra, A, FA, XAC, MAC, A, -1, kFixY | kFixZ, -1, L);
    sector(b, ra, A, MAC, P, MAB, -1, -1, all, -1, L);
    sector(b, rb, B, MBC, XBC, GB, -1, B, kFixX | kFixY, -1, L);
    sector(b, rb, B, HB, XAB, MAB, B, -1, kFixY | kFixZ, -1, L);
    sector(b, rb, B, MAB, P, MBC, -1, -1, all, -1, L);
    sector(b, rc, C, MAC, XAC, JC, -1, C, kFixX | kFixY, -1, L);
    sector(b, rc, C, IC, XBC, MBC, C, -1, kFixY | kFixZ, -1, L);
    sector(b, rc, C, MBC, P, MAC, -1, -1, all, -1, L);
    corner(b, rb, {GB, XBC, IC, t.far3}, 3, L);
    corner(b, rc, {FA, t.far2, JC, XAC}, 1, L);
    corner(b, ra, {EA, XAB, HB, t.far1}, 3, L);
    for (int e : {t.e1, t.e2, t.e3}) negate(e);
    return 1;
}

// The triple point of edge g: the last record naming it first, else the last
// naming it at all, among those whose three edges are still to be built.
const QuadTriplePoint* triplePointOf(int g) {
    const std::vector<QuadTriplePoint>& list = quadState().triplePoints;
    const QuadTriplePoint* any = nullptr;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (!liveCode(it->edge1, 2500) || !liveCode(it->edge2, 2500) || !liveCode(it->edge3, 2500))
            continue;
        if (it->edge1 == g) return &*it;
        if (!any && (it->edge2 == g || it->edge3 == g)) any = &*it;
    }
    return any;
}

// Three pairwise overlapping circles whose edges meet at P outside all three.
// Seen along far1, P, far3 (s1), far1, P, far2 (s2) and far2, P, far3 (s3),
// each site's quads run backwards; a corner quad runs backwards when the walk
// of the site of its first rim point leaves its far end.
int triple_double_intersection(MeshBuilder& b, int g, const Layers& L) {
    const QuadTriplePoint* rec = triplePointOf(g);
    if (!rec) return 0;
    const int e1 = rec->edge1, e2 = rec->edge2, e3 = rec->edge3;
    const int s1 = rec->site1, s2 = rec->site2, s3 = rec->site3;
    std::printf("In triple_double_intersection for circles %d %d %d\n", s1, s2, s3);
    if (!separates(e1, s1, s2) || !separates(e2, s2, s3) || !separates(e3, s1, s3) ||
        !siteHasCell(s1) || !siteHasCell(s2) || !siteHasCell(s3))
        return 0;
    float sh[2], f1[2], f2[2], sh2[2], g2[2], f3[2];
    if (!share_endpoint(e1, e2, sh, f1, f2) || !share_endpoint(e2, e3, sh2, g2, f3) ||
        !samePoint({sh[0], sh[1]}, {sh2[0], sh2[1]}))
        return 0;
    const Pt P = {sh[0], sh[1]}, far1 = {f1[0], f1[1]}, far2 = {f2[0], f2[1]},
             far3 = {f3[0], f3[1]};
    Pt X1a, X1b, X2a, X2b, X3a, X3b;
    if (!get_intersections(1, s1, far1, P, s2, X1a, X1b) ||
        !get_intersections(1, s2, far2, P, s3, X2a, X2b) ||
        !get_intersections(1, s3, far3, P, s1, X3a, X3b))
        return 0;
    const Pt M1 = mid(X1a, X1b), M2 = mid(X2a, X2b), M3 = mid(X3a, X3b);
    const Pt P1 = onCircle(s1, P), P2 = onCircle(s2, P), P3 = onCircle(s3, P);
    const Pt E1 = onCircle(s1, far1), F1 = onCircle(s1, far3), G2 = onCircle(s2, far1),
             H2 = onCircle(s2, far2), I3 = onCircle(s3, far2), J3 = onCircle(s3, far3);
    const bool r1 = walksTowards(s1, e1, P), r2 = walksTowards(s2, e1, P),
               r3 = walksTowards(s3, e2, P);
    for (Pt fixedPoint : {M1, M2, M3, P}) b.vertex(-1, fixedPoint);
    const unsigned xy = kFixX | kFixY, yz = kFixY | kFixZ;
    sector(b, r1, s1, M1, X1a, E1, -1, s1, xy, -1, L);
    sector(b, r1, s1, P1, X1b, M1, s1, -1, yz, -1, L);
    sector(b, r1, s1, M3, X3b, P1, -1, s1, xy, -1, L);
    sector(b, r1, s1, F1, X3a, M3, s1, -1, yz, -1, L);
    sector(b, r2, s2, M1, X1a, G2, -1, s2, xy, -1, L);
    sector(b, r2, s2, P2, X1b, M1, s2, -1, yz, -1, L);
    sector(b, r2, s2, M2, X2b, P2, -1, s2, xy, -1, L);
    sector(b, r2, s2, H2, X2a, M2, s2, -1, yz, -1, L);
    sector(b, r3, s3, M2, X2a, I3, -1, s3, xy, -1, L);
    sector(b, r3, s3, P3, X2b, M2, s3, -1, yz, -1, L);
    sector(b, r3, s3, M3, X3b, P3, -1, s3, xy, -1, L);
    sector(b, r3, s3, J3, X3a, M3, s3, -1, yz, -1, L);
    corner(b, walksTowards(s2, e2, P), {H2, X2a, I3, far2}, 3, L);
    corner(b, walksTowards(s3, e3, P), {F1, far3, J3, X3a}, 1, L);
    corner(b, walksTowards(s1, e1, P), {E1, X1a, G2, far1}, 3, L);
    b.quadAs(!walksTowards(s2, e1, P), P, P2, X1b, P1, -1, -1, -1, -1, -1);
    b.quadAs(!walksTowards(s1, e3, P), P, P1, X3b, P3, -1, -1, -1, -1, -1);
    b.quadAs(!walksTowards(s3, e2, P), P, P3, X2b, P2, -1, -1, -1, -1, -1);
    for (int e : {e1, e2, e3}) negate(e);
    return 1;
}

MeshOutput* linesOfMesh(const QuadMesh& m) {
    MeshOutput* out = newMeshOutput();
    out->initLines(int(m.edges.size()));
    out->initVertices(2 * int(m.edges.size()));
    for (const QuadEdge& e : m.edges) {
        const QuadVertex& a = m.vertices[size_t(e.endA)];
        const QuadVertex& b = m.vertices[size_t(e.endB)];
        const float p[3] = {a.x, a.y, 0}, q[3] = {b.x, b.y, 0};
        out->addLineByPoints(p, q);
    }
    return out;
}

MeshOutput* trianglesOfMesh(const QuadMesh& m) {
    MeshOutput* out = newMeshOutput();
    out->allocate(0, 1, 0, 1);
    for (const QuadFace& f : m.faces) {
        int v[4];
        for (int i = 0; i < 4; ++i) {
            const QuadVertex& q = m.vertices[size_t(f.corner[i])];
            const float p[3] = {q.x, q.y, 0};
            v[i] = out->addVertex(p);
        }
        out->addTriangle(v[0], v[1], v[2]);
        out->addTriangle(v[2], v[3], v[0]);
    }
    return out;
}

}  // namespace

MeshOutput* quad_partition(int innerRadius, int outerRadius, float ratio, float angle) {
    QuadPipelineState& s = quadState();
    if (innerRadius < 1) innerRadius = 1;
    if (outerRadius < 1) outerRadius = 1;
    if (s.steps < 3) {
        std::printf("\nPrevious Step is not done, returning\n");
        return nullptr;
    }
    if (!std::isfinite(ratio) || !std::isfinite(angle)) {
        std::printf("quadPartition refused: ratio %f and angle %f must be finite\n", ratio, angle);
        return nullptr;
    }
    std::vector<QuadVoronoiEdge>& v = s.voronoiEdges;
    const int numSites = int(s.sites.size());
    auto siteOk = [numSites](int i) { return i >= 0 && i < numSites; };

    // Classification: overlapping circles, their triple points, third circles.
    for (QuadVoronoiEdge& e : v) {
        e.type = 0;
        if (!siteOk(e.siteA) || !siteOk(e.siteB) || e.siteA == e.siteB) continue;
        const QuadSite& a = s.sites[size_t(e.siteA)];
        const QuadSite& b = s.sites[size_t(e.siteB)];
        if (distance({a.x, a.y}, {b.x, b.y}) <= a.radius + b.radius - 0.0001f) e.type = 2000;
    }
    s.triplePoints.clear();
    float sh[2], fe[2], ff[2];
    for (size_t g = 0; g < v.size(); ++g) {
        if (v[g].type != 2000) continue;
        const int m = v[g].siteA, u = v[g].siteB;
        for (int f : s.sites[size_t(m)].edges) {
            if (f == int(g) || v[size_t(f)].type != 2000 || v[g].type != 2000) continue;
            const int o = v[size_t(f)].siteA == m ? v[size_t(f)].siteB : v[size_t(f)].siteA;
            if (o == m || !siteOk(o)) continue;
            if (!share_endpoint(int(g), f, sh, fe, ff)) continue;
            for (int a : s.sites[size_t(u)].edges) {
                if (a == int(g) || v[size_t(a)].type != 2000) continue;
                float p[2], q[2];
                if (!share_endpoint(a, int(g), p, fe, ff) || !share_endpoint(a, f, q, fe, ff))
                    continue;
                if (std::fabs(p[0] - q[0]) >= 0.00001f || std::fabs(p[1] - q[1]) >= 0.00001f)
                    continue;
                const Pt P = {p[0], p[1]};
                if (inCircle(s.sites[size_t(m)], P) || inCircle(s.sites[size_t(u)], P) ||
                    inCircle(s.sites[size_t(o)], P))
                    continue;
                v[g].type = v[size_t(f)].type = v[size_t(a)].type = 2500;
                s.triplePoints.push_back({int(g), a, f, m, u, o});
                break;
            }
        }
    }
    // Third circles: an end is tested against the circles whose boxes hold
    // it, not against every site.
    if (std::any_of(v.begin(), v.end(), [](const QuadVoronoiEdge& e) { return e.type == 2000; })) {
        std::vector<CircleGrid::Circle> circles;
        circles.reserve(s.sites.size());
        for (const QuadSite& q : s.sites) circles.push_back({q.x, q.y, q.radius});
        const CircleGrid third(circles);
        for (QuadVoronoiEdge& e : v) {
            if (e.type != 2000) continue;
            auto held = [&](Pt p) {
                return third.any(p.x, p.y, [&](int o) {
                    return o != e.siteA && o != e.siteB && inCircle(s.sites[size_t(o)], p);
                });
            };
            if (held({e.x0, e.y0}) || held({e.x1, e.y1})) e.type = 3000;
        }
    }
    // Segment counts: an angle of 0 or less gives the least count, 2.
    double estimate = 0;
    for (QuadVoronoiEdge& e : v) {
        double theta =
            siteOk(e.siteA) ? subtended(s.sites[size_t(e.siteA)], {e.x0, e.y0}, {e.x1, e.y1}) : 0;
        if (siteOk(e.siteB))
            theta =
                std::min(theta, subtended(s.sites[size_t(e.siteB)], {e.x0, e.y0}, {e.x1, e.y1}));
        double n = angle > 0 ? std::floor(theta / angle) : 2;
        n = std::min(n, 1e9);
        long long k = 2 * ((long long)n / 2);
        if (k < 2) k = 2;
        estimate +=
            (double(innerRadius) + double(outerRadius)) * double(k) * (siteOk(e.siteB) ? 2 : 1);
        if (k > 1000000) k = 1000000;
        e.type = (e.type == 2000 || e.type == 2500 || e.type == 3000 ? e.type : 0) + int(k);
    }
    if (estimate > kMaxFaces) {
        std::printf(
            "quadPartition refused: about %.0f quads (more than %.0f); raise the angle or lower "
            "the layers\n",
            estimate, kMaxFaces);
        return nullptr;
    }
    {
        PointGrid grid(kNear);
        std::vector<Pt> pts;
        auto addUnique = [&](Pt p) {
            bool found = false;
            grid.forNear(p.x, p.y, [&](int id) {
                if (distance(pts[size_t(id)], p) < kNear) found = true;
            });
            if (found) return;
            grid.add(p.x, p.y, int(pts.size()));
            pts.push_back(p);
        };
        for (const QuadVoronoiEdge& e : v) {
            addUnique({e.x0, e.y0});
            addUnique({e.x1, e.y1});
        }
        std::printf("v, f e = %d,%d,%d\n", int(pts.size()), int(v.size()), numSites);
        // The table sizes the ordinary wedges need (the faces exactly), with
        // room for the triple points; the tables grow past them when needed.
        const long long layers = (long long)innerRadius + outerRadius;
        long long V = (long long)pts.size() + numSites, F = 0;
        for (const QuadVoronoiEdge& e : v) {
            const long long k = e.type - codeBase(e.type);
            F += (layers * k - k / 2) * (siteOk(e.siteB) ? 2 : 1);
            V += k - 1;
        }
        for (const QuadSite& q : s.sites)
            for (int e : q.edges) {
                const QuadVoronoiEdge& x = v[size_t(e)];
                V += (layers - 1) * (x.type - codeBase(x.type));
            }
        long long E = V + F - 1;
        const long long triples = (long long)s.triplePoints.size();
        V += 30 * triples, F += 15 * triples, E += 50 * triples;
        std::printf("Total Number of vertex, edge face = %lld, %lld,%lld\n", V, E, F);
    }

    s.mesh = QuadMesh();
    MeshBuilder b(s.mesh);
    const Layers layers = {innerRadius, outerRadius, ratio};
    int skipped = 0;
    for (int site = 0; site < numSites; ++site) {
        const QuadSite& q = s.sites[size_t(site)];
        // A cell that merging collapsed has no area to fill.
        if (q.edges.size() < 3) {
            skipped += !q.edges.empty();
            continue;
        }
        for (size_t k = 0; k < q.edges.size(); ++k) {
            const QuadVoronoiEdge& e = v[size_t(q.edges[k])];
            const bool fwd = q.sides[k] > 0;
            const Pt from = fwd ? Pt{e.x0, e.y0} : Pt{e.x1, e.y1};
            const Pt to = fwd ? Pt{e.x1, e.y1} : Pt{e.x0, e.y0};
            const int g = q.edges[k];
            const int code = e.type;
            if (code < 0) continue;
            const int base = codeBase(code);
            if (base == 3000 && triple_intersection(b, site, g, layers)) continue;
            if (base == 2500 && triple_double_intersection(b, g, layers)) continue;
            if (base == 2000 && double_intersection(b, site, g, from, to, layers)) continue;
            // A construction that failed here leaves the edge to ordinary
            // wedges from both cells: one that succeeded later, from the other
            // cell or another edge, would cover this side a second time.
            v[size_t(g)].type = code - base;
            wedge(b, site, from, to, code - base, innerRadius, outerRadius, ratio);
        }
    }
    if (skipped) std::printf("%d collapsed cells left without quads\n", skipped);
    // Quads that are not strictly convex are reported: overlaps that none of
    // the constructions covers (an edge wholly inside a lens, a triple point
    // next to a region common to three circles) fold the ordinary wedges.
    int folded = 0;
    for (const QuadFace& f : s.mesh.faces) {
        for (int i = 0; i < 4; ++i) {
            const QuadVertex& a = s.mesh.vertices[size_t(f.corner[i])];
            const QuadVertex& c = s.mesh.vertices[size_t(f.corner[(i + 1) % 4])];
            const QuadVertex& d = s.mesh.vertices[size_t(f.corner[(i + 2) % 4])];
            const double z = double(c.x - a.x) * (d.y - c.y) - double(c.y - a.y) * (d.x - c.x);
            if (!(z > 0)) {
                ++folded;
                break;
            }
        }
    }
    if (folded) std::printf("%d quads are not convex\n", folded);
    std::printf("Computed vertex, edge face %d, %d, %d\n", int(s.mesh.vertices.size()),
                int(s.mesh.edges.size()), int(s.mesh.faces.size()));
    s.steps = 4;
    std::fflush(stdout);
    return linesOfMesh(s.mesh);
}

// ---- smoothing ------------------------------------------------------------------

MeshOutput* quad_smoothing(int iterations, float average, int mode) {
    QuadPipelineState& s = quadState();
    if (mode != 0 && mode != 1) {
        std::printf(
            "quadSmoothing refused: mode %d is neither 0 (face centres) nor 1 (edge nodes)\n",
            mode);
        return nullptr;
    }
    if (!std::isfinite(average)) {
        std::printf("quadSmoothing refused: the average %f is not finite\n", average);
        return nullptr;
    }
    QuadMesh& m = s.mesh;
    if (iterations > 0 && double(iterations) * double(m.vertices.size()) > kMaxSmoothingMoves) {
        std::printf(
            "quadSmoothing refused: %d passes over %d vertices are more than %.0f vertex moves\n",
            iterations, int(m.vertices.size()), kMaxSmoothingMoves);
        return nullptr;
    }
    PointGrid grid(kNear);
    for (size_t i = 0; i < m.vertices.size(); ++i)
        grid.add(m.vertices[i].x, m.vertices[i].y, int(i));
    auto isFree = [&](Pt p) {
        bool free = true;
        grid.forNear(p.x, p.y, [&](int id) {
            const QuadVertex& v = m.vertices[size_t(id)];
            if (distance({v.x, v.y}, p) < kNear) free = false;
        });
        return free;
    };
    auto moveTo = [&](int i, Pt n) {
        QuadVertex& v = m.vertices[size_t(i)];
        if (!std::isfinite(n.x) || !std::isfinite(n.y) || !isFree(n)) return;
        grid.remove(v.x, v.y, i);
        v.x = n.x;
        v.y = n.y;
        grid.add(v.x, v.y, i);
    };
    auto blend = [average](Pt v, Pt t) {
        return Pt{average * v.x + (1 - average) * t.x, average * v.y + (1 - average) * t.y};
    };
    auto onBox = [&s](const QuadVertex& v) {
        return std::fabs(v.x - s.boxMaxX) < kNear || std::fabs(v.x - s.boxMinX) < kNear ||
               std::fabs(v.y - s.boxMaxY) < kNear || std::fabs(v.y - s.boxMinY) < kNear;
    };
    auto hasEnd = [&m](const QuadEdge& e, int v) { return e.endA == v || e.endB == v; };
    const int numVertices = int(m.vertices.size());
    for (int pass = 0; pass < iterations; ++pass) {
        for (QuadEdge& e : m.edges) {
            const QuadVertex& a = m.vertices[size_t(e.endA)];
            const QuadVertex& b = m.vertices[size_t(e.endB)];
            e.nodeX = (a.x + b.x) / 2;
            e.nodeY = (a.y + b.y) / 2;
        }
        for (QuadFace& f : m.faces) {
            float x = 0, y = 0;
            for (int c : f.corner) x += m.vertices[size_t(c)].x, y += m.vertices[size_t(c)].y;
            f.centreX = x / 4;
            f.centreY = y / 4;
        }
        // Box vertices slide along the box, circle vertices along their
        // circle, interior vertices towards their neighbourhood's average.
        for (int stage = 0; stage < 3; ++stage) {
            for (int i = 0; i < numVertices; ++i) {
                const QuadVertex& v = m.vertices[size_t(i)];
                if (v.faces.empty()) continue;
                const Pt V = {v.x, v.y};
                if (stage == 0) {
                    if (!onBox(v)) continue;
                    int found = 0;
                    Pt n1{0, 0}, n2{0, 0};
                    for (int f : v.faces) {
                        for (int e : m.faces[size_t(f)].edge) {
                            const QuadEdge& ed = m.edges[size_t(e)];
                            if (!hasEnd(ed, i) || ed.faceB != -1) continue;
                            (found == 0 ? n1 : n2) = Pt{ed.nodeX, ed.nodeY};
                            ++found;
                            break;
                        }
                    }
                    if (found >= 2) {
                        const double ax = n1.x - V.x, ay = n1.y - V.y, bx = n2.x - V.x,
                                     by = n2.y - V.y;
                        const double c =
                            (ax * bx + ay * by) / (std::hypot(ax, ay) * std::hypot(bx, by));
                        if (std::fabs(c) > 0.5) moveTo(i, blend(V, mid(n1, n2)));
                    }
                    continue;
                }
                int found = 0, circle = -1;
                bool crossing = false;
                Pt n1{0, 0}, n2{0, 0};
                for (int f : v.faces) {
                    for (int e : m.faces[size_t(f)].edge) {
                        const QuadEdge& ed = m.edges[size_t(e)];
                        if (!hasEnd(ed, i) || ed.circle < 0) continue;
                        (found == 0 ? n1 : n2) = Pt{ed.nodeX, ed.nodeY};
                        crossing = crossing || (circle >= 0 && ed.circle != circle);
                        circle = ed.circle;
                        ++found;
                        break;
                    }
                }
                if (stage == 1) {
                    // Where two circles cross, sliding along one would leave
                    // the other: the crossing point stays.
                    if (found >= 2 && !crossing && circle < int(s.sites.size()))
                        moveTo(i, project(s.sites[size_t(circle)], blend(V, mid(n1, n2))));
                    continue;
                }
                if (onBox(v) || found >= 2) continue;
                float sx = 0, sy = 0;
                for (int f : v.faces) {
                    const QuadFace& face = m.faces[size_t(f)];
                    if (mode == 0) {
                        sx += face.centreX;
                        sy += face.centreY;
                    } else {
                        for (int e : face.edge) {
                            const QuadEdge& ed = m.edges[size_t(e)];
                            if (hasEnd(ed, i)) sx += ed.nodeX / 2, sy += ed.nodeY / 2;
                        }
                    }
                }
                const float n = float(v.faces.size());
                moveTo(i, blend(V, Pt{sx / n, sy / n}));
            }
        }
    }
    s.steps = 5;
    return trianglesOfMesh(m);
}

MeshOutput* quad_smoothing_mode0(int iterations, float average) {
    return quad_smoothing(iterations < 0 ? 0 : iterations, average, 0);
}
MeshOutput* quad_smoothing_mode1(int iterations, float average) {
    return quad_smoothing(iterations < 0 ? 0 : iterations, average, 1);
}

// ---- subdivision ----------------------------------------------------------------

MeshOutput* quad_subdivision() {
    QuadPipelineState& s = quadState();
    if (s.steps < 4) {
        std::printf("\nPrivious Step is not done, return\n");
        return nullptr;
    }
    QuadMesh& m = s.mesh;
    const int V = int(m.vertices.size()), E = int(m.edges.size()), F = int(m.faces.size());
    if (4.0 * F > kMaxFaces) {
        std::printf("quadSubdivision refused: %d quads would become more than %.0f\n", F,
                    kMaxFaces);
        return nullptr;
    }
    QuadMesh r;
    r.vertices.resize(size_t(V + E + F));
    for (int i = 0; i < V; ++i) {
        r.vertices[size_t(i)].x = m.vertices[size_t(i)].x;
        r.vertices[size_t(i)].y = m.vertices[size_t(i)].y;
    }
    for (int i = 0; i < E; ++i) {
        const QuadEdge& e = m.edges[size_t(i)];
        QuadVertex& v = r.vertices[size_t(V + i)];
        v.x = (m.vertices[size_t(e.endA)].x + m.vertices[size_t(e.endB)].x) / 2;
        v.y = (m.vertices[size_t(e.endA)].y + m.vertices[size_t(e.endB)].y) / 2;
    }
    for (int j = 0; j < F; ++j) {
        const QuadFace& f = m.faces[size_t(j)];
        float x = 0, y = 0;
        for (int c : f.corner) x += m.vertices[size_t(c)].x, y += m.vertices[size_t(c)].y;
        r.vertices[size_t(V + E + j)].x = x / 4;
        r.vertices[size_t(V + E + j)].y = y / 4;
    }
    // Fixed vertices (registered without a face) stay without faces.
    std::vector<char> fixed(size_t(V + E + F), 0);
    for (int i = 0; i < V; ++i) fixed[size_t(i)] = m.vertices[size_t(i)].faces.empty();
    r.edges.assign(size_t(2 * E + 4 * F), QuadEdge());
    auto addEdge = [&](int f, int slot, int a, int b, int tag) {
        const int candidates[2] = {slot, slot < E ? slot + E : -1};
        for (int t : candidates) {
            if (t < 0) break;
            QuadEdge& e = r.edges[size_t(t)];
            if (e.endA < 0) {
                e.endA = a;
                e.endB = b;
                e.faceA = f;
                e.circle = tag;
                return t;
            }
            if ((e.endA == a && e.endB == b) || (e.endA == b && e.endB == a)) {
                e.faceB = f;
                return t;
            }
        }
        // Not reached on a mesh from the partition: each slot pair holds the
        // two halves of one edge.
        QuadEdge e;
        e.endA = a, e.endB = b, e.faceA = f, e.circle = tag;
        r.edges.push_back(e);
        return int(r.edges.size() - 1);
    };
    auto subQuad = [&](const int c[4], const int slot[4], const int tag[4], int site) {
        const int f = int(r.faces.size());
        QuadFace face;
        for (int i = 0; i < 4; ++i) {
            face.corner[i] = c[i];
            if (!fixed[size_t(c[i])]) r.vertices[size_t(c[i])].faces.push_back(f);
        }
        for (int i = 0; i < 4; ++i)
            face.edge[i] = addEdge(f, slot[i], c[i], c[(i + 1) % 4], tag[i]);
        face.site = site;
        r.faces.push_back(face);
    };
    for (int j = 0; j < F; ++j) {
        const QuadFace& f = m.faces[size_t(j)];
        const int* c = f.corner;
        const int* e = f.edge;
        int mm[4], t[4];
        for (int i = 0; i < 4; ++i) mm[i] = V + e[i], t[i] = m.edges[size_t(e[i])].circle;
        const int z = V + E + j, l = 2 * E + 4 * j;
        const int q1[4] = {c[0], mm[0], z, mm[3]}, s1[4] = {e[0], l, l + 3, e[3]},
                  g1[4] = {t[0], -1, -1, t[3]};
        const int q2[4] = {mm[0], c[1], mm[1], z}, s2[4] = {e[0], e[1], l + 1, l},
                  g2[4] = {t[0], t[1], -1, -1};
        const int q3[4] = {z, mm[1], c[2], mm[2]}, s3[4] = {l + 1, e[1], e[2], l + 2},
                  g3[4] = {-1, t[1], t[2], -1};
        const int q4[4] = {mm[3], z, mm[2], c[3]}, s4[4] = {l + 3, l + 2, e[2], e[3]},
                  g4[4] = {-1, -1, t[2], t[3]};
        subQuad(q1, s1, g1, f.site);
        subQuad(q2, s2, g2, f.site);
        subQuad(q3, s3, g3, f.site);
        subQuad(q4, s4, g4, f.site);
    }
    std::printf("Total Number of vertex, edge face = %d, %d, %d\n", V + E + F, 2 * E + 4 * F,
                4 * F);
    std::printf("runfacet = %d\n", int(r.faces.size()));
    s.lastVertices = V + E + F;
    s.lastEdges = 2 * E + 4 * F;
    s.lastFaces = int(r.faces.size());
    m = std::move(r);
    s.steps = 6;
    std::fflush(stdout);
    return trianglesOfMesh(m);
}

// ---- files ------------------------------------------------------------------------

void write_quad_mesh() {
    QuadPipelineState& s = quadState();
    QuadMesh& m = s.mesh;
    for (QuadEdge& e : m.edges) {
        const QuadVertex& a = m.vertices[size_t(e.endA)];
        const QuadVertex& b = m.vertices[size_t(e.endB)];
        Pt n = {(a.x + b.x) / 2, (a.y + b.y) / 2};
        if (e.circle >= 0 && e.circle < int(s.sites.size()))
            n = project(s.sites[size_t(e.circle)], n);
        e.nodeX = n.x;
        e.nodeY = n.y;
    }
    const float inv = 1.0f / s.scale;
    ResultFile knots("myKnots.pts");
    auto put = [&](float x, float y) {
        knots.print("%lf %lf\n", double(float(x * inv + s.centreX)),
                    double(float(y * inv + s.centreY)));
    };
    for (const QuadVertex& v : m.vertices) put(v.x, v.y);
    for (const QuadEdge& e : m.edges) put(e.nodeX, e.nodeY);
    knots.commit();
    ResultFile index("Quadri.index");
    const int V = int(m.vertices.size());
    for (const QuadFace& f : m.faces)
        index.print("%d %d %d %d %d %d %d %d %d\n", f.corner[0], f.corner[1], f.corner[2],
                    f.corner[3], f.edge[0] + V, f.edge[1] + V, f.edge[2] + V, f.edge[3] + V,
                    f.site);
    index.commit();
    std::printf("Total Number of vertex, edge face = %d, %d, %d\n", s.lastVertices, s.lastEdges,
                s.lastFaces);
    std::fflush(stdout);
}
