// Plane cut of the geometry held by the drawing widget: a triangle surface or
// hexahedral cells become line segments, tetrahedra the triangles bounding
// their part above the plane.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "base/Check.h"
#include "base/Vec3.h"
#include "client/viewer/ClipMesh.h"
#include "client/viewer/MyGLDrawer.h"

namespace orvex {

// ---------------------------------------------------------------------------
// helpers

bool isZero(double x) { return x >= -0.0001 && x <= 0.0001; }

// The tolerance is absolute, so it does not grow with the size of the model. A NaN on either side
// gives false, and the points then count as different.
bool nearlyEqual(double u, double v) {
    const double d = u - v;
    return d >= -0.0001 && d <= 0.0001;
}

bool samePoint(const float points[][3], int i, int j) {
    return nearlyEqual(points[i][0], points[j][0]) && nearlyEqual(points[i][1], points[j][1]) &&
           nearlyEqual(points[i][2], points[j][2]);
}

// Compares per coordinate, so it accepts a box of half-width 0.01 and not a sphere; this is a
// hundred times coarser than samePoint. The negated test makes a NaN coordinate count as
// different.
bool sameVertex(const float p[3], const float q[3]) {
    for (int k = 0; k < 3; ++k) {
        const float d = p[k] - q[k];
        if (!(d > -0.01f && d < 0.01f)) return false;
    }
    return true;
}

// Compacts the list only when exactly four distinct points remain: they move to the front in their
// original order and 0 is returned. With any other number the array stays as it was and the result
// is 1.
int removeDuplicatePoints(float points[][3], int count) {
    std::vector<int> keep;
    for (int i = 0; i < count; ++i) {
        bool dup = false;
        // A point is compared with all earlier ones, including those already dropped, so the first
        // of a group of equal points is the one kept.
        for (int j = 0; j < i && !dup; ++j) dup = samePoint(points, i, j);
        if (!dup) keep.push_back(i);
    }
    if (keep.size() != 4) return 1;
    float tmp[4][3];
    for (int k = 0; k < 4; ++k)
        for (int a = 0; a < 3; ++a) tmp[k][a] = points[keep[k]][a];
    for (int k = 0; k < 4; ++k)
        for (int a = 0; a < 3; ++a) points[k][a] = tmp[k][a];
    return 0;
}

// ---------------------------------------------------------------------------
// ClipMesh

ClipMesh::ClipMesh() {
    // Room for 10000 vertices, triangles and segments. This is capacity and not a limit; the
    // vectors still grow beyond it.
    vertices_.reserve(3 * 10000);
    triangles_.reserve(3 * 10000);
    segments_.reserve(2 * 10000);
}

void ClipMesh::setMergeVertices(int on) {
    // Any value other than 0 or 1 is ignored and the previous setting stays in force.
    if (on == 0 || on == 1) merge_ = on;
}

// A linear scan in which the lowest matching index wins. With merging on, addVertex runs it for
// each point, so the cost of a cut grows with the square of its vertex count.
int ClipMesh::findVertex(const float p[3]) const {
    for (int i = 0; i < vertexCount_; ++i)
        if (sameVertex(vertex(i), p)) return i;
    return -1;
}

// Returns the index to use in segments and triangles, which with merging on may belong to an
// earlier vertex within 0.01. The pointer must not lead into vertices_ itself, since the resize
// and the insert may move that storage.
int ClipMesh::addVertex(const float p[3]) {
    if (merge_ == 1) {
        const int found = findVertex(p);
        if (found >= 0) return found;
    }
    // removeLastVertex lowers the count but leaves the floats behind. With 18 floats stored and a
    // count of 5, this cuts them to 15, so that the new point really lands at index 5; without it
    // index and coordinates would drift apart.
    vertices_.resize(3 * static_cast<size_t>(vertexCount_));
    vertices_.insert(vertices_.end(), p, p + 3);
    return vertexCount_++;
}

// Segments and triangles are not adjusted, so the caller must not have used the vertex in one. On
// an empty mesh the count stays 0.
int ClipMesh::removeLastVertex() {
    if (vertexCount_ > 0) --vertexCount_;
    return vertexCount_;
}

// The indices are stored unchecked. After merging both ends may be the same vertex, and such a
// segment of zero length is kept.
int ClipMesh::addSegment(int i, int j) {
    segments_.push_back(i);
    segments_.push_back(j);
    return numSegments() - 1;
}

int ClipMesh::addTriangle(int i, int j, int k) {
    triangles_.push_back(i);
    triangles_.push_back(j);
    triangles_.push_back(k);
    return numTriangles() - 1;
}

// The result is not normalised: its length is twice the triangle's area, and its direction follows
// the corner order.
void ClipMesh::triangleNormal(float out[3], int t) const {
    const int* c = triangle(t);
    const float *p = vertex(c[0]), *q = vertex(c[1]), *r = vertex(c[2]);
    float u[3], w[3];
    orvex::sub3(q, p, u);
    orvex::sub3(r, p, w);
    orvex::cross3(u, w, out);
}

void ClipMesh::computeTriangleNormals() {
    normals_.assign(3 * static_cast<size_t>(numTriangles()), 0.0f);
    for (int t = 0; t < numTriangles(); ++t) {
        float n[3];
        triangleNormal(n, t);
        const float l = orvex::length3(n);
        // A degenerate triangle, for example one with two merged corners, has a cross product of
        // length 0. It gets a zero normal in place of a division by zero.
        for (int k = 0; k < 3; ++k) normals_[3 * t + k] = (l != 0.0f) ? n[k] / l : 0.0f;
    }
}

void ClipMesh::computeBounds() {
    // Without vertices, size_ and centre_ keep their previous values.
    if (vertexCount_ == 0) return;
    double mn[3], mx[3];
    for (int k = 0; k < 3; ++k) mn[k] = mx[k] = vertex(0)[k];
    for (int i = 1; i < vertexCount_; ++i)
        for (int k = 0; k < 3; ++k) {
            mn[k] = std::min(mn[k], static_cast<double>(vertex(i)[k]));
            mx[k] = std::max(mx[k], static_cast<double>(vertex(i)[k]));
        }
    // The size is the longest side of the box: extents of 4, 2 and 1 give 4.
    size_ = std::max({mx[0] - mn[0], mx[1] - mn[1], mx[2] - mn[2]});
    for (int k = 0; k < 3; ++k) centre_[k] = (mn[k] + mx[k]) / 2;
}

}  // namespace orvex

using namespace orvex;

// ---------------------------------------------------------------------------
// plane helpers of the widget

const float* MyGLDrawer::vertex(int v) const { return geometry_.vertArray.get_buffer() + 3 * v; }

// Signed value in floats, without tolerance and not divided by the normal's length. It is a true
// distance only for a plane with a unit normal.
float MyGLDrawer::planeValue(const float p[3]) const {
    return clipPlane_[0] * p[0] + clipPlane_[1] * p[1] + clipPlane_[2] * p[2] + clipPlane_[3];
}

bool MyGLDrawer::isAbovePlane(const float p[3]) const {
    const double s = static_cast<double>(clipPlane_[0]) * p[0] +
                     static_cast<double>(clipPlane_[1]) * p[1] +
                     static_cast<double>(clipPlane_[2]) * p[2] + clipPlane_[3];
    return s > 0.0001;
}

// Crossing of edge P-Q with values sP, sQ, in floats as Q*t + P*(1 - t).
void MyGLDrawer::crossing(const float P[3], const float Q[3], float sP, float sQ,
                          float out[3]) const {
    // Callers pass values of strictly opposite sign, which keeps the divisor away from zero and t
    // between 0 and 1. With sP = -1 and sQ = 3, t is 0.25 and the point lies a quarter of the way
    // from P to Q.
    const float t = -sP / (sQ - sP);
    for (int k = 0; k < 3; ++k) out[k] = Q[k] * t + P[k] * (1.0f - t);
}

// Returns the fraction measured from p2 towards p1, the reverse of the argument order: 0 means the
// point is p2. With values -1 at p1 and 3 at p2, t = -3 / -4 = 0.75.
float MyGLDrawer::planeIntersection(const float p1[3], const float p2[3], float out[3]) const {
    // The plane's constant cancels in the difference, so the divisor is the value at p1 minus the
    // value at p2. It is zero for an edge parallel to the plane, so the ends must differ in value.
    const float t =
        -planeValue(p2) / (clipPlane_[0] * (p1[0] - p2[0]) + clipPlane_[1] * (p1[1] - p2[1]) +
                           clipPlane_[2] * (p1[2] - p2[2]));
    for (int k = 0; k < 3; ++k) out[k] = p2[k] + t * (p1[k] - p2[k]);
    return t;
}

// The held geometry becomes the line set collected in clipMesh_.
void MyGLDrawer::takeLineSet() {
    GeometryObj& g = geometry_;
    // Counts and arrays are emptied together, as the line set takes the place of the surface.
    // Buffer pointers fetched from these arrays earlier must not be used after this.
    g.nfaces = 0;
    g.nverts = 0;
    g.npoints = 0;
    g.vertArray.length(0);
    g.normalArray.length(0);
    g.faceArray.length(0);
    g.colorArray.length(0);
    const int n = clipMesh_->numSegments();
    // Each line takes six floats, two ends of three coordinates. Shared vertices are written out
    // again per segment: end 1 of segment 2 fills places 15 to 17.
    g.lineArray.length(6 * n);
    for (int k = 0; k < n; ++k) {
        const int* s = clipMesh_->segment(k);
        for (int e = 0; e < 2; ++e) {
            const float* p = clipMesh_->vertex(s[e]);
            for (int a = 0; a < 3; ++a) g.lineArray[6 * k + 3 * e + a] = p[a];
        }
    }
    g.nlines = n;
}

// ---------------------------------------------------------------------------
// entry points

void MyGLDrawer::setClipPlane(const float plane[4], bool mergeVertices) {
    // The plane must be stored before the cut, which reads it through planeValue and isAbovePlane.
    // The cut replaces the held geometry by its result, so a further plane cuts that result and
    // not the original mesh.
    for (int k = 0; k < 4; ++k) clipPlane_[k] = plane[k];
    getClippedCS(meshType_, mergeVertices);
    computeVertexNormals();
    computeFaceNormals();
}

// The three handled types return 0, 1 and 2, which differ from the type numbers passed in. An
// unknown type is printed and returned as it came, with nothing cut or repainted.
int MyGLDrawer::getClippedCS(int meshType, bool mergeVertices) {
    switch (meshType) {
        case 0:
            clipTriangleMesh(mergeVertices);
            repaintView();
            return 0;
        case 2:
            clipHexMesh(mergeVertices);
            repaintView();
            return 1;
        case 3:
            clipTetMesh(mergeVertices);
            repaintView();
            return 2;
        default:
            std::printf("unknown meshtype in getClippedCS %d\n", meshType);
            std::fflush(stdout);
            return meshType;
    }
}

// ---------------------------------------------------------------------------
// triangle surface

void MyGLDrawer::clipTriangleMesh(bool mergeVertices) {
    clampCounts();
    if (geometry_.nfaces <= 0) return;
    std::unique_ptr<ClipMesh> mesh(new ClipMesh);
    // clipMesh_ only borrows the local mesh so that the helpers can reach it. It is set back to
    // null before the mesh is destroyed, hence the helpers work only during a cut.
    clipMesh_ = mesh.get();
    clipMesh_->setMergeVertices(mergeVertices ? 1 : 0);
    const CORBA::Long* fa = geometry_.faceArray.get_buffer();
    for (int f = 0; f < geometry_.nfaces; ++f) {
        if (!faceInRange(f)) continue;
        const int corners[3] = {fa[3 * f], fa[3 * f + 1], fa[3 * f + 2]};
        cutTriangle(corners);
    }
    // The result is copied out after the loop because the cut still reads the face and vertex
    // arrays that this call empties.
    takeLineSet();
    clipMesh_ = nullptr;
}

// Sorts out triangles the plane misses before any vertex is made. Values (0, 0, -2) sum to -2 and
// give the edge between the first two corners; (0, 0, 2) sum to 2 and give nothing.
void MyGLDrawer::cutTriangle(const int corners[3]) {
    const float s[3] = {planeValue(vertex(corners[0])), planeValue(vertex(corners[1])),
                        planeValue(vertex(corners[2]))};
    // The comparisons are strict, so a triangle with a corner exactly on the plane goes on to the
    // tests below.
    if ((s[0] > 0 && s[1] > 0 && s[2] > 0) || (s[0] < 0 && s[1] < 0 && s[2] < 0)) return;
    if (s[0] * s[1] < 0 || s[1] * s[2] < 0 || s[2] * s[0] < 0) {
        addSectionSegment(corners, s);
        return;
    }
    // No two corners on opposite sides and at least one on the plane: a triangle
    // touching from below or lying in the plane contributes, one touching from
    // above does not, so an in-plane edge between two faces yields one segment.
    if (s[0] + s[1] + s[2] <= 0) addSectionSegment(corners, s);
}

// Adds at most one segment. Corners within 0.0001 of the plane are treated as lying on it and are
// used as they are, which spares a crossing computed right beside a corner; the remaining cases
// interpolate.
void MyGLDrawer::addSectionSegment(const int corners[3], const float values[3]) {
    const bool z[3] = {isZero(values[0]), isZero(values[1]), isZero(values[2])};
    auto segment = [&](int i, int j) {
        const int a = clipMesh_->addVertex(vertex(corners[i]));
        const int b = clipMesh_->addVertex(vertex(corners[j]));
        clipMesh_->addSegment(a, b);
    };
    // Two corners on the plane make the shared edge the section. If all three are on it, this
    // first test wins and the triangle gives its edge 0-1 alone.
    if (z[0] && z[1]) {
        segment(0, 1);
        return;
    }
    if (z[0] && z[2]) {
        segment(0, 2);
        return;
    }
    if (z[2] && z[1]) {
        segment(2, 1);
        return;
    }
    const int zeros = z[0] + z[1] + z[2];
    if (zeros == 1) {
        // The plane passes through one corner: when the other two lie on opposite
        // sides the section runs from that corner to the crossing of the opposite
        // edge; without it a cut through a mesh vertex leaves a gap.
        const int k = z[0] ? 0 : (z[1] ? 1 : 2);
        const int i = (k + 1) % 3, j = (k + 2) % 3;
        // With the other two corners on the same side the plane merely touches the triangle at one
        // point, and no segment is added.
        if (values[i] * values[j] < 0) {
            float x[3];
            crossing(vertex(corners[i]), vertex(corners[j]), values[i], values[j], x);
            const int a = clipMesh_->addVertex(vertex(corners[k]));
            const int b = clipMesh_->addVertex(x);
            clipMesh_->addSegment(a, b);
        }
        return;
    }
    int ends[2];
    int found = 0;
    // With no corner near the plane, the sign changes an even number of times around the triangle,
    // so the crossings number none or two. Values (2, -1, -3) cross on edge 0-1 at t = 2/3 and on
    // edge 2-0 at t = 0.6.
    for (int e = 0; e < 3; ++e) {
        const int i = e, j = (e + 1) % 3;
        if (values[i] * values[j] < 0 && found < 2) {
            float x[3];
            crossing(vertex(corners[i]), vertex(corners[j]), values[i], values[j], x);
            ends[found++] = clipMesh_->addVertex(x);
        }
    }
    if (found == 2) clipMesh_->addSegment(ends[0], ends[1]);
}

// ---------------------------------------------------------------------------
// hexahedral cells

void MyGLDrawer::clipHexMesh(bool) {
    clampCounts();
    std::unique_ptr<ClipMesh> mesh(new ClipMesh);
    clipMesh_ = mesh.get();
    const CORBA::Long* fa = geometry_.faceArray.get_buffer();
    const int entries = 3 * geometry_.nfaces;
    // A cell is 12 triangles, 36 indices, and these places in its first six triangles yield the
    // eight corners. Their order must match the edge table in cutHexahedron: 0 to 3 form one ring,
    // 4 to 7 the other, and corner k is joined to k + 4.
    static const int cornerAt[8] = {0, 1, 2, 4, 14, 8, 10, 16};
    // A trailing partial cell (fewer than 36 face entries) is ignored.
    for (int i = 0; i + 36 <= entries; i += 36) {
        int c[8];
        bool ok = true;
        for (int k = 0; k < 8; ++k) {
            c[k] = fa[i + cornerAt[k]];
            // One index out of range drops the whole cell, since its corners are read without a
            // further check.
            ok = ok && c[k] >= 0 && c[k] < geometry_.nverts;
        }
        if (ok) cutHexahedron(c);
    }
    takeLineSet();
    clipMesh_ = nullptr;
}

// Returns the number of points taken from the cell's edges, and links them in the order in which
// the edges are visited.
int MyGLDrawer::cutHexahedron(const int corners[8]) {
    static const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                     {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    float s[8];
    for (int k = 0; k < 8; ++k) s[k] = planeValue(vertex(corners[k]));
    int taken[4];
    int n = 0;
    // An edge is visited with at most two points taken and adds at most two more, so the four
    // places of taken suffice.
    for (int e = 0; e < 12 && n < 3; ++e) {
        const int a = edges[e][0], b = edges[e][1];
        const float p = s[a] * s[b];
        if (p < 0) {
            float x[3];
            crossing(vertex(corners[a]), vertex(corners[b]), s[a], s[b], x);
            taken[n++] = clipMesh_->addVertex(x);
        } else if (isZero(p)) {
            // A small product does not by itself put a corner on the plane: 0.005 times 0.005 is
            // 0.000025, which passes as zero. Each end is therefore tested again before its corner
            // is taken.
            if (isZero(s[a])) taken[n++] = clipMesh_->addVertex(vertex(corners[a]));
            if (isZero(s[b])) taken[n++] = clipMesh_->addVertex(vertex(corners[b]));
        }
    }
    if (n == 0) return 0;
    // A single point cannot form a segment, so the cell adds nothing to the line set.
    if (n == 1) {
        clipMesh_->removeLastVertex();
        return 1;
    }
    // The points form an open chain: three points give two segments, and none leads from the last
    // back to the first.
    for (int k = 0; k + 1 < n; ++k) clipMesh_->addSegment(taken[k], taken[k + 1]);
    return n;
}

// ---------------------------------------------------------------------------
// tetrahedra

void MyGLDrawer::clipTetMesh(bool mergeVertices) {
    clampCounts();
    std::unique_ptr<ClipMesh> mesh(new ClipMesh);
    clipMesh_ = mesh.get();
    clipMesh_->setMergeVertices(mergeVertices ? 1 : 0);
    // Four consecutive faces make a cell. The division drops a remainder, so 11 faces are read as
    // two cells.
    const int cells = geometry_.nfaces / 4;
    for (int k = 0; k < cells; ++k) cutTetrahedron(k);
    GeometryObj& g = geometry_;
    const int nv = clipMesh_->numVertices(), nt = clipMesh_->numTriangles();
    // The counts and arrays change only after the last cell, because cutTetrahedron checks indices
    // against nverts and reads the old buffers.
    g.nfaces = nt;
    g.nverts = nv;
    g.vertArray.length(3 * nv);
    for (int i = 0; i < nv; ++i)
        for (int a = 0; a < 3; ++a) g.vertArray[3 * i + a] = clipMesh_->vertex(i)[a];
    g.faceArray.length(3 * nt);
    for (int t = 0; t < nt; ++t)
        for (int a = 0; a < 3; ++a) g.faceArray[3 * t + a] = clipMesh_->triangle(t)[a];
    // The old normals belonged to the vertices just replaced. setClipPlane computes new ones after
    // the cut.
    g.normalArray.length(0);
    clipMesh_ = nullptr;
}

void MyGLDrawer::cutTetrahedron(int cell) {
    const CORBA::Long* fa = geometry_.faceArray.get_buffer();
    // The four faces of the cell are read whole when it lies above the plane.
    for (int k = 0; k < 12; ++k) {
        const CORBA::Long v = fa[12 * cell + k];
        if (v < 0 || v >= geometry_.nverts) return;
    }
    float A[3], B[3], C[3], D[3];
    // The corners are copied because the ordering functions rearrange them in place, which must
    // not touch the held geometry.
    auto load = [&](float out[3], int pos) {
        const float* p = vertex(fa[12 * cell + pos]);
        for (int a = 0; a < 3; ++a) out[a] = p[a];
    };
    // The first face supplies A, C and B in that order, and the last entry of the second face
    // supplies D. The cell's faces must therefore be stored so that this entry is the corner
    // missing from the first face.
    load(A, 0);
    load(B, 2);
    load(C, 1);
    load(D, 5);
    // Despite its name, num_less counts the corners above the plane. With none above, the cell
    // leaves no triangles.
    const int num_less = isAbovePlane(A) + isAbovePlane(B) + isAbovePlane(C) + isAbovePlane(D);
    ORVEX_CHECK(num_less >= 0 && num_less <= 4);
    switch (num_less) {
        case 1:
            orderOneAbove(A, B, C, D);
            clipOneAbove(A, B, C, D);
            break;
        case 2:
            orderTwoAbove(A, B, C, D);
            clipTwoAbove(A, B, C, D);
            break;
        case 3:
            orderThreeAbove(A, B, C, D);
            clipThreeAbove(A, B, C, D);
            break;
        case 4:
            // A cell wholly above keeps its four stored faces with their corner order, with no new
            // points computed.
            for (int f = 4 * cell; f < 4 * cell + 4; ++f) addCellFace(0, 1, 2, f);
            break;
        default: break;
    }
}

namespace orvex {
namespace {
void assign4(float A[3], float B[3], float C[3], float D[3], const float* a, const float* b,
             const float* c, const float* d) {
    // The sources are usually the destinations in another order, so they are buffered first. For
    // the order B, D, C, A, a direct copy would overwrite A with B before D could receive the old
    // A.
    float t[4][3];
    const float* src[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k) t[i][k] = src[i][k];
    for (int k = 0; k < 3; ++k) {
        A[k] = t[0][k];
        B[k] = t[1][k];
        C[k] = t[2][k];
        D[k] = t[3][k];
    }
}
}  // namespace
}  // namespace orvex

// Brings the single corner above the plane into D, where clipOneAbove expects it. If D is already
// that corner no branch applies. The rearrangements are even permutations, so the tetrahedron
// keeps its handedness.
void MyGLDrawer::orderOneAbove(float A[3], float B[3], float C[3], float D[3]) const {
    if (isAbovePlane(A))
        assign4(A, B, C, D, B, D, C, A);
    else if (isAbovePlane(B))
        assign4(A, B, C, D, A, C, D, B);
    else if (isAbovePlane(C))
        assign4(A, B, C, D, B, A, D, C);
}

// Brings the two corners above the plane into A and B, again by even permutations. With A and C
// above, the new order is A, C, D, B.
void MyGLDrawer::orderTwoAbove(float A[3], float B[3], float C[3], float D[3]) const {
    const bool a = isAbovePlane(A), b = isAbovePlane(B), c = isAbovePlane(C), d = isAbovePlane(D);
    if (a && b) return;
    if (a && c)
        assign4(A, B, C, D, A, C, D, B);
    else if (a && d)
        assign4(A, B, C, D, A, D, B, C);
    else if (b && c)
        assign4(A, B, C, D, C, B, D, A);
    else if (b && d)
        assign4(A, B, C, D, B, D, C, A);
    else if (c && d)
        assign4(A, B, C, D, C, D, A, B);
}

// The mirror case of orderOneAbove, with the same permutations: the one corner not above the plane
// ends up in D.
void MyGLDrawer::orderThreeAbove(float A[3], float B[3], float C[3], float D[3]) const {
    if (!isAbovePlane(A))
        assign4(A, B, C, D, B, D, C, A);
    else if (!isAbovePlane(B))
        assign4(A, B, C, D, A, C, D, B);
    else if (!isAbovePlane(C))
        assign4(A, B, C, D, B, A, D, C);
}

// Needs D above and the other three not. The kept part is a small tetrahedron: the section q0, q1,
// q2 and three sides meeting in D.
void MyGLDrawer::clipOneAbove(const float A[3], const float B[3], const float C[3],
                              const float D[3]) {
    float q0[3], q1[3], q2[3];
    planeIntersection(A, D, q0);  // X(D, A)
    planeIntersection(B, D, q1);  // X(D, B)
    planeIntersection(C, D, q2);  // X(D, C)
    addClipTriangle(q0, q2, q1);
    addClipTriangle(q1, q2, D);
    addClipTriangle(q2, q0, D);
    addClipTriangle(q0, q1, D);
}

// Needs A and B above, C and D not. The kept part is a wedge with the edge A-B and the section
// corners q0 to q3, each of them on an edge from A or B to C or D.
void MyGLDrawer::clipTwoAbove(const float A[3], const float B[3], const float C[3],
                              const float D[3]) {
    float q0[3], q1[3], q2[3], q3[3];
    const float t0 = planeIntersection(D, A, q0);  // X(A, D)
    const float t1 = planeIntersection(D, B, q1);  // X(B, D)
    planeIntersection(C, A, q2);                   // X(A, C)
    planeIntersection(C, B, q3);                   // X(B, C)
    // The general wedge has eight triangles: two for the section, one at each of the ends A and B,
    // and two for each of the two four-sided faces along A-B.
    if (t0 != 0.0f && t1 != 0.0f) {
        addClipTriangle(q0, q1, q2);
        addClipTriangle(q1, q2, q3);
        addClipTriangle(q3, q1, B);
        addClipTriangle(q0, q2, A);
        addClipTriangle(q1, q0, A);
        addClipTriangle(q1, A, B);
        addClipTriangle(q2, q3, B);
        addClipTriangle(q2, B, A);
    } else if (t0 != 0.0f) {
        // A t1 of zero means q1 and q3 fall on B, so the wedge shrinks to the tetrahedron A, B,
        // q0, q2 and four triangles close it.
        addClipTriangle(q0, B, q2);
        addClipTriangle(q0, q2, A);
        addClipTriangle(q0, A, B);
        addClipTriangle(q2, B, A);
    } else if (t1 != 0.0f) {
        // The same with A on the plane: q0 and q2 fall on A, leaving the tetrahedron A, B, q1, q3.
        addClipTriangle(q1, q3, A);
        addClipTriangle(q1, q3, B);
        addClipTriangle(q1, A, B);
        addClipTriangle(q3, B, A);
    }
}

// Needs D not above and the other three above. The kept part is the tetrahedron with its tip at D
// cut off: the section, the face A, B, C, and two triangles for each of the three four-sided
// sides.
void MyGLDrawer::clipThreeAbove(const float A[3], const float B[3], const float C[3],
                                const float D[3]) {
    float q0[3], q1[3], q2[3];
    const float t0 = planeIntersection(D, A, q0);  // X(A, D)
    const float t1 = planeIntersection(D, B, q1);  // X(B, D)
    const float t2 = planeIntersection(D, C, q2);  // X(C, D)
    // The fractions run from the upper corners towards D, so three tiny ones mean a sliver of
    // almost no height, which is dropped. Values of 0.0005 at A, B and C and -1 at D give about
    // 0.0005 each.
    if (t0 < 0.001f && t1 < 0.001f && t2 < 0.001f) return;
    addClipTriangle(q0, q1, q2);
    addClipTriangle(A, C, B);
    addClipTriangle(B, C, q2);
    addClipTriangle(B, q2, q1);
    addClipTriangle(C, A, q2);
    addClipTriangle(q2, A, q0);
    addClipTriangle(B, q1, q0);
    addClipTriangle(B, q0, A);
}

// The face number counts triangles in the whole array and not within a cell. The indices are used
// unchecked, which relies on cutTetrahedron having tested them.
void MyGLDrawer::addCellFace(int k0, int k1, int k2, int face) {
    const CORBA::Long* fa = geometry_.faceArray.get_buffer();
    addClipTriangle(vertex(fa[3 * face + k0]), vertex(fa[3 * face + k1]),
                    vertex(fa[3 * face + k2]));
}

// With merging on, corners closer than 0.01 share an index, so a tiny triangle may be stored with
// repeated corners.
void MyGLDrawer::addClipTriangle(const float p0[3], const float p1[3], const float p2[3]) {
    const int i = clipMesh_->addVertex(p0);
    const int j = clipMesh_->addVertex(p1);
    const int k = clipMesh_->addVertex(p2);
    clipMesh_->addTriangle(i, j, k);
}

// ---------------------------------------------------------------------------
// quadrilateral helpers (not used by a cut)

int MyGLDrawer::clipQuadFace(int a, int b, int c, int d, float out[4][3]) {
    const int corners[4] = {a, b, c, d};
    // Four edges add at most two points each, so at most eight of the sixteen places are filled.
    float pts[16][3];
    int n = 0;
    bool met = false;
    auto add = [&](const float p[3]) {
        for (int k = 0; k < 3; ++k) pts[n][k] = p[k];
        ++n;
    };
    for (int e = 0; e < 4; ++e) {
        const float* P = vertex(corners[e]);
        const float* Q = vertex(corners[(e + 1) % 4]);
        const float sP = planeValue(P), sQ = planeValue(Q);
        // Only the crossing is added here; a lower end is left to the neighbouring edge. Values
        // (-1, -1, 1, 1) give both ends of edge 0-1 and the crossings on 1-2 and 3-0, four points
        // in all.
        if (sP * sQ < 0) {
            float x[3];
            crossing(P, Q, sP, sQ, x);
            add(x);
            met = true;
        } else if (isZero(sP * sQ)) {
            if (isZero(sP)) add(P);
            if (isZero(sQ)) add(Q);
            met = true;
        } else if (sP < 0 && sQ < 0) {
            add(P);
            add(Q);
        }
    }
    // A face the plane does not meet is refused, even if it lies wholly below. So is one with
    // fewer than four collected points, since four are copied out. In both cases out stays
    // unwritten.
    if (!met || n < 4) return 0;
    removeDuplicatePoints(pts, n);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k) out[i][k] = pts[i][k];
    return 1;
}

// Walks around the face once and writes the part not above the plane in the same cyclic order,
// returning the number of points, 0 if all corners are above. Alternating signs give two corners
// and four crossings, so out needs room for six points.
int MyGLDrawer::clipQuadBelow(int a, int b, int c, int d, float out[][3], const float values[4]) {
    const int corners[4] = {a, b, c, d};
    int n = 0;
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        const float* P = vertex(corners[i]);
        // A corner exactly on the plane is kept here, and the strict test for a crossing below
        // then adds no second point for it.
        if (!(values[i] > 0)) {
            for (int k = 0; k < 3; ++k) out[n][k] = P[k];
            ++n;
        }
        if (values[i] * values[j] < 0)
            crossing(P, vertex(corners[j]), values[i], values[j], out[n++]);
    }
    return n;
}
