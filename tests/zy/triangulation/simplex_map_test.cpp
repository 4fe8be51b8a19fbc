// Facet and ridge maps built from a triangulation: the faces of a set of
// facets, and the ridges of hull facets, sorted for bisection lookups.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "tests/zy/triangulation/SquareFanFixture.h"

namespace {

// Checks the maps built over the fixture's four triangles, which join corners 0 to 3 to centre 4.
// Each map entry pairs a sorted key with an index into the list the map was built from, so both
// tests follow the index back and recompute the key. They also check the sort order and how often
// a key repeats.
typedef ZySimplexRep<2> Rep;
typedef ZySimplexMap<Rep> Entry;

// Sorting makes the key independent of argument order: edge(4, 1) and edge(1, 4) both give (1, 4).
Rep edge(long a, long b) {
    Rep r;
    r.addVertex(a);
    r.addVertex(b);
    r.sortVertices();
    return r;
}

TEST_F(SquareFan, FacetMapSortsEveryFaceAndFindsTheFirstOfEqualKeys) {
    ZyArray<ZyFacet> facets;
    for (SquareFan::Tri::Iterator it = t.firstSimplex(false); it.isValid(); ++it)
        for (int i = 0; i <= 2; ++i) facets.add(ZyFacet(it.getHandle(), i));
    // Four triangles with three facets each; by edge, four spokes counted twice plus four sides
    // counted once.
    ASSERT_EQ(facets.getNum(), 12);

    ZyArray<Entry> map;
    map.add(Entry(edge(7, 8), 99));  // stale entry: building starts from empty
    buildFacetMap(t, facets, map);
    ASSERT_EQ(map.getNum(), 12);
    for (int k = 1; k < map.getNum(); ++k)
        EXPECT_FALSE(ZySimplexRepOrder::less(map[k].key, map[k - 1].key)) << "sorted at " << k;

    // Each spoke to the centre is shared by two triangles, each side is on one.
    std::map<std::pair<long, long>, int> count;
    for (int k = 0; k < map.getNum(); ++k) {
        Rep face;
        t[facets[map[k].value].simplex].getFace(int(facets[map[k].value].facet), face);
        face.sortVertices();
        EXPECT_TRUE(ZySimplexRepOrder::equal(face, map[k].key)) << "value points at its facet";
        ++count[{map[k].key.getVertex(0), map[k].key.getVertex(1)}];
    }
    // The inner parentheses keep the comma in {v, 4} from splitting the macro's arguments.
    for (long v = 0; v < 4; ++v) EXPECT_EQ((count[{v, 4}]), 2) << "spoke " << v;
    EXPECT_EQ((count[{0, 1}]), 1);
    EXPECT_EQ((count[{2, 3}]), 1);

    const int found = findSimplexMap(map, Entry(edge(4, 1), -1));
    // Must stop the test on -1, since found indexes the map below.
    ASSERT_GE(found, 0);
    EXPECT_EQ(found == 0 ? true : !ZySimplexRepOrder::equal(map[found - 1].key, map[found].key),
              true)
        << "the first of the two equal keys";
    EXPECT_EQ(findSimplexMap(map, Entry(edge(0, 3), -1)), -1) << "a diagonal is no face";

    // The map still holds 12 entries here, so an empty input has to clear them.
    ZyArray<ZyFacet> none;
    buildFacetMap(t, none, map);
    EXPECT_EQ(map.getNum(), 0);
}

TEST_F(SquareFan, RidgeMapHoldsEachHullCornerTwice) {
    ZyArray<std::pair<long, int>> pairs;
    for (int b = t.firstBoundaryFacet(); b >= 0; b = t.nextBoundaryFacet(b))
        for (int k = 0; k < 2; ++k) pairs.add(std::make_pair(long(b), k));
    ASSERT_EQ(pairs.getNum(), 8) << "four hull sides, two ends each";

    ZyArray<Entry> map;
    buildRidgeMap(t, pairs, map);
    ASSERT_EQ(map.getNum(), 8);
    std::map<long, int> count;
    for (int k = 0; k < map.getNum(); ++k) {
        if (k > 0) {
            EXPECT_FALSE(ZySimplexRepOrder::less(map[k].key, map[k - 1].key));
        }
        // In the plane a ridge is a single vertex, so comparing vertex 0 is enough.
        const Rep side = t.getFacetRep(pairs[map[k].value].first);
        Rep end;
        side.getFace(pairs[map[k].value].second, end);
        EXPECT_EQ(end.getVertex(0), map[k].key.getVertex(0)) << "value points at its pair";
        ++count[map[k].key.getVertex(0)];
    }
    for (long v = 0; v < 4; ++v) EXPECT_EQ(count[v], 2) << "corner " << v;
    // Uses count() because operator[] would insert the missing key.
    EXPECT_EQ(count.count(4), 0u) << "the centre is not on the hull";
}

}  // namespace
