// Test entry for the client's GUI tests: an application object with the
// compatibility-profile OpenGL context the view needs, then every test.
#include "client/viewer/MyGLDrawer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include <cstdlib>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // A private runtime directory keeps Qt from warning about a missing one.
    QTemporaryDir runtime;
    runtime.setAutoRemove(true);
    QFile::setPermissions(runtime.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit().constData(), 1);
    MyGLDrawer::requestCompatibilityContext();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
