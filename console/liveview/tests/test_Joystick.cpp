// Joystick control: the action table, one poll's decisions on recorded states, and a
// virtual joystick of the input library end to end.
#include "console/liveview/CWnd_PTZ_Joystick.h"
#include "console/liveview/CWndDivCtrl_Live.h"
#include "console/liveview/tests/PTZPaneKit.h"
#include "global/input/CVirtualJoystick.h"

#include "base/CSFunc.h"

#include <QSlider>

#include <SDL.h>

#include <gtest/gtest.h>

#include <cstring>

namespace JoystickTests
{
    using PTZPaneKit::Pad;

    DIJOYSTATE2 *State(long x, long y, long z, std::initializer_list<int> held = {})
    {
        auto *s = new DIJOYSTATE2;
        std::memset(s, 0, sizeof *s);
        s->lX = x;
        s->lY = y;
        s->lZ = z;
        for (int b : held)
            s->rgbButtons[b] = 0x80;
        return s;
    }

    // A pad with a pan-tilt-zoom camera focused, the pane's and the joystick's clocks in the
    // test's hand.
    struct Stick
    {
        explicit Stick(const QString &xml = PTZPaneKit::SystemXml()) : p(xml)
        {
            now = CSFunc::s_F_n_GetCurTm() + 100000;
            CTabToolWnd_PTZ::s_S_SetClock([this] { return now; });
            CWnd_PTZ_Joystick::s_S_SetClock([this] { return uint32_t(now); });
            EXPECT_NE(p.Device(0, "1110000001"), nullptr);
            p.pane()->m_S_SetDevice(0);
            p.Rights(u"1111111111111");
            joy = std::make_unique<CWnd_PTZ_Joystick>(&p.m.env, p.m.env.m_F_p_GetSystemXML(), &p.host, &p.main);
        }
        ~Stick()
        {
            joy.reset();
            CWnd_PTZ_Joystick::s_S_SetClock({});
        }
        void Feed(DIJOYSTATE2 *s)
        {
            now += 1500;
            joy->m_S_ProcessState(s);
        }
        Pad p;
        uint64_t now = 0;
        std::unique_ptr<CWnd_PTZ_Joystick> joy;
    };


TEST(Joystick, DefaultActionsAndButtonSettings)
{
    {
        Stick s;
        s.joy->m_S_LoadSetting();
        const int want[32] = {1, 18, 11, 10, 16, 15, 13, 12, 14, 17, 19, 20, 21, 22, 23, 24,
                              25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 0, 0, 0, 0};
        for (int b = 0; b < 32; ++b)
            EXPECT_EQ(s.joy->m_F_n_Action(b), want[b]) << b;
        EXPECT_EQ(s.joy->m_F_n_Action(127), 0);
        EXPECT_TRUE(s.joy->m_F_b_PollActive());
        EXPECT_EQ(s.joy->m_F_n_PollInterval(), 250);
    }
    Stick s(PTZPaneKit::SystemXml(QStringLiteral("<JoyStick Button3=\"0\" Button12=\"5\" Button13=\"9\"/>")));
    s.joy->m_S_LoadSetting();
    EXPECT_EQ(s.joy->m_F_n_Action(0), 1);
    EXPECT_EQ(s.joy->m_F_n_Action(2), 0);
    EXPECT_EQ(s.joy->m_F_n_Action(11), 5);
    EXPECT_EQ(s.joy->m_F_n_Action(12), 21);
}

TEST(Joystick, SpeedOfAnAxis)
{
    EXPECT_EQ(CWnd_PTZ_Joystick::s_F_n_Speed(0), 1);
    EXPECT_EQ(CWnd_PTZ_Joystick::s_F_n_Speed(-32768), 132);
    EXPECT_EQ(CWnd_PTZ_Joystick::s_F_n_Speed(32768), 132);
    EXPECT_EQ(CWnd_PTZ_Joystick::s_F_n_Speed(250), 2);
    EXPECT_EQ(CWnd_PTZ_Joystick::s_F_n_Speed(249), 1);
}

// The stick's rules, one state after a centred one each.
TEST(Joystick, StickAndZoomDecisions)
{
    struct Case
    {
        const char *name;
        long x, y, z;
        std::vector<std::string> sent;
    } cases[] = {
        {"up full", 0, -32768, 0, {"cam 1 132 0 0 -1 -1"}},
        {"down", 0, 1000, 0, {"cam 6 5 0 0 -1 -1"}},
        {"left", -1000, 49, 0, {"cam 3 5 0 0 -1 -1"}},
        {"right", 1000, -49, 0, {"cam 4 5 0 0 -1 -1"}},
        {"up-left", -1000, -2000, 0, {"cam 0 5 0 0 -1 -1"}},
        {"down-right", 2000, 1000, 0, {"cam 7 9 0 0 -1 -1"}},
        {"down-left", -1000, 2000, 0, {"cam 5 5 0 0 -1 -1"}},
        {"up-right", 1000, -2000, 0, {"cam 2 5 0 0 -1 -1"}},
        {"diagonal with x at 50", 50, -1000, 0, {}},
        {"diagonal with y at -50", 1000, -50, 0, {}},
        {"inside the dead band", 30, -30, 0, {}},
        {"zoom in with the stick deflected", 1000, -1000, 1000, {"cam 18 50 0 0 -1 -1"}},
        {"zoom out", 0, 0, -51, {"cam 19 50 0 0 -1 -1"}},
        {"z at 50", 0, 0, 50, {}},
    };
    for (const Case &c : cases)
    {
        Stick s;
        s.Feed(State(0, 0, 0));
        s.Feed(State(c.x, c.y, c.z));
        EXPECT_EQ(s.p.host.calls, c.sent) << c.name;
    }
}

// A stick held still sends one move; a moving stick at most one per second.
TEST(Joystick, OneMovePerSecond)
{
    Stick s;
    s.Feed(State(0, 0, 0));
    s.Feed(State(0, -1000, 0));
    ASSERT_EQ(s.p.host.calls.size(), 1u);
    s.now += 100;
    s.joy->m_S_ProcessState(State(0, -2000, 0)); // moved within the second
    EXPECT_EQ(s.p.host.calls.size(), 1u);
    s.Feed(State(0, -2000, 0)); // held still
    EXPECT_EQ(s.p.host.calls.size(), 1u);
    s.now += 100;
    s.joy->m_S_ProcessState(State(0, -3000, 0));
    EXPECT_EQ(s.p.host.calls.size(), 2u);
}

// Buttons act on release only; a failed poll's zero state releases what was held.
TEST(Joystick, ButtonsActOnRelease)
{
    Stick s;
    s.p.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
    s.joy->m_S_LoadSetting();
    const int before = s.p.mgr->m_F_n_GetQuad(-1);
    s.Feed(State(0, 0, 0));
    s.Feed(State(0, 0, 0, {6})); // button 7: next layout, held
    s.Feed(State(0, 0, 0, {6}));
    EXPECT_EQ(s.p.mgr->m_F_n_GetQuad(-1), before);
    s.Feed(State(0, 0, 0));
    EXPECT_EQ(s.p.mgr->m_F_n_GetQuad(-1), std::min(before + 1, 8));
    // Button 11 (auto focus) and button 12 (auto iris): the pane shows neither, both dropped.
    s.p.host.calls.clear();
    s.Feed(State(0, 0, 0, {10, 11}));
    s.Feed(State(0, 0, 0));
    EXPECT_EQ(s.p.host.calls, std::vector<std::string>{});
    ASSERT_NE(s.p.Device(0, "1111111111"), nullptr);
    s.p.pane()->m_S_SetDevice(0);
    s.Feed(State(0, 0, 0, {10, 11}));
    s.Feed(State(0, 0, 0));
    // Both in one poll: the pane's throttle lets the first through only.
    EXPECT_EQ(s.p.host.calls, (std::vector<std::string>{"cam 17 1 0 0 -1 -1"}));
}

// Layout, view and scan actions need the view right (character 8), as the view menu does.
TEST(Joystick, LayoutActionsNeedTheViewRight)
{
    Stick s;
    s.p.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
    s.p.mgr->m_S_SetQuad(-1, 1);
    s.p.Rights(u"1111111101111");
    for (int code : {13, 14, 17, 18})
        s.joy->m_S_DoAction(code, 0);
    EXPECT_EQ(s.p.mgr->m_F_n_GetQuad(-1), 1);
    EXPECT_TRUE(s.p.host.logs.empty());
    s.p.Rights(u"1111111111111");
    s.joy->m_S_DoAction(13, 0);
    EXPECT_EQ(s.p.mgr->m_F_n_GetQuad(-1), 2);
    s.joy->m_S_DoAction(14, 0);
    s.joy->m_S_DoAction(14, 0);
    s.joy->m_S_DoAction(14, 0);
    EXPECT_EQ(s.p.mgr->m_F_n_GetQuad(-1), 0);
    s.p.mgr->m_S_SetQuad(-1, 8);
    s.joy->m_S_DoAction(13, 0);
    EXPECT_EQ(s.p.mgr->m_F_n_GetQuad(-1), 8);
    s.joy->m_S_DoAction(17, 0);
    EXPECT_EQ(s.p.mgr->m_F_n_GetQuad(-1), 0);
    s.joy->m_S_DoAction(18, 0);
    EXPECT_GT(s.p.mgr->m_F_p_MainLive()->m_F_n_GetAutoScanMs(), 0);
    s.joy->m_S_DoAction(18, 0);
    EXPECT_EQ(s.p.mgr->m_F_p_MainLive()->m_F_n_GetAutoScanMs(), 0);
    EXPECT_EQ(s.p.host.logs, (std::vector<std::string>{"24:", "34:", "34:"}));
    // Next and previous view walk the cells of the layout, round.
    s.p.mgr->m_S_SetQuad(-1, 1);
    CWndDivCtrl_Base *ctrl = s.p.mgr->m_F_p_MainCtrl();
    s.p.mgr->m_S_SetFocusViewWnd(ctrl->m_F_p_GetViewWnd(3));
    s.joy->m_S_DoAction(15, 0);
    EXPECT_EQ(s.p.mgr->m_F_p_GetFocusViewWnd(), ctrl->m_F_p_GetViewWnd(0));
    s.joy->m_S_DoAction(16, 0);
    EXPECT_EQ(s.p.mgr->m_F_p_GetFocusViewWnd(), ctrl->m_F_p_GetViewWnd(3));
    // Presets: the entry chosen in the pane's list.
    s.joy->m_S_DoAction(21, 0);
    s.joy->m_S_DoAction(36, 0);
    s.joy->m_S_DoAction(37, 0);
    s.joy->m_S_DoAction(0, 0);
    EXPECT_EQ(s.p.host.calls, (std::vector<std::string>{"goto ", "goto "}));
}

// The input library's virtual joystick: button 1 held does nothing, released toggles full
// screen; the stick at 50 on one axis of a diagonal sends nothing; Z with the stick sends
// only zoom; unplugged in the middle, the control looks for a joystick again.
class JoystickDevice : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        SDL_SetHintWithPriority(SDL_HINT_JOYSTICK_HIDAPI, "0", SDL_HINT_OVERRIDE);
        SDL_SetHintWithPriority(SDL_HINT_GAMECONTROLLER_IGNORE_DEVICES_EXCEPT, "0xFFFF/0xFFFF", SDL_HINT_OVERRIDE);
    }
    void SetUp() override { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError(); }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_JOYSTICK); }
};

TEST_F(JoystickDevice, VirtualJoystickEndToEnd)
{
    Stick s;
    s.p.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
    auto dev = std::make_unique<CVirtualJoystick>("QX PTZ Stick", 3, 12, 0);
    ASSERT_TRUE(dev->Ok()) << SDL_GetError();
    s.joy->m_S_LoadSetting();
    ASSERT_TRUE(ToolBoxTestKit::AwaitGui([&] { return s.joy->m_F_b_Open(); }, 20000));
    // Each poll is a timer pass; the test runs them itself.
    auto poll = [&] {
        s.now += 1500;
        s.joy->m_S_OnTimer(CWnd_PTZ_Joystick::vs_nTimerPoll);
    };
    poll();
    ASSERT_FALSE(s.p.mgr->m_F_b_IsFullScreen(-1));
    dev->SetButton(0, true);
    poll();
    poll();
    EXPECT_FALSE(s.p.mgr->m_F_b_IsFullScreen(-1));
    dev->SetButton(0, false);
    poll();
    EXPECT_TRUE(s.p.mgr->m_F_b_IsFullScreen(-1));
    dev->SetButton(0, true);
    poll();
    dev->SetButton(0, false);
    poll();
    EXPECT_FALSE(s.p.mgr->m_F_b_IsFullScreen(-1));

    s.p.host.calls.clear();
    dev->SetAxis(0, 50);
    dev->SetAxis(1, -20000);
    poll();
    EXPECT_EQ(s.p.host.calls, std::vector<std::string>{});
    dev->SetAxis(0, 20000);
    dev->SetAxis(2, 30000);
    poll();
    EXPECT_EQ(s.p.host.calls, std::vector<std::string>{"cam 18 50 0 0 -1 -1"});
    dev->SetAxis(2, 0);
    dev->SetAxis(0, 0);
    dev->SetAxis(1, 0);
    poll();

    // Unplugged between polls: the next poll finds it gone and the search starts again.
    dev.reset();
    poll();
    EXPECT_FALSE(s.joy->m_F_b_Open());
    poll();
    EXPECT_TRUE(s.joy->m_F_b_SearchActive());
    EXPECT_EQ(s.joy->m_F_n_PollInterval(), 1000);
    // Plugged in again, it is found.
    auto again = std::make_unique<CVirtualJoystick>("QX PTZ Stick", 3, 12, 0);
    ASSERT_TRUE(again->Ok());
    EXPECT_TRUE(ToolBoxTestKit::AwaitGui([&] { return s.joy->m_F_b_Open(); }, 20000));
}

// No joystick: only the search timers run.
TEST_F(JoystickDevice, WithoutAJoystickOnlyTheSearchRuns)
{
    Stick s;
    s.joy->m_S_LoadSetting();
    s.joy->m_S_OnTimer(CWnd_PTZ_Joystick::vs_nTimerPoll);
    EXPECT_TRUE(s.joy->m_F_b_SearchActive());
    EXPECT_EQ(s.joy->m_F_n_PollInterval(), 1000);
    s.joy->m_S_OnTimer(CWnd_PTZ_Joystick::vs_nTimerSearch);
    EXPECT_FALSE(s.joy->m_F_b_Open());
    EXPECT_TRUE(s.p.host.calls.empty());
}
} // namespace JoystickTests
