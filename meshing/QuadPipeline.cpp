// Quadrilateral pipeline: particle loading and the Voronoi cells.
#include "meshing/QuadPipeline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>

#include "meshing/MeshingSteps.h"
#include "meshing/QuadGrid.h"
#include "meshing/QuadTriangulator.h"
#include "numeric/vector_geometry.h"
#include "output/GeometryOutput.h"

using namespace orvex;

namespace {

// One pipeline state is shared by the functions here. Its steps field records progress: 1 once
// sites are loaded, 2 once diagram edges are stored, 3 once quad_voronoi has merged and compacted
// the edges.
QuadPipelineState g_state;

// Close enough to be one point (normalised frame).
constexpr float kNear = 0.0001f;
// On a box side, and site matching.
constexpr float kOnSide = 0.00001f;

void refuseLoad(const char* why) {
    std::printf("quadLoadPts refused: %s\n", why);
    std::fflush(stdout);
}

float dist(float ax, float ay, float bx, float by) {
    const float a[2] = {ax, ay}, b[2] = {bx, by};
    return PointDistance(a, b);
}

}  // namespace

QuadPipelineState& quadState() { return g_state; }

// Takes n triples of x, y and radius. The checks run before the first write to the state, and a
// successful load goes straight on to compute and store the power-diagram edges, so it finishes
// with steps at 2.
void QuadLoadPoints(int n, float* points) {
    QuadPipelineState& s = g_state;
    // Refusals leave the previous load as it was.
    char why[128];
    if (n < 0) {
        std::snprintf(why, sizeof why, "numPoints = %d is negative", n);
        refuseLoad(why);
        return;
    }
    // A null pointer with n equal to zero passes here and is refused by the count check further
    // down.
    if (n > 0 && !points) {
        refuseLoad("no particle values");
        return;
    }
    // This scan must come before the bounds are taken: std::min and std::max would skip over a NaN
    // here, so a bad particle would leave no trace in the box.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < 3; ++j)
            if (!std::isfinite(points[3 * size_t(i) + size_t(j)])) {
                std::snprintf(why, sizeof why, "particle %d has a non-finite %s", i,
                              j < 2 ? "coordinate" : "radius");
                refuseLoad(why);
                return;
            }
    if (n < 3) {
        std::snprintf(why, sizeof why, "%d particles; at least three are needed", n);
        refuseLoad(why);
        return;
    }
    double minX = 100000, minY = 100000, maxX = -100000, maxY = -100000;
    for (int i = 0; i < n; ++i) {
        const double x = points[3 * size_t(i)], y = points[3 * size_t(i) + 1];
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
    // One flat direction is accepted, since the other extent can still set the scale. Both being
    // flat would leave nothing to divide by.
    if (!(maxX > minX) && !(maxY > minY)) {
        refuseLoad("all particles lie at one point");
        return;
    }
    // The longer extent is mapped onto 6 units and the shape is kept. Extents of 12 by 3 give
    // min(0.5, 2) = 0.5, so the centres span 6 by 1.5. HUGE_VAL stands in for a flat width so that
    // the height alone decides.
    double scale = maxX > minX ? 6.0 / (maxX - minX) : HUGE_VAL;
    if (maxY > minY) scale = std::min(scale, 6.0 / (maxY - minY));
    // The test is made on the float value because that is what the state keeps: a tiny extent can
    // overflow it to infinity and a huge one can round it to zero.
    if (!std::isfinite(float(scale)) || float(scale) == 0.0f) {
        refuseLoad("the particles' extent cannot be normalised");
        return;
    }

    // An output object of its own, left empty, brackets the load.
    BeginGeometryObject();
    // Clearing before resizing gives freshly constructed sites, so edge lists from an earlier load
    // do not survive into this one.
    s.sites.clear();
    s.sites.resize(size_t(n));
    std::printf("numberpo = %d\n", n);
    const double cx = (minX + maxX) / 2, cy = (minY + maxY) / 2;
    double margin = 0;
    for (int i = 0; i < n; ++i) {
        QuadSite& q = s.sites[size_t(i)];
        // The centre is subtracted in double and the result narrowed afterwards, which keeps the
        // digits of a small cluster lying far from the origin.
        q.x = float(scale * (double(points[3 * size_t(i)]) - cx));
        q.y = float(scale * (double(points[3 * size_t(i) + 1]) - cy));
        q.radius = float(scale * double(points[3 * size_t(i) + 2]));
        margin = std::max(margin, double(q.radius));
    }
    // The box reaches past the outermost centres by one and a half times the largest scaled
    // radius: a largest radius of 0.2 gives a margin of 0.3. Starting from zero keeps negative
    // radii from shrinking the box.
    margin *= 1.5;
    s.centreX = float(cx);
    s.centreY = float(cy);
    s.scale = float(scale);
    s.margin = float(margin);
    s.boxMaxX = float(scale * (maxX - cx) + margin);
    s.boxMinX = float(scale * (minX - cx) - margin);
    s.boxMaxY = float(scale * (maxY - cy) + margin);
    s.boxMinY = float(scale * (minY - cy) - margin);
    s.storedEdges.clear();
    EndGeometryObject();
    // Must be set before StorePowerDiagramEdges is called below, because that function turns back
    // while steps is zero.
    s.steps = 1;

    std::vector<float> list;
    {
        DelaunayFacade facade;
        // The triangulator gets the raw particle values, so its edges come back in input
        // coordinates and are normalised later with the centre and scale stored above.
        facade.setPoints(n, points);
        list = facade.getEdges();
    }
    if (list.empty()) {
        // Collinear particles have no triangle: a diagram without edges.
        std::printf("The particles have no triangle: no power-diagram edges\n");
        // A lone zero is a valid list that declares no edges.
        list.push_back(0.0f);
    }
    StorePowerDiagramEdges(list);
    std::fflush(stdout);
}

// The list holds a count, then eight floats per edge: the two end points, then the positions of
// the two sites it separates, in input coordinates. Each accepted call replaces the stored edges.
void StorePowerDiagramEdges(const std::vector<float>& list) {
    QuadPipelineState& s = g_state;
    if (s.steps == 0) {
        std::printf("The file of center points is not loaded, steps = %d\n", s.steps);
        return;
    }
    BeginGeometryObject();
    const long long declared = list.empty() ? 0 : (long long)list[0];
    // The declared count is capped by the complete records present and never goes below zero. A
    // list of 17 floats holds (17 - 1) / 8 = 2 edges, so a declared 5 becomes 2.
    const long long count = std::max(0LL, std::min(declared, (long long)(list.size() - 1) / 8));
    s.storedEdges.clear();
    s.storedEdges.reserve(size_t(count));
    std::printf("numberedges = %lld\n", count);

    PointGrid sites(kOnSide);
    for (size_t i = 0; i < s.sites.size(); ++i) sites.add(s.sites[i].x, s.sites[i].y, int(i));
    // Returns the lowest index among the sites within the tolerance, so coincident particles
    // resolve the same way whatever order the grid visits them in, or -1 when no site is there.
    auto matchSite = [&](float px, float py) {
        int best = -1;
        sites.forNear(px, py, [&](int id) {
            if ((best < 0 || id < best) &&
                dist(s.sites[size_t(id)].x, s.sites[size_t(id)].y, px, py) < kOnSide)
                best = id;
        });
        return best;
    };
    // These use the rounded centre and scale from the state, whereas the sites were placed with
    // the double values. The results can differ in the last digits, which is why sites are matched
    // by distance and not by equality.
    auto nx = [&](float x) { return float(double(s.scale) * (double(x) - double(s.centreX))); };
    auto ny = [&](float y) { return float(double(s.scale) * (double(y) - double(s.centreY))); };

    // Messages about dropped edges are collected and written in one go after the loop, between the
    // count read and the count kept.
    std::string dropped;
    char line[64];
    for (long long i = 0; i < count; ++i) {
        const float* r = &list[1 + 8 * size_t(i)];
        QuadVoronoiEdge e;
        e.x0 = nx(r[0]);
        e.y0 = ny(r[1]);
        e.x1 = nx(r[2]);
        e.y1 = ny(r[3]);
        if (!std::isfinite(e.x0) || !std::isfinite(e.y0) || !std::isfinite(e.x1) ||
            !std::isfinite(e.y1)) {
            std::snprintf(line, sizeof line, "Edge %lld is out \n", i);
            dropped += line;
            continue;
        }
        e.siteA = matchSite(nx(r[4]), ny(r[5]));
        e.siteB = matchSite(nx(r[6]), ny(r[7]));
        // An edge is dropped when both ends lie on or beyond the same side. With the right side at
        // 3.3, ends at x = 3.4 and 5 are dropped, while 3 and 5 are kept and cut later by
        // clip_edge_to_box.
        const bool out =
            (e.x0 <= s.boxMinX && e.x1 <= s.boxMinX) || (e.x0 >= s.boxMaxX && e.x1 >= s.boxMaxX) ||
            (e.y0 <= s.boxMinY && e.y1 <= s.boxMinY) || (e.y0 >= s.boxMaxY && e.y1 >= s.boxMaxY);
        if (out) {
            std::snprintf(line, sizeof line, "Edge %lld is out \n", i);
            dropped += line;
            continue;
        }
        s.storedEdges.push_back(e);
    }
    std::fwrite(dropped.data(), 1, dropped.size(), stdout);
    std::printf("numberedges = %d\n", int(s.storedEdges.size()));
    EndGeometryObject();
    s.steps = 2;
}

// ---- Voronoi cells -------------------------------------------------------------

namespace {

std::vector<QuadVoronoiEdge>& vedges() { return g_state.voronoiEdges; }

bool near(float ax, float ay, float bx, float by) { return dist(ax, ay, bx, by) < kNear; }

// Cuts edge e against one side of the box: 0 left, 1 right, 2 top, 3 bottom.
void clip_edge_to_box(QuadVoronoiEdge& e, int side) {
    const QuadPipelineState& s = g_state;
    float a[2], b[2];
    switch (side) {
        case 0: a[0] = s.boxMinX, a[1] = s.boxMinY, b[0] = s.boxMinX, b[1] = s.boxMaxY; break;
        case 1: a[0] = s.boxMaxX, a[1] = s.boxMinY, b[0] = s.boxMaxX, b[1] = s.boxMaxY; break;
        case 2: a[0] = s.boxMinX, a[1] = s.boxMaxY, b[0] = s.boxMaxX, b[1] = s.boxMaxY; break;
        default: a[0] = s.boxMinX, a[1] = s.boxMinY, b[0] = s.boxMaxX, b[1] = s.boxMinY; break;
    }
    const float p[2] = {e.x0, e.y0}, q[2] = {e.x1, e.y1};
    float t, u, x[2];
    // When no intersection is reported, the edge stays as it is. The next test also demands that
    // the crossing lies within both the box side and the edge, not on their extensions.
    if (!SegmentIntersection2D(a, b, p, q, &t, &u, x)) return;
    if (t < 0 || t > 1 || u < 0 || u > 1) return;
    // The end that lies outside moves to the crossing. With the right side at x = 3.3, an edge
    // from (3, 0) to (5, 0) has its first end inside, so the second becomes (3.3, 0).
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

// Measures the distance to the four lines that carry the box sides, without checking where along a
// side the point lies. The caller picks the tolerance: tight when merging, wider when closing
// cells.
bool onBox(float x, float y, float tol) {
    const QuadPipelineState& s = g_state;
    return std::fabs(x - s.boxMaxX) < tol || std::fabs(x - s.boxMinX) < tol ||
           std::fabs(y - s.boxMaxY) < tol || std::fabs(y - s.boxMinY) < tol;
}

// Appends an edge that belongs to one site, with -1 for the missing neighbour, and files it in
// that site's list. The append may reallocate the edge vector, so references to edges must not be
// used after this call.
void add_box_edges(int site, float px, float py, float qx, float qy) {
    QuadVoronoiEdge e;
    e.x0 = px;
    e.y0 = py;
    e.x1 = qx;
    e.y1 = qy;
    e.siteA = site;
    e.siteB = -1;
    vedges().push_back(e);
    QuadSite& q = g_state.sites[size_t(site)];
    q.edges.push_back(int32_t(vedges().size() - 1));
    q.edgeCount = int32_t(q.edges.size());
}

// Returns the first edge in list order that touches the current one, or -1 at a gap. Leaving out
// the previous edge stops the walk from turning back where it came from.
int find_next_cell_edge(int site, int current, int previous) {
    float sh[2], fe[2], ff[2];
    for (int e : g_state.sites[size_t(site)].edges)
        if (e != current && e != previous && share_endpoint(current, e, sh, fe, ff)) return e;
    return -1;
}

// Closes a gap by joining the loose end of the current edge to the nearest other corner of the
// cell. If the current edge runs (0,0)-(1,0) and the previous one meets it at (0,0), the loose end
// is (1,0). With (1,0.5) and (3,2) as candidates, the new edge is (1,0)-(1,0.5).
int loop_voronoi_cell_fallback(int site, int current, int previous) {
    const QuadVoronoiEdge& c = vedges()[size_t(current)];
    float sh[2], fe[2], ff[2];
    float F[2], O[2];
    if (current != previous && share_endpoint(current, previous, sh, fe, ff)) {
        F[0] = fe[0], F[1] = fe[1], O[0] = sh[0], O[1] = sh[1];
    } else {
        // At the start of a walk there is no previous edge to tell which end is loose, so the
        // first end is taken.
        F[0] = c.x0, F[1] = c.y0, O[0] = c.x1, O[1] = c.y1;
    }
    std::vector<std::array<float, 2>> pts;
    // Corners shared by several edges are gathered once, using a per-axis tolerance.
    auto gather = [&pts](float x, float y) {
        for (const auto& p : pts)
            if (std::fabs(p[0] - x) < kNear && std::fabs(p[1] - y) < kNear) return;
        pts.push_back({x, y});
    };
    for (int e : g_state.sites[size_t(site)].edges) {
        gather(vedges()[size_t(e)].x0, vedges()[size_t(e)].y0);
        gather(vedges()[size_t(e)].x1, vedges()[size_t(e)].y1);
    }
    auto same = [](const std::array<float, 2>& p, const float* q) {
        return std::fabs(p[0] - q[0]) < kNear && std::fabs(p[1] - q[1]) < kNear;
    };
    float best = 1000000.0f;
    int pick = -1;
    for (size_t i = 0; i < pts.size(); ++i) {
        // Both ends of the current edge are ruled out: joining to one would give an edge without
        // length, to the other a copy of the edge itself.
        if (same(pts[i], O) || same(pts[i], F)) continue;
        const float d = dist(pts[i][0], pts[i][1], F[0], F[1]);
        if (d < best) {
            best = d;
            pick = int(i);
        }
    }
    if (pick < 0) {
        std::printf("REAL REAL REAL problem in looping the voronoi cell %d...RIP\n", site);
        // With no corner left to join, the walk resumes from the cell's first edge and nothing is
        // added.
        return g_state.sites[size_t(site)].edges.front();
    }
    add_box_edges(site, F[0], F[1], pts[size_t(pick)][0], pts[size_t(pick)][1]);
    return int(vedges().size() - 1);
}

// Walks the cell to close its gaps. Each gap closed adds an edge, so the walk
// is bounded: a cell that keeps opening gaps is reported and left.
void order_voronoi_cell(int site) {
    QuadSite& q = g_state.sites[size_t(site)];
    // Fewer than three edges: a cell that merging collapsed (or none at all);
    // nothing to close, the ordering reports it.
    if (q.edges.size() < 3) return;
    // Equal values mark the start of the walk, which loop_voronoi_cell_fallback checks for.
    int current = q.edges.front(), previous = current;
    // A cell that starts with 4 edges may grow to 2 * 4 + 8 = 16 before the walk gives up.
    const size_t limit = 2 * q.edges.size() + 8;
    // The list can grow inside the loop, so it is indexed and its size read again on each turn.
    // Iterators would not survive the appends.
    for (size_t i = 0; i < q.edges.size(); ++i) {
        if (q.edges.size() > limit) {
            std::printf("Voronoi cell %d could not be closed\n", site);
            return;
        }
        int next = find_next_cell_edge(site, current, previous);
        if (next < 0) next = loop_voronoi_cell_fallback(site, current, previous);
        previous = current;
        current = next;
    }
}

// Orders a cell counter-clockwise; positions that no edge continues get the
// remaining edges in list order, with a line.
void order_cell_edges(int site) {
    QuadSite& q = g_state.sites[size_t(site)];
    const int count = int(q.edges.size());
    q.edgeCount = count;
    // A side of 1 means the edge is walked from its first end to its second, -1 the other way.
    // Sides run parallel to the reordered edge list.
    q.sides.assign(size_t(count), 1);
    if (count < 3 || count > 100)
        std::printf("valence < 3 or > 100 at center %d, val = %d\n", site, count);
    if (count == 0) return;
    std::vector<int32_t> order(1, q.edges[0]);
    std::vector<char> placed(size_t(count), 0);
    placed[0] = 1;
    const QuadVoronoiEdge& f = vedges()[size_t(q.edges[0])];
    // The cross product tells on which side of the first edge the site lies. For an edge
    // (0,0)-(1,0) and a site at (0.5,1) it is 1, so the site is on the left, the edge keeps its
    // direction and the walk goes on from (1,0).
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
            const QuadVoronoiEdge& e = vedges()[size_t(q.edges[size_t(j)])];
            // Whichever end meets the walk point decides the direction, and the walk point then
            // jumps to the opposite end.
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
                // The size of order before the append is the position this edge is about to take,
                // which keeps sides and edges aligned.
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
        const QuadVoronoiEdge& e = vedges()[size_t(q.edges[size_t(k)])];
        const bool fwd = q.sides[size_t(k)] > 0;
        const double sx = fwd ? e.x0 : e.x1, sy = fwd ? e.y0 : e.y1;
        const double ex = fwd ? e.x1 : e.x0, ey = fwd ? e.y1 : e.y0;
        // Adds up twice the signed area. A unit square walked counter-clockwise from the origin
        // gives 0 + 1 + 1 + 0 = 2, and the same square walked clockwise gives -2.
        area += sx * ey - ex * sy;
    }
    // An unclosed cell has no loop, so the sign of its sum says nothing about direction. For a
    // closed one the first edge stays in front: order 0, 1, 2, 3 becomes 0, 3, 2, 1 with all
    // directions flipped.
    if (area < 0 && !broken) {
        std::reverse(q.edges.begin() + 1, q.edges.end());
        std::reverse(q.sides.begin() + 1, q.sides.end());
        for (int32_t& side : q.sides) side = -side;
    }
}

}  // namespace

// Returns 1 when the two edges meet, writing the common point as edge e has it and then the far
// end of each. On 0 the outputs are left untouched. An edge is not considered to meet itself, and
// if several end pairs coincide the first found counts.
int share_endpoint(int e, int f, float shared[2], float farE[2], float farF[2]) {
    if (e == f) return 0;
    const QuadVoronoiEdge& a = vedges()[size_t(e)];
    const QuadVoronoiEdge& b = vedges()[size_t(f)];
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

// Moves end points in place and returns a flag per edge; the flagged edges stay in the vector for
// the caller to take out. Edges are handled in index order, so an earlier merge can change the
// length a later edge is judged by.
std::vector<char> MergeShortEdges(std::vector<QuadVoronoiEdge>& v, float shortest) {
    std::vector<char> removed(v.size(), 0);
    // End point 2i + j is end j of edge i, kept in the grid where it lies now.
    // Cells twice the tolerance wide: a point within it of another lies in one
    // of the 3 x 3 cells around it whatever the rounding.
    PointGrid ends(2 * kNear);
    // The pair holds references, so assigning to it writes straight into the edge.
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
        if (dist(e.x0, e.y0, e.x1, e.y1) >= shortest) continue;
        removed[i] = 1;
        float tx = (e.x0 + e.x1) / 2, ty = (e.y0 + e.y1) / 2;
        // A box end overrides the midpoint so the outline stays on the box. Otherwise ends at (1,
        // 0) and (1.02, 0) meet at (1.01, 0). If both ends are on the box, the second one wins.
        if (onBox(e.x0, e.y0, kOnSide)) tx = e.x0, ty = e.y0;
        if (onBox(e.x1, e.y1, kOnSide)) tx = e.x1, ty = e.y1;
        // Copies are needed because the loop below moves this edge's own ends too, while later
        // hits must still be compared with the old positions.
        const float ax = e.x0, ay = e.y0, bx = e.x1, by = e.y1;
        // Hits are gathered before anything moves, since the moves change the grid being searched.
        // A point close to both ends turns up twice, hence the sort and unique.
        hits.clear();
        ends.forNear(ax, ay, [&hits](int id) { hits.push_back(id); });
        ends.forNear(bx, by, [&hits](int id) { hits.push_back(id); });
        std::sort(hits.begin(), hits.end());
        hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
        for (int id : hits) {
            auto p = point(id);
            if (!near(p.first, p.second, ax, ay) && !near(p.first, p.second, bx, by)) continue;
            // The grid files points by position, so the entry is taken out under the old
            // coordinates before they are overwritten and put back under the new ones.
            ends.remove(p.first, p.second, id);
            p.first = tx;
            p.second = ty;
            ends.add(tx, ty, id);
        }
    }
    return removed;
}

// Builds the cells from the stored edges, which stay unchanged, so it can be run again with
// another merge length. The order matters: duplicates, clipping, merging, cell lists, box pieces,
// closing, ordering. Returns the edges as a line mesh, or null when the radius factor is refused.
MeshOutput* quad_voronoi(float mergeLength, float scalarRadius) {
    QuadPipelineState& s = g_state;
    // A negative factor means the radii stay as they are. A NaN fails this comparison and is
    // caught by the finiteness check.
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
    // The radii are scaled in place, so factors from successive calls multiply: 0.5 used twice
    // leaves a quarter of the loaded radius.
    for (QuadSite& q : s.sites) q.radius *= scalarRadius;

    // Duplicates: the same edge from the triangles on both of its sides.
    std::vector<QuadVoronoiEdge>& v = s.voronoiEdges;
    v.clear();
    PointGrid firstEnds(kNear);
    for (const QuadVoronoiEdge& e : s.storedEdges) {
        bool dup = false;
        auto test = [&](int id) {
            const QuadVoronoiEdge& t = v[size_t(id)];
            if (dist(e.x0, e.y0, t.x0, t.y0) + dist(e.x1, e.y1, t.x1, t.y1) < kNear ||
                dist(e.x0, e.y0, t.x1, t.y1) + dist(e.x1, e.y1, t.x0, t.y0) < kNear)
                dup = true;
        };
        // The grid holds just the first end of each kept edge. A copy in the same direction is
        // found from this edge's first end, a reversed copy from its second, so both are looked
        // up.
        firstEnds.forNear(e.x0, e.y0, test);
        if (!dup) firstEnds.forNear(e.x1, e.y1, test);
        if (dup) continue;
        firstEnds.add(e.x0, e.y0, int(v.size()));
        v.push_back(e);
    }
    std::printf("number of eges remove dupicate= %d\n", int(v.size()));

    for (QuadVoronoiEdge& e : v)
        for (int side = 0; side < 4; ++side) clip_edge_to_box(e, side);

    // Merging short edges: their ends and every end point that met them move to
    // one point (a box point when the short edge touches the box).
    // An edge shorter than the tolerance that identifies two points cannot be
    // walked (its ends are one point), so it is always merged.
    const float shortest = std::isnan(mergeLength) ? kNear : std::max(mergeLength, kNear);
    const std::vector<char> removed = MergeShortEdges(v, shortest);
    size_t kept = 0;
    // Survivors slide forward in order. This changes their indices, so the cell lists have to be
    // filled afterwards.
    for (size_t i = 0; i < v.size(); ++i)
        if (!removed[i]) v[kept++] = v[i];
    v.resize(kept);
    std::printf("number of eges after merge = %d\n", int(v.size()));
    s.steps = 3;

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
        // For each box corner, in the order bottom left, bottom right, top left, top right, finds
        // the site nearest by plain distance; the lowest index wins a tie. Later this tells which
        // cell owns a corner.
        for (int c = 0; c < 4; ++c) {
            float best = 1000.0f;
            corner[c] = 0;
            for (int i = 0; i < numSites; ++i) {
                const float d =
                    dist(cornersX[c], cornersY[c], s.sites[size_t(i)].x, s.sites[size_t(i)].y);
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
                    if (!onBox(p[0], p[1], kNear)) continue;
                    float* dst = found == 0 ? b0 : b1;
                    dst[0] = p[0], dst[1] = p[1];
                    ++found;
                }
            }
            // Exactly two end points on the box mean the cell is open along the border. Other
            // counts are left to order_voronoi_cell.
            if (found != 2) continue;
            auto piece = [&](float px, float py, float qx, float qy) {
                add_box_edges(i, px, py, qx, qy);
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
                    // A corner fits when one point lies on its vertical side and the other on its
                    // horizontal side. In a box of ±3.3, points (-3.3, 1) and (2, 3.3) select the
                    // corner (-3.3, 3.3), and two pieces run to it. This index belongs to cx and
                    // cy, not to the corner array.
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
                    // No single corner joins the points, so the cell takes in a full box side.
                    // These flags tell whether b1 sits at the top or right end, so that each point
                    // is joined to the corner on its own side.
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
                    // Owning both left corners closes the cell along the left side. With b0 = (1,
                    // -3.3) and b1 = (0.5, 3.3), b1 is joined to the top left corner and b0 to the
                    // bottom left one.
                    if (corner[0] == i && corner[2] == i) span(0, 2, yTop);
                    if (corner[1] == i && corner[3] == i) span(1, 3, yTop);
                    if (corner[2] == i && corner[3] == i) span(2, 3, xRight);
                    if (corner[0] == i && corner[1] == i) span(0, 1, xRight);
                }
            } else if (dist(b0[0], b0[1], b1[0], b1[1]) > kNear) {
                // The points share a coordinate, so one straight piece joins them.
                piece(b0[0], b0[1], b1[0], b1[1]);
            }
        }
    }

    // Gaps in a cell must be closed before it is ordered, because order_cell_edges adds no edges
    // and can merely report a break.
    for (int i = 0; i < numSites; ++i) order_voronoi_cell(i);
    for (int i = 0; i < numSites; ++i) order_cell_edges(i);

    MeshOutput* m = newMeshOutput();
    // The count is taken here, after closing, so the box pieces and gap edges appended to the same
    // vector are drawn as well.
    m->initLines(int(v.size()));
    m->initVertices(2 * int(v.size()));
    for (const QuadVoronoiEdge& e : v) {
        const float p[3] = {e.x0, e.y0, 0}, q[3] = {e.x1, e.y1, 0};
        m->addLineByPoints(p, q);
    }
    std::fflush(stdout);
    return m;
}
