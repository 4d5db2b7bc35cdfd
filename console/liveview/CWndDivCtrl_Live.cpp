#include "console/liveview/CWndDivCtrl_Live.h"

#include "console/liveview/CWndDivManager_Live.h"
#include "console/liveview/CWndDivView_Live.h"

CWndDivCtrl_Live::CWndDivCtrl_Live(CEnvObj *pl_pEnv, QWidget *pl_pParent)
    : CWndDivCtrl_Base(8, pl_pParent), vm_pEnv(pl_pEnv)
{
}

CWndDivCtrl_Live::~CWndDivCtrl_Live()
{
    m_S_StopDraw();
}

void CWndDivCtrl_Live::m_S_CreateViews(int vl_nCount)
{
    for (int i = 0; i < vl_nCount && i < vs_nMaxViews; ++i)
        vm_pViews[i] = new CWndDivView_Live(vm_pEnv, this);
}

bool CWndDivCtrl_Live::m_F_b_Init(stDef_WndDivCtrlInit vl_init)
{
    return CWndDivCtrl_Base::m_F_b_Init(vl_init);
}

void CWndDivCtrl_Live::m_S_DeleteSelf(CWndDivCtrl_Base **pl_pSelf)
{
    m_S_StopDraw();
    if (pl_pSelf)
        *pl_pSelf = nullptr;
    delete this;
}

void CWndDivCtrl_Live::m_S_SetQuad(int vl_nLayout, bool vl_bFromScan)
{
    CWndDivCtrl_Base::m_S_SetQuad(vl_nLayout, vl_bFromScan);
}

void CWndDivCtrl_Live::m_S_FullScreen(bool vl_bOn, CRect vl_rc)
{
    CWndDivCtrl_Base::m_S_FullScreen(vl_bOn, vl_rc);
}

void CWndDivCtrl_Live::m_S_SetDisplayModeAndID(int vl_nMode, int vl_nId, bool vl_bFromScan)
{
    CWndDivCtrl_Base::m_S_SetDisplayModeAndID(vl_nMode, vl_nId, vl_bFromScan);
}

void CWndDivCtrl_Live::m_S_ChangeView(CWndDivView_Base *pl_pView, QPoint vl_ptScreen)
{
    CWndDivCtrl_Base::m_S_ChangeView(pl_pView, vl_ptScreen);
}

int CWndDivCtrl_Live::m_F_n_VideoRun()
{
    return CWndDivCtrl_Base::m_F_n_VideoRun();
}

void CWndDivCtrl_Live::m_S_OnLButtonDown(int vl_nCell) { CWndDivCtrl_Base::m_S_OnLButtonDown(vl_nCell); }
void CWndDivCtrl_Live::m_S_OnLButtonDblClk(int vl_nCell) { CWndDivCtrl_Base::m_S_OnLButtonDblClk(vl_nCell); }
void CWndDivCtrl_Live::m_S_OnRButtonDown(int vl_nCell) { CWndDivCtrl_Base::m_S_OnRButtonDown(vl_nCell); }
void CWndDivCtrl_Live::m_S_OnRButtonUp() {}
void CWndDivCtrl_Live::m_S_SetAutoScan(int) {}
void CWndDivCtrl_Live::m_S_SaveDivision(int, int, bool) {}
void CWndDivCtrl_Live::m_S_RemoveDivisionNode(int, int, bool) {}
void CWndDivCtrl_Live::m_S_StartDeferredSave() {}
CWndDivView_Live *CWndDivCtrl_Live::m_F_p_GetLiveView(int vl_nCell) const
{
    return static_cast<CWndDivView_Live *>(m_F_p_GetViewWnd(vl_nCell));
}
void CWndDivCtrl_Live::m_S_StartOwnDraw() {}
void CWndDivCtrl_Live::m_S_LoadCameraList() {}
int CWndDivCtrl_Live::m_F_n_LoadDivision() { return 0; }
void CWndDivCtrl_Live::m_S_LoadDivisionFishEye() {}
int CWndDivCtrl_Live::m_F_n_LoadGroup() { return 0; }
void CWndDivCtrl_Live::m_S_LoadGroupFishEye() {}
void CWndDivCtrl_Live::m_S_ReadTitle() {}
void CWndDivCtrl_Live::m_S_OnTitleTimer() {}
void CWndDivCtrl_Live::m_S_OnScanTimer() {}
void CWndDivCtrl_Live::m_S_OnSaveTimer() {}
void CWndDivCtrl_Live::m_S_ScanCameraStep() {}
void CWndDivCtrl_Live::m_S_SetEnvFocusCell(int) {}
bool CWndDivCtrl_Live::m_F_b_DocReady(CXmlObj *) const { return false; }
