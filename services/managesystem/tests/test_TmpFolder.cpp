/*
 * Runs CTmpFolder::s_F_n_Clear on real folder trees inside a temporary root and looks at what is
 * left. Each case expects 0 as the result, and the data placed outside the cleared folder, or
 * behind a link, must survive.
 */
#include "services/managesystem/CTmpFolder.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace
{
    void Touch(const fs::path &p, const char *text = "x")
    {
        std::ofstream(p) << text;
    }
}

// Files and subfolders go, then the folder; links planted inside are removed as links and
// what they point at stays.
TEST(TmpFolder, EmptiesWithoutFollowingLinks)
{
    QxTest::TempDir root;
    const fs::path tmp = root.Path("QX_Tmp");
    const fs::path outside = root.Path("outside");
    fs::create_directories(tmp / "a" / "b");
    fs::create_directories(outside / "keep");
    Touch(tmp / "f1");
    Touch(tmp / "a" / "b" / "f2");
    Touch(outside / "precious", "data");
    Touch(outside / "keep" / "inner");
    fs::create_symlink(outside / "precious", tmp / "link-file");
    fs::create_symlink(outside / "keep", tmp / "a" / "link-dir");
    // The target never exists, so a check that follows links would report this entry as absent,
    // and the folder could not be removed while it stays.
    fs::create_symlink(root.Path("missing"), tmp / "dangling");

    EXPECT_EQ(CTmpFolder::s_F_n_Clear(QString::fromStdString(tmp.string() + "/")), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp)));
    EXPECT_TRUE(fs::exists(outside / "precious"));
    EXPECT_TRUE(fs::exists(outside / "keep" / "inner"));
    std::ifstream in(outside / "precious");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "data");
}

// A link in place of the folder itself is removed as a link.
TEST(TmpFolder, LinkInPlaceOfTheFolder)
{
    QxTest::TempDir root;
    const fs::path real = root.Path("real");
    fs::create_directories(real);
    Touch(real / "keep");
    fs::create_symlink(real, root.Path("QX_Tmp"));

    EXPECT_EQ(CTmpFolder::s_F_n_Clear(QString::fromStdString(root.Path("QX_Tmp"))), 0);
    // symlink_status examines the entry itself, so even a leftover link with no target would be
    // caught.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root.Path("QX_Tmp"))));
    EXPECT_TRUE(fs::exists(real / "keep"));
}

// Nothing to clear gives 0, the same as a finished removal.
TEST(TmpFolder, MissingFolderOrEmptyPath)
{
    QxTest::TempDir root;
    EXPECT_EQ(CTmpFolder::s_F_n_Clear(QString::fromStdString(root.Path("none"))), 0);
    EXPECT_EQ(CTmpFolder::s_F_n_Clear(QString()), 0);
    EXPECT_TRUE(fs::exists(root.Path()));
}
