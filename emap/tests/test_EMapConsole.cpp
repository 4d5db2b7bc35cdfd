// The console program as the README runs it, as root on an X server with no web-engine flags
// in its environment: S > EMap > e-Map Setting (switched to the online map) and e-Map View
// open their windows and the console goes on running; it says once that the engine runs
// without its sandbox.
#include "global/env/CEnvObj.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "platform/QxMessage.h"
#include "testkit/FakeSystemManager.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"
#include "testkit/QxXvfb.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <chrono>
#include <fstream>
#include <thread>

#include <unistd.h>

namespace EMapConsoleTests
{
    std::string Trim(std::string s)
    {
        while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
            s.pop_back();
        return s;
    }
}

using namespace EMapConsoleTests;

TEST(EMapConsole, BothMapWindowsOpenAsRootWithoutEngineFlags)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    QX_REQUIRE_TOOLS("Xvfb", "xdotool", "ffmpeg");
    const std::string console = QxTest::BesideTest("Velmorant Kiv");
    if (!std::filesystem::exists(console))
        QX_SKIP_MISSING() << "console missing";
    QxTest::OutsideProgram xvfb;
    const std::string display = QxTest::StartXvfb(xvfb, "1280x800x24");
    ASSERT_FALSE(display.empty());

    QxTest::TempInstance inst;
    QxTest::TempDir work;
    CEnvObj env;
    stDef_SystemInfo *sys = env.m_F_p_GetShmSystem(true)->m_F_p_GetData();
    // A system manager that runs, so the console starts none.
    const auto manager = QxTest::FakeSystemManager(sys);
    // The first-run account, logged in by itself, as run.sh sets it.
    std::ofstream(QxInstance::ConfigDir() + "/system.xml") << "<root/>";
    ASSERT_EQ(QxTest::Shell("echo pw | '" + QxTest::BesideTest("qx_consoleaccount") + "' --autologin"), 0);

    QxTest::OutsideProgram prog;
    QxTest::OutsideProgram::Options opt;
    opt.env = {"DISPLAY=" + display, "QT_QPA_PLATFORM", "QTWEBENGINE_CHROMIUM_FLAGS", "QTWEBENGINE_DISABLE_SANDBOX",
               "QX_DEBUG=1"};
    opt.stderrFile = work.Path("console.err");
    ASSERT_EQ(prog.Start(console, {}, opt), 0);
    auto log = [&] { return QxTest::ReadFile(work.Path("console.err")); };
    stDef_HeartBeat &hb = sys->hb[QX_AP_CONSOLE];
    ASSERT_TRUE(QxTest::Await([&] { return hb.dwAlive.Load() == 1; }, 60000)) << log();

    const std::string xdo = "DISPLAY=" + display + " xdotool ";
    auto window = [&](const std::string &title) {
        return Trim(QxTest::ShellOutput(xdo + "search --onlyvisible --name '^" + title + "$' 2>/dev/null | head -1"));
    };
    auto shot = [&](const std::string &name) {
        QxTest::Shell("ffmpeg -nostdin -loglevel error -y -f x11grab -video_size 1280x800 -i " + display +
                      " -frames:v 1 " + work.Path(name));
    };
    auto keep = [&](const std::string &name) {
        if (const char *dir = std::getenv("QX_KEEP_SHOTS"))
            std::filesystem::copy_file(work.Path(name), std::string(dir) + "/emap_" + name,
                                       std::filesystem::copy_options::overwrite_existing);
    };
    // The main window up: its top-left bar drawn at the top of the screen.
    ASSERT_TRUE(QxTest::Await(
        [&] { return QxTest::Shell(xdo + "search --onlyvisible --pid " + std::to_string(prog.Pid()) + " >/dev/null 2>&1") == 0; },
        60000));
    // The Setup button of the main window's top-left bar, then the menu by keyboard: EMap is
    // its eighth entry, the sub-menu's first entry e-Map View, its second e-Map Setting. A
    // menu that missed the click is asked for again.
    auto open = [&](const std::string &keys, const std::string &title) {
        std::string id;
        for (int attempt = 0; attempt < 3 && id.empty() && prog.Running(); ++attempt)
        {
            QxTest::Shell(xdo + "mousemove 297 26 click 1");
            std::this_thread::sleep_for(std::chrono::seconds(1));
            QxTest::Shell(xdo + "key Down Down Down Down Down Down Down Down Right " + keys + " Return");
            QxTest::Await([&] { return !(id = window(title)).empty() || !prog.Running(); }, 20000);
        }
        return id;
    };

    const std::string view = open("", "e-Map");
    ASSERT_FALSE(view.empty()) << log();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    shot("view.png");
    keep("view.png");
    ASSERT_TRUE(prog.Running()) << log();

    const std::string setting = open("Down", "e-Map Management");
    ASSERT_FALSE(setting.empty()) << log();
    // The online map puts the engine to work in this window too.
    ASSERT_EQ(QxTest::Shell(xdo + "mousemove --window " + setting + " 373 570 click 1"), 0);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    shot("setting.png");
    keep("setting.png");
    ASSERT_TRUE(prog.Running()) << log();
    QxTest::Shell(xdo + "key Escape");

    const std::string err = log();
    const std::string said = "starts without its sandbox";
    EXPECT_NE(err.find(said), std::string::npos) << err;
    EXPECT_EQ(err.find(said), err.rfind(said)) << err;
    EXPECT_EQ(err.find("Running as root without --no-sandbox"), std::string::npos) << err;

    ASSERT_TRUE(QxMsg::PostMessage(hb.hWnd.Load(), QxMsg::WM_CLOSE, 0, 0));
    EXPECT_EQ(prog.Wait(30000), 0) << log();
}
