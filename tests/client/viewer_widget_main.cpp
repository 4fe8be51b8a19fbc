// Runs the widget suites inside a QApplication with a compatibility-profile
// OpenGL context.
#include <gtest/gtest.h>

#include <QApplication>

#include <unistd.h>
#include <cstdlib>
#include <string>

#include "client/viewer/MyGLDrawer.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::string runtimeDir;
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        // A private runtime directory keeps Qt from warning about a missing one.
        std::string dir = "/tmp/orvex-viewer-XXXXXX";
        if (mkdtemp(dir.data())) {
            runtimeDir = dir;
            setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        }
    }
    MyGLDrawer::requestCompatibilityContext();
    int status;
    {
        QApplication app(argc, argv);
        status = RUN_ALL_TESTS();
    }
    if (!runtimeDir.empty()) rmdir(runtimeDir.c_str());
    return status;
}
