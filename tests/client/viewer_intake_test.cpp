// Drawing widget without rendering: defaults, intake (box, counts, buffers,
// bad indices), normals, setters, overlays, mouse rotation and zoom.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <cmath>
#include <string>
#include <vector>

#include "client/viewer/MyGLDrawer.h"
#include "tests/client/viewer_fixtures.h"
#include "tests/client/viewer_inspector.h"

using namespace viewer_test;
using I = MyGLDrawerInspector;

namespace {

// Collects qDebug output while alive.
struct DebugCapture {
    // A function-local static, because the message handler is a plain function pointer and cannot
    // carry a pointer to the capture object. The list is therefore shared between captures, and
    // the constructor empties it.
    static std::vector<std::string>& lines() {
        static std::vector<std::string> l;
        return l;
    }
    QtMessageHandler previous;
    DebugCapture() {
        lines().clear();
        // The lambda captures nothing, which is what allows its conversion to the function pointer
        // Qt expects. The returned old handler is kept for the destructor.
        previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
                lines().push_back(m.toStdString());
            });
    }
    // Puts the former handler back even when a fatal assertion leaves the test early.
    ~DebugCapture() { qInstallMessageHandler(previous); }
};

// Delivers the event synchronously, so the widget has handled it when this returns. The same point
// serves as local and global position.
void sendMouse(MyGLDrawer& w, QEvent::Type type, int x, int y, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(x, y), QPointF(x, y), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

// One press, one move and one release. As in real Qt events, the move names no causing button and
// reports the held one in the button state, while the release reports none still held.
void drag(MyGLDrawer& w, Qt::MouseButton b, int x0, int y0, int x1, int y1) {
    sendMouse(w, QEvent::MouseButtonPress, x0, y0, b, b);
    sendMouse(w, QEvent::MouseMove, x1, y1, Qt::NoButton, b);
    sendMouse(w, QEvent::MouseButtonRelease, x1, y1, b, Qt::NoButton);
}

// glRotated's matrix (column-major) for a unit axis, built independently.
void rotationAbout(double m[16], double deg, int axis) {
    const double a = deg * M_PI / 180, c = std::cos(a), s = std::sin(a);
    // Indices 0, 5, 10 and 15 are the diagonal, so this starts from the identity.
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1 : 0;
    // For axis 1 this gives p = 2 and q = 0: entries 10 and 0 become the cosine, entry 8 the sine
    // and entry 2 its negative, which is a turn about y in column-major order.
    const int p = (axis + 1) % 3, q = (axis + 2) % 3;  // rotates p towards q
    m[p * 4 + p] = c;
    m[q * 4 + q] = c;
    m[p * 4 + q] = s;
    m[q * 4 + p] = -s;
}

// Column-major product a * b, meaning b acts on a vector first. out must not be a or b, since
// entries are written while the inputs are still being read.
void multiply(double out[16], const double a[16], const double b[16]) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += a[k * 4 + r] * b[c * 4 + k];
            out[c * 4 + r] = s;
        }
}

void expectMatrix(const double* got, const double* want) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << "entry " << i;
}

// Six floats make one segment, two end points of x, y, z. The empty mesh leaves the other counts
// at zero.
GeometryObj withSegments(const std::vector<float>& ends) {
    GeometryObj g = toObj(Mesh{});
    g.lineArray.length(static_cast<CORBA::ULong>(ends.size()));
    for (size_t i = 0; i < ends.size(); ++i) g.lineArray[i] = ends[i];
    g.nlines = static_cast<CORBA::Long>(ends.size() / 6);
    return g;
}

}  // namespace

TEST(ViewerIntake, ConstructionDefaults) {
    MyGLDrawer w(nullptr, "OpenGLWindow");
    EXPECT_EQ(w.objectName(), "OpenGLWindow");
    EXPECT_EQ(w.backgroundColor(), QColor(255, 255, 255));
    EXPECT_EQ(w.materialColor(), QColor(0, 255, 255));
    EXPECT_EQ(w.renderMode(), 2);
    EXPECT_EQ(I::zoom(w), 1.0f);
    EXPECT_EQ(I::pointSize(w), 2.0f);
    EXPECT_EQ(I::meshType(w), 0);
    EXPECT_EQ(I::overlayCount(w), 0);
    EXPECT_EQ(I::wireframeOnly(w), 0);
    EXPECT_FALSE(I::pointsOnly(w) || I::cubeMapSpecular(w) || I::vertexArrays(w));
    EXPECT_EQ(I::useVertexColors(w), 0);
    const GeometryObj* g = w.geometryObj();
    EXPECT_EQ(g->nverts + g->nfaces + g->nlines + g->npoints, 0);
    EXPECT_EQ(g->vertArray.length() + g->faceArray.length(), 0u);
}

TEST(ViewerIntake, BoxCentreSizeAndBuffers) {
    // Half extents 2, 1 and 0.5 shifted by 1, 2 and 3 give x in [-1, 3], y in [1, 3] and z in
    // [2.5, 3.5]. The centre is thus the shift, and the model size is the longest side, 4.
    Mesh m = box(2.0f, 1.0f, 0.5f);
    for (size_t i = 0; i < m.v.size(); i += 3) {
        m.v[i] += 1;
        m.v[i + 1] += 2;
        m.v[i + 2] += 3;
    }
    GeometryObj in = toObj(m);
    // Two incoming points, there to show that intake discards them: the count and the array are
    // both expected empty below.
    in.pointArray.length(6);
    in.npoints = 2;
    MyGLDrawer w;
    w.setGeometryObj(in, 0);
    EXPECT_EQ(w.xMin(), -1.0f);
    EXPECT_EQ(w.xMax(), 3.0f);
    EXPECT_EQ(w.yMin(), 1.0f);
    EXPECT_EQ(w.yMax(), 3.0f);
    EXPECT_EQ(w.zMin(), 2.5f);
    EXPECT_EQ(w.zMax(), 3.5f);
    EXPECT_EQ(I::modelSize(w), 4.0f);
    EXPECT_EQ(I::center(w)[0], 1.0f);
    EXPECT_EQ(I::center(w)[1], 2.0f);
    EXPECT_EQ(I::center(w)[2], 3.0f);
    const GeometryObj* g = w.geometryObj();
    EXPECT_EQ(g->npoints, 0);
    EXPECT_EQ(g->pointArray.length(), 0u);
    ASSERT_EQ(I::vertexBuffer(w).size(), m.v.size());
    // Exact comparison is right here, since widening a float to double loses nothing.
    for (size_t i = 0; i < m.v.size(); ++i) EXPECT_EQ(I::vertexBuffer(w)[i], double(m.v[i]));
    ASSERT_EQ(I::triangleBuffer(w).size(), m.f.size());
    for (size_t i = 0; i < m.f.size(); ++i) EXPECT_EQ(I::triangleBuffer(w)[i], unsigned(m.f[i]));
    EXPECT_TRUE(I::normalBuffer(w).empty());
    // The caller's object is copied, not referenced.
    in.vertArray[0] = 100.0f;
    EXPECT_EQ(g->vertArray[0], m.v[0]);
}

TEST(ViewerIntake, SegmentsAloneMakeTheBoxAndEmptyKeepsIt) {
    GeometryObj g = toObj(cube());
    // These ends lie inside the cube, so a box that also counted the cube's vertices would reach
    // from -1 to 1. The sides are 0.25, 0.75 and 0.5, hence the size 0.75.
    GeometryObj s = withSegments({0.5f, 0.0f, 0.0f, 0.25f, 0.75f, -0.5f});
    g.lineArray = s.lineArray;
    g.nlines = 1;
    MyGLDrawer w;
    w.setGeometryObj(g, 0);
    EXPECT_EQ(w.xMin(), 0.25f);
    EXPECT_EQ(w.xMax(), 0.5f);
    EXPECT_EQ(w.yMax(), 0.75f);
    EXPECT_EQ(w.zMin(), -0.5f);
    EXPECT_EQ(I::modelSize(w), 0.75f);
    // Nothing to measure, so the previous box and size must survive.
    w.setGeometryObj(toObj(Mesh{}), 0);
    EXPECT_EQ(w.xMin(), 0.25f);
    EXPECT_EQ(I::modelSize(w), 0.75f);
}

TEST(ViewerIntake, NormalsThatComeWithTheResultAreKept) {
    GeometryObj g = toObj(octahedron());
    g.normalArray.length(18);
    // Consecutive values make a shifted or recomputed entry show up.
    for (int i = 0; i < 18; ++i) g.normalArray[i] = float(i);
    MyGLDrawer w;
    w.setGeometryObj(g, 0);
    ASSERT_EQ(w.geometryObj()->normalArray.length(), 18u);
    EXPECT_EQ(w.geometryObj()->normalArray[17], 17.0f);
    ASSERT_EQ(I::normalBuffer(w).size(), 18u);
    EXPECT_EQ(I::normalBuffer(w)[5], 5.0);
}

// Counts come over the network: each is clamped to its sequence, normals
// too short for the vertices are dropped, faces naming missing vertices are
// reported and left out of every buffer.
TEST(ViewerIntake, UntrustedCountsAndIndices) {
    Mesh m = octahedron();
    // The octahedron has vertices 0 to 5 and faces 0 to 7, so these become face 8, naming vertex
    // 6, and face 9, naming vertex -1.
    m.f.insert(m.f.end(), {0, 6, 1, -1, 2, 3});
    GeometryObj g = toObj(m);
    g.nverts = 100;
    g.nfaces = 50;
    g.nlines = 4;  // no segments at all
    // Nine floats cover three of the six vertices, so the array is too short to be used.
    g.normalArray.length(9);
    DebugCapture debug;
    MyGLDrawer w;
    w.setGeometryObj(g, 0);
    const GeometryObj* h = w.geometryObj();
    EXPECT_EQ(h->nverts, 6);
    EXPECT_EQ(h->nfaces, 10);
    EXPECT_EQ(h->nlines, 0);
    EXPECT_EQ(h->normalArray.length(), 0u);
    EXPECT_EQ(DebugCapture::lines(),
              (std::vector<std::string>{"error index 8 6....\n", "error index 9 -1....\n"}));
    // Eight valid faces with three indices each. The face count above still says 10, so buffer
    // positions and face numbers need not match.
    EXPECT_EQ(I::triangleBuffer(w).size(), 24u);
    w.computeVertexNormals();
    w.computeFaceNormals();
    ASSERT_EQ(h->normalArray.length(), 18u);
    // Vertex 0 = (1, 0, 0) sits on four faces whose normals sum along +x.
    EXPECT_GT(h->normalArray[0], 0.0f);
    EXPECT_NEAR(h->normalArray[1], 0.0f, 1e-6);
    // Ten faces with three floats each: the rejected faces keep their slots, entries 24 to 29, and
    // those hold zeros so that later lookups by face number stay aligned.
    ASSERT_EQ(h->pointArray.length(), 30u);
    for (int k = 24; k < 30; ++k) EXPECT_EQ(h->pointArray[k], 0.0f);
}

TEST(ViewerIntake, FaceNormalsAreUnitOverModelSize) {
    MyGLDrawer w;
    Mesh m{{0, 0, 0, 2, 0, 0, 0, 2, 0}, {0, 1, 2}};
    w.setGeometryObj(toObj(m), 0);
    w.computeFaceNormals();
    const GeometryObj* g = w.geometryObj();
    // Face normals are stored in pointArray, three floats per face, while npoints stays 0 so they
    // do not count as points.
    ASSERT_EQ(g->pointArray.length(), 3u);
    EXPECT_FLOAT_EQ(g->pointArray[0], 0.0f);
    EXPECT_FLOAT_EQ(g->pointArray[1], 0.0f);
    // The unit normal (0, 0, 1) divided by the model size 2.
    EXPECT_FLOAT_EQ(g->pointArray[2], 0.5f);
    EXPECT_EQ(g->colorArray.length(), 3u) << "resized even with vertex colours off";
    EXPECT_EQ(g->npoints, 0);
}

TEST(ViewerIntake, VertexNormalsAreAreaWeighted) {
    // T1 in z = 0 with area 2 (normal (0, 0, 4)), T2 in y = 0 with area 1/2
    // (normal (0, 1, 0)); both touch vertex 0; the box's size is 2.
    Mesh m{{0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 1, 0, 0}, {0, 1, 2, 0, 3, 4}};
    MyGLDrawer w;
    w.setGeometryObj(toObj(m), 0);
    w.computeVertexNormals();
    const GeometryObj* g = w.geometryObj();
    ASSERT_EQ(g->normalArray.length(), 15u);
    // At vertex 0 the unnormalised normals add up to (0, 1, 4), of length sqrt(17), and the result
    // is divided by the size 2. Averaging unit normals instead would make the y and z parts equal.
    const float l = std::sqrt(17.0f) * 2.0f;
    EXPECT_FLOAT_EQ(g->normalArray[0], 0.0f);
    EXPECT_FLOAT_EQ(g->normalArray[1], 1.0f / l);
    EXPECT_FLOAT_EQ(g->normalArray[2], 4.0f / l);
    EXPECT_FLOAT_EQ(g->normalArray[5], 0.5f);   // vertex 1: T1 only
    EXPECT_FLOAT_EQ(g->normalArray[13], 0.5f);  // vertex 4: T2 only
    ASSERT_EQ(I::normalBuffer(w).size(), 15u);
    EXPECT_EQ(I::normalBuffer(w)[2], double(g->normalArray[2]));
}

TEST(ViewerIntake, SettersIgnoreValuesOutOfRange) {
    MyGLDrawer w;
    // 2 is accepted; the following 3 and -1 must leave it in place rather than being clamped or
    // reset.
    w.setMeshType(2);
    w.setMeshType(3);
    w.setMeshType(-1);
    EXPECT_EQ(I::meshType(w), 2);
    w.setUseVertexColors(2);
    EXPECT_EQ(I::useVertexColors(w), 0);
    w.setPointSize(0.0f);
    w.setPointSize(-3.0f);
    EXPECT_EQ(I::pointSize(w), 2.0f);
    w.setPointSize(4.5f);
    EXPECT_EQ(I::pointSize(w), 4.5f);
    // Unlike the mesh type, this value is stored as given, not reduced to 0 or 1.
    w.setWireframeOnly(7);
    EXPECT_EQ(I::wireframeOnly(w), 7);
    w.setRenderMode(3);
    EXPECT_EQ(w.renderMode(), 3);
    w.setBackgroundColor(QColor(1, 2, 3));
    w.setMaterialColor(QColor(4, 5, 6));
    EXPECT_EQ(w.backgroundColor(), QColor(1, 2, 3));
    EXPECT_EQ(w.materialColor(), QColor(4, 5, 6));
    w.toggleRenderPoints();
    EXPECT_TRUE(I::pointsOnly(w));
    w.toggleRenderPoints();
    EXPECT_FALSE(I::pointsOnly(w));
}

TEST(ViewerIntake, ClearCountsKeepsTheArrays) {
    MyGLDrawer w;
    GeometryObj g = toObj(cube());
    g.lineArray.length(6);
    g.nlines = 1;
    w.setGeometryObj(g, 0);
    // Only the counts drop to zero. The arrays keep 8 * 3 coordinates and 12 * 3 indices, so their
    // lengths say nothing about what is current.
    w.clearCounts();
    const GeometryObj* h = w.geometryObj();
    EXPECT_EQ(h->nverts + h->nfaces + h->nlines + h->npoints, 0);
    EXPECT_EQ(h->vertArray.length(), 24u);
    EXPECT_EQ(h->faceArray.length(), 36u);
}

TEST(ViewerIntake, SphereOverlay) {
    MyGLDrawer w;
    w.setGeometryObj(toObj(cube()), 0);
    // Four floats per particle: centre x, y, z and radius.
    const float particles[2][4] = {{1, 2, 3, 0.5f}, {-1, 2, 3, 0.25f}};
    w.makeSphereOverlay(&particles[0][0], 1, 2);
    // Counted in vertices, 1536 per sphere, with three doubles each in the overlay.
    EXPECT_EQ(I::overlayCount(w), 1536);
    EXPECT_EQ(I::meshType(w), 2);
    // The sphere's diameter 1 plus a margin of 2; the two-sphere case below adds the same 2 to its
    // width.
    EXPECT_FLOAT_EQ(I::modelSize(w), 3.0f);
    EXPECT_FLOAT_EQ(I::center(w)[0], 1.0f);
    EXPECT_FLOAT_EQ(I::center(w)[1], 2.0f);
    EXPECT_FLOAT_EQ(I::center(w)[2], 3.0f);
    const GeometryObj* g = w.geometryObj();
    // Building an overlay also zeroes the counts of the cube loaded before.
    EXPECT_EQ(g->nverts + g->nfaces + g->nlines + g->npoints, 0);
    const auto& o = I::overlay(w);
    for (int i = 0; i < 1536; ++i) {
        const double d = std::hypot(o[3 * i] - 1, o[3 * i + 1] - 2, o[3 * i + 2] - 3);
        ASSERT_NEAR(d, 0.5, 2e-6) << "vertex " << i;
    }
    w.makeSphereOverlay(&particles[0][0], 2, 2);
    // Twice 1536, not three times: a new overlay replaces the old one.
    EXPECT_EQ(I::overlayCount(w), 3072);
    // The small sphere sets the lower bound, -1 - 0.25, and the large one the upper, 1 + 0.5.
    EXPECT_FLOAT_EQ(w.xMin(), -1.25f);
    EXPECT_FLOAT_EQ(w.xMax(), 1.5f);
    EXPECT_FLOAT_EQ(I::modelSize(w), 2.75f + 2.0f);
    w.clearOverlay();
    EXPECT_EQ(I::overlayCount(w), 0);
    // Clearing an already empty overlay must be harmless.
    w.clearOverlay();
    EXPECT_EQ(I::overlayCount(w), 0);
}

TEST(ViewerIntake, CircleOverlayIsAClosedTwentyGon) {
    MyGLDrawer w;
    // The z of 7 is ignored: circles lie in the plane z = 0, and so does the centre.
    const float particle[4] = {1, 2, 7, 0.5f};
    w.makeCircleOverlay(particle, 1, 1);
    // Twenty segments with two end points each.
    EXPECT_EQ(I::overlayCount(w), 40);
    EXPECT_EQ(I::meshType(w), 1);
    // Just the diameter, without the margin that spheres get.
    EXPECT_FLOAT_EQ(I::modelSize(w), 1.0f);
    EXPECT_FLOAT_EQ(I::center(w)[0], 1.0f);
    EXPECT_FLOAT_EQ(I::center(w)[1], 2.0f);
    EXPECT_EQ(I::center(w)[2], 0.0f);
    const auto& o = I::overlay(w);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(o[3 * i + 2], 0.0);
        EXPECT_NEAR(std::hypot(o[3 * i] - 1, o[3 * i + 1] - 2), 0.5, 1e-6);
    }
    // Segment k runs from the new point back to the previous one.
    for (int k = 1; k < 20; ++k) {
        // Segment k fills doubles 6k to 6k + 5, its second end starting at 6k + 3. Equality is
        // exact because neighbours share the same computed point.
        EXPECT_EQ(o[6 * k + 3], o[6 * (k - 1)]);
        EXPECT_EQ(o[6 * k + 4], o[6 * (k - 1) + 1]);
    }
    EXPECT_NEAR(o[0], 1 + 0.5 * std::cos(2 * M_PI / 20), 1e-6);
    EXPECT_EQ(o[3], 1.5);               // the first segment ends at (x + r, y)
    EXPECT_NEAR(o[6 * 19], 1.5, 1e-6);  // and the last starts there again
}

TEST(ViewerIntake, MouseRotatesAboutScreenAxesAndZooms) {
    MyGLDrawer w;
    w.resize(200, 200);
    drag(w, Qt::RightButton, 10, 10, 10, 110);
    // Dragging 100 pixels down adds 1 to the zoom. The next drag goes 50 up and takes off 0.5; its
    // 20 pixels sideways have no effect.
    EXPECT_FLOAT_EQ(I::zoom(w), 2.0f);
    drag(w, Qt::RightButton, 10, 110, 30, 60);
    EXPECT_FLOAT_EQ(I::zoom(w), 1.5f);

    double ry[16], rx[16], both[16];
    rotationAbout(ry, 90, 1);
    // Ninety pixels to the right make a turn of 90 degrees about y.
    drag(w, Qt::LeftButton, 50, 50, 140, 50);
    expectMatrix(I::rotation(w), ry);

    // A move with only the middle button changes nothing.
    drag(w, Qt::MiddleButton, 0, 0, 70, 80);
    expectMatrix(I::rotation(w), ry);
    EXPECT_FLOAT_EQ(I::zoom(w), 1.5f);

    // Down 90 pixels: a turn about the screen's x axis, applied after the first.
    drag(w, Qt::LeftButton, 0, 0, 0, 90);
    rotationAbout(rx, 90, 0);
    // The new turn goes on the left, so it acts after the first. The other order would turn about
    // the model's own, already rotated x axis.
    multiply(both, rx, ry);
    expectMatrix(I::rotation(w), both);

    w.resetView();
    double id[16];
    rotationAbout(id, 0, 0);
    expectMatrix(I::rotation(w), id);
    EXPECT_EQ(I::zoom(w), 1.0f);
}

TEST(ViewerIntake, CubeMapHelpers) {
    // 0.5 * 255 is 127.5, which is cut to 127, not rounded to 128. Values outside 0 to 1 are
    // clamped.
    EXPECT_EQ(I::colorToByte(0.5), 127);
    EXPECT_EQ(I::colorToByte(1.5), 255);
    EXPECT_EQ(I::colorToByte(-0.2), 0);
    // Texel centres, not edges: 256 texels across [-1, 1] put the first centre at -1 + 1/256.
    EXPECT_DOUBLE_EQ(I::cubeFaceCoord(0), -255.0 / 256.0);
    EXPECT_DOUBLE_EQ(I::cubeFaceCoord(255), 255.0 / 256.0);
    // The first direction is opposite to (0, 0, 1), so their sum is zero and has no direction; the
    // expected result is the x axis instead of a division by zero. The rows are overwritten in
    // place.
    double v[2][3] = {{0, 0, -1}, {0, 0, 1}};
    I::halfVectors(2, v);
    EXPECT_EQ(v[0][0], 1.0);
    EXPECT_EQ(v[1][2], 1.0);
    // A texel facing the half vector gets the light's colour at power 1.
    const double h[1][3] = {{0, 0, 1}};
    const double c[1][3] = {{0.5, 1.0, 2.0}};
    const double e[1] = {50};
    int out[3];
    // The direction has length 3 and must be normalised first, or 3 to the power 50 would saturate
    // the first channel too. With a power of 1 the colour gives 127, 255 and, clamped from 2.0,
    // 255.
    I::specularTexel(out, 0, 0, 3, 1, h, c, e);
    EXPECT_EQ(out[0], 127);
    EXPECT_EQ(out[1], 255);
    EXPECT_EQ(out[2], 255);
    // The cosine is -1 here, and an even exponent would turn it into full brightness, so negative
    // cosines must be dropped before the power is taken.
    I::specularTexel(out, 0, 0, -3, 1, h, c, e);
    EXPECT_EQ(out[0] + out[1] + out[2], 0);
}
