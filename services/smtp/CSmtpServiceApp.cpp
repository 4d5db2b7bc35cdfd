/*
 * Takes the mail service process from start to exit code. It checks the runtime folder and takes
 * the instance mutex before the dialog exists, so a refused start opens no pipe. Ending signals
 * reach the dialog as events through a socket notifier, on the same thread that runs its loop.
 */
#include "services/smtp/CSmtpServiceApp.h"

#include "base/CSFunc.h"
#include "platform/QxInstance.h"
#include "platform/QxSignals.h"
#include "platform/QxSystem.h"
#include "services/servicekit/CServiceApp.h"
#include "services/smtp/CSmtpServiceDlg.h"

#include <QCoreApplication>
#include <QSocketNotifier>

namespace
{
    const char *const kMutexName = "Velmorant Kiv Smtp Service";
}

CSmtpServiceApp::CSmtpServiceApp() = default;

CSmtpServiceApp::~CSmtpServiceApp() = default;

int CSmtpServiceApp::m_F_n_Run(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (QxInstance::RuntimeDir().empty())
    {
        CSFunc::s_S_Debug("Kiv_SmtpService: the runtime folder is not an owner-only folder of this user; ending");
        return CServiceApp::vs_nExitNoRuntime;
    }
    // Held in a member, so the lock outlasts the local dialog and its server when this function
    // returns.
    vm_pMutex = std::make_unique<QxSys::NamedMutex>(kMutexName);
    if (!vm_pMutex->TryLock())
    {
        CSFunc::s_S_Debug("Kiv_SmtpService: already running; ending");
        return CServiceApp::vs_nExitRunning;
    }

    CSmtpServiceDlg dlg;
    std::unique_ptr<QSocketNotifier> term;
    const int termFd = QxSignals::RouteTermSignals();
    // Without a descriptor the service still runs, just with no notifier for signals.
    if (termFd >= 0)
    {
        term = std::make_unique<QSocketNotifier>(termFd, QSocketNotifier::Read);
        QObject::connect(term.get(), &QSocketNotifier::activated, &dlg, [&dlg, termFd] {
            const int sig = QxSignals::TakeSignal(termFd);
            // Zero means that no signal was queued, so this wake-up must not close the dialog.
            if (sig == 0)
                return;
            CSFunc::s_S_Debug("Kiv_SmtpService: ending on signal %d", sig);
            dlg.m_S_OnClose();
        });
    }
    const int result = dlg.m_F_n_DoModal();
    term.reset();
    return result < 0 ? CServiceApp::vs_nExitStartFail : CServiceApp::vs_nExitOK;
}
