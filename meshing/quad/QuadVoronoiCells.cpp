// Voronoi step of the quadrilateral pipeline: the power-diagram edges cleaned
// (duplicates dropped, clipped to the box, short edges merged), each site's
// cell closed along the box and ordered counter-clockwise.
#include "meshing/quad/QuadVoronoiCells.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "base/ClosestPair.h"
#include "meshing/quad/QuadGeometry.h"
#include "meshing/quad/QuadGrid.h"
#include "numeric/vector_geometry.h"

namespace orvex {

using namespace orvex;

namespace {

bool near(float ax, float ay, float bx, float by) { return distance(ax, ay, bx, by) < kNear; }

// Cuts edge e against one side of the box: 0 left, 1 right, 2 top, 3 bottom.
void ClipEdgeToBox(const QuadPipeline& s, QuadVoronoiEdge& e, int side) {
    float a[2], b[2];
    switch (side) {
        case 0: a[0] = s.boxMinX, a[1] = s.boxMinY, b[0] = s.boxMinX, b[1] = s.boxMaxY; break;
        case 1: a[0] = s.boxMaxX, a[1] = s.boxMinY, b[0] = s.boxMaxX, b[1] = s.boxMaxY; break;
        case 2: a[0] = s.boxMinX, a[1] = s.boxMaxY, b[0] = s.boxMaxX, b[1] = s.boxMaxY; break;
        default: a[0] = s.boxMinX, a[1] = s.boxMinY, b[0] = s.boxMaxX, b[1] = s.boxMinY; break;
    }
    const float p[2] = {e.x0, e.y0}, q[2] = {e.x1, e.y1};
    float t, u, x[2];
    if (!SegmentIntersection2D(a, b, p, q, &t, &u, x)) return;
    if (t < 0 || t > 1 || u < 0 || u > 1) return;
    bool first;
    switch (side) {
        case 0: first = e.x0 < s.boxMinX; break;
        case 1: first = e.x0 > s.boxMaxX; break;
        case 2: first = e.y0 > s.boxMaxY; break;
        default: first = e.y0 < s.boxMinY; break;
    }
    if (first) {
        e.x0 = x[0];
        e.y0 = x[1];
    } else {
        e.x1 = x[0];
        e.y1 = x[1];
    }
}

void AddBoxEdge(QuadPipeline& s, int site, float px, float py, float qx, float qy) {
    QuadVoronoiEdge e;
    e.x0 = px;
    e.y0 = py;
    e.x1 = qx;
    e.y1 = qy;
    e.siteA = site;
    e.siteB = -1;
    s.voronoiEdges.push_back(e);
    QuadSite& q = s.sites[size_t(site)];
    q.edges.push_back(int32_t(s.voronoiEdges.size() - 1));
    q.edgeCount = int32_t(q.edges.size());
}

int NextCellEdge(const QuadPipeline& s, int site, int current, int previous) {
    float sh[2], fe[2], ff[2];
    for (int e : s.sites[size_t(site)].edges)
        if (e != current && e != previous && ShareEndpoint(s, current, e, sh, fe, ff)) return e;
    return -1;
}

int CloseCellGap(QuadPipeline& s, int site, int current, int previous) {
    const QuadVoronoiEdge& c = s.voronoiEdges[size_t(current)];
    float sh[2], fe[2], ff[2];
    float F[2], O[2];
    if (current != previous && ShareEndpoint(s, current, previous, sh, fe, ff)) {
        F[0] = fe[0], F[1] = fe[1], O[0] = sh[0], O[1] = sh[1];
    } else {
        F[0] = c.x0, F[1] = c.y0, O[0] = c.x1, O[1] = c.y1;
    }
    std::vector<std::array<float, 2>> pts;
    auto gather = [&pts](float x, float y) {
        for (const auto& p : pts)
            if (std::fabs(p[0] - x) < kNear && std::fabs(p[1] - y) < kNear) return;
        pts.push_back({x, y});
    };
    for (int e : s.sites[size_t(site)].edges) {
        gather(s.voronoiEdges[size_t(e)].x0, s.voronoiEdges[size_t(e)].y0);
        gather(s.voronoiEdges[size_t(e)].x1, s.voronoiEdges[size_t(e)].y1);
    }
    auto same = [](const std::array<float, 2>& p, const float* q) {
        return std::fabs(p[0] - q[0]) < kNear && std::fabs(p[1] - q[1]) < kNear;
    };
    float best = 1000000.0f;
    int pick = -1;
    for (size_t i = 0; i < pts.size(); ++i) {
        if (same(pts[i], O) || same(pts[i], F)) continue;
        const float d = distance(pts[i][0], pts[i][1], F[0], F[1]);
        if (d < best) {
            best = d;
            pick = int(i);
        }
    }
    if (pick < 0) {
        std::printf("REAL REAL REAL problem in looping the voronoi cell %d...RIP\n", site);
        return s.sites[size_t(site)].edges.front();
    }
    AddBoxEdge(s, site, F[0], F[1], pts[size_t(pick)][0], pts[size_t(pick)][1]);
    return int(s.voronoiEdges.size() - 1);
}

// Walks the cell to close its gaps. Each gap closed adds an edge, so the walk
// is bounded: a cell that keeps opening gaps is reported and left.
void CloseCell(QuadPipeline& s, int site) {
    QuadSite& q = s.sites[size_t(site)];
    // Fewer than three edges: a cell that merging collapsed (or none at all);
    // nothing to close, the ordering reports it.
    if (q.edges.size() < 3) return;
    int current = q.edges.front(), previous = current;
    const size_t limit = 2 * q.edges.size() + 8;
    for (size_t i = 0; i < q.edges.size(); ++i) {
        if (q.edges.size() > limit) {
            std::printf("Voronoi cell %d could not be closed\n", site);
            return;
        }
        int next = NextCellEdge(s, site, current, previous);
        if (next < 0) next = CloseCellGap(s, site, current, previous);
        previous = current;
        current = next;
    }
}

// Orders a cell counter-clockwise; positions that no edge continues get the
// remaining edges in list order, with a line.
void OrderCellEdges(QuadPipeline& s, int site) {
    QuadSite& q = s.sites[size_t(site)];
    const int count = int(q.edges.size());
    q.edgeCount = count;
    q.sides.assign(size_t(count), 1);
    if (count < 3 || count > 100)
        std::printf("valence < 3 or > 100 at center %d, val = %d\n", site, count);
    if (count == 0) return;
    std::vector<int32_t> order(1, q.edges[0]);
    std::vector<char> placed(size_t(count), 0);
    placed[0] = 1;
    const QuadVoronoiEdge& f = s.voronoiEdges[size_t(q.edges[0])];
    const float a[3] = {f.x1 - f.x0, f.y1 - f.y0, 0}, b[3] = {q.x - f.x0, q.y - f.y0, 0};
    float z[3];
    Cross3(a, b, z);
    float wx, wy;
    if (z[2] >= 0) {
        q.sides[0] = 1;
        wx = f.x1, wy = f.y1;
    } else {
        q.sides[0] = -1;
        wx = f.x0, wy = f.y0;
    }
    bool broken = false;
    for (int k = 1; k < count; ++k) {
        int found = -1;
        for (int j = 1; j < count && found < 0; ++j) {
            if (placed[size_t(j)]) continue;
            const QuadVoronoiEdge& e = s.voronoiEdges[size_t(q.edges[size_t(j)])];
            if (near(e.x0, e.y0, wx, wy)) {
                found = j;
                q.sides[size_t(k)] = 1;
                wx = e.x1, wy = e.y1;
            } else if (near(e.x1, e.y1, wx, wy)) {
                found = j;
                q.sides[size_t(k)] = -1;
                wx = e.x0, wy = e.y0;
            }
        }
        if (found < 0) {
            broken = true;
            break;
        }
        placed[size_t(found)] = 1;
        order.push_back(q.edges[size_t(found)]);
    }
    if (broken) {
        std::printf("Voronoi cell %d is not closed: %d of %d edges ordered\n", site,
                    int(order.size()), count);
        for (int j = 1; j < count; ++j)
            if (!placed[size_t(j)]) {
                q.sides[order.size()] = 1;
                order.push_back(q.edges[size_t(j)]);
            }
    }
    q.edges = order;
    // The first edge's direction was chosen by the side the site lies on; a
    // heavy neighbour can push a site out of its own cell, and the walk then
    // runs clockwise. The loop's own area decides: reverse it when negative.
    double area = 0;
    for (int k = 0; k < count; ++k) {
        const QuadVoronoiEdge& e = s.voronoiEdges[size_t(q.edges[size_t(k)])];
        const bool fwd = q.sides[size_t(k)] > 0;
        const double sx = fwd ? e.x0 : e.x1, sy = fwd ? e.y0 : e.y1;
        const double ex = fwd ? e.x1 : e.x0, ey = fwd ? e.y1 : e.y0;
        area += sx * ey - ex * sy;
    }
    if (area < 0 && !broken) {
        std::reverse(q.edges.begin() + 1, q.edges.end());
        std::reverse(q.sides.begin() + 1, q.sides.end());
        for (int32_t& side : q.sides) side = -side;
    }
}

}  // namespace

float MergeLengthBound(const QuadPipeline& s) {
    if (s.sites.size() < 2) return HUGE_VALF;
    std::vector<std::array<double, 2>> p;
    p.reserve(s.sites.size());
    for (const QuadSite& q : s.sites) p.push_back({double(q.x), double(q.y)});
    double bound = 0.25 * SmallestPointSpacing(std::move(p));
    const int n = int(s.sites.size());
    for (const QuadVoronoiEdge& e : s.storedEdges) {
        if (e.siteA < 0 || e.siteB < 0 || e.siteA >= n || e.siteB >= n || e.siteA == e.siteB)
            continue;
        const QuadSite& a = s.sites[size_t(e.siteA)];
        const QuadSite& b = s.sites[size_t(e.siteB)];
        const double d = std::hypot(double(a.x) - b.x, double(a.y) - b.y);
        const double ra = a.radius, rb = b.radius;
        // Overlapping circles (as the partition counts them) meet on the line.
        if (!(d > ra + rb - double(kNear))) continue;
        // Gaps of each circle to their radical line, a and d - a from the centres.
        const double along = (d * d + ra * ra - rb * rb) / (2 * d);
        bound = std::min(bound, std::min(along - ra, d - along - rb));
    }
    return float(std::max(bound, 0.0));
}

int ShareEndpoint(const QuadPipeline& s, int e, int f, float shared[2], float farE[2],
                  float farF[2]) {
    if (e == f) return 0;
    const QuadVoronoiEdge& a = s.voronoiEdges[size_t(e)];
    const QuadVoronoiEdge& b = s.voronoiEdges[size_t(f)];
    const float ae[2][2] = {{a.x0, a.y0}, {a.x1, a.y1}};
    const float be[2][2] = {{b.x0, b.y0}, {b.x1, b.y1}};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            if (near(ae[i][0], ae[i][1], be[j][0], be[j][1])) {
                shared[0] = ae[i][0], shared[1] = ae[i][1];
                farE[0] = ae[1 - i][0], farE[1] = ae[1 - i][1];
                farF[0] = be[1 - j][0], farF[1] = be[1 - j][1];
                return 1;
            }
    return 0;
}

std::vector<char> MergeShortEdges(const QuadPipeline& s, std::vector<QuadVoronoiEdge>& v,
                                  float shortest) {
    std::vector<char> removed(v.size(), 0);
    // End point 2i + j is end j of edge i, kept in the grid where it lies now.
    // Cells twice the tolerance wide: a point within it of another lies in one
    // of the 3 x 3 cells around it whatever the rounding.
    PointGrid ends(2 * kNear);
    auto point = [&v](int id) -> std::pair<float&, float&> {
        QuadVoronoiEdge& e = v[size_t(id / 2)];
        return id % 2 ? std::pair<float&, float&>(e.x1, e.y1)
                      : std::pair<float&, float&>(e.x0, e.y0);
    };
    for (size_t i = 0; i < v.size(); ++i) {
        ends.add(v[i].x0, v[i].y0, int(2 * i));
        ends.add(v[i].x1, v[i].y1, int(2 * i + 1));
    }
    std::vector<int> hits;
    for (size_t i = 0; i < v.size(); ++i) {
        const QuadVoronoiEdge& e = v[i];
        if (distance(e.x0, e.y0, e.x1, e.y1) >= shortest) continue;
        removed[i] = 1;
        float tx = (e.x0 + e.x1) / 2, ty = (e.y0 + e.y1) / 2;
        if (onBox(s, e.x0, e.y0, kOnSide)) tx = e.x0, ty = e.y0;
        if (onBox(s, e.x1, e.y1, kOnSide)) tx = e.x1, ty = e.y1;
        const float ax = e.x0, ay = e.y0, bx = e.x1, by = e.y1;
        hits.clear();
        ends.forNear(ax, ay, [&hits](int id) { hits.push_back(id); });
        ends.forNear(bx, by, [&hits](int id) { hits.push_back(id); });
        std::sort(hits.begin(), hits.end());
        hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
        for (int id : hits) {
            auto p = point(id);
            if (!near(p.first, p.second, ax, ay) && !near(p.first, p.second, bx, by)) continue;
            ends.remove(p.first, p.second, id);
            p.first = tx;
            p.second = ty;
            ends.add(tx, ty, id);
        }
    }
    return removed;
}

MeshOutput* BuildQuadVoronoiCells(QuadPipeline& s, float mergeLength, float scalarRadius) {
    // A length that is negative or no number cannot say what to merge.
    if (!(mergeLength >= 0) || !std::isfinite(mergeLength)) {
        std::printf(
            "quadVoronoi refused: the merge length %f must be a finite length of at "
            "least 0\n",
            double(mergeLength));
        return nullptr;
    }
    if (scalarRadius < 0) scalarRadius = 1.0f;
    // Radii scaled beyond the floats (or by a non-number) would give every
    // later step non-finite points: refused before anything changes.
    bool finite = std::isfinite(scalarRadius);
    for (const QuadSite& q : s.sites) finite = finite && std::isfinite(q.radius * scalarRadius);
    if (!finite) {
        std::printf("quadVoronoi refused: the radius factor %f makes a radius non-finite\n",
                    scalarRadius);
        return nullptr;
    }
    for (QuadSite& q : s.sites) q.radius *= scalarRadius;

    // Duplicates: the same edge from the triangles on both of its sides.
    std::vector<QuadVoronoiEdge>& v = s.voronoiEdges;
    v.clear();
    PointGrid firstEnds(kNear);
    for (const QuadVoronoiEdge& e : s.storedEdges) {
        bool dup = false;
        auto test = [&](int id) {
            const QuadVoronoiEdge& t = v[size_t(id)];
            if (distance(e.x0, e.y0, t.x0, t.y0) + distance(e.x1, e.y1, t.x1, t.y1) < kNear ||
                distance(e.x0, e.y0, t.x1, t.y1) + distance(e.x1, e.y1, t.x0, t.y0) < kNear)
                dup = true;
        };
        firstEnds.forNear(e.x0, e.y0, test);
        if (!dup) firstEnds.forNear(e.x1, e.y1, test);
        if (dup) continue;
        firstEnds.add(e.x0, e.y0, int(v.size()));
        v.push_back(e);
    }
    std::printf("number of eges remove dupicate= %d\n", int(v.size()));

    for (QuadVoronoiEdge& e : v)
        for (int side = 0; side < 4; ++side) ClipEdgeToBox(s, e, side);

    // Merging short edges: their ends and every end point that met them move to
    // one point (a box point when the short edge touches the box).
    // An edge shorter than the tolerance that identifies two points cannot be
    // walked (its ends are one point), so it is always merged.
    // Merging edges about as long as the cells are wide would merge vertices
    // of different cells and fold or overlap the mesh built on them.
    float shortest = std::max(mergeLength, kNear);
    if (shortest > kNear) {
        const float bound = std::max(MergeLengthBound(s), kNear);
        if (shortest > bound) {
            std::printf(
                "quadVoronoi: the merge length %f would merge vertices of different "
                "cells or move edges into circles; %g, the longest these particles "
                "allow, is used\n",
                double(mergeLength), double(bound));
            shortest = bound;
        }
    }
    const std::vector<char> removed = MergeShortEdges(s, v, shortest);
    size_t kept = 0;
    for (size_t i = 0; i < v.size(); ++i)
        if (!removed[i]) v[kept++] = v[i];
    v.resize(kept);
    std::printf("number of eges after merge = %d\n", int(v.size()));
    s.steps = kVoronoiCellsBuilt;

    // Cell lists; an edge without a matched site belongs to no cell.
    const int numSites = int(s.sites.size());
    for (QuadSite& q : s.sites) {
        q.edges.clear();
        q.sides.clear();
        q.edgeCount = 0;
    }
    for (size_t i = 0; i < v.size(); ++i) {
        for (int site : {v[i].siteA, v[i].siteB})
            if (site >= 0 && site < numSites) s.sites[size_t(site)].edges.push_back(int32_t(i));
    }
    for (QuadSite& q : s.sites) q.edgeCount = int32_t(q.edges.size());

    if (numSites > 0) {
        const float cornersX[4] = {s.boxMinX, s.boxMaxX, s.boxMinX, s.boxMaxX};
        const float cornersY[4] = {s.boxMinY, s.boxMinY, s.boxMaxY, s.boxMaxY};
        int corner[4];
        for (int c = 0; c < 4; ++c) {
            float best = 1000.0f;
            corner[c] = 0;
            for (int i = 0; i < numSites; ++i) {
                const float d =
                    distance(cornersX[c], cornersY[c], s.sites[size_t(i)].x, s.sites[size_t(i)].y);
                if (d < best) {
                    best = d;
                    corner[c] = i;
                }
            }
        }
        std::printf("Corner index = %d, %d, %d, %d\n", corner[0], corner[1], corner[2], corner[3]);

        for (int i = 0; i < numSites; ++i) {
            QuadSite& q = s.sites[size_t(i)];
            int found = 0;
            float b0[2] = {0, 0}, b1[2] = {0, 0};
            for (int e : q.edges) {
                const QuadVoronoiEdge& ed = v[size_t(e)];
                const float ends[2][2] = {{ed.x0, ed.y0}, {ed.x1, ed.y1}};
                for (const auto& p : ends) {
                    if (!onBox(s, p[0], p[1], kNear)) continue;
                    float* dst = found == 0 ? b0 : b1;
                    dst[0] = p[0], dst[1] = p[1];
                    ++found;
                }
            }
            if (found != 2) continue;
            auto piece = [&](float px, float py, float qx, float qy) {
                AddBoxEdge(s, i, px, py, qx, qy);
            };
            if (std::fabs(b0[0] - b1[0]) >= kNear && std::fabs(b0[1] - b1[1]) >= kNear) {
                const float cx[4] = {s.boxMinX, s.boxMinX, s.boxMaxX, s.boxMaxX};
                const float cy[4] = {s.boxMinY, s.boxMaxY, s.boxMaxY, s.boxMinY};
                int match = -1;
                for (int c = 0; c < 4; ++c) {
                    const bool b0v = std::fabs(b0[0] - cx[c]) < kNear,
                               b0h = std::fabs(b0[1] - cy[c]) < kNear;
                    const bool b1v = std::fabs(b1[0] - cx[c]) < kNear,
                               b1h = std::fabs(b1[1] - cy[c]) < kNear;
                    if ((b0v && b1h) || (b1v && b0h)) match = c;
                }
                if (match >= 0) {
                    piece(b0[0], b0[1], cx[match], cy[match]);
                    piece(b1[0], b1[1], cx[match], cy[match]);
                } else {
                    const float* L[4] = {nullptr, nullptr, nullptr, nullptr};
                    float Lp[4][2];
                    for (int c = 0; c < 4; ++c) {
                        Lp[c][0] = cornersX[c], Lp[c][1] = cornersY[c];
                        L[c] = Lp[c];
                    }
                    const bool yTop = std::fabs(b1[1] - s.boxMaxY) < kNear;
                    const bool xRight = std::fabs(b1[0] - s.boxMaxX) < kNear;
                    auto span = [&](int l, int m, bool flip) {
                        piece(L[l][0], L[l][1], L[m][0], L[m][1]);
                        if (!flip) {
                            piece(b0[0], b0[1], L[m][0], L[m][1]);
                            piece(b1[0], b1[1], L[l][0], L[l][1]);
                        } else {
                            piece(b1[0], b1[1], L[m][0], L[m][1]);
                            piece(b0[0], b0[1], L[l][0], L[l][1]);
                        }
                    };
                    if (corner[0] == i && corner[2] == i) span(0, 2, yTop);
                    if (corner[1] == i && corner[3] == i) span(1, 3, yTop);
                    if (corner[2] == i && corner[3] == i) span(2, 3, xRight);
                    if (corner[0] == i && corner[1] == i) span(0, 1, xRight);
                }
            } else if (distance(b0[0], b0[1], b1[0], b1[1]) > kNear) {
                piece(b0[0], b0[1], b1[0], b1[1]);
            }
        }
    }

    for (int i = 0; i < numSites; ++i) CloseCell(s, i);
    for (int i = 0; i < numSites; ++i) OrderCellEdges(s, i);

    MeshOutput* m = newMeshOutput();
    m->initLines(int(v.size()));
    m->initVertices(2 * int(v.size()));
    for (const QuadVoronoiEdge& e : v) {
        const float p[3] = {e.x0, e.y0, 0}, q[3] = {e.x1, e.y1, 0};
        m->addLineByPoints(p, q);
    }
    std::fflush(stdout);
    return m;
}

}  // namespace orvex
