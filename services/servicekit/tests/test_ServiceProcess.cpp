#include "base/CShareMem.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "platform/QxMessage.h"
#include "services/servicekit/CServiceApp.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxStubService.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


namespace
{
    // Polls a condition that another process makes true; false when it stays false.
    bool Await(const std::function<bool()> &cond, int timeoutMs = 10000)
    {
        return QxTest::Await(cond, timeoutMs);
    }

    using QxTest::ReadFile;

    // The nice value of a process (field 19 of /proc/PID/stat).
    int NiceOf(pid_t pid)
    {
        std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
        std::istringstream in(stat.substr(stat.rfind(')') + 2));
        std::string field;
        for (int i = 3; i <= 19 && in >> field; ++i)
        {
        }
        return std::stoi(field);
    }

    // Real processes of the stub, installed under the table's names in a program folder of
    // a test instance; each child's diagnostics go to a file of its own.
    class ServiceProcess : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            setenv("QX_PROGRAM_DIR", m_prog.Path().c_str(), 1);
            QxInstance::Reset();
        }

        void TearDown() override
        {
            for (auto &prog : m_started)
                prog->Stop(0);
            m_started.clear();
            unsetenv("QX_PROGRAM_DIR");
            QxInstance::Reset();
        }

        bool MakeBlock()
        {
            if (m_sys.m_F_n_Init(true) != 1)
                return false;
            m_info = m_sys.m_F_p_GetData();
            return true;
        }

        // Starts the named program with QX_DEBUG set (its diagnostics in Errors(name)).
        // A wrapper (a program on PATH and its arguments) runs the program when given.
        pid_t Start(const std::string &name, const std::vector<std::string> &args = {},
                    const std::vector<std::string> &env = {}, const std::vector<std::string> &wrapper = {})
        {
            if (!QxTest::InstallStub(m_prog.Path(), name))
                return -1;
            std::vector<std::string> all = wrapper;
            all.push_back(m_prog.Path(name));
            all.insert(all.end(), args.begin(), args.end());
            QxTest::OutsideProgram::Options opt;
            opt.env = {"QX_DEBUG=1"};
            opt.env.insert(opt.env.end(), env.begin(), env.end());
            opt.stderrFile = Errors(name);
            auto prog = std::make_unique<QxTest::OutsideProgram>();
            const std::string program = all.front();
            all.erase(all.begin());
            if (prog->Start(program, all, opt) != 0)
                return -1;
            const pid_t pid = prog->Pid();
            m_started.push_back(std::move(prog));
            return pid;
        }

        int Wait(pid_t pid)
        {
            auto it = std::find_if(m_started.begin(), m_started.end(), [&](const auto &p) { return p->Pid() == pid; });
            if (it == m_started.end())
                return -1;
            const int code = (*it)->Wait(10000);
            m_started.erase(it);
            return code;
        }

        std::string Errors(const std::string &name) const { return m_logs.Path(name + ".err"); }

        // Waits until the program's dialog has opened and filled its record.
        bool AwaitOpen(int slot, pid_t pid)
        {
            return Await([&] {
                const stDef_HeartBeat &hb = m_info->hb[slot];
                return hb.hWnd.Load() != 0 && hb.dwProcessId.Load() == DWORD(pid);
            });
        }

        QxTest::TempInstance m_inst;
        QxTest::TempDir m_prog;
        QxTest::TempDir m_logs;
        CShmSystem m_sys;
        CShmSystem::stDef_Info *m_info = nullptr;
        std::vector<std::unique_ptr<QxTest::OutsideProgram>> m_started;
    };
}

// A second start of a running program ends at once and leaves the first and its record alone.
TEST_F(ServiceProcess, SecondInstanceEndsAndLeavesTheFirst)
{
    ASSERT_TRUE(MakeBlock());
    const pid_t first = Start("Kiv_RecordService", {"one", "two words"});
    ASSERT_GT(first, 0);
    ASSERT_TRUE(AwaitOpen(QX_AP_RECORD, first));
    const stDef_HeartBeat &hb = m_info->hb[QX_AP_RECORD];
    const HWND wnd = hb.hWnd.Load();
    EXPECT_EQ(QxMsg::FindWindow(QStringLiteral("RecordService")), wnd);
    EXPECT_EQ(hb.dwTimeOut.Load(), 5000u);
    EXPECT_EQ(hb.dwAlive.Load(), 1u);
    // Its timer keeps the tick moving.
    const DWORD tick = hb.dwTick.Load();
    EXPECT_TRUE(Await([&] { return hb.dwTick.Load() != tick; }));

    const pid_t second = Start("Kiv_RecordService");
    EXPECT_EQ(Wait(second), CServiceApp::vs_nExitRunning);
    EXPECT_NE(ReadFile(Errors("Kiv_RecordService")).find("Kiv_RecordService: already running"), std::string::npos);
    EXPECT_EQ(hb.hWnd.Load(), wnd);
    EXPECT_EQ(hb.dwProcessId.Load(), DWORD(first));
    EXPECT_EQ(kill(first, 0), 0);

    // Both starts were logged with their arguments; the first wrote its debug line and runs
    // at its raised priority (or says that it was refused).
    const auto starts = QxTest::ReadStubLog();
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].name, "Kiv_RecordService");
    EXPECT_EQ(starts[0].pid, first);
    EXPECT_EQ(starts[0].args, (std::vector<std::string>{"one", "two words"}));
    EXPECT_GT(starts[0].startMs, 0u);
    EXPECT_EQ(starts[1].pid, second);
    const std::string err = ReadFile(Errors("Kiv_RecordService"));
    EXPECT_NE(err.find("Record PID=" + std::to_string(first)), std::string::npos);
    if (geteuid() == 0)
        EXPECT_EQ(NiceOf(first), -5);
    else
        EXPECT_NE(err.find("nice -5 refused"), std::string::npos);

    EXPECT_TRUE(QxMsg::PostMessage(wnd, QxMsg::WM_CLOSE, 0, 0));
    EXPECT_EQ(Wait(first), CServiceApp::vs_nExitOK);
}

// Started before the system block exists, a program ends at once and writes nothing.
TEST_F(ServiceProcess, NoSystemBlockEndsAtOnce)
{
    const pid_t pid = Start("Kiv_EventService");
    EXPECT_EQ(Wait(pid), CServiceApp::vs_nExitNoSystem);
    EXPECT_NE(ReadFile(Errors("Kiv_EventService")).find("Kiv_EventService: no usable system block"),
              std::string::npos);
    EXPECT_EQ(QxMsg::FindWindow(QStringLiteral("EventService")), HWND(0));
    ASSERT_TRUE(MakeBlock());
    const stDef_HeartBeat &hb = m_info->hb[QX_AP_EVENT];
    EXPECT_EQ(hb.hWnd.Load() | hb.dwProcessId.Load() | hb.dwAlive.Load() | hb.dwTimeOut.Load(), 0u);
}

// WM_CLOSE, the window menu's close, SIGTERM and SIGINT all end the program through its
// event loop: exit code 0, window handle 0, alive flag still 1. The crash-handler programs
// included.
TEST_F(ServiceProcess, CloseAndEndingSignalsEndNormally)
{
    ASSERT_TRUE(MakeBlock());
    struct Case
    {
        const char *name;
        int slot;
        int signal; // 0: WM_CLOSE, -1: WM_SYSCOMMAND SC_CLOSE through the message layer
    } cases[] = {
        {"Kiv_DatabaseService", QX_AP_DATABASE, 0},
        {"Kiv_EventService", QX_AP_EVENT, SIGTERM},
        {"Kiv_DecoderService", QX_AP_DECODER, SIGINT},
        {"Kiv_BackupService", QX_AP_BACKUP, SIGTERM}, // a slot outside the nine: the plain stub
        {"Kiv_RecordService", QX_AP_RECORD, -1},
    };
    for (const Case &c : cases)
    {
        const pid_t pid = Start(c.name);
        ASSERT_TRUE(AwaitOpen(c.slot, pid)) << c.name;
        const stDef_HeartBeat &hb = m_info->hb[c.slot];
        if (c.signal > 0)
            EXPECT_EQ(kill(pid, c.signal), 0);
        else if (c.signal < 0) // the low four bits belong to the system and are ignored
            EXPECT_TRUE(QxMsg::PostMessage(hb.hWnd.Load(), QxMsg::WM_SYSCOMMAND, QxMsg::SC_CLOSE | 2, 0));
        else
            EXPECT_TRUE(QxMsg::PostMessage(hb.hWnd.Load(), QxMsg::WM_CLOSE, 0, 0));
        EXPECT_EQ(Wait(pid), CServiceApp::vs_nExitOK) << c.name;
        EXPECT_EQ(hb.hWnd.Load(), HWND(0)) << c.name;
        EXPECT_EQ(hb.dwAlive.Load(), 1u) << c.name;
        EXPECT_EQ(hb.dwProcessId.Load(), DWORD(pid)) << c.name;
        EXPECT_EQ(hb.dwTimeOut.Load(), g_nProgramTimeOut[c.slot]) << c.name;
    }
}

// A fault in a program with crash handlers: one line, exit code -1, the record as it was.
TEST_F(ServiceProcess, CrashHandlerEndsWithOneLine)
{
    ASSERT_TRUE(MakeBlock());
    const pid_t pid = Start("Kiv_DeviceCommService");
    ASSERT_TRUE(AwaitOpen(QX_AP_DEVICECOMM, pid));
    const HWND wnd = m_info->hb[QX_AP_DEVICECOMM].hWnd.Load();
    EXPECT_EQ(kill(pid, SIGSEGV), 0);
    EXPECT_EQ(Wait(pid), CServiceApp::vs_nExitCrash);
    EXPECT_NE(ReadFile(Errors("Kiv_DeviceCommService")).find("Kiv_DeviceCommService: fault signal SIGSEGV, ending\n"),
              std::string::npos);
    EXPECT_EQ(m_info->hb[QX_AP_DEVICECOMM].hWnd.Load(), wnd);
    EXPECT_EQ(m_info->hb[QX_AP_DEVICECOMM].dwAlive.Load(), 1u);
}

// Bad surroundings give a clear diagnostic and an orderly exit, never a crash.
TEST_F(ServiceProcess, BadSurroundingsEndCleanly)
{
    // A block too small to hold the heartbeat table is refused.
    {
        CShareMem small;
        ASSERT_EQ(small.m_F_n_OpenShareMem(QStringLiteral("New_QX_System"), 100, true), 1);
        const pid_t pid = Start("Kiv_RecordService");
        EXPECT_EQ(Wait(pid), CServiceApp::vs_nExitNoSystem);
        EXPECT_NE(ReadFile(Errors("Kiv_RecordService")).find("smaller than 23296 bytes"), std::string::npos);
    }

    // A runtime folder that is a link, or another user's folder, is not used at all.
    QxTest::TempDir other;
    const std::string target = other.Path("private");
    ASSERT_TRUE(QxInstance::MakeDirs(target, 0700));
    ASSERT_EQ(symlink(target.c_str(), other.Path("link").c_str()), 0);
    std::vector<std::string> folders{other.Path("link")};
    if (geteuid() == 0)
    {
        ASSERT_TRUE(QxInstance::MakeDirs(other.Path("foreign"), 0700));
        ASSERT_EQ(chown(other.Path("foreign").c_str(), 65534, 65534), 0);
        folders.push_back(other.Path("foreign"));
    }
    for (const std::string &dir : folders)
    {
        const pid_t pid = Start("Kiv_StreamingService", {}, {"QX_RUNTIME_DIR=" + dir});
        EXPECT_EQ(Wait(pid), CServiceApp::vs_nExitNoRuntime) << dir;
        EXPECT_NE(ReadFile(Errors("Kiv_StreamingService")).find("runtime folder is not an owner-only folder"),
                  std::string::npos);
    }
    EXPECT_TRUE(std::filesystem::is_empty(target)) << "nothing placed behind the link";

    // A block full of noise: the program writes its own record only and runs normally.
    ASSERT_TRUE(MakeBlock());
    auto *bytes = reinterpret_cast<unsigned char *>(m_info);
    std::mt19937 rng(7);
    for (int i = 0; i < CShmSystem::vs_nSize; ++i)
        bytes[i] = static_cast<unsigned char>(rng());
    const std::vector<unsigned char> before(bytes, bytes + CShmSystem::vs_nSize);
    const pid_t pid = Start("Kiv_ExternalIOService");
    ASSERT_TRUE(AwaitOpen(QX_AP_EXTERNALIO, pid));
    const stDef_HeartBeat &hb = m_info->hb[QX_AP_EXTERNALIO];
    EXPECT_EQ(hb.dwAlive.Load(), 1u);
    EXPECT_EQ(hb.dwTimeOut.Load(), 5000u);
    EXPECT_TRUE(QxMsg::PostMessage(hb.hWnd.Load(), QxMsg::WM_CLOSE, 0, 0));
    EXPECT_EQ(Wait(pid), CServiceApp::vs_nExitOK);
    const size_t own = sizeof(stDef_HeartBeat) * QX_AP_EXTERNALIO;
    EXPECT_TRUE(std::equal(bytes, bytes + own, before.begin()));
    EXPECT_TRUE(std::equal(bytes + own + sizeof(stDef_HeartBeat), bytes + CShmSystem::vs_nSize,
                           before.begin() + long(own + sizeof(stDef_HeartBeat))));
}

// A priority the system refuses is a diagnostic only: the program runs at normal priority.
TEST_F(ServiceProcess, RefusedPriorityIsOnlyADiagnostic)
{
    ASSERT_TRUE(MakeBlock());
    std::vector<std::string> wrapper;
    if (geteuid() == 0)
    {
        if (!QxTest::HaveProgram("setpriv"))
            QX_SKIP_MISSING() << "setpriv is needed to take the right to raise priority from root";
        wrapper = {"setpriv", "--bounding-set=-sys_nice", "--inh-caps=-sys_nice"};
    }
    const pid_t pid = Start("Kiv_StreamingService", {}, {}, wrapper);
    ASSERT_TRUE(AwaitOpen(QX_AP_STREAMING, pid));
    EXPECT_TRUE(Await([&] {
        return ReadFile(Errors("Kiv_StreamingService")).find("nice -10 refused") != std::string::npos;
    }));
    EXPECT_EQ(NiceOf(pid), NiceOf(getpid())) << "runs at the priority it was started with";
    EXPECT_TRUE(QxMsg::PostMessage(m_info->hb[QX_AP_STREAMING].hWnd.Load(), QxMsg::WM_CLOSE, 0, 0));
    EXPECT_EQ(Wait(pid), CServiceApp::vs_nExitOK);
}
