/*
 * Plays recorded clips through the whole chain, from a real service process to the pixels in the
 * window's cells. SetUp writes the recording and the configuration and then starts the service;
 * Login fills the login dialog by keys and hands its texts to the window's init. The tests then
 * send commands with m_F_n_Exec_Cmd and watch the signals, the playback clock and, for pictures,
 * the decoded slots. Their waits run the Qt event loop, which the window needs to draw and to
 * report.
 */
#include "browser/player/CDlg_Login_PB.h"
#include "browser/player/CMainWnd_PB.h"
#include "browser/player/CWndDivCtrl_PB.h"
#include "browser/player/CWndDivView_PB.h"

#include "browser/player/tests/PlayerClip.h"
#include "base/CMemManage.h"
#include "base/net/CHTTP.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CPlaybackDecVideo.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxGuiTest.h"
#include "testkit/QxStubService.h"
#include "testkit/QxTestKit.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace PlayerRecorderTests
{
using namespace PlayerClips;
using nsPlayerOcx::CMainWnd_PB;
using nsPlayerOcx::CMySliderCtrl;

// A temporary instance with the front door (streaming service and HTTP worker), a user with the
// Playback right on channels 1 and 3, and the clip recorded on channels 1 and 3.
class PlayerFrontDoor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QxTest::HaveProgram("ffmpeg"))
            GTEST_SKIP() << "ffmpeg missing";
        setenv("QX_AUDIO_DEVICE", "null", 1);
        ASSERT_TRUE(MakeClip(dir, clip));
        const std::string disk = dir.Path("disk");
        std::filesystem::create_directories(disk);
        for (int ch : {1, 3})
            ASSERT_TRUE(RecordClip(disk, ch, clip));
        // Reset follows each change of QX_PROGRAM_DIR, here and in TearDown; the stub, the shared
        // block and the service come after it and meet the new folder.
        setenv("QX_PROGRAM_DIR", prog.Path().c_str(), 1);
        QxInstance::Reset();
        ASSERT_TRUE(QxTest::InstallStub(prog.Path(), "Kiv_HttpProcessProgram", QxTest::BesideTest("Kiv_HttpProcessProgram")));
        ASSERT_GT(shm.m_F_n_Init(true), 0);
        http = QxTest::FreeTcpPort();
        const std::string pw = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("s3cret")).toStdString();
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement, before the service starts. PWD holds the encrypted form of what Login types.
        // The text 0101 has its ones at positions 1 and 3, counted from 0, which are the channels
        // the clip is recorded on.
        std::ofstream(QxInstance::ConfigDir() + "/system.xml", std::ios::trunc)
            << "<root><ServerSetup RtspPort=\"" << QxTest::FreeTcpPort() << "\" HttpPort=\"" << http
            << "\"/><User UserCount=\"2\"><User000 UID=\"admin\" PWD=\"\"/><User001 UID=\"viewer\" PWD=\"" << pw
            << "\" Privilege=\"1110001000000\" Preview=\"0101\"/></User><RecordPath Count=\"1\" Path0=\"" << disk
            << "\"/><Device><D001><C000 Name=\"Door\"/></D001></Device></root>";
        QxTest::OutsideProgram::Options opt;
        opt.stderrFile = logs.Path("front.err");
        ASSERT_EQ(svc.Start(QxTest::BesideTest("Kiv_RtspService"), {}, opt), 0) << svc.Failure();
        // Asks for the port's owner too: a listener of another process on the same port does not
        // count.
        ASSERT_TRUE(QxTest::Await([&] { return QxTest::ListeningOn(http, svc.Pid()); }, 20000))
            << QxTest::ReadFile(logs.Path("front.err"));
        control.resize(640, 510);
        control.show();
    }

    void TearDown() override
    {
        // The window goes first, while the control and env still exist. The pointer is null if no
        // login took place or if the test has deleted the window already.
        delete wnd.data();
        svc.Stop(5000);
        unsetenv("QX_PROGRAM_DIR");
        QxInstance::Reset();
    }

    // The login dialog filled by keys, then the window logged in with what was typed.
    void Login()
    {
        // A failed ASSERT leaves just this helper, so the callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        nsPlayerOcx::CDlg_Login_PB dlg(QStringLiteral("127.0.0.1:%1").arg(http));
        dlg.show();
        QTest::keyClicks(dlg.m_F_p_UserEdit(), QStringLiteral("viewer"));
        QTest::keyClicks(dlg.m_F_p_PassEdit(), QStringLiteral("s3cret"));
        QTest::keyClick(dlg.m_F_p_PassEdit(), Qt::Key_Return);
        ASSERT_EQ(dlg.result(), QDialog::Accepted);
        wnd = new CMainWnd_PB(&env);
        wnd->m_S_SetRecorder(QStringLiteral("127.0.0.1"), http);
        EXPECT_EQ(dlg.m_F_s_User(), QStringLiteral("viewer"));
        EXPECT_EQ(dlg.m_F_s_Pass(), QStringLiteral("s3cret"));
        ASSERT_TRUE(wnd->m_F_b_Init(&control, true, dlg.m_F_s_User(), dlg.m_F_s_Pass()))
            << QxTest::ReadFile(logs.Path("front.err")).substr(0, 4000) << Probe("cgi-bin/logininfo.cgi")
            << Probe("cgi-bin/SyncSetting.cgi?action=SystemXML");
    }

    // Fetches a path with the test login, for use in failure texts. A result of zero or less, or
    // no memory, gives an empty body, and at most 300 characters of the body are kept.
    std::string Probe(const char *path)
    {
        CHTTP h;
        CMemManage mem;
        const long n = h.m_F_n_HTTPGetDataDirect("127.0.0.1", "viewer", "s3cret", http, path, &mem, 5000);
        std::string body = n > 0 && mem.m_F_p_GetMemPoint()
                               ? std::string(reinterpret_cast<const char *>(mem.m_F_p_GetMemPoint()), size_t(n))
                               : std::string();
        return std::string("\n") + path + " -> " + std::to_string(n) + " " + body.substr(0, 300);
    }
    stDef_PlaybackDecInfo *Pic(int slot) { return env.m_F_p_GetPlaybackDecVideo(unsigned(slot), false)->m_F_p_GetReadData(); }
    nsPlayerOcx::CWndDivView_PB *View(int c) { return wnd->m_F_p_MainCtrl()->m_F_p_View(c); }
    // Looks through the whole history of the spy, because other states may be reported before or
    // after the awaited one.
    static bool Has(const QSignalSpy &spy, const QVariantList &args)
    {
        for (const auto &a : spy)
            if (a == args)
                return true;
        return false;
    }

    QxTest::TempInstance inst;
    QxTest::TempDir dir, prog, logs;
    CShmSystem shm;
    QxTest::OutsideProgram svc;
    int http = 0;
    Clip clip;
    CEnvObj env;
    QWidget control;
    QPointer<CMainWnd_PB> wnd;
};

TEST_F(PlayerFrontDoor, LoggedInByKeysItPlaysTwoChannelsAndTheCellsShowFfmpegsPictures)
{
    ASSERT_NO_FATAL_FAILURE(Login());
    EXPECT_TRUE(wnd->m_F_b_PlaybackAllowed(1));
    EXPECT_TRUE(wnd->m_F_b_PlaybackAllowed(3));
    EXPECT_FALSE(wnd->m_F_b_PlaybackAllowed(0));
    QSignalSpy state(wnd.data(), &CMainWnd_PB::Event_State);
    QSignalSpy pbState(wnd.data(), &CMainWnd_PB::Event_PlaybackState);
    QSignalSpy pbTime(wnd.data(), &CMainWnd_PB::Event_PlaybackTime);
    QSignalSpy stat(wnd.data(), &CMainWnd_PB::Event_PlayStatChange);

    wnd->m_S_Playback(QStringLiteral("1,3"), kT0 - 3600000, kT0 + 3600000, false);
    EXPECT_EQ(wnd->m_F_p_MainCtrl()->m_F_n_GetQuad(), 1) << "two channels: four cells";
    // Slots fill in the order of the list: channel 1 in slot 0, channel 3 in slot 1, and -1 marks
    // a free slot. The camera text below counts from 1, so the two channels read 02 and 04.
    EXPECT_EQ(wnd->m_F_n_SlotChannel(0), 1);
    EXPECT_EQ(wnd->m_F_n_SlotChannel(1), 3);
    EXPECT_EQ(wnd->m_F_n_SlotChannel(2), -1);
    EXPECT_EQ(wnd->m_F_p_MainCtrl()->m_S_GetCameraText(), QStringLiteral(" 02, 04, xx, xx,"));
    ASSERT_EQ(wnd->m_F_r_Playback().m_F_n_GetChannelCount(), 2);
    // No play command has been given yet: the first picture must be in the slot and drawn in the
    // cell, which the two equal times show. Without this wait the grab below could catch an empty
    // cell.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Pic(0)->nTm.Load() == kT0 && View(0)->m_F_n_DrawnTm() == kT0; }, 20000));
    QApplication::processEvents();
    const QImage first = QxTest::Grab(View(0)->m_F_p_Display());

    wnd->m_F_n_Exec_Cmd(QStringLiteral("play"), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Has(state, {1, 5}); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Has(pbState, {QStringLiteral("Play")}); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return wnd->m_F_r_Playback().m_F_n_GetPlayTime() >= kT0 + 2000; }, 20000));
    // Paused pictures stand still, so slot, cell and reference can be compared for one and the
    // same frame.
    wnd->m_F_n_Exec_Cmd(QStringLiteral("pause"), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Has(state, {1, 7}); }, 10000));
    ASSERT_FALSE(pbTime.isEmpty());
    // The state report fires on changes only: play, then pause.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stat.count() >= 2; }, 5000));
    EXPECT_EQ(stat.at(0).at(0).toString(), QStringLiteral("play"));
    EXPECT_EQ(stat.at(1).at(0).toString(), QStringLiteral("pause"));
    EXPECT_EQ(stat.count(), 2);

    // Each cell shows the picture of its slot as ffmpeg decodes it, within the renderer's tolerance.
    for (int c = 0; c < 2; ++c)
    {
        SCOPED_TRACE(c);
        uint64_t tm = 0;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                tm = Pic(c)->nTm.Load();
                return tm > kT0 && View(c)->m_F_n_DrawnTm() == tm;
            },
            20000));
        // One frame lasts 40 ms: a picture time of kT0 + 2000 is frame 50.
        const int frame = int((tm - kT0) / 40);
        ASSERT_LT(frame, kFrames);
        // A frame takes W * H bytes of brightness plus half as many of colour, so frame n starts
        // at n * W * H * 3 / 2; size_t keeps that product from overflowing int. A result of -1
        // means no difference.
        EXPECT_EQ(ClipKit::FirstDiff(Pic(c)->byPicture, ClipKit::RefToYV12(clip.yuv.data() + size_t(frame) * W * H * 3 / 2, W, H, false)),
                  -1)
            << "the buffer holds ffmpeg's picture";
        QWidget *disp = View(c)->m_F_p_Display();
        QImage img;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                img = QxTest::Grab(disp);
                return QxTest::SameColour(QxTest::ColourAt(img, disp->width() / 2, disp->height() / 2), clip.Centre(frame), 4);
            },
            10000))
            << std::hex << QxTest::ColourAt(img, disp->width() / 2, disp->height() / 2) << " ffmpeg " << clip.Centre(frame);
        // Two points 30 pixels in from opposite corners must have the centre's colour too, so the
        // picture has to fill the cell.
        for (QPoint p : {QPoint(30, 30), QPoint(disp->width() - 30, disp->height() - 30)})
            EXPECT_TRUE(QxTest::SameColour(QxTest::ColourAt(img, p.x(), p.y()), clip.Centre(frame), 4));
        if (c == 0)
        {
            EXPECT_NE(img, first) << "the cell's pixels changed";
        }
    }
    EXPECT_EQ(View(2)->m_F_p_Display()->m_F_p_StatusImage(), env.m_S_GetConnectStatusBmp(8));
}

// QSlider's own initStyleOption is protected, so the option is filled by hand; the style then
// gives the thumb's rectangle in the slider's coordinates.
QRect HandleRect(QSlider *s)
{
    QStyleOptionSlider o;
    o.initFrom(s);
    o.orientation = s->orientation();
    o.minimum = s->minimum();
    o.maximum = s->maximum();
    o.sliderPosition = s->sliderPosition();
    o.sliderValue = s->value();
    o.singleStep = s->singleStep();
    o.pageStep = s->pageStep();
    o.upsideDown = false;
    o.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    return s->style()->subControlRect(QStyle::CC_Slider, &o, QStyle::SC_SliderHandle, s);
}

// b is the button that changed and held the ones down after the event: a move has no changed
// button but the left one held, a release the reverse. sendEvent returns after the handler has
// run, so the effects can be checked at once.
void Mouse(QWidget *w, QEvent::Type t, QPoint pt, Qt::MouseButton b, Qt::MouseButtons held)
{
    QMouseEvent e(t, QPointF(pt), w->mapToGlobal(QPointF(pt)), b, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

TEST_F(PlayerFrontDoor, TheSliderHeldWhilePlayingStaysAndItsReleaseSeeksThereAndPlaysOn)
{
    ASSERT_NO_FATAL_FAILURE(Login());
    wnd->m_S_Playback(QStringLiteral("1"), kT0 - 3600000, kT0 + 3600000, false);
    EXPECT_EQ(wnd->m_F_p_MainCtrl()->m_F_n_GetQuad(), 0);
    wnd->m_F_n_Exec_Cmd(QStringLiteral("play"), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return wnd->m_F_r_Playback().m_F_n_GetPlayTime() >= kT0 + 500; }, 20000));
    CMySliderCtrl *s = wnd->m_F_p_Slider();
    QSignalSpy notes(s, &CMySliderCtrl::sigNotify);

    // Drag the thumb two thirds along and hold it there while the play clock runs on.
    const QPoint from = HandleRect(s).center();
    Mouse(s, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // Steps of 25 pixels up to two thirds of the width; at 640 pixels the last one lies at or
    // before x = 426.
    for (int x = from.x(); x <= s->width() * 2 / 3; x += 25)
        Mouse(s, QEvent::MouseMove, QPoint(x, from.y()), Qt::NoButton, Qt::LeftButton);
    const int held = s->value();
    ASSERT_GT(held, 1000);
    const uint64_t before = wnd->m_F_r_Playback().m_F_n_GetPlayTime();
    ASSERT_TRUE(QTest::qWaitFor([&] { return wnd->m_F_r_Playback().m_F_n_GetPlayTime() >= before + 1000; }, 20000));
    wnd->m_S_OnSliderTimer();
    EXPECT_EQ(s->value(), held) << "the thumb does not jump while held";
    QString tip;
    ASSERT_TRUE(wnd->m_F_b_SliderToolTip(held, tip));
    EXPECT_EQ(tip.size(), 19);

    // The time is worked out from held before the release, so the seek is checked against the
    // position itself and not against what the window reports later.
    const uint64_t target = wnd->m_F_r_Playback().m_F_n_GetTmFormSliderPos(held);
    Mouse(s, QEvent::MouseButtonRelease, QPoint(s->width() * 2 / 3, from.y()), Qt::LeftButton, Qt::NoButton);
    ASSERT_GE(notes.count(), 3);
    EXPECT_EQ(notes.first().at(1).toInt(), 1124);
    EXPECT_EQ(notes.last().at(1).toInt(), 1125);
    // The play time is the position's time, and play goes on from there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return wnd->m_F_r_Playback().m_F_n_GetPlayTime() >= target; }, 20000));
    // The wait above would also pass if the clock had jumped far beyond the target; this bound of
    // three seconds rules that out.
    EXPECT_LT(wnd->m_F_r_Playback().m_F_n_GetPlayTime(), target + 3000);
    EXPECT_EQ(wnd->m_F_r_Playback().m_F_n_GetCurState(), CPlayback::PLAYBACK_PLAY);
    const uint64_t after = wnd->m_F_r_Playback().m_F_n_GetPlayTime();
    ASSERT_TRUE(QTest::qWaitFor([&] { return wnd->m_F_r_Playback().m_F_n_GetPlayTime() > after + 400; }, 20000));
    // Once let go, the thumb follows the clock again, so it may have moved on a little: less than
    // 100 positions from where it was dropped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(s->value() - held) < 100 && !s->m_F_b_Dragging(); }, 5000));

    // A click on the channel without a drag: 1124 then 1125 only.
    notes.clear();
    QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(5, from.y()));
    ASSERT_EQ(notes.count(), 2);
    EXPECT_EQ(notes.at(0).at(1).toInt(), 1124);
    EXPECT_EQ(notes.at(1).at(1).toInt(), 1125);
}

TEST_F(PlayerFrontDoor, ARecorderLostWhilePlayingIsReportedAndNothingBreaks)
{
    ASSERT_NO_FATAL_FAILURE(Login());
    QSignalSpy state(wnd.data(), &CMainWnd_PB::Event_State);
    QSignalSpy times(wnd.data(), &CMainWnd_PB::Event_PlaybackTime);
    wnd->m_S_Playback(QStringLiteral("1,3"), kT0 - 3600000, kT0 + 3600000, false);
    wnd->m_F_n_Exec_Cmd(QStringLiteral("play"), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return wnd->m_F_r_Playback().m_F_n_GetPlayTime() >= kT0 + 1000; }, 20000));
    svc.Stop(5000);
    // Either of two state reports counts as the loss, and a minute is allowed for it to be
    // noticed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Has(state, {1, 3}) || Has(state, {1, 0}); }, 60000))
        << "the connection reports its loss";
    const int seen = times.count();
    ASSERT_TRUE(QTest::qWaitFor([&] { return times.count() >= seen + 2; }, 10000)) << "the window runs on";
    // These commands go out with no service behind them; the test asks just that they return.
    wnd->m_F_n_Exec_Cmd(QStringLiteral("pause"), 0);
    wnd->m_F_n_Exec_Cmd(QStringLiteral("next"), 0);
    wnd->m_F_n_Exec_Cmd(QStringLiteral("playr"), 0);
    // Deleting the window here tests its end after a lost connection. wnd turns null, so TearDown
    // has no window left to delete.
    delete wnd.data();
}
}
