#pragma once

#include "console/liveview/group/CDivGroupScan.h"
#include "gui/divwnd/CWndDivCtrl_Base.h"

#include <QImage>
#include <QTimer>

#include <vector>

class CEnvObj;
class CXmlObj;
class CWndDivView_Live;

// The live wall of one screen: 64 live tiles in layouts 0..8, the camera list (channel 0
// of every enabled device), the division document "division.xml", division groups, the
// auto scan and the title settings. Its run pass stamps the manager's draw tick.
class CWndDivCtrl_Live : public CWndDivCtrl_Base
{
    Q_OBJECT
public:
    static constexpr int vs_nTimerTitle = 2087;
    static constexpr int vs_nTimerScan = 2088;
    static constexpr int vs_nTimerSave = 2089;
    static constexpr int vs_nSaveDelayMs = 2000;
    static constexpr int vs_nTitleMs = 900;
    static constexpr int vs_nMenuPictures = 27;

    explicit CWndDivCtrl_Live(CEnvObj *pl_pEnv, QWidget *pl_pParent = nullptr);
    ~CWndDivCtrl_Live() override;

    void m_S_CreateViews(int vl_nCount) override;
    bool m_F_b_Init(stDef_WndDivCtrlInit vl_init) override;
    void m_S_DeleteSelf(CWndDivCtrl_Base **pl_pSelf) override;
    void m_S_SetQuad(int vl_nLayout, bool vl_bFromScan) override;
    void m_S_FullScreen(bool vl_bOn, CRect vl_rc) override;
    // Mode 0 the division layouts, 1 division group vl_nId, other modes layout 0.
    void m_S_SetDisplayModeAndID(int vl_nMode, int vl_nId, bool vl_bFromScan) override;
    void m_S_ChangeView(CWndDivView_Base *pl_pView, QPoint vl_ptScreen) override;
    // Stamps the manager's draw tick, then the tiles' steps: the number that drew.
    int m_F_n_VideoRun() override;
    void m_S_OnLButtonDown(int vl_nCell) override;
    void m_S_OnLButtonDblClk(int vl_nCell) override;
    void m_S_OnRButtonDown(int vl_nCell) override;
    void m_S_OnRButtonUp() override;

    // Seconds above 0 start the scan of cameras (or of the auto-scan groups), else stop it.
    void m_S_SetAutoScan(int vl_nSeconds);
    int m_F_n_GetAutoScanMs() const { return vm_nScanMs; }
    // The group half of the scan; its clock can be replaced.
    CDivGroupScan &m_F_r_GroupScan() { return vm_groupScan; }
    // Shows the next group when the scan clock says a period has passed.
    void m_S_PollGroupScan();
    // Writes cells into "division.xml": a negative layout or cell means all of them; only
    // cells that show a camera unless vl_bForce.
    void m_S_SaveDivision(int vl_nLayout, int vl_nCell, bool vl_bForce);
    void m_S_RemoveDivisionNode(int vl_nLayout, int vl_nCell, bool vl_bSave);
    // Starts the deferred save of the division document (2000 ms) unless one is pending or
    // the auto scan runs.
    void m_S_StartDeferredSave();
    int m_F_n_GetSavePending() const { return vm_nSavePending; }

    // The camera list: 64 records, the first m_F_n_GetCameraCount() filled.
    const stDef_WndViewChInfo *m_F_p_GetCameraList() const { return vm_arrCamera; }
    int m_F_n_GetCameraCount() const { return vm_nCameraCount; }
    // Title settings of /root/Title.
    bool m_F_b_Overlap() const { return vm_bOverlap; }
    bool m_F_b_ShowName() const { return vm_bName; }
    bool m_F_b_ShowFps() const { return vm_bFps; }
    bool m_F_b_ShowBitrate() const { return vm_bBitrate; }

    CWndDivView_Live *m_F_p_GetLiveView(int vl_nCell) const;
    CEnvObj *m_F_p_Env() const { return vm_pEnv; }
    // Places the wall over a rectangle of its parent (outside full screen), without showing
    // or hiding any other window.
    void m_S_Place(CRect vl_rc);
    // Starts this wall's own draw thread (render type 0); m_S_StopDraw stops it.
    void m_S_StartOwnDraw();

protected:
    void m_S_LoadCameraList();
    int m_F_n_LoadDivision();
    void m_S_LoadDivisionFishEye();
    int m_F_n_LoadGroup();
    void m_S_LoadGroupFishEye();
    void m_S_ReadTitle();
    void m_S_OnTitleTimer();
    void m_S_OnScanTimer();
    void m_S_OnSaveTimer();
    void m_S_ScanCameraStep();
    void m_S_SetEnvFocusCell(int vl_nCell);
    bool m_F_b_DocReady(CXmlObj *pl_pDoc) const;

    CEnvObj *vm_pEnv = nullptr;
    QImage vm_imgMenu[vs_nMenuPictures];
    stDef_WndViewChInfo vm_arrCamera[vs_nMaxViews];
    int vm_nCameraCount = 0;
    bool vm_bOverlap = true, vm_bName = true, vm_bFps = true, vm_bBitrate = true;
    bool vm_bHeaderPending = false;
    int vm_nScanIndex = 0;
    int vm_nScanMs = 0;
    bool vm_bGroupScan = false;
    CDivGroupScan vm_groupScan;
    // The layout a shown division group fills (-1 none): division.xml keeps the operator's.
    int vm_nGroupLayout = -1;
    int vm_nSavePending = 0;
    QTimer vm_tmTitle, vm_tmScan, vm_tmSave;
};
