// The counting line and zone page in a temporary instance of the suite over live video: the
// simulated ORBX camera answers the settings and tunnels the simulated RTSP camera's stream,
// the decoder fills slot 64 and the overlay stays on top of the moving picture.
#include "console/setup/CAISetup_PeopleCount.h"
#include "console/setup/CAISetup_PeopleCount_ROI.h"
#include "console/setup/CROIDisplayWnd.h"
#include "console/setup/CROIOverlayWnd.h"
#include "console/eventrules/ui/tests/IOBoxDlgDriver.h"
#include "testkit/SimOrbx.h"
#include "testkit/SimCam.h"

#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"
#include "outside/Kvl_Database/CSqliteDb.h"
#include "platform/QxInstance.h"
#include "peoplecount/CPeopleCollector.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>

namespace PeopleCountRoiLiveTests
{
namespace fs = std::filesystem;

// Runs the counting page against a working chain of services. Suite starts both simulated cameras,
// writes the device list and one database row, launches the management service and waits for its
// shared memory. The single test builds the page on Suite's env, picks the camera, and checks the
// settings read, the moving picture, dragging on the overlay, the update sent to the camera and
// the release of the stream on hiding. The page's clock and message box are static hooks, replaced
// before the page is built. The time below shares its day and hour with the database row.
const QDateTime kNow(QDate(2025, 9, 3), QTime(16, 40, 0));

// Holds what must outlive the page. Members are destroyed in reverse order, so env goes first and
// the temporary instance last.
struct Suite
{
    QxTest::TempInstance inst;
    QxTest::TempDir prog, work;
    SimCam::Process rtsp;
    SimOrbx::Camera orbx;
    QxTest::OutsideProgram manage;
    std::unique_ptr<CEnvObj> env;

    // This body runs before the members are destroyed, so the service is stopped while its
    // folders, cameras and instance still exist. The variable and the instance setting belong to
    // the whole process and are cleared for later tests.
    ~Suite()
    {
        if (manage.Running())
        {
            kill(manage.Pid(), SIGINT);
            manage.Wait(60000);
        }
        unsetenv("QX_PROGRAM_DIR");
        QxInstance::Reset();
    }

    // Order matters: the cameras come first because the device list needs the ORBX port, and the
    // list and database are complete before the service starts. An ASSERT here leaves only this
    // method, so the caller must check for a fatal failure.
    void Start()
    {
        ASSERT_EQ(QxTest::UseProgramsFrom(prog.Path(""), {"Kiv_ManageSystemService", "Kiv_StreamingService",
                                                          "Kiv_DecoderService"}),
                  "");
        // Four seconds at 25 frames give 100 frames, with a key frame each second and no B-frames.
        // The test pattern changes over time, which the later check for a moving picture needs.
        ASSERT_TRUE(QxTest::Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25 -t 4 -c:v libx264 -preset veryfast "
                                   "-bf 0 -g 25 -pix_fmt yuv420p -f h264 " + work.Path("clip.h264")));
        // The port is chosen beforehand because both simulators need the same number: one listens
        // on it, the other tunnels to it.
        const int rtspPort = QxTest::FreeTcpPort();
        ASSERT_TRUE(rtsp.Start({"--port", std::to_string(rtspPort), "--path", "/media.amp", "--video",
                                work.Path("clip.h264"), "--codec", "h264", "--auth", "basic", "--user", "admin",
                                "--pass", "secret"}));
        ASSERT_TRUE(orbx.Start("PeopleCounting0.Enable=yes\n"
                               "PeopleCounting0.ExitSensingZone=10,20,30,40,50,60,70\n"
                               "PeopleCounting0.DirectionDetectLine=160,24,160,120,160,216\n"
                               "PeopleCounting0.IsCounterSwapped=no\n"
                               "PeopleCounting.Schedule.Weekdays=1111100\n",
                               "admin", "secret", {"--rtsp-tunnel", std::to_string(rtspPort)}));
        std::ofstream xml(QxInstance::ConfigDir() + "/system.xml");
        xml << "<root><System AutoLogin=\"0\"/><ServerSetup ServerAutoRun=\"0\"/><Device><D000 DevType=\"0\" "
               "Model=\"ORBX\" IP=\"127.0.0.1\" UID=\"admin\" PWD=\""
            << CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("secret")).toStdString() << "\" HttpPort=\"" << orbx.Port()
            << "\" MAC=\"00:11:22:33:44:00\"><C000 Name=\"Door\" Enable=\"0\"/></D000></Device></root>";
        xml.close();
        CSqliteDb db;
        ASSERT_TRUE(CPeopleCollector::s_F_b_OpenDb(db, QString::fromStdString(QxInstance::ConfigDir())));
        ASSERT_EQ(db.m_F_n_Exec("INSERT INTO PeopleCount VALUES (0,0,1,'2025/09/03',16,3,1,'00:11:22:33:44:00');"),
                  SQLITE_OK);
        db.m_S_Close();
        QxTest::OutsideProgram::Options opt;
        opt.env = {"QX_DEBUG=1", "QT_QPA_PLATFORM=offscreen"};
        opt.stderrFile = work.Path("manage.err");
        ASSERT_EQ(manage.Start(prog.Path("Kiv_ManageSystemService"), {}, opt), 0);
        env = std::make_unique<CEnvObj>();
        // The blocks appear some time after the service starts, so both are polled, up to 30
        // seconds each, before the page may use env.
        ASSERT_TRUE(QxTest::Await([&] { return env->m_F_p_GetShmSystem(false) != nullptr; }, 30000));
        ASSERT_TRUE(QxTest::Await([&] { return env->m_F_p_GetShmDevChIndex(false) != nullptr; }, 30000));
    }
};

TEST(PeopleCountRoiLive, SettingsAndDraggingOverLiveVideo)
{
    QX_REQUIRE_TOOLS("ffmpeg");
    if (!SimCam::Available() || !SimOrbx::Available())
        QX_SKIP_MISSING() << "simulated cameras missing";
    Suite s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    const auto savedNow = CAISetup_PeopleCount::vs_fnNow;
    const auto savedMsg = CAISetup_PeopleCount_ROI::vs_fnMessage;
    CAISetup_PeopleCount::vs_fnNow = [] { return kNow; };
    QStringList messages;
    CAISetup_PeopleCount_ROI::vs_fnMessage = [&](QWidget *, const QString &vl_sText) { messages << vl_sText; };
    {
        // The surrounding braces destroy the page before the hooks are put back and before Suite
        // drops the env it was given.
        CAISetup_PeopleCount_ROI page(s.env.get());
        page.resize(900, 560);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        ASSERT_TRUE(IOBoxDlgDriver::Choose(page.m_F_p_Camera(), QStringLiteral("C000")));
        ASSERT_EQ(page.m_F_n_Device(), 0);
        EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('|')).toStdString();
        CROIDisplayWnd *pv = page.m_F_p_Display();
        ASSERT_TRUE(pv->m_F_b_Started()) << QxTest::ReadFile(s.work.Path("manage.err"));
        EXPECT_EQ(pv->m_F_n_ViewerByte(), 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return pv->m_F_n_Drawn() > 0; }, 60000))
            << "status " << pv->m_F_n_LastStatus() << "\n" << s.orbx.Log();
        const QImage first = pv->grab().toImage();
        ASSERT_TRUE(QTest::qWaitFor([&] { return pv->grab().toImage() != first; }, 15000)) << "the picture moves";

        // The settings as read: seven zone numbers keep corner 3's old y; weekdays Monday first.
        const PeopleCountRoi::stDef_Geometry &g = page.m_F_r_Geometry();
        // Corner 3 gets only its x, 70 of 320 or 0.21875; no eighth number follows, so y stays
        // 0.2.
        EXPECT_EQ(g.ptZone[3], QPointF(70 / 320.0, 0.2));
        EXPECT_TRUE(page.m_F_p_On()->isChecked());
        // Box 0 is Sunday while the camera's text starts with Monday: 1111100 ticks boxes 1 to 5,
        // and its last two digits leave 6 and 0 clear.
        for (int d = 0; d < 7; ++d)
            EXPECT_EQ(page.m_F_p_Week(d)->isChecked(), d >= 1 && d <= 5) << d;

        // The overlay lies on top of the moving picture and takes the mouse.
        CROIOverlayWnd *o = page.m_F_p_Overlay();
        ASSERT_TRUE(o && o->isVisible());
        EXPECT_EQ(o->geometry(), pv->rect());
        const int w = pv->width(), h = pv->height();
        const QPoint p2 = PeopleCountRoi::s_F_pt_Pixel(g.ptLine[2], w, h);
        QTest::mousePress(o, Qt::LeftButton, {}, p2);
        QTest::mouseMove(o, QPoint(w - 4, h - 4));
        QTest::mouseRelease(o, Qt::LeftButton, {}, QPoint(w - 4, h - 4));
        EXPECT_DOUBLE_EQ(g.ptZone[2].x(), double(w - 4) / w);
        EXPECT_DOUBLE_EQ(g.ptZone[2].y(), double(h - 4) / h);
        // A press within reach of corner 0 and of line point 0 takes the corner.
        page.m_F_r_Geometry().ptLine[0] = QPointF(g.ptZone[0].x() + 5.0 / w, g.ptZone[0].y() + 5.0 / h);
        // The press lies 3 pixels from the corner and about 2 from the line point on each axis, so
        // the corner wins although the line point is nearer.
        QTest::mousePress(o, Qt::LeftButton, {}, PeopleCountRoi::s_F_pt_Pixel(g.ptZone[0], w, h) + QPoint(3, 3));
        EXPECT_EQ(page.vm_nDragIndex, 0);
        QTest::mouseRelease(o, Qt::LeftButton, {}, PeopleCountRoi::s_F_pt_Pixel(g.ptZone[0], w, h) + QPoint(3, 3));

        // Update ROI: 0.999 goes out as 319.
        page.m_F_r_Geometry().ptZone[2] = QPointF(0.999, 0.5);
        QTest::mouseClick(page.m_F_p_UpdateRoi(), Qt::LeftButton);
        ASSERT_FALSE(messages.isEmpty());
        EXPECT_EQ(messages.last(), QStringLiteral("Successful update"));
        // 0.999 of 320 is 319.68, cut to 319, and 0.5 of 240 is 120. The outer commas keep longer
        // numbers from matching.
        EXPECT_NE(s.orbx.Log().find(",319,120,"), std::string::npos) << s.orbx.Log();
        EXPECT_TRUE(o->isVisible());
        EXPECT_GT(pv->m_F_n_Drawn(), 1);

        // Leaving the page releases the stream request.
        page.hide();
        EXPECT_EQ(pv->m_F_n_ViewerByte(), 0);
        EXPECT_FALSE(o->isVisible());
    }
    CAISetup_PeopleCount::vs_fnNow = savedNow;
    CAISetup_PeopleCount_ROI::vs_fnMessage = savedMsg;
}
} // namespace PeopleCountRoiLiveTests
