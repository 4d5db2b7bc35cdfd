#include "platform/QxSignals.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <limits>
#include <new>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace
{
#if !defined(__SANITIZE_ADDRESS__)
    void *volatile g_keep = nullptr;
#endif

    using QxTest::ReadFile;
}

// Installs the crash handlers and fails in the named way; standard error goes to args[0].
QX_CHILD(crash)
{
    int fd = open(args.at(0).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || dup2(fd, 2) < 0)
        return 2;
    QxSignals::InstallCrashHandlers("T_Crash");
    const std::string how = args.at(1);
    if (how == "abort")
        std::abort();
    if (how == "terminate")
        std::terminate();
    if (how == "alloc")
    {
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer's allocator aborts by itself on such a request: call the handler as
        // operator new would when the system has no memory left.
        if (std::new_handler h = std::get_new_handler())
            h();
#else
        g_keep = ::operator new(std::numeric_limits<size_t>::max() / 2);
#endif
    }
    if (how == "segv")
        raise(SIGSEGV);
    if (how == "fpe")
        raise(SIGFPE);
    return 3;
}

// Each failure kind writes its one line and ends with exit code -1; nothing else runs.
TEST(Signals, CrashHandlersWriteOneLineAndExit)
{
    QxTest::TempDir dir;
    const struct
    {
        const char *how;
        const char *line;
    } cases[] = {
        {"abort", "T_Crash: fault signal SIGABRT, ending\n"},
        {"terminate", "T_Crash: terminate called, ending\n"},
        {"alloc", "T_Crash: allocation failure, ending\n"},
        {"segv", "T_Crash: fault signal SIGSEGV, ending\n"},
        {"fpe", "T_Crash: fault signal SIGFPE, ending\n"},
    };
    for (const auto &c : cases)
    {
        const std::string err = dir.Path(std::string(c.how) + ".err");
        EXPECT_EQ(QxTest::WaitChild(QxTest::SpawnChild("crash", {err, c.how})), 255) << c.how;
        EXPECT_EQ(ReadFile(err), c.line) << c.how;
    }
}

// Routed, SIGTERM, SIGINT and SIGHUP only queue their numbers for the event loop.
QX_CHILD(route)
{
    const int fd = QxSignals::RouteTermSignals();
    if (fd < 0 || QxSignals::RouteTermSignals() != fd || QxSignals::TakeSignal(fd) != 0)
        return 2;
    raise(SIGTERM);
    raise(SIGINT);
    raise(SIGHUP);
    if (QxSignals::TakeSignal(fd) != SIGTERM || QxSignals::TakeSignal(fd) != SIGINT ||
        QxSignals::TakeSignal(fd) != SIGHUP)
        return 3;
    return QxSignals::TakeSignal(fd) == 0 ? 0 : 4;
}

TEST(Signals, EndingSignalsAreQueued)
{
    EXPECT_EQ(QxTest::WaitChild(QxTest::SpawnChild("route")), 0);
}
