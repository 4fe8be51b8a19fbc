/*
 * Builds the client's parameter dialogs in code: children with object names, default values, texts
 * and button wiring. Helpers in the anonymous namespace do the repeated work, and the constructors
 * share one order: name the dialog, create and place the children, call languageChange, then
 * finishSize, then wireButtons. The order matters because languageChange supplies the texts whose
 * widths finishSize measures. Some dialogs have a top-level layout that sizes their children; the
 * others put children at designed pixel rectangles, which fitPlacedChildren corrects for the font
 * in use. The classes read no field and send nothing themselves: OK and Cancel just end the dialog
 * through accept and reject.
 */
#include "client/app/Dialogs.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace {

// The parent owns the new widget and deletes it with itself, so callers keep plain pointers. P is
// whatever widget type the parent has, a dialog, a group box or a container, as long as it
// converts to the pointer that W's constructor takes. The object name is what findChild and style
// sheets look a widget up by, so changing one can break such lookups.
template <class W, class P>
W* make(P* parent, const char* name) {
    W* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// A null name falls back to the class name, so the dialog has an object name even when the caller
// gives none. An empty but non-null string counts as given and is kept.
void nameDialog(QDialog* d, const char* name, const char* className, bool modal) {
    d->setObjectName(QString::fromLatin1(name ? name : className));
    d->setModal(modal);
}

// Widens the fixed-placement children of `container` whose text needs more room
// than their designed rectangle (at the font in use), moving what lies to their
// right by as much; a group box without a layout is fitted the same way first.
// Returns how much wider the container must become to hold its children.
int fitPlacedChildren(QWidget* container) {
    // A child together with its rectangle as designed. The comparisons below use r, which stays
    // fixed while the widgets themselves are moved, so a widget already moved cannot change who
    // counts as a neighbour. extra is the growth in width and shift the distance moved to the
    // right, both in pixels.
    struct Item {
        QWidget* w;
        QRect r;
        int extra = 0;
        int shift = 0;
    };
    std::vector<Item> items;
    int designedRight = 0;
    // Direct children only: the geometry of deeper ones is relative to another parent and cannot
    // be compared with these rectangles. Those inside a group box are reached through the
    // recursive call.
    for (QWidget* w : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // A child that is a window of its own, such as a dialog opened from this one, has a
        // position on the screen and takes no room in the container.
        if (w->isWindow()) continue;
        Item item{w, w->geometry()};
        // QRect::right() is left + width - 1, so a child at x 210 of width 84 ends at 293.
        // newRight below is measured the same way, and the off-by-one cancels in the difference.
        designedRight = std::max(designedRight, item.r.right());
        if (qobject_cast<QGroupBox*>(w) && !w->layout()) {
            // The recursion moves and widens the children inside the group at once and reports how
            // much wider the group must be. The group's own rectangle is changed later, with its
            // siblings.
            item.extra = fitPlacedChildren(w);
            // The title needs room too, and the children know nothing of it, so the larger of the
            // two needs wins. The result cannot be negative because the recursion returns at least
            // 0.
            item.extra = std::max(item.extra, w->minimumSizeHint().width() - item.r.width());
        } else if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w)) {
            // A text narrower than its rectangle gives a negative difference, cut to 0 so that no
            // widget shrinks below its design. Line edits, combo boxes and containers with a
            // layout do not come here: they keep their width and can only be shifted.
            item.extra = std::max(0, w->sizeHint().width() - item.r.width());
        }
        items.push_back(item);
    }
    // Going from left to right means that every d further left than c has its final shift and
    // extra before c reads them. Children with the same left edge may come in either order, since
    // the strict comparison below keeps them from influencing each other.
    std::sort(items.begin(), items.end(),
              [](const Item& a, const Item& b) { return a.r.left() < b.r.left(); });
    int newRight = 0;
    for (Item& c : items) {
        // Growth is passed along a row by taking the maximum, not the sum, as a neighbour's shift
        // already includes what lies left of it. In the cross section dialog, if "First Point" (x
        // 40, width 91) needs 101 pixels, its extra is 10, so "Second Point" at 180 and "Third
        // Point" at 310 both move by 10. The fields beneath stay: rows y 40 to 60 and 66 to 85 do
        // not overlap.
        for (const Item& d : items)
            // d lies to the left of c on the same row; the designs let neighbours
            // touch or overlap by a pixel or two.
            if (&d != &c && d.r.left() < c.r.left() && d.r.right() < c.r.left() + 3 &&
                std::min(d.r.bottom(), c.r.bottom()) - std::max(d.r.top(), c.r.top()) > 2)
                c.shift = std::max(c.shift, d.shift + d.extra);
        // The left edge moves by shift and the right edge by shift + extra, so the width grows by
        // extra alone. Top and bottom stay as designed, which keeps the rows found above valid.
        c.w->setGeometry(c.r.adjusted(c.shift, 0, c.shift + c.extra, 0));
        newRight = std::max(newRight, c.w->geometry().right());
    }
    // Only growth past the rightmost designed edge counts. In the smoothing scheme group, loops
    // ends at 90 and centroid at 80: if centroid alone grows by 5 it ends at 85, still inside, and
    // the result is 0; if loops grows by 15 the result is 15. With no children it is 0 as well.
    return std::max(0, newRight - designedRight);
}

// Designed size, enlarged where the contents need more room.
void finishSize(QDialog* d, int w, int h) {
    // A dialog with its own layout lets that layout place the children, so moving them by hand
    // would be undone. Call this once, after the texts are set: a second call would find the
    // children already widened, add nothing and resize the dialog back to its designed width.
    if (!d->layout()) w += fitPlacedChildren(d);
    // With a layout, minimumSizeHint is the least size the layout can use and may exceed the
    // design. Without one the hint is invalid (-1, -1), so expandedTo leaves w and h alone, and a
    // fixed-placement dialog grows in width only.
    d->resize(QSize(w, h).expandedTo(d->minimumSizeHint()));
}

// For a layout that fills a window or a container by itself: it draws the border of 11 pixels
// around the contents, which the layouts nested in it must not add again.
void outerMargins(QLayout* l) {
    l->setContentsMargins(11, 11, 11, 11);
    l->setSpacing(6);
}

// For layouts nested in another layout, or filling a container whose rectangle already includes
// its place in the dialog: no border, so that edges line up with the surroundings.
void innerMargins(QLayout* l) {
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(6);
}

// Takes up spare height so that what was added before it stays at the top instead of being spread
// out. The caller must add the item to a layout, which then owns it; nothing else would free it.
QSpacerItem* verticalSpacer() {
    return new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Expanding);
}

// The same in the other direction: it takes up spare width and pushes what follows it to the right
// edge. The layout it is added to owns it.
QSpacerItem* horizontalSpacer() {
    return new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

// OK accepts and is the default button, Cancel rejects; Help (when present) is
// shown but disabled and connected to nothing.
void wireButtons(QDialog* d, QPushButton* ok, QPushButton* cancel, QPushButton* help) {
    // The pointers must be those of finished buttons of d. ok and cancel are required; help may be
    // null, as it is for the dialogs that have no Help button.
    ok->setAutoDefault(true);
    ok->setDefault(true);
    // An auto-default button becomes the one that Enter presses while it has the keyboard focus.
    // So Enter accepts from a text field, but cancels once Cancel has been reached with Tab.
    cancel->setAutoDefault(true);
    if (help) {
        help->setAutoDefault(true);
        help->setEnabled(false);
    }
    // accept and reject are virtual slots, so a derived dialog that overrides accept, for instance
    // to check its fields first, is reached through this connection without connecting anything
    // itself.
    QObject::connect(ok, &QPushButton::clicked, d, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
}

// Called from languageChange, so the texts arrive translated. Dialogs without a Help button pass a
// null help with empty strings, which are then not looked at.
void buttonTexts(QPushButton* ok, QPushButton* cancel, QPushButton* help, const QString& okText,
                 const QString& cancelText, const QString& helpText, const QString& helpKey) {
    ok->setText(okText);
    // setText replaces a button's shortcut with the mnemonic found in the text, or with none, so
    // the shortcut has to be set after the text. The empty sequence drops a mnemonic that a
    // translation brings in with an ampersand.
    ok->setShortcut(QKeySequence());
    cancel->setText(cancelText);
    cancel->setShortcut(QKeySequence());
    if (help) {
        help->setText(helpText);
        // helpKey is text such as "F1" that QKeySequence parses, which lets a translation name
        // another key. As above, it must follow setText.
        help->setShortcut(QKeySequence(helpKey));
    }
}

// The button column of the layout-based dialogs: OK, Cancel, Help, then a spacer
// keeping them at the top.
QVBoxLayout* buttonColumn(QDialog* d, QPushButton*& ok, QPushButton*& cancel, QPushButton*& help) {
    // The column has no parent yet. The caller has to add it to the dialog's layout, which takes
    // ownership; the three buttons belong to the dialog from the start and come back through the
    // reference parameters.
    auto* column = new QVBoxLayout();
    column->setObjectName(QStringLiteral("Layout5"));
    innerMargins(column);
    ok = make<QPushButton>(d, "buttonOk");
    cancel = make<QPushButton>(d, "buttonCancel");
    help = make<QPushButton>(d, "buttonHelp");
    column->addWidget(ok);
    column->addWidget(cancel);
    column->addWidget(help);
    column->addItem(verticalSpacer());
    return column;
}

// The button column of the fixed-placement meshing dialogs: a container widget
// "Layout5" at a fixed rectangle carrying a margin-0 vertical layout.
QVBoxLayout* placedButtonColumn(QDialog* d, const QRect& rect, QPushButton*& ok,
                                QPushButton*& cancel, QPushButton*& help, QSpacerItem*& spacer) {
    // The layout is installed on this container and not on the dialog, so the dialog's layout()
    // stays null and finishSize takes the fixed-placement path. There the container is moved as
    // one piece when something to its left grows; it is not widened, and the buttons inside are
    // left to the column layout.
    QWidget* box = make<QWidget>(d, "Layout5");
    box->setGeometry(rect);
    auto* column = new QVBoxLayout(box);
    column->setObjectName(QStringLiteral("Layout5"));
    innerMargins(column);
    ok = make<QPushButton>(box, "buttonOk");
    // Fixed holds OK at the size its text asks for. The other two keep the push button's usual
    // policy, Minimum across, so they may be stretched to the width of the container.
    ok->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    cancel = make<QPushButton>(box, "buttonCancel");
    help = make<QPushButton>(box, "buttonHelp");
    column->addWidget(ok);
    column->addWidget(cancel);
    column->addWidget(help);
    // The spacer is also handed out because the dialogs keep a pointer to it. The layout owns it
    // from addItem on, so that pointer must not be deleted.
    spacer = verticalSpacer();
    column->addItem(spacer);
    return column;
}

// The rectangle is relative to the parent, not to the dialog. The theta field at (80, 20) inside
// the feature group at (10, 120) therefore appears at (90, 140) in the hexahedral dialog.
template <class W, class P>
W* placed(P* parent, const char* name, int x, int y, int w, int h) {
    W* widget = make<W>(parent, name);
    widget->setGeometry(x, y, w, h);
    return widget;
}

}  // namespace

// ---------------------------------------------------------------------------
MarkEdgeDialogBase::MarkEdgeDialogBase(QWidget* parent, const char* name, bool modal,
                                       Qt::WindowFlags fl)
    : QDialog(parent, fl) {
    nameDialog(this, name, "MarkEdgeDialogBase", modal);
    setSizeGripEnabled(true);

    // Constructing a layout on the dialog installs it as the dialog's own, which is what makes
    // finishSize leave the children to it.
    MarkEdgeDialogBaseLayout = new QHBoxLayout(this);
    MarkEdgeDialogBaseLayout->setObjectName(QStringLiteral("MarkEdgeDialogBaseLayout"));
    outerMargins(MarkEdgeDialogBaseLayout);

    // Created without a parent and owned once addLayout puts it into another layout. Widgets added
    // to it in the meantime already have the dialog as parent.
    Layout8 = new QVBoxLayout();
    Layout8->setObjectName(QStringLiteral("Layout8"));
    innerMargins(Layout8);
    Layout2 = new QHBoxLayout();
    Layout2->setObjectName(QStringLiteral("Layout2"));
    innerMargins(Layout2);
    TextLabel1 = make<QLabel>(this, "TextLabel1");
    Layout2->addWidget(TextLabel1);
    Angle = make<QSpinBox>(this, "Angle");
    // The range must come before the value: a new spin box allows 0 to 99, so setting 110 first
    // would be cut to 99 and stay there.
    Angle->setRange(0, 180);
    Angle->setSingleStep(1);
    Angle->setValue(110);
    Layout2->addWidget(Angle);
    Layout8->addLayout(Layout2);
    Layout8->addItem(verticalSpacer());
    MarkEdgeDialogBaseLayout->addLayout(Layout8);
    // With this spacer, extra width in a dialog that the user enlarges goes between the fields and
    // the buttons, and the buttons stay at the right edge.
    MarkEdgeDialogBaseLayout->addItem(horizontalSpacer());

    Layout5 = buttonColumn(this, buttonOk, buttonCancel, buttonHelp);
    MarkEdgeDialogBaseLayout->addLayout(Layout5);

    // The labels and buttons are empty until this call. finishSize on the next line measures their
    // texts, so swapping the two would size the dialog for empty children.
    languageChange();
    finishSize(this, 206, 118);
    wireButtons(this, buttonOk, buttonCancel, buttonHelp);
}

// No deletion by hand is needed here or in the other dialogs: QObject's destructor deletes the
// child widgets and the installed layout, and a layout deletes the items nested in it.
MarkEdgeDialogBase::~MarkEdgeDialogBase() = default;

// Sets texts but leaves the angle alone, since its start value comes from the constructor. Calling
// this again after a language switch keeps what the user chose.
void MarkEdgeDialogBase::languageChange() {
    setWindowTitle(tr("MyDialog"));
    TextLabel1->setText(tr("Angle"));
    buttonTexts(buttonOk, buttonCancel, buttonHelp, tr("OK"), tr("Cancel"), tr("Help"), tr("F1"));
}

// ---------------------------------------------------------------------------
LorqDecimDialogBase::LorqDecimDialogBase(QWidget* parent, const char* name, bool modal,
                                         Qt::WindowFlags fl)
    : QDialog(parent, fl) {
    nameDialog(this, name, "LorqDecimDialogBase", modal);
    setSizeGripEnabled(false);

    LorqDecimDialogBaseLayout = new QHBoxLayout(this);
    LorqDecimDialogBaseLayout->setObjectName(QStringLiteral("LorqDecimDialogBaseLayout"));
    outerMargins(LorqDecimDialogBaseLayout);
    Layout9 = new QGridLayout();
    Layout9->setObjectName(QStringLiteral("Layout9"));
    innerMargins(Layout9);

    // Created in focus order.
    Grouping = make<QCheckBox>(this, "Grouping");
    // Cells are given explicitly because the creation order is not the order on screen. Rows 0 and
    // 1 hold the check boxes, and rows 2 to 6 hold iterations, control angle, variation angle,
    // inner angle and retry ways, with the label in column 0. No setTabOrder follows, so moving a
    // make call changes the way Tab travels.
    Layout9->addWidget(Grouping, 0, 1);
    TriInnerAngle = make<QLineEdit>(this, "TriInnerAngle");
    Layout9->addWidget(TriInnerAngle, 5, 1);
    Iterations = make<QLineEdit>(this, "Iterations");
    // The server runs at most 1000 passes.
    Iterations->setValidator(new QIntValidator(0, 1000, Iterations));
    Layout9->addWidget(Iterations, 2, 1);
    RetryWays = make<QComboBox>(this, "RetryWays");
    // No entries are added in this constructor, so currentIndex is -1 until some are. The user can
    // pick an entry but not type one.
    RetryWays->setEditable(false);
    Layout9->addWidget(RetryWays, 6, 1);
    ControlAngle = make<QLineEdit>(this, "ControlAngle");
    Layout9->addWidget(ControlAngle, 3, 1);
    TextLabel2_4 = make<QLabel>(this, "TextLabel2_4");
    Layout9->addWidget(TextLabel2_4, 4, 0);
    VariationAngle = make<QLineEdit>(this, "VariationAngle");
    Layout9->addWidget(VariationAngle, 4, 1);
    ShowPoly = make<QCheckBox>(this, "ShowPoly");
    // Set here and not in languageChange, so a change of language does not tick it again.
    ShowPoly->setChecked(true);
    Layout9->addWidget(ShowPoly, 0, 0);
    TextLabel2 = make<QLabel>(this, "TextLabel2");
    Layout9->addWidget(TextLabel2, 2, 0);
    TextLabel2_2_ = make<QLabel>(this, "TextLabel2_2_");
    Layout9->addWidget(TextLabel2_2_, 3, 0);
    SaveImage = make<QCheckBox>(this, "SaveImage");
    Layout9->addWidget(SaveImage, 1, 1);
    TextLabel2_5 = make<QLabel>(this, "TextLabel2_5");
    Layout9->addWidget(TextLabel2_5, 6, 0);
    SaveNormal = make<QCheckBox>(this, "SaveNormal");
    Layout9->addWidget(SaveNormal, 1, 0);
    TextLabel2_3 = make<QLabel>(this, "TextLabel2_3");
    Layout9->addWidget(TextLabel2_3, 5, 0);
    LorqDecimDialogBaseLayout->addLayout(Layout9);
    LorqDecimDialogBaseLayout->addItem(horizontalSpacer());

    Layout5 = buttonColumn(this, buttonOk, buttonCancel, buttonHelp);
    LorqDecimDialogBaseLayout->addLayout(Layout5);

    languageChange();
    finishSize(this, 291, 196);
    wireButtons(this, buttonOk, buttonCancel, buttonHelp);
}

LorqDecimDialogBase::~LorqDecimDialogBase() = default;

void LorqDecimDialogBase::languageChange() {
    setWindowTitle(tr("Lorq's Decimation"));
    ShowPoly->setText(tr("Show Poly"));
    Grouping->setText(tr("Grouping"));
    SaveNormal->setText(tr("Save Normal"));
    SaveImage->setText(tr("Save Image"));
    TextLabel2->setText(tr("Iterations"));
    Iterations->setText(tr("20"));
    TextLabel2_2_->setText(tr("Control Angle"));
    ControlAngle->setText(tr("60.0"));
    TextLabel2_4->setText(tr("Variation Angle"));
    VariationAngle->setText(tr("20.0"));
    TextLabel2_3->setText(tr("Tri Inner Angle"));
    TriInnerAngle->setText(tr("20.0"));
    TextLabel2_5->setText(tr("Retry Ways"));
    buttonTexts(buttonOk, buttonCancel, buttonHelp, tr("OK"), tr("Cancel"), tr("Help"), tr("F1"));
}

// ---------------------------------------------------------------------------
BezierDialogBase::BezierDialogBase(QWidget* parent, const char* name, bool modal,
                                   Qt::WindowFlags fl)
    : QDialog(parent, fl) {
    nameDialog(this, name, "BezierDialogBase", modal);
    setSizeGripEnabled(false);

    BezierDialogBaseLayout = new QHBoxLayout(this);
    BezierDialogBaseLayout->setObjectName(QStringLiteral("BezierDialogBaseLayout"));
    outerMargins(BezierDialogBaseLayout);
    Layout8 = new QVBoxLayout();
    Layout8->setObjectName(QStringLiteral("Layout8"));
    innerMargins(Layout8);
    Layout7 = new QGridLayout();
    Layout7->setObjectName(QStringLiteral("Layout7"));
    innerMargins(Layout7);

    // Without setTabOrder calls, Tab follows the creation order here: the right box of row 0 comes
    // first, then the left one. The grid cells fix the place on screen independently of that.
    DrawBoundNormal = make<QCheckBox>(this, "DrawBoundNormal");
    Layout7->addWidget(DrawBoundNormal, 0, 1);
    Piecewise = make<QCheckBox>(this, "Piecewise");
    Layout7->addWidget(Piecewise, 0, 0);
    TextLabel2 = make<QLabel>(this, "TextLabel2");
    Layout7->addWidget(TextLabel2, 2, 0);
    IsoPhote = make<QCheckBox>(this, "IsoPhote");
    Layout7->addWidget(IsoPhote, 1, 1);
    Resolution = make<QSpinBox>(this, "Resolution");
    Resolution->setRange(2, 99);  // the server samples at least 2 points per edge
    // Must follow setRange for the same reason as in the other spin boxes: a value is cut to the
    // range in force when it is set.
    Resolution->setValue(4);
    Layout7->addWidget(Resolution, 2, 1);
    DrawNormal = make<QCheckBox>(this, "DrawNormal");
    Layout7->addWidget(DrawNormal, 1, 0);
    Layout8->addLayout(Layout7);
    Layout8->addItem(verticalSpacer());
    // No horizontal spacer follows, so the fields and not a gap receive most of the spare width
    // when the dialog is wider than it needs to be.
    BezierDialogBaseLayout->addLayout(Layout8);

    Layout5 = buttonColumn(this, buttonOk, buttonCancel, buttonHelp);
    QSizePolicy fixed(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A freshly built size policy has the height-for-width flag cleared. Copying it from the
    // button changes the two directions to Fixed and keeps the flag as the style set it.
    fixed.setHeightForWidth(buttonOk->sizePolicy().hasHeightForWidth());
    buttonOk->setSizePolicy(fixed);
    BezierDialogBaseLayout->addLayout(Layout5);

    languageChange();
    finishSize(this, 324, 118);
    wireButtons(this, buttonOk, buttonCancel, buttonHelp);
}

BezierDialogBase::~BezierDialogBase() = default;

void BezierDialogBase::languageChange() {
    setWindowTitle(tr("Bezier Fit"));
    Piecewise->setText(tr("Piecewise"));
    DrawBoundNormal->setText(tr("Draw Bound Normal"));
    DrawNormal->setText(tr("Draw Normal"));
    IsoPhote->setText(tr("Iso Phote"));
    TextLabel2->setText(tr("Resolution"));
    buttonTexts(buttonOk, buttonCancel, buttonHelp, tr("OK"), tr("Cancel"), tr("Help"), tr("F1"));
}

// ---------------------------------------------------------------------------
HermiteDialogBase::HermiteDialogBase(QWidget* parent, const char* name, bool modal,
                                     Qt::WindowFlags fl)
    : QDialog(parent, fl) {
    nameDialog(this, name, "HermiteDialogBase", modal);
    setSizeGripEnabled(true);

    HermiteDialogBaseLayout = new QHBoxLayout(this);
    HermiteDialogBaseLayout->setObjectName(QStringLiteral("HermiteDialogBaseLayout"));
    outerMargins(HermiteDialogBaseLayout);
    Layout16 = new QVBoxLayout();
    Layout16->setObjectName(QStringLiteral("Layout16"));
    innerMargins(Layout16);
    Layout15 = new QGridLayout();
    Layout15->setObjectName(QStringLiteral("Layout15"));
    innerMargins(Layout15);

    // The spin box is created before the two check boxes, so it gets the focus ahead of them
    // although it stands in row 1, below them.
    TextLabel3 = make<QLabel>(this, "TextLabel3");
    Layout15->addWidget(TextLabel3, 1, 0);
    NumSubdivisions = make<QSpinBox>(this, "NumSubdivisions");
    // The lower bound of 1 rules out a request for no subdivision at all.
    NumSubdivisions->setRange(1, 99);
    NumSubdivisions->setValue(2);
    Layout15->addWidget(NumSubdivisions, 1, 1);
    PiecewiseDraw = make<QCheckBox>(this, "PiecewiseDraw");
    Layout15->addWidget(PiecewiseDraw, 0, 0);
    SaveMesh = make<QCheckBox>(this, "SaveMesh");
    Layout15->addWidget(SaveMesh, 0, 1);
    Layout16->addLayout(Layout15);
    Layout16->addItem(verticalSpacer());
    HermiteDialogBaseLayout->addLayout(Layout16);
    HermiteDialogBaseLayout->addItem(horizontalSpacer());

    Layout5 = buttonColumn(this, buttonOk, buttonCancel, buttonHelp);
    HermiteDialogBaseLayout->addLayout(Layout5);

    languageChange();
    finishSize(this, 339, 118);
    wireButtons(this, buttonOk, buttonCancel, buttonHelp);
}

// The spacers and nested layouts go down with MarkEdge-style ownership: the installed layout is a
// child of the dialog and deletes what was added to it.
HermiteDialogBase::~HermiteDialogBase() = default;

void HermiteDialogBase::languageChange() {
    setWindowTitle(tr("Hermite Subdivision"));
    PiecewiseDraw->setText(tr("Peicewise Draw"));
    SaveMesh->setText(tr("SaveFinalMesh"));
    TextLabel3->setText(tr("Number of Subdivisions"));
    buttonTexts(buttonOk, buttonCancel, buttonHelp, tr("OK"), tr("Cancel"), tr("Help"), tr("F1"));
}

// ---------------------------------------------------------------------------
CrosssectionDialogBase::CrosssectionDialogBase(QWidget* parent, const char* name, bool modal,
                                               Qt::WindowFlags fl)
    : QDialog(parent, fl) {
    nameDialog(this, name, "CrosssectionDialogBase", modal);
    setSizeGripEnabled(false);

    // The rectangles form a table. The three points are columns, with labels at x 32, 152 and 292
    // and fields at 58, 178 and 318; X, Y and Z are rows at y 66, 106 and 146. The names of the
    // labels do not follow this, so go by the coordinates when moving one.
    label = placed<QLabel>(this, "label", 13, 4, 410, 34);
    // Wrapping also matters to fitPlacedChildren: an unwrapped label asks for the whole sentence
    // on one line, and the label and with it the dialog would be widened to that length.
    label->setWordWrap(true);  // the sentence is wider than the dialog
    Smooth = placed<QCheckBox>(this, "Smooth", 20, 180, 130, 31);
    TextLabel2_4 = placed<QLabel>(this, "TextLabel2_4", 32, 146, 16, 20);
    Xvalue1 = placed<QLineEdit>(this, "Xvalue1", 58, 66, 50, 20);
    TextLabel2_4_3 = placed<QLabel>(this, "TextLabel2_4_3", 292, 146, 16, 20);
    TextLabel2_4_2 = placed<QLabel>(this, "TextLabel2_4_2", 152, 146, 16, 20);
    TextLabel2_5_3 = placed<QLabel>(this, "TextLabel2_5_3", 310, 40, 91, 21);
    TextLabel2_3 = placed<QLabel>(this, "TextLabel2_3", 292, 66, 16, 20);
    Xvalue3 = placed<QLineEdit>(this, "Xvalue3", 318, 66, 50, 20);
    Yvalue1 = placed<QLineEdit>(this, "Yvalue1", 58, 106, 50, 20);
    TextLabel2_5_2 = placed<QLabel>(this, "TextLabel2_5_2", 180, 40, 91, 21);
    TextLabel2_2_ = placed<QLabel>(this, "TextLabel2_2_", 32, 106, 16, 20);
    buttonCancel = placed<QPushButton>(this, "buttonCancel", 300, 180, 82, 25);
    TextLabel2_2__2 = placed<QLabel>(this, "TextLabel2_2__2", 152, 106, 16, 20);
    buttonOk = placed<QPushButton>(this, "buttonOk", 190, 180, 82, 25);
    TextLabel2 = placed<QLabel>(this, "TextLabel2", 32, 66, 16, 20);
    Zvalue1 = placed<QLineEdit>(this, "Zvalue1", 58, 146, 50, 20);
    TextLabel2_2__3 = placed<QLabel>(this, "TextLabel2_2__3", 292, 106, 16, 20);
    TextLabel2_5 = placed<QLabel>(this, "TextLabel2_5", 40, 40, 91, 21);
    Xvalue2 = placed<QLineEdit>(this, "Xvalue2", 178, 66, 50, 20);
    Yvalue2 = placed<QLineEdit>(this, "Yvalue2", 178, 106, 50, 20);
    Zvalue2 = placed<QLineEdit>(this, "Zvalue2", 178, 146, 50, 20);
    Yvalue3 = placed<QLineEdit>(this, "Yvalue3", 318, 106, 50, 20);
    Zvalue3 = placed<QLineEdit>(this, "Zvalue3", 318, 146, 50, 20);
    TextLabel2_2 = placed<QLabel>(this, "TextLabel2_2", 152, 66, 16, 20);

    languageChange();
    finishSize(this, 428, 226);
    wireButtons(this, buttonOk, buttonCancel, nullptr);

    // The widgets are created in mixed order, so the chain is spelled out: X, Y and Z of the first
    // point, then of the second and the third, then the check box and the buttons. Each call
    // relies on the one before it, so keep them in sequence when inserting a field.
    setTabOrder(Xvalue1, Yvalue1);
    setTabOrder(Yvalue1, Zvalue1);
    setTabOrder(Zvalue1, Xvalue2);
    setTabOrder(Xvalue2, Yvalue2);
    setTabOrder(Yvalue2, Zvalue2);
    setTabOrder(Zvalue2, Xvalue3);
    setTabOrder(Xvalue3, Yvalue3);
    setTabOrder(Yvalue3, Zvalue3);
    setTabOrder(Zvalue3, Smooth);
    setTabOrder(Smooth, buttonOk);
    setTabOrder(buttonOk, buttonCancel);
}

CrosssectionDialogBase::~CrosssectionDialogBase() = default;

void CrosssectionDialogBase::crossSection() {
    qWarning("CrosssectionDialogBase::crossSection(): Not implemented yet");
}

void CrosssectionDialogBase::languageChange() {
    setWindowTitle(tr("Cross Section Plane parameters"));
    label->setText(
        tr("Enter the Points on the Cutting plane here. The points follow the right "
           "hand clock rule"));
    TextLabel2_5->setText(tr("First Point"));
    TextLabel2_5_2->setText(tr("Second Point"));
    TextLabel2_5_3->setText(tr("Third Point"));
    TextLabel2->setText(tr("X"));
    // The default points are (32, 0, 0), (32, 1, 2) and (32, 3, 4). They lie in the plane x = 32
    // and not on one line: the edges from the first point are (0, 1, 2) and (0, 3, 4), whose cross
    // product is (-2, 0, 0). Changing one default must keep the three from lining up, or they no
    // longer determine a plane.
    Xvalue1->setText(tr("32"));
    TextLabel2_2_->setText(tr("Y"));
    Yvalue1->setText(tr("0"));
    TextLabel2_4->setText(tr("Z"));
    Zvalue1->setText(tr("0"));
    TextLabel2_2->setText(tr("X"));
    Xvalue2->setText(tr("32"));
    TextLabel2_2__2->setText(tr("Y"));
    Yvalue2->setText(tr("1"));
    TextLabel2_4_2->setText(tr("Z"));
    Zvalue2->setText(tr("2"));
    TextLabel2_3->setText(tr("X"));
    Xvalue3->setText(tr("32"));
    TextLabel2_2__3->setText(tr("Y"));
    Yvalue3->setText(tr("3"));
    TextLabel2_4_3->setText(tr("Z"));
    Zvalue3->setText(tr("4"));
    Smooth->setText(tr("Smooth Shading"));
    buttonTexts(buttonOk, buttonCancel, nullptr, tr("OK"), tr("Cancel"), QString(), QString());
}

// ---------------------------------------------------------------------------
PatchFitDialogBase::PatchFitDialogBase(QWidget* parent, const char* name, bool modal,
                                       Qt::WindowFlags fl)
    : QDialog(parent, fl) {
    nameDialog(this, name, "PatchFitDialogBase", modal);
    setSizeGripEnabled(false);

    // The widgets are made first and laid out further down, so the order of these lines affects
    // neither the screen nor the Tab order, which the rows table and the chain array set. They
    // must come before both, as those copy the pointers.
    TextLabel1_5 = make<QLabel>(this, "TextLabel1_5");
    EndIsoSurfValue = make<QLineEdit>(this, "EndIsoSurfValue");
    InFittingDegree = make<QLineEdit>(this, "InFittingDegree");
    TextLabel1_10 = make<QLabel>(this, "TextLabel1_10");
    TextLabel1 = make<QLabel>(this, "TextLabel1");
    IsoPhote = make<QCheckBox>(this, "IsoPhote");
    TextLabel1_13_ = make<QLabel>(this, "TextLabel1_13_");
    Power = make<QLineEdit>(this, "Power");
    // Negative powers are allowed. A validator restrains typing but does not keep a field
    // complete: it can still be empty when OK is pressed, and wireButtons does not ask for
    // acceptable input before accepting.
    Power->setValidator(new QIntValidator(-64, 64, Power));
    TextLabel1_8 = make<QLabel>(this, "TextLabel1_8");
    Piecewise = make<QCheckBox>(this, "Piecewise");
    ProjectMethod = make<QLineEdit>(this, "ProjectMethod");
    Coloring = make<QLineEdit>(this, "Coloring");
    // The default text must stay inside these bounds, because setText does not apply the
    // validator. The "1" set in languageChange is the lowest value allowed.
    Coloring->setValidator(new QIntValidator(1, 6, Coloring));
    FitError = make<QCheckBox>(this, "FitError");
    OutFitDegree = make<QLineEdit>(this, "OutFitDegree");
    NumberIsoCurves = make<QLineEdit>(this, "NumberIsoCurves");
    TextLabel1_12 = make<QLabel>(this, "TextLabel1_12");
    Resolution = make<QLineEdit>(this, "Resolution");
    // 4729 is the largest value that fits: 3 · 4729² = 67,090,323, while 2^26 = 67,108,864; 4730
    // would already give 67,118,700. The lower bound is the one the Bezier dialog uses for its
    // resolution.
    Resolution->setValidator(new QIntValidator(2, 4729, Resolution));  // 3·r² floats ≤ 2^26
    TextLabel1_3 = make<QLabel>(this, "TextLabel1_3");
    TextLabel1_2 = make<QLabel>(this, "TextLabel1_2");
    BoundCurve = make<QCheckBox>(this, "BoundCurve");
    TextLabel1_4 = make<QLabel>(this, "TextLabel1_4");
    TextLabel1_15 = make<QLabel>(this, "TextLabel1_15");
    VertexColor = make<QCheckBox>(this, "VertexColor");
    ProjectRadius = make<QLineEdit>(this, "ProjectRadius");
    BeginIsoSurfValue = make<QLineEdit>(this, "BeginIsoSurfValue");
    NumberIsoSurf = make<QLineEdit>(this, "NumberIsoSurf");
    // At least one surface is asked for, matching the default of 1.
    NumberIsoSurf->setValidator(new QIntValidator(1, 1000000, NumberIsoSurf));
    EndIsoCrvValue = make<QLineEdit>(this, "EndIsoCrvValue");
    TextLabel1_6 = make<QLabel>(this, "TextLabel1_6");
    DrawNormal = make<QCheckBox>(this, "DrawNormal");
    InFittingError = make<QLineEdit>(this, "InFittingError");
    BeginIsoCrvValue = make<QLineEdit>(this, "BeginIsoCrvValue");
    TextLabel1_14 = make<QLabel>(this, "TextLabel1_14");
    SaveMesh = make<QCheckBox>(this, "SaveMesh");
    TextLabel1_7 = make<QLabel>(this, "TextLabel1_7");
    TextLabel1_9 = make<QLabel>(this, "TextLabel1_9");
    FitWays = make<QComboBox>(this, "FitWays");
    // As with the other selection box, no entries come from this constructor, and currentIndex is
    // -1 until some are added.
    FitWays->setEditable(false);
    TextLabel1_11 = make<QLabel>(this, "TextLabel1_11");
    buttonOk = make<QPushButton>(this, "buttonOk");
    buttonCancel = make<QPushButton>(this, "buttonCancel");
    buttonHelp = make<QPushButton>(this, "buttonHelp");

    PatchFitDialogBaseLayout = new QHBoxLayout(this);
    PatchFitDialogBaseLayout->setObjectName(QStringLiteral("PatchFitDialogBaseLayout"));
    outerMargins(PatchFitDialogBaseLayout);
    Layout2 = new QGridLayout();
    Layout2->setObjectName(QStringLiteral("Layout2"));
    innerMargins(Layout2);
    // The seven check boxes take rows 0 to 3, two to a row with the last one alone, which is why
    // the labelled fields start at row 4.
    Layout2->addWidget(Piecewise, 0, 0);
    Layout2->addWidget(BoundCurve, 0, 1);
    Layout2->addWidget(DrawNormal, 1, 0);
    Layout2->addWidget(IsoPhote, 1, 1);
    Layout2->addWidget(FitError, 2, 0);
    Layout2->addWidget(SaveMesh, 2, 1);
    Layout2->addWidget(VertexColor, 3, 0);
    // The numbers in the label names do not follow the order on screen, so this table is what ties
    // a label to its field. Its order is the order from top to bottom: 15 pairs fill rows 4 to 18.
    // A new field needs an entry here, one in the chain below and a text for its label in
    // languageChange.
    const std::pair<QLabel*, QWidget*> rows[] = {{TextLabel1, Resolution},
                                                 {TextLabel1_2, Power},
                                                 {TextLabel1_10, BeginIsoCrvValue},
                                                 {TextLabel1_11, EndIsoCrvValue},
                                                 {TextLabel1_12, NumberIsoCurves},
                                                 {TextLabel1_13_, ProjectMethod},
                                                 {TextLabel1_14, ProjectRadius},
                                                 {TextLabel1_15, Coloring},
                                                 {TextLabel1_9, BeginIsoSurfValue},
                                                 {TextLabel1_8, EndIsoSurfValue},
                                                 {TextLabel1_7, NumberIsoSurf},
                                                 {TextLabel1_6, InFittingError},
                                                 {TextLabel1_5, InFittingDegree},
                                                 {TextLabel1_4, OutFitDegree},
                                                 {TextLabel1_3, FitWays}};
    int row = 4;
    for (const auto& [labelWidget, field] : rows) {
        Layout2->addWidget(labelWidget, row, 0);
        Layout2->addWidget(field, row, 1);
        ++row;
    }
    PatchFitDialogBaseLayout->addLayout(Layout2, 0);

    Layout5 = new QVBoxLayout();
    Layout5->setObjectName(QStringLiteral("Layout5"));
    innerMargins(Layout5);
    Layout5->addWidget(buttonOk);
    Layout5->addWidget(buttonCancel);
    Layout5->addWidget(buttonHelp);
    // Kept in a member for the same reason as in the fixed-placement dialogs; the layout owns it
    // after the next line.
    Spacer = verticalSpacer();
    Layout5->addItem(Spacer);
    PatchFitDialogBaseLayout->addLayout(Layout5, 0);

    languageChange();
    finishSize(this, 310, 504);
    wireButtons(this, buttonOk, buttonCancel, buttonHelp);
    // languageChange has set the button texts, and with them the shortcuts, so the final shortcuts
    // are given after it. Here the key for Help is a key code and does not pass through
    // translation.
    buttonOk->setShortcut(QKeySequence());
    buttonCancel->setShortcut(QKeySequence());
    buttonHelp->setShortcut(QKeySequence(Qt::Key_F1));

    // Follows the screen from top to bottom, then the buttons. setTabOrder links two widgets at a
    // time, so 25 entries make 24 links.
    QWidget* const chain[] = {
        Piecewise,         BoundCurve,      DrawNormal,    IsoPhote,       FitError,
        SaveMesh,          VertexColor,     Resolution,    Power,          BeginIsoCrvValue,
        EndIsoCrvValue,    NumberIsoCurves, ProjectMethod, ProjectRadius,  Coloring,
        BeginIsoSurfValue, EndIsoSurfValue, NumberIsoSurf, InFittingError, InFittingDegree,
        OutFitDegree,      FitWays,         buttonOk,      buttonCancel,   buttonHelp};
    // Writing the test as i + 1 < size keeps chain[i + 1] inside the array on the last round.
    for (size_t i = 0; i + 1 < std::size(chain); ++i) setTabOrder(chain[i], chain[i + 1]);
}

PatchFitDialogBase::~PatchFitDialogBase() = default;

// Gives the buttons their texts directly and leaves shortcuts to the constructor. Like the other
// dialogs with text fields, it also resets the numbers to their defaults on each call.
void PatchFitDialogBase::languageChange() {
    setWindowTitle(tr("Patch Fit"));
    Piecewise->setText(tr("Piecewise"));
    BoundCurve->setText(tr("Bound Curve"));
    DrawNormal->setText(tr("Draw Normal"));
    IsoPhote->setText(tr("Iso Phote"));
    FitError->setText(tr("Fit Error"));
    SaveMesh->setText(tr("Save Mesh"));
    VertexColor->setText(tr("Vertex Color"));
    TextLabel1->setText(tr("Resolution"));
    Resolution->setText(tr("4"));
    TextLabel1_2->setText(tr("Power"));
    Power->setText(tr("2"));
    TextLabel1_10->setText(tr("Begin IsoCrvValue"));
    BeginIsoCrvValue->setText(tr("-5.0"));
    TextLabel1_11->setText(tr("End IsoCrvValue"));
    EndIsoCrvValue->setText(tr("5.0"));
    TextLabel1_12->setText(tr("Number of Iso Curves"));
    NumberIsoCurves->setText(tr("10"));
    TextLabel1_13_->setText(tr("Project Method"));
    ProjectMethod->setText(tr("0"));
    TextLabel1_14->setText(tr("Project Radius"));
    ProjectRadius->setText(tr("2.0"));
    TextLabel1_15->setText(tr("Coloring"));
    Coloring->setText(tr("1"));
    TextLabel1_9->setText(tr("Begin Iso Surf Value"));
    BeginIsoSurfValue->setText(tr("-1.0"));
    TextLabel1_8->setText(tr("End Iso Surf Value"));
    EndIsoSurfValue->setText(tr("1.0"));
    TextLabel1_7->setText(tr("Number of Iso Surf"));
    NumberIsoSurf->setText(tr("1"));
    TextLabel1_6->setText(tr("In Fitting Error"));
    InFittingError->setText(tr("0.01"));
    TextLabel1_5->setText(tr("In Fitting Degree"));
    InFittingDegree->setText(tr("1"));
    TextLabel1_4->setText(tr("Out Fit Degree"));
    OutFitDegree->setText(tr("5"));
    TextLabel1_3->setText(tr("Fit Ways"));
    buttonOk->setText(tr("OK"));
    buttonCancel->setText(tr("Cancel"));
    buttonHelp->setText(tr("Help"));
}

// ---------------------------------------------------------------------------
embeddedVoronoiDialogBase::embeddedVoronoiDialogBase(QWidget* parent, const char* name, bool modal,
                                                     Qt::WindowFlags fl)
    : QDialog(parent, fl) {
    nameDialog(this, name, "embeddedVoronoiDialogBase", modal);
    setSizeGripEnabled(false);

    // The container spans x 210 to 293 and reaches beside the fields, so it moves right whenever a
    // row to its left is widened.
    Layout5 = placedButtonColumn(this, QRect(210, 10, 84, 102), buttonOk, buttonCancel, buttonHelp,
                                 Spacer);
    // A second container with its own layout, next to the one for the buttons. Labels and fields
    // are children of this box, so its grid sizes them and fitPlacedChildren, which looks at
    // direct children of the dialog, does not touch them.
    QWidget* gridBox = make<QWidget>(this, "layout9");
    gridBox->setGeometry(10, 10, 163, 100);
    layout9 = new QGridLayout(gridBox);
    layout9->setObjectName(QStringLiteral("layout9"));
    // The 11 pixel border lies inside the container of 163 by 100, which leaves 141 by 78 for the
    // two rows.
    outerMargins(layout9);
    scalarRadius = make<QLineEdit>(gridBox, "scalarRadius");
    layout9->addWidget(scalarRadius, 1, 1);
    textLabel2 = make<QLabel>(gridBox, "textLabel2");
    layout9->addWidget(textLabel2, 1, 0);
    textLabel1 = make<QLabel>(gridBox, "textLabel1");
    layout9->addWidget(textLabel1, 0, 0);
    mergeLength = make<QLineEdit>(gridBox, "mergeLength");
    layout9->addWidget(mergeLength, 0, 1);

    languageChange();
    finishSize(this, 324, 124);
    wireButtons(this, buttonOk, buttonCancel, buttonHelp);

    // scalarRadius was created first but stands in the lower row, so the chain puts mergeLength
    // ahead of it.
    setTabOrder(mergeLength, scalarRadius);
    setTabOrder(scalarRadius, buttonOk);
    setTabOrder(buttonOk, buttonCancel);
    setTabOrder(buttonCancel, buttonHelp);
}

embeddedVoronoiDialogBase::~embeddedVoronoiDialogBase() = default;

void embeddedVoronoiDialogBase::languageChange() {
    setWindowTitle(tr("Voronoi Cell Parameters"));
    textLabel1->setText(tr("Merge Length"));
    // The constructor ends up with 0.1 here through languageChange. A start value worked out from
    // the particles, as by quadMergeLengthDefault, therefore has to be written into the field
    // after construction.
    mergeLength->setText(tr("0.1"));
    textLabel2->setText(tr("Scalar Radius"));
    scalarRadius->setText(tr("1.0"));
    buttonTexts(buttonOk, buttonCancel, buttonHelp, tr("OK"), tr("Cancel"), tr("Help"), tr("F1"));
}

// ---------------------------------------------------------------------------
embeddedPartitionDialogBase::embeddedPartitionDialogBase(QWidget* parent, const char* name,
                                                         bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl) {
    nameDialog(this, name, "embeddedPartitionDialogBase", modal);
    setSizeGripEnabled(false);

    Layout5 = placedButtonColumn(this, QRect(210, 10, 84, 110), buttonOk, buttonCancel, buttonHelp,
                                 Spacer);
    // Labels and fields of a row do not share the same y, for example 39 and 35 for the outer
    // radius. fitPlacedChildren still treats them as one row, because it asks for more than 2
    // pixels of vertical overlap and not for equal tops.
    textLabel2 = placed<QLabel>(this, "textLabel2", 12, 39, 62, 16);
    textLabel1 = placed<QLabel>(this, "textLabel1", 12, 9, 62, 16);
    textLabel1_2 = placed<QLabel>(this, "textLabel1_2", 12, 69, 62, 16);
    textLabel2_2 = placed<QLabel>(this, "textLabel2_2", 12, 99, 62, 16);
    innerRadius = placed<QLineEdit>(this, "innerRadius", 81, 9, 50, 20);
    outerRadius = placed<QLineEdit>(this, "outerRadius", 81, 35, 50, 20);
    ratio = placed<QLineEdit>(this, "ratio", 80, 70, 89, 20);
    angle = placed<QLineEdit>(this, "angle", 81, 97, 89, 20);

    languageChange();
    // If "Inner Radius" needs 72 pixels instead of 62, its field moves from x 81 to 91 and the
    // button container from 210 to 220. The rightmost edge goes from 293 to 303, so
    // fitPlacedChildren returns 10 and the dialog becomes 334 wide. The fields of the other rows
    // stay where they are.
    finishSize(this, 324, 127);
    wireButtons(this, buttonOk, buttonCancel, buttonHelp);

    setTabOrder(innerRadius, outerRadius);
    setTabOrder(outerRadius, ratio);
    setTabOrder(ratio, angle);
    setTabOrder(angle, buttonOk);
    setTabOrder(buttonOk, buttonCancel);
    setTabOrder(buttonCancel, buttonHelp);
}

embeddedPartitionDialogBase::~embeddedPartitionDialogBase() = default;

void embeddedPartitionDialogBase::languageChange() {
    setWindowTitle(tr("Voronoi Cell Partition Parameters"));
    textLabel1->setText(tr("Inner Radius"));
    innerRadius->setText(tr("1"));
    textLabel2->setText(tr("Outer Radius"));
    outerRadius->setText(tr("1"));
    textLabel1_2->setText(tr("Ratio"));
    ratio->setText(tr("0.5"));
    textLabel2_2->setText(tr("Angle"));
    angle->setText(tr("0.523958"));
    buttonTexts(buttonOk, buttonCancel, buttonHelp, tr("OK"), tr("Cancel"), tr("Help"), tr("F1"));
}

// ---------------------------------------------------------------------------
embeddedSmoothingDialogBase::embeddedSmoothingDialogBase(QWidget* parent, const char* name,
                                                         bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl) {
    nameDialog(this, name, "embeddedSmoothingDialogBase", modal);
    setSizeGripEnabled(false);

    Layout5 = placedButtonColumn(this, QRect(210, 10, 84, 130), buttonOk, buttonCancel, buttonHelp,
                                 Spacer);
    textLabel1 = placed<QLabel>(this, "textLabel1", 11, 10, 43, 20);
    textLabel2 = placed<QLabel>(this, "textLabel2", 11, 36, 43, 20);
    iterations = placed<QLineEdit>(this, "iterations", 60, 10, 89, 20);
    average = placed<QLineEdit>(this, "average", 60, 36, 89, 20);
    // The group has no layout of its own, so fitPlacedChildren fits the buttons inside it first
    // and then widens the group by what they or the title need.
    smoothingScheme = placed<QGroupBox>(this, "smoothingScheme", 11, 62, 138, 70);
    smoothingScheme->setCheckable(false);
    loops = placed<QRadioButton>(smoothingScheme, "loops", 21, 21, 70, 19);
    // Radio buttons with the same parent exclude each other, so checking this one is enough to
    // start with exactly one choice. A button made a child of the dialog instead of the group
    // would drop out of that exclusion.
    loops->setChecked(true);
    centroid = placed<QRadioButton>(smoothingScheme, "centroid", 21, 46, 60, 19);

    languageChange();
    finishSize(this, 324, 153);
    wireButtons(this, buttonOk, buttonCancel, buttonHelp);

    // Puts the fields and choices ahead of OK, Cancel and Help, which were created first and would
    // otherwise come first with Tab.
    setTabOrder(iterations, average);
    setTabOrder(average, loops);
    setTabOrder(loops, centroid);
    setTabOrder(centroid, buttonOk);
    setTabOrder(buttonOk, buttonCancel);
    setTabOrder(buttonCancel, buttonHelp);
}

embeddedSmoothingDialogBase::~embeddedSmoothingDialogBase() = default;

void embeddedSmoothingDialogBase::languageChange() {
    setWindowTitle(tr("Smoothing Parameters"));
    textLabel1->setText(tr("Iterations"));
    iterations->setText(tr("2"));
    textLabel2->setText(tr("Average"));
    average->setText(tr("0.5"));
    smoothingScheme->setTitle(tr("Smoothing Scheme"));
    loops->setText(tr("Loops "));
    centroid->setText(tr("Centroid "));
    buttonTexts(buttonOk, buttonCancel, buttonHelp, tr("OK"), tr("Cancel"), tr("Help"), tr("F1"));
}

// ---------------------------------------------------------------------------
embeddedSubdivisionDialogBase::embeddedSubdivisionDialogBase(QWidget* parent, const char* name,
                                                             bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl) {
    nameDialog(this, name, "embeddedSubdivisionDialogBase", modal);
    setSizeGripEnabled(false);

    textLabel1 = placed<QLabel>(this, "textLabel1", 11, 10, 43, 20);
    textLabel2 = placed<QLabel>(this, "textLabel2", 11, 36, 43, 20);
    // The group spans x 10 to 119, saveMesh starts at 140 and the button container at 230, and the
    // three overlap in height. Growth adds up along them: if the group needs 8 pixels more and
    // saveMesh 5, saveMesh moves by 8, the buttons by 13, and the dialog becomes 337 wide.
    smoothingScheme = placed<QGroupBox>(this, "smoothingScheme", 10, 60, 110, 90);
    smoothingScheme->setCheckable(false);
    MLCS = placed<QRadioButton>(smoothingScheme, "MLCS", 20, 20, 70, 21);
    centroid = placed<QRadioButton>(smoothingScheme, "centroid", 20, 40, 60, 19);
    loops = placed<QRadioButton>(smoothingScheme, "loops", 20, 60, 70, 19);
    // The start choice is the lowest of the three on screen; exclusion within the group clears it
    // as soon as another is picked.
    loops->setChecked(true);
    Layout5 = placedButtonColumn(this, QRect(230, 10, 84, 130), buttonOk, buttonCancel, buttonHelp,
                                 Spacer);
    iterations = placed<QLineEdit>(this, "iterations", 60, 10, 89, 20);
    saveMesh = placed<QCheckBox>(this, "saveMesh", 140, 80, 80, 31);
    average = placed<QLineEdit>(this, "average", 60, 36, 89, 20);

    languageChange();
    finishSize(this, 324, 156);
    wireButtons(this, buttonOk, buttonCancel, buttonHelp);

    setTabOrder(iterations, average);
    setTabOrder(average, centroid);
    setTabOrder(centroid, saveMesh);
    setTabOrder(saveMesh, loops);
    setTabOrder(loops, buttonOk);
    setTabOrder(buttonOk, buttonCancel);
    setTabOrder(buttonCancel, buttonHelp);
}

embeddedSubdivisionDialogBase::~embeddedSubdivisionDialogBase() = default;

void embeddedSubdivisionDialogBase::languageChange() {
    setWindowTitle(tr("Subdivision Parameters"));
    // The field is called iterations in the code but shown to the user as "Steps".
    textLabel1->setText(tr("Steps"));
    iterations->setText(tr("2"));
    textLabel2->setText(tr("Average"));
    average->setText(tr("0.5"));
    smoothingScheme->setTitle(tr("Smoothing Scheme"));
    MLCS->setText(tr("MLCS"));
    centroid->setText(tr("Centroid "));
    loops->setText(tr("Loops "));
    saveMesh->setText(tr("Save Mesh"));
    buttonTexts(buttonOk, buttonCancel, buttonHelp, tr("OK"), tr("Cancel"), tr("Help"), tr("F1"));
}

// ---------------------------------------------------------------------------
HexahedralParametersDialogBase::HexahedralParametersDialogBase(QWidget* parent, const char* name,
                                                               bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl) {
    nameDialog(this, name, "HexahedralParametersDialogBase", modal);
    setSizeGripEnabled(false);

    TextLabel2_4 = placed<QLabel>(this, "TextLabel2_4", 12, 60, 84, 20);
    TextLabel2_2_ = placed<QLabel>(this, "TextLabel2_2_", 12, 34, 84, 20);
    TextLabel2 = placed<QLabel>(this, "TextLabel2", 12, 8, 84, 20);
    normalFlip = placed<QCheckBox>(this, "normalFlip", 10, 90, 90, 20);
    tolerance = placed<QLineEdit>(this, "tolerance", 102, 60, 70, 20);
    smoothing = placed<QLineEdit>(this, "smoothing", 102, 34, 70, 20);
    gridSize = placed<QComboBox>(this, "gridSize", 100, 6, 70, 20);
    gridSize->setEditable(false);
    // This concerns entries that a user types into an editable box. Code that fills the box can
    // still insert the same entry twice and has to avoid that itself.
    gridSize->setDuplicatesEnabled(false);
    buttonCancel = placed<QPushButton>(this, "buttonCancel", 190, 160, 82, 26);
    buttonOk = placed<QPushButton>(this, "buttonOk", 190, 130, 82, 26);
    // Internal is created last but stands at the top of the group at y 20, above External at 40
    // and Surface at 60. It is the start choice.
    meshType = placed<QGroupBox>(this, "meshType", 180, 20, 91, 90);
    External = placed<QRadioButton>(meshType, "External", 10, 40, 60, 21);
    Surface = placed<QRadioButton>(meshType, "Surface", 10, 60, 60, 21);
    Internal = placed<QRadioButton>(meshType, "Internal", 10, 20, 70, 20);
    Internal->setChecked(true);
    feature = placed<QGroupBox>(this, "feature", 10, 120, 150, 70);
    feature->setCheckable(true);
    // An unchecked checkable group disables its children, including those added afterwards, so
    // theta and phi cannot be edited until the user ticks the title. Their texts can still be set
    // and read by code, so a reader has to look at feature->isChecked() to know whether they
    // apply.
    feature->setChecked(false);
    thetaLabel = placed<QLabel>(feature, "thetaLabel", 10, 20, 71, 21);
    phiLabel = placed<QLabel>(feature, "phiLabel", 10, 40, 71, 21);
    theta = placed<QLineEdit>(feature, "theta", 80, 20, 60, 20);
    phi = placed<QLineEdit>(feature, "phi", 80, 40, 60, 20);

    languageChange();
    finishSize(this, 282, 197);
    // There is no Help button, so wireButtons skips that part, as it does for both diffusion
    // dialogs.
    wireButtons(this, buttonOk, buttonCancel, nullptr);

    setTabOrder(smoothing, tolerance);
    setTabOrder(tolerance, normalFlip);
    // While the feature group is unchecked, theta and phi are disabled and Tab passes over them,
    // going from normalFlip on to OK.
    setTabOrder(normalFlip, theta);
    setTabOrder(theta, phi);
    setTabOrder(phi, buttonOk);
    setTabOrder(buttonOk, buttonCancel);
}

HexahedralParametersDialogBase::~HexahedralParametersDialogBase() = default;

void HexahedralParametersDialogBase::languageChange() {
    setWindowTitle(tr("Hexahedral Meshing Parameters"));
    TextLabel2->setText(tr("Grid Size"));
    // Does nothing while the box is empty, as it is during construction, where the index stays -1.
    // Once there are entries, a repeated languageChange goes back to the first one.
    gridSize->setCurrentIndex(0);
    TextLabel2_2_->setText(tr("Smoothing Steps"));
    smoothing->setText(tr("10"));
    TextLabel2_4->setText(tr("Tolerance"));
    tolerance->setText(tr("0.00001"));
    normalFlip->setText(tr("Normal Flip"));
    meshType->setTitle(tr("Mesh Type"));
    External->setText(tr("External"));
    Surface->setText(tr("Surface"));
    Internal->setText(tr("Internal"));
    feature->setTitle(tr("Feature Detection"));
    thetaLabel->setText(tr("Theta Angle"));
    theta->setText(tr("0.1"));
    phiLabel->setText(tr("Phi Angle"));
    phi->setText(tr("0.9"));
    buttonTexts(buttonOk, buttonCancel, nullptr, tr("OK"), tr("Cancel"), QString(), QString());
}

// ---------------------------------------------------------------------------
DiffusionInitializationDialogBase::DiffusionInitializationDialogBase(QWidget* parent,
                                                                     const char* name, bool modal,
                                                                     Qt::WindowFlags fl)
    : QDialog(parent, fl) {
    nameDialog(this, name, "DiffusionInitializationDialogBase", modal);
    setSizeGripEnabled(false);

    TextLabel2_4 = placed<QLabel>(this, "TextLabel2_4", 10, 40, 84, 20);
    TextLabel2_2_ = placed<QLabel>(this, "TextLabel2_2_", 10, 14, 100, 20);
    perturbFactor = placed<QLineEdit>(this, "perturbFactor", 120, 10, 70, 20);
    indexSeed = placed<QLineEdit>(this, "indexSeed", 120, 40, 70, 20);
    TextLabel2_4_2 = placed<QLabel>(this, "TextLabel2_4_2", 10, 70, 84, 20);
    noRings = placed<QLineEdit>(this, "noRings", 120, 70, 70, 20);
    // 0 is an accepted number of rings. The bounds restrain what is typed; the default of 5 set in
    // languageChange is not checked against them.
    noRings->setValidator(new QIntValidator(0, 1000, noRings));
    buttonCancel = placed<QPushButton>(this, "buttonCancel", 160, 140, 82, 26);
    // The buttons are placed beside this group, OK at y 110 and Cancel at y 140, so both move
    // right together if one of the options needs more width.
    diffusionOptions = placed<QGroupBox>(this, "diffusionOptions", 30, 100, 100, 90);
    perturb_NL = placed<QRadioButton>(diffusionOptions, "perturb_NL", 10, 20, 70, 20);
    // perturb_NL, subdivide and laplacian exclude each other as children of one group; on screen
    // they stand in that order, at y 20, 40 and 60.
    perturb_NL->setChecked(true);
    laplacian = placed<QRadioButton>(diffusionOptions, "laplacian", 10, 60, 70, 21);
    subdivide = placed<QRadioButton>(diffusionOptions, "subdivide", 10, 40, 70, 21);
    buttonOk = placed<QPushButton>(this, "buttonOk", 160, 110, 82, 26);

    languageChange();
    finishSize(this, 268, 195);
    wireButtons(this, buttonOk, buttonCancel, nullptr);

    setTabOrder(perturbFactor, noRings);
    setTabOrder(noRings, indexSeed);
    setTabOrder(indexSeed, perturb_NL);
    setTabOrder(perturb_NL, buttonOk);
    setTabOrder(buttonOk, buttonCancel);
}

DiffusionInitializationDialogBase::~DiffusionInitializationDialogBase() = default;

void DiffusionInitializationDialogBase::languageChange() {
    setWindowTitle(tr("Diffusion Initialization Parameters"));
    TextLabel2_2_->setText(tr("Perturb Factor Mnl"));
    perturbFactor->setText(tr("0.3"));
    TextLabel2_4->setText(tr("Index of Seed"));
    indexSeed->setText(tr("0"));
    TextLabel2_4_2->setText(tr("No. of Rings"));
    noRings->setText(tr("5"));
    diffusionOptions->setTitle(tr("Diffusion Options"));
    perturb_NL->setText(tr("Perturb NL"));
    laplacian->setText(tr("Laplacian"));
    subdivide->setText(tr("Subdivide"));
    buttonTexts(buttonOk, buttonCancel, nullptr, tr("OK"), tr("Cancel"), QString(), QString());
}

// ---------------------------------------------------------------------------
DiffusionDiscretizationDialogBase::DiffusionDiscretizationDialogBase(QWidget* parent,
                                                                     const char* name, bool modal,
                                                                     Qt::WindowFlags fl)
    : QDialog(parent, fl) {
    nameDialog(this, name, "DiffusionDiscretizationDialogBase", modal);
    setSizeGripEnabled(false);

    anisotropic = placed<QCheckBox>(this, "anisotropic", 130, 10, 80, 21);
    fitOrNot = placed<QCheckBox>(this, "fitOrNot", 10, 10, 91, 21);
    fitOrNot->setChecked(true);
    // Seven flows in one exclusive group, 20 pixels apart from y 20 to 140 and created from the
    // bottom up. Another one needs a free slot at y 160 and a taller group, since 170 pixels leave
    // no room below the last.
    diffusionOptions = placed<QGroupBox>(this, "diffusionOptions", 10, 140, 130, 170);
    kivelFlow = placed<QRadioButton>(diffusionOptions, "kivelFlow", 10, 140, 91, 21);
    gaussCvFlow = placed<QRadioButton>(diffusionOptions, "gaussCvFlow", 10, 120, 91, 21);
    ordilFlow = placed<QRadioButton>(diffusionOptions, "ordilFlow", 10, 100, 101, 21);
    aveMeanCurve = placed<QRadioButton>(diffusionOptions, "aveMeanCurve", 10, 80, 110, 21);
    willmoreFlow = placed<QRadioButton>(diffusionOptions, "willmoreFlow", 10, 60, 90, 21);
    meanCurveFlow = placed<QRadioButton>(diffusionOptions, "meanCurveFlow", 10, 40, 110, 21);
    surfDiffFlow = placed<QRadioButton>(diffusionOptions, "surfDiffFlow", 10, 20, 90, 21);
    // The topmost entry is the start choice. It is set in the constructor, so languageChange does
    // not take back a selection made by the user.
    surfDiffFlow->setChecked(true);
    buttonOk = placed<QPushButton>(this, "buttonOk", 170, 150, 82, 26);
    buttonCancel = placed<QPushButton>(this, "buttonCancel", 170, 190, 82, 26);
    // The suffixes do not follow the rows: TextLabel2_4 belongs to epsilonValue at y 40,
    // TextLabel2_4_2 to fStepsValue at y 70 and TextLabel2_4_3 to edgeValue at y 100.
    TextLabel2_4_2 = placed<QLabel>(this, "TextLabel2_4_2", 10, 70, 84, 20);
    TextLabel2_4 = placed<QLabel>(this, "TextLabel2_4", 10, 40, 84, 20);
    TextLabel2_4_3 = placed<QLabel>(this, "TextLabel2_4_3", 10, 100, 84, 20);
    edgeValue = placed<QLineEdit>(this, "edgeValue", 120, 100, 70, 20);
    epsilonValue = placed<QLineEdit>(this, "epsilonValue", 120, 40, 70, 20);
    fStepsValue = placed<QLineEdit>(this, "fStepsValue", 120, 70, 70, 20);
    // At least one step is required. The other two fields have no validator, so what they hold can
    // be any text and must be checked when it is converted to a number.
    fStepsValue->setValidator(new QIntValidator(1, 1000000, fStepsValue));

    languageChange();
    finishSize(this, 266, 331);
    wireButtons(this, buttonOk, buttonCancel, nullptr);

    setTabOrder(fitOrNot, anisotropic);
    setTabOrder(anisotropic, epsilonValue);
    setTabOrder(epsilonValue, fStepsValue);
    setTabOrder(fStepsValue, buttonOk);
    setTabOrder(buttonOk, buttonCancel);
}

DiffusionDiscretizationDialogBase::~DiffusionDiscretizationDialogBase() = default;

// Restores the three numeric defaults along with the labels, but leaves the check boxes and the
// chosen flow as they are.
void DiffusionDiscretizationDialogBase::languageChange() {
    setWindowTitle(tr("Diffusion Discretization Parameters"));
    fitOrNot->setText(tr("Fit or Not"));
    anisotropic->setText(tr("Anisotropic"));
    TextLabel2_4->setText(tr("MCM Epsilon"));
    epsilonValue->setText(tr("0.01"));
    TextLabel2_4_2->setText(tr("Forward Steps"));
    fStepsValue->setText(tr("5"));
    TextLabel2_4_3->setText(tr("Edge Length"));
    edgeValue->setText(tr("0.005"));
    diffusionOptions->setTitle(tr("Diffusion Options"));
    kivelFlow->setText(tr("Kivel Flow"));
    gaussCvFlow->setText(tr("Gauss Cv Flow"));
    ordilFlow->setText(tr("Ordil Flow"));
    aveMeanCurve->setText(tr("Ave. Mean Curve"));
    willmoreFlow->setText(tr("Willmore Flow"));
    meanCurveFlow->setText(tr("Mean Curve Flow"));
    surfDiffFlow->setText(tr("Surf Diff Flow"));
    buttonTexts(buttonOk, buttonCancel, nullptr, tr("OK"), tr("Cancel"), QString(), QString());
}
