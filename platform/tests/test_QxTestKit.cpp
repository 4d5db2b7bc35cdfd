#include "platform/QxInstance.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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
