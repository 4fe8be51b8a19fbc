// Power diagrams: face planes on named fixtures, cell neighbours against the
// Delaunay neighbours of CGAL's regular triangulation, and cell volumes
// against the radical Voronoi cells of the voro++ command.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "tests/zy/triangulation/CgalOracle.h"

using namespace zytest;

namespace {

// Each test hands its points to setPointSet and then calls insertAllVertices; cells are read only
// after that, except for the empty diagram, which gets neither call. Faces and neighbours come
// through ZyPowerCell and the iterator, while cellVolume works from the simplices and their
// orthocentres. A point's index in the array is also its vertex handle, which lets results be
// matched with CGAL's info() and with the particle ids given to voro++.
typedef ZyPowerDiagram<ZyWPoint3d> Diagram;

// The weight is a squared radius: the voro++ test passes r * r here but writes plain r to the
// command's input.
ZyWPoint3d wp(double x, double y, double z, double w) {
    ZyWPoint3d p;
    p[0] = x;
    p[1] = y;
    p[2] = z;
    p.setWeight(w);
    return p;
}

TEST(PowerDiagram, FacePlaneOfTwoSites) {
    struct PlaneCase {
        double w0, w1, x;
    };
    // Equal weights: the bisector x = 1. Weights 1 and 0: t = (4 + 1 - 0) / 8,
    // the plane x = 1.25.
    for (const PlaneCase& c : {PlaneCase{0, 0, 1.0}, PlaneCase{1, 0, 1.25}}) {
        ZyArray<ZyWPoint3d> pts;
        pts.add(wp(0, 0, 0, c.w0));
        pts.add(wp(2, 0, 0, c.w1));
        // Two more sites off the x axis give one real tetrahedron, so sites 0 and 1 share an edge
        // and their cells share a face.
        pts.add(wp(1, 5, 0, 0));
        pts.add(wp(1, 1, 5, 0));
        Diagram d;
        d.setPointSet(pts);
        ASSERT_TRUE(d.insertAllVertices());
        ZyPowerCell<ZyWPoint3d> cell(d, 0);
        // The order of a cell's faces is not assumed; the face is looked up by the neighbour
        // behind it.
        int face = -1;
        for (int f = 0; f < cell.getNumFaces(); ++f)
            if (cell.getNeighbour(f) == 1) face = f;
        ASSERT_GE(face, 0);
        HyperPlane<3> plane;
        cell.getFacePlane(face, plane);
        // The normal has unit length and points from the cell's own site towards the neighbour.
        EXPECT_NEAR(plane.getNormal()[0], 1.0, 1e-15);
        EXPECT_NEAR(plane.getNormal()[1], 0.0, 1e-15);
        // The plane is orthogonal to x, so y = 7 and z = -3 are arbitrary. With weight 1 at site 0
        // both powers agree at x = 1.25: 1.25^2 - 1 = 0.5625 = 0.75^2 - 0.
        EXPECT_NEAR(plane.signedDistance(wp(c.x, 7, -3, 0)), 0.0, 1e-12);
        EXPECT_LT(plane.signedDistance(pts[0]), 0.0) << "the site's side is negative";
        // One past the last face answers -1, not a vertex.
        EXPECT_EQ(cell.getNeighbour(cell.getNumFaces()), -1);
    }
}

// Four sites make a single tetrahedron, where each vertex has the other three as neighbours, hence
// three faces per cell.
TEST(PowerDiagram, FourSitesFourCellsOfThreeFaces) {
    ZyArray<ZyWPoint3d> pts;
    pts.add(wp(0, 0, 0, 1));
    pts.add(wp(3, 0, 0, 1));
    pts.add(wp(0, 3, 0, 1));
    pts.add(wp(0, 0, 3, 1));
    Diagram d;
    d.setPointSet(pts);
    ASSERT_TRUE(d.insertAllVertices());
    int cells = 0;
    for (Diagram::Iterator it = d.begin(); it.isValid(); ++it) {
        // The running count doubles as the expected handle: cells come in vertex order 0, 1, 2, 3.
        EXPECT_EQ(d.vertexOf(it), cells);
        EXPECT_EQ((*it).getNumFaces(), 3);
        ++cells;
    }
    EXPECT_EQ(cells, 4);
}

TEST(PowerDiagram, EmptyDiagramHasNoCell) {
    Diagram d;
    EXPECT_FALSE(d.begin().isValid());
}

// Neighbours of every cell against the Delaunay neighbours; hidden points
// have no cell.
TEST(PowerDiagram, NeighboursAreTheDelaunayNeighbours) {
    for (unsigned seed : {31u, 32u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const std::vector<ZyWPoint3d> input = makePoints<3>(Kind::HiddenPoints, 1500, seed);
        ZyArray<ZyWPoint3d> pts;
        for (const auto& p : input) pts.add(p);
        Diagram d;
        d.setPointSet(pts);
        ASSERT_TRUE(d.insertAllVertices());
        Cgal3 oracle(input);
        std::map<int, std::set<int>> expected;
        for (auto e = oracle.rt.finite_edges_begin(); e != oracle.rt.finite_edges_end(); ++e) {
            // A CGAL edge is a cell and two vertex positions in it; info() gives back the index of
            // the input point.
            const int a = e->first->vertex(e->second)->info(),
                      b = e->first->vertex(e->third)->info();
            // Entered both ways, because each of the two cells lists the other as a neighbour.
            expected[a].insert(b);
            expected[b].insert(a);
        }
        std::map<int, std::set<int>> ours;
        for (Diagram::Iterator it = d.begin(); it.isValid(); ++it) {
            const ZyPowerCell<ZyWPoint3d>& c = *it;
            for (int f = 0; f < c.getNumFaces(); ++f)
                ours[int(c.getVertex())].insert(int(c.getNeighbour(f)));
        }
        // Map equality compares the keys too, so a missing or an extra cell fails here, not only a
        // wrong neighbour.
        EXPECT_TRUE(ours == expected);
        const std::set<int> hidden = oracle.hidden(int(input.size()));
        // Without hidden points the loop below would check nothing.
        EXPECT_GT(hidden.size(), 0u);
        for (int h : hidden) EXPECT_EQ(ours.count(h), 0u) << "hidden point " << h << " has a cell";
    }
}

// Volume of the power cell of vertex v from the orthocentres of the
// simplices around each of its edges (a fan from an interior point); -1 when
// the cell is unbounded or leaves the box [0, side]^3.
double cellVolume(Diagram& d, long v, double side) {
    typedef ZySimplicialComplex<ZyWPoint3d, 3> Complex;
    // A vertex in no simplex, such as a hidden point, has no cell to measure.
    const long h0 = d.findSimplexOfVertex(v);
    if (h0 < 0) return -1;
    ZySimplexRep<3> face;
    face.addVertex(v);
    std::vector<ZyFacet> facets;
    std::vector<long> star;
    d.getStar(h0, face, facets, star, true);
    double c[3] = {0, 0, 0};
    for (long h : star) {
        for (int i = 0; i < 4; ++i)
            if (d[h].getNeighbor(i) < 0) return -1;  // a hull simplex: unbounded cell
        // The orthocentres of the star are the corners of the cell. Their mean c lies inside it
        // because the cell is convex, and if all corners are in the box the whole cell is. A cell
        // reaching outside is given up, since voro++ would cut it at the walls.
        const ZyWPoint3d& o = d.getOrthoCenter(h);
        for (int k = 0; k < 3; ++k) {
            if (o[k] < 0 || o[k] > side) return -1;
            c[k] += o[k] / star.size();
        }
    }
    // The simplices that share the edge from v to w have as orthocentres the corners of the face
    // between the two cells, in no particular order yet.
    std::map<long, std::vector<long>> around;  // neighbour vertex -> simplices
    for (long h : star)
        for (int i = 0; i < 4; ++i)
            if (d[h].getVertex(i) != v) around[d[h].getVertex(i)].push_back(h);
    double vol = 0;
    for (auto& e : around) {
        const long w = e.first;
        // Puts the simplices round the edge v-w in cyclic order; joined in any other order, the
        // corners would not outline the face and the fan below would give a wrong area.
        std::vector<long> ring(1, e.second[0]);
        std::set<long> seen(ring.begin(), ring.end());
        while (ring.size() < e.second.size()) {
            const auto& s = d[ring.back()];
            long next = -1;
            for (int i = 0; i < 4 && next < 0; ++i) {
                // Crossing the facet opposite v or w would leave the edge; the other two facets
                // contain it, and seen keeps the walk from turning back.
                if (s.getVertex(i) == v || s.getVertex(i) == w) continue;
                const long n = s.getNeighbor(i);
                if (n >= 0 && !seen.count(n)) next = n;
            }
            if (next < 0) return -1;
            ring.push_back(next);
            seen.insert(next);
        }
        const ZyWPoint3d& a = d.getOrthoCenter(ring[0]);
        // Fan of triangles from ring[0], each joined to c as a tetrahedron. A face with 5 corners
        // runs i = 1, 2, 3 and gives 3 tetrahedra.
        for (size_t i = 1; i + 1 < ring.size(); ++i) {
            const ZyWPoint3d& b = d.getOrthoCenter(ring[i]);
            const ZyWPoint3d& g = d.getOrthoCenter(ring[i + 1]);
            double m[3][3];
            for (int k = 0; k < 3; ++k) {
                m[0][k] = a[k] - c[k];
                m[1][k] = b[k] - c[k];
                m[2][k] = g[k] - c[k];
            }
            const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                               m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
            // The ring may run either way round, so the determinant's sign means nothing; a sixth
            // of its size is the tetrahedron's volume.
            vol += std::fabs(det) / 6.0;
        }
    }
    (void)sizeof(Complex);
    return vol;
}

TEST(PowerDiagram, CellVolumesMatchVoroRadicalCells) {
    const double side = 10.0;
    const int n = 400;
    const unsigned seed = 41u;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    ZyArray<ZyWPoint3d> pts;
    std::vector<double> radius;
    for (int i = 0; i < n; ++i) {
        const double r = 0.3 + 0.5 * unit(gen);
        pts.add(wp(unit(gen) * side, unit(gen) * side, unit(gen) * side, r * r));
        radius.push_back(r);
    }
    Diagram d;
    d.setPointSet(pts);
    ASSERT_TRUE(d.insertAllVertices());

    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char dir[] = "/tmp/orvex-voro-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string input = std::string(dir) + "/particles";
    {
        std::ofstream out(input);
        // 17 significant digits bring a double back exactly, so voro++ reads the same sites.
        out.precision(17);
        for (int i = 0; i < n; ++i)
            out << i << " " << pts[i][0] << " " << pts[i][1] << " " << pts[i][2] << " " << radius[i]
                << "\n";
    }
    // The box is spelled out as 0 10 on each axis and must change together with side. Each output
    // line holds a particle's id and its volume.
    const std::string cmd =
        std::string("'") + ORVEX_VORO_EXE + "' -r -c '%i %v' 0 10 0 10 0 10 '" + input + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::map<int, double> voro;
    {
        std::ifstream in(input + ".vol");
        int id;
        double v;
        while (in >> id >> v) voro[id] = v;
    }
    // rmdir removes only an empty directory, so both files go first.
    std::remove((input + ".vol").c_str());
    std::remove(input.c_str());
    rmdir(dir);

    int compared = 0;
    for (int i = 0; i < n; ++i) {
        const double ours = cellVolume(d, i, side);
        if (ours < 0) continue;
        ASSERT_TRUE(voro.count(i)) << "voro++ has no cell for " << i;
        // For a volume of 2.5 this allows a difference of about 5e-5.
        EXPECT_NEAR(ours, voro[i], 2e-5 * voro[i] + 1e-9) << "cell " << i;
        ++compared;
    }
    // Cells that are skipped prove nothing, so more than 100 of the 400 must have been compared.
    EXPECT_GT(compared, n / 4) << "enough cells lie inside the box";
}

}  // namespace
