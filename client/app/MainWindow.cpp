/*
 * Builds the main window of a Qt 3D viewer around one OpenGL drawing widget, and routes menu and
 * toolbar activations to the window's slots. The constructor works in a fixed order: it paints the
 * icons in memory, creates the actions and groups that use them, places those actions in toolbars
 * and menus, has languageChange fill in titles and texts, and connects the slots last. Menus and
 * toolbars share the same QAction objects, so a text, shortcut or check mark set once shows
 * wherever that action is placed. Triggering a shading action ends in a slot that passes a mode
 * number to OpenGLWindow. The widgets, groups and actions hang off the window through Qt parents
 * and are deleted with it.
 */
#include "client/app/MainWindow.h"

#include "client/viewer/MyGLDrawer.h"

#include <QAction>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QIcon>
#include <QLinearGradient>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QStatusBar>
#include <QToolBar>

namespace {

// Selects one drawing branch in drawIcon. The values are used only as switch labels, so their
// order carries no meaning; a new entry needs its own case there, or its pixmap comes back fully
// transparent.
enum class Icon {
    New,
    Open,
    Save,
    Print,
    Flat,
    Smooth,
    Wire,
    WireShaded,
    Material,
    Background,
    FlipNormals,
    Clipping
};

// Paints the chosen icon into a fresh w by h pixmap, so the window needs no image files. New,
// Open, Save, Print and Material use fixed pixel positions laid out for 22 by 22 and ignore w and
// h, so asking for another size crops them or leaves empty space. The other branches place their
// shapes mostly by fractions of w and h and follow the requested size.
QPixmap drawIcon(Icon which, int w, int h) {
    QPixmap pm(w, h);
    // A new QPixmap has undefined contents. Filling it with transparent clears it and gives it an
    // alpha channel, so the toolbar or menu background shows around the shape.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts a thin outline on pixel centres instead of pixel edges, which
    // keeps it sharp under antialiasing. At 52 by 72 the rectangle runs from (0.5, 0.5) to (51.5,
    // 71.5).
    const QRectF r(0.5, 0.5, w - 1.0, h - 1.0);
    // Triangle shared by the flat and wire icons, in the order apex, bottom right, bottom left.
    // The Flat case indexes the points by that order. At 22 by 22 they are (11, 2.2), (19.8, 18.7)
    // and (2.2, 18.7).
    const QPolygonF tri(
        {QPointF(w * 0.5, h * 0.1), QPointF(w * 0.9, h * 0.85), QPointF(w * 0.1, h * 0.85)});
    switch (which) {
        case Icon::New: {
            QPolygonF page(
                {QPointF(4, 2), QPointF(13, 2), QPointF(18, 7), QPointF(18, 20), QPointF(4, 20)});
            p.setPen(QPen(Qt::black, 1));
            p.setBrush(Qt::white);
            p.drawPolygon(page);
            // The open polyline is the folded corner. It starts and ends on the two ends of the
            // page's slanted edge, (13, 2) and (18, 7), so it has to move together with the page
            // polygon.
            p.drawPolyline(QPolygonF({QPointF(13, 2), QPointF(13, 7), QPointF(18, 7)}));
            break;
        }
        case Icon::Open: {
            p.setPen(QPen(QColor(120, 90, 20), 1));
            p.setBrush(QColor(240, 200, 80));
            p.drawRect(QRectF(2, 6, 17, 13));
            // The lighter front flap is painted after the back of the folder and covers part of
            // it. Swapping the two would hide the flap's upper part behind the back.
            p.setBrush(QColor(250, 220, 120));
            p.drawPolygon(
                QPolygonF({QPointF(5, 10), QPointF(21, 10), QPointF(18, 19), QPointF(2, 19)}));
            break;
        }
        case Icon::Save: {
            p.setPen(QPen(Qt::black, 1));
            p.setBrush(QColor(60, 80, 160));
            p.drawRect(QRectF(2, 2, 18, 18));
            p.setBrush(Qt::white);
            p.drawRect(QRectF(5, 3, 12, 7));
            p.setBrush(QColor(180, 180, 180));
            p.drawRect(QRectF(6, 13, 10, 6));
            break;
        }
        case Icon::Print: {
            p.setPen(QPen(Qt::black, 1));
            p.setBrush(Qt::white);
            p.drawRect(QRectF(6, 2, 10, 8));
            // The shapes overlap on purpose and rely on paint order: the sheet spans y 2 to 10,
            // the grey body starts at 9 and covers its lower edge, and the printed page starts at
            // 14, on top of the body.
            p.setBrush(QColor(170, 170, 170));
            p.drawRect(QRectF(2, 9, 18, 8));
            p.setBrush(Qt::white);
            p.drawRect(QRectF(6, 14, 10, 6));
            break;
        }
        case Icon::Flat: {
            p.setPen(QPen(Qt::black, 1));
            // The inner point, (11, 12.1) at 22 by 22, splits the triangle into three facets. Each
            // gets one solid shade of the same hue, brightest on the left and darkest on the
            // right, so that the shape reads as a faceted solid.
            const QPointF c(w * 0.5, h * 0.55);
            p.setBrush(QColor(0, 120, 120));
            p.drawPolygon(QPolygonF({tri[0], tri[1], c}));
            p.setBrush(QColor(0, 200, 200));
            p.drawPolygon(QPolygonF({tri[0], c, tri[2]}));
            p.setBrush(QColor(0, 160, 160));
            p.drawPolygon(QPolygonF({tri[2], c, tri[1]}));
            break;
        }
        case Icon::Smooth: {
            // The gradient centre lies up and left of the disc's centre, which makes the disc look
            // like a lit ball. At 22 by 22 the highlight is at (8.36, 7.7) while the disc is
            // centred on (11, 11). The radius of 13.2 keeps the shade changing over nearly the
            // whole disc.
            QRadialGradient g(w * 0.38, h * 0.35, w * 0.6);
            g.setColorAt(0, QColor(220, 255, 255));
            g.setColorAt(1, QColor(0, 90, 110));
            p.setPen(Qt::NoPen);
            p.setBrush(g);
            p.drawEllipse(QRectF(2, 2, w - 4, h - 4));
            break;
        }
        case Icon::Wire: {
            p.setPen(QPen(Qt::black, 1));
            // Without a brush only lines are drawn and the faces stay transparent, which is the
            // visible difference from the WireShaded icon. The loop below joins each corner to the
            // inner point, giving the same three facets as the Flat icon.
            p.setBrush(Qt::NoBrush);
            p.drawPolygon(tri);
            const QPointF c(w * 0.5, h * 0.55);
            for (const QPointF& v : tri) p.drawLine(v, c);
            break;
        }
        case Icon::WireShaded: {
            p.setPen(QPen(Qt::black, 1));
            p.setBrush(QColor(0, 190, 190));
            // The fill goes down first and the inner edges are drawn over it; in the other order
            // the polygon would paint over them.
            p.drawPolygon(tri);
            const QPointF c(w * 0.5, h * 0.55);
            for (const QPointF& v : tri) p.drawLine(v, c);
            break;
        }
        case Icon::Material: {
            const QColor colours[] = {Qt::red,    Qt::green, Qt::blue,
                                      Qt::yellow, Qt::cyan,  Qt::magenta};
            // Lays the six colours out as three columns and two rows: i % 3 picks the column and
            // the integer division i / 3 the row. For i = 4 that is column 1, row 1, so the swatch
            // starts at (8.5, 12). Steps of 6.5 and 8 against a size of 5.5 by 7 leave a gap of
            // one pixel each way. The bound 6 must match the length of the colour array.
            for (int i = 0; i < 6; ++i) {
                p.setPen(QPen(Qt::black, 1));
                p.setBrush(colours[i]);
                p.drawRect(QRectF(2 + (i % 3) * 6.5, 4 + (i / 3) * 8, 5.5, 7));
            }
            break;
        }
        case Icon::Background: {
            QLinearGradient g(0, 0, 0, h);
            g.setColorAt(0, QColor(40, 60, 140));
            g.setColorAt(1, QColor(200, 220, 255));
            p.setPen(QPen(Qt::black, 2));
            p.setBrush(g);
            // Pulling the rectangle in by 2 on each side leaves room for the 2-pixel pen, which
            // extends one pixel to either side of the path and would otherwise be cut off at the
            // pixmap border.
            p.drawRect(r.adjusted(2, 2, -2, -2));
            p.setBrush(QColor(0, 255, 255));
            // Both radii come from w, not one from w and one from h, so the disc stays round in a
            // pixmap that is not square. At 52 by 72 it is centred on (26, 39.6) with radius 13.
            p.drawEllipse(QPointF(w * 0.5, h * 0.55), w * 0.25, w * 0.25);
            break;
        }
        case Icon::FlipNormals: {
            p.setPen(QPen(Qt::black, 2));
            p.setBrush(QColor(0, 200, 200));
            const QPolygonF base({QPointF(w * 0.1, h * 0.6), QPointF(w * 0.9, h * 0.6),
                                  QPointF(w * 0.7, h * 0.85), QPointF(w * 0.3, h * 0.85)});
            p.drawPolygon(base);
            p.setPen(QPen(QColor(200, 0, 0), 4));
            // Each arrow is a shaft followed by two barbs that start from its tip. The red one
            // rises from the surface's top edge at 0.6 h, and the blue one points down and stops
            // at 0.55 h, just above that edge. The barbs reach 0.08 w sideways and 0.12 h back
            // along the shaft, which is 6 by 8.64 pixels at 75 by 72.
            p.drawLine(QPointF(w * 0.35, h * 0.6), QPointF(w * 0.35, h * 0.15));
            p.drawLine(QPointF(w * 0.35, h * 0.15), QPointF(w * 0.27, h * 0.27));
            p.drawLine(QPointF(w * 0.35, h * 0.15), QPointF(w * 0.43, h * 0.27));
            p.setPen(QPen(QColor(0, 0, 200), 4));
            p.drawLine(QPointF(w * 0.65, h * 0.15), QPointF(w * 0.65, h * 0.55));
            p.drawLine(QPointF(w * 0.65, h * 0.55), QPointF(w * 0.57, h * 0.43));
            p.drawLine(QPointF(w * 0.65, h * 0.55), QPointF(w * 0.73, h * 0.43));
            break;
        }
        case Icon::Clipping: {
            p.setPen(QPen(Qt::black, 2));
            p.setBrush(QColor(0, 200, 200));
            p.drawEllipse(QRectF(w * 0.2, h * 0.1, w * 0.6, h * 0.8));
            p.setPen(QPen(QColor(200, 0, 0), 3));
            // The alpha of 60 out of 255 makes the plane about a quarter opaque, so the ellipse
            // painted before it stays visible through it.
            p.setBrush(QColor(255, 0, 0, 60));
            p.drawPolygon(QPolygonF({QPointF(w * 0.05, h * 0.35), QPointF(w * 0.75, h * 0.35),
                                     QPointF(w * 0.95, h * 0.65), QPointF(w * 0.25, h * 0.65)}));
            break;
        }
    }
    return pm;
}

// Creates an action with a name but no text; languageChange supplies the texts later. When the
// parent is a QActionGroup, the QAction constructor also adds the action to that group, so the
// choice of parent decides group membership as well as ownership. Pass toggle as true for an
// action that holds a check mark.
QAction* makeAction(QObject* parent, const char* name, bool toggle = false) {
    auto* a = new QAction(parent);
    a->setObjectName(QString::fromLatin1(name));
    a->setCheckable(toggle);
    return a;
}

// The new group keeps Qt's default exclusive policy: among its checkable members, checking one
// unchecks the one checked before. Members that are not checkable are unaffected by this and use
// the group only as their owner.
QActionGroup* makeGroup(QObject* parent, const char* name) {
    auto* g = new QActionGroup(parent);
    g->setObjectName(QString::fromLatin1(name));
    return g;
}

// Text is what toolbars show, menu text what menus show (Qt's icon text and text).
void setTexts(QAction* a, const QString& text, const QString& menuText) {
    // The two texts are stored separately because a menu text may carry an & that marks its
    // keyboard mnemonic, as in "E&xit", or a trailing "...", neither of which is wanted in the
    // icon text. An empty menuText means that both use the same wording.
    a->setIconText(text);
    a->setText(menuText.isEmpty() ? text : menuText);
}

}  // namespace

MainWindow::MainWindow(QWidget* parent, const char* name, Qt::WindowFlags fl)
    : QMainWindow(parent, fl) {
    // The pixmaps must be painted before the actions are created, since each QIcon below is built
    // from one of them. The first nine are requested at 22 by 22, the size their pixel coordinates
    // assume; the last three are larger and not square, which works because their drawing scales
    // with w and h.
    image0 = drawIcon(Icon::New, 22, 22);
    image1 = drawIcon(Icon::Open, 22, 22);
    image2 = drawIcon(Icon::Save, 22, 22);
    image3 = drawIcon(Icon::Print, 22, 22);
    image4 = drawIcon(Icon::Flat, 22, 22);
    image5 = drawIcon(Icon::Smooth, 22, 22);
    image6 = drawIcon(Icon::Wire, 22, 22);
    image7 = drawIcon(Icon::WireShaded, 22, 22);
    image8 = drawIcon(Icon::Material, 22, 22);
    image9 = drawIcon(Icon::Background, 52, 72);
    image10 = drawIcon(Icon::FlipNormals, 75, 72);
    image11 = drawIcon(Icon::Clipping, 80, 58);
    // The first call to statusBar creates the bar and installs it in the window, so the call
    // matters even though its result is not used.
    statusBar();
    // A null name falls back to "MainWindow", so the object name is set from a valid string in
    // either case.
    setObjectName(QString::fromLatin1(name ? name : "MainWindow"));

    // QMainWindow manages its own layout, so the content goes into a plain central widget that
    // carries the box layout. setCentralWidget hands that widget to the window.
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("qt_central_widget"));
    setCentralWidget(central);
    MainWindowLayout = new QHBoxLayout(central);
    MainWindowLayout->setObjectName(QStringLiteral("MainWindowLayout"));
    MainWindowLayout->setContentsMargins(11, 11, 11, 11);
    MainWindowLayout->setSpacing(6);
    // Created before any signal is connected, because the shading slots use this pointer without
    // checking it.
    OpenGLWindow = new MyGLDrawer(central, "OpenGLWindow");
    MainWindowLayout->addWidget(OpenGLWindow, 0);

    // Actions and groups in creation order; a group's members are created with it as parent.
    fileNewAction = makeAction(this, "fileNewAction");
    fileNewAction->setIcon(QIcon(image0));
    fileOpenAction = makeAction(this, "fileOpenAction");
    fileOpenAction->setIcon(QIcon(image1));
    fileSaveAction = makeAction(this, "fileSaveAction");
    fileSaveAction->setIcon(QIcon(image2));
    fileSaveAsAction = makeAction(this, "fileSaveAsAction");
    filePrintAction = makeAction(this, "filePrintAction");
    filePrintAction->setIcon(QIcon(image3));
    fileExitAction = makeAction(this, "fileExitAction");
    helpContentsAction = makeAction(this, "helpContentsAction");
    helpIndexAction = makeAction(this, "helpIndexAction");
    helpAboutAction = makeAction(this, "helpAboutAction");
    // The group is the parent of the shading actions, which puts them in it and makes the
    // checkable ones exclude each other: checking Smooth clears Flat or Wireframe. Passing the
    // window as parent instead would lose that link.
    Shading = makeGroup(this, "Shading");
    viewFlatAction = makeAction(Shading, "viewFlatAction", true);
    viewFlatAction->setIcon(QIcon(image4));
    viewSmoothAction = makeAction(Shading, "viewSmoothAction", true);
    viewSmoothAction->setIcon(QIcon(image5));
    viewSmoothAction->setChecked(false);
    viewWireframeAction = makeAction(Shading, "viewWireframeAction", true);
    viewWireframeAction->setIcon(QIcon(image6));
    viewWireShadedAction = makeAction(Shading, "viewWireShadedAction");
    viewWireShadedAction->setIcon(QIcon(image7));
    viewResetAction = makeAction(this, "viewResetAction");
    viewShadingColorAction = makeAction(this, "viewShadingColorAction");
    viewShadingColorAction->setIcon(QIcon(image8));
    viewBgColorAction = makeAction(this, "viewBgColorAction");
    viewBgColorAction->setIcon(QIcon(image9));
    actionsNormalsAction = makeGroup(this, "actionsNormalsAction");
    actionsAverageFaceAction = makeAction(actionsNormalsAction, "actionsAverageFaceAction", true);
    actionsLoopsLimitAction = makeAction(actionsNormalsAction, "actionsLoopsLimitAction", true);
    actionsLeastSquaresAction = makeAction(actionsNormalsAction, "actionsLeastSquaresAction", true);
    // These actions are commands without a check mark, except m_PointsAction, which holds a state
    // and is created as checkable.
    actionsConstructionAction = makeGroup(this, "actionsConstructionAction");
    actionsPatchAction = makeAction(actionsConstructionAction, "actionsPatchAction");
    actionsNURBSAction = makeAction(actionsConstructionAction, "actionsNURBSAction");
    actionsHermiteAction = makeAction(actionsConstructionAction, "actionsHermiteAction");
    actionsBezierAction = makeAction(actionsConstructionAction, "actionsBezierAction");
    m_PointsAction = makeAction(actionsConstructionAction, "m_PointsAction", true);
    actionsDecimationAction = makeGroup(this, "actionsDecimationAction");
    actionsLorqsDecimAction = makeAction(actionsDecimationAction, "actionsLorqsDecimAction");
    actionsEdgesAction = makeGroup(this, "actionsEdgesAction");
    actionsMarkEdgesAction = makeAction(actionsEdgesAction, "actionsMarkEdgesAction");
    specularTypeAction = makeAction(this, "specularTypeAction", true);
    renderTypeAction = makeAction(this, "renderTypeAction", true);
    fileOpenPatchAction = makeAction(this, "fileOpenPatchAction");
    // Shares the picture of the ordinary open action; only the text tells the two apart.
    fileOpenPatchAction->setIcon(QIcon(image1));
    meshingEmbedded3D = makeGroup(this, "meshingEmbedded3D");
    loadPts3D = makeAction(meshingEmbedded3D, "loadPts3D");
    voronoicell3D = makeAction(meshingEmbedded3D, "voronoicell3D");
    partition3D = makeAction(meshingEmbedded3D, "partition3D");
    smoothing3D = makeAction(meshingEmbedded3D, "smoothing3D");
    subdivision3D = makeAction(meshingEmbedded3D, "subdivision3D");
    meshingEmbedded2D = makeGroup(this, "meshingEmbedded2D");
    loadPts2D = makeAction(meshingEmbedded2D, "loadPts2D");
    voronoi2D = makeAction(meshingEmbedded2D, "voronoi2D");
    partition2D = makeAction(meshingEmbedded2D, "partition2D");
    smoothing2D = makeAction(meshingEmbedded2D, "smoothing2D");
    subdivision2D = makeAction(meshingEmbedded2D, "subdivision2D");
    meshingTiling = makeGroup(this, "meshingTiling");
    loadConfigFile = makeAction(meshingTiling, "loadConfigFile");
    meshingHexahedralMeshing = makeGroup(this, "meshingHexahedralMeshing");
    loadHexaMeshingFile_ = makeAction(meshingHexahedralMeshing, "loadHexaMeshingFile_");
    hexaParameters = makeAction(meshingHexahedralMeshing, "hexaParameters");
    viewFlipNormalsAction = makeAction(this, "viewFlipNormalsAction");
    viewFlipNormalsAction->setIcon(QIcon(image10));
    viewClippingAction = makeAction(this, "viewClippingAction");
    viewClippingAction->setIcon(QIcon(image11));
    diffusionAction = makeGroup(this, "diffusionAction");
    loadDiffusionSurfaceAction = makeAction(diffusionAction, "loadDiffusionSurfaceAction", true);
    diffusionInitAction = makeAction(diffusionAction, "diffusionInitAction", true);
    diffusionDiscretizeAction = makeAction(diffusionAction, "diffusionDiscretizeAction", true);

    toolBar1 = new QToolBar(this);
    // Both toolbars go into the top area and are laid out in the order they are added, so toolBar1
    // comes before toolBar2.
    addToolBar(Qt::TopToolBarArea, toolBar1);
    toolBar1->addAction(fileOpenAction);
    toolBar1->addAction(fileSaveAction);
    toolBar2 = new QToolBar(this);
    addToolBar(Qt::TopToolBarArea, toolBar2);
    // These are the same QAction objects that the View menu receives further down. Triggering one
    // from either place runs the same slot once, and its check mark changes in both.
    toolBar2->addAction(viewWireframeAction);
    toolBar2->addAction(viewFlatAction);
    toolBar2->addAction(viewSmoothAction);
    toolBar2->addAction(viewWireShadedAction);
    toolBar2->addSeparator();
    toolBar2->addAction(viewBgColorAction);
    toolBar2->addAction(viewShadingColorAction);
    toolBar2->addAction(viewFlipNormalsAction);
    toolBar2->addSeparator();
    toolBar2->addAction(viewClippingAction);

    menubar = new QMenuBar(this);
    menubar->setObjectName(QStringLiteral("menubar"));
    setMenuBar(menubar);

    // The window is given as parent because QMenuBar::addMenu(QMenu*) and QMenu::addMenu(QMenu*)
    // do not take ownership of the menu. The title stays empty until languageChange sets it.
    fileMenu = new QMenu(this);
    fileMenu->addAction(fileOpenAction);
    fileMenu->addAction(fileOpenPatchAction);
    fileMenu->addAction(fileSaveAction);
    fileMenu->addAction(fileSaveAsAction);
    fileMenu->addSeparator();
    fileMenu->addAction(fileExitAction);
    menubar->addMenu(fileMenu);

    viewMenu = new QMenu(this);
    viewMenu->addAction(viewResetAction);
    viewMenu->addSeparator();
    // The same action is also listed in the Construction submenu below, so both entries show one
    // shared check state.
    viewMenu->addAction(m_PointsAction);
    viewMenu->addAction(viewWireframeAction);
    viewMenu->addAction(viewFlatAction);
    viewMenu->addAction(viewSmoothAction);
    viewMenu->addAction(viewWireShadedAction);
    viewMenu->addSeparator();
    viewMenu->addAction(viewBgColorAction);
    viewMenu->addAction(viewShadingColorAction);
    menubar->addMenu(viewMenu);

    // A drop-down action group is shown as a submenu holding its members; the
    // group itself is placed nowhere (its icon is empty, so is the submenu's).
    auto submenu = [this](QMenu* parentMenu, QActionGroup*,
                          std::initializer_list<QAction*> members) {
        auto* menu = new QMenu(this);
        for (QAction* a : members) menu->addAction(a);
        parentMenu->addMenu(menu);
        return menu;
    };

    actionsMenu = new QMenu(this);
    estimateNormalsMenu =
        submenu(actionsMenu, actionsNormalsAction,
                {actionsAverageFaceAction, actionsLoopsLimitAction, actionsLeastSquaresAction});
    edgesMenu = submenu(actionsMenu, actionsEdgesAction, {actionsMarkEdgesAction});
    decimationMenu = submenu(actionsMenu, actionsDecimationAction, {actionsLorqsDecimAction});
    constructionMenu = submenu(actionsMenu, actionsConstructionAction,
                               {actionsPatchAction, actionsNURBSAction, actionsHermiteAction,
                                actionsBezierAction, m_PointsAction});
    menubar->addMenu(actionsMenu);

    meshingMenu = new QMenu(this);
    embedded2DMenu = submenu(meshingMenu, meshingEmbedded2D,
                             {loadPts2D, voronoi2D, partition2D, smoothing2D, subdivision2D});
    embedded3DMenu = submenu(meshingMenu, meshingEmbedded3D,
                             {loadPts3D, voronoicell3D, partition3D, smoothing3D, subdivision3D});
    meshingMenu->addSeparator();
    hexahedralMeshingMenu =
        submenu(meshingMenu, meshingHexahedralMeshing, {loadHexaMeshingFile_, hexaParameters});
    meshingMenu->addSeparator();
    tilingMenu = submenu(meshingMenu, meshingTiling, {loadConfigFile});
    meshingMenu->addSeparator();
    menubar->addMenu(meshingMenu);

    servicesMenu = new QMenu(this);
    diffusionMenu =
        submenu(servicesMenu, diffusionAction,
                {loadDiffusionSurfaceAction, diffusionInitAction, diffusionDiscretizeAction});
    menubar->addMenu(servicesMenu);

    helpMenu = new QMenu(this);
    helpMenu->addAction(helpContentsAction);
    helpMenu->addAction(helpIndexAction);
    helpMenu->addSeparator();
    helpMenu->addAction(helpAboutAction);
    menubar->addMenu(helpMenu);

    // Has to run after every action, toolbar and menu exists, since languageChange dereferences
    // all of those it labels. It comes before the resize so that the size hint is taken with the
    // texts in place.
    languageChange();
    // expandedTo takes the larger value for width and height separately. With a minimum hint of
    // 900 by 500, for example, the window would open at 900 by 796.
    resize(QSize(842, 796).expandedTo(minimumSizeHint()));

    // One row for each action and the slot it runs. The pair type fixes the slot signature to void
    // with no parameters, so a slot of any other shape will not compile here. An action listed
    // twice would run its slot twice per click.
    const std::pair<QAction*, void (MainWindow::*)()> connections[] = {
        {fileNewAction, &MainWindow::fileNew},
        {fileOpenAction, &MainWindow::fileOpen},
        {fileSaveAction, &MainWindow::fileSave},
        {fileSaveAsAction, &MainWindow::fileSaveAs},
        {filePrintAction, &MainWindow::filePrint},
        {fileExitAction, &MainWindow::fileExit},
        {helpContentsAction, &MainWindow::helpContents},
        {helpIndexAction, &MainWindow::helpIndex},
        {helpAboutAction, &MainWindow::helpAbout},
        {viewFlatAction, &MainWindow::viewFlat},
        {viewSmoothAction, &MainWindow::viewSmooth},
        {viewWireframeAction, &MainWindow::viewWireframe},
        {viewWireShadedAction, &MainWindow::viewWireShaded},
        {viewResetAction, &MainWindow::viewReset},
        {viewShadingColorAction, &MainWindow::viewMaterial},
        {viewBgColorAction, &MainWindow::viewBgColor},
        {actionsAverageFaceAction, &MainWindow::actionsAverageFace},
        {actionsLoopsLimitAction, &MainWindow::actionsLoopsLimit},
        {actionsLeastSquaresAction, &MainWindow::actionsLeastSquares},
        {actionsPatchAction, &MainWindow::actionsPatch},
        {actionsNURBSAction, &MainWindow::actionsNURBS},
        {actionsHermiteAction, &MainWindow::actionsHermite},
        {actionsBezierAction, &MainWindow::actionsBezier},
        {m_PointsAction, &MainWindow::renderPointsSlot},
        {actionsLorqsDecimAction, &MainWindow::actionsLorqsDecim},
        {actionsMarkEdgesAction, &MainWindow::actionsMarkEdges},
        {specularTypeAction, &MainWindow::specularType},
        {renderTypeAction, &MainWindow::renderType},
        {fileOpenPatchAction, &MainWindow::fileOpenPatch},
        {loadPts3D, &MainWindow::embedded3DLoadPts},
        {voronoicell3D, &MainWindow::embedded3DVoronoi},
        {partition3D, &MainWindow::embedded3DPartition},
        {smoothing3D, &MainWindow::embedded3DSmoothing},
        {subdivision3D, &MainWindow::embedded3DSubdivision},
        {loadPts2D, &MainWindow::embedded2DLoadPts},
        {voronoi2D, &MainWindow::embedded2DVoronoi},
        {partition2D, &MainWindow::embedded2DPartition},
        {smoothing2D, &MainWindow::embedded2DSmoothing},
        {subdivision2D, &MainWindow::embedded2DSubdivision},
        {loadConfigFile, &MainWindow::tilingLoadFile},
        {loadHexaMeshingFile_, &MainWindow::hexahedralLoadFile},
        {hexaParameters, &MainWindow::hexahedralParameters},
        {viewFlipNormalsAction, &MainWindow::viewFlipNormals},
        {viewClippingAction, &MainWindow::viewClipping},
        {loadDiffusionSurfaceAction, &MainWindow::diffusionLoadFile},
        {diffusionInitAction, &MainWindow::diffusionInitialization},
        {diffusionDiscretizeAction, &MainWindow::diffusionDiscretization},
    };
    // The triggered signal carries a checked flag, which Qt drops because the slots take no
    // argument. It fires on user activation or trigger(), not on setChecked(), so changing a check
    // mark from code does not run the slot. Connections are made here and not in languageChange,
    // so calling that function again cannot duplicate them.
    for (const auto& [action, slot] : connections) connect(action, &QAction::triggered, this, slot);
}

// An empty destructor is enough: the QObject base deletes the child tree, and actions created
// under a group go when that group is deleted.
MainWindow::~MainWindow() = default;

// Sets the window title, the action texts and the toolbar and menu titles through tr(), creating
// and connecting nothing. It can therefore be called again after a translator change and simply
// overwrites the previous texts. A newly added action or menu needs an entry here, or it stays
// without a label.
void MainWindow::languageChange() {
    setWindowTitle(tr("Orvex"));
    // One row of source strings for an action. The strings stay untranslated in the table; tr() is
    // applied in the loop below, so each call picks up the translation installed at that moment.
    struct Texts {
        QAction* action;
        const char* text;
        const char* menuText;
        const char* toolTip;  // null: not set
        const char* accel;    // null: not set; "": explicitly no key
    };
    // The table is not static, so its action pointers are read from the members on each call.
    const Texts texts[] = {
        {fileNewAction, "New", "&New", nullptr, "Ctrl+N"},
        {fileOpenAction, "Open", "&Open...", nullptr, "Ctrl+O"},
        {fileSaveAction, "Save", "&Save", nullptr, "Ctrl+S"},
        {fileSaveAsAction, "Save As", "Save &As...", nullptr, ""},
        {filePrintAction, "Print", "&Print...", nullptr, "Ctrl+P"},
        {fileExitAction, "Exit", "E&xit", nullptr, ""},
        {helpContentsAction, "Contents", "&Contents...", nullptr, ""},
        {helpIndexAction, "Index", "&Index...", nullptr, ""},
        {helpAboutAction, "About", "&About...", nullptr, ""},
        {viewFlatAction, "Flat", "&Flat", "Flat Shading", nullptr},
        {viewSmoothAction, "Smooth", "&Smooth", "Smooth Shading", nullptr},
        {viewWireframeAction, "Wireframe", "&Wireframe", "Wireframe", nullptr},
        {viewWireShadedAction, "Wireframe + Shaded", "Wireframe + Shaded", "Wireframe + Shaded",
         nullptr},
        {viewResetAction, "Reset View", "&Reset View", nullptr, nullptr},
        {viewShadingColorAction, "Material Color", "Material &Color", nullptr, nullptr},
        {viewBgColorAction, "Background Color", "&Background Color", nullptr, nullptr},
        {actionsAverageFaceAction, "Average Face", "&Average Face", "Average Face", nullptr},
        {actionsLoopsLimitAction, "Loop's Limit", "&Loop's Limit", "Loop's Limit", nullptr},
        {actionsLeastSquaresAction, "Least Squares", "Least &Squares", "Least Squares", nullptr},
        {actionsPatchAction, "Patch Fit", "&Patch Fit", "Patch Fit", nullptr},
        {actionsNURBSAction, "NURBS Fit", "&NURBS Fit", "NURBS Fit", nullptr},
        {actionsHermiteAction, "Hermite Subdivision", "&Hermite Subdivision", "Hermite Subdivision",
         nullptr},
        {actionsBezierAction, "Bezier Fit", "&Bezier Fit", "Bezier Fit", nullptr},
        {m_PointsAction, "Render points", nullptr, nullptr, nullptr},
        {actionsLorqsDecimAction, "Lorq's Decimation", "&Lorq's Decimation", "Lorq's Decimation",
         nullptr},
        {actionsMarkEdgesAction, "Mark Sharp Edges", "&Mark Sharp Edges", "Mark Sharp Edges",
         nullptr},
        {specularTypeAction, "&CubemapSpecular", "&CubemapSpecular", nullptr, nullptr},
        {renderTypeAction, "Action", "Action", nullptr, nullptr},
        {fileOpenPatchAction, "Open APatch", "Open APatch", nullptr, nullptr},
        {loadPts3D, "Load Points", "Load Points", "Points file", nullptr},
        {voronoicell3D, "Voronoi Cells", "Voronoi Cells", "Voronoi cells", nullptr},
        {partition3D, "Cell Partition", "Cell Partition", "Voronoi Cell Partition", nullptr},
        {smoothing3D, "Smoothing", "Smoothing", "Smoothing", nullptr},
        {subdivision3D, "Subdivision", "Subdivision", "Subdivision", nullptr},
        {loadPts2D, "Load Points", "Load Points", "Points file", nullptr},
        {voronoi2D, "Voronoi", "Voronoi", "Voronoi cells", nullptr},
        {partition2D, "Partition", "Partition", "Partition", nullptr},
        {smoothing2D, "Smoothing", "Smoothing", "Smoothing", nullptr},
        {subdivision2D, "Subdivision", "Subdivision", "Subdivision", nullptr},
        {loadConfigFile, "Load Config", "Load Config", "Config file", nullptr},
        {loadHexaMeshingFile_, "Load Surface", "Load Surface", "Surface File (.RAW)", nullptr},
        {hexaParameters, "Parameters", "Parameters", "Hexa meshing Parameters", nullptr},
        {viewFlipNormalsAction, "Flip Normals", "Flip Normals", nullptr, nullptr},
        {viewClippingAction, "Clipping", "Clipping", nullptr, nullptr},
        {loadDiffusionSurfaceAction, "Load Surface", "Load Surface", "Load Surface", nullptr},
        {diffusionInitAction, "Initialization", "Initialization", "Diffusion Initialization",
         nullptr},
        {diffusionDiscretizeAction, "Discretization", "Discretization", "Diffusion Discretization",
         nullptr},
    };
    for (const Texts& t : texts) {
        // A null menuText becomes a null QString, and setTexts then reuses the first text.
        // m_PointsAction is the row that relies on this: it reads "Render points" in both roles.
        setTexts(t.action, tr(t.text), t.menuText ? tr(t.menuText) : QString());
        // Where no tool tip is given, the call is skipped and Qt shows one derived from the
        // action's own text, with the mnemonic mark removed.
        if (t.toolTip) t.action->setToolTip(tr(t.toolTip));
        // This tests the pointer, not the length, so a row with "" still calls setShortcut while a
        // null row leaves the shortcut alone. Passing the key text through tr() lets a translation
        // choose different keys.
        if (t.accel) t.action->setShortcut(QKeySequence(tr(t.accel)));
    }
    // A toolbar's window title is what Qt lists in the main window's context menu for showing and
    // hiding toolbars, so it matters even while the bar is docked.
    toolBar1->setWindowTitle(tr("Tools"));
    toolBar2->setWindowTitle(tr("Toolbar"));
    fileMenu->setTitle(tr("&File"));
    viewMenu->setTitle(tr("&View"));
    actionsMenu->setTitle(tr("&Actions"));
    meshingMenu->setTitle(tr("&Meshing"));
    servicesMenu->setTitle(tr("&Services"));
    helpMenu->setTitle(tr("&Help"));
    // Submenus are titled through the menus returned by the constructor's submenu helper. Their
    // action groups have no text of their own, so this is where the wording of each submenu comes
    // from.
    estimateNormalsMenu->setTitle(tr("Estimate &Normals"));
    edgesMenu->setTitle(tr("&Edges"));
    decimationMenu->setTitle(tr("&Decimation"));
    constructionMenu->setTitle(tr("&Construction"));
    embedded2DMenu->setTitle(tr("2D Embedded Particles"));
    embedded3DMenu->setTitle(tr("3D Embedded Particles"));
    hexahedralMeshingMenu->setTitle(tr("Hexahedral Meshing"));
    tilingMenu->setTitle(tr("Tiling"));
    diffusionMenu->setTitle(tr("Diffusion"));
}

// The form's own slot bodies: only the shading slots do something.
void MainWindow::actionsMarkEdges() {}
void MainWindow::actionsLorqsDecim() {}
void MainWindow::fileExit() {}
void MainWindow::fileNew() {}
void MainWindow::fileOpen() {}
void MainWindow::filePrint() {}
void MainWindow::fileSave() {}
void MainWindow::fileSaveAs() {}
void MainWindow::helpAbout() {}
void MainWindow::helpContents() {}
void MainWindow::helpIndex() {}
void MainWindow::actionsLeastSquares() {}
// The shading slots pass the drawer a plain number: 0 for flat, 1 for wireframe, 2 for smooth and
// 3 for wireframe with shading. These must agree with what MyGLDrawer::setRenderMode expects, and
// they do not follow the menu order, which starts with Wireframe, so they cannot be derived from
// an action's position.
void MainWindow::viewFlat() { OpenGLWindow->setRenderMode(0); }
void MainWindow::viewSmooth() { OpenGLWindow->setRenderMode(2); }
void MainWindow::viewWireframe() { OpenGLWindow->setRenderMode(1); }
void MainWindow::actionsHermite() {}
void MainWindow::actionsPatch() {}
void MainWindow::actionsNURBS() {}
void MainWindow::viewBgColor() {}
void MainWindow::viewMaterial() {}
void MainWindow::actionsBezier() {}
void MainWindow::actionsLoopsLimit() {}
void MainWindow::actionsAverageFace() {}
void MainWindow::viewReset() {}
void MainWindow::specularType() {}
void MainWindow::renderType() {}
void MainWindow::viewWireShaded() { OpenGLWindow->setRenderMode(3); }
void MainWindow::fileOpenPatch() {}
void MainWindow::embedded3DLoadPts() {}
void MainWindow::embedded3DVoronoi() {}
void MainWindow::embedded3DPartition() {}
void MainWindow::embedded3DSmoothing() {}
void MainWindow::embedded3DSubdivision() {}
void MainWindow::embedded2DLoadPts() {}
void MainWindow::embedded2DVoronoi() {}
void MainWindow::embedded2DPartition() {}
void MainWindow::embedded2DSmoothing() {}
void MainWindow::embedded2DSubdivision() {}
void MainWindow::tilingLoadFile() {}
void MainWindow::hexahedralLoadFile() {}
void MainWindow::hexahedralParameters() {}
void MainWindow::viewFlipNormals() {}
void MainWindow::viewClipping() {}
void MainWindow::diffusionInitialization() {}
void MainWindow::diffusionDiscretization() {}
void MainWindow::diffusionLoadFile() {}
void MainWindow::renderPointsSlot() {}
