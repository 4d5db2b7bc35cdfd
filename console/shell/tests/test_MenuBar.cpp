// The menu bar of the main window: buttons by rights, the menus built per click from the
// block's state, their commands by QTest, the log records they write, the camera auto
// scan, and posted nonsense.
#include "base/CSFunc.h"
#include "console/liveview/CWndDivCtrl_Live.h"
#include "console/liveview/CWndDivManager_Live.h"
#include "console/shell/CConsoleAccount.h"
#include "console/shell/CMainWnd.h"
#include "console/shell/CVelmorantApp.h"
#include "console/shell/CWndStatusBar.h"
#include "console/shell/CWndTopLeft.h"
#include "console/shell/CWndTopRight.h"
#include "global/env/CEnvObj.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmSystem.h"
#include "global/shm/stDef_SystemInfo.h"
#include "gui/buttons/CPngBtn.h"
#include "outside/Kvl_Database/CDatabaseRead_System.h"
#include "platform/QxInstance.h"
#include "platform/QxMessage.h"
#include "testkit/FakeSystemManager.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QImage>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>

#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>

namespace MenuBarTests
{
    class MenuBar : public ::testing::Test
    {
    protected:
        QxTest::TempInstance inst;
        std::unique_ptr<CEnvObj> env;
        stDef_SystemInfo *sys = nullptr;
        std::unique_ptr<QxMsg::Endpoint> manager;

        void SetUp() override
        {
            ASSERT_NO_FATAL_FAILURE(QxTest::OpenConsoleEnv(env, sys, manager));
            CConsoleAccount::s_S_WriteUser(sys, "admin", QString(13, u'1'), QString(64, u'1'));
            WriteSystemXml("<System AutoLogin=\"0\"/>");
        }
        void WriteSystemXml(const std::string &body)
        {
            std::ofstream(QxInstance::ConfigDir() + "/system.xml") << "<root>" << body << "</root>";
            env->m_F_p_GetSystemXML()->m_F_b_Close();
        }
    };

    bool MenuPump(const std::function<bool()> &vl_fn, int vl_nMs = 10000)
    {
        return QxTest::Await([&] {
            QCoreApplication::processEvents();
            return vl_fn();
        }, vl_nMs);
    }

    // The items of a menu as "id:text" with flags: '-' disabled, '*' checked.
    QStringList MenuItems(QMenu *pl_pMenu)
    {
        QStringList out;
        for (QAction *a : pl_pMenu->actions())
        {
            if (a->isSeparator())
                continue;
            if (a->menu())
            {
                out << "sub:" + a->text();
                continue;
            }
            QString s = QString::number(a->data().toInt()) + ":" + a->text();
            if (!a->isEnabled())
                s += "-";
            if (a->isChecked())
                s += "*";
            out << s;
        }
        return out;
    }

    QAction *MenuFind(QMenu *pl_pMenu, int vl_nId)
    {
        for (QAction *a : pl_pMenu->actions())
            if (!a->isSeparator() && a->data().toInt() == vl_nId)
                return a;
        return nullptr;
    }

    // Opens a button's menu by a click, as a person would.
    QMenu *MenuOpenByClick(CWndTopLeft *pl_pBar, int vl_nButton)
    {
        CPngBtn *btn = pl_pBar->m_F_p_Button(vl_nButton);
        if (!btn)
            return nullptr;
        QTest::mouseClick(btn, Qt::LeftButton);
        QMenu *menu = pl_pBar->m_F_p_OpenMenu();
        if (menu)
            MenuPump([&] { return menu->isVisible(); }, 5000);
        return menu;
    }

    // Clicks an item of an open menu; the command runs once the event loop has turned.
    void MenuChoose(QMenu *pl_pMenu, int vl_nId)
    {
        QAction *a = MenuFind(pl_pMenu, vl_nId);
        ASSERT_NE(a, nullptr) << vl_nId;
        QTest::mouseClick(pl_pMenu, Qt::LeftButton, {}, pl_pMenu->actionGeometry(a).center());
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    QStringList MenuLogTexts(const std::string &vl_sFolder, uint64_t vl_nFrom, int vl_nType)
    {
        CDatabaseRead_System reader({QString::fromStdString(vl_sFolder)});
        reader.m_S_Search(vl_nFrom, UINT64_MAX, vl_nType, -1, 100, true);
        CDatabaseRead_System::POSITION pos = reader.m_F_p_GetFitLogHeadPos();
        QStringList out;
        while (const CDatabaseRead_System::stDef_Log *l = reader.m_F_p_GetFitLogNext(pos))
            out << l->m_F_s_Text();
        return out;
    }
}

using namespace MenuBarTests;

// Logged out, the Option menu and the tray menu offer only Login and the disabled version;
// choosing Exit, Minimize or Maximize there does nothing.
TEST_F(MenuBar, LoggedOutOptionAndTrayMenusOfferOnlyLogin)
{
    CMainWnd wnd(env.get());
    ASSERT_TRUE(wnd.m_F_b_Create(QString()));
    CWndTopLeft *bar = wnd.m_F_p_TopLeft();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->geometry(), QRect(0, 0, 540, 51));
    EXPECT_EQ(bar->objectName(), "WndTopLeft");

    // Logged in first: everything can be chosen.
    QMenu *menu = MenuOpenByClick(bar, CWndTopLeft::vs_nBtnOption);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(MenuItems(menu), (QStringList{"1009:Minimize", "1011:Restore", "1014:Logout", "1012:Exit",
                                        "1015:Ver. 7,0,0,4229-"}));
    // The button's menu opens below it.
    EXPECT_EQ(menu->pos(), bar->m_F_p_Button(1008)->mapToGlobal(QPoint(0, 45)));
    menu->close();

    CConsoleAccount::s_S_WriteUser(sys, "Logout", "", "");
    const struct
    {
        const char *name;
        bool maximised;
        QStringList option, tray;
    } cases[] = {
        {"Logout", true, {"1009:Minimize-", "1011:Restore-", "1013:Login", "1012:Exit-", "1015:Ver. 7,0,0,4229-"},
         {"1011:Restore-", "1013:Login", "1012:Exit-", "1015:Ver. 7,0,0,4229-"}},
        {"", false, {"1009:Minimize-", "1010:Maximize-", "1013:Login", "1012:Exit-", "1015:Ver. 7,0,0,4229-"},
         {"1010:Maximize-", "1011:Restore-", "1013:Login", "1012:Exit-", "1015:Ver. 7,0,0,4229-"}},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        CConsoleAccount::s_S_WriteUser(sys, c.name, "", "");
        if (c.maximised != wnd.m_F_b_IsMaximised())
            wnd.m_S_SetWndState(c.maximised ? CMainWnd::emVal_Maximise : CMainWnd::emVal_Restore);
        ASSERT_EQ(wnd.m_F_b_IsMaximised(), c.maximised);
        menu = MenuOpenByClick(bar, CWndTopLeft::vs_nBtnOption);
        EXPECT_EQ(MenuItems(menu), c.option);
        // Disabled items do nothing when clicked.
        for (int id : {1009, 1012})
            MenuChoose(menu, id);
        menu->close();
        EXPECT_FALSE(wnd.m_F_b_IsMinimised());
        EXPECT_EQ(sys->hb[QX_AP_CONSOLE].dwAlive.Load(), 1u);
        bar->m_S_ShowTrayMenu(int64_t(uint64_t(10) | (uint64_t(20) << 32)));
        menu = bar->m_F_p_OpenMenu();
        ASSERT_TRUE(MenuPump([&] { return menu->isVisible(); }));
        EXPECT_EQ(menu->pos(), QPoint(10, 20));
        EXPECT_EQ(MenuItems(menu), c.tray);
        MenuChoose(menu, 1012);
        menu->close();
        EXPECT_EQ(sys->hb[QX_AP_CONSOLE].dwAlive.Load(), 1u);
    }
}

// Each button by its right; the Option button never disabled.
TEST_F(MenuBar, ButtonsFollowTheRights)
{
    CMainWnd wnd(env.get());
    ASSERT_TRUE(wnd.m_F_b_Create(QString()));
    CWndTopLeft *bar = wnd.m_F_p_TopLeft();
    // Division 8, Playback 2, Setup 6, Schedule 5, Monitors 3 or 4, Audio 1, Option always.
    const int ids[7] = {1001, 1005, 1002, 1006, 1003, 1007, 1008};
    const struct
    {
        const char *privilege;
        bool enabled[7];
    } cases[] = {
        {"1011111111111", {true, true, true, true, true, false, true}},
        {"1111111111111", {true, true, true, true, true, true, true}},
        {"0000000000000", {false, false, false, false, false, false, true}},
        {"0001000000000", {false, false, false, false, true, false, true}},
        {"0000100000000", {false, false, false, false, true, false, true}},
        {"0010000000000", {false, true, false, false, false, false, true}},
        {"0000000010000", {true, false, false, false, false, false, true}},
        {"0000011000000", {false, false, true, true, false, false, true}},
        // Not exactly thirteen '0'/'1' characters: nothing is granted.
        {"111111111111", {false, false, false, false, false, false, true}},
        {"11111111111x1", {false, false, false, false, false, false, true}},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.privilege);
        CConsoleAccount::s_S_WriteUser(sys, "op", c.privilege, QString(64, u'1'));
        bar->m_S_CheckPrivilege();
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(bar->m_F_p_Button(ids[i])->isEnabled(), c.enabled[i]) << ids[i];
    }
    // A login refreshes the buttons through the main window.
    CConsoleAccount::s_S_WriteUser(sys, "op", "1011111111111", QString(64, u'1'));
    wnd.m_S_Logout();
    EXPECT_FALSE(bar->m_F_p_Button(1005)->isEnabled());
}

// The Audio menu by the live-sound byte, its mute command, the Monitors menu by rights and
// bytes, the Division menu's check mark and a layout chosen by QTest.
TEST_F(MenuBar, AudioMonitorsAndDivisionMenus)
{
    WriteSystemXml("<System AutoLogin=\"0\"/><Device><D000 DevType=\"-1\"><C000 Enable=\"1\" "
                   "EnableTwoWayAudio=\"1\"/></D000><D001><C000 Enable=\"1\"/></D001></Device>");
    CMainWnd wnd(env.get());
    ASSERT_TRUE(wnd.m_F_b_Create(QString()));
    CWndTopLeft *bar = wnd.m_F_p_TopLeft();

    const struct
    {
        int sound;
        QStringList items;
        int after;
    } audio[] = {
        {1, {"1043:Mute", "1044:Two Way Audio-"}, 0},
        {0, {"1043:Cancel Mute", "1044:Two Way Audio-"}, 1},
        {2, {"1044:Two Way Audio-"}, 2},
        {255, {"1044:Two Way Audio-"}, 255},
    };
    env->m_S_SetFocus(-1, -1);
    for (const auto &c : audio)
    {
        SCOPED_TRACE(c.sound);
        sys->byLiveAudio = BYTE(c.sound);
        QMenu *menu = MenuOpenByClick(bar, CWndTopLeft::vs_nBtnAudio);
        EXPECT_EQ(MenuItems(menu), c.items);
        EXPECT_TRUE(MenuFind(menu, 1044)->property("greyed").toBool()); // no focused camera
        if (MenuFind(menu, 1043))
            MenuChoose(menu, 1043);
        else
            bar->m_S_OnCommand(1043);
        menu->close();
        EXPECT_EQ(sys->byLiveAudio, c.after);
    }
    // A focused camera that offers two-way audio: enabled only with right 10.
    env->m_S_SetFocus(0, 0);
    sys->byLiveAudio = 1;
    QMenu *menu = MenuOpenByClick(bar, CWndTopLeft::vs_nBtnAudio);
    EXPECT_EQ(MenuItems(menu), (QStringList{"1043:Mute", "1044:Two Way Audio"}));
    EXPECT_FALSE(MenuFind(menu, 1044)->property("greyed").toBool());
    menu->close();
    CConsoleAccount::s_S_WriteUser(sys, "admin", "1111111111011", QString(64, u'1'));
    menu = MenuOpenByClick(bar, CWndTopLeft::vs_nBtnAudio);
    EXPECT_EQ(MenuItems(menu), (QStringList{"1043:Mute", "1044:Two Way Audio-"}));
    menu->close();
    // The other camera does not offer it.
    env->m_S_SetFocus(1, 0);
    CConsoleAccount::s_S_WriteUser(sys, "admin", QString(13, u'1'), QString(64, u'1'));
    menu = MenuOpenByClick(bar, CWndTopLeft::vs_nBtnAudio);
    EXPECT_TRUE(MenuFind(menu, 1044)->property("greyed").toBool());
    menu->close();

    // Monitors: disabled by rights 3 and 4, checked by the bytes; the report toggles.
    sys->byScheduleMonitor = 1;
    sys->byAlarmMonitor = 0;
    CConsoleAccount::s_S_WriteUser(sys, "admin", "1111011111111", QString(64, u'1'));
    menu = MenuOpenByClick(bar, CWndTopLeft::vs_nBtnMonitors);
    EXPECT_EQ(MenuItems(menu), (QStringList{"1040:Schedule Monitoring*", "1041:Alarm Monitoring-", "1042:Alarm Event Report"}));
    MenuChoose(menu, 1040);
    EXPECT_EQ(sys->byScheduleMonitor, 0);
    menu = MenuOpenByClick(bar, CWndTopLeft::vs_nBtnMonitors);
    MenuChoose(menu, 1042);
    EXPECT_NE(wnd.m_F_p_AlarmReport(), nullptr);
    menu = MenuOpenByClick(bar, CWndTopLeft::vs_nBtnMonitors);
    EXPECT_EQ(MenuItems(menu), (QStringList{"1040:Schedule Monitoring", "1041:Alarm Monitoring-", "1042:Alarm Event Report*"}));
    MenuChoose(menu, 1042);
    EXPECT_EQ(wnd.m_F_p_AlarmReport(), nullptr);

    // Division: the current layout checked; a chosen one shown.
    CWndDivManager_Live *div = wnd.m_F_p_DivManager();
    ASSERT_NE(div, nullptr);
    menu = MenuOpenByClick(bar, CWndTopLeft::vs_nBtnDivision);
    const QStringList items = MenuItems(menu);
    ASSERT_EQ(items.size(), 11);
    EXPECT_EQ(items[div->m_F_n_GetQuad(-1)].right(1), "*");
    EXPECT_EQ(items[9], "1026:Full Screen");
    EXPECT_EQ(items[10], "1027:Auto Switch");
    MenuChoose(menu, 1020);
    EXPECT_EQ(div->m_F_n_GetQuad(-1), 4);
    menu = MenuOpenByClick(bar, CWndTopLeft::vs_nBtnDivision);
    EXPECT_EQ(MenuItems(menu)[4], "1020:16 Division*");
    menu->close();

    // Setup: every item enabled, the e-map submenu with its two commands.
    menu = MenuOpenByClick(bar, CWndTopLeft::vs_nBtnSetup);
    EXPECT_EQ(MenuItems(menu), (QStringList{"1028:System Setting", "1029:Alarm Setting", "1030:Server Setup",
                                        "1031:Log Viewer", "1032:AI Detect", "1034:Export Setting",
                                        "1035:Import Setting", "sub:e-Map", "1039:External Device Setting"}));
    for (QAction *a : menu->actions())
        if (a->menu())
            EXPECT_EQ(MenuItems(a->menu()), (QStringList{"1033:e-Map View", "1036:e-Map Setting"}));
    menu->close();
}

// Auto Switch with three enabled cameras and no AutoScanInterval: cameras 0, 1, 2, 0 in the
// single view one second apart; a layout chosen by the user stops it; the records of the
// commands reach the log service.
TEST_F(MenuBar, AutoSwitchScansTheCamerasAndCommandsAreLogged)
{
    if (!std::ifstream(QxTest::BesideTest("Kiv_DatabaseService")))
        QX_SKIP_MISSING() << "Kiv_DatabaseService missing";
    QxTest::OutsideProgram log;
    ASSERT_GE(log.Start(QxTest::BesideTest("Kiv_DatabaseService"), {}, {}), 0);
    WriteSystemXml("<System AutoLogin=\"0\"/><Device><D000><C000 Enable=\"1\"/></D000><D002><C000 Enable=\"1\"/>"
                   "</D002><D005><C000 Enable=\"1\"/></D005></Device>");
    CVelmorantApp app(env.get());
    ASSERT_TRUE(app.m_F_b_InitInstance(QString()));
    CMainWnd *wnd = app.m_F_p_GetMainWnd();
    const uint64_t t0 = CSFunc::s_F_n_GetCurTm();
    CWndTopLeft *bar = wnd->m_F_p_TopLeft();
    CWndDivCtrl_Live *live = wnd->m_F_p_DivManager()->m_F_p_MainLive();
    ASSERT_EQ(live->m_F_n_GetCameraCount(), 3);

    QMenu *menu = MenuOpenByClick(bar, CWndTopLeft::vs_nBtnDivision);
    MenuChoose(menu, 1027);
    EXPECT_EQ(live->m_F_n_GetAutoScanMs(), 1000);
    std::vector<int> seen;
    std::vector<qint64> at;
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(MenuPump([&] {
        const int dev = live->m_F_p_GetWndViewChInfo()[0].nDevice;
        if (live->m_F_n_GetQuad() == 0 && (seen.empty() || seen.back() != dev))
        {
            seen.push_back(dev);
            at.push_back(clock.elapsed());
        }
        return seen.size() >= 4;
    }, 20000));
    EXPECT_EQ(seen, (std::vector<int>{0, 2, 5, 0}));
    for (size_t i = 1; i < at.size(); ++i)
        EXPECT_GE(at[i] - at[i - 1], 900) << i;
    menu = MenuOpenByClick(bar, CWndTopLeft::vs_nBtnDivision);
    EXPECT_TRUE(MenuFind(menu, 1027)->isChecked());
    MenuChoose(menu, 1017);
    EXPECT_EQ(live->m_F_n_GetAutoScanMs(), 0);
    EXPECT_EQ(live->m_F_n_GetQuad(), 1);

    // The monitoring commands and full screen.
    sys->byScheduleMonitor = 0;
    sys->byAlarmMonitor = 1;
    for (int id : {1040, 1040, 1041, 1026})
        bar->m_S_OnCommand(id);
    const std::string folder = QxInstance::ConfigDir() + "/";
    const struct
    {
        int type;
        int count;
    } want[] = {{34, 1}, {25, 1}, {5, 1}, {6, 1}, {8, 1}, {33, 1}};
    for (const auto &w : want)
    {
        SCOPED_TRACE(w.type);
        EXPECT_TRUE(QxTest::Await([&] { return MenuLogTexts(folder, t0, w.type).size() == w.count; }, 15000))
            << MenuLogTexts(folder, t0, w.type).size();
    }
    EXPECT_TRUE(MenuLogTexts(folder, t0, 7).isEmpty());
}

// Nonsense in the block or posted to the bar: a user name of 64 characters without its zero,
// a monitor count of 99, command 1099 and others outside the table. Nothing breaks and the
// block stays as it was.
TEST_F(MenuBar, BadInputChangesNothing)
{
    CMainWnd wnd(env.get());
    ASSERT_TRUE(wnd.m_F_b_Create(QString()));
    CWndTopLeft *bar = wnd.m_F_p_TopLeft();
    for (char16_t &c : sys->szUserName)
        c = u'x';
    sys->nMonitorCount = 99;
    sys->byLiveAudio = 1;
    std::vector<char> before(reinterpret_cast<char *>(sys), reinterpret_cast<char *>(sys) + sizeof(stDef_SystemInfo));
    for (int id : {1099, 0, -1, 1004, 1025, 1037, 1045, 2024, 1000})
        QMetaObject::invokeMethod(bar, [bar, id] { bar->m_S_OnCommand(id); }, Qt::QueuedConnection);
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    for (int b : {0, 1001, 1002, 1003, 1007, 1008})
    {
        QMenu *menu = bar->m_F_p_BuildMenu(b);
        ASSERT_NE(menu, nullptr) << b;
    }
    EXPECT_EQ(bar->m_F_p_BuildMenu(1099), nullptr);
    wnd.m_F_p_TopRight()->m_F_p_StatusBar()->m_S_DrawStatus();
    const std::vector<char> after(reinterpret_cast<char *>(sys), reinterpret_cast<char *>(sys) + sizeof(stDef_SystemInfo));
    // Only the heartbeat record of the console moves on its own.
    const size_t hb0 = offsetof(stDef_SystemInfo, hb) + sizeof(stDef_HeartBeat) * QX_AP_CONSOLE;
    for (size_t i = 0; i < before.size(); ++i)
        if (i < hb0 || i >= hb0 + sizeof(stDef_HeartBeat))
            ASSERT_EQ(before[i], after[i]) << "byte " << i;
    EXPECT_EQ(sys->hb[QX_AP_CONSOLE].dwAlive.Load(), 1u);
}

// Minimise, maximise and restore from the Option menu; with Hide_when_Mini and no tray on
// the desktop the minimised window stays reachable instead of vanishing; the restore request
// of another program (the system manager's tray) brings it back.
TEST_F(MenuBar, WindowStatesAndTheRestoreRequest)
{
    WriteSystemXml("<System AutoLogin=\"0\" Hide_when_Mini=\"1\"/>");
    CMainWnd wnd(env.get());
    ASSERT_TRUE(wnd.m_F_b_Create(QString()));
    ASSERT_TRUE(wnd.m_F_b_HideWhenMini());
    CWndTopLeft *bar = wnd.m_F_p_TopLeft();

    QMenu *menu = MenuOpenByClick(bar, CWndTopLeft::vs_nBtnOption);
    MenuChoose(menu, CWndTopLeft::vs_nCmdMinimize);
    EXPECT_TRUE(wnd.m_F_b_IsMinimised());
    const bool tray = wnd.m_F_p_Tray() && wnd.m_F_p_Tray()->isVisible();
    EXPECT_EQ(wnd.isVisible(), !tray);

    ASSERT_TRUE(QxMsg::PostMessage(wnd.m_F_h_GetHwnd(), QxMsg::WM_SYSCOMMAND, CMainWnd::vs_nScRestore, 0));
    ASSERT_TRUE(MenuPump([&] { return !wnd.m_F_b_IsMinimised() && wnd.isVisible(); }));
    EXPECT_FALSE(wnd.m_F_p_Tray() && wnd.m_F_p_Tray()->isVisible());

    // Playback with the player's window at byte 936 alive: the player is asked to show itself
    // (no second player).
    std::atomic<WPARAM> asked{0};
    QxMsg::Endpoint player(QStringLiteral("player"), [&](const QxMsg::Message &m) {
        if (m.msg == QxMsg::WM_SYSCOMMAND)
            asked = m.wParam;
        return LRESULT(0);
    });
    sys->hConsoleWnd = player.Handle();
    QTest::mouseClick(bar->m_F_p_Button(CWndTopLeft::vs_nBtnPlayback), Qt::LeftButton);
    ASSERT_TRUE(QxTest::Await([&] { return asked.load() != 0; }, 10000));
    EXPECT_EQ(asked.load(), CMainWnd::vs_nScRestore);

    bar->m_S_OnCommand(CWndTopLeft::vs_nCmdRestore);
    EXPECT_FALSE(wnd.m_F_b_IsMaximised());
    menu = MenuOpenByClick(bar, CWndTopLeft::vs_nBtnOption);
    ASSERT_NE(MenuFind(menu, CWndTopLeft::vs_nCmdMaximize), nullptr);
    MenuChoose(menu, CWndTopLeft::vs_nCmdMaximize);
    EXPECT_TRUE(wnd.m_F_b_IsMaximised());
    // Logged in, the tray menu's Exit can be chosen (choosing it would end this test's
    // event loops with the console's quit).
    bar->m_S_ShowTrayMenu(0);
    QAction *exitItem = MenuFind(bar->m_F_p_OpenMenu(), CWndTopLeft::vs_nCmdExit);
    ASSERT_NE(exitItem, nullptr);
    EXPECT_TRUE(exitItem->isEnabled());
    bar->m_F_p_OpenMenu()->close();
}

// The language document's texts: button tips after a device reload and menu entries at the
// next click; keys without a text keep the English default.
TEST_F(MenuBar, LanguageTextsReachTipsAndMenus)
{
    CMainWnd wnd(env.get());
    ASSERT_TRUE(wnd.m_F_b_Create(QString()));
    CWndTopLeft *bar = wnd.m_F_p_TopLeft();
    EXPECT_EQ(bar->m_F_p_Button(1005)->toolTip(), "Playback");
    EXPECT_EQ(bar->m_F_p_Button(1003)->toolTip(), "Monitor");

    const std::string lang = QxInstance::ConfigDir() + "/lang-test.xml";
    std::ofstream(lang) << "<root><Playback str=\"Wiedergabe\"/><Mute str=\"Stumm\"/><Logout str=\"Abmelden\"/>"
                           "<FreeSpace_GB str=\"Frei\"/></root>";
    env->m_F_p_GetLangXml(QString::fromStdString(lang));
    wnd.m_S_ReloadDevice();
    EXPECT_EQ(bar->m_F_p_Button(1005)->toolTip(), "Wiedergabe");
    EXPECT_EQ(bar->m_F_p_Button(1003)->toolTip(), "Monitor");
    sys->byLiveAudio = 1;
    QMenu *menu = MenuOpenByClick(bar, CWndTopLeft::vs_nBtnAudio);
    EXPECT_EQ(MenuItems(menu).value(0), "1043:Stumm");
    menu->close();
    menu = MenuOpenByClick(bar, CWndTopLeft::vs_nBtnOption);
    EXPECT_TRUE(MenuItems(menu).contains("1014:Abmelden"));
    menu->close();
}

// Pictures come from the program folder's skin: one that is missing leaves its entry (or the
// logo) without a picture and the menu works as before.
TEST_F(MenuBar, MissingPicturesLeaveEntriesWithout)
{
    QxTest::TempDir prog;
    QDir().mkpath(QString::fromStdString(prog.Path("skin")));
    QImage pic(16, 16, QImage::Format_ARGB32);
    pic.fill(Qt::green);
    ASSERT_TRUE(pic.save(QString::fromStdString(prog.Path("skin/login_menu_16.png"))));
    struct ProgramDir
    {
        explicit ProgramDir(const std::string &dir)
        {
            setenv("QX_PROGRAM_DIR", dir.c_str(), 1);
            QxInstance::Reset();
        }
        ~ProgramDir()
        {
            unsetenv("QX_PROGRAM_DIR");
            QxInstance::Reset();
        }
    } dir(prog.Path());
    CEnvObj env2;
    CMainWnd wnd(&env2);
    wnd.m_S_CreateChildWnd();
    CWndTopLeft *bar = wnd.m_F_p_TopLeft();
    EXPECT_FALSE(bar->m_F_b_LogoLoaded());
    CConsoleAccount::s_S_WriteUser(sys, "Logout", "", "");
    QMenu *menu = bar->m_F_p_BuildMenu(CWndTopLeft::vs_nBtnOption);
    EXPECT_FALSE(MenuFind(menu, CWndTopLeft::vs_nCmdLogin)->icon().isNull());
    EXPECT_TRUE(MenuFind(menu, CWndTopLeft::vs_nCmdExit)->icon().isNull());
    EXPECT_TRUE(MenuFind(menu, CWndTopLeft::vs_nCmdLogin)->isEnabled());
    EXPECT_EQ(MenuItems(menu).size(), 5);
}
