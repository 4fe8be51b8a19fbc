// Pictures: fixed geometries rendered by the widget in a real OpenGL context
// and checked for what a person would see. Every image is kept under
// viewer_images/ in the build tree.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "client/viewer/MyGLDrawer.h"
#include "tests/client/viewer_fixtures.h"
#include "tests/client/viewer_inspector.h"

using namespace viewer_test;
using I = MyGLDrawerInspector;

namespace {

constexpr int kSize = 240;

bool isDark(QRgb c) {  // the grey (0.1, 0.1, 0.1) of lines and points
    return qRed(c) <= 40 && qGreen(c) <= 40 && qBlue(c) <= 40;
}
bool isOverlayGrey(QRgb c) {  // the grey (0.5, 0.5, 0.5) of particle overlays
    return std::abs(qRed(c) - 128) <= 2 && qRed(c) == qGreen(c) && qGreen(c) == qBlue(c);
}
// Lit cyan material: no red from the diffuse term (highlights add the same
// amount to every channel), green and blue equal.
bool isLitCyan(QRgb c) { return qGreen(c) > qRed(c) + 40 && std::abs(qGreen(c) - qBlue(c)) <= 3; }

// Any shade of the material: highlights add grey, shadow goes to black.
bool isMaterial(QRgb c) {
    return c != qRgb(255, 255, 255) && qRed(c) <= qGreen(c) && std::abs(qGreen(c) - qBlue(c)) <= 3;
}

int count(const QImage& img, bool (*pred)(QRgb)) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += pred(img.pixel(x, y));
    return n;
}

int countNot(const QImage& img, QRgb background) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += img.pixel(x, y) != background;
    return n;
}

// Pixels whose channels differ by more than tol.
int differing(const QImage& a, const QImage& b, int tol = 0) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            n += std::abs(qRed(p) - qRed(q)) > tol || std::abs(qGreen(p) - qGreen(q)) > tol ||
                 std::abs(qBlue(p) - qBlue(q)) > tol;
        }
    return n;
}

int distinctColours(const QImage& img, QRgb background) {
    std::set<QRgb> s;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != background) s.insert(img.pixel(x, y));
    return static_cast<int>(s.size());
}

// Width of the columns holding anything but background.
int drawnWidth(const QImage& img, QRgb background) {
    int lo = img.width(), hi = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != background) {
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
    return hi - lo + 1;
}

bool anyNear(const QImage& img, int cx, int cy, bool (*pred)(QRgb)) {
    for (int y = cy - 1; y <= cy + 1; ++y)
        for (int x = cx - 1; x <= cx + 1; ++x)
            if (pred(img.pixel(x, y))) return true;
    return false;
}

bool uniformPatch(const QImage& img, int cx, int cy, int r) {
    for (int y = cy - r; y <= cy + r; ++y)
        for (int x = cx - r; x <= cx + r; ++x)
            if (img.pixel(x, y) != img.pixel(cx, cy)) return false;
    return true;
}

const QRgb kWhite = qRgb(255, 255, 255);

}  // namespace

class ViewerRender : public ::testing::Test {
protected:
    void SetUp() override {
        w = std::make_unique<MyGLDrawer>(nullptr, "OpenGLWindow");
        w->resize(kSize, kSize);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    }

    QImage grab(const std::string& name) {
        QImage img = w->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(img.width(), kSize);
        img.save(QString::fromStdString(std::string(VIEWER_IMAGE_DIR) + "/" + name + ".png"));
        return img;
    }

    void mouse(QEvent::Type type, int x, int y, Qt::MouseButton b, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(x, y), w->mapToGlobal(QPointF(x, y)), b, held, Qt::NoModifier);
        QApplication::sendEvent(w.get(), &e);
    }
    void drag(Qt::MouseButton b, int dx, int dy) {
        mouse(QEvent::MouseButtonPress, 100, 20, b, b);
        mouse(QEvent::MouseMove, 100 + dx, 20 + dy, Qt::NoButton, b);
        mouse(QEvent::MouseButtonRelease, 100 + dx, 20 + dy, b, Qt::NoButton);
    }
    // At the starting zoom a unit model fills the window; step back so that
    // background shows around it (eye at 4 model sizes).
    void stepBack() {
        drag(Qt::RightButton, 0, 200);
        ASSERT_FLOAT_EQ(I::zoom(*w), 3.0f);
    }

    std::unique_ptr<MyGLDrawer> w;
};

TEST_F(ViewerRender, CubeFlatAndSmoothShowTheLitMaterialOnBackground) {
    w->setGeometryObj(toObj(cube()), 0);
    stepBack();
    const GeometryObj* g = w->geometryObj();
    ASSERT_EQ(g->normalArray.length() + g->pointArray.length(), 0u);
    w->setRenderMode(0);
    const QImage flat = grab("cube_flat");
    // Each kind of normal is computed by the first paint that needs it.
    EXPECT_EQ(g->pointArray.length(), 36u);
    EXPECT_EQ(g->normalArray.length(), 0u);
    w->setRenderMode(2);
    const QImage smooth = grab("cube_smooth");
    EXPECT_EQ(g->normalArray.length(), 24u);
    EXPECT_EQ(I::normalBuffer(*w).size(), 24u);
    for (const QImage* img : {&flat, &smooth}) {
        EXPECT_EQ(img->pixel(2, 2), kWhite);
        EXPECT_EQ(img->pixel(kSize - 3, kSize / 2), kWhite);
        EXPECT_TRUE(isLitCyan(img->pixel(kSize / 2, kSize / 2)));
        EXPECT_EQ(countNot(*img, kWhite), count(*img, isMaterial));
    }
    // Straight on, only the front face shows, lit all over when flat; smooth
    // shading takes the corner normals, one of which faces away from the light.
    EXPECT_EQ(countNot(flat, kWhite), count(flat, isLitCyan));
    EXPECT_GT(count(smooth, isLitCyan), countNot(smooth, kWhite) * 8 / 10);
    // The facing side is one colour when flat, a gradient when smooth.
    EXPECT_TRUE(uniformPatch(flat, kSize / 2, kSize / 2, 20));
    EXPECT_FALSE(uniformPatch(smooth, kSize / 2, kSize / 2, 20));
    // Facing the light more than the eye: bright but not saturated.
    EXPECT_GT(qGreen(flat.pixel(kSize / 2, kSize / 2)), 150);
}

TEST_F(ViewerRender, SphereFlatAndSmoothDiffer) {
    w->setGeometryObj(toObj(icosphere(2)), 0);
    stepBack();
    w->setRenderMode(0);
    const QImage flat = grab("sphere_flat");
    w->setRenderMode(2);
    const QImage smooth = grab("sphere_smooth");
    const int covered = countNot(smooth, kWhite);
    EXPECT_GT(covered, 3000);
    EXPECT_NEAR(countNot(flat, kWhite), covered, covered / 50);
    EXPECT_GT(differing(flat, smooth, 2), covered / 4);
    // Faceted: about one colour per visible face; smooth: far more.
    EXPECT_LT(distinctColours(flat, kWhite), 200);
    EXPECT_GT(distinctColours(smooth, kWhite), 2 * distinctColours(flat, kWhite));
}

TEST_F(ViewerRender, WireframeShowsLinesAndBackgroundThroughFaces) {
    w->setGeometryObj(toObj(cube()), 0);
    stepBack();
    w->setRenderMode(1);
    const QImage wire = grab("cube_wireframe");
    EXPECT_EQ(count(wire, isLitCyan), 0);
    const int dark = count(wire, isDark);
    EXPECT_GT(dark, 300);
    EXPECT_EQ(dark + count(wire, [](QRgb c) { return c == kWhite; }), kSize * kSize);
    // Inside the silhouette, off every edge: background.
    EXPECT_EQ(wire.pixel(88, 88), kWhite);

    w->setRenderMode(3);
    const QImage both = grab("cube_wireframe_over_flat");
    EXPECT_TRUE(isLitCyan(both.pixel(88, 88)));
    EXPECT_GT(count(both, isLitCyan), 5000);
    // The front face hides the edges behind it; its own four edges and
    // diagonal (about 5 x 128 pixels) stay whole on top of it, the same pixels
    // as in the plain wireframe.
    int shared = 0, edges = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            if (isDark(both.pixel(x, y))) {
                ++edges;
                shared += isDark(wire.pixel(x, y));
            }
    EXPECT_GT(edges, 5 * 128 * 9 / 10);
    EXPECT_LT(edges, dark);
    EXPECT_EQ(shared, edges);
}

TEST_F(ViewerRender, WireframeOnlyOverridesTheRenderMode) {
    w->setGeometryObj(toObj(cube()), 0);
    stepBack();
    w->setRenderMode(1);
    const QImage wire = grab("cube_wireframe_reference");
    w->setWireframeOnly(1);
    w->setRenderMode(0);
    const QImage forced = grab("cube_wireframe_only");
    EXPECT_EQ(differing(wire, forced), 0);
    EXPECT_EQ(w->renderMode(), 1);
}

TEST_F(ViewerRender, PointsModeShowsOnlySmallDots) {
    w->setGeometryObj(toObj(cube()), 0);
    stepBack();
    w->toggleRenderPoints();
    const QImage pts = grab("cube_points");
    const int dark = count(pts, isDark);
    EXPECT_GE(dark, 8);
    EXPECT_LE(dark, 8 * 4);  // eight vertices, two pixels across
    EXPECT_EQ(countNot(pts, kWhite), dark);
    w->setPointSize(6.0f);
    w->redraw();
    const QImage big = grab("cube_points_size6");
    EXPECT_GT(count(big, isDark), 4 * dark);
}

TEST_F(ViewerRender, LineSetShowsOnlyItsSegmentsInEveryMode) {
    GeometryObj g = toObj(cube());
    const float ends[] = {-1, -1, 0, 1, -1, 0, 1, -1, 0, 1, 1, 0, 1, 1, 0, -1, 1, 0};
    g.lineArray.length(18);
    for (int i = 0; i < 18; ++i) g.lineArray[i] = ends[i];
    g.nlines = 3;
    w->setGeometryObj(g, 0);
    stepBack();
    for (int mode : {0, 2, 3}) {
        w->setRenderMode(mode);
        const QImage img = grab("lines_mode" + std::to_string(mode));
        EXPECT_EQ(count(img, isLitCyan), 0);
        EXPECT_GT(count(img, isDark), 150);
        EXPECT_EQ(countNot(img, kWhite), count(img, isDark));
    }
}

// A 2 x 2 grid of quadrilaterals stored as face pairs: as particle-mesh
// quadrilaterals the wireframe has no diagonals; as triangles it has.
TEST_F(ViewerRender, QuadMeshDrawsQuadrilateralsFromFacePairs) {
    const GeometryObj grid = toObj(quadGrid(2));
    // The first quad's centre lies 0.25 model units left of and below the
    // centre, seen from 4 units: 28 pixels off at 120 pixels per tan(15deg).
    const int px = kSize / 2 - 28, py = kSize / 2 + 28;
    w->setWireframeOnly(1);
    w->setGeometryObj(grid, 1);
    stepBack();
    const QImage quads = grab("quads_wireframe_type1");
    w->setGeometryObj(grid, 0);
    const QImage tris = grab("quads_wireframe_type0");
    EXPECT_FALSE(anyNear(quads, px, py, isDark));
    EXPECT_TRUE(anyNear(tris, px, py, isDark));
    EXPECT_GT(count(tris, isDark), count(quads, isDark));

    w->setWireframeOnly(0);
    w->setRenderMode(2);
    w->setGeometryObj(grid, 2);
    const QImage smooth = grab("quads_smooth_type2");
    EXPECT_TRUE(isLitCyan(smooth.pixel(px, py)));
    EXPECT_EQ(count(smooth, isLitCyan), countNot(smooth, kWhite));
}

TEST_F(ViewerRender, ParticleOverlays) {
    const float spheres[2][4] = {{0, 0, 0, 1}, {3, 0, 0, 0.5f}};
    w->makeSphereOverlay(&spheres[0][0], 2, 2);
    w->setWireframeOnly(1);
    const QImage sph = grab("overlay_spheres");
    EXPECT_GT(count(sph, isOverlayGrey), 500);
    EXPECT_EQ(count(sph, isLitCyan), 0);
    EXPECT_EQ(count(sph, isDark), 0);

    w->clearOverlay();
    const float circles[1][4] = {{0, 0, 0, 1}};
    w->makeCircleOverlay(&circles[0][0], 1, 1);
    stepBack();
    const QImage circ = grab("overlay_circle");
    EXPECT_GT(count(circ, isOverlayGrey), 100);
    EXPECT_EQ(circ.pixel(kSize / 2, kSize / 2), kWhite);
    // The ring's radius: 0.5 model units at distance 4.
    const int r = static_cast<int>(std::lround(0.5 / 4 / std::tan(M_PI / 12) * kSize / 2));
    EXPECT_TRUE(anyNear(circ, kSize / 2 + r, kSize / 2, isOverlayGrey));
    EXPECT_TRUE(anyNear(circ, kSize / 2, kSize / 2 - r, isOverlayGrey));
}

TEST_F(ViewerRender, DragRotatesAndResetRestores) {
    w->setGeometryObj(toObj(box(1.0f, 0.6f, 0.3f)), 0);
    stepBack();
    const QImage before = grab("box_before_rotation");
    drag(Qt::LeftButton, 35, 20);
    const QImage turned = grab("box_rotated");
    EXPECT_GT(differing(before, turned), 2000);
    w->resetView();
    stepBack();
    w->redraw();
    const QImage back = grab("box_after_reset");
    EXPECT_EQ(differing(before, back), 0);
}

TEST_F(ViewerRender, ZoomChangesTheProjectedSize) {
    w->setGeometryObj(toObj(cube()), 0);
    stepBack();
    const int near = drawnWidth(grab("cube_zoom3"), kWhite);
    drag(Qt::RightButton, 0, 200);  // eye from 4 to 6 model sizes
    const int far = drawnWidth(grab("cube_zoom5"), kWhite);
    // Straight on, the silhouette is the front face: 0.5 / 3.5 against 0.5 / 5.5.
    EXPECT_NEAR(double(far) / near, 3.5 / 5.5, 0.03);
    drag(Qt::RightButton, 0, -300);  // and nearer than at the start
    EXPECT_GT(drawnWidth(grab("cube_zoom2"), kWhite), near);
}

TEST_F(ViewerRender, BackgroundAndMaterialColours) {
    w->setGeometryObj(toObj(cube()), 0);
    stepBack();
    w->setBackgroundColor(QColor(200, 30, 60));
    w->setMaterialColor(QColor(255, 0, 0));
    w->setRenderMode(0);
    const QImage img = grab("cube_red_on_crimson");
    EXPECT_EQ(img.pixel(2, 2), qRgb(200, 30, 60));
    const QRgb c = img.pixel(kSize / 2, kSize / 2);
    EXPECT_GT(qRed(c), qGreen(c) + 100);
    EXPECT_EQ(qGreen(c), qBlue(c));
}

TEST_F(ViewerRender, VertexArrayPathMatchesImmediateMode) {
    w->setGeometryObj(toObj(icosphere(2)), 0);
    stepBack();
    const QImage immediate = grab("sphere_smooth_immediate");
    w->enableVertexArrays();
    const QImage arrays = grab("sphere_smooth_vertex_arrays");
    EXPECT_LE(differing(immediate, arrays, 2), countNot(immediate, kWhite) / 100);
    EXPECT_GT(countNot(arrays, kWhite), 3000);
}

TEST_F(ViewerRender, SuppliedNormalsAreUsedAsTheyStand) {
    GeometryObj g = toObj(cube());
    g.normalArray.length(24);
    for (int v = 0; v < 8; ++v) {
        g.normalArray[3 * v] = 0;
        g.normalArray[3 * v + 1] = 0;
        g.normalArray[3 * v + 2] = 1;
    }
    w->setGeometryObj(g, 0);
    stepBack();
    const QImage img = grab("cube_supplied_normals");
    // One normal everywhere: every visible point is lit alike, as the flat
    // front face would be.
    EXPECT_TRUE(uniformPatch(img, kSize / 2, kSize / 2, 25));
    w->setRenderMode(0);
    const QImage flat = grab("cube_flat_for_supplied_normals");
    EXPECT_EQ(img.pixel(kSize / 2, kSize / 2), flat.pixel(kSize / 2, kSize / 2));
}

TEST_F(ViewerRender, BadFacesAreSkippedNotDrawn) {
    Mesh m = cube();
    m.f.insert(m.f.end(), {0, 8, 1, -1, 2, 3, 7, 6, 100000});
    GeometryObj g = toObj(m);
    g.nverts = 1000;  // more than the sequence holds
    w->setGeometryObj(g, 0);
    stepBack();
    for (int mode : {0, 1, 2, 3}) {
        w->setRenderMode(mode);
        grab("cube_bad_faces_mode" + std::to_string(mode));
    }
    w->enableVertexArrays();
    w->setRenderMode(2);
    const QImage bad = grab("cube_bad_faces_arrays");
    w->setGeometryObj(toObj(cube()), 0);
    const QImage good = grab("cube_good_faces_arrays");
    EXPECT_EQ(differing(bad, good), 0);
}

TEST_F(ViewerRender, CubeMapModeRemovesTheHighlightForGood) {
    w->setGeometryObj(toObj(icosphere(3)), 0);
    stepBack();
    auto maxRed = [](const QImage& img) {
        int m = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixel(x, y) != kWhite) m = std::max(m, qRed(img.pixel(x, y)));
        return m;
    };
    const int highlight = maxRed(grab("sphere_specular"));
    EXPECT_GT(highlight, 100);
    w->enableCubeMapSpecular();
    EXPECT_LT(maxRed(grab("sphere_cubemap_on")), 5);
    w->disableCubeMapSpecular();
    EXPECT_LT(maxRed(grab("sphere_cubemap_off_again")), 5);
}

TEST_F(ViewerRender, CrossSectionShowsAtTheNextPaintInTheSurfacesFrame) {
    w->setGeometryObj(toObj(cube()), 0);
    stepBack();
    const QImage surface = grab("cube_before_cut");
    const float plane[4] = {0, 0, 1, 0};
    w->setMeshType(0);
    w->clearOverlay();
    w->setClipPlane(plane, true);
    const QImage section = grab("cube_section");
    EXPECT_EQ(count(section, isLitCyan), 0);
    EXPECT_GT(count(section, isDark), 200);
    // Same frame: the square lies within the cube's silhouette.
    EXPECT_LE(drawnWidth(section, kWhite), drawnWidth(surface, kWhite));
    EXPECT_GT(drawnWidth(section, kWhite), drawnWidth(surface, kWhite) * 8 / 10);
}

// The triangle surfaces are drawn through arrays; corner by corner is the
// reference. Every mode, with computed and supplied normals, vertex colours
// and bad faces, must give the same picture pixel for pixel.
TEST_F(ViewerRender, ArrayDrawingMatchesCornerByCornerPixelForPixel) {
    const unsigned seed = testSeed();
    SCOPED_TRACE("VIEWER_TEST_SEED=" + std::to_string(seed));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> jitter(-0.03f, 0.03f), unit(0.0f, 1.0f);
    Mesh noisy = icosphere(4);
    for (float& x : noisy.v) x += jitter(rng);
    Mesh bad = cube();
    bad.f.insert(bad.f.end(), {0, 8, 1, -1, 2, 3, 7, 6, 100000});

    struct Case {
        const char* name;
        GeometryObj g;
        int colours;
    };
    std::vector<Case> cases;
    cases.push_back({"noisy_sphere", toObj(noisy), 0});
    GeometryObj given = toObj(noisy);
    given.normalArray.length(given.vertArray.length());
    given.colorArray.length(given.vertArray.length() - 30);  // the last ten vertices have none
    for (CORBA::ULong i = 0; i < given.normalArray.length(); ++i)
        given.normalArray[i] = jitter(rng);
    for (CORBA::ULong i = 0; i < given.colorArray.length(); ++i) given.colorArray[i] = unit(rng);
    cases.push_back({"given_normals_and_colours", given, 1});
    cases.push_back({"bad_faces", toObj(bad), 0});
    cases.push_back({"fine_sphere", toObj(icosphere(6)), 0});

    bool first = true;
    for (const Case& c : cases) {
        w->setGeometryObj(c.g, 0);
        w->setUseVertexColors(c.colours);
        if (first) stepBack();
        first = false;
        for (int mode : {0, 1, 2, 3, 4}) {
            if (mode == 4)
                w->toggleRenderPoints();
            else
                w->setRenderMode(mode);
            const std::string name = std::string(c.name) + "_mode" + std::to_string(mode);
            I::setCornerByCorner(*w, true);
            const QImage reference = grab(name + "_corner_by_corner");
            I::setCornerByCorner(*w, false);
            const QImage arrays = grab(name + "_arrays");
            EXPECT_EQ(differing(reference, arrays), 0) << name;
            EXPECT_GT(countNot(arrays, kWhite), mode == 4 ? 8 : 500) << name;  // points: a dot each
            if (mode == 4) w->toggleRenderPoints();
        }
    }
}
