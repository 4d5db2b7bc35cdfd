#include "services/servicekit/CServiceApp.h"

#include "base/CSFunc.h"
#include "platform/QxInstance.h"
#include "platform/QxSignals.h"
#include "platform/QxSystem.h"
#include "services/servicekit/CServiceDlg.h"

#include <QCoreApplication>
#include <QSocketNotifier>

CServiceApp::CServiceApp(const stDef_ServiceInfo &vl_stInfo) : vm_stInfo(vl_stInfo) {}

CServiceApp::~CServiceApp() = default;

std::unique_ptr<CServiceDlg> CServiceApp::m_F_p_CreateDialog()
{
    return std::make_unique<CServiceDlg>(vm_stInfo);
}

int CServiceApp::m_F_n_Run(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return m_F_n_Start();
}

int CServiceApp::m_F_n_Start()
{
    const QString program = vm_stInfo.m_F_s_ProgramName();
    const QByteArray name = program.toUtf8();
    if (program.isEmpty())
    {
        CSFunc::s_S_Debug("service: slot %d is not a program of the table; ending", vm_stInfo.nSlot);
        return vs_nExitStartFail;
    }
    // Locks, windows and blocks all live in the runtime folder; without a private one
    // nothing can be placed safely.
    if (QxInstance::RuntimeDir().empty())
    {
        CSFunc::s_S_Debug("%s: the runtime folder is not an owner-only folder of this user; ending",
                          name.constData());
        return vs_nExitNoRuntime;
    }
    vm_pMutex = std::make_unique<QxSys::NamedMutex>(name.toStdString());
    if (!vm_pMutex->TryLock())
    {
        // The running instance and its heartbeat record are left alone.
        CSFunc::s_S_Debug("%s: already running; ending", name.constData());
        return vs_nExitRunning;
    }
    if (vm_stInfo.bCrashHandlers)
        QxSignals::InstallCrashHandlers(name.constData());

    std::unique_ptr<CServiceDlg> dlg = m_F_p_CreateDialog();
    if (!dlg)
        return vs_nExitStartFail;

    // SIGTERM, SIGINT and SIGHUP reach the dialog through the event loop; by default they
    // take the WM_CLOSE path, so work objects end as they do on a normal close.
    std::unique_ptr<QSocketNotifier> term;
    const int termFd = QxSignals::RouteTermSignals();
    if (termFd >= 0)
    {
        term = std::make_unique<QSocketNotifier>(termFd, QSocketNotifier::Read);
        CServiceDlg *d = dlg.get();
        QObject::connect(term.get(), &QSocketNotifier::activated, d, [d, termFd, name] {
            int sig = QxSignals::TakeSignal(termFd);
            if (sig == 0)
                return;
            CSFunc::s_S_Debug("%s: ending on signal %d", name.constData(), sig);
            d->m_S_OnSignal(sig);
        });
    }
    else
    {
        CSFunc::s_S_Debug("%s: SIGTERM and SIGINT cannot be routed; they end the program at once",
                          name.constData());
    }

    const bool haveBlock = dlg->m_F_p_GetHeartBeat() != nullptr;
    const int result = dlg->m_F_n_DoModal();
    term.reset();
    dlg.reset();
    if (result < 0)
        return haveBlock ? vs_nExitStartFail : vs_nExitNoSystem;
    return vs_nExitOK;
}
