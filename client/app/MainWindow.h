// The client's main-window form: every action, the menu bar with its submenus,
// two toolbars, the status bar and the central OpenGL view. Its slots do nothing
// except the four shading slots; MainWindowDerived overrides the others.
#pragma once

#include <QMainWindow>
#include <QPixmap>

class MyGLDrawer;
class QAction;
class QActionGroup;
class QHBoxLayout;
class QMenu;
class QMenuBar;
class QToolBar;

// The slots are virtual, so a signal connected to one of them through this class still runs the
// override of the object's real class. MainWindowDerived relies on that and reaches the view and
// the actions through the public pointers below. The pointer types are only forward-declared here,
// so code that uses a member must include the matching Qt or viewer header.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr, const char* name = nullptr,
                        Qt::WindowFlags fl = Qt::Window);
    ~MainWindow() override;

    // MainWindowDerived hands its meshes, overlays and display flags to this view and reads the
    // mesh back from it to save or upload a surface, so the view must exist before the first slot
    // runs.
    MyGLDrawer* OpenGLWindow;
    QMenuBar* menubar;
    QMenu* fileMenu;
    QMenu* viewMenu;
    QMenu* actionsMenu;
    QMenu* estimateNormalsMenu;
    QMenu* edgesMenu;
    QMenu* decimationMenu;
    QMenu* constructionMenu;
    QMenu* meshingMenu;
    QMenu* embedded2DMenu;
    QMenu* embedded3DMenu;
    QMenu* hexahedralMeshingMenu;
    QMenu* tilingMenu;
    QMenu* servicesMenu;
    QMenu* diffusionMenu;
    QMenu* helpMenu;
    QToolBar* toolBar1;
    QToolBar* toolBar2;

    QAction* fileNewAction;
    QAction* fileOpenAction;
    QAction* fileSaveAction;
    QAction* fileSaveAsAction;
    QAction* filePrintAction;
    QAction* fileExitAction;
    QAction* helpContentsAction;
    QAction* helpIndexAction;
    QAction* helpAboutAction;
    QActionGroup* Shading;
    QAction* viewFlatAction;
    QAction* viewSmoothAction;
    QAction* viewWireframeAction;
    QAction* viewWireShadedAction;
    QAction* viewResetAction;
    QAction* viewShadingColorAction;
    QAction* viewBgColorAction;
    QActionGroup* actionsNormalsAction;
    QAction* actionsAverageFaceAction;
    QAction* actionsLoopsLimitAction;
    QAction* actionsLeastSquaresAction;
    QActionGroup* actionsConstructionAction;
    QAction* actionsPatchAction;
    QAction* actionsNURBSAction;
    QAction* actionsHermiteAction;
    QAction* actionsBezierAction;
    QAction* m_PointsAction;
    QActionGroup* actionsDecimationAction;
    QAction* actionsLorqsDecimAction;
    QActionGroup* actionsEdgesAction;
    QAction* actionsMarkEdgesAction;
    // The checked state of this action and the next one carries meaning: the slots specularType
    // and renderType take no argument and read isChecked() to choose between switching a mode on
    // and off. An action that is not checkable would take the off branch each time.
    QAction* specularTypeAction;
    QAction* renderTypeAction;
    QAction* fileOpenPatchAction;
    QActionGroup* meshingEmbedded3D;
    QAction* loadPts3D;
    QAction* voronoicell3D;
    QAction* partition3D;
    QAction* smoothing3D;
    QAction* subdivision3D;
    QActionGroup* meshingEmbedded2D;
    QAction* loadPts2D;
    QAction* voronoi2D;
    QAction* partition2D;
    QAction* smoothing2D;
    QAction* subdivision2D;
    QActionGroup* meshingTiling;
    QAction* loadConfigFile;
    QActionGroup* meshingHexahedralMeshing;
    QAction* loadHexaMeshingFile_;
    QAction* hexaParameters;
    QAction* viewFlipNormalsAction;
    QAction* viewClippingAction;
    QActionGroup* diffusionAction;
    QAction* loadDiffusionSurfaceAction;
    QAction* diffusionInitAction;
    QAction* diffusionDiscretizeAction;

public slots:
    // The override sends nothing until normals have been estimated with the chosen method.
    virtual void actionsMarkEdges();
    virtual void actionsLorqsDecim();
    virtual void fileExit();
    virtual void fileNew();
    virtual void fileOpen();
    virtual void filePrint();
    virtual void fileSave();
    virtual void fileSaveAs();
    virtual void helpAbout();
    virtual void helpContents();
    virtual void helpIndex();
    // The override, like those of actionsLoopsLimit and actionsAverageFace, sends no request. It
    // records the method number and marks the normals as out of date.
    virtual void actionsLeastSquares();
    virtual void viewFlat();
    virtual void viewSmooth();
    virtual void viewWireframe();
    virtual void actionsHermite();
    virtual void actionsPatch();
    virtual void actionsNURBS();
    virtual void viewBgColor();
    virtual void viewMaterial();
    virtual void actionsBezier();
    virtual void actionsLoopsLimit();
    virtual void actionsAverageFace();
    virtual void viewReset();
    virtual void specularType();
    virtual void renderType();
    virtual void viewWireShaded();
    virtual void fileOpenPatch();
    virtual void embedded3DLoadPts();
    // From this step on, each embedded3D slot and its embedded2D twin share one body in
    // MainWindowDerived that takes a threeD flag, so a change made for one dimension has to be
    // checked against the other.
    virtual void embedded3DVoronoi();
    virtual void embedded3DPartition();
    virtual void embedded3DSmoothing();
    virtual void embedded3DSubdivision();
    virtual void embedded2DLoadPts();
    virtual void embedded2DVoronoi();
    virtual void embedded2DPartition();
    virtual void embedded2DSmoothing();
    virtual void embedded2DSubdivision();
    // MainWindowDerived overrides this slot and the two hexahedral ones with empty bodies, so
    // triggering them has no effect.
    virtual void tilingLoadFile();
    virtual void hexahedralLoadFile();
    virtual void hexahedralParameters();
    virtual void viewFlipNormals();
    virtual void viewClipping();
    virtual void diffusionInitialization();
    virtual void diffusionDiscretization();
    virtual void diffusionLoadFile();
    virtual void renderPointsSlot();

protected:
    QHBoxLayout* MainWindowLayout;

protected slots:
    virtual void languageChange();

private:
    // The twelve toolbar and menu icons, drawn at start-up.
    QPixmap image0, image1, image2, image3, image4, image5, image6, image7, image8, image9, image10,
        image11;
};
