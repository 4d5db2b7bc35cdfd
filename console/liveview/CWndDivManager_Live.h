#pragma once

#include "gui/divwnd/CWndDivManager_Base.h"
#include "platform/WinTypes.h"

#include <atomic>
#include <cstdint>

class CEnvObj;
class CWndDivCtrl_Live;

// The console's live area: the live wall of the main screen (and of extra monitors), the
// one focused tile, and the draw thread that runs every tile's step. Each draw pass stores
// the tick count (m_F_n_GetDrawTick), which the main window copies into the console's
// heartbeat record; the pass runs whether the window is shown, minimised or nobody is
// logged in.
//
// Use by the main window:
//     auto *pLive = new CWndDivManager_Live;              // the process environment
//     pLive->m_S_SetMainWndHandle(hMainWnd);              // receives the focus message 6000
//     pLive->m_F_b_Init({pMainWnd, pArea, nRenderType, 0, nullptr, 0});
//     pLive->m_S_PlaceMain(pArea->rect());                // again on every resize
//     pLive->m_S_SetDisplayModeAndID(-1, 0, 0);           // at start, after set-up, at login
//                                                         // and logout: the tiles take the
//                                                         // user's camera rights from it
//     ... m_F_n_GetDrawTick() on the heartbeat timer ...
//     delete pLive;                                       // stops the draw thread first
class CWndDivManager_Live : public CWndDivManager_Base
{
    Q_OBJECT
public:
    // The console focus message: WPARAM device, LPARAM channel (-1 for an empty cell).
    static constexpr UINT vs_nMsgFocus = 6000;

    // Null: the process environment CAppEnv::vs_objEnv.
    explicit CWndDivManager_Live(CEnvObj *pl_pEnv = nullptr);
    ~CWndDivManager_Live() override;

    CWndDivCtrl_Base *m_F_p_CreateDivCtrl() override;
    // The base's focus change, then the focused stream and the focus message, on every call.
    void m_S_SetFocusViewWnd(CWndDivView_Base *pl_pView) override;
    // The base's; for the main screen (-1) it then focuses tile 0 of the main wall.
    void m_S_SetDisplayModeAndID(int vl_nScreen, int vl_nMode, int vl_nId) override;

    // The main window's endpoint for the focus message; 0 posts nothing.
    void m_S_SetMainWndHandle(HWND vl_hWnd) { vm_hMainWnd.store(vl_hWnd); }
    HWND m_F_h_GetMainWndHandle() const { return vm_hMainWnd.load(); }
    // Places the main wall over the given rectangle of its parent (not in full screen).
    void m_S_PlaceMain(const QRect &vl_rc);

    // The tick count of the last draw pass (0 before the first one).
    uint32_t m_F_n_GetDrawTick() const { return vm_nDrawTick.load(std::memory_order_relaxed); }
    // Called by the walls' run pass on the draw thread.
    void m_S_StoreDrawTick(uint32_t vl_nTick) { vm_nDrawTick.store(vl_nTick, std::memory_order_relaxed); }

    // Stops and starts every draw thread of the area (the shared one, or each wall's own
    // with render type 0). Test hooks: the heartbeat tick stands still while stopped.
    void m_S_StopDrawThread();
    void m_S_StartDrawThread();
    bool m_F_b_DrawThreadRuns();

    // The stream of the focused tile: 0 main, 1 sub (set on every focus change).
    int m_F_n_GetFocusStream() const { return vm_nFocusStream.load(); }
    CEnvObj *m_F_p_Env() const { return vm_pEnv; }
    CWndDivCtrl_Live *m_F_p_MainLive() const;

signals:
    // Emitted with every focus message (also when no endpoint is set).
    void sigFocus(int vl_nDevice, int vl_nChannel);

private:
    CEnvObj *vm_pEnv = nullptr;
    std::atomic<HWND> vm_hMainWnd{0};
    std::atomic<uint32_t> vm_nDrawTick{0};
    std::atomic<int> vm_nFocusStream{0};
};
