/*
 * Tests CTimeWatch in two steps: the bare jump rule over a table of time pairs, then one full jump
 * with the log service running and a stub in the streaming slot. The second test hands the watch a
 * clock and a stamp source of its own, so it moves time by changing a variable. It then follows
 * the effects through the shared block, the stub's end and the event database.
 */
#include "services/managesystem/CTimeWatch.h"

#include "global/env/CPreDef_QX.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmSystem.h"
#include "outside/Kvl_Database/CDatabaseRead_Event.h"
#include "platform/QxInstance.h"
#include "platform/QxPipeSocket.h"
#include "platform/QxProcess.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxStubService.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

TEST(TimeWatch, JumpRule)
{
    // Sixty seconds either way is still no jump: 1000 to 1060 passes and 1061 does not, likewise
    // 940 and 939. In the last two rows the 2^32 part drops out in 32 bits, leaving differences of
    // 0 and 120.
    struct Case
    {
        int64_t last, now;
        bool jump;
    } cases[] = {
        {1000, 1060, false}, {1000, 1061, true}, {1000, 940, false}, {1000, 939, true}, {1000, 1000, false},
        // Compared as a 32-bit difference.
        {1000, 1000 + (int64_t(1) << 32), false}, {1000, 1000 + (int64_t(1) << 32) + 120, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CTimeWatch::s_F_b_IsJump(c.last, c.now), c.jump) << c.last << " -> " << c.now;
}

// A jump of two minutes: one event-log record with both times, a new system stamp, and the
// streaming service ended for the watchdog to start again; the check time moves on.
TEST(TimeWatch, JumpLogsStampsAndEndsStreaming)
{
    QxTest::TempInstance inst;
    QxTest::TempDir prog;
    setenv("QX_PROGRAM_DIR", prog.Path().c_str(), 1);
    QxInstance::Reset();
    const std::string bin = fs::path(QxTest::SelfExe()).parent_path().string();
    const std::string streaming = QxProcess::ProgramName(g_sProgramExe[QX_AP_STREAMING].toString()).toStdString();
    ASSERT_TRUE(QxTest::InstallStub(prog.Path(), streaming));
    ASSERT_TRUE(QxTest::InstallStub(prog.Path(), "Kiv_DatabaseService", bin + "/Kiv_DatabaseService"));

    CShmSystem shm;
    ASSERT_EQ(shm.m_F_n_Init(true), 1);
    stDef_SystemInfo *sys = shm.m_F_p_GetData();
    sys->qwStampSystem = 5;

    QxTest::OutsideProgram logService, stub;
    ASSERT_EQ(logService.Start(prog.Path("Kiv_DatabaseService"), {}), 0);
    ASSERT_EQ(stub.Start(prog.Path(streaming), {}), 0);
    // The record goes out when the log service hosts the event-log pipe.
    const std::string pipe = QxPipe::SocketPath(CPreDef_QX::vs_sPipeNameEvent.toString());
    // The stub must have its handle in the streaming slot and the pipe's socket must exist before
    // the clock jumps, or the stop and the record would have nobody to reach.
    ASSERT_TRUE(QxTest::Await(
        [&] { return sys->hb[QX_AP_STREAMING].hWnd.Load() != 0 && fs::exists(fs::symlink_status(pipe)); }, 20000));

    int64_t now = 1'700'000'000;
    CTimeWatch watch(sys, [&] { return now; }, [] { return uint64_t(987654321); });
    now += 60;
    EXPECT_FALSE(watch.m_F_b_Check());
    EXPECT_EQ(sys->qwStampSystem.Load(), 5u);
    // The quiet check moved the last check time too: the record must name 1700000060 as the old
    // time, not 1700000000.
    const int64_t before = now;
    now += 120;
    EXPECT_TRUE(watch.m_F_b_Check());
    EXPECT_EQ(watch.m_F_n_GetLastCheck(), now);
    EXPECT_EQ(sys->qwStampSystem.Load(), 987654321u);
    EXPECT_NE(stub.Wait(30000), -1);
    now += 1;
    EXPECT_FALSE(watch.m_F_b_Check());

    const QString folder = QString::fromStdString(QxInstance::ConfigDir()) + "/";
    const QString text = QString::fromUtf8("系統時間被修改 %1, %2").arg(before).arg(before + 120);
    int found = 0;
    EXPECT_TRUE(QxTest::Await(
        [&] {
            CDatabaseRead_Event reader({folder});
            reader.m_S_Search(0, UINT64_MAX, -1, CDatabaseRead_Event::vs_nKindCamera, -2, -1, 100, true);
            CDatabaseRead_Event::POSITION pos = reader.m_F_p_GetFitLogHeadPos();
            // Each try opens a new reader and counts from zero, so a record seen in two tries is
            // not counted twice.
            found = 0;
            while (pos)
                if (auto *rec = reader.m_F_p_GetFitLogNext(pos))
                {
                    // Record times are in milliseconds: 1700000180 becomes 1700000180000, and the
                    // end lies one second later.
                    EXPECT_EQ(rec->u64StartTime, uint64_t(before + 120) * 1000);
                    EXPECT_EQ(rec->u64EndTime, rec->u64StartTime + 1000);
                    EXPECT_EQ(std::string(rec->szSource), "C-01");
                    EXPECT_EQ(rec->m_F_s_TextB(), text);
                    EXPECT_TRUE(rec->m_F_s_TextA().isEmpty());
                    ++found;
                }
            return found > 0;
        },
        20000));
    EXPECT_EQ(found, 1);

    logService.Stop(5000);
    unsetenv("QX_PROGRAM_DIR");
    QxInstance::Reset();
}
