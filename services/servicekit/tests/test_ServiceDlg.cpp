#include "services/servicekit/CServiceDlg.h"

#include "global/env/CEnvObj.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmSystem.h"
#include "services/servicekit/CServiceTable.h"
#include "testkit/QxTestKit.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;

    // A dialog that records what the skeleton calls.
    class ProbeDlg : public CServiceDlg
    {
    public:
        using CServiceDlg::CServiceDlg;

        struct Rebuild
        {
            unsigned changed;
            uint64_t lastSystem, lastEvent;
            DWORD tick;
        };
        std::vector<Rebuild> rebuilds;
        std::vector<DWORD> ticksAtWork;
        std::function<void(UINT)> work;

    protected:
        void m_S_OnRebuild(unsigned changed) override
        {
            rebuilds.push_back({changed, m_F_n_LastStamp(0), m_F_n_LastStamp(1), m_F_p_GetHeartBeat()->dwTick.Load()});
        }
        void m_S_OnTimerWork(UINT id) override
        {
            ticksAtWork.push_back(m_F_p_GetHeartBeat()->dwTick.Load());
            if (work)
                work(id);
        }
    };

    // A test instance with its system block, a Qt application and an environment of its own.
    class ServiceDlgTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_EQ(m_shm.m_F_n_Init(true), 1);
            m_sys = m_shm.m_F_p_GetData();
        }

        // The table's entry with its priority left alone: the test process keeps its own.
        static stDef_ServiceInfo Entry(int slot)
        {
            stDef_ServiceInfo info = *CServiceTable::s_F_p_FindBySlot(slot);
            info.nNice = 0;
            return info;
        }

        QxTest::TempInstance m_inst;
        int m_argc = 1;
        char m_arg0[16] = "servicekit";
        char *m_argv[2] = {m_arg0, nullptr};
        QCoreApplication m_app{m_argc, m_argv};
        CShmSystem m_shm;
        CShmSystem::stDef_Info *m_sys = nullptr;
        CEnvObj m_env;
    };

    constexpr DWORD kOldTick = 12345;
}

// The stamps are taken when the dialog is made; changes are stored before the one rebuild
// of the next polling pass, however often a stamp moved in between.
TEST_F(ServiceDlgTest, StampChangesCauseOneRebuildPerPass)
{
    m_sys->qwStampSystem = uint64_t(7);
    ProbeDlg dlg(Entry(QX_AP_EVENT), &m_env);
    EXPECT_EQ(dlg.m_F_n_LastStamp(0), 7u);
    ASSERT_TRUE(dlg.m_F_b_InitDialog());

    dlg.m_S_OnTimer(1000);
    EXPECT_TRUE(dlg.rebuilds.empty());

    m_sys->qwStampSystem = uint64_t(8);
    m_sys->qwStampSystem = uint64_t(9);
    dlg.m_S_OnTimer(1000);
    ASSERT_EQ(dlg.rebuilds.size(), 1u);
    EXPECT_EQ(dlg.rebuilds[0].changed, unsigned(QX_STAMP_SYSTEM));
    EXPECT_EQ(dlg.rebuilds[0].lastSystem, 9u) << "new value stored before the rebuild";

    dlg.m_S_OnTimer(1000);
    EXPECT_EQ(dlg.rebuilds.size(), 1u) << "no change, no rebuild";

    // Both polled stamps at once: one rebuild naming both; a stamp it does not poll: none.
    m_sys->qwStampEvent = uint64_t(1);
    m_sys->qwStampSystem = uint64_t(7);
    m_sys->qwStampSchedule = uint64_t(3);
    m_sys->qwStampIOBox = uint64_t(3);
    dlg.m_S_OnTimer(1000);
    ASSERT_EQ(dlg.rebuilds.size(), 2u);
    EXPECT_EQ(dlg.rebuilds[1].changed, unsigned(QX_STAMP_SYSTEM | QX_STAMP_EVENT));
    EXPECT_EQ(dlg.rebuilds[1].lastSystem, 7u);
    EXPECT_EQ(dlg.rebuilds[1].lastEvent, 1u);

    m_sys->qwStampSchedule = uint64_t(4);
    dlg.m_S_OnTimer(1000);
    EXPECT_EQ(dlg.rebuilds.size(), 2u);
    // An id the table does not know is left to the default handling.
    m_sys->qwStampSystem = uint64_t(1);
    dlg.m_S_OnTimer(4242);
    EXPECT_EQ(dlg.rebuilds.size(), 2u);
    EXPECT_EQ(dlg.ticksAtWork.size(), 5u);
}

// Which timer polls the stamps and where the tick is written, per program of the table.
TEST_F(ServiceDlgTest, TickAndStampPollFollowTheTable)
{
    struct Case
    {
        int slot;
        UINT timer;
        bool polls;     // a system-stamp change is seen on this pass
        bool tickAfter; // the tick is new after the pass
        bool tickBefore; // ... and already before the stamp poll and the work
    } cases[] = {
        {QX_AP_MANAGESYSTEM, 1001, false, true, false},
        {QX_AP_MANAGESYSTEM, 1002, true, false, false},
        {QX_AP_MANAGESYSTEM, 1005, false, false, false},
        {QX_AP_WATCHDOG, 1000, false, false, false},
        {QX_AP_WATCHDOG, 1001, false, false, false},
        {QX_AP_DATABASE, 1000, false, true, false},
        {QX_AP_EVENT, 1000, true, true, false},
        {QX_AP_RECORD, 1000, true, true, false},
        {QX_AP_STREAMING, 1000, true, true, false},
        {QX_AP_DECODER, 1000, true, true, false},
        {QX_AP_DEVICECOMM, 1000, false, true, false},
        {QX_AP_DEVICECOMM, 1005, true, false, false},
    };
    for (const Case &c : cases)
    {
        ProbeDlg dlg(Entry(c.slot), &m_env);
        ASSERT_TRUE(dlg.m_F_b_InitDialog()) << c.slot;
        stDef_HeartBeat &hb = m_sys->hb[c.slot];
        hb.dwTick = kOldTick;
        m_sys->qwStampSystem = m_sys->qwStampSystem.Load() + 1;
        dlg.m_S_OnTimer(c.timer);
        EXPECT_EQ(dlg.rebuilds.size(), c.polls ? 1u : 0u) << c.slot << "/" << c.timer;
        ASSERT_EQ(dlg.ticksAtWork.size(), 1u) << c.slot << "/" << c.timer;
        EXPECT_EQ(dlg.ticksAtWork[0] != kOldTick, c.tickBefore) << c.slot << "/" << c.timer;
        EXPECT_EQ(hb.dwTick.Load() != kOldTick, c.tickAfter) << c.slot << "/" << c.timer;
        if (c.slot == QX_AP_WATCHDOG)
        {
            EXPECT_EQ(hb.dwTimeOut.Load(), 0u) << "the watchdog writes no time-out";
        }
        else
        {
            EXPECT_EQ(hb.dwTimeOut.Load(), g_nProgramTimeOut[c.slot]) << c.slot;
        }
        EXPECT_EQ(hb.hWnd.Load(), dlg.m_F_h_GetHwnd());
        EXPECT_EQ(hb.dwAlive.Load(), 1u);
    }

    // The I/O service writes its tick first, before it polls its I/O-module stamp.
    ProbeDlg io(Entry(QX_AP_EXTERNALIO), &m_env);
    ASSERT_TRUE(io.m_F_b_InitDialog());
    m_sys->hb[QX_AP_EXTERNALIO].dwTick = kOldTick;
    m_sys->qwStampIOBox = m_sys->qwStampIOBox.Load() + 1;
    io.m_S_OnTimer(10000);
    ASSERT_EQ(io.rebuilds.size(), 1u);
    EXPECT_EQ(io.rebuilds[0].changed, unsigned(QX_STAMP_IOBOX));
    EXPECT_NE(io.rebuilds[0].tick, kOldTick);
}

// A one-shot pass is re-armed only when it ends: a 300 ms pass never overlaps the next,
// which starts one period after it.
TEST_F(ServiceDlgTest, OneShotPassesNeverOverlap)
{
    stDef_ServiceInfo info;
    info.nSlot = QX_AP_RECORD;
    info.szCaption = u"T_Overlap";
    info.arrTimer[0] = {1000, 100, true, false};
    info.nTimers = 1;
    ProbeDlg dlg(info, &m_env);
    std::vector<std::pair<Clock::time_point, Clock::time_point>> passes;
    dlg.work = [&](UINT) {
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the pass's work
        passes.emplace_back(start, Clock::now());
        if (passes.size() == 4)
            dlg.m_S_EndDialog(0);
    };
    EXPECT_EQ(dlg.m_F_n_DoModal(), 0);
    ASSERT_EQ(passes.size(), 4u);
    for (size_t i = 1; i < passes.size(); ++i)
    {
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(passes[i].first - passes[i - 1].second);
        // Coarse timers may fire up to 5 % early.
        EXPECT_GE(gap.count(), 90) << "pass " << i;
    }
    EXPECT_EQ(m_sys->hb[QX_AP_RECORD].hWnd.Load(), HWND(0)) << "the window is gone with the dialog";
    EXPECT_EQ(m_sys->hb[QX_AP_RECORD].dwAlive.Load(), 1u);
}

// Without a system block the dialog does not open and nothing is written.
TEST(ServiceDlgNoBlock, EndsAtOnce)
{
    QxTest::TempInstance inst;
    int argc = 1;
    char arg0[] = "servicekit";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    CEnvObj env;
    CServiceDlg dlg(*CServiceTable::s_F_p_FindBySlot(QX_AP_EVENT), &env);
    EXPECT_EQ(dlg.m_F_p_GetHeartBeat(), nullptr);
    EXPECT_EQ(dlg.m_F_n_DoModal(), -1);
    EXPECT_EQ(dlg.m_F_h_GetHwnd(), HWND(0));
    EXPECT_EQ(QxMsg::FindWindow(QStringLiteral("EventService")), HWND(0));
}
