#pragma once
// The 2-D weighted triangulator of the quadrilateral pipeline: particles
// (x, y, radius) become weighted points (weight = radius squared) of a planar
// regular triangulation, whose dual, the power diagram, is handed back as a
// list of edges, each with the two sites whose cells it separates.

#include <memory>
#include <vector>

#include "zy/zycg/zytriangulation/ZyRegularTriangulation.h"
#include "zy/zygeometry/ZyWPoint.h"

namespace orvex {

typedef ZyWeightedTriangulation<ZyWPoint2d> WeightedTriangulation2D;

// The weighted planar triangulator: owns its triangulation and point set.
class WeightedTriangulator2D {
public:
    WeightedTriangulator2D() { clear(true); }
    // (n, x y radius triples): loads and triangulates; false when a point
    // could not be inserted (the partial triangulation stays available).
    bool loadPoints(int n, const float* triples);
    // Power-diagram edge list (see PowerDiagramEdges); empty without a triangle.
    std::vector<float> powerDiagramEdges() const;
    const WeightedTriangulation2D& triangulation() const { return *triangulation_; }

private:
    void setWeightedPoints(int n, const float* triples);
    bool triangulate();
    // A new empty triangulation; emptyPoints also empties the point set.
    void clear(bool emptyPoints);
    bool insertAllPoints();

    std::unique_ptr<WeightedTriangulation2D> triangulation_;
    ZyArray<ZyWPoint2d> points_;
};

// Power-diagram edges of a triangulation whose triangles are counter-clockwise:
// element 0 the record count n, then 8 floats per record: the power centre C
// of a triangle, the power centre D across its edge k (on the hull, C plus
// 10000 times the edge's outward unit normal), and the edge's two sites in the
// triangle's order. Three records per triangle. Writes "delauOut.lst" first
// (WriteNeighbourList). Empty when the triangulation has no triangle (and then
// no file is written).
std::vector<float> PowerDiagramEdges(const WeightedTriangulation2D& t);
// Writes "delauOut.lst" in the working directory: the point count, the
// points, and each point's 1-based neighbours in the order they were met;
// returns three times the number of triangles.
int WriteNeighbourList(const WeightedTriangulation2D& t);

}  // namespace orvex
