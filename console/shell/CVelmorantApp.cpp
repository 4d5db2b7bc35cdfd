/*
 * Runs the console's start and end. The start sequence checks the runtime folder, takes the named
 * mutex, has the system block made, starts the system manager when it is away and then creates the
 * main window, whose result is the answer to the caller. Each step relies on the ones before it,
 * and a failed step returns false at once. The end runs in reverse, with the window going before
 * the mutex, and the destructor goes through the same path.
 */
#include "console/shell/CVelmorantApp.h"

#include "base/CSFunc.h"
#include "console/shell/CMainWnd.h"
#include "global/env/CAppEnv.h"
#include "global/env/CPreDef_QX.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmSystem.h"
#include "outside/Kvl_Database/CDatabaseClient_System.h"
#include "platform/QxInstance.h"
#include "platform/QxMessage.h"
#include "platform/QxProcess.h"
#include "platform/QxSystem.h"

#include <QThread>

namespace VelmorantAppImpl
{
    CVelmorantApp::StartFn &ManagerStarter()
    {
        // Built at first use, so a starter can be set from any other static initialiser.
        static CVelmorantApp::StartFn fn;
        return fn;
    }
}

void CVelmorantApp::s_S_SetManagerStarter(StartFn vl_fn) { VelmorantAppImpl::ManagerStarter() = std::move(vl_fn); }

CVelmorantApp::CVelmorantApp(CEnvObj *pl_pEnv)
    : vm_pEnv(pl_pEnv ? pl_pEnv : &CAppEnv::vs_objEnv),
      vm_pSystemLog(std::make_unique<CDatabaseClient_System>(CPreDef_QX::vs_sPipeNameSystem.toString()))
{
}

CVelmorantApp::~CVelmorantApp()
{
    // After an explicit exit both pointers are already empty, so this second run does nothing.
    m_F_n_ExitInstance();
}

QString CVelmorantApp::s_F_s_CmdLine(int argc, char **argv)
{
    QStringList args;
    // Starts at 1 to leave out the program name. Argument borders are lost: "-a" and "b c" give
    // "-a b c".
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args.join(u' ');
}

bool CVelmorantApp::m_F_b_InitInstance(const QString &vl_sCmdLine)
{
    // One console per instance: a second one ends at once, touching nothing.
    if (QxInstance::RuntimeDir().empty())
    {
        CSFunc::s_S_Debug("Velmorant Kiv: the runtime folder is not an owner-only folder of this user; ending");
        return false;
    }
    vm_pMutex = std::make_unique<QxSys::NamedMutex>(vs_szMutexName);
    if (!vm_pMutex->TryLock())
    {
        // Dropped at once, so that the exit path does not unlock a mutex this process never held.
        vm_pMutex.reset();
        return false;
    }
    // The system block exists (zero-filled when this console made it) before slot 11 is read.
    CShmSystem *shm = vm_pEnv->m_F_p_GetShmSystem(true);
    if (!shm)
    {
        CSFunc::s_S_Debug("Velmorant Kiv: the system block \"New_QX_System\" cannot be made; ending");
        return false;
    }
    m_S_StartManagerWhenAway();
    vm_pMainWnd = std::make_unique<CMainWnd>(vm_pEnv, this);
    return vm_pMainWnd->m_F_b_Create(vl_sCmdLine);
}

void CVelmorantApp::m_S_StartManagerWhenAway()
{
    const stDef_SystemInfo *sys = vm_pEnv->m_F_p_GetShmSystem(false)->m_F_p_GetData();
    const HWND h = sys->hb[QX_AP_MANAGESYSTEM].hWnd.Load();
    // Zero means that no manager has registered; the window test catches a handle left behind by
    // one that has ended.
    if (h != 0 && QxMsg::IsWindow(h))
        return;
    const QString folder = vm_pEnv->m_F_s_GetApFolder();
    const QString path = folder + QxProcess::ProgramName(g_sProgramExe[QX_AP_MANAGESYSTEM].toString());
    if (VelmorantAppImpl::ManagerStarter())
        VelmorantAppImpl::ManagerStarter()(path, folder);
    else
        QxProcess::Start(path, {}, true, 0, folder); // its result is not looked at
    // Blocks the calling thread, with a replaced starter too, so the main window is created only
    // after the pause.
    QThread::msleep(vs_nManagerStartWaitMs);
}

int CVelmorantApp::m_F_n_ExitInstance()
{
    // The window goes first: once the mutex is free another console may start, and it must not
    // meet this one's window.
    vm_pMainWnd.reset();
    if (vm_pMutex)
    {
        vm_pMutex->Unlock();
        vm_pMutex.reset();
    }
    return 0;
}
