#pragma once

#include "services/servicekit/CServiceTable.h"

#include <memory>

class CServiceDlg;
namespace QxSys { class NamedMutex; }

// The application object of a background program: one instance per instance of the suite
// (a named mutex on the program name), crash handlers where the table says so, SIGTERM and
// SIGINT handled like WM_CLOSE, and the hidden dialog run until it ends.
class CServiceApp
{
public:
    // Exit codes of m_F_n_Run.
    static constexpr int vs_nExitOK = 0;         // the dialog ended (WM_CLOSE, SIGTERM, SIGINT)
    static constexpr int vs_nExitStartFail = 1;  // the dialog's window could not be registered
    static constexpr int vs_nExitNoRuntime = 2;  // no owner-only runtime folder
    static constexpr int vs_nExitRunning = 3;    // another instance runs
    static constexpr int vs_nExitNoSystem = 4;   // no usable system block
    static constexpr int vs_nExitCrash = 255;    // a crash handler ended the process

    explicit CServiceApp(const stDef_ServiceInfo &vl_stInfo);
    virtual ~CServiceApp(); // releases the single-instance mutex
    CServiceApp(const CServiceApp &) = delete;
    CServiceApp &operator=(const CServiceApp &) = delete;

    // Makes the Qt application object and runs the program; the result is the exit code.
    int m_F_n_Run(int argc, char **argv);

protected:
    // The program's dialog with the objects made before it opens.
    virtual std::unique_ptr<CServiceDlg> m_F_p_CreateDialog();

    const stDef_ServiceInfo &m_F_r_GetInfo() const { return vm_stInfo; }
    // The program inside an application object the caller made.
    int m_F_n_Start();

private:

    stDef_ServiceInfo vm_stInfo;
    std::unique_ptr<QxSys::NamedMutex> vm_pMutex;
};
