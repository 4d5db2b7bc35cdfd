// The tray's stand-in window: its button opens the menu built at that moment, a chosen
// entry reaches the command handler, disabled entries and submenu titles send nothing, and
// a missing picture leaves its entry without one.
#include "services/managesystem/tray/CTrayMenuUi.h"

#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <vector>

namespace TrayMenuUiTests
{
    QString TrayEnglish(const char *, const char *pl_szDefault) { return QString::fromUtf8(pl_szDefault); }

    QAction *TrayAction(QMenu *pl_pMenu, const QString &vl_sText)
    {
        for (QAction *a : pl_pMenu->actions())
            if (a->text() == vl_sText)
                return a;
        return nullptr;
    }

    bool TrayPump(const std::function<bool()> &fn)
    {
        return QxTest::Await([&] {
            QCoreApplication::processEvents();
            return fn();
        }, 10000);
    }
}

using namespace TrayMenuUiTests;

TEST(TrayMenuUi, WindowMenuSendsTheChosenCommand)
{
    CTrayMenu::stDef_State st; // logged out
    std::vector<int> commands;
    CTrayMenuUi ui([&] { return CTrayMenu::s_F_v_Build(st, TrayEnglish); }, [&](int id) { commands.push_back(id); });
    QxTest::TempDir skin;
    QImage pic(16, 16, QImage::Format_ARGB32);
    pic.fill(Qt::red);
    ASSERT_TRUE(pic.save(QString::fromStdString(skin.Path("login_menu_16.png"))));
    ui.m_S_LoadPictures(QString::fromStdString(skin.Path("")));
    EXPECT_EQ(ui.m_F_n_Pictures(), 1);
    ui.m_S_Add(false);
    ASSERT_NE(ui.m_F_p_Window(), nullptr);
    EXPECT_TRUE(ui.m_F_p_Window()->isVisible());
    EXPECT_EQ(ui.m_F_p_Window()->windowTitle(), "ManageSystemService");

    // Logged out: only Login, with its picture.
    QTest::mouseClick(ui.m_F_p_WindowButton(), Qt::LeftButton);
    QMenu *menu = ui.m_F_p_Menu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(TrayPump([&] { return menu->isVisible(); }));
    ASSERT_EQ(menu->actions().size(), 1);
    QAction *login = TrayAction(menu, "Login");
    ASSERT_NE(login, nullptr);
    EXPECT_FALSE(login->icon().isNull());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(login).center());
    ASSERT_TRUE(TrayPump([&] { return !commands.empty(); }));
    EXPECT_EQ(commands, std::vector<int>{3});

    // Logged in, built anew at the next opening: submenus, the disabled version line, and
    // entries whose pictures are missing have none.
    st = {true, false, false, false};
    commands.clear();
    QTest::mouseClick(ui.m_F_p_WindowButton(), Qt::LeftButton);
    menu = ui.m_F_p_Menu();
    ASSERT_TRUE(TrayPump([&] { return menu->isVisible(); }));
    QStringList texts;
    for (QAction *a : menu->actions())
        texts << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(texts, (QStringList{"MainConsole", "Playback", "Exit", "-", "Ver. 7,0,0,4229"}));
    QAction *version = TrayAction(menu, "Ver. 7,0,0,4229");
    EXPECT_FALSE(version->isEnabled());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(version).center());
    QAction *console = TrayAction(menu, "MainConsole");
    ASSERT_NE(console->menu(), nullptr);
    EXPECT_TRUE(console->icon().isNull());
    QAction *start = TrayAction(console->menu(), "Strart");
    ASSERT_NE(start, nullptr);
    start->trigger();
    ASSERT_TRUE(TrayPump([&] { return !commands.empty(); }));
    EXPECT_EQ(commands, std::vector<int>{5});
    menu->close();

    // Removed: the window hides; added again it shows.
    ui.m_S_Remove();
    EXPECT_FALSE(ui.m_F_p_Window()->isVisible());
    ui.m_S_Add(false);
    EXPECT_TRUE(ui.m_F_p_Window()->isVisible());
}
