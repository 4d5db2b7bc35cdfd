#include "platform/QxProcess.h"
#include "platform/QxInstance.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

QX_CHILD(wait_for_signal)
{
    (void)args;
    for (;;)
        pause();
}

TEST(QxProcess, ProgramNameDropsFolderAndExeSuffix)
{
    const struct
    {
        const char *exe, *program;
    } cases[] = {
        {"Kiv_WatchDog.exe", "Kiv_WatchDog"},
        {"C:\\Program Files\\QX\\Kiv_WatchDog.EXE", "Kiv_WatchDog"},
        {"/opt/qx/Velmorant Kiv", "Velmorant Kiv"},
        {"tool.exe.bak", "tool.exe.bak"},
        {"dir\\", "dir"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QxProcess::ProgramName(QString::fromUtf8(c.exe)), QString::fromUtf8(c.program)) << c.exe;
}

// Id 0 and negative ids name process groups (-1: every process) and must never be signalled.
TEST(QxProcess, RefusesIdsThatNameGroups)
{
    for (int pid : {0, -1, -getpgrp()})
    {
        EXPECT_EQ(QxProcess::Terminate(pid), EINVAL) << pid;
        EXPECT_EQ(QxProcess::Kill(pid), EINVAL) << pid;
    }
    EXPECT_TRUE(QxProcess::WaitGone({0, -1}, 0).empty());
}

TEST(QxProcess, StartReportsTheErrorOfAMissingProgram)
{
    QxTest::TempDir tmp;
    const QString missing = QString::fromStdString(tmp.Path("no such program"));
    EXPECT_EQ(QxProcess::Start(missing, {}, false, 0), ENOENT);
}

// The child runs in the working folder it is given, with the show flag in its environment.
TEST(QxProcess, StartSetsWorkingFolderAndShowFlag)
{
    QxTest::TempDir tmp;
    const QString script = QStringLiteral("pwd > out.txt; echo \"$QX_SHOW_WINDOW\" >> out.txt");
    for (const bool show : {false, true})
    {
        ASSERT_EQ(QxProcess::Start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, show, 10000,
                                   QString::fromStdString(tmp.Path())),
                  0);
        std::ifstream in(tmp.Path("out.txt"));
        std::string cwd, flag;
        std::getline(in, cwd);
        std::getline(in, flag);
        EXPECT_EQ(std::filesystem::canonical(cwd), std::filesystem::canonical(tmp.Path()));
        EXPECT_EQ(flag, show ? "1" : "0");
    }
}

TEST(QxProcess, EndedProcessIsGoneAndLiveOneIsReported)
{
    const pid_t pid = QxTest::SpawnChild("wait_for_signal");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(QxProcess::WaitGone({int(pid)}, 0), std::vector<int>{int(pid)});
    ASSERT_EQ(QxProcess::Terminate(pid), 0);
    // an ended child that is not yet reaped counts as gone
    EXPECT_TRUE(QxProcess::WaitGone({int(pid)}, 10000).empty());
    EXPECT_EQ(QxTest::WaitChild(pid, 10000), 128 + SIGTERM);
    EXPECT_EQ(QxProcess::Terminate(pid), ESRCH);
}

// The connection lands on descriptor 3 whatever number it had, alone with /dev/null on 0..2,
// and the child is reaped.
TEST(QxProcess, StartWithSocketPassesOnlyTheSocket)
{
    QxTest::TempDir dir;
    const std::string script = dir.Path("worker");
    std::ofstream(script) << "#!/bin/sh\nprintf 'arg=%s fds=' \"$1\" >&3\nls /proc/$$/fd | sort -n | tr '\\n' ' ' >&3\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    for (int target : {3, 40})
    {
        SCOPED_TRACE(target);
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        for (int &end : sv) // out of the way of the target number
        {
            const int high = fcntl(end, F_DUPFD_CLOEXEC, 60);
            close(end);
            end = high;
        }
        const int moved = dup3(sv[1], target, O_CLOEXEC);
        ASSERT_EQ(moved, target);
        close(sv[1]);
        const int spare = open("/dev/null", O_RDONLY); // not close-on-exec: must not leak either
        int pid = 0;
        ASSERT_EQ(QxProcess::StartWithSocket(script, moved, &pid), 0);
        close(moved);
        close(spare);
        std::string got;
        char buf[256];
        for (ssize_t n; (n = read(sv[0], buf, sizeof buf)) > 0;)
            got.append(buf, size_t(n));
        close(sv[0]);
        // The shell's own listing descriptor shows up as one more number above 3.
        EXPECT_EQ(got.rfind("arg=3 fds=0 1 2 3 ", 0), 0u) << got;
        std::vector<int> pids{pid};
        ASSERT_TRUE(QxTest::Await([&] { QxProcess::ReapEnded(pids); return pids.empty(); }, 5000));
    }
    int pid = 0;
    EXPECT_NE(QxProcess::StartWithSocket(dir.Path("missing"), 0, &pid), 0);
}

// Two instances run from one program folder: each sees, follows and ends only its own
// copy of a program, and a program started without any instance variables belongs to the
// default instance, not to a test's.
TEST(QxProcess, OnlyThisInstancesProgramsAreFound)
{
    QxTest::TempInstance own;
    QxTest::TempInstance other(false);
    QxTest::TempDir prog;
    const std::string exe = prog.Path("Kiv_RecordService");
    std::filesystem::copy_file("/bin/sleep", exe);
    setenv("QX_PROGRAM_DIR", prog.Path().c_str(), 1);
    QxInstance::Reset();

    const pid_t mine = QxTest::SpawnProgram(exe, {"600"});
    const pid_t theirs = QxTest::SpawnProgram(exe, {"600"}, other.Env());
    const pid_t plain = QxTest::SpawnProgram(
        "/usr/bin/env", {"-u", "QX_RUNTIME_DIR", "-u", "QX_SHM_PREFIX", "-u", "QX_APPDATA", exe, "600"});
    struct EndAtExit
    {
        std::vector<pid_t> pids;
        ~EndAtExit()
        {
            for (pid_t p : pids)
                if (p > 0)
                    QxProcess::Kill(p);
            for (pid_t p : pids)
                if (p > 0)
                    QxTest::WaitChild(p, 10000);
        }
    } end{{mine, theirs, plain}};
    ASSERT_GT(mine, 0);
    ASSERT_GT(theirs, 0);
    ASSERT_GT(plain, 0);
    const QString name = QStringLiteral("Kiv_RecordService.exe");
    // All three run the program (env has become it) before anything is asked.
    ASSERT_TRUE(QxTest::Await(
        [&] {
            for (pid_t p : {mine, theirs, plain})
                if (std::filesystem::read_symlink("/proc/" + std::to_string(p) + "/exe").string() != exe)
                    return false;
            return true;
        },
        10000));

    EXPECT_EQ(QxProcess::Find(name, 0), std::vector<int>{int(mine)});
    EXPECT_TRUE(QxProcess::IsProgram(mine, name));
    EXPECT_FALSE(QxProcess::IsProgram(theirs, name));
    EXPECT_FALSE(QxProcess::IsProgram(plain, name));
    QxProcess::Watch w;
    EXPECT_FALSE(w.Open(theirs, name));
    EXPECT_TRUE(w.Open(mine, name));

    unsetenv("QX_PROGRAM_DIR");
    QxInstance::Reset();
}
