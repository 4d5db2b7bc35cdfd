// The stream-name rules.
#include "services/rtsp/CStreamName.h"

#include <gtest/gtest.h>

// Case and text before the marker do not matter: "ch1", "XCH001" and "archive/sch2" all parse, and
// an S directly before "CH" selects stream 1. The served range runs from 0 to 64 inclusive, and
// the rows at 0, 64, 65 and -1 pin both ends.
TEST(StreamName, ChannelStreamAndService)
{
    struct
    {
        const char *name;
        bool served;
        // These are checked for refused names too: "CH65" still reports channel 65, and the
        // twenty-digit number comes back as 100000 rather than overflowing.
        int channel, stream;
    } cases[] = {
        {"CH001", true, 1, 0},
        {"SCH001", true, 1, 1},
        {"XCH001", true, 1, 0},
        {"ch1", true, 1, 0},
        {"sch003?audio=1", true, 3, 1},
        {"CH0", true, 0, 0},
        {"CH64", true, 64, 0},
        {"CH65", false, 65, 0},
        {"CH-1", false, -1, 0},
        {"CH +7", true, 7, 0},
        {"CH", false, 0, 0},
        {"live/CHANNEL5", false, 0, 0},   // no number after the "CH"
        {"archive/sch2", true, 2, 1},     // the first "CH" with a number counts
        {"CH1/CH2", true, 1, 0},
        {"stream1", false, 0, 0},
        {"", false, 0, 0},
        {"CH99999999999999999999", false, 100000, 0},
    };
    for (const auto &c : cases)
    {
        const CStreamName n = CStreamName::s_F_o_Parse(c.name);
        EXPECT_EQ(n.m_F_b_Served(), c.served) << c.name;
        EXPECT_EQ(n.nChannel, c.channel) << c.name;
        EXPECT_EQ(n.nStream, c.stream) << c.name;
    }
}

// Playback and live are separate answers: REPLAY=1 with START=0 gives both. A rate outside its
// range falls back to 1.0, as SCALE=20 and SCALE=-5 do, while -4 is kept; text that is no number
// gives 0.0 instead.
TEST(StreamName, PlaybackTimesAndRates)
{
    struct
    {
        const char *name;
        // The start is held to ten digits, so 17000000009999 is read as 1700000000.
        bool playback, live;
        int64_t start, end;
        double scale, speed;
    } cases[] = {
        {"CH002?REPLAY=1&START=1700000000&END=1700003600&SCALE=4", true, false, 1700000000, 1700003600, 4.0, 1.0},
        {"ch2?replay=1&start=1700000000&end=1700003600&scale=2&speed=2", true, false, 1700000000, 1700003600, 2.0, 2.0},
        {"CH2?REPLAY=1&START=0&END=1700003600", true, true, 0, 1700003600, 1.0, 1.0},
        {"CH2?REPLAY=2&START=1700000000&END=1700003600", false, true, 1700000000, 1700003600, 1.0, 1.0},
        {"CH2?SCALE=20", false, true, 0, 0, 1.0, 1.0},
        {"CH2?SCALE=-5", false, true, 0, 0, 1.0, 1.0},
        {"CH2?SCALE=-4&SPEED=16", false, true, 0, 0, -4.0, 16.0},
        {"CH2?SCALE=x", false, true, 0, 0, 0.0, 1.0},
        {"CH2?START=17000000009999", false, true, 1700000000, 0, 1.0, 1.0},
        {"CH2?REPLAY=", false, true, 0, 0, 1.0, 1.0},
    };
    for (const auto &c : cases)
    {
        const CStreamName n = CStreamName::s_F_o_Parse(c.name);
        EXPECT_EQ(n.bPlayback, c.playback) << c.name;
        EXPECT_EQ(n.m_F_b_Live(), c.live) << c.name;
        EXPECT_EQ(n.nStart, c.start) << c.name;
        EXPECT_EQ(n.nEnd, c.end) << c.name;
        EXPECT_DOUBLE_EQ(n.dScale, c.scale) << c.name;
        EXPECT_DOUBLE_EQ(n.dSpeed, c.speed) << c.name;
    }
}

// Key case matters here, unlike in the playback rows: a lower-case scale or speed cancels the
// audio request, but "audio=1&SCALE=2" still wants it.
TEST(StreamName, AudioOnlyForTheLowerCaseRequestWithoutRates)
{
    struct
    {
        const char *name;
        bool wanted;
    } cases[] = {
        {"CH001?audio=1", true},
        {"CH001?AUDIO=1", false},
        {"CH001?audio=1&scale=2", false},
        {"CH001?audio=1&SCALE=2", true},
        {"CH001?audio=1&speed=2", false},
        {"CH001?audio=0", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CStreamName::s_F_o_Parse(c.name).m_F_b_AudioWanted(), c.wanted) << c.name;
}
