// The application window without a server: the connection failures at start-up,
// and the slots that work unconnected (file loads, save, view slots), driven
// through their menus with the modal windows answered by the test.
#include "client/app/Dialogs.h"
#include "client/app/MainWindowDerived.h"
#include "client/viewer/MyGLDrawer.h"
#include "tests/client/app/ModalResponder.h"
#include "tests/client/app/ScreenCapture.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>

namespace {

// The box caption is compared whole, while kUnreachable is a prefix: tests append the cause to it
// and match with startsWith, since the text goes on with details and ends with kHowToStart.
const QString kLoadingCaption = QStringLiteral("Server Not Reached");
const QString kUnreachable = QStringLiteral("The geometry server cannot be reached: ");
// Every connection box ends by saying how the server is started.
const QString kHowToStart = QStringLiteral("scripts/run (in the repository) starts the naming");
// Also a prefix. The refused file's path and the line with what was expected follow it in the same
// box, and the tests look for those with contains.
const QString kFormatInvalid =
    QStringLiteral("There was an error loading the file.  The file format is invalid");

// Runs each test in a fresh current directory, where the window looks for name.ref.
class WindowTest : public testing::Test {
protected:
    // The directory has to change before open() runs, because the window's constructor already
    // tries to connect. The old directory is kept so that TearDown can put it back.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
    }
    // The window goes first, while its directory is still current. The old directory is restored
    // before the fixture's members are destroyed, because dir deletes its folder then and some
    // platforms refuse to delete the current directory.
    void TearDown() override {
        window.reset();
        QDir::setCurrent(previous);
    }
    // Replaces a file of the same name and returns its full path, ready for responder.files. The
    // length comes from the string, not from a terminator, so binary content is written whole. The
    // failed open is an EXPECT because ASSERT macros need a function that returns void. The file
    // is closed, and so flushed, when f goes out of scope.
    QString write(const QString& name, const std::string& content) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content.data(), static_cast<qint64>(content.size()));
        return dir.filePath(name);
    }
    // Kept out of SetUp so that a test can prepare name.ref first. Start-up failures are reported
    // during this call, so responder.boxes can be checked as soon as it returns.
    void open() { window = std::make_unique<MainWindowDerived>(); }
    // Finds the action by its object name, as the menus know it. A failed ASSERT leaves this
    // helper only, not the calling test, which goes on with its own checks. Files, answers and
    // dialog adjustments have to be queued before the call, because the modal windows are answered
    // while it runs.
    void trigger(const char* action) {
        auto* a = window->findChild<QAction*>(QString::fromLatin1(action));
        ASSERT_NE(a, nullptr) << action;
        a->trigger();
    }
    // Goes through the view again on each call, so a check made after a load or a cut reads what
    // the view holds at that moment.
    const GeometryObj& shown() { return *window->OpenGLWindow->geometryObj(); }

    QTemporaryDir dir;
    QString previous;
    // Declared before window, so it is ready for the box shown during construction and outlives
    // the window.
    ModalResponder responder;
    std::unique_ptr<MainWindowDerived> window;
};

// The fresh directory holds no name.ref, so this is the plainest failure. Besides the box it pins
// the state of a window that never connected: nil server, nothing loaded, and the normal method
// that actionsLoopsLimitAction also selects.
TEST_F(WindowTest, MissingNameRefGivesOneBoxAndAnUnconnectedWindow) {
    open();
    // An ASSERT, because boxes[0] is read next and indexing an empty vector is undefined.
    ASSERT_EQ(responder.boxes.size(), 1u);
    EXPECT_EQ(responder.boxes[0].caption, kLoadingCaption);
    const QString text = responder.boxes[0].text;
    EXPECT_TRUE(text.startsWith(kUnreachable +
                                QStringLiteral("there is no file \"name.ref\" "
                                               "(the naming service's address) in ") +
                                QDir::toNativeSeparators(dir.path())))
        << text.toStdString();
    EXPECT_TRUE(text.contains(kHowToStart));
    EXPECT_FALSE(text.contains(QStringLiteral("CORBA")));
    EXPECT_FALSE(window->isConnected());
    EXPECT_TRUE(CORBA::is_nil(window->server()));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("orvex"));
    EXPECT_EQ(window->normalMethod(), 2);
    EXPECT_EQ(window->loadedFlag(), 0);
    EXPECT_EQ(window->meshType(), 0);
    EXPECT_FALSE(window->normalsDone());
}

// Takes the window through the stages of reading name.ref. The start of the message shows how far
// it got: the file itself, its first line, or the naming service that a well-formed line points
// to.
TEST_F(WindowTest, UnusableNameRefIsReportedAndNeverCalledThrough) {
    struct Case {
        const char* what;
        // Run inside the loop rather than when the table is built, since all cases share the one
        // name.ref path.
        std::function<void()> prepare;
        QString expectedStart;
    };
    const Case cases[] = {
        {"unreadable (a folder)", [this] { QDir(dir.path()).mkdir(QStringLiteral("name.ref")); },
         QStringLiteral("the file \"")},
        {"empty first line", [this] { write(QStringLiteral("name.ref"), "\nIOR:00\n"); },
         QStringLiteral("the first line of \"")},
        {"not a reference", [this] { write(QStringLiteral("name.ref"), "hello\n"); },
         QStringLiteral("the first line of \"")},
        // A nil reference narrows to a nil naming context.
        {"nil reference",
         [this] { write(QStringLiteral("name.ref"), "IOR:00000000000000010000000000000000\n"); },
         QStringLiteral("the first line of \"")},
        // Only the first line counts.
        {"nil reference, then a good-looking line",
         [this] {
             // The second line has the form of the last case's address. If it were used, the
             // message would start with the naming service, not with the first line, and the check
             // would fail.
             write(QStringLiteral("name.ref"),
                   "IOR:00000000000000010000000000000000\ncorbaloc::127.0.0.1:1/NameService\n");
         },
         QStringLiteral("the first line of \"")},
        {"nobody listening",
         [this] { write(QStringLiteral("name.ref"), "corbaloc::127.0.0.1:1/NameService\n"); },
         QStringLiteral("the naming service named in \"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before may have left name.ref as a file or as a folder. Each call removes one
        // kind and merely returns false for the other or for nothing, so the two together clear
        // the path. A leftover folder would make write() fail, and a leftover file would make
        // mkdir fail.
        QFile::remove(dir.filePath(QStringLiteral("name.ref")));
        QDir(dir.path()).rmdir(QStringLiteral("name.ref"));
        c.prepare();
        // Cleared before the window opens, so that the single box expected below belongs to this
        // case's start-up.
        responder.clear();
        open();
        ASSERT_EQ(responder.boxes.size(), 1u);
        EXPECT_EQ(responder.boxes[0].caption, kLoadingCaption);
        EXPECT_TRUE(responder.boxes[0].text.startsWith(kUnreachable + c.expectedStart))
            << responder.boxes[0].text.toStdString();
        EXPECT_TRUE(responder.boxes[0].text.contains(kHowToStart));
        EXPECT_FALSE(responder.boxes[0].text.contains(QStringLiteral("CORBA")));
        EXPECT_FALSE(window->isConnected());
        EXPECT_TRUE(CORBA::is_nil(window->server()));
        // Unconnected: the Actions slots end silently, showing no dialog.
        responder.clear();
        window->actionsLorqsDecimAction->trigger();
        window->actionsMarkEdgesAction->trigger();
        EXPECT_TRUE(responder.dialogs.empty());
        EXPECT_TRUE(responder.boxes.empty());
        // Destroys this window before the next case. Without it the assignment in open() would
        // construct the new window while the old one still exists.
        window.reset();
    }
}

TEST_F(WindowTest, OpenWhileUnconnectedShowsTheMeshAndTheBoundingBox) {
    open();
    // Drops the box about the missing server, so that the empty lists checked below speak for the
    // file load alone.
    responder.clear();
    responder.files.push_back(
        write(QStringLiteral("tri.raw"), "3 1\n0 0 0\n2 0 0\n0 1.5 -1\n1 2 3\n"));
    trigger("fileOpenAction");
    EXPECT_TRUE(responder.boxes.empty());
    ASSERT_EQ(responder.fileDialogNames.size(), 1u);
    EXPECT_EQ(responder.fileDialogNames[0], QStringLiteral("open file dialog"));
    EXPECT_EQ(window->loadedFlag(), 1);
    EXPECT_FALSE(window->normalsDone());
    EXPECT_EQ(shown().nverts, 3);
    EXPECT_EQ(shown().nfaces, 1);
    // The file numbers its vertices 1 2 3 and the view holds them from 0, so the first index 1 has
    // become 0.
    EXPECT_EQ(shown().faceArray[0], 0);
    // Smallest x y z, then largest, with two decimals. The points (0,0,0), (2,0,0) and (0,1.5,-1)
    // give the minimum 0 0 -1 and the maximum 2 1.5 0.
    EXPECT_EQ(window->statusBar()->currentMessage(),
              QStringLiteral("0.00 0.00 -1.00 2.00 1.50 0.00"));

    // Loaded but unconnected: still nothing happens in Actions, Meshing steps, Diffusion steps.
    for (const char* a :
         {"actionsLorqsDecimAction", "actionsPatchAction", "actionsNURBSAction",
          "actionsHermiteAction", "actionsBezierAction", "actionsMarkEdgesAction", "voronoicell3D",
          "partition2D", "diffusionInitAction", "diffusionDiscretizeAction"})
        trigger(a);
    EXPECT_TRUE(responder.dialogs.empty());
    EXPECT_TRUE(responder.boxes.empty());
}

// A refused file is named with the line and what was expected there, and the
// model on the screen stays; a file of another kind is refused by the menu it
// was opened from.
TEST_F(WindowTest, BadFilesAreNamedWithTheirLineAndTheModelStays) {
    // One square is loaded and photographed once, and then the bad files are opened one after
    // another on top of it. The picture is never taken again as a reference, so damage done by one
    // case would also show in the later ones.
    open();
    window->resize(800, 600);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    responder.files.push_back(
        write(QStringLiteral("square.raw"), "4 2\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n0 1 2\n0 2 3\n"));
    trigger("fileOpenAction");
    const QImage model = viewOnScreen(window->OpenGLWindow);
    // Guards the comparison in the loop: if the square were not drawn, two blank pictures would be
    // equal and the test would prove nothing.
    ASSERT_GT(drawnPixels(model, window->OpenGLWindow->backgroundColor()), 0);
    // A well-formed mesh, so the particle menus refuse it for its kind and not for damage. Its
    // first line holds two numbers, neither a four-value record nor a count alone on its line.
    const std::string mesh = "3 1\n0 0 0\n1 0 0\n0 1 0\n0 1 2\n";
    struct Case {
        const char* what;
        const char* action;
        const char* file;
        std::string content;
        const char* where;  // the line and what was expected, as the box says it
    };
    const Case cases[] = {
        {"short mesh", "fileOpenAction", "short.raw", "5 1\n0 0 0\n",
         "line 1: expected counts that are not negative"},
        {"word in mesh", "fileOpenAction", "word.raw", "3 1\n0 0 0\n1 x 0\n0 1 0\n0 1 2\n",
         "line 3: expected the coordinates x y z of vertex 2 of 3 (finite numbers), found \"x\""},
        {"index above V", "fileOpenAction", "idx.raw", "3 1\n0 0 0\n1 0 0\n0 1 0\n0 1 7\n",
         "line 5: expected vertex indices from 0 to 2 (or from 1 to 3), found index 7"},
        {"empty mesh file", "fileOpenAction", "empty.raw", "",
         "line 1: expected the vertex count and the triangle count, found the end of the file"},
        {"binary", "fileOpenAction", "bin.raw",
         std::string("\x7f"
                     "ELF\x02\x01\x01",
                     7),
         "line 1: expected the vertex count and the triangle count, found \"?ELF???\""},
        {"diffusion surface with negative count", "loadDiffusionSurfaceAction", "neg.raw", "-1 0",
         "line 1: expected counts that are not negative"},
        {"mesh as 3-D particles", "loadPts3D", "mesh.txt", mesh,
         "line 1: expected whole records x y z radius, four values each"},
        {"3-D particles with a word", "loadPts3D", "p.txt", "1 2 3 4\nfive 6 7 8\n",
         "line 2: expected a particle record x y z radius (four numbers), found \"five\""},
        {"mesh as 2-D particles", "loadPts2D", "mesh.pts", mesh,
         "line 1: expected the particle count alone on its line"},
        {"negative 2-D radius", "loadPts2D", "neg.pts", "2\n0 0 1\n1 1 -1\n",
         "line 3: expected a radius that is not negative for particle 2, found \"-1\""},
        {"2-D particles, count above records", "loadPts2D", "p.pts", "4\n0 0 1\n",
         "expected a particle count that is not negative and that the file holds"},
        {"A-patch file cut short", "fileOpenPatchAction", "a.patch", "3 1\n0 0 0\n",
         "expected counts that are not negative and that the file holds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case must produce exactly one box of its own, so the boxes of the case before are
        // dropped first.
        responder.clear();
        const QString path = write(QString::fromLatin1(c.file), c.content);
        responder.files.push_back(path);
        trigger(c.action);
        ASSERT_EQ(responder.boxes.size(), 1u);
        const QString text = responder.boxes[0].text;
        EXPECT_EQ(responder.boxes[0].caption, QStringLiteral("Error Sending Object"));
        EXPECT_TRUE(text.startsWith(kFormatInvalid)) << text.toStdString();
        EXPECT_TRUE(text.contains(QDir::toNativeSeparators(path))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromLatin1(c.where))) << text.toStdString();
        EXPECT_EQ(window->loadedFlag(), 1) << "the model loaded before is still there";
        EXPECT_EQ(shown().nverts, 4);
        // An exact comparison of pixels, which also catches a refused load that keeps the mesh but
        // moves the camera or clears the view.
        EXPECT_TRUE(viewOnScreen(window->OpenGLWindow) == model) << "the picture changed";
    }
}

TEST_F(WindowTest, ParticlesAreShownUnconnected) {
    open();
    responder.clear();
    responder.files.push_back(write(QStringLiteral("p.txt"), "0 0 0 1\n4 0 0 1\n"));
    trigger("loadPts3D");
    EXPECT_TRUE(responder.boxes.empty());
    EXPECT_EQ(window->loadedFlag(), 1);
    // The mesh type tells the kinds of particles apart: 2 after the 3-D file and 1 after the 2-D
    // file below, against 0 in a window that has loaded nothing.
    EXPECT_EQ(window->meshType(), 2);
    // The view fits its box to the two spheres.
    EXPECT_LE(window->OpenGLWindow->xMin(), -1.0f + 1e-4f);
    // The spheres have centres x = 0 and x = 4 and radius 1, so they reach from -1 to 5. The
    // checks are one-sided because the box may be larger than the spheres but must not cut them
    // off.
    EXPECT_GE(window->OpenGLWindow->xMax(), 5.0f - 1e-4f);

    // The 2-D format puts the count on its own line and then x y radius per particle. It is loaded
    // over the 3-D particles, so the type has to change from 2 to 1.
    responder.files.push_back(write(QStringLiteral("p.pts"), "2\n0 0 1\n10 2 1\n"));
    trigger("loadPts2D");
    EXPECT_TRUE(responder.boxes.empty());
    EXPECT_EQ(window->meshType(), 1);
    EXPECT_EQ(window->OpenGLWindow->renderMode(), 1);
}

// The marker for a file that cannot be opened keeps a missing file from looking like an empty one,
// and it appears in the failure message of the comparison.
std::string contentsOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<unreadable>");
}

// The indices go in as 1 2 3 and come out as 0 1 2, so the saved text is written from the geometry
// in the view and is not a copy of the input file.
TEST_F(WindowTest, SaveWritesTheShownGeometryAndReportsFailure) {
    open();
    responder.clear();
    responder.files.push_back(write(QStringLiteral("in.raw"), "3 1\n0 0 0\n1 0 0\n0 1 0\n1 2 3\n"));
    trigger("fileOpenAction");
    const QString out = dir.filePath(QStringLiteral("out.raw"));
    responder.files.push_back(out);
    trigger("fileSaveAction");
    EXPECT_TRUE(responder.boxes.empty()) << "a new file: no question, no error";
    EXPECT_EQ(contentsOf(out), "3 1\n0 0 0\n1 0 0\n0 1 0\n0 1 2\n");
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Saved out.raw."));

    // The parent folders do not exist, so the file cannot be created. This leads to the error box
    // without any question about replacing.
    responder.files.push_back(dir.filePath(QStringLiteral("no/such/folder/x.raw")));
    trigger("fileSaveAsAction");
    ASSERT_EQ(responder.boxes.size(), 1u);
    EXPECT_EQ(responder.boxes[0].caption, QStringLiteral("Error Saving File"));
    EXPECT_TRUE(
        responder.boxes[0].text.startsWith(QStringLiteral("The file could not be written")));
}

// Save asks before it replaces a file, never replaces one with an empty mesh, and
// offers the working directory rather than the sample folder.
TEST_F(WindowTest, SaveCannotDestroyAFile) {
    // Four vertices here against three in the mesh on the screen, so the contents of a file show
    // at once whether it was replaced.
    const std::string original = "4 2\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n0 1 2\n0 2 3\n";
    const QString copy = write(QStringLiteral("copy.raw"), original);
    open();
    responder.clear();
    responder.files.push_back(
        write(QStringLiteral("tri.raw"), "3 1\n0 0 0\n2 0 0\n0 2 0\n0 1 2\n"));
    trigger("fileOpenAction");
    // The sample folder, made after the open (whose dialog would start there).
    QDir(dir.path()).mkpath(QStringLiteral("data/Tri_raw"));
    const QString sample = write(QStringLiteral("data/Tri_raw/cow.raw"), original);

    // Declined: the file stays as it was.
    responder.files.push_back(copy);
    // Answers the replace question that the existing copy.raw brings up. It is queued before the
    // trigger because the box is modal.
    responder.answers.push_back(QMessageBox::No);
    trigger("fileSaveAction");
    ASSERT_EQ(responder.boxes.size(), 1u);
    EXPECT_EQ(responder.boxes[0].caption, QStringLiteral("Replace File"));
    EXPECT_TRUE(responder.boxes[0].text.contains(QFileInfo(copy).absoluteFilePath()))
        << responder.boxes[0].text.toStdString();
    EXPECT_EQ(contentsOf(copy), original);
    // Stops the test before back() is called on an empty list.
    ASSERT_FALSE(responder.fileDialogDirs.empty());
    EXPECT_EQ(responder.fileDialogDirs.back(), QFileInfo(dir.path()).absoluteFilePath())
        << "the save dialog starts in the working directory";

    // Accepted: replaced by the surface on the screen.
    responder.clear();
    responder.files.push_back(copy);
    responder.answers.push_back(QMessageBox::Yes);
    // Goes through Save As where the declined attempt used Save, so the question is checked for
    // both actions.
    trigger("fileSaveAsAction");
    ASSERT_EQ(responder.boxes.size(), 1u);
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Saved copy.raw."));
    EXPECT_EQ(contentsOf(copy), "3 1\n0 0 0\n2 0 0\n0 2 0\n0 1 2\n");

    // After a plane cut the view holds lines only: nothing is written, and the
    // window says why before any file is asked for.
    responder.adjust["CrosssectionDialogBase"] = [](QDialog* d) {
        // The three points span the plane x = 0.5, which cuts the triangle shown, whose x runs
        // from 0 to 2. The cast is unchecked and relies on the map key naming this very dialog
        // class.
        auto* c = static_cast<CrosssectionDialogBase*>(d);
        c->Xvalue1->setText("0.5"), c->Yvalue1->setText("0"), c->Zvalue1->setText("0");
        c->Xvalue2->setText("0.5"), c->Yvalue2->setText("1"), c->Zvalue2->setText("0");
        c->Xvalue3->setText("0.5"), c->Yvalue3->setText("0"), c->Zvalue3->setText("1");
    };
    trigger("viewClippingAction");
    // The refusal below depends on this state: the cut has replaced the mesh by line segments, so
    // there are no vertices to write.
    ASSERT_EQ(shown().nverts, 0);
    responder.clear();
    const int dialogsBefore = responder.fileDialogs;
    // Queued although no dialog should open. If Save did ask for a file, it would be given this
    // sample, and the dialog count and the contents would show it.
    responder.files.push_back(sample);
    trigger("fileSaveAction");
    ASSERT_EQ(responder.boxes.size(), 1u);
    EXPECT_EQ(responder.boxes[0].caption, QStringLiteral("Nothing to Save"));
    EXPECT_TRUE(responder.boxes[0].text.contains(QStringLiteral("plane cut")));
    EXPECT_EQ(responder.fileDialogs, dialogsBefore) << "no file is asked for";
    EXPECT_EQ(contentsOf(sample), original);
    EXPECT_EQ(contentsOf(copy), "3 1\n0 0 0\n2 0 0\n0 2 0\n0 1 2\n");
    // Takes out the path that was not asked for, so the queue ends empty.
    responder.files.clear();
}

TEST_F(WindowTest, ClippingCutsByThePlaneOfThreePointsAndIgnoresALine) {
    open();
    responder.clear();
    // Two triangles across x = 0.5.
    responder.files.push_back(
        write(QStringLiteral("q.raw"), "4 2\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n0 1 2\n0 2 3\n"));
    trigger("fileOpenAction");
    ASSERT_EQ(shown().nfaces, 2);

    // Three points on one line: nothing happens to the shown surface.
    responder.adjust["CrosssectionDialogBase"] = [](QDialog* d) {
        auto* c = static_cast<CrosssectionDialogBase*>(d);
        // The differences from the first point are (1,1,1) and (2,2,2). Their cross product is
        // zero, so the points define no normal and no plane.
        c->Xvalue1->setText("0"), c->Yvalue1->setText("0"), c->Zvalue1->setText("0");
        c->Xvalue2->setText("1"), c->Yvalue2->setText("1"), c->Zvalue2->setText("1");
        c->Xvalue3->setText("2"), c->Yvalue3->setText("2"), c->Zvalue3->setText("2");
    };
    trigger("viewClippingAction");
    // Shows that the dialog did open and was answered, so the unchanged surface comes from the
    // points entered and not from an action that did nothing.
    ASSERT_EQ(responder.dialogs.size(), 1u);
    EXPECT_EQ(shown().nfaces, 2);
    EXPECT_EQ(shown().nlines, 0);

    // The plane x = 0.5 through (0.5,0,0), (0.5,1,0), (0.5,0,1) cuts both triangles.
    responder.adjust["CrosssectionDialogBase"] = [](QDialog* d) {
        auto* c = static_cast<CrosssectionDialogBase*>(d);
        c->Xvalue1->setText("0.5"), c->Yvalue1->setText("0"), c->Zvalue1->setText("0");
        c->Xvalue2->setText("0.5"), c->Yvalue2->setText("1"), c->Zvalue2->setText("0");
        c->Xvalue3->setText("0.5"), c->Yvalue3->setText("0"), c->Zvalue3->setText("1");
    };
    trigger("viewClippingAction");
    EXPECT_EQ(shown().nfaces, 0);
    // The triangle 0 1 2 is cut from (0.5,0) to (0.5,0.5) and the triangle 0 2 3 from there to
    // (0.5,1). That gives at least two segments, and more are allowed should a segment be split.
    EXPECT_GE(shown().nlines, 2);
    for (int i = 0; i < shown().nlines; ++i) {
        // A segment takes six values, x y z of its start and then of its end, so 6 * i and 6 * i +
        // 3 are the two x coordinates.
        EXPECT_NEAR(shown().lineArray[6 * i], 0.5f, 1e-5);
        EXPECT_NEAR(shown().lineArray[6 * i + 3], 0.5f, 1e-5);
    }
}

TEST_F(WindowTest, NormalMethodSlotsAndViewSlots) {
    open();
    // The order matters: the window starts with method 2, so going through 1, 3 and 2 makes every
    // step a real change. With 2 first, an action that did nothing would pass.
    const std::pair<const char*, int> methods[] = {{"actionsAverageFaceAction", 1},
                                                   {"actionsLeastSquaresAction", 3},
                                                   {"actionsLoopsLimitAction", 2}};
    for (const auto& [action, method] : methods) {
        trigger(action);
        EXPECT_EQ(window->normalMethod(), method);
        EXPECT_FALSE(window->normalsDone());
    }
    // Colour dialogs are cancelled: the colours stay.
    const QColor background = window->OpenGLWindow->backgroundColor();
    trigger("viewBgColorAction");
    trigger("viewShadingColorAction");
    EXPECT_EQ(window->OpenGLWindow->backgroundColor(), background);
    // Slots that do nothing, and the view toggles, leave the window usable.
    for (const char* a : {"loadConfigFile", "loadHexaMeshingFile_", "hexaParameters",
                          "viewResetAction", "m_PointsAction", "viewFlipNormalsAction",
                          "fileNewAction", "filePrintAction", "helpAboutAction"})
        trigger(a);
    EXPECT_TRUE(responder.dialogs.empty());
}

// ---------------------------------------------------------------------------
// The picture on the screen follows what the view holds

// An A-patch file with one triangle and no fitted patch.
std::string smallPatchFile() {
    // The parts follow the layout of the file: counts, vertices, triangles with a flag as fourth
    // number, 64 polynomial lines and one parameter line. The flag 0 marks the triangle as having
    // no patch.
    std::string s = "3 1\n0 0 0\n1 0 0\n0 1 0\n0 1 2 0\n";
    for (int k = 0; k < 64; ++k) s += "2 0 0 1 " + std::to_string(k) + " 0 0 1 0 0 1\n";
    s += "1 0 1 0 1 1 0 4 2 -5 5 10 0 2 1 -1 1 1 0.01 1 5\n";
    return s;
}

// Compares three pictures after each step. What is on the screen against a fresh render finds a
// missing repaint, and the screen against the step before finds a change that did not happen or
// was not wanted.
TEST_F(WindowTest, ScreenShowsWhatTheViewHoldsAfterEveryChange) {
    open();
    window->resize(800, 600);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    MyGLDrawer* view = window->OpenGLWindow;
    responder.clear();
    // A square across the view, cut by the plane x = 0.5.
    const QString square =
        write(QStringLiteral("q.raw"), "4 2\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n0 1 2\n0 2 3\n");
    // The second vertex has two coordinates instead of three, so the load fails partway through
    // the file.
    const QString broken = write(QStringLiteral("bad.raw"), "3 1\n0 0 0\n1 0\n");
    const QString patch = write(QStringLiteral("one.patch"), smallPatchFile());
    responder.adjust["CrosssectionDialogBase"] = [](QDialog* d) {
        auto* c = static_cast<CrosssectionDialogBase*>(d);
        c->Xvalue1->setText("0.5"), c->Yvalue1->setText("0"), c->Zvalue1->setText("0");
        c->Xvalue2->setText("0.5"), c->Yvalue2->setText("1"), c->Zvalue2->setText("0");
        c->Xvalue3->setText("0.5"), c->Yvalue3->setText("0"), c->Zvalue3->setText("1");
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        bool empty;           // the view then holds nothing to draw
        bool changes = true;  // the picture changes
    };
    // The steps build on each other and must stay in this order. The cut needs the square, and
    // opening it again has to bring the surface back from lines. After the failed load the same
    // square is opened once more and must give the identical picture. The patch file comes last:
    // without a server nothing is rebuilt from it, so the view ends empty.
    const Step steps[] = {
        {"surface opened",
         [&] {
             responder.files.push_back(square);
             trigger("fileOpenAction");
         },
         false},
        {"surface cut", [&] { trigger("viewClippingAction"); }, false},
        {"surface opened again",
         [&] {
             responder.files.push_back(square);
             trigger("fileOpenAction");
         },
         false},
        {"file load failed, the surface stays",
         [&] {
             responder.files.push_back(broken);
             trigger("fileOpenAction");
         },
         false, false},
        {"surface opened again",
         [&] {
             responder.files.push_back(square);
             trigger("fileOpenAction");
         },
         false, false},
        {"view cleared for a patch",
         [&] {
             responder.files.push_back(patch);
             trigger("fileOpenPatchAction");
         },
         true},
    };
    // The picture of the empty view, against which the first step must show a change.
    QImage before = viewOnScreen(view);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        // Captured before grabFramebuffer, which renders the view anew. Taken afterwards, the
        // screen might already have been refreshed by that render, and a missing repaint would go
        // unnoticed.
        const QImage screen = viewOnScreen(view);
        // Converted because images of different formats do not compare as equal, even with the
        // same colours.
        const QImage painted = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(screen.size(), painted.size());
        const int drawn = drawnPixels(painted, view->backgroundColor());
        // Ties both directions together: a view said to be empty must have no drawn pixel, and any
        // other must have at least one.
        EXPECT_EQ(drawn == 0, step.empty) << drawn << " pixels drawn";
        EXPECT_EQ(drawnPixels(screen, view->backgroundColor()), drawn);
        EXPECT_TRUE(screen == painted) << "the screen still shows an earlier picture";
        EXPECT_EQ(screen == before, !step.changes) << "whether the picture changed";
        before = screen;
    }
    // One box over all the steps also shows that the patch file was accepted without complaint
    // although no server is there.
    ASSERT_EQ(responder.boxes.size(), 1u) << "the failed load's box";
}

}  // namespace
