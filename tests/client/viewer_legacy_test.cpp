// Standalone viewer classes: geometry container, geometry list, orthographic
// camera, and one picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include <cmath>
#include <string>

#include "client/viewer/Geometry.h"
#include "client/viewer/OpenGLViewer.h"
#include "client/viewer/View.h"

using namespace orvex;

// Checks the viewer's parts one by one, then together on screen. Geometries are sized first, then
// their public arrays are filled in place, and a prepare call derives the bounding box, smooth
// normals or flat per-corner arrays. The viewer's list holds plain pointers to geometries owned by
// the test, and the camera is checked through its matrix, bounds and drag state alone. The last
// test puts these together in a shown widget, sends it mouse events and reads pixels back, so it
// needs a running QApplication and a working OpenGL context.
TEST(ViewerLegacy, GeometryMaterialResizeAndCopies) {
    Geometry g;
    EXPECT_EQ(g.lineWidth, 1.0f);
    EXPECT_EQ(g.shininess, 30.0f);
    EXPECT_EQ(g.diffuse[1], 1.0f);
    g.setDiffuse(0.1f, 0.2f, 0.3f);
    g.setShininess(5.0f);
    // The two sizes of 9 have different sources: 3 vertices x 3 coordinates, and 1 triangle x 3
    // corners x 3 coordinates.
    g.resizeTriangles(3, 1);
    EXPECT_EQ(g.triangleVertices.size(), 9u);
    EXPECT_EQ(g.triangleFlatPositions.size(), 9u);
    const float v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::copy(v, v + 9, g.triangleVertices.begin());
    g.triangles = {0, 1, 2};
    g.resizePoints(2);
    g.points = {5, 5, 5, -1, -2, -3};

    Geometry copy(g);
    EXPECT_EQ(copy.diffuse[2], 0.3f);
    EXPECT_EQ(copy.shininess, 5.0f);
    EXPECT_EQ(copy.triangleVertices, g.triangleVertices);
    EXPECT_EQ(copy.numPoints, 2u);

    Geometry assigned;
    // 77 differs from both the default 30 and g's 5, so the check after the assignment shows whose
    // value survived. The copy constructor, in contrast, takes the material along.
    assigned.setShininess(77.0f);
    assigned = g;
    EXPECT_EQ(assigned.shininess, 77.0f) << "assignment keeps the material";
    EXPECT_EQ(assigned.numTriangles, 1u);
    // Self-assignment must not empty the arrays before reading from them.
    assigned = assigned;
    EXPECT_EQ(assigned.numTriangles, 1u);

    g.release();
    EXPECT_EQ(g.numTriangles + g.numPoints, 0u);
    EXPECT_TRUE(g.triangleVertices.empty());
}

TEST(ViewerLegacy, BoundsAndNormalsAreComputedOnce) {
    Geometry g;
    g.resizeTriangles(4, 2);
    g.triangleVertices = {0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 1};
    g.triangles = {0, 1, 2, 0, 2, 3};
    g.resizePoints(1);
    g.points = {-1, 5, 0};
    EXPECT_FALSE(g.boxValid);
    g.prepareSmooth();
    EXPECT_TRUE(g.boxValid);
    // The box takes in loose points as well as triangle vertices: x runs from the point's -1 to a
    // vertex's 2, which puts the centre at 0.5.
    EXPECT_EQ(g.boxMin[0], -1.0f);
    EXPECT_EQ(g.boxMax[1], 5.0f);
    EXPECT_EQ(g.boxMax[2], 1.0f);
    EXPECT_EQ(g.boxCenter[0], 0.5f);
    // The flag is set after computing normals too, not just when the caller supplies them.
    EXPECT_TRUE(g.triangleNormalsGiven);
    // Vertex 1 lies on the first triangle only: normal +z.
    EXPECT_FLOAT_EQ(g.triangleNormals[5], 1.0f);
    // A second preparation recomputes nothing.
    g.triangleNormals[5] = 42.0f;
    // 42 works as a marker: no unit normal has such a component and no x in this data is that
    // large, so recomputing would overwrite it.
    g.boxMin[0] = 42.0f;
    g.prepareSmooth();
    EXPECT_EQ(g.triangleNormals[5], 42.0f);
    EXPECT_EQ(g.boxMin[0], 42.0f);
    // Caller's normals stand.
    Geometry q;
    q.resizeQuads(4, 1);
    q.quadVertices = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    q.quads = {0, 1, 2, 3};
    q.quadNormals.assign(12, 0.5f);
    q.setQuadNormalsGiven();
    q.prepareSmooth();
    EXPECT_EQ(q.quadNormals[0], 0.5f);
    // Resizing withdraws the caller's normals even when the counts stay the same, so the next
    // preparation computes +z in place of the supplied 0.5.
    q.resizeQuads(4, 1);
    q.quadVertices = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    q.quads = {0, 1, 2, 3};
    q.prepareSmooth();
    for (int v = 0; v < 4; ++v) EXPECT_FLOAT_EQ(q.quadNormals[3 * v + 2], 1.0f);
    q.prepareFlat();
    EXPECT_TRUE(q.quadFlatBuilt);
    // Flat arrays hold three floats per corner: index 11 is the z of corner 3, and index 6 below
    // is the x of corner 2, vertex (1, 1, 0).
    EXPECT_FLOAT_EQ(q.quadFlatNormals[11], 1.0f);
    EXPECT_EQ(q.quadFlatPositions[6], 1.0f);
}

TEST(ViewerLegacy, GeometryListGrowsAndRefusesBadIndices) {
    OpenGLViewer v;
    v.initGeometryList();
    EXPECT_EQ(v.geometryCapacity(), 16);
    Geometry gs[17];
    for (int i = 0; i < 16; ++i) EXPECT_EQ(v.addGeometry(&gs[i]), i);
    EXPECT_EQ(v.geometryCapacity(), 16);
    EXPECT_EQ(v.addGeometry(&gs[16]), 16);
    EXPECT_EQ(v.geometryCapacity(), 32);
    // Growing must keep every earlier entry at its index, since callers address geometries by the
    // number addGeometry returned.
    for (int i = 0; i < 17; ++i) EXPECT_EQ(v.geometryAt(i), &gs[i]);
    // The limit is the count, not the capacity: 17 is refused although there is room for 32.
    EXPECT_FALSE(v.setGeometry(&gs[0], 17));
    EXPECT_FALSE(v.removeGeometry(17));
    EXPECT_TRUE(v.setGeometry(&gs[0], 16));
    EXPECT_EQ(v.geometryAt(16), &gs[0]);
    // Removal leaves a null slot instead of closing the gap, so later indices stay valid and the
    // count remains 17. Removing an empty slot reports false.
    EXPECT_TRUE(v.removeGeometry(3));
    EXPECT_FALSE(v.removeGeometry(3));
    EXPECT_EQ(v.geometryAt(3), nullptr);
    EXPECT_EQ(v.geometryCount(), 17);
}

TEST(ViewerLegacy, OrthographicCameraLooksAndPans) {
    OrthographicView cam(10.0f);
    EXPECT_EQ(cam.width(), 10.0f);
    EXPECT_EQ(cam.viewportWidth(), -1);
    double m[16];
    cam.viewingMatrix(m);
    // Eye (0, -1, 0) looking at the origin with z up: the target lies one
    // unit straight ahead (-z), world z is screen up, world x screen right.
    auto apply = [&m](double x, double y, double z, double out[3]) {
        // The matrix is column-major, as OpenGL expects, with the translation in elements 12 to
        // 14.
        for (int r = 0; r < 3; ++r) out[r] = m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r];
    };
    double p[3];
    apply(0, 0, 0, p);
    EXPECT_NEAR(p[0], 0, 1e-12);
    EXPECT_NEAR(p[1], 0, 1e-12);
    EXPECT_NEAR(p[2], -1, 1e-12);
    apply(0, 0, 1, p);
    EXPECT_NEAR(p[1], 1, 1e-12);
    apply(1, 0, 0, p);
    EXPECT_NEAR(p[0], 1, 1e-12);

    cam.resize(200, 100);
    double b[6];
    cam.projectionBounds(b);
    EXPECT_DOUBLE_EQ(b[0], -2.5);
    EXPECT_DOUBLE_EQ(b[1], 2.5);
    EXPECT_DOUBLE_EQ(b[3], 5.0);
    EXPECT_DOUBLE_EQ(b[5], 10.0);

    cam.press(50, 50);
    EXPECT_EQ(cam.dragging(), 1);
    cam.dragPan(40, 30);  // 10 left, 20 up: the camera moves right and up
    // A pixel is worth 0.1 units here, so 10 pixels give 1 and 20 give 2.
    EXPECT_NEAR(cam.eye()[0], 1.0, 1e-6);
    EXPECT_NEAR(cam.eye()[2], 2.0, 1e-6);
    // Eye and target move by the same amount, so the viewing direction stays (0, 1, 0).
    EXPECT_NEAR(cam.target()[0] - cam.eye()[0], 0.0, 1e-6);
    EXPECT_NEAR(cam.target()[1] - cam.eye()[1], 1.0, 1e-6);
    EXPECT_NEAR(cam.target()[2] - cam.eye()[2], 0.0, 1e-6);
    EXPECT_EQ(cam.lastX(), 40.0f);
    // This drag records the mouse position but leaves the eye where the pan put it.
    cam.dragPrimary(7, 8);
    EXPECT_EQ(cam.lastY(), 8.0f);
    EXPECT_NEAR(cam.eye()[0], 1.0, 1e-6);
}

TEST(ViewerLegacy, ViewerDrawsItsListThroughTheCamera) {
    OpenGLViewer v;
    // Camera, list and background are in place before show(), which can already lead to a paint.
    v.createCamera();
    v.initGeometryList();
    v.storeBackgroundColor(0.0f, 0.0f, 0.5f);
    v.resize(200, 200);
    v.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
    const std::string dir = VIEWER_IMAGE_DIR;
    QImage empty = v.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    empty.save(QString::fromStdString(dir + "/legacy_empty.png"));
    // Blue 0.5 x 255 is 127.5, stored as 128.
    const QRgb bg = qRgb(0, 0, 128);
    for (int y = 0; y < 200; y += 7)
        for (int x = 0; x < 200; x += 7) ASSERT_EQ(empty.pixel(x, y), bg);

    // A red quad in the plane y = 0, facing the camera, 2 units across.
    Geometry quad;
    quad.setDiffuse(1, 0, 0);
    // Without specular and ambient light only the red diffuse term remains, so green can be tested
    // for exactly 0.
    quad.setSpecular(0, 0, 0);
    quad.setAmbient(0, 0, 0);
    quad.resizeQuads(4, 1);
    // This corner order gives a normal along -y, towards the camera.
    quad.quadVertices = {-1, 0, -1, 1, 0, -1, 1, 0, 1, -1, 0, 1};
    quad.quads = {0, 1, 2, 3};
    v.addGeometry(&quad);
    QImage img = v.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    img.save(QString::fromStdString(dir + "/legacy_quad.png"));
    const QRgb c = img.pixel(100, 100);
    EXPECT_GT(qRed(c), 100);
    EXPECT_EQ(qGreen(c), 0);
    EXPECT_EQ(img.pixel(5, 5), bg);
    // 10 units across 200 pixels: the quad covers 40 x 40 pixels.
    int covered = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) covered += img.pixel(x, y) != bg;
    // At 20 pixels a unit, 2 units make 40 pixels. The tolerance covers edge rounding: even 42 x
    // 42 is 1764, within 200 of 1600.
    EXPECT_NEAR(covered, 40 * 40, 200);
    // The test itself prepares nothing, so the box must come from painting.
    EXPECT_TRUE(quad.boxValid);

    // A drag pans: the quad moves, its size stays.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(100, 100), QPointF(100, 100),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&v, &press);
    // A move event names no button of its own; the held left button in the next argument marks it
    // as a drag. sendEvent returns after delivery, so the grab below sees the result.
    QMouseEvent move(QEvent::MouseMove, QPointF(60, 100), QPointF(60, 100), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&v, &move);
    QImage panned = v.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    panned.save(QString::fromStdString(dir + "/legacy_panned.png"));
    // The 40-pixel drag carries the quad from about columns 80-120 to 40-80, clear of the centre.
    EXPECT_EQ(panned.pixel(100, 100), bg);
    int pannedCovered = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) pannedCovered += panned.pixel(x, y) != bg;
    // An orthographic projection keeps the size; only edge pixels may differ.
    EXPECT_NEAR(pannedCovered, covered, 50);

    // The list lets go of the pointer before quad, declared after v and so destroyed first, goes
    // out of scope.
    v.removeGeometry(0);
    QImage cleared = v.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(cleared.pixel(100, 100), bg);
    EXPECT_EQ(cleared.pixel(140, 100), bg);
}
