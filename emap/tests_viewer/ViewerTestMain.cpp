#include "testkit/QxGuiTest.h"
#include "testkit/QxTestKit.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace EMapViewerMain
{
    // A private X server for the web engine; its display number comes back on a pipe.
    pid_t StartXvfb(std::string &vl_sDisplay)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return -1;
        const pid_t pid = fork();
        if (pid == 0)
        {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                   static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string s;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            s += c;
        close(fds[0]);
        if (s.empty())
        {
            if (pid > 0)
                waitpid(pid, nullptr, 0);
            return -1;
        }
        vl_sDisplay = ":" + s;
        return pid;
    }
}

// Test main of the viewer tests: the web engine on a private X server, one temporary
// instance for the whole program (the library works in the process's own environment).
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    std::string sDisplay;
    const pid_t xvfb = EMapViewerMain::StartXvfb(sDisplay);
    if (xvfb <= 0)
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
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    return rc;
}
