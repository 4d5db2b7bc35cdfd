#pragma once

#include "base/CRect.h"
#include "base/CPtrListCS.h"
#include "base/CStdThread.h"
#include "console/liveview/CPTZCtrl.h"
#include "global/shm/CShmField.h"
#include "gui/divwnd/stDef_WndViewChInfo.h"
#include "platform/QxMessage.h"
#include "platform/WinTypes.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CCaptureAduio;
class CWnd_PTZ_Joystick;
class CWndDivView_Base;
class CDlg_Login;
class CDlgAlarmReport;
class CLiveAudioPlayer;
class CShmAudioLocal_QX;
class CUploadAudio_Base;
class QDateTime;
class QMessageBox;
class CEnvObj;
class CVelmorantApp;
class CWndTopLeft;
class CWndTopRight;
class CXmlObj;
class QSystemTrayIcon;
class QTimer;
class CWndDivManager_Live;
struct stDef_HeartBeat;
struct stDef_SystemInfo;
namespace nsBase
{
    struct stDef_DevChIndex;
}

// The console's frameless main window: the bars along its top and left edge, the live
// division area, the console's heartbeat (slot 0) and its window endpoint
// "Velmorant Kiv.exe", the start decision of a console run, login and logout.
//
// Everything runs on the GUI thread, except that the live division control's draw thread
// stores the tick of each pass in the live area, which timer 1000 copies into the heartbeat
// record while it moves.
class CMainWnd : public QWidget,
                 public CPTZHost
{
public:
    // Window states of m_S_SetWndState.
    enum emDef_WndState
    {
        emVal_Exit = 0,
        emVal_Minimise = 1,
        emVal_Maximise = 2,
        emVal_Restore = 3,
    };

    // The console's window name; other programs find the console by it.
    static constexpr const char16_t *vs_szWndName = u"Velmorant Kiv.exe";
    static constexpr int vs_nHeartBeatTimeOut = 30000;
    static constexpr int vs_nMaxMonitors = 10;
    // Client rectangles of the bars and panels at the start size.
    static constexpr QRect vs_rcMenuBar{0, 0, 540, 51};
    static constexpr QRect vs_rcTopBar{540, 0, 20, 51};
    static constexpr QRect vs_rcStatusBars{560, 0, 460, 51};
    static constexpr QRect vs_rcToolPanel{0, 55, 300, 760};
    // WM_SYSCOMMAND's restore request: the receiver shows its own window again.
    static constexpr WPARAM vs_nScRestore = 0xF120;

    // The monitors the window enumerates (tests inject theirs); empty: the screens of the
    // application.
    using MonitorFn = std::function<std::vector<QRect>()>;
    static void s_S_SetMonitorSource(MonitorFn vl_fn);
    // No display at all (the program runs offscreen by itself): nobody could answer a dialog
    // or a box, so a login that needs one fails at once instead of waiting for ever.
    static void s_S_SetHeadless(bool vl_bOn);

    // pl_pApp: the application object whose system-log client the log writer uses (may be
    // null: records then go nowhere).
    explicit CMainWnd(CEnvObj *pl_pEnv, CVelmorantApp *pl_pApp = nullptr);
    ~CMainWnd() override;
    CMainWnd(const CMainWnd &) = delete;
    CMainWnd &operator=(const CMainWnd &) = delete;

    // Creates the window and its endpoint, fills heartbeat slot 0 and makes the start
    // decision for the process's argument text; true when the operator console came up.
    bool m_F_b_Create(const QString &vl_sCmdLine);
    void m_S_CreateChildWnd();
    void m_S_ReloadDevice();
    void m_S_SetWndState(int vl_nState);
    // The division manager shows every screen again (at start, login, logout, after set-up).
    void m_S_RedisplayDivision();

    // -- login and logout --
    bool m_F_b_CheckLogin();
    bool m_F_b_Login();
    void m_S_Logout();
    // One system-log record, the text behind the logged-in user's name and a blank.
    bool m_F_b_AddSystemLog(uint64_t vl_nTime, int vl_nLogType, const QString &vl_sText);

    // -- what the live view and the tests reach --
    // The tick of the live area's last draw pass; 0 without a live area.
    uint32_t m_F_n_DrawTick() const;
    CWndDivManager_Live *m_F_p_DivManager() const { return vm_pDivManager; }
    CDlg_Login *m_F_p_LoginDialog() const { return vm_pLoginDlg; }
    HWND m_F_h_GetHwnd() const { return vm_pWnd ? vm_pWnd->Handle() : 0; }
    stDef_SystemInfo *m_F_p_System() const { return vm_pSystem; }
    int m_F_n_ShowRequest() const { return vm_nShowRequest; }
    bool m_F_b_IsMaximised() const { return vm_bMaximised; }
    bool m_F_b_IsMinimised() const { return vm_bMinimised; }
    QWidget *m_F_p_MenuBar() const { return vm_pMenuBar; }
    CWndTopLeft *m_F_p_TopLeft() const { return vm_pTopLeft; }
    CWndTopRight *m_F_p_TopRight() const { return vm_pTopRight; }
    bool m_F_b_HideWhenMini() const { return vm_bHideWhenMini; }
    QSystemTrayIcon *m_F_p_Tray() const { return vm_pTray; }
    QWidget *m_F_p_TopBar() const { return vm_pTopBar; }
    QWidget *m_F_p_StatusBars() const { return vm_pStatusBars; }
    QWidget *m_F_p_ToolPanel() const { return vm_pToolPanel; }
    QWidget *m_F_p_DivArea() const;

    // Timer passes, also called by tests.
    void m_S_OnTimer1000();
    void m_S_OnTimer1002();

    // Drag modes set by the bars and the tool panel.
    void m_S_SetDragMode(int vl_nMode) { vm_nDragMode = vl_nMode; }

    // The system-log types the shell writes.
    static constexpr int vs_nLogUserLogin = 3;
    static constexpr int vs_nLogUserLogout = 4;
    static constexpr int vs_nLogEnterSetup = 9;
    static constexpr int vs_nLogLeaveSetup = 10;
    static constexpr int vs_nLogEnterSchedule = 11;
    static constexpr int vs_nLogLeaveSchedule = 12;
    static constexpr int vs_nLogDivision = 24; // 24..32: layouts 0..8

    // -- window messages of other programs and of the live view --
    static constexpr UINT vs_nMsgConfig = 12000;
    static constexpr UINT vs_nMsgPreview = 7000;
    static constexpr UINT vs_nMsgNotifyPreview = 7100;
    static constexpr UINT vs_nMsgFocus = 6000;
    static constexpr int vs_nPreviewCells = 64;
    static constexpr int vs_nPreviewTextMax = 200;
    // A preview text "layout;cam,cam,..." read within its 200 bytes into the layout index and
    // 64 cells. Cameras outside 0..63 give empty cells; ViewRatio of the camera's C000 (above
    // 0, the default) sets the cell's fit flag. False, with nothing filled, for a text with
    // no terminator in its field or a layout index outside 0..8.
    static bool s_F_b_ParsePreview(const char *pl_szText, size_t vl_nField, CXmlObj *pl_pSystem, int &vl_nLayout,
                                   stDef_WndViewChInfo *pl_pCells);
    // 12000: WPARAM 0/1 reopen the system document and rebuild the group tree, 4 rebuild
    // the tool box; the result the senders ignore.
    LRESULT m_F_n_OnConfigMessage(WPARAM vl_nWhat);
    // 7000 (device, channel) and 7100 (device, HTTP-notify slot).
    void m_S_OnPreviewMessage(int vl_nDevice, int vl_nIndex, bool vl_bNotify);
    // 6000: the focused device changed.
    void m_S_OnFocusMessage(int vl_nDevice);

    // -- main-window commands --
    void m_S_RunSetup();
    void m_S_RunEventSetting();
    void m_S_RunServerSetup();
    void m_S_RunAIDetection();
    void m_S_RunIOBoxSetting();
    void m_S_RunScheduleSetting();
    // The log viewer, modal (command 1031).
    void m_S_RunLogViewer();
    // Opens the alarm report, or closes the open one (command 1042).
    void m_S_ToggleAlarmReport();
    CDlgAlarmReport *m_F_p_AlarmReport() const { return vm_pAlarmReport; }
    // Another program changed system.xml (a new system stamp).
    void m_S_ReloadSystemConfig();
    // Commands 8..16 choose layout 0..8 on every screen; 17 shows the "N*N" box.
    void m_S_SetDivision(int vl_nCommand);
    // The settings archive through the save and open dialogs.
    void m_S_ExportSetting();
    void m_S_ImportSetting();
    // The same without a dialog: 0 on success, else negative (an import that fails changes
    // nothing in the configuration folder).
    int m_F_n_ExportSettingTo(const QString &vl_sArchive);
    int m_F_n_ImportSettingFrom(const QString &vl_sArchive);
    void m_S_ReportForeignPasswords(const QString &vl_sFolder);
    // "Velmorant_Kiv_Setting_Backup_<17 digits>.pck" for a local time.
    static QString s_F_s_ExportFileName(const QDateTime &vl_tm);
    // The autostart entry "RUZOZE" as AutoStartUI and AutoStartAP say.
    void m_S_KeepRunValue();
    // The ONVIF client proxy closed (its watchdog starts it again).
    void m_S_RestartOnvifProxy();
    void m_S_CheckConfigByDevice();
    void m_S_CleanAddressBookPicture();
    void m_S_ToggleTwoWayAudio();
    void m_S_StopTwoWayAudio();
    static unsigned long s_F_n_TwoWayAudioRun(void *pl_pSelf);
    bool m_F_b_TwoWayAudioRuns() const { return vm_pUpload != nullptr; }
    // The box shown when two-way audio finds no microphone (caller owns it).
    static QMessageBox *s_F_p_MakeMicErrorBox(CEnvObj *pl_pEnv, QWidget *pl_pParent);

    // -- PTZ and fisheye entry points of the pad and the joystick --
    void m_S_PTZCommand(int vl_nCommand, int vl_nSpeed, int vl_nValue, bool vl_bFishEye, int vl_nProfile,
                        int vl_nWindow) override;
    void m_S_FishEyePTZCommand(int vl_nCommand, int vl_nSpeed) override;
    void m_S_LoadTourList(QComboBox *pl_pList) override;
    void m_S_LoadPresetList(QComboBox *pl_pList) override;
    void m_S_GotoPreset(QComboBox *pl_pList) override;
    void m_S_SetFishEyeMode(QComboBox *pl_pMode, QComboBox *pl_pView) override;
    void m_S_SetFishEyeView(QComboBox *pl_pView) override;
    void m_S_InitFishEyeCombo(int vl_nDevice, QComboBox *pl_pMode, QComboBox *pl_pView) override;
    CTabToolWnd_PTZ *m_F_p_PTZPane() const override;
    CPTZCtrl *m_F_p_PTZCtrl() const { return vm_pPTZCtrl.get(); }
    CWnd_PTZ_Joystick *m_F_p_Joystick() const { return vm_pJoystick; }
    // The lines of a tour or preset answer: each line ended by "\n", cut to vs_nMaxListLine
    // characters, at most vs_nMaxListLines of them.
    static QStringList s_F_l_ListLines(const QString &vl_sText);
    static constexpr int vs_nMaxListLine = 256;
    static constexpr int vs_nMaxListLines = 1024;

    QWidget *m_F_p_OpenSheet() const { return vm_pOpenSheet; }
    int m_F_n_PtzDevice() const { return vm_nPtzDevice; }
    CLiveAudioPlayer *m_F_p_AudioPlayer() const { return vm_pAudioPlayer.get(); }
    CCaptureAduio *m_F_p_Capture() const { return vm_pCapture.get(); }
    // Two-way packets queued and not yet taken by the upload.
    int64_t m_F_n_QueuedAudio() { return vm_listAudio.m_F_n_GetCount(); }

protected:
    void resizeEvent(QResizeEvent *pl_pEvent) override;
    void closeEvent(QCloseEvent *pl_pEvent) override;
    void mousePressEvent(QMouseEvent *pl_pEvent) override;
    void mouseReleaseEvent(QMouseEvent *pl_pEvent) override;
    void mouseMoveEvent(QMouseEvent *pl_pEvent) override;
    void changeEvent(QEvent *pl_pEvent) override;

private:
    int m_F_n_RunDialog(int vl_nCommand);
    void m_S_ReopenSystemXml();
    void m_S_ApplyRenderType();
    void m_S_WriteStamp(CShmField<uint64_t> stDef_SystemInfo::*pl_pStamp);
    unsigned long m_F_n_TwoWayAudioPass();
    void m_S_FreeQueuedAudio();
    QString m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const;
    // PTZ worker, joystick and pad: made, started and stopped with the window's steps.
    void m_S_CreatePTZ();
    void m_S_OnPTZHook(int vl_nHook, int vl_nArg = 0);
    CWndDivView_Base *m_F_p_FocusView(int *pl_pDevice) const;
    stDef_FishEye *m_F_p_FocusFishEye(std::recursive_mutex **pl_ppLock, int *pl_pWidth, int *pl_pHeight) const;
    void m_S_LoadCamList(QComboBox *pl_pList, int vl_nKind);
    void m_S_FillViewList(QComboBox *pl_pView, int vl_nMode, int vl_nSelect);
    void m_S_RestartFishEyeSave();

    LRESULT m_F_n_OnMessage(const QxMsg::Message &vl_stMsg);
    void m_S_EnumMonitors();
    void m_S_FillHeartBeat();
    bool m_F_b_StartDecision(const QString &vl_sCmdLine);
    void m_S_BringUp();
    void m_S_StartPlayback();
    // An alarm report on the first display whose set-up asks for one.
    void m_S_OpenAlarmReports();
    void m_S_RefreshRights();
    void m_S_LayoutChildren(int vl_nWidth, int vl_nHeight);
    void m_S_OnTimer1003();
    void m_S_ClearViewerBits();
    void m_S_CreateDivManager();
    void m_S_PlaceDivision();
    // A pending full screen of the live area is carried out (once).
    void m_S_ApplyFullScreen();
    void m_S_DestroyDivManager();
    void m_S_ShowTray(bool vl_bShow);
    QWidget *m_F_p_MakeBar(const QString &vl_sName, QRgb vl_clr, const QRect &vl_rc);
    void m_S_CreateTopBars();
    // The restore request of another program (the system manager's tray).
    void m_S_RestoreRequest();

    CEnvObj *vm_pEnv = nullptr;
    CVelmorantApp *vm_pApp = nullptr;
    CXmlObj *vm_pSystemXml = nullptr;
    stDef_HeartBeat *vm_pHeartBeat = nullptr;
    stDef_SystemInfo *vm_pSystem = nullptr;
    nsBase::stDef_DevChIndex *vm_pDevChIndex = nullptr;
    std::unique_ptr<QxMsg::Endpoint> vm_pWnd;
    CWndDivManager_Live *vm_pDivManager = nullptr;
    QWidget *vm_pDivArea = nullptr;
    QRect vm_rcLastClient{0, 0, 1020, 760};
    bool vm_bHideWhenMini = false;
    bool vm_bFullScreenPending = false;
    bool vm_bMaximised = false;
    bool vm_bMinimised = false;
    uint32_t vm_nCopiedDrawTick = 0;
    CDlg_Login *vm_pLoginDlg = nullptr;
    int vm_nShowRequest = -1;
    int vm_nDragMode = -1;
    QPoint vm_ptSplit;
    uint64_t vm_nSystemStamp = 0;
    QPoint vm_ptMouseDown{-1, -1};
    QWidget *vm_pMenuBar = nullptr;
    CWndTopLeft *vm_pTopLeft = nullptr;
    CWndTopRight *vm_pTopRight = nullptr;
    QWidget *vm_pTopBar = nullptr;
    QWidget *vm_pStatusBars = nullptr;
    QWidget *vm_pToolPanel = nullptr;
    QSystemTrayIcon *vm_pTray = nullptr;
    QTimer *vm_pTimer1000 = nullptr;
    QTimer *vm_pTimer1002 = nullptr;
    QTimer *vm_pTimer1003 = nullptr;
    bool vm_bExiting = false;

    QWidget *vm_pOpenSheet = nullptr;
    // The open alarm report; it clears this pointer when it closes.
    CDlgAlarmReport *vm_pAlarmReport = nullptr;
    int vm_nPtzDevice = -1;
    std::unique_ptr<CPTZCtrl> vm_pPTZCtrl;
    CWnd_PTZ_Joystick *vm_pJoystick = nullptr;
    std::unique_ptr<CLiveAudioPlayer> vm_pAudioPlayer;
    std::unique_ptr<CCaptureAduio> vm_pCapture;
    // Two-way audio: the upload object of the camera's driver, the packet queue it takes
    // from, the reader of the local audio ring and the copies the packets point into.
    CUploadAudio_Base *vm_pUpload = nullptr;
    CPtrListCS vm_listAudio;
    std::unique_ptr<CShmAudioLocal_QX> vm_pLocalAudio;
    CStdThread vm_objTwoWayThread;
    std::atomic<bool> vm_bTwoWayFirst{true};
    static constexpr int vs_nAudioCopies = 64;
    std::vector<int16_t> vm_arrAudioCopy;
    uint64_t vm_nAudioCopySeq = 0;
};
