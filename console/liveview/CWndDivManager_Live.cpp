#include "console/liveview/CWndDivManager_Live.h"

#include "console/liveview/CWndDivCtrl_Live.h"
#include "global/env/CAppEnv.h"

CWndDivManager_Live::CWndDivManager_Live(CEnvObj *pl_pEnv) : vm_pEnv(pl_pEnv ? pl_pEnv : &CAppEnv::vs_objEnv) {}

CWndDivManager_Live::~CWndDivManager_Live()
{
    m_S_StopDrawThread();
}

CWndDivCtrl_Base *CWndDivManager_Live::m_F_p_CreateDivCtrl()
{
    return new CWndDivCtrl_Live(vm_pEnv);
}

void CWndDivManager_Live::m_S_SetFocusViewWnd(CWndDivView_Base *pl_pView)
{
    CWndDivManager_Base::m_S_SetFocusViewWnd(pl_pView);
}

void CWndDivManager_Live::m_S_SetDisplayModeAndID(int vl_nScreen, int vl_nMode, int vl_nId)
{
    CWndDivManager_Base::m_S_SetDisplayModeAndID(vl_nScreen, vl_nMode, vl_nId);
}

void CWndDivManager_Live::m_S_PlaceMain(const QRect &) {}

void CWndDivManager_Live::m_S_StopDrawThread()
{
    m_S_StopDraw();
}

void CWndDivManager_Live::m_S_StartDrawThread() {}

bool CWndDivManager_Live::m_F_b_DrawThreadRuns()
{
    return m_F_b_SharedThreadRuns();
}

CWndDivCtrl_Live *CWndDivManager_Live::m_F_p_MainLive() const
{
    return static_cast<CWndDivCtrl_Live *>(m_F_p_MainCtrl());
}
