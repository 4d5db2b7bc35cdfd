#pragma once

#include "browser/host/CHostedControl.h"
#include "browser/live/CWndCameraView.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class CEnvObj;
class QWidget;

namespace nsLiveOcx
{
    class CMainWnd;

    // The live-view control as the host places it in a page: the recorder's address from the
    // page, the relay of the page's set-up channel (codes 50 and 51 bring the configuration and
    // create the main window), the page's commands, and the main window's events under the
    // control's event names.
    class CQXKiv_LiveCtrl : public CHostedControl
    {
        Q_OBJECT
    public:
        static constexpr const char *vs_szProgID = "QXKIV_LIVE.QXKiv_LiveCtrl.1";
        static constexpr const char *vs_szName = "QXKiv_Live Control";

        explicit CQXKiv_LiveCtrl(IHostServices *pl_pHost);
        ~CQXKiv_LiveCtrl() override;

        QWidget *m_F_p_Widget() override;
        void m_S_OnMove() override;

        Q_INVOKABLE void AboutBox();
        Q_INVOKABLE void m_S_Init(const QString &sURL, int nPort);
        Q_INVOKABLE int m_F_n_ChangeSize(int vl_nLeft, int vl_nTop, int vl_nRight, int vl_nBottom);
        Q_INVOKABLE void m_S_ExecuteCmd(const QString &sCmd, int nParam);
        Q_INVOKABLE int m_F_n_SetGroupDivision(int vl_nGroupID);
        Q_INVOKABLE int m_F_n_ExecWebScoketCmd(int vl_nCmdType, const QString &vl_sCmdString);
        Q_INVOKABLE void m_S_Init_Setting(int nWidth, int nHeight);
        Q_INVOKABLE void m_S_StreamStart_Setting(const QString &sIP, int nHttpPort, int nRtspPort, const QString &sUID,
                                                 const QString &sPWD, int nStreamType, const QString &sProfile, int nVendor);
        Q_INVOKABLE void m_S_StreamStop_Setting();

        CEnvObj *m_F_p_Env() const { return vm_pEnv.get(); }
        CMainWnd *m_F_p_MainWnd() const;
        int m_F_n_HttpPort() const { return vm_nPort; }
        // The four values the page gave m_F_n_ChangeSize.
        const long *m_F_p_PageRect() const { return vm_nPageRect; }
        // Runs before a new main window's start (tests answer its dialogs here).
        void m_S_SetPrepare(std::function<void(CMainWnd *)> vl_fn) { vm_fnPrepare = std::move(vl_fn); }

    signals:
        void Event_ChangeText(const QString &vl_sObjName, const QString &vl_sText, const QString &vl_sColor, int vl_nBold);
        void Event_WebSocketCmd(const QString &vl_sText, int vl_nCmd);
        void Event_Refresh();
        void Event_InitTree(const QString &vl_sTreeID, const QString &vl_sRootID, const QString &vl_sText, int vl_nDiv,
                            int vl_nNodeID);
        void Event_DeleteAllChileNode(const QString &vl_sTreeID, const QString &vl_sRootID);
        void Event_SetPtzButton(const QString &vl_sText, int vl_nShow);
        void Event_FillCombo(const QString &pl_sObjID, const QString &pl_sItem, int vl_nCurSel);
        void Event_IsFishEye(int vl_nIsFishEye);
        void Event_CreateRootNode(const QString &vl_sTreeID, const QString &vl_sRootID, const QString &vl_sRootName,
                                  const QString &vl_sRootParent);
        void Event_ChangeNodeText(const QString &vl_sTreeID, const QString &vl_sRootID, const QString &vl_sNodeText,
                                  int vl_nNodeID, int vl_nNodeType);
        void Event_SetToolPage(int vl_nPage, const QString &vl_sTool);
        void Event_SelectCmbIndex(const QString &vl_sObjName, int vl_nIndex);
        // Declared for pages that listen to it; the control never fires it.
        void Event_ReConnectWebSocket(int vl_nIndex);
        void Event_CallSettingPage(const QString &vl_sObjName);

    private:
        void m_S_CreateMainWnd();
        void m_S_DestroyMainWnd();

        std::unique_ptr<CEnvObj> vm_pEnv;
        QPointer<QWidget> vm_pWidget;
        // A child of the control's window: it may go with that window before the control.
        QPointer<CMainWnd> vm_pMain;
        std::function<void(CMainWnd *)> vm_fnPrepare;
        // The camera setting pages' stream view.
        CLiveSettingView vm_settingView;
        int vm_nPort = 80;
        long vm_nPageRect[4] = {};
    };
}
