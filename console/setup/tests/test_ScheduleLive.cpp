// The schedule dialog against a running suite: the system manager, streaming and decoder
// services with a simulated camera. The preview asks for the sub stream and shows it; a
// user without the camera's preview right gets no request and the error picture; OK's
// schedule reaches the system manager's schedule engine.
#include "console/setup/CDlg_ScheduleSetting.h"

#include "console/eventrules/ui/tests/IOBoxDlgDriver.h"
#include "console/shell/CConsoleAccount.h"
#include "console/shell/CMainWnd.h"
#include "console/shell/CVelmorantApp.h"
#include "console/shell/ConsoleDialogs.h"
#include "console/shell/ConsoleWiring.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmDevChIndex.h"
#include "global/shm/CShmSystem.h"
#include "global/shm/stDef_DevChIndex.h"
#include "global/shm/stDef_DeviceInfo.h"
#include "gui/buttons/CPngBtn.h"
#include "platform/QxInstance.h"
#include "platform/QxProcess.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxGuiTest.h"
#include "testkit/QxTestKit.h"

#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>

namespace ScheduleLiveTests
{
namespace fs = std::filesystem;
using namespace IOBoxDlgDriver;

// One test starts the services and a simulated camera as separate processes, then runs the
// console's application object and main window inside the test process. Both sides meet in shared
// memory, where the test reads the viewer request bits and the record type and also changes the
// user's right. Suite brings the programs up in a fixed order and has to succeed before its
// environment is used. The dialog is opened twice through the main window's command; that call
// blocks while the dialog is open, so checks and clicks are queued beforehand.
int Colours(const QImage &vl_img, int vl_nLimit = 64)
{
    // Masking keeps the upper four bits of red, green and blue, so 0x123456 counts as 0x103050 and
    // slight differences from video coding do not add colours. A null image has no rows and gives
    // 0.
    QSet<QRgb> seen;
    // Every third pixel in both directions is sampled, and both loops stop at the limit, so the
    // result never exceeds it.
    for (int y = 0; y < vl_img.height() && seen.size() < vl_nLimit; y += 3)
        for (int x = 0; x < vl_img.width() && seen.size() < vl_nLimit; x += 3)
            seen.insert(vl_img.pixel(x, y) & 0xF0F0F0);
    return int(seen.size());
}

// Members are destroyed in reverse order after the destructor body has run. The manager is
// therefore stopped first, then the environment is released, and the directories and the instance
// go last.
struct Suite
{
    QxTest::TempInstance inst;
    QxTest::TempDir prog, work;
    QxTest::OutsideProgram cam, manage;
    std::unique_ptr<CEnvObj> env;
    // This points into the shared memory reached through env, so it is valid no longer than env.
    stDef_SystemInfo *sys = nullptr;

    ~Suite()
    {
        // Start may have failed halfway, so the manager is signalled only if it runs. The wait
        // gives it up to 60 seconds to end before the directories it uses are removed.
        if (manage.Running())
        {
            kill(manage.Pid(), SIGINT);
            manage.Wait(60000);
        }
        unsetenv("QX_PROGRAM_DIR");
        QxInstance::Reset();
    }

    // The assertions leave just this function when they fail, so the caller must wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well. Programs, clip, camera, account and configuration
    // all have to be in place before the manager starts.
    void Start()
    {
        const fs::path bin = fs::path(QxTest::SelfExe()).parent_path();
        ASSERT_EQ(QxTest::UseProgramsFrom(prog.Path(), {"Kiv_ManageSystemService", "Kiv_DatabaseService",
                                                        "Kiv_StreamingService", "Kiv_DecoderService", "Velmorant Kiv"}),
                  "");
        // Four seconds at 25 frames give 100 frames. A key frame at least every 25 frames lets a
        // decoder that joins late begin within one second of video.
        ASSERT_TRUE(QxTest::Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25 -t 4 -c:v libx264 -preset veryfast "
                                   "-bf 0 -g 25 -pix_fmt yuv420p -f h264 " + work.Path("clip.h264")));
        const int port = QxTest::FreeTcpPort();
        QxTest::OutsideProgram::Options camOpt;
        camOpt.awaitReady = true;
        // The ready value reported by the camera must equal the port, so the camera is up before
        // the configuration names it.
        ASSERT_EQ(cam.Start((bin / "simcam").string(),
                            {"--port", std::to_string(port), "--video", work.Path("clip.h264"), "--codec", "h264"}, camOpt),
                  port);
        ASSERT_EQ(CConsoleAccount::s_F_n_SetFirstRun(QString(), "demo-pw"), 0);
        // The password encrypted here must match the one set for the first run, or the automatic
        // login fails. The stream is a temporary, so the file is flushed and closed at the end of
        // this statement, before the manager is started.
        std::ofstream(QxInstance::ConfigDir() + "/system.xml")
            << "<root><System AutoLogin=\"1\" AutoUserID=\"admin\" AutoPassword=\""
            << CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("demo-pw")).toStdString() << "\"/>"
            << "<ServerSetup ServerAutoRun=\"0\"/><Device><D000 DevType=\"2\" IP=\"127.0.0.1\" Name=\"Gate\" RtspPort=\""
            << port << "\"><C000 Enable=\"1\" MainStreamURL=\"stream\" SecondStreamURL=\"stream\"/></D000></Device></root>";
        QxTest::OutsideProgram::Options opt;
        opt.env = {"QX_DEBUG=1", "QT_QPA_PLATFORM=offscreen"};
        opt.stderrFile = work.Path("manage.err");
        ASSERT_EQ(manage.Start(prog.Path("Kiv_ManageSystemService"), {}, opt), 0);
        env = std::make_unique<CEnvObj>();
        // The manager creates the shared memory some time after its start, so it is polled for
        // instead of being expected at once.
        ASSERT_TRUE(QxTest::Await([&] { return env->m_F_p_GetShmSystem(false) != nullptr; }, 30000));
        sys = env->m_F_p_GetShmSystem(false)->m_F_p_GetData();
        ASSERT_TRUE(QxTest::Await([&] { return CConsoleAccount::s_F_s_UserName(sys) == "admin"; }, 30000))
            << QxTest::ReadFile(work.Path("manage.err"));
        ASSERT_TRUE(QxTest::Await([&] { return sys->hb[QX_AP_MANAGESYSTEM].hWnd.Load() != 0; }, 30000));
        // The test process takes the console's part itself, so no separate console process may be
        // left running.
        ASSERT_TRUE(QxTest::Await([&] { return QxProcess::Find(QStringLiteral("Velmorant Kiv"), 0).empty(); }, 30000));
    }
};

TEST(ScheduleLive, PreviewOfTheSubStreamTheRightAndTheEngineAfterOK)
{
    QX_REQUIRE_TOOLS("ffmpeg");
    if (!fs::exists(fs::path(QxTest::SelfExe()).parent_path() / "simcam"))
        QX_SKIP_MISSING() << "simcam missing";
    Suite suite;
    ASSERT_NO_FATAL_FAILURE(suite.Start());
    CEnvObj &env = *suite.env;
    stDef_SystemInfo *sys = suite.sys;
    // The console in this process lets the device blocks go when it reloads its devices (after
    // the login and after OK), so the block is looked up again on every read.
    auto recordType = [&env]() -> int {
        // A block that is gone for the moment yields -1, which matches neither awaited value, so
        // the waiting simply goes on through a reload.
        CShmDev_QX *shm = env.m_F_p_GetShmDevInfo(0, false);
        const nsBase::stDef_DeviceInfo *dev = shm ? shm->m_F_p_GetData() : nullptr;
        return dev ? int(dev->byRecordType) : -1;
    };
    {
        // The pointer is confined to this scope because the device block may be let go once the
        // console runs.
        const nsBase::stDef_DeviceInfo *dev = env.m_F_p_GetShmDevInfo(0, false)->m_F_p_GetData();
        ASSERT_TRUE(QxTest::Await([&] { return dev->nEnabledCh.Load() == 0; }, 30000));
    }
    nsBase::stDef_DevChIndex *idx = env.m_F_p_GetShmDevChIndex(false)->m_F_p_GetData();
    // No schedule file: the engine records all day.
    ASSERT_TRUE(QxTest::Await([&] { return recordType() == 1; }, 30000));

    // The application uses the suite's environment. Being declared after the suite, it is
    // destroyed before it.
    CVelmorantApp app(&env);
    ASSERT_TRUE(app.m_F_b_InitInstance(QString()));
    CMainWnd *wnd = app.m_F_p_GetMainWnd();
    ConsoleWiring::s_S_RegisterAll();
    {
        // The guard's 180 seconds exceed the 90 seconds allowed for the preview, so a missing
        // picture is reported by its own check and not by the guard.
        Guard guard(180000);
        WhenModal<CDlg_ScheduleSetting>([&](CDlg_ScheduleSetting *dlg) {
            EXPECT_EQ(dlg->m_F_n_PreviewCamera(), 0);
            // Index 1 is the sub stream, and bit 0x02 is set while the dialog shows it. The same
            // bit is checked again once the dialog has closed.
            EXPECT_EQ(idx->req[0][0][1].byViewer.Load() & 0x02, 0x02);
            // The status alone would not prove a visible picture, so at least 32 distinct colours
            // are required too, which a plain background does not reach.
            EXPECT_TRUE(QTest::qWaitFor([&] { return dlg->m_F_n_PreviewStatus() == 2 &&
                                                     Colours(QxTest::Grab(dlg->m_F_p_Preview())) >= 32; },
                                        90000))
                << QxTest::ReadFile(suite.work.Path("manage.err"));
            QxTest::Grab(dlg->m_F_p_Preview()).save(QString::fromStdString(suite.work.Path("preview.png")));
            // Every day of the camera without blocks.
            QTest::mouseClick(dlg->m_F_p_Btn(1263), Qt::LeftButton);
            QTest::mouseClick(dlg->m_F_p_Btn(1235), Qt::LeftButton);
            QTest::mouseClick(dlg->m_F_p_Btn(1241), Qt::LeftButton);
            QTest::mouseClick(dlg->m_F_p_OK(), Qt::LeftButton);
        });
        wnd->m_S_RunScheduleSetting();
        // The guard must not have fired, which shows that the clicks closed the dialog.
        EXPECT_FALSE(guard.fired);
    }
    // Closing the dialog has to withdraw its request for the stream.
    EXPECT_EQ(idx->req[0][0][1].byViewer.Load() & 0x02, 0);
    // The stamp makes the system manager read the schedule again: no recording now.
    EXPECT_TRUE(QxTest::Await([&] { return recordType() == 0; }, 30000));

    // Without the preview right for camera 0: no request, the error picture.
    sys->szPreview[0] = u'0';
    {
        Guard guard(60000);
        WhenModal<CDlg_ScheduleSetting>([&](CDlg_ScheduleSetting *dlg) {
            // The bit was clear before this dialog opened, so finding it set here would mean a
            // request made without the right.
            EXPECT_EQ(idx->req[0][0][1].byViewer.Load() & 0x02, 0);
            EXPECT_TRUE(QTest::qWaitFor([&] { return dlg->m_F_s_StatusFile().endsWith(QStringLiteral("preview_error.png")); },
                                        10000));
            QTest::mouseClick(dlg->m_F_p_Cancel(), Qt::LeftButton);
        });
        wnd->m_S_RunScheduleSetting();
        EXPECT_FALSE(guard.fired);
    }
    EXPECT_EQ(idx->req[0][0][1].byViewer.Load() & 0x02, 0);
    // The window is put into its exit state before the instance is shut down, and both happen
    // while the services still run, since the suite's destructor comes last.
    wnd->m_S_SetWndState(CMainWnd::emVal_Exit);
    app.m_F_n_ExitInstance();
    // The registration is static and outlives this test, so an empty handler takes it out for
    // tests that follow in the same process.
    ConsoleDialogs::s_S_SetDialog(ConsoleDialogs::vs_nCmdRunSchedule, {});
}
}
