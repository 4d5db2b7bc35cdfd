/*
 * Runs the real watchdog in a throwaway instance where it may end and start programs freely. The
 * constructor sets up the program folder, shared system block and mail stub; tests then start
 * further programs and the watchdog. Results are read from the shared heartbeat records, the
 * watchdog's error file, the system log and the stub start log. Programs started here are owned as
 * objects, while those the watchdog starts are found again by installed name.
 */
#include "WatchDogInstance.h"

#include "global/env/CPreDef_QX.h"
#include "global/env/QxPreDef.h"
#include "outside/Kvl_Database/CDatabaseRead_System.h"
#include "platform/QxInstance.h"
#include "platform/QxProcess.h"
#include "testkit/QxStubService.h"
#include "testkit/QxTestKit.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace
{
    std::string BuiltProgram(const std::string &name)
    {
        return QxTest::BesideTest(name);
    }
}

bool Await(const std::function<bool()> &cond, int timeoutMs)
{
    return QxTest::Await(cond, timeoutMs);
}

bool Holds(const std::function<bool()> &cond, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end)
    {
        // One failed look is enough, but a change that comes and goes within the 20 ms between two
        // looks goes unseen.
        if (!cond())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Looks once more at the end; with ms 0 this is the only look.
    return cond();
}

WatchDogInstance::WatchDogInstance()
{
    // Set before any program is started, since child processes inherit the environment.
    setenv("QX_PROGRAM_DIR", m_prog.Path().c_str(), 1);
    QxInstance::Reset();
    if (m_sys.m_F_n_Init(true) == 1)
        m_info = m_sys.m_F_p_GetData();
    // An answering mail service, so that its probe is quiet unless a test silences it.
    if (m_info && StartProgram("Kiv_SmtpService") < 0)
        m_info = nullptr;
}

WatchDogInstance::~WatchDogInstance()
{
    // The watchdog first, so that it starts nothing more; then whatever runs from the
    // program folder, the stubs it started included.
    m_watchdog.Stop(0);
    for (auto &p : m_started)
        p->Stop(0);
    // Programs restarted by the watchdog have no object in m_started, so they are searched for by
    // name.
    std::vector<int> left;
    for (const std::string &name : m_installed)
        for (int pid : QxProcess::Find(QString::fromStdString(name), 0))
        {
            QxProcess::Kill(pid);
            left.push_back(pid);
        }
    // Waits before the members are destroyed, as the temporary folders go with them.
    QxProcess::WaitGone(left, 5000);
    unsetenv("QX_PROGRAM_DIR");
    QxInstance::Reset();
}

pid_t WatchDogInstance::StartLogService()
{
    const pid_t pid = StartProgram("Kiv_DatabaseService");
    return pid > 0 && AwaitOpen(QX_AP_DATABASE, pid) ? pid : -1;
}

pid_t WatchDogInstance::StartWatchDog()
{
    QxTest::OutsideProgram::Options opt;
    opt.stderrFile = WatchDogErrors();
    opt.env = {"QX_DEBUG=1"};
    if (m_watchdog.Start(BuiltProgram("Kiv_WatchDog"), {}, opt) != 0)
        return -1;
    // A failed wait leaves the process running; the destructor stops it.
    return AwaitOpen(QX_AP_WATCHDOG, m_watchdog.Pid()) ? m_watchdog.Pid() : -1;
}

std::string WatchDogInstance::WatchDogErrors() const { return m_logs.Path("Kiv_WatchDog.err"); }

int WatchDogInstance::CountInErrors(const std::string &text) const
{
    const std::string all = ReadFile(WatchDogErrors());
    int n = 0;
    // Counts without overlap: "aa" stands twice in "aaaa". The text must not be empty, because the
    // search moves on by its length.
    for (size_t pos = all.find(text); pos != std::string::npos; pos = all.find(text, pos + text.size()))
        ++n;
    return n;
}

bool WatchDogInstance::Install(const std::string &name)
{
    // The real log service, the stub mail service, else the stub service.
    const std::string from = name == "Kiv_DatabaseService" ? BuiltProgram(name)
                             : name == "Kiv_SmtpService"   ? QxTest::StubSmtpPath()
                                                           : QxTest::StubPath();
    if (!QxTest::InstallStub(m_prog.Path(), name, from))
        return false;
    // Noted only once installed; the destructor searches for these names.
    m_installed.push_back(name);
    return true;
}

pid_t WatchDogInstance::StartProgram(const std::string &name)
{
    if (!Install(name))
        return -1;
    auto prog = std::make_unique<QxTest::OutsideProgram>();
    QxTest::OutsideProgram::Options opt;
    opt.stderrFile = m_logs.Path(name + ".err");
    opt.env = {"QX_DEBUG=1"};
    if (prog->Start(m_prog.Path(name), {}, opt) != 0)
        return -1;
    // Read before the move below, which leaves prog empty.
    const pid_t pid = prog->Pid();
    m_started.push_back(std::move(prog));
    return pid;
}

bool WatchDogInstance::AwaitOpen(int slot, pid_t pid, int timeoutMs)
{
    return Await(
        [&] {
            // The pid rules out a predecessor's record, the handle a program whose window is not
            // open yet.
            const stDef_HeartBeat &hb = m_info->hb[slot];
            return hb.hWnd.Load() != 0 && hb.dwProcessId.Load() == DWORD(pid);
        },
        timeoutMs);
}

QStringList WatchDogInstance::SystemLog()
{
    // A new reader for each call, so repeated polling searches the log afresh.
    CDatabaseRead_System reader({QString::fromStdString(QxInstance::ConfigDir()) + "/"});
    reader.m_S_Search(0, UINT64_MAX, -1, -1, 100000, true);
    QStringList out;
    auto pos = reader.m_F_p_GetFitLogHeadPos();
    while (pos)
    {
        const CDatabaseRead_System::stDef_Log *log = reader.m_F_p_GetFitLogNext(pos);
        if (log && log->nLogType == 17)
            out << log->m_F_s_Text();
    }
    return out;
}

std::vector<pid_t> WatchDogInstance::Starts(const std::string &name) const
{
    // Keeps the start log's order and includes starts made by StartProgram: one restart after it
    // gives two entries.
    std::vector<pid_t> out;
    for (const QxTest::StubStart &s : QxTest::ReadStubLog())
        if (s.name == name)
            out.push_back(s.pid);
    return out;
}
