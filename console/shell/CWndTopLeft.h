#pragma once

#include <QImage>
#include <QMap>
#include <QWidget>

#include <cstdint>
#include <memory>

class CEnvObj;
class CMainWnd;
class CPngBtn;
class CXmlObj;
class QMenu;
struct stDef_SystemInfo;

// The menu bar in the main window's top-left corner: the logo and seven picture buttons
// (Division, Playback, Setup, Schedule, Monitors, Audio, Option). Five buttons open a menu
// that is built anew on every click from the language texts, the user's rights and the
// system block; the menus' commands 1001..1044 come back to m_S_OnCommand, which carries
// them out or hands them to the main window. The same bar builds the tray menu.
class CWndTopLeft : public QWidget
{
public:
    // Button ids.
    static constexpr int vs_nBtnDivision = 1001;
    static constexpr int vs_nBtnSetup = 1002;
    static constexpr int vs_nBtnMonitors = 1003;
    static constexpr int vs_nBtnPlayback = 1005;
    static constexpr int vs_nBtnSchedule = 1006;
    static constexpr int vs_nBtnAudio = 1007;
    static constexpr int vs_nBtnOption = 1008;
    // Menu commands.
    static constexpr int vs_nCmdMinimize = 1009;
    static constexpr int vs_nCmdMaximize = 1010;
    static constexpr int vs_nCmdRestore = 1011;
    static constexpr int vs_nCmdExit = 1012;
    static constexpr int vs_nCmdLogin = 1013;
    static constexpr int vs_nCmdLogout = 1014;
    static constexpr int vs_nCmdVersion = 1015;
    static constexpr int vs_nCmdLayout0 = 1016; // ..1024: layouts 0..8
    static constexpr int vs_nCmdFullScreen = 1026;
    static constexpr int vs_nCmdAutoSwitch = 1027;
    static constexpr int vs_nCmdLogViewer = 1031;
    static constexpr int vs_nCmdEMapView = 1033;
    static constexpr int vs_nCmdExport = 1034;
    static constexpr int vs_nCmdImport = 1035;
    static constexpr int vs_nCmdEMapSetting = 1036;
    static constexpr int vs_nCmdScheduleMonitor = 1040;
    static constexpr int vs_nCmdAlarmMonitor = 1041;
    static constexpr int vs_nCmdAlarmReport = 1042;
    static constexpr int vs_nCmdMute = 1043;
    static constexpr int vs_nCmdTwoWayAudio = 1044;

    // System-log types of the bar's commands.
    static constexpr int vs_nLogStartSchRec = 5;
    static constexpr int vs_nLogEndSchRec = 6;
    static constexpr int vs_nLogStartSchAlarm = 7;
    static constexpr int vs_nLogEndSchAlarm = 8;
    static constexpr int vs_nLogFullScreen = 33;
    static constexpr int vs_nLogAutoScan = 34;

    static constexpr const char *vs_szVersion = "7,0,0,4229";
    static constexpr const char16_t *vs_szWndName = u"WndTopLeft";

    explicit CWndTopLeft(CMainWnd *pl_pOwner, CEnvObj *pl_pEnv);
    ~CWndTopLeft() override;
    CWndTopLeft(const CWndTopLeft &) = delete;
    CWndTopLeft &operator=(const CWndTopLeft &) = delete;

    // The buttons, the logo and the menu pictures.
    void m_S_CreateWnd();
    void m_S_LoadMenuImages();
    // Buttons enabled by the logged-in user's rights.
    void m_S_CheckPrivilege();
    void m_S_ReloadLanguage();
    // Builds the tray menu and shows it at the screen point (x low 32 bits, y high 32 bits).
    void m_S_ShowTrayMenu(int64_t vl_nPoint);
    // One command of the table; any other id does nothing.
    void m_S_OnCommand(int vl_nId);

    // The menu of a button (1001, 1002, 1003, 1007, 1008) or of the tray (0), built from the
    // current state; owned by the bar until the next build.
    QMenu *m_F_p_BuildMenu(int vl_nButton);
    QMenu *m_F_p_OpenMenu() const { return vm_pMenu.get(); }
    CPngBtn *m_F_p_Button(int vl_nId) const;
    bool m_F_b_LogoLoaded() const { return vm_bLogo; }
    // Logged in: the system block's user name is neither empty nor "Logout".
    bool m_F_b_LoggedIn() const;

protected:
    void paintEvent(QPaintEvent *pl_pEvent) override;
    void mousePressEvent(QMouseEvent *pl_pEvent) override;
    void mouseMoveEvent(QMouseEvent *pl_pEvent) override;
    void mouseReleaseEvent(QMouseEvent *pl_pEvent) override;

private:
    void m_S_OnButton(int vl_nId);
    void m_S_AddItem(QMenu *pl_pMenu, int vl_nId, const char *pl_szKey, const char *pl_szDefault,
                     const char *pl_szIcon, const char *pl_szIconChecked = nullptr, bool vl_bChecked = false);
    void m_S_FillDivision(QMenu *pl_pMenu);
    void m_S_FillSetup(QMenu *pl_pMenu);
    void m_S_FillMonitors(QMenu *pl_pMenu);
    void m_S_FillAudio(QMenu *pl_pMenu);
    void m_S_FillOption(QMenu *pl_pMenu, bool vl_bTray);
    void m_S_ToggleByte(uint8_t &vl_byField, int vl_nLogOn, int vl_nLogOff);
    void m_S_RunPlayback();
    QString m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const;
    QString m_F_s_Skin(const char *pl_szFile) const;
    bool m_F_b_Right(int vl_nRight) const;

    CMainWnd *vm_pOwner = nullptr;
    CEnvObj *vm_pEnv = nullptr;
    CXmlObj *vm_pSystemXml = nullptr;
    stDef_SystemInfo *vm_pSystem = nullptr;
    CPngBtn *vm_pBtn[7] = {};
    std::unique_ptr<QMenu> vm_pMenu;
    QMap<QString, QImage> vm_mapIcon;
    QImage vm_imgLogo;
    bool vm_bLogo = false;
    bool vm_bPressed = false;
};
