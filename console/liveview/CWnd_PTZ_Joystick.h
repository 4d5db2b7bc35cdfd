#pragma once

#include "global/input/CJoyStick.h"

#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class CEnvObj;
class CPTZHost;
class CXmlObj;

// Joystick control of the live view: a hidden child of the main window that polls the
// first joystick every 250 ms (timer 1001) and looks for one every 250 ms while none is
// open (timer 1000, with 1001 at 1000 ms). The stick pans and tilts, Z zooms, and each
// released button runs its action of "/root/JoyStick". PTZ requests go through the tool
// box's PTZ pane, so its capability display and throttle hold for the joystick too.
class CWnd_PTZ_Joystick : public QWidget
{
    Q_OBJECT
public:
    static constexpr int vs_nTimerPoll = 1001;
    static constexpr int vs_nTimerSearch = 1000;
    static constexpr int vs_nPollMs = 250;
    static constexpr int vs_nIdlePollMs = 1000;
    static constexpr int vs_nSearchMs = 250;
    static constexpr int vs_nButtons = 128;
    static constexpr int vs_nDeadBand = 50;
    static constexpr uint32_t vs_nActionGapMs = 1000;

    CWnd_PTZ_Joystick(CEnvObj *pl_pEnv, CXmlObj *pl_pSystemXml, CPTZHost *pl_pMainWnd, QWidget *pl_pParent);
    ~CWnd_PTZ_Joystick() override;

    // The action table (defaults, then Button1..Button12) and the poll timer.
    void m_S_LoadSetting();
    // Both timers stopped (while the set-up sheet runs).
    void m_S_StopPolling();
    void m_S_OnTimer(int vl_nTimer);
    // One poll's decisions; takes the state.
    void m_S_ProcessState(DIJOYSTATE2 *pl_pState);
    void m_S_DoAction(int vl_nCode, int vl_nSpeed);

    // Speed of an axis value: |axis| x 0.004 + 1, whole part.
    static int s_F_n_Speed(long vl_nAxis);
    // The tick clock (ms) of the action gap; tests set their own, empty restores the real.
    static void s_S_SetClock(std::function<uint32_t()> vl_fn);

    int m_F_n_Action(int vl_nButton) const;
    bool m_F_b_Open() const { return vm_bOpen; }
    bool m_F_b_PollActive() const { return vm_tmPoll.isActive(); }
    bool m_F_b_SearchActive() const { return vm_tmSearch.isActive(); }
    int m_F_n_PollInterval() const { return vm_tmPoll.interval(); }

private:
    void m_S_SendPTZ(int vl_nCode, int vl_nSpeed);
    bool m_F_b_Gap();
    void m_S_StepView(bool vl_bNext);

    CEnvObj *vm_pEnv = nullptr;
    CXmlObj *vm_pSystemXml = nullptr;
    CPTZHost *vm_pMainWnd = nullptr;
    CJoyStick vm_joy;
    bool vm_bOpen = false;
    std::unique_ptr<DIJOYSTATE2> vm_pPrev;
    uint32_t vm_nLastAction = 0;
    int vm_arrAction[vs_nButtons] = {};
    QTimer vm_tmPoll;
    QTimer vm_tmSearch;
};
