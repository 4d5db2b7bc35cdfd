/*
 * Tests named shared memory blocks and file mappings by writing through one view and reading
 * through another, or through the file itself. For shared memory the central rule is who holds a
 * block: a held block keeps its content for everyone who opens it, while one left behind is
 * refused to plain openers and zero-filled for a creator. A child process that gets killed proves
 * this without an orderly close. The mapping tests write a computed byte pattern to a file and
 * compare mapped bytes with the same formula, so a wrong offset shows.
 */
#include "base/CFileMap.h"
#include "base/CFileRW.h"
#include "base/CShareMem.h"
#include "platform/QxInstance.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QFile>

#include <csignal>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // Linux shows shared memory objects as files in this directory. No separator is added, so the
    // instance name has to begin with a slash.
    std::string ShmFile(const std::string &name)
    {
        return "/dev/shm" + QxInstance::ShmName(name);
    }

    bool AllZero(const void *p, size_t n)
    {
        const auto *b = static_cast<const unsigned char *>(p);
        for (size_t i = 0; i < n; ++i)
            if (b[i])
                return false;
        return true;
    }

    // Exposes the view for tests.
    struct CTestShm : CShareMem
    {
        // The pointer carries no length; callers must stay within the size they opened.
        unsigned char *Bytes() const { return static_cast<unsigned char *>(m_F_p_View()); }
    };
}

TEST(CShareMem, MissingBlockFailsWithoutCreateAndIsZeroFilledWhenCreated)
{
    QxTest::TempInstance inst;
    CTestShm shm;
    // Without the create flag a missing block is a plain failure, and the object stays closed with
    // no name.
    EXPECT_EQ(shm.m_F_n_OpenShareMem("T_Block", 10000, false), 0);
    EXPECT_EQ(shm.m_F_n_IsOpen(), 0);
    EXPECT_TRUE(shm.m_F_s_GetShmName().isEmpty());

    ASSERT_EQ(shm.m_F_n_OpenShareMem("T_Block", 10000, true), 1);
    EXPECT_EQ(shm.m_F_n_IsOpen(), 1);
    EXPECT_EQ(shm.m_F_s_GetShmName(), "T_Block");
    EXPECT_EQ(shm.m_F_n_GetMemSize(), 10000);
    EXPECT_TRUE(AllZero(shm.Bytes(), 10000));

    struct stat st;
    ASSERT_EQ(stat(ShmFile("T_Block").c_str(), &st), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(CShareMem, OpenersShareWritesAndSizeMustFit)
{
    QxTest::TempInstance inst;
    CTestShm owner, other, smaller, larger;
    ASSERT_EQ(owner.m_F_n_OpenShareMem("T_Share", 8192, true), 1);
    ASSERT_EQ(other.m_F_n_OpenShareMem("T_Share", 8192, false), 1);
    // Uses the last byte to show that the mapping covers the full size, then the first byte for
    // the opposite direction.
    owner.Bytes()[8191] = 0x5A;
    EXPECT_EQ(other.Bytes()[8191], 0x5A);
    other.Bytes()[0] = 0x11;
    EXPECT_EQ(owner.Bytes()[0], 0x11);

    // A smaller view of an existing block is fine; a larger one would fault past the end.
    ASSERT_EQ(smaller.m_F_n_OpenShareMem("T_Share", 100, false), 1);
    EXPECT_EQ(smaller.m_F_n_GetMemSize(), 100);
    EXPECT_EQ(smaller.Bytes()[0], 0x11);
    // One byte more than the block has is refused even with the create flag, so an existing block
    // is not enlarged under its users.
    EXPECT_EQ(larger.m_F_n_OpenShareMem("T_Share", 8193, false), 0);
    EXPECT_EQ(larger.m_F_n_OpenShareMem("T_Share", 8193, true), 0);
    EXPECT_EQ(larger.m_F_n_IsOpen(), 0);

    // A creator that finds the block in use keeps its content.
    CTestShm second;
    ASSERT_EQ(second.m_F_n_OpenShareMem("T_Share", 8192, true), 1);
    EXPECT_EQ(second.Bytes()[8191], 0x5A);
}

TEST(CShareMem, CloseAndCopiesShareOneMapping)
{
    QxTest::TempInstance inst;
    CTestShm shm;
    // Closing returns 1 only when there was something to close, so closing twice or before opening
    // is harmless and gives 0.
    EXPECT_EQ(shm.m_S_CloseSM(), 0);
    ASSERT_EQ(shm.m_F_n_OpenShareMem("T_Close", 64, true), 1);
    shm.Bytes()[3] = 7;

    // The copy shares the mapping rather than the bytes, and closing the original must not unmap
    // it.
    CTestShm copy(shm);
    EXPECT_EQ(shm.m_S_CloseSM(), 1);
    EXPECT_EQ(shm.m_S_CloseSM(), 0);
    EXPECT_TRUE(shm.m_F_s_GetShmName().isEmpty());
    EXPECT_EQ(shm.m_F_n_GetMemSize(), 64); // the recorded size stays
    shm.m_S_ZeroMem();                     // closed: nothing happens

    // The copy still holds the mapping after the original closed.
    ASSERT_EQ(copy.m_F_n_IsOpen(), 1);
    EXPECT_EQ(copy.Bytes()[3], 7);
    copy.m_S_ZeroMem();
    EXPECT_EQ(copy.Bytes()[3], 0);
}

TEST(CShareMem, BadNamesAndSizesAreRefused)
{
    QxTest::TempInstance inst;
    CShareMem shm;
    // The create flag is set for these, so a failure comes from the name or size and not from a
    // missing block.
    struct Case
    {
        const char *name;
        int size;
    } cases[] = {{"", 64}, {"a/b", 64}, {"../x", 64}, {"T_Ok", 0}, {"T_Ok", -5}};
    for (const Case &c : cases)
    {
        EXPECT_EQ(shm.m_F_n_OpenShareMem(c.name, c.size, true), 0) << c.name << " " << c.size;
        EXPECT_EQ(shm.m_F_n_IsOpen(), 0);
    }
}

TEST(CShareMem, BlockNobodyHoldsIsGoneAndRecreatedZeroFilled)
{
    QxTest::TempInstance inst;
    {
        CTestShm shm;
        ASSERT_EQ(shm.m_F_n_OpenShareMem("T_Left", 4096, true), 1);
        shm.Bytes()[10] = 9;
    }
    // The object is still on disk, but no program holds it.
    CTestShm reader;
    // Opening depends on a live holder, not on the object's existence: the scope above released
    // the last one.
    EXPECT_EQ(reader.m_F_n_OpenShareMem("T_Left", 4096, false), 0);
    CTestShm owner;
    // The creator takes over the leftover object and must not see the 9 written at offset 10.
    ASSERT_EQ(owner.m_F_n_OpenShareMem("T_Left", 4096, true), 1);
    EXPECT_TRUE(AllZero(owner.Bytes(), 4096));
}

// Creates "T_Killed", marks it and holds it until killed.
QX_CHILD(shm_holder)
{
    // The arguments are descriptor numbers as text: the write end for reporting readiness and the
    // read end to wait on.
    int ready = std::stoi(args.at(0)), go = std::stoi(args.at(1));
    CTestShm shm;
    if (!shm.m_F_n_OpenShareMem("T_Killed", 4096, true))
        return 2;
    // The mark is written before the ready byte is sent, so the parent cannot look at the block
    // too early.
    shm.Bytes()[100] = 0x42;
    if (!QxTest::SendByte(ready, 'r'))
        return 3;
    QxTest::ReadByte(go); // never answered: the parent kills us
    return 0;
}

TEST(CShareMem, BlockOfKilledProgramIsRecreatedButBlockInUseIsKept)
{
    QxTest::TempInstance inst;
    QxTest::Pipe ready, go;
    pid_t pid = QxTest::SpawnChild("shm_holder", {ready.WriteFdArg(), go.ReadFdArg()});
    ASSERT_GT(pid, 0);
    // Blocks until the child has created and marked the block.
    ASSERT_EQ(ready.Read(), 'r');

    {
        CTestShm inUse;
        // Although it asks to create, it finds the child holding the block and keeps the mark. The
        // scope ends before the kill, so that the child is then the last holder.
        ASSERT_EQ(inUse.m_F_n_OpenShareMem("T_Killed", 4096, true), 1);
        EXPECT_EQ(inUse.Bytes()[100], 0x42);
    }

    // SIGKILL runs no destructors, so nothing in the child can close the block.
    kill(pid, SIGKILL);
    // Waiting guarantees that the child is gone before the block is reopened. Death by a signal is
    // reported as 128 plus its number, here 137.
    EXPECT_EQ(QxTest::WaitChild(pid, 10000), 128 + SIGKILL);
    struct stat st;
    ASSERT_EQ(stat(ShmFile("T_Killed").c_str(), &st), 0); // left behind by the killed run

    CTestShm fresh;
    ASSERT_EQ(fresh.m_F_n_OpenShareMem("T_Killed", 4096, true), 1);
    EXPECT_TRUE(AllZero(fresh.Bytes(), 4096));
}

namespace
{
    // Returns void because ASSERT_TRUE needs that, and a failed open leaves only this helper. The
    // file is flushed and closed when f goes out of scope.
    void WriteFile(const std::string &path, size_t size)
    {
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray data(int(size), '\0');
        for (size_t i = 0; i < size; ++i)
            data[int(i)] = char(i * 7 + i / 251);
        // The multiplication alone repeats every 256 bytes, so all pages would look alike. The
        // division breaks that: offset 0 holds 0 and offset 4096 holds 16, which exposes a view
        // that is off by a page.
        f.write(data);
    }
    // Must stay the same formula as in WriteFile.
    char Expected(size_t i) { return char(i * 7 + i / 251); }
}

TEST(CFileMap, MapsFromThePageBelowTheOffset)
{
    QxTest::TempDir dir;
    const std::string path = dir.Path("data.bin");
    WriteFile(path, 80000);

    CFileMap map;
    // The returned pointer is already advanced to the requested offset, while the reported size
    // includes the bytes before it. The figures assume pages of 4096 bytes.
    uint8_t *p = map.m_F_p_OpenMap(QString::fromStdString(path), 303, false, 70000);
    ASSERT_NE(p, nullptr);
    // 70000 = 17 x 4096 + 368: the view starts at 69632 and is 303 + 368 bytes long.
    EXPECT_EQ(map.m_F_n_GetSize(), 671u);
    EXPECT_EQ(map.m_F_p_GetBuffer(), p);
    EXPECT_TRUE(map.m_F_b_IsOpen());
    EXPECT_EQ(char(p[0]), Expected(70000));
    EXPECT_EQ(char(p[302]), Expected(70302));

    // Size 0 maps the whole file from offset 0.
    CFileMap whole;
    p = whole.m_F_p_OpenMap(QString::fromStdString(path), 0, false, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(whole.m_F_n_GetSize(), 80000u);
    EXPECT_EQ(char(p[79999]), Expected(79999));

    map.m_S_CloseMap();
    EXPECT_FALSE(map.m_F_b_IsOpen());
    EXPECT_EQ(map.m_F_p_GetBuffer(), nullptr);
    EXPECT_EQ(map.m_F_n_GetSize(), 0u);
}

TEST(CFileMap, RefusesWhatItCannotMapSafely)
{
    QxTest::TempDir dir;
    const std::string path = dir.Path("small.bin");
    WriteFile(path, 1000);
    const QString q = QString::fromStdString(path);
    // The file has 1000 bytes. Ten bytes from 995 would end at 1005, and size 0 asks for the rest
    // of the file, which is empty at offset 1000. Touching mapped pages beyond a file's end can
    // raise SIGBUS, so the refusal must come at opening.
    struct Case
    {
        QString path;
        int size, offset;
        const char *what;
    } cases[] = {
        {q, 1001, 0, "past the end"},
        {q, 10, 995, "tail past the end"},
        {q, 0, 1000, "nothing left after the offset"},
        {QString::fromStdString(dir.Path("missing.bin")), 10, 0, "missing, no create"},
        {QString(), 10, 0, "empty path"},
    };
    for (const Case &c : cases)
    {
        CFileMap map;
        EXPECT_EQ(map.m_F_p_OpenMap(c.path, c.size, false, c.offset), nullptr) << c.what;
        EXPECT_FALSE(map.m_F_b_IsOpen()) << c.what;
    }
}

TEST(CFileMap, CreatesMissingFileWritable)
{
    QxTest::TempDir dir;
    const std::string path = dir.Path("new.bin");
    {
        CFileMap map;
        uint8_t *p = map.m_F_p_OpenMap(QString::fromStdString(path), 100, true, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(AllZero(p, 100));
        p[99] = 0xAB;
    }
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray all = f.readAll();
    // The new file has exactly the requested length, not a whole page.
    ASSERT_EQ(all.size(), 100);
    EXPECT_EQ(uint8_t(all[99]), 0xAB);
}

TEST(CFileMap, MapsAnOpenFileObject)
{
    QxTest::TempDir dir;
    const std::string path = dir.Path("rw.bin");
    WriteFile(path, 9000);

    CFileRW ro(path.c_str(), 0);
    ASSERT_TRUE(ro.m_F_b_IsOpen());
    CFileMap map;
    EXPECT_EQ(map.m_F_p_OpenMap(ro, 100, true, 0), nullptr); // a read-only file gives no writable view
    // The same map object is usable after the refused call. Offset 8192 is a page boundary, so no
    // leading bytes are added to the size.
    uint8_t *p = map.m_F_p_OpenMap(ro, 100, false, 8192);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(char(p[5]), Expected(8197));
    EXPECT_EQ(map.m_F_n_GetSize(), 100u);

    CFileRW rw(path.c_str(), 1);
    ASSERT_TRUE(rw.m_F_b_IsOpen());
    CFileMap wmap;
    // 4100 lies 4 bytes into its page, giving 10 + 4 = 14, and p[0] is the file's byte 4100.
    p = wmap.m_F_p_OpenMap(rw, 10, true, 4100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(wmap.m_F_n_GetSize(), 14u);
    p[0] = 'Z';
    wmap.m_S_CloseMap();
    CFileMap check;
    // Opens the file anew by path, which shows that the write reached the file and not a private
    // copy.
    EXPECT_EQ(check.m_F_p_OpenMap(QString::fromStdString(path), 1, false, 4100)[0], 'Z');

    CFileRW closed;
    // A file object that was never opened is refused.
    EXPECT_EQ(map.m_F_p_OpenMap(closed, 10, false, 0), nullptr);
}
