/*
 * Carries out the commands of the client window: it connects to a CORBA geometry server, gathers
 * parameters from dialogs, sends requests and shows the returned meshes in the OpenGL view. A
 * typical server slot refuses while another request runs, asks the user, then passes a lambda to
 * runRequest, which runs it on a worker thread while a local event loop keeps the window alive.
 * showOutcome then reports a refusal or updates the view. m_busyOperation keeps requests from
 * overlapping, m_meshType goes to the view with the next mesh, and m_normalsDone records whether
 * normals were estimated since the surface or method last changed.
 */
#include "client/app/MainWindowDerived.h"

#include "client/app/ClientFiles.h"
#include "client/app/Dialogs.h"
#include "client/viewer/MyGLDrawer.h"
#include "client/viewer/OrientationRepair.h"
#include "idl/OrvexCorba.h"

#include <omniORB4/Naming.hh>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

using orvex::corbaExceptionText;
using orvex::ReadStatus;

namespace {

// Limits the server documents; asking for more is refused before anything is sent.
constexpr int kMaxDecimationPasses = 1000;
// The value equals 4 to the power 11, so a single triangle may be subdivided 11 times and no more.
constexpr long long kMaxHermiteTriangles = 4194304;
constexpr int kMaxDiffusionRings = 1000;

// Triangles that `times` Hermite subdivisions make of `triangles` (each splits
// every triangle into four), saturated just above the limit.
long long hermiteTriangles(long long triangles, int times) {
    // The loop stops as soon as the count passes the limit, so the product cannot overflow however
    // large times is. For example, 1000 triangles give 4,096,000 after 6 rounds, which is still
    // allowed; the seventh gives 16,384,000 and any further rounds are skipped. A count of 0 stays
    // 0.
    long long count = triangles;
    for (int i = 0; i < times && count <= kMaxHermiteTriangles; ++i) count *= 4;
    return count;
}

// The ORB prepared by initOrb for the next window, or why it could not be made.
struct PendingOrb {
    // Separates "nobody has tried yet" from "tried and failed". After a failure tried is true, orb
    // is nil and error holds the text, so connectToServer reports the error instead of trying a
    // second time.
    bool tried = false;
    CORBA::ORB_var orb;
    QString error;
};
// The function-local static is built on first use, so initOrb may be called before any window
// exists. initOrb fills it and connectToServer empties it.
PendingOrb& pendingOrb() {
    static PendingOrb pending;
    return pending;
}

const char kSendingSentence[] =
    "The following error occured while sending the object to the server: \n";
const char kFormatInvalid[] = "There was an error loading the file.  The file format is invalid";

// The flush makes the line appear at once even when stdout is a pipe or a file, where it would
// otherwise wait in the buffer.
void printLine(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// The length has to be set before the elements are written, because a CORBA sequence does not grow
// when it is indexed.
FloatSeq toFloatSeq(const std::vector<float>& values) {
    FloatSeq seq;
    seq.length(static_cast<CORBA::ULong>(values.size()));
    for (CORBA::ULong i = 0; i < seq.length(); ++i) seq[i] = values[i];
    return seq;
}

// Lays the four floats of each record end to end, in record order, as the view's overlay functions
// take them: 100 records become 400 floats, with record i starting at index 4 * i.
std::vector<float> flatRecords(const std::vector<std::array<float, 4>>& records) {
    std::vector<float> flat;
    flat.reserve(records.size() * 4);
    for (const auto& r : records) flat.insert(flat.end(), r.begin(), r.end());
    return flat;
}

}  // namespace

QString orvex::corbaExceptionText(const CORBA::Exception& e) {
    return QString::fromLatin1(orvex::describeCorbaException(e).c_str());
}

// Makes the ORB and parks the result for the next window. No exception of CORBA's leaves this
// function, since there may be no window yet to show it; the text is kept for connectToServer to
// display.
void MainWindowDerived::initOrb(int& argc, char** argv) {
    PendingOrb& pending = pendingOrb();
    // Clears what an earlier call left, so an old error or ORB cannot be mistaken for the result
    // of this one.
    pending = PendingOrb();
    pending.tried = true;
    try {
        pending.orb = orvex::initOrvexOrb(argc, argv);
    } catch (const CORBA::Exception& e) {
        pending.error = corbaExceptionText(e);
    }
}

// Builds the status bar before calling connectToServer, because a failed connection writes to
// m_outcomeLabel and opens a message box from inside the constructor. The window is usable either
// way; without a server it still opens and shows files.
MainWindowDerived::MainWindowDerived(QWidget* parent, const char* name, Qt::WindowFlags fl)
    : MainWindow(parent, name, fl) {
    setWindowTitle(QStringLiteral("orvex"));
    m_loaded = 0;
    m_normalsDone = false;
    // The starting method is 2, Loop's Limit, in the numbering that normalMethodName and
    // estimateNormals use.
    m_normalMethod = 2;
    m_meshType = 0;
    // Whether the last operation ran stays in view beside the bounding-box messages.
    m_outcomeLabel = new QLabel(statusBar());
    m_outcomeLabel->setObjectName(QStringLiteral("outcomeLabel"));
    statusBar()->addPermanentWidget(m_outcomeLabel);
    // Which request runs and for how long, while one does.
    m_busyLabel = new QLabel(statusBar());
    m_busyLabel->setObjectName(QStringLiteral("busyLabel"));
    m_busyBar = new QProgressBar(statusBar());
    m_busyBar->setObjectName(QStringLiteral("busyBar"));
    // An equal minimum and maximum of 0 make Qt show a moving busy bar without a percentage, as
    // the length of a request is not known beforehand.
    m_busyBar->setRange(0, 0);
    m_busyBar->setMaximumWidth(120);
    statusBar()->addPermanentWidget(m_busyLabel);
    statusBar()->addPermanentWidget(m_busyBar);
    m_busyLabel->hide();
    m_busyBar->hide();
    m_busyTimer = new QTimer(this);
    // Four updates a second keep the seconds counter from visibly skipping a number. The timer
    // runs only between the start and the end of a request in runRequest.
    m_busyTimer->setInterval(250);
    connect(m_busyTimer, &QTimer::timeout, this, &MainWindowDerived::updateBusyIndicator);
    // Nothing else can end a process whose request may never return.
    m_quitWithoutWaiting = [] {
        // _Exit runs no destructors and no exit handlers, so it does not wait for the worker
        // thread. It need not write out buffered output either, which is why every open output
        // stream is flushed first.
        std::fflush(nullptr);
        std::_Exit(0);
    };
    connectToServer();
}

MainWindowDerived::~MainWindowDerived() {
    // The server reference is released before the ORB it belongs to is destroyed. The ORB is nil
    // when the connection layer could not start, and then there is nothing to destroy.
    m_server = Orvex::_nil();
    if (!CORBA::is_nil(m_orb)) {
        try {
            m_orb->destroy();
        } catch (const CORBA::Exception&) {
            // Already shut down: nothing left to release.
        }
        m_orb = CORBA::ORB::_nil();
    }
}

// Works in stages, each with its own message: take an ORB, read the naming service's address from
// name.ref, turn it into an object, then ask the naming service for "orvex". m_connected becomes
// true only after the last stage, and each earlier exit goes through refuse.
void MainWindowDerived::connectToServer() {
    m_connected = false;
    // Either the ORB main() prepared before the toolkit saw the arguments, or one
    // made here from the arguments the application object kept.
    if (!pendingOrb().tried) {
        // argv holds pointers into the byte arrays of args, so args must stay alive and unchanged
        // until initOrb returns. The closing null pointer mirrors the argv of main and is not
        // counted in argc.
        QList<QByteArray> args;
        for (const QString& a : QCoreApplication::arguments()) args.append(a.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int argc = static_cast<int>(args.size());
        initOrb(argc, argv.data());
    }
    PendingOrb pending = pendingOrb();
    // The prepared ORB is handed over once. Emptying the slot means a later window makes its own
    // ORB instead of sharing one that this window's destructor destroys.
    pendingOrb() = PendingOrb();
    const QString refPath = QDir::current().absoluteFilePath(QStringLiteral("name.ref"));
    // Why the server cannot be reached, in the user's words, and how to start it;
    // the exception's own text goes to the box's details.
    auto refuse = [this](const QString& why, const QString& details = QString()) {
        // The box is modal, so the state below is set only after the user closes it. m_connected
        // and m_server are reset together, because the slots test the flag before they use the
        // reference.
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Server Not Reached"),
                        QStringLiteral("The geometry server cannot be reached: %1.\n\n"
                                       "scripts/run (in the repository) starts the naming "
                                       "service and the server, writes name.ref into .run/ and "
                                       "opens this window there. Until then this window only "
                                       "opens and shows files.")
                            .arg(why),
                        QMessageBox::Ok, this);
        if (!details.isEmpty()) box.setDetailedText(details);
        box.exec();
        m_connected = false;
        m_server = Orvex::_nil();
        m_lastOutcome = QStringLiteral("Not connected: ") + why;
        m_outcomeLabel->setText(QStringLiteral("Not connected to the geometry server"));
    };
    if (!pending.error.isEmpty()) {
        refuse(QStringLiteral("the client's connection layer could not start"), pending.error);
        return;
    }
    m_orb = pending.orb;

    // The relative name is looked up in the working directory, so the directory the client is
    // started from decides which naming service it uses.
    QFile ref(QStringLiteral("name.ref"));
    if (!ref.exists()) {
        refuse(QStringLiteral("there is no file \"name.ref\" (the naming service's address) "
                              "in %1")
                   .arg(QDir::toNativeSeparators(QDir::currentPath())));
        return;
    }
    if (!ref.open(QIODevice::ReadOnly | QIODevice::Text)) {
        refuse(QStringLiteral("the file \"%1\" cannot be read").arg(refPath), ref.errorString());
        return;
    }
    // Only the first line counts. The line ending is removed next, because readLine keeps it and
    // it would otherwise become part of the address.
    QByteArray line = ref.readLine();
    ref.close();
    while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);

    const QString notAnAddress =
        QStringLiteral("the first line of \"%1\" is not a naming service's address").arg(refPath);
    CORBA::Object_var object;
    try {
        // This step only parses the text, so an exception here is reported as a bad address.
        // Failures to reach a service are handled separately below.
        object = m_orb->string_to_object(line.constData());
    } catch (const CORBA::Exception& e) {
        refuse(notAnAddress, corbaExceptionText(e));
        return;
    }
    try {
        // _narrow gives nil when the object is of another type, so a valid address of something
        // that is no naming context ends here. The call may have to contact the object to learn
        // its type, which is why it stands inside the try block.
        CosNaming::NamingContext_var context = CosNaming::NamingContext::_narrow(object);
        if (CORBA::is_nil(context)) {
            refuse(notAnAddress);
            return;
        }
        CosNaming::Name name;
        name.length(1);
        // The name has one component, and its id and kind must both equal what the server
        // registered. string_dup gives the name its own copies, which it frees itself.
        name[0].id = CORBA::string_dup("orvex");
        name[0].kind = CORBA::string_dup("");
        CORBA::Object_var bound = context->resolve(name);
        Orvex_var server = Orvex::_narrow(bound);
        if (CORBA::is_nil(server)) {
            refuse(
                QStringLiteral("what the naming service holds as \"orvex\" is not an orvex "
                               "geometry server"));
            return;
        }
        m_server = server;
        m_connected = true;
    } catch (const CosNaming::NamingContext::NotFound& e) {
        // NotFound is caught ahead of the general handler because it is a CORBA::Exception too. It
        // proves that the naming service answered, so the advice differs: here the geometry server
        // is absent, below the naming service itself.
        refuse(QStringLiteral("the naming service answers, but no server is registered in it as "
                              "\"orvex\" (the server is not running, or has not started yet)"),
               corbaExceptionText(e));
    } catch (const CORBA::Exception& e) {
        refuse(QStringLiteral("the naming service named in \"%1\" does not answer (it is not "
                              "running, or the file is left from an earlier run)")
                   .arg(refPath),
               corbaExceptionText(e));
    }
}

// ---------------------------------------------------------------------------
// Shared helpers

bool MainWindowDerived::serverUnreachable(const CORBA::Exception& e) {
    // Each _downcast gives null unless the exception is of that type, so the chain is true for the
    // five kinds that mean no usable connection. The result only selects the wording of the error
    // box; any other exception is shown as a request the server could not complete.
    return CORBA::TRANSIENT::_downcast(&e) || CORBA::COMM_FAILURE::_downcast(&e) ||
           CORBA::OBJECT_NOT_EXIST::_downcast(&e) || CORBA::TIMEOUT::_downcast(&e) ||
           CORBA::BAD_INV_ORDER::_downcast(&e);
}

// Called on the window's thread after the worker has ended, with the exception already turned into
// text. It leaves m_connected as it is, so a later command still tries the server.
void MainWindowDerived::corbaErrorBox(const char* caption, const char* sentence, bool unreachable,
                                      const QString& details) {
    // What the user can do about it first; the exception's text in the details.
    const QString words =
        unreachable ? QStringLiteral(
                          "The geometry server cannot be reached: it has stopped, or "
                          "the connection to it broke. Start it again with scripts/run "
                          "(which opens a new window).")
                    : QStringLiteral("The geometry server could not complete the request.");
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(caption),
                    QString::fromLatin1(sentence) + words, QMessageBox::Ok, this);
    box.setDetailedText(details);
    box.exec();
    m_lastOutcome = QString::fromLatin1(caption) + QStringLiteral(": ") + words;
    m_outcomeLabel->setText(m_lastOutcome);
}

// Returns true when the work ran without a CORBA exception; the reply may still be a refusal,
// which showOutcome decides. On false the user has been told already, so the caller just returns.
// work runs on the worker thread and must not touch widgets; it may capture the caller's locals by
// reference, because this method does not return before the worker has finished.
bool MainWindowDerived::runRequest(const QString& operation, const char* caption,
                                   const char* sentence, const std::function<void(Reply&)>& work,
                                   Reply& reply) {
    if (refusedWhileBusy(operation)) return false;
    // The call runs on a worker thread (object references may be used from any
    // thread); this thread keeps the window alive in a local event loop until the
    // worker's finished signal arrives, queued, and only then touches the view.
    struct Failure {
        bool failed = false;
        bool unreachable = false;
        QString text;
    } failure;
    // From here on the window counts as busy. It is set before the local event loop starts, since
    // that loop delivers menu clicks and could enter another slot.
    m_busyOperation = operation;
    m_busyClock.start();
    updateBusyIndicator();
    m_busyTimer->start();
    QEventLoop loop;
    QFutureWatcher<void> watcher;
    // The connection is made before the future is handed over, so a request that ends at once
    // still stops the loop.
    connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run([&] {
        try {
            work(reply);
        } catch (const CORBA::Exception& e) {
            failure.failed = true;
            failure.unreachable = serverUnreachable(e);
            failure.text = corbaExceptionText(e);
        }
    }));
    // The application quitting ends every event loop; the request still runs then,
    // and the slot must not return while the worker holds its data.
    loop.exec();
    // After this line the worker no longer runs, so failure and reply can be read without a lock.
    if (!watcher.isFinished()) watcher.waitForFinished();
    m_busyTimer->stop();
    // The busy state ends before any error box opens, so the box does not appear beside a bar that
    // is still moving, and closing the window needs no question.
    m_busyOperation.clear();
    updateBusyIndicator();
    if (failure.failed) {
        corbaErrorBox(caption, sentence, failure.unreachable, failure.text);
        return false;
    }
    return true;
}

// True means that the user has been told and the caller must return. Slots ask before they open a
// dialog, so nobody fills in parameters for a request that cannot start; runRequest asks again for
// itself.
bool MainWindowDerived::refusedWhileBusy(const QString& operation) {
    if (m_busyOperation.isEmpty()) return false;
    m_lastOutcome =
        QStringLiteral("%1 was not started: %2 is still running.").arg(operation, m_busyOperation);
    m_outcomeLabel->setText(m_lastOutcome);
    QMessageBox::information(
        this, QStringLiteral("Server Busy"),
        m_lastOutcome + QStringLiteral(" The server takes one request at a time; "
                                       "start it again when the status bar shows the "
                                       "running one has ended."));
    return true;
}

// Called when a request starts, on each timer tick and when it ends; whether m_busyOperation is
// empty decides between showing and hiding. The integer division drops fractions, so 3999 ms reads
// as 3 s.
void MainWindowDerived::updateBusyIndicator() {
    const bool busy = !m_busyOperation.isEmpty();
    m_busyBar->setVisible(busy);
    m_busyLabel->setVisible(busy);
    if (busy)
        m_busyLabel->setText(QStringLiteral("%1 running: %2 s")
                                 .arg(m_busyOperation)
                                 .arg(m_busyClock.elapsed() / 1000));
}

// An idle window closes at once. During a request the worker still uses data held by a slot on
// this thread's stack, so the window either stays open or the whole process ends; there is no
// ordinary close in between.
void MainWindowDerived::closeEvent(QCloseEvent* event) {
    if (m_busyOperation.isEmpty()) {
        event->accept();
        return;
    }
    // The close is declined before the question is asked, so answering No needs no further step.
    event->ignore();
    const auto answer = QMessageBox::question(
        this, QStringLiteral("Quit While Busy"),
        QStringLiteral("%1 is still running (%2 s). Quit without waiting for it?")
            .arg(m_busyOperation)
            .arg(m_busyClock.elapsed() / 1000),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // The question box runs an event loop, so the request may end while it is open. The second
    // test then keeps the process from being cut off although nothing is running; the window stays
    // open and can be closed normally.
    if (answer == QMessageBox::Yes && !m_busyOperation.isEmpty()) m_quitWithoutWaiting();
}

// Asks the server for its current mesh and brings it into the form the view expects. It runs on
// the worker thread as part of a request, after the operation whose result it collects. The caller
// owns the returned object.
GeometryObj* MainWindowDerived::fetchGeometry() {
    GeometryObj_var result = m_server->getGeometryObject();
    // The counts arrive as array lengths; the view wants item counts.
    result->nverts /= 3;
    result->nfaces /= 3;
    result->nlines /= 6;
    // A triangle soup gets its face list, the first two corners of each swapped.
    if (result->vertArray.length() != 0 && result->faceArray.length() == 0) {
        // A soup of 18 floats has 6 corners and so makes 2 triangles, with the index triples 1, 0,
        // 2 and 4, 3, 5. Swapping two corners reverses the winding of each triangle compared with
        // the order of the corners in the array.
        const CORBA::ULong corners = result->vertArray.length() / 3;
        result->faceArray.length(corners);
        result->nfaces = static_cast<CORBA::Long>(corners / 3);
        for (CORBA::Long i = 0; i < result->nfaces; ++i) {
            result->faceArray[3 * i] = 3 * i + 1;
            result->faceArray[3 * i + 1] = 3 * i;
            result->faceArray[3 * i + 2] = 3 * i + 2;
        }
    }
    // _retn hands the object over without freeing it; returning result.in() would leave the caller
    // with a pointer to freed memory.
    return result._retn();
}

namespace {

// The pointer is null until a request stores a mesh in the reply, as with operations that only
// change the server's state. Test this before using geometry.in().
template <class R>
bool hasGeometry(R& reply) {
    return reply.geometry.operator->() != nullptr;
}

// True when there is neither one whole vertex (3 floats) nor one whole line (6 floats). A reply
// made only of lines therefore counts as a result.
bool holdsNothing(const GeometryObj& g) {
    return g.vertArray.length() < 3 && g.lineArray.length() < 6;
}

}  // namespace

// Turns a completed request into either a refusal message or a new picture, and returns whether
// the operation ran. A refusal leaves the view and the state set by prepare untouched, so callers
// put everything that should change only on success into prepare instead of doing it beforehand.
bool MainWindowDerived::showOutcome(const QString& operation, Reply& reply, const QString& reason,
                                    bool withBoundingBox, const std::function<void()>& prepare,
                                    bool inUploadFrame) {
    // Two signs mean refusal: a return code of 0 from an operation that gives a code, or a mesh
    // that holds nothing. The code has to be tested by itself, because the mesh fetched after a
    // refused operation may be the server's earlier one.
    const bool refused = (reply.hasCode && reply.code == 0) ||
                         (hasGeometry(reply) && holdsNothing(reply.geometry.in()));
    if (refused) {
        reportRefused(operation, reason);
        return false;
    }
    // prepare comes before showResult because it may set m_meshType, which showResult passes to
    // the view along with the mesh.
    if (prepare) prepare();
    if (hasGeometry(reply)) showResult(reply.geometry.in(), withBoundingBox, inUploadFrame);
    reportDone(operation);
    return true;
}

void MainWindowDerived::reportDone(const QString& operation) {
    m_lastOutcome = operation + QStringLiteral(" done.");
    m_outcomeLabel->setText(m_lastOutcome);
}

// Used both for requests the server declined and for parameters turned down before anything was
// sent. An empty reason selects the general text that points to the server's output.
void MainWindowDerived::reportRefused(const QString& operation, const QString& reason) {
    const QString why = reason.isEmpty() ? QStringLiteral(
                                               "the server did not run it; its output (server.log "
                                               "under scripts/run) says why")
                                         : reason;
    m_lastOutcome = operation + QStringLiteral(" refused: ") + why;
    m_outcomeLabel->setText(m_lastOutcome);
    QMessageBox::warning(this, operation + QStringLiteral(" Refused"),
                         operation + QStringLiteral(" did not run: ") + why +
                             QStringLiteral("\nThe view still shows the last result."));
}

void MainWindowDerived::formatInvalidBox() {
    QMessageBox::critical(this, QStringLiteral("Error Sending Object"),
                          QString::fromLatin1(kFormatInvalid));
}

// The box gives the full path and the status bar only the file name, to keep the line short. Both
// take their explanation from the reader's problem.text().
void MainWindowDerived::fileProblemBox(const QString& fileName, const orvex::ReadProblem& problem) {
    const QString file = QFileInfo(fileName).fileName();
    QMessageBox::critical(this, QStringLiteral("Error Sending Object"),
                          QString::fromLatin1(kFormatInvalid) + QStringLiteral("\n\n") +
                              QDir::toNativeSeparators(fileName) + QStringLiteral(", ") +
                              problem.text() +
                              QStringLiteral(".\n\nNothing was loaded; the "
                                             "view keeps what it showed."));
    m_lastOutcome = QStringLiteral("%1 was not loaded: %2").arg(file, problem.text());
    m_outcomeLabel->setText(m_lastOutcome);
}

// Shows the smallest x, y and z followed by the largest, for one minute. It must run after the
// view has received its mesh, since the numbers come from the view.
void MainWindowDerived::showBoundingBox() {
    statusBar()->showMessage(
        QString::asprintf("%3.2f %3.2f %3.2f %3.2f %3.2f %3.2f", OpenGLWindow->xMin(),
                          OpenGLWindow->yMin(), OpenGLWindow->zMin(), OpenGLWindow->xMax(),
                          OpenGLWindow->yMax(), OpenGLWindow->zMax()),
        60000);
}

// The place where a mesh enters the view. m_meshType must already have its new value, because it
// is read here and not passed in.
void MainWindowDerived::showResult(const GeometryObj& result, bool withBoundingBox,
                                   bool inUploadFrame) {
    // Remembers whether the coordinates on screen are in the frame of the uploaded surface;
    // saveViewGeometry needs it to choose the frame for the file.
    m_viewInUploadFrame = inUploadFrame;
    OpenGLWindow->setGeometryObj(result, m_meshType);
    if (withBoundingBox) showBoundingBox();
}

// Returns the chosen path, or an empty string when the user cancels; callers take the empty string
// as a silent end of the command. startSelection is relative to the working directory and is only
// a suggestion.
QString MainWindowDerived::askOpenFile(const char* startSelection, const char* filter) {
    QFileDialog dialog(this, QStringLiteral("Choose a file"));
    dialog.setObjectName(QStringLiteral("open file dialog"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QString::fromLatin1(filter));
    const QFileInfo start(QString::fromLatin1(startSelection));
    // When the sample folder is not there, the dialog keeps its own starting directory.
    if (start.dir().exists()) dialog.setDirectory(start.dir());
    dialog.selectFile(start.fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().constFirst();
}

// ---------------------------------------------------------------------------
// Result display and the two helper operations

void MainWindowDerived::refreshGeometry(bool flipNormals) {
    // Fetches on the calling thread and not through runRequest, so the window waits for the reply
    // and a CORBA exception goes on to the caller.
    if (!m_connected) return;
    GeometryObj_var result = fetchGeometry();
    if (flipNormals) {
        for (CORBA::ULong i = 0; i < result->normalArray.length(); ++i)
            result->normalArray[i] = -result->normalArray[i];
    } else {
        result->normalArray.length(0);
    }
    showResult(result.in(), true, true);
}

namespace {

// Either reverses every normal, so that (0, 0, 1) becomes (0, 0, -1), or empties the list. Patch,
// NURBS, Hermite and Bezier results and opened patch files take the first way, decimation results
// the second.
void applyNormalRule(GeometryObj& g, bool flipNormals) {
    if (flipNormals) {
        for (CORBA::ULong i = 0; i < g.normalArray.length(); ++i)
            g.normalArray[i] = -g.normalArray[i];
    } else {
        g.normalArray.length(0);
    }
}

// Method 2 shares the default branch with any other number.
const char* normalMethodName(int method) {
    switch (method) {
        case 1: return "Average Face";
        case 3: return "Least Squares";
        default: return "Loop's Limit";
    }
}

}  // namespace

// Runs the chosen estimation on the server and returns whether the caller may go on. Without a
// connection it returns true, as there is nothing to estimate. The method number is copied into
// the lambda, so the worker does not read the member while the window's thread may change it.
bool MainWindowDerived::estimateNormals() {
    if (!m_connected) return true;
    if (m_normalMethod < 1 || m_normalMethod > 3) return false;
    Reply reply;
    if (!runRequest(
            QStringLiteral("Estimate Normals"), "Error Estimating Normals",
            "The following error occured while estimating normals: \n",
            [this, method = m_normalMethod](Reply&) {
                switch (method) {
                    case 1: m_server->execAveragingFaceNormal(); break;
                    case 2: m_server->execLoopLimitNormal(); break;
                    default: m_server->execLeastSquareFitting(); break;
                }
            },
            reply))
        return false;
    // Set only after the request has succeeded; a failed estimate leaves the flag false and Mark
    // Sharp Edges stays refused.
    m_normalsDone = true;
    reportDone(QStringLiteral("Estimate Normals (%1)")
                   .arg(QString::fromLatin1(normalMethodName(m_normalMethod))));
    return true;
}

// Runs a decimation with fixed settings, without a dialog, as the first half of the NURBS fit. It
// returns false if the request failed or was refused, and true without a connection.
bool MainWindowDerived::applyDecimation() {
    if (!m_connected) return true;
    LorqDeciInfo info;
    info.showPoly = true;
    info.saveNorm = false;
    info.grouping = false;
    info.saveImage = false;
    info.iterateTime = 0;
    info.controlAngle = 60.0f;
    info.variationAngle = 20.0f;
    info.triInnerAngle = 20.0f;
    info.reTriWays = 3;
    Reply reply;
    // The operation and the fetch share one lambda, so both fall into the same busy period and no
    // other request can change the server's mesh between them.
    if (!runRequest(
            QStringLiteral("Decimation before the NURBS fit"), "Error Applying Decimation",
            "The following error occured while applying decimation: \n",
            [&](Reply& r) {
                r.hasCode = true;
                r.code = m_server->execLorqMethod(info);
                r.geometry = fetchGeometry();
            },
            reply))
        return false;
    // Decimation changes the triangles, so the fetched normals are dropped and not passed to the
    // view.
    applyNormalRule(reply.geometry.inout(), false);
    // A refused default decimation ends the NURBS fit: the fit needs a decimated surface.
    return showOutcome(
        QStringLiteral("Decimation before the NURBS fit"), reply, QString(), true,
        [this] {
            OpenGLWindow->clearOverlay();
            OpenGLWindow->setUseVertexColors(0);
        },
        true);
}

// ---------------------------------------------------------------------------
// File menu

int MainWindowDerived::loadMeshFile(const QString& fileName) {
    // Reads into a local mesh first, so a malformed file leaves the view and m_meshType alone.
    // Returns 1 when the mesh is shown and -1 after an error the user has already seen. It sends
    // nothing; fileOpen and diffusionLoadFile each send the mesh in their own way.
    GeometryObj mesh;
    orvex::ReadProblem problem;
    if (orvex::readMeshFile(fileName, mesh, &problem) != ReadStatus::Ok) {
        fileProblemBox(fileName, problem);
        return -1;
    }
    // Only a file that was read replaces what the view shows.
    OpenGLWindow->clearOverlay();
    OpenGLWindow->setUseVertexColors(0);
    OpenGLWindow->clearCounts();
    OpenGLWindow->setWireframeOnly(0);
    // Ordinary triangle meshes use type 0. It has to be set before showResult, or a mesh opened
    // after particle work would be shown with type 1 or 2.
    m_meshType = 0;
    try {
        showResult(mesh, true);
    } catch (const std::bad_alloc&) {
        // Too large for memory: refused like a malformed file, nothing sent.
        OpenGLWindow->clearCounts();
        fileProblemBox(fileName, {0,
                                  QStringLiteral("a file small enough for this computer's "
                                                 "memory"),
                                  QString()});
        return -1;
    }
    return 1;
}

void MainWindowDerived::fileOpen() {
    if (refusedWhileBusy(QStringLiteral("Open"))) return;
    const QString name =
        askOpenFile("data/Tri_raw/cow.raw", "Raw files (*.raw);;PTS Points files (*.pts)");
    if (name.isEmpty()) return;
    if (loadMeshFile(name) == -1) return;
    // Normals the server estimated belong to the previous surface, so they must be estimated again
    // for this one.
    m_normalsDone = false;
    m_loaded = 1;
    // Kept as the starting count for the Hermite limit. It is read from the view after loading,
    // where nfaces counts triangles.
    m_openedTriangles = OpenGLWindow->geometryObj()->nfaces;
    // The request works on its own copy: the view may change while it runs.
    const GeometryObj upload = *OpenGLWindow->geometryObj();
    // Recorded from the coordinates as opened, so that results in the upload's frame can later be
    // written in the coordinates of the file.
    m_uploadFrame = orvex::uploadFrameOf(OpenGLWindow->geometryObj()->vertArray,
                                         OpenGLWindow->geometryObj()->nverts);
    const QString opened = QStringLiteral("Open %1").arg(QFileInfo(name).fileName());
    // Without a server, opening ends here and still counts as done, because showing the file needs
    // no request.
    if (!m_connected) {
        reportDone(opened);
        return;
    }
    Reply reply;
    if (runRequest(
            opened, "Error Sending Object", kSendingSentence,
            [&](Reply&) {
                m_server->uploadPts(3, upload.vertArray, upload.nverts, upload.faceArray,
                                    upload.nfaces);
            },
            reply))
        reportDone(opened);
}

// Serves both Save and Save As, so each save asks for a name. The order is to build the mesh,
// check that it holds something, ask for a file, confirm a replacement and write; nothing on disk
// is touched before the last step.
void MainWindowDerived::saveViewGeometry() {
    // Shared vertices, in the coordinates of the file the surface was opened from.
    const GeometryObj shown = orvex::meshForSaving(
        *OpenGLWindow->geometryObj(), m_viewInUploadFrame ? m_uploadFrame : orvex::UploadFrame());
    // A ".raw" file of no vertices would replace a surface with nothing: say why instead.
    if (shown.nverts <= 0 || shown.vertArray.length() < 3) {
        const QString why =
            OpenGLWindow->geometryObj()->nlines > 0
                ? QStringLiteral(
                      "The view shows only the lines of a plane cut, and a \".raw\" "
                      "file holds vertices and triangles. Open the surface again to "
                      "save it.")
                : QStringLiteral("The view holds no surface or points to save.");
        QMessageBox::warning(this, QStringLiteral("Nothing to Save"),
                             QStringLiteral("Nothing was saved. ") + why);
        statusBar()->showMessage(QStringLiteral("Nothing was saved: the view holds no surface."));
        return;
    }

    QFileDialog dialog(this, QStringLiteral("Choose a file"));
    dialog.setObjectName(QStringLiteral("open file dialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The question is asked below, in our own words and with the file named.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setNameFilter(QStringLiteral("Raw files (*.raw)"));
    // A name typed without an extension gets one: "cow" becomes "cow.raw". The test for an
    // existing file below therefore sees the name that will be written.
    dialog.setDefaultSuffix(QStringLiteral("raw"));
    // The working directory, never the sample folder the open dialogs start in.
    dialog.setDirectory(QDir::current());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QString name = dialog.selectedFiles().constFirst();

    const QFileInfo target(name);
    if (target.exists()) {
        // No is the preselected button, so pressing Enter by habit keeps the existing file.
        const auto answer = QMessageBox::question(
            this, QStringLiteral("Replace File"),
            QStringLiteral("The file \"%1\" already exists.\nReplace it with the surface on the "
                           "screen?")
                .arg(QDir::toNativeSeparators(target.absoluteFilePath())),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            statusBar()->showMessage(
                QStringLiteral("Nothing was saved: %1 was kept as it was.").arg(target.fileName()));
            return;
        }
    }

    QString error;
    if (!orvex::writeMeshFile(name, shown, &error)) {
        QMessageBox::critical(
            this, QStringLiteral("Error Saving File"),
            QStringLiteral("The file could not be written: \n%1\n%2").arg(name, error));
        return;
    }
    statusBar()->showMessage(QStringLiteral("Saved %1.").arg(target.fileName()));
}

void MainWindowDerived::fileSave() { saveViewGeometry(); }

void MainWindowDerived::fileSaveAs() { saveViewGeometry(); }

// close() goes through closeEvent, so leaving by the menu asks the same question during a running
// request as the window's close button does.
void MainWindowDerived::fileExit() { close(); }

void MainWindowDerived::fileOpenPatch() {
    if (refusedWhileBusy(QStringLiteral("Open APatch"))) return;
    const QString name = askOpenFile("data/Tri_raw/myp.patch", "Patch files (*.patch)");
    if (name.isEmpty()) return;
    // The file is read completely before the view is cleared, so an unreadable one changes nothing
    // on screen.
    orvex::APatchFile patch;
    orvex::ReadProblem problem;
    const ReadStatus status = orvex::readAPatchFile(name, patch, &problem);
    if (status == ReadStatus::CannotOpen) printLine("couldnot open the file. exiting\n");
    if (status != ReadStatus::Ok) {
        fileProblemBox(name, problem);
        return;
    }
    m_meshType = 0;
    OpenGLWindow->clearOverlay();
    OpenGLWindow->setUseVertexColors(0);
    OpenGLWindow->clearCounts();
    OpenGLWindow->setWireframeOnly(0);
    // The picture comes from the server's reply, so there is nothing further to show without a
    // connection.
    if (!m_connected) return;
    Reply reply;
    if (!runRequest(
            QStringLiteral("Open APatch"), "Error Sending Object", kSendingSentence,
            [&](Reply& r) {
                r.hasCode = true;
                r.code = m_server->readAPatch(patch.numTris, patch.numPts, patch.tris, patch.pts,
                                              patch.patches, patch.polys, patch.info);
                r.geometry = fetchGeometry();
            },
            reply))
        return;
    applyNormalRule(reply.geometry.inout(), true);
    // The server normalises the file's mesh as it does an upload.
    const orvex::UploadFrame frame = orvex::uploadFrameOf(patch.pts, patch.numPts);
    // The new frame is stored only if the server accepts the file. After a refusal m_uploadFrame
    // still belongs to the earlier surface. The capture by reference is sound because showOutcome
    // calls prepare before it returns.
    showOutcome(
        QStringLiteral("Open APatch"), reply,
        QStringLiteral("the server found the file's patches or parameters unusable "
                       "(its output says which)"),
        true, [&] { m_uploadFrame = frame; }, true);
}

// ---------------------------------------------------------------------------
// Actions menu

void MainWindowDerived::actionsAverageFace() {
    // Choosing a method sends nothing. Clearing the flag marks normals made with another method as
    // out of date, so Mark Sharp Edges refuses until they have been estimated again. The next two
    // slots work alike with numbers 2 and 3.
    m_normalMethod = 1;
    m_normalsDone = false;
}

void MainWindowDerived::actionsLoopsLimit() {
    m_normalMethod = 2;
    m_normalsDone = false;
}

void MainWindowDerived::actionsLeastSquares() {
    m_normalMethod = 3;
    m_normalsDone = false;
}

void MainWindowDerived::actionsMarkEdges() {
    if (refusedWhileBusy(QStringLiteral("Mark Sharp Edges"))) return;
    // Both tests come before the dialog, so the user is not asked for an angle that could not be
    // used.
    if (!readyForServer()) return;
    // The server marks edges between the normals it estimated; without them it
    // does nothing, so the request is not sent.
    if (!m_normalsDone) {
        reportRefused(QStringLiteral("Mark Sharp Edges"),
                      QStringLiteral("Mark Sharp Edges needs normals: estimate normals first "
                                     "(a decimation or a fit from the Actions menu estimates "
                                     "them)"));
        return;
    }
    MarkEdgeDialogBase dialog;
    if (dialog.exec() != QDialog::Accepted) return;
    const float degrees = static_cast<float>(dialog.Angle->value());
    Reply reply;
    if (!runRequest(
            QStringLiteral("Mark Sharp Edges"), "Error Patch Fit",
            "The following error occured while marking sharp edges: \n",
            [&](Reply&) { m_server->execMarkSharpEdge(degrees); }, reply))
        return;
    // The reply carries neither a code nor a mesh, so the success is reported directly and not
    // through showOutcome. The surface on screen stays, without its overlay.
    OpenGLWindow->clearOverlay();
    reportDone(QStringLiteral("Mark Sharp Edges"));
}

void MainWindowDerived::actionsLorqsDecim() {
    if (refusedWhileBusy(QStringLiteral("Lorq's Decimation"))) return;
    if (!readyWithNormals()) return;
    LorqDecimDialogBase dialog;
    if (dialog.exec() != QDialog::Accepted) return;
    // Text that is not a number turns into 0, so an empty iterations box asks for 0 iterations,
    // which is within the allowed range.
    LorqDeciInfo info;
    info.showPoly = dialog.ShowPoly->isChecked();
    info.saveNorm = dialog.SaveNormal->isChecked();
    info.grouping = dialog.Grouping->isChecked();
    info.saveImage = dialog.SaveImage->isChecked();
    info.iterateTime = static_cast<CORBA::Long>(dialog.Iterations->text().toLong(nullptr, 10));
    info.controlAngle = dialog.ControlAngle->text().toFloat();
    info.variationAngle = dialog.VariationAngle->text().toFloat();
    info.triInnerAngle = dialog.TriInnerAngle->text().toFloat();
    info.reTriWays = 3;  // the Retry Ways box offers nothing to choose
    const QString operation = QStringLiteral("Lorq's Decimation");
    // Both ends are allowed: 0 and 1000 are sent, while -1 and 1001 are refused without a request.
    if (info.iterateTime < 0 || info.iterateTime > kMaxDecimationPasses) {
        reportRefused(operation, QStringLiteral("a decimation runs 0 to %1 iterations, not %2")
                                     .arg(kMaxDecimationPasses)
                                     .arg(info.iterateTime));
        return;
    }
    Reply reply;
    if (!runRequest(
            operation, "Error Patch Fit",
            "The following error occured while doing the decimation: \n",
            [&](Reply& r) {
                r.hasCode = true;
                r.code = m_server->execLorqMethod(info);
                r.geometry = fetchGeometry();
            },
            reply))
        return;
    // The overlay is cleared in the lambda below and not here, so a refused decimation keeps it.
    applyNormalRule(reply.geometry.inout(), false);
    showOutcome(
        operation, reply, QString(), true, [this] { OpenGLWindow->clearOverlay(); }, true);
}

namespace {

// Copies the dialog into the structure that both the patch and the NURBS fit send. nurb is false
// for both; the server method that is called decides which fit runs. Nothing is checked here, so
// the result has to pass patchFitProblem before it is sent.
PatchFitInfo patchFitInfoFrom(const PatchFitDialogBase& d) {
    PatchFitInfo info;
    info.nurb = false;
    info.piecewise = d.Piecewise->isChecked();
    info.drawNormal = d.DrawNormal->isChecked();
    info.fitError = d.FitError->isChecked();
    info.boundCurve = d.BoundCurve->isChecked();
    info.isoPhote = d.IsoPhote->isChecked();
    info.saveMesh = d.SaveMesh->isChecked();
    info.vertexColor = d.VertexColor->isChecked();
    // Reads base 10 and gives 0 for text that is no whole number. An empty resolution box thus
    // arrives as 0, and patchFitProblem turns it down.
    auto toLong = [](const QLineEdit* e) {
        return static_cast<CORBA::Long>(e->text().toLong(nullptr, 10));
    };
    info.resolution = toLong(d.Resolution);
    info.power = toLong(d.Power);
    info.bgnIsoCurveValue = d.BeginIsoCrvValue->text().toFloat();
    info.endIsoCurveValue = d.EndIsoCrvValue->text().toFloat();
    info.numOfIsoCurve = toLong(d.NumberIsoCurves);
    info.projectMethod = toLong(d.ProjectMethod);
    info.projectRadius = d.ProjectRadius->text().toFloat();
    info.coloring = toLong(d.Coloring);
    info.bgnIsoSurfValue = d.BeginIsoSurfValue->text().toFloat();
    info.endIsoSurfValue = d.EndIsoSurfValue->text().toFloat();
    info.numOfIsoSurf = toLong(d.NumberIsoSurf);
    info.inFittingErr = d.InFittingError->text().toFloat();
    info.inFittingDegree = toLong(d.InFittingDegree);
    info.fitWay = 1;  // the Fit Ways box offers nothing to choose
    info.outFitDegree = toLong(d.OutFitDegree);
    return info;
}

// Why the server would refuse these fit parameters, or nothing.
QString patchFitProblem(const PatchFitInfo& info, bool aPatch) {
    // The checks run in order and the first one that fails supplies the message. The tests for at
    // least 2 and at least 1 come before the size test, which needs positive factors.
    if (info.resolution < 2)
        return QStringLiteral("the resolution must be at least 2, not %1").arg(info.resolution);
    const long long layers = info.numOfIsoSurf;
    if (layers < 1)
        return QStringLiteral("the number of iso-surfaces must be at least 1, not %1").arg(layers);
    // Starting with 3.0L makes the whole product floating point, so large entries cannot overflow
    // an integer. The limit is 67,108,864 floats: with one layer, a resolution of 4729 needs
    // 67,090,323 and passes, while 4730 needs 67,118,700 and is refused.
    if (3.0L * info.resolution * info.resolution * layers > static_cast<long double>(1LL << 26))
        return QStringLiteral(
                   "a resolution of %1 with %2 iso-surfaces needs more samples than "
                   "the server holds (%3 floats); choose a lower resolution")
            .arg(info.resolution)
            .arg(layers)
            .arg(1LL << 26);
    // Written as a negated comparison so that a value that is not a number fails as well; bgn >
    // end would be false for it. Equal values are allowed.
    if (!(info.bgnIsoCurveValue <= info.endIsoCurveValue))
        return QStringLiteral("the first iso-curve value must not be above the last");
    if (info.coloring < 1 || info.coloring > 6)
        return QStringLiteral("the colouring must be 1 to 6, not %1").arg(info.coloring);
    // The power is checked for the patch fit only; the NURBS fit passes aPatch as false and
    // accepts any value here.
    if (aPatch && (info.power < -64 || info.power > 64))
        return QStringLiteral("the power must be -64 to 64, not %1").arg(info.power);
    // Catches entries such as "inf", which pass the order test above when they stand at the
    // matching end.
    for (float v : {info.projectRadius, info.bgnIsoCurveValue, info.endIsoCurveValue,
                    info.bgnIsoSurfValue, info.endIsoSurfValue, info.inFittingErr})
        if (!std::isfinite(v)) return QStringLiteral("every value must be a finite number");
    return QString();
}

}  // namespace

// The common second half of the patch, NURBS, Hermite and Bezier commands: run the operation,
// fetch the mesh, reverse its normals and show it. call runs on the worker thread and returns the
// server's code, where 0 means refused. reason is shown only in that case or when the mesh is
// empty; if it is empty too, the general text appears.
void MainWindowDerived::runPatchFit(const QString& operation, const char* sentence,
                                    const std::function<CORBA::Long()>& call,
                                    const QString& reason) {
    Reply reply;
    if (!runRequest(
            operation, "Error Patch Fit", sentence,
            [&](Reply& r) {
                r.hasCode = true;
                r.code = call();
                r.geometry = fetchGeometry();
            },
            reply))
        return;
    applyNormalRule(reply.geometry.inout(), true);
    showOutcome(
        operation, reply, reason, true,
        [this] {
            OpenGLWindow->clearOverlay();
            OpenGLWindow->setUseVertexColors(0);
        },
        true);
}

void MainWindowDerived::actionsPatch() {
    if (refusedWhileBusy(QStringLiteral("Patch Fit"))) return;
    if (!readyWithNormals()) return;
    PatchFitDialogBase dialog;
    if (dialog.exec() != QDialog::Accepted) return;
    const PatchFitInfo info = patchFitInfoFrom(dialog);
    const QString operation = QStringLiteral("Patch Fit");
    const QString problem = patchFitProblem(info, true);
    if (!problem.isEmpty()) return reportRefused(operation, problem);
    // The lambda refers to the local info, which stays valid because runPatchFit returns only
    // after the worker has finished.
    runPatchFit(
        operation, "The following error occured while doing the patchfit: \n",
        [&] { return m_server->execPatchFit(info); }, QString());
}

void MainWindowDerived::actionsNURBS() {
    if (refusedWhileBusy(QStringLiteral("NURBS Fit"))) return;
    // The order matters: applyDecimation runs only if the first check passes, and it runs before
    // the dialog opens. A user who cancels the dialog therefore already has the decimated surface
    // on screen.
    if (!readyWithNormals() || !applyDecimation()) return;
    PatchFitDialogBase dialog;
    if (dialog.exec() != QDialog::Accepted) return;
    const PatchFitInfo info = patchFitInfoFrom(dialog);
    const QString operation = QStringLiteral("NURBS Fit");
    const QString problem = patchFitProblem(info, false);
    if (!problem.isEmpty()) return reportRefused(operation, problem);
    runPatchFit(
        operation, "The following error occured while doing the NURBS patchfit: \n",
        [&] { return m_server->execPatchFitNURB(info); }, QString());
}

void MainWindowDerived::actionsHermite() {
    if (refusedWhileBusy(QStringLiteral("Hermite Subdivision"))) return;
    if (!readyWithNormals()) return;
    HermiteDialogBase dialog;
    // More subdivisions than the server's output limit allows are not offered.
    int most = 1;
    // Finds the largest count whose result stays within the limit, trying one more each time. From
    // 1000 triangles, 6 subdivisions give 4,096,000 and are allowed, while 7 give too many, so the
    // box ends at 6. The maximum is at least 1, and a count of 0 triangles runs up to 99.
    while (most < 99 && hermiteTriangles(m_openedTriangles, most + 1) <= kMaxHermiteTriangles)
        ++most;
    dialog.NumSubdivisions->setMaximum(most);
    if (dialog.exec() != QDialog::Accepted) return;
    HermSubInfo info;
    info.piecewise = dialog.PiecewiseDraw->isChecked();
    info.saveFinalMesh = dialog.SaveMesh->isChecked();
    info.subdivideTimes = dialog.NumSubdivisions->value();
    // One subdivision is offered even when it goes past the limit, so the product is worked out
    // again here. The request is still sent; the sentence only explains a refusal by the server.
    const long long made = hermiteTriangles(m_openedTriangles, info.subdivideTimes);
    const QString reason =
        made > kMaxHermiteTriangles
            ? QStringLiteral(
                  "%1 subdivisions of %2 triangles would make more than the "
                  "4,194,304 triangles the server makes; choose fewer subdivisions")
                  .arg(info.subdivideTimes)
                  .arg(m_openedTriangles)
            : QString();
    runPatchFit(
        QStringLiteral("Hermite Subdivision"),
        "The following error occured while doing the hermite subdivision: \n",
        [&] { return m_server->execHermiteSubdivide(info); }, reason);
}

void MainWindowDerived::actionsBezier() {
    if (refusedWhileBusy(QStringLiteral("Bezier Fit"))) return;
    if (!readyWithNormals()) return;
    BezierDialogBase dialog;
    if (dialog.exec() != QDialog::Accepted) return;
    BezierFitInfo info;
    info.piecewise = dialog.Piecewise->isChecked();
    info.drawNormal = dialog.DrawNormal->isChecked();
    info.drawBoundNormal = dialog.DrawBoundNormal->isChecked();
    info.isophotes = dialog.IsoPhote->isChecked();
    // The value comes from a spin box and so needs no parsing, but the lower bound of 2 is still
    // tested before a request is made.
    info.resolution = dialog.Resolution->value();
    const QString operation = QStringLiteral("Bezier Fit");
    if (info.resolution < 2)
        return reportRefused(
            operation,
            QStringLiteral("the resolution must be at least 2, not %1").arg(info.resolution));
    runPatchFit(
        operation, "The following error occured while doing the bezier fit: \n",
        [&] { return m_server->execBezierPatchFit(info); }, QString());
}

// ---------------------------------------------------------------------------
// View menu and toolbar 2: the view alone, never the server

void MainWindowDerived::viewBgColor() {
    // getColor returns an invalid colour when the user cancels, and the view then keeps its
    // present one. viewMaterial works the same way.
    const QColor colour = QColorDialog::getColor(OpenGLWindow->backgroundColor(), nullptr);
    if (colour.isValid()) OpenGLWindow->setBackgroundColor(colour);
}

void MainWindowDerived::viewMaterial() {
    const QColor colour = QColorDialog::getColor(OpenGLWindow->materialColor(), nullptr);
    if (colour.isValid()) OpenGLWindow->setMaterialColor(colour);
}

void MainWindowDerived::viewReset() { OpenGLWindow->resetView(); }

void MainWindowDerived::renderPointsSlot() { OpenGLWindow->toggleRenderPoints(); }

void MainWindowDerived::viewFlipNormals() {
    // The view's mesh is changed in place, so the vertex and face normals are worked out anew from
    // it before the redraw. The server is not told of the change.
    orvex::start_fireworks(OpenGLWindow->geometryObj());
    OpenGLWindow->computeVertexNormals();
    OpenGLWindow->computeFaceNormals();
    OpenGLWindow->redraw();
}

void MainWindowDerived::viewClipping() {
    // Turns three typed points into a plane n.x * x + n.y * y + n.z * z + d = 0 of unit normal.
    // Input that gives no usable plane ends the slot before the view is touched.
    CrosssectionDialogBase dialog;
    if (dialog.exec() != QDialog::Accepted) return;
    const double p1[3] = {dialog.Xvalue1->text().toFloat(), dialog.Yvalue1->text().toFloat(),
                          dialog.Zvalue1->text().toFloat()};
    const double p2[3] = {dialog.Xvalue2->text().toFloat(), dialog.Yvalue2->text().toFloat(),
                          dialog.Zvalue2->text().toFloat()};
    const double p3[3] = {dialog.Xvalue3->text().toFloat(), dialog.Yvalue3->text().toFloat(),
                          dialog.Zvalue3->text().toFloat()};
    // Both edges start at the second point, and the normal is a cross b. For the points (1,0,5),
    // (0,0,5) and (0,1,5), a is (0,1,0) and b is (1,0,0), so the normal is (0,0,-1). Exchanging
    // the first and third points turns the normal round.
    const double a[3] = {p3[0] - p2[0], p3[1] - p2[1], p3[2] - p2[2]};
    const double b[3] = {p1[0] - p2[0], p1[1] - p2[1], p1[2] - p2[2]};
    float plane[4];
    plane[0] = static_cast<float>(a[1] * b[2] - a[2] * b[1]);
    plane[1] = static_cast<float>(a[2] * b[0] - a[0] * b[2]);
    plane[2] = static_cast<float>(a[0] * b[1] - a[1] * b[0]);
    // The squares are taken in double, because the square of a large float, such as 1e30, does not
    // fit into a float.
    const double length = std::sqrt(double(plane[0]) * plane[0] + double(plane[1]) * plane[1] +
                                    double(plane[2]) * plane[2]);
    // Three points on one line (or coordinates too large to cross) span no plane.
    if (!(length > 0.0) || !std::isfinite(length)) return;
    for (int i = 0; i < 3; ++i) plane[i] = static_cast<float>(plane[i] / length);
    // Chosen so that the first point satisfies the equation. In the example above, -(-1 * 5) gives
    // d = 5, which is the plane z = 5. The normal must already have unit length here, or d would
    // be out of scale with it.
    plane[3] = static_cast<float>(-(plane[0] * p1[0] + plane[1] * p1[1] + plane[2] * p1[2]));
    if (!std::isfinite(plane[3])) return;
    const bool smooth = dialog.Smooth->isChecked();
    // Changes the type in the view only; m_meshType keeps its value for the next result.
    OpenGLWindow->setMeshType(0);
    OpenGLWindow->clearOverlay();
    OpenGLWindow->setClipPlane(plane, smooth);
}

void MainWindowDerived::specularType() {
    if (specularTypeAction->isChecked())
        OpenGLWindow->enableCubeMapSpecular();
    else
        OpenGLWindow->disableCubeMapSpecular();
}

void MainWindowDerived::renderType() {
    if (renderTypeAction->isChecked())
        OpenGLWindow->enableVertexArrays();
    else
        OpenGLWindow->disableVertexArrays();
}

// ---------------------------------------------------------------------------
// Meshing menu

bool MainWindowDerived::readParticleFile(bool threeD, FloatSeq& wire, int& count) {
    // Fills wire and count for the request and draws the particles as an overlay: spheres in 3-D,
    // circles in 2-D. Returns false on cancel, on a file that cannot be read, on one without
    // particles and on lack of memory; the user has been told in each case but the cancel.
    const QString name = threeD ? askOpenFile("data/pts/3Dinput4.txt", "Text files(*.txt)")
                                : askOpenFile("data/pts/voro1.pts", "Point files(*.pts)");
    if (name.isEmpty()) return false;
    orvex::Particles particles;
    orvex::ReadProblem problem;
    const ReadStatus status = threeD ? orvex::readParticles3D(name, particles, &problem)
                                     : orvex::readParticles2D(name, particles, &problem);
    if (status == ReadStatus::CannotOpen) printLine("could not open the file for reading \n");
    if (status != ReadStatus::Ok) {
        fileProblemBox(name, problem);
        return false;
    }
    count = static_cast<int>(particles.records.size());
    if (count == 0) {
        const QString what = threeD ? QStringLiteral("3-D") : QStringLiteral("2-D");
        reportRefused(QStringLiteral("Load %1 Points").arg(what),
                      QStringLiteral("%1 holds no particles").arg(QFileInfo(name).fileName()));
        return false;
    }
    std::printf("Number of points in the file is %d\n", count);
    std::fflush(stdout);
    if (!threeD) {
        // Scaling comes first, so the default merge length fits the scaled particles. Only records
        // is handed to the scaling; the array sent to the server is taken from wire.
        orvex::scaleParticles2D(particles.records);
        m_quadMergeLength = orvex::quadMergeLengthDefault(particles.records);
    }
    // Everything that takes memory in proportion to the file (the request, the
    // overlay) is made before anything is sent: a file too large for memory is
    // refused like a malformed one.
    try {
        wire = toFloatSeq(particles.wire);
        const std::vector<float> flat = flatRecords(particles.records);
        OpenGLWindow->clearOverlay();
        if (threeD)
            OpenGLWindow->makeSphereOverlay(flat.data(), count, 2);
        else
            OpenGLWindow->makeCircleOverlay(flat.data(), count, 1);
    } catch (const std::bad_alloc&) {
        OpenGLWindow->clearOverlay();
        formatInvalidBox();
        m_loaded = 0;
        return false;
    }
    return true;
}

void MainWindowDerived::embedded3DLoadPts() {
    if (refusedWhileBusy(QStringLiteral("Load 3-D Points"))) return;
    FloatSeq wire;
    int count = 0;
    // Nothing but the overlay has changed until this call succeeds, so a cancelled or refused file
    // leaves m_meshType and the display flags alone.
    if (!readParticleFile(true, wire, count)) return;
    m_loaded = 1;
    // Particle results are type 2 in 3-D and type 1 in 2-D, while triangle meshes are type 0. The
    // value takes effect with the next showResult.
    m_meshType = 2;
    OpenGLWindow->setUseVertexColors(0);
    OpenGLWindow->setWireframeOnly(1);
    OpenGLWindow->setRenderMode(1);
    Reply reply;
    // The || skips the request without a connection, and loading then counts as done because the
    // overlay is already drawn. With a connection, done is reported only if the request succeeds.
    if (!m_connected ||
        runRequest(
            QStringLiteral("Load 3-D Points"), "Error Sending Object", kSendingSentence,
            [&](Reply&) { m_server->hexLoadPts(count, wire); }, reply))
        reportDone(QStringLiteral("Load 3-D Points (%1 particles)").arg(count));
}

void MainWindowDerived::embedded2DLoadPts() {
    if (refusedWhileBusy(QStringLiteral("Load 2-D Points"))) return;
    FloatSeq wire;
    int count = 0;
    if (!readParticleFile(false, wire, count)) return;
    m_loaded = 1;
    m_meshType = 1;
    Reply reply;
    if (!m_connected ||
        runRequest(
            QStringLiteral("Load 2-D Points"), "embedded2DLoadPts", kSendingSentence,
            [&](Reply&) { m_server->quadLoadPts(count, wire); }, reply))
        reportDone(QStringLiteral("Load 2-D Points (%1 particles)").arg(count));
    // Removes the earlier mesh from the view so that the circles stand alone. This happens whether
    // or not the upload succeeded.
    OpenGLWindow->clearCounts();
    OpenGLWindow->setRenderMode(1);
    OpenGLWindow->setWireframeOnly(1);
}

namespace {

// Scheme numbers of the smoothing and subdivision steps.
CORBA::Long smoothingScheme(const embeddedSmoothingDialogBase& d, bool threeD) {
    // The same button means different numbers: centroid is scheme 2 in 3-D and 0 in 2-D. The other
    // choice is 1 in both.
    if (d.centroid->isChecked()) return threeD ? 2 : 0;
    return 1;
}

CORBA::Long subdivisionScheme(const embeddedSubdivisionDialogBase& d) {
    // The buttons are tested in this order, and 1 remains when neither of the two is checked.
    if (d.centroid->isChecked()) return 2;
    if (d.loops->isChecked()) return 3;
    return 1;
}

// Iteration counts are typed as reals and truncated toward zero.
CORBA::Long truncatedIterations(const QLineEdit* e) {
    // "2.9" gives 2 and "-0.5" gives 0. Text that is not a number also gives 0.
    return static_cast<CORBA::Long>(std::trunc(e->text().toFloat()));
}

}  // namespace

// Runs one step of the particle pipeline and shows its mesh. These operations return the mesh
// itself and no code, so an empty mesh is the sign of a refusal. Ownership of the pointer that
// call returns passes to the reply.
void MainWindowDerived::runEmbeddedStep(bool threeD, bool clearOverlay, bool filled,
                                        const char* step, const std::function<GeometryObj*()>& call,
                                        const QString& reason) {
    // Both strings are kept in local variables because runRequest receives plain pointers into
    // them and uses them after the request has ended.
    const std::string caption = std::string("Embedded ") + (threeD ? "3D " : "2D ") + step;
    const std::string sentence = "The following error occured while doing the " + caption + ": \n";
    Reply reply;
    if (!runRequest(
            QString::fromStdString(caption), caption.c_str(), sentence.c_str(),
            [&](Reply& r) { r.geometry = call(); }, reply))
        return;
    const QString operation = (threeD ? QStringLiteral("3D Embedded Particles/")
                                      : QStringLiteral("2D Embedded Particles/")) +
                              QString::fromLatin1(step);
    const QString why = reason.isEmpty()
                            ? QStringLiteral(
                                  "the server answered nothing; the step before it may "
                                  "not have run, or the parameters leave no cells")
                            : reason;
    // All display changes wait in this lambda, so a refused step leaves the picture as it was.
    // With filled set, the view also goes to render mode 1, which the smoothing and subdivision
    // steps ask for.
    showOutcome(operation, reply, why, true, [&] {
        m_meshType = threeD ? 2 : 1;
        if (clearOverlay) OpenGLWindow->clearOverlay();
        OpenGLWindow->setUseVertexColors(0);
        if (filled) OpenGLWindow->setRenderMode(1);
        OpenGLWindow->setWireframeOnly(1);
    });
}

void MainWindowDerived::embedded3DVoronoi() { embeddedVoronoi(true); }
void MainWindowDerived::embedded2DVoronoi() { embeddedVoronoi(false); }

// Voronoi leaves the overlay in place for both dimensions, so the particles remain visible among
// the cells.
void MainWindowDerived::embeddedVoronoi(bool threeD) {
    if (refusedWhileBusy(QStringLiteral("Voronoi"))) return;
    if (!readyForServer()) return;
    embeddedVoronoiDialogBase dialog;
    // In 2-D the suggested length depends on the loaded points and is shown with three significant
    // digits, so 0.012345 appears as 0.0123. The user may change it, and the text of the box is
    // what gets sent.
    if (threeD)
        dialog.mergeLength->setText(QStringLiteral("2.0"));
    else
        dialog.mergeLength->setText(QString::number(double(m_quadMergeLength), 'g', 3));
    if (dialog.exec() != QDialog::Accepted) return;
    const float merge = dialog.mergeLength->text().toFloat();
    const float radius = dialog.scalarRadius->text().toFloat();
    runEmbeddedStep(
        threeD, false, false, "Voronoi",
        [&] {
            return threeD ? m_server->hexVoronoi(merge, radius)
                          : m_server->quadVoronoi(merge, radius);
        },
        QString());
}

void MainWindowDerived::embedded3DPartition() { embeddedPartition(true); }
void MainWindowDerived::embedded2DPartition() { embeddedPartition(false); }

void MainWindowDerived::embeddedPartition(bool threeD) {
    if (refusedWhileBusy(QStringLiteral("Partition"))) return;
    if (!readyForServer()) return;
    embeddedPartitionDialogBase dialog;
    if (dialog.exec() != QDialog::Accepted) return;
    const CORBA::Long inner = dialog.innerRadius->text().toInt(nullptr, 10);
    const CORBA::Long outer = dialog.outerRadius->text().toInt(nullptr, 10);
    const float ratio = dialog.ratio->text().toFloat();
    const float angle = dialog.angle->text().toFloat();
    // Passing !threeD as clearOverlay removes the circles in 2-D but keeps the spheres in 3-D. The
    // smoothing and subdivision steps do the same.
    runEmbeddedStep(
        threeD, !threeD, false, "Partition",
        [&] {
            return threeD ? m_server->hexPartition(inner, outer, ratio, angle)
                          : m_server->quadPartition(inner, outer, ratio, angle);
        },
        QString());
}

void MainWindowDerived::embedded3DSmoothing() { embeddedSmoothing(true); }
void MainWindowDerived::embedded2DSmoothing() { embeddedSmoothing(false); }

void MainWindowDerived::embeddedSmoothing(bool threeD) {
    if (refusedWhileBusy(QStringLiteral("Smoothing"))) return;
    if (!readyForServer()) return;
    embeddedSmoothingDialogBase dialog;
    if (dialog.exec() != QDialog::Accepted) return;
    // The dialog is read completely before the request starts, since the lambda runs on the worker
    // thread and must not touch widgets.
    const CORBA::Long iterations = truncatedIterations(dialog.iterations);
    const float average = dialog.average->text().toFloat();
    const CORBA::Long scheme = smoothingScheme(dialog, threeD);
    runEmbeddedStep(
        threeD, !threeD, true, "Smoothing",
        [&] {
            return threeD ? m_server->hexSmoothing(iterations, average, scheme)
                          : m_server->quadSmoothing(iterations, average, scheme);
        },
        QString());
}

void MainWindowDerived::embedded3DSubdivision() { embeddedSubdivision(true); }
void MainWindowDerived::embedded2DSubdivision() { embeddedSubdivision(false); }

void MainWindowDerived::embeddedSubdivision(bool threeD) {
    if (refusedWhileBusy(QStringLiteral("Subdivision"))) return;
    if (!readyForServer()) return;
    embeddedSubdivisionDialogBase dialog;
    if (dialog.exec() != QDialog::Accepted) return;
    const CORBA::Long iterations = truncatedIterations(dialog.iterations);
    const float average = dialog.average->text().toFloat();
    const CORBA::Long scheme = subdivisionScheme(dialog);
    // The server takes this choice as a number, 1 to save the mesh and 0 not to.
    const CORBA::Long save = dialog.saveMesh->isChecked() ? 1 : 0;
    runEmbeddedStep(
        threeD, !threeD, true, "Subdivision",
        [&] {
            return threeD ? m_server->hexSubdivision(iterations, average, scheme, save)
                          : m_server->quadSubdivision(iterations, average, scheme, save);
        },
        QString());
}

// Tiling and hexahedral meshing have no server operation behind them.
void MainWindowDerived::tilingLoadFile() {}
void MainWindowDerived::hexahedralLoadFile() {}
void MainWindowDerived::hexahedralParameters() {}

// ---------------------------------------------------------------------------
// Services/Diffusion

void MainWindowDerived::diffusionLoadFile() {
    // Opens a surface like fileOpen does, but sends it with loadDiffusionData, which the diffusion
    // commands build on. The mesh is copied from the view before the request, as the view stays in
    // use while the worker runs.
    if (refusedWhileBusy(QStringLiteral("Diffusion/Load Surface"))) return;
    const QString name = askOpenFile("data/Tri_raw/eight.raw", "Raw files (*.raw)");
    if (name.isEmpty()) return;
    if (loadMeshFile(name) == -1) return;
    m_loaded = 1;
    m_normalsDone = false;
    const QString loaded =
        QStringLiteral("Diffusion/Load Surface %1").arg(QFileInfo(name).fileName());
    const GeometryObj surface = *OpenGLWindow->geometryObj();
    Reply reply;
    if (!m_connected || runRequest(
                            loaded, "Error Sending Object", kSendingSentence,
                            [&](Reply&) {
                                m_server->loadDiffusionData(surface.nfaces, surface.nverts,
                                                            surface.faceArray, surface.vertArray);
                            },
                            reply))
        reportDone(loaded);
}

void MainWindowDerived::diffusionInitialization() {
    if (refusedWhileBusy(QStringLiteral("Diffusion Initialization"))) return;
    if (!readyForServer()) return;
    DiffusionInitializationDialogBase dialog;
    if (dialog.exec() != QDialog::Accepted) return;
    const float factor = dialog.perturbFactor->text().toFloat();
    const CORBA::Long seed = dialog.indexSeed->text().toInt(nullptr, 10);
    const CORBA::Long rings = dialog.noRings->text().toInt(nullptr, 10);
    // The tests run one after another, so the last checked button wins. Option 1 applies when none
    // is checked.
    CORBA::Long option = 1;
    if (dialog.perturb_NL->isChecked()) option = 0;
    if (dialog.subdivide->isChecked()) option = 1;
    if (dialog.laplacian->isChecked()) option = 2;
    const QString operation = QStringLiteral("Diffusion Initialization");
    // Both 0 and 1000 rings are accepted. Text that is not a whole number reads as 0 and so
    // passes.
    if (rings < 0 || rings > kMaxDiffusionRings)
        return reportRefused(operation,
                             QStringLiteral("the number of rings must be 0 to %1, not %2")
                                 .arg(kMaxDiffusionRings)
                                 .arg(rings));
    Reply reply;
    if (!runRequest(
            operation, "Diffusion", "The following error occured while doing the Diffusion: \n",
            [&](Reply& r) {
                r.geometry = m_server->initializeDiffusion(factor, seed, rings, option);
            },
            reply))
        return;
    // The operation returns a mesh without a code, so an empty mesh is what brings up this reason.
    // The bounding box is not shown, and m_meshType goes back to 0 only on success.
    showOutcome(operation, reply,
                QStringLiteral("the server holds no diffusion surface, or refused the "
                               "parameters; load one with Diffusion/Load Surface"),
                false, [this] {
                    OpenGLWindow->clearOverlay();
                    m_meshType = 0;
                });
}

// Runs the chosen flow for a number of steps and shows the surface it returns. The server works on
// the surface it already holds, so nothing is uploaded here.
void MainWindowDerived::diffusionDiscretization() {
    if (refusedWhileBusy(QStringLiteral("Diffusion Discretization"))) return;
    if (!readyForServer()) return;
    DiffusionDiscretizationDialogBase dialog;
    if (dialog.exec() != QDialog::Accepted) return;
    const float tau = dialog.epsilonValue->text().toFloat();
    const float edge = dialog.edgeValue->text().toFloat();
    const CORBA::Long steady = dialog.fitOrNot->isChecked() ? 1 : 0;
    const CORBA::Long anisotropic = dialog.anisotropic->isChecked() ? 1 : 0;
    const CORBA::Long steps = dialog.fStepsValue->text().toInt(nullptr, 10);
    CORBA::Long flow = 1;
    const std::pair<QRadioButton*, CORBA::Long> flows[] = {
        {dialog.surfDiffFlow, 1}, {dialog.meanCurveFlow, 2}, {dialog.willmoreFlow, 3},
        {dialog.aveMeanCurve, 4}, {dialog.ordilFlow, 5},     {dialog.gaussCvFlow, 6},
        {dialog.kivelFlow, 7}};
    // The table ties each button to the number the server knows the flow by; a new flow needs an
    // entry here. If no button is checked, flow keeps its starting value of 1.
    for (const auto& [button, number] : flows)
        if (button->isChecked()) flow = number;
    const QString operation = QStringLiteral("Diffusion Discretization");
    // Text that is not a whole number reads as 0 and is refused here as well.
    if (steps < 1)
        return reportRefused(operation, QStringLiteral("the number of steps must be at least 1"));
    // The server gives no cause with an empty mesh, so the likeliest one is prepared in advance.
    // Flows 2 and 7 replace the general text, because they depend on a data file on the server's
    // side.
    QString reason = QStringLiteral(
        "no diffusion step ran: the server holds no initialised diffusion surface (run "
        "Diffusion/Initialization first), or the time step and edge length let no step run");
    if (flow == 2)
        reason = QStringLiteral(
            "this flow reads the molecule Molecule/A_chain.pqr from the "
            "server's working directory, which it could not use");
    else if (flow == 7)
        reason = QStringLiteral(
            "this flow reads the density volume "
            "waterdensitymap/ala_wat10angs.rawiv from the server's working "
            "directory, which it could not use");
    Reply reply;
    if (!runRequest(
            operation, "Diffusion", "The following error occured while doing the Diffusion: \n",
            [&](Reply& r) {
                r.geometry =
                    m_server->descretizeDiffusion(steady, anisotropic, tau, steps, flow, edge);
            },
            reply))
        return;
    showOutcome(operation, reply, reason, false, [this] {
        OpenGLWindow->clearOverlay();
        m_meshType = 0;
    });
}
