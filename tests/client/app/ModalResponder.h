// Answers the modal windows a slot opens while a test drives the client: message
// boxes are recorded and closed with OK (a question with the next queued answer,
// Yes when none is queued), file dialogs get the next queued path
// typed into their name field, colour dialogs are cancelled, and parameter
// dialogs are first adjusted by the test's hook for their class, then accepted
// with OK (or rejected when asked).
#pragma once

#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <deque>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

// Readable QString values in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

class ModalResponder : public QObject {
public:
    struct Box {
        QString caption;
        QString text;
    };

    ModalResponder() {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }

    std::vector<Box> boxes;                           // every message box, in order
    std::vector<QString> dialogs;                     // object names of the parameter dialogs shown
    std::deque<QString> files;                        // answers for the next file dialogs
    int fileDialogs = 0;                              // file dialogs shown
    std::vector<QString> fileDialogNames;             // their object names
    std::vector<QString> fileDialogDirs;              // the folder each one started in
    std::deque<QMessageBox::StandardButton> answers;  // for the next questions
    bool rejectDialogs = false;
    std::map<std::string, std::function<void(QDialog*)>> adjust;  // by class name

    void clear() {
        boxes.clear();
        dialogs.clear();
    }

private:
    void poll() {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w->property("orvexTestAnswered").toBool() || !w->isVisible()) return;
        w->setProperty("orvexTestAnswered", true);
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            boxes.push_back({box->windowTitle(), box->text()});
            if (box->button(QMessageBox::Yes)) {
                const QMessageBox::StandardButton answer =
                    answers.empty() ? QMessageBox::Yes : answers.front();
                if (!answers.empty()) answers.pop_front();
                box->button(answer)->click();
                return;
            }
            if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->accept();
            return;
        }
        if (auto* dialog = qobject_cast<QFileDialog*>(w)) {
            ++fileDialogs;
            fileDialogNames.push_back(dialog->objectName());
            fileDialogDirs.push_back(dialog->directory().absolutePath());
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (files.empty() || !edit) {
                dialog->reject();
                return;
            }
            edit->setText(files.front());
            files.pop_front();
            QTest::keyClick(edit, Qt::Key_Return);
            return;
        }
        if (auto* colour = qobject_cast<QColorDialog*>(w)) {
            colour->reject();
            return;
        }
        if (auto* dialog = qobject_cast<QDialog*>(w)) {
            dialogs.push_back(dialog->objectName());
            auto hook = adjust.find(dialog->metaObject()->className());
            if (hook != adjust.end()) hook->second(dialog);
            if (rejectDialogs) {
                dialog->reject();
                return;
            }
            auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("buttonOk"));
            if (ok)
                ok->click();
            else
                dialog->accept();
        }
    }

    QTimer m_timer;
};
