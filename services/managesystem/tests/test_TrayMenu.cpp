// The system manager's tray menu as data (by login, console endpoint and alive flag, player
// endpoint) and its commands against real endpoints of this instance.
#include "services/managesystem/CTrayMenu.h"

#include "global/env/QxPreDef.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxMessage.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace TrayMenuTests
{
    // The menu as "id:text" lines, submenus as "name>" followed by their entries indented.
    QStringList TrayLines(const std::vector<CTrayMenu::stDef_Item> &vl_items, const QString &vl_sIndent = {})
    {
        QStringList out;
        for (const CTrayMenu::stDef_Item &it : vl_items)
        {
            if (it.bSeparator)
                out << vl_sIndent + "-";
            else if (!it.arrSub.empty())
            {
                out << vl_sIndent + it.sText + ">" + it.sPicture;
                out += TrayLines(it.arrSub, vl_sIndent + "  ");
            }
            else
                out << vl_sIndent + QString::number(it.nId) + ":" + it.sText + (it.bEnabled ? "" : " (off)");
        }
        return out;
    }

    QString English(const char *, const char *pl_szDefault) { return QString::fromUtf8(pl_szDefault); }

    // A window of this instance that records what reaches it.
    // (Its messages arrive on the endpoint's own thread.)
    struct Window
    {
        std::mutex cs;
        std::vector<QxMsg::Message> got;
        std::unique_ptr<QxMsg::Endpoint> ep;
        explicit Window(const char *name)
            : ep(std::make_unique<QxMsg::Endpoint>(QString::fromLatin1(name), [this](const QxMsg::Message &m) {
                  std::lock_guard lock(cs);
                  got.push_back(m);
                  return LRESULT(1);
              }))
        {
        }
        HWND h() const { return ep->Handle(); }
        // The last message of that kind.
        bool Await(UINT msg, QxMsg::Message *pl_pOut = nullptr)
        {
            return QxTest::Await([&] {
                std::lock_guard lock(cs);
                for (auto it = got.rbegin(); it != got.rend(); ++it)
                    if (it->msg == msg)
                    {
                        if (pl_pOut)
                            *pl_pOut = *it;
                        return true;
                    }
                return false;
            }, 10000);
        }
        void Clear()
        {
            std::lock_guard lock(cs);
            got.clear();
        }
        size_t Count()
        {
            std::lock_guard lock(cs);
            return got.size();
        }
    };

    class TrayMenuTest : public ::testing::Test
    {
    protected:
        QxTest::TempInstance inst;
        CShmSystem shm;
        stDef_SystemInfo *sys = nullptr;
        struct Start
        {
            QString program;
            QStringList args;
            bool show;
        };
        std::vector<Start> starts;
        int exits = 0;
        std::unique_ptr<CTrayMenu> menu;

        void SetUp() override
        {
            ASSERT_EQ(shm.m_F_n_Init(true), 1);
            sys = shm.m_F_p_GetData();
            CTrayMenu::stDef_Hooks hooks;
            hooks.fnStart = [this](const QString &p, const QStringList &a, bool show) {
                starts.push_back({p, a, show});
                return true;
            };
            hooks.fnExitAll = [this] { ++exits; };
            menu = std::make_unique<CTrayMenu>(sys, hooks);
        }
        void User(const char16_t *name)
        {
            std::memset(sys->szUserName, 0, sizeof sys->szUserName);
            std::memcpy(sys->szUserName, name, std::char_traits<char16_t>::length(name) * 2);
        }
    };
}

using namespace TrayMenuTests;

TEST(TrayMenuModel, EntriesByLoginConsoleAndPlayer)
{
    const struct
    {
        const char *what;
        CTrayMenu::stDef_State st;
        QStringList lines;
    } cases[] = {
        {"logged out", {false, true, true, true}, {"3:Login"}},
        {"no console, no player",
         {true, false, false, false},
         {"MainConsole>Logo_16.png", "  5:Strart", "Playback>player_menu_16.png", "  8:Start", "2:Exit", "-",
          "4:Ver. 7,0,0,4229 (off)"}},
        {"console alive, player up",
         {true, true, true, true},
         {"MainConsole>Logo_16.png", "  6:Restore", "  7:Exit", "Playback>player_menu_16.png", "  9:Restore",
          "  10:Exit", "2:Exit", "-", "4:Ver. 7,0,0,4229 (off)"}},
        {"console window, alive 0",
         {true, true, false, false},
         {"MainConsole>Logo_16.png", "  7:Exit", "Playback>player_menu_16.png", "  8:Start", "2:Exit", "-",
          "4:Ver. 7,0,0,4229 (off)"}},
        // A flag left at 1 by a console that died: its missing window decides.
        {"alive 1 without window",
         {true, false, true, false},
         {"MainConsole>Logo_16.png", "  5:Strart", "Playback>player_menu_16.png", "  8:Start", "2:Exit", "-",
          "4:Ver. 7,0,0,4229 (off)"}},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TrayLines(CTrayMenu::s_F_v_Build(c.st, English)), c.lines);
    }
    // Language texts replace the defaults; the version line has none.
    const auto texts = CTrayMenu::s_F_v_Build({true, false, false, false}, [](const char *key, const char *) {
        return QString::fromLatin1(key).toUpper();
    });
    EXPECT_EQ(TrayLines(texts).mid(0, 5),
              (QStringList{"MAINCONSOLE>Logo_16.png", "  5:START", "PLAYBACK>player_menu_16.png", "  8:START", "2:EXIT"}));
    EXPECT_EQ(TrayLines(texts).last(), "4:Ver. 7,0,0,4229 (off)");
}

TEST_F(TrayMenuTest, StateFromTheBlock)
{
    Window console("Velmorant Kiv.exe");
    const struct
    {
        const char16_t *user;
        bool loggedIn;
    } users[] = {{u"", false}, {u"Logout", false}, {u"admin", true}, {u"logout", true}};
    for (const auto &u : users)
    {
        User(u.user);
        EXPECT_EQ(CTrayMenu::s_F_st_ReadState(sys).bLoggedIn, u.loggedIn);
    }
    // 64 units without a terminator: read within the field.
    for (char16_t &c : sys->szUserName)
        c = u'x';
    EXPECT_TRUE(CTrayMenu::s_F_st_ReadState(sys).bLoggedIn);

    sys->hb[QX_AP_CONSOLE].hWnd = console.h();
    sys->hb[QX_AP_CONSOLE].dwAlive = 1;
    CTrayMenu::stDef_State st = CTrayMenu::s_F_st_ReadState(sys);
    EXPECT_TRUE(st.bConsoleWnd);
    EXPECT_TRUE(st.bConsoleAlive);
    EXPECT_FALSE(st.bPlayerWnd);
    // A handle that names no endpoint of this instance is no window.
    sys->hb[QX_AP_CONSOLE].hWnd = HWND(0x12345678);
    sys->hConsoleWnd = HWND(0x7777);
    st = CTrayMenu::s_F_st_ReadState(sys);
    EXPECT_FALSE(st.bConsoleWnd);
    EXPECT_FALSE(st.bPlayerWnd);
    EXPECT_FALSE(CTrayMenu::s_F_st_ReadState(nullptr).bLoggedIn);
}

// Login starts the console hidden with "ManageSystemLogin" only while slot 0 has no live
// endpoint and its alive flag is 0; a live alive console gets the show request instead.
TEST_F(TrayMenuTest, LoginStartsOrAsksTheConsole)
{
    User(u"Logout");
    menu->m_S_OnCommand(CTrayMenu::emVal_Login);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].program, "Velmorant Kiv");
    EXPECT_EQ(starts[0].args, QStringList{"ManageSystemLogin"});
    EXPECT_FALSE(starts[0].show);

    // The console died with its flag at 1: the watchdog's job, not the tray's.
    sys->hb[QX_AP_CONSOLE].dwAlive = 1;
    menu->m_S_OnCommand(CTrayMenu::emVal_Login);
    EXPECT_EQ(starts.size(), 1u);

    Window console("Velmorant Kiv.exe");
    sys->hb[QX_AP_CONSOLE].hWnd = console.h();
    menu->m_S_OnCommand(CTrayMenu::emVal_Login);
    EXPECT_EQ(starts.size(), 1u);
    QxMsg::Message m;
    ASSERT_TRUE(console.Await(QxMsg::WM_COPYDATA, &m));
    EXPECT_EQ(m.dwData, 2u);
    EXPECT_TRUE(m.data.isEmpty());
    // A console that is not the operator console (alive 0) is left alone (the show request
    // is sent and waited for, so none arriving means none was sent).
    console.Clear();
    sys->hb[QX_AP_CONSOLE].dwAlive = 0;
    menu->m_S_OnCommand(CTrayMenu::emVal_Login);
    EXPECT_EQ(starts.size(), 1u);
    EXPECT_EQ(console.Count(), 0u);
}

TEST_F(TrayMenuTest, ConsoleAndPlayerCommands)
{
    User(u"admin");
    // No console: Start and Restore both start it without arguments.
    for (int id : {CTrayMenu::emVal_ConsoleStart, CTrayMenu::emVal_ConsoleRestore})
        menu->m_S_OnCommand(id);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_TRUE(starts[1].args.isEmpty());
    EXPECT_FALSE(starts[1].show);

    Window console("Velmorant Kiv.exe");
    sys->hb[QX_AP_CONSOLE].hWnd = console.h();
    sys->hb[QX_AP_CONSOLE].dwAlive = 1;
    menu->m_S_OnCommand(CTrayMenu::emVal_ConsoleRestore);
    QxMsg::Message m;
    ASSERT_TRUE(console.Await(QxMsg::WM_SYSCOMMAND, &m));
    EXPECT_EQ(m.wParam, CTrayMenu::vs_nScRestore);
    menu->m_S_OnCommand(CTrayMenu::emVal_ConsoleClose);
    EXPECT_EQ(sys->hb[QX_AP_CONSOLE].dwAlive.Load(), 0u);
    ASSERT_TRUE(console.Await(QxMsg::WM_CLOSE));
    // Alive 0: Restore does nothing, and never a second console.
    menu->m_S_OnCommand(CTrayMenu::emVal_ConsoleStart);
    EXPECT_EQ(starts.size(), 2u);

    // The player: started shown when its window is gone, else restored or closed.
    menu->m_S_OnCommand(CTrayMenu::emVal_PlayerStart);
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[2].program, "player");
    EXPECT_TRUE(starts[2].show);
    Window player("player");
    sys->hConsoleWnd = player.h();
    menu->m_S_OnCommand(CTrayMenu::emVal_PlayerRestore);
    ASSERT_TRUE(player.Await(QxMsg::WM_SYSCOMMAND));
    menu->m_S_OnCommand(CTrayMenu::emVal_PlayerClose);
    ASSERT_TRUE(player.Await(QxMsg::WM_CLOSE));
    EXPECT_EQ(starts.size(), 3u);

    // Exit runs the end of everything; other ids nothing.
    for (int id : {0, 1, 4, 11, 1099, -3})
        menu->m_S_OnCommand(id);
    EXPECT_EQ(exits, 0);
    EXPECT_EQ(starts.size(), 3u);
    menu->m_S_OnCommand(CTrayMenu::emVal_Exit);
    EXPECT_EQ(exits, 1);
}
