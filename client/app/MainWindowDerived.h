// The client's application window: connects to the geometry server once, at
// construction, through the naming service whose reference is the first line of
// "name.ref" in the current directory, and implements the slots of the form.
//
// Two states, fixed at construction: connected (the server object was found and is
// an Orvex) or unconnected (any failure, reported once with a "Server Not Reached"
// box that says why and how to start the server). While unconnected every slot
// that needs the server does nothing; the file loads still read and show their
// files. One request runs at a time, on a worker thread, while the window goes on;
// a CORBA exception becomes one critical box whose caption names the operation.
// After every operation the status bar says whether it ran; a refusal keeps the
// view as it was.
#pragma once

#include "client/app/ClientFiles.h"
#include "client/app/MainWindow.h"

#include <Orvex.hh>

#include <QElapsedTimer>
#include <QString>

#include <functional>

class QLabel;
class QProgressBar;
class QTimer;

class MainWindowDerived : public MainWindow {
    Q_OBJECT
public:
    explicit MainWindowDerived(QWidget* parent = nullptr, const char* name = nullptr,
                               Qt::WindowFlags fl = Qt::Window);
    ~MainWindowDerived() override;

    // Initialises the client ORB from the program's arguments (removing the -ORB
    // options) before the QApplication sees them; the next window constructed takes
    // this ORB, or reports the failure. Without this call the window initialises the
    // ORB itself from QCoreApplication::arguments(). The ORB allows messages of 1 GiB.
    static void initOrb(int& argc, char** argv);

    // Fetches the server's current result and shows it (see the .cpp for the count
    // conversion); flipNormals negates the server's normals, otherwise they are
    // dropped and the view computes its own. Exceptions pass to the caller.
    virtual void refreshGeometry(bool flipNormals);
    // Runs the chosen normal estimation; false (after its box) when the call failed.
    bool estimateNormals();
    // Runs the Lorq decimation with fixed parameters and shows it; false on failure.
    bool applyDecimation();
    // Reads a ".raw" or ".pts" file and, once it was read, shows it as a surface;
    // -1 after a box that names the file and what is wrong with it (the view then
    // keeps what it showed), 1 on success.
    int loadMeshFile(const QString& fileName);

    // Read-only views of the window state, for tests and diagnostics.
    bool isConnected() const { return m_connected; }
    int loadedFlag() const { return m_loaded; }
    bool normalsDone() const { return m_normalsDone; }
    int normalMethod() const { return m_normalMethod; }
    int meshType() const { return m_meshType; }
    Orvex_ptr server() const { return m_server.in(); }

public slots:
    void actionsMarkEdges() override;
    void actionsLorqsDecim() override;
    void fileExit() override;
    void fileOpen() override;
    void fileSave() override;
    void fileSaveAs() override;
    void actionsLeastSquares() override;
    void actionsHermite() override;
    void actionsPatch() override;
    void actionsNURBS() override;
    void viewBgColor() override;
    void viewMaterial() override;
    void actionsBezier() override;
    void actionsLoopsLimit() override;
    void actionsAverageFace() override;
    void viewReset() override;
    void specularType() override;
    void renderType() override;
    void fileOpenPatch() override;
    void embedded3DLoadPts() override;
    void embedded3DVoronoi() override;
    void embedded3DPartition() override;
    void embedded3DSmoothing() override;
    void embedded3DSubdivision() override;
    void embedded2DLoadPts() override;
    void embedded2DVoronoi() override;
    void embedded2DPartition() override;
    void embedded2DSmoothing() override;
    void embedded2DSubdivision() override;
    void tilingLoadFile() override;
    void hexahedralLoadFile() override;
    void hexahedralParameters() override;
    void viewFlipNormals() override;
    void viewClipping() override;
    void diffusionInitialization() override;
    void diffusionDiscretization() override;
    void diffusionLoadFile() override;
    void renderPointsSlot() override;

    // What the window said about the last operation: "<operation> done." or
    // "<operation> refused: <reason>" (also in the status bar's outcome label).
    QString lastOutcome() const { return m_lastOutcome; }
    // The operation whose request runs now, or empty.
    QString busyOperation() const { return m_busyOperation; }
    // What "quit without waiting" does when the window is closed during a request
    // and the user agrees (by default the process ends at once; tests replace it).
    void setQuitWithoutWaiting(std::function<void()> quit) {
        m_quitWithoutWaiting = std::move(quit);
    }

protected:
    // Closing during a request asks whether to quit without waiting for it.
    void closeEvent(QCloseEvent* event) override;

private:
    // What one server request brought back: the operation's own answer (0 is a
    // refusal where the operation answers a number), the fetched or returned
    // geometry, or the exception that ended it.
    struct Reply {
        bool hasCode = false;
        CORBA::Long code = 1;
        GeometryObj_var geometry;
    };
    // Runs `work` against the server on a worker thread while the window goes on
    // (repainting, answering menus; the status bar shows `operation` and its time);
    // returns once it ended. A CORBA exception becomes the critical box with
    // `caption` and `sentence` and the answer false; so is a request while another
    // runs refused (with a box naming both). `work` must not touch widgets.
    bool runRequest(const QString& operation, const char* caption, const char* sentence,
                    const std::function<void(Reply&)>& work, Reply& reply);
    bool refusedWhileBusy(const QString& operation);
    void updateBusyIndicator();
    static bool serverUnreachable(const CORBA::Exception& e);
    // getGeometryObject with the counts turned into item counts and a soup's
    // face list built; no display.
    GeometryObj* fetchGeometry();
    // The result of `operation`: a refusal (code 0, or a result without vertices
    // and lines) is reported with `reason` and leaves the view as it was;
    // otherwise `prepare` runs, then the geometry is shown.
    // `inUploadFrame`: the geometry is in the frame of the last surface sent.
    bool showOutcome(const QString& operation, Reply& reply, const QString& reason,
                     bool withBoundingBox, const std::function<void()>& prepare = {},
                     bool inUploadFrame = false);
    void reportDone(const QString& operation);
    void reportRefused(const QString& operation, const QString& reason);
    void connectToServer();
    QString askOpenFile(const char* startSelection, const char* filter);
    void saveViewGeometry();
    void showBoundingBox();
    void showResult(const GeometryObj& result, bool withBoundingBox, bool inUploadFrame = false);
    void corbaErrorBox(const char* caption, const char* sentence, bool unreachable,
                       const QString& details);
    void formatInvalidBox();
    // The refusal of a file: its name, the line and what was expected there.
    void fileProblemBox(const QString& fileName, const orvex::ReadProblem& problem);
    bool readyForServer() const { return m_loaded != 0 && m_connected; }
    bool readyWithNormals() { return readyForServer() && (m_normalsDone || estimateNormals()); }
    // Reads the particle file the user picks (3-D or 2-D points), prints their
    // count and draws them as the overlay, with the server's request in `wire`;
    // false when nothing was picked or the file was refused (m_loaded 0).
    bool readParticleFile(bool threeD, FloatSeq& wire, int& count);
    // The drawing state for an embedded-meshing result (mesh type 2 for 3-D, 1
    // for 2-D; the point overlay cleared when asked; `filled` sets render mode
    // 1; no vertex colours, wireframe only), then `call` under callServer with
    // the caption "Embedded 3D <step>" or "Embedded 2D <step>", its result
    // shown with the bounding box.
    void runEmbeddedStep(bool threeD, bool clearOverlay, bool filled, const char* step,
                         const std::function<GeometryObj*()>& call, const QString& reason);
    // A surface fit: `call` under runRequest ("Error Patch Fit" with `sentence`),
    // the result fetched and, when it ran, shown with the server's normals
    // flipped, the overlay cleared and no vertex colours.
    void runPatchFit(const QString& operation, const char* sentence,
                     const std::function<CORBA::Long()>& call, const QString& reason);
    void embeddedVoronoi(bool threeD);
    void embeddedPartition(bool threeD);
    void embeddedSmoothing(bool threeD);
    void embeddedSubdivision(bool threeD);

    CORBA::ORB_var m_orb;
    Orvex_var m_server;
    bool m_connected = false;
    int m_normalMethod = 2;
    int m_loaded = 0;
    int m_meshType = 0;
    // What the 2-D Voronoi dialog offers as merge length for the particles last read.
    float m_quadMergeLength = 0.1f;
    bool m_normalsDone = false;
    int m_openedTriangles = 0;  // triangles of the surface last opened
    // The server's frame of the surface last sent, and whether the view's
    // geometry is in it (a surface operation's result) or in file coordinates.
    orvex::UploadFrame m_uploadFrame;
    bool m_viewInUploadFrame = false;
    QLabel* m_outcomeLabel = nullptr;
    QLabel* m_busyLabel = nullptr;
    QProgressBar* m_busyBar = nullptr;
    QTimer* m_busyTimer = nullptr;
    QString m_busyOperation;
    QElapsedTimer m_busyClock;
    std::function<void()> m_quitWithoutWaiting;
    QString m_lastOutcome;
};

namespace orvex {

// Printable text of a CORBA exception: "CORBA::TRANSIENT (minor
// TRANSIENT_ConnectFailed, completed NO)" for a system exception, the repository
// id for any other (the naming service's not-found exception, for example).
QString corbaExceptionText(const CORBA::Exception& e);

}  // namespace orvex
