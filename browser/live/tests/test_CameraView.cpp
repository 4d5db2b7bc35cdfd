// The setting pages' stream view straight against the simulated camera.
#include "browser/live/CWndCameraView.h"
#include "testkit/SimCam.h"
#include "testkit/QxGuiTest.h"

#include <QImage>

#include <gtest/gtest.h>

namespace CameraViewTests
{
    struct Cam
    {
        QxTest::TempDir dir;
        SimCam::Process cam;
        int port = 0;
        std::string log = dir.Path("describe.log");

        bool Start()
        {
            if (!QxTest::Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25 -t 4 -c:v libx264 -preset veryfast -bf 0 -g 25 "
                                "-pix_fmt yuv420p -f h264 " + dir.Path("clip.h264")))
                return false;
            port = QxTest::FreeTcpPort();
            return cam.Start({"--port", std::to_string(port), "--path", "/media.amp", "--video", dir.Path("clip.h264"),
                              "--codec", "h264", "--auth", "basic", "--user", "ad@min", "--pass", "p:w/1", "--log", log});
        }
    };
}

using namespace CameraViewTests;

TEST(CameraView, AddressFormsByHostAndVendor)
{
    struct Case
    {
        const char *ip;
        int vendor;
        const char *url;
    };
    const Case cases[] = {
        {"192.168.1.20", 3, "rtsp://u%40x:p%3Aw@192.168.1.20:554/live/ch1"},
        {"cam.local", 0, "rtsp://u%40x:p%3Aw@cam.local:554/media.amp?streamprofile=live/ch1"},
        {"fe80::1", 3, "rtsp://u%40x:p%3Aw@[fe80::1]:554/live/ch1"},
        {"2001:db8::7", 0, "rtsp://u%40x:p%3Aw@[2001:db8::7]:554/media.amp?streamprofile=live/ch1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CWndCameraView::s_F_s_BuildUrl(c.ip, 554, "u@x", "p:w", "live/ch1", c.vendor), c.url) << c.ip;
}

TEST(CameraView, StreamsFromTheCameraAndShowsStates)
{
    if (!SimCam::Available())
        QX_SKIP_MISSING() << "simcam or ffmpeg missing";
    Cam cam;
    ASSERT_TRUE(cam.Start());

    CLiveSettingView ctrl;
    // Calls before the set-up do nothing.
    ctrl.m_S_StreamStart_Setting("127.0.0.1", 80, cam.port, "ad@min", "p:w/1", 1, "Quality", 0);
    ctrl.m_S_StreamStop_Setting();
    EXPECT_EQ(ctrl.m_F_p_View(), nullptr);
    ctrl.m_S_Init_Setting(320, 240);
    CWndCameraView *view = ctrl.m_F_p_View();
    ASSERT_NE(view, nullptr);
    ctrl.m_F_p_Window()->show();
    EXPECT_EQ(view->objectName(), "CameraView");
    EXPECT_EQ(view->geometry(), QRect(0, 0, 320, 240));
    EXPECT_EQ(view->m_F_n_ShownState(), 5);

    ctrl.m_S_StreamStart_Setting("127.0.0.1", 80, cam.port, "ad@min", "p:w/1", 1, "Quality", 0);
    ASSERT_TRUE(QxTest::Await([&] { return view->m_F_n_ShownState() == 2 && view->m_F_n_PicturesDrawn() > 0; }, 30000))
        << view->m_F_n_ShownState();
    EXPECT_NE(QxTest::ReadFile(cam.log).find("/media.amp?streamprofile=Quality\n"), std::string::npos)
        << QxTest::ReadFile(cam.log);
    const QImage first = QxTest::Grab(view);
    EXPECT_TRUE(QxTest::Await([&] { return QxTest::Grab(view) != first; }, 30000));
    // The state pictures were drawn once per change, not once per 10 ms step.
    EXPECT_EQ(view->m_F_v_StatesDrawn().back(), 1);
    EXPECT_LE(view->m_F_n_StatesDrawn(), 3u);

    // A second start shows the closed picture before the new connection's states.
    ctrl.m_S_StreamStart_Setting("127.0.0.1", 80, cam.port, "ad@min", "p:w/1", 1, "Other", 0);
    ASSERT_TRUE(QxTest::Await([&] { return view->m_F_n_ShownState() == 2; }, 30000)) << view->m_F_n_ShownState();
    const std::vector<int> drawn = view->m_F_v_StatesDrawn();
    ASSERT_GE(drawn.size(), 2u);
    EXPECT_EQ(drawn[drawn.size() - 2], 5);
    EXPECT_EQ(drawn.back(), 1);
    EXPECT_NE(QxTest::ReadFile(cam.log).find("/media.amp?streamprofile=Other\n"), std::string::npos);

    ctrl.m_S_StreamStop_Setting();
    EXPECT_FALSE(view->m_F_b_Streaming());
    EXPECT_EQ(view->m_F_n_ShownState(), 5);
    EXPECT_EQ(view->m_F_p_ShownPicture(), view->m_F_p_StatusPicture(5));
    const QImage closed = QxTest::Grab(view);
    QImage expect = view->m_F_p_StatusPicture(5)->scaled(view->size());
    EXPECT_TRUE(QxTest::SameColour(closed.pixel(160, 120), expect.pixel(160, 120), 40) ||
                QxTest::SameColour(closed.pixel(5, 5), expect.pixel(5, 5), 8));

    // Wrong credentials, then nothing listening: the state pictures say so.
    ctrl.m_S_StreamStart_Setting("127.0.0.1", 80, cam.port, "ad@min", "wrong", 1, "Quality", 0);
    EXPECT_TRUE(QxTest::Await(
        [&] { return view->m_F_n_ShownState() == 7 && view->m_F_p_ShownPicture() == view->m_F_p_StatusPicture(7); }, 30000))
        << view->m_F_n_ShownState();
    ctrl.m_S_StreamStart_Setting("127.0.0.1", 80, QxTest::FreeTcpPort(), "ad@min", "p:w/1", 1, "Quality", 0);
    EXPECT_TRUE(QxTest::Await(
        [&] { return view->m_F_n_ShownState() == 6 && view->m_F_p_ShownPicture() == view->m_F_p_StatusPicture(6); }, 30000))
        << view->m_F_n_ShownState();
}
