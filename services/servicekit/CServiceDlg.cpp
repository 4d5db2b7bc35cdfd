/*
 * Runs a background program's hidden dialog from opening to end. The constructor binds the
 * heartbeat record and takes the first stamp values; m_F_n_DoModal then opens the window, fills
 * the record, starts work and timers, and waits in an event loop. Each timer pass goes through
 * m_S_OnTimer, which writes the tick, polls the stamps and calls the program's hooks. Window
 * messages arrive through m_F_n_Dispatch, where a close leads by default to m_S_EndDialog. That
 * sets vm_bEnded, which the opening steps and a running pass check after their hooks so that no
 * timer is started again.
 */
#include "services/servicekit/CServiceDlg.h"

#include "base/CSFunc.h"
#include "global/env/CAppEnv.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxSignals.h"
#include "platform/QxSystem.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace
{
    // The stamps by bit number of emDef_Stamp.
    CShmField<uint64_t> stDef_SystemInfo::*const kStamp[QX_STAMP_COUNT] = {
        &stDef_SystemInfo::qwStampSystem,
        &stDef_SystemInfo::qwStampEvent,
        &stDef_SystemInfo::qwStampSchedule,
        &stDef_SystemInfo::qwStampIOBox,
    };
}

CServiceDlg::CServiceDlg(const stDef_ServiceInfo &vl_stInfo, CEnvObj *pl_pEnv)
    : vm_pEnv(pl_pEnv ? pl_pEnv : &CAppEnv::vs_objEnv), vm_stInfo(vl_stInfo)
{
    CShmSystem *shm = vm_pEnv->m_F_p_GetShmSystem(false);
    vm_pSystem = shm ? shm->m_F_p_GetData() : nullptr;
    if (!vm_pSystem || vm_stInfo.nSlot < 0 || vm_stInfo.nSlot >= QX_AP_SLOT_COUNT)
    {
        // Cleared for a bad slot as well, so a null heartbeat pointer also means there is no
        // system block to use.
        vm_pSystem = nullptr;
        return;
    }
    vm_pHeartBeat = &vm_pSystem->hb[vm_stInfo.nSlot];
    // These first values are the baseline: a stamp that moves after construction shows as a change
    // at the first poll. With nStamps 5, entries 0 and 2 are read and the others stay 0.
    for (int i = 0; i < QX_STAMP_COUNT; ++i)
        if (vm_stInfo.nStamps & (1u << i))
            vm_arrStamp[i] = (vm_pSystem->*kStamp[i]).Load();
}

CServiceDlg::~CServiceDlg() = default;

HWND CServiceDlg::m_F_h_GetHwnd() const { return vm_pWnd ? vm_pWnd->Handle() : 0; }

uint64_t CServiceDlg::m_F_n_LastStamp(int vl_nIndex) const
{
    return (vl_nIndex >= 0 && vl_nIndex < QX_STAMP_COUNT) ? vm_arrStamp[vl_nIndex] : 0;
}

int CServiceDlg::m_F_n_DoModal()
{
    if (!m_F_b_InitDialog())
        return -1;
    // A hook may have ended the dialog during initialisation; a loop entered now would have missed
    // its exit call.
    if (!vm_bEnded)
    {
        QEventLoop loop;
        vm_pLoop = &loop;
        loop.exec();
        // The loop lives on this stack frame, so the pointer must not outlast it.
        vm_pLoop = nullptr;
    }
    // The window goes with the dialog; the record says so, its alive flag stays.
    vm_pWnd.reset();
    if (vm_pHeartBeat)
        vm_pHeartBeat->hWnd = HWND(0);
    // Taken from the member rather than from exec, so an end before the loop ran gives its result
    // too.
    return vm_nResult;
}

bool CServiceDlg::m_F_b_InitDialog()
{
    const QByteArray name = vm_stInfo.m_F_s_ProgramName().toUtf8();
    if (!vm_pHeartBeat)
    {
        CSFunc::s_S_Debug("%s: no usable system block \"New_QX_System\" (missing, or smaller than %d bytes); ending",
                          name.constData(), CShmSystem::vs_nSize);
        return false;
    }
    const QString caption = QString::fromUtf16(vm_stInfo.szCaption ? vm_stInfo.szCaption : u"");
    vm_pWnd = std::make_unique<QxMsg::Endpoint>(
        caption, [this](const QxMsg::Message &m) { return m_F_n_Dispatch(m); }, this);
    if (!vm_pWnd->IsValid())
    {
        CSFunc::s_S_Debug("%s: its window \"%s\" could not be registered; ending", name.constData(),
                          caption.toUtf8().constData());
        vm_pWnd.reset();
        return false;
    }
    // Needs the window first, because the record publishes its handle.
    m_S_FillHeartBeat();
    if (vm_stInfo.szDebugName)
        CSFunc::s_S_Debug("%s PID=%d", vm_stInfo.szDebugName, int(QCoreApplication::applicationPid()));
    m_S_SetPriority();
    m_S_OnStartWork();
    // If the start hook ended the dialog, timers stay off, yet the opening counts as successful
    // and m_F_n_DoModal returns the hook's result instead of -1.
    if (!vm_bEnded)
        m_S_StartTimers();
    return true;
}

void CServiceDlg::m_S_FillHeartBeat()
{
    stDef_HeartBeat &hb = *vm_pHeartBeat;
    hb.dwProcessId = DWORD(QCoreApplication::applicationPid());
    if (vm_stInfo.eTickAt != QX_TICK_NEVER)
    {
        hb.dwTick = QxSys::GetTickCount();
        hb.dwTimeOut = vm_stInfo.m_F_n_TimeOut();
    }
    // Set after tick and time-out, since CHeartBeatPolicy ignores a record while this flag is 0.
    hb.dwAlive = DWORD(1);
    // The handle last: a reader that sees it sees the rest of the record too.
    hb.hWnd = vm_pWnd->Handle();
}

void CServiceDlg::m_S_SetPriority()
{
    if (vm_stInfo.nNice == 0)
        return;
    // A refusal is only logged; the program runs on without the priority change.
    int err = QxSignals::SetNice(vm_stInfo.nNice);
    if (err != 0)
        CSFunc::s_S_Debug("%s: nice %d refused (%s); running at normal priority",
                          vm_stInfo.m_F_s_ProgramName().toUtf8().constData(), vm_stInfo.nNice, strerror(err));
}

void CServiceDlg::m_S_StartTimers()
{
    const int count = std::min(vm_stInfo.nTimers, stDef_ServiceInfo::vs_nMaxTimers);
    // A negative count must become 0 before the cast, or it would turn into a huge size.
    vm_arrTimer.reserve(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
    {
        const stDef_ServiceTimer &def = vm_stInfo.arrTimer[i];
        auto *timer = new QTimer(this);
        timer->setSingleShot(def.bOneShot);
        timer->setInterval(int(def.nPeriodMs));
        const UINT id = def.nId;
        connect(timer, &QTimer::timeout, this, [this, id] { m_S_OnTimer(id); });
        vm_arrTimer.push_back({def, timer});
    }
    // Started only once the list is complete, because m_S_OnTimer looks timers up in it and treats
    // its front entry as the one that carries the tick.
    for (stDef_Timer &t : vm_arrTimer)
        t.pTimer->start();
}

void CServiceDlg::m_S_OnTimer(UINT vl_nId)
{
    stDef_Timer *t = nullptr;
    for (stDef_Timer &x : vm_arrTimer)
        if (x.stDef.nId == vl_nId)
        {
            t = &x;
            break;
        }
    if (!t || !vm_pHeartBeat)
        return;
    // A one-shot timer is set again only when the pass is over, so passes never overlap
    // and the next begins one period after this one ends.
    if (t->stDef.bOneShot)
        t->pTimer->stop();
    const bool first = t == &vm_arrTimer.front();

    if (first && vm_stInfo.eTickAt == QX_TICK_PASS_START)
        m_S_WriteTick();
    // Polled before the work, so that the work already uses objects remade by m_S_OnRebuild.
    if (t->stDef.bPollStamps)
        m_S_PollStamps();
    // The end flag is tested after polling because the rebuild hook may end the dialog. During a
    // rebuild only the work is skipped; ticks and polling go on.
    if (!vm_bRebuilding.load() && !vm_bEnded)
        m_S_OnTimerWork(vl_nId);
    // Leaving here keeps a one-shot timer from being set again after m_S_EndDialog stopped it.
    if (vm_bEnded)
        return;
    if (first && vm_stInfo.eTickAt == QX_TICK_PASS_END)
        m_S_WriteTick();
    if (t->stDef.bOneShot)
        t->pTimer->start();
}

void CServiceDlg::m_S_PollStamps()
{
    unsigned changed = 0;
    for (int i = 0; i < QX_STAMP_COUNT; ++i)
    {
        if (!(vm_stInfo.nStamps & (1u << i)))
            continue;
        // Read once, so the value compared is the value stored; a later move is found on the next
        // pass.
        const uint64_t now = (vm_pSystem->*kStamp[i]).Load();
        if (now != vm_arrStamp[i])
        {
            // Stored before the hook runs, so m_F_n_LastStamp returns the new value inside
            // m_S_OnRebuild.
            vm_arrStamp[i] = now;
            changed |= 1u << i;
        }
    }
    // However often a stamp moved since the last pass, the work objects are remade once.
    if (changed)
        m_S_OnRebuild(changed);
}

void CServiceDlg::m_S_WriteTick()
{
    if (vm_pHeartBeat)
        vm_pHeartBeat->dwTick = QxSys::GetTickCount();
}

void CServiceDlg::m_S_EndDialog(int vl_nResult)
{
    // The first end wins; the result of a later call is dropped.
    if (vm_bEnded)
        return;
    vm_bEnded = true;
    vm_nResult = vl_nResult;
    for (stDef_Timer &t : vm_arrTimer)
        t.pTimer->stop();
    // Null while the dialog is still opening; m_F_n_DoModal then sees vm_bEnded and skips the
    // loop.
    if (vm_pLoop)
        vm_pLoop->exit(vl_nResult);
}

void CServiceDlg::m_S_OnClose() { m_S_EndDialog(vs_nIDCANCEL); }

// Closes are handled here and never reach m_F_n_OnMessage. The mask drops the low four bits of a
// system command, which Windows keeps for itself: 0xF063 counts as 0xF060.
LRESULT CServiceDlg::m_F_n_Dispatch(const QxMsg::Message &vl_stMsg)
{
    // The window menu's close is a close too.
    if (vl_stMsg.msg == QxMsg::WM_CLOSE ||
        (vl_stMsg.msg == QxMsg::WM_SYSCOMMAND && (vl_stMsg.wParam & 0xFFF0) == QxMsg::SC_CLOSE))
    {
        m_S_OnClose();
        return 0;
    }
    return m_F_n_OnMessage(vl_stMsg);
}
