// Container of points, line segments, triangles and quadrilaterals with one
// material, drawn by OpenGLViewer. The client's main window does not use it.
#ifndef ORVEX_CLIENT_GEOMETRY_H
#define ORVEX_CLIENT_GEOMETRY_H

#include <vector>

namespace orvex {

class Geometry {
public:
    // Empty; the material starts as resetMaterial() leaves it.
    Geometry();
    // Copies the four element sets (with flat arrays and flags) and the material.
    Geometry(const Geometry& other);
    // Copies the four element sets; this geometry keeps its own material.
    Geometry& operator=(const Geometry& other);
    virtual ~Geometry();

    // line width 1, white diffuse, specular and ambient, shininess 30
    void resetMaterial();
    void setLineWidth(float w) { lineWidth = w; }
    void setDiffuse(float r, float g, float b);
    void setSpecular(float r, float g, float b);
    void setAmbient(float r, float g, float b);
    void setShininess(float s) { shininess = s; }

    // Each resize drops the set's old contents and invalidates the box.
    void resizePoints(unsigned n);
    void resizeLines(unsigned nv, unsigned nl);
    void resizeQuads(unsigned nv, unsigned nq);
    void resizeTriangles(unsigned nv, unsigned nt);
    void release();

    // The caller's vertex normals are used as they stand.
    void setQuadNormalsGiven() { quadNormalsGiven = true; }
    void setTriangleNormalsGiven() { triangleNormalsGiven = true; }

    void ensureBounds();
    // Box, and vertex normals for sets that have none yet.
    void prepareSmooth();
    // Box, and per-element flat arrays for sets that lack them.
    void prepareFlat();

    void computeBounds();
    void computeTriangleVertexNormals();
    void computeQuadVertexNormals();
    void buildTriangleFlatArrays();
    void buildQuadFlatArrays();

    // material
    float lineWidth;
    float diffuse[3];
    float specular[3];
    float ambient[3];
    float shininess;

    std::vector<float> points;  // 3 per point
    unsigned numPoints = 0;

    std::vector<float> lineVertices;  // 3 per vertex
    unsigned numLineVertices = 0;
    std::vector<unsigned> lines;  // 2 per line
    unsigned numLines = 0;

    std::vector<float> quadVertices;
    std::vector<float> quadNormals;
    unsigned numQuadVertices = 0;
    std::vector<unsigned> quads;  // 4 per quadrilateral
    unsigned numQuads = 0;
    std::vector<float> quadFlatPositions;  // 12 per quadrilateral
    std::vector<float> quadFlatNormals;    // 12 per quadrilateral
    bool quadFlatBuilt = false;
    bool quadNormalsGiven = false;

    std::vector<float> triangleVertices;
    std::vector<float> triangleNormals;
    unsigned numTriangleVertices = 0;
    std::vector<unsigned> triangles;  // 3 per triangle
    unsigned numTriangles = 0;
    std::vector<float> triangleFlatPositions;  // 9 per triangle
    std::vector<float> triangleFlatNormals;    // 9 per triangle
    bool triangleFlatBuilt = false;
    bool triangleNormalsGiven = false;

    float boxCenter[3] = {0, 0, 0};
    float boxMin[3] = {0, 0, 0};
    float boxMax[3] = {0, 0, 0};
    bool boxValid = false;

private:
    void copyElements(const Geometry& other);
};

}  // namespace orvex

#endif
