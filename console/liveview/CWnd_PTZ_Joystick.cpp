/*
 * Turns joystick polls into PTZ requests and live view commands. The constructor only wires the
 * timers; m_S_LoadSetting fills the action table and starts the poll, so it must run before
 * anything is read. A tick then goes through m_S_OnTimer to m_S_ProcessState, which compares the
 * new state with the one before it and calls m_S_DoAction for released buttons or m_S_SendPTZ for
 * the axes. Axis moves and button actions 2 to 11 share one time stamp, vm_nLastAction, so a move
 * by stick also holds back a move by button.
 */
#include "console/liveview/CWnd_PTZ_Joystick.h"

#include "base/xml/CXmlObj.h"
#include "console/liveview/CPTZCtrl.h"
#include "console/liveview/CWndDivCtrl_Live.h"
#include "console/liveview/CWndDivManager_Live.h"
#include "console/liveview/LiveRights.h"
#include "console/liveview/toolbox/CTabToolWnd_PTZ.h"
#include "global/env/CEnvObj.h"
#include "global/env/CPreDef_Base.h"
#include "global/shm/CShmSystem.h"
#include "gui/divwnd/CWndDivView_Base.h"
#include "base/CSFunc.h"
#include "platform/QxSystem.h"

#include <QComboBox>

#include <cstdlib>
#include <cstring>

namespace JoystickImpl
{
    std::function<uint32_t()> &Clock()
    {
        static std::function<uint32_t()> fn;
        return fn;
    }

    uint32_t Tick()
    {
        return Clock() ? Clock()() : QxSys::GetTickCount();
    }

    // The view-menu right that layout, view and scan actions need.
    constexpr int kRightView = 8;
    constexpr int kLogLayoutOne = 24;
    constexpr int kLogAutoScan = 34;
}

using namespace JoystickImpl;

// Seeding vm_nLastAction with the current tick makes the first axis move or PTZ button wait a full
// gap after construction.
CWnd_PTZ_Joystick::CWnd_PTZ_Joystick(CEnvObj *pl_pEnv, CXmlObj *pl_pSystemXml, CPTZHost *pl_pMainWnd, QWidget *pl_pParent)
    : QWidget(pl_pParent), vm_pEnv(pl_pEnv), vm_pSystemXml(pl_pSystemXml), vm_pMainWnd(pl_pMainWnd), vm_nLastAction(Tick())
{
    setObjectName(QStringLiteral("CWnd_PTZ_Joystick"));
    hide();
    // Single shot, so the next poll is armed only after the current state has been handled, even
    // when an action runs its own event loop.
    vm_tmPoll.setSingleShot(true);
    connect(&vm_tmPoll, &QTimer::timeout, this, [this] { m_S_OnTimer(vs_nTimerPoll); });
    connect(&vm_tmSearch, &QTimer::timeout, this, [this] { m_S_OnTimer(vs_nTimerSearch); });
}

CWnd_PTZ_Joystick::~CWnd_PTZ_Joystick() = default;

void CWnd_PTZ_Joystick::s_S_SetClock(std::function<uint32_t()> vl_fn)
{
    Clock() = std::move(vl_fn);
}

int CWnd_PTZ_Joystick::s_F_n_Speed(long vl_nAxis)
{
    return int(double(std::labs(vl_nAxis)) * 0.004 + 1.0);
}

int CWnd_PTZ_Joystick::m_F_n_Action(int vl_nButton) const
{
    return vl_nButton >= 0 && vl_nButton < vs_nButtons ? vm_arrAction[vl_nButton] : 0;
}

void CWnd_PTZ_Joystick::m_S_LoadSetting()
{
    // 1.
    static const int kFirst[12] = {1, 18, 11, 10, 16, 15, 13, 12, 14, 17, 19, 20};
    std::memset(vm_arrAction, 0, sizeof vm_arrAction);
    for (int i = 0; i < 12; ++i)
        vm_arrAction[i] = kFirst[i];
    // Buttons 13 to 28 get actions 21 to 36 (index 12 gives 21, index 27 gives 36); the buttons
    // after them stay 0 and do nothing.
    for (int i = 12; i < 28; ++i)
        vm_arrAction[i] = 21 + (i - 12);
    // 2.
    for (int n = 1; n <= 12 && vm_pSystemXml; ++n)
    {
        QString value;
        // A lookup that returns 0 or less, or a null value, keeps the default; text that is no
        // number becomes 0 and so turns the button off.
        if (vm_pSystemXml->m_F_n_GetValue(QStringLiteral("/root/JoyStick"), QStringLiteral("Button%1").arg(n), value,
                                          QString()) > 0 &&
            !value.isNull())
            vm_arrAction[n - 1] = value.trimmed().toInt();
    }
    // 3.
    vm_tmPoll.start(vs_nPollMs);
}

void CWnd_PTZ_Joystick::m_S_StopPolling()
{
    vm_tmPoll.stop();
    vm_tmSearch.stop();
}

void CWnd_PTZ_Joystick::m_S_OnTimer(int vl_nTimer)
{
    if (vl_nTimer == vs_nTimerPoll)
    {
        vm_tmPoll.stop();
        if (vm_bOpen)
        {
            auto state = std::make_unique<DIJOYSTATE2>();
            std::memset(state.get(), 0, sizeof *state);
            // A failed poll leaves the state zero; a lost device is closed and looked for again.
            if (vm_joy.poll(state.get()) == DIERR_INPUTLOST)
                vm_bOpen = false;
            m_S_ProcessState(state.release());
            vm_tmPoll.start(vs_nPollMs);
        }
        else
        {
            // With no device the poll slows down and only makes sure that the search runs. The
            // search timer repeats until a device opens, and the next poll then returns to the
            // short interval.
            vm_tmPoll.start(vs_nIdlePollMs);
            if (!vm_tmSearch.isActive())
                vm_tmSearch.start(vs_nSearchMs);
        }
    }
    else if (vl_nTimer == vs_nTimerSearch)
    {
        if (vm_joy.m_F_n_Init(0) == S_OK)
        {
            vm_bOpen = true;
            vm_tmSearch.stop();
        }
    }
}

bool CWnd_PTZ_Joystick::m_F_b_Gap()
{
    const uint32_t now = Tick();
    // Unsigned subtraction keeps the gap right when the tick counter wraps: from 0xFFFFFF00 to
    // 0x300 it gives 1024, which passes. A refused call leaves the stamp alone, so repeated tries
    // do not lengthen the wait.
    if (now - vm_nLastAction < vs_nActionGapMs)
        return false;
    vm_nLastAction = now;
    return true;
}

void CWnd_PTZ_Joystick::m_S_ProcessState(DIJOYSTATE2 *pl_pState)
{
    std::unique_ptr<DIJOYSTATE2> state(pl_pState);
    if (!state)
        return;
    // 1.
    if (!vm_pPrev)
    {
        // The first state is only a baseline, since a release can be seen only against an earlier
        // state.
        vm_pPrev = std::move(state);
        return;
    }
    // This reference points into vm_pPrev, so vm_pPrev may be replaced only after the last
    // comparison below.
    const DIJOYSTATE2 &prev = *vm_pPrev;
    // 2. Releases only.
    for (int b = 0; b < vs_nButtons; ++b)
        if (prev.rgbButtons[b] == 0x80 && state->rgbButtons[b] == 0)
            m_S_DoAction(vm_arrAction[b], 0);
    const long x = state->lX, y = state->lY, z = state->lZ;
    // 3. Zoom before the stick.
    if (z > vs_nDeadBand || z < -vs_nDeadBand)
    {
        // Zoom does not depend on a change, so a held Z axis sends again after each gap, and the
        // stick is ignored meanwhile.
        if (m_F_b_Gap())
            m_S_SendPTZ(z > vs_nDeadBand ? 18 : 19, s_F_n_Speed(z));
    }
    // 4.
    else if (x != prev.lX || y != prev.lY)
    {
        // Straight moves need the other axis inside the dead band and take their speed from the
        // moving axis; diagonals take theirs from x. With x = -600 and y = -700 the code is 0 and
        // the speed 3.
        const bool up = y < -vs_nDeadBand, down = y > vs_nDeadBand;
        const bool left = x < -vs_nDeadBand, right = x > vs_nDeadBand;
        const bool xMid = std::labs(x) < vs_nDeadBand, yMid = std::labs(y) < vs_nDeadBand;
        int code = -1;
        long axis = 0;
        if (up && xMid)
            code = 1, axis = y;
        else if (down && xMid)
            code = 6, axis = y;
        else if (yMid && left)
            code = 3, axis = x;
        else if (yMid && right)
            code = 4, axis = x;
        else if (up && left)
            code = 0, axis = x;
        else if (down && right)
            code = 7, axis = x;
        else if (down && left)
            code = 5, axis = x; // down-left: the move of action 7, past the one-second gap already taken
        else if (up && right)
            code = 2, axis = x; // up-right: the move of action 8
        // The code is tested first so that a centred stick does not use up the gap.
        if (code >= 0 && m_F_b_Gap())
            m_S_SendPTZ(code, s_F_n_Speed(axis));
    }
    // 5.
    vm_pPrev = std::move(state);
}

void CWnd_PTZ_Joystick::m_S_SendPTZ(int vl_nCode, int vl_nSpeed)
{
    if (CTabToolWnd_PTZ *pane = vm_pMainWnd ? vm_pMainWnd->m_F_p_PTZPane() : nullptr)
        pane->m_S_SendPTZCode(vl_nCode, vl_nSpeed);
}

void CWnd_PTZ_Joystick::m_S_StepView(bool vl_bNext)
{
    CWndDivManager_Live *mgr = vm_pMainWnd ? vm_pMainWnd->m_F_p_DivManager() : nullptr;
    if (!mgr)
        return;
    CWndDivView_Base *focus = mgr->m_F_p_GetFocusViewWnd();
    // The focused view's own control wins over the main one, so stepping stays among the cells
    // around the focus.
    CWndDivCtrl_Base *ctrl = focus && focus->m_F_p_Ctrl() ? focus->m_F_p_Ctrl() : mgr->m_F_p_MainCtrl();
    if (!ctrl)
        return;
    const int layout = ctrl->m_F_n_GetQuad();
    if (layout < 0 || layout > 8)
        return;
    const int cells = CPreDef_Base::s_nDivWndCountArray[layout];
    int pos = -1;
    for (int i = 0; i < cells; ++i)
        if (focus && ctrl->m_F_p_GetViewWnd(i) == focus)
            pos = i;
    // Without a focused view the first (next) or the last (previous) cell takes the focus.
    int to = 0;
    // Stepping wraps at both ends: with 4 cells, next from 3 goes to 0 and previous from 0 goes to
    // 3.
    if (pos < 0)
        to = vl_bNext ? 0 : cells - 1;
    else
        to = vl_bNext ? (pos + 1) % cells : (pos == 0 ? cells - 1 : pos - 1);
    if (CWndDivView_Base *view = ctrl->m_F_p_GetViewWnd(to))
        mgr->m_S_SetFocusViewWnd(view);
}

// The range check up front stops the 0 of unassigned buttons and lets the default branch treat
// whatever is left as 21..36.
void CWnd_PTZ_Joystick::m_S_DoAction(int vl_nCode, int vl_nSpeed)
{
    // 1.
    if (vl_nCode <= 0 || vl_nCode > 36)
        return;
    if (vl_nCode >= 2 && vl_nCode <= 11 && !m_F_b_Gap())
        return;
    // Layout, view and scan actions need the view-menu right, as the menu does.
    if (vl_nCode >= 13 && vl_nCode <= 18)
    {
        CShmSystem *shm = vm_pEnv ? vm_pEnv->m_F_p_GetShmSystem(false) : nullptr;
        // A missing environment or system block arrives here as null, which is refused, so the
        // action is dropped.
        if (!LiveRights::s_F_b_HasPrivilege(shm ? shm->m_F_p_GetData() : nullptr, kRightView))
            return;
    }
    CWndDivManager_Live *mgr = vm_pMainWnd ? vm_pMainWnd->m_F_p_DivManager() : nullptr;
    // 2.
    static const int kPTZ[12] = {-1, -1, 1, 6, 3, 4, 0, 5, 2, 7, 18, 19}; // actions 2..11
    if (vl_nCode >= 2 && vl_nCode <= 11)
    {
        // Action 2 becomes code 1 and action 11 code 19, the same codes the axes send; the table's
        // first two entries are fillers.
        m_S_SendPTZ(kPTZ[vl_nCode], vl_nSpeed);
        return;
    }
    switch (vl_nCode)
    {
    case 1:
        if (mgr)
            mgr->m_S_FullScreen(-1, !mgr->m_F_b_IsFullScreen(-1), CRect());
        break;
    case 12:
        m_S_SendPTZ(8, 0);
        break;
    case 13:
        if (mgr && mgr->m_F_n_GetQuad(-1) < 8)
            mgr->m_S_SetQuad(-1, mgr->m_F_n_GetQuad(-1) + 1);
        break;
    case 14:
        if (mgr && mgr->m_F_n_GetQuad(-1) > 0)
            mgr->m_S_SetQuad(-1, mgr->m_F_n_GetQuad(-1) - 1);
        break;
    case 15:
    case 16:
        m_S_StepView(vl_nCode == 15);
        break;
    case 17:
        if (mgr)
            mgr->m_S_SetQuad(-1, 0);
        if (vm_pMainWnd)
            vm_pMainWnd->m_F_b_AddSystemLog(CSFunc::s_F_n_GetCurTm(), kLogLayoutOne, QString());
        break;
    case 18:
        if (CWndDivCtrl_Live *live = mgr ? mgr->m_F_p_MainLive() : nullptr)
        {
            const int interval =
                vm_pSystemXml ? int(vm_pSystemXml->m_F_n_GetValueInt(QStringLiteral("/root/System"),
                                                                     QStringLiteral("AutoScanInterval"), 1))
                              : 1;
            // This is a toggle: a running scan gets 0, a stopped one the configured interval, or 1
            // when none is set.
            live->m_S_SetAutoScan(live->m_F_n_GetAutoScanMs() > 0 ? 0 : interval);
        }
        if (vm_pMainWnd)
            vm_pMainWnd->m_F_b_AddSystemLog(CSFunc::s_F_n_GetCurTm(), kLogAutoScan, QString());
        break;
    case 19:
        m_S_SendPTZ(17, 0);
        break;
    case 20:
        m_S_SendPTZ(14, 0);
        break;
    default: // 21..36: the preset selected in the pane's list
        // The action number plays no further part: 21 and 36 both go to whichever preset is
        // selected in the list.
        if (CTabToolWnd_PTZ *pane = vm_pMainWnd ? vm_pMainWnd->m_F_p_PTZPane() : nullptr)
            if (QComboBox *list = pane->m_F_p_List(CTabToolWnd_PTZ::vs_nIdPresetList))
                vm_pMainWnd->m_S_GotoPreset(list);
        break;
    }
}
