// The Qt tests need one application object for the whole program, made before
// any test runs: offscreen (DISPLAY unset, or the offscreen platform reaches
// for GLX), with HOME and the XDG folders in a fresh folder so that nothing
// reads or writes the user's own settings.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>

#include "model_view_grabs.h"
#include "support/tools.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The ModelView test's child on its own X server: it draws and exits.
    if (const char* grabs = ::getenv("TN_MODEL_VIEW_GRABS"); grabs != nullptr && *grabs != '\0') {
        QApplication app(argc, argv);
        return tovrin::test::renderModelViewGrabs(grabs);
    }
    tn::test::TempDir home;
    ::setenv("HOME", home.path().c_str(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        ::unsetenv(name);
    ::setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int status = 0;
    {
        QApplication app(argc, argv);
        status = RUN_ALL_TESTS();
    }
    return status;
}
