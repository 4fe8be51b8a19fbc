// The regular triangulations of random weighted point sets, compared with
// CGAL's: the same cells and the same hidden points on generic inputs, and on
// lattice inputs (where many regular triangulations exist) a triangulation
// that CGAL's exact predicates accept, of the same vertices and volume.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "tests/zy/triangulation/CgalOracle.h"

using namespace zytest;

namespace {

// One parameter set for both suites: makePoints turns kind, n and seed into a point set, and dim
// picks the 2-D or 3-D template at run time. The first suite inserts all points at once and
// compares the result with CGAL's; the second inserts them one by one and checks the structure
// after each step. Both branch on isLattice, because only generic input has a single right answer
// to compare cell by cell.
struct Case {
    int dim;
    Kind kind;
    int n;
    unsigned seed;
};

// GoogleTest needs names that are unique within a suite and made of letters, digits and
// underscores, so a new field in Case that tells cases apart belongs here too. A name looks like
// D3_..._n300_seed1.
std::string caseName(const testing::TestParamInfo<Case>& info) {
    std::ostringstream o;
    o << "D" << info.param.dim << "_" << kindName(info.param.kind) << "_n" << info.param.n
      << "_seed" << info.param.seed;
    return o.str();
}

// GoogleTest finds this overload by argument lookup and prints a failing parameter with it instead
// of raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << "D" << c.dim << " " << kindName(c.kind) << " n" << c.n << " seed" << c.seed;
}

class RegularVsCgal : public testing::TestWithParam<Case> {};

// Builds our triangulation and CGAL's from the same input, so that vertex indices mean the same
// points in both.
template <int N>
void compareWithCgal(const Case& c) {
    typedef typename Types<N>::Point P;
    const std::vector<P> input = makePoints<N>(c.kind, c.n, c.seed);
    const int n = int(input.size());
    SCOPED_TRACE(testing::Message()
                 << "seed " << c.seed << ", " << n << " points, " << kindName(c.kind));

    ZyArray<P> pts;
    for (const P& p : input) pts.add(p);
    ZyRegularTriangulation<P, N> t;
    t.setPointSet(pts);
    ASSERT_TRUE(t.insertAllVertices());
    ASSERT_EQ(t.getStatus(), 1);
    EXPECT_EQ(t.getWalkFallbacks(), 0);

    typename CgalOf<N>::type oracle(input);
    const CellSet<N> ours = cellsOf(t);
    const std::set<int> hidden = hiddenOf(t, n);
    // Compared on lattices as well: ties there leave the choice of cells open, but the hidden
    // points must still agree.
    EXPECT_EQ(hidden, oracle.hidden(n));
    if (c.kind == Kind::HiddenPoints) {
        EXPECT_GT(hidden.size(), 0u) << "the case should hide some points";
    }
    // Generic points have exactly one regular triangulation, so the cell sets must be equal. On a
    // lattice the corners of a cube lie on one sphere and can be split in several ways, so each
    // result is tested by itself and only the volumes are compared.
    if (!isLattice(c.kind)) {
        const CellSet<N> theirs = oracle.cells();
        EXPECT_EQ(ours.size(), theirs.size());
        EXPECT_TRUE(ours == theirs) << "the cell sets differ";
    } else {
        double volOurs = 0, volTheirs = 0;
        EXPECT_EQ(exactViolations(input, ours, volOurs), 0);
        // CGAL's own cells go through the same check, which would expose a mistake in the checker;
        // the call also fills in the volume.
        EXPECT_EQ(exactViolations(input, oracle.cells(), volTheirs), 0);
        EXPECT_NEAR(volOurs, volTheirs, 1e-9 * volTheirs);
        // Ties make power tests come out as zero, which rounded arithmetic cannot settle; a count
        // of 0 would mean the exact path was not exercised.
        EXPECT_GT(t.getExactTests(), 0) << "lattice input should need exact power tests";
    }
}

TEST_P(RegularVsCgal, SameCellsAndHiddenPoints) {
    const Case c = GetParam();
    if (c.dim == 3)
        compareWithCgal<3>(c);
    else
        compareWithCgal<2>(c);
}

// Gives 24 cases per dimension: 18 from three kinds, three seeds and two sizes, 2 large ones and 4
// lattices. The lattice sizes are full grids, 5^3 = 125 and 20^2 = 400.
std::vector<Case> cases() {
    std::vector<Case> out;
    for (int dim : {3, 2}) {
        for (Kind k : {Kind::RandomWeights, Kind::EqualWeights, Kind::HiddenPoints})
            for (unsigned seed : {1u, 2u, 3u})
                for (int n : {300, 2000}) out.push_back({dim, k, n, seed});
        for (Kind k : {Kind::RandomWeights, Kind::HiddenPoints}) out.push_back({dim, k, 10000, 7u});
        for (Kind k : {Kind::LatticeEqual, Kind::LatticeRandomWeights})
            for (unsigned seed : {1u, 2u}) out.push_back({dim, k, dim == 3 ? 125 : 400, seed});
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Cases, RegularVsCgal, testing::ValuesIn(cases()), caseName);

// isValid after every single insertion, in input order, on small sets.
class ValidAfterEveryInsertion : public testing::TestWithParam<Case> {};

// Inserts in index order through insertVertex, so a failure names the first vertex that broke the
// structure.
template <int N>
void insertChecked(const Case& c) {
    typedef typename Types<N>::Point P;
    const std::vector<P> input = makePoints<N>(c.kind, c.n, c.seed);
    SCOPED_TRACE(testing::Message()
                 << "seed " << c.seed << ", " << input.size() << " points, " << kindName(c.kind));
    ZyArray<P> pts;
    for (const P& p : input) pts.add(p);
    ZyRegularTriangulation<P, N> t;
    t.setPointSet(pts);
    for (int i = 0; i < int(input.size()); ++i) {
        // Must succeed for hidden points too, though they end up in no simplex.
        ASSERT_TRUE(t.insertVertex(i)) << "vertex " << i;
        if (isLattice(c.kind)) {
            typedef ZySimplicialComplex<P, N> Complex;
            // The qualified call picks the base class's check instead of the triangulation's own
            // isValid, which is asked only on generic input.
            ASSERT_TRUE(t.Complex::isValid()) << "after vertex " << i;
        } else {
            ASSERT_TRUE(t.isValid()) << "after vertex " << i;
        }
    }
    typename CgalOf<N>::type oracle(input);
    // Generic input has one result whatever the insertion order, so the cells must equal CGAL's;
    // on a lattice they may differ.
    if (!isLattice(c.kind)) {
        EXPECT_TRUE(cellsOf(t) == oracle.cells());
    }
}

TEST_P(ValidAfterEveryInsertion, ComplexAndRegularityHold) {
    const Case c = GetParam();
    if (c.dim == 3)
        insertChecked<3>(c);
    else
        insertChecked<2>(c);
}

// Every insertion is followed by a validity check, so the sets stay at 200 points or fewer; 64 and
// 100 are full grids, 4^3 and 10^2.
INSTANTIATE_TEST_SUITE_P(
    Small, ValidAfterEveryInsertion,
    testing::Values(Case{3, Kind::RandomWeights, 150, 11u}, Case{3, Kind::HiddenPoints, 150, 12u},
                    Case{3, Kind::LatticeEqual, 64, 13u}, Case{2, Kind::RandomWeights, 200, 14u},
                    Case{2, Kind::HiddenPoints, 200, 15u}, Case{2, Kind::LatticeEqual, 100, 16u}),
    caseName);

}  // namespace
