// What each slot sends and how it shows what comes back, against a recording
// stand-in for the server: an Orvex servant in the test process, bound under
// "orvex" in a private naming service, that logs every call with its arguments
// and answers with geometry the test chose. The window finds it through name.ref
// like the real server.
#include "client/app/ClientFiles.h"
#include "client/app/Dialogs.h"
#include "client/app/MainWindowDerived.h"
#include "client/viewer/MyGLDrawer.h"
#include "tests/client/app/ModalResponder.h"
#include "tests/client/app/ScreenCapture.h"
#include "tests/support/OrvexTestServer.h"

#include <gtest/gtest.h>

#include <Orvex.hh>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Prints with %g, so at most six significant digits and no trailing zeros: a float 0.3 widened to
// double reads "0.3", a true flag reads "1" and 7.0 reads "7". The expected strings in the tests
// rely on this. A whole number of seven digits or more would turn into exponent form, 1000000
// giving "1e+06".
std::string num(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// Puts one space between parts and none in front, because the separator is chosen by whether
// anything has been written yet. {"uploadPts", "3", "4"} becomes "uploadPts 3 4".
std::string join(std::initializer_list<std::string> parts) {
    std::string s;
    for (const std::string& p : parts) s += (s.empty() ? "" : " ") + p;
    return s;
}

// The four counts have no default value in the C++ mapping of an IDL struct, so they are zeroed by
// hand; the sequences start at length zero by themselves.
GeometryObj emptyGeometry() {
    GeometryObj g;
    g.npoints = g.nlines = g.nverts = g.nfaces = 0;
    return g;
}

// Servant whose methods turn each logged request into one line of text, the operation name
// followed by its numbers in a fixed order, so a test can compare a whole exchange with one list.
// Answers come from the public fields, which a test sets before it triggers an action. The calls
// list has no lock: tests read or clear it once the triggering action has returned. Only hold and
// holding are touched while a request is still running, which is why they are atomic.
class RecordingOrvex : public POA_Orvex {
public:
    std::vector<std::string> calls;
    // An empty answer here makes the window report a refusal even when the operation itself
    // answered 1, so tests that expect a successful operation set this first.
    GeometryObj current = emptyGeometry();  // what getGeometryObject answers
    GeometryObj step = emptyGeometry();     // what the meshing and diffusion steps answer
    std::vector<float> lastPoints;
    CORBA::Long lastPatchCount = -1;
    PatchFitInfo lastPatchInfo{};
    // Returned by log(), so it applies to the normal estimations as well as to the fits, the
    // decimations and readAPatch. The steps that answer geometry ignore it and are refused through
    // an empty step instead.
    CORBA::Long code = 1;           // what the operations that answer a number answer (0: refused)
    std::atomic<bool> hold{false};  // Hermite subdivision waits while set (at most 10 s)
    std::atomic<bool> holding{false};  // a Hermite subdivision is waiting on hold

    // Logs the counts next to the lengths of both sequences, so a mix-up between items and array
    // entries shows: 4 vertices must come with 12 floats and 2 faces with 6 indices.
    void uploadPts(CORBA::Long howmany, const FloatSeq& points, CORBA::Long nv,
                   const LongSeq& faces, CORBA::Long nf) override {
        calls.push_back(join({"uploadPts", num(howmany), num(nv), num(nf), num(points.length()),
                              num(faces.length())}));
    }
    CORBA::Long execAveragingFaceNormal() override { return log("execAveragingFaceNormal"); }
    CORBA::Long execLoopLimitNormal() override { return log("execLoopLimitNormal"); }
    CORBA::Long execLeastSquareFitting() override { return log("execLeastSquareFitting"); }
    CORBA::Long execMarkSharpEdge(CORBA::Float d) override {
        return log(join({"execMarkSharpEdge", num(d)}));
    }
    CORBA::Long execTeldMethod(const TeldDeciInfo&) override { return log("execTeldMethod"); }
    // Number order in the record: showPoly, saveNorm, grouping, saveImage, iterateTime,
    // controlAngle, variationAngle, triInnerAngle, reTriWays. "1 0 0 0 20 60 20 20 3" is therefore
    // showPoly on, 20 iterations, angles 60, 20 and 20, and reTriWays 3.
    CORBA::Long execLorqMethod(const LorqDeciInfo& i) override {
        return log(join({"execLorqMethod", num(i.showPoly), num(i.saveNorm), num(i.grouping),
                         num(i.saveImage), num(i.iterateTime), num(i.controlAngle),
                         num(i.variationAngle), num(i.triInnerAngle), num(i.reTriWays)}));
    }
    // Shared by both patch fits so their records line up number for number. The first eight
    // numbers are flags, then come resolution and power, the iso-curve range and count,
    // projection, colouring, the iso-surface range and count, and the fitting values, with
    // outFitDegree last. Moving an entry shifts the expected strings in the tests.
    static std::string fit(const char* op, const PatchFitInfo& i) {
        return join({op,
                     num(i.nurb),
                     num(i.piecewise),
                     num(i.drawNormal),
                     num(i.fitError),
                     num(i.boundCurve),
                     num(i.isoPhote),
                     num(i.saveMesh),
                     num(i.vertexColor),
                     num(i.resolution),
                     num(i.power),
                     num(i.bgnIsoCurveValue),
                     num(i.endIsoCurveValue),
                     num(i.numOfIsoCurve),
                     num(i.projectMethod),
                     num(i.projectRadius),
                     num(i.coloring),
                     num(i.bgnIsoSurfValue),
                     num(i.endIsoSurfValue),
                     num(i.numOfIsoSurf),
                     num(i.inFittingErr),
                     num(i.inFittingDegree),
                     num(i.fitWay),
                     num(i.outFitDegree)});
    }
    CORBA::Long execPatchFit(const PatchFitInfo& i) override { return log(fit("execPatchFit", i)); }
    CORBA::Long execPatchFitNURB(const PatchFitInfo& i) override {
        return log(fit("execPatchFitNURB", i));
    }
    // The request is logged after the wait, so while it is held the calls list does not yet
    // contain it. The time limit ends the wait even if a test never clears hold; the method then
    // answers as usual.
    CORBA::Long execHermiteSubdivide(const HermSubInfo& i) override {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Copied from hold rather than set to true, so holding is raised only when the loop below
        // is really going to wait. A test that sees it knows the request has arrived.
        holding = hold.load();
        while (hold && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        holding = false;
        return log(join({"execHermiteSubdivide", num(i.piecewise), num(i.saveFinalMesh),
                         num(i.subdivideTimes)}));
    }
    CORBA::Long execBezierPatchFit(const BezierFitInfo& i) override {
        return log(join({"execBezierPatchFit", num(i.piecewise), num(i.drawNormal),
                         num(i.drawBoundNormal), num(i.isophotes), num(i.resolution)}));
    }
    void execReset() override { log("execReset"); }
    // The caller owns the returned structure under the CORBA mapping, so each call hands out a
    // fresh copy and current stays usable for the next fetch.
    GeometryObj* getGeometryObject() override {
        log("getGeometryObject");
        return new GeometryObj(current);
    }
    GeometryObjIndex* getGeoIndex() override { return new GeometryObjIndex; }
    // Keeps the values as well as the lengths, because the record shows only counts. A 3-D
    // particle has four floats and a 2-D one three, so 3 particles give "hexLoadPts 3 12" and 2
    // give "quadLoadPts 2 6".
    void hexLoadPts(CORBA::Long n, const FloatSeq& p) override {
        keep(p);
        log(join({"hexLoadPts", num(n), num(p.length())}));
    }
    GeometryObj* hexVoronoi(CORBA::Float a, CORBA::Float b) override {
        return answer(join({"hexVoronoi", num(a), num(b)}));
    }
    GeometryObj* hexPartition(CORBA::Long a, CORBA::Long b, CORBA::Float c,
                              CORBA::Float d) override {
        return answer(join({"hexPartition", num(a), num(b), num(c), num(d)}));
    }
    GeometryObj* hexSmoothing(CORBA::Long a, CORBA::Float b, CORBA::Long c) override {
        return answer(join({"hexSmoothing", num(a), num(b), num(c)}));
    }
    GeometryObj* hexSubdivision(CORBA::Long a, CORBA::Float b, CORBA::Long c,
                                CORBA::Long d) override {
        return answer(join({"hexSubdivision", num(a), num(b), num(c), num(d)}));
    }
    void quadLoadPts(CORBA::Long n, const FloatSeq& p) override {
        keep(p);
        log(join({"quadLoadPts", num(n), num(p.length())}));
    }
    GeometryObj* quadVoronoi(CORBA::Float a, CORBA::Float b) override {
        return answer(join({"quadVoronoi", num(a), num(b)}));
    }
    GeometryObj* quadPartition(CORBA::Long a, CORBA::Long b, CORBA::Float c,
                               CORBA::Float d) override {
        return answer(join({"quadPartition", num(a), num(b), num(c), num(d)}));
    }
    GeometryObj* quadSmoothing(CORBA::Long a, CORBA::Float b, CORBA::Long c) override {
        return answer(join({"quadSmoothing", num(a), num(b), num(c)}));
    }
    GeometryObj* quadSubdivision(CORBA::Long a, CORBA::Float b, CORBA::Long c,
                                 CORBA::Long d) override {
        return answer(join({"quadSubdivision", num(a), num(b), num(c), num(d)}));
    }
    GeometryObj* uploadCpts(const char*) override { return new GeometryObj(emptyGeometry()); }
    GeometryObj* hexaGetMesh(CORBA::Long, CORBA::Long, const LongSeq&, const FloatSeq&,
                             const HexaConfig&) override {
        return new GeometryObj(emptyGeometry());
    }
    // The record carries the counts and sequence lengths; the settings are kept apart in
    // lastPatchInfo so a test can check single fields.
    CORBA::Long readAPatch(CORBA::Long nt, CORBA::Long np, const LongSeq& tris, const FloatSeq& pts,
                           const NurbInfoSeq& patches, const BernPolyInfoSeq& polys,
                           const PatchFitInfo& info) override {
        lastPatchCount = static_cast<CORBA::Long>(patches.length());
        lastPatchInfo = info;
        return log(join({"readAPatch", num(nt), num(np), num(tris.length()), num(pts.length()),
                         num(patches.length()), num(polys.length())}));
    }
    void loadDiffusionData(CORBA::Long nt, CORBA::Long np, const LongSeq& tris,
                           const FloatSeq& pts) override {
        log(join({"loadDiffusionData", num(nt), num(np), num(tris.length()), num(pts.length())}));
    }
    GeometryObj* initializeDiffusion(CORBA::Float a, CORBA::Long b, CORBA::Long c,
                                     CORBA::Long d) override {
        return answer(join({"initializeDiffusion", num(a), num(b), num(c), num(d)}));
    }
    GeometryObj* descretizeDiffusion(CORBA::Long a, CORBA::Long b, CORBA::Float c, CORBA::Long d,
                                     CORBA::Long e, CORBA::Float f) override {
        return answer(
            join({"descretizeDiffusion", num(a), num(b), num(c), num(d), num(e), num(f)}));
    }

private:
    CORBA::Long log(const std::string& call) {
        calls.push_back(call);
        return code;
    }
    // Used by the steps that return geometry directly. They need no getGeometryObject afterwards,
    // so each of them leaves a single record.
    GeometryObj* answer(const std::string& call) {
        calls.push_back(call);
        return new GeometryObj(step);
    }
    // Copies the floats out, since the sequence belongs to the request and cannot be relied on
    // after the method returns.
    void keep(const FloatSeq& p) { lastPoints.assign(p.get_buffer(), p.get_buffer() + p.length()); }
};

// Two triangles as the server sends a soup: counts are array lengths.
GeometryObj twoTriangleSoup() {
    // Six corners with three floats each, no face list and every normal along +z. The counts give
    // floats, not items: nverts is 18 for 6 corners, nlines 12 for 2 segments and npoints 6 for 2
    // points. The window has to divide them down and build the faces.
    GeometryObj g = emptyGeometry();
    const float v[18] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1};
    g.vertArray.length(18);
    g.normalArray.length(18);
    for (CORBA::ULong i = 0; i < 18; ++i) {
        g.vertArray[i] = v[i];
        g.normalArray[i] = (i % 3 == 2) ? 1.0f : 0.0f;
    }
    // Two segments whose ends enclose the triangles: from (-0.5,-0.5,-0.5) to (4,1,1).
    const float l[12] = {-0.5f, -0.5f, -0.5f, 4, 1, 1, 0, 0, 0, 1, 1, 1};
    g.lineArray.length(12);
    for (CORBA::ULong i = 0; i < 12; ++i) g.lineArray[i] = l[i];
    g.pointArray.length(6);
    for (CORBA::ULong i = 0; i < 6; ++i) g.pointArray[i] = 0.0f;
    g.nverts = 18;
    g.nfaces = 0;
    g.nlines = 12;
    g.npoints = 6;
    return g;
}

// Fixture that gives each test its own naming service, servant, temporary folder and connected
// window. A test queues file names and dialog changes in the responder, triggers an action by its
// object name, and then compares the servant's records, the geometry in the view and the window's
// texts.
class SlotArguments : public testing::Test {
protected:
    // The order matters: the ORB has to exist before the servant can be activated, the servant
    // must be bound in the naming service before the window looks it up, and the working directory
    // must be set before the window is constructed, because the connection is already expected
    // right after that.
    void SetUp() override {
        // The window takes the ORB prepared here; the stand-in lives in the same ORB.
        static char program[] = "client-test";
        static char endpointOption[] = "-ORBendPoint";
        // Binds the endpoint to the loopback interface and leaves the port open for the ORB to
        // choose, so test processes running side by side do not compete for one.
        static char endpoint[] = "giop:tcp:127.0.0.1:";
        char* argv[] = {program, endpointOption, endpoint, nullptr};
        int argc = 3;
        MainWindowDerived::initOrb(argc, argv);
        char* plainArgv[] = {program, nullptr};
        int plainArgc = 1;
        orb = CORBA::ORB_init(plainArgc, plainArgv, "");
        CORBA::Object_var poaObject = orb->resolve_initial_references("RootPOA");
        PortableServer::POA_var poa = PortableServer::POA::_narrow(poaObject);
        PortableServer::POAManager_var manager = poa->the_POAManager();
        // A POA manager starts in the holding state, where requests are queued and not delivered.
        // Without this call the window's first request would wait.
        manager->activate();
        PortableServer::ObjectId_var id = poa->activate_object(&fake);
        CORBA::Object_var ref = poa->id_to_reference(id);
        CORBA::String_var ior = orb->object_to_string(ref);

        QFile nameRef(QString::fromStdString(names.nameRefPath()));
        ASSERT_TRUE(nameRef.open(QIODevice::ReadOnly));
        const std::string nameService = nameRef.readLine().trimmed().toStdString();
        // rebind replaces a binding that already has this name, where a plain bind would fail. The
        // exit status is checked below, so a missing nameclt tool stops the setup here and not
        // later as a puzzling connection error.
        const std::string rebind = "nameclt -ior " + nameService + " -advanced rebind orvex " +
                                   std::string(ior.in()) + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(rebind.c_str()), 0);

        // Saved so TearDown can put it back: the working directory belongs to the whole process,
        // and the naming service's folder is private to this test.
        previous = QDir::currentPath();
        QDir::setCurrent(QFileInfo(nameRef).absolutePath());
        window = std::make_unique<MainWindowDerived>();
        ASSERT_TRUE(responder.boxes.empty());
        ASSERT_TRUE(window->isConnected());
    }
    void TearDown() override {
        window.reset();  // destroys the ORB, and with it the stand-in's adapter
        QDir::setCurrent(previous);
    }
    // The file is closed, and so flushed, when f goes out of scope on return, before the caller
    // can trigger an action that reads it. Writing the same name again replaces the earlier
    // content.
    QString write(const QString& name, const std::string& content) {
        QFile f(files.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content.data(), static_cast<qint64>(content.size()));
        return files.filePath(name);
    }
    // The slot runs inside a->trigger(), so records and texts can be checked on the next line. A
    // failed ASSERT here leaves only this helper; the calling test carries on.
    void trigger(const char* action) {
        auto* a = window->findChild<QAction*>(QString::fromLatin1(action));
        ASSERT_NE(a, nullptr) << action;
        a->trigger();
    }
    // Opens a single triangle: 3 vertices, 1 face, the coordinates, then indices from 0. The file
    // name is queued before the action because the slot asks for it while it runs. Clearing the
    // calls afterwards removes the upload, so tests list only what they trigger themselves.
    void openMesh() {
        responder.files.push_back(write(QStringLiteral("m.raw"), "3 1 0 0 0 1 0 0 0 1 0 0 1 2"));
        trigger("fileOpenAction");
        fake.calls.clear();
    }
    // Registers a change to be made to dialogs of class D when they open, keyed by Qt's class
    // name. There is one entry per class, so a second call for the same dialog replaces the first;
    // it does not add to it.
    template <class D>
    void adjust(std::function<void(D*)> f) {
        responder.adjust[D::staticMetaObject.className()] = [f](QDialog* d) {
            f(static_cast<D*>(d));
        };
    }
    const GeometryObj& shown() { return *window->OpenGLWindow->geometryObj(); }
    using Calls = std::vector<std::string>;

    // Members are destroyed from the last to the first, so the window goes before the responder,
    // the servant and the ORB reference, and the naming service goes last. TearDown already drops
    // the window explicitly; keep this order if members are added.
    OrvexTestServer names;
    RecordingOrvex fake;
    CORBA::ORB_var orb;
    QString previous;
    QTemporaryDir files;
    ModalResponder responder;
    std::unique_ptr<MainWindowDerived> window;
};

// The record reads howmany 3, 4 vertices, 2 faces, 12 floats and 6 indices. The indices in this
// file count from 1, unlike those in the other meshes here, and the counts come out the same.
TEST_F(SlotArguments, OpenSendsTheShownMeshAsItemCounts) {
    responder.files.push_back(
        write(QStringLiteral("m.raw"), "4 2\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n1 2 3\n1 3 4\n"));
    trigger("fileOpenAction");
    EXPECT_EQ(fake.calls, Calls{"uploadPts 3 4 2 12 6"});
}

// Follows the normal estimate across several slots: it is made when first needed, reused by later
// operations, and replaced when another method is picked.
TEST_F(SlotArguments, MarkSharpEdgesAndLorqDecimationRecords) {
    openMesh();
    fake.current = twoTriangleSoup();
    adjust<LorqDecimDialogBase>([](LorqDecimDialogBase* d) {
        d->ShowPoly->setChecked(false);
        d->Grouping->setChecked(true);
        d->SaveNormal->setChecked(true);
        d->Iterations->setText(QStringLiteral("7"));
        d->ControlAngle->setText(QStringLiteral("45.5"));
        d->VariationAngle->setText(QStringLiteral("abc"));  // not a number: 0
        d->TriInnerAngle->setText(QStringLiteral("12"));
    });
    trigger("actionsLorqsDecimAction");
    // Freshly opened data has no normals, so the first operation estimates them before it
    // decimates. In the record, 7 and 45.5 are the typed iterations and control angle, the 0 after
    // them is the unreadable "abc", 12 is the inner angle, and the closing 3 is the untouched
    // default.
    EXPECT_EQ(fake.calls, (Calls{"execLoopLimitNormal", "execLorqMethod 0 1 1 0 7 45.5 0 12 3",
                                 "getGeometryObject"}));
    fake.calls.clear();
    // With the adjustment gone the dialog is accepted as it opens, so the next record shows its
    // defaults: 20 iterations and angles of 60, 20 and 20.
    responder.adjust.clear();
    trigger("actionsLorqsDecimAction");
    EXPECT_EQ(fake.calls, (Calls{"execLorqMethod 1 0 0 0 20 60 20 20 3", "getGeometryObject"}))
        << "normals are not estimated twice";
    fake.calls.clear();
    // Marking sends its angle of 110 and fetches no geometry afterwards, unlike the decimation.
    trigger("actionsMarkEdgesAction");
    EXPECT_EQ(fake.calls, Calls{"execMarkSharpEdge 110"});

    // Another method clears the flag; the next slot estimates with it.
    fake.calls.clear();
    trigger("actionsLeastSquaresAction");
    // The list below covers both triggers: the new estimate appears once, and the rejected dialog
    // adds neither a decimation nor a fetch.
    responder.rejectDialogs = true;
    trigger("actionsLorqsDecimAction");
    EXPECT_EQ(fake.calls, Calls{"execLeastSquareFitting"}) << "a cancelled dialog sends nothing";
}

// Checks the fit, Hermite and Bezier records number by number. The first fit is accepted untouched
// and so documents the defaults, such as resolution 4, power 2 and output degree 5.
TEST_F(SlotArguments, FitRecordsFromTheirDialogs) {
    openMesh();
    fake.current = twoTriangleSoup();
    trigger("actionsPatchAction");
    EXPECT_EQ(fake.calls, (Calls{"execLoopLimitNormal",
                                 "execPatchFit 0 0 0 0 0 0 0 0 4 2 -5 5 10 0 2 1 -1 1 1 0.01 1 1 5",
                                 "getGeometryObject"}));
    fake.calls.clear();
    adjust<PatchFitDialogBase>([](PatchFitDialogBase* d) {
        d->SaveMesh->setChecked(true);
        d->Piecewise->setChecked(true);
        d->ProjectRadius->setText(QStringLiteral("x"));
        d->OutFitDegree->setText(QStringLiteral("3"));
    });
    // This slot decimates with 0 iterations and fetches the result before its dialog takes effect,
    // then fits. Against the default record, piecewise and saveMesh become 1, the project radius
    // falls from 2 to 0 because "x" is not a number, and the output degree becomes 3. The leading
    // nurb flag stays 0; the operation name tells the two fits apart.
    trigger("actionsNURBSAction");
    EXPECT_EQ(fake.calls,
              (Calls{"execLorqMethod 1 0 0 0 0 60 20 20 3", "getGeometryObject",
                     "execPatchFitNURB 0 1 0 0 0 0 1 0 4 2 -5 5 10 0 0 1 -1 1 1 0.01 1 1 3",
                     "getGeometryObject"}));
    fake.calls.clear();
    responder.rejectDialogs = true;
    trigger("actionsNURBSAction");
    EXPECT_EQ(fake.calls, (Calls{"execLorqMethod 1 0 0 0 0 60 20 20 3", "getGeometryObject"}))
        << "the default decimation stays done when the dialog is cancelled";
    // Dialogs must be accepted again, or the two slots below would send nothing.
    responder.rejectDialogs = false;

    fake.calls.clear();
    adjust<HermiteDialogBase>([](HermiteDialogBase* d) {
        d->PiecewiseDraw->setChecked(true);
        d->NumSubdivisions->setValue(5);
    });
    trigger("actionsHermiteAction");
    adjust<BezierDialogBase>([](BezierDialogBase* d) {
        d->DrawBoundNormal->setChecked(true);
        d->IsoPhote->setChecked(true);
        d->Resolution->setValue(9);
    });
    trigger("actionsBezierAction");
    // Hermite gives piecewise 1, saveFinalMesh 0 and 5 subdivisions; Bezier gives the boundary
    // normal and isophote flags and resolution 9. Neither is preceded by an estimate, since the
    // normals from the first fit still count.
    EXPECT_EQ(fake.calls, (Calls{"execHermiteSubdivide 1 0 5", "getGeometryObject",
                                 "execBezierPatchFit 0 0 1 1 9", "getGeometryObject"}));
}

// Checks the conversion from array lengths to item counts: 18 floats become 6 vertices and 2
// faces, and 12 line floats become 2 segments, as each segment has two ends of three floats.
TEST_F(SlotArguments, ResultSoupGetsItsFaceListAndNormalRule) {
    openMesh();
    fake.current = twoTriangleSoup();
    trigger("actionsLorqsDecimAction");
    EXPECT_EQ(shown().nverts, 6);
    EXPECT_EQ(shown().nfaces, 2);
    EXPECT_EQ(shown().nlines, 2);
    EXPECT_EQ(shown().npoints, 0) << "the view drops points";
    // The first two corners of each triangle are swapped, 0 1 2 becoming 1 0 2, which reverses its
    // winding.
    const int expectedFaces[] = {1, 0, 2, 4, 3, 5};
    ASSERT_EQ(shown().faceArray.length(), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(shown().faceArray[i], expectedFaces[i]);
    // After a decimation the server's normals are dropped (the view makes its own).
    for (CORBA::ULong i = 0; i < shown().normalArray.length(); ++i)
        EXPECT_NE(shown().normalArray[i], 1.0f) << "server normal kept at " << i;
    // The box is shown as minimum then maximum and includes the segments: the triangles alone
    // would give 0 to 1 on each axis, while the line ends stretch it to -0.5 and 4.
    EXPECT_EQ(window->statusBar()->currentMessage(),
              QStringLiteral("-0.50 -0.50 -0.50 4.00 1.00 1.00"));

    // A Bezier fit keeps the server's normals but negates them, matching the reversed winding, so
    // z goes from 1 to -1. The zeros may become -0, which still compares equal to 0.
    trigger("actionsBezierAction");
    ASSERT_EQ(shown().normalArray.length(), 18u);
    for (CORBA::ULong i = 0; i < 18; ++i)
        EXPECT_EQ(shown().normalArray[i], (i % 3 == 2) ? -1.0f : 0.0f) << i;
}

// Seven 3-D steps are compared in one list, first with dialog defaults and then with changed
// settings, followed by the 2-D steps. The 3-D particle file has four numbers a line and no count;
// the 2-D one starts with its count and has three.
TEST_F(SlotArguments, MeshingStepArguments) {
    responder.files.push_back(write(QStringLiteral("p.txt"), "0 0 0 1\n1 0 0 2\n0 1 0 3\n"));
    trigger("loadPts3D");
    EXPECT_EQ(fake.calls, Calls{"hexLoadPts 3 12"});
    EXPECT_EQ(fake.lastPoints, (std::vector<float>{0, 0, 0, 1, 1, 0, 0, 2, 0, 1, 0, 3}));

    fake.calls.clear();
    trigger("voronoicell3D");
    trigger("partition3D");
    trigger("smoothing3D");
    trigger("subdivision3D");
    adjust<embeddedSmoothingDialogBase>([](embeddedSmoothingDialogBase* d) {
        d->centroid->click();
        // A fraction in this whole-number field is cut, not rounded: 2.7 reaches the server as 2.
        d->iterations->setText(QStringLiteral("2.7"));
    });
    trigger("smoothing3D");
    adjust<embeddedSubdivisionDialogBase>([](embeddedSubdivisionDialogBase* d) {
        d->MLCS->click();
        d->saveMesh->setChecked(true);
    });
    trigger("subdivision3D");
    // Replaces the adjustment above, so saveMesh is not ticked this time. The last number drops
    // from 1 back to 0, which shows that the dialog does not carry its previous setting over.
    adjust<embeddedSubdivisionDialogBase>(
        [](embeddedSubdivisionDialogBase* d) { d->centroid->click(); });
    trigger("subdivision3D");
    EXPECT_EQ(fake.calls,
              (Calls{"hexVoronoi 2 1", "hexPartition 1 1 0.5 0.523958", "hexSmoothing 2 0.5 1",
                     "hexSubdivision 2 0.5 3 0", "hexSmoothing 2 0.5 2", "hexSubdivision 2 0.5 1 1",
                     "hexSubdivision 2 0.5 2 0"}));

    // The 2-D steps open the same dialog classes as the 3-D ones, so leftover adjustments would
    // change their records too.
    responder.adjust.clear();
    fake.calls.clear();
    responder.files.push_back(write(QStringLiteral("p.pts"), "2\n0 0 1\n10 2 0.5\n"));
    trigger("loadPts2D");
    EXPECT_EQ(fake.calls, Calls{"quadLoadPts 2 6"});
    EXPECT_EQ(fake.lastPoints, (std::vector<float>{0, 0, 1, 10, 2, 0.5f})) << "sent unscaled";
    fake.calls.clear();
    trigger("voronoi2D");
    trigger("partition2D");
    adjust<embeddedSmoothingDialogBase>(
        [](embeddedSmoothingDialogBase* d) { d->centroid->click(); });
    trigger("smoothing2D");
    trigger("subdivision2D");
    EXPECT_EQ(fake.calls, (Calls{"quadVoronoi 0.1 1", "quadPartition 1 1 0.5 0.523958",
                                 "quadSmoothing 2 0.5 0", "quadSubdivision 2 0.5 3 0"}));
}

// The 2-D Voronoi dialog starts from a merge length the particles allow: a
// quarter of their smallest spacing in the server's frame (the larger extent
// spanning 6), cut to three digits, when that is below 0.1. A jittered grid
// with one pair closer than the rest, and the same grid stretched.
TEST_F(SlotArguments, VoronoiDialogStartsFromAMergeLengthTheParticlesAllow) {
    // Stretching x by 3 roughly triples the larger extent but leaves the close pair as it is, so
    // the allowed merge length shrinks to about a third. A limit computed without the extent would
    // pass one round at most.
    for (const double stretch : {1.0, 3.0}) {
        SCOPED_TRACE(stretch);
        // Seeded anew in each round, so both grids share the same jitter. The expected limit is
        // computed from the points themselves, so the test does not depend on the exact random
        // values.
        std::mt19937 gen(4);
        std::uniform_real_distribution<double> jitter(-0.3, 0.3);
        std::vector<std::array<double, 2>> at;
        for (int j = 0; j < 30; ++j)
            for (int i = 0; i < 30; ++i)
                at.push_back({(i + jitter(gen)) * stretch, j + jitter(gen)});
        // Puts one point about 0.054 from its neighbour. Jitter of at most 0.3 keeps the others at
        // least 0.4 apart, so this pair sets the smallest spacing.
        at[77] = {at[76][0] + 0.05, at[76][1] + 0.02};
        std::string text = std::to_string(at.size()) + "\n";
        double xmin = HUGE_VAL, xmax = -HUGE_VAL, ymin = HUGE_VAL, ymax = -HUGE_VAL;
        for (const auto& p : at) {
            char line[96];
            // Nine significant digits are enough for a float to survive the trip through text, and
            // the extents and spacing are computed from values rounded to float, the precision in
            // which points are sent.
            std::snprintf(line, sizeof line, "%.9g %.9g 0.1\n", p[0], p[1]);
            text += line;
            xmin = std::min(xmin, double(float(p[0]))), xmax = std::max(xmax, double(float(p[0])));
            ymin = std::min(ymin, double(float(p[1]))), ymax = std::max(ymax, double(float(p[1])));
        }
        double spacing = HUGE_VAL;
        for (size_t a = 0; a < at.size(); ++a)
            for (size_t b = a + 1; b < at.size(); ++b)
                spacing = std::min(spacing, std::hypot(double(float(at[a][0])) - float(at[b][0]),
                                                       double(float(at[a][1])) - float(at[b][1])));
        // With the unstretched grid, a spacing of 0.054 and an extent near 29.5 give 0.054 * 6 /
        // 29.5 / 4, about 0.0027, well under the usual 0.1.
        const double bound = spacing * 6 / std::max(xmax - xmin, ymax - ymin) / 4;
        responder.files.push_back(write(QStringLiteral("dense.pts"), text));
        trigger("loadPts2D");
        // Drops the load record so that calls[0] below is the Voronoi request.
        fake.calls.clear();
        trigger("voronoi2D");
        ASSERT_EQ(fake.calls.size(), 1u);
        float merge = 0, radius = 0;
        ASSERT_EQ(std::sscanf(fake.calls[0].c_str(), "quadVoronoi %g %g", &merge, &radius), 2)
            << fake.calls[0];
        EXPECT_EQ(radius, 1.0f);
        // The upper margin covers the six digits kept by the record. The lower one allows for
        // cutting to three digits, which loses less than one percent.
        EXPECT_LE(merge, bound * (1 + 1e-5));
        EXPECT_GE(merge, bound * 0.99);
    }
    // Particles far apart keep the usual 0.1.
    responder.files.push_back(write(QStringLiteral("p.pts"), "3\n0 0 1\n10 2 0.5\n4 9 1\n"));
    trigger("loadPts2D");
    fake.calls.clear();
    trigger("voronoi2D");
    EXPECT_EQ(fake.calls, Calls{"quadVoronoi 0.1 1"});
}

// Step results already carry item counts, 4 vertices for 12 floats, and have their own face list.
// Dividing the counts as for a soup would give wrong numbers here.
TEST_F(SlotArguments, MeshingStepResultIsShownAsItCame) {
    responder.files.push_back(write(QStringLiteral("p.pts"), "1\n0 0 1\n"));
    trigger("loadPts2D");
    // A quadrilateral as two faces, with item counts.
    GeometryObj quad = emptyGeometry();
    const float v[12] = {0, 0, 0, 2, 0, 0, 2, 3, 0, 0, 3, 0};
    const int f[6] = {0, 1, 2, 0, 2, 3};
    quad.vertArray.length(12);
    for (CORBA::ULong i = 0; i < 12; ++i) quad.vertArray[i] = v[i];
    quad.faceArray.length(6);
    for (CORBA::ULong i = 0; i < 6; ++i) quad.faceArray[i] = f[i];
    quad.nverts = 4;
    quad.nfaces = 2;
    fake.step = quad;
    trigger("voronoi2D");
    EXPECT_EQ(shown().nverts, 4);
    EXPECT_EQ(shown().nfaces, 2);
    EXPECT_EQ(shown().faceArray[5], 3);
    EXPECT_EQ(window->meshType(), 1);
    EXPECT_EQ(window->statusBar()->currentMessage(),
              QStringLiteral("0.00 0.00 0.00 2.00 3.00 0.00"));
}

// The servant's step is left empty, so these steps bring back no geometry; what matters is what
// was sent. In the initialisation records the last number follows the chosen button: 0 by default,
// 2 for laplacian and 1 for subdivide.
TEST_F(SlotArguments, DiffusionArguments) {
    responder.files.push_back(
        write(QStringLiteral("e.raw"), "4 2\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n0 1 2\n0 2 3\n"));
    trigger("loadDiffusionSurfaceAction");
    trigger("diffusionInitAction");
    adjust<DiffusionInitializationDialogBase>(
        [](DiffusionInitializationDialogBase* d) { d->laplacian->click(); });
    trigger("diffusionInitAction");
    adjust<DiffusionInitializationDialogBase>(
        [](DiffusionInitializationDialogBase* d) { d->subdivide->click(); });
    trigger("diffusionInitAction");
    trigger("diffusionDiscretizeAction");
    adjust<DiffusionDiscretizationDialogBase>([](DiffusionDiscretizationDialogBase* d) {
        d->kivelFlow->click();
        d->fitOrNot->setChecked(false);
        d->anisotropic->setChecked(true);
        d->fStepsValue->setText(QStringLiteral("12"));
    });
    trigger("diffusionDiscretizeAction");
    adjust<DiffusionDiscretizationDialogBase>(
        [](DiffusionDiscretizationDialogBase* d) { d->willmoreFlow->click(); });
    trigger("diffusionDiscretizeAction");
    // Unticking fitOrNot and ticking anisotropic turn the leading 1 0 into 0 1, the typed 12
    // replaces 5 steps, and the flow is the fifth number: 1 by default, 7 for kivelFlow, 3 for
    // willmoreFlow. The last record is back at the other defaults, so the dialog starts afresh
    // each time.
    EXPECT_EQ(fake.calls, (Calls{"loadDiffusionData 2 4 6 12", "initializeDiffusion 0.3 0 5 0",
                                 "initializeDiffusion 0.3 0 5 2", "initializeDiffusion 0.3 0 5 1",
                                 "descretizeDiffusion 1 0 0.01 5 1 0.005",
                                 "descretizeDiffusion 0 1 0.01 12 7 0.005",
                                 "descretizeDiffusion 1 0 0.01 5 3 0.005"}));
    EXPECT_EQ(window->meshType(), 0);
}

// One triangle with 3 points and 64 polynomial lines must arrive as counts 1 and 3, 3 indices, 9
// floats, 1 patch and 64 polynomials. lastPatchInfo starts zeroed, so the piecewise flag and the
// degree 5 can only have come from the request.
TEST_F(SlotArguments, APatchFileIsSentWhole) {
    std::string patch = "3 1\n0 0 0\n1 0 0\n0 1 0\n0 1 2 0\n";
    for (int k = 0; k < 64; ++k) patch += "2 0 0 1 0.5 0 0 1 0 0 1\n";
    patch += "1 0 1 0 1 1 0 4 2 -5.0 5.0 10 0 2.0 1 -1.0 1.0 1 0.01 1 5\n";
    responder.files.push_back(write(QStringLiteral("a.patch"), patch));
    trigger("fileOpenPatchAction");
    EXPECT_EQ(fake.calls, (Calls{"readAPatch 1 3 3 9 1 64", "getGeometryObject"}));
    EXPECT_TRUE(fake.lastPatchInfo.piecewise);
    EXPECT_FALSE(fake.lastPatchInfo.boundCurve);
    EXPECT_EQ(fake.lastPatchInfo.outFitDegree, 5);
    EXPECT_EQ(window->loadedFlag(), 0) << "an A-patch file does not count as loaded data";
}

// A refused operation is named in the window with its likely reason, and the view
// keeps the picture it had; limits the server documents cannot be asked for.
TEST_F(SlotArguments, RefusalsAreShownAndTheLastPictureStays) {
    window->resize(800, 600);
    window->show();
    // The picture comparisons below read the screen, so the window has to be really exposed first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto* outcome = window->findChild<QLabel*>(QStringLiteral("outcomeLabel"));
    ASSERT_NE(outcome, nullptr);
    openMesh();
    MyGLDrawer* view = window->OpenGLWindow;

    // Marking needs normals, which nothing has estimated yet: nothing is sent.
    trigger("actionsMarkEdgesAction");
    EXPECT_TRUE(fake.calls.empty());
    ASSERT_EQ(responder.boxes.size(), 1u);
    EXPECT_EQ(responder.boxes[0].caption, QStringLiteral("Mark Sharp Edges Refused"));
    EXPECT_TRUE(responder.boxes[0].text.contains(
        QStringLiteral("Mark Sharp Edges needs normals: estimate normals first")))
        << responder.boxes[0].text.toStdString();
    EXPECT_TRUE(outcome->isVisible());
    EXPECT_TRUE(outcome->text().startsWith(QStringLiteral("Mark Sharp Edges refused: ")));

    fake.current = twoTriangleSoup();
    trigger("actionsLorqsDecimAction");
    EXPECT_EQ(outcome->text(), QStringLiteral("Lorq's Decimation done."));
    // Reference picture for the cases below. The pixel check matters: if nothing were drawn, two
    // blank pictures would compare equal and prove nothing.
    const QImage good = viewOnScreen(view);
    ASSERT_GT(drawnPixels(good, view->backgroundColor()), 0);

    struct Case {
        const char* what;
        const char* action;
        CORBA::Long code;       // the operation's answer
        const char* operation;  // as the window names it
        const char* reason;     // part of the reason given
    };
    // Covers both ways an operation can be refused: answering 0, and answering 1 while the
    // geometry fetched afterwards is empty.
    const Case cases[] = {
        {"fit answers 0", "actionsBezierAction", 0, "Bezier Fit", "server.log"},
        {"fit ran, nothing to show", "actionsPatchAction", 1, "Patch Fit", "server.log"},
        {"subdivision answers 0", "actionsHermiteAction", 0, "Hermite Subdivision", "server.log"},
        {"decimation answers 0", "actionsLorqsDecimAction", 0, "Lorq's Decimation", "server.log"},
    };
    fake.current = emptyGeometry();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        responder.clear();
        fake.code = c.code;
        trigger(c.action);
        const QString operation = QString::fromLatin1(c.operation);
        ASSERT_EQ(responder.boxes.size(), 1u);
        EXPECT_EQ(responder.boxes[0].caption, operation + QStringLiteral(" Refused"));
        EXPECT_TRUE(responder.boxes[0].text.startsWith(operation + QStringLiteral(" did not run")));
        EXPECT_TRUE(outcome->text().startsWith(operation + QStringLiteral(" refused: ")));
        EXPECT_TRUE(outcome->text().contains(QString::fromLatin1(c.reason)))
            << outcome->text().toStdString();
        EXPECT_EQ(shown().nverts, 6) << "the view keeps the last good result";
        EXPECT_TRUE(viewOnScreen(view) == good) << "the picture on the screen changed";
    }
    // Back to success, so the refusals that follow can only come from the window's own limits.
    fake.code = 1;

    // Values past the server's limits are not sent: the dialogs bound them, and
    // what is typed past a bound is refused in the window.
    responder.clear();
    fake.calls.clear();
    adjust<LorqDecimDialogBase>([](LorqDecimDialogBase* d) {
        d->Iterations->clear();
        // Typed key by key so the input takes the same path as a user's; setting the text directly
        // would bypass a validator on the field.
        QTest::keyClicks(d->Iterations, QStringLiteral("5000"));
    });
    trigger("actionsLorqsDecimAction");
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_TRUE(outcome->text().contains(QStringLiteral("0 to 1000 iterations")))
        << outcome->text().toStdString();
    // Spin boxes pull a value to their nearest bound, so 99 is sent as 11 and the Bezier
    // resolution 1 as 2. The patch fit's resolution is typed text and stays 1, so the window
    // refuses it and no execPatchFit appears in the list below.
    adjust<HermiteDialogBase>([](HermiteDialogBase* d) { d->NumSubdivisions->setValue(99); });
    adjust<BezierDialogBase>([](BezierDialogBase* d) { d->Resolution->setValue(1); });
    adjust<PatchFitDialogBase>([](PatchFitDialogBase* d) {
        d->Resolution->clear();
        QTest::keyClicks(d->Resolution, QStringLiteral("1"));
    });
    fake.current = twoTriangleSoup();
    trigger("actionsHermiteAction");
    trigger("actionsBezierAction");
    trigger("actionsPatchAction");
    // One triangle may be subdivided 11 times (4^11 = 4,194,304 triangles).
    EXPECT_EQ(fake.calls, (Calls{"execHermiteSubdivide 0 0 11", "getGeometryObject",
                                 "execBezierPatchFit 0 0 0 0 2", "getGeometryObject"}));
    EXPECT_TRUE(outcome->text().startsWith(QStringLiteral("Patch Fit refused: the resolution")))
        << outcome->text().toStdString();
}

// Meshing and diffusion steps that answer nothing are refusals too.
TEST_F(SlotArguments, EmptyStepResultsAreRefusals) {
    responder.files.push_back(write(QStringLiteral("p.txt"), "0 0 0 1\n3 0 0 1\n"));
    trigger("loadPts3D");
    // Remembered after loading, when the view spans the particles, to show below that the refused
    // step did not replace them.
    const float xMax = window->OpenGLWindow->xMax();
    responder.clear();
    trigger("voronoicell3D");
    ASSERT_EQ(responder.boxes.size(), 1u);
    EXPECT_EQ(responder.boxes[0].caption, QStringLiteral("3D Embedded Particles/Voronoi Refused"));
    EXPECT_EQ(window->OpenGLWindow->xMax(), xMax) << "the particles stay in view";

    responder.clear();
    responder.files.push_back(write(QStringLiteral("empty.txt"), "\n"));
    fake.calls.clear();
    trigger("loadPts3D");
    EXPECT_TRUE(fake.calls.empty()) << "an empty particle file is not sent";
    ASSERT_EQ(responder.boxes.size(), 1u);
    EXPECT_TRUE(responder.boxes[0].text.contains(QStringLiteral("empty.txt holds no particles")));

    responder.files.push_back(
        write(QStringLiteral("e.raw"), "4 2\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n0 1 2\n0 2 3\n"));
    trigger("loadDiffusionSurfaceAction");
    responder.clear();
    // The refusal text for this flow names a particular file, so the reason shown depends on what
    // was asked for.
    adjust<DiffusionDiscretizationDialogBase>(
        [](DiffusionDiscretizationDialogBase* d) { d->kivelFlow->click(); });
    trigger("diffusionDiscretizeAction");
    ASSERT_EQ(responder.boxes.size(), 1u);
    EXPECT_TRUE(responder.boxes[0].text.contains(QStringLiteral("ala_wat10angs.rawiv")))
        << responder.boxes[0].text.toStdString();
    EXPECT_EQ(shown().nverts, 4) << "the surface stays in view";
}

// Save after a server operation writes the surface on the screen: shared vertices
// in the coordinates of the file that was opened, so that opening the saved file
// shows the same surface at the same size.
TEST_F(SlotArguments, SavedResultOpensAsTheSameSurface) {
    // A square far from the origin, wider than tall: the server's frame differs.
    const std::string square = "4 2\n10 -3 0.5\n14 -3 0.5\n14 -1 0.5\n10 -1 0.5\n0 1 2\n0 2 3\n";
    responder.files.push_back(write(QStringLiteral("far.raw"), square));
    trigger("fileOpenAction");
    const QString openedBox = window->statusBar()->currentMessage();
    ASSERT_EQ(openedBox, QStringLiteral("10.00 -3.00 0.50 14.00 -1.00 0.50"));

    // The decimation answers the two triangles as a soup in the server's frame
    // (centre (12, -2, 0.5), 6 / 4 per unit).
    GeometryObj soup = emptyGeometry();
    const float corners[6][3] = {{10, -3, 0.5f}, {14, -3, 0.5f}, {14, -1, 0.5f},
                                 {10, -3, 0.5f}, {14, -1, 0.5f}, {10, -1, 0.5f}};
    soup.vertArray.length(18);
    soup.normalArray.length(18);
    const float centre[3] = {12, -2, 0.5f};
    for (int c = 0; c < 6; ++c)
        for (int k = 0; k < 3; ++k) {
            // Moves each corner into the server's frame. The square is 4 wide, so the scale is 6 /
            // 4 = 1.5 and the corner (10, -3, 0.5) becomes (-3, -1.5, 0), the minimum shown in the
            // status bar below.
            soup.vertArray[3 * c + k] = (corners[c][k] - centre[k]) * 1.5f;
            soup.normalArray[3 * c + k] = k == 2 ? 1.0f : 0.0f;
        }
    soup.nverts = 18;
    fake.current = soup;
    trigger("actionsLorqsDecimAction");
    ASSERT_EQ(shown().nverts, 6);
    EXPECT_EQ(window->statusBar()->currentMessage(),
              QStringLiteral("-3.00 -1.50 0.00 3.00 1.50 0.00"));

    const QString saved = files.filePath(QStringLiteral("saved.raw"));
    responder.files.push_back(saved);
    trigger("fileSaveAction");
    GeometryObj back;
    // Read without the window, so the counts describe the file itself. The corners (10, -3) and
    // (14, -1) occur in both triangles, hence 6 - 2 = 4 vertices.
    ASSERT_EQ(orvex::readMeshFile(saved, back), orvex::ReadStatus::Ok);
    EXPECT_EQ(back.nverts, 4) << "the six corners are four vertices";
    EXPECT_EQ(back.nfaces, 2);

    fake.calls.clear();
    responder.files.push_back(saved);
    trigger("fileOpenAction");
    EXPECT_EQ(window->statusBar()->currentMessage(), openedBox) << "the same size, the same place";
    EXPECT_EQ(fake.calls, Calls{"uploadPts 3 4 2 12 6"});
}

// A long request leaves the window alive: it repaints, names what runs, refuses a
// second request and asks before quitting without waiting.
TEST_F(SlotArguments, LongRequestLeavesTheWindowAlive) {
    window->resize(800, 600);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    openMesh();
    // Estimates the normals and gives the view a picture beforehand, so the held request is a
    // single operation and the repaint check has something to work on.
    fake.current = twoTriangleSoup();
    trigger("actionsLorqsDecimAction");
    auto* busy = window->findChild<QLabel*>(QStringLiteral("busyLabel"));
    ASSERT_NE(busy, nullptr);
    EXPECT_FALSE(busy->isVisible());
    int quits = 0;
    // Replaces quitting with a counter, so the test can go on after the Yes answer and see how
    // often quitting was requested.
    window->setQuitWithoutWaiting([&] { ++quits; });
    MyGLDrawer* view = window->OpenGLWindow;

    bool checked = false;
    fake.hold = true;
    fake.calls.clear();
    // The checks run once the request has reached the server and waits
    // there (a fixed delay could elapse before it is sent on a slow machine).
    QTimer whileHeld;
    whileHeld.setInterval(20);
    // This callback can only run if the window keeps handling events while the Hermite request
    // waits, which is the property under test. If events were blocked, the servant's time limit
    // would end the wait and checked would still be false.
    QObject::connect(&whileHeld, &QTimer::timeout, window.get(), [&] {
        if (!fake.holding || checked) return;
        // Stopped before the checks, because closing the window and the message boxes may process
        // events and let the timer fire again in the middle of them.
        whileHeld.stop();
        EXPECT_EQ(window->busyOperation(), QStringLiteral("Hermite Subdivision"));
        EXPECT_TRUE(busy->isVisible());
        EXPECT_TRUE(busy->text().startsWith(QStringLiteral("Hermite Subdivision running: ")))
            << busy->text().toStdString();
        const QImage before = viewOnScreen(view);
        // What View/Background Color does once a colour is chosen.
        view->setBackgroundColor(QColor(200, 40, 40));
        EXPECT_FALSE(viewOnScreen(view) == before) << "the view repaints while the request runs";

        responder.clear();
        // The refusal has to come before the Bezier dialog opens, which the empty dialogs list
        // confirms.
        trigger("actionsBezierAction");
        ASSERT_EQ(responder.boxes.size(), 1u);
        EXPECT_EQ(responder.boxes[0].caption, QStringLiteral("Server Busy"));
        EXPECT_TRUE(responder.boxes[0].text.startsWith(
            QStringLiteral("Bezier Fit was not started: Hermite Subdivision is still running.")));
        EXPECT_TRUE(responder.dialogs.empty());

        responder.clear();
        // No must leave the window open and the counter at 0; the second close, answered with Yes,
        // raises it to 1.
        responder.answers.push_back(QMessageBox::No);
        window->close();
        ASSERT_EQ(responder.boxes.size(), 1u);
        EXPECT_EQ(responder.boxes[0].caption, QStringLiteral("Quit While Busy"));
        EXPECT_TRUE(responder.boxes[0].text.startsWith(
            QStringLiteral("Hermite Subdivision is still running")));
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(quits, 0);
        responder.answers.push_back(QMessageBox::Yes);
        window->close();
        EXPECT_EQ(quits, 1);
        // Set last, so a failed ASSERT above, which leaves only this callback, keeps it false and
        // is noticed after the trigger as well.
        checked = true;
        fake.hold = false;
    });
    whileHeld.start();
    // Returns only when the request has finished, so the timer has to be running before this line.
    trigger("actionsHermiteAction");
    EXPECT_TRUE(checked) << "the window answered nothing while the request ran";
    fake.hold = false;
    EXPECT_FALSE(busy->isVisible());
    EXPECT_TRUE(window->busyOperation().isEmpty());
    EXPECT_EQ(window->lastOutcome(), QStringLiteral("Hermite Subdivision done."));
    // The Bezier attempt left no trace at the server, and the 2 is the dialog's default number of
    // subdivisions.
    EXPECT_EQ(fake.calls, (Calls{"execHermiteSubdivide 0 0 2", "getGeometryObject"}));
}

}  // namespace
