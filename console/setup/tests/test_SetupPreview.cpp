// The set-up preview end to end: the suite's services in a temporary instance and a
// "General RTSP" camera on the simulated camera. Loading the camera on the camera page asks
// for slot 64's main stream, the decoder decodes it and the surface shows moving video;
// hiding the page releases the request and stops the set-up stream.
#include "console/setup/CSetupPage_Camera.h"
#include "console/setup/CSetupPreview.h"

#include "base/xml/CXmlObj.h"
#include "camdrivers/CDevice.h"
#include "camdrivers/ui/CDriverUiHook_Qt.h"
#include "camdrivers/ui/rtspurl/CSheet_AdvSettingBaseSheet_RtspUrl.h"
#include "console/eventrules/ui/tests/IOBoxDlgDriver.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDevChIndex.h"
#include "gui/buttons/CPngBtn.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxGuiTest.h"
#include "testkit/QxTestKit.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace SetupPreviewTests
{
namespace fs = std::filesystem;

// Holds a whole running installation for one test: temporary instance, program folder, camera
// process, manage service and this process's environment object. Members are destroyed in reverse
// order, so env goes before the outside programs and the temporary instance goes last; keep that
// order when adding members.
struct Recorder
{
    QxTest::TempInstance inst;
    QxTest::TempDir prog, work;
    QxTest::OutsideProgram cam, manage;
    std::unique_ptr<CEnvObj> env;
    int port = 0;

    // This body runs before any member is destroyed, so the manage service gets SIGINT and up to
    // 60 seconds to end while its folders still exist. Start can stop half-way, hence the check
    // that the service is running at all.
    ~Recorder()
    {
        if (manage.Running())
        {
            kill(manage.Pid(), SIGINT);
            manage.Wait(60000);
        }
        unsetenv("QX_PROGRAM_DIR");
        QxInstance::Reset();
    }

    // The order matters: clip, camera, system.xml, service, then the shared memory. An ASSERT here
    // returns only from Start, so callers wrap the call in ASSERT_NO_FATAL_FAILURE. The address is
    // used for both streams; "stream" matches the camera's path "/stream", and another word gives
    // a camera that cannot be reached.
    void Start(const char *vl_szUrl = "stream")
    {
        const fs::path bin = fs::path(QxTest::SelfExe()).parent_path();
        ASSERT_EQ(QxTest::UseProgramsFrom(prog.Path(""), {"Kiv_ManageSystemService", "Kiv_StreamingService",
                                                          "Kiv_DecoderService"}),
                  "");
        // The clip has 4 x 25 = 100 frames with a key frame every 25, so a decoder that joins late
        // waits about one second for a picture it can start from. The test pattern is colourful
        // and moving, which the colour and motion checks depend on.
        ASSERT_TRUE(QxTest::Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25 -t 4 -c:v libx264 -preset veryfast "
                                   "-bf 0 -g 25 -pix_fmt yuv420p -f h264 " + work.Path("clip.h264")));
        // The port is chosen first because both the camera's arguments and system.xml need it.
        // With awaitReady set, Start is expected to hand the same port back.
        port = QxTest::FreeTcpPort();
        QxTest::OutsideProgram::Options camOpt;
        camOpt.awaitReady = true;
        ASSERT_EQ(cam.Start((bin / "simcam").string(),
                            {"--port", std::to_string(port), "--path", "/stream", "--video", work.Path("clip.h264"), "--codec",
                             "h264"},
                            camOpt),
                  port);
        // The camera is configured but not enabled: only the set-up preview streams it.
        std::ofstream xml(QxInstance::ConfigDir() + "/system.xml");
        xml << "<root><System AutoLogin=\"0\"/><ServerSetup ServerAutoRun=\"0\"/><Device><D000 DevType=\"2\" "
               "Model=\"General RTSP\" IP=\"127.0.0.1\" HttpPort=\"80\" UID=\"admin\" RtspPort=\""
            << port << "\"><C000 Name=\"Sim\" Enable=\"0\" MainStreamURL=\"" << vl_szUrl << "\" SecondStreamURL=\"" << vl_szUrl
            << "\"/></D000>"
            << "</Device></root>";
        // The service is another process and starts next, so the text has to be out of the
        // stream's buffer before then.
        xml.close();
        QxTest::OutsideProgram::Options opt;
        // The offscreen platform lets the service run without a display. Its stderr goes to a file
        // that the tests print when no picture arrives in time.
        opt.env = {"QX_DEBUG=1", "QT_QPA_PLATFORM=offscreen"};
        opt.stderrFile = work.Path("manage.err");
        ASSERT_EQ(manage.Start(prog.Path("Kiv_ManageSystemService"), {}, opt), 0);
        env = std::make_unique<CEnvObj>();
        // The service needs time to set up its blocks, so each is polled for up to 30 seconds
        // until it is no longer null. ViewerByte uses the second one without a null check and
        // depends on this wait.
        ASSERT_TRUE(QxTest::Await([&] { return env->m_F_p_GetShmSystem(false) != nullptr; }, 30000));
        ASSERT_TRUE(QxTest::Await([&] { return env->m_F_p_GetShmDevChIndex(false) != nullptr; }, 30000));
    }
};

// Reads the request byte straight from the shared block, past the preview, so a test can compare
// the shared state with what the preview reports about itself.
int ViewerByte(CEnvObj &vl_env)
{
    const auto *p = reinterpret_cast<const unsigned char *>(vl_env.m_F_p_GetShmDevChIndex(false)->m_F_p_GetData());
    return p[24643];
}

// Looks at every fifth pixel in both directions; a 320x240 image gives 64 x 48 = 3072 samples. An
// image without pixels gives 0, so it fails the "more than 20" checks.
int Colours(const QImage &vl_img)
{
    QSet<QRgb> seen;
    for (int y = 0; y < vl_img.height(); y += 5)
        for (int x = 0; x < vl_img.width(); x += 5)
            seen.insert(vl_img.pixel(x, y));
    return int(seen.size());
}

TEST(SetupPreview, LoadedCameraShowsDecodedVideoAndHidingReleasesIt)
{
    QX_REQUIRE_TOOLS("ffmpeg");
    if (!fs::exists(fs::path(QxTest::SelfExe()).parent_path() / "simcam"))
        QX_SKIP_MISSING() << "simcam missing";
    Recorder rec;
    ASSERT_NO_FATAL_FAILURE(rec.Start());
    CEnvObj &env = *rec.env;
    CXmlObj doc;
    ASSERT_TRUE(doc.m_F_b_LoadXMLFile(QString::fromStdString(QxInstance::ConfigDir() + "/system.xml")));

    CSetupPage_Camera page(nullptr, &env, &doc);
    page.resize(1000, 600);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QElapsedTimer t;
    // The clock starts once the window is exposed, so the printed times leave out the time needed
    // to open it.
    t.start();
    // The first row is loaded by the page's timer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.m_F_n_LoadedDevice() == 0; }, 10000));
    CSetupPreview *pv = page.m_F_p_Preview();
    ASSERT_TRUE(pv->m_F_b_Started());
    EXPECT_EQ(ViewerByte(env), 1);
    EXPECT_EQ(pv->m_F_n_ViewerByte(), 1);
    // qWaitFor keeps the event loop running, which the page's timer and painting need; a plain
    // sleep would stall them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pv->m_F_n_Drawn() > 0; }, 60000))
        << "status " << pv->m_F_n_LastStatus() << "\n" << QxTest::ReadFile(rec.work.Path("manage.err"));
    std::printf("[ info ] first decoded picture on the set-up surface %lld ms after the page showed\n",
                (long long)t.elapsed());
    EXPECT_EQ(pv->m_F_n_StatusImage(), -1);
    const QImage first = pv->grab().toImage();
    EXPECT_GT(Colours(first), 20) << "video, not a status picture";
    // Grabs the surface again and again until it differs from the first grab. A surface frozen on
    // one good frame passes the colour check but times out here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pv->grab().toImage() != first; }, 15000)) << "the picture moves";
    std::printf("[ info ] changing pixels %lld ms after the page showed\n", (long long)t.elapsed());
    EXPECT_TRUE(page.m_F_p_Button(CSetupPage_Camera::emVal_CamParam)->isEnabled());
    EXPECT_TRUE(page.m_F_p_Button(CSetupPage_Camera::emVal_Remote)->isEnabled());

    // Taken while the preview runs and used after the page is hidden, so the checks below rely on
    // the driver object outliving the hide.
    CDevice *drv = pv->m_F_p_Driver();
    ASSERT_NE(drv, nullptr);
    // The results are checked without waiting: hiding has to clear the request byte, stop the
    // stream and forget the loaded row before it returns.
    page.hide();
    EXPECT_EQ(ViewerByte(env), 0);
    EXPECT_FALSE(pv->m_F_b_Started());
    EXPECT_EQ(page.m_F_n_LoadedDevice(), -1);
    EXPECT_EQ(drv->m_F_n_GetConnectStatus(0, 0), CDevice::vs_nStatusStopped);
    // The keeper does not restart it while nothing is loaded.
    QTest::qWait(1500);
    EXPECT_EQ(drv->m_F_n_GetConnectStatus(0, 0), CDevice::vs_nStatusStopped);
    EXPECT_EQ(ViewerByte(env), 0);
}

// A camera whose stream address is wrong: the preview cannot connect. The RTSP-address sheet
// behind "Camera Param" gets the right address; after its OK the preview shows the video
// without another click on the row.
TEST(SetupPreview, PreviewFollowsTheAddressSheetsOK)
{
    QX_REQUIRE_TOOLS("ffmpeg");
    if (!fs::exists(fs::path(QxTest::SelfExe()).parent_path() / "simcam"))
        QX_SKIP_MISSING() << "simcam missing";
    Recorder rec;
    // The camera serves only "/stream", so this address leaves the preview with nothing to draw.
    ASSERT_NO_FATAL_FAILURE(rec.Start("nothing-here"));
    // The hook is installed before the page exists, and taken out again at the end because it
    // belongs to the process, not to the page.
    CDriverUiHook_Qt::s_F_p_Install();
    CEnvObj &env = *rec.env;
    CXmlObj doc;
    ASSERT_TRUE(doc.m_F_b_LoadXMLFile(QString::fromStdString(QxInstance::ConfigDir() + "/system.xml")));

    CSetupPage_Camera page(nullptr, &env, &doc);
    page.resize(1000, 600);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.m_F_n_LoadedDevice() == 0; }, 10000));
    CSetupPreview *pv = page.m_F_p_Preview();
    QTest::qWait(3000); // a wrong address never draws
    EXPECT_EQ(pv->m_F_n_Drawn(), 0);

    bool edited = false;
    // Registered before the click, because the sheet is modal and the click returns only after it
    // closes. A failed ASSERT inside the script leaves only the script; the edited flag carries
    // that out to the test body.
    IOBoxDlgDriver::WhenModal<CSheet_AdvSettingBaseSheet_RtspUrl>([&](CSheet_AdvSettingBaseSheet_RtspUrl *sheet) {
        auto *main = sheet->findChild<QLineEdit *>(QStringLiteral("3070"));
        ASSERT_NE(main, nullptr);
        main->setText(QStringLiteral("stream"));
        edited = true;
        sheet->m_F_p_OkButton()->click();
    });
    IOBoxDlgDriver::Guard guard;
    QTest::mouseClick(page.m_F_p_Button(CSetupPage_Camera::emVal_CamParam), Qt::LeftButton);
    EXPECT_FALSE(guard.fired);
    ASSERT_TRUE(edited);
    // This looks at the document in memory that the page was given, not at the file on disk.
    EXPECT_EQ(doc.m_F_s_GetValue(QStringLiteral("/root/Device/D000/C000"), QStringLiteral("MainStreamURL")),
              QStringLiteral("stream"));
    EXPECT_EQ(page.m_F_n_LoadedDevice(), 0);
    // Fetched again after the edit, so the check does not depend on the page keeping the same
    // preview object. Drawn was 0 with the wrong address, so a count above 0 comes from the new
    // one.
    pv = page.m_F_p_Preview();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pv->m_F_n_Drawn() > 0; }, 60000))
        << "status " << pv->m_F_n_LastStatus() << "\n" << QxTest::ReadFile(rec.work.Path("manage.err"));
    EXPECT_GT(Colours(pv->grab().toImage()), 20) << "video, not a status picture";
    page.hide();
    CDriverUiHook_Qt::s_S_Uninstall();
}
}
