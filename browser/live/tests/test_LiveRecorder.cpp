// The live grid against a temporary recorder: the connect sequence, the cells' pictures and
// their state pictures.
#include "browser/live/CLiveConnect.h"
#include "browser/live/CWndDivCtrl_Live.h"
#include "browser/live/CWndDivManager_Live.h"
#include "browser/live/CWndDivView_Live.h"
#include "browser/live/LiveStatusPictures.h"
#include "global/env/CEnvObj.h"
#include "global/shm/stDef_DecVideo.h"
#include "outside/Kvl_NVR/stDef_Ocx_Info.h"
#include "testkit/NvrRecorder.h"
#include "testkit/QxGuiTest.h"

#include <QImage>

#include <gtest/gtest.h>

#include <memory>

namespace LiveRecorderTests
{
    using namespace nsLiveOcx;

    // Builds a complete live grid in its constructor and starts connecting at once, so a test only
    // has to wait for states. Each test block creates its own, which keeps connections and layouts
    // from carrying over.
    struct Window
    {
        // Declared first so that it is destroyed last: the manager and the connector are both
        // built with its address.
        CEnvObj env;
        QWidget wnd;
        std::unique_ptr<CWndDivManager_Live> mgr;
        CLiveConnect conn{&env};

        Window(const NvrRecorderKit::Recorder &rec, const char *user, const char *password)
        {
            env.m_F_n_Init();
            s_S_SetStatusPictures(&env);
            env.m_S_SetHostName(QStringLiteral("127.0.0.1"));
            env.m_F_p_GetSystemXML()->m_F_b_LoadXML(
                QString::fromStdString("<root>" + NvrRecorderKit::Recorder::Devices(rec.camPort, {0, 5}) + "</root>"));
            env.vm_nRtspPort = rec.rtspPort;
            env.vm_nLiveFlag = 1;
            wnd.resize(640, 480);
            mgr = std::make_unique<CWndDivManager_Live>(&env);
            mgr->m_F_b_Init({&wnd, &wnd, 1, 0, nullptr, 0});
            // Only position 0 of the first text is '1', so device 0 may be viewed and device 5 may
            // not. The layout call below follows it, as it does when the second block changes the
            // privileges.
            mgr->m_F_p_MainLive()->m_S_SetPrivilege(QStringLiteral("1000000000"), QStringLiteral("000000000"));
            mgr->m_F_p_MainLive()->m_S_Place(CRect(0, 0, 640, 480));
            wnd.show();
            mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
            conn.vm_sUser = QString::fromLatin1(user);
            conn.vm_sPassword = QString::fromLatin1(password);
            conn.vm_nHttpPort = rec.httpPort;
            // Indexed by device number, not by cell: devices 0 and 5 fill cells 0 and 1.
            conn.vm_byViewCh[0] = conn.vm_byViewCh[5] = 1;
            // Runs last because the user, password, port and view flags must be in place before
            // connecting.
            conn.m_S_ConnectDevices();
        }
        ~Window()
        {
            // Drawing stops first, then the grid goes, and only then the environment's memory it
            // was built on.
            mgr->m_S_StopDraw();
            mgr.reset();
            env.m_S_ReleaseMem();
        }
        CWndDivView_Live *View(int c) const { return mgr->m_F_p_MainLive()->m_F_p_LiveView(c); }
    };
}

using namespace LiveRecorderTests;

TEST(LiveRecorder, CellsShowTheCameraAndTheRefusedDevice)
{
    if (const std::string m = NvrRecorderKit::Missing(); !m.empty())
        QX_SKIP_MISSING() << m << " missing";
    NvrRecorderKit::Recorder rec;
    // A fatal assertion inside Start() only returns from Start(); the wrapper ends this test as
    // well.
    ASSERT_NO_FATAL_FAILURE(rec.Start());
    {
        Window w(rec, "viewer", "");
        ASSERT_EQ(w.mgr->m_F_p_MainLive()->m_F_n_GetQuad(), 1) << "two cameras: the four-cell layout";
        CWndDivView_Live *cam = w.View(0), *refused = w.View(1);
        // State 2 alone is not enough: the width of 320 shows that a picture has arrived before
        // the first grab is taken.
        ASSERT_TRUE(QxTest::Await([&] { return cam->m_F_n_GetState() == 2 && cam->m_F_n_PicWidth() == 320; }, 60000))
            << cam->m_F_n_GetState() << "\n" << rec.Log();
        // The cell's pixels follow the moving test picture.
        const QImage first = QxTest::Grab(cam->m_F_p_Display());
        EXPECT_TRUE(QxTest::Await([&] { return QxTest::Grab(cam->m_F_p_Display()) != first; }, 30000));
        // Checked without waiting, since the privilege text has settled this cell by the time the
        // camera plays.
        EXPECT_EQ(refused->m_F_n_GetState(), 3);
        EXPECT_TRUE(QxTest::Await(
            [&] { return refused->m_F_p_Display()->m_F_p_StatusImage() == w.env.m_S_GetConnectStatusBmp(3); }, 10000));
        EXPECT_TRUE(QxTest::Await([&] { return cam->m_F_n_GetFps() > 5; }, 30000));
        // A new layout shows "closed" until the running connection reports again.
        auto *pic = reinterpret_cast<stDef_VideoDecInfo *>(w.env.m_F_p_GetShmDecVideoData(0));
        w.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
        // Taken after the layout change, so a larger value proves that a further picture was
        // decoded since then.
        const uint64_t t0 = pic->nTm.Load();
        ASSERT_TRUE(QxTest::Await([&] { return pic->nTm.Load() > t0; }, 30000));
        // The shared record still says 2 throughout the layout change; the cell has to get back to
        // it without a new connection.
        EXPECT_EQ(nsOcx::s_F_n_ConnState(w.env.m_F_p_GetShmDevInfo(0)), 2);
        EXPECT_TRUE(QxTest::Await([&] { return cam->m_F_n_GetState() == 2; }, 30000)) << cam->m_F_n_GetState();
    }
    {
        // With the preview text allowing both, the refusal comes from the recorder.
        Window w(rec, "viewer", "");
        w.mgr->m_F_p_MainLive()->m_S_SetPrivilege(QStringLiteral("1111111111"), QString());
        w.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
        EXPECT_TRUE(QxTest::Await([&] { return w.View(1)->m_F_n_GetState() == 3; }, 60000)) << w.View(1)->m_F_n_GetState();
    }
    {
        // The wrong password gives state 7, which has its own picture, distinct from the refusal's
        // 3.
        Window w(rec, "viewer", "wrong");
        EXPECT_TRUE(QxTest::Await([&] { return w.View(0)->m_F_n_GetState() == 7; }, 60000)) << w.View(0)->m_F_n_GetState();
        EXPECT_TRUE(QxTest::Await(
            [&] { return w.View(0)->m_F_p_Display()->m_F_p_StatusImage() == w.env.m_S_GetConnectStatusBmp(7); }, 10000));
    }
}

TEST(LiveRecorder, RecorderDownShowsFailed)
{
    NvrRecorderKit::Recorder none; // not started: nothing listens on its ports
    // Free ports with no listener make the connection attempt fail, which gives state 6.
    none.rtspPort = QxTest::FreeTcpPort();
    none.httpPort = QxTest::FreeTcpPort();
    Window w(none, "viewer", "");
    EXPECT_TRUE(QxTest::Await([&] { return w.View(0)->m_F_n_GetState() == 6; }, 60000)) << w.View(0)->m_F_n_GetState();
    // The refusal does not depend on reaching the recorder, so device 5 shows 3 and not 6.
    EXPECT_EQ(w.View(1)->m_F_n_GetState(), 3);
}
