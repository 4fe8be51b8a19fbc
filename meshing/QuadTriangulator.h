#pragma once
// The 2-D weighted triangulator of the quadrilateral pipeline: particles
// (x, y, radius) become weighted points (weight = radius squared) of a planar
// regular triangulation, whose dual, the power diagram, is handed back as a
// list of edges, each with the two sites whose cells it separates.

#include <memory>
#include <vector>

#include "zy/zycg/zytriangulation/ZyRegularTriangulation.h"
#include "zy/zygeometry/ZyWPoint.h"

typedef ZyWeightedTriangulation<ZyWPoint2d> WeightedTriangulation2D;

// Interface of a triangulator behind the facade. The facade releases its
// triangulator through this base, so the destructor is virtual.
class DelaunayTriang {
public:
    virtual ~DelaunayTriang() = default;
    // (n, x y radius triples): loads and triangulates; false when a point
    // could not be inserted (the partial triangulation stays available).
    virtual bool loadPoints(int n, const float* triples) = 0;
    // Power-diagram edge list (see buildDualEdges); empty without a triangle.
    virtual std::vector<float> getPowerDiagramEdges() = 0;
    virtual void setWeightedPoints(int n, const float* triples) = 0;
    virtual bool triangulate(bool, bool) = 0;
    // A new empty triangulation; emptyPoints also empties the point set.
    virtual void clear(bool emptyPoints) = 0;
};

// The weighted planar triangulator: owns its triangulation and point set.
class wTriang2D : public DelaunayTriang {
public:
    wTriang2D() { clear(true); }
    bool loadPoints(int n, const float* triples) override;
    std::vector<float> getPowerDiagramEdges() override;
    void setWeightedPoints(int n, const float* triples) override;
    bool triangulate(bool, bool) override;
    void clear(bool emptyPoints) override;
    const WeightedTriangulation2D& getTriangulation() const { return *triangulation_; }

private:
    bool insertAllPoints();

    std::unique_ptr<WeightedTriangulation2D> triangulation_;
    ZyArray<ZyWPoint2d> points_;
};

// Front end used by the particle loader: creates and owns one wTriang2D.
class DelaunayFacade {
public:
    DelaunayFacade() : triang_(new wTriang2D) {}
    bool setPoints(int n, const float* triples) { return triang_->loadPoints(n, triples); }
    std::vector<float> getEdges() { return triang_->getPowerDiagramEdges(); }

private:
    std::unique_ptr<DelaunayTriang> triang_;
};

// Power-diagram edges of a triangulation whose triangles are counter-clockwise:
// element 0 the record count n, then 8 floats per record: the power centre C
// of a triangle, the power centre D across its edge k (on the hull, C plus
// 10000 times the edge's outward unit normal), and the edge's two sites in the
// triangle's order. Three records per triangle. Writes "delauOut.lst" first.
// Empty when the triangulation has no triangle (and then no file is written).
std::vector<float> displayTriangulation(const WeightedTriangulation2D& t);
std::vector<float> buildDualEdges(const WeightedTriangulation2D& t);
// Writes "delauOut.lst" in the working directory: the point count, the
// points, and each point's 1-based neighbours in the order they were met;
// returns three times the number of triangles.
int writeNeighbourList(const WeightedTriangulation2D& t);
