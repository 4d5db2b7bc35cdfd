#include "emap/tests_viewer/XvfbDisplay.h"
#include "testkit/QxGuiTest.h"
#include "testkit/QxTestKit.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

// Test main of the host's tests: the web engine on a private X server (one browser process
// for the program), one temporary instance whose configuration folder holds the host's
// settings.
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    std::string sDisplay;
    const pid_t xvfb = EMapViewerMain::StartXvfb(sDisplay);
    if (xvfb <= 0)
    {
        std::fprintf(stderr, "Xvfb could not start; the host tests need it\n");
        return 1;
    }
    setenv("DISPLAY", sDisplay.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu", 1);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    int rc = 1;
    {
        QxTest::TempInstance inst;
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        QApplication app(argc, argv);
        QxTest::UseFixedFont();
        rc = RUN_ALL_TESTS();
    }
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    return rc;
}
