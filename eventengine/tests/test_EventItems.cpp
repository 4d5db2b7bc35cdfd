#include "eventengine/CEventItem_Cam.h"
#include "eventengine/tests/EngineFixture.h"

#include <cstring>

// Schedules, alarm timing and the kinds, with a clock the test moves and passes run by
// the test itself (no item thread runs).
namespace
{
    class EventItems : public EngineFixture
    {
    protected:
        BYTE &Input(int i) { return m_ch0->byEvent[i]; }
        BYTE Alarm(int type) { return m_ch0->byAlarmState[type]; }
        BYTE SchActive(int type) { return m_ch0->bySchActive[type]; }
    };

    constexpr uint64_t kMin = 60000;
    constexpr uint64_t kSec = 1000;
}

// Start = end minute: active for that minute only, both ends included.
TEST_F(EventItems, ScheduleEdgesIncludeBothEnds)
{
    WriteEventXml(CamRule(0, Sch(600, 600, 10, 1)));
    Build();
    CEventItem_Base *item = CamItem();
    ASSERT_NE(item, nullptr);
    const struct
    {
        uint64_t at;
        int active;
    } table[] = {{599 * kMin + 59 * kSec, 0}, {600 * kMin, 1}, {600 * kMin + 59 * kSec, 1}, {601 * kMin, 0}};
    for (const auto &row : table)
    {
        PassAt(item, row.at);
        EXPECT_EQ(SchActive(0), row.active) << row.at;
        EXPECT_EQ(item->m_F_n_GetSchID(), row.active ? 0 : -1);
        EXPECT_EQ(item->m_F_n_GetActionCount(), row.active);
    }
}

// A whole-day entry matched again at midnight cancels the raised alarm and raises anew.
TEST_F(EventItems, MidnightRematchCancelsAndRearms)
{
    WriteEventXml(CamRule(0, Sch(0, 1439, 0, 1)));
    Build();
    CEventItem_Base *item = CamItem();
    Input(10) = 1;
    PassAt(item, 23 * 60 * kMin);
    EXPECT_EQ(Alarm(0), 1);
    EXPECT_EQ(FakeAction::vs_nAlarms, 1);
    PassAt(item, 24 * 60 * kMin - 1);
    EXPECT_EQ(FakeAction::vs_nAlarms, 1);
    PassAt(item, 24 * 60 * kMin); // Thursday 00:00
    EXPECT_EQ(FakeAction::vs_nCancels, 1);
    EXPECT_EQ(FakeAction::vs_nAlarms, 2);
    EXPECT_EQ(Alarm(0), 1);
    EXPECT_EQ(FakeAction::vs_nMade, 2); // the actions were loaded again
}

// IntervalSec below 60 (or missing) is 60; "Alarm" other than 0 counts as 1; the Weekday
// text decides the day (Wednesday is position 3; a short text is not active).
TEST_F(EventItems, ScheduleValuesAndWeekdays)
{
    const struct
    {
        std::string sch;
        int interval, level, active;
    } table[] = {
        {"Weekday=\"1111111\" StartTm=\"0\" EndTm=\"1439\" IntervalSec=\"10\" Alarm=\"5\"", 60, 1, 1},
        {"Weekday=\"1111111\" StartTm=\"0\" EndTm=\"1439\"", 60, 0, 1},
        {"Weekday=\"1111111\" StartTm=\"0\" EndTm=\"1439\" IntervalSec=\"90\"", 90, 0, 1},
        {"Weekday=\"1110111\" StartTm=\"0\" EndTm=\"1439\"", -1, -1, 0},
        {"Weekday=\"111\" StartTm=\"0\" EndTm=\"1439\"", -1, -1, 0},
    };
    for (const auto &row : table)
    {
        WriteEventXml(CamRule(0, row.sch));
        Build();
        CEventItem_Base *item = CamItem();
        PassAt(item, 12 * 60 * kMin);
        EXPECT_EQ(SchActive(0), row.active) << row.sch;
        if (row.active)
        {
            EXPECT_EQ(item->m_F_n_GetIntervalSec(), row.interval) << row.sch;
            EXPECT_EQ(item->m_F_n_GetAlarmLevel(), row.level) << row.sch;
        }
        m_engine.reset();
    }
}

// ActionSec 0 holds the alarm for the whole entry; 30 keeps a one-second motion raised for
// 30 s; 10 with a source that stays active raises a new alarm about every 10 s.
TEST_F(EventItems, ActionSecTiming)
{
    const uint64_t t0 = 12 * 60 * kMin;
    {
        WriteEventXml(CamRule(0, Sch(0, 1439, 0, 1)));
        Build();
        CEventItem_Base *item = CamItem();
        Input(10) = 1;
        PassAt(item, t0);
        Input(10) = 0;
        PassAt(item, t0 + 3 * 60 * kMin);
        EXPECT_EQ(Alarm(0), 1);
        EXPECT_TRUE(item->m_F_b_GetAlarmed());
        m_engine.reset(); // teardown cancels
        EXPECT_EQ(FakeAction::vs_nCancels, 1);
    }
    {
        FakeAction::s_S_Reset();
        WriteEventXml(CamRule(0, Sch(0, 1439, 30, 1)));
        Build();
        CEventItem_Base *item = CamItem();
        Input(10) = 1;
        PassAt(item, t0);
        Input(10) = 0;
        PassAt(item, t0 + 1 * kSec);
        PassAt(item, t0 + 30 * kSec);
        EXPECT_EQ(Alarm(0), 1);
        EXPECT_EQ(FakeAction::vs_nCancels, 0);
        PassAt(item, t0 + 31 * kSec);
        EXPECT_EQ(Alarm(0), 0);
        EXPECT_EQ(FakeAction::vs_nCancels, 1);
        EXPECT_EQ(FakeAction::vs_nAlarms, 1);
        m_engine.reset();
    }
    {
        FakeAction::s_S_Reset();
        WriteEventXml(CamRule(0, Sch(0, 1439, 10, 1)));
        Build();
        CEventItem_Base *item = CamItem();
        Input(10) = 1;
        for (uint64_t t = 0; t <= 25 * kSec; t += 250)
            PassAt(item, t0 + t);
        EXPECT_EQ(FakeAction::vs_nAlarms, 3); // at 0, 11 and 22 s
        EXPECT_EQ(FakeAction::vs_nCancels, 2);
    }
}

// "Alarm" 0 on a digital input raises while the input is off; a byte of 2 counts as off.
TEST_F(EventItems, DigitalInputLevels)
{
    const struct
    {
        int level;
        BYTE value;
        bool raises;
    } table[] = {{0, 0, true}, {0, 1, false}, {0, 2, true}, {1, 1, true}, {1, 2, false}, {1, 0, false}};
    for (const auto &row : table)
    {
        WriteEventXml(CamRule(2, Sch(0, 1439, 10, row.level)));
        Build();
        CEventItem_Base *item = CamItem();
        EXPECT_EQ(item->m_F_n_GetInput(), 1);
        Input(1) = row.value;
        PassAt(item, 12 * 60 * kMin);
        EXPECT_EQ(Alarm(2), row.raises ? 1 : 0) << row.level << " " << int(row.value);
        EXPECT_EQ(item->m_F_p_GetEventInfoData()->nInput, 1);
        m_engine.reset();
        Input(1) = 0;
    }
}

// The schedule kind raises when its entry begins, then IntervalSec after each raise once
// the previous alarm has ended.
TEST_F(EventItems, ScheduleKindRepeats)
{
    WriteEventXml(CamRule(7, Sch(600, 700, 10, 0, "IntervalSec=\"60\"")));
    Build();
    CEventItem_Base *item = CamItem();
    const uint64_t t0 = 600 * kMin;
    PassAt(item, t0 - kSec);
    EXPECT_EQ(FakeAction::vs_nAlarms, 0);
    PassAt(item, t0);
    EXPECT_EQ(Alarm(7), 1);
    PassAt(item, t0 + 11 * kSec);
    EXPECT_EQ(Alarm(7), 0);
    PassAt(item, t0 + 59 * kSec);
    EXPECT_EQ(FakeAction::vs_nAlarms, 1);
    PassAt(item, t0 + 61 * kSec);
    EXPECT_EQ(FakeAction::vs_nAlarms, 2);
    EXPECT_EQ(Alarm(7), 1);
}

// MotionWnd 3 watches byte 14 only; MotionWnd 10 never raises; no MotionWnd watches byte 10.
TEST_F(EventItems, MotionWindowSelectsItsByte)
{
    const struct
    {
        const char *wnd;
        int byte;
        bool raises;
    } table[] = {{"MotionWnd=\"3\"", 14, true}, {"MotionWnd=\"3\"", 10, false}, {"MotionWnd=\"3\"", 13, false},
                 {"MotionWnd=\"10\"", 10, false}, {"MotionWnd=\"10\"", 21, false}, {"", 10, true},
                 {"MotionWnd=\"0\"", 11, true}};
    for (const auto &row : table)
    {
        WriteEventXml(CamRule(0, Sch(0, 1439, 10, 1, row.wnd)));
        Build();
        Input(row.byte) = 1;
        PassAt(CamItem(), 12 * 60 * kMin);
        EXPECT_EQ(Alarm(0), row.raises ? 1 : 0) << row.wnd << " byte " << row.byte;
        m_engine.reset();
        Input(row.byte) = 0;
    }
}

// Disconnect follows the status word of the main ring taken when the item was made.
TEST_F(EventItems, DisconnectFollowsTheMainRing)
{
    WriteEventXml(CamRule(6, Sch(0, 1439, 1, 1)));
    Build();
    CEventItem_Base *item = CamItem();
    m_ring->m_F_p_GetData()->nStatus = 2;
    PassAt(item, 12 * 60 * kMin);
    EXPECT_TRUE(item->m_F_b_IsCamConnect());
    EXPECT_EQ(Alarm(6), 0);
    m_ring->m_F_p_GetData()->nStatus = 5;
    PassAt(item, 12 * 60 * kMin + kSec);
    EXPECT_EQ(Alarm(6), 1);
    m_ring->m_F_p_GetData()->nStatus = 2;
    PassAt(item, 12 * 60 * kMin + 3 * kSec);
    EXPECT_EQ(Alarm(6), 0);
}

// A ring that the streaming service makes after the engine was built is taken when it
// comes: the disconnect raised without it clears once the ring streams.
TEST_F(EventItems, DisconnectTakesARingMadeAfterTheEngine)
{
    m_ring.reset();
    WriteEventXml(CamRule(6, Sch(0, 1439, 1, 1)));
    Build();
    CEventItem_Base *item = CamItem();
    PassAt(item, 12 * 60 * kMin);
    EXPECT_FALSE(item->m_F_b_IsCamConnect());
    EXPECT_EQ(Alarm(6), 1);
    m_ring = std::make_unique<CShmEncVideo_QX>(0, 0, 0, true);
    ASSERT_NE(m_ring->m_F_p_GetData(), nullptr);
    m_ring->m_F_p_GetData()->nStatus = 2;
    PassAt(item, 12 * 60 * kMin + 2 * kSec);
    EXPECT_TRUE(item->m_F_b_IsCamConnect());
    EXPECT_EQ(Alarm(6), 0);
    m_ring->m_F_p_GetData()->nStatus = 5;
    PassAt(item, 12 * 60 * kMin + 3 * kSec);
    EXPECT_EQ(Alarm(6), 1);
}

// The stream's return ends the Disconnect alarm at the next pass, however long the alarm's
// time (ActionSec 0 held it for good).
TEST_F(EventItems, DisconnectEndsWhenTheStreamReturns)
{
    for (int actionSec : {0, 1, 90})
    {
        WriteEventXml(CamRule(6, Sch(0, 1439, actionSec, 1)));
        Build();
        CEventItem_Base *item = CamItem();
        m_ring->m_F_p_GetData()->nStatus = 5;
        PassAt(item, 12 * 60 * kMin);
        ASSERT_EQ(Alarm(6), 1) << actionSec;
        m_ring->m_F_p_GetData()->nStatus = 2;
        PassAt(item, 12 * 60 * kMin + 300);
        EXPECT_EQ(Alarm(6), 0) << "ActionSec " << actionSec << ": the stream is back";
        m_ring->m_F_p_GetData()->nStatus = 5;
        PassAt(item, 12 * 60 * kMin + 5 * kSec);
        EXPECT_EQ(Alarm(6), 1) << "ActionSec " << actionSec << ": raised again when it goes";
    }
}

// A stamp already present at start raises at level 1; stamps that come while the alarm is
// raised start nothing, also after it ended. The slot's texts become the event's.
TEST_F(EventItems, HttpNotifyStamps)
{
    WriteEventXml(CamRule(19, Sch(0, 1439, 5, 1),
                          "HttpNotifyEventID=\"3\" HttpNotifyEventName=\"Door\" HttpNotifyEventMsg=\"door\""));
    m_ch0->qwNotifyTime[3] = kWedMidnight;
    std::strcpy(m_ch0->szNotifyName[3], "alarm=door ");
    Build();
    auto *item = static_cast<CEventItem_CamHttpNotifyEvent *>(CamItem());
    ASSERT_EQ(item->m_F_n_GetSlot(), 3);
    const uint64_t t0 = 12 * 60 * kMin;
    PassAt(item, t0);
    EXPECT_EQ(FakeAction::vs_nAlarms, 1);
    EXPECT_EQ(m_ch0->byNotifyFlag[3], 1);
    EXPECT_EQ(Alarm(19), 1);
    EXPECT_EQ(item->m_F_s_GetEventName(), QStringLiteral("alarm=door "));
    EXPECT_EQ(item->m_F_s_GetEventMsg(), QStringLiteral("door"));
    m_ch0->qwNotifyTime[3] = kWedMidnight + t0 + 1000;
    PassAt(item, t0 + 2 * kSec);
    m_ch0->qwNotifyTime[3] = kWedMidnight + t0 + 3000;
    PassAt(item, t0 + 4 * kSec);
    EXPECT_EQ(FakeAction::vs_nAlarms, 1);
    PassAt(item, t0 + 6 * kSec); // ends the alarm; the stamps were seen
    EXPECT_EQ(m_ch0->byNotifyFlag[3], 0);
    PassAt(item, t0 + 7 * kSec);
    EXPECT_EQ(FakeAction::vs_nAlarms, 1);
    m_ch0->qwNotifyTime[3] = kWedMidnight + t0 + 7500;
    PassAt(item, t0 + 8 * kSec);
    EXPECT_EQ(FakeAction::vs_nAlarms, 2);
}

// Slot texts that fill their whole field without an end are cut at the field.
TEST_F(EventItems, HttpNotifyTextsWithoutEnd)
{
    WriteEventXml(CamRule(19, Sch(0, 1439, 5, 1), "HttpNotifyEventID=\"15\""));
    std::memset(m_ch0->szNotifyName[15], 'N', sizeof m_ch0->szNotifyName[15]);
    std::memset(m_ch0->szNotifyMessage[15], 'M', sizeof m_ch0->szNotifyMessage[15]);
    std::memset(&m_ch0->nNotifyDev, 'X', 16); // what follows the last message
    m_ch0->qwNotifyTime[15] = 1;
    Build();
    CEventItem_Base *item = CamItem();
    PassAt(item, 12 * 60 * kMin);
    ASSERT_TRUE(item->m_F_b_GetAlarmed());
    EXPECT_EQ(item->m_F_s_GetEventName(), QString(1023, QLatin1Char('N')));
    EXPECT_EQ(item->m_F_s_GetEventMsg(), QString(2047, QLatin1Char('M')));
}

// A disk entry that holds a disk but shows no size raises a level-1 disk rule; the
// disk-error byte counts only with a disk present.
TEST_F(EventItems, LocalDiskError)
{
    WriteEventXml("<Local><C000 SetCount=\"1\"><Set000 Type=\"5\" SchCount=\"1\"><Sch000 " + Sch(0, 1439, 1, 1) +
                  "/></Set000></C000></Local>");
    Build();
    ChannelEvent *channel = m_engine->m_F_p_GetLocal()->m_F_p_GetChannel(0);
    ASSERT_NE(channel, nullptr);
    CEventItem_Base *item = channel->m_F_p_GetItem(0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(std::string(item->m_F_p_GetEventInfoData()->szSource), "C-01");
    m_info->byDiskError = 1;
    PassAt(item, 12 * 60 * kMin);
    EXPECT_EQ(m_info->byAlarmState[5], 0);
    EXPECT_EQ(m_info->bySchActive[5], 1);
    m_info->disk[2].szPath[0] = u'/';
    m_info->disk[2].qwTotalMB = 500;
    PassAt(item, 12 * 60 * kMin + kSec);
    EXPECT_EQ(m_info->byAlarmState[5], 1); // the error byte with a disk present
    m_info->byDiskError = 0;
    PassAt(item, 12 * 60 * kMin + 3 * kSec);
    EXPECT_EQ(m_info->byAlarmState[5], 0);
    m_info->disk[2].qwTotalMB = 0;
    PassAt(item, 12 * 60 * kMin + 4 * kSec);
    EXPECT_EQ(m_info->byAlarmState[5], 1);
}

// An I/O input rule reads the module's input "DINum" (0..15 only) and writes the module's
// record; module 99 gets its event.
TEST_F(EventItems, ExternalInputs)
{
    CShmExternalIO io99;
    ASSERT_EQ(io99.m_F_n_Init(99, true), 1);
    const std::string set = "SetCount=\"3\"><Set000 Type=\"16\" DINum=\"4\" SchCount=\"1\"><Sch000 " + Sch(0, 1439, 1, 1) +
                            "/></Set000><Set001 Type=\"16\" DINum=\"16\" SchCount=\"1\"><Sch000 " + Sch(0, 1439, 1, 1) +
                            "/></Set001><Set002 Type=\"0\"/>";
    WriteEventXml("<I000><C000 " + set + "</C000></I000><I099><C000 " + set + "</C000></I099>");
    Build();
    ASSERT_NE(m_engine->m_F_p_GetExternalIO(99), nullptr);
    EXPECT_EQ(m_engine->m_F_p_GetExternalIO(99)->m_F_p_GetChannel(0)->m_F_n_GetItemCount(), 2);
    ChannelEvent *channel = m_engine->m_F_p_GetExternalIO(0)->m_F_p_GetChannel(0);
    ASSERT_EQ(channel->m_F_n_GetItemCount(), 2);
    CEventItem_Base *di4 = channel->m_F_p_GetItem(0);
    CEventItem_Base *di16 = channel->m_F_p_GetItem(1);
    EXPECT_EQ(std::string(di4->m_F_p_GetEventInfoData()->szSource), "I000");
    m_ioInfo->nDI[4] = 1;
    PassAt(di16, 12 * 60 * kMin);
    EXPECT_EQ(m_ioInfo->byAlarmState[16], 0);
    PassAt(di4, 12 * 60 * kMin);
    EXPECT_EQ(m_ioInfo->byAlarmState[16], 1);
    EXPECT_EQ(m_ioInfo->bySchActive[16], 1);
    EXPECT_EQ(m_ioInfo->stAlarmTime[16].wHour, 12);
}

// Type 11 builds no item and later sets are still read; a channel node past 63 is refused;
// names that end in no number make no channel.
TEST_F(EventItems, TreeFromEventXml)
{
    WriteEventXml("<D000><C000 SetCount=\"3\"><Set000 Type=\"11\"/><Set001 Type=\"9\"/><Set002 Type=\"0\"/></C000>"
                  "<C064 SetCount=\"1\"><Set000 Type=\"0\"/></C064><Cabc SetCount=\"1\"/><!-- note --></D000>");
    Build();
    CDeviceEvent *dev = m_engine->m_F_p_GetCam(0);
    ASSERT_EQ(dev->m_F_n_GetChannelCount(), 2);
    ChannelEvent *c0 = dev->m_F_p_GetChannel(0);
    ASSERT_EQ(c0->m_F_n_GetItemCount(), 2);
    EXPECT_EQ(c0->m_F_p_GetItem(0)->m_F_n_GetEventType(), 9);
    EXPECT_EQ(c0->m_F_p_GetItem(0)->m_F_n_GetEventID(), 1);
    EXPECT_EQ(c0->m_F_p_GetItem(1)->m_F_n_GetEventID(), 2);
    ChannelEvent *c64 = dev->m_F_p_GetChannel(1);
    EXPECT_EQ(c64->m_F_n_GetCnannelID(), -1);
    EXPECT_EQ(c64->m_F_n_GetItemCount(), 0);
    EXPECT_EQ(m_engine->m_F_p_GetCam(1), nullptr); // no block
}

// Counts far out of range and negative ones: the engine builds, runs and stops.
TEST_F(EventItems, HugeAndNegativeCounts)
{
    WriteEventXml("<D000><C000 SetCount=\"2147483647\"><Set000 Type=\"0\" SchCount=\"99999999999\"><Sch000 "
                  "Weekday=\"1111111\" StartTm=\"0\" EndTm=\"1439\" ActionSec=\"1\" Alarm=\"1\" ActionCount=\"-7\"/>"
                  "</Set000><Set001 Type=\"1\" SchCount=\"-3\"/></C000><C001 SetCount=\"-5\"/></D000>");
    Build();
    ChannelEvent *c0 = m_engine->m_F_p_GetCam(0)->m_F_p_GetChannel(0);
    ASSERT_EQ(c0->m_F_n_GetItemCount(), 2);
    EXPECT_EQ(m_engine->m_F_p_GetCam(0)->m_F_p_GetChannel(1)->m_F_n_GetItemCount(), 0);
    Input(10) = 1;
    PassAt(c0->m_F_p_GetItem(0), 12 * 60 * kMin);
    PassAt(c0->m_F_p_GetItem(1), 12 * 60 * kMin);
    EXPECT_EQ(Alarm(0), 1);
    EXPECT_EQ(SchActive(1), 0);
}

// The identity text: the present UTC second, the alarm's milliseconds, the standard offset
// and the daylight offset (negative offsets as 10000 plus the offset).
TEST_F(EventItems, IdentityTextAndSnapshotFolder)
{
    WriteEventXml(CamRule(0, Sch(0, 1439, 10, 1)));
    const struct
    {
        LONG bias;
        const char *tail;
    } zones[] = {{-480, "04800000"}, {300, "97000000"}, {0, "00000000"}};
    for (const auto &z : zones)
    {
        TIME_ZONE_INFORMATION zone{};
        zone.Bias = z.bias;
        m_env->m_S_SetTimeZoneInfo(&zone);
        Build();
        CEventItem_Base *item = CamItem();
        EXPECT_EQ(item->m_F_s_GetEventIdenifyStr(), QString());
        EXPECT_EQ(item->m_F_s_GetEventSnapshotChildFolderStr(), QString());
        Input(10) = 1;
        // Raised at 11:00:00.250 local Wednesday whatever the zone.
        PassAt(item, uint64_t(int64_t(11 * 60 * kMin + 250) + int64_t(z.bias) * int64_t(kMin)));
        ASSERT_TRUE(item->m_F_b_GetAlarmed()) << z.bias;
        m_clock.Add(1000);
        SYSTEMTIME utc{};
        CSFunc::s_S_ChangeTimeType(m_clock.m_F_n_GetCurTm(), utc, nullptr);
        const QString expect = QString::asprintf("000%04d%02d%02d%02d%02d%02d250", utc.wYear, utc.wMonth, utc.wDay,
                                                 utc.wHour, utc.wMinute, utc.wSecond) +
                               QLatin1String(z.tail);
        EXPECT_EQ(item->m_F_s_GetEventIdenifyStr(), expect);
        EXPECT_EQ(item->m_F_s_GetEventSnapshotChildFolderStr(),
                  QString::asprintf("%04d%02d%02dUTC", utc.wYear, utc.wMonth, utc.wDay));
        EXPECT_EQ(m_ch0->stAlarmTime[0].wHour, 11);
        m_engine.reset();
        Input(10) = 0;
    }
}

// A zone with daylight saving: an alarm in summer carries the daylight offset.
TEST_F(EventItems, IdentityTextInDaylightTime)
{
    WriteEventXml(CamRule(0, Sch(0, 1439, 10, 1)));
    TIME_ZONE_INFORMATION zone{};
    const char16_t id[] = u"Europe/Berlin";
    std::memcpy(zone.StandardName, id, sizeof id);
    zone.Bias = -60;
    zone.DaylightBias = -60;
    m_env->m_S_SetTimeZoneInfo(&zone);
    Build();
    Input(10) = 1;
    PassAt(CamItem(), 12 * 60 * kMin); // June: summer time
    EXPECT_TRUE(CamItem()->m_F_s_GetEventIdenifyStr().endsWith(QStringLiteral("00600120")));
}
