/*
 * Creates the live grid, reports focus changes to the owner and hides or restores the titles.
 * Every focus change made through m_S_SetFocusViewWnd ends in sigFocus, including the one to cell
 * 0 that follows a display mode set for screen -1.
 */
#include "browser/live/CWndDivManager_Live.h"

#include "browser/live/CWndDivCtrl_Live.h"
#include "gui/divwnd/CWndDivView_Base.h"

namespace nsLiveOcx
{
    CWndDivManager_Live::CWndDivManager_Live(CEnvObj *pl_pEnv) : vm_pEnv(pl_pEnv)
    {
        setObjectName(QStringLiteral("CWndDivManager_Live"));
    }

    CWndDivManager_Live::~CWndDivManager_Live()
    {
        m_S_StopDraw();
    }

    CWndDivCtrl_Base *CWndDivManager_Live::m_F_p_CreateDivCtrl()
    {
        return new CWndDivCtrl_Live(vm_pEnv);
    }

    CWndDivCtrl_Live *CWndDivManager_Live::m_F_p_MainLive() const
    {
        return static_cast<CWndDivCtrl_Live *>(m_F_p_MainCtrl());
    }

    void CWndDivManager_Live::m_S_SetFocusViewWnd(CWndDivView_Base *pl_pView)
    {
        CWndDivManager_Base::m_S_SetFocusViewWnd(pl_pView);
        // Without a view the signal carries the default values of this structure.
        stDef_WndViewChInfo info;
        if (pl_pView)
            pl_pView->m_S_GetChInfo(&info);
        emit sigFocus(info.nDevice, info.nChannel);
    }

    void CWndDivManager_Live::m_S_SetDisplayModeAndID(int vl_nScreen, int vl_nMode, int vl_nId)
    {
        CWndDivManager_Base::m_S_SetDisplayModeAndID(vl_nScreen, vl_nMode, vl_nId);
        // Runs after the base call, so the focus goes to cell 0 as the new mode left it.
        if (vl_nScreen == -1 && vm_pMainCtrl && vm_pMainCtrl->m_F_n_CellCount() > 0)
            m_S_SetFocusViewWnd(vm_pMainCtrl->m_F_p_GetViewWnd(0));
    }

    // Hiding stores the four options in the order m_S_SetTitleOptions takes them; showing without
    // an earlier hide changes nothing.
    void CWndDivManager_Live::m_S_SetTitleShow(bool vl_bShow)
    {
        CWndDivCtrl_Live *ctrl = m_F_p_MainLive();
        if (!ctrl)
            return;
        if (!vl_bShow)
        {
            vm_bSavedOpt[0] = ctrl->m_F_b_Overlap();
            vm_bSavedOpt[1] = ctrl->m_F_b_ShowName();
            vm_bSavedOpt[2] = ctrl->m_F_b_ShowFps();
            vm_bSavedOpt[3] = ctrl->m_F_b_ShowBitrate();
            vm_bSaved = true;
            ctrl->m_S_SetTitleOptions(true, false, false, false);
        }
        else if (vm_bSaved)
            ctrl->m_S_SetTitleOptions(vm_bSavedOpt[0], vm_bSavedOpt[1], vm_bSavedOpt[2], vm_bSavedOpt[3]);
    }
}
