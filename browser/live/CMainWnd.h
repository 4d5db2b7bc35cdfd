#pragma once

#include "browser/live/CLiveTalk.h"
#include "base/CStdThread.h"
#include "base/net/CHTTP.h"
#include "browser/live/CLiveConnect.h"
#include "browser/live/CLiveStatus.h"

#include <QString>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class CEnvObj;
class CXmlObj;
class QMenu;
class QMessageBox;

namespace nsLiveOcx
{
    class CWndDivManager_Live;

    // The live control's one child window: the division windows, the device connections,
    // the login and status poll, the page's panels (through the control's events, here as
    // signals of the same names) and the popup menus of the page's buttons.
    class CMainWnd : public QWidget, public CLiveConnect
    {
        Q_OBJECT
    public:
        enum emDef_Command : int
        {
            emVal_CmdDivision = 1015, // .. 1023: layout id - 1015
            emVal_CmdFullScreen = 1024,
            emVal_CmdSystemSetting = 1026,
            emVal_CmdLogViewer = 1028,
            emVal_CmdExport = 1029,
            emVal_CmdImport = 1030,
            emVal_CmdSchedule = 1034,
            emVal_CmdAlarm = 1035,
            emVal_CmdEventReport = 1036,
            emVal_CmdMute = 1038,
            emVal_CmdTalk = 1039,
            emVal_CmdSelViewCh = 1041,
        };
        static constexpr int vs_nTimerDate = 1001, vs_nDateMs = 900;
        static constexpr int vs_nTimerStatus = 1003, vs_nStatusMs = 500;
        static constexpr int vs_nTimerIO = 1004, vs_nIOMs = 500;
        static constexpr int vs_nStatusPassMs = 200;
        static constexpr int vs_nStatusBuf = 1024;
        static constexpr int vs_nStatusIdleSec = 10;
        static constexpr int vs_nStatusCloseMs = 5000;
        static constexpr int vs_nModules = stDef_LiveStatus::vs_nModules;

        // The login the host holds for the recorder (user, password); false when none.
        using fnLogin = std::function<bool(QString &vl_sUser, QString &vl_sPassword)>;
        // A save (true) or open dialog for a ".pck" file; empty when cancelled.
        using fnAskFile = std::function<QString(bool vl_bSave, const QString &vl_sProposed)>;

        explicit CMainWnd(CEnvObj *pl_pEnv, QWidget *pl_pParent = nullptr);
        ~CMainWnd() override;

        void m_S_SetLogin(fnLogin vl_fn) { vm_fnLogin = std::move(vl_fn); }
        void m_S_SetAskFile(fnAskFile vl_fn) { vm_fnAskFile = std::move(vl_fn); }
        // The failure box is shown modally unless this answers for it (tests, screens).
        void m_S_SetAskRefresh(std::function<bool(const QString &)> vl_fn) { vm_fnAskRefresh = std::move(vl_fn); }

        // The whole start: login, language, panels, channel selection, division, timers, status
        // worker. False (no window left running) when the login fails.
        bool m_F_b_InitWnd();
        bool m_F_b_GetLoginInfo();
        // Reads a logininfo answer: false when it is not the login document.
        bool m_F_b_ApplyLoginInfo(const QByteArray &vl_answer);
        // The failure box's text.
        QString m_F_s_LoginFailText() const;
        QMessageBox *m_F_p_LoginFailBox();

        // Page commands (lower case) and the relay's answers that need this window.
        void m_S_ExecuteCmd(const QString &vl_sCmd, int vl_nParam);
        void m_S_RemoveGroup(const QString &vl_sText);
        void m_S_AddGroup();
        void m_S_SendWebSocketCmd(const QString &vl_sText, int vl_nCode);

        // Menus, built fresh (the caller owns them); null for an unknown button.
        QMenu *m_F_p_BuildMenu(const QString &vl_sButton);
        void m_S_ShowMenu(const QString &vl_sButton);
        void m_S_OnCommand(int vl_nId);

        // Panels.
        void m_S_LoadToolList();
        void m_S_SaveToolList(const QString &vl_sText);
        void m_S_LoadGroupTree();
        void m_S_LoadDITree() { m_S_LoadIOTree(false); }
        void m_S_LoadDOTree() { m_S_LoadIOTree(true); }
        void m_S_SetToolTitles(int vl_nRows = 9);
        void m_S_UpdatePTZPanel(int vl_nDevice);
        void m_S_ApplyFishEyeMode(int vl_nMode);
        QString m_F_s_GetFishEyeViewList();
        static QString s_F_s_ViewList(int vl_nMode);

        // Timers (each also runs on its own).
        void m_S_OnTimerDate();
        void m_S_OnTimerStatus();
        void m_S_OnTimerIO();

        // Status worker.
        void m_S_ReadStatus();
        static unsigned long s_F_n_StatusThreadProc(void *pl_pWnd);
        void m_S_StartStatus();
        void m_S_StopStatus();
        bool m_F_b_StatusRuns() { return vm_thStatus.m_F_b_IsCreate(); }
        stDef_LiveStatus &m_F_r_Status() { return vm_status; }

        // Settings transfer: the dialogs, then the worker under the wait dialog.
        void m_S_ExportSetting();
        void m_S_ImportSetting();
        // The workers themselves (run on the caller's thread): bytes written or posted, -1 failed.
        long m_F_n_ExportTo(const QString &vl_sPath);
        long m_F_n_ImportFrom(const QString &vl_sPath);
        static QString s_F_s_ExportName();

        // The sound and talk buttons; the log viewer.
        void m_S_ToggleSound();
        void m_S_ToggleTalk();
        void m_S_StopTalk() override;
        void m_S_RunLogViewer();

        CWndDivManager_Live *m_F_p_Manager() const { return vm_pManager.get(); }
        const QString &m_F_s_Privilege() const { return vm_sPrivilege; }
        void m_S_SetPrivileges(const QString &vl_sUser, const QString &vl_sPreview, const QString &vl_sPlayback);
        bool m_F_b_FishEye() const { return vm_bFishEye; }
        // The focused cell's device (-1 none).
        int m_F_n_FocusDevice() const;
        QTimer &m_F_r_Timer(int vl_nID);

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
        void Event_CallSettingPage(const QString &vl_sObjName);

    protected:
        void resizeEvent(QResizeEvent *pl_pEvent) override;
        void m_S_ResetDivision() override;
        QWidget *m_F_p_DialogParent() override { return this; }

    private:
        QString m_F_s_Lang(const QString &vl_sKey, const QString &vl_sDefault) const;
        CXmlObj *m_F_p_Xml() const;
        void m_S_LoadIOTree(bool vl_bOut);
        void m_S_OnFocus(int vl_nDevice, int vl_nChannel);
        void m_S_Ptz(int vl_nCode, int vl_nParam);
        bool m_F_b_FocusDevice(int &vl_nDev) const;
        void m_S_RunWorker(bool vl_bExport);
        static unsigned long s_F_n_TransferProc(void *pl_pWnd);

        std::unique_ptr<CWndDivManager_Live> vm_pManager;
        fnLogin vm_fnLogin;
        fnAskFile vm_fnAskFile;
        std::function<bool(const QString &)> vm_fnAskRefresh;
        QString vm_sPrivilege, vm_sPreview, vm_sPlayback;

        QTimer vm_tmDate, vm_tmStatus, vm_tmIO;
        CStdThread vm_thStatus;
        CHTTP vm_httpStatus;
        QByteArray vm_baHost, vm_baUser, vm_baPassword;
        stDef_LiveStatus vm_status;

        // What the trees show.
        uint8_t vm_byCamDI[CLiveConnect::vs_nDevices][5] = {};
        uint8_t vm_byCamDO[CLiveConnect::vs_nDevices][5] = {};
        int vm_nModuleDIShown[vs_nModules][16] = {};
        int vm_nModuleDOShown[vs_nModules][16] = {};
        bool vm_bModule[vs_nModules] = {};

        bool vm_bFishEye = false;
        // Sound switch and talk (items 1038, 1039), made with the window.
        std::unique_ptr<CLiveTalk> vm_pTalk;

        // Settings transfer.
        CStdThread vm_thTransfer;
        QString vm_sTransferPath;
        bool vm_bTransferExport = true;
        uint8_t vm_byTransferDone = 0;
    };
}
