/*
 * Runs the real Kiv_RecycleService program in a temporary instance and observes it from outside,
 * through the shared system block and its error output. The fixture creates the block and the
 * record folders; a test then writes system.xml, starts the program and polls the block until the
 * expected values appear. The block and the configuration have to be in place before the start,
 * because the program ends at once without a block.
 */
#include "global/env/QxPreDef.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "platform/QxMessage.h"
#include "services/recycle/RecycleShmFields.h"
#include "services/servicekit/CServiceApp.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QString>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <fcntl.h>

namespace
{
    bool Await(const std::function<bool()> &cond, int timeoutMs = 10000)
    {
        return QxTest::Await(cond, timeoutMs);
    }

    // The program in a temporary instance with its system block and two record folders.
    class RecycleService : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            QxInstance::Reset();
            ASSERT_EQ(m_sys.m_F_n_Init(true), 1);
            m_info = m_sys.m_F_p_GetData();
            for (int i = 0; i < 2; ++i)
            {
                m_disk[i] = m_disks.Path("rec" + std::to_string(i));
                std::filesystem::create_directories(m_disk[i]);
            }
        }

        void TearDown() override
        {
            // Stops the programs while the instance, the block and the folders still exist, since
            // the members are destroyed only after TearDown.
            m_progs.StopAll();
            QxInstance::Reset();
        }

        // Both paths are always written, and Count alone says how many are in use. The temporary
        // stream closes at the end of the statement, so the file is complete before the caller
        // starts the program or changes the stamp.
        void WriteConfig(int count)
        {
            std::ofstream(QxInstance::ConfigDir() + "/system.xml")
                << "<root><RecordPath Count=\"" << count << "\" Path0=\"" << m_disk[0] << "\" Path1=\"" << m_disk[1]
                << "\"/><System KeepSpace=\"1\"/></root>";
        }

        pid_t Start()
        {
            const pid_t pid = m_progs.Start("Kiv_RecycleService");
            if (pid < 0)
                return -1;
            return pid;
        }

        int Wait(pid_t pid) { return m_progs.Wait(pid, 15000); }

        std::string Errors() const { return m_progs.Errors(); }
        std::string DiskPath(int d) const { return QString::fromUtf16(m_info->disk[d].szPath).toStdString(); }
        // Refers to the live slot in the block, so each Load sees what the service wrote last.
        stDef_HeartBeat &Beat() { return m_info->hb[QX_AP_RECYCLE]; }

        QxTest::TempInstance m_inst;
        QxTest::TempDir m_logs;
        // Has to stay below m_logs, whose path its initializer uses.
        QxTest::ProgramSet m_progs{m_logs.Path("Kiv_RecycleService.err")};
        QxTest::TempDir m_disks;
        std::string m_disk[2];
        CShmSystem m_sys;
        CShmSystem::stDef_Info *m_info = nullptr;
    };
}

// The program fills the disk table from the real file system and clears the flags; a new
// system stamp clears them again and rebuilds the worker from the saved configuration; a
// second start ends at once; WM_CLOSE ends it.
TEST_F(RecycleService, DiskTableStampRebuildSecondStartAndClose)
{
    WriteConfig(1);
    // Set to 1 beforehand, so that the 0 read later shows that the service cleared them.
    RecycleShm::RecycleErrorFlag(*m_info) = 1;
    RecycleShm::RecordErrorFlag(*m_info) = 1;
    const pid_t pid = Start();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(Await([&] { return Beat().hWnd.Load() != 0 && Beat().dwProcessId.Load() == DWORD(pid); }));
    EXPECT_EQ(Beat().dwTimeOut.Load(), 5000u);
    EXPECT_EQ(Beat().dwAlive.Load(), 1u);
    ASSERT_TRUE(Await([&] { return m_info->qwTotalMB.Load() > 0; }));
    EXPECT_EQ(DiskPath(0), m_disk[0]);
    EXPECT_GT(m_info->disk[0].qwTotalMB.Load(), 0u);
    EXPECT_EQ(RecycleShm::LostFlag(m_info->disk[0]), 0);
    EXPECT_EQ(RecycleShm::RecycleErrorFlag(*m_info), 0);
    EXPECT_EQ(RecycleShm::RecordErrorFlag(*m_info), 0);
    const DWORD tick = Beat().dwTick.Load();
    EXPECT_TRUE(Await([&] { return Beat().dwTick.Load() != tick; })) << "the 100 ms timer refreshes the tick";

    // Saved configuration with a second path, and a new stamp.
    WriteConfig(2);
    // The configuration and this flag come before the new stamp. With the stamp first, the service
    // could rebuild from the old file, or clear the flag before it is set here, and the wait below
    // would time out.
    RecycleShm::RecycleErrorFlag(*m_info) = 1;
    m_info->qwStampSystem = m_info->qwStampSystem.Load() + 1;
    EXPECT_TRUE(Await([&] { return DiskPath(1) == m_disk[1] && RecycleShm::RecycleErrorFlag(*m_info) == 0; }));
    EXPECT_TRUE(Await([&] { return m_info->disk[1].qwTotalMB.Load() > 0; }));

    EXPECT_EQ(Wait(Start()), CServiceApp::vs_nExitRunning);
    // The refused start has left the heartbeat slot to the first process.
    EXPECT_EQ(Beat().dwProcessId.Load(), DWORD(pid));

    EXPECT_TRUE(QxMsg::PostMessage(Beat().hWnd.Load(), QxMsg::WM_CLOSE, 0, 0));
    EXPECT_EQ(Wait(pid), CServiceApp::vs_nExitOK);
    EXPECT_EQ(Beat().hWnd.Load(), HWND(0));

    // Read only after the program has ended, when its output is complete.
    std::ifstream in(Errors());
    std::stringstream err;
    err << in.rdbuf();
    EXPECT_NE(err.str().find("Recycle PID=" + std::to_string(pid)), std::string::npos);
}

// Without a system block the program ends at once.
TEST_F(RecycleService, NoSystemBlockEndsAtOnce)
{
    QxTest::TempInstance other; // a fresh instance: nobody made its block
    QxInstance::Reset();
    EXPECT_EQ(Wait(Start()), CServiceApp::vs_nExitNoSystem);
}
