/*
 * Checks how the monitor turns the request flags in the system block into a log entry, a wait and
 * the hooks that end programs and power off. Most tests set the flags and call the pass directly,
 * with hooks that only count, so no time passes and nothing is really ended. The last test starts
 * the worker instead and stops it in the middle of a real wait.
 */
#include "services/managesystem/CShutdownMonitor.h"

#include "global/shm/stDef_SystemInfo.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
    // One pass of the monitor over a system block in memory, every outside effect counted.
    struct MonitorRig
    {
        // The hooks capture this, so a rig has to stay where it was built. The monitor gets a
        // plain pointer to sys, which is declared before it and therefore is destroyed after it.
        MonitorRig()
        {
            CShutdownMonitor::stDef_Hooks hooks;
            hooks.fnLog = [this](int type, const QString &text) { logs.push_back({type, text}); };
            hooks.fnBeforeEnd = [this] { ++beforeEnd; };
            hooks.fnEndAll = [this](const std::atomic<bool> *) { ++endAll; };
            hooks.fnPowerOff = [this] { ++powerOff; return powerOffResult; };
            hooks.fnEndProgram = [this] { ++endProgram; };
            monitor = std::make_unique<CShutdownMonitor>(sys.get(), std::move(hooks));
            // Replaces the real wait: the seconds asked for are noted and the pass goes straight
            // on.
            monitor->m_S_SetWait([this](int64_t sec) { waits.push_back(sec); });
        }

        std::unique_ptr<stDef_SystemInfo> sys = std::make_unique<stDef_SystemInfo>();
        std::unique_ptr<CShutdownMonitor> monitor;
        std::vector<std::pair<int, QString>> logs;
        std::vector<int64_t> waits;
        int beforeEnd = 0, endAll = 0, powerOff = 0, endProgram = 0;
        int powerOffResult = 0;
    };
}

TEST(ShutdownMonitor, WaitRule)
{
    // A delay below 20 is kept, from 20 on it is shortened by 10, so 19 gives 19 but 20 gives 10.
    // At once or a negative delay gives 0.
    struct Case
    {
        int64_t delay;
        bool atOnce;
        int64_t wait;
    } cases[] = {
        {0, false, 0}, {15, false, 15}, {19, false, 19}, {20, false, 10}, {40, false, 30},
        {40, true, 0}, {5, false, 5}, {-3, false, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CShutdownMonitor::s_F_n_WaitSec(c.delay, c.atOnce), c.wait) << c.delay << " " << c.atOnce;
}

// A shutdown request is logged, waited, ends every program and powers off once; the
// program then ends.
TEST(ShutdownMonitor, ShutdownRequest)
{
    struct Case
    {
        uint64_t delay;
        BYTE atOnce;
        std::vector<int64_t> waits;
    } cases[] = {{15, 0, {15}}, {40, 0, {30}}, {40, 1, {}}, {0, 0, {}}};
    // Where the wait comes to 0, the list stays empty: the wait function is not called at all, not
    // even with 0.
    for (const Case &c : cases)
    {
        MonitorRig rig;
        rig.sys->qwDelaySec = c.delay;
        rig.sys->byAtOnce = c.atOnce;
        rig.sys->byShutdown = 1;
        rig.monitor->m_S_RunPass();
        EXPECT_EQ(rig.waits, c.waits) << c.delay;
        ASSERT_EQ(rig.logs.size(), 1u);
        EXPECT_EQ(rig.logs[0].first, CShutdownMonitor::vs_nLogShutdown);
        EXPECT_TRUE(rig.logs[0].second.isEmpty());
        EXPECT_EQ(rig.beforeEnd, 1);
        EXPECT_EQ(rig.endAll, 1);
        EXPECT_EQ(rig.powerOff, 1);
        EXPECT_EQ(rig.endProgram, 1);
    }
}

// A restart request is logged and waited once and powers nothing off.
TEST(ShutdownMonitor, RestartRequestPowersNothingOff)
{
    MonitorRig rig;
    rig.sys->qwDelaySec = 15;
    rig.sys->byRestart = 1;
    rig.monitor->m_S_RunPass();
    // The first pass has cleared byRestart, so this one finds no request and the counts stay at
    // one.
    rig.monitor->m_S_RunPass();
    EXPECT_EQ(rig.logs.size(), 1u);
    EXPECT_EQ(rig.waits, std::vector<int64_t>{15});
    EXPECT_EQ(rig.sys->byRestart, 0);
    EXPECT_EQ(rig.endAll + rig.powerOff + rig.endProgram, 0);
}

// No request, nothing; a refused power-off leaves the program running and the next pass
// tries again; a shutdown request taken back during the wait ends nothing.
TEST(ShutdownMonitor, NoRequestRefusalAndWithdrawal)
{
    MonitorRig idle;
    idle.monitor->m_S_RunPass();
    EXPECT_TRUE(idle.logs.empty());
    EXPECT_EQ(idle.endAll, 0);

    MonitorRig refused;
    // A result other than 0 stands for the refusal. The request stays set, so the second pass logs
    // and tries the power-off again.
    refused.powerOffResult = -1;
    refused.sys->byShutdown = 1;
    refused.monitor->m_S_RunPass();
    refused.monitor->m_S_RunPass();
    EXPECT_EQ(refused.powerOff, 2);
    EXPECT_EQ(refused.endProgram, 0);
    EXPECT_EQ(refused.logs.size(), 2u);

    MonitorRig withdrawn;
    withdrawn.sys->byShutdown = 1;
    withdrawn.sys->qwDelaySec = 5;
    // Clears the request from inside the wait, which needs the delay above 0 to be called. The log
    // entry is written before the wait, so it still counts one.
    withdrawn.monitor->m_S_SetWait([&](int64_t) { withdrawn.sys->byShutdown = 0; });
    withdrawn.monitor->m_S_RunPass();
    EXPECT_EQ(withdrawn.logs.size(), 1u);
    EXPECT_EQ(withdrawn.endAll + withdrawn.powerOff, 0);
}

// The worker's own waits end as soon as it is stopped.
TEST(ShutdownMonitor, StopEndsTheWait)
{
    auto sys = std::make_unique<stDef_SystemInfo>();
    sys->byShutdown = 1;
    // By the wait rule this becomes 3590 s, so the test can only finish in time if stopping cuts
    // the wait short.
    sys->qwDelaySec = 3600;
    // Atomic, because the hooks run on the worker while the test reads the counters.
    std::atomic<int> endAll{0};
    CShutdownMonitor::stDef_Hooks hooks;
    hooks.fnEndAll = [&](const std::atomic<bool> *) { ++endAll; };
    std::atomic<int> logged{0};
    hooks.fnLog = [&](int, const QString &) { ++logged; };
    CShutdownMonitor monitor(sys.get(), std::move(hooks));
    ASSERT_TRUE(monitor.m_F_b_Start());
    // The entry shows that the worker has taken up the request; the stop then has to keep it from
    // reaching fnEndAll.
    ASSERT_TRUE(QxTest::Await([&] { return logged.load() == 1; }, 10000));
    monitor.m_S_Stop();
    EXPECT_EQ(endAll.load(), 0);
}
