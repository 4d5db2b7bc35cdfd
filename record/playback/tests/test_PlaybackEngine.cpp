#include "record/playback/tests/PlaybackFixture.h"

#include <chrono>
#include <thread>

using namespace PbFix;

namespace
{
    constexpr int kWait = 20000;
}

// Seeking shows the decoded frame of the time, equal to the command line's decode of it;
// a time in the gap between two records or after the last shows no picture.
TEST_F(PlaybackTest, SeekShowsTheFrameOfTheTime)
{
    WriteDay();
    Attach(0, 0);
    ASSERT_EQ(proc->m_F_n_GetPlayNum(), 1);
    struct Case
    {
        const char *name;
        uint64_t tm;
        int frame; // -1: no picture
    } cases[] = {
        {"key frame of A", FrameTm(kTA, 0), 0},
        {"inside a GOP of A", FrameTm(kTA, 37), 37},
        {"last frame of A", FrameTm(kTA, 99), 99},
        {"second GOP of B", FrameTm(kTB, 25), 25},
        {"inside B", FrameTm(kTB, 61), 61},
        {"previous day", FrameTm(kTC, 12), 12},
        {"gap between A and B", kTA + 6500, -1},
        {"after the last record", kTB + 60000, -1},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        proc->m_S_Seek(c.tm, -1, 10);
        EXPECT_EQ(proc->m_F_n_GetPlayStatus(), 0);
        EXPECT_EQ(proc->m_F_n_GetPlayTime(), c.tm);
        if (c.frame < 0)
        {
            EXPECT_EQ(Pic(0).byNotCurrent, 1);
            continue;
        }
        EXPECT_EQ(Pic(0).byNotCurrent, 0);
        EXPECT_EQ(uint64_t(Pic(0).nTm), c.tm);
        EXPECT_EQ(Pic(0).bmih.biWidth, W);
        EXPECT_EQ(Pic(0).bmih.biHeight, H);
        EXPECT_TRUE(PictureIs(0, c.frame));
    }
}

// Playing on from the end of A crosses the gap without a picture, shows B, and past the
// end of B the clock runs on with no picture.
TEST_F(PlaybackTest, PlayCrossesTheGapAndRunsPastTheEnd)
{
    WriteDay();
    Attach(0, 0);
    proc->m_S_Seek(FrameTm(kTA, 90), -1, 10);
    ASSERT_EQ(Pic(0).byNotCurrent, 0);
    proc->m_S_Play(1.0);
    EXPECT_EQ(proc->m_F_n_GetPlayStatus(), 1);
    ASSERT_TRUE(QxTest::Await([&] { return proc->m_F_n_GetPlayTime() > kTA + 4500; }, kWait));
    ASSERT_TRUE(QxTest::Await([&] { return Pic(0).byNotCurrent == 1; }, kWait));
    // A seek into B and play past its end.
    proc->m_S_Seek(FrameTm(kTB, 95), -1, 10);
    EXPECT_EQ(Pic(0).byNotCurrent, 0);
    EXPECT_TRUE(PictureIs(0, 95));
    proc->m_S_Play(1.0);
    ASSERT_TRUE(QxTest::Await([&] { return proc->m_F_n_GetPlayTime() > kTB + 4300; }, kWait));
    ASSERT_TRUE(QxTest::Await([&] { return Pic(0).byNotCurrent == 1; }, kWait));
    const uint64_t t = proc->m_F_n_GetPlayTime();
    EXPECT_TRUE(QxTest::Await([&] { return proc->m_F_n_GetPlayTime() > t + 300; }, kWait));
    proc->m_S_Pause();
    EXPECT_EQ(proc->m_F_n_GetPlayStatus(), 0);
    const auto q = proc->Take();
    bool bFillerInGap = false;
    for (const auto &e : q)
        bFillerInGap = bFillerInGap || (e.track == 0 && e.filler && e.tm > kTA + 3960 && e.tm < kTB);
    EXPECT_TRUE(bFillerInGap);
}

// Above normal speed and backward only key frames are fetched, speed x 500 ms apart.
TEST_F(PlaybackTest, FastAndBackwardPlayFetchKeyFrames)
{
    WriteDay();
    Attach(0, 0);
    struct Case
    {
        bool forward;
        double speed;
        uint64_t from;
        int64_t step;
    } cases[] = {{true, 2.0, kTA, 1000}, {false, 1.0, kTB + 3900, -500}, {true, 4.0, kTC, 2000}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.speed);
        proc->m_S_Seek(c.from, -1, 10);
        proc->Clear();
        c.forward ? proc->m_S_Play(c.speed) : proc->m_S_PlayR(c.speed);
        EXPECT_EQ(proc->m_F_n_GetPlayStatus(), c.forward ? 1 : 2);
        ASSERT_TRUE(QxTest::Await([&] { return proc->Keys(0).size() >= 4; }, kWait));
        proc->m_S_Pause();
        const auto keys = proc->Keys(0);
        for (size_t i = 1; i < keys.size(); ++i)
            EXPECT_EQ(int64_t(keys[i] - keys[i - 1]), c.step) << i;
        // Every real frame fetched is a key frame.
        const auto q = proc->Take();
        int nKey = 0;
        for (size_t i = proc->FirstFetch(); i < q.size(); ++i)
        {
            if (q[i].track == 0 && !q[i].filler)
            {
                EXPECT_TRUE(q[i].key) << q[i].tm;
                ++nKey;
            }
        }
        EXPECT_GE(nKey, 2);
        proc->m_S_Play(1.0); // leaves the key-frame mode for the next case
        proc->m_S_Pause();
    }
}

// At speed 1.0 every frame is read and sound goes out only for the focused cell; at 0.5
// every frame is read and nothing is sounded.
TEST_F(PlaybackTest, NormalAndSlowSpeedReadEveryFrame)
{
    WriteDay();
    WriteRecord(disk, 1, kTA, kFramesAB, true);
    Attach(0, 0);
    Attach(1, 1);
    ASSERT_EQ(proc->m_F_n_GetPlayNum(), 2);
    for (double speed : {1.0, 0.5})
    {
        SCOPED_TRACE(speed);
        proc->m_S_Seek(FrameTm(kTA, 10), -1, 10);
        proc->Clear();
        const uint64_t played0 = proc->m_F_p_GetRenderA(0)->m_F_n_GetPlayedBytes();
        const uint64_t played1 = proc->m_F_p_GetRenderA(1)->m_F_n_GetPlayedBytes();
        proc->m_S_Play(speed);
        ASSERT_TRUE(QxTest::Await([&] { return proc->m_F_n_GetPlayTime() > FrameTm(kTA, 30); }, kWait));
        proc->m_S_Pause();
        const auto q = proc->Take();
        for (int slot : {0, 1})
        {
            std::vector<uint64_t> v;
            int audio = 0;
            for (const auto &e : q)
            {
                if (e.slot == slot && e.track == 0 && !e.filler)
                    v.push_back(e.tm);
                audio += e.slot == slot && e.track == 1 ? 1 : 0;
            }
            ASSERT_GE(v.size(), 15u);
            for (size_t i = 1; i < v.size(); ++i)
                EXPECT_EQ(v[i] - v[i - 1], kFrameMs);
            if (speed == 1.0)
                EXPECT_GT(audio, 0);
            else
                EXPECT_EQ(audio, 0);
        }
        if (speed == 1.0)
            EXPECT_GT(proc->m_F_p_GetRenderA(0)->m_F_n_GetPlayedBytes(), played0);
        else
            EXPECT_EQ(proc->m_F_p_GetRenderA(0)->m_F_n_GetPlayedBytes(), played0);
        EXPECT_EQ(proc->m_F_p_GetRenderA(1)->m_F_n_GetPlayedBytes(), played1);
    }
    // Switched off in the console: no sound even for the focused cell.
    sys->byLiveAudio = 0;
    proc->m_S_Seek(FrameTm(kTA, 10), -1, 10);
    const uint64_t before = proc->m_F_p_GetRenderA(0)->m_F_n_GetPlayedBytes();
    proc->m_S_Play(1.0);
    ASSERT_TRUE(QxTest::Await([&] { return proc->m_F_n_GetPlayTime() > FrameTm(kTA, 25); }, kWait));
    proc->m_S_Pause();
    EXPECT_EQ(proc->m_F_p_GetRenderA(0)->m_F_n_GetPlayedBytes(), before);
}

// Play(0) resumes forward play at its speed, but after backward play it restarts at speed 0.
TEST_F(PlaybackTest, PlayZeroAfterBackwardKeepsTheClockStill)
{
    WriteDay();
    Attach(0, 0);
    proc->m_S_Seek(FrameTm(kTA, 50), -1, 10);
    proc->m_S_Play(1.0);
    proc->m_S_Play(0);
    EXPECT_EQ(proc->m_F_d_GetPlaySpeed(), 1.0);
    ASSERT_TRUE(QxTest::Await([&] { return proc->m_F_n_GetPlayTime() > FrameTm(kTA, 55); }, kWait));
    proc->m_S_PlayR(1.0);
    proc->m_S_Play(0);
    EXPECT_EQ(proc->m_F_d_GetPlaySpeed(), 0.0);
    EXPECT_EQ(proc->m_F_n_GetPlayStatus(), 1);
    const uint64_t t = proc->m_F_n_GetPlayTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(proc->m_F_n_GetPlayTime(), t);
}

// One channel: a step back from the first GOP of a record enters the previous record, from
// the day's first record the previous day; a step forward shows the next frame.
TEST_F(PlaybackTest, SingleChannelSteps)
{
    WriteDay();
    Attach(0, 0);
    proc->m_S_Seek(FrameTm(kTB, 0), -1, 10);
    proc->m_S_Pre(10);
    EXPECT_EQ(proc->m_F_n_GetPlayTime(), FrameTm(kTA, 75));
    EXPECT_EQ(Pic(0).byNotCurrent, 0);
    EXPECT_TRUE(PictureIs(0, 75));
    proc->m_S_Pre(10);
    EXPECT_EQ(proc->m_F_n_GetPlayTime(), FrameTm(kTA, 50));
    proc->m_S_Next(10);
    EXPECT_EQ(proc->m_F_n_GetPlayTime(), FrameTm(kTA, 51));
    EXPECT_TRUE(PictureIs(0, 51));

    proc->m_S_Seek(FrameTm(kTA, 3), -1, 10);
    proc->m_S_Pre(10);
    EXPECT_EQ(proc->m_F_n_GetPlayTime(), FrameTm(kTC, 50));
    EXPECT_TRUE(PictureIs(0, 50));
    EXPECT_EQ(proc->m_F_n_GetPlayStatus(), 0);

    // Before the first recording: the searched time without a picture.
    proc->m_S_Seek(FrameTm(kTC, 1), -1, 10);
    proc->m_S_Pre(2);
    EXPECT_LT(proc->m_F_n_GetPlayTime(), kTC);
    EXPECT_EQ(Pic(0).byNotCurrent, 1);
    // After the last: one second on, no picture.
    proc->m_S_Seek(FrameTm(kTB, 99), -1, 10);
    proc->m_S_Next(2);
    EXPECT_EQ(proc->m_F_n_GetPlayTime(), FrameTm(kTB, 99) + 1000);
    EXPECT_EQ(Pic(0).byNotCurrent, 1);
}

// Seeking one slot leaves the others' queues alone and the engine paused.
TEST_F(PlaybackTest, SeekOfOneSlotTouchesOnlyThatSlot)
{
    WriteDay();
    WriteRecord(disk, 3, kTA, kFramesAB, false);
    Attach(0, 0);
    Attach(3, 3);
    proc->m_S_Seek(FrameTm(kTA, 20), -1, 10);
    ASSERT_TRUE(PictureIs(0, 20));
    ASSERT_TRUE(PictureIs(3, 20));
    proc->Clear();
    proc->m_S_Seek(FrameTm(kTA, 60), 3, 10);
    EXPECT_EQ(proc->m_F_n_GetPlayStatus(), 0);
    EXPECT_TRUE(PictureIs(3, 60));
    EXPECT_TRUE(PictureIs(0, 20));
    EXPECT_EQ(uint64_t(Pic(0).nTm), FrameTm(kTA, 20));
    for (const auto &e : proc->Take())
        EXPECT_EQ(e.slot, 3);
}

// Two channels whose recordings start at different times: the clock stands while a slot
// has not read enough.
TEST_F(PlaybackTest, ClockWaitsForASlotThatIsNotReady)
{
    WriteDay();
    WriteRecord(disk, 1, kTA + 2000, kFramesAB, false);
    Attach(0, 0);
    Attach(1, 1);
    // Started and paused once, so that the next start resumes without re-reading.
    proc->m_S_Play(1.0);
    proc->m_S_Pause();
    proc->m_S_Seek(FrameTm(kTA, 60), -1, 10);
    EXPECT_TRUE(PictureIs(0, 60));
    EXPECT_TRUE(PictureIs(1, 60 - 2000 / 40));
    const uint64_t t = proc->m_F_n_GetPlayTime();
    proc->holdSlot = 1;
    proc->m_S_Play(1.0);
    ASSERT_TRUE(QxTest::Await([&] { return proc->holding.load(); }, kWait));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(proc->m_F_n_GetPlayTime(), t);
    proc->holdSlot = -1;
    EXPECT_TRUE(QxTest::Await([&] { return proc->m_F_n_GetPlayTime() > t + 200; }, kWait));
    proc->m_S_Pause();
}

// Permission: '0' or a missing character gives no reader and the preview-error mark;
// channel 64 empties the slot.
TEST_F(PlaybackTest, PermissionAndEmptyChannel)
{
    WriteDay();
    env->m_S_SetPlaybackPermission(QStringLiteral("10"));
    Attach(0, 0);
    EXPECT_TRUE(proc->m_F_b_HasReader(0));
    EXPECT_FALSE(pic[0]->m_F_b_IsPreviewError());
    for (uint32_t ch : {1u, 2u, 63u})
    {
        Attach(1, ch);
        EXPECT_FALSE(proc->m_F_b_HasReader(1)) << ch;
        EXPECT_TRUE(pic[1]->m_F_b_IsPreviewError()) << ch;
    }
    env->m_S_SetPlaybackPermission(QString());
    Attach(2, 0);
    EXPECT_FALSE(proc->m_F_b_HasReader(2));
    EXPECT_TRUE(pic[2]->m_F_b_IsPreviewError());
    EXPECT_EQ(proc->m_F_n_GetPlayNum(), 1);

    env->m_S_SetPlaybackPermission(QString(64, QLatin1Char('1')));
    proc->m_S_Seek(FrameTm(kTA, 5), -1, 10);
    EXPECT_EQ(Pic(0).byNotCurrent, 0);
    Attach(0, 64);
    EXPECT_FALSE(proc->m_F_b_HasReader(0));
    EXPECT_EQ(proc->m_F_n_GetPlayNum(), 0);
    EXPECT_EQ(uint64_t(Pic(0).nTm), 0u);
    EXPECT_FALSE(pic[0]->m_F_b_IsPreviewError());
    // With no channel the engine still steps its clock.
    proc->m_S_Next(1);
    EXPECT_EQ(proc->m_F_n_GetPlayTime(), FrameTm(kTA, 5) + 1000);
}

// A slot re-filled during fast play catches up: key frames from the play time on in steps of
// speed x 1000 ms up to where the other slots' reading stands.
TEST_F(PlaybackTest, RefilledSlotCatchesUpWithTheOthers)
{
    WriteDay();
    WriteRecord(disk, 3, kTA, kFramesAB, false);
    Attach(0, 0);
    Attach(3, 3);
    proc->m_S_Seek(kTA, -1, 10);
    proc->m_S_Play(2.0);
    // The reading runs ahead of the clock until the queues are full.
    ASSERT_TRUE(QxTest::Await([&] { return proc->Keys(0).size() >= 12; }, kWait));
    proc->m_S_Pause();
    proc->m_S_Seek(0, 3, 10);
    const uint64_t play = proc->m_F_n_GetPlayTime();
    proc->Clear();
    proc->m_S_Play(2.0);
    ASSERT_TRUE(QxTest::Await([&] { return proc->Keys(0).size() >= 1; }, kWait));
    proc->m_S_Pause();
    const auto keys = proc->Keys(3);
    ASSERT_GE(keys.size(), 3u);
    EXPECT_GE(keys[0], play);
    EXPECT_LT(keys[0], play + 2000);
    size_t n = 1;
    while (n < keys.size() && keys[n] - keys[n - 1] == 2000)
        ++n;
    EXPECT_GE(n, 2u); // the catch-up steps
}
