#pragma once

#include "gui/divwnd/CWndDivCtrl_Base.h"

#include <QString>
#include <QTimer>

class CEnvObj;
class CXmlObj;
class QMenu;

namespace nsLiveOcx
{
    class CWndDivView_Live;

    // The live control's grid: layouts 0..8 of live cells, the camera list (every enabled
    // device), display modes (0 all cameras, 1 a division group), the right-click menu with
    // its commands 2000..2086, the title options of "/root/Title" and timer 2087.
    class CWndDivCtrl_Live : public CWndDivCtrl_Base
    {
        Q_OBJECT
    public:
        static constexpr int vs_nTimerTitle = 2087;
        static constexpr int vs_nTitleMs = 900;
        enum emDef_Command : int
        {
            emVal_CmdCamera = 2000,  // + camera list index 0..63
            emVal_CmdLayout = 2065,  // + layout 0..8
            emVal_CmdSnapshot = 2075,
            emVal_CmdEPtzPreset = 2076,
            emVal_CmdFullScreen = 2077,
            emVal_CmdRemove = 2078,
            emVal_CmdReset = 2079,
            emVal_CmdFitWindow = 2080,
            emVal_CmdKeepRatio = 2081,
            emVal_CmdName = 2082,
            emVal_CmdFps = 2083,
            emVal_CmdBitrate = 2084,
            emVal_CmdOverlap = 2085,
            emVal_CmdAddGroup = 2086,
        };
        // Views of each fisheye mode 0..9.
        static constexpr int vs_nFishViews[10] = {0, 1, 4, 6, 9, 1, 4, 9, 1, 2};

        explicit CWndDivCtrl_Live(CEnvObj *pl_pEnv, QWidget *pl_pParent = nullptr);
        ~CWndDivCtrl_Live() override;

        void m_S_CreateViews(int vl_nCount) override;
        bool m_F_b_Init(stDef_WndDivCtrlInit vl_init) override;
        void m_S_DeleteSelf(CWndDivCtrl_Base **pl_pSelf) override;
        void m_S_FullScreen(bool vl_bOn, CRect vl_rc) override;
        void m_S_SetDisplayModeAndID(int vl_nMode, int vl_nId, bool vl_bFlag) override;
        void m_S_ChangeView(CWndDivView_Base *pl_pView, QPoint vl_ptScreen) override;
        void m_S_OnLButtonDown(int vl_nCell) override;
        void m_S_OnLButtonDblClk(int vl_nCell) override;
        void m_S_OnRButtonDown(int vl_nCell) override;
        void m_S_OnRButtonUp() override;

        void m_S_ShowQuad(int vl_nLayout);
        void m_S_OnCommand(int vl_nId);
        // The clicked cell's picture in the snapshot dialog.
        void m_S_SnapshotCell();
        // The right-click menu for the clicked cell, built fresh (the caller owns it).
        QMenu *m_F_p_BuildMenu();
        // The text "Add New Divition Group" sends, and the answer's mirror in the document.
        QString m_F_s_GroupText() const;
        void m_S_AddGroupToXml();
        // Places the grid over a rectangle of its parent (outside full screen).
        void m_S_Place(CRect vl_rc);
        // The title options, as the menu and the page command "title" change them.
        void m_S_SetTitleOptions(bool vl_bOverlap, bool vl_bName, bool vl_bFps, bool vl_bBitrate);
        void m_S_RebuildBars();
        void m_S_OnTitleTimer();

        // The login's preview (one character per device) and user privilege texts.
        void m_S_SetPrivilege(const QString &vl_sPreview, const QString &vl_sPrivilege);
        QString m_F_s_Preview() const { return vm_sPreview; }
        bool m_F_b_CommandsAllowed() const { return vm_sPrivilege.size() > 8 && vm_sPrivilege[8] == QLatin1Char('1'); }

        const stDef_WndViewChInfo *m_F_p_CameraList() const { return vm_arrCamera; }
        const stDef_WndViewChInfo &m_F_r_Cell(int vl_nLayout, int vl_nCell) const
        {
            return vm_arrChInfo[vl_nLayout][size_t(vl_nCell)];
        }
        stDef_FishEye &m_F_r_Fish(int vl_nLayout, int vl_nCell) { return vm_arrFish[vl_nLayout][size_t(vl_nCell)]; }
        CWndDivView_Live *m_F_p_LiveView(int vl_nCell) const;
        bool m_F_b_Overlap() const { return vm_bOverlap; }
        bool m_F_b_ShowName() const { return vm_bName; }
        bool m_F_b_ShowFps() const { return vm_bFps; }
        bool m_F_b_ShowBitrate() const { return vm_bBitrate; }
        void m_S_SetClickedCell(int vl_nCell) { vm_nFocusCell = vl_nCell; }
        QTimer &m_F_r_TitleTimer() { return vm_tmTitle; }

    signals:
        // Event_WebSocketCmd of the control: code and text for the page to send.
        void sigWebSocketCmd(int vl_nCode, const QString &vl_sText);

    private:
        void m_S_LoadCameraList(int vl_nMode, int vl_nId);
        void m_S_LoadAll();
        void m_S_LoadGroup(int vl_nId);
        void m_S_SetEnvFocus(int vl_nCell);
        void m_S_SetRatio(uint8_t vl_bFit);
        void m_S_ReadTitle();
        CXmlObj *m_F_p_Xml() const;

        CEnvObj *vm_pEnv = nullptr;
        stDef_WndViewChInfo vm_arrCamera[vs_nMaxViews];
        bool vm_bOverlap = true, vm_bName = true, vm_bFps = true, vm_bBitrate = true;
        bool vm_bReapply = false;
        QString vm_sPreview, vm_sPrivilege;
        QTimer vm_tmTitle;
    };
}
