#include "browser/remoteplayback/CPlayback.h"
#include "browser/remoteplayback/CPlaybackChild.h"

#include "browser/remoteplayback/tests/LocalRecordings.h"
#include "browser/remoteplayback/tests/LocalServeHarness.h"
#include "testkit/ClipKit.h"
#include "testkit/ConnStates.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxStubService.h"
#include "platform/QxMessage.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>

namespace PlaybackTests
{
using LocalServeTests::kT0;

// The player's side of a playback set: the environment with its picture buffers, the blocks it
// hands over and a clock whose ticks the test moves.
struct Player
{
    // Bounds the arrays below: Set writes one info and one text block for each channel and does
    // not check, so a set may have at most four.
    static constexpr int kMax = 4;
    CEnvObj env;
    CPlaybackBufCamInfo info[kMax];
    CPlaybackBufCamText text[kMax];
    CPlaybackBufAudio audio;
    // Atomic because the tick source may be called from the playback's threads while a test adds
    // to it.
    std::atomic<uint64_t> tick{1000000};
    CPlayback pb; // last: goes first

    Player()
    {
        audio.m_F_n_Init();
        // The picture buffers are created here, with true, before the playback gets the
        // environment. Pic looks them up later with false and uses the result without a check.
        for (int i = 0; i < kMax; ++i)
            env.m_F_p_GetPlaybackDecVideo(unsigned(i), true);
        pb.m_S_SetSysInfo(&env, nullptr);
        // The lambda keeps this, so a Player has to stay where it was built.
        pb.m_S_SetTickSource([this] { return tick.load(); });
    }

    CPlayback::stDef_SetPlayInfo Set(int port, const std::vector<int> &channels, uint64_t start, uint64_t end)
    {
        // The result only points into this Player's blocks. A second call for the same Player
        // overwrites them, and the Player has to outlive any playback that uses the result.
        CPlayback::stDef_SetPlayInfo s;
        s.nChannelCount = int(channels.size());
        for (size_t i = 0; i < channels.size(); ++i)
        {
            info[i].m_F_n_Init(int(i));
            text[i].m_F_n_Init(int(i));
            auto *d = info[i].m_F_p_GetData();
            d->nChannel = channels[i];
            std::strcpy(d->szAddress, "127.0.0.1");
            d->nPort = port;
            std::strcpy(d->szUser, "viewer");
            std::strcpy(d->szPass, "s3cret");
            s.pCamInfo[i] = d;
            s.pCamText[i] = text[i].m_F_p_GetData();
        }
        s.pAudio = audio.m_F_p_GetData();
        s.nStartTime = start;
        s.nEndTime = end;
        return s;
    }

    // The default range is wider than the recordings, from a minute before T0 to an hour after it,
    // so a load has to narrow it.
    void Load(int port, const std::vector<int> &channels, uint64_t start = kT0 - 60000, uint64_t end = kT0 + 3600000)
    {
        pb.m_S_SetPlayInfo(Set(port, channels, start, end), nullptr, nullptr);
    }

    CPlaybackDecVideo::stDef_Info *Pic(int i) { return env.m_F_p_GetPlaybackDecVideo(unsigned(i), false)->m_F_p_GetReadData(); }
    uint64_t PicTime(int i) { return Pic(i)->nTm.Load(); }
    // The command takes a pointer to its argument, here the local speed, which is gone when
    // Control returns. A motion search passes its own block in that place and so calls
    // m_S_SetControl directly.
    void Control(CPlayback::PLAYBACK_CONTROL c, double speed = 0.0) { pb.m_S_SetControl(c, &speed); }
    // The span of video buffered ahead of the clock.
    int64_t Ahead(int i)
    {
        uint64_t first = 0, end = 0;
        // -1 stands for nothing buffered. Otherwise the result is the buffered end less the clock:
        // an end at T0 + 9 s with the clock at T0 + 2.5 s gives 6500.
        if (!pb.m_F_p_GetChild(i)->m_F_b_LastBuffered(first, end))
            return -1;
        return int64_t(end) - int64_t(pb.m_F_n_GetPlayTime());
    }
    // Moves the clock's ticks on a little at every look until the condition holds.
    bool RunUntil(const std::function<bool()> &cond)
    {
        return QxTest::Await(
            [&] {
                // Two ticks a look are small enough for the playback to react on the way, so a
                // condition is met close to where it first becomes true and not after a long jump.
                tick += 2;
                return cond();
            },
            30000);
    }
    // The frame shown for a time: the last one at or before it in its GOP (frames at +0 ... +160).
    static uint64_t FrameOf(uint64_t t) { return t / 1000 * 1000 + std::min<uint64_t>(t % 1000 / 40 * 40, 160); }
    // Keeps the list's own order. The tests rely on it to see which GOP was queued first, rising
    // numbers for play and falling ones for reverse.
    std::vector<uint32_t> VideoGops(int i)
    {
        std::vector<uint32_t> v;
        CPtrListCS &l = pb.m_F_p_GetChild(i)->m_F_r_VideoList();
        for (POSITION p = l.m_F_n_GetHeadPosition(); p;)
            v.push_back(static_cast<stDef_GopBuf *>(l.m_F_p_GetNext(p))->nGop);
        return v;
    }
};

TEST(PlaybackUnloaded, CommandsBeforeALoadAndEmptySetsDoNothing)
{
    Player p;
    // Without a set there is nothing to play: the state stays stopped, the time 0 and the display
    // speed 0.
    p.Control(CPlayback::PLAYBACK_PLAY, 1.0);
    p.pb.m_S_SetPlayTime(kT0, true);
    p.pb.m_S_Next();
    EXPECT_EQ(p.pb.m_F_n_GetCurState(), CPlayback::PLAYBACK_STOP);
    EXPECT_EQ(p.pb.m_F_n_GetPlayTime(), 0u);
    EXPECT_EQ(p.env.vm_dPlaybackSpeed.load(), 0.0);
    p.pb.m_S_SetSliderPos(10);
    EXPECT_EQ(p.pb.m_F_n_GetSliderPos(), 10) << "the position is stored even then";
    EXPECT_EQ(p.pb.m_F_n_GetPlayTime(), 0u);
    EXPECT_EQ(p.pb.m_F_n_GetCamID(0), -1);
    EXPECT_TRUE(p.pb.m_F_b_NoData(0));
    EXPECT_FALSE(p.pb.m_F_b_CheckBufForStop(0));
    p.pb.m_S_SetMaxSlider(0);
    EXPECT_EQ(p.pb.m_F_n_GetMaxSlider(), 1) << "the range divides";

    struct Case
    {
        const char *what;
        std::vector<int> channels;
        uint64_t start, end;
    } cases[] = {
        {"no channel", {}, kT0, kT0 + 1000},
        {"end equals start", {3}, kT0, kT0},
        {"end before start", {3}, kT0 + 1, kT0},
    };
    // Each of these sets is refused as a whole, which shows as start, end and channel count all
    // staying 0.
    for (const Case &c : cases)
    {
        p.pb.m_S_SetPlayInfo(p.Set(1, c.channels, c.start, c.end), nullptr, nullptr);
        EXPECT_EQ(p.pb.m_F_n_GetStartTime(), 0u) << c.what;
        EXPECT_EQ(p.pb.m_F_n_GetEndTime(), 0u) << c.what;
        EXPECT_EQ(p.pb.m_F_n_GetChannelCount(), 0) << c.what;
    }
}

// A recorder of the test's own over 127.0.0.1, serving record folders written by the
// recorder's writer: channel 3 video and audio from T0 (10 GOPs of 1 s, frames at +0 ... +160),
// channel 4 video from T0 + 5 s, channel 8 video from T0, channel 7 video for 200 s.
class PlaybackServed : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = QString::fromStdString(dir.Path("rec"));
        // The second value is the kind, 0 for video and 2 for audio, and the last the number of
        // GOPs. Channel 5 is left out on purpose: tests use it as the channel without recordings.
        for (auto [ch, kind, start, gops] : {std::tuple{3, 0, kT0, 10}, {3, 2, kT0, 10}, {4, 0, kT0 + 5000, 10},
                                             {8, 0, kT0, 10}, {7, 0, kT0, 200}, {7, 2, kT0, 200}})
            ASSERT_FALSE(LocalServeTests::WriteRecording(root, ch, kind, start, gops).isEmpty());
        path.lstFolders = {root};
        server = std::make_unique<LocalServeTests::LocalServeHarness>(path);
    }

    QxTest::TempDir dir;
    QString root;
    nsRemotePlayback::CLoadDataByFile::st_PB_PathInfo path;
    // Held by pointer so that a test can end the server halfway. Declared last, it goes before the
    // path information and the folder it serves from.
    std::unique_ptr<LocalServeTests::LocalServeHarness> server;
};

TEST_F(PlaybackServed, LoadNarrowsTheRangeAndShowsEachChannelsPictureOfTheStart)
{
    Player p;
    p.Load(server->Port(), {3, 4});
    ASSERT_EQ(p.pb.m_F_n_GetChannelCount(), 2);
    EXPECT_EQ(p.pb.m_F_n_GetStartTime(), kT0);
    // Channel 4's ten GOPs start at T0 + 5 s, so the last begins at 5000 + 9000 = 14000. Channel 3
    // ends earlier, and the set takes the latest end of its channels.
    EXPECT_EQ(p.pb.m_F_n_GetEndTime(), kT0 + 14000 + 10000) << "last entry of channel 4 plus 10 s";
    EXPECT_EQ(p.pb.m_F_n_GetPlayTime(), kT0);
    EXPECT_EQ(p.pb.m_F_n_GetSliderPos(), 0);
    EXPECT_EQ(p.pb.m_F_n_GetCamID(1), 4);
    EXPECT_FALSE(p.pb.m_F_b_NoData(1));
    int64_t s = 0, e = 0;
    p.pb.m_S_GetSelFileTime(1, &s, &e);
    EXPECT_EQ(s, int64_t(kT0 + 5000));
    EXPECT_EQ(e, int64_t(kT0 + 14000 + 10000));
    // Either pointer may be null. Channel 3 alone ends at 9000 + 10000.
    p.pb.m_S_GetSelFileTime(0, nullptr, &e);
    EXPECT_EQ(e, int64_t(kT0 + 9000 + 10000));

    // Channel 3 has a frame at the start; channel 4 shows its first frame, marked as not the
    // picture of the time.
    EXPECT_EQ(p.PicTime(0), kT0);
    EXPECT_EQ(p.Pic(0)->byNotCurrent, 0);
    EXPECT_EQ(p.Pic(0)->byReserved, 1) << "record mode of the frame";
    EXPECT_EQ(p.PicTime(1), kT0 + 5000);
    EXPECT_EQ(p.Pic(1)->byNotCurrent, 1);
    EXPECT_NE(p.info[0].m_F_p_GetData()->szCamName[0], u'\0') << "camera name of the GOP on screen";

    struct Slider
    {
        int pos;
        uint64_t time;
    } sliders[] = {{0, kT0}, {500, kT0 + 12000}, {1000, kT0 + 24000}};
    // The 24 s range is spread over 1000 slider positions, 24 ms each, so position 500 is T0 + 12
    // s.
    for (const Slider &c : sliders)
        EXPECT_EQ(p.pb.m_F_n_GetTmFormSliderPos(c.pos), c.time) << c.pos;
    p.pb.m_S_SetSliderPos(260);
    EXPECT_EQ(p.pb.m_F_n_GetPlayTime(), kT0 + 6240);
    // Position 260 is 260 * 24 = 6240 ms. The GOP at 6000 has its last frame at +160, so 6160 is
    // shown, and as channel 4 has recordings by then the picture counts as current.
    EXPECT_EQ(p.PicTime(1), kT0 + 6160) << "repositioned to the last frame before the time";
    EXPECT_EQ(p.Pic(1)->byNotCurrent, 0);

    // The display speed each command leaves in the environment; stop returns to the start.
    struct Command
    {
        CPlayback::PLAYBACK_CONTROL code;
        double speed;
        double shown;
        int state;
    } commands[] = {
        {CPlayback::PLAYBACK_PLAY, 2.0, 2.0, CPlayback::PLAYBACK_PLAY},
        {CPlayback::PLAYBACK_BACK, 4.0, -4.0, CPlayback::PLAYBACK_BACK},
        {CPlayback::PLAYBACK_PAUSE, 0, 0.0, CPlayback::PLAYBACK_PAUSE},
        {CPlayback::PLAYBACK_PLAY, 0.5, 0.5, CPlayback::PLAYBACK_PLAY},
        {CPlayback::PLAYBACK_STOP, 0, 0.0, CPlayback::PLAYBACK_STOP},
    };
    // The order matters, as each command starts from the state the one before left. Reverse gets a
    // positive speed and shows it as a negative one; pause and stop show 0.
    for (const Command &c : commands)
    {
        p.Control(c.code, c.speed);
        EXPECT_EQ(p.env.vm_dPlaybackSpeed.load(), c.shown) << c.code;
        EXPECT_EQ(p.pb.m_F_n_GetCurState(), c.state) << c.code;
    }
    EXPECT_EQ(p.pb.m_F_n_GetPlayTime(), kT0);
    EXPECT_EQ(p.PicTime(0), kT0);
}

TEST_F(PlaybackServed, ChannelWithoutRecordingsIsReportedAndShowsAnEmptyPicture)
{
    QxTest::TempInstance inst;
    std::mutex mx;
    std::vector<QxMsg::Message> got;
    // The handler may run on another thread than the test, so the messages are kept under a mutex.
    QxMsg::Endpoint ep("PlayerMain", [&](const QxMsg::Message &m) -> LRESULT {
        std::lock_guard lk(mx);
        got.push_back(m);
        return 0;
    });
    ASSERT_TRUE(ep.IsValid());
    Player p;
    p.env.vm_hNotifyWnd = ep.Handle();
    p.Load(server->Port(), {3, 5});
    ASSERT_EQ(p.pb.m_F_n_GetChannelCount(), 2);
    ASSERT_TRUE(QxTest::Await([&] { std::lock_guard lk(mx); return !got.empty(); }, 10000));
    {
        std::lock_guard lk(mx);
        // A single message for the whole load. Its lParam is the slot of the channel in the set,
        // here 1 for the second one, not the channel number 5.
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].msg, 2024u);
        EXPECT_EQ(got[0].wParam, 9u);
        EXPECT_EQ(got[0].lParam, 1);
    }
    EXPECT_TRUE(p.pb.m_F_b_NoData(1));
    EXPECT_FALSE(p.pb.m_F_b_NoData(0));
    // A channel without recordings still gets a picture, a 100 x 100 one marked as not current, so
    // its cell does not keep an older image.
    EXPECT_EQ(p.Pic(1)->bmih.biWidth, 100);
    EXPECT_EQ(p.Pic(1)->bmih.biHeight, 100);
    EXPECT_EQ(p.Pic(1)->byNotCurrent, 1);
    EXPECT_EQ(p.pb.m_F_n_GetEndTime(), kT0 + 19000) << "the empty channel is left out of the range";

    // Playing on: the empty channel never holds the clock.
    p.Control(CPlayback::PLAYBACK_PLAY, 1.0);
    // At speed 1 a tick is a millisecond of play time, so this moves the clock to T0 + 3 s, the
    // first frame of channel 3's fourth GOP.
    p.tick += 3000;
    ASSERT_TRUE(QxTest::Await([&] { return p.PicTime(0) == kT0 + 3000; }, 20000))
        << p.pb.m_F_n_GetPlayTime() - kT0 << " " << p.PicTime(0) - kT0 << " " << p.pb.m_F_n_GetCurState();
    // The playback counts how often a channel held the clock back; the empty one must not have
    // done so even once.
    EXPECT_EQ(p.pb.m_F_n_GetWaitCount(1), 0u);
    p.Control(CPlayback::PLAYBACK_PAUSE);

    // A set in which no channel has recordings is dropped again.
    p.Load(server->Port(), {5});
    EXPECT_EQ(p.pb.m_F_n_GetStartTime(), 0u);
    EXPECT_EQ(p.pb.m_F_n_GetChannelCount(), 0);
}

TEST_F(PlaybackServed, AWholeDayPlaysItsRecordingsAndADayWithoutAnyIsReported)
{
    // Channel 9 records at two times of the day, five hours apart.
    constexpr uint64_t kHour = 3600000ULL;
    for (uint64_t at : {kT0, kT0 + 5 * kHour})
        ASSERT_FALSE(LocalServeTests::WriteRecording(root, 9, 0, at, 10).isEmpty());
    QxTest::TempInstance inst;
    std::mutex mx;
    std::vector<QxMsg::Message> got;
    QxMsg::Endpoint ep("PlayerMain", [&](const QxMsg::Message &m) -> LRESULT {
        std::lock_guard lk(mx);
        got.push_back(m);
        return 0;
    });
    ASSERT_TRUE(ep.IsValid());
    Player p;
    p.env.vm_hNotifyWnd = ep.Handle();
    // The range is the 24 hours that have T0 in their middle, up to their last millisecond. One
    // index request may span at most eight hours, so the load has to find out first where the
    // recordings are.
    const uint64_t day = kT0 - 12 * kHour;
    p.Load(server->Port(), {9}, day, day + LocalServeTests::kDay - 1);
    ASSERT_EQ(p.pb.m_F_n_GetChannelCount(), 1) << "the day is longer than the recorder serves at once";
    EXPECT_EQ(p.pb.m_F_n_GetStartTime(), kT0);
    EXPECT_EQ(p.pb.m_F_n_GetEndTime(), kT0 + 5 * kHour + 9000 + 10000) << "both periods are in the set";
    EXPECT_EQ(p.PicTime(0), kT0);
    p.pb.m_S_SetPlayTime(kT0 + 5 * kHour + 2000, true);
    EXPECT_EQ(p.PicTime(0), kT0 + 5 * kHour + 2000) << "the second period plays";
    {
        std::lock_guard lk(mx);
        // A day with gaps but with recordings must not bring the message for a channel without
        // any.
        EXPECT_TRUE(got.empty());
    }

    // Channel 10 records ten hours apart: more than one index of the recorder holds. Both
    // periods are in the set, seeks go back and forth, and play runs from the first period's
    // end into the second.
    for (uint64_t at : {kT0, kT0 + 10 * kHour})
        ASSERT_FALSE(LocalServeTests::WriteRecording(root, 10, 0, at, 10).isEmpty());
    p.Load(server->Port(), {10}, day, day + LocalServeTests::kDay - 1);
    ASSERT_EQ(p.pb.m_F_n_GetChannelCount(), 1);
    // Ten hours lie between the periods and an index spans eight at most, so two windows are
    // needed.
    EXPECT_EQ(p.pb.m_F_p_GetChild(0)->m_F_p_GetSource()->m_F_n_WindowCount(), 2);
    EXPECT_EQ(p.pb.m_F_n_GetStartTime(), kT0);
    EXPECT_EQ(p.pb.m_F_n_GetEndTime(), kT0 + 10 * kHour + 9000 + 10000);
    // The GOPs of both windows are numbered as one table, 0 to 9 for the first period and 10 to 19
    // for the second. The seeks and the list of 8, 9, 10 below depend on that.
    EXPECT_EQ(p.pb.m_F_p_GetChild(0)->m_F_n_VideoIndexCount(), 20);
    struct Seek
    {
        uint64_t at, shown;
    } seeks[] = {{kT0 + 10 * kHour + 4000, kT0 + 10 * kHour + 4000},
                 {kT0 + 3040, kT0 + 3040},
                 {kT0 + 10 * kHour + 9100, kT0 + 10 * kHour + 9080},
                 {kT0 + 8000, kT0 + 8000}};
    // The seeks change the window each time, there and back. 9100 shows 9080, as frames are 40 ms
    // apart and 9080 is the last one not after it.
    for (const Seek &c : seeks)
    {
        p.pb.m_S_SetPlayTime(c.at, true);
        EXPECT_EQ(p.PicTime(0), c.shown) << c.at - kT0;
        EXPECT_EQ(p.Pic(0)->byNotCurrent, 0) << c.at - kT0;
    }
    p.Control(CPlayback::PLAYBACK_PLAY, 1.0);
    ASSERT_TRUE(QxTest::Await([&] { return p.VideoGops(0).size() >= 3; }, 30000));
    EXPECT_EQ(p.VideoGops(0), (std::vector<uint32_t>{8, 9, 10})) << "the next period's first GOP follows";
    // The clock stands at T0 + 8 s from the last seek. Adding ten hours less 8 s plus 1 s takes it
    // over the gap to a second into the second period.
    p.tick += 10 * kHour - 8000 + 1000;
    ASSERT_TRUE(QxTest::Await([&] { return p.PicTime(0) == kT0 + 10 * kHour + 1000; }, 30000))
        << int64_t(p.PicTime(0)) - int64_t(kT0);
    p.Control(CPlayback::PLAYBACK_PAUSE);

    // Channel 11 records ten hours on end, one GOP a minute: the period goes on in a second
    // index, with every GOP once and in order.
    ASSERT_FALSE(QxTest::ShellOutput(QxTest::BesideTest("rpb_fixture_writer") + " '" + root.toStdString() + "' 11 0 " +
                                     std::to_string(kT0 - 2 * kHour) + " 600 60000 1")
                     .empty());
    p.Load(server->Port(), {11}, day, day + LocalServeTests::kDay - 1);
    ASSERT_EQ(p.pb.m_F_n_GetChannelCount(), 1);
    CPlaybackSource *src = p.pb.m_F_p_GetChild(0)->m_F_p_GetSource();
    EXPECT_EQ(src->m_F_n_WindowCount(), 2);
    // 600 GOPs a minute apart make ten hours. Exactly 600 entries at even distances mean that the
    // seam between the two indexes neither loses a GOP nor repeats one.
    ASSERT_EQ(src->m_F_n_GetIndexCount(1), 600);
    for (int64_t g = 0; g < 600; ++g)
        ASSERT_EQ(src->m_F_n_GetIndexTime(1, g), kT0 - 2 * kHour + uint64_t(g) * 60000) << g;
    // The recording starts at T0 - 2 h. The seeks go nine hours in, then one hour in, then a
    // minute past the eight-hour mark. All lie on whole minutes, where a GOP starts, so the
    // picture's time equals the time asked for.
    for (uint64_t at : {kT0 + 7 * kHour, kT0 - kHour, kT0 + 6 * kHour + 60000})
    {
        p.pb.m_S_SetPlayTime(at, true);
        EXPECT_EQ(p.PicTime(0), at) << int64_t(at) - int64_t(kT0);
    }

    // A whole day of a channel without recordings is reported, not dropped silently.
    p.Load(server->Port(), {5}, day, day + LocalServeTests::kDay - 1);
    EXPECT_EQ(p.pb.m_F_n_GetChannelCount(), 0);
    ASSERT_TRUE(QxTest::Await([&] { std::lock_guard lk(mx); return !got.empty(); }, 10000));
    std::lock_guard lk(mx);
    // This one message is also the only one of the whole test, so none of the earlier loads sent
    // any.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].msg, 2024u);
    EXPECT_EQ(got[0].wParam, 9u);
    EXPECT_EQ(got[0].lParam, 0);
}

TEST_F(PlaybackServed, AtOneSixSecondsStayBufferedAndPicturesAndAudioFollowTheClock)
{
    // Sound goes to a null device, so the test needs no sound hardware. Set before the Player is
    // built.
    setenv("QX_AUDIO_DEVICE", "null", 1);
    Player p;
    p.env.vm_bySound = 2;
    // Sound belongs to the focused cell, so slot 0 gets the focus; without it there would be no
    // audio to check.
    p.env.m_S_SetFocus(0, 0);
    p.Load(server->Port(), {7});
    ASSERT_EQ(p.pb.m_F_n_GetStartTime(), kT0);
    p.Control(CPlayback::PLAYBACK_PLAY, 1.0);
    for (uint64_t at = 0; at <= 30000; at += 2500)
    {
        SCOPED_TRACE(at);
        const uint64_t t = kT0 + at;
        // The ticks stand still until the end of the pass, so the clock can be awaited at one
        // exact time.
        ASSERT_TRUE(QxTest::Await([&] { return p.pb.m_F_n_GetPlayTime() == t; }, 20000));
        // For T0 + 2500 the GOP starts at 2000 and has its last frame at +160, so the picture
        // stays at 2160 until the next GOP. For T0 + 5000 the two are equal.
        const uint64_t frame = Player::FrameOf(t);
        ASSERT_TRUE(QxTest::Await([&] { return p.PicTime(0) == frame; }, 20000)) << p.PicTime(0) - kT0;
        EXPECT_EQ(p.Pic(0)->byNotCurrent, 0);
        ASSERT_TRUE(QxTest::Await([&] { return p.Ahead(0) >= 6000; }, 20000)) << p.Ahead(0);
        EXPECT_LE(p.Ahead(0), 14000) << "no more than about twice the span";
        // Audio: the records up to 6 s ahead are buffered, the one of the time was played.
        ASSERT_TRUE(QxTest::Await(
            [&] {
                // The list may be empty for a moment, so the tail is checked for null. Its start
                // has to lie five to six seconds ahead, which bounds the audio buffer from both
                // sides.
                auto *a = static_cast<stDef_GopBuf *>(p.pb.m_F_p_GetChild(0)->m_F_r_AudioList().m_F_p_GetTail());
                return a && a->nFirstTime >= t + 5000 && a->nFirstTime <= t + 6000;
            },
            20000));
        // The fixture has one audio record for each second, so the one played is that of the full
        // second at or before the clock.
        ASSERT_TRUE(QxTest::Await([&] { return p.audio.m_F_p_GetData()->nTime == t / 1000 * 1000; }, 20000));
        // Each G.711 byte decodes to one 16-bit sample, so 320 bytes become 640.
        EXPECT_EQ(p.audio.m_F_p_GetData()->nLen, 640) << "320 G.711 bytes " << std::hex << p.pb.m_F_p_GetChild(0)->m_F_p_GetSource()->m_F_n_GetProfileValue(CPlaybackSource::emDef_ACodec, 0);
        p.tick += 2500;
    }
    EXPECT_EQ(p.pb.m_F_n_GetWaitCount(0), 0u) << "the clock never had to wait";
    p.Control(CPlayback::PLAYBACK_PAUSE);
    EXPECT_EQ(p.pb.m_F_n_GetCurState(), CPlayback::PLAYBACK_PAUSE);
}

TEST_F(PlaybackServed, FastForwardFetchesOnlyTheGopsHoldingTheClocksSteps)
{
    Player p;
    p.Load(server->Port(), {7});
    const uint64_t end = kT0 + 199000 + 10000;
    ASSERT_EQ(p.pb.m_F_n_GetEndTime(), end);

    struct Frames
    {
        double speed;
        std::vector<int64_t> head;
    } frames[] = {
        {4.0, {int64_t(kT0), int64_t(kT0 + 800), int64_t(kT0 + 1600), int64_t(kT0 + 2400)}},
        {16.0, {int64_t(kT0), int64_t(kT0 + 3200), int64_t(kT0 + 6400)}},
    };
    // The steps are 200 ms times the speed: 800 ms at 4x, 3200 ms at 16x. The end of the range
    // closes the schedule even when it is not a whole number of steps away.
    for (const Frames &f : frames)
    {
        p.Control(CPlayback::PLAYBACK_PLAY, f.speed);
        const auto list = p.pb.m_F_v_GetPlayFrames();
        ASSERT_GE(list.size(), f.head.size());
        EXPECT_EQ(std::vector<int64_t>(list.begin(), list.begin() + std::ptrdiff_t(f.head.size())), f.head);
        EXPECT_EQ(list.back(), int64_t(end));
        p.Control(CPlayback::PLAYBACK_PAUSE);
    }
    p.Control(CPlayback::PLAYBACK_PLAY, 2.0);
    EXPECT_TRUE(p.pb.m_F_v_GetPlayFrames().empty()) << "normal speed has no schedule";
    p.Control(CPlayback::PLAYBACK_PAUSE);

    // At 16x on a fresh load, with the clock held at the start: the GOP of the start, then
    // the GOPs of the steps 3.2 s apart up to the first one more than 96 s past the buffered end.
    p.Load(server->Port(), {7});
    // Leaves out what the load itself asked for, so the comparison below sees only the requests
    // made by play.
    server->ClearRequests();
    p.Control(CPlayback::PLAYBACK_PLAY, 16.0);
    // Whole seconds of the steps at 3.2, 6.4, 9.6 s and so on give GOPs 3, 6, 9, 12, 16. GOP 0
    // buffers up to 1000 ms, so the list ends with the first GOP that starts after 97000, which is
    // 99 at step 31.
    std::vector<uint32_t> want = {0};
    for (int k = 1;; ++k)
    {
        const uint32_t g = uint32_t(3200 * k / 1000);
        want.push_back(g);
        if (uint64_t(g) * 1000 > 1000 + 96000)
            break;
    }
    ASSERT_TRUE(QxTest::Await([&] { return p.VideoGops(0) == want; }, 30000)) << ::testing::PrintToString(p.VideoGops(0));
    // The list shows what was kept, this what was sent: a GOP between the steps that was fetched
    // and thrown away would be noticed here.
    EXPECT_EQ(server->VideoGopRequests(), want);

    // The clock jumps from step to step, and the picture with it.
    ASSERT_TRUE(p.RunUntil([&] { return p.pb.m_F_n_GetPlayTime() >= kT0 + 12800; }));
    const uint64_t at = p.pb.m_F_n_GetPlayTime();
    // 16x moves in steps of 3200 ms, so the clock can stand at 12800 but not between two steps.
    EXPECT_EQ((at - kT0) % 3200, 0u) << at - kT0;
    ASSERT_TRUE(QxTest::Await([&] { return p.PicTime(0) == Player::FrameOf(at); }, 20000)) << p.PicTime(0) - kT0;
    p.Control(CPlayback::PLAYBACK_PAUSE);
}

TEST_F(PlaybackServed, ReverseRunsBackToTheStartAndForwardAfterItRepositions)
{
    Player p;
    p.Load(server->Port(), {3});
    p.pb.m_S_SetPlayTime(kT0 + 8500, true);
    p.Control(CPlayback::PLAYBACK_BACK, 4.0);
    EXPECT_EQ(p.pb.m_F_v_GetPlayFrames().front(), int64_t(kT0 + 8500));
    // Steps of 800 ms backwards, the picture of each step shown.
    ASSERT_TRUE(p.RunUntil([&] { return p.pb.m_F_n_GetPlayTime() <= kT0 + 4900; }));
    const uint64_t at = p.pb.m_F_n_GetPlayTime();
    // The steps from 8500 are 7700, 6900, 6100, 5300 and 4500, so the clock passes 4900 at 4500,
    // five steps back. The picture for it is the frame at 4160.
    EXPECT_EQ((kT0 + 8500 - at) % 800, 0u) << at - kT0;
    ASSERT_TRUE(QxTest::Await([&] { return p.PicTime(0) == Player::FrameOf(at); }, 20000)) << p.PicTime(0) - kT0;
    const auto back = p.VideoGops(0);
    ASSERT_FALSE(back.empty());
    // Sorted when read from the back means falling numbers from the front, the order in which
    // reverse needs the GOPs.
    EXPECT_TRUE(std::is_sorted(back.rbegin(), back.rend())) << "fetched backwards";

    p.Control(CPlayback::PLAYBACK_PLAY, 1.0);
    // What reverse had buffered lies in the wrong order for play, so the channel has to be
    // positioned anew at the clock's GOP.
    EXPECT_TRUE(p.pb.m_F_p_GetChild(0)->m_F_b_Positioned());
    ASSERT_TRUE(QxTest::Await([&] { return p.VideoGops(0).size() >= 2; }, 20000));
    const auto fwd = p.VideoGops(0);
    EXPECT_EQ(fwd.front(), (at - kT0) / 1000) << "the GOP of the clock first";
    EXPECT_TRUE(std::is_sorted(fwd.begin(), fwd.end()));
    EXPECT_EQ(p.PicTime(0), Player::FrameOf(at));

    // Reverse to the start: the clock stops there and the state becomes stopped.
    p.Control(CPlayback::PLAYBACK_BACK, 32.0);
    ASSERT_TRUE(p.RunUntil([&] { return p.pb.m_F_n_GetCurState() == CPlayback::PLAYBACK_STOP; }));
    EXPECT_EQ(p.pb.m_F_n_GetPlayTime(), kT0);
    // Forward past the end likewise.
    p.pb.m_S_SetPlayTime(p.pb.m_F_n_GetEndTime() - 500, true);
    p.Control(CPlayback::PLAYBACK_PLAY, 1.0);
    // The clock is 500 ms before the end, about 250 looks of two ticks. It has to stop exactly at
    // the end and not run past it.
    ASSERT_TRUE(p.RunUntil([&] { return p.pb.m_F_n_GetCurState() == CPlayback::PLAYBACK_STOP; }));
    EXPECT_EQ(p.pb.m_F_n_GetPlayTime(), p.pb.m_F_n_GetEndTime());
}

TEST_F(PlaybackServed, StepsMoveByWholeSecondsOnSeveralChannelsAndByFramesOnOne)
{
    Player two;
    two.Load(server->Port(), {3, 8});
    // Between two seconds on purpose: next goes to the following full second, 3000, not to 3750,
    // and the step back from there goes a full second to 2000.
    two.pb.m_S_SetPlayTime(kT0 + 2750, true);
    two.Control(CPlayback::PLAYBACK_NEXT);
    EXPECT_EQ(two.pb.m_F_n_GetPlayTime(), kT0 + 3000);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(two.PicTime(i), kT0 + 3000) << i;
        EXPECT_EQ(two.Pic(i)->byNotCurrent, 0) << i;
    }
    two.Control(CPlayback::PLAYBACK_PRE);
    EXPECT_EQ(two.pb.m_F_n_GetPlayTime(), kT0 + 2000);
    EXPECT_EQ(two.PicTime(1), kT0 + 2000);

    // With one channel a step follows its frames. Inside a GOP that is 40 ms, but the gap from the
    // last frame at +160 to the next GOP is crossed in one step.
    Player one;
    one.Load(server->Port(), {3});
    struct Step
    {
        uint64_t from;
        CPlayback::PLAYBACK_CONTROL code;
        uint64_t to;
    } steps[] = {
        {kT0 + 2080, CPlayback::PLAYBACK_NEXT, kT0 + 2120},
        {kT0 + 2160, CPlayback::PLAYBACK_NEXT, kT0 + 3000}, // into the next GOP
        {kT0 + 3000, CPlayback::PLAYBACK_PRE, kT0 + 2160},  // back into the previous one
        {kT0 + 2120, CPlayback::PLAYBACK_PRE, kT0 + 2080},
        {kT0, CPlayback::PLAYBACK_PRE, kT0},                // first frame of the first GOP
        {kT0 + 9160, CPlayback::PLAYBACK_NEXT, kT0 + 9160}, // last frame of the last GOP
    };
    for (const Step &s : steps)
    {
        SCOPED_TRACE(s.from - kT0);
        one.pb.m_S_SetPlayTime(s.from, true);
        // Each step starts from a frame that is really on screen; otherwise the expected neighbour
        // would not hold.
        ASSERT_EQ(one.PicTime(0), s.from);
        one.Control(s.code);
        EXPECT_EQ(one.pb.m_F_n_GetPlayTime(), s.to);
        EXPECT_EQ(one.PicTime(0), s.to);
        EXPECT_EQ(one.env.vm_dPlaybackSpeed.load(), 0.0);
    }
}

TEST_F(PlaybackServed, AServerThatGoesMakesTheClockWaitUntilTheChannelIsClosed)
{
    QxTest::ConnStates states;
    Player p;
    // Called directly, as Load passes no state callback and this test has to see the connection
    // drop.
    p.pb.m_S_SetPlayInfo(p.Set(server->Port(), {7}, kT0, kT0 + 3600000), &states, &QxTest::ConnStates::Fn);
    p.Control(CPlayback::PLAYBACK_PLAY, 1.0);
    ASSERT_TRUE(QxTest::Await([&] { return p.Ahead(0) >= 6000; }, 20000));

    server->DropAll();
    // DropAll ends the connection there is; destroying the harness also takes away the port, so a
    // new one cannot be made.
    server.reset();
    ASSERT_TRUE(QxTest::Await([&] { return states.Dropped(); }, 30000));
    // Nothing arrives any more. The clock runs up to less than a second before the buffered
    // end, then waits.
    uint64_t first = 0, buffered = 0;
    ASSERT_TRUE(p.pb.m_F_p_GetChild(0)->m_F_b_LastBuffered(first, buffered));
    // Would bring the clock to 500 ms before the buffered end, inside the last second, where it
    // has to wait.
    p.tick += buffered - kT0 - 500;
    ASSERT_TRUE(QxTest::Await([&] { return p.pb.m_F_n_GetWaitCount(0) >= 2; }, 30000));
    const uint64_t held = p.pb.m_F_n_GetPlayTime();
    EXPECT_LE(held, buffered - 500);
    p.tick += 5000;
    // A third wait shows that the playback looked at the clock again after the 5000 extra ticks,
    // so the unchanged time is not just one that has not been updated yet.
    ASSERT_TRUE(QxTest::Await([&] { return p.pb.m_F_n_GetWaitCount(0) >= 3; }, 30000));
    EXPECT_EQ(p.pb.m_F_n_GetPlayTime(), held) << "no clock past the buffer";

    // The channel is named by its number 7, not by its slot 0. Once closed it no longer counts for
    // the clock, which then runs on without data.
    p.pb.m_S_Handle_Connect_Close(7);
    EXPECT_EQ(p.pb.m_F_n_GetFramePos(0), CPlayback::vs_nEnded);
    EXPECT_EQ(p.pb.m_F_n_GetCamID(0), -1);
    ASSERT_TRUE(p.RunUntil([&] { return p.pb.m_F_n_GetPlayTime() > held; }));
    const uint64_t waits = p.pb.m_F_n_GetWaitCount(0);
    ASSERT_TRUE(p.RunUntil([&] { return p.pb.m_F_n_GetPlayTime() >= held + 4000; }));
    // Four more seconds of play without a new wait: the closed channel is left out altogether, not
    // waited for a little less.
    EXPECT_EQ(p.pb.m_F_n_GetWaitCount(0), waits);
    p.Control(CPlayback::PLAYBACK_PAUSE);
}

// Stands in for the search dialog: motion at one chosen frame.
class FakeDetector : public ISearchCalls
{
public:
    // Guards examined, which the playback's threads fill during a motion search while the test
    // reads it through Examined.
    std::mutex mx;
    std::vector<uint64_t> examined;
    uint64_t motionAt = 0;
    std::atomic<int> pauses{0}, stops{0};

    int cam = -1;
    std::vector<int64_t> times;
    std::vector<std::pair<int, bool>> shown; // slot, with a picture

    int gLib_F_n_GetCamID(void *) override { return cam; }
    std::vector<int64_t> gLib_F_p_GetTimeArray(void *) override { return times; }
    bool gLib_F_b_SequentialSearchDetail(void *) override { return false; }
    void gLib_S_SetPicture(void *, int slot, uint64_t, BITMAPINFOHEADER *bmi, unsigned char *pic) override
    {
        // Notes only whether both header and picture were given. The test reads shown right after
        // the call that fills it.
        shown.emplace_back(slot, bmi && pic);
    }
    bool gLib_F_b_Detect(void *, unsigned char *, BITMAPINFOHEADER, uint64_t t) override
    {
        std::lock_guard lk(mx);
        examined.push_back(t);
        return t == motionAt;
    }
    void gLib_S_Pause(void *) override { ++pauses; }
    void gLib_S_Stop(void *) override { ++stops; }
    // Milliseconds between two examined times, so a search from T0 looks at T0 + 1000 first.
    int gLib_F_n_GetIntervalTime(void *) override { return 1000; }
    std::vector<uint64_t> Examined()
    {
        std::lock_guard lk(mx);
        return examined;
    }
};

TEST_F(PlaybackServed, MotionSearchOnTheWorkersThreadsFindsOnceAndGoesOnPastTheFind)
{
    Player p;
    FakeDetector lib;
    lib.motionAt = kT0 + 4000;
    p.pb.m_S_SetSearchCalls(&lib);
    p.Load(server->Port(), {3});
    CPlayback::stDef_MotionSearch ms;
    // The slot in the set, not the channel number: slot 0 is channel 3 here.
    ms.nChannel = 0;
    ms.nStartTime = kT0;
    p.pb.m_S_SetControl(CPlayback::PLAYBACK_MOTION_SEARCH, &ms);
    EXPECT_EQ(p.pb.m_F_n_GetCurState(), CPlayback::PLAYBACK_MOTION_SEARCH);
    ASSERT_TRUE(QxTest::Await([&] { return lib.pauses.load() == 1; }, 30000));
    EXPECT_EQ(ms.nFoundTime.load(), kT0 + 4000);
    // The start time itself is not examined, and nothing after the find: the search pauses there.
    EXPECT_EQ(lib.Examined(), (std::vector<uint64_t>{kT0 + 1000, kT0 + 2000, kT0 + 3000, kT0 + 4000}));

    lib.examined.clear();
    // The same block goes in again and still holds the found time, so the search continues at T0 +
    // 5000. motionAt is unchanged; looking at that frame once more would raise pauses to 2.
    p.pb.m_S_SetControl(CPlayback::PLAYBACK_MOTION_SEARCH, &ms);
    // With no further motion the search runs to the end of the recording, which is reported as a
    // stop and not as a pause.
    ASSERT_TRUE(QxTest::Await([&] { return lib.stops.load() == 1; }, 30000));
    EXPECT_EQ(lib.pauses.load(), 1) << "the found frame is not reported again";
    const auto rest = lib.Examined();
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest.front(), kT0 + 5000);
    p.Control(CPlayback::PLAYBACK_PAUSE);
}

// The recorder's front door of a temporary instance: its streaming service with the HTTP
// worker, a user with the Playback right and two channels of an ffmpeg-made H.264 + G.711
// clip recorded by the recorder's writer.
class PlaybackFrontDoor : public ::testing::Test
{
protected:
    // Has to match the size given to ffmpeg below, as the offsets into the reference pictures are
    // worked out from it.
    static constexpr int W = 320, H = 240;

    void SetUp() override
    {
        if (!QxTest::HaveProgram("ffmpeg"))
            GTEST_SKIP() << "ffmpeg missing";
        const std::string h264 = dir.Path("a.h264"), ulaw = dir.Path("a.ul");
        // 300 frames at 25 a second are 12 s, with a key frame every 25 frames and so a GOP a
        // second. Without B frames the pictures come out in the order they are stored.
        ASSERT_TRUE(ClipKit::Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 300 -c:v libx264 -preset veryfast "
                                    "-bf 0 -g 25 -pix_fmt yuv420p -f h264 " + h264));
        // The reference is decoded from the encoded clip, not taken from the source, as the
        // encoding loses detail. The sound below is treated the same way.
        ASSERT_TRUE(ClipKit::Ffmpeg("-i " + h264 + " -f rawvideo -pix_fmt yuv420p " + dir.Path("ref.yuv")));
        ASSERT_TRUE(ClipKit::Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=8000:duration=12 -ac 1 -f mulaw " + ulaw));
        ASSERT_TRUE(ClipKit::Ffmpeg("-f mulaw -ar 8000 -ac 1 -i " + ulaw + " -f s16le " + dir.Path("ref.pcm")));
        ref = ClipKit::ReadFile(dir.Path("ref.yuv"));
        pcm = ClipKit::ReadFile(dir.Path("ref.pcm"));
        ASSERT_EQ(ref.size(), size_t(300) * W * H * 3 / 2);
        const std::string disk = dir.Path("disk");
        std::filesystem::create_directories(disk);
        for (int ch : {0, 1})
            ASSERT_FALSE(QxTest::ShellOutput(QxTest::BesideTest("rpb_fixture_writer") + " clip '" + disk + "' " +
                                             std::to_string(ch) + " " + std::to_string(kT0) + " " + h264 + " " + ulaw)
                             .empty());

        // The program folder has to be set before the instance is reset, and the configuration
        // written before the service starts, since it reads its ports, users and record path from
        // there.
        setenv("QX_PROGRAM_DIR", prog.Path().c_str(), 1);
        QxInstance::Reset();
        ASSERT_TRUE(QxTest::InstallStub(prog.Path(), "Kiv_HttpProcessProgram", QxTest::BesideTest("Kiv_HttpProcessProgram")));
        ASSERT_GT(shm.m_F_n_Init(true), 0);
        http = QxTest::FreeTcpPort();
        const std::string pw = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("s3cret")).toStdString();
        std::ofstream(QxInstance::ConfigDir() + "/system.xml", std::ios::trunc)
            << "<root><ServerSetup RtspPort=\"" << QxTest::FreeTcpPort() << "\" HttpPort=\"" << http
            << "\"/><User UserCount=\"2\"><User000 UID=\"admin\" PWD=\"\"/><User001 UID=\"viewer\" PWD=\"" << pw
            << "\" Privilege=\"1110000000000\" Preview=\"11\"/></User><RecordPath Count=\"1\" Path0=\"" << disk << "\"/></root>";
        QxTest::OutsideProgram::Options opt;
        opt.env = {"QX_DEBUG=1"};
        opt.stderrFile = logs.Path("front.err");
        ASSERT_EQ(svc.Start(QxTest::BesideTest("Kiv_RtspService"), {}, opt), 0) << svc.Failure();
        // Waits until the port is held by this very process, so the tests do not connect too
        // early.
        ASSERT_TRUE(QxTest::Await([&] { return QxTest::ListeningOn(http, svc.Pid()); }, 20000))
            << QxTest::ReadFile(logs.Path("front.err"));
    }

    void TearDown() override
    {
        // The service ends before the program folder it runs with is taken out of the environment.
        svc.Stop(5000);
        unsetenv("QX_PROGRAM_DIR");
        QxInstance::Reset();
    }

    std::vector<uint8_t> Ref(int frame) const
    {
        // A 4:2:0 picture takes W * H * 3 / 2 = 115200 bytes, so frame 2 starts at byte 230400.
        // The planes are put into the YV12 order of the picture buffer.
        return ClipKit::RefToYV12(ref.data() + size_t(frame) * W * H * 3 / 2, W, H, false);
    }

    QxTest::TempInstance inst;
    QxTest::TempDir dir, prog, logs;
    CShmSystem shm;
    QxTest::OutsideProgram svc;
    int http = 0;
    std::vector<uint8_t> ref, pcm;
};

TEST_F(PlaybackFrontDoor, TwoChannelsNarrowShowFfmpegsPicturesAndKeepVideoAndAudioAhead)
{
    setenv("QX_AUDIO_DEVICE", "null", 1);
    Player p;
    p.env.vm_bySound = 2;
    p.env.m_S_SetFocus(0, 0);
    p.pb.m_S_SetPlayInfo(p.Set(http, {0, 1}, kT0 - 3600000, kT0 + 3600000), nullptr, nullptr);
    ASSERT_EQ(p.pb.m_F_n_GetChannelCount(), 2) << QxTest::ReadFile(logs.Path("front.err")).substr(0, 6000);
    EXPECT_EQ(p.pb.m_F_n_GetStartTime(), kT0);
    EXPECT_EQ(p.pb.m_F_n_GetEndTime(), kT0 + 11000 + 10000) << "last GOP of the clip plus 10 s";
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(p.PicTime(i), kT0);
        EXPECT_EQ(p.Pic(i)->byNotCurrent, 0);
        ASSERT_EQ(p.Pic(i)->bmih.biWidth, W);
        ASSERT_EQ(p.Pic(i)->bmih.biHeight, H);
        // -1 means that no byte differs.
        EXPECT_EQ(ClipKit::FirstDiff(p.Pic(i)->byPicture, Ref(0)), -1) << "the first picture is ffmpeg's";
    }

    p.Control(CPlayback::PLAYBACK_PLAY, 1.0);
    for (uint64_t at = 0; at <= 5000; at += 1250)
    {
        SCOPED_TRACE(at);
        const uint64_t t = kT0 + at;
        ASSERT_TRUE(QxTest::Await([&] { return p.pb.m_F_n_GetPlayTime() == t; }, 20000));
        // The clip has a frame every 40 ms without gaps, so 1250 / 40 gives frame 31, shown with
        // the time T0 + 1240.
        const int frame = int(at / 40);
        for (int i = 0; i < 2; ++i)
        {
            ASSERT_TRUE(QxTest::Await([&] { return p.PicTime(i) == kT0 + 40 * uint64_t(frame); }, 20000)) << i;
            EXPECT_EQ(ClipKit::FirstDiff(p.Pic(i)->byPicture, Ref(frame)), -1) << i;
            ASSERT_TRUE(QxTest::Await([&] { return p.Ahead(i) >= 6000; }, 20000)) << i << " " << p.Ahead(i);
        }
        // The focused channel's audio: the record of the time (40 ms), as ffmpeg decodes it.
        const uint64_t rec = at / 40;
        ASSERT_TRUE(QxTest::Await([&] { return p.audio.m_F_p_GetData()->nTime == kT0 + rec * 40; }, 20000));
        ASSERT_EQ(p.audio.m_F_p_GetData()->nLen, 640);
        // 40 ms at 8000 samples a second are 320 samples or 640 bytes. At 1250 ms the record is
        // number 31, at byte 19840 of the reference.
        EXPECT_EQ(std::memcmp(p.audio.m_F_p_GetData()->byPcm, pcm.data() + rec * 640, 640), 0);
        ASSERT_TRUE(QxTest::Await(
            [&] {
                auto *a = static_cast<stDef_GopBuf *>(p.pb.m_F_p_GetChild(0)->m_F_r_AudioList().m_F_p_GetTail());
                // The limit keeps the check from asking for sound past the clip's last GOP.
                return a && a->nFirstTime >= std::min(t + 5000, kT0 + 11000);
            },
            20000));
        p.tick += 1250;
    }
    EXPECT_EQ(p.pb.m_F_n_GetWaitCount(0) + p.pb.m_F_n_GetWaitCount(1), 0u);
    p.Control(CPlayback::PLAYBACK_PAUSE);
}

TEST_F(PlaybackFrontDoor, AWholeDayIsAskedForWithinTheRecordedPeriods)
{
    Player p;
    const uint64_t day = kT0 - 12 * 3600000ULL;
    // Asks for 24 hours although only 12 s are recorded. The load has to come back with the
    // recorded range alone.
    p.pb.m_S_SetPlayInfo(p.Set(http, {0, 1}, day, day + LocalServeTests::kDay - 1), nullptr, nullptr);
    ASSERT_EQ(p.pb.m_F_n_GetChannelCount(), 2) << QxTest::ReadFile(logs.Path("front.err")).substr(0, 6000);
    EXPECT_EQ(p.pb.m_F_n_GetStartTime(), kT0);
    EXPECT_EQ(p.pb.m_F_n_GetEndTime(), kT0 + 11000 + 10000);
    EXPECT_EQ(p.PicTime(0), kT0);
}

TEST_F(PlaybackFrontDoor, AWholeDayPlaysRecordingsTenHoursApart)
{
    constexpr uint64_t kHour = 3600000ULL;
    // Adds a second recording of channel 0 while the service is already running, before the set is
    // loaded.
    ASSERT_FALSE(QxTest::ShellOutput(QxTest::BesideTest("rpb_fixture_writer") + " clip '" + dir.Path("disk") + "' 0 " +
                                     std::to_string(kT0 + 10 * kHour) + " " + dir.Path("a.h264") + " " + dir.Path("a.ul"))
                     .empty());
    Player p;
    const uint64_t day = kT0 - 12 * kHour;
    p.pb.m_S_SetPlayInfo(p.Set(http, {0}, day, day + LocalServeTests::kDay - 1), nullptr, nullptr);
    ASSERT_EQ(p.pb.m_F_n_GetChannelCount(), 1) << QxTest::ReadFile(logs.Path("front.err")).substr(0, 6000);
    EXPECT_EQ(p.pb.m_F_n_GetStartTime(), kT0);
    EXPECT_EQ(p.pb.m_F_n_GetEndTime(), kT0 + 10 * kHour + 11000 + 10000);
    EXPECT_EQ(p.PicTime(0), kT0);
    auto seek = [&](uint64_t at) {
        p.pb.m_S_SetPlayTime(at, true);
        ASSERT_EQ(p.PicTime(0), at) << at - kT0;
        // T0 is a full hour, so the rest of the division by an hour is the offset into either
        // recording: T0 + 10 h + 2000 gives frame 50.
        EXPECT_EQ(ClipKit::FirstDiff(p.Pic(0)->byPicture, Ref(int(at % kHour / 40))), -1) << at - kT0;
    };
    for (uint64_t at : {kT0 + 10 * kHour + 2000, kT0 + 4000, kT0 + 10 * kHour + 6000})
        seek(at);
    // A new connection after the front door's restart serves the window asked for.
    svc.Stop(0);
    // The seek must not come before the loss has been noticed, or it would go to the dead
    // connection.
    ASSERT_TRUE(QxTest::Await([&] { return p.env.m_F_p_GetPlaybackDecVideo(0, false)->m_F_b_IsPreviewError(); }, 30000));
    ASSERT_EQ(svc.Restart(), 0) << svc.Failure();
    ASSERT_TRUE(QxTest::Await([&] { return QxTest::ListeningOn(http, svc.Pid()); }, 20000));
    // The last seek before the restart was in the second window. Going to the first one and back
    // shows that the new connection serves whichever window is asked for.
    seek(kT0 + 9000);
    seek(kT0 + 10 * kHour + 1000);
}

TEST_F(PlaybackFrontDoor, AFrontDoorKilledAndStartedAgainIsShownLostAndPlaysOnAtTheNextRequest)
{
    QxTest::ConnStates states;
    Player p;
    p.pb.m_S_SetPlayInfo(p.Set(http, {0}, kT0 - 3600000, kT0 + 3600000), &states, &QxTest::ConnStates::Fn);
    ASSERT_EQ(p.pb.m_F_n_GetChannelCount(), 1) << QxTest::ReadFile(logs.Path("front.err")).substr(0, 6000);
    CPlaybackDecVideo *buf = p.env.m_F_p_GetPlaybackDecVideo(0, false);
    p.Control(CPlayback::PLAYBACK_PLAY, 1.0);
    p.tick += 1000;
    ASSERT_TRUE(QxTest::Await([&] { return p.PicTime(0) == kT0 + 1000; }, 20000));
    // The lost state must not be there while the service runs, or the check after the kill would
    // prove nothing.
    EXPECT_FALSE(buf->m_F_b_IsPreviewError());

    // The front door ends as the watchdog ends it: killed.
    svc.Stop(0);
    ASSERT_TRUE(QxTest::Await([&] { return states.Dropped(); }, 30000));
    ASSERT_TRUE(QxTest::Await([&] { return buf->m_F_b_IsPreviewError(); }, 10000)) << "the cell shows the lost state";
    p.Control(CPlayback::PLAYBACK_PAUSE);
    EXPECT_TRUE(buf->m_F_b_IsPreviewError()) << "a pause asks the recorder nothing";

    // Started again; a seek past what is buffered is the next request: it connects again and
    // shows that time.
    ASSERT_EQ(svc.Restart(), 0) << svc.Failure();
    ASSERT_TRUE(QxTest::Await([&] { return QxTest::ListeningOn(http, svc.Pid()); }, 20000));
    p.pb.m_S_SetPlayTime(kT0 + 10000, true);
    ASSERT_EQ(p.PicTime(0), kT0 + 10000) << QxTest::ReadFile(logs.Path("front.err")).substr(0, 6000);
    EXPECT_EQ(p.Pic(0)->byNotCurrent, 0);
    // 10000 / 40 = 250. Comparing the bytes shows that decoding started cleanly after the new
    // connection.
    EXPECT_EQ(ClipKit::FirstDiff(p.Pic(0)->byPicture, Ref(250)), -1);
    ASSERT_TRUE(QxTest::Await([&] { return !buf->m_F_b_IsPreviewError(); }, 10000));

    // Play goes on from there.
    p.Control(CPlayback::PLAYBACK_PLAY, 1.0);
    p.tick += 1000;
    ASSERT_TRUE(QxTest::Await([&] { return p.PicTime(0) == kT0 + 11000; }, 20000)) << p.PicTime(0) - kT0;
    EXPECT_EQ(ClipKit::FirstDiff(p.Pic(0)->byPicture, Ref(275)), -1);
    p.Control(CPlayback::PLAYBACK_PAUSE);
}

TEST_F(PlaybackServed, SequentialSearchOfTheLoadedSetGivesEmptySlotsBeforeTheRecordingsAndPicturesIn)
{
    // Channel 9 recorded only in the second hour, one GOP a minute.
    const uint64_t hour = 3600000;
    ASSERT_FALSE(QxTest::ShellOutput(QxTest::BesideTest("rpb_fixture_writer") + " '" + root.toStdString() + "' 9 0 " +
                                     std::to_string(kT0 + hour) + " 60 60000 1")
                     .empty());
    Player p;
    FakeDetector lib;
    p.pb.m_S_SetSearchCalls(&lib);
    lib.cam = 9;
    // Twelve times ten minutes apart. The recording begins an hour after T0, so slots 0 to 5 lie
    // before it and slot 6 falls exactly on its start.
    for (int i = 0; i < 12; ++i)
        lib.times.push_back(int64_t(kT0 + uint64_t(i) * 600000));
    p.pb.m_S_GetSequentialSeachGOP(nullptr, nullptr);
    EXPECT_TRUE(lib.shown.empty()) << "nothing loaded";

    p.Load(server->Port(), {3, 9}, kT0, kT0 + 2 * hour);
    ASSERT_EQ(p.pb.m_F_n_GetChannelCount(), 2);
    p.pb.m_S_GetSequentialSeachGOP(nullptr, nullptr);
    ASSERT_EQ(lib.shown.size(), 12u);
    for (int i = 0; i < 12; ++i)
    {
        // Each slot is reported once and in order, also without a picture, so the receiver can
        // clear those it has nothing for.
        EXPECT_EQ(lib.shown[size_t(i)].first, i);
        EXPECT_EQ(lib.shown[size_t(i)].second, i >= 6) << i;
    }
    lib.shown.clear();
    lib.cam = 5;
    p.pb.m_S_GetSequentialSeachGOP(nullptr, nullptr);
    EXPECT_TRUE(lib.shown.empty()) << "a camera the set does not play";
}

TEST(PlaybackHostile, ARecorderSendingBadTablesAndGopsLeavesBoundedQueuesAndNoCrash)
{
    QxTest::OutsideProgram py;
    QxTest::OutsideProgram::Options opt;
    opt.awaitReady = true;
    // With awaitReady Start returns the port the script reports, not 0 as for a plain start.
    const int port = py.Start("python3", {QX_RPB_LOCAL_TEST_DIR "/rpb_hostile_server.py", QX_RPB_CLIENT_DIR,
                                          std::to_string(kT0)}, opt);
    ASSERT_GT(port, 0) << py.Failure();
    Player p;
    p.Load(port, {0}, kT0, kT0 + 60000);
    ASSERT_EQ(p.pb.m_F_n_GetChannelCount(), 1);
    EXPECT_EQ(p.pb.m_F_n_GetStartTime(), kT0);
    // The one usable table ends with a GOP at T0 + 2 s, and the usual 10 s are added.
    EXPECT_EQ(p.pb.m_F_n_GetEndTime(), kT0 + 2000 + 10000) << "only the sound table counts";
    EXPECT_EQ(p.PicTime(0), kT0);
    EXPECT_EQ(p.pb.m_F_n_GetSliderPos(), 0);

    // Playing asks for more GOPs; the answers come in the same bad order every time.
    p.Control(CPlayback::PLAYBACK_PLAY, 1.0);
    ASSERT_TRUE(p.RunUntil([&] { return p.pb.m_F_n_GetPlayTime() >= kT0 + 2500; }));
    // The index has GOPs 0 to 2, so anything from 3 on in the list would come from an answer that
    // should have been dropped.
    for (uint32_t g : p.VideoGops(0))
        EXPECT_LT(g, 3u) << "no GOP past the index";
    CPtrListCS &l = p.pb.m_F_p_GetChild(0)->m_F_r_VideoList();
    // Bounds the memory of each buffered GOP, so a size claimed by the recorder cannot make the
    // list grow.
    for (POSITION pos = l.m_F_n_GetHeadPosition(); pos;)
        EXPECT_LT(static_cast<stDef_GopBuf *>(l.m_F_p_GetNext(pos))->data.m_F_n_GetMemSize(), 1000u);
    p.Control(CPlayback::PLAYBACK_STOP);
    // Stop still leads back to the start of the range after all the bad answers.
    EXPECT_EQ(p.pb.m_F_n_GetPlayTime(), kT0);
    py.Stop(0);
}
}
