// Actions/Construction/Hermite Subdivision, Bezier Fit, Patch Fit and NURBS Fit from the client
// against the real server, with the dialogs' defaults, and the re-fit of an
// A-patch file through File/Open APatch, judged on the picture on the screen:
// a round lit surface whose shading runs smoothly across the original facets.
// The same geometry drawn flat is the reference that the smoothness measure
// must tell apart.
#include "client/app/MainWindowDerived.h"
#include "client/viewer/MyGLDrawer.h"
#include "tests/client/app/ModalResponder.h"
#include "tests/support/OrvexTestServer.h"
#include "tests/surface/MeshFixtures.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string RawFile(const TestMesh& m) {
    std::string s = std::to_string(m.nverts()) + " " + std::to_string(m.ntri()) + "\n";
    for (int v = 0; v < m.nverts(); ++v)
        s += std::to_string(m.points[3 * v]) + " " + std::to_string(m.points[3 * v + 1]) + " " +
             std::to_string(m.points[3 * v + 2]) + "\n";
    for (int t = 0; t < m.ntri(); ++t)
        s += std::to_string(m.faces[3 * t]) + " " + std::to_string(m.faces[3 * t + 1]) + " " +
             std::to_string(m.faces[3 * t + 2]) + "\n";
    return s;
}

// An A-patch file of the mesh in which every triangle is marked rejected
// (flag 0): the re-fit draws each flat with the normals it computes at the
// vertices. The 64 table polynomials are constants; the parameter line is
// that of the client's dialog defaults.
std::string AllRejectedPatchFile(const TestMesh& m) {
    std::string s = std::to_string(m.nverts()) + " " + std::to_string(m.ntri()) + "\n";
    for (int v = 0; v < m.nverts(); ++v)
        s += std::to_string(m.points[3 * v]) + " " + std::to_string(m.points[3 * v + 1]) + " " +
             std::to_string(m.points[3 * v + 2]) + "\n";
    for (int t = 0; t < m.ntri(); ++t)
        s += std::to_string(m.faces[3 * t]) + " " + std::to_string(m.faces[3 * t + 1]) + " " +
             std::to_string(m.faces[3 * t + 2]) + " 0\n";
    for (int i = 0; i < 64; ++i) s += "2 0 0 1 0.000000 0 0 0 0 0 0\n";
    s += "0 0 0 0 0 0 0 4 2 -5.000000 5.000000 10 0 2.000000 1 -1.000000 1.000000 1 0.010000 1 "
         "5\n";
    return s;
}

// What the view shows, measured on its pixels.
struct PictureMeasures {
    int lit = 0;                       // pixels that are not background
    int width = 0, height = 0;         // bounding box of the lit pixels
    double fill = 0.0;                 // lit / bounding-box area (a disc: pi / 4)
    int darkest = 255, brightest = 0;  // intensity range inside the lit region
    double jumpShare = 0.0;            // share of inner neighbour pairs differing by > 6 levels
};

int Intensity(QRgb c) { return (qRed(c) + 2 * qGreen(c) + qBlue(c)) / 4; }

PictureMeasures Measure(const QImage& image, QRgb background) {
    PictureMeasures m;
    const int W = image.width(), H = image.height();
    std::vector<char> lit(static_cast<std::size_t>(W) * H, 0);
    int x0 = W, x1 = -1, y0 = H, y1 = -1;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const QRgb c = image.pixel(x, y);
            const int d = std::abs(qRed(c) - qRed(background)) +
                          std::abs(qGreen(c) - qGreen(background)) +
                          std::abs(qBlue(c) - qBlue(background));
            if (d > 24) {
                lit[static_cast<std::size_t>(y) * W + x] = 1;
                ++m.lit;
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
        }
    if (m.lit == 0) return m;
    m.width = x1 - x0 + 1;
    m.height = y1 - y0 + 1;
    m.fill = double(m.lit) / (double(m.width) * m.height);
    // Inner pixels: lit with every pixel within 3 lit, so the silhouette's
    // edge against the background does not count as a jump.
    auto inner = [&](int x, int y) {
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx) {
                const int xx = x + dx, yy = y + dy;
                if (xx < 0 || yy < 0 || xx >= W || yy >= H) return false;
                if (!lit[static_cast<std::size_t>(yy) * W + xx]) return false;
            }
        return true;
    };
    long pairs = 0, jumps = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            if (!inner(x, y)) continue;
            const int i = Intensity(image.pixel(x, y));
            m.darkest = std::min(m.darkest, i);
            m.brightest = std::max(m.brightest, i);
            for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}}) {
                if (!inner(x + dx, y + dy)) continue;
                ++pairs;
                if (std::abs(Intensity(image.pixel(x + dx, y + dy)) - i) > 6) ++jumps;
            }
        }
    m.jumpShare = pairs > 0 ? double(jumps) / pairs : 1.0;
    return m;
}

class SurfaceFitFromTheClient : public testing::Test {
protected:
    void SetUp() override {
        previous = QDir::currentPath();
        QDir::setCurrent(QFileInfo(QString::fromStdString(server.nameRefPath())).absolutePath());
        window = std::make_unique<MainWindowDerived>();
        window->resize(800, 700);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        window.reset();
        QDir::setCurrent(previous);
    }
    void openMesh(const TestMesh& mesh) {
        const QString path = files.filePath(QStringLiteral("mesh.raw"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const std::string raw = RawFile(mesh);
        f.write(raw.data(), static_cast<qint64>(raw.size()));
        f.close();
        responder.files.push_back(path);
        trigger("fileOpenAction");
        ASSERT_TRUE(server.waitForOutput("End of uploading\n"));
    }
    // The smooth picture of the current result, then the flat one as the
    // reference, measured and saved under `name`.
    void expectSmoothLitSphere(const char* name) {
        const QRgb background = window->OpenGLWindow->backgroundColor().rgb();
        trigger("viewSmoothAction");
        const QImage smooth = screenPicture();
        save(smooth, (std::string("client-") + name + "-smooth.png").c_str());
        const PictureMeasures s = Measure(smooth, background);
        trigger("viewFlatAction");
        const QImage flat = screenPicture();
        save(flat, (std::string("client-") + name + "-flat.png").c_str());
        const PictureMeasures f = Measure(flat, background);
        trigger("viewSmoothAction");
        std::printf("%s smooth: lit %d, box %dx%d, fill %.3f, intensity %d..%d, jumps %.4f\n", name,
                    s.lit, s.width, s.height, s.fill, s.darkest, s.brightest, s.jumpShare);
        std::printf("%s flat:   lit %d, box %dx%d, fill %.3f, intensity %d..%d, jumps %.4f\n", name,
                    f.lit, f.width, f.height, f.fill, f.darkest, f.brightest, f.jumpShare);
        // A round shape filling a good part of the view.
        ASSERT_GT(s.lit, smooth.width() * smooth.height() / 20);
        EXPECT_NEAR(double(s.width) / s.height, 1.0, 0.05);
        EXPECT_NEAR(s.fill, M_PI / 4, 0.04);
        // Lit with a visible gradient from the lit side to the shaded side.
        EXPECT_GT(s.brightest - s.darkest, 60);
        // Smooth: neighbouring pixels hardly ever jump. The same surface drawn
        // flat shows its facets as jumps along their edges.
        EXPECT_LT(s.jumpShare, 0.002);
        EXPECT_GT(f.jumpShare, 5 * s.jumpShare + 0.002);
    }
    void openPatchFile(const std::string& content) {
        const QString path = files.filePath(QStringLiteral("surface.patch"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content.data(), static_cast<qint64>(content.size()));
        f.close();
        responder.files.push_back(path);
        trigger("fileOpenPatchAction");
        ASSERT_TRUE(server.waitForOutput("End Patch Fitting (NURB).\n")) << server.output();
    }
    void expectNoBoxes() {
        for (const auto& b : responder.boxes)
            ADD_FAILURE() << "box " << b.caption.toStdString() << ": " << b.text.toStdString();
    }
    void trigger(const char* action) {
        auto* a = window->findChild<QAction*>(QString::fromLatin1(action));
        ASSERT_NE(a, nullptr) << action;
        a->trigger();
    }
    // The view as it is on the screen (not a fresh render of it).
    QImage screenPicture() {
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(25);
        }
        MyGLDrawer* view = window->OpenGLWindow;
        const QPoint at = view->mapTo(window.get(), QPoint(0, 0));
        QScreen* screen = window->screen();
        return screen->grabWindow(window->winId(), at.x(), at.y(), view->width(), view->height())
            .toImage();
    }
    void save(const QImage& image, const char* name) {
        QDir().mkpath(QStringLiteral(ORVEX_TEST_ARTIFACT_DIR));
        const QString path =
            QStringLiteral(ORVEX_TEST_ARTIFACT_DIR "/") + QString::fromLatin1(name);
        EXPECT_TRUE(image.save(path));
        std::printf("picture: %s\n", path.toLocal8Bit().constData());
    }

    OrvexTestServer server;
    QString previous;
    QTemporaryDir files;
    ModalResponder responder;
    std::unique_ptr<MainWindowDerived> window;
};

TEST_F(SurfaceFitFromTheClient, HermiteDialogDefaultsGiveASmoothLitSphere) {
    const TestMesh sphere = Icosphere(1);  // 80 facets: coarse enough to see them flat
    openMesh(sphere);

    trigger("actionsHermiteAction");
    expectNoBoxes();
    ASSERT_EQ(responder.dialogs, std::vector<QString>{QStringLiteral("HermiteDialogBase")});
    ASSERT_TRUE(server.waitForOutput("Hermite Subdivide  is on")) << server.output();
    // Defaults: two subdivisions, one object, nothing saved.
    EXPECT_EQ(window->OpenGLWindow->geometryObj()->nfaces, sphere.ntri() * 16);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(server.workDir() + "/tmp2")));

    expectSmoothLitSphere("hermite");
}

TEST_F(SurfaceFitFromTheClient, BezierDialogDefaultsGiveASmoothLitSphere) {
    const TestMesh sphere = Icosphere(1);
    openMesh(sphere);
    trigger("actionsBezierAction");
    expectNoBoxes();
    ASSERT_EQ(responder.dialogs, std::vector<QString>{QStringLiteral("BezierDialogBase")});
    ASSERT_TRUE(server.waitForOutput("resolution = 4\n")) << server.output();
    // Resolution 4: nine triangles per facet.
    EXPECT_EQ(window->OpenGLWindow->geometryObj()->nfaces, sphere.ntri() * 9);
    expectSmoothLitSphere("bezier");
}

TEST_F(SurfaceFitFromTheClient, PatchFitDialogDefaultsGiveASmoothLitSphere) {
    const TestMesh sphere = Icosphere(1);
    openMesh(sphere);
    trigger("actionsPatchAction");
    expectNoBoxes();
    ASSERT_EQ(responder.dialogs, std::vector<QString>{QStringLiteral("PatchFitDialogBase")});
    ASSERT_TRUE(server.waitForOutput("Patch Fit is on")) << server.output();
    // Resolution 4, one level: nine triangles per facet.
    EXPECT_EQ(window->OpenGLWindow->geometryObj()->nfaces, sphere.ntri() * 9);
    expectSmoothLitSphere("apatch");
}

TEST_F(SurfaceFitFromTheClient, NurbsDialogDefaultsGiveASmoothLitSphere) {
    const TestMesh sphere = Icosphere(1);
    openMesh(sphere);
    trigger("actionsNURBSAction");
    expectNoBoxes();
    ASSERT_EQ(responder.dialogs, std::vector<QString>{QStringLiteral("PatchFitDialogBase")});
    ASSERT_TRUE(server.waitForOutput("End Patch Fitting (NURB).\n")) << server.output();
    EXPECT_EQ(server.output().find("bad"), std::string::npos);
    // The action's default decimation keeps every facet; resolution 4 draws
    // nine triangles per facet.
    EXPECT_EQ(window->OpenGLWindow->geometryObj()->nfaces, sphere.ntri() * 9);
    expectSmoothLitSphere("nurbs");
}

// File/Open APatch on a connected client with nothing loaded: the file is
// sent, the server rebuilds the surface from it and the view shows the result.
TEST_F(SurfaceFitFromTheClient, APatchFileOfRejectedTrianglesGivesASmoothLitSphere) {
    const TestMesh sphere = Icosphere(2);
    openPatchFile(AllRejectedPatchFile(sphere));
    expectNoBoxes();
    EXPECT_EQ(window->OpenGLWindow->geometryObj()->nfaces, sphere.ntri());
    expectSmoothLitSphere("apatch-file-flat-records");
}

// The whole round trip from the menu: NURBS Fit with "Save Mesh" writes
// "myp.patch" beside the server, File/Open APatch sends it back, and the
// re-fit draws the surface the fit drew: the same smooth lit sphere, pixel
// for pixel but for a few along the silhouette.
TEST_F(SurfaceFitFromTheClient, APatchFileOfANurbsFitShowsTheFittedSurfaceAgain) {
    const TestMesh sphere = Icosphere(1);
    openMesh(sphere);
    responder.adjust["PatchFitDialogBase"] = [](QDialog* d) {
        auto* save = d->findChild<QCheckBox*>(QStringLiteral("SaveMesh"));
        ASSERT_NE(save, nullptr);
        save->setChecked(true);
    };
    trigger("actionsNURBSAction");
    expectNoBoxes();
    ASSERT_TRUE(server.waitForOutput("End Patch Fitting (NURB).\n")) << server.output();
    const int fittedFaces = window->OpenGLWindow->geometryObj()->nfaces;
    EXPECT_EQ(fittedFaces, sphere.ntri() * 9);
    const QImage fitted = screenPicture();
    save(fitted, "client-nurbs-saved.png");

    const QString patch = QString::fromStdString(server.workDir() + "/myp.patch");
    ASSERT_TRUE(QFile::exists(patch));
    const std::size_t before = server.output().size();
    responder.files.push_back(patch);
    trigger("fileOpenPatchAction");
    for (int i = 0; i < 400 && server.output().find("End Patch Fitting (NURB).\n", before) ==
                                   std::string::npos;
         ++i)
        QTest::qWait(50);
    ASSERT_NE(server.output().find("End Patch Fitting (NURB).\n", before), std::string::npos)
        << server.output().substr(before);
    expectNoBoxes();
    EXPECT_EQ(window->OpenGLWindow->geometryObj()->nfaces, fittedFaces);
    const QImage refitted = screenPicture();
    save(refitted, "client-apatch-file-nurbs.png");
    ASSERT_EQ(refitted.size(), fitted.size());
    int differing = 0;
    for (int y = 0; y < fitted.height(); ++y)
        for (int x = 0; x < fitted.width(); ++x)
            if (std::abs(Intensity(fitted.pixel(x, y)) - Intensity(refitted.pixel(x, y))) > 8)
                ++differing;
    std::printf("re-fit against fit: %d pixels differ\n", differing);
    EXPECT_LT(differing, fitted.width() * fitted.height() / 1000);
    expectSmoothLitSphere("apatch-file-nurbs");
}

}  // namespace
