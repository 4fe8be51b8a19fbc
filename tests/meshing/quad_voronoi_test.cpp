// Quadrilateral pipeline, loading and Voronoi step: the weighted
// triangulation, "delauOut.lst" and the stored power-diagram edges against
// CGAL's regular triangulation (test-only oracle); the refusals; and the
// cells of the Voronoi step (closed, counter-clockwise, tiling the box) over
// generated particle sets.
#include <gtest/gtest.h>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Regular_triangulation_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "meshing/Meshing.h"
#include "meshing/quad/QuadPipeline.h"
#include "meshing/quad/QuadTriangulator.h"
#include "meshing/quad/QuadVoronoiCells.h"
#include "numeric/vector_geometry.h"
#include "output/GeometryOutput.h"

using namespace orvex;

// Runs each test in a fresh directory, so that "delauOut.lst" is its own.
class QuadTest : public ::testing::Test {
protected:
    // The previous working directory is read before the change of directory, because TearDown
    // needs it to get back. A fatal failure here makes the framework skip the test body.
    void SetUp() override {
        // A writable array is needed, not a pointer to a literal: mkdtemp overwrites the six X
        // characters in place with the name it chose.
        char tmpl[] = "/tmp/quad_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        old_ = cwd;
        // The working directory belongs to the whole process, so tests of this fixture cannot
        // share a process in parallel threads.
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    // Leaves the temporary directory before deleting it. If the way back fails, the assertion
    // returns early and nothing is removed.
    void TearDown() override {
        ASSERT_EQ(chdir(old_.c_str()), 0);
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string dir_, old_;
};

namespace {

// Predicates of this kernel are exact but constructed points are rounded. Triangle sets can
// therefore be compared for equality, while weighted circumcentres need a tolerance.
typedef CGAL::Exact_predicates_inexact_constructions_kernel K;
typedef CGAL::Regular_triangulation_vertex_base_2<K> Vb0;
// The integer attached to a vertex is the particle's index. It lets a face be named by input
// indices whatever order CGAL inserts the points in.
typedef CGAL::Triangulation_vertex_base_with_info_2<int, K, Vb0> Vb;
typedef CGAL::Regular_triangulation_face_base_2<K> Fb;
typedef CGAL::Triangulation_data_structure_2<Vb, Fb> Tds;
typedef CGAL::Regular_triangulation_2<K, Tds> Rt;

// Three particle indices, sorted before use on both sides, so that the same triangle compares
// equal whichever corner it starts from and whichever way it runs.
typedef std::array<int, 3> Tri;

// Returns a flat array of x, y, radius triples, the layout the loaders take. A given seed repeats
// the same set with one standard library, but the distributions' mapping is left to the library,
// so another one may yield different particles.
std::vector<float> particles(int n, unsigned seed, float rmin = 0.5f, float rmax = 3.0f) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> pos(0.0f, 100.0f), rad(rmin, rmax);
    std::vector<float> p;
    for (int i = 0; i < n; ++i) {
        p.push_back(pos(gen));
        p.push_back(pos(gen));
        p.push_back(rad(gen));
    }
    return p;
}

// CGAL's regular triangulation of the same weighted points (as doubles of
// the particles' floats, weight = radius squared).
struct Oracle {
    Rt rt;
    explicit Oracle(const std::vector<float>& p) {
        std::vector<std::pair<Rt::Weighted_point, int>> in;
        for (size_t i = 0; i < p.size() / 3; ++i) {
            // The radius is widened to double before it is squared. Squaring in float would round
            // the weight, and near-degenerate particles could then triangulate differently.
            const double r = p[3 * i + 2];
            in.push_back({Rt::Weighted_point(K::Point_2(p[3 * i], p[3 * i + 1]), r * r), int(i)});
        }
        // Inserting the pairs as a range stores each index along with its point. A point hidden by
        // heavier neighbours ends up in no finite face or edge.
        rt.insert(in.begin(), in.end());
    }
    // Walks the finite faces alone, so triangles touching CGAL's infinite vertex stay out of the
    // set.
    std::set<Tri> triangles() const {
        std::set<Tri> out;
        for (auto f = rt.finite_faces_begin(); f != rt.finite_faces_end(); ++f) {
            Tri t = {f->vertex(0)->info(), f->vertex(1)->info(), f->vertex(2)->info()};
            std::sort(t.begin(), t.end());
            out.insert(t);
        }
        return out;
    }
    // Builds a symmetric adjacency table. A hidden particle gets no key at all, so a caller has to
    // look it up with find, or expect at to throw.
    std::map<int, std::set<int>> neighbours() const {
        std::map<int, std::set<int>> out;
        for (auto e = rt.finite_edges_begin(); e != rt.finite_edges_end(); ++e) {
            // CGAL gives an edge as a face and the index of the corner opposite to it, so the two
            // ends are the other corners: for index 0 these are corners 2 (cw) and 1 (ccw).
            const int a = e->first->vertex(Rt::cw(e->second))->info();
            const int b = e->first->vertex(Rt::ccw(e->second))->info();
            out[a].insert(b);
            out[b].insert(a);
        }
        return out;
    }
};

// Runs f with both streams captured and returns the standard output; the error text is dropped.
// The framework allows one capturer per stream at a time, so calls must not be nested.
std::string captured(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    f();
    testing::internal::GetCapturedStderr();
    return testing::internal::GetCapturedStdout();
}

bool contains(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

// Gives no sign of success and swallows the printed lines; callers read the outcome from
// ServerQuadPipeline().
void load(std::vector<float> p) {
    captured([&] { RunQuadLoad(int(p.size() / 3), p.data()); });
}

}  // namespace

TEST_F(QuadTest, TriangulationAndNeighbourFileMatchCgal) {
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        // Three particles give the smallest triangulation, a single triangle.
        for (int n : {3, 10, 300}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", n " + std::to_string(n));
            // Radii up to 12 hide some particles in the larger sets.
            const std::vector<float> p = particles(n, seed, 0.1f, n > 10 ? 12.0f : 3.0f);
            WeightedTriangulator2D tri;
            std::string printed = captured([&] { EXPECT_TRUE(tri.loadPoints(n, p.data())); });
            EXPECT_TRUE(contains(printed, std::to_string(n) + "m_points\nweight=")) << printed;
            EXPECT_TRUE(contains(printed, "Triangulation is         valid.\n")) << printed;
            Oracle oracle(p);
            std::set<Tri> mine;
            // The corners are particle indices. The comparison with the oracle's finite faces
            // would fail if this walk also produced a triangle with a point at infinity.
            for (auto it = tri.triangulation().firstSimplex(false); it.isValid(); ++it) {
                Tri t = {int((*it).getVertex(0)), int((*it).getVertex(1)), int((*it).getVertex(2))};
                std::sort(t.begin(), t.end());
                mine.insert(t);
            }
            EXPECT_EQ(mine, oracle.triangles());

            std::vector<float> edges;
            captured([&] { edges = tri.powerDiagramEdges(); });
            ASSERT_FALSE(edges.empty());
            // The first float is the record count, with one record per triangle side, so an inner
            // edge is recorded from both of its triangles. Eight floats per record follow: one
            // triangle gives 3 records and 1 + 8 * 3 = 25 floats.
            EXPECT_EQ(int(edges[0]), 3 * int(mine.size()));
            EXPECT_EQ(edges.size(), 1 + 8 * size_t(edges[0]));

            std::ifstream in("delauOut.lst");
            ASSERT_TRUE(in.good());
            int m = 0;
            in >> m;
            ASSERT_EQ(m, n);
            for (int i = 0; i < n; ++i) {
                double x, y;
                in >> x >> y;
                // The tolerance is 0.1, a thousandth of the 100-wide range of the coordinates,
                // which leaves room for decimals lost in the text.
                EXPECT_NEAR(x, p[3 * size_t(i)], 1e-3 * 100);
                EXPECT_NEAR(y, p[3 * size_t(i) + 1], 1e-3 * 100);
            }
            std::string line;
            // Reading numbers with >> stops before the newline of the last coordinate line. This
            // call consumes that rest; without it the first neighbour line would read as empty and
            // all the others would be off by one.
            std::getline(in, line);
            const auto expected = oracle.neighbours();
            for (int i = 0; i < n; ++i) {
                ASSERT_TRUE(std::getline(in, line));
                std::istringstream ls(line);
                int first;
                ls >> first;
                // Vertices are numbered from 1 in the file and from 0 here: the line for i = 0
                // starts with 1, and a listed 5 means particle 4.
                EXPECT_EQ(first, i + 1);
                std::set<int> got;
                int v;
                while (ls >> v) EXPECT_TRUE(got.insert(v - 1).second) << "listed twice: " << v;
                // A hidden particle is missing from the oracle's table, and its line must then
                // hold nothing but its own number.
                const auto it = expected.find(i);
                EXPECT_EQ(got, it == expected.end() ? std::set<int>() : it->second)
                    << "vertex " << i;
            }
        }
    }
}

// Each record: the power centre of a triangle, the one across its edge k (or
// a far point 10000 out along the outward normal), and the edge's two sites
// in counter-clockwise order.
// The triangulator's progress lines, as printf and the error stream would
// print them one by one: a weight line per particle ("%lf" of the radius and
// its square, over many magnitudes, ties of the sixth decimal, zero and a
// NaN) and a "Processing vertex" line per point after the first, in order, up
// to the point that cannot be inserted.
TEST_F(QuadTest, TriangulatorPrintsEveryLineInOrder) {
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> pos(0.0f, 100.0f), mant(1.0f, 10.0f);
    std::uniform_int_distribution<int> expo(-12, 9);
    std::vector<float> many;
    for (int i = 0; i < 3000; ++i) {
        many.push_back(pos(gen));
        many.push_back(pos(gen));
        // Radii run from about 1e-12 to 1e10. The small ones print as zeros after the point, and
        // squares of the large ones reach about 1e20.
        many.push_back(mant(gen) * std::pow(10.0f, float(expo(gen))));
    }
    // Exact binary ties at the sixth decimal, signs, and the extremes.
    const float special[] = {0.0f,   0.0000005f, 1.0000005f, 0.0078125f, 0.5f, 3e19f,
                             1e-40f, -0.0f,      -2.5e-7f,   -1.25f,     3e6f, 1.0000025f};
    // Overwrites the radii of the first twelve particles and leaves their positions alone. As an
    // example of a tie, 0.0078125 is exactly 2^-7 and lies halfway between 0.007812 and 0.007813,
    // so the rounding rule of printf decides the last digit.
    for (size_t i = 0; i < sizeof special / sizeof special[0]; ++i) many[3 * i + 2] = special[i];
    std::vector<float> broken = particles(12, 3);
    // The NaN sits in particle 7 of 12. All twelve weight lines are still expected, since those
    // are printed before any vertex is processed.
    broken[3 * 7 + 2] = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<float> values;
        int failsAt;  // -1: every point goes in
    } cases[] = {{"many magnitudes", many, -1}, {"NaN radius", broken, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = int(c.values.size() / 3);
        std::string out = std::to_string(n) + "m_points\n";
        char line[512];
        for (int i = 0; i < n; ++i) {
            // Squared as a double, like the weight itself: 3e19 squared is 9e38, which a float
            // could not hold.
            const double r = c.values[3 * size_t(i) + 2];
            std::snprintf(line, sizeof line, "weight=%lf, pt.getWeight()=%lf\n", r, r * r);
            out += line;
        }
        out += "finished reading\n";
        std::string err;
        // With the failure at 7 the error stream names vertices 1 to 7 and then reports 7 as not
        // processed; without a failure it runs up to n - 1.
        const int last = c.failsAt < 0 ? n - 1 : c.failsAt;
        for (int i = 1; i <= last; ++i) err += "Processing vertex " + std::to_string(i) + "\n";
        if (c.failsAt >= 0) err += "Could not process vertex " + std::to_string(c.failsAt) + "\n";

        WeightedTriangulator2D tri;
        // The streams are captured by hand here because captured() would throw away the error text
        // that this test compares.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool ok = tri.loadPoints(n, c.values.data());
        const std::string printedErr = testing::internal::GetCapturedStderr();
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok, c.failsAt < 0);
        // Only the start of the standard output is compared, as a successful load goes on to print
        // its validity line. The error stream is compared whole.
        ASSERT_EQ(printed.substr(0, out.size()), out);
        EXPECT_EQ(printedErr, err);
        // The error stream works as before afterwards (written at once).
        testing::internal::CaptureStderr();
        std::cerr << "after\n";
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "after\n");
    }
    // A program that silenced the error stream through its buffer gets no
    // line, and its stream back as it was.
    std::streambuf* saved = std::cerr.rdbuf(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        // The triangulator is destroyed at the end of this block, so the checks below also cover
        // whatever its destructor does to the stream. The set with the NaN takes it through the
        // failure line as well.
        WeightedTriangulator2D tri;
        tri.loadPoints(int(broken.size() / 3), broken.data());
    }
    const std::string silenced = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::cerr.rdbuf(), nullptr);
    // Later tests in the same process need the real buffer back, or their error output would be
    // lost.
    std::cerr.rdbuf(saved);
    std::cerr.clear();
    EXPECT_EQ(silenced, "");
}

TEST_F(QuadTest, PowerDiagramRecordsAreTheDualOfCgalsTriangulation) {
    const unsigned seed = 11;
    const int n = 200;
    const std::vector<float> p = particles(n, seed, 0.1f, 8.0f);
    WeightedTriangulator2D tri;
    captured([&] { tri.loadPoints(n, p.data()); });
    std::vector<float> edges;
    captured([&] { edges = tri.powerDiagramEdges(); });
    Oracle oracle(p);
    // Weighted circumcentres of CGAL's faces by their sorted vertex triple.
    std::map<Tri, K::Point_2> centre;
    for (auto f = oracle.rt.finite_faces_begin(); f != oracle.rt.finite_faces_end(); ++f) {
        Tri t = {f->vertex(0)->info(), f->vertex(1)->info(), f->vertex(2)->info()};
        std::sort(t.begin(), t.end());
        // The weighted circumcentre of a face is the point with equal power to its three sites,
        // which is the power-diagram vertex dual to that face.
        centre[t] = oracle.rt.weighted_circumcenter(f);
    }
    // Records name their sites by coordinates, not by index. The lookup is exact, so a record must
    // return the particle's floats unchanged to the last bit; otherwise at throws and the test
    // fails.
    std::map<std::pair<float, float>, int> siteOf;
    for (int i = 0; i < n; ++i) siteOf[{p[3 * size_t(i)], p[3 * size_t(i) + 1]}] = i;
    const auto nb = oracle.neighbours();
    std::map<std::pair<int, int>, int> seen;
    const int count = int(edges[0]);
    for (int r = 0; r < count; ++r) {
        // Layout of a record: floats 0 and 1 are the point C, 2 and 3 the point D, 4 and 5 the
        // first site, 6 and 7 the second.
        const float* e = &edges[1 + 8 * size_t(r)];
        const int a = siteOf.at({e[4], e[5]}), b = siteOf.at({e[6], e[7]});
        ASSERT_TRUE(nb.at(a).count(b))
            << "record " << r << " separates sites that are not neighbours";
        // The smaller index goes first, so that the records made from the two sides of an edge
        // count under one key.
        ++seen[{std::min(a, b), std::max(a, b)}];
        // The two faces of edge (a, b): C must be one's weighted circumcentre.
        bool matched = false;
        // The tolerance grows with the centre's distance from the origin, because thin triangles
        // have far-off centres whose float coordinates are coarser. A centre 1000 away may differ
        // by about 1.
        for (const auto& [t, c] : centre) {
            if (std::count(t.begin(), t.end(), a) && std::count(t.begin(), t.end(), b) &&
                std::hypot(c.x() - e[0], c.y() - e[1]) < 1e-3 * (1 + std::hypot(c.x(), c.y())))
                matched = true;
        }
        EXPECT_TRUE(matched) << "record " << r;
        // The sites run counter-clockwise around C's triangle, so the dual
        // edge leaves it to the right of a->b: D - C points that way.
        const double ex = double(e[6]) - e[4], ey = double(e[7]) - e[5];
        const double dx = double(e[2]) - e[0], dy = double(e[3]) - e[1];
        // The cross product is negative when D - C points to the right of a->b: for (1, 0) and (0,
        // -1) it is -1. The small positive allowance covers rounding when the two centres nearly
        // coincide.
        EXPECT_LE(ex * dy - ey * dx, 1e-3 * std::hypot(ex, ey) * (1 + std::hypot(dx, dy)))
            << "record " << r;
    }
    // Interior edges twice, hull edges once.
    int hullEdges = 0;
    for (auto e = oracle.rt.finite_edges_begin(); e != oracle.rt.finite_edges_end(); ++e) {
        const int a = e->first->vertex(Rt::cw(e->second))->info();
        const int b = e->first->vertex(Rt::ccw(e->second))->info();
        // Either of the two faces at a hull edge may be the one the iterator hands out, so both
        // sides are tested for being infinite.
        const bool hull =
            oracle.rt.is_infinite(e->first) || oracle.rt.is_infinite(e->first->neighbor(e->second));
        hullEdges += hull;
        // Looking up a missing edge adds it with a count of zero, which fails here. After the loop
        // the map holds every edge of the oracle, so a larger size below means a recorded edge
        // that CGAL does not have.
        EXPECT_EQ(seen[std::make_pair(std::min(a, b), std::max(a, b))], hull ? 1 : 2);
    }
    EXPECT_EQ(int(seen.size()),
              int(std::distance(oracle.rt.finite_edges_begin(), oracle.rt.finite_edges_end())));
    // A hull has at least three edges, so this makes sure the hull case was really met.
    EXPECT_GT(hullEdges, 2);
}

TEST_F(QuadTest, LoadNormalisesIntoTheBox) {
    // x spans [0, 10], y [0, 2]: scale 0.6, largest radius 1 -> margin 0.9.
    std::vector<float> p = {0, 0, 0.5f, 10, 2, 1.0f, 5, 1, 0.2f, 0, 2, 0.3f};
    const std::string printed = captured([&] { RunQuadLoad(4, p.data()); });
    const QuadPipeline& s = ServerQuadPipeline();
    EXPECT_TRUE(contains(printed, "numberpo = 4\n")) << printed;
    EXPECT_EQ(s.steps, 2);
    // The longer side, 10, becomes 6, so x runs from -3 to 3; the y span of 2 becomes 1.2, from
    // -0.6 to 0.6. Adding the margin of 0.9 gives the box sides at 3.9 and 1.5.
    EXPECT_FLOAT_EQ(s.scale, 0.6f);
    EXPECT_NEAR(s.margin, 0.9f, 1e-6);
    EXPECT_NEAR(s.boxMinX, -3.9f, 1e-5);
    EXPECT_NEAR(s.boxMaxX, 3.9f, 1e-5);
    EXPECT_NEAR(s.boxMinY, -1.5f, 1e-5);
    EXPECT_NEAR(s.boxMaxY, 1.5f, 1e-5);
    ASSERT_EQ(s.sites.size(), 4u);
    // Particle 1 lies at the upper right corner (10, 2), which maps to (3, 0.6), and its radius 1
    // is scaled by the same 0.6.
    EXPECT_NEAR(s.sites[1].x, 3.0f, 1e-6);
    EXPECT_NEAR(s.sites[1].y, 0.6f, 1e-6);
    EXPECT_NEAR(s.sites[1].radius, 0.6f, 1e-6);
    // Every stored edge names its two sites (no -1) and reaches the box.
    EXPECT_GT(s.storedEdges.size(), 0u);
    for (const QuadVoronoiEdge& e : s.storedEdges) {
        EXPECT_GE(e.siteA, 0);
        EXPECT_GE(e.siteB, 0);
        EXPECT_NE(e.siteA, e.siteB);
    }
    // A second load replaces the first.
    load(particles(30, 5));
    EXPECT_EQ(ServerQuadPipeline().sites.size(), 30u);
    // The step number is set by a load, not increased by it, so it is 2 again after the second
    // one.
    EXPECT_EQ(ServerQuadPipeline().steps, 2);
}

// Input the loader refuses: a line, and the previous load stays as it was.
TEST_F(QuadTest, RefusedLoadsKeepThePreviousOne) {
    load(particles(20, 7));
    // These values describe the load of 20 particles that has to survive the refusals below.
    const size_t edges = ServerQuadPipeline().storedEdges.size();
    const float scale = ServerQuadPipeline().scale;
    const float nan = std::numeric_limits<float>::quiet_NaN(),
                inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        // Kept apart from the length of the values, so that a negative count can be paired with a
        // valid array.
        int n;
        std::vector<float> values;
        // The exact refusal line, or null where the case may be either loaded or refused.
        const char* line;
    } cases[] = {
        {"negative count", -3, {0, 0, 1}, "quadLoadPts refused: numPoints = -3 is negative\n"},
        {"no particles", 0, {}, "quadLoadPts refused: 0 particles; at least three are needed\n"},
        {"one particle",
         1,
         {1, 2, 3},
         "quadLoadPts refused: 1 particles; at least three are needed\n"},
        {"two particles",
         2,
         {1, 2, 3, 4, 5, 1},
         "quadLoadPts refused: 2 particles; at least three are needed\n"},
        {"all at one point",
         4,
         {1, 1, 1, 1, 1, 2, 1, 1, 3, 1, 1, 4},
         "quadLoadPts refused: all particles lie at one point\n"},
        {"NaN coordinate",
         3,
         {0, 0, 1, nan, 1, 1, 2, 2, 1},
         "quadLoadPts refused: particle 1 has a non-finite coordinate\n"},
        {"infinite radius",
         3,
         {0, 0, 1, 1, 1, 1, 2, 0, inf},
         "quadLoadPts refused: particle 2 has a non-finite radius\n"},
        {"huge extent", 3, {-3e38f, 0, 1, 3e38f, 1, 1, 0, 3e38f, 1}, nullptr},
        // Normalising a tiny extent scales radii of 10^18 beyond the floats.
        {"radius beyond the floats once normalised",
         3,
         {0, 0, 1, 1e-30f, 0, 1e18f, 0, 1e-30f, 1e18f},
         "quadLoadPts refused: particle 1 has a radius that is not finite once normalised\n"},
    };
    // The huge extent has an x span of 6e38, above the largest float of about 3.4e38. In the last
    // case a side of 1e-30 brought to length 6 needs a factor of 6e30, which turns the radius 1e18
    // into 6e48.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty array is passed as null. The expected line for it still speaks of 0 particles,
        // so the count has to be judged before the pointer.
        const std::string printed =
            captured([&] { RunQuadLoad(c.n, c.values.empty() ? nullptr : c.values.data()); });
        if (c.line) {
            // Comparing the whole output shows that nothing else was printed before the refusal.
            EXPECT_EQ(printed, c.line);
            EXPECT_EQ(ServerQuadPipeline().storedEdges.size(), edges);
            EXPECT_EQ(ServerQuadPipeline().scale, scale);
            EXPECT_EQ(ServerQuadPipeline().sites.size(), 20u);
        } else {
            // Survives; whatever it loaded is finite.
            for (const QuadSite& q : ServerQuadPipeline().sites)
                EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y));
            // This case may have replaced the stored load, so the original one is restored for the
            // comparisons of the cases after it.
            load(particles(20, 7));
        }
    }
    const std::string nullValues = captured([&] { RunQuadLoad(3, nullptr); });
    EXPECT_EQ(nullValues, "quadLoadPts refused: no particle values\n");
}

// Particles on one line have no triangle: loaded with no edges, and the
// Voronoi step answers an empty drawing.
TEST_F(QuadTest, CollinearParticlesGiveNoEdges) {
    std::vector<float> p = {0, 0, 1, 1, 1, 1, 2, 2, 1, 3, 3, 1};
    const std::string printed = captured([&] { RunQuadLoad(4, p.data()); });
    EXPECT_TRUE(contains(printed, "The particles have no triangle: no power-diagram edges\n"))
        << printed;
    // Unlike a refusal, this counts as a completed load, and the Voronoi step then answers an
    // object with no lines instead of null.
    EXPECT_EQ(ServerQuadPipeline().steps, 2);
    EXPECT_TRUE(ServerQuadPipeline().storedEdges.empty());
    MeshOutput* m = nullptr;
    captured([&] { m = RunQuadVoronoi(0.01f, 1.0f); });
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->numLines, 0);
    releaseMeshOutput(m);
}

TEST_F(QuadTest, VoronoiRadiusFactor) {
    load(particles(12, 3));
    // The reference values are the normalised radii held by the pipeline, not those of the input.
    std::vector<float> loaded;
    for (const QuadSite& q : ServerQuadPipeline().sites) loaded.push_back(q.radius);
    // Returns a copy, because the Voronoi step changes the stored radii in place.
    auto radii = [] {
        std::vector<float> r;
        for (const QuadSite& q : ServerQuadPipeline().sites) r.push_back(q.radius);
        return r;
    };
    auto run = [](float f) {
        MeshOutput* m = nullptr;
        captured([&] { m = RunQuadVoronoi(0.0f, f); });
        releaseMeshOutput(m);
    };
    run(-2.0f);
    EXPECT_EQ(radii(), loaded) << "a negative factor acts as 1";
    run(0.5f);
    // The factor applies to the radii as they stand, so it accumulates over runs: 0.5 twice leaves
    // a quarter of the loaded value.
    run(0.5f);
    for (size_t i = 0; i < loaded.size(); ++i) EXPECT_FLOAT_EQ(radii()[i], loaded[i] / 4);
    run(0.0f);
    for (float r : radii()) EXPECT_EQ(r, 0.0f);
    // Four runs since the load still give 3: the step number does not count repetitions.
    EXPECT_EQ(ServerQuadPipeline().steps, 3);
    // A factor that is no number or that makes a radius infinite is refused
    // before any radius changes.
    load(particles(12, 3));
    // Accepted the first time, because normalised radii below 1 stay under about 1e30. The same
    // factor applied again would give some 1e58, which is why it appears among the refused ones
    // below.
    run(1e30f);
    const std::vector<float> large = radii();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float f : {nan, std::numeric_limits<float>::infinity(), 1e30f}) {
        SCOPED_TRACE(f);
        MeshOutput* m = nullptr;
        const std::string printed = captured([&] { m = RunQuadVoronoi(0.0f, f); });
        EXPECT_TRUE(contains(printed, "quadVoronoi refused: the radius factor ")) << printed;
        EXPECT_EQ(m, nullptr);
        EXPECT_EQ(radii(), large);
    }
}

// The load brackets two empty output objects (the particles, then the
// diagram's edges); a refused load adds none.
TEST_F(QuadTest, LoadBracketsTwoEmptyOutputObjects) {
    // Copies the counts out, so that a later load cannot change the numbers kept for comparison.
    auto output = [] {
        const GeometryOutput* g = nullptr;
        captured([&] { g = GetGeometryOutput(); });
        return std::array<int, 5>{g->object_count, g->vertex_len, g->line_len, g->point_len,
                                  g->face_len};
    };
    // The test works with differences, since earlier tests in the same process may already have
    // added objects.
    const std::array<int, 5> before = output();
    load(particles(15, 2));
    std::array<int, 5> after = output();
    EXPECT_EQ(after[0], before[0] + 2);
    for (int i = 1; i < 5; ++i) EXPECT_EQ(after[size_t(i)], before[size_t(i)]);
    const GeometryOutput* g = nullptr;
    captured([&] { g = GetGeometryOutput(); });
    // A row of the table holds the vertex, line, point and face positions at which an object
    // starts. As both new objects are empty, their rows repeat the totals from before the load;
    // the index is shifted by one because before[0] is the object count.
    for (int k = before[0]; k < after[0]; ++k)
        for (int i = 0; i < 4; ++i) EXPECT_EQ(g->object_table[k][i], before[size_t(i + 1)]);
    // The six values are valid in themselves; the load is refused for having two particles.
    float bad[6] = {0, 0, 1, 1, 1, 1};
    captured([&] { RunQuadLoad(2, bad); });
    EXPECT_EQ(output(), after);
}

namespace {

// The short-edge merging as plainly written: every end point of the table
// tested against both ends of each short edge in turn.
std::vector<char> mergeShortEdgesPlainly(std::vector<QuadVoronoiEdge>& v, float shortest) {
    const QuadPipeline& s = ServerQuadPipeline();
    auto dist = [](float ax, float ay, float bx, float by) {
        const float a[2] = {ax, ay}, b[2] = {bx, by};
        return PointDistance(a, b);
    };
    auto near = [&](float ax, float ay, float bx, float by) {
        return dist(ax, ay, bx, by) < 0.0001f;
    };
    // Tests the four side lines with a tolerance ten times finer than the one for matching end
    // points.
    auto onBox = [&s](float x, float y) {
        const float tol = 0.00001f;
        return std::fabs(x - s.boxMaxX) < tol || std::fabs(x - s.boxMinX) < tol ||
               std::fabs(y - s.boxMaxY) < tol || std::fabs(y - s.boxMinY) < tol;
    };
    // Short edges are marked and not erased, so the indices of the table stay valid.
    std::vector<char> removed(v.size(), 0);
    // The table is changed while it is walked: an earlier merge can shorten or lengthen an edge
    // that comes later. The outcome depends on this order, and the grid version has to reproduce
    // it.
    for (size_t i = 0; i < v.size(); ++i) {
        QuadVoronoiEdge& e = v[i];
        // An edge of exactly the given length is kept, and with a length of 0 nothing is merged.
        if (dist(e.x0, e.y0, e.x1, e.y1) >= shortest) continue;
        removed[i] = 1;
        // The merged point is the midpoint unless an end lies on the box; then that end wins, and
        // the second one if both do. For ends (-3, 1) and (-2.9, 1) it is (-3, 1), where the
        // midpoint would pull the outline in to -2.95.
        float tx = (e.x0 + e.x1) / 2, ty = (e.y0 + e.y1) / 2;
        if (onBox(e.x0, e.y0)) tx = e.x0, ty = e.y0;
        if (onBox(e.x1, e.y1)) tx = e.x1, ty = e.y1;
        // The old ends are copied because e is itself part of v. Once the loop below reaches e its
        // ends move, and the remaining edges would be matched against the new point.
        const float ax = e.x0, ay = e.y0, bx = e.x1, by = e.y1;
        for (QuadVoronoiEdge& f : v) {
            // The two ends are tested separately, so an edge that touches the short one is
            // stretched to the merged point while its far end stays in place.
            if (near(f.x0, f.y0, ax, ay) || near(f.x0, f.y0, bx, by)) f.x0 = tx, f.y0 = ty;
            if (near(f.x1, f.y1, ax, ay) || near(f.x1, f.y1, bx, by)) f.x1 = tx, f.y1 = ty;
        }
    }
    return removed;
}

}  // namespace

// The merging through a grid moves exactly the points the plain version
// moves, bit for bit: edge tables whose end points sit in clusters (within
// the 0.0001 tolerance of each other, some chained), on the box and on its
// corners, with edges shorter and longer than the merge length.
TEST_F(QuadTest, ShortEdgeMergingEqualsThePlainVersion) {
    // Sets the box on the shared pipeline directly, without a load. It stays in place after this
    // test until a load replaces it.
    QuadPipeline& s = ServerQuadPipeline();
    s.boxMinX = s.boxMinY = -3;
    s.boxMaxX = s.boxMaxY = 3;
    size_t merged = 0;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 gen(seed);
        std::uniform_real_distribution<float> pos(-3, 3), tiny(-0.00008f, 0.00008f), unit(0, 1);
        std::vector<std::array<float, 2>> centres;
        const int n = 4 + int(gen() % 30);
        for (int i = 0; i < n; ++i) {
            std::array<float, 2> c = {pos(gen), pos(gen)};
            // One draw picks the kind of point: 15 in 100 on the left side, 5 at a corner, 25 near
            // an earlier centre if there is one, the rest anywhere.
            const float u = unit(gen);
            if (u < 0.15f)
                c[0] = -3;  // on a side
            else if (u < 0.2f)
                c = {3, -3};                // a corner
            else if (u < 0.45f && i > 0) {  // close to an earlier one
                c = centres[gen() % centres.size()];
                // Moves by up to 0.0032 per axis: mostly beyond the 0.0001 matching tolerance, yet
                // well below the longer merge lengths, so such neighbours make short edges.
                c[0] += 40 * tiny(gen), c[1] += 40 * tiny(gen);
            }
            centres.push_back(c);
        }
        // Half of the points repeat their centre exactly. The others shift by up to 0.00008 per
        // axis, so two of them can differ by up to 0.00016 and fall on either side of the
        // tolerance.
        auto around = [&](int i) {
            std::array<float, 2> c = centres[size_t(i)];
            if (unit(gen) < 0.5f) c[0] += tiny(gen), c[1] += tiny(gen);
            return c;
        };
        std::vector<QuadVoronoiEdge> v;
        const int m = 2 + int(gen() % 60);
        for (int k = 0; k < m; ++k) {
            const auto a = around(int(gen() % centres.size()));
            // Both ends may draw the same centre, which gives edges of zero or almost zero length.
            const auto b = around(int(gen() % centres.size()));
            QuadVoronoiEdge e;
            e.x0 = a[0], e.y0 = a[1], e.x1 = b[0], e.y1 = b[1];
            // Tags the edge with its position, so that the comparison below would notice reordered
            // records.
            e.siteA = k;
            v.push_back(e);
        }
        const float shortest = unit(gen) < 0.5f ? 0.0001f : 0.01f + 0.3f * unit(gen);
        // Both versions work in place, so the plain one gets its own copy before either runs.
        std::vector<QuadVoronoiEdge> plain = v;
        const std::vector<char> expected = mergeShortEdgesPlainly(plain, shortest);
        const std::vector<char> got = MergeShortEdges(ServerQuadPipeline(), v, shortest);
        EXPECT_EQ(got, expected);
        for (size_t k = 0; k < v.size(); ++k) {
            EXPECT_EQ(std::memcmp(&v[k], &plain[k], sizeof(QuadVoronoiEdge)), 0) << "edge " << k;
        }
        merged += size_t(std::count(got.begin(), got.end(), 1));
    }
    // Guards against passing without testing anything: over 300 tables, more than one edge per
    // table must be merged on average.
    EXPECT_GT(merged, 300u);
}

// Cells over generated particle sets: each cell's ordered edges form a closed
// counter-clockwise loop, and the cells tile the box exactly once.
TEST_F(QuadTest, VoronoiCellsAreClosedCounterClockwiseAndTileTheBox) {
    for (unsigned seed : {21u, 22u, 23u}) {
        for (int n : {6, 40, 400}) {
            for (float merge : {0.0f, 0.02f}) {
                SCOPED_TRACE("seed " + std::to_string(seed) + ", n " + std::to_string(n) +
                             ", merge " + std::to_string(merge));
                // The Voronoi step writes into the stored pipeline, so every merge length starts
                // from a load of its own.
                load(particles(n, seed));
                MeshOutput* m = nullptr;
                const std::string printed = captured([&] { m = RunQuadVoronoi(merge, 1.0f); });
                ASSERT_NE(m, nullptr);
                const QuadPipeline& s = ServerQuadPipeline();
                EXPECT_EQ(m->numLines, int(s.voronoiEdges.size()));
                releaseMeshOutput(m);
                EXPECT_FALSE(contains(printed, "REAL REAL")) << printed;
                EXPECT_FALSE(contains(printed, "not closed")) << printed;
                double total = 0;
                int collapsed = 0;
                for (size_t i = 0; i < s.sites.size(); ++i) {
                    const QuadSite& q = s.sites[i];
                    // The two arrays run in parallel: an entry of edges is an index into
                    // voronoiEdges, and the sign in sides tells which way the cell walks that
                    // edge.
                    ASSERT_EQ(q.edges.size(), q.sides.size());
                    // A site without a cell adds no area; the other cells must still fill the
                    // whole box.
                    if (q.edges.empty()) continue;
                    if (q.edges.size() < 3) {
                        // Only merging collapses a cell: its edges are then one segment.
                        EXPECT_GT(merge, 0.0f) << "site " << i;
                        EXPECT_TRUE(contains(printed, "valence < 3 or > 100 at center " +
                                                          std::to_string(i) + ", val = "));
                        const QuadVoronoiEdge& a = s.voronoiEdges[size_t(q.edges.front())];
                        const QuadVoronoiEdge& b = s.voronoiEdges[size_t(q.edges.back())];
                        // The two edges may run the same way or opposite ways, so the ends are
                        // paired both ways and the smaller sum counts. With a single edge, front
                        // and back are the same and the sum is 0.
                        EXPECT_LT(std::min(std::hypot(a.x0 - b.x0, a.y0 - b.y0) +
                                               std::hypot(a.x1 - b.x1, a.y1 - b.y1),
                                           std::hypot(a.x0 - b.x1, a.y0 - b.y1) +
                                               std::hypot(a.x1 - b.x0, a.y1 - b.y0)),
                                  1e-4);
                        ++collapsed;
                        continue;
                    }
                    // Collected for the failure message alone, to show the whole loop when one
                    // joint is open.
                    std::ostringstream cell;
                    cell << "site " << i << " at " << q.x << " " << q.y << ":";
                    for (size_t k = 0; k < q.edges.size(); ++k) {
                        const QuadVoronoiEdge& e = s.voronoiEdges[size_t(q.edges[k])];
                        cell << "\n  " << q.edges[k] << " (" << q.sides[k] << "): " << e.x0 << " "
                             << e.y0 << " -> " << e.x1 << " " << e.y1 << " sites " << e.siteA << " "
                             << e.siteB;
                    }
                    double area = 0;
                    for (size_t k = 0; k < q.edges.size(); ++k) {
                        const QuadVoronoiEdge& e = s.voronoiEdges[size_t(q.edges[k])];
                        const QuadVoronoiEdge& f =
                            s.voronoiEdges[size_t(q.edges[(k + 1) % q.edges.size()])];
                        // The end at which the walk leaves edge k: point 1 for a positive side,
                        // point 0 otherwise.
                        const float ex = q.sides[k] > 0 ? e.x1 : e.x0,
                                    ey = q.sides[k] > 0 ? e.y1 : e.y0;
                        const int fs = q.sides[(k + 1) % q.edges.size()];
                        // The start of the following edge. The index wraps round, so the last edge
                        // is also checked against the first, which closes the loop.
                        const float fx = fs > 0 ? f.x0 : f.x1, fy = fs > 0 ? f.y0 : f.y1;
                        EXPECT_LT(std::hypot(ex - fx, ey - fy), 1e-4)
                            << cell.str() << "\nedge " << k;
                        const float sx = q.sides[k] > 0 ? e.x0 : e.x1,
                                    sy = q.sides[k] > 0 ? e.y0 : e.y1;
                        // Sums half the cross product of start and end over the loop. The unit
                        // square walked counter-clockwise gives 0 + 0.5 + 0.5 + 0 = 1; walked
                        // clockwise it gives -1.
                        area += 0.5 * (double(sx) * ey - double(ex) * sy);
                    }
                    EXPECT_GT(area, 0) << "site " << i << " is not counter-clockwise";
                    total += area;
                }
                const double box = double(s.boxMaxX - s.boxMinX) * double(s.boxMaxY - s.boxMinY);
                // A lost cell would leave the sum short of the box, and one counted twice would
                // push it over.
                EXPECT_NEAR(total, box, 1e-4 * box);
                // Integer division allows no collapsed cell for 6 or 40 particles and up to 8 for
                // 400.
                EXPECT_LE(collapsed, n / 50);
            }
        }
    }
}
