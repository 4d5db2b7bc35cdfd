#include "WatchDogInstance.h"

#include "base/CSFunc.h"
#include "global/env/QxPreDef.h"
#include "platform/QxInstance.h"
#include "platform/QxMessage.h"
#include "platform/QxProcess.h"
#include "platform/QxSystem.h"
#include "services/servicekit/CServiceApp.h"
#include "testkit/QxStubService.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace
{
    // A window of another process that bears a program's name: it ends when it is asked to
    // close through its window menu. args: window name, ready pipe.
    QX_CHILD(foreign_window)
    {
        int argc = 1;
        char name[] = "foreign_window";
        char *argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        QxMsg::Endpoint wnd(
            QString::fromStdString(args.at(0)),
            [&](const QxMsg::Message &m) -> LRESULT {
                if (m.msg == QxMsg::WM_SYSCOMMAND && (m.wParam & 0xFFF0) == QxMsg::SC_CLOSE)
                    app.exit(0);
                return 0;
            },
            &app);
        if (!wnd.IsValid())
            return 2;
        QxTest::Pipe::Signal(args.at(1));
        return app.exec();
    }

    // A variable of a process's environment; empty when absent.
    std::string EnvOf(pid_t pid, const std::string &name)
    {
        std::istringstream in(ReadFile("/proc/" + std::to_string(pid) + "/environ"));
        std::string entry;
        while (std::getline(in, entry, '\0'))
            if (entry.rfind(name + "=", 0) == 0)
                return entry.substr(name.size() + 1);
        return {};
    }

    std::string CwdOf(pid_t pid)
    {
        std::error_code ec;
        return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd", ec).string();
    }

    // Ended (an unreaped child of this test counts as ended).
    bool Gone(pid_t pid) { return QxProcess::WaitGone({int(pid)}, 0).empty(); }

    // utime + stime of a process in clock ticks.
    long CpuTicks(pid_t pid)
    {
        const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
        std::istringstream in(stat.substr(stat.rfind(')') + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && in >> field; ++i)
        {
            if (i == 14)
                utime = std::stol(field);
            if (i == 15)
                stime = std::stol(field);
        }
        return utime + stime;
    }

    class WatchDog : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(m.Ok());
            m_log = m.StartLogService();
            ASSERT_GT(m_log, 0);
        }

        WatchDogInstance m;
        pid_t m_log = -1;
    };
}

// A killed program (its window still registered) is started again at once, one that ended
// normally after its time-out; both hidden, from the program folder, with
// "Restart %s" in the system log; a program whose alive flag was cleared is not. The log service's own restart is not logged;
// the lines written while it was away arrive once it is back.
TEST_F(WatchDog, KilledAndEndedProgramsAreRestartedUnwatchedOnesAreNot)
{
    const pid_t record = m.StartProgram("Kiv_RecordService");
    const pid_t recycle = m.StartProgram("Kiv_RecycleService");
    const pid_t decoder = m.StartProgram("Kiv_DecoderService");
    ASSERT_TRUE(m.AwaitOpen(QX_AP_RECORD, record));
    ASSERT_TRUE(m.AwaitOpen(QX_AP_RECYCLE, recycle));
    ASSERT_TRUE(m.AwaitOpen(QX_AP_DECODER, decoder));
    auto &hb = m.Info().hb;

    // Ended normally: the window handle goes, the alive flag stays. A shorter time-out in
    // the record keeps the test short; nothing writes it once the program has ended.
    ASSERT_TRUE(QxMsg::PostMessage(hb[QX_AP_RECYCLE].hWnd.Load(), QxMsg::WM_CLOSE, 0, 0));
    ASSERT_TRUE(Await([&] { return hb[QX_AP_RECYCLE].hWnd.Load() == 0 && Gone(recycle); }));
    hb[QX_AP_RECYCLE].dwTimeOut = 1000u;
    // Ended and no longer watched (the console ended from the tray menu).
    ASSERT_TRUE(QxMsg::PostMessage(hb[QX_AP_DECODER].hWnd.Load(), QxMsg::WM_CLOSE, 0, 0));
    ASSERT_TRUE(Await([&] { return hb[QX_AP_DECODER].hWnd.Load() == 0; }));
    hb[QX_AP_DECODER].dwAlive = 0u;
    hb[QX_AP_DECODER].dwTimeOut = 1u;

    ASSERT_GT(m.StartWatchDog(), 0);
    ASSERT_EQ(kill(record, SIGKILL), 0);
    ASSERT_EQ(kill(m_log, SIGKILL), 0);

    // Slots 1 and 5 at once (their processes are gone), slot 6 once its time-out has passed.
    ASSERT_TRUE(Await([&] {
        const DWORD pid = hb[QX_AP_RECORD].dwProcessId.Load();
        return pid != DWORD(record) && hb[QX_AP_RECORD].hWnd.Load() != 0;
    }, 30000));
    EXPECT_NE(hb[QX_AP_DATABASE].dwProcessId.Load(), DWORD(m_log));
    EXPECT_NE(hb[QX_AP_DATABASE].hWnd.Load(), HWND(0));
    const pid_t newRecord = pid_t(hb[QX_AP_RECORD].dwProcessId.Load());
    ASSERT_TRUE(Await([&] { return hb[QX_AP_RECYCLE].hWnd.Load() != 0; }));
    const pid_t newRecycle = pid_t(hb[QX_AP_RECYCLE].dwProcessId.Load());
    EXPECT_NE(newRecycle, recycle);

    for (pid_t pid : {newRecord, newRecycle})
    {
        EXPECT_EQ(EnvOf(pid, "QX_SHOW_WINDOW"), "0") << pid;
        EXPECT_EQ(CwdOf(pid), std::filesystem::canonical(m.ProgramDir()).string()) << pid;
    }
    ASSERT_EQ(m.Starts("Kiv_RecordService").size(), 2u);
    for (const QxTest::StubStart &s : QxTest::ReadStubLog())
        if (s.pid == newRecord)
            EXPECT_TRUE(s.args.empty());
    // Seen gone (the reason the close line gives): started without waiting out the 5000 ms
    // time-out and without the 5 s restart wait, which only a program not seen gone gets.
    EXPECT_EQ(m.CountInErrors("close Kiv_RecordService.exe (its process is gone)"), 1);
    EXPECT_EQ(m.CountInErrors("close Kiv_DatabaseService.exe (its process is gone)"), 1);
    // Ended normally: due by its time-out only, then started without the wait (its process
    // is known to have ended).
    EXPECT_EQ(m.CountInErrors("close Kiv_RecycleService.exe (its process is gone)"), 1);
    EXPECT_TRUE(Await([&] {
        const QStringList log = m.SystemLog();
        return log.contains("Restart Kiv_RecordService.exe") && log.contains("Restart Kiv_RecycleService.exe");
    }));
    EXPECT_FALSE(m.SystemLog().join('\n').contains("Kiv_DatabaseService"));
    EXPECT_EQ(m.CountInErrors("close Kiv_DatabaseService.exe"), 1);
    EXPECT_GE(m.CountInErrors("close Kiv_RecordService.exe"), 1);
    EXPECT_NE(m.CountInErrors("WatchDogDlg PID=" + std::to_string(m.WatchDog().Pid())), 0);

    EXPECT_EQ(m.Starts("Kiv_DecoderService").size(), 1u);
    EXPECT_EQ(hb[QX_AP_DECODER].hWnd.Load(), HWND(0));
    // The watchdog's own record: handle, pid and alive only.
    EXPECT_EQ(hb[QX_AP_WATCHDOG].dwProcessId.Load(), DWORD(m.WatchDog().Pid()));
    EXPECT_EQ(hb[QX_AP_WATCHDOG].dwAlive.Load(), 1u);
    EXPECT_EQ(hb[QX_AP_WATCHDOG].dwTimeOut.Load(), 0u);
}

// An answering mail service is left alone; one that stops answering is ended and started
// again after 50 unanswered probes.
TEST_F(WatchDog, SilentMailServiceIsRestarted)
{
    ASSERT_GT(m.StartWatchDog(), 0);
    ASSERT_TRUE(Await([&] { return m.Starts("Kiv_SmtpService").size() == 1u; }));
    const pid_t first = m.Starts("Kiv_SmtpService").front();
    EXPECT_TRUE(Holds([&] { return m.Starts("Kiv_SmtpService").size() == 1u; }, 6500));

    const std::string mute = QxInstance::RuntimePath("stubsmtp.mute");
    // Taken before the mute, so that a busy machine can only lengthen what is measured.
    const auto mutedAt = std::chrono::steady_clock::now();
    std::ofstream(mute).close();
    ASSERT_TRUE(Await([&] { return m.Starts("Kiv_SmtpService").size() >= 2u; }, 20000));
    std::filesystem::remove(mute);
    EXPECT_GE(std::chrono::steady_clock::now() - mutedAt, std::chrono::milliseconds(4500));
    EXPECT_TRUE(Gone(first));
    EXPECT_TRUE(Await([&] { return m.SystemLog().contains("Restart Kiv_SmtpService.exe"); }));
}

// The ONVIF client proxy is started, shown, while slot 18's alive flag is 1 and no proxy
// process of this instance runs; once only while it runs; never with the flag 0.
TEST_F(WatchDog, OnvifProxyStartedWhenWantedAndMissing)
{
    ASSERT_TRUE(m.Install("Kiv_OnvifService"));
    auto &proxy = m.Info().hb[QX_AP_ONVIF];
    ASSERT_GT(m.StartWatchDog(), 0);
    EXPECT_TRUE(Holds([&] { return m.Starts("Kiv_OnvifService").empty(); }, 1500));

    proxy.dwAlive = 1u;
    ASSERT_TRUE(Await([&] { return m.Starts("Kiv_OnvifService").size() == 1u; }));
    EXPECT_TRUE(Holds([&] { return m.Starts("Kiv_OnvifService").size() == 1u; }, 1500));
    const pid_t pid = m.Starts("Kiv_OnvifService").front();
    EXPECT_EQ(EnvOf(pid, "QX_SHOW_WINDOW"), "1");

    // Ended from outside: started again.
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    ASSERT_TRUE(Await([&] { return m.Starts("Kiv_OnvifService").size() == 2u; }));

    // The suite was ended: the flag is 0 and the proxy is not started again.
    // The proxy writes its own record as it opens (alive 1): let that happen first.
    const pid_t second = m.Starts("Kiv_OnvifService").back();
    ASSERT_TRUE(Await([&] { return proxy.dwProcessId.Load() == DWORD(second); }));
    proxy.dwAlive = 0u;
    ASSERT_EQ(kill(second, SIGKILL), 0);
    EXPECT_TRUE(Holds([&] { return m.Starts("Kiv_OnvifService").size() == 2u; }, 1500));
}

// A proxy that ends at once (its port taken by another instance) is started again at the
// pace of the other restarts, not on every 100 ms pass.
TEST_F(WatchDog, OnvifProxyThatEndsAtOnceIsRetriedCalmly)
{
    const std::string starts = m.ProgramDir() + "/proxy-starts.txt";
    const std::string script = m.ProgramDir() + "/Kiv_OnvifService";
    std::ofstream(script) << "#!/bin/sh\necho started >> '" << starts << "'\nexit 1\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    auto count = [&] {
        const std::string text = ReadFile(starts);
        return std::count(text.begin(), text.end(), '\n');
    };
    m.Info().hb[QX_AP_ONVIF].dwAlive = 1u;
    ASSERT_GT(m.StartWatchDog(), 0);
    ASSERT_TRUE(Await([&] { return count() >= 1; }));
    EXPECT_TRUE(Holds([&] { return count() <= 1; }, 3000));
    EXPECT_TRUE(Await([&] { return count() >= 2; }, 20000));
}

// A window bearing a program's name (any case) that is not the registered one is asked to
// close and logged; the registered windows stay.
TEST_F(WatchDog, DuplicateWindowsAreClosedRegisteredOnesStay)
{
    const pid_t event = m.StartProgram("Kiv_EventService");
    const pid_t recycle = m.StartProgram("Kiv_RecycleService"); // its window bears the program name
    ASSERT_TRUE(m.AwaitOpen(QX_AP_EVENT, event));
    ASSERT_TRUE(m.AwaitOpen(QX_AP_RECYCLE, recycle));
    const HWND eventWnd = m.Info().hb[QX_AP_EVENT].hWnd.Load();
    const HWND recycleWnd = m.Info().hb[QX_AP_RECYCLE].hWnd.Load();
    ASSERT_EQ(QxMsg::GetWindowText(recycleWnd), QStringLiteral("Kiv_RecycleService"));
    ASSERT_GT(m.StartWatchDog(), 0);

    std::vector<pid_t> foreign;
    for (const char *title : {"KIV_EVENTSERVICE", "kiv_recycleservice"})
    {
        QxTest::Pipe ready;
        foreign.push_back(QxTest::SpawnChild("foreign_window", {title, ready.WriteFdArg()}));
        ready.CloseWrite();
        ASSERT_TRUE(ready.Wait(30000)) << title;
    }
    for (pid_t pid : foreign)
        EXPECT_EQ(QxTest::WaitChild(pid, 5000), 0);
    EXPECT_TRUE(Await([&] {
        const QStringList log = m.SystemLog();
        return log.contains("close error kiv_eventservice") && log.contains("close error kiv_recycleservice");
    }));

    EXPECT_TRUE(Holds([&] { return QxMsg::IsWindow(eventWnd) && QxMsg::IsWindow(recycleWnd); }, 1200));
    EXPECT_EQ(m.Info().hb[QX_AP_EVENT].hWnd.Load(), eventWnd);
    EXPECT_EQ(m.Info().hb[QX_AP_RECYCLE].hWnd.Load(), recycleWnd);
    EXPECT_EQ(m.SystemLog().count("close error kiv_recycleservice"), 1);
}

// Records of no use: time-out 0, garbage values, missing executables. The watchdog retries
// at its pace (one restart per 5 s wait), says once that a start failed, never signals a
// process that is not one of the program's, and stays idle between.
TEST_F(WatchDog, BadRecordsAndMissingProgramsAreRetriedCalmly)
{
    auto &hb = m.Info().hb;
    // Missing executable, time-out 0: due on every check. The pid is this test's own.
    hb[QX_AP_BACKUP].hWnd = HWND(0x1234567890ull);
    hb[QX_AP_BACKUP].dwProcessId = DWORD(getpid());
    hb[QX_AP_BACKUP].dwTick = 0u;
    hb[QX_AP_BACKUP].dwTimeOut = 0u;
    hb[QX_AP_BACKUP].dwAlive = 1u;
    // Garbage: an alive flag other than 1, a tick from the future, pid 1.
    hb[QX_AP_HWSTATUS].hWnd = HWND(~0ull);
    hb[QX_AP_HWSTATUS].dwProcessId = 1u;
    hb[QX_AP_HWSTATUS].dwTick = QxSys::GetTickCount() + 0x40000000u;
    hb[QX_AP_HWSTATUS].dwTimeOut = 0xFFFFFFFFu;
    hb[QX_AP_HWSTATUS].dwAlive = 0xDEADBEEFu;

    const pid_t wd = m.StartWatchDog();
    ASSERT_GT(wd, 0);
    const long cpuBefore = CpuTicks(wd);
    ASSERT_TRUE(Await([&] { return m.CountInErrors("close Kiv_BackupService.exe") >= 3; }, 20000));
    // Three attempts, 5 s apart, and the failed start said once.
    EXPECT_EQ(m.CountInErrors("start Kiv_BackupService.exe failed"), 1);
    EXPECT_EQ(m.CountInErrors("Kiv_HWStatusService"), 0);
    EXPECT_FALSE(m.SystemLog().contains("Restart Kiv_BackupService.exe"));
    EXPECT_TRUE(m.WatchDog().Running());
    // About 10 s of waiting cost far less than a second of processor time.
    EXPECT_LT(CpuTicks(wd) - cpuBefore, sysconf(_SC_CLK_TCK));
    // The tick of the retried slot is the watchdog's.
    EXPECT_NE(hb[QX_AP_BACKUP].dwTick.Load(), 0u);
}

// A close during the 5 s wait of a restart ends the watchdog at once, and the program is
// not started afterwards.
TEST_F(WatchDog, CloseDuringRestartWaitEndsAtOnce)
{
    auto &hb = m.Info().hb[QX_AP_BACKUP];
    // The watchdog stamps the slot's tick when a restart wait has run out, just before the
    // start: a tick still 0 after the close was sent shows that the close came during the wait.
    // A round whose wait ran out first (a very late test thread) proves nothing and is repeated.
    auto round = [&](bool bySignal) -> bool {
        hb.dwTimeOut = 0u;
        hb.dwAlive = 1u;
        hb.dwTick = 0u;
        EXPECT_TRUE(m.Install("Kiv_BackupService"));
        std::filesystem::remove(m.WatchDogErrors());
        const pid_t wd = m.StartWatchDog();
        EXPECT_GT(wd, 0);
        if (wd <= 0)
            return true;
        const size_t starts = m.Starts("Kiv_BackupService").size();
        EXPECT_TRUE(Await([&] { return m.CountInErrors("close Kiv_BackupService.exe") >= 1; }));
        if (bySignal)
            EXPECT_EQ(kill(wd, SIGTERM), 0);
        else
            EXPECT_TRUE(QxMsg::PostMessage(m.Info().hb[QX_AP_WATCHDOG].hWnd.Load(), QxMsg::WM_CLOSE, 0, 0));
        const bool inWait = hb.dwTick.Load() == 0u;
        EXPECT_EQ(m.WatchDog().Wait(30000), CServiceApp::vs_nExitOK);
        EXPECT_EQ(m.Info().hb[QX_AP_WATCHDOG].hWnd.Load(), HWND(0));
        if (!inWait)
            return false;
        EXPECT_EQ(hb.dwTick.Load(), 0u) << "the wait ran out";
        EXPECT_TRUE(Holds([&] { return m.Starts("Kiv_BackupService").size() == starts; }, 300));
        return true;
    };
    for (const bool bySignal : {false, true})
    {
        SCOPED_TRACE(bySignal ? "SIGTERM" : "WM_CLOSE");
        bool judged = false;
        for (int attempt = 0; attempt < 3 && !judged; ++attempt)
            judged = round(bySignal);
        EXPECT_TRUE(judged) << "no close reached the watchdog during a restart wait";
    }
}

// A program killed again right after each start is started again at once the first time,
// then no faster than once per 5 s restart wait.
TEST_F(WatchDog, ProgramKilledAfterEachStartIsNotSpun)
{
    const pid_t first = m.StartProgram("Kiv_RecordService");
    ASSERT_TRUE(m.AwaitOpen(QX_AP_RECORD, first));
    ASSERT_GT(m.StartWatchDog(), 0);
    auto &hb = m.Info().hb[QX_AP_RECORD];
    pid_t victim = first;
    // Before the first kill: the watchdog's own moments all come after it, so a late test
    // thread can only lengthen what is measured from here.
    const auto firstKill = std::chrono::steady_clock::now();
    for (int round = 0; round < 2; ++round)
    {
        ASSERT_EQ(kill(victim, SIGKILL), 0);
        ASSERT_TRUE(Await([&] {
            const DWORD pid = hb.dwProcessId.Load();
            return pid != DWORD(victim) && pid != 0 && hb.hWnd.Load() != 0;
        }, 30000));
        victim = pid_t(hb.dwProcessId.Load());
    }
    // The second start came at once after the first kill; the third waited a restart wait
    // after it (less a coarse timer's early firing).
    EXPECT_GE(std::chrono::steady_clock::now() - firstKill, std::chrono::milliseconds(4500));
    ASSERT_EQ(m.Starts("Kiv_RecordService").size(), 3u);
    EXPECT_EQ(m.CountInErrors("close Kiv_RecordService.exe (its process is gone)"), 2);
}
