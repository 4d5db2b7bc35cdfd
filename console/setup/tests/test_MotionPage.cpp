// The motion page in the set-up sheet, end to end: the suite's services in a temporary
// instance, an ORBX camera made of the simulated ORBX camera (its motion windows) and the
// simulated RTSP camera (its set-up stream through the HTTP tunnel) behind one port. The
// page shows the first camera's editor a second after it shows, with decoded video in the
// editor's video area; another tab releases the stream and keeps the ticks; OK stores them.
#include "console/setup/CSetupPage_Motion.h"
#include "console/setup/CSetupPage_Sheet.h"
#include "console/setup/CSetupPreview.h"
#include "console/setup/tests/MotionCameraFront.h"
#include "console/eventrules/ui/tests/IOBoxDlgDriver.h"

#include "base/xml/CXmlObj.h"
#include "camdrivers/CDevice.h"
#include "testkit/SimOrbx.h"
#include "camdrivers/ui/CDriverUiHook_Qt.h"
#include "camdrivers/ui/motion/CMotionSetting_ORBX.h"
#include "camdrivers/ui/motion/CMotionWndObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDevChIndex.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"

#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace MotionPageTests
{
namespace fs = std::filesystem;
using namespace IOBoxDlgDriver;

// Builds the surroundings for one run of the set-up sheet: two simulated cameras joined behind one
// port, a configuration naming them, the manager program running on it, and the environment object
// attached to its shared memory. Each step of Start needs the ports or files of the one before.
// The test then hands a script to WhenModal and runs the sheet modally; the script drives the
// motion page from inside that loop, and the stored file is checked after the sheet closes.
struct Suite
{
    // Declared first and so destroyed last: the instance and the directories must outlast the
    // processes working in them.
    QxTest::TempInstance inst;
    QxTest::TempDir prog, work;
    QxTest::OutsideProgram rtsp, manage;
    SimOrbx::Camera orbx;
    std::unique_ptr<MotionCameraFront::Front> front;
    std::unique_ptr<CEnvObj> env;

    ~Suite()
    {
        // Start may have failed before the manager was launched, in which case there is nothing to
        // stop.
        if (manage.Running())
        {
            // SIGINT asks the manager to end, with up to a minute to do so, while the cameras are
            // still there.
            kill(manage.Pid(), SIGINT);
            manage.Wait(60000);
        }
        // The front goes before the two simulators it was given the ports of, which are destroyed
        // later as members.
        front.reset();
        // The variable belongs to the process, not to this object, and would otherwise stay set
        // for later tests.
        unsetenv("QX_PROGRAM_DIR");
        QxInstance::Reset();
    }

    // Fatal assertions only leave this function, so the caller has to wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    void Start()
    {
        const fs::path bin = fs::path(QxTest::SelfExe()).parent_path();
        ASSERT_EQ(QxTest::UseProgramsFrom(prog.Path(""), {"Kiv_ManageSystemService", "Kiv_StreamingService",
                                                          "Kiv_DecoderService"}),
                  "");
        // At 25 frames a second, -g 25 gives a key frame each second, so a decoder joining midway
        // soon finds a starting point. The pattern's many colours are what the later picture check
        // counts.
        ASSERT_TRUE(QxTest::Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25 -t 4 -c:v libx264 -preset veryfast "
                                   "-bf 0 -g 25 -pix_fmt yuv420p -f h264 " + work.Path("clip.h264")));
        // Picked in advance because the simulator's arguments, the expected result of its start
        // and the front all need the same number.
        const int rtspPort = QxTest::FreeTcpPort();
        QxTest::OutsideProgram::Options camOpt;
        camOpt.awaitReady = true;
        ASSERT_EQ(rtsp.Start((bin / "simcam").string(),
                             {"--port", std::to_string(rtspPort), "--path", "/media.amp", "--video", work.Path("clip.h264"),
                              "--codec", "h264"},
                             camOpt),
                  rtspPort);
        // Windows 0 and 3.
        ASSERT_TRUE(orbx.Start("Motion.M0.ImageSource=0\nMotion.M0.WindowType=include\nMotion.M0.Sensitivity=50\n"
                               "Motion.M0.ObjectSize=10\nMotion.M0.Name=Door\nMotion.M0.Left=0\nMotion.M0.Right=2500\n"
                               "Motion.M0.Top=0\nMotion.M0.Bottom=5000\n"
                               "Motion.M3.ImageSource=0\nMotion.M3.WindowType=include\nMotion.M3.Sensitivity=60\n"
                               "Motion.M3.ObjectSize=20\nMotion.M3.Name=Yard\nMotion.M3.Left=5000\n"
                               "Motion.M3.Right=8000\nMotion.M3.Top=5000\nMotion.M3.Bottom=9000\n"));
        front = std::make_unique<MotionCameraFront::Front>(rtspPort, orbx.Port());
        ASSERT_GT(front->Port(), 0);
        // Camera 1 is the ORBX camera (not enabled: only the set-up preview streams it); device
        // 3 has no address and is not listed; device 6 is an RTSP-address camera, listed
        // without an editor.
        const std::string cap(40, 'C');
        std::ofstream xml(QxInstance::ConfigDir() + "/system.xml");
        xml << "<root><System AutoLogin=\"0\"/><ServerSetup ServerAutoRun=\"0\"/><Template Resolution=\"0\"/><Device>"
            << "<D000 DevType=\"0\" IP=\"127.0.0.1\" UID=\"admin\" PWD=\""
            << CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("secret")).toStdString() << "\" HttpPort=\""
            << front->Port() << "\"><C000 Name=\"Gate\" Enable=\"0\" CamCapability=\"" << cap << "\"/></D000>"
            << "<D003 DevType=\"0\"><C000 Name=\"NoAddress\"/></D003>"
            << "<D006 DevType=\"2\" IP=\"127.0.0.2\" RtspPort=\"1\"><C000 Name=\"Other\" Enable=\"0\"/></D006>"
            << "</Device><Motion><D000 MotionWndChkStat=\"0000000000\"/></Motion></root>";
        // Closing flushes the buffered text; the manager started below could otherwise read an
        // incomplete configuration.
        xml.close();
        QxTest::OutsideProgram::Options opt;
        opt.env = {"QX_DEBUG=1", "QT_QPA_PLATFORM=offscreen"};
        // Kept in a file so that the failure message can quote it when no picture arrives.
        opt.stderrFile = work.Path("manage.err");
        ASSERT_EQ(manage.Start(prog.Path("Kiv_ManageSystemService"), {}, opt), 0);
        env = std::make_unique<CEnvObj>();
        // The manager's start does not guarantee that its shared memory exists yet, so both blocks
        // are polled for. ViewerByte uses the second one without a null check.
        ASSERT_TRUE(QxTest::Await([&] { return env->m_F_p_GetShmSystem(false) != nullptr; }, 30000));
        ASSERT_TRUE(QxTest::Await([&] { return env->m_F_p_GetShmDevChIndex(false) != nullptr; }, 30000));
    }

    // Valid only after Start has succeeded. The test expects 1 while the preview streams and 0
    // once it is released.
    int ViewerByte() const
    {
        const auto *p = reinterpret_cast<const unsigned char *>(env->m_F_p_GetShmDevChIndex(false)->m_F_p_GetData());
        return p[24643];
    }
};

// Samples every fifth pixel both ways and counts the distinct values: a 320x240 image gives 64 x
// 48 = 3072 samples, a plain black one gives the result 1, an empty one 0.
int Colours(const QImage &vl_img)
{
    QSet<QRgb> seen;
    for (int y = 0; y < vl_img.height(); y += 5)
        for (int x = 0; x < vl_img.width(); x += 5)
            seen.insert(vl_img.pixel(x, y));
    return int(seen.size());
}

// Clicks the tab bar as a user would; the index counts from zero and the point is in the tab bar's
// own coordinates.
void OpenTab(CSetupPage_Sheet *pl_pSheet, int vl_nTab)
{
    QTabWidget *tab = pl_pSheet->GetTabControl();
    QTest::mouseClick(tab->tabBar(), Qt::LeftButton, {}, tab->tabBar()->tabRect(vl_nTab).center());
}

TEST(MotionPage, EditorOverLiveVideoAnotherTabStopsItOkStoresTheTicks)
{
    QX_REQUIRE_TOOLS("ffmpeg");
    if (!fs::exists(fs::path(QxTest::SelfExe()).parent_path() / "simcam") || !SimOrbx::Available())
        QX_SKIP_MISSING() << "simcam or simorbx missing";
    Suite suite;
    ASSERT_NO_FATAL_FAILURE(suite.Start());
    CDriverUiHook_Qt::s_F_p_Install();

    // Without this flag a sheet that did not appear would skip the whole script and its checks
    // unnoticed.
    bool scripted = false;
    WhenModal<CSetupPage_Sheet>([&](CSetupPage_Sheet *sheet) {
        scripted = true;
        OpenTab(sheet, 7);
        CSetupPage_Motion *page = sheet->m_F_p_MotionPage();
        ASSERT_TRUE(page && page->m_F_b_IsWindow());
        QElapsedTimer t;
        t.start();
        QListWidget *cams = page->m_F_p_List();
        EXPECT_TRUE(cams->isVisible());
        // Three devices are configured, but the one without an address is left out. The label
        // shows the device number plus one: device 6 reads Cam007.
        ASSERT_EQ(cams->count(), 2);
        EXPECT_EQ(cams->item(0)->text(), QStringLiteral("Cam001 Gate"));
        EXPECT_EQ(cams->item(1)->text(), QStringLiteral("Cam007 Other"));
        EXPECT_EQ(page->m_F_p_Editor(), nullptr) << "not before the page's second";
        // The editor is made before its first camera request, which runs in the wait dialog's
        // loop: a probe timer notes when it appears.
        qint64 editorAt = -1;
        QTimer probe;
        probe.setInterval(5);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            // Only the first sighting counts. If the probe misses the editor altogether, -1
            // remains and fails the time check below.
            if (editorAt < 0 && page->m_F_p_Editor())
                editorAt = t.elapsed();
        });
        probe.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->m_F_p_Editor() != nullptr; }, 20000));
        probe.stop();
        std::printf("[ info ] editor made %lld ms after the page showed\n", static_cast<long long>(editorAt));
        // The clock starts after the tab was opened, a little later than the page's own timer,
        // hence 900 and not 1000.
        EXPECT_GE(editorAt, 900) << "made by the page's one-second timer";
        auto *editor = qobject_cast<CMotionSetting_ORBX *>(page->m_F_p_Editor());
        ASSERT_TRUE(editor);
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor->m_F_b_Started(); }, 20000));
        // One row for each window set in the simulated camera, so row 1 is window 3, not window 1.
        EXPECT_EQ(editor->m_F_p_List()->count(), 2);
        EXPECT_EQ(page->m_F_p_PictureWnd(), editor->m_F_p_VideoArea());
        EXPECT_TRUE(editor->isVisible());
        EXPECT_EQ(editor->parentWidget(), page);
        CSetupPreview *pv = page->m_F_p_Preview();
        ASSERT_TRUE(pv);
        ASSERT_TRUE(QTest::qWaitFor([&] { return pv->m_F_n_Drawn() > 0; }, 60000))
            << "status " << pv->m_F_n_LastStatus() << "\n" << QxTest::ReadFile(suite.work.Path("manage.err"));
        std::printf("[ info ] decoded picture in the video area %lld ms after the page showed\n",
                    static_cast<long long>(t.elapsed()));
        EXPECT_EQ(suite.ViewerByte(), 1);
        // Shows that the stream came through the front's tunnel and not straight from the RTSP
        // simulator.
        EXPECT_GT(suite.front->TunnelConnections(), 0);
        // The picture under the frames: many colours over the whole area, not black.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Colours(editor->m_F_p_VideoArea()->grab().toImage()) > 20; }, 15000));

        // Another tab: the stream is released and the editor goes.
        CDevice *drv = pv->m_F_p_Driver();
        OpenTab(sheet, 0);
        // There is no waiting here: the release has to be complete when the tab change returns.
        EXPECT_EQ(suite.ViewerByte(), 0);
        EXPECT_EQ(page->m_F_p_Editor(), nullptr);
        EXPECT_EQ(page->m_F_n_CurrentDevice(), -1);
        EXPECT_FALSE(pv->m_F_b_Started());
        EXPECT_EQ(drv->m_F_n_GetConnectStatus(0, 0), CDevice::vs_nStatusStopped);

        // Back; the RTSP-address camera first: its driver has no editor, the page shows nothing.
        OpenTab(sheet, 7);
        cams->setCurrentRow(1);
        EXPECT_EQ(page->m_F_n_CurrentRow(), 1);
        EXPECT_EQ(page->m_F_p_Editor(), nullptr);
        // A delayed selection still pending could replace the camera just chosen.
        EXPECT_FALSE(page->m_F_b_SelectTimerActive());
        // The ORBX camera again; tick windows 0 and 3, OK.
        cams->setCurrentRow(0);
        // Read without waiting, because choosing a row makes the editor at once; only showing the
        // page goes through the timer.
        editor = qobject_cast<CMotionSetting_ORBX *>(page->m_F_p_Editor());
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor->m_F_b_Started(); }, 20000));
        ASSERT_EQ(editor->m_F_p_List()->count(), 2);
        for (int i = 0; i < 2; ++i)
            editor->m_F_p_List()->item(i)->setCheckState(Qt::Checked);
        // The ticks outlive a visit to another tab and a change of camera.
        cams->setCurrentRow(1);
        OpenTab(sheet, 0);
        OpenTab(sheet, 7);
        // The row left selected has no editor, so this wait succeeds only if coming back picks the
        // ORBX camera again.
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->m_F_p_Editor() != nullptr; }, 20000));
        // The earlier editor went with the tab change, so the old pointer must not be used.
        editor = qobject_cast<CMotionSetting_ORBX *>(page->m_F_p_Editor());
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor->m_F_b_Started(); }, 20000));
        ASSERT_EQ(editor->m_F_p_List()->count(), 2);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(editor->m_F_p_List()->item(i)->checkState(), Qt::Checked) << i;
        QTest::mouseClick(sheet->m_F_p_OK(), Qt::LeftButton);
    });
    // Armed before the modal call blocks: a failed assertion in the script leaves only the lambda,
    // with the sheet still open. The script's own waits add up to at most 175 seconds, below this
    // limit.
    Guard guard(240000);
    const int rc = CSetupPage_Sheet::s_F_n_RunModal(suite.env.get(), nullptr);
    EXPECT_FALSE(guard.fired) << "a modal window was left open";
    ASSERT_TRUE(scripted);
    EXPECT_EQ(rc, 1);
    // A fresh document read from disk proves that the ticks reached the file, not just the sheet's
    // memory.
    CXmlObj saved;
    ASSERT_TRUE(saved.m_F_b_LoadXMLFile(QString::fromStdString(QxInstance::ConfigDir() + "/system.xml")));
    // The position in the text is the window number: windows 0 and 3 give 1001000000, whereas
    // storing by list row would give 1100000000.
    EXPECT_EQ(saved.m_F_s_GetValue(QStringLiteral("/root/Motion/D000"), QStringLiteral("MotionWndChkStat")),
              QStringLiteral("1001000000"));
    EXPECT_EQ(suite.ViewerByte(), 0);
    CDriverUiHook_Qt::s_S_Uninstall();
}
}
