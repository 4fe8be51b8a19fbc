// Orientation repair: the documented examples, consistency on flipped spheres,
// and exact agreement (faces and printed lines) with a straightforward
// pass-by-pass reference on random meshes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "client/viewer/OrientationRepair.h"
#include "tests/client/fireworks_reference.h"
#include "tests/client/viewer_fixtures.h"

using namespace orvex;

using namespace viewer_test;

namespace {

// Runs the repair on m and returns what it printed.
std::string repair(GeometryObj& g) {
    testing::internal::CaptureStdout();
    start_fireworks(&g);
    return testing::internal::GetCapturedStdout();
}

// Directed edges of a face list; an orientation is consistent when no
// directed edge occurs twice.
int directedEdgeClashes(const std::vector<int>& f) {
    std::map<std::pair<int, int>, int> seen;
    int clashes = 0;
    for (size_t t = 0; t < f.size(); t += 3)
        for (int k = 0; k < 3; ++k)
            if (++seen[{f[t + k], f[t + (k + 1) % 3]}] == 2) ++clashes;
    return clashes;
}

void reverse(std::vector<int>& f, int t) { std::swap(f[3 * t + 1], f[3 * t + 2]); }

bool sameOrientation(const int* a, const int* b) {
    for (int r = 0; r < 3; ++r)
        if (a[0] == b[r] && a[1] == b[(r + 1) % 3] && a[2] == b[(r + 2) % 3]) return true;
    return false;
}

int countLines(const std::string& s, const std::string& prefix) {
    int n = 0;
    size_t p = 0;
    while ((p = s.find(prefix, p)) != std::string::npos) {
        ++n;
        p += prefix.size();
    }
    return n;
}

}  // namespace

TEST(ViewerFireworks, OneTriangleOutputAndFaceUnchanged) {
    Mesh m{{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}};
    GeometryObj g = toObj(m);
    EXPECT_EQ(repair(g),
              "\n<start_fireworks> started...\n"
              "still processing with 0 Triangles\n"
              "The reqd normal flipping is done.\n"
              "<start_fireworks> over...\n");
    EXPECT_EQ(faces(g), (std::vector<int>{0, 1, 2}));
}

TEST(ViewerFireworks, DocumentedSmallCases) {
    struct Case {
        const char* name;
        std::vector<int> in, expected;
        int nverts;
    } cases[] = {
        {"second reversed", {0, 1, 2, 1, 2, 3}, {0, 1, 2, 2, 1, 3}, 4},
        {"already consistent", {0, 1, 2, 2, 1, 3}, {0, 1, 2, 2, 1, 3}, 4},
        // Sharing one vertex only: two pieces, each keeps its own orientation.
        {"one shared vertex", {0, 1, 2, 0, 3, 4}, {0, 1, 2, 0, 3, 4}, 5},
        // Three triangles on edge 0-1: both unreached ones are oriented
        // against triangle 0, the first to process the edge.
        {"three on one edge", {0, 1, 2, 0, 1, 3, 1, 0, 4}, {0, 1, 2, 1, 0, 3, 1, 0, 4}, 5},
        // Two pieces without a shared edge: the second piece takes the
        // orientation of its lowest-numbered triangle (face 1).
        {"two pieces",
         {0, 1, 2, 5, 7, 6, 2, 1, 3, 7, 6, 8, 5, 7, 9},
         {0, 1, 2, 5, 7, 6, 2, 1, 3, 6, 7, 8, 7, 5, 9},
         10},
        // A repeated corner counts at its later position: edge 0-1 of face 0
        // is read as running 1 -> 0, opposite to face 1, which therefore stays.
        {"repeated corner", {0, 1, 1, 0, 1, 2}, {0, 1, 1, 0, 1, 2}, 3},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh m;
        m.v.assign(3 * c.nverts, 0.0f);
        m.f = c.in;
        GeometryObj g = toObj(m);
        repair(g);
        EXPECT_EQ(faces(g), c.expected);
        std::vector<int> ref = c.in;
        viewer_test::referenceFireworks(ref, c.nverts);
        EXPECT_EQ(ref, c.expected) << "reference disagrees with the table";
    }
}

TEST(ViewerFireworks, ConsistentClosedSurfaceUnchanged) {
    for (Mesh m : {cube(), octahedron(), icosphere(2)}) {
        GeometryObj g = toObj(m);
        const std::string out = repair(g);
        EXPECT_EQ(faces(g), m.f);
        EXPECT_NE(out.find("The reqd normal flipping is done.\n"), std::string::npos);
    }
}

TEST(ViewerFireworks, SphereWithRandomHalfFlippedComesBackConsistent) {
    const unsigned seed = testSeed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const Mesh sphere = icosphere(3);
    const int nf = static_cast<int>(sphere.f.size() / 3);
    for (int round = 0; round < 5; ++round) {
        Mesh m = sphere;
        std::vector<int> order(nf);
        for (int i = 0; i < nf; ++i) order[i] = i;
        std::shuffle(order.begin(), order.end(), rng);
        for (int i = 0; i < nf / 2; ++i) reverse(m.f, order[i]);
        ASSERT_GT(directedEdgeClashes(m.f), 0);
        GeometryObj g = toObj(m);
        repair(g);
        const std::vector<int> out = faces(g);
        EXPECT_EQ(directedEdgeClashes(out), 0);
        // The seed (face 0) keeps its orientation, so everything agrees with it.
        const bool seedFlipped = !sameOrientation(&m.f[0], &sphere.f[0]);
        for (int t = 0; t < nf; ++t)
            ASSERT_EQ(sameOrientation(&out[3 * t], &sphere.f[3 * t]), !seedFlipped) << "face " << t;
    }
}

TEST(ViewerFireworks, TwoComponentsEachTakeTheirSeedsOrientation) {
    // Two octahedra; in the second one face 0 of that piece (global face 8) is
    // reversed, so that whole piece comes back reversed.
    Mesh a = octahedron(), m = a;
    for (float& x : a.v) x += 5.0f;
    m.v.insert(m.v.end(), a.v.begin(), a.v.end());
    for (int i : octahedron().f) m.f.push_back(i + 6);
    reverse(m.f, 8);
    reverse(m.f, 3);
    GeometryObj g = toObj(m);
    const std::string out = repair(g);
    const std::vector<int> f = faces(g);
    const Mesh o = octahedron();
    for (int t = 0; t < 8; ++t) EXPECT_TRUE(sameOrientation(&f[3 * t], &o.f[3 * t])) << t;
    for (int t = 0; t < 8; ++t) {
        const int ref[3] = {o.f[3 * t] + 6, o.f[3 * t + 2] + 6, o.f[3 * t + 1] + 6};
        EXPECT_TRUE(sameOrientation(&f[24 + 3 * t], ref)) << t + 8;
    }
    EXPECT_EQ(directedEdgeClashes(f), 0);
}

TEST(ViewerFireworks, MoebiusBandKeepsADisagreeingEdgeSilently) {
    // A band of 5 quads (10 triangles) closed with a half twist.
    const int n = 5;
    Mesh m;
    m.v.assign(3 * 2 * n, 0.0f);
    for (int i = 0; i < n; ++i) {
        const int a = 2 * i, b = 2 * i + 1;
        int c = 2 * ((i + 1) % n), d = c + 1;
        if (i == n - 1) std::swap(c, d);  // the twist
        m.f.insert(m.f.end(), {a, b, d, a, d, c});
    }
    GeometryObj g = toObj(m);
    const std::string out = repair(g);
    EXPECT_GT(directedEdgeClashes(faces(g)), 0);
    EXPECT_EQ(countLines(out, "more than"), 0);
    std::vector<int> ref = m.f;
    EXPECT_EQ(viewer_test::referenceFireworks(ref, 2 * n), out);
    EXPECT_EQ(ref, faces(g));
}

TEST(ViewerFireworks, CrowdedVertexIsReported) {
    // A fan of 31 triangles around vertex 0.
    Mesh m;
    m.v.assign(3 * 33, 0.0f);
    for (int i = 0; i < 31; ++i) m.f.insert(m.f.end(), {0, i + 1, i + 2});
    GeometryObj g = toObj(m);
    const std::string out = repair(g);
    EXPECT_EQ(countLines(out, "more than 30 triangles share this vertex... 30 for vert=0\n"), 1);
    EXPECT_EQ(countLines(out, "more than"), 1);
    EXPECT_EQ(directedEdgeClashes(faces(g)), 0);
}

TEST(ViewerFireworks, TriangleSoupIsLeftAloneWithTwoPassesPerPiece) {
    const int k = 20000;  // the size of a decimated result the client shows as a soup
    Mesh m;
    m.v.assign(9 * k, 0.0f);
    for (int t = 0; t < k; ++t) m.f.insert(m.f.end(), {3 * t + 1, 3 * t, 3 * t + 2});
    GeometryObj g = toObj(m);
    const std::string out = repair(g);
    EXPECT_EQ(faces(g), m.f);
    EXPECT_EQ(countLines(out, "still processing with "), 2 * k - 1);
    EXPECT_NE(out.find("still processing with 19999 Triangles\n"), std::string::npos);
}

TEST(ViewerFireworks, EmptyAndAbsentInputPrintNothing) {
    testing::internal::CaptureStdout();
    start_fireworks(nullptr);
    Mesh m{{0, 0, 0}, {}};
    GeometryObj g = toObj(m);
    start_fireworks(&g);
    GeometryObj h = toObj(Mesh{{}, {0, 1, 2}});
    start_fireworks(&h);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(ViewerFireworks, BadIndicesAndCountsAreRefusedPerFace) {
    // Faces 1 and 3 name vertices that do not exist; the count claims more
    // faces than the sequence holds.
    Mesh m = octahedron();
    m.f.insert(m.f.begin() + 3, {0, 6, 1});
    m.f.insert(m.f.begin() + 9, {-1, 2, 3});
    reverse(m.f, 4);
    GeometryObj g = toObj(m);
    g.nfaces = 1000;
    const std::string out = repair(g);
    EXPECT_NE(out.find("error index 1 6....\n"), std::string::npos);
    EXPECT_NE(out.find("error index 3 -1....\n"), std::string::npos);
    std::vector<int> f = faces(g);
    EXPECT_EQ(std::vector<int>(f.begin() + 3, f.begin() + 6), (std::vector<int>{0, 6, 1}));
    EXPECT_EQ(std::vector<int>(f.begin() + 9, f.begin() + 12), (std::vector<int>{-1, 2, 3}));
    f.erase(f.begin() + 9, f.begin() + 12);
    f.erase(f.begin() + 3, f.begin() + 6);
    const Mesh o = octahedron();
    for (int t = 0; t < 8; ++t) EXPECT_TRUE(sameOrientation(&f[3 * t], &o.f[3 * t])) << t;
}

// Random meshes that exercise every rule: flipped faces, shuffled order,
// several pieces, faces on one edge, repeated corners, crowded vertices.
TEST(ViewerFireworks, AgreesWithReferenceOnRandomMeshes) {
    const unsigned seed = testSeed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    for (int round = 0; round < 60; ++round) {
        Mesh m = icosphere(round % 3);
        int nv = static_cast<int>(m.v.size() / 3);
        int nf = static_cast<int>(m.f.size() / 3);
        // A second, shifted piece.
        if (round % 2) {
            const Mesh o = octahedron();
            for (int i : o.f) m.f.push_back(i + nv);
            m.v.insert(m.v.end(), o.v.begin(), o.v.end());
            nv += 6;
            nf += 8;
        }
        std::uniform_int_distribution<int> vert(0, nv - 1);
        // Extra faces on existing edges, degenerate faces and a crowded fan.
        for (int e = 0; e < 10; ++e) {
            const int t = std::uniform_int_distribution<int>(0, nf - 1)(rng);
            m.f.insert(m.f.end(), {m.f[3 * t], m.f[3 * t + 1], vert(rng)});
        }
        for (int e = 0; e < 3; ++e) {
            const int a = vert(rng), b = vert(rng);
            m.f.insert(m.f.end(), {a, a, b});
        }
        if (round % 5 == 0)
            for (int e = 0; e < 35; ++e) m.f.insert(m.f.end(), {0, vert(rng), vert(rng)});
        nf = static_cast<int>(m.f.size() / 3);
        for (int t = 0; t < nf; ++t)
            if (rng() % 2) reverse(m.f, t);
        // Shuffle face order.
        std::vector<int> order(nf);
        for (int i = 0; i < nf; ++i) order[i] = i;
        std::shuffle(order.begin(), order.end(), rng);
        std::vector<int> shuffled;
        for (int t : order)
            shuffled.insert(shuffled.end(), m.f.begin() + 3 * t, m.f.begin() + 3 * t + 3);
        m.f = shuffled;

        GeometryObj g = toObj(m);
        const std::string out = repair(g);
        std::vector<int> ref = m.f;
        const std::string refOut = viewer_test::referenceFireworks(ref, nv);
        ASSERT_EQ(faces(g), ref) << "round " << round;
        ASSERT_EQ(out, refOut) << "round " << round;
    }
}
