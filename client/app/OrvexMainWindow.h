// An earlier main-window form that holds nothing but a status bar, and its
// subclass. The client builds MainWindow instead; these stay for completeness.
#pragma once

#include <QMainWindow>

class orvexMainWindowBase : public QMainWindow {
    Q_OBJECT
public:
    explicit orvexMainWindowBase(QWidget* parent = nullptr, const char* name = nullptr,
                                 Qt::WindowFlags fl = Qt::Window);

protected slots:
    virtual void languageChange();
};

class orvexMainWindow : public orvexMainWindowBase {
    Q_OBJECT
public:
    explicit orvexMainWindow(QWidget* parent = nullptr, const char* name = nullptr,
                             Qt::WindowFlags fl = Qt::Window);
};
