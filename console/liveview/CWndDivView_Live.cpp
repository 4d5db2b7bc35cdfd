#include "console/liveview/CWndDivView_Live.h"

#include <QPainter>

CWndDivDisplay_Live::CWndDivDisplay_Live(CEnvObj *pl_pEnv, CWndDivView_Live *pl_pView)
    : CWndDivDisplay_Base(pl_pView), vm_pEnv(pl_pEnv), vm_pLive(pl_pView)
{
}
CWndDivDisplay_Live::~CWndDivDisplay_Live() = default;
bool CWndDivDisplay_Live::m_F_b_Init(stDef_WndDivDisplayInit vl_init) { return CWndDivDisplay_Base::m_F_b_Init(vl_init); }
void CWndDivDisplay_Live::m_S_DeleteSelf(CWndDivDisplay_Base **pl_pSelf)
{
    if (pl_pSelf)
        *pl_pSelf = nullptr;
    delete this;
}
void CWndDivDisplay_Live::m_S_SetChInfo(stDef_WndViewChInfo vl_info) { CWndDivDisplay_Base::m_S_SetChInfo(vl_info); }
bool CWndDivDisplay_Live::m_F_b_CheckFisheye() { return false; }

CWndDivView_Live::CWndDivView_Live(CEnvObj *pl_pEnv, QWidget *pl_pParent) : CWndDivView_Base(pl_pParent), vm_pEnv(pl_pEnv) {}
CWndDivView_Live::~CWndDivView_Live() = default;
CWndDivDisplay_Base *CWndDivView_Live::m_F_p_CreateDisplay() { return new CWndDivDisplay_Live(vm_pEnv, this); }
void CWndDivView_Live::m_S_DeleteSelf(CWndDivView_Base **pl_pSelf)
{
    if (pl_pSelf)
        *pl_pSelf = nullptr;
    delete this;
}
void CWndDivView_Live::m_S_SetChInfo(stDef_WndViewChInfo vl_info, stDef_FishEye *pl_pFish) { CWndDivView_Base::m_S_SetChInfo(vl_info, pl_pFish); }
int CWndDivView_Live::m_F_n_VideoRun() { return 0; }
void CWndDivView_Live::m_S_OnPaint(QPainter &vl_dc) { m_S_DrawFrame(vl_dc); }
void CWndDivView_Live::m_S_OnSize() { m_S_MoveChildren(); }
void CWndDivView_Live::m_S_OnMove() { CWndDivView_Base::m_S_OnMove(); }
void CWndDivView_Live::m_S_OnLButtonDown(QPoint vl_pt) { CWndDivView_Base::m_S_OnLButtonDown(vl_pt); }
void CWndDivView_Live::m_S_OnLButtonUp() {}
void CWndDivView_Live::m_S_OnLButtonDblClk() { CWndDivView_Base::m_S_OnLButtonDblClk(); }
void CWndDivView_Live::m_S_OnRButtonDown(QPoint vl_pt) { CWndDivView_Base::m_S_OnRButtonDown(vl_pt); }
void CWndDivView_Live::m_S_OnRButtonUp(QPoint vl_pt) { CWndDivView_Base::m_S_OnRButtonUp(vl_pt); }
void CWndDivView_Live::m_S_OnMouseWheel(short, QPoint) {}
void CWndDivView_Live::m_S_OnMouseMove(QPoint vl_pt) { CWndDivView_Base::m_S_OnMouseMove(vl_pt); }
void CWndDivView_Live::m_S_OnMouseLeave() {}
stDef_FishEye *CWndDivView_Live::m_F_p_GetFishEye(int *, int *) { return vm_pFish; }
void CWndDivView_Live::m_S_DrawFrame(QPainter &) {}
void CWndDivView_Live::m_S_MoveChildren() {}
void CWndDivView_Live::m_S_UpdateAlarmOsd() {}
void CWndDivView_Live::m_S_SetOverlap(bool vl_b) { vm_bOverlap = vl_b; }
void CWndDivView_Live::m_S_GetInUse(int *d, int *c, int *s) const
{
    if (d) *d = vm_nDevice.load();
    if (c) *c = vm_nChannel.load();
    if (s) *s = vm_nStream.load();
}
void CWndDivView_Live::hideEvent(QHideEvent *e) { CWndDivView_Base::hideEvent(e); }
void CWndDivView_Live::showEvent(QShowEvent *e) { CWndDivView_Base::showEvent(e); }
void CWndDivView_Live::m_S_ClearViewerBit() {}
void CWndDivView_Live::m_S_ReleaseBlocks() {}
void CWndDivView_Live::m_S_DrawStatus(int) {}
void CWndDivView_Live::m_S_ZoomClamp(int, int) {}
void CWndDivView_Live::m_S_OnDragTimer() {}
bool CWndDivView_Live::m_F_b_ReadAllowed(int) { return false; }
