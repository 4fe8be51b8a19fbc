#pragma once
// The corners of a square and a point inside off both diagonals: every circle
// through three corners encloses it, so the regular triangulation with equal
// weights is the fan of four triangles around it (vertex 4), with the square's
// four sides on the hull.
#include <gtest/gtest.h>

#include "zy/zycg/zytriangulation/ZyRegularTriangulation.h"

class SquareFan : public ::testing::Test {
protected:
    typedef ZyRegularTriangulation<ZyWPoint2d, 2> Tri;

    void SetUp() override {
        const double xy[5][2] = {{0, 0}, {4, 0}, {0, 4}, {4, 4}, {2, 1.5}};
        for (const auto& c : xy) {
            ZyWPoint2d p;
            p[0] = c[0];
            p[1] = c[1];
            p.setWeight(0.0);
            pts.add(p);
        }
        t.setPointSet(pts);
        for (int v = 0; v < 5; ++v) ASSERT_TRUE(t.insertVertex(v));
    }
    ZyArray<ZyWPoint2d> pts;
    Tri t;
};
