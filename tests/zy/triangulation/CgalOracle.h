// The CGAL regular triangulations used as the oracle of the triangulation
// suites (test-only dependency), and exact regularity checks with CGAL's
// predicates.
#pragma once

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Regular_triangulation_2.h>
#include <CGAL/Regular_triangulation_3.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_3.h>

#include "tests/zy/triangulation/TriangulationTestSupport.h"

namespace zytest {

// Builds CGAL regular triangulations from the library's weighted points and reduces them to sets
// of sorted index tuples that tests can compare directly. An int stored on each CGAL vertex holds
// the point's position in the input vector, and the results are expressed in those positions.
// CgalOf lets dimension-generic tests pick the matching oracle at compile time. Where ties permit
// several valid answers, exactViolations judges a cell set by itself instead, pairing cells across
// shared facets and testing each pair with exact predicates.
typedef CGAL::Exact_predicates_inexact_constructions_kernel K;

typedef CGAL::Regular_triangulation_vertex_base_3<K> Vb3a;
// The int info sits on top of the regular vertex base, which must stay underneath because it
// stores the weighted point.
typedef CGAL::Triangulation_vertex_base_with_info_3<int, K, Vb3a> Vb3;
typedef CGAL::Regular_triangulation_cell_base_3<K> Cb3;
typedef CGAL::Triangulation_data_structure_3<Vb3, Cb3> Tds3;
typedef CGAL::Regular_triangulation_3<K, Tds3> Rt3;

typedef CGAL::Regular_triangulation_vertex_base_2<K> Vb2a;
typedef CGAL::Triangulation_vertex_base_with_info_2<int, K, Vb2a> Vb2;
typedef CGAL::Regular_triangulation_face_base_2<K> Fb2;
typedef CGAL::Triangulation_data_structure_2<Vb2, Fb2> Tds2;
typedef CGAL::Regular_triangulation_2<K, Tds2> Rt2;

// The CGAL oracle: cells as sorted index tuples, hidden points, and the
// triangulation itself for exact checks.
struct Cgal3 {
    Rt3 rt;
    explicit Cgal3(const std::vector<ZyWPoint3d>& pts) {
        std::vector<std::pair<Rt3::Weighted_point, int>> in;
        for (size_t i = 0; i < pts.size(); ++i)
            in.push_back(std::make_pair(
                Rt3::Weighted_point(K::Point_3(pts[i][0], pts[i][1], pts[i][2]), pts[i].weight()),
                int(i)));
        // Range insertion may reorder the points for speed, so each index travels paired with its
        // point; numbering vertices by insertion order would break the mapping.
        rt.insert(in.begin(), in.end());
    }
    // Only finite cells are visited, since the infinite vertex has no input index. Input that
    // spans no volume gives an empty set.
    CellSet<3> cells() const {
        CellSet<3> out;
        for (auto c = rt.finite_cells_begin(); c != rt.finite_cells_end(); ++c) {
            Cell<3> x;
            for (int i = 0; i < 4; ++i) x[i] = c->vertex(i)->info();
            std::sort(x.begin(), x.end());
            out.insert(x);
        }
        return out;
    }
    // A point counts as hidden when no finite vertex carries its index. n must be at least the
    // number of points given to the constructor, or the write into used runs out of range.
    std::set<int> hidden(int n) const {
        std::vector<bool> used(n, false);
        for (auto v = rt.finite_vertices_begin(); v != rt.finite_vertices_end(); ++v)
            used[v->info()] = true;
        std::set<int> h;
        for (int i = 0; i < n; ++i)
            if (!used[i]) h.insert(i);
        return h;
    }
};

struct Cgal2 {
    Rt2 rt;
    explicit Cgal2(const std::vector<ZyWPoint2d>& pts) {
        std::vector<std::pair<Rt2::Weighted_point, int>> in;
        for (size_t i = 0; i < pts.size(); ++i)
            in.push_back(std::make_pair(
                Rt2::Weighted_point(K::Point_2(pts[i][0], pts[i][1]), pts[i].weight()), int(i)));
        rt.insert(in.begin(), in.end());
    }
    CellSet<2> cells() const {
        CellSet<2> out;
        for (auto f = rt.finite_faces_begin(); f != rt.finite_faces_end(); ++f) {
            Cell<2> x;
            for (int i = 0; i < 3; ++i) x[i] = f->vertex(i)->info();
            // Sorting drops the orientation, so equal triangles compare equal whatever vertex CGAL
            // lists first.
            std::sort(x.begin(), x.end());
            out.insert(x);
        }
        return out;
    }
    std::set<int> hidden(int n) const {
        std::vector<bool> used(n, false);
        for (auto v = rt.finite_vertices_begin(); v != rt.finite_vertices_end(); ++v)
            used[v->info()] = true;
        std::set<int> h;
        for (int i = 0; i < n; ++i)
            if (!used[i]) h.insert(i);
        return h;
    }
};

// Left undefined, so a dimension other than 2 or 3 fails to compile.
template <int N>
struct CgalOf;
template <>
struct CgalOf<3> {
    typedef Cgal3 type;
};
template <>
struct CgalOf<2> {
    typedef Cgal2 type;
};

// Exact checks of a triangulation given as cells over pts, for degenerate
// inputs where several regular triangulations exist: every cell positively
// oriented or flat, and every interior facet locally regular (the far vertex
// not strictly inside the orthogonal sphere), which makes the whole
// triangulation regular. Returns the number of violations; vol gets the
// total volume of the cells.
inline int exactViolations(const std::vector<ZyWPoint3d>& pts, const CellSet<3>& cells,
                           double& vol) {
    K k;
    auto wp = [&](int i) {
        return K::Weighted_point_3(K::Point_3(pts[i][0], pts[i][1], pts[i][2]), pts[i].weight());
    };
    auto pt = [&](int i) { return K::Point_3(pts[i][0], pts[i][1], pts[i][2]); };
    // Maps the sorted vertices of a facet to the cells containing it, each stored with its vertex
    // opposite that facet.
    std::map<std::array<int, 3>, std::vector<std::pair<Cell<3>, int>>> byFacet;
    int bad = 0;
    vol = 0;
    for (Cell<3> c : cells) {
        // Sorted tuples carry no orientation, so a negative cell is reordered, not counted as a
        // violation. The sphere test below needs positive order, as its sign flips with the
        // orientation.
        if (CGAL::orientation(pt(c[0]), pt(c[1]), pt(c[2]), pt(c[3])) == CGAL::NEGATIVE)
            std::swap(c[0], c[1]);
        vol += CGAL::to_double(CGAL::volume(pt(c[0]), pt(c[1]), pt(c[2]), pt(c[3])));
        for (int i = 0; i < 4; ++i) {
            std::array<int, 3> f;
            int m = 0;
            for (int j = 0; j < 4; ++j)
                if (j != i) f[m++] = c[j];
            // The swap above can disturb the order: cell 1 2 3 4 may become 2 1 3 4, whose facet
            // opposite 4 reads 2 1 3. Sorting restores the key 1 2 3 that a neighbour also
            // produces.
            std::sort(f.begin(), f.end());
            byFacet[f].push_back(std::make_pair(c, c[i]));
        }
    }
    for (auto& e : byFacet) {
        if (e.second.size() > 2) ++bad;
        // A facet with one cell lies on the border and has no far vertex to test.
        if (e.second.size() != 2) continue;
        // Both directions are tested, so a bad facet between two non-flat cells on opposite sides
        // adds two to the count. If one cell is flat, the other still gets its test.
        for (int s = 0; s < 2; ++s) {
            const Cell<3>& c = e.second[s].first;
            const int far = e.second[1 - s].second;
            // Four coplanar points define no proper orthogonal sphere, so a flat cell cannot serve
            // as the reference.
            if (CGAL::orientation(pt(c[0]), pt(c[1]), pt(c[2]), pt(c[3])) == CGAL::COPLANAR)
                continue;
            if (k.power_side_of_oriented_power_sphere_3_object()(
                    wp(c[0]), wp(c[1]), wp(c[2]), wp(c[3]), wp(far)) == CGAL::ON_POSITIVE_SIDE)
                ++bad;
        }
    }
    return bad;
}

// The planar counterpart, with edges as facets and area in vol.
inline int exactViolations(const std::vector<ZyWPoint2d>& pts, const CellSet<2>& cells,
                           double& vol) {
    K k;
    auto wp = [&](int i) {
        return K::Weighted_point_2(K::Point_2(pts[i][0], pts[i][1]), pts[i].weight());
    };
    auto pt = [&](int i) { return K::Point_2(pts[i][0], pts[i][1]); };
    std::map<std::array<int, 2>, std::vector<std::pair<Cell<2>, int>>> byFacet;
    int bad = 0;
    vol = 0;
    for (Cell<2> c : cells) {
        // For example, (0,0), (0,4), (4,0) runs clockwise; swapping the first two makes it
        // counterclockwise and its area +8, so areas add up without cancelling.
        if (CGAL::orientation(pt(c[0]), pt(c[1]), pt(c[2])) == CGAL::NEGATIVE)
            std::swap(c[0], c[1]);
        vol += CGAL::to_double(CGAL::area(pt(c[0]), pt(c[1]), pt(c[2])));
        for (int i = 0; i < 3; ++i) {
            std::array<int, 2> f;
            int m = 0;
            for (int j = 0; j < 3; ++j)
                if (j != i) f[m++] = c[j];
            std::sort(f.begin(), f.end());
            byFacet[f].push_back(std::make_pair(c, c[i]));
        }
    }
    for (auto& e : byFacet) {
        if (e.second.size() > 2) ++bad;
        if (e.second.size() != 2) continue;
        for (int s = 0; s < 2; ++s) {
            const Cell<2>& c = e.second[s].first;
            const int far = e.second[1 - s].second;
            if (CGAL::orientation(pt(c[0]), pt(c[1]), pt(c[2])) == CGAL::COLLINEAR) continue;
            // Only strictly inside counts, so ties pass. With zero weights, the circle through
            // (0,0), (4,0), (0,4) has centre (2,2) and squared radius 8: far vertex (4,4) lies on
            // it and passes, while (3,3), at squared distance 2, is a violation.
            if (k.power_side_of_oriented_power_circle_2_object()(wp(c[0]), wp(c[1]), wp(c[2]),
                                                                 wp(far)) == CGAL::ON_POSITIVE_SIDE)
                ++bad;
        }
    }
    return bad;
}

}  // namespace zytest
