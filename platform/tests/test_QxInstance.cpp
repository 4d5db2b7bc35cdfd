#include "platform/QxInstance.h"
#include "platform/QxMessage.h"
#include "platform/QxSystem.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

// A runtime folder that another user could reach is never used: nothing may be placed there.
TEST(QxInstance, RuntimeFolderMustBeOwnPrivateFolder)
{
    QxTest::TempInstance inst;
    const std::string good = inst.Path("good");
    ASSERT_TRUE(QxInstance::MakeDirs(good, 0700));
    ASSERT_EQ(symlink(good.c_str(), inst.Path("link").c_str()), 0);
    ASSERT_TRUE(QxInstance::MakeDirs(inst.Path("foreign"), 0700));
    const bool root = geteuid() == 0;
    if (root)
    {
        ASSERT_EQ(chown(inst.Path("foreign").c_str(), 65534, 65534), 0);
    }

    const struct
    {
        const char *dir;
        bool usable;
    } cases[] = {{"link", false}, {"foreign", false}, {"good", true}};
    // The link case comes first: nothing may appear in the folder it points to.
    for (const auto &c : cases)
    {
        if (std::string(c.dir) == "foreign" && !root)
            continue; // needs a folder of another user
        setenv("QX_RUNTIME_DIR", inst.Path(c.dir).c_str(), 1);
        QxInstance::Reset();
        EXPECT_EQ(QxInstance::RuntimeDir().empty(), !c.usable) << c.dir;
        EXPECT_EQ(QxInstance::RuntimePath("x.pipe").empty(), !c.usable) << c.dir;
        QxSys::NamedMutex mutex("QX_Test");
        EXPECT_EQ(mutex.TryLock(), c.usable) << c.dir;
        QxMsg::Endpoint ep("QX_Test", [](const QxMsg::Message &) -> LRESULT { return 0; });
        EXPECT_EQ(ep.IsValid(), c.usable) << c.dir;
        if (!c.usable)
        {
            EXPECT_TRUE(std::filesystem::is_empty(good)) << c.dir;
        }
    }
    struct stat st;
    ASSERT_EQ(stat(inst.Path("good/QX_Test.lock").c_str(), &st), 0);

    // Our own folder with loose rights is made owner-only.
    ASSERT_EQ(chmod(good.c_str(), 0755), 0);
    QxInstance::Reset();
    EXPECT_EQ(QxInstance::RuntimeDir(), good);
    ASSERT_EQ(stat(good.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// QX_PROGRAM_DIR names the program folder, resolved as /proc/PID/exe paths are.
TEST(QxInstance, ProgramFolderOverride)
{
    QxTest::TempDir dir;
    ASSERT_TRUE(QxInstance::MakeDirs(dir.Path("bin"), 0700));
    ASSERT_EQ(symlink(dir.Path("bin").c_str(), dir.Path("link").c_str()), 0);
    const std::string own = QxInstance::ProgramDir();
    char *real = realpath(dir.Path("bin").c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    const std::string resolved(real);
    free(real);

    setenv("QX_PROGRAM_DIR", dir.Path("link/").c_str(), 1);
    QxInstance::Reset();
    EXPECT_EQ(QxInstance::ProgramDir(), resolved);
    unsetenv("QX_PROGRAM_DIR");
    QxInstance::Reset();
    EXPECT_EQ(QxInstance::ProgramDir(), own);
}
