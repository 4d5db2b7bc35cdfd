#pragma once

#include <QString>

#include <functional>
#include <memory>

class CDatabaseClient_System;
class CEnvObj;
class CMainWnd;
namespace QxSys
{
    class NamedMutex;
}

// The console program's application object: one console per instance (the named mutex
// "Velmorant Kiv"), the system block made when missing, the system manager started when it
// does not run, then the main window and its start decision.
class CVelmorantApp
{
public:
    // The single-instance mutex; also the console's name in the program table.
    static constexpr const char *vs_szMutexName = "Velmorant Kiv";
    // Pause after starting the system manager, so that it finds the block and sets up.
    static constexpr int vs_nManagerStartWaitMs = 2000;

    explicit CVelmorantApp(CEnvObj *pl_pEnv = nullptr);
    ~CVelmorantApp();
    CVelmorantApp(const CVelmorantApp &) = delete;
    CVelmorantApp &operator=(const CVelmorantApp &) = delete;

    // The start sequence for the process's whole argument text; true keeps the process
    // running with the operator console, false ends it.
    bool m_F_b_InitInstance(const QString &vl_sCmdLine);
    // Releases the mutex and the main window (whose end clears heartbeat slot 0).
    int m_F_n_ExitInstance();

    CMainWnd *m_F_p_GetMainWnd() const { return vm_pMainWnd.get(); }
    CDatabaseClient_System *m_F_p_GetSystemLog() const { return vm_pSystemLog.get(); }

    // The argument text of a process: its arguments joined by blanks.
    static QString s_F_s_CmdLine(int argc, char **argv);

    // Runs instead of starting the system manager (tests); null: start the program.
    using StartFn = std::function<void(const QString &vl_sPath, const QString &vl_sFolder)>;
    static void s_S_SetManagerStarter(StartFn vl_fn);

private:
    void m_S_StartManagerWhenAway();

    CEnvObj *vm_pEnv = nullptr;
    std::unique_ptr<QxSys::NamedMutex> vm_pMutex;
    std::unique_ptr<CMainWnd> vm_pMainWnd;
    std::unique_ptr<CDatabaseClient_System> vm_pSystemLog;
};
