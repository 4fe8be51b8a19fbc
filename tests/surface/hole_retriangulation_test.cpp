// The three hole fillings on planar and bent rings set up directly in
// SurfaceState's vertex records.
#include <cmath>
#include <functional>

#include "surface/decimation/HoleRetriangulation.h"
#include "tests/surface/DecimationTestSupport.h"

using namespace orvex;

namespace {

using HoleRetriangulation = SurfaceTest;

// Vertex 0 is the removed vertex at `centre`; the ring vertices 1 .. k have
// the planar positions given (z = 0) and the normal (0, 0, 1).
std::vector<int> SetRing(const std::vector<std::array<float, 2>>& ring,
                         std::array<float, 2> centre = {0, 0}) {
    SurfaceState.vertex_records.assign(ring.size() + 1, VertexRecord{});
    SurfaceState.origin_vertex = static_cast<int>(ring.size()) + 1;
    std::vector<int> ids;
    for (std::size_t i = 0; i <= ring.size(); ++i) {
        VertexRecord& r = SurfaceState.vertex_records[i];
        const std::array<float, 2> p = i == 0 ? centre : ring[i - 1];
        r.coord[0] = p[0];
        r.coord[1] = p[1];
        r.normal[2] = 1;
        if (i > 0) ids.push_back(static_cast<int>(i));
    }
    return ids;
}

using Method = std::function<void(std::vector<int>&, std::vector<int>&)>;

std::vector<std::pair<const char*, Method>> Methods() {
    return {{"angle",
             [](std::vector<int>& r, std::vector<int>& t) {
                 std::vector<int> c = r;
                 RetriangulateByAngle(c, t);
             }},
            {"diagonal", [](std::vector<int>& r,
                            std::vector<int>& t) { RetriangulateByShortestDiagonal(r, t); }},
            {"projection",
             [](std::vector<int>& r, std::vector<int>& t) { RetriangulateByProjection(0, r, t); }}};
}

double SignedArea(int a, int b, int c) {
    return Cross(Sub(Pos(b), Pos(a)), Sub(Pos(c), Pos(a)))[2] / 2;
}

double PolygonArea(const std::vector<int>& ring) {
    double area = 0;
    for (std::size_t i = 1; i + 1 < ring.size(); ++i)
        area += SignedArea(ring[0], ring[i], ring[i + 1]);
    return area;
}

// A fill of a simple counter-clockwise polygon is a triangulation of it when
// it has k - 2 triangles, each counter-clockwise, with corners in ring order,
// covering the polygon's area.
void ExpectTriangulation(const std::vector<int>& ring, const std::vector<int>& tris,
                         const char* name) {
    const std::size_t k = ring.size();
    ASSERT_EQ(tris.size(), 3 * (k - 2)) << name;
    double area = 0;
    for (std::size_t i = 0; i < tris.size(); i += 3) {
        const double a = SignedArea(tris[i], tris[i + 1], tris[i + 2]);
        EXPECT_GT(a, 0) << name << " triangle " << i / 3;
        area += a;
        // Ring order: rotating the triple brings it into ascending ring position.
        const auto pos = [&](int v) {
            return std::find(ring.begin(), ring.end(), v) - ring.begin();
        };
        long p[3] = {pos(tris[i]), pos(tris[i + 1]), pos(tris[i + 2])};
        const int descents = (p[0] > p[1]) + (p[1] > p[2]) + (p[2] > p[0]);
        EXPECT_EQ(descents, 1) << name << " triangle " << i / 3;
    }
    EXPECT_NEAR(area, PolygonArea(ring), 1e-4) << name;
}

TEST_F(HoleRetriangulation, RingOfThreeIsItsOwnTriangle) {
    std::vector<int> ring = SetRing({{1, 0}, {0, 1}, {-1, -1}});
    for (auto& [name, fill] : Methods()) {
        std::vector<int> tris;
        fill(ring, tris);
        EXPECT_EQ(tris, ring) << name;
    }
}

TEST_F(HoleRetriangulation, ConvexRingIsCutByTheSmallestAngleUnderEveryMethod) {
    // A hexagon stretched along x: its smallest angles are at the two tips.
    std::vector<int> ring = SetRing({{3, 0}, {1, 1}, {-1, 1}, {-3, 0}, {-1, -1}, {1, -1}});
    std::vector<int> by_angle;
    Methods()[0].second(ring, by_angle);
    // First ear at the tip (3, 0) (vertex 1), then at the other tip.
    ASSERT_GE(by_angle.size(), 3u);
    EXPECT_EQ((std::vector<int>(by_angle.begin(), by_angle.begin() + 3)),
              (std::vector<int>{6, 1, 2}));
    ExpectTriangulation(ring, by_angle, "angle");
    for (auto& [name, fill] : Methods()) {
        std::vector<int> tris;
        fill(ring, tris);
        EXPECT_EQ(tris, by_angle) << name;
    }
}

TEST_F(HoleRetriangulation, NearlyEqualCornersAreToldApartByTheirAngles) {
    // The hexagon above with one tip pulled out by 1e-5: that tip's angle is
    // about 4e-6 radians smaller, its cosine about 3e-6 larger. Whichever
    // position it has, it is cut first.
    for (const float pulled : {3.00001f, -3.00001f}) {
        const bool second = pulled < 0;
        std::vector<int> ring = SetRing({{second ? 3.0f : pulled, 0},
                                         {1, 1},
                                         {-1, 1},
                                         {second ? pulled : -3.0f, 0},
                                         {-1, -1},
                                         {1, -1}});
        const std::vector<int> ear = second ? std::vector<int>{3, 4, 5} : std::vector<int>{6, 1, 2};
        for (auto& [name, fill] : Methods()) {
            std::vector<int> tris;
            fill(ring, tris);
            ASSERT_GE(tris.size(), 3u) << name;
            EXPECT_EQ((std::vector<int>(tris.begin(), tris.begin() + 3)), ear)
                << name << ", pulled tip at " << pulled;
            ExpectTriangulation(ring, tris, name);
        }
    }
}

TEST_F(HoleRetriangulation, QuadrilateralWithAStraightCornerGetsItsEarBeforeIt) {
    // Corner 2 is straight (pi); the ear is corner 1.
    std::vector<int> ring = SetRing({{0, 0}, {2, 0}, {2, 1}, {2, 2}});
    std::vector<int> tris;
    Methods()[0].second(ring, tris);
    EXPECT_EQ(tris, (std::vector<int>{1, 2, 3, 1, 3, 4}));
    // Straight corner at position 0: the ear is corner 1.
    ring = SetRing({{2, 1}, {2, 2}, {0, 2}, {2, 0}});
    tris.clear();
    Methods()[0].second(ring, tris);
    EXPECT_EQ((std::vector<int>(tris.begin(), tris.begin() + 3)), (std::vector<int>{1, 2, 3}));
}

TEST_F(HoleRetriangulation, NonConvexRingsAreTriangulated) {
    // Star-shaped around the removed vertex at the origin, with reflex corners
    // at several positions, as the fan of a vertex gives them.
    const int spikes[] = {5, 6, 8, 12, 20};
    for (int n : spikes) {
        std::vector<std::array<float, 2>> pts;
        for (int i = 0; i < 2 * n; ++i) {
            const double a = 3.14159265358979323846 * i / n, r = i % 2 ? 1.0 : 0.55 + 0.1 * (i % 3);
            pts.push_back({float(r * std::cos(a)), float(r * std::sin(a))});
        }
        std::vector<int> ring = SetRing(pts);
        for (auto& [name, fill] : Methods()) {
            if (std::string(name) == "angle") continue;  // smallest-angle ears may cross a spike
            std::vector<int> tris;
            fill(ring, tris);
            ExpectTriangulation(ring, tris, name);
        }
    }
}

TEST_F(HoleRetriangulation, ShortestDiagonalJoinsTheNearestReflexCorners) {
    // A bow tie's waist: reflex corners 2 and 5 (positions 1 and 4) are the
    // closest pair.
    std::vector<int> ring = SetRing({{-3, -1}, {0, -0.4f}, {3, -1}, {3, 1}, {0, 0.4f}, {-3, 1}});
    std::vector<int> tris;
    RetriangulateByShortestDiagonal(ring, tris);
    ExpectTriangulation(ring, tris, "diagonal");
    const auto has_edge = [&](int a, int b) {
        for (std::size_t i = 0; i < tris.size(); i += 3)
            for (int k = 0; k < 3; ++k)
                if ((tris[i + k] == a && tris[i + (k + 1) % 3] == b) ||
                    (tris[i + k] == b && tris[i + (k + 1) % 3] == a))
                    return true;
        return false;
    };
    EXPECT_TRUE(has_edge(2, 5));
}

TEST_F(HoleRetriangulation, DevelopedDistanceOfAFlatFanIsTheStraightOrBentWay) {
    // Flat fan: developing changes nothing, so the table holds the straight
    // distance where the segment stays inside the fan, and the way around the
    // centre where it does not (reflex corner between them).
    std::vector<int> ring = SetRing({{1, 0}, {0, 1}, {-1, 0}, {0, -1}});
    const std::vector<float> table = DevelopedDistanceTable(0, ring);
    EXPECT_NEAR(table[0 * 4 + 2], 2.0f, 1e-5);
    EXPECT_NEAR(table[1 * 4 + 3], 2.0f, 1e-5);
    // Bent fan: a square pyramid's fan unfolds to four right triangles with legs
    // of length sqrt(2) between base corner and apex; opposite corners are two
    // slant edges apart, 2 * sqrt(2) through the apex.
    ring = SetRing({{1, 0}, {0, 1}, {-1, 0}, {0, -1}});
    SurfaceState.vertex_records[0].coord[2] = 1;
    const std::vector<float> bent = DevelopedDistanceTable(0, ring);
    const double slant = std::sqrt(2.0);
    // Unfolded, the angle at the apex between neighbours is 60 degrees (an
    // equilateral face), so opposite corners are 120 degrees apart: the straight
    // way is 2 * slant * sin(60).
    EXPECT_NEAR(bent[0 * 4 + 2], 2 * slant * std::sin(3.14159265358979323846 / 3), 1e-4);
    EXPECT_NEAR(bent[1 * 4 + 3], 2 * slant * std::sin(3.14159265358979323846 / 3), 1e-4);
}

TEST_F(HoleRetriangulation, RingsLongerThan100AreFilled) {
    std::vector<std::array<float, 2>> pts;
    const int k = 150;
    for (int i = 0; i < k; ++i) {
        const double a = 2 * 3.14159265358979323846 * i / k, r = i % 2 ? 1.0 : 0.9;
        pts.push_back({float(r * std::cos(a)), float(r * std::sin(a))});
    }
    std::vector<int> ring = SetRing(pts);
    for (auto& [name, fill] : Methods()) {
        std::vector<int> tris;
        fill(ring, tris);
        EXPECT_EQ(tris.size(), 3u * (k - 2)) << name;
        if (std::string(name) != "angle") ExpectTriangulation(ring, tris, name);
    }
}

TEST_F(HoleRetriangulation, DegenerateRingStillGivesKMinus2Triangles) {
    // Two coincident ring vertices and the removed vertex on a ring vertex.
    std::vector<int> ring = SetRing({{1, 0}, {1, 0}, {0, 1}, {-1, 0}, {0, -1}}, {1, 0});
    for (auto& [name, fill] : Methods()) {
        std::vector<int> tris;
        fill(ring, tris);
        EXPECT_EQ(tris.size(), 9u) << name;
        for (int v : tris) EXPECT_TRUE(v >= 1 && v <= 5) << name;
    }
}

TEST_F(HoleRetriangulation, AFillTestStopsTheFillAtItsFirstRefusal) {
    // The decimation tests a fill as it is made and leaves it at the first
    // triangle it refuses: the triangles made up to there must be the first
    // ones of the untested fill, and a test that refuses none must leave the
    // fill as it is. Star rings (reflex corners: splits) and a convex one.
    struct Refusing {
        int calls = 0, refuse_at = -1;
        static bool Passes(const void* self, int, int, int) {
            Refusing& r = *const_cast<Refusing*>(static_cast<const Refusing*>(self));
            return r.calls++ != r.refuse_at;
        }
    };
    using Tested = std::function<bool(std::vector<int>&, std::vector<int>&, const FillTest&)>;
    const std::pair<const char*, Tested> methods[] = {
        {"angle",
         [](std::vector<int>& r, std::vector<int>& t, const FillTest& test) {
             std::vector<int> c = r;
             return RetriangulateByAngle(c, t, test);
         }},
        {"diagonal",
         [](std::vector<int>& r, std::vector<int>& t, const FillTest& test) {
             return RetriangulateByShortestDiagonal(r, t, test);
         }},
        {"projection", [](std::vector<int>& r, std::vector<int>& t, const FillTest& test) {
             return RetriangulateByProjection(0, r, t, test);
         }}};
    for (int n : {3, 5, 9}) {
        std::vector<std::array<float, 2>> pts;
        for (int i = 0; i < 2 * n; ++i) {
            const double a = 3.14159265358979323846 * i / n;
            const double r = n == 3 ? 1.0 : i % 2 ? 1.0 : 0.5 + 0.1 * (i % 3);
            pts.push_back({float(r * std::cos(a)), float(r * std::sin(a))});
        }
        std::vector<int> ring = SetRing(pts);
        for (const auto& [name, fill] : methods) {
            std::vector<int> whole;
            Refusing none;
            EXPECT_TRUE(fill(ring, whole, FillTest{Refusing::Passes, &none})) << name;
            std::vector<int> untested;
            EXPECT_TRUE(fill(ring, untested, FillTest{})) << name;
            EXPECT_EQ(whole, untested) << name << " n=" << n;
            EXPECT_EQ(none.calls, static_cast<int>(whole.size() / 3)) << name;
            for (int at = 0; at < static_cast<int>(whole.size() / 3); ++at) {
                Refusing refusing;
                refusing.refuse_at = at;
                std::vector<int> tris;
                EXPECT_FALSE(fill(ring, tris, FillTest{Refusing::Passes, &refusing})) << name;
                EXPECT_EQ(tris, std::vector<int>(whole.begin(), whole.begin() + 3 * (at + 1)))
                    << name << " n=" << n << " refused at " << at;
            }
        }
    }
}

}  // namespace
