// The client program: one main window beside the running geometry server.
#include "client/app/MainWindowDerived.h"
#include "client/viewer/MyGLDrawer.h"

#include <QApplication>

int main(int argc, char** argv) {
    // The ORB takes its -ORB options out of the arguments before the toolkit sees them.
    MainWindowDerived::initOrb(argc, argv);
    // Fixed-function drawing needs a compatibility-profile context, chosen before
    // the application object exists.
    MyGLDrawer::requestCompatibilityContext();
    QApplication app(argc, argv);
    int status = 0;
    {
        MainWindowDerived window(nullptr, nullptr, Qt::Window);
        window.show();
        status = app.exec();
    }
    return status;
}
