#pragma once

#include "console/liveview/group/CDivGroupScan.h"
#include "gui/divwnd/CWndDivCtrl_Base.h"

#include <QImage>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class QMenu;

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
    // View menu commands.
    static constexpr int vs_nCmdCamera = 2000;   // + camera-list entry
    static constexpr int vs_nCmdDivision = 2065; // + layout
    static constexpr int vs_nCmdSnapshot = 2075;
    static constexpr int vs_nCmdPreset = 2076;
    static constexpr int vs_nCmdFullScreen = 2077;
    static constexpr int vs_nCmdRemove = 2078;
    static constexpr int vs_nCmdReset = 2079;
    static constexpr int vs_nCmdFit = 2080;
    static constexpr int vs_nCmdKeepRatio = 2081;
    static constexpr int vs_nCmdName = 2082;
    static constexpr int vs_nCmdFps = 2083;
    static constexpr int vs_nCmdBitrate = 2084;
    static constexpr int vs_nCmdOverlap = 2085;
    static constexpr int vs_nCmdAddGroup = 2086;
    // The user's "PreviewDivisionControl" right: every command of the view menu.
    static constexpr int vs_nRightDivisionControl = 8;

    explicit CWndDivCtrl_Live(CEnvObj *pl_pEnv, QWidget *pl_pParent = nullptr);
    ~CWndDivCtrl_Live() override;

    void m_S_CreateViews(int vl_nCount) override;
    bool m_F_b_Init(stDef_WndDivCtrlInit vl_init) override;
    void m_S_DeleteSelf(CWndDivCtrl_Base **pl_pSelf) override;
    // A layout chosen by the user; while a group is shown it returns to the division layouts.
    void m_S_SetQuad(int vl_nLayout, bool vl_bFromScan) override;
    // The base's; cells handed in while a group is shown first return to the division layouts.
    void m_S_SetQuadData(int vl_nLayout, const stDef_WndViewChInfo *pl_pInfo) override;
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
    // Starts the deferred save of the division document (2000 ms, timer 2089) unless one
    // is pending or the auto scan runs; with vl_bRestart it starts again from now whenever
    // the auto scan is off. The PTZ fisheye commands (digital PTZ steps, fisheye mode and
    // view changes) restart it through here, with m_S_StartDeferredSave().
    void m_S_StartDeferredSave(bool vl_bRestart = false);
    int m_F_n_GetSavePending() const { return vm_nSavePending; }
    // Test hooks: a clock for the deferred save (ms, never going back) and a poll that saves
    // when the clock says the delay has passed; how often "division.xml" was written.
    using Clock = std::function<uint64_t()>;
    void m_S_SetSaveClock(Clock vl_clock) { vm_fnSaveClock = std::move(vl_clock); }
    void m_S_PollDeferredSave();
    int m_F_n_DivisionSaves() const { return vm_nDivisionSaves; }

    // -- view menu --
    // Builds the five menus anew for the focused cell (the root menu, owned by the control).
    QMenu *m_F_p_BuildMenu();
    QMenu *m_F_p_Menu() const { return vm_pMenu.get(); }
    // Runs a command of the menu (ids of no built item are ignored).
    void m_S_OnCommand(int vl_nId);
    void OnShowCamera(int vl_nId);
    void OnDivision(int vl_nId);
    void OnSnapshot();
    void OnEPTZPreset();
    void OnFullScreen();
    void OnRemoveCameraDisplay();
    void OnResetDivisionDefault();
    void OnDisplayRatio(int vl_nId);
    void OnTitleConfig(int vl_nId);
    void OnAddNewDivisionGroup();
    // The main window's layout command (codes 8-16); without it the division items do nothing.
    void m_S_SetDivisionHook(std::function<void(int)> vl_fn) { vm_fnSetDivision = std::move(vl_fn); }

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
    // The layout change itself (auto-scan stop, fisheye carry-over, the base's change).
    void m_S_ShowQuad(int vl_nLayout, bool vl_bFromScan);
    // Leaves a shown group for the division layouts and shows the given one.
    void m_S_ShowDivision(int vl_nLayout);
    void m_S_LeaveGroup();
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
    bool vm_bKeepGroup = false; // a layout change inside the shown group
    int vm_nSavePending = 0;
    QTimer vm_tmTitle, vm_tmScan, vm_tmSave;
    Clock vm_fnSaveClock;
    uint64_t vm_nSaveStartMs = 0;
    int vm_nDivisionSaves = 0;
    std::unique_ptr<QMenu> vm_pMenu;
    std::vector<int> vm_vMenuIds; // ids of the items built
    std::function<void(int)> vm_fnSetDivision;

    bool m_F_b_HasCamera(const stDef_WndViewChInfo &vl_rec) const { return vl_rec.nDevice >= 0 && vl_rec.nChannel >= 0; }
    stDef_WndViewChInfo *m_F_p_FocusRecord();
    stDef_FishEye *m_F_p_FocusFish();
    bool m_F_b_SaveSystemXml();
};
