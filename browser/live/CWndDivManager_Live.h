#pragma once

#include "gui/divwnd/CWndDivManager_Base.h"

class CEnvObj;

namespace nsLiveOcx
{
    class CWndDivCtrl_Live;

    // The live control's division manager: the grid of the main screen and the focus
    // report to the owner (the main window's message 6000 as a signal).
    class CWndDivManager_Live : public CWndDivManager_Base
    {
        Q_OBJECT
    public:
        static constexpr int vs_nMsgFocus = 6000;

        explicit CWndDivManager_Live(CEnvObj *pl_pEnv);
        ~CWndDivManager_Live() override;

        CWndDivCtrl_Base *m_F_p_CreateDivCtrl() override;
        void m_S_SetFocusViewWnd(CWndDivView_Base *pl_pView) override;
        void m_S_SetDisplayModeAndID(int vl_nScreen, int vl_nMode, int vl_nId) override;
        // false hides the titles for the page (name, FPS, bitrate off, overlap on); true restores.
        void m_S_SetTitleShow(bool vl_bShow);
        CWndDivCtrl_Live *m_F_p_MainLive() const;

    signals:
        // Message 6000 to the owner: the focused cell's device and channel.
        void sigFocus(int vl_nDevice, int vl_nChannel);

    private:
        CEnvObj *vm_pEnv = nullptr;
        bool vm_bSaved = false;
        bool vm_bSavedOpt[4] = {};
    };
}
