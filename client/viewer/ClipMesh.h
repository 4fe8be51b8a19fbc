// Work container of one plane cut: vertices, segments and triangles that the
// cut collects before they replace the widget's geometry. Exists only while a
// cut runs.
#ifndef ORVEX_CLIENT_CLIPMESH_H
#define ORVEX_CLIENT_CLIPMESH_H

#include <vector>

namespace orvex {

class ClipMesh {
public:
    ClipMesh();

    int numSegments() const { return static_cast<int>(segments_.size() / 2); }
    int numVertices() const { return vertexCount_; }
    int numTriangles() const { return static_cast<int>(triangles_.size() / 3); }

    // 0 or 1; other values are ignored. With 1, addVertex reuses a stored vertex
    // within 0.01 per coordinate (first in storage order).
    void setMergeVertices(int on);
    int addVertex(const float p[3]);
    // Drops the last stored vertex; returns the new count.
    int removeLastVertex();
    int addSegment(int i, int j);
    int addTriangle(int i, int j, int k);
    // Index of the first stored vertex within 0.01 per coordinate of p, or -1.
    int findVertex(const float p[3]) const;

    // out = (q - p) x (r - p) of triangle t, not normalised.
    void triangleNormal(float out[3], int t) const;
    void computeTriangleNormals();
    void computeBounds();

    const float* vertex(int i) const { return &vertices_[3 * static_cast<size_t>(i)]; }
    const int* segment(int k) const { return &segments_[2 * static_cast<size_t>(k)]; }
    const int* triangle(int t) const { return &triangles_[3 * static_cast<size_t>(t)]; }
    const std::vector<float>& triangleNormals() const { return normals_; }
    double size() const { return size_; }
    const double* centre() const { return centre_; }

private:
    // Storage grows on demand; vertices_ may hold more than vertexCount_ entries
    // after removeLastVertex.
    int vertexCount_ = 0;
    std::vector<float> vertices_;
    std::vector<float> normals_;
    std::vector<int> triangles_;
    std::vector<int> segments_;
    double size_ = 0.0;
    double centre_[3] = {0.0, 0.0, 0.0};
    int merge_ = 0;
};

// Helpers of the cut.
bool isZero(double x);                 // |x| <= 0.0001
bool nearlyEqual(double u, double v);  // |u - v| <= 0.0001
bool samePoint(const float points[][3], int i, int j);
bool sameVertex(const float p[3], const float q[3]);  // every |difference| < 0.01
// Keeps the first of each group of equal points (samePoint); when exactly four
// remain they are moved to the front and 0 is returned, otherwise 1 and the
// array is left as it was.
int removeDuplicatePoints(float points[][3], int count);

}  // namespace orvex

#endif
