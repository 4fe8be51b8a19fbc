// The client window against a private naming service and the real server: the
// window finds the server through name.ref, opens and uploads a mesh, runs the
// surface operations through their dialogs (answered by the test), shows what the
// server returns, drives the meshing and diffusion slots, and keeps running when
// the server goes away. The server's printed lines tell which operation ran with
// which values; a second fetch of the server's result is the oracle for the view.
#include "client/app/Dialogs.h"
#include "client/app/MainWindowDerived.h"
#include "client/viewer/MyGLDrawer.h"
#include "tests/client/app/ModalResponder.h"
#include "tests/support/OrvexTestServer.h"
#include "tests/support/SameGeometry.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// An icosahedron split `levels` times (2: 162 vertices, 320 triangles; 3: 642 and
// 1280), projected onto the unit sphere and written one-based.
std::string icosphereRaw(int levels = 2) {
    const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
    std::vector<std::array<float, 3>> v = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0},
                                           {0, -1, t}, {0, 1, t}, {0, -1, -t}, {0, 1, -t},
                                           {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    std::vector<std::array<int, 3>> f = {
        {0, 11, 5},  {0, 5, 1},  {0, 1, 7},  {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
        {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
        {3, 8, 9},   {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
    for (int level = 0; level < levels; ++level) {
        std::map<std::pair<int, int>, int> mid;
        auto middle = [&](int a, int b) {
            auto key = std::minmax(a, b);
            auto it = mid.find(key);
            if (it != mid.end()) return it->second;
            std::array<float, 3> m;
            for (int k = 0; k < 3; ++k) m[k] = (v[a][k] + v[b][k]) / 2;
            v.push_back(m);
            return mid[key] = static_cast<int>(v.size()) - 1;
        };
        std::vector<std::array<int, 3>> next;
        for (const auto& tri : f) {
            const int ab = middle(tri[0], tri[1]), bc = middle(tri[1], tri[2]),
                      ca = middle(tri[2], tri[0]);
            next.push_back({tri[0], ab, ca});
            next.push_back({tri[1], bc, ab});
            next.push_back({tri[2], ca, bc});
            next.push_back({ab, bc, ca});
        }
        f = next;
    }
    std::string s = std::to_string(v.size()) + " " + std::to_string(f.size()) + "\n";
    for (auto& p : v) {
        const float len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        s += std::to_string(p[0] / len) + " " + std::to_string(p[1] / len) + " " +
             std::to_string(p[2] / len) + "\n";
    }
    for (auto& tri : f)
        s += std::to_string(tri[0] + 1) + " " + std::to_string(tri[1] + 1) + " " +
             std::to_string(tri[2] + 1) + "\n";
    return s;
}

int count(const std::string& haystack, const std::string& needle) {
    int n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + 1))
        ++n;
    return n;
}

QString boxText(const MyGLDrawer* view) {
    return QString::asprintf("%3.2f %3.2f %3.2f %3.2f %3.2f %3.2f", view->xMin(), view->yMin(),
                             view->zMin(), view->xMax(), view->yMax(), view->zMax());
}

class EndToEnd : public testing::Test {
protected:
    void SetUp() override {
        previous = QDir::currentPath();
        QDir::setCurrent(QFileInfo(QString::fromStdString(server.nameRefPath())).absolutePath());
    }
    void TearDown() override {
        window.reset();
        QDir::setCurrent(previous);
    }
    void open() {
        window = std::make_unique<MainWindowDerived>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    QString write(const QString& name, const std::string& content) {
        QFile f(files.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content.data(), static_cast<qint64>(content.size()));
        return files.filePath(name);
    }
    void trigger(const char* action) {
        auto* a = window->findChild<QAction*>(QString::fromLatin1(action));
        ASSERT_NE(a, nullptr) << action;
        a->trigger();
    }
    // Waits for a line the server prints while it serves a call made just before.
    bool printed(const std::string& text) {
        return server.waitForOutput(text, std::chrono::seconds(5));
    }
    const GeometryObj& shown() { return *window->OpenGLWindow->geometryObj(); }
    void expectNoBoxes() {
        for (const auto& b : responder.boxes)
            ADD_FAILURE() << "box " << b.caption.toStdString() << ": " << b.text.toStdString();
    }

    // The view must hold the server's current result as refreshGeometry converts it.
    void expectViewHoldsServerResult(bool flipped) {
        GeometryObj_var fresh = window->server()->getGeometryObject();
        const CORBA::ULong corners = fresh->vertArray.length() / 3;
        ASSERT_EQ(shown().nverts, static_cast<CORBA::Long>(corners));
        ASSERT_EQ(shown().nlines, static_cast<CORBA::Long>(fresh->lineArray.length() / 6));
        const CORBA::Long triangles = fresh->faceArray.length() == 0
                                          ? static_cast<CORBA::Long>(corners / 3)
                                          : static_cast<CORBA::Long>(fresh->faceArray.length() / 3);
        ASSERT_EQ(shown().nfaces, triangles);
        for (CORBA::Long i = 0; i < std::min<CORBA::Long>(triangles, 50); ++i) {
            EXPECT_EQ(shown().faceArray[3 * i], 3 * i + 1);
            EXPECT_EQ(shown().faceArray[3 * i + 1], 3 * i);
            EXPECT_EQ(shown().faceArray[3 * i + 2], 3 * i + 2);
        }
        EXPECT_TRUE(SameElements(shown().vertArray, fresh->vertArray, "vertArray", 300));
        if (flipped && fresh->normalArray.length() > 0) {
            ASSERT_GE(shown().normalArray.length(), 3u);
            EXPECT_EQ(shown().normalArray[0], -fresh->normalArray[0]);
        }
        if (corners > 0 || fresh->lineArray.length() > 0) {
            // An independent bounding box: of the segments when there are any (the view
            // then shows only them), otherwise of the vertices.
            float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
            const FloatSeq& s = fresh->lineArray.length() > 0 ? fresh->lineArray : fresh->vertArray;
            for (CORBA::ULong i = 0; i + 2 < s.length(); i += 3)
                for (int k = 0; k < 3; ++k)
                    lo[k] = std::min(lo[k], s[i + k]), hi[k] = std::max(hi[k], s[i + k]);
            EXPECT_NEAR(window->OpenGLWindow->xMin(), lo[0], 1e-5);
            EXPECT_NEAR(window->OpenGLWindow->yMax(), hi[1], 1e-5);
            EXPECT_NEAR(window->OpenGLWindow->zMax(), hi[2], 1e-5);
        }
        EXPECT_EQ(window->statusBar()->currentMessage(), boxText(window->OpenGLWindow));
    }

    void screenshot(const char* name) {
        QDir().mkpath(QStringLiteral(ORVEX_TEST_ARTIFACT_DIR));
        QTest::qWait(200);
        const QImage image = window->grab().toImage();
        const QString path =
            QStringLiteral(ORVEX_TEST_ARTIFACT_DIR "/") + QString::fromLatin1(name);
        EXPECT_TRUE(image.save(path)) << path.toStdString();
        std::printf("screenshot: %s\n", path.toLocal8Bit().constData());
    }

    OrvexTestServer server;
    QString previous;
    QTemporaryDir files;
    ModalResponder responder;
    std::unique_ptr<MainWindowDerived> window;
};

TEST_F(EndToEnd, OpenMarkDecimateFitAndLook) {
    open();
    expectNoBoxes();
    ASSERT_TRUE(window->isConnected());

    responder.files.push_back(write(QStringLiteral("sphere.raw"), icosphereRaw(3)));
    trigger("fileOpenAction");
    expectNoBoxes();
    EXPECT_EQ(window->loadedFlag(), 1);
    EXPECT_EQ(shown().nverts, 642);
    EXPECT_EQ(shown().nfaces, 1280);
    EXPECT_EQ(shown().faceArray[0], 0) << "one-based indices are shifted";
    EXPECT_TRUE(printed("Sizes of the point array and face array are 642 and 1280\n"))
        << server.output();
    EXPECT_EQ(window->statusBar()->currentMessage(), boxText(window->OpenGLWindow));
    EXPECT_EQ(window->statusBar()->currentMessage().split(' ').size(), 6);
    screenshot("client-after-open.png");

    // Mark Sharp Edges before any normals: the window says why and sends nothing.
    trigger("actionsMarkEdgesAction");
    ASSERT_EQ(responder.boxes.size(), 1u);
    EXPECT_TRUE(responder.boxes[0].text.contains(
        QStringLiteral("Mark Sharp Edges needs normals: estimate normals first")));
    EXPECT_TRUE(responder.dialogs.empty());
    EXPECT_EQ(count(server.output(), "Mark up sharp edges"), 0);
    EXPECT_EQ(count(server.output(), "Calculating normals"), 0);
    EXPECT_FALSE(window->normalsDone());
    responder.clear();

    // Lorq's decimation: Loop's limit normals first (the default), then the dialog,
    // here with two passes so that a recognisable sphere remains.
    responder.dialogs.clear();
    responder.adjust["LorqDecimDialogBase"] = [](QDialog* d) {
        static_cast<LorqDecimDialogBase*>(d)->Iterations->setText(QStringLiteral("2"));
    };
    trigger("actionsLorqsDecimAction");
    expectNoBoxes();
    EXPECT_EQ(responder.dialogs, std::vector<QString>{QStringLiteral("LorqDecimDialogBase")});
    EXPECT_TRUE(printed("Calculating normals with loop method.\n"));
    EXPECT_TRUE(printed("Begin Lorq Decimation\n"));
    EXPECT_TRUE(window->normalsDone());
    expectViewHoldsServerResult(false);

    // With normals, the edges are marked.
    responder.adjust["MarkEdgeDialogBase"] = [](QDialog* d) {
        static_cast<MarkEdgeDialogBase*>(d)->Angle->setValue(45);
    };
    trigger("actionsMarkEdgesAction");
    expectNoBoxes();
    EXPECT_TRUE(printed("Mark up sharp edges with 45.000000 degree.\n")) << server.output();
    responder.adjust.erase("MarkEdgeDialogBase");
    trigger("viewWireShadedAction");
    screenshot("client-after-decimation.png");
    std::printf("view after decimation: %d vertices, %d triangles, %d lines\n",
                static_cast<int>(shown().nverts), static_cast<int>(shown().nfaces),
                static_cast<int>(shown().nlines));

    // A second decimation does not estimate again; each normal method estimates once more.
    responder.adjust.clear();
    trigger("actionsLorqsDecimAction");
    EXPECT_EQ(count(server.output(), "Calculating normals with loop method."), 1);
    const std::pair<const char*, const char*> methods[] = {
        {"actionsAverageFaceAction", "Calculating normals via averaging face normals.\n"},
        {"actionsLeastSquaresAction", "Calculating normals with least square fitting.\n"},
        {"actionsLoopsLimitAction", "Calculating normals with loop method.\n"}};
    for (const auto& [action, line] : methods) {
        SCOPED_TRACE(action);
        const int before = count(server.output(), line);
        trigger(action);
        EXPECT_FALSE(window->normalsDone());
        trigger("actionsLorqsDecimAction");
        expectNoBoxes();
        EXPECT_TRUE(window->normalsDone());
        EXPECT_TRUE(server.waitForOutput(line, std::chrono::seconds(5)));
        EXPECT_EQ(count(server.output(), line), before + 1);
        expectViewHoldsServerResult(false);
    }

    // The fits send the dialog's defaults and show the server's answer with normals negated.
    const int fitsBefore = count(server.output(), "RESOLUTION\t\t= 4\n");
    trigger("actionsPatchAction");
    expectNoBoxes();
    EXPECT_EQ(count(server.output(), "RESOLUTION\t\t= 4\n"), fitsBefore + 1);
    EXPECT_NE(server.output().find("fiterror\t\t= 0.010000\n"), std::string::npos);
    EXPECT_NE(server.output().find("SMOOTHING\t\t= 1\n"), std::string::npos);
    expectViewHoldsServerResult(true);
    const int decimationsBefore = count(server.output(), "Begin Lorq Decimation");
    trigger("actionsNURBSAction");
    expectNoBoxes();
    EXPECT_EQ(count(server.output(), "Begin Lorq Decimation"), decimationsBefore + 1)
        << "NURBS Fit runs the default decimation first";
    EXPECT_TRUE(printed("Begin Patch Fitting (NURB).\n"));
    trigger("actionsHermiteAction");
    trigger("actionsBezierAction");
    expectNoBoxes();
    EXPECT_TRUE(printed("Bezier patch fitting\n"));
    expectViewHoldsServerResult(true);

    // What the view shows can be written back.
    responder.files.push_back(files.filePath(QStringLiteral("saved.raw")));
    trigger("fileSaveAction");
    expectNoBoxes();
    EXPECT_TRUE(QFile::exists(files.filePath(QStringLiteral("saved.raw"))));
}

TEST_F(EndToEnd, MalformedFilesSendNothing) {
    open();
    const std::pair<const char*, const char*> cases[] = {
        {"fileOpenAction", "3 1 0 0 0 1 0 0 0 1 0 0 1 9"},
        {"fileOpenAction", "3 1 0 0 0 1 0 zero 0 1 0 0 1 2"},
        {"loadDiffusionSurfaceAction", "4 1 0 0 0"},
    };
    for (const auto& [action, content] : cases) {
        responder.clear();
        responder.files.push_back(write(QStringLiteral("bad.raw"), content));
        trigger(action);
        EXPECT_GE(responder.boxes.size(), 1u);
        EXPECT_EQ(responder.boxes.back().caption, QStringLiteral("Error Sending Object"));
    }
    responder.clear();
    responder.files.push_back(write(QStringLiteral("bad.txt"), "1 2 3 4 5 6 seven 8"));
    trigger("loadPts3D");
    responder.files.push_back(write(QStringLiteral("bad.pts"), "-3\n"));
    trigger("loadPts2D");
    responder.files.push_back(write(QStringLiteral("bad.patch"), "2 0\n"));
    trigger("fileOpenPatchAction");
    EXPECT_EQ(responder.boxes.size(), 3u);
    // A good file afterwards is the first thing the server hears of.
    responder.clear();
    responder.files.push_back(write(QStringLiteral("good.raw"), "3 1 0 0 0 1 0 0 0 1 0 0 1 2"));
    trigger("fileOpenAction");
    expectNoBoxes();
    EXPECT_TRUE(printed("Begin upload points and faces\n"));
    const std::string out = server.output();
    EXPECT_EQ(count(out, "Begin upload points and faces"), 1) << out;
    EXPECT_EQ(count(out, "Sizes of the point array"), 1) << out;
    EXPECT_EQ(out.find("refused"), std::string::npos) << out;
}

TEST_F(EndToEnd, MeshingAndDiffusionSlotsCallTheirOperations) {
    open();
    std::vector<QString> mergeLengths;
    responder.adjust["embeddedVoronoiDialogBase"] = [&](QDialog* d) {
        mergeLengths.push_back(static_cast<embeddedVoronoiDialogBase*>(d)->mergeLength->text());
    };
    std::string particles;
    for (int i = 0; i < 8; ++i)
        particles += std::to_string(i % 2) + " " + std::to_string((i / 2) % 2) + " " +
                     std::to_string(i / 4) + " 0.6\n";
    responder.files.push_back(write(QStringLiteral("cube.txt"), particles));
    trigger("loadPts3D");
    expectNoBoxes();
    EXPECT_EQ(window->meshType(), 2);
    for (const char* step : {"voronoicell3D", "partition3D", "smoothing3D", "subdivision3D"}) {
        SCOPED_TRACE(step);
        trigger(step);
        expectNoBoxes();
        EXPECT_EQ(window->meshType(), 2);
        EXPECT_EQ(window->statusBar()->currentMessage(), boxText(window->OpenGLWindow));
    }
    responder.files.push_back(write(QStringLiteral("disk.pts"), "4\n0 0 1\n2 0 1\n0 2 1\n2 2 1\n"));
    trigger("loadPts2D");
    expectNoBoxes();
    EXPECT_EQ(window->meshType(), 1);
    for (const char* step : {"voronoi2D", "partition2D", "smoothing2D", "subdivision2D"}) {
        SCOPED_TRACE(step);
        trigger(step);
        expectNoBoxes();
        EXPECT_EQ(window->meshType(), 1);
    }
    EXPECT_EQ(mergeLengths, (std::vector<QString>{QStringLiteral("2.0"), QStringLiteral("0.1")}));
    EXPECT_EQ(responder.dialogs.size(), 8u);

    responder.files.push_back(write(QStringLiteral("eight.raw"), icosphereRaw()));
    trigger("loadDiffusionSurfaceAction");
    trigger("diffusionInitAction");
    trigger("diffusionDiscretizeAction");
    expectNoBoxes();
    EXPECT_EQ(window->meshType(), 0);
    EXPECT_EQ(responder.dialogs.size(), 10u);
    EXPECT_EQ(responder.dialogs.back(), QStringLiteral("DiffusionDiscretizationDialogBase"));
}

// The view as the screen shows it: grabbed through the screen after the
// pending events (a forced paint could hide a missing repaint).
QImage screenOfView(MyGLDrawer* view) {
    QCoreApplication::processEvents();
    QTest::qWait(300);
    QCoreApplication::processEvents();
    const QPoint at = view->mapToGlobal(QPoint(0, 0));
    return view->screen()
        ->grabWindow(0, at.x(), at.y(), view->width(), view->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Pixels unlike the background, and the rectangle they span.
struct Coverage {
    int pixels = 0;
    QRect span;
};

Coverage drawnOn(const QImage& img, QRgb background) {
    Coverage c;
    int x0 = img.width(), y0 = img.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != background) {
                ++c.pixels;
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x),
                y1 = std::max(y1, y);
            }
    if (x1 >= 0) c.span = QRect(QPoint(x0, y0), QPoint(x1, y1));
    return c;
}

int differingPixels(const QImage& a, const QImage& b) {
    int n = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// Services/Diffusion: a surface loaded and initialised with the dialog's
// defaults (a perturbation), then subdivided; the view holds what the server
// answered and the screen shows it.
TEST_F(EndToEnd, DiffusionInitialisationWithTheDialogDefaultsShowsTheServersSurface) {
    open();
    responder.files.push_back(write(QStringLiteral("eight.raw"), icosphereRaw(2)));
    trigger("loadDiffusionSurfaceAction");
    expectNoBoxes();
    // The client has shifted the one-based file to zero-based indices.
    EXPECT_TRUE(printed("minindex = 0,  numbtris = 320,  numbpts = 162\n")) << server.output();
    const QRgb background = window->OpenGLWindow->backgroundColor().rgb();
    const QImage loaded = screenOfView(window->OpenGLWindow);
    const int loadedPixels = drawnOn(loaded, background).pixels;
    ASSERT_GT(loadedPixels, 2000) << "the loaded sphere is on the screen";

    // The dialog's defaults: perturbation by 0.3 of every vertex of the closed sphere.
    trigger("diffusionInitAction");
    expectNoBoxes();
    EXPECT_EQ(responder.dialogs.back(), QStringLiteral("DiffusionInitializationDialogBase"));
    EXPECT_TRUE(printed("Number of inner vertices = 162\n")) << server.output();
    EXPECT_EQ(shown().nverts, 162);
    EXPECT_EQ(shown().nfaces, 320);
    const QImage perturbed = screenOfView(window->OpenGLWindow);
    screenshot("client-after-diffusion-perturbation.png");
    // Still a surface of about the sphere's size, but visibly moved: vertices
    // went in and out by up to 0.3 of an edge, so outline and shading change.
    const Coverage moved = drawnOn(perturbed, background);
    EXPECT_GT(moved.pixels, loadedPixels / 2);
    EXPECT_LT(moved.pixels, loadedPixels * 2);
    EXPECT_GT(moved.span.width(), perturbed.width() / 3);
    EXPECT_GT(differingPixels(loaded, perturbed), loadedPixels / 20);
    // What is shown is what the server answered: the shifted, perturbed vertices.
    float lo = 1e30f, hi = -1e30f;
    for (CORBA::Long v = 0; v < shown().nverts; ++v) {
        lo = std::min(lo, shown().vertArray[3 * v]);
        hi = std::max(hi, shown().vertArray[3 * v]);
    }
    EXPECT_NEAR(window->OpenGLWindow->xMin(), lo, 1e-5);
    EXPECT_NEAR(window->OpenGLWindow->xMax(), hi, 1e-5);

    // Discretisation with the dialog's defaults: five steps of surface diffusion
    // by the local fit smooth the perturbed sphere.
    trigger("diffusionDiscretizeAction");
    expectNoBoxes();
    EXPECT_EQ(responder.dialogs.back(), QStringLiteral("DiffusionDiscretizationDialogBase"));
    EXPECT_TRUE(printed("Start step loop for step = 5\n")) << server.output();
    EXPECT_EQ(shown().nverts, 162);
    EXPECT_EQ(shown().nfaces, 320);
    const QImage smoothed = screenOfView(window->OpenGLWindow);
    screenshot("client-after-diffusion-discretisation.png");
    EXPECT_GT(drawnOn(smoothed, background).pixels, loadedPixels / 2);
    EXPECT_GT(differingPixels(perturbed, smoothed), loadedPixels / 50);

    // Subdivision from the base positions brings the round sphere back, finer.
    responder.adjust["DiffusionInitializationDialogBase"] = [](QDialog* d) {
        static_cast<DiffusionInitializationDialogBase*>(d)->subdivide->setChecked(true);
    };
    trigger("diffusionInitAction");
    expectNoBoxes();
    EXPECT_EQ(shown().nverts, 642);
    EXPECT_EQ(shown().nfaces, 1280);
    const QImage subdivided = screenOfView(window->OpenGLWindow);
    screenshot("client-after-diffusion-subdivision.png");
    EXPECT_GT(drawnOn(subdivided, background).pixels, loadedPixels / 2);
    EXPECT_GT(differingPixels(smoothed, subdivided), loadedPixels / 20);
}

// A 3-D particle file opened and its cells computed with the dialog's
// defaults: the view holds the server's triangles and the screen shows the
// cells' wireframe across the view, unlike the particles shown before.
TEST_F(EndToEnd, ParticleCellsFromTheMeshingMenu) {
    open();
    std::string particles;
    unsigned state = 7u;
    auto jitter = [&] {
        state = state * 1103515245u + 12345u;
        return int((state >> 16) % 5) - 2;
    };
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                particles += std::to_string(10 * i + jitter()) + " " +
                             std::to_string(10 * j + jitter()) + " " +
                             std::to_string(10 * k + jitter()) + " 3\n";
    responder.files.push_back(write(QStringLiteral("lattice.txt"), particles));
    trigger("loadPts3D");
    expectNoBoxes();
    EXPECT_TRUE(printed("Hi there\nnumcells in loaddata =27\n")) << server.output();
    const QRgb background = window->OpenGLWindow->backgroundColor().rgb();
    const Coverage spheres = drawnOn(screenOfView(window->OpenGLWindow), background);
    screenshot("client-particles-3d.png");

    trigger("voronoicell3D");
    expectNoBoxes();
    EXPECT_TRUE(printed("in HexVoronoi with 2.000000  and ")) << server.output();
    EXPECT_TRUE(printed("Result has 0 lines and "));
    const std::string out = server.output();
    const size_t at = out.find("Voronoi3D returned ");
    ASSERT_NE(at, std::string::npos) << out;
    const int triangles = std::atoi(out.c_str() + at + std::strlen("Voronoi3D returned "));
    EXPECT_GT(triangles, 27 * 6 * 3);
    EXPECT_EQ(shown().nfaces, triangles);
    EXPECT_EQ(shown().nverts, 3 * triangles);
    EXPECT_EQ(window->statusBar()->currentMessage(), boxText(window->OpenGLWindow));
    // The cells fill the clipping box, 10 beyond the outer particles.
    EXPECT_NEAR(window->OpenGLWindow->xMin(), -10.0f - 2.0f, 2.0f);
    EXPECT_NEAR(window->OpenGLWindow->xMax(), 30.0f + 2.0f, 2.0f);

    const QImage cells = screenOfView(window->OpenGLWindow);
    screenshot("client-cells-3d.png");
    const Coverage wire = drawnOn(cells, background);
    const int area = cells.width() * cells.height();
    EXPECT_GT(wire.pixels, area / 50) << "the wireframe is on the screen";
    EXPECT_LT(wire.pixels, area * 9 / 10) << "a wireframe, not filled faces";
    EXPECT_GT(wire.span.width(), cells.width() / 3);
    EXPECT_GT(wire.span.height(), cells.height() / 3);
    EXPECT_NE(wire.pixels, spheres.pixels) << "the picture changed from the particles";
}

// The number printed right after the last `prefix` in the server's output (-1
// when there is none).
int lastFigure(const std::string& out, const std::string& prefix) {
    const size_t at = out.rfind(prefix);
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + prefix.size());
}

// The whole 3-D pipeline from the Meshing menu with the dialogs' defaults:
// particles, Voronoi cells, partition into hexahedra, smoothing and
// subdivision. After each step the view holds the server's triangles, and the
// screen shows a wireframe across the view that changed from the step before;
// the subdivision makes eight hexahedra of each and draws more sub-faces.
TEST_F(EndToEnd, HexahedralMeshFromTheMeshingMenu) {
    open();
    std::string particles;
    unsigned state = 11u;
    auto jitter = [&] {
        state = state * 1103515245u + 12345u;
        return int((state >> 16) % 5) - 2;
    };
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                particles += std::to_string(10 * i + jitter()) + " " +
                             std::to_string(10 * j + jitter()) + " " +
                             std::to_string(10 * k + jitter()) + " 3\n";
    responder.files.push_back(write(QStringLiteral("lattice.txt"), particles));
    trigger("loadPts3D");
    expectNoBoxes();
    ASSERT_TRUE(printed("Hi there\nnumcells in loaddata =27\n")) << server.output();
    const QRgb background = window->OpenGLWindow->backgroundColor().rgb();

    struct Step {
        const char* action;
        const char* done;  // the server's last line of the step
        const char* picture;
    };
    const Step steps[] = {
        {"voronoicell3D", "Voronoi3D returned ", "client-hex-cells.png"},
        {"partition3D", "Partition3D returned ", "client-hex-partition.png"},
        {"smoothing3D", "--->End smoothing\n", "client-hex-smoothing.png"},
        {"subdivision3D", "--->End subdividing \n", "client-hex-subdivision.png"},
    };
    QImage before = screenOfView(window->OpenGLWindow);
    std::vector<int> triangles;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.action);
        const size_t from = server.output().size();
        trigger(step.action);
        expectNoBoxes();
        ASSERT_TRUE(printed(step.done)) << server.output().substr(from);
        ASSERT_TRUE(printed("Result has 0 lines and "));
        const std::string out = server.output().substr(from);
        // The conversion's line counts triangle corners.
        const int corners = lastFigure(out, " vertices and ");
        EXPECT_GT(corners, 0) << out.substr(0, 2000);
        EXPECT_EQ(3 * shown().nfaces, corners);
        EXPECT_EQ(shown().nlines, 0);
        triangles.push_back(shown().nfaces);
        EXPECT_EQ(window->statusBar()->currentMessage(), boxText(window->OpenGLWindow));

        const QImage picture = screenOfView(window->OpenGLWindow);
        screenshot(step.picture);
        const Coverage wire = drawnOn(picture, background);
        const int area = picture.width() * picture.height();
        EXPECT_GT(wire.pixels, area / 50) << "the wireframe is on the screen";
        EXPECT_LT(wire.pixels, area * 9 / 10) << "a wireframe, not filled faces";
        EXPECT_GT(wire.span.width(), picture.width() / 3);
        EXPECT_GT(wire.span.height(), picture.height() / 3);
        EXPECT_GT(differingPixels(before, picture), 0) << "the picture changed";
        before = picture;
    }
    const std::string out = server.output();
    // The partition's hexahedra, each made eight; smoothing shows the same
    // sub-faces as the partition, the subdivision more.
    const int hexes = lastFigure(out, "-----Hexes# = ");
    ASSERT_GT(hexes, 0);
    EXPECT_EQ(lastFigure(out, "In the LinearSubdivide code with "), hexes);
    EXPECT_EQ(lastFigure(out, "Final Results =  num hex="), 8 * hexes);
    EXPECT_EQ(triangles[2], triangles[1]);
    EXPECT_GT(triangles[3], triangles[2]);
    // Default parameters: subdivision without "Save Mesh" writes no file.
    EXPECT_EQ(out.find("mesh written to file"), std::string::npos);
}

// A 2-D particle file opened and taken through the five quadrilateral steps
// with the dialogs' defaults: the view holds the server's cell edges, then
// the quads' edges, then their triangles, and the screen shows each.
TEST_F(EndToEnd, QuadMeshFromTheMeshingMenu) {
    open();
    std::string particles = "30\n";
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 6; ++i)
            particles += std::to_string(10 * i + (i * 7 + j * 3) % 5) + " " +
                         std::to_string(10 * j + (i * 3 + j * 5) % 7) + " 2\n";
    responder.files.push_back(write(QStringLiteral("grid.pts"), particles));
    trigger("loadPts2D");
    expectNoBoxes();
    EXPECT_TRUE(printed("numberpo = 30\n")) << server.output();
    const QRgb background = window->OpenGLWindow->backgroundColor().rgb();
    const QImage loaded = screenOfView(window->OpenGLWindow);

    trigger("voronoi2D");
    expectNoBoxes();
    EXPECT_TRUE(printed("number of eges after merge = ")) << server.output();
    const CORBA::Long cellEdges = shown().nlines;
    EXPECT_GE(cellEdges, 59);
    const QImage cells = screenOfView(window->OpenGLWindow);
    screenshot("client-cells-2d.png");
    const Coverage wire = drawnOn(cells, background);
    EXPECT_GT(wire.pixels, cells.width() * cells.height() / 100);
    EXPECT_GT(wire.span.width(), cells.width() / 3);
    EXPECT_GT(differingPixels(loaded, cells), 0);

    trigger("partition2D");
    expectNoBoxes();
    EXPECT_TRUE(printed("Computed vertex, edge face ")) << server.output();
    EXPECT_GT(shown().nlines, 4 * cellEdges);
    const QImage quads = screenOfView(window->OpenGLWindow);
    screenshot("client-quads-2d.png");
    EXPECT_GT(drawnOn(quads, background).pixels, wire.pixels);

    trigger("smoothing2D");
    expectNoBoxes();
    EXPECT_GT(shown().nfaces, 0);
    trigger("subdivision2D");
    expectNoBoxes();
    EXPECT_GT(shown().nfaces, 0);
    const QImage refined = screenOfView(window->OpenGLWindow);
    screenshot("client-quads-2d-refined.png");
    EXPECT_GT(drawnOn(refined, background).pixels, cells.width() * cells.height() / 100);
}

TEST_F(EndToEnd, StoppedServerGivesTheOperationsBoxAndTheClientGoesOn) {
    open();
    responder.files.push_back(write(QStringLiteral("sphere.raw"), icosphereRaw()));
    trigger("fileOpenAction");
    expectNoBoxes();
    server.terminate();

    trigger("actionsLorqsDecimAction");
    ASSERT_EQ(responder.boxes.size(), 1u);
    EXPECT_EQ(responder.boxes[0].caption, QStringLiteral("Error Estimating Normals"));
    EXPECT_TRUE(responder.boxes[0].text.startsWith(
        QStringLiteral("The following error occured while estimating normals: \nThe geometry "
                       "server cannot be reached")))
        << responder.boxes[0].text.toStdString();
    EXPECT_TRUE(responder.dialogs.empty()) << "the slot ends before its dialog";
    EXPECT_FALSE(window->normalsDone());

    responder.clear();
    trigger("partition3D");
    ASSERT_EQ(responder.boxes.size(), 1u);
    EXPECT_EQ(responder.boxes[0].caption, QStringLiteral("Embedded 3D Partition"));
    EXPECT_TRUE(responder.boxes[0].text.startsWith(QStringLiteral(
        "The following error occured while doing the Embedded 3D Partition: \nThe geometry "
        "server cannot be reached")));

    // Still running: a file still opens and shows, and its upload is reported.
    responder.clear();
    responder.files.push_back(write(QStringLiteral("tri.raw"), "3 1 0 0 0 1 0 0 0 1 0 0 1 2"));
    trigger("fileOpenAction");
    ASSERT_EQ(responder.boxes.size(), 1u);
    EXPECT_EQ(responder.boxes[0].caption, QStringLiteral("Error Sending Object"));
    EXPECT_TRUE(responder.boxes[0].text.startsWith(QStringLiteral(
        "The following error occured while sending the object to the server: \nThe geometry "
        "server cannot be reached")));
    EXPECT_EQ(shown().nverts, 3);
    EXPECT_EQ(window->loadedFlag(), 1);
}

TEST_F(EndToEnd, NameBoundToSomethingElseLeavesTheWindowUnconnected) {
    const std::string ref = [this] {
        QFile f(QString::fromStdString(server.nameRefPath()));
        f.open(QIODevice::ReadOnly);
        return f.readLine().trimmed().toStdString();
    }();
    // "orvex" now names the root context itself, which is no Orvex server.
    const std::string rebind =
        "nameclt -ior " + ref + " -advanced rebind orvex " + ref + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(rebind.c_str()), 0);
    open();
    ASSERT_EQ(responder.boxes.size(), 1u);
    EXPECT_EQ(responder.boxes[0].caption, QStringLiteral("Server Not Reached"));
    EXPECT_TRUE(responder.boxes[0].text.startsWith(
        QStringLiteral("The geometry server cannot be reached: what the naming service holds as "
                       "\"orvex\" is not an orvex geometry server.")))
        << responder.boxes[0].text.toStdString();
    EXPECT_FALSE(window->isConnected());
    window.reset();

    const std::string unbind = "nameclt -ior " + ref + " unbind orvex >/dev/null 2>&1";
    ASSERT_EQ(std::system(unbind.c_str()), 0);
    responder.clear();
    open();
    ASSERT_EQ(responder.boxes.size(), 1u);
    EXPECT_TRUE(responder.boxes[0].text.contains(QStringLiteral("no server is registered in it")))
        << responder.boxes[0].text.toStdString();
    EXPECT_FALSE(window->isConnected());
}

}  // namespace
