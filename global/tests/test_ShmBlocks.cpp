/*
 * Exercises the shared memory blocks for system state, the device and channel index, device info
 * and external I/O, within one process and between two. Where a second process is needed, the test
 * spawns a child by name and trades single bytes with it over two pipes, which fixes the order of
 * their steps. Init with true creates a block or joins one in use, while false only opens. The
 * tests also pin down number ranges, sizes, record offsets, zero fill and the fate of a block
 * whose holder was killed.
 */
#include "global/shm/CShmDevChIndex.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmExternalIO.h"
#include "global/shm/CShmSystem.h"
#include "global/env/QxPreDef.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{
    using QxTest::ReadByte;
    using QxTest::SendByte;

    // All eight bytes differ, so a field that kept only half of the value would not compare equal.
    constexpr HWND kWnd = 0x1122334455667788ull;
    constexpr uint64_t kStamp = 0xA1B2C3D4E5F60718ull;

    // Walks the raw bytes, so padding inside T must be zero too; p must not be null.
    template <class T>
    bool AllZero(const T *p)
    {
        const auto *b = reinterpret_cast<const unsigned char *>(p);
        for (size_t i = 0; i < sizeof(T); ++i)
            if (b[i])
                return false;
        return true;
    }
}

// Reader: finds no blocks, says so, waits for the writer, then opens them by name.
QX_CHILD(shm_reader)
{
    const int toParent = std::stoi(args.at(0)), fromParent = std::stoi(args.at(1));
    const uint32_t writerPid = uint32_t(std::stoul(args.at(2)));
    CShmSystem sys;
    CShmDevChIndex idx;
    CShmDev_QX dev;
    CShmExternalIO io;
    // Any success here means a block already existed, so the parent must not create one before it
    // has read 'm'.
    if (sys.m_F_n_Init(false) || idx.m_F_n_Init(false) || dev.m_F_n_Init(3, false) || io.m_F_n_Init(5, false))
        return 10; // nothing exists yet
    // A failed open must leave the data pointer null. The wait for 'g' ends only after the parent
    // has filled in every value checked below.
    if (sys.m_F_p_GetData() || !SendByte(toParent, 'm') || ReadByte(fromParent) != 'g')
        return 11;

    // Retried on the next pass, as the services do.
    if (!sys.m_F_n_Init(false) || !idx.m_F_n_Init(false) || !dev.m_F_n_Init(3, false) || !io.m_F_n_Init(5, false))
        return 12;
    const stDef_HeartBeat &hb = sys.m_F_p_GetData()->hb[QX_AP_STREAMING];
    if (hb.hWnd != kWnd || hb.dwProcessId != writerPid || hb.dwTick != 123456u || hb.dwTimeOut != 30000u ||
        hb.dwAlive != 1u)
        return 13;
    if (sys.m_F_p_GetData()->qwStampSystem != kStamp)
        return 14;
    nsBase::stDef_StreamReq *rec = idx.m_F_p_GetData()->m_F_p_GetRecord(3, 5, 1);
    if (!rec || rec->byInService != 1 || rec->byViewer != nsBase::QX_VIEWER_LIVE_TILE || rec->byRecordAudio != 1)
        return 15;
    const nsBase::stDef_DeviceInfo *d = dev.m_F_p_GetData();
    if (dev.m_F_n_GetID() != 3 || d->nEnabledCh != 2 || d->chInfo[63].byEvent[nsBase::QX_EV_MOTION] != 1 ||
        std::u16string_view(d->szName) != u"Gate")
        return 16;
    if (io.m_F_p_GetData()->nDOWant[15] != 1)
        return 17;
    // Answer through the shared table: the reader owns the sub-stream viewer bit.
    rec->byViewer.FetchOr(nsBase::QX_VIEWER_SINGLE_SUB);
    // Sent after the bit is set, so the parent cannot check the viewer byte too early.
    return SendByte(toParent, 'd') ? 0 : 18;
}

TEST(ShmBlocks, ReaderProcessRetriesUntilCreatedThenSeesWriterValues)
{
    QxTest::TempInstance inst;
    QxTest::Pipe up, down;
    pid_t pid = QxTest::SpawnChild("shm_reader", {up.WriteFdArg(), down.ReadFdArg(),
                                                  std::to_string(getpid())});
    ASSERT_GT(pid, 0);
    ASSERT_EQ(up.Read(), 'm') << "reader found a block before it was created";

    CShmSystem sys;
    CShmDevChIndex idx;
    CShmDev_QX dev;
    CShmExternalIO io;
    // These objects stay in scope to the end of the test, which keeps the blocks held while the
    // child opens them.
    ASSERT_EQ(sys.m_F_n_Init(true), 1);
    ASSERT_EQ(idx.m_F_n_Init(true), 1);
    ASSERT_EQ(dev.m_F_n_Init(3, true), 1);
    ASSERT_EQ(io.m_F_n_Init(5, true), 1);

    stDef_HeartBeat &hb = sys.m_F_p_GetData()->hb[QX_AP_STREAMING];
    hb.hWnd = kWnd;
    hb.dwProcessId = uint32_t(getpid());
    hb.dwTick = 123456u;
    hb.dwTimeOut = 30000u;
    hb.dwAlive = 1u;
    sys.m_F_p_GetData()->qwStampSystem = kStamp;
    nsBase::stDef_StreamReq *rec = idx.m_F_p_GetData()->m_F_p_GetRecord(3, 5, 1);
    ASSERT_NE(rec, nullptr);
    rec->byInService = 1;
    rec->byViewer.FetchOr(nsBase::QX_VIEWER_LIVE_TILE);
    rec->byRecordAudio = 1;
    nsBase::stDef_DeviceInfo *d = dev.m_F_p_GetData();
    d->nEnabledCh = 2;
    d->chInfo[63].byEvent[nsBase::QX_EV_MOTION] = 1;
    // The size includes the terminator, which the reader needs because its string view stops
    // there.
    std::memcpy(d->szName, u"Gate", sizeof(u"Gate"));
    io.m_F_p_GetData()->nDOWant[15] = 1;

    ASSERT_TRUE(down.Write('g'));
    EXPECT_EQ(up.Read(), 'd');
    EXPECT_EQ(QxTest::WaitChild(pid, 10000), 0);
    // Both bits must remain: each process added its own with FetchOr, where a plain store would
    // have dropped the other's.
    EXPECT_EQ(rec->byViewer, nsBase::QX_VIEWER_LIVE_TILE | nsBase::QX_VIEWER_SINGLE_SUB);
}

TEST(ShmBlocks, FreshBlocksAreZeroAndDeviceNumbersAreChecked)
{
    QxTest::TempInstance inst;
    CShmSystem sys;
    ASSERT_EQ(sys.m_F_n_Init(true), 1);
    EXPECT_TRUE(AllZero(sys.m_F_p_GetData()));
    EXPECT_EQ(sys.m_F_n_GetMemSize(), 23296);
    EXPECT_EQ(sys.m_F_s_GetShmName(), "New_QX_System");

    CShmDev_QX dev;
    CShmExternalIO io;
    struct Case
    {
        int n;
        // Device info takes 0 to 65, external I/O 0 to 100. The rows share one object each, so 66
        // right after 65 also shows that a refused number drops the block opened before.
        bool dev, io;
    } cases[] = {{-1, false, false}, {0, true, true}, {65, true, true}, {66, false, true},
                 {100, false, true}, {101, false, false}, {1000, false, false}};
    for (const Case &c : cases)
    {
        EXPECT_EQ(dev.m_F_n_Init(c.n, true), c.dev ? 1 : 0) << c.n;
        EXPECT_EQ(dev.m_F_p_GetData() != nullptr, c.dev) << c.n;
        EXPECT_EQ(io.m_F_n_Init(c.n, true), c.io ? 1 : 0) << c.n;
    }
    // The loop ended on a refused number, so the block has to be opened again.
    ASSERT_EQ(dev.m_F_n_Init(65, true), 1);
    EXPECT_EQ(dev.m_F_n_GetID(), 65);
    EXPECT_EQ(dev.m_F_s_GetShmName(), "New_QX_Dev_Info_065");
    EXPECT_EQ(dev.m_F_n_GetMemSize(), 3415832);
    EXPECT_TRUE(AllZero(dev.m_F_p_GetData()));
    EXPECT_EQ(dev.m_F_p_GetData()->m_F_p_GetChInfo(64), nullptr);
    EXPECT_EQ(dev.m_F_p_GetData()->m_F_p_GetChRecord(-1), nullptr);

    CShmDev named;
    EXPECT_EQ(named.m_F_n_Init(QString(), 100, true), 0);
    ASSERT_EQ(io.m_F_n_Init(100, true), 1);
    // Opening by bare name and size works only because io holds this block.
    EXPECT_EQ(named.m_F_n_Init("New_QX_ExternalIO_Info_100", 872, false), 1);

    CShmDevChIndex idx;
    ASSERT_EQ(idx.m_F_n_Init(true), 1);
    nsBase::stDef_DevChIndex *t = idx.m_F_p_GetData();
    // One index at a time is out of range, the other two being valid.
    EXPECT_EQ(t->m_F_p_GetRecord(66, 0, 0), nullptr);
    EXPECT_EQ(t->m_F_p_GetRecord(0, 64, 0), nullptr);
    EXPECT_EQ(t->m_F_p_GetRecord(0, 0, -1), nullptr);
    // The last record ends the table.
    auto *last = reinterpret_cast<unsigned char *>(t->m_F_p_GetRecord(65, 63, 1));
    // 66 leading bytes, then 384 per device (64 channels x 2 streams x 3 bytes): 66 + 65 * 384 +
    // 63 * 6 + 3 = 25407.
    EXPECT_EQ(last - reinterpret_cast<unsigned char *>(t), 25407);
    EXPECT_EQ(t->m_F_p_GetDeviceSlice(1) - reinterpret_cast<unsigned char *>(t), 66 + 384);
}

// Creates the system block, stamps it and holds it until killed.
QX_CHILD(sys_holder)
{
    const int toParent = std::stoi(args.at(0)), fromParent = std::stoi(args.at(1));
    CShmSystem sys;
    if (!sys.m_F_n_Init(true))
        return 2;
    sys.m_F_p_GetData()->qwStampEvent = kStamp;
    if (!SendByte(toParent, 'r'))
        return 3;
    // The test never writes to this pipe, so the read keeps the process and its block alive until
    // the kill.
    ReadByte(fromParent);
    return 0;
}

TEST(ShmBlocks, SystemBlockOfKilledManagerIsRecreatedZeroFilled)
{
    QxTest::TempInstance inst;
    QxTest::Pipe up, down;
    pid_t pid = QxTest::SpawnChild("sys_holder", {up.WriteFdArg(), down.ReadFdArg()});
    ASSERT_GT(pid, 0);
    ASSERT_EQ(up.Read(), 'r');
    {
        // Creating a block that is in use joins it and keeps its stamp. The scope then releases
        // this hold, leaving the child as the only holder.
        CShmSystem inUse;
        ASSERT_EQ(inUse.m_F_n_Init(true), 1);
        EXPECT_EQ(inUse.m_F_p_GetData()->qwStampEvent, kStamp);
    }
    kill(pid, SIGKILL);
    // SIGKILL runs no destructors, so the child cannot tidy up. Waiting makes sure it is gone
    // before the block is tried again.
    ASSERT_EQ(QxTest::WaitChild(pid, 10000), 128 + SIGKILL);

    CShmSystem late;
    // Must come before the create below, which would give this open a live block to find.
    EXPECT_EQ(late.m_F_n_Init(false), 0); // nobody holds it: as good as gone
    CShmSystem fresh;
    ASSERT_EQ(fresh.m_F_n_Init(true), 1);
    EXPECT_TRUE(AllZero(fresh.m_F_p_GetData()));
}
