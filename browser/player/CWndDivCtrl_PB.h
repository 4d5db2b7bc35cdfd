#pragma once

#include "gui/divwnd/CWndDivCtrl_Base.h"

#include <QString>
#include <QTimer>

#include <atomic>

class CEnvObj;
class QMenu;

namespace nsPlayerOcx
{
    class CWndDivView_PB;
    class CDlgEPTZ;

    // The player's grid: layouts 0..4 (1 to 16 cells) over the player's 16 slots, the focus,
    // the right-click menu and its commands, timer 2076 ("No Video").
    class CWndDivCtrl_PB : public CWndDivCtrl_Base
    {
        Q_OBJECT
    public:
        static constexpr int vs_nMaxLayout = 4;
        static constexpr int vs_nTimerNoVideo = 2076;
        enum emDef_Command : int
        {
            emVal_CmdCamera = 2000, // + channel 0..63
            emVal_CmdLayout = 2065, // + layout
            emVal_CmdLayoutEnd = 2074,
            emVal_CmdRemove = 2500,
            emVal_CmdSnapshot = 2501,
            emVal_CmdEPtzPreset = 2502,
            emVal_CmdEPtz = 2503,
            emVal_CmdFullScreen = 2504,
            emVal_CmdReset = 2505,
            emVal_CmdSequential = 2506,
        };

        // pl_pSlots: the player's 16 slot channels (-1 free), read by the draw thread too.
        CWndDivCtrl_PB(CEnvObj *pl_pEnv, const std::atomic<int> *pl_pSlots, QWidget *pl_pParent = nullptr);
        ~CWndDivCtrl_PB() override;

        void m_S_CreateViews(int vl_nCount) override;
        bool m_F_b_Init(stDef_WndDivCtrlInit vl_init) override;
        void m_S_DeleteSelf(CWndDivCtrl_Base **pl_pSelf) override;
        void m_S_FullScreen(bool vl_bOn, CRect vl_rc) override;
        void m_S_SetDisplayModeAndID(int vl_nMode, int vl_nId, bool vl_bFlag) override;
        void m_S_ChangeView(CWndDivView_Base *pl_pView, QPoint vl_ptScreen) override;
        int m_F_n_VideoRun() override;
        void m_S_OnLButtonDown(int vl_nCell) override;
        void m_S_OnLButtonDblClk(int vl_nCell) override;
        void m_S_OnRButtonDown(int vl_nCell) override;
        void m_S_OnRButtonUp() override;
        // The layout operation: keeps a single fisheye cell's view in the new layout.
        virtual void m_S_SetLayout(int vl_nLayout);

        QString m_S_GetCameraText() const;
        // The right-click menu for the focused cell, built fresh (the caller owns it).
        QMenu *m_F_p_BuildMenu();
        void m_S_OnCommand(int vl_nId);
        // Places the grid over a rectangle of its parent (outside full screen).
        void m_S_Place(CRect vl_rc);

        // The slot showing a channel, -1 for none (any thread).
        int m_F_n_SlotOf(int vl_nChannel) const;
        int m_F_n_SlotChannel(int vl_nSlot) const;
        const stDef_WndViewChInfo &m_F_r_Cell(int vl_nLayout, int vl_nCell) const
        {
            return vm_arrChInfo[vl_nLayout][size_t(vl_nCell)];
        }
        stDef_FishEye &m_F_r_Fish(int vl_nLayout, int vl_nCell) { return vm_arrFish[vl_nLayout][size_t(vl_nCell)]; }
        CWndDivView_PB *m_F_p_View(int vl_nCell) const;
        void m_S_SetFocusCell(int vl_nCell) { vm_nFocusCell = vl_nCell; }
        bool m_F_b_VideoRunFlag() const { return vm_bVideoRun.load(); }
        // The electronic-PTZ dialog of the focused cell (command 2503); null while closed.
        void m_S_OpenEPtz();
        // Command 2501: the one-picture snapshot dialog for the focused cell.
        void m_S_SnapshotCell();
        void m_S_CloseEPtz();
        CDlgEPTZ *m_F_p_EPtz() const { return vm_pDlgEPTZ; }
        // Command 2506: pauses the owner's playback and runs the sequential search of the focused
        // channel's slot from its picture to its loaded end; a chosen time becomes the play time.
        void m_S_SequentialSearch();

    private:
        void m_S_EPtzFollowFocus();
        void m_S_FocusStep();
        void m_S_OnNoVideoTimer();
        QString m_F_s_Lang(const char *pl_szKey, const char *pl_szDefault) const;

        CEnvObj *vm_pEnv = nullptr;
        const std::atomic<int> *vm_pSlots = nullptr;
        std::atomic<bool> vm_bVideoRun{true};
        QTimer vm_tmNoVideo;
        CDlgEPTZ *vm_pDlgEPTZ = nullptr;
    };
}
