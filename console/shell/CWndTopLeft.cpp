/*
 * Builds the bar of seven picture buttons and carries out its commands. Playback and Schedule act
 * at once, while the other five buttons open a menu that is built anew from the current state each
 * time, so ticks and greyed entries are up to date. A chosen entry's number travels back as a
 * queued call to the command handler, which works mainly through the main window and the live view
 * manager. Buttons and pictures exist only after m_S_CreateWnd. Monitoring and sound switches are
 * bytes in the system block, whose pointer is taken once in the constructor.
 */
#include "console/shell/CWndTopLeft.h"

#include "base/CRect.h"
#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "console/liveview/CWndDivCtrl_Live.h"
#include "console/liveview/CWndDivManager_Live.h"
#include "console/liveview/LiveRights.h"
#include "console/shell/CConsoleAccount.h"
#include "console/shell/CMainWnd.h"
#include "console/shell/ConsoleDialogs.h"
#include "console/shell/ShellBarMouse.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmSystem.h"
#include "global/shm/stDef_SystemInfo.h"
#include "gui/buttons/CPngBtn.h"
#include "platform/QxMessage.h"
#include "platform/QxProcess.h"

#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace WndTopLeftImpl
{
    // One row per button. The number is the button's identity and also its command number; key and
    // default text give the tooltip. The row position is shared with vm_pBtn and with the rights
    // list in m_S_CheckPrivilege, so a change of order must be made in both tables.
    struct stDef_Button
    {
        int nId;
        // The buttons are 50 wide and start 53 apart (166, 219, 272), which leaves gaps of 3.
        CRect rc;
        const char *szPicture;
        const char *szKey;
        const char *szDefault;
    };
    // In creation order; index = position in vm_pBtn.
    const stDef_Button vs_arrButton[7] = {
        {CWndTopLeft::vs_nBtnDivision, CRect(166, 4, 216, 49), "division_32.png", "Division ", "Division"},
        {CWndTopLeft::vs_nBtnPlayback, CRect(219, 4, 269, 49), "playback_normal_32.png", "Playback", "Playback"},
        {CWndTopLeft::vs_nBtnSetup, CRect(272, 4, 322, 49), "setup_normal_32.png", "Setup", "Setup"},
        {CWndTopLeft::vs_nBtnSchedule, CRect(325, 4, 375, 49), "schedule_32.png", "Schedule", "Schedule"},
        {CWndTopLeft::vs_nBtnMonitors, CRect(378, 4, 428, 49), "monitor_normal_32.png", "Monitors", "Monitor"},
        {CWndTopLeft::vs_nBtnAudio, CRect(431, 4, 481, 49), "audio_32.png", "Audio", "Audio"},
        {CWndTopLeft::vs_nBtnOption, CRect(484, 4, 534, 49), "option_normal_32.png", "Option", "Option"},
    };

    // The pictures read in advance for the menus. Each name is both the file name in the skin
    // folder and the key used when an entry is added, so a spelling must be the same here, there
    // and on disk. A picture that is not listed here is never found.
    constexpr const char *vs_arrIcon[] = {
        "one_division_menu_16.png", "four_division_menu_16.png", "six_division_menu_16.png",
        "nine_division_menu_16.png", "sixteen_division_menu_16.png", "twentyfive_division_menu_16.png",
        "thirtytwo_division_menu_16.png", "fourtynine_division_menu_16.png", "sixtyfour_division_menu_16.png",
        "fullscreen_division_menu_16.png", "autoswitch_division_menu_16.png", "system_settings_menu_16.png",
        "alarm_settings_menu_16.png", "server_setup_menu_16.png", "log_viewer_menu_16.png", "export_menu_16.png",
        "import_menu_16.png", "emap_menu_16.png", "emp_show_menu_16.png", "emp_setup_menu_16.png",
        "check_menu_16.png", "uncheck_menu_16.png", "schedule_moniror_menu_16.png", "alarm_monitor_menu_16.png",
        "alarm_report_menu_16.png", "mute_menu_16.png", "unmute_menu_16.png", "two_way_audio_menu_16.png",
        "mute_two_way_audio_menu_16.png", "minimize_menu_16.png", "restore_menu_16.png", "maximize_menu_16.png",
        "login_menu_16.png", "logout_menu_16.png", "exit_menus_16.png", "device_16.png",
    };

    // One row per division entry. The row index is the layout number: it is added to
    // vs_nCmdLayout0 for the command, compared with the manager's current layout for the tick, and
    // handed back to the manager when chosen. Reordering rows would therefore change what the
    // entries do.
    struct stDef_Layout
    {
        const char *szKey;
        const char *szDefault;
        const char *szIcon;
    };
    constexpr stDef_Layout vs_arrLayout[9] = {
        {"One_Division", "1 Division", "one_division_menu_16.png"},
        {"Four_Division", "4 Division", "four_division_menu_16.png"},
        {"Six_Division", "6 Division", "six_division_menu_16.png"},
        {"Nine_Division", "9 Division", "nine_division_menu_16.png"},
        {"Sixteen_Division", "16 Division", "sixteen_division_menu_16.png"},
        {"TwentyFive_Division", "25 Division", "twentyfive_division_menu_16.png"},
        {"ThirtyTwo_Division", "32 Division", "thirtytwo_division_menu_16.png"},
        {"FourtyNine_Division", "49 Division", "fourtynine_division_menu_16.png"},
        {"SixtyFour_Division", "64 Division", "sixtyfour_division_menu_16.png"},
    };

    // Windows colour values (0x00BBGGRR) of the buttons' face and captions.
    constexpr COLORREF vs_clrFace = 0x1E1E1E;
    // Read as blue FF, green 96 and red 00, this is a light blue, not an orange.
    constexpr COLORREF vs_clrTextHot = 0xFF9600;
}

using namespace WndTopLeftImpl;

CWndTopLeft::CWndTopLeft(CMainWnd *pl_pOwner, CEnvObj *pl_pEnv)
    : QWidget(pl_pOwner), vm_pOwner(pl_pOwner), vm_pEnv(pl_pEnv)
{
    // Both pointers stay null when there is nothing to get, and the methods that read through them
    // test for that.
    vm_pSystemXml = vm_pEnv ? vm_pEnv->m_F_p_GetSystemXML() : nullptr;
    if (CShmSystem *shm = vm_pEnv ? vm_pEnv->m_F_p_GetShmSystem(false) : nullptr)
        vm_pSystem = shm->m_F_p_GetData();
}

CWndTopLeft::~CWndTopLeft() = default;

// Needs vm_pEnv. Nothing is put between the folder and "skin/", so the program folder has to end
// with a separator.
QString CWndTopLeft::m_F_s_Skin(const char *pl_szFile) const
{
    return vm_pEnv->m_F_s_GetApFolder() + QStringLiteral("skin/") + QString::fromLatin1(pl_szFile);
}

QString CWndTopLeft::m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const
{
    QString s;
    vm_pEnv->m_F_n_LoadString(QString::fromLatin1(pl_szKey), s, QString::fromLatin1(pl_szDefault));
    return s;
}

void CWndTopLeft::m_S_CreateWnd()
{
    setObjectName(QString::fromUtf16(vs_szWndName));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x1E));
    setPalette(pal);
    setAutoFillBackground(true);
    for (int i = 0; i < 7; ++i)
    {
        const stDef_Button &b = vs_arrButton[i];
        auto *btn = new CPngBtn(this);
        btn->m_S_Create(this, DWORD(b.nId), b.rc, QString(), QString(), false);
        btn->m_S_SetPng(m_F_s_Skin(b.szPicture), QString(), QString(), QString());
        btn->m_S_SetFaceColor(vs_clrFace);
        btn->m_S_SetTextColor(vs_clrFace, vs_clrTextHot);
        // Copied for the handler below, which runs long after this loop step has ended.
        const int id = b.nId;
        connect(btn, &QPushButton::clicked, this, [this, id] { m_S_OnButton(id); });
        vm_pBtn[i] = btn;
    }
    // The result is kept: without a logo the paint handler draws only the background.
    vm_bLogo = vm_imgLogo.load(m_F_s_Skin("Logo.png"));
    // Has to come after the loop, because the loader returns at once while the first button is
    // missing.
    m_S_LoadMenuImages();
    show();
    update();
}

void CWndTopLeft::m_S_LoadMenuImages()
{
    if (!vm_pBtn[0])
        return;
    // Emptied first, so that a repeated load keeps no picture whose file can no longer be read.
    vm_mapIcon.clear();
    for (const char *f : vs_arrIcon)
    {
        QImage img;
        // A picture that cannot be read is simply left out of the map, and its menu entry then
        // appears without one.
        if (img.load(m_F_s_Skin(f)))
            vm_mapIcon.insert(QString::fromLatin1(f), img);
    }
}

// Searches the table by number. Null means either an unknown number or a button that is not
// created yet.
CPngBtn *CWndTopLeft::m_F_p_Button(int vl_nId) const
{
    for (int i = 0; i < 7; ++i)
        if (vs_arrButton[i].nId == vl_nId)
            return vm_pBtn[i];
    return nullptr;
}

bool CWndTopLeft::m_F_b_Right(int vl_nRight) const { return LiveRights::s_F_b_HasPrivilege(vm_pSystem, vl_nRight); }

bool CWndTopLeft::m_F_b_LoggedIn() const
{
    // There are two forms of being logged out: no user name at all, or the special name that
    // stands for the logout.
    const QString user = CConsoleAccount::s_F_s_UserName(vm_pSystem);
    return !user.isEmpty() && user != CConsoleAccount::s_F_s_Logout();
}

void CWndTopLeft::m_S_CheckPrivilege()
{
    // Same order as vs_arrButton. Monitors needs only one of the rights 3 and 4, as its menu
    // checks each entry by itself. Option is always enabled, because the login is reached through
    // its menu.
    const bool enable[7] = {m_F_b_Right(8), m_F_b_Right(2), m_F_b_Right(6), m_F_b_Right(5),
                            m_F_b_Right(3) || m_F_b_Right(4), m_F_b_Right(1), true};
    for (int i = 0; i < 7; ++i)
        if (vm_pBtn[i])
            vm_pBtn[i]->setEnabled(enable[i]);
}

void CWndTopLeft::m_S_ReloadLanguage()
{
    for (int i = 0; i < 7; ++i)
        if (vm_pBtn[i])
            vm_pBtn[i]->setToolTip(m_F_s_Text(vs_arrButton[i].szKey, vs_arrButton[i].szDefault));
}

// -- menus --

void CWndTopLeft::m_S_AddItem(QMenu *pl_pMenu, int vl_nId, const char *pl_szKey, const char *pl_szDefault,
                              const char *pl_szIcon, const char *pl_szIconChecked, bool vl_bChecked)
{
    // Without a key the default text is taken as it stands and no translation is looked up; the
    // version entry uses this.
    QAction *a = pl_pMenu->addAction(pl_szKey ? m_F_s_Text(pl_szKey, pl_szDefault) : QString::fromUtf8(pl_szDefault));
    // The number is the only link between the entry and its command: the menu's triggered handler
    // reads it back from here.
    a->setData(vl_nId);
    // An entry with a second picture is checkable even while it is off.
    if (pl_szIconChecked || vl_bChecked)
    {
        a->setCheckable(true);
        a->setChecked(vl_bChecked);
    }
    // A missing picture leaves the entry without one.
    const char *icon = vl_bChecked && pl_szIconChecked ? pl_szIconChecked : pl_szIcon;
    // The second picture is used only in the checked state: the current layout shows the check
    // mark instead of its own picture.
    if (icon)
    {
        const auto it = vm_mapIcon.constFind(QString::fromLatin1(icon));
        if (it != vm_mapIcon.constEnd())
            a->setIcon(QIcon(QPixmap::fromImage(*it)));
    }
}

void CWndTopLeft::m_S_FillDivision(QMenu *pl_pMenu)
{
    // With no manager the layout is -1, which equals no row index, so no division is ticked.
    CWndDivManager_Live *div = vm_pOwner ? vm_pOwner->m_F_p_DivManager() : nullptr;
    const int quad = div ? div->m_F_n_GetQuad(-1) : -1;
    for (int n = 0; n < 9; ++n)
        m_S_AddItem(pl_pMenu, vs_nCmdLayout0 + n, vs_arrLayout[n].szKey, vs_arrLayout[n].szDefault,
                    vs_arrLayout[n].szIcon, "check_menu_16.png", quad == n);
    pl_pMenu->addSeparator();
    m_S_AddItem(pl_pMenu, vs_nCmdFullScreen, "FullScreen", "Full Screen", "fullscreen_division_menu_16.png");
    CWndDivCtrl_Live *live = div ? div->m_F_p_MainLive() : nullptr;
    // Ticked while the scan time is above 0, the same test by which the command decides whether to
    // switch on or off.
    m_S_AddItem(pl_pMenu, vs_nCmdAutoSwitch, "AutoSwitch", "Auto Switch", "autoswitch_division_menu_16.png",
                "check_menu_16.png", live && live->m_F_n_GetAutoScanMs() > 0);
}

void CWndTopLeft::m_S_FillSetup(QMenu *pl_pMenu)
{
    m_S_AddItem(pl_pMenu, ConsoleDialogs::vs_nCmdRunSetup, "System_Setting", "System Setting",
                "system_settings_menu_16.png");
    m_S_AddItem(pl_pMenu, ConsoleDialogs::vs_nCmdRunEventSetting, "Alarm_Setting", "Alarm Setting",
                "alarm_settings_menu_16.png");
    m_S_AddItem(pl_pMenu, ConsoleDialogs::vs_nCmdRunServerSetup, "Server_Setup", "Server Setup",
                "server_setup_menu_16.png");
    pl_pMenu->addSeparator();
    m_S_AddItem(pl_pMenu, vs_nCmdLogViewer, "Log_Viewer", "Log Viewer", "log_viewer_menu_16.png");
    m_S_AddItem(pl_pMenu, ConsoleDialogs::vs_nCmdRunAIDetection, "AIDetection", "AI Detect", "log_viewer_menu_16.png");
    pl_pMenu->addSeparator();
    m_S_AddItem(pl_pMenu, vs_nCmdExport, "Export_Setting", "Export Setting", "export_menu_16.png");
    m_S_AddItem(pl_pMenu, vs_nCmdImport, "Import_Setting", "Import Setting", "import_menu_16.png");
    pl_pMenu->addSeparator();
    // The submenu belongs to the menu it is added to. Qt also reports a choice made in it through
    // the parent menu's triggered signal, so its entries need no connection of their own.
    QMenu *emap = pl_pMenu->addMenu(m_F_s_Text("EMap", "EMap"));
    if (vm_mapIcon.contains(QStringLiteral("emap_menu_16.png")))
        emap->setIcon(QIcon(QPixmap::fromImage(vm_mapIcon.value(QStringLiteral("emap_menu_16.png")))));
    m_S_AddItem(emap, vs_nCmdEMapView, "EMapView", "e-Map View", "emp_show_menu_16.png");
    m_S_AddItem(emap, vs_nCmdEMapSetting, "EMapSetting", "e-Map Setting", "emp_setup_menu_16.png");
    pl_pMenu->addSeparator();
    m_S_AddItem(pl_pMenu, ConsoleDialogs::vs_nCmdRunIOBoxSetting, "External_Device_Setting",
                "External Device Setting", "device_16.png");
}

void CWndTopLeft::m_S_FillMonitors(QMenu *pl_pMenu)
{
    const bool sch = vm_pSystem && vm_pSystem->byScheduleMonitor != 0;
    const bool alarm = vm_pSystem && vm_pSystem->byAlarmMonitor != 0;
    m_S_AddItem(pl_pMenu, vs_nCmdScheduleMonitor, "ScheduleMonitoring", "Schedule Monitoring",
                "schedule_moniror_menu_16.png", "check_menu_16.png", sch);
    // Acts on the entry added last, so it must stay directly behind its m_S_AddItem; after the
    // separator it would hit the separator instead.
    pl_pMenu->actions().last()->setEnabled(m_F_b_Right(3));
    m_S_AddItem(pl_pMenu, vs_nCmdAlarmMonitor, "AlarmMonitoring", "Alarm Monitoring", "alarm_monitor_menu_16.png",
                "check_menu_16.png", alarm);
    pl_pMenu->actions().last()->setEnabled(m_F_b_Right(4));
    pl_pMenu->addSeparator();
    // The tick stands for an existing report window, not for a stored setting.
    m_S_AddItem(pl_pMenu, vs_nCmdAlarmReport, "AlarmEventReport", "Alarm Event Report", "alarm_report_menu_16.png",
                "check_menu_16.png", vm_pOwner && vm_pOwner->m_F_p_AlarmReport() != nullptr);
}

void CWndTopLeft::m_S_FillAudio(QMenu *pl_pMenu)
{
    // 1 offers the mute and 0 its cancelling. Any other value, and the -1 for a missing block,
    // offers neither, which matches the limit in the mute command.
    const int sound = vm_pSystem ? vm_pSystem->byLiveAudio : -1;
    if (sound == 1)
        m_S_AddItem(pl_pMenu, vs_nCmdMute, "Mute", "Mute", "unmute_menu_16.png", "mute_menu_16.png");
    else if (sound == 0)
        m_S_AddItem(pl_pMenu, vs_nCmdMute, "CancelMute", "Cancel Mute", "mute_menu_16.png", "unmute_menu_16.png");
    // Two-way audio of the focused camera, where the camera offers it.
    int dev = -1, ch = -1;
    CWndDivManager_Live *div = vm_pOwner ? vm_pOwner->m_F_p_DivManager() : nullptr;
    // Without a manager both numbers stay -1, and the test below then fails.
    if (div)
        vm_pEnv->m_S_GettFocus(dev, ch);
    // The numbers are checked before the path is made from them. Device 3 with channel 0 reads
    // "/root/Device/D003/C000"; a missing setting counts as not offered.
    const bool offered =
        div && dev >= 0 && dev < 64 && ch >= 0 && vm_pSystemXml &&
        vm_pSystemXml->m_F_n_GetValueInt(QString::asprintf("/root/Device/D%03d/C%03d", dev, ch),
                                         QStringLiteral("EnableTwoWayAudio"), 0) != 0;
    // The owner is not tested again: offered is true only with a manager, and that came from the
    // owner.
    const bool running = offered && vm_pOwner->m_F_b_TwoWayAudioRuns();
    m_S_AddItem(pl_pMenu, vs_nCmdTwoWayAudio, "TwoWayAudio", "Two Way Audio", "two_way_audio_menu_16.png",
                "mute_two_way_audio_menu_16.png", running);
    QAction *a = pl_pMenu->actions().last();
    // Marks a camera without two-way audio apart from a user without right 10; both leave the
    // entry disabled.
    if (!offered)
        a->setProperty("greyed", true);
    a->setEnabled(offered && m_F_b_Right(10));
}

void CWndTopLeft::m_S_FillOption(QMenu *pl_pMenu, bool vl_bTray)
{
    const bool maximised = vm_pOwner && vm_pOwner->m_F_b_IsMaximised();
    const bool in = m_F_b_LoggedIn();
    if (vl_bTray)
    {
        // The tray menu always has Restore and adds Maximize unless the window is maximised. The
        // bar's own menu has Minimize and exactly one of the other two.
        if (!maximised)
            m_S_AddItem(pl_pMenu, vs_nCmdMaximize, "Maximize", "Maximize", "maximize_menu_16.png");
        m_S_AddItem(pl_pMenu, vs_nCmdRestore, "Restore", "Restore", "restore_menu_16.png");
    }
    else
    {
        m_S_AddItem(pl_pMenu, vs_nCmdMinimize, "Minimize", "Minimize", "minimize_menu_16.png");
        if (maximised)
            m_S_AddItem(pl_pMenu, vs_nCmdRestore, "Restore", "Restore", "restore_menu_16.png");
        else
            m_S_AddItem(pl_pMenu, vs_nCmdMaximize, "Maximize", "Maximize", "maximize_menu_16.png");
    }
    pl_pMenu->addSeparator();
    if (in)
        m_S_AddItem(pl_pMenu, vs_nCmdLogout, "Logout", "Logout", "logout_menu_16.png");
    else
        m_S_AddItem(pl_pMenu, vs_nCmdLogin, "Login", "Login", "login_menu_16.png");
    pl_pMenu->addSeparator();
    m_S_AddItem(pl_pMenu, vs_nCmdExit, "Exit", "Exit", "exit_menus_16.png");
    pl_pMenu->addSeparator();
    // The joined text is a temporary that lives until the call returns, which is enough because
    // the entry makes its own string from it. The entry is for reading only and is disabled next.
    m_S_AddItem(pl_pMenu, vs_nCmdVersion, nullptr, (QByteArray("Ver. ") + vs_szVersion).constData(), nullptr);
    pl_pMenu->actions().last()->setEnabled(false);
    // Logged out, only the login can be chosen.
    for (QAction *a : pl_pMenu->actions())
    {
        const int id = a->data().toInt();
        if (!in && (id == vs_nCmdExit || id == vs_nCmdMaximize || id == vs_nCmdMinimize || id == vs_nCmdRestore))
            a->setEnabled(false);
    }
}

// Builds the menu for a button number, or the tray form of the option menu for 0. The result stays
// owned by vm_pMenu and is valid only until the next call, which destroys it first. Numbers
// without a menu, such as Playback, give null and leave no menu behind.
QMenu *CWndTopLeft::m_F_p_BuildMenu(int vl_nButton)
{
    vm_pMenu.reset();
    auto menu = std::make_unique<QMenu>(this);
    switch (vl_nButton)
    {
    case vs_nBtnDivision:
        m_S_FillDivision(menu.get());
        break;
    case vs_nBtnSetup:
        m_S_FillSetup(menu.get());
        break;
    case vs_nBtnMonitors:
        m_S_FillMonitors(menu.get());
        break;
    case vs_nBtnAudio:
        m_S_FillAudio(menu.get());
        break;
    case vs_nBtnOption:
        m_S_FillOption(menu.get(), false);
        break;
    case 0:
        m_S_FillOption(menu.get(), true);
        break;
    default:
        return nullptr;
    }
    connect(menu.get(), &QMenu::triggered, this, [this](QAction *a) {
        // Carried out once the menu has closed, as a posted command.
        const int id = a->data().toInt();
        // The number is copied because the action belongs to the menu, which may be gone by the
        // time the queued call runs. With this widget as context, Qt drops the call if the widget
        // is destroyed first.
        QMetaObject::invokeMethod(this, [this, id] { m_S_OnCommand(id); }, Qt::QueuedConnection);
    });
    vm_pMenu = std::move(menu);
    return vm_pMenu.get();
}

void CWndTopLeft::m_S_ShowTrayMenu(int64_t vl_nPoint)
{
    QMenu *menu = m_F_p_BuildMenu(0);
    // The low 32 bits are x and the high 32 bits y, both signed, since a screen left of or above
    // the main one has negative positions. 0xFFFFFFF600000064 gives x = 100 and y = -10.
    const QPoint pt(int(int32_t(uint32_t(uint64_t(vl_nPoint) & 0xFFFFFFFFu))), int(int32_t(uint64_t(vl_nPoint) >> 32)));
    // popup() returns while the menu is still open, so the menu has to be kept in vm_pMenu and not
    // in a local variable.
    menu->popup(pt);
}

void CWndTopLeft::m_S_OnButton(int vl_nId)
{
    switch (vl_nId)
    {
    case vs_nBtnDivision:
    case vs_nBtnSetup:
    case vs_nBtnMonitors:
    case vs_nBtnAudio:
    case vs_nBtnOption:
        // The numbers listed here all have a menu in m_F_p_BuildMenu, so its result is not null.
        // The menu opens at the button's lower left corner.
        if (CPngBtn *btn = m_F_p_Button(vl_nId))
            m_F_p_BuildMenu(vl_nId)->popup(btn->mapToGlobal(QPoint(0, btn->height())));
        break;
    default:
        // The command handler sends the five menu buttons back here. Its list and the one above
        // must stay equal: a number found only there would make the two methods call each other
        // without end.
        m_S_OnCommand(vl_nId);
        break;
    }
}

// -- commands --

void CWndTopLeft::m_S_ToggleByte(uint8_t &vl_byField, int vl_nLogOn, int vl_nLogOff)
{
    // The old state is kept for the log, because the field is changed before the entry is written.
    // Any value other than 0 counts as on and becomes 0. The field lies in the system block, from
    // which the status bar draws its monitoring lines.
    const bool wasOn = vl_byField != 0;
    vl_byField = wasOn ? 0 : 1;
    vm_pOwner->m_F_b_AddSystemLog(CSFunc::s_F_n_GetCurTm(), wasOn ? vl_nLogOff : vl_nLogOn, QString());
}

void CWndTopLeft::m_S_RunPlayback()
{
    const QString folder = vm_pEnv->m_F_s_GetApFolder();
    const HWND h = vm_pSystem ? vm_pSystem->hConsoleWnd.Load() : HWND(0);
    // A handle may outlast the window it named, so it is used only while that window exists;
    // otherwise the player is started anew.
    if (h && QxMsg::IsWindow(h))
    {
        // The player shows itself again on the restore request.
        QxMsg::PostMessage(h, QxMsg::WM_SYSCOMMAND, CMainWnd::vs_nScRestore, 0);
        return;
    }
    // Anything but 0 is treated as a failed start; it is noted in the debug output and not shown
    // to the user.
    if (QxProcess::Start(folder + QStringLiteral("player"), {}, true, 0, folder) != 0)
        CSFunc::s_S_Debug("Velmorant Kiv: the playback program did not start");
}

void CWndTopLeft::m_S_OnCommand(int vl_nId)
{
    if (!vm_pOwner)
        return;
    CWndDivManager_Live *div = vm_pOwner->m_F_p_DivManager();
    // The nine layouts take consecutive numbers and are handled ahead of the switch. The entry for
    // 9 divisions is vs_nCmdLayout0 + 3, so it sets layout 3 and logs vs_nLogDivision + 3.
    if (vl_nId >= vs_nCmdLayout0 && vl_nId < vs_nCmdLayout0 + 9)
    {
        const int layout = vl_nId - vs_nCmdLayout0;
        if (div)
            div->m_S_SetQuad(-1, layout);
        vm_pOwner->m_F_b_AddSystemLog(CSFunc::s_F_n_GetCurTm(), CMainWnd::vs_nLogDivision + layout, QString());
        return;
    }
    switch (vl_nId)
    {
    // Lets a menu button's number also work as a command, which opens its menu as a click would.
    case vs_nBtnDivision:
    case vs_nBtnSetup:
    case vs_nBtnMonitors:
    case vs_nBtnAudio:
    case vs_nBtnOption:
        m_S_OnButton(vl_nId);
        break;
    case vs_nBtnPlayback:
        m_S_RunPlayback();
        break;
    case vs_nBtnSchedule:
        vm_pOwner->m_S_RunScheduleSetting();
        break;
    case vs_nCmdMinimize:
        vm_pOwner->m_S_SetWndState(CMainWnd::emVal_Minimise);
        break;
    case vs_nCmdMaximize:
        vm_pOwner->m_S_SetWndState(CMainWnd::emVal_Maximise);
        break;
    case vs_nCmdRestore:
        vm_pOwner->m_S_SetWndState(CMainWnd::emVal_Restore);
        break;
    case vs_nCmdExit:
        vm_pOwner->m_S_SetWndState(CMainWnd::emVal_Exit);
        break;
    case vs_nCmdLogin:
        vm_pOwner->m_F_b_Login();
        break;
    case vs_nCmdLogout:
        vm_pOwner->m_S_Logout();
        break;
    case vs_nCmdFullScreen:
        if (div)
            div->m_S_FullScreen(-1, true, CRect());
        vm_pOwner->m_F_b_AddSystemLog(CSFunc::s_F_n_GetCurTm(), vs_nLogFullScreen, QString());
        break;
    case vs_nCmdAutoSwitch:
        if (CWndDivCtrl_Live *live = div ? div->m_F_p_MainLive() : nullptr)
        {
            // Works as a switch: a running scan is stopped with 0, a stopped one starts with the
            // interval from the system settings, or with 1 when there are no settings.
            if (live->m_F_n_GetAutoScanMs() <= 0)
            {
                const long sec = vm_pSystemXml ? vm_pSystemXml->m_F_n_GetValueInt(QStringLiteral("/root/System"),
                                                                                 QStringLiteral("AutoScanInterval"), 1)
                                               : 1;
                // Limits the setting to 0 to 86400 before it is narrowed to int: -5 becomes 0,
                // which is the same call as switching off, and 100000 becomes 86400. The bounds
                // are written as long because std::clamp needs one common type.
                live->m_S_SetAutoScan(int(std::clamp(sec, 0L, 86400L)));
            }
            else
                live->m_S_SetAutoScan(0);
        }
        vm_pOwner->m_F_b_AddSystemLog(CSFunc::s_F_n_GetCurTm(), vs_nLogAutoScan, QString());
        break;
    case ConsoleDialogs::vs_nCmdRunSetup:
        vm_pOwner->m_S_RunSetup();
        break;
    case ConsoleDialogs::vs_nCmdRunEventSetting:
        vm_pOwner->m_S_RunEventSetting();
        break;
    case ConsoleDialogs::vs_nCmdRunServerSetup:
        vm_pOwner->m_S_RunServerSetup();
        break;
    case vs_nCmdLogViewer:
        vm_pOwner->m_S_RunLogViewer();
        break;
    case ConsoleDialogs::vs_nCmdRunAIDetection:
        vm_pOwner->m_S_RunAIDetection();
        break;
    case vs_nCmdEMapView:
    case vs_nCmdEMapSetting:
    {
        // Both map entries share this call; the number passed on tells the dialogs apart.
        ConsoleDialogs::stDef_DialogCall call;
        call.pParent = vm_pOwner;
        call.pEnv = vm_pEnv;
        call.pSystemXml = vm_pSystemXml;
        // A callback that does nothing: no sheet is opened from this bar.
        call.fnOpenSheet = [](QWidget *) {};
        ConsoleDialogs::s_F_n_RunDialog(vl_nId, call);
        break;
    }
    case vs_nCmdExport:
        vm_pOwner->m_S_ExportSetting();
        break;
    case vs_nCmdImport:
        vm_pOwner->m_S_ImportSetting();
        break;
    case ConsoleDialogs::vs_nCmdRunIOBoxSetting:
        vm_pOwner->m_S_RunIOBoxSetting();
        break;
    case vs_nCmdScheduleMonitor:
        // Tested before the call, as the method takes a reference to a field inside the block.
        if (vm_pSystem)
            m_S_ToggleByte(vm_pSystem->byScheduleMonitor, vs_nLogStartSchRec, vs_nLogEndSchRec);
        break;
    case vs_nCmdAlarmMonitor:
        if (vm_pSystem)
            m_S_ToggleByte(vm_pSystem->byAlarmMonitor, vs_nLogStartSchAlarm, vs_nLogEndSchAlarm);
        break;
    case vs_nCmdAlarmReport:
        vm_pOwner->m_S_ToggleAlarmReport();
        break;
    case vs_nCmdMute:
        // Only 0 and 1 are swapped. A higher value is left alone, as the audio menu offers no mute
        // entry for it.
        if (vm_pSystem && vm_pSystem->byLiveAudio <= 1)
            vm_pSystem->byLiveAudio = vm_pSystem->byLiveAudio == 1 ? 0 : 1;
        break;
    case vs_nCmdTwoWayAudio:
        vm_pOwner->m_S_ToggleTwoWayAudio();
        break;
    default:
        break;
    }
}

// -- paint and mouse --

void CWndTopLeft::paintEvent(QPaintEvent *pl_pEvent)
{
    QWidget::paintEvent(pl_pEvent);
    if (!vm_bLogo)
        return;
    QPainter dc(this);
    // Drawn in the free space left of the first button, which begins at x = 166.
    dc.drawImage(QPoint(3, 4), vm_imgLogo);
}

void CWndTopLeft::mousePressEvent(QMouseEvent *pl_pEvent)
{
    // Lets the free area of the bar hand the mouse to the main window. All three handlers pass the
    // same vm_bPressed, so the press state belongs to this widget and not to the other bars.
    ShellBarMouse::s_S_Press(this, vm_pOwner, pl_pEvent, vm_bPressed);
    pl_pEvent->accept(); // handed on above; not again through the parent
}

void CWndTopLeft::mouseMoveEvent(QMouseEvent *pl_pEvent)
{
    ShellBarMouse::s_S_Move(this, vm_pOwner, pl_pEvent, vm_bPressed);
    pl_pEvent->accept(); // handed on above; not again through the parent
}

void CWndTopLeft::mouseReleaseEvent(QMouseEvent *pl_pEvent)
{
    ShellBarMouse::s_S_Release(this, vm_pOwner, pl_pEvent, vm_bPressed);
    pl_pEvent->accept(); // handed on above; not again through the parent
}
