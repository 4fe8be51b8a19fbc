// Partition of every Voronoi cell into wedges of quads around its site's
// circle: the edges classified (overlapping circles, their triple points,
// third circles), their segment counts chosen, the mesh built.
#include "meshing/quad/QuadPartition.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "meshing/quad/QuadGeometry.h"
#include "meshing/quad/QuadGrid.h"
#include "meshing/quad/QuadMeshBuilder.h"
#include "meshing/quad/QuadOverlaps.h"
#include "meshing/quad/QuadVoronoiCells.h"

namespace orvex {

namespace {

bool inCircle(const QuadSite& s, Pt p) { return distance({s.x, s.y}, p) <= s.radius; }

// The wedge of quads of one site over one cell edge (from, to), k segments.
void wedge(MeshBuilder& b, int site, Pt from, Pt to, int k, int inner, int outer, float c) {
    const QuadSite& s = b.pipeline().sites[size_t(site)];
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

}  // namespace

MeshOutput* PartitionQuadCells(QuadPipeline& s, int innerRadius, int outerRadius, float ratio,
                               float angle) {
    if (innerRadius < 1) innerRadius = 1;
    if (outerRadius < 1) outerRadius = 1;
    if (s.steps < kVoronoiCellsBuilt) {
        std::printf("\nPrevious Step is not done, returning\n");
        return nullptr;
    }
    if (!std::isfinite(ratio) || !std::isfinite(angle)) {
        std::printf("quadPartition refused: ratio %f and angle %f must be finite\n", ratio, angle);
        return nullptr;
    }
    // Each layer is the ratio of the one before: at 0 or 1 the layers collapse,
    // beyond 1 they grow past the circle and fold.
    if (!(ratio > 0.0f && ratio < 1.0f)) {
        std::printf("quadPartition refused: ratio = %f must lie between 0 and 1\n", double(ratio));
        return nullptr;
    }
    std::vector<QuadVoronoiEdge>& v = s.voronoiEdges;
    const int numSites = int(s.sites.size());
    auto siteOk = [numSites](int i) { return i >= 0 && i < numSites; };

    // A refused request leaves the classification of the last partition.
    std::vector<int32_t> keptTypes;
    keptTypes.reserve(v.size());
    for (const QuadVoronoiEdge& e : v) keptTypes.push_back(e.type);
    std::vector<QuadTriplePoint> keptTriples = s.triplePoints;

    // Classification: overlapping circles, their triple points, third circles.
    for (QuadVoronoiEdge& e : v) {
        e.type = kOrdinaryEdge;
        if (!siteOk(e.siteA) || !siteOk(e.siteB) || e.siteA == e.siteB) continue;
        const QuadSite& a = s.sites[size_t(e.siteA)];
        const QuadSite& b = s.sites[size_t(e.siteB)];
        if (distance({a.x, a.y}, {b.x, b.y}) <= a.radius + b.radius - 0.0001f)
            e.type = kOverlapEdge;
    }
    s.triplePoints.clear();
    float sh[2], fe[2], ff[2];
    for (size_t g = 0; g < v.size(); ++g) {
        if (v[g].type != kOverlapEdge) continue;
        const int m = v[g].siteA, u = v[g].siteB;
        for (int f : s.sites[size_t(m)].edges) {
            if (f == int(g) || v[size_t(f)].type != kOverlapEdge || v[g].type != kOverlapEdge)
                continue;
            const int o = v[size_t(f)].siteA == m ? v[size_t(f)].siteB : v[size_t(f)].siteA;
            if (o == m || !siteOk(o)) continue;
            if (!ShareEndpoint(s, int(g), f, sh, fe, ff)) continue;
            for (int a : s.sites[size_t(u)].edges) {
                if (a == int(g) || v[size_t(a)].type != kOverlapEdge) continue;
                // The third edge must separate u and o: at a vertex where
                // four or more cells meet, u's other edges share the point too.
                const QuadVoronoiEdge& third = v[size_t(a)];
                if (!((third.siteA == u && third.siteB == o) ||
                      (third.siteA == o && third.siteB == u)))
                    continue;
                float p[2], q[2];
                if (!ShareEndpoint(s, a, int(g), p, fe, ff) || !ShareEndpoint(s, a, f, q, fe, ff))
                    continue;
                if (std::fabs(p[0] - q[0]) >= 0.00001f || std::fabs(p[1] - q[1]) >= 0.00001f)
                    continue;
                const Pt P = {p[0], p[1]};
                if (inCircle(s.sites[size_t(m)], P) || inCircle(s.sites[size_t(u)], P) ||
                    inCircle(s.sites[size_t(o)], P))
                    continue;
                v[g].type = v[size_t(f)].type = v[size_t(a)].type = kOutsideTripleEdge;
                s.triplePoints.push_back({int(g), a, f, m, u, o});
                break;
            }
        }
    }
    // Third circles: an end is tested against the circles whose boxes hold
    // it, not against every site.
    if (std::any_of(v.begin(), v.end(),
                    [](const QuadVoronoiEdge& e) { return e.type == kOverlapEdge; })) {
        std::vector<CircleGrid::Circle> circles;
        circles.reserve(s.sites.size());
        for (const QuadSite& q : s.sites) circles.push_back({q.x, q.y, q.radius});
        const CircleGrid third(circles);
        for (QuadVoronoiEdge& e : v) {
            if (e.type != kOverlapEdge) continue;
            auto held = [&](Pt p) {
                return third.any(p.x, p.y, [&](int o) {
                    return o != e.siteA && o != e.siteB && inCircle(s.sites[size_t(o)], p);
                });
            };
            if (held({e.x0, e.y0}) || held({e.x1, e.y1})) e.type = kThirdCircleEdge;
        }
    }
    // Segment counts: an angle of 0 or less gives the least count, 2. The
    // estimate takes the counts the angle asks for.
    double estimate = 0;
    int capped = 0;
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
        const int32_t kind =
            e.type == kOverlapEdge || e.type == kOutsideTripleEdge || e.type == kThirdCircleEdge
                ? e.type
                : kOrdinaryEdge;
        // The type holds kind + count: a count reaching the next kind's value
        // would make the edge read as that kind.
        if (k > MostSegmentsOf(kind)) {
            k = MostSegmentsOf(kind);
            ++capped;
        }
        e.type = kind + int32_t(k);
    }
    if (!fitsRequestBudget("quadPartition", QuadMeshCost(estimate))) {
        for (size_t i = 0; i < v.size(); ++i) v[i].type = keptTypes[i];
        s.triplePoints = std::move(keptTriples);
        return nullptr;
    }
    if (capped)
        std::printf(
            "quadPartition: the angle %g asks for more segments than %d edges can hold; they "
            "get %d (%d where circles overlap)\n",
            double(angle), capped, MostSegmentsOf(kOrdinaryEdge), MostSegmentsOf(kOverlapEdge));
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
            const long long k = e.type - EdgeKindOf(e.type);
            F += (layers * k - k / 2) * (siteOk(e.siteB) ? 2 : 1);
            V += k - 1;
        }
        for (const QuadSite& q : s.sites)
            for (int e : q.edges) {
                const QuadVoronoiEdge& x = v[size_t(e)];
                V += (layers - 1) * (x.type - EdgeKindOf(x.type));
            }
        long long E = V + F - 1;
        const long long triples = (long long)s.triplePoints.size();
        V += 30 * triples, F += 15 * triples, E += 50 * triples;
        std::printf("Total Number of vertex, edge face = %lld, %lld,%lld\n", V, E, F);
    }

    s.mesh = QuadMesh();
    MeshBuilder b(s);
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
            const int base = EdgeKindOf(code);
            if (base == kThirdCircleEdge && BuildThirdCircleQuads(b, site, g, layers)) continue;
            if (base == kOutsideTripleEdge && BuildOutsideTripleQuads(b, g, layers)) continue;
            if (base == kOverlapEdge && BuildOverlapQuads(b, site, g, from, to, layers)) continue;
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
    s.steps = kPartitioned;
    std::fflush(stdout);
    return DrawMeshEdges(s.mesh);
}

}  // namespace orvex
