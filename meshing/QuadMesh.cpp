// Quadrilateral pipeline after the Voronoi cells: partition of every cell into
// wedges of quads around its site's circle, smoothing, subdivision into four,
// and the mesh files.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "meshing/MeshingSteps.h"
#include "meshing/QuadGrid.h"
#include "meshing/QuadPipeline.h"
#include "numeric/vector_geometry.h"
#include "output/ResultFile.h"

namespace {

// One vertex per point: positions within this distance are the same vertex.
constexpr float kSameVertex = 0.00001f;
constexpr float kNear = 0.0001f;
// Largest mesh a partition or a subdivision may build (faces).
constexpr double kMaxFaces = 1 << 22;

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
    for (QuadVoronoiEdge& e : v) {
        if (e.type != 2000) continue;
        for (int o = 0; o < numSites; ++o) {
            if (o == e.siteA || o == e.siteB) continue;
            if (inCircle(s.sites[size_t(o)], {e.x0, e.y0}) ||
                inCircle(s.sites[size_t(o)], {e.x1, e.y1})) {
                e.type = 3000;
                break;
            }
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
        estimate += double(innerRadius + outerRadius) * double(k) * (siteOk(e.siteB) ? 2 : 1);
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
    }

    s.mesh = QuadMesh();
    MeshBuilder b(s.mesh);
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
            if (e.type < 0) continue;
            // The constructions at overlapping circles are not built: every
            // edge gets the ordinary wedge with its segment count.
            wedge(b, site, from, to, e.type - codeBase(e.type), innerRadius, outerRadius, ratio);
        }
    }
    if (skipped) std::printf("%d collapsed cells left without quads\n", skipped);
    // Quads that are not strictly convex (overlapping circles fold the outer
    // layers) are reported.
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
                Pt n1{0, 0}, n2{0, 0};
                for (int f : v.faces) {
                    for (int e : m.faces[size_t(f)].edge) {
                        const QuadEdge& ed = m.edges[size_t(e)];
                        if (!hasEnd(ed, i) || ed.circle < 0) continue;
                        (found == 0 ? n1 : n2) = Pt{ed.nodeX, ed.nodeY};
                        circle = ed.circle;
                        ++found;
                        break;
                    }
                }
                if (stage == 1) {
                    if (found >= 2 && circle < int(s.sites.size()))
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
