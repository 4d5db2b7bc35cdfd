/*
 * Tests the named mutex and the tick counters against real processes and the real clock. The
 * QX_CHILD bodies run in processes started by SpawnChild and answer through their exit code or a
 * pipe, so a test can see the lock from outside its own process.
 */
#include "platform/QxInstance.h"
#include "platform/QxSystem.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <ctime>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using QxSys::NamedMutex;

// Exit code 0 when the mutex could be taken, 1 when another holder has it.
QX_CHILD(mutex_try)
{
    NamedMutex m(args.at(0));
    return m.TryLock() ? 0 : 1;
}

// Takes the mutex, tells the parent and waits to be killed.
QX_CHILD(mutex_hold)
{
    NamedMutex m(args.at(0));
    if (!m.TryLock())
        return 3;
    QxTest::Pipe::Signal(args.at(1));
    for (;;)
        pause();
}

TEST(QxSystem, NamedMutexAcrossProcesses)
{
    QxTest::TempInstance inst;
    const std::string name = "QX_SingleInstance";
    NamedMutex a(name);
    ASSERT_TRUE(a.TryLock());
    EXPECT_TRUE(a.TryLock()) << "the holder may ask again";
    NamedMutex b(name);
    EXPECT_FALSE(b.TryLock()) << "a second object of the same process";
    EXPECT_EQ(QxTest::WaitChild(QxTest::SpawnChild("mutex_try", {name}), 10000), 1);
    a.Unlock();
    EXPECT_FALSE(a.IsHeld());
    EXPECT_EQ(QxTest::WaitChild(QxTest::SpawnChild("mutex_try", {name}), 10000), 0);

    // The lock dies with a killed holder.
    QxTest::Pipe ready;
    pid_t pid = QxTest::SpawnChild("mutex_hold", {name, ready.WriteFdArg()});
    ASSERT_GT(pid, 0);
    // Leaves the child as the pipe's only writer.
    ready.CloseWrite();
    ASSERT_TRUE(ready.Wait(30000));
    EXPECT_FALSE(a.TryLock());
    kill(pid, SIGKILL);
    // Reaping the child first makes sure it is gone before the lock is tried again.
    EXPECT_EQ(QxTest::WaitChild(pid, 5000), 128 + SIGKILL);
    EXPECT_TRUE(a.TryLock());
}

TEST(QxSystem, NamedMutexNameStaysInRuntimeFolder)
{
    QxTest::TempInstance inst;
    NamedMutex m("../escape/x");
    ASSERT_TRUE(m.TryLock());
    struct stat st;
    // Each slash of the name became an underscore, so the lock file lies directly in the runtime
    // folder.
    EXPECT_EQ(stat(QxInstance::RuntimePath(".._escape_x.lock").c_str(), &st), 0);
    EXPECT_NE(stat((inst.Root() + "/escape").c_str(), &st), 0);
}

TEST(QxSystem, TickCountsFollowTheMonotonicClock)
{
    timespec before{}, after{};
    clock_gettime(CLOCK_MONOTONIC, &before);
    uint64_t t64 = QxSys::GetTickCount64();
    uint32_t t32 = QxSys::GetTickCount();
    clock_gettime(CLOCK_MONOTONIC, &after);
    uint64_t lo = uint64_t(before.tv_sec) * 1000 + uint64_t(before.tv_nsec) / 1000000;
    uint64_t hi = uint64_t(after.tv_sec) * 1000 + uint64_t(after.tv_nsec) / 1000000;
    EXPECT_GE(t64, lo);
    EXPECT_LE(t64, hi);
    // The unsigned difference stays right when 32 bits wrap: from 0xFFFFFFFE to 1 it is 3.
    EXPECT_EQ(uint32_t(t32 - uint32_t(lo)) <= uint32_t(hi - lo), true) << "low 32 bits of the same clock";
}
