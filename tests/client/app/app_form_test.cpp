// The main-window form and the thirteen parameter dialogs: object names, texts,
// accelerators, tool tips, toggle states, places in menus and toolbars, dialog
// captions, defaults and keyboard focus order, each checked against a table.
#include "client/app/Dialogs.h"
#include "client/app/MainWindow.h"
#include "client/app/OrvexMainWindow.h"
#include "client/viewer/MyGLDrawer.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QValidator>

#include <functional>
#include <map>
#include <memory>
#include <set>

namespace {

// Works on its own copy of the string, so the caller's title keeps its mnemonic. "Estimate
// &Normals" comes back as "Estimate Normals".
QString plain(QString s) { return s.remove(QLatin1Char('&')); }

// Every place an action is shown: "File", "Actions/Estimate Normals", "toolbar 2"...
std::map<QString, std::set<QString>> actionPlaces(MainWindow& w) {
    // Keyed by object name, with a set of places for each, so an action shown in several menus
    // collects several entries. m_PointsAction, for example, gets "View" and
    // "Actions/Construction". Actions without an object name would share the empty key.
    std::map<QString, std::set<QString>> places;
    // The walker is held in a std::function because it calls itself for submenus, and a plain
    // lambda stored in an auto variable could not name itself. It fills places by reference and
    // extends the path by one title at each level.
    std::function<void(QMenu*, const QString&)> walk = [&](QMenu* menu, const QString& path) {
        for (QAction* a : menu->actions()) {
            // An action that opens a submenu is descended into and not recorded itself, so only
            // leaf entries reach the map.
            if (a->menu())
                walk(a->menu(), path + QLatin1Char('/') + plain(a->menu()->title()));
            else if (!a->isSeparator())
                places[a->objectName()].insert(path);
        }
    };
    // The menu bar's own titles start each path without a leading slash. A leaf directly in a top
    // menu gives "File", and one a level down gives "Actions/Estimate Normals".
    for (QAction* top : w.menubar->actions())
        if (top->menu()) walk(top->menu(), plain(top->menu()->title()));
    // Toolbars are flat, so their actions need no walk. The fixed labels here must match the
    // wording used in the places column of kActions.
    for (QAction* a : w.toolBar1->actions())
        if (!a->isSeparator()) places[a->objectName()].insert(QStringLiteral("toolbar 1"));
    for (QAction* a : w.toolBar2->actions())
        if (!a->isSeparator()) places[a->objectName()].insert(QStringLiteral("toolbar 2"));
    // An action shown nowhere has no key at all, so callers have to look it up with find and treat
    // a miss as an empty set.
    return places;
}

// Entries of a menu or toolbar in order: object names, "|" for a separator and
// ">Title" for a submenu.
QStringList entries(const QList<QAction*>& actions) {
    // Titles keep their '&' here, unlike in actionPlaces, so comparing the result also checks each
    // submenu's mnemonic. The list follows the order of the actions given.
    QStringList out;
    for (QAction* a : actions) {
        // The separator test comes first, so a separator yields its mark whatever its name. The
        // submenu test comes before the name so that submenus show up by title.
        if (a->isSeparator())
            out << QStringLiteral("|");
        else if (a->menu())
            out << QStringLiteral(">") + a->menu()->title();
        else
            out << a->objectName();
    }
    return out;
}

// One expected action. The rows are aggregate-initialised by position, so a field added or moved
// here shifts the meaning of each row in kActions.
struct ActionRow {
    const char* name;
    // Object name of the QActionGroup that the action belongs to.
    const char* group;     // "" for none
    const char* text;      // what toolbars show
    const char* menuText;  // what menus show
    // Null skips the tool tip check altogether, since Qt makes up a tool tip from the action's
    // text when none has been set.
    const char* toolTip;   // null: none given
    const char* accel;
    // Whether the action is checkable. It says nothing of the starting state, which the row test
    // expects to be off for each action.
    bool toggle;
    // Only the presence of an icon is recorded, not which picture it is.
    bool icon;
    // Each place is spelled as actionPlaces builds it, with mnemonics removed. The order within
    // the string is free because the test sorts both sides, but the separator has to be a
    // semicolon followed by one blank.
    const char* places;  // "; "-separated, "" for none
};

// Group membership and the toggle flag are separate facts: viewWireShadedAction is in the
// "Shading" group yet is not checkable. The name is the lookup key, so it has to match the form's
// object name exactly, including forms such as "loadHexaMeshingFile_" with its trailing
// underscore.
const ActionRow kActions[] = {
    {"fileNewAction", "", "New", "&New", nullptr, "Ctrl+N", false, true, ""},
    {"fileOpenAction", "", "Open", "&Open...", nullptr, "Ctrl+O", false, true, "File; toolbar 1"},
    {"fileSaveAction", "", "Save", "&Save", nullptr, "Ctrl+S", false, true, "File; toolbar 1"},
    {"fileSaveAsAction", "", "Save As", "Save &As...", nullptr, "", false, false, "File"},
    {"filePrintAction", "", "Print", "&Print...", nullptr, "Ctrl+P", false, true, ""},
    {"fileExitAction", "", "Exit", "E&xit", nullptr, "", false, false, "File"},
    {"helpContentsAction", "", "Contents", "&Contents...", nullptr, "", false, false, "Help"},
    {"helpIndexAction", "", "Index", "&Index...", nullptr, "", false, false, "Help"},
    {"helpAboutAction", "", "About", "&About...", nullptr, "", false, false, "Help"},
    {"viewFlatAction", "Shading", "Flat", "&Flat", "Flat Shading", "", true, true,
     "View; toolbar 2"},
    {"viewSmoothAction", "Shading", "Smooth", "&Smooth", "Smooth Shading", "", true, true,
     "View; toolbar 2"},
    {"viewWireframeAction", "Shading", "Wireframe", "&Wireframe", "Wireframe", "", true, true,
     "View; toolbar 2"},
    {"viewWireShadedAction", "Shading", "Wireframe + Shaded", "Wireframe + Shaded",
     "Wireframe + Shaded", "", false, true, "View; toolbar 2"},
    {"viewResetAction", "", "Reset View", "&Reset View", nullptr, "", false, false, "View"},
    {"viewShadingColorAction", "", "Material Color", "Material &Color", nullptr, "", false, true,
     "View; toolbar 2"},
    {"viewBgColorAction", "", "Background Color", "&Background Color", nullptr, "", false, true,
     "View; toolbar 2"},
    {"actionsAverageFaceAction", "actionsNormalsAction", "Average Face", "&Average Face",
     "Average Face", "", true, false, "Actions/Estimate Normals"},
    {"actionsLoopsLimitAction", "actionsNormalsAction", "Loop's Limit", "&Loop's Limit",
     "Loop's Limit", "", true, false, "Actions/Estimate Normals"},
    {"actionsLeastSquaresAction", "actionsNormalsAction", "Least Squares", "Least &Squares",
     "Least Squares", "", true, false, "Actions/Estimate Normals"},
    {"actionsPatchAction", "actionsConstructionAction", "Patch Fit", "&Patch Fit", "Patch Fit", "",
     false, false, "Actions/Construction"},
    {"actionsNURBSAction", "actionsConstructionAction", "NURBS Fit", "&NURBS Fit", "NURBS Fit", "",
     false, false, "Actions/Construction"},
    {"actionsHermiteAction", "actionsConstructionAction", "Hermite Subdivision",
     "&Hermite Subdivision", "Hermite Subdivision", "", false, false, "Actions/Construction"},
    {"actionsBezierAction", "actionsConstructionAction", "Bezier Fit", "&Bezier Fit", "Bezier Fit",
     "", false, false, "Actions/Construction"},
    {"m_PointsAction", "actionsConstructionAction", "Render points", "Render points", nullptr, "",
     true, false, "View; Actions/Construction"},
    {"actionsLorqsDecimAction", "actionsDecimationAction", "Lorq's Decimation",
     "&Lorq's Decimation", "Lorq's Decimation", "", false, false, "Actions/Decimation"},
    {"actionsMarkEdgesAction", "actionsEdgesAction", "Mark Sharp Edges", "&Mark Sharp Edges",
     "Mark Sharp Edges", "", false, false, "Actions/Edges"},
    {"specularTypeAction", "", "&CubemapSpecular", "&CubemapSpecular", nullptr, "", true, false,
     ""},
    {"renderTypeAction", "", "Action", "Action", nullptr, "", true, false, ""},
    {"fileOpenPatchAction", "", "Open APatch", "Open APatch", nullptr, "", false, true, "File"},
    {"loadPts3D", "meshingEmbedded3D", "Load Points", "Load Points", "Points file", "", false,
     false, "Meshing/3D Embedded Particles"},
    {"voronoicell3D", "meshingEmbedded3D", "Voronoi Cells", "Voronoi Cells", "Voronoi cells", "",
     false, false, "Meshing/3D Embedded Particles"},
    {"partition3D", "meshingEmbedded3D", "Cell Partition", "Cell Partition",
     "Voronoi Cell Partition", "", false, false, "Meshing/3D Embedded Particles"},
    {"smoothing3D", "meshingEmbedded3D", "Smoothing", "Smoothing", "Smoothing", "", false, false,
     "Meshing/3D Embedded Particles"},
    {"subdivision3D", "meshingEmbedded3D", "Subdivision", "Subdivision", "Subdivision", "", false,
     false, "Meshing/3D Embedded Particles"},
    {"loadPts2D", "meshingEmbedded2D", "Load Points", "Load Points", "Points file", "", false,
     false, "Meshing/2D Embedded Particles"},
    {"voronoi2D", "meshingEmbedded2D", "Voronoi", "Voronoi", "Voronoi cells", "", false, false,
     "Meshing/2D Embedded Particles"},
    {"partition2D", "meshingEmbedded2D", "Partition", "Partition", "Partition", "", false, false,
     "Meshing/2D Embedded Particles"},
    {"smoothing2D", "meshingEmbedded2D", "Smoothing", "Smoothing", "Smoothing", "", false, false,
     "Meshing/2D Embedded Particles"},
    {"subdivision2D", "meshingEmbedded2D", "Subdivision", "Subdivision", "Subdivision", "", false,
     false, "Meshing/2D Embedded Particles"},
    {"loadConfigFile", "meshingTiling", "Load Config", "Load Config", "Config file", "", false,
     false, "Meshing/Tiling"},
    {"loadHexaMeshingFile_", "meshingHexahedralMeshing", "Load Surface", "Load Surface",
     "Surface File (.RAW)", "", false, false, "Meshing/Hexahedral Meshing"},
    {"hexaParameters", "meshingHexahedralMeshing", "Parameters", "Parameters",
     "Hexa meshing Parameters", "", false, false, "Meshing/Hexahedral Meshing"},
    {"viewFlipNormalsAction", "", "Flip Normals", "Flip Normals", nullptr, "", false, true,
     "toolbar 2"},
    {"viewClippingAction", "", "Clipping", "Clipping", nullptr, "", false, true, "toolbar 2"},
    {"loadDiffusionSurfaceAction", "diffusionAction", "Load Surface", "Load Surface",
     "Load Surface", "", true, false, "Services/Diffusion"},
    {"diffusionInitAction", "diffusionAction", "Initialization", "Initialization",
     "Diffusion Initialization", "", true, false, "Services/Diffusion"},
    {"diffusionDiscretizeAction", "diffusionAction", "Discretization", "Discretization",
     "Diffusion Discretization", "", true, false, "Services/Diffusion"},
};

// Gives each test a main window of its own. GoogleTest builds a new fixture object per test, so
// actions toggled in one test cannot affect the starting state seen by another. Creating the
// window requires a QApplication to exist already.
class FormTest : public testing::Test {
protected:
    // Built in SetUp, so the window is ready before the test body runs.
    void SetUp() override { window = std::make_unique<MainWindow>(); }
    // Owns the window. It is destroyed together with the fixture, and the QAction and QMenu
    // pointers read from it are valid only until then.
    std::unique_ptr<MainWindow> window;
};

// Ties the table's length to the count of named actions checked in EveryActionMatchesItsRow. A row
// deleted by accident would otherwise just go unchecked, so a new action means a new row and a
// higher number in both places.
TEST(FormActions, TableHasAllFortySevenActions) { EXPECT_EQ(std::size(kActions), 47u); }

// Checks in both directions: the count catches an action on the form that has no row, and the loop
// catches a row that has no action or differs from it.
TEST_F(FormTest, EveryActionMatchesItsRow) {
    // The places are gathered once for the whole window and then looked up per row, which avoids
    // walking the menus again for each action.
    const auto places = actionPlaces(*window);
    // findChildren searches the whole object tree, so it also returns the menus' own actions,
    // separators and unnamed actions. These have to be filtered out before counting.
    const QList<QAction*> all = window->findChildren<QAction*>();
    int named = 0;
    for (QAction* a : all)
        if (!a->objectName().isEmpty() && !a->menu() && !a->isSeparator()) ++named;
    // EXPECT rather than ASSERT, so that when the count is off the loop below still runs and can
    // show which rows disagree.
    EXPECT_EQ(named, 47) << "actions with an object name";

    for (const ActionRow& row : kActions) {
        // Adds the action's name to each failure message below, which would otherwise point to the
        // same line for all rows.
        SCOPED_TRACE(row.name);
        auto* a = window->findChild<QAction*>(QString::fromLatin1(row.name));
        // The pointer is dereferenced from here on, so a missing action ends the whole test and
        // the rows after it are not looked at.
        ASSERT_NE(a, nullptr);
        // If no icon text is set, Qt derives it from the menu text by dropping the mnemonic and
        // the "...", so "&Open..." gives "Open". The row with "&CubemapSpecular" differs: the
        // derived form would lose its '&', so it passes only when the icon text is set explicitly.
        EXPECT_EQ(a->iconText(), QString::fromLatin1(row.text));
        EXPECT_EQ(a->text(), QString::fromLatin1(row.menuText));
        if (row.toolTip) {
            EXPECT_EQ(a->toolTip(), QString::fromLatin1(row.toolTip));
        }
        // Compared as key sequences and not as strings, so what counts is the key combination and
        // not how the form spelled it.
        EXPECT_EQ(a->shortcut(), QKeySequence(QString::fromLatin1(row.accel)));
        EXPECT_EQ(a->isCheckable(), row.toggle);
        EXPECT_FALSE(a->isChecked()) << "no action starts on";
        EXPECT_EQ(!a->icon().isNull(), row.icon);
        // An action outside any group has a null actionGroup(), so it is compared as an empty name
        // instead of being dereferenced.
        EXPECT_EQ(a->actionGroup() ? a->actionGroup()->objectName() : QString(),
                  QString::fromLatin1(row.group));
        // Without SkipEmptyParts, a row that names no place would split into one empty entry and
        // could not equal the empty list of an action shown nowhere. "File; toolbar 1" splits into
        // two entries.
        QStringList expected =
            QString::fromLatin1(row.places).split(QStringLiteral("; "), Qt::SkipEmptyParts);
        QStringList actual;
        // A miss is a valid outcome here: it leaves actual empty, which is what fileNewAction and
        // the other rows without places expect.
        auto found = places.find(a->objectName());
        if (found != places.end())
            for (const QString& p : found->second) actual << p;
        // Both lists are sorted because the table writes places in a free order. "View;
        // Actions/Construction" becomes "Actions/Construction", "View", the order that the set
        // delivers.
        expected.sort();
        actual.sort();
        EXPECT_EQ(actual, expected);
    }
}

// Complements the places column of kActions, which tells where an action appears but neither in
// what order nor between which separators.
TEST_F(FormTest, MenusAndToolbarsHoldTheirEntriesInOrder) {
    EXPECT_EQ(window->menubar->objectName(), QStringLiteral("menubar"));
    QStringList titles;
    // Relies on each entry of the menu bar being a menu, since the title is read through menu()
    // without a null check.
    for (QAction* top : window->menubar->actions()) titles << top->menu()->title();
    EXPECT_EQ(titles,
              QStringList({"&File", "&View", "&Actions", "&Meshing", "&Services", "&Help"}));

    // Pairs each menu with its full expected contents. Submenus have a row of their own, while in
    // the parent's row they appear only as ">Title", so moving a submenu affects the parent's row
    // and changing its contents affects the submenu's.
    const std::pair<QMenu*, QStringList> menus[] = {
        {window->fileMenu,
         {"fileOpenAction", "fileOpenPatchAction", "fileSaveAction", "fileSaveAsAction", "|",
          "fileExitAction"}},
        {window->viewMenu,
         {"viewResetAction", "|", "m_PointsAction", "viewWireframeAction", "viewFlatAction",
          "viewSmoothAction", "viewWireShadedAction", "|", "viewBgColorAction",
          "viewShadingColorAction"}},
        {window->actionsMenu, {">Estimate &Normals", ">&Edges", ">&Decimation", ">&Construction"}},
        {window->estimateNormalsMenu,
         {"actionsAverageFaceAction", "actionsLoopsLimitAction", "actionsLeastSquaresAction"}},
        {window->edgesMenu, {"actionsMarkEdgesAction"}},
        {window->decimationMenu, {"actionsLorqsDecimAction"}},
        {window->constructionMenu,
         {"actionsPatchAction", "actionsNURBSAction", "actionsHermiteAction", "actionsBezierAction",
          "m_PointsAction"}},
        {window->meshingMenu,
         {">2D Embedded Particles", ">3D Embedded Particles", "|", ">Hexahedral Meshing", "|",
          ">Tiling", "|"}},
        {window->embedded2DMenu,
         {"loadPts2D", "voronoi2D", "partition2D", "smoothing2D", "subdivision2D"}},
        {window->embedded3DMenu,
         {"loadPts3D", "voronoicell3D", "partition3D", "smoothing3D", "subdivision3D"}},
        {window->hexahedralMeshingMenu, {"loadHexaMeshingFile_", "hexaParameters"}},
        {window->tilingMenu, {"loadConfigFile"}},
        {window->servicesMenu, {">Diffusion"}},
        {window->diffusionMenu,
         {"loadDiffusionSurfaceAction", "diffusionInitAction", "diffusionDiscretizeAction"}},
        {window->helpMenu, {"helpContentsAction", "helpIndexAction", "|", "helpAboutAction"}},
    };
    // Reads actions() and not what is painted, so separators count even where Qt would not draw
    // them, such as the one at the end of the Meshing menu.
    for (const auto& [menu, expected] : menus) {
        // The menu's title, mnemonic included, marks which of the table's menus a failure belongs
        // to.
        SCOPED_TRACE(menu->title().toStdString());
        EXPECT_EQ(entries(menu->actions()), expected);
    }

    EXPECT_EQ(window->toolBar1->windowTitle(), QStringLiteral("Tools"));
    EXPECT_EQ(window->toolBar2->windowTitle(), QStringLiteral("Toolbar"));
    // toolBarArea() also tells that the toolbar has been added to this window, as Qt returns
    // NoToolBarArea for one that has not.
    EXPECT_EQ(window->toolBarArea(window->toolBar1), Qt::TopToolBarArea);
    EXPECT_EQ(window->toolBarArea(window->toolBar2), Qt::TopToolBarArea);
    EXPECT_EQ(entries(window->toolBar1->actions()),
              QStringList({"fileOpenAction", "fileSaveAction"}));
    // The second toolbar repeats the View menu's shading and colour actions in the same order,
    // then adds flip normals and clipping, which the View menu does not list.
    EXPECT_EQ(
        entries(window->toolBar2->actions()),
        QStringList({"viewWireframeAction", "viewFlatAction", "viewSmoothAction",
                     "viewWireShadedAction", "|", "viewBgColorAction", "viewShadingColorAction",
                     "viewFlipNormalsAction", "|", "viewClippingAction"}));
}

TEST_F(FormTest, WindowFrameCentralViewAndCaption) {
    EXPECT_EQ(window->objectName(), QStringLiteral("MainWindow"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Orvex"));
    // Lower bounds only, because the menus, toolbars and font in use may make the window larger
    // than its designed size.
    EXPECT_GE(window->width(), 842);
    EXPECT_GE(window->height(), 796);
    // Stops here when there is no central widget, since the lines below read its name, its
    // children and its layout.
    ASSERT_NE(window->centralWidget(), nullptr);
    EXPECT_EQ(window->centralWidget()->objectName(), QStringLiteral("qt_central_widget"));
    ASSERT_NE(window->OpenGLWindow, nullptr);
    EXPECT_EQ(window->OpenGLWindow->objectName(), QStringLiteral("OpenGLWindow"));
    // The view has to be a direct child of the central widget. Together with a layout count of 1
    // below, this pins down a central area with a single item in its layout.
    EXPECT_EQ(window->OpenGLWindow->parentWidget(), window->centralWidget());
    auto* layout = window->centralWidget()->layout();
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->objectName(), QStringLiteral("MainWindowLayout"));
    EXPECT_EQ(layout->count(), 1);
    // Spacing and margins are set on the layout itself. Left unset, they would come from the
    // platform style and could vary between machines.
    EXPECT_EQ(layout->spacing(), 6);
    EXPECT_EQ(layout->contentsMargins(), QMargins(11, 11, 11, 11));
    EXPECT_NE(window->statusBar(), nullptr);

    // A name passed to the constructor replaces the default "MainWindow" checked at the top of
    // this test.
    MainWindow named(nullptr, "someName");
    EXPECT_EQ(named.objectName(), QStringLiteral("someName"));
}

// Uses no fixture, because it concerns a different window class with next to nothing in it.
TEST(OlderForm, StatusBarOnlyCaptionAndSize) {
    orvexMainWindow w;
    // The default object name is that of the base class, even though the object is the derived
    // orvexMainWindow.
    EXPECT_EQ(w.objectName(), QStringLiteral("orvexMainWindowBase"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("orvex"));
    // An exact size can be demanded here because the window is not shown.
    EXPECT_EQ(w.size(), QSize(600, 480));
    // findChild reports only what the form has created. QMainWindow::statusBar() would create a
    // bar on demand and so could not tell whether one was there.
    ASSERT_NE(w.findChild<QStatusBar*>(), nullptr);
    // menuWidget() is used for the same reason: it returns null when there is no menu bar, whereas
    // menuBar() would create one.
    EXPECT_EQ(w.menuWidget(), nullptr);
    EXPECT_EQ(w.findChild<QToolBar*>(), nullptr);
    EXPECT_EQ(w.centralWidget(), nullptr);
    orvexMainWindowBase named(nullptr, "other");
    EXPECT_EQ(named.objectName(), QStringLiteral("other"));
}

// Uses trigger(), which acts like a user's click: it toggles a checkable action, lets an exclusive
// group switch off the previous one, and emits the signals.
TEST_F(FormTest, ExclusiveGroupsAndSharedToggle) {
    window->viewFlatAction->trigger();
    EXPECT_TRUE(window->viewFlatAction->isChecked());
    window->viewSmoothAction->trigger();
    EXPECT_TRUE(window->viewSmoothAction->isChecked());
    EXPECT_FALSE(window->viewFlatAction->isChecked());
    // Wireframe follows Smooth, so the third member of the group is shown to switch off the second
    // as well.
    window->viewWireframeAction->trigger();
    EXPECT_FALSE(window->viewSmoothAction->isChecked());

    // Two triggers in a row: the first action is on until the second takes over, so both the
    // switching off and the switching on are checked.
    window->actionsAverageFaceAction->trigger();
    window->actionsLeastSquaresAction->trigger();
    EXPECT_FALSE(window->actionsAverageFaceAction->isChecked());
    EXPECT_TRUE(window->actionsLeastSquaresAction->isChecked());

    window->loadDiffusionSurfaceAction->trigger();
    window->diffusionDiscretizeAction->trigger();
    EXPECT_FALSE(window->loadDiffusionSurfaceAction->isChecked());
    EXPECT_TRUE(window->diffusionDiscretizeAction->isChecked());

    // One action, one state, shown in two menus.
    window->m_PointsAction->trigger();
    EXPECT_TRUE(window->m_PointsAction->isChecked());
    // contains() compares pointers, so both menus must hold the very same QAction. Two actions
    // with equal names and texts would not pass, and their check marks could drift apart.
    EXPECT_TRUE(window->viewMenu->actions().contains(window->m_PointsAction));
    EXPECT_TRUE(window->constructionMenu->actions().contains(window->m_PointsAction));
}

// Follows the whole path from an action to its slot to the render mode stored in the OpenGL view.
TEST_F(FormTest, ShadingSlotsSetTheViewsRenderMode) {
    // The mode numbers do not follow the menu's order: Wireframe is listed before Flat there but
    // has mode 1, and Flat has 0. Wireframe + Shaded is not checkable, so the mode is the sign
    // that its trigger took effect.
    const std::pair<QAction*, int> cases[] = {{window->viewFlatAction, 0},
                                              {window->viewWireframeAction, 1},
                                              {window->viewSmoothAction, 2},
                                              {window->viewWireShadedAction, 3}};
    for (const auto& [action, mode] : cases) {
        action->trigger();
        // The action's name is streamed into the message because all four cases share this line.
        EXPECT_EQ(window->OpenGLWindow->renderMode(), mode) << action->objectName().toStdString();
    }
}

// ---------------------------------------------------------------------------
// Dialogs

enum class Kind { Label, Line, Check, Radio, Spin, Combo, Group, Button };

// One row type serves all kinds of widget, and the kind decides which fields the test reads. A
// combo's text, for instance, is not compared.
struct WidgetRow {
    const char* name;
    Kind kind;
    const char* text;         // label, line-edit contents, button or box text, group title
    int state;                // check/radio: 1 on, 0 off; spin: value; button: 1 default; else -1
    // The defaults let rows of other kinds leave the range out. A spin row gives all three
    // numbers: {"Angle", Kind::Spin, "", 110, 0, 180} means a value of 110 within 0 to 180.
    int low = -1, high = -1;  // spin box range
};

// Everything expected of one dialog. The entries are filled by position, so the order of these
// fields must match the lists in expectedDialogs().
struct ExpectedDialog {
    const char* className;
    // Returns a newly allocated dialog without a parent, and the caller has to take ownership.
    // Holding a function instead of a dialog means that building the table creates no widgets, and
    // each call gives a dialog in its starting state.
    std::function<QDialog*()> make;
    const char* caption;
    // The designed size. The tests treat it as a lower bound that larger texts may push outwards.
    int width, height;
    bool sizeGrip;
    std::vector<WidgetRow> widgets;
    // Must not be empty, since its first name is where the focus walk starts. Only as many names
    // as are listed here get compared, so a focusable widget left out of the list must not lie
    // within the listed stretch.
    std::vector<const char*> tabOrder;
    // Has to agree with the flag passed to withButtons: that one adds the row describing the Help
    // button, while this one decides whether the button may exist at all.
    bool help;  // has a disabled Help button with F1
};

// The state of 1 marks OK as the default button, the one that Enter presses.
std::vector<WidgetRow> okCancel() {
    return {{"buttonOk", Kind::Button, "OK", 1}, {"buttonCancel", Kind::Button, "Cancel", 0}};
}

// Takes the rows by value, so callers can pass a braced list and the function can append to it and
// return it. The position of the button rows does not matter, as the test finds widgets by name.
std::vector<WidgetRow> withButtons(std::vector<WidgetRow> rows, bool help) {
    for (const WidgetRow& b : okCancel()) rows.push_back(b);
    if (help) rows.push_back({"buttonHelp", Kind::Button, "Help", 0});
    return rows;
}

// The position of an entry in this vector is its test parameter: MarkEdgeDialogBase is 0 and
// DiffusionDiscretizationDialogBase is 12. Adding a dialog therefore also means raising the end of
// the range in INSTANTIATE_TEST_SUITE_P.
std::vector<ExpectedDialog> expectedDialogs() {
    std::vector<ExpectedDialog> dialogs;
    // One of two entries with a size grip, the other being HermiteDialogBase. The spin box starts
    // at 110 within 0 to 180.
    dialogs.push_back({"MarkEdgeDialogBase",
                       [] { return new MarkEdgeDialogBase; },
                       "MyDialog",
                       206,
                       118,
                       true,
                       withButtons({{"TextLabel1", Kind::Label, "Angle", -1},
                                    {"Angle", Kind::Spin, "", 110, 0, 180}},
                                   true),
                       {"Angle", "buttonOk", "buttonCancel", "buttonHelp"},
                       true});
    // ShowPoly is the only check box here that starts on. The tab order is unlike the order of the
    // rows: it starts at Grouping, and ShowPoly comes only after the value fields. Numbers in line
    // edits are compared as text, so "60.0" and "60" differ.
    dialogs.push_back(
        {"LorqDecimDialogBase",
         [] { return new LorqDecimDialogBase; },
         "Lorq's Decimation",
         291,
         196,
         false,
         withButtons({{"ShowPoly", Kind::Check, "Show Poly", 1},
                      {"Grouping", Kind::Check, "Grouping", 0},
                      {"SaveNormal", Kind::Check, "Save Normal", 0},
                      {"SaveImage", Kind::Check, "Save Image", 0},
                      {"TextLabel2", Kind::Label, "Iterations", -1},
                      {"Iterations", Kind::Line, "20", -1},
                      {"TextLabel2_2_", Kind::Label, "Control Angle", -1},
                      {"ControlAngle", Kind::Line, "60.0", -1},
                      {"TextLabel2_4", Kind::Label, "Variation Angle", -1},
                      {"VariationAngle", Kind::Line, "20.0", -1},
                      {"TextLabel2_3", Kind::Label, "Tri Inner Angle", -1},
                      {"TriInnerAngle", Kind::Line, "20.0", -1},
                      {"TextLabel2_5", Kind::Label, "Retry Ways", -1},
                      {"RetryWays", Kind::Combo, "", -1}},
                     true),
         {"Grouping", "TriInnerAngle", "Iterations", "RetryWays", "ControlAngle", "VariationAngle",
          "ShowPoly", "SaveImage", "SaveNormal", "buttonOk", "buttonCancel", "buttonHelp"},
         true});
    // DrawNormal comes after Resolution in the tab order, away from the other check boxes.
    // Resolution starts at 4 and cannot go below 2.
    dialogs.push_back({"BezierDialogBase",
                       [] { return new BezierDialogBase; },
                       "Bezier Fit",
                       324,
                       118,
                       false,
                       withButtons({{"Piecewise", Kind::Check, "Piecewise", 0},
                                    {"DrawBoundNormal", Kind::Check, "Draw Bound Normal", 0},
                                    {"DrawNormal", Kind::Check, "Draw Normal", 0},
                                    {"IsoPhote", Kind::Check, "Iso Phote", 0},
                                    {"TextLabel2", Kind::Label, "Resolution", -1},
                                    {"Resolution", Kind::Spin, "", 4, 2, 99}},
                                   true),
                       {"DrawBoundNormal", "Piecewise", "IsoPhote", "Resolution", "DrawNormal",
                        "buttonOk", "buttonCancel", "buttonHelp"},
                       true});
    // Texts are compared letter by letter, so a caption changed in the form has to be changed here
    // as well. An object name and its caption need not agree: SaveMesh shows "SaveFinalMesh".
    dialogs.push_back(
        {"HermiteDialogBase",
         [] { return new HermiteDialogBase; },
         "Hermite Subdivision",
         339,
         118,
         true,
         withButtons({{"PiecewiseDraw", Kind::Check, "Peicewise Draw", 0},
                      {"SaveMesh", Kind::Check, "SaveFinalMesh", 0},
                      {"TextLabel3", Kind::Label, "Number of Subdivisions", -1},
                      {"NumSubdivisions", Kind::Spin, "", 2, 1, 99}},
                     true),
         {"NumSubdivisions", "PiecewiseDraw", "SaveMesh", "buttonOk", "buttonCancel", "buttonHelp"},
         true});
    // The default points are (32,0,0), (32,1,2) and (32,3,4). The differences from the first are
    // (0,1,2) and (0,3,4), whose cross product is (-2,0,0). As that is not zero, the points do not
    // lie on one line and they define the plane x = 32.
    dialogs.push_back(
        {"CrosssectionDialogBase",
         [] { return new CrosssectionDialogBase; },
         "Cross Section Plane parameters",
         428,
         226,
         false,
         withButtons({{"label", Kind::Label,
                       "Enter the Points on the Cutting plane here. The points follow the right "
                       "hand clock rule",
                       -1},
                      {"TextLabel2_5", Kind::Label, "First Point", -1},
                      {"TextLabel2_5_2", Kind::Label, "Second Point", -1},
                      {"TextLabel2_5_3", Kind::Label, "Third Point", -1},
                      {"TextLabel2", Kind::Label, "X", -1},
                      {"Xvalue1", Kind::Line, "32", -1},
                      {"TextLabel2_2_", Kind::Label, "Y", -1},
                      {"Yvalue1", Kind::Line, "0", -1},
                      {"TextLabel2_4", Kind::Label, "Z", -1},
                      {"Zvalue1", Kind::Line, "0", -1},
                      {"TextLabel2_2", Kind::Label, "X", -1},
                      {"Xvalue2", Kind::Line, "32", -1},
                      {"TextLabel2_2__2", Kind::Label, "Y", -1},
                      {"Yvalue2", Kind::Line, "1", -1},
                      {"TextLabel2_4_2", Kind::Label, "Z", -1},
                      {"Zvalue2", Kind::Line, "2", -1},
                      {"TextLabel2_3", Kind::Label, "X", -1},
                      {"Xvalue3", Kind::Line, "32", -1},
                      {"TextLabel2_2__3", Kind::Label, "Y", -1},
                      {"Yvalue3", Kind::Line, "3", -1},
                      {"TextLabel2_4_3", Kind::Label, "Z", -1},
                      {"Zvalue3", Kind::Line, "4", -1},
                      {"Smooth", Kind::Check, "Smooth Shading", 0}},
                     false),
         {"Xvalue1", "Yvalue1", "Zvalue1", "Xvalue2", "Yvalue2", "Zvalue2", "Xvalue3", "Yvalue3",
          "Zvalue3", "Smooth", "buttonOk", "buttonCancel"},
         false});
    // The largest entry, with 25 names in the tab order. Label names such as "TextLabel1_13_" are
    // lookup keys and must keep their trailing underscore. The order of the rows has no effect,
    // but the order of the tab list does.
    dialogs.push_back(
        {"PatchFitDialogBase",
         [] { return new PatchFitDialogBase; },
         "Patch Fit",
         310,
         504,
         false,
         withButtons({{"Piecewise", Kind::Check, "Piecewise", 0},
                      {"BoundCurve", Kind::Check, "Bound Curve", 0},
                      {"DrawNormal", Kind::Check, "Draw Normal", 0},
                      {"IsoPhote", Kind::Check, "Iso Phote", 0},
                      {"FitError", Kind::Check, "Fit Error", 0},
                      {"SaveMesh", Kind::Check, "Save Mesh", 0},
                      {"VertexColor", Kind::Check, "Vertex Color", 0},
                      {"TextLabel1", Kind::Label, "Resolution", -1},
                      {"Resolution", Kind::Line, "4", -1},
                      {"TextLabel1_2", Kind::Label, "Power", -1},
                      {"Power", Kind::Line, "2", -1},
                      {"TextLabel1_10", Kind::Label, "Begin IsoCrvValue", -1},
                      {"BeginIsoCrvValue", Kind::Line, "-5.0", -1},
                      {"TextLabel1_11", Kind::Label, "End IsoCrvValue", -1},
                      {"EndIsoCrvValue", Kind::Line, "5.0", -1},
                      {"TextLabel1_12", Kind::Label, "Number of Iso Curves", -1},
                      {"NumberIsoCurves", Kind::Line, "10", -1},
                      {"TextLabel1_13_", Kind::Label, "Project Method", -1},
                      {"ProjectMethod", Kind::Line, "0", -1},
                      {"TextLabel1_14", Kind::Label, "Project Radius", -1},
                      {"ProjectRadius", Kind::Line, "2.0", -1},
                      {"TextLabel1_15", Kind::Label, "Coloring", -1},
                      {"Coloring", Kind::Line, "1", -1},
                      {"TextLabel1_9", Kind::Label, "Begin Iso Surf Value", -1},
                      {"BeginIsoSurfValue", Kind::Line, "-1.0", -1},
                      {"TextLabel1_8", Kind::Label, "End Iso Surf Value", -1},
                      {"EndIsoSurfValue", Kind::Line, "1.0", -1},
                      {"TextLabel1_7", Kind::Label, "Number of Iso Surf", -1},
                      {"NumberIsoSurf", Kind::Line, "1", -1},
                      {"TextLabel1_6", Kind::Label, "In Fitting Error", -1},
                      {"InFittingError", Kind::Line, "0.01", -1},
                      {"TextLabel1_5", Kind::Label, "In Fitting Degree", -1},
                      {"InFittingDegree", Kind::Line, "1", -1},
                      {"TextLabel1_4", Kind::Label, "Out Fit Degree", -1},
                      {"OutFitDegree", Kind::Line, "5", -1},
                      {"TextLabel1_3", Kind::Label, "Fit Ways", -1},
                      {"FitWays", Kind::Combo, "", -1}},
                     true),
         {"Piecewise",       "BoundCurve",       "DrawNormal",     "IsoPhote",
          "FitError",        "SaveMesh",         "VertexColor",    "Resolution",
          "Power",           "BeginIsoCrvValue", "EndIsoCrvValue", "NumberIsoCurves",
          "ProjectMethod",   "ProjectRadius",    "Coloring",       "BeginIsoSurfValue",
          "EndIsoSurfValue", "NumberIsoSurf",    "InFittingError", "InFittingDegree",
          "OutFitDegree",    "FitWays",          "buttonOk",       "buttonCancel",
          "buttonHelp"},
         true});
    // Shares the designed width of 324 with several other dialogs, yet each entry states its own
    // size, so one can change without the others.
    dialogs.push_back({"embeddedVoronoiDialogBase",
                       [] { return new embeddedVoronoiDialogBase; },
                       "Voronoi Cell Parameters",
                       324,
                       124,
                       false,
                       withButtons({{"textLabel1", Kind::Label, "Merge Length", -1},
                                    {"mergeLength", Kind::Line, "0.1", -1},
                                    {"textLabel2", Kind::Label, "Scalar Radius", -1},
                                    {"scalarRadius", Kind::Line, "1.0", -1}},
                                   true),
                       {"mergeLength", "scalarRadius", "buttonOk", "buttonCancel", "buttonHelp"},
                       true});
    // The four fields are plain line edits, so "1" and "0.523958" are checked as typed text and
    // not as numbers.
    dialogs.push_back(
        {"embeddedPartitionDialogBase",
         [] { return new embeddedPartitionDialogBase; },
         "Voronoi Cell Partition Parameters",
         324,
         127,
         false,
         withButtons({{"textLabel1", Kind::Label, "Inner Radius", -1},
                      {"innerRadius", Kind::Line, "1", -1},
                      {"textLabel2", Kind::Label, "Outer Radius", -1},
                      {"outerRadius", Kind::Line, "1", -1},
                      {"textLabel1_2", Kind::Label, "Ratio", -1},
                      {"ratio", Kind::Line, "0.5", -1},
                      {"textLabel2_2", Kind::Label, "Angle", -1},
                      {"angle", Kind::Line, "0.523958", -1}},
                     true),
         {"innerRadius", "outerRadius", "ratio", "angle", "buttonOk", "buttonCancel", "buttonHelp"},
         true});
    // The blanks at the end of "Loops " and "Centroid " are part of the expected captions, and
    // trimming them would make the comparison fail. Exactly one radio button of the group starts
    // on.
    dialogs.push_back(
        {"embeddedSmoothingDialogBase",
         [] { return new embeddedSmoothingDialogBase; },
         "Smoothing Parameters",
         324,
         153,
         false,
         withButtons({{"textLabel1", Kind::Label, "Iterations", -1},
                      {"iterations", Kind::Line, "2", -1},
                      {"textLabel2", Kind::Label, "Average", -1},
                      {"average", Kind::Line, "0.5", -1},
                      {"smoothingScheme", Kind::Group, "Smoothing Scheme", -1},
                      {"loops", Kind::Radio, "Loops ", 1},
                      {"centroid", Kind::Radio, "Centroid ", 0}},
                     true),
         {"iterations", "average", "loops", "centroid", "buttonOk", "buttonCancel", "buttonHelp"},
         true});
    // The tab order runs from centroid to saveMesh and only then to loops. MLCS is not listed, so
    // it must not turn up as a tab stop between iterations and buttonHelp.
    // SchemeAndFlowGroupsKeepOneButtonOn relies on loops being the one that starts on.
    dialogs.push_back({"embeddedSubdivisionDialogBase",
                       [] { return new embeddedSubdivisionDialogBase; },
                       "Subdivision Parameters",
                       324,
                       156,
                       false,
                       withButtons({{"textLabel1", Kind::Label, "Steps", -1},
                                    {"iterations", Kind::Line, "2", -1},
                                    {"textLabel2", Kind::Label, "Average", -1},
                                    {"average", Kind::Line, "0.5", -1},
                                    {"smoothingScheme", Kind::Group, "Smoothing Scheme", -1},
                                    {"MLCS", Kind::Radio, "MLCS", 0},
                                    {"centroid", Kind::Radio, "Centroid ", 0},
                                    {"loops", Kind::Radio, "Loops ", 1},
                                    {"saveMesh", Kind::Check, "Save Mesh", 0}},
                                   true),
                       {"iterations", "average", "centroid", "saveMesh", "loops", "buttonOk",
                        "buttonCancel", "buttonHelp"},
                       true});
    // The grid size combo and the mesh type buttons are left out of the tab list, so the walk from
    // smoothing to buttonCancel must not meet them as tab stops.
    dialogs.push_back(
        {"HexahedralParametersDialogBase",
         [] { return new HexahedralParametersDialogBase; },
         "Hexahedral Meshing Parameters",
         282,
         197,
         false,
         withButtons({{"TextLabel2", Kind::Label, "Grid Size", -1},
                      {"gridSize", Kind::Combo, "", -1},
                      {"TextLabel2_2_", Kind::Label, "Smoothing Steps", -1},
                      {"smoothing", Kind::Line, "10", -1},
                      {"TextLabel2_4", Kind::Label, "Tolerance", -1},
                      {"tolerance", Kind::Line, "0.00001", -1},
                      {"normalFlip", Kind::Check, "Normal Flip", 0},
                      {"meshType", Kind::Group, "Mesh Type", -1},
                      {"External", Kind::Radio, "External", 0},
                      {"Surface", Kind::Radio, "Surface", 0},
                      {"Internal", Kind::Radio, "Internal", 1},
                      {"feature", Kind::Group, "Feature Detection", -1},
                      {"thetaLabel", Kind::Label, "Theta Angle", -1},
                      {"theta", Kind::Line, "0.1", -1},
                      {"phiLabel", Kind::Label, "Phi Angle", -1},
                      {"phi", Kind::Line, "0.9", -1}},
                     false),
         {"smoothing", "tolerance", "normalFlip", "theta", "phi", "buttonOk", "buttonCancel"},
         false});
    // Tabbing goes to noRings before indexSeed, the reverse of the row order. Of the three radio
    // buttons only perturb_NL, the one that starts on, is listed.
    dialogs.push_back(
        {"DiffusionInitializationDialogBase",
         [] { return new DiffusionInitializationDialogBase; },
         "Diffusion Initialization Parameters",
         268,
         195,
         false,
         withButtons({{"TextLabel2_2_", Kind::Label, "Perturb Factor Mnl", -1},
                      {"perturbFactor", Kind::Line, "0.3", -1},
                      {"TextLabel2_4", Kind::Label, "Index of Seed", -1},
                      {"indexSeed", Kind::Line, "0", -1},
                      {"TextLabel2_4_2", Kind::Label, "No. of Rings", -1},
                      {"noRings", Kind::Line, "5", -1},
                      {"diffusionOptions", Kind::Group, "Diffusion Options", -1},
                      {"perturb_NL", Kind::Radio, "Perturb NL", 1},
                      {"laplacian", Kind::Radio, "Laplacian", 0},
                      {"subdivide", Kind::Radio, "Subdivide", 0}},
                     false),
         {"perturbFactor", "noRings", "indexSeed", "perturb_NL", "buttonOk", "buttonCancel"},
         false});
    // Seven flows share one group, with surfDiffFlow on at the start. The edge length field and
    // the flow buttons are not in the tab list, so none of them may be a tab stop between fitOrNot
    // and buttonCancel.
    dialogs.push_back(
        {"DiffusionDiscretizationDialogBase",
         [] { return new DiffusionDiscretizationDialogBase; },
         "Diffusion Discretization Parameters",
         266,
         331,
         false,
         withButtons({{"fitOrNot", Kind::Check, "Fit or Not", 1},
                      {"anisotropic", Kind::Check, "Anisotropic", 0},
                      {"TextLabel2_4", Kind::Label, "MCM Epsilon", -1},
                      {"epsilonValue", Kind::Line, "0.01", -1},
                      {"TextLabel2_4_2", Kind::Label, "Forward Steps", -1},
                      {"fStepsValue", Kind::Line, "5", -1},
                      {"TextLabel2_4_3", Kind::Label, "Edge Length", -1},
                      {"edgeValue", Kind::Line, "0.005", -1},
                      {"diffusionOptions", Kind::Group, "Diffusion Options", -1},
                      {"kivelFlow", Kind::Radio, "Kivel Flow", 0},
                      {"gaussCvFlow", Kind::Radio, "Gauss Cv Flow", 0},
                      {"ordilFlow", Kind::Radio, "Ordil Flow", 0},
                      {"aveMeanCurve", Kind::Radio, "Ave. Mean Curve", 0},
                      {"willmoreFlow", Kind::Radio, "Willmore Flow", 0},
                      {"meanCurveFlow", Kind::Radio, "Mean Curve Flow", 0},
                      {"surfDiffFlow", Kind::Radio, "Surf Diff Flow", 1}},
                     false),
         {"fitOrNot", "anisotropic", "epsilonValue", "fStepsValue", "buttonOk", "buttonCancel"},
         false});
    return dialogs;
}

// The widgets that take keyboard focus, in focus-chain order, starting at `first`.
QStringList focusChain(QDialog* dialog, QWidget* first, int count) {
    QStringList chain;
    QWidget* w = first;
    // The focus chain is a ring, so the walk needs a limit of its own. It ends when enough names
    // are found, when it is back at the start, or after 500 steps at the latest.
    for (int guard = 0; guard < 500 && chain.size() < count; ++guard) {
        // Passes over widgets that Tab does not reach, unnamed ones, and Qt's internal parts such
        // as the line edit within a spin box, whose names begin with "qt_". Without the last test,
        // a spin box would count twice.
        if ((w->focusPolicy() & Qt::TabFocus) && !w->objectName().isEmpty() &&
            !w->objectName().startsWith(QStringLiteral("qt_")) && dialog->isAncestorOf(w))
            chain << w->objectName();
        w = w->nextInFocusChain();
        // Back at the start after a full round. The chain may then be shorter than count, which
        // the caller sees as a mismatch.
        if (w == first) break;
    }
    return chain;
}

// The parameter is an index into expectedDialogs(), so a test instance picks its own entry from a
// newly built table.
class DialogTest : public testing::TestWithParam<int> {};

// Checks a dialog that has not been shown, first as a whole, then widget by widget, and last along
// its focus chain.
TEST_P(DialogTest, CaptionDefaultsButtonsAndTabOrder) {
    // The entry is copied on purpose. expectedDialogs() returns a temporary vector, and a
    // reference to one of its elements would dangle after this statement.
    const ExpectedDialog expected = expectedDialogs()[static_cast<size_t>(GetParam())];
    SCOPED_TRACE(expected.className);
    std::unique_ptr<QDialog> dialog(expected.make());
    EXPECT_EQ(dialog->objectName(), QString::fromLatin1(expected.className));
    // The meta-object reports the class's own name only if the class has the Q_OBJECT macro.
    // Without it, the name of the nearest base class that has one would appear.
    EXPECT_STREQ(dialog->metaObject()->className(), expected.className);
    EXPECT_EQ(dialog->windowTitle(), QString::fromLatin1(expected.caption));
    EXPECT_EQ(dialog->isSizeGripEnabled(), expected.sizeGrip);
    EXPECT_GE(dialog->width(), expected.width);
    EXPECT_GE(dialog->height(), expected.height);
    // A dialog of fixed placements widens as far as its texts need at the font in use.
    if (dialog->layout())
        EXPECT_EQ(dialog->width(), std::max(expected.width, dialog->minimumSizeHint().width()));
    else
        EXPECT_GE(dialog->width(), std::max(expected.width, dialog->minimumSizeHint().width()));
    // Without a layout, QWidget's minimumSizeHint() is (-1,-1), so the larger value is the
    // designed height and the match must be exact. With a layout, the height may grow to what the
    // contents need, but no further.
    EXPECT_EQ(dialog->height(), std::max(expected.height, dialog->minimumSizeHint().height()));

    for (const WidgetRow& row : expected.widgets) {
        SCOPED_TRACE(row.name);
        // findChild searches all levels, so widgets inside group boxes are found too. A name used
        // twice in a dialog would make the result ambiguous.
        QWidget* w = dialog->findChild<QWidget*>(QString::fromLatin1(row.name));
        // A missing widget ends the test for this dialog, because each case below dereferences it.
        ASSERT_NE(w, nullptr);
        const QString text = QString::fromUtf8(row.text);
        switch (row.kind) {
            case Kind::Label:
                // qobject_cast yields null for a widget of another type, so this checks the type
                // and also protects the next line. The other cases follow the same pattern.
                ASSERT_NE(qobject_cast<QLabel*>(w), nullptr);
                EXPECT_EQ(qobject_cast<QLabel*>(w)->text(), text);
                break;
            case Kind::Line:
                ASSERT_NE(qobject_cast<QLineEdit*>(w), nullptr);
                EXPECT_EQ(qobject_cast<QLineEdit*>(w)->text(), text);
                // A validator bounds a field only to the server's documented
                // limits, which the default must lie within.
                if (const QValidator* v = qobject_cast<QLineEdit*>(w)->validator()) {
                    // validate() takes its arguments by non-const reference and may alter them, so
                    // it gets a copy. Only Acceptable passes: a default that is merely
                    // Intermediate, such as one outside the range but still completable, fails.
                    QString t = text;
                    int pos = 0;
                    EXPECT_EQ(v->validate(t, pos), QValidator::Acceptable);
                }
                // With an input mask, the field would force its own pattern on what is typed.
                EXPECT_TRUE(qobject_cast<QLineEdit*>(w)->inputMask().isEmpty());
                break;
            case Kind::Check:
                ASSERT_NE(qobject_cast<QCheckBox*>(w), nullptr);
                EXPECT_EQ(qobject_cast<QCheckBox*>(w)->text(), text);
                EXPECT_EQ(qobject_cast<QCheckBox*>(w)->isChecked(), row.state == 1);
                break;
            case Kind::Radio:
                ASSERT_NE(qobject_cast<QRadioButton*>(w), nullptr);
                EXPECT_EQ(qobject_cast<QRadioButton*>(w)->text(), text);
                EXPECT_EQ(qobject_cast<QRadioButton*>(w)->isChecked(), row.state == 1);
                // Radio buttons exclude each other among those with the same parent, so each one
                // must sit directly in a group box. Placed straight on the dialog, it would leave
                // its group.
                EXPECT_NE(qobject_cast<QGroupBox*>(w->parentWidget()), nullptr)
                    << "radio in a group";
                break;
            // The braces give spin a scope of its own. Without them, the jumps to later cases
            // would cross its initialisation, which C++ forbids.
            case Kind::Spin: {
                auto* spin = qobject_cast<QSpinBox*>(w);
                ASSERT_NE(spin, nullptr);
                EXPECT_EQ(spin->value(), row.state);
                EXPECT_EQ(spin->minimum(), row.low);
                EXPECT_EQ(spin->maximum(), row.high);
                EXPECT_EQ(spin->singleStep(), 1);
                break;
            }
            case Kind::Combo:
                ASSERT_NE(qobject_cast<QComboBox*>(w), nullptr);
                // The dialogs on their own leave their combo boxes empty, so filling them is up to
                // whoever uses the dialog.
                EXPECT_EQ(qobject_cast<QComboBox*>(w)->count(), 0);
                EXPECT_FALSE(qobject_cast<QComboBox*>(w)->isEditable());
                break;
            case Kind::Group:
                ASSERT_NE(qobject_cast<QGroupBox*>(w), nullptr);
                EXPECT_EQ(qobject_cast<QGroupBox*>(w)->title(), text);
                break;
            case Kind::Button: {
                auto* b = qobject_cast<QPushButton*>(w);
                ASSERT_NE(b, nullptr);
                EXPECT_EQ(b->text(), text);
                EXPECT_EQ(b->isDefault(), row.state == 1);
                // With autoDefault, Enter presses the button that has the focus instead of the
                // dialog's default button.
                EXPECT_TRUE(b->autoDefault());
                // Help is recognised by its caption, which the check above has already compared
                // with the row.
                const bool help = text == QLatin1String("Help");
                EXPECT_EQ(b->isEnabled(), !help);
                // A push button takes a shortcut from an '&' in its text. "OK" and "Cancel" have
                // none, so theirs must be empty, while F1 has to be set on Help explicitly.
                EXPECT_EQ(b->shortcut(), help ? QKeySequence(Qt::Key_F1) : QKeySequence());
                break;
            }
        }
    }
    // Works both ways: a Help button must exist where one is expected and must be absent
    // elsewhere. The widget rows alone would not notice an extra button.
    EXPECT_EQ(dialog->findChild<QPushButton*>(QStringLiteral("buttonHelp")) != nullptr,
              expected.help);

    QWidget* first = dialog->findChild<QWidget*>(QString::fromLatin1(expected.tabOrder.front()));
    ASSERT_NE(first, nullptr);
    QStringList expectedChain;
    for (const char* n : expected.tabOrder) expectedChain << QString::fromLatin1(n);
    // The length of the expected list is passed as the count, so the walk stops there and any tab
    // stops after it are left out of the comparison.
    EXPECT_EQ(focusChain(dialog.get(), first, static_cast<int>(expectedChain.size())),
              expectedChain);
}

// Covers closing the dialog by either button and, before that, the resetting of its line edits.
TEST_P(DialogTest, OkAcceptsCancelRejectsAndTextsComeBack) {
    const ExpectedDialog expected = expectedDialogs()[static_cast<size_t>(GetParam())];
    SCOPED_TRACE(expected.className);
    // Clicking OK or Cancel finishes a dialog, so each button gets a newly made one.
    for (const char* button : {"buttonOk", "buttonCancel"}) {
        std::unique_ptr<QDialog> dialog(expected.make());
        dialog->show();
        // Typed texts are restored by languageChange().
        const auto edits = dialog->findChildren<QLineEdit*>();
        QStringList before;
        for (QLineEdit* e : edits) {
            // Skips the line edits inside spin boxes and the like, which are Qt's own. The loop
            // that fills after has the same filter, so both lists line up entry by entry.
            if (e->objectName().startsWith(QStringLiteral("qt_"))) continue;
            before << e->text();
            // Overwrites each field after its text has been saved, so the comparison can only
            // succeed if the call below really puts the texts back. mergeLength, for example, goes
            // from "0.1" to "typed" and has to return to "0.1".
            e->setText(QStringLiteral("typed"));
        }
        // Invoked by name through the meta-object, which works whatever the access level but needs
        // languageChange to be a slot or invokable. A misspelt name would show up only at run
        // time. As the dialog lives in this thread, the call has finished when the line returns.
        QMetaObject::invokeMethod(dialog.get(), "languageChange");
        QStringList after;
        for (QLineEdit* e : edits)
            if (!e->objectName().startsWith(QStringLiteral("qt_"))) after << e->text();
        EXPECT_EQ(after, before);

        // click() does nothing on a disabled button, so for OK this also depends on the button
        // being enabled.
        dialog->findChild<QPushButton*>(QString::fromLatin1(button))->click();
        EXPECT_EQ(dialog->result(), QString::fromLatin1(button) == QLatin1String("buttonOk")
                                        ? QDialog::Accepted
                                        : QDialog::Rejected);
    }
}

// Every text shows whole at the default font: labels, buttons and group-box titles
// get the width they ask for, inside their parent, without covering a neighbour.
TEST_P(DialogTest, EveryTextFitsItsPlace) {
    // Unlike the defaults test, this one needs a dialog that is really on screen, since sizes and
    // positions are settled only once it is shown.
    const ExpectedDialog expected = expectedDialogs()[static_cast<size_t>(GetParam())];
    SCOPED_TRACE(expected.className);
    std::unique_ptr<QDialog> dialog(expected.make());
    dialog->show();
    // Layouts and style sizes are applied by the time the window is exposed. If that does not
    // happen before the timeout, the test stops rather than measure unfinished geometry.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
        // Hidden widgets have no meaningful place, and Qt's internal parts are arranged by the
        // widget that holds them.
        if (!w->isVisible() || w->objectName().startsWith(QStringLiteral("qt_"))) continue;
        SCOPED_TRACE(w->objectName().toStdString());
        // QAbstractButton takes in push buttons, check boxes and radio buttons alike.
        const bool text = qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w);
        if (text) {
            EXPECT_GE(w->width(), w->sizeHint().width());
        } else if (qobject_cast<QGroupBox*>(w)) {
            // A group box is measured by its minimum size hint, which allows for the title. Its
            // full size hint would also depend on the contents.
            EXPECT_GE(w->width(), w->minimumSizeHint().width());
        }
        QWidget* parent = w->parentWidget();
        // The parent's rect() and the child's geometry() are both in the parent's coordinates, so
        // they can be compared directly. In a parent 324 wide, a widget at x = 300 with a width of
        // 30 would stick out.
        EXPECT_TRUE(parent->rect().contains(w->geometry())) << "outside its parent";
        // Overlaps are looked for only around text widgets placed by hand. Where the parent has a
        // layout, the layout gives each widget its own area.
        if (!text || parent->layout()) continue;
        // Only direct children share the parent's coordinates. Searching deeper would compare
        // positions measured from different origins.
        for (QWidget* other : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (other == w || !other->isVisible()) continue;
            // The designs let neighbours touch by a pixel or two.
            const QRect common = w->geometry() & other->geometry();
            // Both sides of the common area have to exceed 2 pixels to count. An overlap of 2 by
            // 20 passes, while one of 3 by 3 fails. Rectangles that do not meet give an empty
            // intersection and pass.
            EXPECT_FALSE(common.width() > 2 && common.height() > 2)
                << "covers " << other->objectName().toStdString();
        }
    }
}

// The end of the range is exclusive, so the indices are 0 to 12, one for each entry of
// expectedDialogs(). If the end is too low, the last dialogs go untested; if it is too high, the
// table is indexed past its end.
INSTANTIATE_TEST_SUITE_P(AllDialogs, DialogTest, testing::Range(0, 13),
                         [](const testing::TestParamInfo<int>& info) {
                             // Names each instance after its dialog class instead of its number.
                             // GoogleTest requires these names to be unique and made of letters,
                             // digits and underscores, which the class names satisfy.
                             return std::string(
                                 expectedDialogs()[static_cast<size_t>(info.param)].className);
                         });

// The cross-section dialog's explanatory sentence is longer than its place
// is wide: it wraps, and every wrapped line fits the label's height.
TEST(DialogBehaviour, CrossSectionExplanationShowsWhole) {
    CrosssectionDialogBase dialog;
    dialog.show();
    QLabel* label = dialog.findChild<QLabel*>(QStringLiteral("label"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->wordWrap());
    // The room inside the label's frame and margins, which is where the text is drawn.
    const QRect room = label->contentsRect();
    // heightForWidth() gives the height that the text needs when wrapped to this width, so a
    // larger font or a longer sentence shows up as a height beyond the room available.
    EXPECT_LE(label->heightForWidth(room.width()), room.height());
    // The label must also end above the "First Point" label. bottom() is the last pixel row inside
    // the rectangle: with a top of 10 and a height of 40 it is 49. Both positions are compared as
    // they stand, which assumes that the two labels have the same parent.
    EXPECT_LE(label->geometry().bottom(),
              dialog.findChild<QLabel*>(QStringLiteral("TextLabel2_5"))->geometry().top());
}

TEST(DialogBehaviour, SchemeAndFlowGroupsKeepOneButtonOn) {
    embeddedSubdivisionDialogBase subdivision;
    subdivision.show();
    // loops is on and MLCS off when the dialog opens, so one click must change both.
    subdivision.MLCS->click();
    EXPECT_TRUE(subdivision.MLCS->isChecked());
    EXPECT_FALSE(subdivision.loops->isChecked());
    EXPECT_FALSE(subdivision.centroid->isChecked());

    DiffusionDiscretizationDialogBase flows;
    flows.show();
    // The same check for the larger group, in which surfDiffFlow starts on and has to give way.
    flows.kivelFlow->click();
    EXPECT_TRUE(flows.kivelFlow->isChecked());
    EXPECT_FALSE(flows.surfDiffFlow->isChecked());

    HexahedralParametersDialogBase hexa;
    // The feature detection box carries a check mark of its own, which starts off. Qt disables the
    // contents of a checkable group box while it is unchecked.
    EXPECT_TRUE(hexa.feature->isCheckable());
    EXPECT_FALSE(hexa.feature->isChecked());
    EXPECT_EQ(hexa.gridSize->currentIndex(), -1) << "no items to select";
}

TEST(DialogBehaviour, NamedDialogKeepsItsName) {
    // The arguments are parent, name and modal flag. The name given replaces the class name that
    // the dialog would otherwise carry as its object name, and the flag has to reach the dialog's
    // modality.
    LorqDecimDialogBase dialog(nullptr, "custom", true);
    EXPECT_EQ(dialog.objectName(), QStringLiteral("custom"));
    EXPECT_TRUE(dialog.isModal());
}

}  // namespace
