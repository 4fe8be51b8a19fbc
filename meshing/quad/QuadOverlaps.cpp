// The quadrilateral partition where circles overlap.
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
#include "meshing/quad/QuadOverlaps.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "meshing/quad/QuadVoronoiCells.h"

namespace orvex {

namespace {

int otherSite(const QuadVoronoiEdge& e, int site) { return e.siteA == site ? e.siteB : e.siteA; }

bool siteHasCell(const QuadPipeline& s, int site) {
    return site >= 0 && site < int(s.sites.size()) && s.sites[size_t(site)].edges.size() >= 3;
}

bool samePoint(Pt a, Pt b) { return distance(a, b) < kNear; }

// True when the site's counter-clockwise walk runs along edge e towards P.
bool walksTowards(const QuadPipeline& s, int site, int e, Pt P) {
    const QuadSite& q = s.sites[size_t(site)];
    const QuadVoronoiEdge& x = s.voronoiEdges[size_t(e)];
    for (size_t k = 0; k < q.edges.size(); ++k)
        if (q.edges[k] == e) return samePoint(q.sides[k] > 0 ? Pt{x.x1, x.y1} : Pt{x.x0, x.y0}, P);
    return false;
}

// The crossing points of segment P->Q with circle i, checked to lie on circle
// j too: X1 at the smaller parameter. With both, both parameters must lie in
// [0.0001, 0.9999]; otherwise the parameter of X1 must (a crossing beyond P is
// no corner of the construction).
int CircleCrossings(const QuadPipeline& s, int both, int i, Pt P, Pt Q, int j, Pt& X1, Pt& X2) {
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
    const QuadSite& q = b.pipeline().sites[size_t(site)];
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

Pt rimPoint(const QuadPipeline& s, int site, Pt x) { return project(s.sites[size_t(site)], x); }

void negate(QuadPipeline& s, int e) {
    QuadVoronoiEdge& x = s.voronoiEdges[size_t(e)];
    x.type = -x.type;
}

// The edge g between the circles of S1 and S2, its ends (from, to) in S1's
// counter-clockwise order, both crossing points of the circles on it. Every
// quad of it is listed clockwise.
}  // namespace

int BuildOverlapQuads(MeshBuilder& b, int S1, int g, Pt from, Pt to, const Layers& L) {
    QuadPipeline& s = b.pipeline();
    const int S2 = otherSite(s.voronoiEdges[size_t(g)], S1);
    if (S2 == S1 || !siteHasCell(s, S1) || !siteHasCell(s, S2)) return 0;
    Pt X1, X2;
    if (!CircleCrossings(s, 1, S1, from, to, S2, X1, X2)) return 0;
    std::printf("In double_intersection for circles %d %d\n", S1, S2);
    const Pt M = mid(X1, X2);
    const Pt W1 = rimPoint(s, S1, from), B1 = rimPoint(s, S1, to);
    const Pt W2 = rimPoint(s, S2, from), B2 = rimPoint(s, S2, to);
    b.vertex(-1, M);
    sector(b, true, S1, M, X1, W1, -1, S1, kFixX | kFixY, S1, L);
    sector(b, true, S1, B1, X2, M, S1, -1, kFixY | kFixZ, S1, L);
    sector(b, true, S2, W2, X1, M, S2, -1, kFixY | kFixZ, S2, L);
    sector(b, true, S2, M, X2, B2, -1, S2, kFixX | kFixY, S2, L);
    corner(b, true, {W1, X1, W2, from}, 3, L);
    corner(b, true, {B2, X2, B1, to}, 3, L);
    negate(s, g);
    return 1;
}

namespace {

bool liveCode(const QuadPipeline& s, int e, int base) {
    const int code = s.voronoiEdges[size_t(e)].type;
    return code > base && EdgeKindOf(code) == base;
}

bool separates(const QuadPipeline& s, int e, int a, int b) {
    const QuadVoronoiEdge& x = s.voronoiEdges[size_t(e)];
    return (x.siteA == a && x.siteB == b) || (x.siteA == b && x.siteB == a);
}

// Three cells A, B, C around a vertex P where their three overlapping-circle
// edges meet: e1 separates A and B, e2 A and C, e3 B and C; far ends of each.
struct Triple {
    int A, B, C, e1, e2, e3;
    Pt P, far1, far2, far3;
};

int FindNeighbouringCircles(const QuadPipeline& s, int A, int e1, Triple& t) {
    const std::vector<QuadVoronoiEdge>& v = s.voronoiEdges;
    t.A = A;
    t.e1 = e1;
    t.B = otherSite(v[size_t(e1)], A);
    t.C = -1;
    t.e2 = t.e3 = -1;
    float sh[2], fa[2], fb[2];
    for (int e : s.sites[size_t(A)].edges) {
        if (e == e1 || !liveCode(s, e, kThirdCircleEdge) || !ShareEndpoint(s, e1, e, sh, fa, fb))
            continue;
        t.e2 = e;
        t.P = {sh[0], sh[1]};
        t.far1 = {fa[0], fa[1]};
        t.far2 = {fb[0], fb[1]};
        break;
    }
    if (t.e2 >= 0) t.C = otherSite(v[size_t(t.e2)], A);
    const bool distinct = t.e2 >= 0 && t.B != A && t.C != A && t.B != t.C && siteHasCell(s, A) &&
                          siteHasCell(s, t.B) && siteHasCell(s, t.C);
    // The third edge must close the same vertex, between B and C.
    for (size_t k = 0; distinct && k < s.sites[size_t(t.C)].edges.size(); ++k) {
        const int e = s.sites[size_t(t.C)].edges[k];
        float p1[2], p2[2], f1[2], f2[2];
        if (e == t.e2 || !liveCode(s, e, kThirdCircleEdge) || !separates(s, e, t.B, t.C) ||
            !ShareEndpoint(s, e, e1, p1, f1, fa) || !ShareEndpoint(s, e, t.e2, p2, f2, fb) ||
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
}  // namespace

int BuildThirdCircleQuads(MeshBuilder& b, int A, int e1, const Layers& L) {
    QuadPipeline& s = b.pipeline();
    Triple t;
    if (!FindNeighbouringCircles(s, A, e1, t)) return 0;
    const int B = t.B, C = t.C;
    Pt XAB, XBC, XAC, unused;
    if (!CircleCrossings(s, 0, A, t.far1, t.P, B, XAB, unused) ||
        !CircleCrossings(s, 0, B, t.far3, t.P, C, XBC, unused) ||
        !CircleCrossings(s, 0, A, t.far2, t.P, C, XAC, unused))
        return 0;
    std::printf("In triple_intersection for circles %d %d %d\n", A, B, C);
    const Pt P = t.P;
    const Pt MAB = mid(P, XAB), MBC = mid(P, XBC), MAC = mid(P, XAC);
    const Pt EA = rimPoint(s, A, t.far1), FA = rimPoint(s, A, t.far2), GB = rimPoint(s, B, t.far3),
             HB = rimPoint(s, B, t.far1), IC = rimPoint(s, C, t.far3), JC = rimPoint(s, C, t.far2);
    const bool ra = walksTowards(s, A, t.e1, P), rb = walksTowards(s, B, t.e3, P),
               rc = walksTowards(s, C, t.e2, P);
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
    for (int e : {t.e1, t.e2, t.e3}) negate(s, e);
    return 1;
}

namespace {

// The triple point of edge g: the last record naming it first, else the last
// naming it at all, among those whose three edges are still to be built.
const QuadTriplePoint* triplePointOf(const QuadPipeline& s, int g) {
    const std::vector<QuadTriplePoint>& list = s.triplePoints;
    const QuadTriplePoint* any = nullptr;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (!liveCode(s, it->edge1, kOutsideTripleEdge) ||
            !liveCode(s, it->edge2, kOutsideTripleEdge) ||
            !liveCode(s, it->edge3, kOutsideTripleEdge))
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
}  // namespace

int BuildOutsideTripleQuads(MeshBuilder& b, int g, const Layers& L) {
    QuadPipeline& s = b.pipeline();
    const QuadTriplePoint* rec = triplePointOf(s, g);
    if (!rec) return 0;
    const int e1 = rec->edge1, e2 = rec->edge2, e3 = rec->edge3;
    const int s1 = rec->site1, s2 = rec->site2, s3 = rec->site3;
    std::printf("In triple_double_intersection for circles %d %d %d\n", s1, s2, s3);
    if (!separates(s, e1, s1, s2) || !separates(s, e2, s2, s3) || !separates(s, e3, s1, s3) ||
        !siteHasCell(s, s1) || !siteHasCell(s, s2) || !siteHasCell(s, s3))
        return 0;
    float sh[2], f1[2], f2[2], sh2[2], g2[2], f3[2];
    if (!ShareEndpoint(s, e1, e2, sh, f1, f2) || !ShareEndpoint(s, e2, e3, sh2, g2, f3) ||
        !samePoint({sh[0], sh[1]}, {sh2[0], sh2[1]}))
        return 0;
    const Pt P = {sh[0], sh[1]}, far1 = {f1[0], f1[1]}, far2 = {f2[0], f2[1]},
             far3 = {f3[0], f3[1]};
    Pt X1a, X1b, X2a, X2b, X3a, X3b;
    if (!CircleCrossings(s, 1, s1, far1, P, s2, X1a, X1b) ||
        !CircleCrossings(s, 1, s2, far2, P, s3, X2a, X2b) ||
        !CircleCrossings(s, 1, s3, far3, P, s1, X3a, X3b))
        return 0;
    const Pt M1 = mid(X1a, X1b), M2 = mid(X2a, X2b), M3 = mid(X3a, X3b);
    const Pt P1 = rimPoint(s, s1, P), P2 = rimPoint(s, s2, P), P3 = rimPoint(s, s3, P);
    const Pt E1 = rimPoint(s, s1, far1), F1 = rimPoint(s, s1, far3), G2 = rimPoint(s, s2, far1),
             H2 = rimPoint(s, s2, far2), I3 = rimPoint(s, s3, far2), J3 = rimPoint(s, s3, far3);
    const bool r1 = walksTowards(s, s1, e1, P), r2 = walksTowards(s, s2, e1, P),
               r3 = walksTowards(s, s3, e2, P);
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
    corner(b, walksTowards(s, s2, e2, P), {H2, X2a, I3, far2}, 3, L);
    corner(b, walksTowards(s, s3, e3, P), {F1, far3, J3, X3a}, 1, L);
    corner(b, walksTowards(s, s1, e1, P), {E1, X1a, G2, far1}, 3, L);
    b.quadAs(!walksTowards(s, s2, e1, P), P, P2, X1b, P1, -1, -1, -1, -1, -1);
    b.quadAs(!walksTowards(s, s1, e3, P), P, P1, X3b, P3, -1, -1, -1, -1, -1);
    b.quadAs(!walksTowards(s, s3, e2, P), P, P3, X2b, P2, -1, -1, -1, -1, -1);
    for (int e : {e1, e2, e3}) negate(s, e);
    return 1;
}

}  // namespace orvex
