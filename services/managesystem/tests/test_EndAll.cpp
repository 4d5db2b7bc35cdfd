#include "services/managesystem/CEndAll.h"

#include "base/CSFunc.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "platform/QxProcess.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxStubService.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <signal.h>

namespace fs = std::filesystem;

namespace
{
    std::string ExeName(int slot) { return QxProcess::ProgramName(g_sProgramExe[slot].toString()).toStdString(); }

    bool Running(int slot)
    {
        QList<DWORD> ids;
        CSFunc::s_S_FindProc(g_sProgramExe[slot].toString(), ids, 0);
        return !ids.isEmpty();
    }

    class EndAllTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            setenv("QX_PROGRAM_DIR", m_prog.Path().c_str(), 1);
            QxInstance::Reset();
            ASSERT_EQ(m_shm.m_F_n_Init(true), 1);
            m_sys = m_shm.m_F_p_GetData();
        }
        void TearDown() override
        {
            for (int slot = 0; slot < QX_AP_SLOT_COUNT; ++slot)
                if (!g_sProgramExe[slot].isEmpty())
                    CSFunc::s_F_b_CloseProc(g_sProgramExe[slot].toString());
            unsetenv("QX_PROGRAM_DIR");
            QxInstance::Reset();
        }

        // A stub service of the slot, running until it gets WM_CLOSE.
        void StartStub(int slot)
        {
            ASSERT_TRUE(QxTest::InstallStub(m_prog.Path(), ExeName(slot)));
            ASSERT_EQ(QxProcess::Start(QString::fromStdString(m_prog.Path(ExeName(slot))), {}, false, 0), 0);
            ASSERT_TRUE(QxTest::Await([&] { return m_sys->hb[slot].hWnd.Load() != 0; }, 20000));
        }
        // A program of the slot that has no window and so never closes by itself.
        void StartDeaf(int slot)
        {
            ASSERT_TRUE(QxTest::InstallStub(m_prog.Path(), ExeName(slot), "/bin/sleep"));
            ASSERT_EQ(QxProcess::Start(QString::fromStdString(m_prog.Path(ExeName(slot))), {"600"}, false, 0), 0);
            ASSERT_TRUE(QxTest::Await([&] { return Running(slot); }, 10000));
        }

        QxTest::TempInstance m_inst;
        QxTest::TempDir m_prog;
        CShmSystem m_shm;
        stDef_SystemInfo *m_sys = nullptr;
    };
}

// Programs that close on WM_CLOSE end within the close rounds, long before the deadline;
// those not running count as done at once. Flags, temporary folder and proxy as they end.
TEST_F(EndAllTest, ClosesEveryProgramAndSetsTheFlags)
{
    ASSERT_NO_FATAL_FAILURE(StartStub(QX_AP_DECODER));
    ASSERT_NO_FATAL_FAILURE(StartStub(QX_AP_WATCHDOG));
    ASSERT_NO_FATAL_FAILURE(StartStub(QX_AP_CONSOLE));
    ASSERT_NO_FATAL_FAILURE(StartDeaf(QX_AP_ONVIF));
    m_sys->byScheduleMonitor = 1;
    m_sys->byAlarmMonitor = 1;
    m_sys->hb[QX_AP_ONVIF].dwAlive = DWORD(1);
    const fs::path tmp = fs::path(m_prog.Path()) / "tmp";
    fs::create_directories(tmp / "sub");
    std::ofstream(tmp / "sub" / "f.bin") << "x";
    // A link inside is removed, never followed.
    const fs::path outside = fs::path(m_prog.Path()) / "keep.txt";
    std::ofstream(outside) << "keep";
    fs::create_symlink(outside, tmp / "link");

    int mailCloses = 0;
    CEndAll::stDef_Timing timing;
    timing.nDeadlineMs = 120000;
    timing.nProxyWaitMs = 300;
    CEndAll endAll(m_sys, QString::fromStdString(tmp.string()), timing);
    endAll.m_S_SetMailClose([&] { ++mailCloses; });
    const auto t0 = std::chrono::steady_clock::now();
    endAll.m_S_Run();
    const auto took = std::chrono::steady_clock::now() - t0;

    EXPECT_LT(took, std::chrono::milliseconds(timing.nDeadlineMs));
    for (int slot = 0; slot < QX_AP_SLOT_COUNT; ++slot)
        EXPECT_FALSE(Running(slot)) << slot;
    EXPECT_EQ(m_sys->byScheduleMonitor, 0);
    EXPECT_EQ(m_sys->byAlarmMonitor, 0);
    EXPECT_EQ(m_sys->byEndingPrograms, 1);
    EXPECT_EQ(m_sys->hb[QX_AP_ONVIF].dwAlive.Load(), 0u);
    // The mail service was not running: asked once, then counted gone.
    EXPECT_EQ(mailCloses, 1);
    EXPECT_FALSE(fs::exists(tmp));
    EXPECT_TRUE(fs::exists(outside));
}

// A program that ignores the close requests is ended by name at the deadline; the mail
// service is asked on every round while it runs.
TEST_F(EndAllTest, ForcesWhatDoesNotClose)
{
    ASSERT_NO_FATAL_FAILURE(StartDeaf(QX_AP_EVENT));
    ASSERT_NO_FATAL_FAILURE(StartDeaf(QX_AP_SMTP));
    int mailCloses = 0;
    CEndAll::stDef_Timing timing;
    // Room for several rounds of requests even when a loaded machine makes each one slow.
    timing.nDeadlineMs = 5000;
    timing.nProxyWaitMs = 100;
    CEndAll endAll(m_sys, QString::fromStdString(m_prog.Path("tmp")), timing);
    endAll.m_S_SetMailClose([&] { ++mailCloses; });
    const auto t0 = std::chrono::steady_clock::now();
    endAll.m_S_Run();
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(timing.nDeadlineMs));
    EXPECT_FALSE(Running(QX_AP_EVENT));
    EXPECT_FALSE(Running(QX_AP_SMTP));
    EXPECT_GE(mailCloses, 2);
}

namespace
{
    // This process's instance variables set to another instance's while it lives.
    class InInstance
    {
    public:
        explicit InInstance(const std::vector<std::string> &vars)
        {
            for (const std::string &v : vars)
            {
                const std::string name = v.substr(0, v.find('='));
                const char *old = std::getenv(name.c_str());
                m_saved.push_back({name, old ? old : ""});
                setenv(name.c_str(), v.substr(name.size() + 1).c_str(), 1);
            }
            QxInstance::Reset();
        }
        ~InInstance()
        {
            for (const auto &[name, value] : m_saved)
                setenv(name.c_str(), value.c_str(), 1);
            QxInstance::Reset();
        }

    private:
        std::vector<std::pair<std::string, std::string>> m_saved;
    };
}

// A second instance runs stub services from the same program folder: ending every
// program of this instance leaves the other's running, and only ours are found.
TEST_F(EndAllTest, LeavesAnotherInstanceAlone)
{
    QxTest::TempInstance other(false);
    CShmSystem otherShm;
    stDef_SystemInfo *otherSys = nullptr;
    {
        InInstance in(other.Env());
        ASSERT_EQ(otherShm.m_F_n_Init(true), 1);
        otherSys = otherShm.m_F_p_GetData();
    }
    std::vector<pid_t> theirs;
    struct EndAtExit
    {
        std::vector<pid_t> &pids;
        ~EndAtExit()
        {
            for (pid_t p : pids)
                if (p > 0)
                    kill(p, SIGKILL);
            for (pid_t p : pids)
                if (p > 0)
                    QxTest::WaitChild(p, 10000);
        }
    } end{theirs};
    for (int slot : {QX_AP_DECODER, QX_AP_EVENT})
    {
        ASSERT_TRUE(QxTest::InstallStub(m_prog.Path(), ExeName(slot)));
        theirs.push_back(QxTest::SpawnProgram(m_prog.Path(ExeName(slot)), {}, other.Env()));
        ASSERT_GT(theirs.back(), 0);
        ASSERT_TRUE(QxTest::Await([&] { return otherSys->hb[slot].hWnd.Load() != 0; }, 20000)) << slot;
        EXPECT_FALSE(Running(slot)) << slot;
    }
    ASSERT_NO_FATAL_FAILURE(StartStub(QX_AP_DECODER));
    ASSERT_NO_FATAL_FAILURE(StartStub(QX_AP_EVENT));

    CEndAll::stDef_Timing timing;
    timing.nDeadlineMs = 120000;
    timing.nProxyWaitMs = 100;
    CEndAll endAll(m_sys, QString::fromStdString(m_prog.Path("tmp")), timing);
    endAll.m_S_SetMailClose([] {});
    const auto t0 = std::chrono::steady_clock::now();
    endAll.m_S_Run();
    // Ours closed within the rounds: the other's were not waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(timing.nDeadlineMs));
    EXPECT_FALSE(Running(QX_AP_DECODER));
    EXPECT_FALSE(Running(QX_AP_EVENT));
    for (pid_t p : theirs)
    {
        bool timedOut = false;
        QxTest::WaitExit(p, 0, &timedOut);
        EXPECT_TRUE(timedOut) << "the other instance's program " << p << " was ended";
    }
}
