/*
 * Runs PrepareEngine over several starting values of the flags variable while stderr goes to a
 * file, then checks the flags and counts the message in that file. Descriptor 2 and the variables
 * are process-wide, so they are put back or unset before the log is judged.
 */
#include "platform/QxWebEngine.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

// As root the engine's flags gain "--no-sandbox" once, whatever was set before; the log says
// so once per process.
TEST(QxWebEngine, RootAddsNoSandboxKeepingFlagsAndSaysSoOnce)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    QxTest::TempDir dir;
    const std::string path = dir.Path("err.txt");
    setenv("QX_DEBUG", "1", 1);
    // Text still buffered belongs to the old stderr, so it is flushed before descriptor 2 changes.
    std::fflush(stderr);
    const int saved = dup(2);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(fd, 2);
    close(fd);

    // The last case shows that a longer flag with the same beginning does not count as the flag
    // itself.
    const struct
    {
        const char *before; // nullptr: unset
        const char *after;
    } cases[] = {
        {nullptr, "--no-sandbox"},
        {"", "--no-sandbox"},
        {"--disable-gpu", "--disable-gpu --no-sandbox"},
        {"--no-sandbox --disable-gpu", "--no-sandbox --disable-gpu"},
        {"--no-sandboxed", "--no-sandboxed --no-sandbox"},
    };
    for (const auto &c : cases)
    {
        if (c.before)
            setenv("QTWEBENGINE_CHROMIUM_FLAGS", c.before, 1);
        else
            unsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        EXPECT_TRUE(QxWebEngine::PrepareEngine());
        const char *now = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
        EXPECT_STREQ(now ? now : "(unset)", c.after) << (c.before ? c.before : "(unset)");
    }
    unsetenv("QTWEBENGINE_CHROMIUM_FLAGS");

    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    unsetenv("QX_DEBUG");
    const std::string err = QxTest::ReadFile(path);
    const std::string said = "starts without its sandbox";
    EXPECT_NE(err.find(said), std::string::npos) << err;
    // First and last match are the same place, so five calls logged it once.
    EXPECT_EQ(err.find(said), err.rfind(said)) << err;
}
