/*
 * Drives the schedule engine on shared-memory blocks and checks the status bytes it writes for the
 * devices. Where a test needs a schedule, it writes schedule.xml first and then constructs the
 * engine, because the special days are already loaded when the constructor returns. It then sets
 * inputs such as motion, digital input states or the event record count and runs a pass at a
 * chosen time. The pass finds the period for that day and minute and updates the record type,
 * recording, pre-alarm and forced bytes. One test lets the engine's own thread make the passes
 * instead.
 */
#include "global/env/CEnvObj.h"
#include "global/engines/CSchEngManager.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmSystem.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QFile>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <thread>

namespace
{
    // Wednesday 15 May 2024, local time.
    const QDate vs_today(2024, 5, 15);

    // Takes the minute of the day, as the schedule does: 600 is 10:00 and 1439 is 23:59, the
    // largest value that gives a valid time.
    QDateTime At(int vl_nMinute, int vl_nSecond = 0, const QDate &vl_date = vs_today)
    {
        return QDateTime(vl_date, QTime(vl_nMinute / 60, vl_nMinute % 60, vl_nSecond));
    }

    // A temporary instance with the system block (monitoring on) and device 0 (enabled
    // channel 0); the engine runs pass by pass on a clock the test sets.
    class SchEngTest : public ::testing::Test
    {
    protected:
        // The monitoring switch and the enabled channel are set before any engine exists, so a
        // test's first pass already finds device 0 usable. The clock is set here too, because
        // constructing the engine compares special days with the current date.
        void SetUp() override
        {
            m_pSys = m_env.m_F_p_GetShmSystem(true);
            ASSERT_NE(m_pSys, nullptr);
            m_pSys->m_F_p_GetData()->byScheduleMonitor = 1;
            CShmDev_QX *dev = m_env.m_F_p_GetShmDevInfo(0, true);
            ASSERT_NE(dev, nullptr);
            m_pDev = dev->m_F_p_GetData();
            m_pDev->nEnabledCh = 0;
            m_now = At(600);
        }

        void WriteSchedule(const QByteArray &vl_xml)
        {
            // The file is closed when f goes out of scope, so the whole text is on disk before a
            // test goes on to construct the engine.
            QFile f(m_env.m_F_sz_GetConfigFolder() + QStringLiteral("schedule.xml"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(vl_xml);
        }

        void Start()
        {
            // The clock function reads m_now at each call, so changing m_now is enough to move the
            // engine's time. The false keeps the engine from running passes on a thread of its
            // own.
            m_pEng = std::make_unique<CSchEngManager>(&m_env, [this] { return m_now; }, false);
        }

        // One pass at the given time.
        void PassAt(const QDateTime &vl_t)
        {
            m_now = vl_t;
            m_pEng->m_S_RunPass();
        }

        BYTE Type() const { return m_pDev->byRecordType; }
        BYTE RecNow() const { return m_pDev->byRecordNow; }
        BYTE PreAlarm() const { return m_pDev->byPreAlarmSec; }
        BYTE Forced() const { return m_pDev->byEventForced; }
        // Returns a reference, so a test plays the motion detector by assigning to it. The value
        // stays until the test changes it; no pass is expected to reset it.
        BYTE &Motion() { return m_pDev->chInfo[0].byEvent[nsBase::QX_EV_MOTION]; }

        // The member order matters: destruction runs backwards, so the engine goes first, while
        // the clock value, the environment and the temporary instance it works with still exist.
        QxTest::TempInstance m_inst;
        CEnvObj m_env;
        CShmSystem *m_pSys = nullptr;
        nsBase::stDef_DeviceInfo *m_pDev = nullptr;
        QDateTime m_now;
        std::unique_ptr<CSchEngManager> m_pEng;
    };

    // Builds one period element with a three-digit index, so index 3 becomes Sch003. The index
    // sets the element's name and with it the place in the search order.
    QByteArray Period(int vl_nIndex, const char *vl_szAttrs)
    {
        return QByteArray("<Sch") + QByteArray::number(vl_nIndex).rightJustified(3, '0') + " " + vl_szAttrs + "/>";
    }
}

TEST_F(SchEngTest, MissingScheduleRecordsContinuously)
{
    Start();
    // The first minute, one in the middle and the last minute of the day: without a file the whole
    // day counts as continuous recording.
    for (int minute : {0, 600, 1439})
    {
        PassAt(At(minute));
        EXPECT_EQ(Type(), 1) << minute;
        EXPECT_EQ(RecNow(), 1) << minute;
        EXPECT_EQ(PreAlarm(), 0);
    }
    PassAt(At(5, 0, vs_today.addDays(1)));
    EXPECT_EQ(RecNow(), 1) << "the next day, too";
}

TEST_F(SchEngTest, MotionPeriodHoldsForPostAlarm)
{
    WriteSchedule("<root><Schedule><C000><WED Count=\"1\">" +
                  Period(0, "DayMinuteStart=\"0\" DayMinuteEnd=\"1439\" RecordType=\"2\" PreAlarm=\"5\" PostAlarm=\"10\"") +
                  "</WED></C000></Schedule></root>");
    Start();
    const QDateTime t0 = At(600);
    PassAt(t0);
    EXPECT_EQ(Type(), 2);
    EXPECT_EQ(RecNow(), 0) << "no motion yet";
    EXPECT_EQ(PreAlarm(), 5);

    Motion() = 1;
    // Only 100 ms pass and the minute stays the same, so the trigger has to be looked at on each
    // pass, not just when the minute changes. This pass also sets the stop time to t0 + 10.1 s.
    PassAt(t0.addMSecs(100));
    EXPECT_EQ(RecNow(), 1) << "on at the trigger";
    Motion() = 0;
    for (int s = 1; s <= 10; ++s)
    {
        PassAt(t0.addSecs(s));
        EXPECT_EQ(RecNow(), 1) << "still inside the post-alarm time at +" << s;
    }
    // 11 s is past the stop time of 10.1 s, while the pass at +10 s was still before it.
    PassAt(t0.addSecs(11));
    EXPECT_EQ(RecNow(), 0) << "off on the first pass more than 10 s after the motion";
    EXPECT_EQ(Type(), 2);

    // Motion again renews the stop time from its own last pass.
    Motion() = 1;
    // The stop time becomes t0 + 30 s. The pass at exactly +30 s still records, so the end of the
    // post-alarm time is inclusive, and +31 s is the first pass after it.
    PassAt(t0.addSecs(20));
    Motion() = 0;
    PassAt(t0.addSecs(30));
    EXPECT_EQ(RecNow(), 1);
    PassAt(t0.addSecs(31));
    EXPECT_EQ(RecNow(), 0);
}

TEST_F(SchEngTest, AlarmTimesOutsideTheirRangeBecomeThree)
{
    struct Case { const char *attrs; int pre, post; };
    // The pre-alarm time may be 0 to 60 and the post-alarm time 1 to 60; a value outside its
    // range, or a missing one, becomes 3. Zero is therefore kept for the first and replaced for
    // the second.
    const Case cases[] = {
        {"PreAlarm=\"70\" PostAlarm=\"0\"", 3, 3},
        {"PreAlarm=\"-1\" PostAlarm=\"61\"", 3, 3},
        {"PreAlarm=\"0\" PostAlarm=\"1\"", 0, 1},
        {"PreAlarm=\"60\" PostAlarm=\"60\"", 60, 60},
        {"", 3, 3},
    };
    for (const Case &c : cases)
    {
        // The joined attribute text is a temporary that lives until the end of the full
        // expression, so the pointer from constData() stays valid while Period copies it.
        WriteSchedule("<root><Schedule><C000><WED Count=\"1\">" +
                      Period(0, (QByteArray("DayMinuteStart=\"0\" DayMinuteEnd=\"1439\" RecordType=\"2\" ") + c.attrs).constData()) +
                      "</WED></C000></Schedule></root>");
        Start();
        PassAt(At(600));
        EXPECT_EQ(PreAlarm(), c.pre) << c.attrs;
        EXPECT_EQ(m_pEng->m_F_p_GetEntry(0)->m_F_st_GetPeriod().nPostAlarm, c.post) << c.attrs;
        // Without this, the next Start would construct the new engine before the assignment
        // destroyed the old one, and two engines would share the same status bytes for a moment.
        m_pEng.reset();
    }
}

TEST_F(SchEngTest, PeriodsFollowTheMinute)
{
    // Both ends of a period are inclusive: the first ends at 719 and the second starts at 720,
    // with no gap between them. Nothing covers 0 to 479.
    WriteSchedule("<root><Schedule><C000><WED Count=\"2\">" +
                  Period(0, "DayMinuteStart=\"480\" DayMinuteEnd=\"719\" RecordType=\"1\"") +
                  Period(1, "DayMinuteStart=\"720\" DayMinuteEnd=\"1439\" RecordType=\"4\" PreAlarm=\"7\"") +
                  "</WED><THU Count=\"0\"/></C000></Schedule></root>");
    Start();
    PassAt(At(479));
    EXPECT_EQ(Type(), 0) << "before the first period nothing records";
    EXPECT_EQ(RecNow(), 0);
    PassAt(At(480));
    EXPECT_EQ(Type(), 1);
    EXPECT_EQ(RecNow(), 1);
    PassAt(At(720));
    EXPECT_EQ(Type(), 4);
    EXPECT_EQ(RecNow(), 0);
    EXPECT_EQ(PreAlarm(), 7);
    // The count is a live request that a pass reads directly. It has to go back to 0 before the
    // Thursday check, so that no request is pending there.
    m_pDev->nEventRecordCount = 1;
    PassAt(At(721));
    EXPECT_EQ(RecNow(), 1) << "an event record request triggers type 4";
    m_pDev->nEventRecordCount = 0;
    // A day element with Count 0 means no recording at all, unlike a missing day element, which
    // means recording all day.
    PassAt(At(60, 0, vs_today.addDays(1)));
    EXPECT_EQ(Type(), 0) << "Count 0 on Thursday means no recording";
    EXPECT_EQ(RecNow(), 0);
}

TEST_F(SchEngTest, SpecialDays)
{
    // Today is special: camera 0 has periods for it, camera 1 has none (records all day).
    m_env.m_F_p_GetShmDevInfo(1, true)->m_F_p_GetData()->nEnabledCh = 0;
    // Both cameras have Count 0 for Wednesday, so any recording today can only come from the
    // special-day rule.
    WriteSchedule("<root><Schedule><SpecialDay Count=\"3\" Day0=\"20240101\" Day1=\"20240515\" Day2=\"20241225\"/>"
                  "<C000><WED Count=\"0\"/><SPD><Day20240515 Count=\"2\">" +
                  Period(0, "DayMinuteStart=\"0\" DayMinuteEnd=\"599\" RecordType=\"1\"") +
                  Period(1, "DayMinuteStart=\"600\" DayMinuteEnd=\"1439\" RecordType=\"2\" PreAlarm=\"9\"") +
                  "</Day20240515></SPD></C000><C001><WED Count=\"0\"/></C001></Schedule></root>");
    Start();
    // Days are held as year * 10000 + month * 100 + day. With the clock on 20240515, 20240101 is
    // dropped, while today itself counts as not yet past.
    const auto &days = m_pEng->m_F_p_GetEntry(0)->m_F_v_GetSpecialDays();
    EXPECT_EQ(days, (std::vector<int32_t>{20240515, 20241225})) << "past days are dropped";

    auto *dev1 = m_env.m_F_p_GetShmDevInfo(1, false)->m_F_p_GetData();
    PassAt(At(300));
    EXPECT_EQ(Type(), 1) << "the special day's first period, not Wednesday's Count 0";
    EXPECT_EQ(RecNow(), 1);
    EXPECT_EQ(dev1->byRecordType, 1) << "no special-day element: all day";
    EXPECT_EQ(dev1->byRecordNow, 1);
    PassAt(At(600));
    EXPECT_EQ(Type(), 2) << "the second period is found when the minute reaches it";
    EXPECT_EQ(PreAlarm(), 9);

    // The next day is an ordinary Thursday without an element: all day.
    PassAt(At(600, 0, vs_today.addDays(1)));
    EXPECT_EQ(Type(), 1);
    EXPECT_EQ(dev1->byRecordType, 1);
}

TEST_F(SchEngTest, DigitalInputModes)
{
    // Two inputs make the numbers 0 and 1 valid, so DIID 1 names the second one, whose state byte
    // is at QX_EV_DI0 + 1.
    m_pDev->chRecord[0].nDINum = 2;
    WriteSchedule("<root><Schedule><C000><WED Count=\"1\">" +
                  Period(0, "DayMinuteStart=\"0\" DayMinuteEnd=\"1439\" RecordType=\"3\" DIID=\"1\" DIMode=\"1\" PostAlarm=\"1\"") +
                  "</WED></C000></Schedule></root>");
    Start();
    BYTE &input = m_pDev->chInfo[0].byEvent[nsBase::QX_EV_DI0 + 1];
    input = 1;
    PassAt(At(600));
    EXPECT_EQ(Type(), 3);
    EXPECT_EQ(RecNow(), 0) << "mode 1 records while the input is 0";
    input = 0;
    PassAt(At(600, 1));
    EXPECT_EQ(RecNow(), 1);
    input = 1;
    // The last pass with the input at 0 was at second 1; one post-alarm second moves the stop time
    // to second 2, so second 3 is past it.
    PassAt(At(600, 3));
    EXPECT_EQ(RecNow(), 0);

    // An input the channel does not have only follows event-forced recording.
    m_pDev->chRecord[0].nDINum = 1;
    // In mode 1 this 0 would start recording if the input were still valid. With a count of 1 only
    // input 0 is left, and the engine notices the change without being constructed again.
    input = 0;
    PassAt(At(601, 10));
    EXPECT_EQ(RecNow(), 0);
}

// A record type other than 1 to 4 is a period that records nothing: it takes the minute from
// the blocks after it and clears what the period before left in the status bytes.
TEST_F(SchEngTest, OtherRecordTypeIsAPeriodWithoutRecording)
{
    // The blocks overlap on purpose: block 2 covers the whole day, yet the first block that
    // contains the minute wins. Minute 599 goes to block 0, minute 600 to block 1, and only minute
    // 700 reaches block 2.
    WriteSchedule("<root><Schedule><C000><WED Count=\"3\">" +
                  Period(0, "DayMinuteStart=\"0\" DayMinuteEnd=\"599\" RecordType=\"2\" PreAlarm=\"5\" EventForceRecord=\"1\"") +
                  Period(1, "DayMinuteStart=\"600\" DayMinuteEnd=\"699\" RecordType=\"7\" EventForceRecord=\"1\"") +
                  Period(2, "DayMinuteStart=\"0\" DayMinuteEnd=\"1439\" RecordType=\"1\"") +
                  "</WED></C000></Schedule></root>");
    Start();
    // The event request stays on for the whole test, so the zeros in block 1 show that its
    // EventForceRecord has no effect with record type 7.
    m_pDev->nEventRecordCount = 1;
    PassAt(At(599));
    ASSERT_EQ(Type(), 2);
    ASSERT_EQ(RecNow(), 1);
    ASSERT_EQ(PreAlarm(), 5);
    ASSERT_EQ(Forced(), 1);
    // The first pass enters the period and the second stays in it, so the cleared bytes must also
    // survive a pass without a period change.
    for (int second : {0, 1})
    {
        PassAt(At(600, second));
        EXPECT_EQ(Type(), 0) << second;
        EXPECT_EQ(RecNow(), 0) << "not even forced";
        EXPECT_EQ(PreAlarm(), 0);
        EXPECT_EQ(Forced(), 0);
    }
    PassAt(At(700));
    EXPECT_EQ(Type(), 1);
    EXPECT_EQ(RecNow(), 1);
}

// An input block whose input number is not below the channel's input count records on
// event-forced recording alone; the input state bytes are not read.
TEST_F(SchEngTest, InputTheChannelLacksRecordsOnEventForcedAlone)
{
    m_pDev->chRecord[0].nDINum = 2;
    WriteSchedule("<root><Schedule><C000><WED Count=\"1\">" +
                  Period(0, "DayMinuteStart=\"0\" DayMinuteEnd=\"1439\" RecordType=\"3\" DIID=\"7\" DIMode=\"1\" PostAlarm=\"1\" EventForceRecord=\"1\"") +
                  "</WED></C000></Schedule></root>");
    Start();
    // All states at 0 would trigger mode 1 if any of these bytes were read, which makes the 0
    // expected below meaningful.
    for (BYTE &b : m_pDev->chInfo[0].byEvent)
        b = 0;
    PassAt(At(600));
    EXPECT_EQ(Type(), 3);
    EXPECT_EQ(RecNow(), 0) << "mode 1 with every state byte 0, but no such input";
    m_pDev->nEventRecordCount = 1;
    PassAt(At(600, 1));
    EXPECT_EQ(RecNow(), 1);
    EXPECT_EQ(Forced(), 1);
    // The forced byte follows the count on the very next pass, but recording runs on for the
    // post-alarm time. The last forced pass was at second 1, so the stop time is second 2 and the
    // pass at second 4 is past it.
    m_pDev->nEventRecordCount = 0;
    PassAt(At(600, 2));
    EXPECT_EQ(Forced(), 0);
    PassAt(At(600, 4));
    EXPECT_EQ(RecNow(), 0) << "after the post-alarm second";
}

TEST_F(SchEngTest, EventForcedRecording)
{
    // The period is a motion period and no motion is ever set, so recording can only come from the
    // event count. Any count above 0 is enough; here it is 2.
    WriteSchedule("<root><Schedule><C000><WED Count=\"1\">" +
                  Period(0, "DayMinuteStart=\"0\" DayMinuteEnd=\"1439\" RecordType=\"2\" EventForceRecord=\"1\"") +
                  "</WED></C000></Schedule></root>");
    Start();
    m_pDev->nEventRecordCount = 2;
    PassAt(At(600));
    EXPECT_EQ(Forced(), 1);
    EXPECT_EQ(RecNow(), 1) << "forced recording needs no motion";
    m_pDev->nEventRecordCount = 0;
    PassAt(At(600, 1));
    EXPECT_EQ(Forced(), 0);
}

TEST_F(SchEngTest, MonitoringSwitchOffClearsEverything)
{
    Start();
    PassAt(At(600));
    ASSERT_EQ(RecNow(), 1);
    // The switch is read on each pass: turning it off clears the bytes, and turning it on again
    // resumes recording with the same engine.
    m_pSys->m_F_p_GetData()->byScheduleMonitor = 0;
    PassAt(At(600, 1));
    EXPECT_EQ(Type(), 0);
    EXPECT_EQ(RecNow(), 0);
    m_pSys->m_F_p_GetData()->byScheduleMonitor = 1;
    PassAt(At(600, 2));
    EXPECT_EQ(RecNow(), 1);
}

TEST_F(SchEngTest, SlotsWithoutUsableChannelStayInert)
{
    // A device whose enabled channel is -1 (none) or beyond 63 must never be written.
    CShmDev_QX *d2 = m_env.m_F_p_GetShmDevInfo(2, true);
    CShmDev_QX *d3 = m_env.m_F_p_GetShmDevInfo(3, true);
    // The usable channels are 0 to 63, so -1 and 64 are the nearest values outside on either side.
    d2->m_F_p_GetData()->nEnabledCh = -1;
    d3->m_F_p_GetData()->nEnabledCh = 64;
    Start();
    PassAt(At(600));
    for (CShmDev_QX *d : {d2, d3})
    {
        EXPECT_EQ(d->m_F_p_GetData()->byRecordType, 0);
        EXPECT_EQ(d->m_F_p_GetData()->byRecordNow, 0);
    }
    EXPECT_EQ(m_pEng->m_F_p_GetEntry(65)->m_F_n_GetDev(), -1) << "the last entry is never bound";
    EXPECT_EQ(m_pEng->m_F_p_GetEntry(66), nullptr);
    // Device 0 still records, so the two unusable devices do not stop the pass for the others.
    EXPECT_EQ(RecNow(), 1);
}

TEST_F(SchEngTest, OwnThreadWritesBytesAndDestructorClears)
{
    // The engine's thread calls the clock while the test thread runs, hence the atomic. It is
    // declared before the engine so that it outlives it.
    std::atomic<int64_t> secs{At(600).toSecsSinceEpoch()};
    auto eng = std::make_unique<CSchEngManager>(
        &m_env, [&secs] { return QDateTime::fromSecsSinceEpoch(secs.load()); }, true);
    // The time limit uses the real steady clock, since the engine's clock stands still here. If
    // the thread never writes, the loop ends after 5 seconds and the check below fails instead of
    // hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (RecNow() != 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(RecNow(), 1);
    EXPECT_EQ(Type(), 1);
    // The destructor has to end the thread before it clears the bytes; a pass still running
    // afterwards could set them again before they are read below.
    eng.reset();
    EXPECT_EQ(Type(), 0);
    EXPECT_EQ(RecNow(), 0);
}

// Every value read from the document is bounded: a bad block is refused with one log row and
// the good blocks of the day still hold; blocks a count names but the day lacks are not read.
TEST_F(SchEngTest, OutOfRangeBlocksAreRefusedAndTheGoodOnesKept)
{
    m_env.m_F_p_GetShmDevInfo(1, true)->m_F_p_GetData()->nEnabledCh = 0;
    // The count of 8 names one block more than the seven that follow. Each bad block breaks one
    // rule: a start below 0, an end past the day, a negative input number, an end before the
    // start, or no start at all. Block 6 would cover the whole day if its missing start were read
    // as 0.
    WriteSchedule("<root><Schedule><SpecialDay Count=\"2\" Day0=\"20241340\" Day1=\"20250101\"/><C000><WED Count=\"8\">" +
                  Period(0, "DayMinuteStart=\"-5\" DayMinuteEnd=\"100\" RecordType=\"1\"") +
                  Period(1, "DayMinuteStart=\"200\" DayMinuteEnd=\"5000\" RecordType=\"1\"") +
                  Period(2, "DayMinuteStart=\"300\" DayMinuteEnd=\"400\" RecordType=\"9\"") +
                  Period(3, "DayMinuteStart=\"300\" DayMinuteEnd=\"500\" RecordType=\"2\" PreAlarm=\"4\"") +
                  Period(4, "DayMinuteStart=\"600\" DayMinuteEnd=\"700\" RecordType=\"3\" DIID=\"-1\"") +
                  Period(5, "DayMinuteStart=\"900\" DayMinuteEnd=\"800\" RecordType=\"1\"") +
                  Period(6, "DayMinuteEnd=\"1439\" RecordType=\"1\"") +
                  "</WED></C000><C001><WED Count=\"2147483647\">" +
                  Period(0, "DayMinuteStart=\"1000\" DayMinuteEnd=\"1439\" RecordType=\"4\" DIID=\"-1\"") +
                  "</WED></C001></Schedule></root>");
    std::vector<std::string> rows;
    std::mutex mx;
    // Constructed here instead of through Start because this test passes a fourth argument, a sink
    // that collects the log rows.
    m_pEng = std::make_unique<CSchEngManager>(
        &m_env, [this] { return m_now; }, false,
        [&](const QString &text) {
            std::lock_guard lock(mx);
            rows.push_back(text.toStdString());
        });
    auto *dev1 = m_env.m_F_p_GetShmDevInfo(1, false)->m_F_p_GetData();
    struct Case
    {
        int minute;
        BYTE type, rec, type1;
    };
    // Block 2 covers 300 to 400 and hides block 3 there, so block 3 shows only from 401 to 500.
    // C001 has the same input number of -1 as the refused block 4 but is accepted, because its
    // type is 4 and not 3.
    const Case cases[] = {
        {0, 0, 0, 0},    // block 0 starts before midnight; no missing block reads as 0 to 0
        {150, 0, 0, 0},  //
        {250, 0, 0, 0},  // block 1 ends past the day
        {350, 0, 0, 0},  // block 2 (type 9, no recording) comes before block 3
        {450, 2, 0, 0},  // block 3 alone
        {650, 0, 0, 0},  // input -1 is no input
        {850, 0, 0, 0},  // block 5 ends before it starts
        {1200, 0, 0, 4}, // C001's one block, its count bounded
    };
    for (const Case &c : cases)
    {
        PassAt(At(c.minute));
        EXPECT_EQ(Type(), c.type) << c.minute;
        EXPECT_EQ(RecNow(), c.rec) << c.minute;
        EXPECT_EQ(dev1->byRecordType, c.type1) << c.minute;
    }
    // The loop ended at minute 1200, where no block of C000 applies, so another pass inside block
    // 3 is needed before its pre-alarm time can be checked.
    PassAt(At(450, 30));
    EXPECT_EQ(PreAlarm(), 4);

    // The sink takes this same mutex, which is not recursive, so no pass that might log may run on
    // this thread from here on.
    std::lock_guard lock(mx);
    std::string all;
    for (const std::string &r : rows)
        all += r + "\n";
    auto count = [&](const std::string &part) {
        size_t n = 0;
        for (const std::string &r : rows)
            n += r.find(part) != std::string::npos;
        return n;
    };
    // The count of C001 is cut to 1440, one block per minute of a day. Only one of them exists, so
    // the other 1439 are reported in a single row.
    for (const char *part : {"C000 WED Sch000 refused", "C000 WED Sch001 refused", "C000 WED Sch004 refused", "C000 WED Sch005 refused", "C000 WED Sch006 refused",
                             "C000 WED refused 1 blocks", "C001 WED Count 2147483647 is over 1440",
                             "C001 WED refused 1439 blocks", "SpecialDay Day0 refused"})
        EXPECT_EQ(count(part), 1u) << part << "\n" << all;
    // Type 9 is a valid period without recording, not a refused block, so Sch002 leaves no row.
    EXPECT_EQ(count("Sch002"), 0u) << all;
    EXPECT_EQ(count("Sch003"), 0u) << all;
    // The nine rows are five refused blocks, one missing block in C000, two rows for the count of
    // C001 and one for the special day.
    EXPECT_EQ(rows.size(), 9u) << "one row per refusal, though every entry reads the special days\n" << all;
}
