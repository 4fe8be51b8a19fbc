// Parameter dialogs of the client. Each dialog only shows and holds values: the
// slot that runs it reads the widgets (through the members, named after their
// objects) once exec() returned QDialog::Accepted. Every dialog is built anew for
// each run, so it always opens with the defaults set here. All user-visible texts,
// the initial line-edit contents included, are (re)set by languageChange().
#pragma once

#include <QDialog>

// Forward declarations are enough because the classes below hold these types by pointer only. A
// source file that creates a widget or calls a method on one, such as Angle->value(), must include
// that widget's Qt header itself.
class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpacerItem;
class QSpinBox;
class QVBoxLayout;

// Threshold angle (degrees) for Actions/Edges/Mark Sharp Edges.
class MarkEdgeDialogBase : public QDialog {
    Q_OBJECT
public:
    // With a parent, Qt's ownership rules make the parent delete the dialog; with a null parent,
    // the creating code has to end its life. The modal default of false does not matter to a
    // caller using exec(), which blocks input to the other windows while it runs.
    explicit MarkEdgeDialogBase(QWidget* parent = nullptr, const char* name = nullptr,
                                bool modal = false, Qt::WindowFlags fl = {});
    // Child widgets die with the dialog through Qt's parent-child ownership, so the public
    // pointers dangle afterwards. Copy out the values before the dialog is destroyed.
    ~MarkEdgeDialogBase() override;

    QLabel* TextLabel1;
    // A spin box holds an int inside its own range, so the threshold is in whole degrees and
    // value() needs no parsing or check for empty text.
    QSpinBox* Angle;
    QPushButton* buttonOk;
    // Escape and closing the window count as a cancel too: QDialog then returns Rejected from
    // exec(), and the widget values are not meant to be used.
    QPushButton* buttonCancel;
    QPushButton* buttonHelp;

protected:
    // The pointers in these classes have no initialisers, so each is indeterminate until the
    // constructor assigns it. A newly added member must be created there before languageChange()
    // or a caller touches it.
    QHBoxLayout* MarkEdgeDialogBaseLayout;
    QVBoxLayout* Layout8;
    QHBoxLayout* Layout2;
    QVBoxLayout* Layout5;

protected slots:
    // Although virtual, a call made from this class's constructor runs this class's version,
    // because the derived part does not exist yet. A subclass that adds texts has to set them from
    // its own constructor as well.
    virtual void languageChange();
};

// Parameters of the Lorq decimation.
class LorqDecimDialogBase : public QDialog {
    Q_OBJECT
public:
    explicit LorqDecimDialogBase(QWidget* parent = nullptr, const char* name = nullptr,
                                 bool modal = false, Qt::WindowFlags fl = {});
    ~LorqDecimDialogBase() override;

    QCheckBox* Grouping;
    QLineEdit* TriInnerAngle;
    // If this is read with toInt(), only whole numbers are accepted: "12" gives 12, while "12.5"
    // fails and gives 0 rather than 12.
    QLineEdit* Iterations;
    // The index is zero-based and follows the order in which the entries were inserted, so
    // reordering them changes the meaning for code that tests currentIndex(). The visible text is
    // translatable and makes a poor key.
    QComboBox* RetryWays;
    QLineEdit* ControlAngle;
    QLabel* TextLabel2_4;
    QLineEdit* VariationAngle;
    QCheckBox* ShowPoly;
    QLabel* TextLabel2;
    QLabel* TextLabel2_2_;
    QCheckBox* SaveImage;
    QLabel* TextLabel2_5;
    QCheckBox* SaveNormal;
    QLabel* TextLabel2_3;
    QPushButton* buttonOk;
    QPushButton* buttonCancel;
    QPushButton* buttonHelp;

protected:
    QHBoxLayout* LorqDecimDialogBaseLayout;
    QGridLayout* Layout9;
    QVBoxLayout* Layout5;

protected slots:
    // Because line-edit contents are reset here too, a call while the dialog is open discards what
    // the user has typed. Values must be read before any such call.
    virtual void languageChange();
};

// Parameters of the Bezier triangular patch fit.
class BezierDialogBase : public QDialog {
    Q_OBJECT
public:
    explicit BezierDialogBase(QWidget* parent = nullptr, const char* name = nullptr,
                              bool modal = false, Qt::WindowFlags fl = {});
    ~BezierDialogBase() override;

    QCheckBox* DrawBoundNormal;
    QCheckBox* Piecewise;
    QLabel* TextLabel2;
    QCheckBox* IsoPhote;
    // An int spin box here, read with value(), whereas the member of the same name in
    // PatchFitDialogBase is a line edit whose text must be converted.
    QSpinBox* Resolution;
    QCheckBox* DrawNormal;
    QPushButton* buttonOk;
    QPushButton* buttonCancel;
    QPushButton* buttonHelp;

protected:
    QHBoxLayout* BezierDialogBaseLayout;
    QVBoxLayout* Layout8;
    QGridLayout* Layout7;
    QVBoxLayout* Layout5;

protected slots:
    virtual void languageChange();
};

// Parameters of the Hermite subdivision.
class HermiteDialogBase : public QDialog {
    Q_OBJECT
public:
    explicit HermiteDialogBase(QWidget* parent = nullptr, const char* name = nullptr,
                               bool modal = false, Qt::WindowFlags fl = {});
    ~HermiteDialogBase() override;

    QLabel* TextLabel3;
    QSpinBox* NumSubdivisions;
    QCheckBox* PiecewiseDraw;
    QCheckBox* SaveMesh;
    QPushButton* buttonOk;
    QPushButton* buttonCancel;
    QPushButton* buttonHelp;

protected:
    QHBoxLayout* HermiteDialogBaseLayout;
    QVBoxLayout* Layout16;
    QGridLayout* Layout15;
    QVBoxLayout* Layout5;

protected slots:
    virtual void languageChange();
};

// Three points of the cutting plane of View/Clipping (fixed placement).
class CrosssectionDialogBase : public QDialog {
    Q_OBJECT
public:
    // With fixed placement, widgets do not move or grow to fit their texts, so a longer
    // translation can be cut off and a new widget needs its own free rectangle.
    explicit CrosssectionDialogBase(QWidget* parent = nullptr, const char* name = nullptr,
                                    bool modal = false, Qt::WindowFlags fl = {});
    ~CrosssectionDialogBase() override;

    QLabel* label;
    QCheckBox* Smooth;
    QLabel* TextLabel2_4;
    // The digit names the point and the letter the coordinate. The fields are declared out of
    // order, so pair them by name. The points must not be collinear: (0,0,0), (1,0,0), (0,1,0)
    // give the normal (0,0,1), but (0,0,0), (1,1,1), (2,2,2) give a zero cross product and no
    // plane.
    QLineEdit* Xvalue1;
    QLabel* TextLabel2_4_3;
    QLabel* TextLabel2_4_2;
    QLabel* TextLabel2_5_3;
    QLabel* TextLabel2_3;
    QLineEdit* Xvalue3;
    QLineEdit* Yvalue1;
    QLabel* TextLabel2_5_2;
    QLabel* TextLabel2_2_;
    QPushButton* buttonCancel;
    QLabel* TextLabel2_2__2;
    QPushButton* buttonOk;
    QLabel* TextLabel2;
    QLineEdit* Zvalue1;
    QLabel* TextLabel2_2__3;
    QLabel* TextLabel2_5;
    QLineEdit* Xvalue2;
    QLineEdit* Yvalue2;
    QLineEdit* Zvalue2;
    QLineEdit* Yvalue3;
    QLineEdit* Zvalue3;
    QLabel* TextLabel2_2;

public slots:
    // Public, unlike the languageChange() slots, so code outside the class can call it or connect
    // to it. Being virtual, a connection made to this slot reaches a subclass's override.
    virtual void crossSection();

protected slots:
    virtual void languageChange();
};

// Parameters shared by the A-patch fit and the NURBS fit.
class PatchFitDialogBase : public QDialog {
    Q_OBJECT
public:
    // Two different fits read this one form, so a changed default, a removed field or a reordered
    // FitWays entry affects both and has to be checked against each.
    explicit PatchFitDialogBase(QWidget* parent = nullptr, const char* name = nullptr,
                                bool modal = false, Qt::WindowFlags fl = {});
    ~PatchFitDialogBase() override;

    QLabel* TextLabel1_5;
    // Belongs with BeginIsoSurfValue and NumberIsoSurf; the similarly named IsoCrv fields form a
    // separate range. The members are not grouped by purpose, so the full name matters when
    // reading them.
    QLineEdit* EndIsoSurfValue;
    QLineEdit* InFittingDegree;
    QLabel* TextLabel1_10;
    QLabel* TextLabel1;
    QCheckBox* IsoPhote;
    QLabel* TextLabel1_13_;
    QLineEdit* Power;
    QLabel* TextLabel1_8;
    QCheckBox* Piecewise;
    QLineEdit* ProjectMethod;
    QLineEdit* Coloring;
    QCheckBox* FitError;
    QLineEdit* OutFitDegree;
    QLineEdit* NumberIsoCurves;
    QLabel* TextLabel1_12;
    QLineEdit* Resolution;
    QLabel* TextLabel1_3;
    QLabel* TextLabel1_2;
    QCheckBox* BoundCurve;
    QLabel* TextLabel1_4;
    QLabel* TextLabel1_15;
    QCheckBox* VertexColor;
    QLineEdit* ProjectRadius;
    QLineEdit* BeginIsoSurfValue;
    QLineEdit* NumberIsoSurf;
    QLineEdit* EndIsoCrvValue;
    QLabel* TextLabel1_6;
    QCheckBox* DrawNormal;
    QLineEdit* InFittingError;
    QLineEdit* BeginIsoCrvValue;
    QLabel* TextLabel1_14;
    QCheckBox* SaveMesh;
    QLabel* TextLabel1_7;
    QLabel* TextLabel1_9;
    QComboBox* FitWays;
    QLabel* TextLabel1_11;
    QPushButton* buttonOk;
    QPushButton* buttonCancel;
    QPushButton* buttonHelp;

protected:
    QHBoxLayout* PatchFitDialogBaseLayout;
    QGridLayout* Layout2;
    QVBoxLayout* Layout5;
    // A QSpacerItem is a layout item, not a widget or QObject. The layout it is added to owns and
    // deletes it, so it must not be deleted separately.
    QSpacerItem* Spacer;

protected slots:
    virtual void languageChange();
};

// Voronoi-cell step of both particle pipelines.
class embeddedVoronoiDialogBase : public QDialog {
    Q_OBJECT
public:
    explicit embeddedVoronoiDialogBase(QWidget* parent = nullptr, const char* name = nullptr,
                                       bool modal = false, Qt::WindowFlags fl = {});
    ~embeddedVoronoiDialogBase() override;

    QPushButton* buttonOk;
    QPushButton* buttonCancel;
    QPushButton* buttonHelp;
    QLineEdit* scalarRadius;
    QLabel* textLabel2;
    QLabel* textLabel1;
    QLineEdit* mergeLength;

protected:
    QVBoxLayout* Layout5;
    QSpacerItem* Spacer;
    QGridLayout* layout9;

protected slots:
    virtual void languageChange();
};

// Cell-partition step of both particle pipelines.
class embeddedPartitionDialogBase : public QDialog {
    Q_OBJECT
public:
    explicit embeddedPartitionDialogBase(QWidget* parent = nullptr, const char* name = nullptr,
                                         bool modal = false, Qt::WindowFlags fl = {});
    ~embeddedPartitionDialogBase() override;

    QPushButton* buttonOk;
    QPushButton* buttonCancel;
    QPushButton* buttonHelp;
    QLabel* textLabel2;
    QLabel* textLabel1;
    QLabel* textLabel1_2;
    QLabel* textLabel2_2;
    // The two radii, the ratio and the angle are four independent texts, so each needs its own
    // conversion and its own check for failure.
    QLineEdit* innerRadius;
    QLineEdit* outerRadius;
    QLineEdit* ratio;
    QLineEdit* angle;

protected:
    QVBoxLayout* Layout5;
    QSpacerItem* Spacer;

protected slots:
    virtual void languageChange();
};

// Smoothing step of both particle pipelines.
class embeddedSmoothingDialogBase : public QDialog {
    Q_OBJECT
public:
    explicit embeddedSmoothingDialogBase(QWidget* parent = nullptr, const char* name = nullptr,
                                         bool modal = false, Qt::WindowFlags fl = {});
    ~embeddedSmoothingDialogBase() override;

    QPushButton* buttonOk;
    QPushButton* buttonCancel;
    QPushButton* buttonHelp;
    QLabel* textLabel1;
    QLabel* textLabel2;
    QLineEdit* iterations;
    QLineEdit* average;
    // A QGroupBox does not report which button is selected, so the reader tests isChecked() on
    // each one. Qt makes radio buttons exclude one another only among siblings, so a new choice
    // must have the same parent widget as the existing ones.
    QGroupBox* smoothingScheme;
    QRadioButton* loops;
    QRadioButton* centroid;

protected:
    QVBoxLayout* Layout5;
    QSpacerItem* Spacer;

protected slots:
    virtual void languageChange();
};

// Subdivision step of both particle pipelines.
class embeddedSubdivisionDialogBase : public QDialog {
    Q_OBJECT
public:
    explicit embeddedSubdivisionDialogBase(QWidget* parent = nullptr, const char* name = nullptr,
                                           bool modal = false, Qt::WindowFlags fl = {});
    ~embeddedSubdivisionDialogBase() override;

    QLabel* textLabel1;
    QLabel* textLabel2;
    QGroupBox* smoothingScheme;
    // A third choice that embeddedSmoothingDialogBase does not offer. The two classes share member
    // names but no base beyond QDialog, so code written for one cannot take the other by a common
    // pointer, and a two-way test would miss this case.
    QRadioButton* MLCS;
    QRadioButton* centroid;
    QRadioButton* loops;
    QPushButton* buttonOk;
    QPushButton* buttonCancel;
    QPushButton* buttonHelp;
    QLineEdit* iterations;
    QCheckBox* saveMesh;
    QLineEdit* average;

protected:
    QVBoxLayout* Layout5;
    QSpacerItem* Spacer;

protected slots:
    virtual void languageChange();
};

// Hexahedral meshing parameters; a complete form that no menu entry opens.
class HexahedralParametersDialogBase : public QDialog {
    Q_OBJECT
public:
    explicit HexahedralParametersDialogBase(QWidget* parent = nullptr, const char* name = nullptr,
                                            bool modal = false, Qt::WindowFlags fl = {});
    ~HexahedralParametersDialogBase() override;

    QLabel* TextLabel2_4;
    QLabel* TextLabel2_2_;
    QLabel* TextLabel2;
    QCheckBox* normalFlip;
    QLineEdit* tolerance;
    QLineEdit* smoothing;
    QComboBox* gridSize;
    // This dialog and the two diffusion dialogs have no buttonHelp, so code that wires up the
    // standard buttons cannot expect it in every class.
    QPushButton* buttonCancel;
    QPushButton* buttonOk;
    QGroupBox* meshType;
    QRadioButton* External;
    QRadioButton* Surface;
    QRadioButton* Internal;
    QGroupBox* feature;
    QLabel* thetaLabel;
    QLabel* phiLabel;
    QLineEdit* theta;
    QLineEdit* phi;

protected slots:
    virtual void languageChange();
};

// Diffusion initialisation: perturbation, subdivision or Laplacian smoothing.
class DiffusionInitializationDialogBase : public QDialog {
    Q_OBJECT
public:
    explicit DiffusionInitializationDialogBase(QWidget* parent = nullptr,
                                               const char* name = nullptr, bool modal = false,
                                               Qt::WindowFlags fl = {});
    ~DiffusionInitializationDialogBase() override;

    QLabel* TextLabel2_4;
    QLabel* TextLabel2_2_;
    QLineEdit* perturbFactor;
    QLineEdit* indexSeed;
    QLabel* TextLabel2_4_2;
    QLineEdit* noRings;
    QPushButton* buttonCancel;
    // The choice among the three methods lies in the radio buttons below, while the numeric fields
    // are separate widgets whose text can be read whichever button is checked.
    QGroupBox* diffusionOptions;
    QRadioButton* perturb_NL;
    QRadioButton* laplacian;
    QRadioButton* subdivide;
    QPushButton* buttonOk;

protected slots:
    virtual void languageChange();
};

// Diffusion discretisation: time step, steps, edge length and one of seven flows.
class DiffusionDiscretizationDialogBase : public QDialog {
    Q_OBJECT
public:
    explicit DiffusionDiscretizationDialogBase(QWidget* parent = nullptr,
                                               const char* name = nullptr, bool modal = false,
                                               Qt::WindowFlags fl = {});
    ~DiffusionDiscretizationDialogBase() override;

    QCheckBox* anisotropic;
    QCheckBox* fitOrNot;
    // The flows are alternatives: checking willmoreFlow clears a previously checked meanCurveFlow
    // when both share a parent. Adding a flow takes a new member, its text in languageChange() and
    // a matching branch wherever the buttons are tested.
    QGroupBox* diffusionOptions;
    QRadioButton* kivelFlow;
    QRadioButton* gaussCvFlow;
    QRadioButton* ordilFlow;
    QRadioButton* aveMeanCurve;
    QRadioButton* willmoreFlow;
    QRadioButton* meanCurveFlow;
    QRadioButton* surfDiffFlow;
    QPushButton* buttonOk;
    QPushButton* buttonCancel;
    QLabel* TextLabel2_4_2;
    QLabel* TextLabel2_4;
    QLabel* TextLabel2_4_3;
    QLineEdit* edgeValue;
    QLineEdit* epsilonValue;
    QLineEdit* fStepsValue;

protected slots:
    virtual void languageChange();
};
