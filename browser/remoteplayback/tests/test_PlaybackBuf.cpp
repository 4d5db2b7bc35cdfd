/*
 * Tests the blocks that hold camera info, camera text and audio, and the clock functions that turn
 * playback speed and slider positions into times. The block holders keep state between calls, so
 * their test takes one object through refused, first and repeated Init calls and checks the
 * pointer and contents after each. The clock functions are static and work from their arguments
 * alone, so tables of cases cover them, written as millisecond offsets from one base time.
 */
#include "browser/remoteplayback/CPlaybackBuf.h"

#include <gtest/gtest.h>

#include <cstring>

namespace PlaybackBufTests
{
constexpr uint64_t T = 1700000000000ULL;

TEST(PlaybackBuf, BlocksAreZeroedPerChannelAndRefuseNegativeChannels)
{
    CPlaybackBufCamInfo info;
    EXPECT_EQ(info.m_F_p_GetData(), nullptr);
    EXPECT_EQ(info.m_F_n_Init(-1), 0);
    EXPECT_EQ(info.m_F_p_GetData(), nullptr);
    ASSERT_EQ(info.m_F_n_Init(5), 1);
    EXPECT_EQ(info.m_F_n_GetChannel(), 5);
    const auto *p = reinterpret_cast<const uint8_t *>(info.m_F_p_GetData());
    // Comparing raw bytes also covers fields added to the block later.
    for (size_t i = 0; i < sizeof(CPlaybackBufCamInfo::stDef_Info); ++i)
        ASSERT_EQ(p[i], 0) << i;
    info.m_F_p_GetData()->nPort = 80;
    ASSERT_EQ(info.m_F_n_Init(6), 1);
    EXPECT_EQ(info.m_F_p_GetData()->nPort, 0) << "a new block for the new channel";
    info.m_S_Uninit();
    EXPECT_EQ(info.m_F_p_GetData(), nullptr);

    CPlaybackBufCamText text;
    EXPECT_EQ(text.m_F_n_Init(-3), 0);
    ASSERT_EQ(text.m_F_n_Init(0), 1);
    EXPECT_EQ(text.m_F_p_GetData()->nTime, 0u);

    CPlaybackBufAudio audio;
    ASSERT_EQ(audio.m_F_n_Init(), 1);
    auto *a = audio.m_F_p_GetData();
    // One channel of 16 bits takes 2 bytes per sample, and 8000 samples a second give 16000 bytes.
    EXPECT_EQ(a->stFormat.wFormatTag, 1);
    EXPECT_EQ(a->stFormat.nChannels, 1);
    EXPECT_EQ(a->stFormat.nSamplesPerSec, 8000u);
    EXPECT_EQ(a->stFormat.nAvgBytesPerSec, 16000u);
    EXPECT_EQ(a->stFormat.nBlockAlign, 2);
    EXPECT_EQ(a->stFormat.wBitsPerSample, 16);
    // A marker that survives the second Init only if that call neither replaces nor clears the
    // block, unlike the camera info Init for another channel.
    a->nLen = 320;
    ASSERT_EQ(audio.m_F_n_Init(), 1);
    EXPECT_EQ(audio.m_F_p_GetData(), a) << "a second call keeps the block";
    EXPECT_EQ(a->nLen, 320);
}

TEST(PlaybackClock, FrameTimesFollowSpeedAndDirection)
{
    using V = std::vector<int64_t>;
    auto at = [](std::initializer_list<int64_t> offs) {
        V v;
        for (int64_t o : offs)
            v.push_back(int64_t(T) + o);
        return v;
    };
    struct Case
    {
        const char *what;
        int state;
        double speed;
        uint64_t play, start, end;
        // Each step is 200 ms times the speed: 800 at 4x, 3200 at 16x. The last step is cut to the
        // limit, so 2400 + 800 ends at 3000, and in reverse 400 - 800 ends at 0. An empty list
        // means no stepped frames.
        V want;
    } cases[] = {
        {"1x forward: smooth", 1, 1.0, T, T, T + 5000, {}},
        {"2x forward: smooth", 1, 2.0, T, T, T + 5000, {}},
        {"4x forward", 1, 4.0, T, T, T + 3000, at({0, 800, 1600, 2400, 3000})},
        {"16x forward", 1, 16.0, T + 100, T, T + 10000, at({100, 3300, 6500, 9700, 10000})},
        {"4x reverse", 0, 4.0, T + 2000, T, T + 9000, at({2000, 1200, 400, 0})},
        {"1x reverse", 0, 1.0, T + 500, T, T + 9000, at({500, 300, 100, 0})},
        {"forward at the end", 1, 8.0, T + 9000, T, T + 9000, at({9000})},
        {"reverse at the start", 0, 8.0, T, T, T + 9000, at({0})},
        {"stopped", 3, 4.0, T, T, T + 9000, {}},
        {"no speed", 0, 0.0, T + 10, T, T + 9000, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(nsPlaybackClock::s_F_v_FrameTimes(c.state, c.speed, c.play, c.start, c.end), c.want) << c.what;
}

TEST(PlaybackClock, SliderArithmeticIn64Bits)
{
    // The time is start + span x pos / range, with pos held between 0 and range: 28800000 x 999 /
    // 1000 = 28771200.
    struct Case
    {
        uint64_t start, end;
        int64_t pos;
        int range;
        uint64_t time;
    } toTime[] = {
        {T, T + 1000000, 500, 1000, T + 500000},
        {T, T + 28800000, 999, 1000, T + 28771200},
        // a year: span x position passes 32 bits
        {T, T + 31536000000ULL, 123456, 1000000, T + 3893308416ULL},
        {T, T + 1000, 2000, 1000, T + 1000}, // past the range: the end
        {T, T + 1000, -5, 1000, T},          // below: the start
        {T, T + 1000, 5, 0, T},              // no range: the start
        {T, T, 5, 1000, T},                  // empty span
    };
    for (const Case &c : toTime)
        EXPECT_EQ(nsPlaybackClock::s_F_n_TimeFromSlider(c.start, c.end, c.pos, c.range), c.time) << c.pos << "/" << c.range;
    EXPECT_EQ(nsPlaybackClock::s_F_n_TimeFromSlider(T, T + 28800000, 999, 1000), T + 28771200);
    // Inverse of the call above: the same time must bring the slider back to 999.
    EXPECT_EQ(nsPlaybackClock::s_F_n_SliderFromTime(T, T + 28800000, T + 28771200, 1000), 999);
    EXPECT_EQ(nsPlaybackClock::s_F_n_SliderFromTime(T, T + 28800000, T + 14400000, 100000000), 50000000)
        << "range times offset passes 32 bits";
    EXPECT_EQ(nsPlaybackClock::s_F_n_SliderFromTime(T, T + 1000, T + 5000, 1000), 1000);
    EXPECT_EQ(nsPlaybackClock::s_F_n_SliderFromTime(T, T + 1000, T - 5, 1000), 0);
    EXPECT_EQ(nsPlaybackClock::s_F_n_SliderFromTime(T, T, T, 1000), 0);
}
}
