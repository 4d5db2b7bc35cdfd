/*
 * Ends the suite's programs in two stages, first by asking and then by force. m_S_Run sets the
 * shared flags, repeats m_F_b_CloseRound until that reports nothing left or the deadline or a stop
 * request comes, ends leftovers by executable name, and finishes with the temporary folder and
 * m_S_EndProxy. The array of finished slots lives in m_S_Run and is carried from round to round. A
 * stop request shortens the waits but skips neither the forced end nor the cleanup.
 */
#include "services/managesystem/CEndAll.h"

#include "base/CSFunc.h"
#include "global/env/CPreDef_QX.h"
#include "global/env/QxPreDef.h"
#include "global/mail/CPipeClient_SMTP.h"
#include "global/shm/stDef_SystemInfo.h"
#include "platform/QxMessage.h"
#include "platform/QxProcess.h"
#include "platform/QxSystem.h"
#include "services/managesystem/CTmpFolder.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace
{
    constexpr int kMailBufSize = 1024;
    constexpr int kProxyLooks = 5;
    const QString kProxyWindow = QStringLiteral("Kiv_OnvifService");

    void SetByte(BYTE &vl_byField, BYTE vl_byValue) { std::atomic_ref<BYTE>(vl_byField).store(vl_byValue); }

    bool Stopped(const std::atomic<bool> *pl_pStop) { return pl_pStop && pl_pStop->load(); }

    // Sleeps up to vl_nMs, in short steps so a stop request is seen soon.
    void Pause(int vl_nMs, const std::atomic<bool> *pl_pStop)
    {
        // Measured on the steady clock, so setting the system time neither stretches nor cuts the
        // wait; 50 ms is slept as about 20, 20 and 10.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(vl_nMs);
        while (!Stopped(pl_pStop))
        {
            const auto left = end - std::chrono::steady_clock::now();
            if (left <= std::chrono::milliseconds(0))
                return;
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(20)));
        }
    }

    QString ExeName(int vl_nSlot) { return g_sProgramExe[vl_nSlot].toString(); }

    bool Running(const QString &vl_sExe)
    {
        QList<DWORD> ids;
        CSFunc::s_S_FindProc(vl_sExe, ids, 0);
        return !ids.isEmpty();
    }
}

CEndAll::CEndAll(stDef_SystemInfo *pl_pSystem, QString vl_sTmpFolder)
    : CEndAll(pl_pSystem, std::move(vl_sTmpFolder), stDef_Timing())
{
}

CEndAll::CEndAll(stDef_SystemInfo *pl_pSystem, QString vl_sTmpFolder, stDef_Timing vl_stTiming)
    : vm_pSystem(pl_pSystem), vm_sTmpFolder(std::move(vl_sTmpFolder)), vm_stTiming(vl_stTiming)
{
}

void CEndAll::m_S_Run(const std::atomic<bool> *pl_pStop)
{
    std::lock_guard lock(vm_csRun);
    // Taken after the lock, so time spent waiting for another run does not count, but before the
    // settling pause, which does: with the defaults 29.8 of the 30 seconds remain for the rounds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(vm_stTiming.nDeadlineMs);
    // Nothing new is recorded or raised while the programs go.
    if (vm_pSystem)
    {
        SetByte(vm_pSystem->byScheduleMonitor, 0);
        SetByte(vm_pSystem->byAlarmMonitor, 0);
        SetByte(vm_pSystem->byEndingPrograms, 1);
    }
    Pause(vm_stTiming.nSettleMs, pl_pStop);

    std::unique_ptr<CPipeClient_SMTP> mail;
    std::function<void()> closeMail = vm_fnMailClose;
    if (!closeMail)
    {
        mail = std::make_unique<CPipeClient_SMTP>(CPreDef_QX::vs_sPipeNameSMTP.toString(), kMailBufSize);
        closeMail = [p = mail.get()] { p->m_F_n_Cmd(CPipeClient_SMTP::vs_nCmdClose); };
    }

    bool gone[QX_AP_NAME_COUNT] = {};
    while (std::chrono::steady_clock::now() < deadline && !Stopped(pl_pStop))
    {
        // The pause comes first, so a stop that cuts it short still lets one last round of
        // requests go out.
        Pause(vm_stTiming.nStepMs, pl_pStop);
        if (m_F_b_CloseRound(gone, closeMail))
            break;
    }
    // The default closure holds a raw pointer to the pipe client, so it is dropped before the
    // client is destroyed.
    closeMail = nullptr;
    mail.reset();

    // Whatever did not close in time is ended by name.
    for (int slot = 0; slot < QX_AP_NAME_COUNT; ++slot)
        if (slot != QX_AP_MANAGESYSTEM && !g_sProgramExe[slot].isEmpty())
            CSFunc::s_F_b_CloseProc(ExeName(slot));

    CTmpFolder::s_F_n_Clear(vm_sTmpFolder);
    m_S_EndProxy(pl_pStop);
}

bool CEndAll::m_F_b_CloseRound(bool (&vl_arrGone)[18], const std::function<void()> &vl_fnCloseMail)
{
    static_assert(QX_AP_NAME_COUNT == 18);
    // Counts skipped slots too, so the end can compare with the full count: the manager's own
    // slot, one without a program name and 16 gone ones make 18.
    int done = 0;
    for (int slot = 0; slot < QX_AP_NAME_COUNT; ++slot)
    {
        if (slot == QX_AP_MANAGESYSTEM || g_sProgramExe[slot].isEmpty() || vl_arrGone[slot])
        {
            ++done;
            continue;
        }
        // Asked again on every round while the program still runs.
        if (slot == QX_AP_SMTP)
        {
            vl_fnCloseMail();
        }
        else if (vm_pSystem)
        {
            // Read again on each round; with no live window nothing is posted, and the slot waits
            // for its process to vanish or for the forced end.
            const HWND h = vm_pSystem->hb[slot].hWnd.Load();
            if (h != 0 && QxMsg::IsWindow(h))
                QxMsg::PostMessage(h, QxMsg::WM_CLOSE, 0, 0);
        }
        const QString exe = ExeName(slot);
        if (!Running(exe))
        {
            vl_arrGone[slot] = true;
            ++done;
            CSFunc::s_S_Debug("%s no close", exe.toUtf8().constData());
        }
    }
    return done == QX_AP_NAME_COUNT;
}

void CEndAll::m_S_EndProxy(const std::atomic<bool> *pl_pStop)
{
    if (vm_pSystem)
        vm_pSystem->hb[QX_AP_ONVIF].dwAlive = DWORD(0);
    for (int i = 0; i < kProxyLooks; ++i)
    {
        const HWND h = QxMsg::FindWindow(kProxyWindow);
        // Runs after a successful look as well, so WM_CLOSE follows the find by one interval; with
        // no window the five looks take about 500 ms by default.
        Pause(vm_stTiming.nProxyLookMs, pl_pStop);
        if (h != 0)
        {
            QxMsg::PostMessage(h, QxMsg::WM_CLOSE, 0, 0);
            break;
        }
    }
    // The proxy is given its time to close; once it is gone there is nothing to wait for.
    const QString exe = ExeName(QX_AP_ONVIF);
    QList<DWORD> ids;
    CSFunc::s_S_FindProc(exe, ids, 0);
    if (!ids.isEmpty())
    {
        std::vector<int> pids(ids.begin(), ids.end());
        if (!Stopped(pl_pStop))
            QxProcess::WaitGone(pids, vm_stTiming.nProxyWaitMs);
        CSFunc::s_F_b_CloseProc(exe);
    }
}
