// The PTZ pane: which controls a camera shows, the 500 ms throttle, digital steps versus
// camera commands, the joystick's codes and the lists.
#include "console/liveview/tests/PTZPaneKit.h"

#include "base/CSFunc.h"
#include "gui/buttons/CPngBtn.h"

#include <QComboBox>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace PTZPaneTests
{
    using PTZPaneKit::FishCap;
    using PTZPaneKit::Pad;

    const std::vector<int> kPan = {4000, 4002, 4003, 4004, 4005, 4006, 4008};

    std::vector<int> Join(std::initializer_list<std::vector<int>> parts)
    {
        std::vector<int> out;
        for (const auto &p : parts)
            out.insert(out.end(), p.begin(), p.end());
        std::sort(out.begin(), out.end());
        return out;
    }

    // A clock the test moves; starts well after the pane's creation time.
    struct Clock
    {
        Clock()
        {
            now = CSFunc::s_F_n_GetCurTm() + 100000;
            CTabToolWnd_PTZ::s_S_SetClock([this] { return now; });
        }
        uint64_t now;
    };


TEST(PTZPane, ControlsFollowTheCameraCapabilities)
{
    Pad p;
    ASSERT_TRUE(p.pane()->m_F_b_HasWnd());
    // Made again (a rebuilt tool box), the pad stays empty until a camera is named.
    EXPECT_EQ(p.Shown(), std::vector<int>{});
    struct Case
    {
        const char *name;
        int device;
        const char *cap;
        int camMode;
        std::vector<int> shown;
    } cases[] = {
        {"pan only", 0, "1", 0, kPan},
        {"ONVIF without characters", 3, "", 0, Join({kPan, {4001, 4007, 4017, 4018, 4019, 4020, 4800}})},
        {"full PTZ", 1, "1111111111", 0,
         Join({kPan, {4001, 4007, 4009, 4010, 4011, 4012, 4013, 4014, 4015, 4016, 4017, 4018, 4019, 4020, 4500, 4502, 4800}})},
        {"fisheye raw circle", 2, FishCap(), 1, Join({kPan, {4001, 4007, 4017, 4018, 4500, 4501, 4800}})},
        {"fisheye dewarped by the camera", 2, FishCap(), 2, Join({kPan, {4001, 4007, 4017, 4018, 4501, 4800}})},
        {"tilt and zoom only", 0, "011", 0, {4001, 4007, 4017, 4018}},
        {"iris, focus, speed, preset", 0, "000111010", 0, {4011, 4012, 4013, 4014, 4015, 4016, 4502, 4800}},
    };
    for (const Case &c : cases)
    {
        ASSERT_NE(p.Device(c.device, c.cap, c.camMode, 4), nullptr);
        p.pane()->m_S_SetDevice(c.device);
        EXPECT_EQ(p.Shown(), c.shown) << c.name;
        EXPECT_EQ(p.pane()->m_F_n_FishEye(), c.cap == FishCap() ? 1 : 0) << c.name;
    }
    // No camera: an empty pane; a device without a block leaves the pad as it was.
    p.pane()->m_S_SetDevice(-1);
    EXPECT_EQ(p.Shown(), std::vector<int>{});
    p.pane()->m_S_SetDevice(0);
    const std::vector<int> before = p.Shown();
    p.pane()->m_S_SetDevice(40);
    EXPECT_EQ(p.Shown(), before);
}

// The profile follows the focused stream; a fisheye camera fills its lists through the
// main window.
TEST(PTZPane, ProfileAndFisheyeLists)
{
    Pad p;
    ASSERT_NE(p.Device(0, "1"), nullptr);
    ASSERT_NE(p.Device(1, "1"), nullptr);
    p.m.env.m_S_SetFocus(1, 0);
    p.pane()->m_S_SetDevice(1);
    EXPECT_EQ(p.pane()->m_F_n_Profile(), 7);
    p.m.env.m_S_SetFocus(1, 1);
    p.pane()->m_S_SetDevice(1);
    EXPECT_EQ(p.pane()->m_F_n_Profile(), 8);
    p.pane()->m_S_SetDevice(0);
    EXPECT_EQ(p.pane()->m_F_n_Profile(), -1);
    EXPECT_EQ(p.host.calls, std::vector<std::string>{});
    ASSERT_NE(p.Device(2, FishCap(), 1), nullptr);
    p.pane()->m_S_SetDevice(2);
    EXPECT_EQ(p.host.calls, std::vector<std::string>{"initfish 2"});
}

// Presses at 0, 400 and 1000 ms: the second is lost and restarts the 500 ms, the third
// is sent. The camera command carries the slider's speed.
TEST(PTZPane, ThrottleDropsPressesWithinFiveHundredMs)
{
    Pad p;
    Clock clk;
    ASSERT_NE(p.Device(1, "1111111111"), nullptr);
    p.pane()->m_S_SetDevice(1);
    p.pane()->m_F_p_Slider()->setValue(37);
    CPngBtn *right = p.pane()->m_F_p_Button(4005);
    ASSERT_TRUE(right->isVisible());
    QTest::mouseClick(right, Qt::LeftButton);
    clk.now += 400;
    QTest::mouseClick(right, Qt::LeftButton);
    clk.now += 600;
    QTest::mouseClick(right, Qt::LeftButton);
    EXPECT_EQ(p.host.calls, (std::vector<std::string>{"cam 4 37 0 0 7 -1", "cam 4 37 0 0 7 -1"}));
    // Exactly 500 ms after a press is still inside.
    clk.now += 500;
    QTest::mouseClick(right, Qt::LeftButton);
    EXPECT_EQ(p.host.calls.size(), 2u);
}

// What each button sends: digital steps for the raw circle, camera commands otherwise, the
// fixed arguments of iris and focus, the tour number from the list.
TEST(PTZPane, ButtonsSendTheirCommands)
{
    Pad p;
    Clock clk;
    auto press = [&](int id) {
        clk.now += 1000;
        QTest::mouseClick(p.pane()->m_F_p_Button(id), Qt::LeftButton);
    };
    ASSERT_NE(p.Device(2, FishCap(), 1), nullptr);
    p.pane()->m_S_SetDevice(2);
    p.host.calls.clear();
    press(4005);
    press(4004);
    press(4017);
    EXPECT_EQ(p.host.calls, (std::vector<std::string>{"fish 4 50", "fish 8 50", "fish 18 50"}));

    ASSERT_NE(p.Device(2, FishCap(), 2), nullptr);
    p.pane()->m_S_SetDevice(2);
    p.host.calls.clear();
    press(4005);
    EXPECT_EQ(p.host.calls, (std::vector<std::string>{"cam 4 50 0 1 -1 -1"}));

    ASSERT_NE(p.Device(0, "1111111111"), nullptr);
    p.pane()->m_S_SetDevice(0);
    p.host.calls.clear();
    p.pane()->m_F_p_Slider()->setValue(80);
    for (int id : {4009, 4011, 4012, 4013, 4014, 4015, 4016, 4019, 4020})
        press(id);
    EXPECT_EQ(p.host.calls, (std::vector<std::string>{"cam 10 0 0 0 -1 -1", "cam 12 0 0 0 -1 -1", "cam 13 0 0 0 -1 -1",
                                                      "cam 14 1 0 0 -1 -1", "cam 15 0 0 0 -1 -1", "cam 16 0 0 0 -1 -1",
                                                      "cam 17 1 0 0 -1 -1", "cam 20 80 0 0 -1 -1", "cam 21 80 0 0 -1 -1"}));
    // Tour start with a tour chosen in the list sends its number.
    p.host.tours = {"3:Gate", "12:Yard"};
    p.pane()->m_F_p_List(4500)->showPopup();
    p.pane()->m_F_p_List(4500)->hidePopup();
    p.pane()->m_F_p_List(4500)->setCurrentIndex(1);
    p.host.calls.clear();
    press(4009);
    EXPECT_EQ(p.host.calls, (std::vector<std::string>{"cam 10 0 12 0 -1 -1"}));
}

// The joystick's codes: only for a button on the screen, the stick's speed for moves, the
// slider's for home and zoom, nothing for codes without a button.
TEST(PTZPane, JoystickCodesObeyTheVisibleButtons)
{
    Pad p;
    Clock clk;
    auto send = [&](int code, int speed) {
        clk.now += 1000;
        p.pane()->m_S_SendPTZCode(code, speed);
    };
    ASSERT_NE(p.Device(0, "1"), nullptr);
    p.pane()->m_S_SetDevice(0);
    p.pane()->m_F_p_Slider()->setValue(60);
    send(4, 132);
    send(3, 0);
    send(8, 99);
    send(1, 50);  // tilt: hidden
    send(18, 50); // zoom: hidden
    send(9, 50);
    send(22, 50);
    send(30, 50);
    send(-1, 50);
    EXPECT_EQ(p.host.calls, (std::vector<std::string>{"cam 4 132 0 0 -1 -1", "cam 3 60 0 0 -1 -1", "cam 8 60 0 0 -1 -1"}));
    // Within 500 ms of the last: dropped.
    p.host.calls.clear();
    p.pane()->m_S_SendPTZCode(4, 10);
    EXPECT_TRUE(p.host.calls.empty());
    // A pane on a tab that is not shown moves nothing.
    p.pane()->hide();
    send(4, 10);
    EXPECT_TRUE(p.host.calls.empty());
}

// The preset list is filled when it drops down; choosing an entry jumps at once.
TEST(PTZPane, PresetListFillsAndJumps)
{
    Pad p;
    ASSERT_NE(p.Device(0, "10000001"), nullptr);
    p.pane()->m_S_SetDevice(0);
    QComboBox *presets = p.pane()->m_F_p_List(4502);
    ASSERT_TRUE(presets->isVisible());
    p.host.presets = {"1:Door", "2:Parking lot"};
    presets->showPopup();
    presets->hidePopup();
    ASSERT_EQ(presets->count(), 2);
    presets->setCurrentIndex(1);
    emit presets->activated(1);
    EXPECT_EQ(p.host.calls, (std::vector<std::string>{"presets", "goto 2:Parking lot"}));
    // A device change empties the lists.
    p.pane()->m_S_SetDevice(0);
    EXPECT_EQ(presets->count(), 0);
}

TEST(PTZPane, LeadingNumberOfAnItem)
{
    EXPECT_EQ(CTabToolWnd_PTZ::s_F_n_LeadingNumber(QStringLiteral("12:Door")), 12);
    EXPECT_EQ(CTabToolWnd_PTZ::s_F_n_LeadingNumber(QStringLiteral("Door")), 0);
    EXPECT_EQ(CTabToolWnd_PTZ::s_F_n_LeadingNumber(QString()), 0);
    EXPECT_EQ(CTabToolWnd_PTZ::s_F_n_LeadingNumber(QStringLiteral("99999999999999:x")), 99999999);
}
} // namespace PTZPaneTests
