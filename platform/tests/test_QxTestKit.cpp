#include "platform/QxInstance.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"
#include "testkit/QxTiedSpawn.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <signal.h>
#include <unistd.h>

// Waits until its pipe's writer (the test) goes away.
QX_CHILD(kit_wait_pipe)
{
    char c;
    return read(std::stoi(args.at(0)), &c, 1) == 0 ? 0 : 1;
}

// A failed spawn (-1) or pid 0 must not make WaitChild wait for, or kill, other processes.
TEST(QxTestKit, WaitChildIgnoresNonPids)
{
    QxTest::Pipe hold;
    pid_t pid = QxTest::SpawnChild("kit_wait_pipe", {hold.ReadFdArg()});
    ASSERT_GT(pid, 0);
    for (pid_t bad : {pid_t(-1), pid_t(0)})
        EXPECT_EQ(QxTest::WaitChild(bad, 50), -1) << bad;
    EXPECT_EQ(kill(pid, 0), 0) << "the real child was hit";
    hold.CloseWrite();
    EXPECT_EQ(QxTest::WaitChild(pid, 10000), 0);
}

TEST(QxTestKit, TempInstanceRestoresOuterInstance)
{
    QxTest::TempInstance outer;
    const std::string outerRun = QxInstance::RuntimeDir();
    std::string innerRoot;
    {
        QxTest::TempInstance inner;
        innerRoot = inner.Root();
        EXPECT_NE(QxInstance::RuntimeDir(), outerRun);
        EXPECT_EQ(QxInstance::RuntimeDir().rfind(innerRoot, 0), 0u);
    }
    EXPECT_FALSE(std::filesystem::exists(innerRoot));
    EXPECT_EQ(QxInstance::RuntimeDir(), outerRun);
    const char *prefix = std::getenv("QX_SHM_PREFIX");
    ASSERT_NE(prefix, nullptr);
    EXPECT_EQ(QxInstance::ShmPrefix(), prefix);
}

namespace
{
    // Children that stand for outside programs wait for their end, bounded should a test
    // die without stopping them.
    [[noreturn]] void WaitForTheEnd()
    {
        alarm(60);
        for (;;)
            pause();
    }

    void Say(const std::string &line)
    {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }

    // True when every writer of the pipe is gone (the child that held one has ended).
    bool WritersGone(const QxTest::Pipe &p)
    {
        pollfd f{p.ReadFd(), POLLIN, 0};
        char c;
        return ::poll(&f, 1, 5000) == 1 && ::read(p.ReadFd(), &c, 1) == 0;
    }

    std::vector<std::string> Child(const std::string &name, std::vector<std::string> args = {})
    {
        args.insert(args.begin(), {"--qx-child", name});
        return args;
    }
}

// Prints "READY <port>" with the port from its environment, after a line of chatter.
QX_CHILD(kit_ready)
{
    Say("starting up");
    const char *port = std::getenv("QX_KIT_PORT");
    Say(std::getenv("QX_KIT_GONE") ? "READY unwanted-variable" : std::string("READY ") + (port ? port : "none"));
    WaitForTheEnd();
}

QX_CHILD(kit_silent)
{
    Say("starting up");
    WaitForTheEnd();
}

QX_CHILD(kit_exit_early)
{
    Say("cannot listen");
    return 3;
}

QX_CHILD(kit_ignore_term)
{
    signal(SIGTERM, SIG_IGN);
    Say("READY 7");
    WaitForTheEnd();
}

// "READY 1" when the descriptor to keep arrived and the other did not.
QX_CHILD(kit_fds)
{
    const bool kept = fcntl(std::stoi(args.at(0)), F_GETFD) >= 0;
    const bool leaked = fcntl(std::stoi(args.at(1)), F_GETFD) >= 0;
    Say(kept && !leaked ? "READY 1" : "READY 2");
    WaitForTheEnd();
}

// A listener is seen without a connection, and as this process's own, not another's.
TEST(QxTestKit, PortListenersAndConnections)
{
    int port = 0;
    const int fd = QxTest::ListenLoopback(&port);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(QxTest::ListeningOn(port));
    EXPECT_TRUE(QxTest::ListeningOn(port, getpid()));
    EXPECT_FALSE(QxTest::ListeningOn(port, getppid()));
    EXPECT_TRUE(QxTest::AwaitPort(port, 1000, getpid()));
    const int c = QxTest::ConnectLoopback(port);
    EXPECT_GE(c, 0);
    if (c >= 0)
        close(c);
    close(fd);
    EXPECT_FALSE(QxTest::ListeningOn(port));
    EXPECT_FALSE(QxTest::AwaitPort(port, 100));
    EXPECT_EQ(QxTest::ConnectLoopback(port), -1);
}

TEST(OutsideProgram, HandsBackTheReadyPortAndStops)
{
    ::setenv("QX_KIT_GONE", "1", 1);
    QxTest::OutsideProgram prog;
    QxTest::OutsideProgram::Options opt;
    opt.awaitReady = true;
    opt.env = {"QX_KIT_PORT=4242", "QX_KIT_GONE"};
    ASSERT_EQ(prog.Start(QxTest::SelfExe(), Child("kit_ready"), opt), 4242) << prog.Failure();
    ::unsetenv("QX_KIT_GONE");
    EXPECT_EQ(prog.Port(), 4242);
    const pid_t pid = prog.Pid();
    EXPECT_TRUE(prog.Running());
    EXPECT_EQ(prog.Stop(), 128 + SIGTERM);
    EXPECT_FALSE(prog.Running());
    EXPECT_EQ(::kill(pid, 0), -1) << "not reaped";
    // Again with what the first start was given.
    EXPECT_EQ(prog.Restart(), 4242) << prog.Failure();
}

// A program that does not come up fails the start within its time, says why, and leaves
// nothing running.
TEST(OutsideProgram, FailedStartsAreReportedAndLeaveNothing)
{
    using P = QxTest::OutsideProgram;
    struct Case
    {
        const char *name;
        std::string program;
        std::vector<std::string> args;
        int result;
        const char *says;
        int timeoutMs = 20000; // only the program that never gets ready waits it out
    } cases[] = {
        {"never ready", QxTest::SelfExe(), Child("kit_silent"), P::kTimedOut, "no READY line", 300},
        {"ends early", QxTest::SelfExe(), Child("kit_exit_early"), P::kEnded, "exit code 3"},
        {"bad port", QxTest::SelfExe(), Child("kit_ready"), P::kBadReady, "READY none"},
        {"no such file", "/nonexistent/qx-program", {}, P::kNoStart, "qx-program"},
        {"not on PATH", "qx-no-such-program", {}, P::kNoStart, "qx-no-such-program"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        QxTest::Pipe alive; // the program holds a write end while it lives
        P prog;
        P::Options opt;
        opt.awaitReady = true;
        opt.readyTimeoutMs = c.timeoutMs;
        opt.keepFds = {alive.WriteFd()};
        EXPECT_EQ(prog.Start(c.program, c.args, opt), c.result);
        EXPECT_NE(prog.Failure().find(c.says), std::string::npos) << prog.Failure();
        EXPECT_EQ(prog.Pid(), -1);
        EXPECT_FALSE(prog.Running());
        alive.CloseWrite();
        EXPECT_TRUE(WritersGone(alive)) << "the program still runs";
    }
}

TEST(OutsideProgram, InheritsOnlyTheDescriptorsAsked)
{
    QxTest::Pipe kept;
    const int leak = ::open("/dev/null", O_RDONLY); // not close-on-exec
    ASSERT_GE(leak, 0);
    QxTest::OutsideProgram prog;
    QxTest::OutsideProgram::Options opt;
    opt.awaitReady = true;
    opt.keepFds = {kept.WriteFd()};
    EXPECT_EQ(prog.Start(QxTest::SelfExe(), Child("kit_fds", {std::to_string(kept.WriteFd()), std::to_string(leak)}), opt),
              1)
        << prog.Failure();
    ::close(leak);
}

TEST(OutsideProgram, StopKillsAProgramThatIgnoresTerm)
{
    QxTest::OutsideProgram prog;
    QxTest::OutsideProgram::Options opt;
    opt.awaitReady = true;
    ASSERT_EQ(prog.Start(QxTest::SelfExe(), Child("kit_ignore_term"), opt), 7) << prog.Failure();
    EXPECT_EQ(prog.Stop(200), 128 + SIGKILL);
    EXPECT_EQ(prog.Pid(), -1);
}

namespace
{
    // Gone or a zombie nobody reaped yet (the process was handed to another parent).
    bool Gone(pid_t pid)
    {
        const std::string stat = QxTest::ReadFile("/proc/" + std::to_string(pid) + "/stat");
        const size_t paren = stat.rfind(')');
        return stat.empty() || (paren != std::string::npos && stat.compare(paren + 1, 3, " Z ") == 0);
    }
}

// Starts long-lived programs through every starter of the kit, from a thread that ends before
// they do, writes their pids on the pipe named in args[0] and crashes.
QX_CHILD(kit_start_and_crash)
{
    QxTest::OutsideProgram sleeper;
    pid_t spawned = -1;
    std::thread([&] {
        sleeper.Start("sleep", {"600"});
        spawned = QxTest::SpawnProgram("/bin/sleep", {"600"});
    }).join();
    const pid_t child = QxTest::SpawnChild("kit_wait_pipe", {args.at(1)});
    // One in a session of its own (as a terminal's shell), with a child of its own.
    QxTest::TiedIo io;
    io.newSession = true;
    const pid_t leader = QxTest::SpawnTied("/bin/sh", {"sh", "-c", "sleep 600 & wait"}, QxTest::EnvironmentWith({}), io);
    if (sleeper.Pid() <= 0 || spawned <= 0 || child <= 0 || ::kill(sleeper.Pid(), 0) != 0 || ::kill(spawned, 0) != 0)
        return 2;
    if (leader <= 0 || ::getsid(leader) != leader || ::getpgid(leader) != leader)
        return 4;
    const std::string pids = std::to_string(sleeper.Pid()) + " " + std::to_string(spawned) + " " + std::to_string(child) +
                             " " + std::to_string(leader) + "\n";
    if (::write(std::stoi(args.at(0)), pids.data(), pids.size()) != ssize_t(pids.size()))
        return 3;
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    std::abort();
}

// A test that crashes takes what it started with it, so nothing it started holds the test
// runner's output or waits for a time-out.
TEST(QxTestKit, ProgramsStartedByACrashedTestEndWithIt)
{
    QxTest::Pipe pids, hold; // hold: the grandchild test waits on it for ever
    const pid_t pid = QxTest::SpawnChild("kit_start_and_crash", {pids.WriteFdArg(), hold.ReadFdArg()});
    ASSERT_GT(pid, 0);
    pollfd p{pids.ReadFd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 60000), 1);
    char buf[128] = {};
    ASSERT_GT(::read(pids.ReadFd(), buf, sizeof buf - 1), 0);
    EXPECT_EQ(QxTest::WaitChild(pid, 60000), 128 + SIGABRT);
    std::istringstream in(buf);
    pid_t leader = 0;
    for (int i = 0; i < 4; ++i)
    {
        pid_t started = 0;
        ASSERT_TRUE(in >> started) << buf;
        EXPECT_TRUE(QxTest::Await([&] { return Gone(started); }, 30000)) << "pid " << started << " outlived the crash";
        leader = started;
    }
    // The session leader's own child went with it.
    EXPECT_TRUE(QxTest::Await([&] {
        return QxTest::ShellOutput("pgrep -s " + std::to_string(leader) + " || true").empty();
    }, 30000)) << "a program in the tied session outlived the crash";
}
