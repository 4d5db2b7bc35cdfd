#include "services/watchdog/CWatchDogDlg.h"

#include "base/CSFunc.h"
#include "global/env/CEnvObj.h"
#include "global/env/CPreDef_QX.h"
#include "global/mail/CPipeClient_SMTP.h"
#include "global/shm/CShmSystem.h"
#include "outside/Kvl_Database/CDatabaseClient_System.h"
#include "platform/QxInstance.h"
#include "platform/QxMessage.h"
#include "platform/QxProcess.h"
#include "platform/QxSystem.h"
#include "services/servicekit/CHeartBeatPolicy.h"

#include <QEventLoop>
#include <QTimer>

namespace
{
    constexpr int kMailBufSize = 1024;
    constexpr int kLogSystemError = 17; // SYS_LOG_SYSTEM_ERROR
    constexpr int kMaxTitle = 260;

    QString ExeName(int vl_nSlot) { return g_sProgramExe[vl_nSlot].toString(); }
}

CWatchDogDlg::CWatchDogDlg(const stDef_ServiceInfo &vl_stInfo, CEnvObj *pl_pEnv)
    : CServiceDlg(vl_stInfo, pl_pEnv)
{
    CShmSystem *shm = vm_pEnv->m_F_p_GetShmSystem(false);
    vm_pSystem = shm ? shm->m_F_p_GetData() : nullptr;
    vm_pMail = std::make_unique<CPipeClient_SMTP>(CPreDef_QX::vs_sPipeNameSMTP.toString(), kMailBufSize);
    vm_pLog = std::make_unique<CDatabaseClient_System>(CPreDef_QX::vs_sPipeNameSystem.toString());
}

CWatchDogDlg::~CWatchDogDlg()
{
    vm_pMail.reset();
    vm_pLog.reset();
}

void CWatchDogDlg::m_S_OnClose()
{
    vm_bClosing = true;
    if (vm_pWait)
        vm_pWait->quit();
    CServiceDlg::m_S_OnClose();
}

void CWatchDogDlg::m_S_OnTimerWork(UINT vl_nId)
{
    // While a restart waits, the other duties wait with it.
    if (vm_pWait || !vm_pSystem)
        return;
    if (vl_nId == vs_nTimerScan)
    {
        m_S_RestartScan();
        if (vm_bClosing)
            return;
        m_S_ProbeMail();
        if (vm_bClosing)
            return;
        m_S_CheckOnvifProxy();
    }
    else if (vl_nId == vs_nTimerWindows)
    {
        m_S_CloseDuplicates();
    }
}

void CWatchDogDlg::m_S_RestartScan()
{
    if (!vm_pSystem)
        return;
    // Slots in order; several restarts in one pass wait 5 s each.
    for (int slot = 0; slot < QX_AP_NAME_COUNT && !vm_bClosing; ++slot)
        if (CHeartBeatPolicy::s_F_b_IsDue(slot, g_sProgramExe[slot], vm_pSystem->hb[slot], QxSys::GetTickCount()))
            m_S_Restart(slot);
}

void CWatchDogDlg::m_S_Restart(int vl_nSlot)
{
    stDef_HeartBeat &hb = vm_pSystem->hb[vl_nSlot];
    const QString exe = ExeName(vl_nSlot);
    // The recorded pid is ended when it is that program's; else every process of the
    // program in this instance's program folder.
    CSFunc::s_F_b_CloseProc(exe, hb.dwProcessId.Load());
    CSFunc::s_S_Debug("close %s", exe.toUtf8().constData());
    if (!m_F_b_Wait(vs_nRestartWaitMs))
        return;
    // A full time-out for the new process before the slot can be due again.
    hb.dwTick = QxSys::GetTickCount();
    if (!m_F_b_Start(vl_nSlot, vl_nSlot == QX_AP_CONSOLE))
        return;
    // The log service hosts the log pipe: its own restart is not logged.
    if (vl_nSlot != QX_AP_DATABASE)
        m_S_Log(QStringLiteral("Restart %1").arg(exe));
}

void CWatchDogDlg::m_S_ProbeMail()
{
    if (vm_pMail->m_F_n_GetReturn() != 0)
    {
        vm_nMailFail = 0;
    }
    else if (++vm_nMailFail >= vs_nMailMaxFail)
    {
        const QString exe = ExeName(QX_AP_SMTP);
        CSFunc::s_F_b_CloseProc(exe);
        if (!m_F_b_Wait(vs_nMailWaitMs))
            return;
        vm_nMailFail = 0;
        if (m_F_b_Start(QX_AP_SMTP, false))
            m_S_Log(QStringLiteral("Restart %1").arg(exe));
    }
    // The ping clears the client's answer state; an answer before the next pass counts.
    vm_pMail->m_F_n_Cmd(CPipeClient_SMTP::vs_nCmdPing);
}

void CWatchDogDlg::m_S_CheckOnvifProxy()
{
    if (!vm_pSystem || vm_pSystem->hb[QX_AP_ONVIF].dwAlive.Load() != 1)
        return;
    if (vm_objProxy.Running())
        return;
    const QString exe = ExeName(QX_AP_ONVIF);
    QList<DWORD> ids;
    CSFunc::s_S_FindProc(exe, ids, 0);
    for (DWORD id : ids)
        if (vm_objProxy.Open(int(id), exe))
            return;
    // Running but not to be followed (it ended just now, or no process descriptors): the
    // next pass searches again.
    if (!ids.isEmpty())
        return;
    // A proxy that cannot start (its port taken) ends at once: it is started again at the
    // pace of the other restarts, not on every pass.
    const DWORD now = QxSys::GetTickCount();
    if (vm_bProxyStarted && now - vm_dwProxyStart < DWORD(vs_nRestartWaitMs))
        return;
    vm_bProxyStarted = true;
    vm_dwProxyStart = now;
    m_F_b_Start(QX_AP_ONVIF, true);
}

void CWatchDogDlg::m_S_CloseDuplicates()
{
    if (!vm_pSystem)
        return;
    QString names[QX_AP_NAME_COUNT];
    for (int slot = 0; slot < QX_AP_NAME_COUNT; ++slot)
        names[slot] = g_sProgramName[slot].toString().toLower();
    for (const QxMsg::WindowText &w : QxMsg::EnumWindowTexts())
    {
        const QString title = w.text.left(kMaxTitle).toLower();
        for (int slot = 0; slot < QX_AP_NAME_COUNT; ++slot)
        {
            if (names[slot] != title)
                continue;
            // The registered window is left alone; the name may still be another slot's.
            if (vm_pSystem->hb[slot].hWnd.Load() == w.handle)
                continue;
            QxMsg::PostMessage(w.handle, QxMsg::WM_SYSCOMMAND, QxMsg::SC_CLOSE, 0);
            m_S_Log(QStringLiteral("close error %1").arg(title));
            break;
        }
    }
}

bool CWatchDogDlg::m_F_b_Wait(int vl_nMs)
{
    if (vm_bClosing)
        return false;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(vl_nMs);
    vm_pWait = &loop;
    loop.exec();
    vm_pWait = nullptr;
    return !vm_bClosing;
}

bool CWatchDogDlg::m_F_b_Start(int vl_nSlot, bool vl_bShow)
{
    const QString exe = ExeName(vl_nSlot);
    const QString folder = QString::fromStdString(QxInstance::ProgramDir());
    const QString path = folder + QLatin1Char('/') + QxProcess::ProgramName(exe);
    const int err = QxProcess::Start(path, {}, vl_bShow, 0, folder);
    if (err == 0)
    {
        vm_arrStartFailed[vl_nSlot] = false;
        return true;
    }
    if (!vm_arrStartFailed[vl_nSlot])
        CSFunc::s_S_Debug("start %s failed err=%d; tried again without a further line", exe.toUtf8().constData(), err);
    vm_arrStartFailed[vl_nSlot] = true;
    return false;
}

void CWatchDogDlg::m_S_Log(const QString &vl_sText)
{
    vm_pLog->m_F_n_AddRecord({CSFunc::s_F_n_GetCurTm(), kLogSystemError, -1, 1}, vl_sText);
}
