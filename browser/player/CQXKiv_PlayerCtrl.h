#pragma once

// The playback control as a page of the recorder embeds it: a thin shell that owns the
// environment of the player, takes the recorder's address from the page, creates the player
// main window as its only child and carries the window's notifications back as events.
#include "browser/host/CControlRegistry.h"
#include "browser/host/CHostedControl.h"
#include "browser/player/CMainWnd_PB.h"

#include <QPointer>
#include <QString>

#include <memory>

class CEnvObj;
class QWidget;

namespace nsPlayerOcx
{
    class CQXKiv_PlayerCtrl : public CHostedControl
    {
        Q_OBJECT
    public:
        static constexpr const char *vs_szProgID = "QXKIV_PLAYER.QXKiv_PlayerCtrl.1";
        // Makes the host create this control for the player's ProgID and class id.
        static void s_S_Register(CControlRegistry &vl_registry);

        explicit CQXKiv_PlayerCtrl(IHostServices *pl_pHost);
        ~CQXKiv_PlayerCtrl() override;

        QWidget *m_F_p_Widget() override;
        void m_S_OnMove() override;
        // The main window; null before a successful initialisation.
        CMainWnd_PB *m_F_p_Main() const { return vm_pMain; }
        CEnvObj *m_F_p_Env() const { return vm_pEnv.get(); }
        // The last "%d_%d_%d_%d" of m_F_n_ChangeSize.
        const QString &m_F_s_LastSize() const { return vm_sLastSize; }

        Q_INVOKABLE void AboutBox();
        Q_INVOKABLE int m_F_n_Init(const QString &pl_sURL, int vl_nPort);
        Q_INVOKABLE int m_F_n_Exec_Cmd(const QString &pl_sCmd, int vl_nParam);
        Q_INVOKABLE int m_F_n_ChangeSize(int vl_nLeft, int vl_nTop, int vl_nRight, int vl_nBottom);
        Q_INVOKABLE void m_S_Playback(const QString &sCam, const QString &sBeginTime, const QString &sEndTime,
                                      int bLowBitrate);
        Q_INVOKABLE int m_F_n_ConvertToAvi(const QString &sCam, const QString &sBeginTime, const QString &sEndTime,
                                           int bResume, const QString &sSavePath);
        Q_INVOKABLE int m_F_n_Snapshot(const QString &sCam, int nPictureType, const QString &sSavePath);
        Q_INVOKABLE void m_S_AudioMute(int bMute);
        Q_INVOKABLE int m_F_n_InitByIntegration(const QString &pl_sURL, int vl_nPort, const QString &sUID,
                                                const QString &sPWD);

    signals:
        void Event_Refresh();
        void Event_ChangeText(const QString &vl_sObjName, const QString &vl_sText, const QString &vl_sColor, int vl_nBold);
        void Event_PlayStatChange(const QString &vl_sStat);
        void Event_SetSpeedCmb(const QString &vl_sStat);
        void Event_State(int nType, int nState);
        void Event_Progress(int nID, int nProgress);
        void Event_PlaybackTime(const QString &sTime);
        void Event_PlaybackState(const QString &sState);
        void Event_PlaybackSpeed(const QString &sSpeed);

    protected:
        long m_F_n_OnMessage(unsigned vl_nMsg, qint64 vl_wParam, qint64 vl_lParam) override;
        bool eventFilter(QObject *pl_pObj, QEvent *pl_pEv) override;

    private:
        int m_F_n_InitWith(const QString &vl_sURL, int vl_nPort, bool vl_bIntegration, const QString &vl_sUser,
                           const QString &vl_sPass);
        // Closes the main window (the control is back in its created state).
        void m_S_Uninit();
        // True when the page may have files written into the folder.
        bool m_F_b_FolderApproved(const QString &vl_sFolder);

        std::unique_ptr<CEnvObj> vm_pEnv;
        QPointer<QWidget> vm_pWidget; // the control's window, placed by the host
        QPointer<CMainWnd_PB> vm_pMain;
        QString vm_sLastSize;
    };
}
