#include "global/shm/CShmSystem.h"
#include "platform/QxMessage.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

namespace PlayerProgramTests
{
// Started as the console starts it, in a suite instance: the window's handle is in the system
// block's byte 936 at once (the login dialog up), WM_CLOSE ends it and the byte goes back to 0.
TEST(PlayerProgram, InASuiteInstanceItsWindowIsFoundThroughByte936AndClosesByMessage)
{
    QxTest::TempInstance inst;
    CShmSystem shm;
    ASSERT_GT(shm.m_F_n_Init(true), 0);
    QxTest::TempDir logs;
    QxTest::OutsideProgram player;
    QxTest::OutsideProgram::Options opt;
    opt.env = {"QT_QPA_PLATFORM=offscreen", "QX_AUDIO_DEVICE=null"};
    opt.stderrFile = logs.Path("player.err");
    ASSERT_EQ(player.Start(QxTest::BesideTest("player"), {}, opt), 0) << player.Failure();
    HWND h = 0;
    ASSERT_TRUE(QxTest::Await(
        [&] {
            h = shm.m_F_p_GetData()->hConsoleWnd.Load();
            return h != 0 && QxMsg::IsWindow(h);
        },
        20000))
        << QxTest::ReadFile(logs.Path("player.err"));
    EXPECT_EQ(QxMsg::GetWindowText(h), QStringLiteral("player"));
    EXPECT_EQ(QxMsg::GetWindowThreadProcessId(h), uint32_t(player.Pid()));
    ASSERT_TRUE(QxMsg::PostMessage(h, QxMsg::WM_CLOSE, 0, 0));
    EXPECT_EQ(player.Wait(10000), 1) << "the login was not given";
    EXPECT_EQ(shm.m_F_p_GetData()->hConsoleWnd.Load(), HWND(0));
}
}
