/*
 * Fixes the behaviour of the file wrapper by working on real files: what the open kinds do with
 * present and missing files, how the position moves, and when two openers exclude each other. The
 * open and sharing tests run from tables, with a separate path per row so that no row sees
 * another's file. Failures do not throw; they appear as return values or in the object's stored
 * error.
 */
#include "base/CFileRW.h"

#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QDir>

#include <cerrno>
#include <fstream>
#include <string>

namespace
{
    // The unnamed stream closes at the end of the statement, so the file has its full length
    // before a CFileRW opens it.
    void WriteBytes(const std::string &path, size_t n)
    {
        std::ofstream(path, std::ios::binary) << std::string(n, 'x');
    }

    // Existence is judged by opening for reading, so a file without read permission would count as
    // missing.
    bool Exists(const std::string &path)
    {
        return std::ifstream(path).good();
    }
}

TEST(CFileRW, OpenKinds)
{
    struct Case
    {
        int nKind;
        bool bExists;
        int nOpen;
        int64_t nLength; // after the open; -1 when it failed
    };
    // Kinds 0 and 1 need an existing file, 2 creates or empties it, and 3 creates it if missing
    // but keeps its content. With {2, true, 1, 0} a file of 1000 bytes opens and then has length
    // 0.
    const Case cases[] = {
        {0, false, 0, -1}, {1, false, 0, -1}, {2, false, 1, 0},    {3, false, 1, 0},
        {0, true, 1, 1000}, {1, true, 1, 1000}, {2, true, 1, 0},   {3, true, 1, 1000},
        {7, true, 1, 1000}, {-1, false, 0, -1}, // outside 0..3: read only
    };
    QxTest::TempDir dir;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "kind " << c.nKind << (c.bExists ? " existing" : " missing"));
        const std::string path = dir.Path("f" + std::to_string(c.nKind) + (c.bExists ? "e" : "m"));
        if (c.bExists)
            WriteBytes(path, 1000);
        CFileRW f;
        // A successful open may return any non-zero value, so the result is reduced to 0 or 1
        // before the comparison.
        EXPECT_EQ(c.nOpen, f.m_F_n_Open(path.c_str(), c.nKind, false) != 0);
        EXPECT_EQ(c.nOpen, f.m_F_b_IsOpen());
        // Also catches a failed open that leaves an empty file behind: kind 1 on a missing path
        // must not create it.
        EXPECT_EQ(c.nOpen == 1 || c.bExists, Exists(path));
        if (c.nOpen)
        {
            EXPECT_EQ(uint64_t(c.nLength), f.m_F_n_GetLength());
            EXPECT_EQ(QString::fromStdString(path), f.m_F_s_GetFilePath());
            EXPECT_GE(f.m_F_h_GetFileHandle(), 0);
        }
    }
}

TEST(CFileRW, ReadWriteSeek)
{
    QxTest::TempDir dir;
    const std::string path = dir.Path("data.bin");
    {
        CFileRW f(path.c_str(), CFileRW::emDef_Create);
        ASSERT_TRUE(f.m_F_b_IsOpen());
        f.m_S_Write("0123456789", 10);
        EXPECT_EQ(0, f.m_F_n_GetError());
        EXPECT_EQ(10u, f.m_F_n_GetCurPos());
        // The second argument is the origin: 0 the start, 1 the current position, 2 the end.
        EXPECT_EQ(4u, f.m_F_n_Seek(4, 0));
        f.m_S_Write("ab", 2);
        // The write of two bytes at 4 left the position at 6, and 6 + 2 gives 8. The next seek
        // counts from the end: 10 - 3 gives 7.
        EXPECT_EQ(8u, f.m_F_n_Seek(2, 1));
        EXPECT_EQ(7u, f.m_F_n_Seek(-3, 2));
        EXPECT_EQ(10u, f.m_F_n_SeekToEnd());
        EXPECT_EQ(0u, f.m_F_n_SeekToBegin());
        char buf[32] = {};
        // Asking for 32 bytes returns the 10 that exist, so a short read is no error.
        EXPECT_EQ(10u, f.m_F_n_Read(buf, sizeof buf));
        EXPECT_EQ(std::string("0123ab6789"), std::string(buf, 10));
        EXPECT_EQ(0u, f.m_F_n_Read(buf, sizeof buf)); // end of file
        f.m_S_Flush();
        EXPECT_EQ(0, f.m_F_n_GetError());

        // A seek before the start is refused and reported, not thrown.
        EXPECT_EQ(0xFFFFFFFFu, f.m_F_n_Seek(-1, 0));
        EXPECT_EQ(EINVAL, f.m_F_n_GetError());
        f.m_S_ClearError();
        EXPECT_EQ(0, f.m_F_n_GetError());
    }

    // Kind 0 never writes.
    CFileRW r(path.c_str(), CFileRW::emDef_Read);
    ASSERT_TRUE(r.m_F_b_IsOpen());
    r.m_S_Write("zz", 2);
    EXPECT_EQ(10u, r.m_F_n_GetLength());
    char c = 0;
    // Reading '0' here shows that the ignored write did not move the position either.
    EXPECT_EQ(1u, r.m_F_n_Read(&c, 1));
    EXPECT_EQ('0', c);
}

TEST(CFileRW, ClosedObjectGivesHarmlessValues)
{
    CFileRW f;
    char buf[4];
    EXPECT_EQ(0, f.m_F_b_IsOpen());
    EXPECT_EQ(4294967295u, f.m_F_n_Seek(10, 0)); // only the low 32 bits set
    EXPECT_EQ(4294967295u, f.m_F_n_SeekToBegin());
    EXPECT_EQ(4294967295u, f.m_F_n_SeekToEnd());
    EXPECT_EQ(4294967295u, f.m_F_n_GetCurPos());
    // A failed read gives this value, because 0 already means end of file.
    EXPECT_EQ(0xFFFFFFFFu, f.m_F_n_Read(buf, sizeof buf));
    EXPECT_EQ(0u, f.m_F_n_GetLength());
    EXPECT_TRUE(f.m_F_s_GetFilePath().isEmpty());
    EXPECT_EQ(-1, f.m_F_h_GetFileHandle());
    f.m_S_Write("x", 1);
    f.m_S_Flush();
    f.m_S_Close();
}

TEST(CFileRW, ReopenClosesTheFirstFileEvenWhenTheSecondFails)
{
    QxTest::TempDir dir;
    const std::string a = dir.Path("a");
    CFileRW f(a.c_str(), CFileRW::emDef_OpenOrCreate);
    ASSERT_TRUE(f.m_F_b_IsOpen());
    // The old file is closed before the new one is tried, so a failed reopen leaves the object
    // closed instead of falling back to the first file.
    EXPECT_EQ(0, f.m_F_n_Open(QString::fromStdString(dir.Path("missing")), CFileRW::emDef_ReadWrite));
    EXPECT_EQ(0, f.m_F_b_IsOpen());
    EXPECT_TRUE(f.m_F_s_GetFilePath().isEmpty());
    // The first file's lock went with it.
    CFileRW g(a.c_str(), CFileRW::emDef_ReadWrite);
    // The object f is still alive, so whatever it held on the first file has to be released by the
    // reopen, not by its destructor.
    EXPECT_TRUE(g.m_F_b_IsOpen());
    // A folder is no file.
    EXPECT_EQ(0, f.m_F_n_Open(dir.Path().c_str(), CFileRW::emDef_Read));
}

TEST(CFileRW, SharingBetweenOpeners)
{
    struct Case
    {
        int nFirstKind;
        bool bFirstShareAll;
        int nSecondKind;
        bool bSecondShareAll;
        bool bSecondOpens;
    };
    const Case cases[] = {
        {0, false, 3, false, true},  // readers never block writers
        {3, false, 0, false, true},  // nor are they blocked
        {3, false, 1, false, false}, // a writer without share-all refuses other writers
        {3, false, 1, true, false},
        {1, true, 3, true, true},    // writers that share all admit each other
        {1, true, 3, false, false},  // but not one that refuses to share
        {3, false, 2, false, false}, // a refused create does not truncate
    };
    QxTest::TempDir dir;
    int i = 0;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(i);
        const std::string path = dir.Path("s" + std::to_string(i++));
        WriteBytes(path, 100);
        CFileRW first(path.c_str(), c.nFirstKind, c.bFirstShareAll);
        ASSERT_TRUE(first.m_F_b_IsOpen());
        // Both objects live until the end of the round, so this open meets whatever the first one
        // holds.
        CFileRW second(path.c_str(), c.nSecondKind, c.bSecondShareAll);
        EXPECT_EQ(c.bSecondOpens, second.m_F_b_IsOpen() != 0);
        // For the refused create this shows that sharing is settled before the file is emptied:
        // the length stays 100, not 0.
        EXPECT_EQ(100u, first.m_F_n_GetLength());
    }
}

TEST(CFileRW, FullDiskIsReportedNotFatal)
{
    // On Linux each write to this device fails with ENOSPC, which gives a full disk without
    // filling one.
    if (!Exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    CFileRW f("/dev/full", CFileRW::emDef_ReadWrite);
    ASSERT_TRUE(f.m_F_b_IsOpen());
    f.m_S_Write("data", 4);
    EXPECT_EQ(ENOSPC, f.m_F_n_GetError());
    // The error stays until cleared or the next open.
    f.m_S_Write("", 0);
    // A write of zero bytes in between must not wipe the earlier error.
    EXPECT_EQ(ENOSPC, f.m_F_n_GetError());
}
