// The console program as other programs meet it: one console per instance, the login-only
// runs, and live video from the real services with the simulated camera.
#include "console/liveview/CWndDivManager_Live.h"
#include "console/shell/CConsoleAccount.h"
#include "console/shell/CMainWnd.h"
#include "console/shell/CVelmorantApp.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmDecVideo_QX.h"
#include "global/shm/CShmDevChIndex.h"
#include "global/shm/CShmSystem.h"
#include "global/shm/stDef_DecVideo.h"
#include "global/shm/stDef_DevChIndex.h"
#include "platform/QxInstance.h"
#include "platform/QxMessage.h"
#include "platform/QxProcess.h"
#include "testkit/FakeSystemManager.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxXvfb.h"
#include "testkit/QxGuiTest.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QTest>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>

namespace ConsoleProcessTests
{
    namespace fs = std::filesystem;

    std::string AutoLoginSystem(const std::string &password)
    {
        return "<System AutoLogin=\"1\" AutoUserID=\"admin\" AutoPassword=\"" +
               CWinAES_QX::s_F_sz_Encrypt(QString::fromStdString(password)).toStdString() + "\"/>";
    }

    int ConsoleWindows()
    {
        int n = 0;
        for (const QxMsg::WindowText &w : QxMsg::EnumWindowTexts())
            n += w.text == QLatin1String("Velmorant Kiv.exe");
        return n;
    }

    // Pixels that differ between two pictures of one size.
    int Changed(const QImage &a, const QImage &b)
    {
        if (a.size() != b.size())
            return -1;
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                n += !QxTest::SameColour(a.pixel(x, y), b.pixel(x, y), 8);
        return n;
    }

    // Distinct colours of a picture, up to a limit: a drawn camera picture has many.
    int Colours(const QImage &img, int limit = 64)
    {
        QSet<QRgb> seen;
        for (int y = 0; y < img.height() && seen.size() < limit; y += 3)
            for (int x = 0; x < img.width() && seen.size() < limit; x += 3)
                seen.insert(img.pixel(x, y) & 0xF0F0F0);
        return int(seen.size());
    }
}

using namespace ConsoleProcessTests;

TEST(ConsoleProcess, OneConsolePerInstanceAndTheAutoLoginRun)
{
    QxTest::TempInstance inst;
    QxTest::TempDir prog, work;
    struct ProgramDir
    {
        ~ProgramDir()
        {
            unsetenv("QX_PROGRAM_DIR");
            QxInstance::Reset();
        }
    } programDir;
    ASSERT_EQ(QxTest::UseProgramsFrom(prog.Path(), {"Velmorant Kiv"}), "");
    CEnvObj env;
    stDef_SystemInfo *sys = env.m_F_p_GetShmSystem(true)->m_F_p_GetData();
    // A running system manager, so that no console starts one.
    const auto manager = QxTest::FakeSystemManager(sys);
    ASSERT_EQ(CConsoleAccount::s_F_n_SetFirstRun(QString(), "pw"), 0);
    std::ofstream(QxInstance::ConfigDir() + "/system.xml") << "<root>" << AutoLoginSystem("pw") << "</root>";

    QxTest::OutsideProgram::Options opt;
    opt.env = {"QT_QPA_PLATFORM=offscreen", "QX_DEBUG=1"};
    opt.stderrFile = work.Path("console.err");
    QxTest::OutsideProgram first;
    ASSERT_EQ(first.Start(prog.Path("Velmorant Kiv"), {}, opt), 0);
    stDef_HeartBeat &hb = sys->hb[QX_AP_CONSOLE];
    ASSERT_TRUE(QxTest::Await([&] { return hb.dwAlive.Load() == 1 && hb.hWnd.Load() != 0; }, 30000))
        << QxTest::ReadFile(work.Path("console.err"));
    const HWND h = hb.hWnd.Load();
    EXPECT_EQ(pid_t(hb.dwProcessId.Load()), first.Pid());
    EXPECT_EQ(QxMsg::FindWindow("Velmorant Kiv.exe"), h);
    EXPECT_EQ(CConsoleAccount::s_F_s_UserName(sys), "admin");

    // A second console ends at once, with no window and slot 0 as it was.
    QxTest::OutsideProgram second;
    ASSERT_EQ(second.Start(prog.Path("Velmorant Kiv"), {}, opt), 0);
    EXPECT_EQ(second.Wait(20000), 0);
    EXPECT_EQ(hb.hWnd.Load(), h);
    EXPECT_EQ(pid_t(hb.dwProcessId.Load()), first.Pid());
    EXPECT_EQ(hb.dwAlive.Load(), 1u);
    EXPECT_EQ(ConsoleWindows(), 1);

    // WM_CLOSE ends the first: alive flag and handle cleared.
    ASSERT_TRUE(QxMsg::PostMessage(h, QxMsg::WM_CLOSE, 0, 0));
    EXPECT_EQ(first.Wait(20000), 0) << QxTest::ReadFile(work.Path("console.err"));
    EXPECT_EQ(hb.dwAlive.Load(), 0u);
    EXPECT_EQ(hb.hWnd.Load(), HWND(0));

    // The boot-time run with automatic login off ends without a window and without a user.
    std::ofstream(QxInstance::ConfigDir() + "/system.xml") << "<root><System AutoLogin=\"0\"/></root>";
    CConsoleAccount::s_S_WriteUser(sys, "", "", "");
    QxTest::OutsideProgram boot;
    ASSERT_EQ(boot.Start(prog.Path("Velmorant Kiv"), {"ManageSystemAutoLogin"}, opt), 0);
    EXPECT_EQ(boot.Wait(20000), 0);
    EXPECT_EQ(hb.dwAlive.Load(), 0u);
    EXPECT_EQ(hb.hWnd.Load(), HWND(0));
    EXPECT_EQ(ConsoleWindows(), 0);
    EXPECT_EQ(CConsoleAccount::s_F_s_UserName(sys), "");

    // Without any display a boot-time run whose automatic login fails cannot ask anybody:
    // it ends instead of waiting for ever with the console's lock.
    std::ofstream(QxInstance::ConfigDir() + "/system.xml") << "<root>" << AutoLoginSystem("wrong") << "</root>";
    QxTest::OutsideProgram::Options noDisplay = opt;
    noDisplay.env = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QX_DEBUG=1"};
    QxTest::OutsideProgram headless;
    ASSERT_EQ(headless.Start(prog.Path("Velmorant Kiv"), {"ManageSystemAutoLogin"}, noDisplay), 0);
    EXPECT_EQ(headless.Wait(20000), 0) << QxTest::ReadFile(work.Path("console.err"));
    EXPECT_EQ(CConsoleAccount::s_F_s_UserName(sys), "");
    EXPECT_EQ(hb.hWnd.Load(), HWND(0));
}

namespace ConsoleProcessTests
{
// The recorder as a new user meets it: the system manager starts the log, streaming and
// decoder services and logs the first-run account in.
struct LiveChain
{
    QxTest::TempInstance inst;
    QxTest::TempDir prog, work;
    QxTest::OutsideProgram cam, manage;
    std::unique_ptr<CEnvObj> env;
    stDef_SystemInfo *sys = nullptr;

    ~LiveChain()
    {
        if (manage.Running())
        {
            kill(manage.Pid(), SIGINT);
            manage.Wait(60000);
        }
        unsetenv("QX_PROGRAM_DIR");
        QxInstance::Reset();
    }

    // Everything up to the logged-in first-run account; extra: the system manager's
    // environment over the test's.
    void Start(const std::vector<std::string> &extra)
    {
        const fs::path bin = fs::path(QxTest::SelfExe()).parent_path();
        ASSERT_EQ(QxTest::UseProgramsFrom(prog.Path(), {"Kiv_ManageSystemService", "Kiv_DatabaseService",
                                                        "Kiv_StreamingService", "Kiv_DecoderService",
                                                        "Velmorant Kiv"}),
                  "");
        ASSERT_TRUE(QxTest::Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25 -t 4 -c:v libx264 -preset veryfast "
                                   "-bf 0 -g 25 -pix_fmt yuv420p -f h264 " + work.Path("clip.h264")));
        const int port = QxTest::FreeTcpPort();
        QxTest::OutsideProgram::Options camOpt;
        camOpt.awaitReady = true;
        ASSERT_EQ(cam.Start((bin / "simcam").string(),
                            {"--port", std::to_string(port), "--video", work.Path("clip.h264"), "--codec", "h264"},
                            camOpt),
                  port);
        ASSERT_EQ(CConsoleAccount::s_F_n_SetFirstRun(QString(), "demo-pw"), 0);
        std::ofstream(QxInstance::ConfigDir() + "/system.xml")
            << "<root>" << AutoLoginSystem("demo-pw") << "<ServerSetup ServerAutoRun=\"0\"/>"
            << "<Device><D000 DevType=\"2\" IP=\"127.0.0.1\" RtspPort=\"" << port
            << "\"><C000 Enable=\"1\" MainStreamURL=\"stream\" SecondStreamURL=\"stream\"/></D000></Device></root>";

        QxTest::OutsideProgram::Options opt;
        opt.env = {"QX_DEBUG=1", "QT_QPA_PLATFORM=offscreen"};
        opt.env.insert(opt.env.end(), extra.begin(), extra.end());
        opt.stderrFile = work.Path("manage.err");
        ASSERT_EQ(manage.Start(prog.Path("Kiv_ManageSystemService"), {}, opt), 0);

        env = std::make_unique<CEnvObj>();
        ASSERT_TRUE(QxTest::Await([&] { return env->m_F_p_GetShmSystem(false) != nullptr; }, 30000));
        sys = env->m_F_p_GetShmSystem(false)->m_F_p_GetData();
        // The login-only run of the system manager logs the first-run account in.
        ASSERT_TRUE(QxTest::Await([&] { return CConsoleAccount::s_F_s_UserName(sys) == "admin"; }, 30000))
            << QxTest::ReadFile(work.Path("manage.err"));
        ASSERT_TRUE(QxTest::Await([&] { return sys->hb[QX_AP_MANAGESYSTEM].hWnd.Load() != 0; }, 30000));
        // That run has ended (it held the console's lock).
        ASSERT_TRUE(
            QxTest::Await([&] { return QxProcess::Find(QStringLiteral("Velmorant Kiv"), 0).empty(); }, 30000));
    }
};
}

// The console in this process, on the offscreen platform, shows the camera moving.
TEST(ConsoleProcess, LiveVideoFromTheRecorder)
{
    QX_REQUIRE_TOOLS("ffmpeg");
    if (!fs::exists(fs::path(QxTest::SelfExe()).parent_path() / "simcam"))
        QX_SKIP_MISSING() << "simcam missing";
    LiveChain chain;
    ASSERT_NO_FATAL_FAILURE(chain.Start({}));
    CEnvObj &env = *chain.env;
    stDef_SystemInfo *sys = chain.sys;
    QxTest::TempDir &work = chain.work;

    CVelmorantApp app(&env);
    ASSERT_TRUE(app.m_F_b_InitInstance(QString()));
    CMainWnd *wnd = app.m_F_p_GetMainWnd();
    ASSERT_NE(wnd->m_F_p_DivManager(), nullptr);
    QWidget *area = wnd->m_F_p_DivArea();

    // The camera's picture, moving: two grabs a moment apart differ.
    QImage before, after;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            before = after;
            after = QxTest::Grab(area);
            return !before.isNull() && Colours(after) >= 32 && Changed(before, after) > 200;
        },
        90000))
        << QxTest::ReadFile(work.Path("manage.err"));
    after.save(QString::fromStdString(work.Path("live.png")));

    // The heartbeat moves while the draw thread runs, and stands still while it is stopped,
    // although new pictures keep coming.
    stDef_HeartBeat &hb = sys->hb[QX_AP_CONSOLE];
    EXPECT_EQ(hb.dwAlive.Load(), 1u);
    const DWORD t0 = hb.dwTick.Load();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hb.dwTick.Load() != t0; }, 10000));
    wnd->m_F_p_DivManager()->m_S_StopDrawThread();
    wnd->m_S_OnTimer1000(); // the last pass's tick is copied now, not later
    const DWORD stopped = hb.dwTick.Load();
    std::unique_ptr<CShmDecVideo_QX> pic(env.m_F_p_NewShmDecVideo(0, 0, 0, false));
    ASSERT_NE(pic->m_F_p_GetReadData(), nullptr);
    uint64_t tm = pic->m_F_p_GetReadData()->nTm.Load();
    for (int n = 0; n < 15; ++n)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return pic->m_F_p_GetReadData()->nTm.Load() != tm; }, 10000));
        tm = pic->m_F_p_GetReadData()->nTm.Load();
    }
    EXPECT_EQ(hb.dwTick.Load(), stopped);
    wnd->m_F_p_DivManager()->m_S_StartDrawThread();
    EXPECT_TRUE(QTest::qWaitFor([&] { return hb.dwTick.Load() != stopped; }, 10000));

    // The exit takes back the console's viewer bits and its alive flag.
    nsBase::stDef_DevChIndex *idx = env.m_F_p_GetShmDevChIndex(false)->m_F_p_GetData();
    wnd->m_S_SetWndState(CMainWnd::emVal_Exit);
    EXPECT_EQ(hb.dwAlive.Load(), 0u);
    for (int s = 0; s < 2; ++s)
        EXPECT_EQ(idx->req[0][0][s].byViewer.Load() & 0x03, 0) << s;
    app.m_F_n_ExitInstance();
    EXPECT_EQ(hb.hWnd.Load(), HWND(0));
}

// The console program on a real X server (Xvfb) shows the camera moving on the screen.
TEST(ConsoleProcess, LiveVideoUnderXvfb)
{
    QX_REQUIRE_TOOLS("ffmpeg", "Xvfb");
    if (!fs::exists(fs::path(QxTest::SelfExe()).parent_path() / "simcam"))
        QX_SKIP_MISSING() << "simcam missing";
    // A display of its own, whose number Xvfb picks.
    QxTest::OutsideProgram xvfb;
    const std::string display = QxTest::StartXvfb(xvfb, "1280x800x24");
    ASSERT_FALSE(display.empty()) << "no Xvfb display could be started";

    LiveChain chain;
    ASSERT_NO_FATAL_FAILURE(chain.Start({"DISPLAY=" + display, "QT_QPA_PLATFORM"}));
    QxTest::OutsideProgram console;
    QxTest::OutsideProgram::Options opt;
    opt.env = {"DISPLAY=" + display, "QT_QPA_PLATFORM", "QX_DEBUG=1"};
    opt.stderrFile = chain.work.Path("console.err");
    ASSERT_EQ(console.Start(chain.prog.Path("Velmorant Kiv"), {}, opt), 0);
    stDef_HeartBeat &hb = chain.sys->hb[QX_AP_CONSOLE];
    ASSERT_TRUE(QxTest::Await([&] { return hb.dwAlive.Load() == 1; }, 30000))
        << QxTest::ReadFile(chain.work.Path("console.err"));

    // The screen as ffmpeg grabs it from the X server, twice a moment apart.
    const std::string shot = chain.work.Path("shot.png");
    auto grab = [&] {
        if (QxTest::Shell("ffmpeg -nostdin -loglevel error -y -f x11grab -video_size 1280x800 -i " + display +
                          " -frames:v 1 " + shot) != 0)
            return QImage();
        return QImage(QString::fromStdString(shot)).convertToFormat(QImage::Format_RGB32);
    };
    QImage before, after;
    EXPECT_TRUE(QxTest::Await(
        [&] {
            before = after;
            after = grab();
            return !before.isNull() && !after.isNull() && Colours(after) >= 32 && Changed(before, after) > 200;
        },
        90000))
        << QxTest::ReadFile(chain.work.Path("console.err"));

    // WM_CLOSE ends it cleanly.
    ASSERT_TRUE(QxMsg::PostMessage(hb.hWnd.Load(), QxMsg::WM_CLOSE, 0, 0));
    EXPECT_EQ(console.Wait(20000), 0);
    EXPECT_EQ(hb.hWnd.Load(), HWND(0));
}
