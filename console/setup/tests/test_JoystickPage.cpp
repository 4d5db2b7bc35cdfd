// The joystick page over an in-memory system document: the stored actions and their defaults,
// and the live information of the input library's virtual joystick (found, polled, pressed,
// released, unplugged and found again).
#include "console/setup/CSetupPage_Joystick.h"
#include "global/input/CVirtualJoystick.h"

#include "base/xml/CXmlObj.h"
#include "testkit/QxTestKit.h"

#include <QComboBox>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>

namespace JoystickPageTests
{
// Only virtual devices are seen: no real controller of the machine.
class JoystickPage : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        SDL_SetHintWithPriority(SDL_HINT_JOYSTICK_HIDAPI, "0", SDL_HINT_OVERRIDE);
        SDL_SetHintWithPriority(SDL_HINT_GAMECONTROLLER_IGNORE_DEVICES_EXCEPT, "0xFFFF/0xFFFF", SDL_HINT_OVERRIDE);
    }
    void SetUp() override
    {
        // The test's own start keeps virtual devices alive while the page opens and closes its own.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        ASSERT_EQ(SDL_NumJoysticks(), 0);
    }
    void TearDown() override
    {
        page.reset();
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    void Open(const QString &vl_sXml)
    {
        doc.m_F_b_LoadXML(vl_sXml);
        page = std::make_unique<CSetupPage_Joystick>(nullptr, nullptr, &doc);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        ASSERT_TRUE(page->m_F_b_IsWindow());
    }
    QString Info(int vl_nIndex) const { return page->m_F_p_Info(vl_nIndex)->text(); }
    bool AwaitInfo(int vl_nIndex, const QString &vl_sText)
    {
        return QTest::qWaitFor([&] { return Info(vl_nIndex) == vl_sText; }, 10000);
    }

    CXmlObj doc;
    std::unique_ptr<CSetupPage_Joystick> page;
};

TEST_F(JoystickPage, StoredActionsAndDefaults)
{
    Open(QStringLiteral("<root/>"));
    const int defaults[] = {1, 18, 11, 10, 16, 15, 13, 14, 12, 17, 19, 20};
    for (int b = 1; b <= 12; ++b)
    {
        ASSERT_EQ(page->m_F_p_Action(b)->count(), 37) << b;
        EXPECT_EQ(page->m_F_p_Action(b)->currentData().toInt(), defaults[b - 1]) << b;
    }
    EXPECT_EQ(page->m_F_p_Action(1)->itemText(0), QString());
    EXPECT_EQ(page->m_F_p_Action(1)->itemText(11), QStringLiteral("Zoom Out"));
    EXPECT_EQ(page->m_F_p_Action(1)->itemText(36), QStringLiteral("Preset 16"));
    ASSERT_TRUE(page->m_F_b_SaveSetting());
    for (int b = 1; b <= 12; ++b)
        EXPECT_EQ(doc.m_F_s_GetValue(QStringLiteral("/root/JoyStick"), QStringLiteral("Button%1").arg(b)),
                  QString::number(defaults[b - 1]))
            << b;

    // A stored value selects its action; one that is no action code leaves the default.
    struct
    {
        const char *stored;
        int shown;
    } const cases[] = {{"36", 36}, {"0", 0}, {"40", 11}, {"-1", 11}, {"x", 11}, {"99999999999", 11}, {"", 11}};
    for (const auto &c : cases)
    {
        doc.m_F_b_SetValue(QStringLiteral("/root/JoyStick"), QStringLiteral("Button3"), QString::fromLatin1(c.stored));
        page->m_S_LoadSetting();
        EXPECT_EQ(page->m_F_p_Action(3)->currentData().toInt(), c.shown) << c.stored;
    }
    // A relabel refills the lists; loading again brings back the stored choice.
    doc.m_F_b_SetValue(QStringLiteral("/root/JoyStick"), QStringLiteral("Button3"), QStringLiteral("40"));
    page->m_F_p_Action(3)->setCurrentIndex(5);
    page->m_S_ReloadLanguage();
    page->m_S_LoadSetting();
    ASSERT_TRUE(page->m_F_b_SaveSetting());
    EXPECT_EQ(doc.m_F_s_GetValue(QStringLiteral("/root/JoyStick"), QStringLiteral("Button3")), QStringLiteral("11"));
}

// Buttons 2 and 5 held together show both; releasing them empties the text at the next pass.
TEST_F(JoystickPage, VirtualJoystickShowsItsStateAndPressedButtons)
{
    CVirtualJoystick dev("QX Test Stick", 3, 12, 0);
    ASSERT_TRUE(dev.Ok()) << SDL_GetError();
    dev.SetAxis(0, 16384);
    dev.SetAxis(2, -32768);
    Open(QStringLiteral("<root/>"));
    EXPECT_EQ(Info(CSetupPage_Joystick::emVal_Name), QStringLiteral("QX Test Stick"));
    EXPECT_EQ(Info(CSetupPage_Joystick::emVal_Axes), QStringLiteral("3"));
    EXPECT_EQ(Info(CSetupPage_Joystick::emVal_ButtonCount), QStringLiteral("12"));
    EXPECT_TRUE(page->m_F_b_TimerActive(CSetupPage_Joystick::vs_nTimerPoll));
    EXPECT_EQ(page->m_F_n_TimerInterval(CSetupPage_Joystick::vs_nTimerPoll), 250);
    EXPECT_FALSE(page->m_F_b_TimerActive(CSetupPage_Joystick::vs_nTimerOpen));

    ASSERT_TRUE(AwaitInfo(CSetupPage_Joystick::emVal_Z, QStringLiteral("-32768")));
    EXPECT_NEAR(Info(CSetupPage_Joystick::emVal_X).toInt(), 16384, 1);
    EXPECT_EQ(Info(CSetupPage_Joystick::emVal_Y), QStringLiteral("0"));

    dev.SetButton(1, true);
    dev.SetButton(4, true);
    EXPECT_TRUE(AwaitInfo(CSetupPage_Joystick::emVal_Pressed, QStringLiteral("Button2,Button5,")))
        << Info(CSetupPage_Joystick::emVal_Pressed).toStdString();
    dev.SetButton(1, false);
    dev.SetButton(4, false);
    EXPECT_TRUE(AwaitInfo(CSetupPage_Joystick::emVal_Pressed, QString()));
}

// Without a joystick the texts stay empty and the page looks for one; a joystick plugged in
// later is found, and one unplugged empties the texts and starts the search again.
TEST_F(JoystickPage, AbsentJoystickIsLookedForAndFound)
{
    Open(QStringLiteral("<root/>"));
    EXPECT_EQ(Info(CSetupPage_Joystick::emVal_Name), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->m_F_b_TimerActive(CSetupPage_Joystick::vs_nTimerOpen); }, 10000));
    EXPECT_EQ(page->m_F_n_TimerInterval(CSetupPage_Joystick::vs_nTimerOpen), 250);
    EXPECT_EQ(page->m_F_n_TimerInterval(CSetupPage_Joystick::vs_nTimerPoll), 1000);
    // The action lists work without a joystick.
    page->m_F_p_Action(1)->setCurrentIndex(30);
    ASSERT_TRUE(page->m_F_b_SaveSetting());
    EXPECT_EQ(doc.m_F_s_GetValue(QStringLiteral("/root/JoyStick"), QStringLiteral("Button1")), QStringLiteral("30"));

    auto dev = std::make_unique<CVirtualJoystick>("QX Late Stick", 2, 4, 0);
    ASSERT_TRUE(dev->Ok()) << SDL_GetError();
    ASSERT_TRUE(AwaitInfo(CSetupPage_Joystick::emVal_Name, QStringLiteral("QX Late Stick")));
    EXPECT_EQ(Info(CSetupPage_Joystick::emVal_ButtonCount), QStringLiteral("4"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->m_F_b_TimerActive(CSetupPage_Joystick::vs_nTimerOpen); }, 10000));
    dev->SetButton(3, true);
    EXPECT_TRUE(AwaitInfo(CSetupPage_Joystick::emVal_Pressed, QStringLiteral("Button4,")));

    dev->Detach();
    ASSERT_TRUE(AwaitInfo(CSetupPage_Joystick::emVal_Name, QString()));
    EXPECT_EQ(Info(CSetupPage_Joystick::emVal_ButtonCount), QString());
    EXPECT_EQ(Info(CSetupPage_Joystick::emVal_X), QString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->m_F_b_TimerActive(CSetupPage_Joystick::vs_nTimerOpen); }, 10000));
}
}
