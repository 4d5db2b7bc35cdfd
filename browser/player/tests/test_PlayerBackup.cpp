/*
 * Plays a recorder backup without a recorder, first inside the test process and then through the
 * player program. The fixture records a generated clip, copies it with the backup helper and keeps
 * the copy's folder. The first test starts CBackupServe_PB on that folder, logs a player window in
 * with the credentials the server gives out and compares the paused picture with ffmpeg's decode;
 * the second checks the program's messages and exit status.
 */
#include "browser/player/CBackupServe_PB.h"
#include "browser/player/CMainWnd_PB.h"
#include "browser/player/CWndDivCtrl_PB.h"
#include "browser/player/CWndDivView_PB.h"

#include "browser/player/tests/PlayerClip.h"
#include "base/CMemManage.h"
#include "base/net/CHTTP.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CPlaybackDecVideo.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxGuiTest.h"
#include "testkit/QxTestKit.h"

#include <QDateTime>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace PlayerBackupTests
{
using namespace PlayerClips;
using nsPlayerOcx::CBackupServe_PB;
using nsPlayerOcx::CMainWnd_PB;

// Channel 2 of the clip recorded, then copied by the recorder's backup into a folder of its own;
// no recorder runs.
class PlayerBackup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QxTest::HaveProgram("ffmpeg"))
            GTEST_SKIP() << "ffmpeg missing";
        setenv("QX_AUDIO_DEVICE", "null", 1);
        // Each step needs the files of the one before: clip, recording, copy. A fatal assert in
        // SetUp also keeps the test body from running.
        ASSERT_TRUE(MakeClip(dir, clip));
        const std::string disk = dir.Path("disk");
        std::filesystem::create_directories(disk);
        ASSERT_TRUE(RecordClip(disk, 2, clip));
        backup = dir.Path("copy");
        std::filesystem::create_directories(backup);
        // The shell prints OK only when the helper exits with status 0, so the text stands for
        // success. One minute on each side of kT0 takes in the whole 12 s clip.
        const std::string cmd = QxTest::BesideTest("player_backup_maker") + " '" + disk + "' '" + backup + "' 2 " +
                                std::to_string(kT0 - 60000) + " " + std::to_string(kT0 + 60000) + " && echo OK";
        ASSERT_NE(QxTest::ShellOutput(cmd).find("OK"), std::string::npos);
    }

    QxTest::TempDir dir;
    Clip clip;
    std::string backup;
};

TEST_F(PlayerBackup, TheCopyPlaysThroughThePlayersOwnServingSideAndOnlyToItsCredentials)
{
    CBackupServe_PB serve;
    ASSERT_TRUE(serve.m_F_b_Start(QString::fromStdString(backup)));
    EXPECT_EQ(serve.m_F_v_Channels(), std::vector<int>{2});
    EXPECT_FALSE(CBackupServe_PB::s_F_lst_Roots(QString::fromStdString(backup)).isEmpty());

    // Other credentials get nothing.
    {
        CHTTP http;
        CMemManage mem;
        EXPECT_LE(http.m_F_n_HTTPGetDataDirect("127.0.0.1", "admin", "", serve.m_F_n_Port(), "cgi-bin/logininfo.cgi", &mem, 5000), 0);
    }

    CEnvObj env;
    QWidget control;
    control.resize(480, 390);
    control.show();
    auto *wnd = new CMainWnd_PB(&env);
    wnd->m_S_SetRecorder(QStringLiteral("127.0.0.1"), serve.m_F_n_Port());
    ASSERT_TRUE(wnd->m_F_b_Init(&control, true, serve.m_F_s_User(), serve.m_F_s_Pass()));
    EXPECT_TRUE(wnd->m_F_b_PlaybackAllowed(2));
    EXPECT_FALSE(wnd->m_F_b_PlaybackAllowed(1));
    EXPECT_EQ(serve.m_F_n_FirstTime(), kT0);
    wnd->m_S_Playback(QStringLiteral("2"), serve.m_F_n_FirstTime(), serve.m_F_n_FirstTime() + CBackupServe_PB::vs_nMaxRange - 1000, false);
    ASSERT_EQ(wnd->m_F_r_Playback().m_F_n_GetChannelCount(), 1);
    EXPECT_EQ(wnd->m_F_r_Playback().m_F_n_GetStartTime(), kT0);
    wnd->m_F_n_Exec_Cmd(QStringLiteral("play"), 0);
    auto *pic = env.m_F_p_GetPlaybackDecVideo(0, false)->m_F_p_GetReadData();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pic->nTm.Load() >= kT0 + 1000; }, 20000));
    wnd->m_F_n_Exec_Cmd(QStringLiteral("pause"), 0);
    auto *view = wnd->m_F_p_MainCtrl()->m_F_p_View(0);
    uint64_t tm = 0;
    // A picture already on its way can still arrive after the pause, so tm is read anew on each
    // pass until the view has drawn that same picture.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            tm = pic->nTm.Load();
            return view->m_F_n_DrawnTm() == tm;
        },
        20000));
    // At 25 frames a second a frame lasts 40 ms: kT0 + 1000 is frame 25, whose reference starts at
    // byte 25 * 115200 of the yuv420p data.
    const int frame = int((tm - kT0) / 40);
    EXPECT_EQ(ClipKit::FirstDiff(pic->byPicture, ClipKit::RefToYV12(clip.yuv.data() + size_t(frame) * W * H * 3 / 2, W, H, false)), -1);
    QWidget *disp = view->m_F_p_Display();
    // The centre pixel is enough because each frame is one flat colour; the wait allows for the
    // paint to follow the decoded picture.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return QxTest::SameColour(QxTest::ColourAt(QxTest::Grab(disp), disp->width() / 2, disp->height() / 2),
                                      clip.Centre(frame), 4);
        },
        10000));
    // The window was given pointers to env and control, so it goes while both still exist.
    delete wnd;
}

TEST_F(PlayerBackup, ThePlayerProgramPlaysTheCopyWithNoRecorder)
{
    QxTest::TempDir logs;
    QxTest::OutsideProgram player;
    QxTest::OutsideProgram::Options opt;
    opt.env = {"QT_QPA_PLATFORM=offscreen", "QX_AUDIO_DEVICE=null"};
    opt.stderrFile = logs.Path("player.err");
    ASSERT_EQ(player.Start(QxTest::BesideTest("player"), {"--backup", backup}, opt), 0) << player.Failure();
    ASSERT_TRUE(QxTest::Await(
        [&] { return QxTest::ReadFile(logs.Path("player.err")).find("player: playing 1 channel") != std::string::npos; }, 30000))
        << QxTest::ReadFile(logs.Path("player.err"));
    EXPECT_TRUE(player.Running());
    player.Stop(5000);

    // An empty folder: a clear error, no window.
    QxTest::TempDir empty;
    // Start returns 0 because the launch itself works; the missing recordings show in the 1 from
    // Wait and in the error text.
    EXPECT_EQ(player.Start(QxTest::BesideTest("player"), {"--backup", empty.Path()}, opt), 0);
    EXPECT_EQ(player.Wait(10000), 1);
    EXPECT_NE(QxTest::ReadFile(logs.Path("player.err")).find("no recordings"), std::string::npos);
}
}
