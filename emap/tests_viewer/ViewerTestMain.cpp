#include "testkit/QxGuiTest.h"
#include "testkit/QxTestKit.h"
#include "testkit/QxXvfb.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Test main of the viewer tests: the web engine on a private X server, one temporary
// instance for the whole program (the library works in the process's own environment).
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    QxTest::OutsideProgram xvfb; // stopped when main returns, killed with this process
    const std::string sDisplay = QxTest::StartXvfb(xvfb);
    if (sDisplay.empty())
    {
        std::fprintf(stderr, "Xvfb could not start; the viewer tests need it\n");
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
    return rc;
}
