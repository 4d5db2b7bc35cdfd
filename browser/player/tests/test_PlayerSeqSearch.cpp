#include "browser/player/CMainWnd_PB.h"
#include "browser/player/CWndDivCtrl_PB.h"
#include "browser/player/CWndDivManager_PB.h"
#include "browser/player/PlayerPictures.h"

#include "browser/player/tests/PlayerClip.h"
#include "browser/remoteplayback/tests/ExportFrontDoor.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CPlaybackDecVideo.h"

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace PlayerSeqSearchTests
{
using namespace PlayerClips;
using nsPlayerOcx::CMainWnd_PB;
using nsPlayerOcx::CWndDivCtrl_PB;
using nsPlayerOcx::CWndDivManager_PB;

bool Offers(CWndDivCtrl_PB *ctrl, int id)
{
    std::unique_ptr<QMenu> menu(ctrl->m_F_p_BuildMenu());
    for (QAction *a : menu->actions())
        if (a->data().toInt() == id)
            return true;
    return false;
}

// The cell menu offers the search for a cell with a camera on an unrestricted grid only.
TEST(PlayerSeqSearchMenu, OfferedForACameraWithoutTheRestrictionFlag)
{
    CEnvObj env;
    std::atomic<int> slotCh[16];
    for (auto &s : slotCh)
        s.store(-1);
    slotCh[0] = 4;
    nsPlayerOcx::s_S_SetPlayerPictures(&env);
    for (uint8_t restricted : {uint8_t(0), uint8_t(1)})
    {
        SCOPED_TRACE(int(restricted));
        QWidget parent;
        parent.resize(320, 240);
        parent.show();
        std::unique_ptr<CWndDivManager_PB> mgr(new CWndDivManager_PB(&env, slotCh));
        stDef_WndDivManagerInit init;
        init.pMainWnd = &parent;
        init.pParent = &parent;
        init.bRenderType = 1;
        init.bOption = restricted;
        ASSERT_TRUE(mgr->m_F_b_Init(init));
        CWndDivCtrl_PB *ctrl = mgr->m_F_p_MainPB();
        ctrl->m_S_SetLayout(1);
        ctrl->m_S_SetFocusCell(0); // slot 0's camera
        EXPECT_EQ(Offers(ctrl, CWndDivCtrl_PB::emVal_CmdSequential), restricted == 0);
        ctrl->m_S_SetFocusCell(1); // empty
        EXPECT_FALSE(Offers(ctrl, CWndDivCtrl_PB::emVal_CmdSequential));
        EXPECT_TRUE(Offers(ctrl, CWndDivCtrl_PB::emVal_CmdFullScreen));
    }
}

// Stands in for the search library: records the call and what the playback's state was then,
// asks for pictures through the hook as the dialog does, and answers with a set time.
struct FakeSearch : ISearchCalls
{
    CMainWnd_PB *wnd = nullptr;
    int calls = 0;
    CEnvObj *env = nullptr;
    int channel = -1;
    uint64_t start = 0, end = 0;
    void *context = nullptr;
    int stateAtCall = -1;
    uint64_t playTimeAtCall = 0;
    uint64_t pictureAtCall = 0; // the searched slot's picture time
    const void *fishAtCall = nullptr;
    std::vector<int64_t> want;
    std::vector<std::pair<int, uint64_t>> pictures; // slot, time of the pictures handed over
    uint64_t answer = 0;

    int gLib_F_n_GetCamID(void *) override { return channel; }
    std::vector<int64_t> gLib_F_p_GetTimeArray(void *) override { return want; }
    bool gLib_F_b_SequentialSearchDetail(void *) override { return false; }
    void gLib_S_SetPicture(void *, int vl_nSlot, uint64_t vl_nTime, BITMAPINFOHEADER *pl_pBmi, unsigned char *pl_pPic) override
    {
        if (pl_pBmi && pl_pPic && pl_pBmi->biWidth == W && pl_pBmi->biHeight == H)
            pictures.emplace_back(vl_nSlot, vl_nTime);
    }
    bool gLib_F_b_Detect(void *, unsigned char *, BITMAPINFOHEADER, uint64_t) override { return false; }
    void gLib_S_Pause(void *) override {}
    void gLib_S_Stop(void *) override {}
    int gLib_F_n_GetIntervalTime(void *) override { return 1000; }
    uint64_t gLib_F_n_SequentialSearch(CEnvObj *pl_pEnv, int vl_nCamID, uint64_t vl_nStart, uint64_t vl_nEnd,
                                       void *pl_pContext, PFN_SearchCallback pl_fn, TIME_ZONE_INFORMATION *) override
    {
        ++calls;
        env = pl_pEnv;
        channel = vl_nCamID;
        start = vl_nStart;
        end = vl_nEnd;
        context = pl_pContext;
        stateAtCall = wnd->m_F_r_Playback().m_F_n_GetCurState();
        playTimeAtCall = wnd->m_F_r_Playback().m_F_n_GetPlayTime();
        fishAtCall = wnd->m_F_p_SeqFishEye();
        const int slot = wnd->m_F_p_MainCtrl()->m_F_n_SlotOf(vl_nCamID);
        pictureAtCall = slot >= 0 ? pl_pEnv->m_F_p_GetPlaybackDecVideo(unsigned(slot), false)->m_F_p_GetReadData()->nTm.Load() : 0;
        if (pl_fn && !want.empty())
            pl_fn(pl_pContext, 0, this, 0);
        return answer;
    }
};

// A window logged in to a temporary instance's front door with the clip recorded on channels
// 0, 1 and 2, playing channels 0 and 2 (slots 0 and 1) in four cells.
class PlayerSeqSearch : public ::testing::Test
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
        for (int ch : {0, 1, 2})
            ASSERT_TRUE(RecordClip(disk, ch, clip));
        std::string why;
        ASSERT_TRUE(door.Open(disk, why)) << why;
        // The window's login also reads the recorder's settings, which takes right 6 too.
        const std::string cfg = QxInstance::ConfigDir() + "/system.xml";
        std::string xml = QxTest::ReadFile(cfg);
        const size_t at = xml.find("Privilege=\"1110000000000\"");
        ASSERT_NE(at, std::string::npos);
        xml.replace(at, 25, "Privilege=\"1110001000000\"");
        std::ofstream(cfg, std::ios::trunc) << xml;
        door.Stop();
        ASSERT_TRUE(door.Start(why)) << why;
        control.resize(640, 510);
        control.show();
        wnd = new CMainWnd_PB(&env);
        wnd->m_S_SetRecorder(QStringLiteral("127.0.0.1"), door.http);
        ASSERT_TRUE(wnd->m_F_b_Init(&control, true, QStringLiteral("viewer"), QStringLiteral("s3cret")));
        fake.wnd = wnd;
        wnd->m_S_SetSearchCalls(&fake);
        ctrl = wnd->m_F_p_MainCtrl();
    }
    void TearDown() override { delete wnd.data(); }

    // Plays, then focuses the cell (as a click does) and runs the command once playback passed `past`.
    void PlayAndSearch(int cell, uint64_t past)
    {
        wnd->m_F_n_Exec_Cmd(QStringLiteral("play"), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return wnd->m_F_r_Playback().m_F_n_GetPlayTime() >= past; }, 20000));
        ctrl->m_S_OnRButtonDown(cell);
        ctrl->m_S_OnCommand(CWndDivCtrl_PB::emVal_CmdSequential);
    }
    stDef_PlaybackDecInfo *Pic(int slot) { return env.m_F_p_GetPlaybackDecVideo(unsigned(slot), false)->m_F_p_GetReadData(); }

    QxTest::TempDir dir;
    Clip clip;
    ExportTests::FrontDoor door;
    CEnvObj env;
    QWidget control;
    QPointer<CMainWnd_PB> wnd;
    CWndDivCtrl_PB *ctrl = nullptr;
    FakeSearch fake;
};

TEST_F(PlayerSeqSearch, TheFocusedSlotIsSearchedFromItsPictureToItsEndAndTheChosenTimeIsSeeked)
{
    // The playback's range ends before the recording: the search ends with the range.
    wnd->m_S_Playback(QStringLiteral("0,2"), kT0 - 3600000, kT0 + 9000, false);
    ASSERT_EQ(wnd->m_F_n_SlotChannel(1), 2);
    fake.want = {int64_t(kT0 + 3000), int64_t(kT0 + 5000)};
    fake.answer = kT0 + 7000;
    ASSERT_NO_FATAL_FAILURE(PlayAndSearch(1, kT0 + 1500));
    ASSERT_EQ(fake.calls, 1);
    EXPECT_EQ(fake.channel, 2) << "the focused cell's channel";
    EXPECT_EQ(fake.env, &env);
    EXPECT_EQ(fake.context, wnd.data());
    EXPECT_EQ(fake.stateAtCall, CPlayback::PLAYBACK_PAUSE) << "paused before the search";
    EXPECT_GE(fake.start, kT0 + 1000);
    EXPECT_EQ(fake.start, fake.pictureAtCall) << "slot 1's picture time";
    EXPECT_EQ(fake.end, kT0 + 9000) << "the loaded end clipped to the playback's end";
    EXPECT_EQ(fake.fishAtCall, &ctrl->m_F_r_Fish(1, 1));
    // The hook fetched the wanted pictures of channel 2 through the playback.
    const std::vector<std::pair<int, uint64_t>> pics = {{0, kT0 + 3000}, {1, kT0 + 5000}};
    EXPECT_EQ(fake.pictures, pics);
    // The chosen time is the play time now, and the cell's picture follows there.
    EXPECT_EQ(wnd->m_F_r_Playback().m_F_n_GetPlayTime(), kT0 + 7000);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const uint64_t t = Pic(1)->nTm.Load();
            return t + 1000 >= kT0 + 7000 && t <= kT0 + 7000;
        },
        20000))
        << Pic(1)->nTm.Load();

    // With the range past the recording, the end is the recording's loaded end.
    wnd->m_S_Playback(QStringLiteral("0,2"), kT0 - 3600000, kT0 + 3600000, false);
    fake.want.clear();
    ASSERT_NO_FATAL_FAILURE(PlayAndSearch(0, kT0 + 500));
    ASSERT_EQ(fake.calls, 2);
    EXPECT_EQ(fake.channel, 0);
    int64_t loadedStart = 0, loadedEnd = 0;
    wnd->m_F_r_Playback().m_S_GetSelFileTime(0, &loadedStart, &loadedEnd);
    EXPECT_EQ(fake.end, uint64_t(loadedEnd));
    EXPECT_GE(fake.end, kT0 + 11000);
    EXPECT_LT(fake.end, kT0 + 3600000);
}

TEST_F(PlayerSeqSearch, NoChoiceLeavesThePlaybackPausedWhereItWasAndAnUnplayedCameraStartsNoSearch)
{
    wnd->m_S_Playback(QStringLiteral("0,2"), kT0 - 3600000, kT0 + 3600000, false);
    fake.answer = 0;
    ASSERT_NO_FATAL_FAILURE(PlayAndSearch(0, kT0 + 1500));
    ASSERT_EQ(fake.calls, 1);
    EXPECT_EQ(fake.stateAtCall, CPlayback::PLAYBACK_PAUSE);
    EXPECT_EQ(wnd->m_F_r_Playback().m_F_n_GetCurState(), CPlayback::PLAYBACK_PAUSE);
    EXPECT_EQ(wnd->m_F_r_Playback().m_F_n_GetPlayTime(), fake.playTimeAtCall);

    // Channel 1 has recordings but no slot plays it: the playback pauses and no search starts.
    wnd->m_F_n_Exec_Cmd(QStringLiteral("play"), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return wnd->m_F_r_Playback().m_F_n_GetCurState() != CPlayback::PLAYBACK_PAUSE; }, 10000));
    env.m_S_SetFocus(0, 1);
    ctrl->m_S_OnCommand(CWndDivCtrl_PB::emVal_CmdSequential);
    EXPECT_EQ(fake.calls, 1);
    EXPECT_EQ(wnd->m_F_r_Playback().m_F_n_GetCurState(), CPlayback::PLAYBACK_PAUSE);
}

// The player's own build of the search library opens its dialog over the player's environment
// for the camera and range asked; closed without a choice, it answers 0.
TEST(PlayerSeqSearchLib, TheBrowserBuildOfTheSearchLibraryOpensItsDialogAndAnswersZeroOnCancel)
{
    CEnvObj env;
    CMainWnd_PB wnd(&env);
    ISearchCalls *lib = wnd.m_F_p_SearchCalls();
    ASSERT_NE(lib, nullptr);
    int camera = -1;
    QString title;
    QTimer::singleShot(0, [&] {
        QWidget *dlg = nullptr;
        QTest::qWaitFor([&] { return (dlg = QApplication::activeModalWidget()) != nullptr; }, 10000);
        if (!dlg)
            return;
        camera = lib->gLib_F_n_GetCamID(dlg);
        title = dlg->windowTitle();
        QMetaObject::invokeMethod(dlg, "reject", Qt::QueuedConnection);
    });
    EXPECT_EQ(lib->gLib_F_n_SequentialSearch(&env, 5, kT0, kT0 + 60000, &wnd, &CMainWnd_PB::s_S_OnSequentialSearch,
                                             env.m_F_p_GetTimeZoneInfo()),
              0u);
    EXPECT_EQ(camera, 5);
    EXPECT_FALSE(title.isEmpty());
}
}
