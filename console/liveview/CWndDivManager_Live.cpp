/*
 * Runs the live area above its walls: it creates them, announces the focused camera and starts or
 * stops the drawing threads. A focus change goes through the base first, then the tile's stream
 * and camera are read and sent out both as a window message and as a signal. Drawing uses one
 * shared thread or one thread per wall, depending on the render type, and the destructor stops
 * them before the walls are deleted.
 */
#include "console/liveview/CWndDivManager_Live.h"

#include "console/liveview/CWndDivCtrl_Live.h"
#include "global/env/CAppEnv.h"
#include "gui/divwnd/CWndDivView_Base.h"
#include "platform/QxMessage.h"

CWndDivManager_Live::CWndDivManager_Live(CEnvObj *pl_pEnv) : vm_pEnv(pl_pEnv ? pl_pEnv : &CAppEnv::vs_objEnv)
{
    setObjectName(QStringLiteral("CWndDivManager_Live"));
}

CWndDivManager_Live::~CWndDivManager_Live()
{
    // No pass may run while the walls go (the base deletes them).
    m_S_StopDrawThread();
}

CWndDivCtrl_Base *CWndDivManager_Live::m_F_p_CreateDivCtrl()
{
    return new CWndDivCtrl_Live(vm_pEnv);
}

CWndDivCtrl_Live *CWndDivManager_Live::m_F_p_MainLive() const
{
    return static_cast<CWndDivCtrl_Live *>(m_F_p_MainCtrl());
}

// With a null view the camera is reported as -1/-1, while the stream number keeps its last value.
void CWndDivManager_Live::m_S_SetFocusViewWnd(CWndDivView_Base *pl_pView)
{
    CWndDivManager_Base::m_S_SetFocusViewWnd(pl_pView);
    stDef_WndViewChInfo info;
    if (pl_pView)
    {
        vm_nFocusStream.store(pl_pView->m_F_nGetStreamID());
        pl_pView->m_S_GetChInfo(&info);
    }
    // If either number is negative both become -1, so receivers never get half a camera.
    const int nDevice = info.nDevice < 0 || info.nChannel < 0 ? -1 : info.nDevice;
    const int nChannel = info.nDevice < 0 || info.nChannel < 0 ? -1 : info.nChannel;
    if (const HWND h = vm_hMainWnd.load())
        QxMsg::PostMessage(h, vs_nMsgFocus, WPARAM(intptr_t(nDevice)), LPARAM(nChannel));
    emit sigFocus(nDevice, nChannel);
}

void CWndDivManager_Live::m_S_SetDisplayModeAndID(int vl_nScreen, int vl_nMode, int vl_nId)
{
    CWndDivManager_Base::m_S_SetDisplayModeAndID(vl_nScreen, vl_nMode, vl_nId);
    if (vl_nScreen == -1 && vm_pMainCtrl && vm_pMainCtrl->m_F_n_CellCount() > 0)
        m_S_SetFocusViewWnd(vm_pMainCtrl->m_F_p_GetViewWnd(0));
}

void CWndDivManager_Live::m_S_PlaceMain(const QRect &vl_rc)
{
    if (CWndDivCtrl_Live *p = m_F_p_MainLive())
        p->m_S_Place(CRect(vl_rc));
}

void CWndDivManager_Live::m_S_StopDrawThread()
{
    m_S_StopDraw();
    if (vm_pMainCtrl)
        vm_pMainCtrl->m_S_StopDraw();
    for (int i = 0; i < vs_nMaxScreens; ++i)
        if (CWndDivCtrl_Base *p = m_F_p_ScreenCtrl(i))
            p->m_S_StopDraw();
}

void CWndDivManager_Live::m_S_StartDrawThread()
{
    // From render type 1 on, one thread serves all walls, and the check avoids starting a second.
    // With type 0 each wall starts its own.
    if (vm_nRenderType >= 1)
    {
        if (!vm_thDraw.m_F_b_IsCreate())
            vm_thDraw.m_F_n_CreaetThread(&CWndDivManager_Base::s_F_n_DrawRun, this);
        return;
    }
    if (auto *p = m_F_p_MainLive())
        p->m_S_StartOwnDraw();
    for (int i = 0; i < vs_nMaxScreens; ++i)
        if (auto *p = static_cast<CWndDivCtrl_Live *>(m_F_p_ScreenCtrl(i)))
            p->m_S_StartOwnDraw();
}

bool CWndDivManager_Live::m_F_b_DrawThreadRuns()
{
    if (vm_thDraw.m_F_b_IsCreate())
        return true;
    if (vm_pMainCtrl && vm_pMainCtrl->m_F_b_OwnThreadRuns())
        return true;
    for (int i = 0; i < vs_nMaxScreens; ++i)
        if (CWndDivCtrl_Base *p = m_F_p_ScreenCtrl(i); p && p->m_F_b_OwnThreadRuns())
            return true;
    return false;
}
