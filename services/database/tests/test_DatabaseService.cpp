#include "global/env/CPreDef_QX.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmSystem.h"
#include "outside/Kvl_Database/CDatabaseClient_Event.h"
#include "outside/Kvl_Database/CDatabaseClient_System.h"
#include "outside/Kvl_Database/CDatabaseRead_Event.h"
#include "outside/Kvl_Database/CDatabaseRead_System.h"
#include "outside/Kvl_Database/CSqliteDb.h"
#include "platform/QxInstance.h"
#include "platform/QxMessage.h"
#include "platform/QxSystem.h"
#include "services/servicekit/CHeartBeatPolicy.h"
#include "services/servicekit/CServiceApp.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sqlite3.h>

namespace
{
    const QString kSystemPipe = CPreDef_QX::vs_sPipeNameSystem.toString();
    const QString kEventPipe = CPreDef_QX::vs_sPipeNameEvent.toString();
    constexpr uint64_t kStart = 1700000000000ull;

    bool Await(const std::function<bool()> &cond, int timeoutMs = 10000)
    {
        return QxTest::Await(cond, timeoutMs);
    }

    CDatabaseClient_Event::stDef_Log Alarm()
    {
        CDatabaseClient_Event::stDef_Log log;
        log.u64StartTime = kStart;
        log.nEventType = 8; // event code 8: name 6, "PIR_Alarm"
        std::strcpy(log.szSource, "C007");
        log.nInput = -1;
        log.u16DevNum = 7;
        log.u8EventNum = 3;
        log.sEventName = QStringLiteral("PIR \u00fcber Tor");
        log.sEventMsg = QStringLiteral("Kamera 8 \U0001F6A8");
        return log;
    }

    // The writer of another program: a system record, then an alarm's add and its end.
    QX_CHILD(db_client)
    {
        CDatabaseClient_System sys(kSystemPipe);
        sys.m_F_n_AddRecord({kStart, 3, -1, 1}, QStringLiteral("admin Login \u6F22"));
        CDatabaseClient_Event evt(kEventPipe);
        CDatabaseClient_Event::stDef_Log log = Alarm();
        evt.m_F_n_AddRecord(log);
        log.u64EndTime = kStart + 4321;
        log.sActionResult = QStringLiteral("01:Mail;");
        evt.m_F_n_UpdateRecord(log);
        return 0;
    }

    class DatabaseService : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            QxInstance::Reset();
            ASSERT_EQ(m_sys.m_F_n_Init(true), 1);
            m_info = m_sys.m_F_p_GetData();
            // the folder the service's environment takes (this process's environment object
            // keeps the first instance's folder)
            m_folder = QString::fromStdString(QxInstance::ConfigDir()) + "/";
        }

        void TearDown() override
        {
            m_progs.StopAll();
            QxInstance::Reset();
        }

        // The service program beside the test binary, its diagnostics in Errors().
        pid_t Start()
        {
            const pid_t pid = m_progs.Start("Kiv_DatabaseService");
            if (pid < 0)
                return -1;
            return pid;
        }

        int Wait(pid_t pid) { return m_progs.Wait(pid, 10000); }

        bool AwaitOpen(pid_t pid)
        {
            const stDef_HeartBeat &hb = m_info->hb[QX_AP_DATABASE];
            return Await([&] { return hb.hWnd.Load() != 0 && hb.dwProcessId.Load() == DWORD(pid); });
        }

        std::string Errors() const { return m_progs.Errors(); }

        size_t SystemCount()
        {
            CDatabaseRead_System reader({m_folder});
            reader.m_S_Search(0, UINT64_MAX, -1, -1, 100000, true);
            return size_t(reader.m_F_n_GetFitLogCount());
        }

        QxTest::TempInstance m_inst;
        QxTest::TempDir m_logs;
        QxTest::ProgramSet m_progs{m_logs.Path("Kiv_DatabaseService.err")};
        CShmSystem m_sys;
        CShmSystem::stDef_Info *m_info = nullptr;
        QString m_folder;
    };
}

// A client in one process, the service in another: the records are found with every field.
TEST_F(DatabaseService, RecordsOfAnotherProcessAreFoundWithEveryField)
{
    const pid_t service = Start();
    ASSERT_TRUE(AwaitOpen(service));
    EXPECT_EQ(m_info->hb[QX_AP_DATABASE].dwTimeOut.Load(), 5000u);
    EXPECT_EQ(QxTest::WaitChild(QxTest::SpawnChild("db_client")), 0);

    CDatabaseRead_Event events({m_folder});
    ASSERT_TRUE(Await([&] {
        events.m_S_Search(kStart, kStart, -1, 0, -3, -1, 10, true);
        return events.m_F_n_GetFitLogCount() == 1 && SystemCount() == 1;
    }));
    auto pos = events.m_F_p_GetFitLogHeadPos();
    const CDatabaseRead_Event::stDef_Log *e = events.m_F_p_GetFitLogNext(pos);
    EXPECT_EQ(pos, nullptr);
    EXPECT_EQ(e->u64StartTime, kStart);
    EXPECT_EQ(e->u64EndTime, kStart + 4321);
    EXPECT_EQ(e->nLogType, 6);
    EXPECT_EQ(e->m_F_c_Kind(), 'C');
    EXPECT_STREQ(e->szSource, "C007");
    EXPECT_EQ(e->m_F_n_SourceNo(), 7);
    EXPECT_EQ(e->nInput, -1);
    EXPECT_EQ(e->m_F_s_TextA(), Alarm().sEventName);
    EXPECT_EQ(e->m_F_s_TextB(), Alarm().sEventMsg);

    CDatabaseRead_System sys({m_folder});
    sys.m_S_Search(kStart, kStart, 3, -1, 10, true);
    pos = sys.m_F_p_GetFitLogHeadPos();
    const CDatabaseRead_System::stDef_Log *s = sys.m_F_p_GetFitLogNext(pos);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->u64Time, kStart);
    EXPECT_EQ(s->nLogType, 3);
    EXPECT_EQ(s->m_F_s_Text(), QStringLiteral("admin Login \u6F22"));

    // The files lie in the configuration folder; the pipes are the owner's alone.
    EXPECT_TRUE(std::filesystem::exists((m_folder + "SystemLog.db").toStdString()));
    EXPECT_TRUE(std::filesystem::exists((m_folder + "EventLog.db").toStdString()));
    for (const char *pipe : {"QX_SystemLog", "QX_EventLog"})
    {
        const auto st = std::filesystem::status(QxInstance::RuntimePath(std::string(pipe) + ".pipe"));
        EXPECT_EQ(st.permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
            << pipe;
    }
    std::ifstream in(Errors());
    std::stringstream err;
    err << in.rdbuf();
    EXPECT_NE(err.str().find("Database Service PID=" + std::to_string(service)), std::string::npos);
}

// A second start ends at once and the first keeps both pipes. Once the service has ended, a
// writer is refused at once; its record arrives when the service runs again.
TEST_F(DatabaseService, SecondStartEndsAndEndingDropsThePipes)
{
    const pid_t first = Start();
    ASSERT_TRUE(AwaitOpen(first));
    EXPECT_EQ(Wait(Start()), CServiceApp::vs_nExitRunning);
    CDatabaseClient_System client(kSystemPipe);
    ASSERT_TRUE(Await([&] { return client.m_F_n_AddRecord({1, 1, -1, 1}, "one") == 1; }));
    ASSERT_TRUE(Await([&] { return SystemCount() >= 1; }));

    EXPECT_TRUE(QxMsg::PostMessage(m_info->hb[QX_AP_DATABASE].hWnd.Load(), QxMsg::WM_CLOSE, 0, 0));
    EXPECT_EQ(Wait(first), CServiceApp::vs_nExitOK);
    EXPECT_EQ(m_info->hb[QX_AP_DATABASE].hWnd.Load(), HWND(0));
    EXPECT_FALSE(std::filesystem::exists(QxInstance::RuntimePath("QX_SystemLog.pipe")));
    EXPECT_FALSE(std::filesystem::exists(QxInstance::RuntimePath("QX_EventLog.pipe")));
    // The first write finds the pipe gone; later ones are refused without waiting.
    client.m_F_n_AddRecord({2, 1, -1, 1}, "while away");
    ASSERT_TRUE(Await([&] { return client.m_F_n_AddRecord({3, 1, -1, 1}, "while away") == 0; }));

    const pid_t again = Start();
    ASSERT_TRUE(AwaitOpen(again));
    const size_t before = SystemCount();
    EXPECT_GE(before, 1u);
    ASSERT_TRUE(Await([&] { return SystemCount() >= 3; }));
}

// A log file that another writer holds (a long transaction, a stalled disk) holds up only the
// writing: for longer than the time-out the heartbeat stays fresh, so the watchdog leaves the
// service alone; the records wait and are stored once the file is free.
TEST_F(DatabaseService, HeartbeatGoesOnWhileItsFileIsHeld)
{
    const pid_t service = Start();
    ASSERT_TRUE(AwaitOpen(service));
    CDatabaseClient_System client(kSystemPipe);
    ASSERT_TRUE(Await([&] { return client.m_F_n_AddRecord({kStart, 1, -1, 1}, "first") == 1; }));
    ASSERT_TRUE(Await([&] { return SystemCount() >= 1; }));
    const size_t before = SystemCount();

    CSqliteDb holder;
    ASSERT_TRUE(holder.m_F_b_Open((m_folder + "SystemLog.db").toStdString(), CSqliteDb::OpenReadWrite));
    ASSERT_EQ(holder.m_F_n_Exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    constexpr int kHeld = 3000;
    for (int i = 0; i < kHeld; ++i)
        client.m_F_n_AddRecord({kStart + 1 + uint64_t(i), 1, -1, 1}, QStringLiteral("held %1").arg(i));

    const stDef_HeartBeat &hb = m_info->hb[QX_AP_DATABASE];
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(hb.dwTimeOut.Load() + 2000);
    int due = 0;
    while (std::chrono::steady_clock::now() < end)
    {
        due += CHeartBeatPolicy::s_F_b_IsDue(QX_AP_DATABASE, g_sProgramExe[QX_AP_DATABASE], hb, QxSys::GetTickCount());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(due, 0);
    EXPECT_EQ(SystemCount(), before);

    ASSERT_EQ(holder.m_F_n_Exec("ROLLBACK"), SQLITE_OK);
    EXPECT_TRUE(Await([&] { return SystemCount() == before + kHeld; }, 30000)) << SystemCount();
}
