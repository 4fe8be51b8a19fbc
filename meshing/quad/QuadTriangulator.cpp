#include "meshing/quad/QuadTriangulator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>

#include "output/ResultFile.h"
#include "zy/zydatatypes/CpuTimer.h"

namespace orvex {

bool WeightedTriangulator2D::loadPoints(int n, const float* triples) {
    clear(true);
    setWeightedPoints(n, triples);
    std::printf("finished reading\n");
    std::fflush(stdout);
    return triangulate();
}

void WeightedTriangulator2D::clear(bool emptyPoints) {
    if (emptyPoints) points_.removeAll();
    triangulation_ = std::make_unique<WeightedTriangulation2D>();
    triangulation_->attachPointSet(points_);
}

void WeightedTriangulator2D::setWeightedPoints(int n, const float* triples) {
    std::printf("%dm_points\n", n);
    std::fflush(stdout);
    std::string text;
    char line[128];
    for (int i = 0; i < n; ++i) {
        ZyWPoint2d p;
        p[0] = double(triples[3 * size_t(i)]);
        p[1] = double(triples[3 * size_t(i) + 1]);
        const double r = double(triples[3 * size_t(i) + 2]);
        p.setWeight(r * r);
        std::snprintf(line, sizeof line, "weight=%lf, pt.getWeight()=%lf\n", r, p.weight());
        text += line;
        points_.add(p);
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
}

bool WeightedTriangulator2D::insertAllPoints() {
    triangulation_->attachPointSet(points_);
    const int n = points_.getNum();
    for (int i = 0; i < n; ++i) {
        if (i > 0) std::cerr << "Processing vertex " << i << "\n";
        if (!triangulation_->insertVertex(i)) {
            std::cerr << "Could not process vertex " << i << "\n";
            std::cerr.flush();
            return false;
        }
    }
    return true;
}

bool WeightedTriangulator2D::triangulate() {
    if (points_.getNum() == 0) return true;
    CpuTimer timer;
    timer.restart();
    timer.stop();
    std::printf("preperation time   :  %g\n", double(timer.getLastTime(1000)));
    std::fflush(stdout);
    timer.restart();
    const bool ok = insertAllPoints();
    timer.stop();
    std::printf("Triangulation time   :  %g\n", double(timer.getLastTime(1000)));
    std::fflush(stdout);
    triangulation_->orientSimplices(true);
    std::printf("Number of boundary facets: %d\n", triangulation_->getNumBoundaryFacets());
    std::printf("Triangulation is        %s", ok ? " valid.\n" : " not valid.\n");
    std::printf("Degeneracy of m_points : %g\n", triangulation_->getDegeneracy());
    std::fflush(stdout);
    return ok;
}

std::vector<float> WeightedTriangulator2D::powerDiagramEdges() const {
    if (!triangulation_) return {};
    return PowerDiagramEdges(*triangulation_);
}

namespace {

int countTriangles(const WeightedTriangulation2D& t) {
    int n = 0;
    for (auto it = t.firstSimplex(false); it.isValid(); ++it) ++n;
    return n;
}

// A neighbour across facet k that is a real (not flat) triangle, or -1.
long solidNeighbour(const WeightedTriangulation2D& t, long h, int k) {
    const long n = t[h].getNeighbor(k);
    if (n < 0 || t[n].isDegenerate()) return -1;
    return n;
}

}  // namespace

int WriteNeighbourList(const WeightedTriangulation2D& t) {
    const int m = t.getPointSet() ? t.getPointSet()->getNum() : 0;
    // Growable: a vertex may have any number of neighbours.
    std::vector<std::vector<int>> sets(size_t(std::max(m, 0)));
    auto add = [&sets](int a, int b) {
        std::vector<int>& s = sets[size_t(a)];
        if (std::find(s.begin(), s.end(), b) == s.end()) s.push_back(b);
    };
    int count = 0;
    for (auto it = t.firstSimplex(false); it.isValid(); ++it) {
        const auto& s = *it;
        for (int i = 0; i < 3; ++i) {
            const int a = int(s.getVertex((i + 1) % 3));
            const int b = int(s.getVertex((i + 2) % 3));
            add(a, b);
            add(b, a);
        }
        count += 3;
    }
    ResultFile file("delauOut.lst");
    if (!file.isOpen()) {
        std::printf("The file \"delauOut.lst\" could not be created (%s)\n", file.error().c_str());
        return count;
    }
    file.print("%d\n", m);
    const auto& pts = *t.getPointSet();
    for (int i = 0; i < m; ++i) file.print("%g %g\n", pts[i][0], pts[i][1]);
    for (int i = 0; i < m; ++i) {
        file.print("%d ", i + 1);
        for (int v : sets[size_t(i)]) file.print("%d ", v + 1);
        file.print("\n");
    }
    file.commit();
    return count;
}

std::vector<float> PowerDiagramEdges(const WeightedTriangulation2D& t) {
    if (countTriangles(t) == 0) return {};
    const int n = WriteNeighbourList(t);
    std::vector<float> out;
    out.reserve(1 + 8 * size_t(n));
    out.push_back(float(n));
    const auto& pts = *t.getPointSet();
    for (auto it = t.firstSimplex(false); it.isValid(); ++it) {
        const long h = it.getHandle();
        const auto& s = *it;
        const ZyWPoint2d c = t.getOrthoCenter(h);
        for (int k = 0; k < 3; ++k) {
            const ZyWPoint2d& e0 = pts[int(s.getVertex((k + 1) % 3))];
            const ZyWPoint2d& e1 = pts[int(s.getVertex((k + 2) % 3))];
            double dx, dy;
            const long nb = solidNeighbour(t, h, k);
            if (nb >= 0) {
                const ZyWPoint2d d = t.getOrthoCenter(nb);
                dx = d[0];
                dy = d[1];
            } else {
                // Outward unit normal of a counter-clockwise edge.
                const double ex = e1[0] - e0[0], ey = e1[1] - e0[1];
                const double len = std::sqrt(ex * ex + ey * ey);
                dx = c[0] + 10000.0 * ey / len;
                dy = c[1] - 10000.0 * ex / len;
            }
            const double rec[8] = {c[0], c[1], dx, dy, e0[0], e0[1], e1[0], e1[1]};
            for (double v : rec) out.push_back(float(v));
        }
    }
    return out;
}

}  // namespace orvex
