/*
 * Ties the mail pipe server to an event loop: opening starts the server, publishes the pid and
 * blocks until a close arrives. Window messages and signals call the close directly, while the
 * pipe's close command is posted to this thread. Teardown then runs in a fixed order: server,
 * window, pid record.
 */
#include "services/smtp/CSmtpServiceDlg.h"

#include "base/CSFunc.h"
#include "global/env/CAppEnv.h"
#include "global/env/CEnvObj.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxMessage.h"
#include "services/smtp/CPipeServer_SMTP.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

CSmtpServiceDlg::CSmtpServiceDlg(CEnvObj *pl_pEnv) : vm_pEnv(pl_pEnv) {}

CSmtpServiceDlg::~CSmtpServiceDlg()
{
    // The pipe's threads first, then the server and its worker.
    if (vm_pServer)
        vm_pServer->m_F_n_Stop();
    vm_pServer.reset();
}

int CSmtpServiceDlg::m_F_n_DoModal()
{
    CSFunc::s_S_Debug("SmtpService PID=%d", int(QCoreApplication::applicationPid()));
    vm_pWnd = std::make_unique<QxMsg::Endpoint>(
        QStringLiteral("SmtpService"),
        [this](const QxMsg::Message &m) -> LRESULT {
            if (m.msg == QxMsg::WM_CLOSE)
                m_S_OnClose();
            return 0;
        },
        this);
    if (!vm_pWnd->IsValid())
        CSFunc::s_S_Debug("SmtpService: its window could not be registered; the pipe still serves");
    vm_pServer = std::make_unique<CPipeServer_SMTP>(this, vm_pEnv);
    // On failure the server and window stay in their members until the destructor releases them.
    if (vm_pServer->m_F_n_Start() != 1)
        return -1;
    // Only the pid of its record once the pipe serves, so that the instance's tools follow it without a search;
    // the rest of the record stays unused.
    const DWORD pid = DWORD(QCoreApplication::applicationPid());
    CShmSystem *shm = (vm_pEnv ? vm_pEnv : &CAppEnv::vs_objEnv)->m_F_p_GetShmSystem(false);
    stDef_HeartBeat *hb = shm && shm->m_F_p_GetData() ? &shm->m_F_p_GetData()->hb[QX_AP_SMTP] : nullptr;
    if (hb)
        hb->dwProcessId = pid;
    // A close handled before this point found no loop to exit and only set the flag; entering the
    // loop now would wait for a second close.
    if (!vm_bEnded)
    {
        QEventLoop loop;
        vm_pLoop = &loop;
        loop.exec();
        vm_pLoop = nullptr;
    }
    vm_pServer->m_F_n_Stop();
    vm_pServer.reset();
    vm_pWnd.reset();
    // Cleared only while it still holds this pid, so a value written since by another process is
    // kept.
    if (hb && hb->dwProcessId.Load() == pid)
        hb->dwProcessId = DWORD(0);
    return 0;
}

void CSmtpServiceDlg::m_S_OnClose()
{
    vm_bEnded = true;
    if (vm_pLoop)
        vm_pLoop->exit(0);
}

void CSmtpServiceDlg::m_S_PostClose()
{
    // The close command arrives on the pipe's read thread, but vm_bEnded and vm_pLoop are plain
    // members without a lock; queueing keeps their use on the dialog's thread.
    QMetaObject::invokeMethod(this, [this] { m_S_OnClose(); }, Qt::QueuedConnection);
}
