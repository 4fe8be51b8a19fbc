/*
 * Stores indexed points, lines, triangles and quads and derives from them what drawing needs: a
 * bounding box, averaged vertex normals, or flat arrays with one normal per element. A caller
 * resizes a set, fills its public arrays, then asks for the smooth or the flat preparation. Flags
 * record which derived data exists, so a repeated preparation does no work again. Resizing a set
 * clears its own flags and the box flag, but writing into the arrays clears none, so the filling
 * has to come before the first preparation.
 */
#include "client/viewer/Geometry.h"

#include <cmath>

#include "base/Vec3.h"

namespace orvex {

namespace {

// Unnormalised normals of the two triangles a quad (corners c into the points
// p) splits into along its 1-3 diagonal: (0, 1, 3) and (2, 3, 1).
void quadHalfNormals(const float* p, const unsigned* c, float n1[3], float n2[3]) {
    // Both cross products start at a corner off the diagonal, 0 and 2, and turn the same way, so a
    // flat quad gives two vectors with one direction. For the unit square (0,0), (1,0), (1,1),
    // (0,1) each is (0, 0, 1), and each length is twice the area of its triangle.
    float u[3], w[3];
    sub3(p + 3 * c[1], p + 3 * c[0], u);
    sub3(p + 3 * c[3], p + 3 * c[0], w);
    cross3(u, w, n1);
    sub3(p + 3 * c[3], p + 3 * c[2], u);
    sub3(p + 3 * c[1], p + 3 * c[2], w);
    cross3(u, w, n2);
}

}  // namespace

Geometry::Geometry() { resetMaterial(); }

// The box is not copied: boxValid stays false from the delegated constructor, so the copy works
// out its own box when first asked.
Geometry::Geometry(const Geometry& other) : Geometry() {
    copyElements(other);
    lineWidth = other.lineWidth;
    for (int k = 0; k < 3; ++k) {
        diffuse[k] = other.diffuse[k];
        specular[k] = other.specular[k];
        ambient[k] = other.ambient[k];
    }
    shininess = other.shininess;
}

Geometry& Geometry::operator=(const Geometry& other) {
    // Without this test a self-assignment would empty the arrays in release() before they could be
    // copied.
    if (this != &other) {
        release();
        copyElements(other);
    }
    return *this;
}

Geometry::~Geometry() { release(); }

void Geometry::copyElements(const Geometry& o) {
    points = o.points;
    numPoints = o.numPoints;
    lineVertices = o.lineVertices;
    numLineVertices = o.numLineVertices;
    lines = o.lines;
    numLines = o.numLines;
    quadVertices = o.quadVertices;
    quadNormals = o.quadNormals;
    numQuadVertices = o.numQuadVertices;
    quads = o.quads;
    numQuads = o.numQuads;
    quadFlatPositions = o.quadFlatPositions;
    quadFlatNormals = o.quadFlatNormals;
    quadFlatBuilt = o.quadFlatBuilt;
    quadNormalsGiven = o.quadNormalsGiven;
    triangleVertices = o.triangleVertices;
    triangleNormals = o.triangleNormals;
    numTriangleVertices = o.numTriangleVertices;
    triangles = o.triangles;
    numTriangles = o.numTriangles;
    triangleFlatPositions = o.triangleFlatPositions;
    triangleFlatNormals = o.triangleFlatNormals;
    triangleFlatBuilt = o.triangleFlatBuilt;
    triangleNormalsGiven = o.triangleNormalsGiven;
}

void Geometry::resetMaterial() {
    lineWidth = 1.0f;
    for (int k = 0; k < 3; ++k) diffuse[k] = specular[k] = ambient[k] = 1.0f;
    shininess = 30.0f;
}

void Geometry::setDiffuse(float r, float g, float b) {
    diffuse[0] = r;
    diffuse[1] = g;
    diffuse[2] = b;
}
void Geometry::setSpecular(float r, float g, float b) {
    specular[0] = r;
    specular[1] = g;
    specular[2] = b;
}
void Geometry::setAmbient(float r, float g, float b) {
    ambient[0] = r;
    ambient[1] = g;
    ambient[2] = b;
}

void Geometry::resizePoints(unsigned n) {
    // assign() overwrites old values too, so the set is all zeros after a resize, even to the same
    // size.
    points.assign(3 * static_cast<size_t>(n), 0.0f);
    numPoints = n;
    boxValid = false;
}

void Geometry::resizeLines(unsigned nv, unsigned nl) {
    lineVertices.assign(3 * static_cast<size_t>(nv), 0.0f);
    lines.assign(2 * static_cast<size_t>(nl), 0u);
    numLineVertices = nv;
    numLines = nl;
    boxValid = false;
}

void Geometry::resizeQuads(unsigned nv, unsigned nq) {
    quadVertices.assign(3 * static_cast<size_t>(nv), 0.0f);
    quadNormals.assign(3 * static_cast<size_t>(nv), 0.0f);
    quads.assign(4 * static_cast<size_t>(nq), 0u);
    quadFlatPositions.assign(12 * static_cast<size_t>(nq), 0.0f);
    quadFlatNormals.assign(12 * static_cast<size_t>(nq), 0.0f);
    numQuadVertices = nv;
    numQuads = nq;
    quadFlatBuilt = false;
    quadNormalsGiven = false;
    boxValid = false;
}

void Geometry::resizeTriangles(unsigned nv, unsigned nt) {
    triangleVertices.assign(3 * static_cast<size_t>(nv), 0.0f);
    triangleNormals.assign(3 * static_cast<size_t>(nv), 0.0f);
    triangles.assign(3 * static_cast<size_t>(nt), 0u);
    triangleFlatPositions.assign(9 * static_cast<size_t>(nt), 0.0f);
    triangleFlatNormals.assign(9 * static_cast<size_t>(nt), 0.0f);
    numTriangleVertices = nv;
    numTriangles = nt;
    triangleFlatBuilt = false;
    triangleNormalsGiven = false;
    boxValid = false;
}

void Geometry::release() {
    points.clear();
    lineVertices.clear();
    lines.clear();
    quadVertices.clear();
    quadNormals.clear();
    quads.clear();
    quadFlatPositions.clear();
    quadFlatNormals.clear();
    triangleVertices.clear();
    triangleNormals.clear();
    triangles.clear();
    triangleFlatPositions.clear();
    triangleFlatNormals.clear();
    numPoints = numLineVertices = numLines = numQuadVertices = numQuads = 0;
    numTriangleVertices = numTriangles = 0;
    quadFlatBuilt = quadNormalsGiven = triangleFlatBuilt = triangleNormalsGiven = false;
    boxValid = false;
}

void Geometry::ensureBounds() {
    if (!boxValid) computeBounds();
}

void Geometry::prepareSmooth() {
    // The box comes first and does not depend on the normals. Normals marked as given, by the
    // caller or by an earlier computation, are left alone.
    ensureBounds();
    if (numQuads > 0 && !quadNormalsGiven) computeQuadVertexNormals();
    if (numTriangles > 0 && !triangleNormalsGiven) computeTriangleVertexNormals();
}

void Geometry::prepareFlat() {
    ensureBounds();
    if (numQuads > 0 && !quadFlatBuilt) buildQuadFlatArrays();
    if (numTriangles > 0 && !triangleFlatBuilt) buildTriangleFlatArrays();
}

void Geometry::computeBounds() {
    // The flag is shared by all four calls below, so the first vertex found in any set seeds the
    // box and later sets only widen it. It is cleared after the third coordinate, once each axis
    // has its seed. With no vertices at all the box keeps its former values but still counts as
    // valid.
    bool first = true;
    auto take = [&](const std::vector<float>& v, unsigned n) {
        for (unsigned i = 0; i < n; ++i)
            for (int k = 0; k < 3; ++k) {
                const float x = v[3 * i + k];
                if (first || x < boxMin[k]) boxMin[k] = x;
                if (first || x > boxMax[k]) boxMax[k] = x;
                if (k == 2) first = false;
            }
    };
    take(points, numPoints);
    take(lineVertices, numLineVertices);
    take(triangleVertices, numTriangleVertices);
    take(quadVertices, numQuadVertices);
    for (int k = 0; k < 3; ++k) boxCenter[k] = (boxMin[k] + boxMax[k]) / 2;
    boxValid = true;
}

void Geometry::computeTriangleVertexNormals() {
    // The normals are summed in place, so they have to start from zero.
    triangleNormals.assign(3 * static_cast<size_t>(numTriangleVertices), 0.0f);
    const float* p = triangleVertices.data();
    for (unsigned t = 0; t < numTriangles; ++t) {
        const unsigned* c = &triangles[3 * t];
        float u[3], w[3], n[3];
        sub3(p + 3 * c[1], p + 3 * c[0], u);
        sub3(p + 3 * c[2], p + 3 * c[0], w);
        cross3(u, w, n);
        // The cross product is added before any scaling, so a triangle counts by its area: one of
        // twice the area pulls the shared vertex normal twice as hard.
        for (int k = 0; k < 3; ++k)
            for (int a = 0; a < 3; ++a) triangleNormals[3 * c[k] + a] += n[a];
    }
    for (unsigned v = 0; v < numTriangleVertices; ++v) normalize3(&triangleNormals[3 * v]);
    // The computed normals now count as given, which keeps prepareSmooth() from repeating the work
    // until the set is resized or released.
    triangleNormalsGiven = true;
}

void Geometry::computeQuadVertexNormals() {
    quadNormals.assign(3 * static_cast<size_t>(numQuadVertices), 0.0f);
    const float* p = quadVertices.data();
    for (unsigned q = 0; q < numQuads; ++q) {
        const unsigned* c = &quads[4 * q];
        float n1[3], n2[3];
        quadHalfNormals(p, c, n1, n2);
        // Corners 1 and 3 lie on the splitting diagonal and belong to both halves, so they collect
        // n1 and n2, while corner 0 gets only n1 and corner 2 only n2.
        for (int a = 0; a < 3; ++a) {
            quadNormals[3 * c[0] + a] += n1[a];
            quadNormals[3 * c[1] + a] += n1[a];
            quadNormals[3 * c[3] + a] += n1[a];
            quadNormals[3 * c[2] + a] += n2[a];
            quadNormals[3 * c[3] + a] += n2[a];
            quadNormals[3 * c[1] + a] += n2[a];
        }
    }
    for (unsigned v = 0; v < numQuadVertices; ++v) normalize3(&quadNormals[3 * v]);
    quadNormalsGiven = true;
}

void Geometry::buildTriangleFlatArrays() {
    triangleFlatPositions.assign(9 * static_cast<size_t>(numTriangles), 0.0f);
    triangleFlatNormals.assign(9 * static_cast<size_t>(numTriangles), 0.0f);
    const float* p = triangleVertices.data();
    for (unsigned t = 0; t < numTriangles; ++t) {
        const unsigned* c = &triangles[3 * t];
        float u[3], w[3], n[3];
        sub3(p + 3 * c[1], p + 3 * c[0], u);
        sub3(p + 3 * c[2], p + 3 * c[0], w);
        cross3(u, w, n);
        normalize3(n);
        // Each corner is written out anew with the face normal, because a shared vertex can carry
        // just one normal. Triangle 2, corner 1 starts at float 9 * 2 + 3 * 1 = 21.
        for (int k = 0; k < 3; ++k)
            for (int a = 0; a < 3; ++a) {
                triangleFlatPositions[9 * t + 3 * k + a] = p[3 * c[k] + a];
                triangleFlatNormals[9 * t + 3 * k + a] = n[a];
            }
    }
    triangleFlatBuilt = true;
}

void Geometry::buildQuadFlatArrays() {
    quadFlatPositions.assign(12 * static_cast<size_t>(numQuads), 0.0f);
    quadFlatNormals.assign(12 * static_cast<size_t>(numQuads), 0.0f);
    const float* p = quadVertices.data();
    for (unsigned q = 0; q < numQuads; ++q) {
        const unsigned* c = &quads[4 * q];
        float n1[3], n2[3], n[3];
        quadHalfNormals(p, c, n1, n2);
        // A bent quad has two different half normals; their sum is an area-weighted mean, so all
        // four corners are shaded alike. Halves (0, 0, 1) and (0, 1, 0) give (0, 0.707, 0.707).
        for (int a = 0; a < 3; ++a) n[a] = n1[a] + n2[a];
        normalize3(n);
        for (int k = 0; k < 4; ++k)
            for (int a = 0; a < 3; ++a) {
                quadFlatPositions[12 * q + 3 * k + a] = p[3 * c[k] + a];
                quadFlatNormals[12 * q + 3 * k + a] = n[a];
            }
    }
    quadFlatBuilt = true;
}

}  // namespace orvex
