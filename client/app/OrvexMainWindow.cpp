/*
 * Sets up an almost empty window: the base constructor makes the status bar, title and size, and
 * the subclass sets the title again.
 */
#include "client/app/OrvexMainWindow.h"

#include <QStatusBar>

orvexMainWindowBase::orvexMainWindowBase(QWidget* parent, const char* name, Qt::WindowFlags fl)
    : QMainWindow(parent, fl) {
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("orvexMainWindowBase"));
    statusBar();  // creates the status bar, the form's only child
    // Inside a constructor this virtual call runs the base version, not a subclass override.
    languageChange();
    resize(QSize(600, 480).expandedTo(minimumSizeHint()));
}

void orvexMainWindowBase::languageChange() { setWindowTitle(tr("orvex")); }

orvexMainWindow::orvexMainWindow(QWidget* parent, const char* name, Qt::WindowFlags fl)
    : orvexMainWindowBase(parent, name, fl) {
    setWindowTitle(tr("orvex"));
}
