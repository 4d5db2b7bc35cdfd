#pragma once

#include "base/CRect.h"
#include "platform/QxMessage.h"
#include "platform/WinTypes.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CDlg_Login;
class CEnvObj;
class CVelmorantApp;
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
class CMainWnd : public QWidget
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

protected:
    void resizeEvent(QResizeEvent *pl_pEvent) override;
    void closeEvent(QCloseEvent *pl_pEvent) override;
    void mousePressEvent(QMouseEvent *pl_pEvent) override;
    void mouseReleaseEvent(QMouseEvent *pl_pEvent) override;
    void mouseMoveEvent(QMouseEvent *pl_pEvent) override;
    void changeEvent(QEvent *pl_pEvent) override;

private:
    LRESULT m_F_n_OnMessage(const QxMsg::Message &vl_stMsg);
    void m_S_EnumMonitors();
    void m_S_FillHeartBeat();
    bool m_F_b_StartDecision(const QString &vl_sCmdLine);
    void m_S_BringUp();
    void m_S_StartPlayback();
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
    QWidget *vm_pTopBar = nullptr;
    QWidget *vm_pStatusBars = nullptr;
    QWidget *vm_pToolPanel = nullptr;
    QSystemTrayIcon *vm_pTray = nullptr;
    QTimer *vm_pTimer1000 = nullptr;
    QTimer *vm_pTimer1002 = nullptr;
    QTimer *vm_pTimer1003 = nullptr;
    bool vm_bExiting = false;
};
