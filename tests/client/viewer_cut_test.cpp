// Plane cut: closed sections of closed surfaces (also through vertices), the
// single-triangle rules, merging, and the hexahedral and tetrahedral branches
// on one cell each.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "client/viewer/MyGLDrawer.h"
#include "tests/client/viewer_fixtures.h"
#include "tests/client/viewer_inspector.h"

using namespace viewer_test;
using I = MyGLDrawerInspector;

namespace {

using P3 = std::array<double, 3>;
// End points keep the order in which the cut stored them; sameSegment and several tests depend on
// which one is a.
struct Seg {
    P3 a, b;
};

// Unpacks six floats per line, a's x, y, z and then b's. The length check is an EXPECT because
// ASSERT cannot be used in a function that returns a value.
std::vector<Seg> segments(const GeometryObj& g) {
    std::vector<Seg> s;
    EXPECT_EQ(g.lineArray.length(), 6u * g.nlines);
    for (int k = 0; k < g.nlines; ++k) {
        Seg e;
        for (int i = 0; i < 3; ++i) {
            e.a[i] = g.lineArray[6 * k + i];
            e.b[i] = g.lineArray[6 * k + 3 + i];
        }
        s.push_back(e);
    }
    return s;
}

// Runs a surface cut, mesh type 0, on a fresh drawer. The plane is (a, b, c, d), with a point
// above it when ax + by + cz + d > 0. setClipPlane replaces the drawer's geometry by the section,
// so the surface arrays must be empty afterwards. The segments are copied out before the drawer is
// destroyed.
std::vector<Seg> cut(const Mesh& m, const float plane[4], bool merge) {
    MyGLDrawer w;
    w.setGeometryObj(toObj(m), 0);
    w.setClipPlane(plane, merge);
    const GeometryObj* g = w.geometryObj();
    EXPECT_EQ(g->nverts, 0);
    EXPECT_EQ(g->nfaces, 0);
    EXPECT_EQ(g->vertArray.length() + g->faceArray.length() + g->normalArray.length(), 0u);
    return segments(*g);
}

double dist(const P3& a, const P3& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// End points within tol are one polyline vertex. Returns the number of closed
// loops when every vertex joins exactly two segments, -1 otherwise.
int closedLoops(const std::vector<Seg>& s, double tol = 1e-4, bool skipPoints = false) {
    std::vector<P3> nodes;
    // Gives the index of the first known node within tol of p, or adds p as a new one. The order
    // of segments can therefore decide which point represents a cluster.
    auto node = [&](const P3& p) {
        for (size_t i = 0; i < nodes.size(); ++i)
            if (dist(nodes[i], p) < tol) return static_cast<int>(i);
        nodes.push_back(p);
        return static_cast<int>(nodes.size()) - 1;
    };
    std::vector<std::pair<int, int>> edges;
    for (const Seg& e : s) edges.push_back({node(e.a), node(e.b)});
    std::vector<int> degree(nodes.size(), 0), parent(nodes.size());
    std::iota(parent.begin(), parent.end(), 0);
    // Union-find root lookup with path compression. It is a std::function because the lambda has
    // to call itself.
    std::function<int(int)> find = [&](int x) {
        return parent[x] == x ? x : parent[x] = find(parent[x]);
    };
    for (auto [a, b] : edges) {
        // A segment whose ends fall on one node is dropped when skipPoints is set and otherwise
        // fails the check. A node touched only by dropped segments keeps degree 0 and still fails
        // below.
        if (a == b && skipPoints) continue;
        if (a == b) return -1;
        ++degree[a];
        ++degree[b];
        parent[find(a)] = find(b);
    }
    // With degree 2 everywhere the graph is a set of separate cycles, so counting connected
    // components counts loops. No segments at all give 0, not -1.
    for (int d : degree)
        if (d != 2) return -1;
    int loops = 0;
    for (size_t i = 0; i < nodes.size(); ++i)
        loops += find(static_cast<int>(i)) == static_cast<int>(i);
    return loops;
}

double length(const std::vector<Seg>& s) {
    double l = 0;
    for (const Seg& e : s) l += dist(e.a, e.b);
    return l;
}

// Direction matters: a segment with its ends exchanged does not match.
bool sameSegment(const Seg& s, const P3& a, const P3& b, double tol = 1e-6) {
    return dist(s.a, a) <= tol && dist(s.b, b) <= tol;
}

}  // namespace

TEST(ViewerCut, CubeThroughItsCentreIsAClosedSquare) {
    for (bool merge : {false, true}) {
        SCOPED_TRACE(merge ? "merging" : "not merging");
        // The plane z = 0 misses the top and bottom faces and crosses the two triangles of each of
        // the four sides, hence 8 segments. Each side is 2 long, which makes the perimeter 8.
        const float plane[4] = {0, 0, 1, 0};
        const std::vector<Seg> s = cut(cube(), plane, merge);
        ASSERT_EQ(s.size(), 8u);  // one per crossed triangle
        EXPECT_EQ(closedLoops(s), 1);
        EXPECT_NEAR(length(s), 8.0, 1e-5);
        for (const Seg& e : s)
            for (const P3& p : {e.a, e.b}) {
                EXPECT_EQ(p[2], 0.0);
                EXPECT_NEAR(std::max(std::fabs(p[0]), std::fabs(p[1])), 1.0, 1e-6);
            }
    }
}

TEST(ViewerCut, SphereGivesAClosedCircleOfTheRightRadius) {
    const float r = 2.0f, h = 0.3f;
    const float plane[4] = {0, 0, 1, -h};
    // Radius of the section circle by Pythagoras: sqrt(4 - 0.09) is about 1.977. The plane's last
    // coefficient is -h because z - h = 0 on it.
    const double rc = std::sqrt(r * r - h * h);
    for (bool merge : {false, true}) {
        const std::vector<Seg> s = cut(icosphere(3, r), plane, merge);
        ASSERT_GT(s.size(), 40u);
        EXPECT_EQ(closedLoops(s), 1);
        for (const Seg& e : s) {
            // Section points lie on chords, so at most the sag inside the sphere.
            EXPECT_NEAR(e.a[2], h, 1e-6);
            EXPECT_LE(std::hypot(e.a[0], e.a[1]), rc * 1.0001);
            EXPECT_GE(std::hypot(e.a[0], e.a[1]), rc * 0.99);
        }
        // An inscribed polygon is slightly shorter than its circle, so the perimeter, about 12.42,
        // is compared within one percent.
        EXPECT_NEAR(length(s), 2 * M_PI * rc, 0.01 * 2 * M_PI * rc);
    }
}

// A plane through two opposite vertices of the octahedron (and no edge): every
// crossed triangle has a corner on the plane and the other two on opposite
// sides, so the whole section consists of corner-to-crossing segments.
TEST(ViewerCut, PlaneThroughVerticesLeavesNoGap) {
    const float s30 = 0.5f, c30 = std::sqrt(3.0f) / 2;
    // The plane 0.5y + 0.866z = 0 contains the x axis, and with it the corners (1, 0, 0) and (-1,
    // 0, 0).
    const float plane[4] = {0, s30, c30, 0};
    const std::vector<Seg> s = cut(octahedron(), plane, false);
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(closedLoops(s), 1);
    int throughCorner = 0;
    for (const Seg& e : s) {
        // Looks only at end a, so it also pins the order: the corner on the plane comes first and
        // the edge crossing second.
        throughCorner += dist(e.a, {1, 0, 0}) < 1e-6 || dist(e.a, {-1, 0, 0}) < 1e-6;
        EXPECT_NEAR(plane[1] * e.b[1] + plane[2] * e.b[2], 0.0, 1e-6);
    }
    EXPECT_EQ(throughCorner, 4);
}

TEST(ViewerCut, RandomPlanesThroughVerticesGiveClosedPolylines) {
    const unsigned seed = testSeed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::normal_distribution<float> normal;
    const Mesh m = icosphere(2, 1.5f);
    const int nv = static_cast<int>(m.v.size() / 3);
    for (int round = 0; round < 40; ++round) {
        const int v = std::uniform_int_distribution<int>(0, nv - 1)(rng);
        // Three independent normal deviates, once normalized, give a direction uniformly
        // distributed over the sphere.
        float n[3] = {normal(rng), normal(rng), normal(rng)};
        const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (float& c : n) c /= l;
        const float plane[4] = {
            n[0], n[1], n[2], -(n[0] * m.v[3 * v] + n[1] * m.v[3 * v + 1] + n[2] * m.v[3 * v + 2])};
        // A plane that only touches the convex surface at v leaves nothing. The
        // plane must meet no other vertex: within the 0.0001 tolerance an edge
        // next to the plane can be taken from both its triangles.
        int above = 0, below = 0, near = 0;
        // The 1e-3 band is ten times the cut's tolerance, which leaves room for rounding. Vertex v
        // itself evaluates to about 0, so it counts neither as above nor below, and it is left out
        // of near.
        for (int i = 0; i < nv; ++i) {
            const float d = plane[0] * m.v[3 * i] + plane[1] * m.v[3 * i + 1] +
                            plane[2] * m.v[3 * i + 2] + plane[3];
            above += d > 1e-3f;
            below += d < -1e-3f;
            near += i != v && std::fabs(d) <= 1e-3f;
        }
        if (near) continue;
        // A convex surface with vertices on both sides is cut in exactly one loop. When v is the
        // only contact, the expected 0 is what closedLoops returns for an empty section.
        const int loops = (above && below) ? 1 : 0;
        const std::vector<Seg> s = cut(m, plane, false);
        ASSERT_EQ(closedLoops(s), loops) << "round " << round << " vertex " << v;
        if (!loops) continue;
        // Merging snaps a crossing within 0.01 of a vertex onto it, which can
        // leave zero-length segments; the rest still closes.
        ASSERT_EQ(closedLoops(cut(m, plane, true), 1e-4, true), 1) << "merging, round " << round;
    }
}

TEST(ViewerCut, SingleTriangleRules) {
    // P0 = (0, 0, 0), P1 = (2, 0, 0), P2 = (0, 2, 0).
    const Mesh tri{{0, 0, 0, 2, 0, 0, 0, 2, 0}, {0, 1, 2}};
    // An edge lying in the plane is expected only from a triangle whose third corner is below.
    // Where two triangles on opposite sides share that edge, it thus appears once. In the
    // tolerance case P0 evaluates to 0.00005 and counts as on the plane, so it is used unmoved,
    // while P1P2 is cut at t = 2.00005 / 4, giving (0.999975, 1.000025).
    struct Case {
        const char* name;
        float plane[4];
        std::vector<std::pair<P3, P3>> expected;
    } cases[] = {
        {"crossing two edges", {1, 0, 0, -1}, {{{1, 0, 0}, {1, 1, 0}}}},
        {"through a corner, others opposite", {1, -1, 0, 0}, {{{0, 0, 0}, {1, 1, 0}}}},
        {"within tolerance of a corner",
         {1, -1, 0, 0.00005f},
         {{{0, 0, 0}, {0.999975, 1.000025, 0}}}},
        {"touching a corner from above", {1, 1, 0, 0}, {}},
        {"touching a corner from below", {-1, -1, 0, 0}, {}},
        {"edge in plane, third corner below", {0, -1, 0, 0}, {{{0, 0, 0}, {2, 0, 0}}}},
        {"edge in plane, third corner above", {0, 1, 0, 0}, {}},
        {"lying in the plane", {0, 0, 1, 0}, {{{0, 0, 0}, {2, 0, 0}}}},
        {"wholly above", {0, 0, 1, 1}, {}},
        {"wholly below", {0, 0, 1, -1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Seg> s = cut(tri, c.plane, false);
        // Must stop the test on a mismatch, because the loop below indexes both lists with the
        // same k.
        ASSERT_EQ(s.size(), c.expected.size());
        for (size_t k = 0; k < s.size(); ++k)
            EXPECT_TRUE(sameSegment(s[k], c.expected[k].first, c.expected[k].second))
                << s[k].a[0] << " " << s[k].a[1] << " -> " << s[k].b[0] << " " << s[k].b[1];
    }
}

TEST(ViewerCut, MergingSnapsEndPointsCloserThanOneHundredth) {
    // Two triangles crossing z = 0; the second one's first crossing lies
    // `offset` away from the first one's in x and y.
    for (float offset : {0.005f, 0.01f, 0.02f}) {
        SCOPED_TRACE(offset);
        const Mesh m{{0, 0, -1, 0, 0, 1, 1, 0, 1, offset, offset, -1, offset, offset, 1, 1, 1, 1},
                     {0, 1, 2, 3, 4, 5}};
        // The first triangle's first crossing is (0, 0, 0) and the second's is (offset, offset,
        // 0), halfway along vertical edges. Their x and y need no rounding, so exact comparison
        // works.
        const float plane[4] = {0, 0, 1, 0};
        for (bool merge : {false, true}) {
            const std::vector<Seg> s = cut(m, plane, merge);
            ASSERT_EQ(s.size(), 2u);
            // The comparison is strict: an offset of 0.005 snaps to the earlier point, while 0.01
            // and 0.02 stay where they are. Without merging nothing moves.
            const bool merged = merge && offset < 0.01f;
            EXPECT_EQ(s[1].a[0], merged ? 0.0 : double(offset));
            EXPECT_EQ(s[1].a[1], merged ? 0.0 : double(offset));
        }
    }
}

TEST(ViewerCut, CutLineSetStaysAndOtherMeshTypesAreRefused) {
    MyGLDrawer w;
    w.setGeometryObj(toObj(cube()), 0);
    const float plane[4] = {0, 0, 1, 0};
    w.setClipPlane(plane, true);
    const std::vector<Seg> first = segments(*w.geometryObj());
    const float box[2] = {w.xMin(), w.zMax()};
    const float other[4] = {1, 0, 0, 0};
    // After the first cut there are no faces left to cut. The second call must still store the new
    // plane, yet leave the lines and the bounding box exactly as they were, hence the tolerance of
    // 0 below.
    w.setClipPlane(other, true);
    EXPECT_EQ(I::clipPlane(w)[0], 1.0f);
    const std::vector<Seg> second = segments(*w.geometryObj());
    ASSERT_EQ(first.size(), second.size());
    for (size_t k = 0; k < first.size(); ++k)
        EXPECT_TRUE(sameSegment(second[k], first[k].a, first[k].b, 0));
    EXPECT_EQ(w.xMin(), box[0]);
    EXPECT_EQ(w.zMax(), box[1]);

    // Pins the return codes on an empty mesh: type 0 gives 0, type 2 gives 1 and type 3 gives 2.
    MyGLDrawer v;
    v.setGeometryObj(toObj(Mesh{}), 0);
    EXPECT_EQ(v.getClippedCS(0, false), 0);
    EXPECT_EQ(v.getClippedCS(2, false), 1);
    EXPECT_EQ(v.getClippedCS(3, false), 2);

    // Loading a mesh replaces the line set left by the earlier cuts. Type 1 must be refused with a
    // message and a result of 1, keeping the 12 faces. Capturing has to start before the call that
    // prints.
    w.setGeometryObj(toObj(cube()), 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(w.getClippedCS(1, false), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "unknown meshtype in getClippedCS 1\n");
    EXPECT_EQ(w.geometryObj()->nfaces, 12);
}

TEST(ViewerCut, PlaneMissingTheSurfaceLeavesAnEmptyLineSet) {
    MyGLDrawer w;
    w.setGeometryObj(toObj(cube()), 0);
    const float plane[4] = {0, 0, 1, -5};
    w.setClipPlane(plane, false);
    const GeometryObj* g = w.geometryObj();
    // A miss must clear the surface too; keeping the uncut cube would leave nfaces at 12.
    EXPECT_EQ(g->nverts + g->nfaces + g->nlines + g->npoints, 0);
    EXPECT_EQ(g->lineArray.length() + g->vertArray.length() + g->faceArray.length() +
                  g->normalArray.length() + g->pointArray.length() + g->colorArray.length(),
              0u);
}

TEST(ViewerCut, FacesWithBadIndicesAreSkipped) {
    Mesh m = cube();
    // Adds one face with an index past the last vertex and one with a negative index. The result
    // must equal that of the plain cube, 8 segments in one loop.
    m.f.insert(m.f.end(), {0, 8, 1, -7, 2, 3});
    MyGLDrawer w;
    w.setGeometryObj(toObj(m), 0);
    const float plane[4] = {0, 0, 1, 0};
    w.setClipPlane(plane, false);
    EXPECT_EQ(closedLoops(segments(*w.geometryObj())), 1);
    EXPECT_EQ(w.geometryObj()->nlines, 8);
}

namespace {

// One unit-cube hexahedral cell as 6 quadrilaterals stored as face pairs;
// corners c0..c7 land at the block positions 0, 1, 2, 4, 14, 8, 10, 16.
Mesh hexCell() {
    Mesh m;
    const float c[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                           {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    for (auto& p : c) m.v.insert(m.v.end(), p, p + 3);
    const int quads[6][4] = {{0, 1, 2, 3}, {2, 1, 5, 6}, {3, 0, 4, 7},
                             {4, 5, 6, 7}, {0, 1, 5, 4}, {3, 2, 6, 7}};
    // Splits quad q into (q0, q1, q2) and (q2, q3, q0), so a cell takes 36 indices. The first
    // three quads already contain all eight corners: the second one is stored as 2, 1, 5, 5, 6, 2
    // from position 6, which puts c5 at 8 and c6 at 10.
    for (auto& q : quads) m.f.insert(m.f.end(), {q[0], q[1], q[2], q[2], q[3], q[0]});
    return m;
}

}  // namespace

TEST(ViewerCut, HexahedralCellTakesAtMostThreePoints) {
    const Mesh cell = hexCell();
    const int at[8] = {0, 1, 2, 4, 14, 8, 10, 16};
    // Guards the layout the cut reads its corners from. Reordering the quads in hexCell would
    // otherwise show up only as puzzling segment mismatches.
    for (int k = 0; k < 8; ++k) ASSERT_EQ(cell.f[at[k]], k);
    // Three points give two joined segments, so the expected section stays open. The plane z = 0.5
    // meets four vertical edges, yet only the first three crossings are used; at c6 the third side
    // of the small triangle is likewise absent.
    struct Case {
        const char* name;
        float plane[4];
        std::vector<std::pair<P3, P3>> expected;
    } cases[] = {
        {"z = 0.5 crosses the four vertical edges",
         {0, 0, 1, -0.5f},
         {{{0, 0, 0.5}, {1, 0, 0.5}}, {{1, 0, 0.5}, {1, 1, 0.5}}}},
        {"x = 0.5 crosses bottom and top edges",
         {1, 0, 0, -0.5f},
         {{{0.5, 0, 0}, {0.5, 1, 0}}, {{0.5, 1, 0}, {0.5, 0, 1}}}},
        {"oblique plane cutting off corner c6",
         {1, 1, 1, -2.5f},
         {{{1, 0.5, 1}, {0.5, 1, 1}}, {{0.5, 1, 1}, {1, 1, 0.5}}}},
        {"plane missing the cell", {0, 0, 1, -2}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MyGLDrawer w;
        Mesh two = cell;
        // A second cell naming a missing vertex, then a partial third cell.
        for (int k = 0; k < 36; ++k) two.f.push_back(k == 8 ? 99 : cell.f[k]);
        // Eighteen indices are half a cell. Neither this remainder nor the cell with vertex 99 may
        // add segments, so the expected lists describe the first cell alone.
        two.f.insert(two.f.end(), cell.f.begin(), cell.f.begin() + 18);
        w.setGeometryObj(toObj(two), 2);
        w.setClipPlane(c.plane, true);
        const std::vector<Seg> s = segments(*w.geometryObj());
        ASSERT_EQ(s.size(), c.expected.size());
        for (size_t k = 0; k < s.size(); ++k)
            EXPECT_TRUE(sameSegment(s[k], c.expected[k].first, c.expected[k].second))
                << "segment " << k << ": " << s[k].a[0] << " " << s[k].a[1] << " " << s[k].a[2];
    }
}

namespace {

// Volume of a closed triangulated convex polyhedron from an interior point,
// independent of the triangles' orientation.
double convexVolume(const GeometryObj& g) {
    // The mean of the vertices lies inside a convex body, even if some vertices are repeated.
    P3 c = {0, 0, 0};
    for (int i = 0; i < g.nverts; ++i)
        for (int k = 0; k < 3; ++k) c[k] += g.vertArray[3 * i + k] / g.nverts;
    double v = 0;
    for (int t = 0; t < g.nfaces; ++t) {
        P3 p[3];
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                p[j][k] = g.vertArray[3 * g.faceArray[3 * t + j] + k] - c[k];
        // The determinant is six times the signed volume of the tetrahedron from the centre to
        // this triangle. Taking its absolute value removes the effect of winding, which is valid
        // only because the centre is inside.
        const double det = p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) -
                           p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
                           p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0]);
        v += std::fabs(det) / 6;
    }
    return v;
}

// Each undirected edge (by merged vertex index) is used by exactly two triangles.
bool closedSurface(const GeometryObj& g) {
    // Keys are ordered by minmax, so an edge counts the same in both directions. Vertices that
    // coincide but have different indices would count as separate edges, so this also requires the
    // cut to share its vertices.
    std::map<std::pair<int, int>, int> uses;
    for (int t = 0; t < g.nfaces; ++t)
        for (int k = 0; k < 3; ++k) {
            const int a = g.faceArray[3 * t + k], b = g.faceArray[3 * t + (k + 1) % 3];
            if (a == b) return false;
            ++uses[std::minmax(a, b)];
        }
    for (auto& [e, n] : uses)
        if (n != 2) return false;
    // An empty mesh does not count as closed.
    return !uses.empty();
}

}  // namespace

TEST(ViewerCut, TetrahedronKeepsItsPartAbovePlane) {
    // Corners (0,0,0), (1,0,0), (0,1,0), (0,0,1); volume 1/6. Faces chosen so
    // that positions 0, 1, 2 and 5 hold the four corners.
    const Mesh tet{{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 1, 2, 0, 1, 3, 1, 2, 3, 0, 2, 3}};
    // One corner above leaves a half-size tetrahedron, 1/8 of 1/6 = 1/48. Three above leave the
    // rest, 1/6 - 1/48 = 7/48. Two or three above give a solid with two triangular and three
    // four-sided faces, hence 2 + 3 * 2 = 8 triangles.
    struct Case {
        const char* name;
        float plane[4];
        int triangles;
        double volume;
    } cases[] = {
        {"none above", {0, 0, 1, -2}, 0, 0},
        {"apex above z = 0.5", {0, 0, 1, -0.5f}, 4, 1.0 / 48},
        {"two above x + y = 0.5", {1, 1, 0, -0.5f}, 8, 1.0 / 12},
        {"three above x = 0.5", {-1, 0, 0, 0.5f}, 8, 7.0 / 48},
        {"all above", {0, 0, 1, 1}, 4, 1.0 / 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MyGLDrawer w;
        w.setGeometryObj(toObj(tet), 3);
        // For mesh type 3 the cut leaves a closed triangle surface in place of a line set, so
        // faces and vertices are checked here.
        w.setClipPlane(c.plane, true);
        const GeometryObj* g = w.geometryObj();
        ASSERT_EQ(g->nfaces, c.triangles);
        ASSERT_EQ(g->faceArray.length(), 3u * c.triangles);
        // With nothing left, closedSurface would report false, so the remaining checks do not
        // apply.
        if (c.triangles == 0) continue;
        EXPECT_EQ(g->normalArray.length(), 3u * g->nverts) << "normals recomputed by the cut";
        for (int i = 0; i < g->nverts; ++i) {
            const float* p = &g->vertArray[3 * i];
            // New vertices lie on the plane only up to float rounding, hence the small negative
            // allowance.
            EXPECT_GE(c.plane[0] * p[0] + c.plane[1] * p[1] + c.plane[2] * p[2] + c.plane[3],
                      -1e-6);
        }
        EXPECT_TRUE(closedSurface(*g));
        EXPECT_NEAR(convexVolume(*g), c.volume, 1e-6);
    }
}
