/*
 * Starts the player as a separate process and checks what can be seen from outside: its window,
 * its exit code, its stderr text and its requests to a recorder. The first test reads the window's
 * handle from shared memory and closes the window with a posted message. The second works the
 * login dialog through xdotool on a virtual X display. The process runs on its own time, so both
 * tests poll with time limits and use the captured stderr as failure text.
 */
#include "global/shm/CShmSystem.h"
#include "platform/QxMessage.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"
#include "testkit/QxXvfb.h"
#include "browser/player/tests/FakeRecorder.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

namespace PlayerProgramTests
{
// Started as the console starts it, in a suite instance: the window's handle is in the system
// block's byte 936 at once (the login dialog up), WM_CLOSE ends it and the byte goes back to 0.
TEST(PlayerProgram, InASuiteInstanceItsWindowIsFoundThroughByte936AndClosesByMessage)
{
    // Declared first, so it is destroyed last, after the shared block and the process object that
    // are used within it.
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
            // A nonzero value alone is not enough: the handle must also name a live window. h
            // keeps the last value read for the checks that follow.
            h = shm.m_F_p_GetData()->hConsoleWnd.Load();
            return h != 0 && QxMsg::IsWindow(h);
        },
        20000))
        << QxTest::ReadFile(logs.Path("player.err"));
    EXPECT_EQ(QxMsg::GetWindowText(h), QStringLiteral("player"));
    // Ties the handle to the process started above and not to some other window of the same title.
    EXPECT_EQ(QxMsg::GetWindowThreadProcessId(h), uint32_t(player.Pid()));
    ASSERT_TRUE(QxMsg::PostMessage(h, QxMsg::WM_CLOSE, 0, 0));
    EXPECT_EQ(player.Wait(10000), 1) << "the login was not given";
    EXPECT_EQ(shm.m_F_p_GetData()->hConsoleWnd.Load(), HWND(0));
}

// A recorder that refuses the login: the program says so in a box and shows the login again
// instead of ending.
TEST(PlayerProgram, ARefusedLoginIsShownAndAskedAgain)
{
    QX_REQUIRE_TOOLS("Xvfb", "xdotool", "ffmpeg");
    PlayerFakes::FakeRecorder rec({{"cgi-bin/logininfo.cgi", "NULL"}});
    QxTest::OutsideProgram xvfb;
    const std::string display = QxTest::StartXvfb(xvfb, "1024x768x24");
    ASSERT_FALSE(display.empty());
    QxTest::TempDir work;
    QxTest::OutsideProgram player;
    QxTest::OutsideProgram::Options opt;
    opt.env = {"DISPLAY=" + display, "QT_QPA_PLATFORM", "QX_AUDIO_DEVICE=null"};
    opt.stderrFile = work.Path("player.err");
    ASSERT_EQ(player.Start(QxTest::BesideTest("player"), {"--host", "127.0.0.1", "--port", std::to_string(rec.Port())}, opt),
              0)
        << player.Failure();
    auto log = [&] { return QxTest::ReadFile(work.Path("player.err")); };
    const std::string xdo = "DISPLAY=" + display + " xdotool ";
    // The pattern is anchored at both ends, so Login does not match the box titled Login refused.
    // The trailing newline is cut because the id is pasted into later shell commands; no match
    // gives an empty string.
    auto window = [&](const std::string &title) {
        std::string id = QxTest::ShellOutput(xdo + "search --onlyvisible --name '^" + title + "$' 2>/dev/null | head -1");
        while (!id.empty() && (id.back() == '\n' || id.back() == ' '))
            id.pop_back();
        return id;
    };
    auto login = [&] {
        std::string id;
        // The wait also ends when the player exits, so an early end does not cost the full 30
        // seconds; the empty id then tells the two outcomes apart.
        if (!QxTest::Await([&] { return !(id = window("Login")).empty() || !player.Running(); }, 30000) || id.empty())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        QxTest::Shell(xdo + "windowactivate --sync " + id + " ; " + xdo + "type --delay 20 viewer");
        QxTest::Shell(xdo + "key Tab && " + xdo + "type --delay 20 wrong && " + xdo + "key Return");
        return true;
    };
    ASSERT_TRUE(login()) << log();
    std::string box;
    ASSERT_TRUE(QxTest::Await([&] { return !(box = window("Login refused")).empty() || !player.Running(); }, 30000)) << log();
    ASSERT_TRUE(player.Running()) << "ended on a refused login: " << log();
    ASSERT_FALSE(box.empty());
    EXPECT_NE(log().find("login refused"), std::string::npos) << log();
    QxTest::Shell("ffmpeg -nostdin -loglevel error -y -f x11grab -video_size 1024x768 -i " + display +
                  " -frames:v 1 " + work.Path("refused.png"));
    if (const char *dir = std::getenv("QX_KEEP_SHOTS"))
        std::filesystem::copy_file(work.Path("refused.png"), std::string(dir) + "/player_refused.png",
                                   std::filesystem::copy_options::overwrite_existing);
    // Taken while the box is still open, so a higher count later shows the second login reaching
    // the recorder. One login may ask more than once, hence at least 1 and not exactly 1.
    const int asked = rec.Count("cgi-bin/logininfo.cgi");
    EXPECT_GE(asked, 1);
    QxTest::Shell(xdo + "windowactivate --sync " + box + " ; " + xdo + "key Return");
    // Asked again: the second login goes to the recorder too.
    ASSERT_TRUE(login()) << log();
    EXPECT_TRUE(QxTest::Await([&] { return rec.Count("cgi-bin/logininfo.cgi") > asked; }, 30000)) << log();
    EXPECT_TRUE(player.Running()) << log();
}
}
