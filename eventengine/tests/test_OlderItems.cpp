#include "eventengine/CActionItem.h"
#include "eventengine/CActionItem_DisplayWnd.h"
#include "eventengine/CEventItem.h"
#include "eventengine/tests/EngineFixture.h"

#include <functional>

// The older event and action classes on a temporary instance, beside the current ones.
namespace
{
    class OlderItems : public EngineFixture
    {
    protected:
        // Sets 0..11 on channel 0, each one all-day entry (the set's Type does not matter to the
        // older items: their constructor gives the type). Set 10 has level 0, set 11 no
        // "ActionSec".
        void BuildDoc(const std::string &actions = "")
        {
            std::string sets;
            for (int s = 0; s < 12; ++s)
            {
                const std::string alarm = s == 10 ? "0" : "1";
                const std::string sec = s == 11 ? "" : " ActionSec=\"10\"";
                sets += "<Set" + Pad(s) + " Type=\"0\" SchCount=\"1\"><Sch000 Weekday=\"1111111\" StartTm=\"0\" "
                        "EndTm=\"1439\" Alarm=\"" + alarm + "\"" + sec + " ActionCount=\"" +
                        (s == 0 ? std::to_string(CountActions(actions)) : "0") + "\">" + (s == 0 ? actions : "") +
                        "</Sch000></Set" + Pad(s) + ">";
            }
            WriteEventXml("<D000><C000 SetCount=\"12\">" + sets + "</C000></D000>");
            Build();
        }
        static std::string Pad(int n)
        {
            char b[8];
            std::snprintf(b, sizeof b, "%03d", n);
            return b;
        }
        static int CountActions(const std::string &actions)
        {
            int n = 0;
            for (size_t p = actions.find("<Action"); p != std::string::npos; p = actions.find("<Action", p + 1))
                ++n;
            return n;
        }
        CDeviceEvent *Device() { return m_engine->m_F_p_GetCam(0); }
        // One pass at noon plus an offset.
        void Pass(CEventItem &item, uint64_t offsetMs = 0) { PassAt(&item, 12 * 60 * kMin + offsetMs); }
    };

    struct KindCase
    {
        const char *name;
        std::function<CEventItem *(CDeviceEvent *)> make;
        int type;
        int input; // the byte that raises it; -1: none (schedule), -2: the ring's status
    };
}

// Each kind raises from its source and writes its alarm-state byte and time; with the stream
// stopped (status 5) only the disconnect and schedule kinds test anything.
TEST_F(OlderItems, TenKindsRaiseFromTheirSources)
{
    BuildDoc();
    const KindCase cases[] = {
        {"motion", [](CDeviceEvent *d) { return new CEventItem_Motion(d, 0); }, 0, 10},
        {"input 2", [](CDeviceEvent *d) { return new CEventItem_DI(d, 2, 1); }, 2, 1},
        {"disconnect", [](CDeviceEvent *d) { return new CEventItem_Disconnect(d, 6); }, 6, -2},
        {"schedule", [](CDeviceEvent *d) { return new CEventItem_Schedule(d, 7); }, 7, -1},
        {"audio", [](CDeviceEvent *d) { return new CEventItem_Audio(d, 10); }, 10, 21},
        {"tamper", [](CDeviceEvent *d) { return new CEventItem_Tamper(d, 9); }, 9, 22},
        {"PIR", [](CDeviceEvent *d) { return new CEventItem_PIR(d, 8); }, 8, 23},
        {"face", [](CDeviceEvent *d) { return new CEventItem_Face(d, 13); }, 13, 24},
        {"object", [](CDeviceEvent *d) { return new CEventItem_Object(d, 14); }, 14, 25},
        {"cross line", [](CDeviceEvent *d) { return new CEventItem_CrossLine(d, 15); }, 15, 26},
    };
    auto *ring = m_ring->m_F_p_GetData();
    for (const KindCase &c : cases)
    {
        SCOPED_TRACE(c.name);
        std::memset(m_ch0->byEvent, 0, sizeof m_ch0->byEvent);
        ring->nStatus = 2;
        std::unique_ptr<CEventItem> item(c.make(Device()));
        ASSERT_TRUE(item->m_F_b_Init(0, 0, 1));
        Pass(*item);
        EXPECT_EQ(item->m_F_b_GetAlarmed(), c.input == -1);
        if (c.input >= 0)
            m_ch0->byEvent[c.input] = 1;
        else if (c.input == -2)
            ring->nStatus = 5;
        Pass(*item, 1000);
        EXPECT_TRUE(item->m_F_b_GetAlarmed());
        EXPECT_EQ(m_ch0->byAlarmState[c.type], 1);
        EXPECT_NE(m_ch0->stAlarmTime[c.type].wYear, 0);
        item.reset();
        EXPECT_EQ(m_ch0->byAlarmState[c.type], 0);
        EXPECT_EQ(m_ch0->stAlarmTime[c.type].wYear, 0);
    }
    // Stream stopped: motion tests nothing, disconnect raises at level 1.
    ring->nStatus = 5;
    m_ch0->byEvent[10] = 1;
    CEventItem_Motion motion(Device(), 0);
    ASSERT_TRUE(motion.m_F_b_Init(0, 0, 1));
    Pass(motion);
    EXPECT_FALSE(motion.m_F_b_GetAlarmed());
    CEventItem_Disconnect gone(Device(), 6);
    ASSERT_TRUE(gone.m_F_b_Init(0, 0, 1));
    Pass(gone);
    EXPECT_TRUE(gone.m_F_b_GetAlarmed());
}

// A kind made with type 7 raises when its byte is 1, whatever the level; level 0 otherwise
// raises on a byte of 0.
TEST_F(OlderItems, TypeSevenRule)
{
    BuildDoc();
    m_ring->m_F_p_GetData()->nStatus = 2;
    CEventItem_Audio typed(Device(), 7);
    ASSERT_TRUE(typed.m_F_b_Init(0, 0, 10)); // level 0
    Pass(typed);
    EXPECT_FALSE(typed.m_F_b_GetAlarmed());
    m_ch0->byEvent[21] = 1;
    Pass(typed, 1000);
    EXPECT_TRUE(typed.m_F_b_GetAlarmed());
    typed.m_F_b_Stop();
    m_ch0->byEvent[22] = 0;
    CEventItem_Tamper low(Device(), 9);
    ASSERT_TRUE(low.m_F_b_Init(0, 0, 10));
    Pass(low);
    EXPECT_TRUE(low.m_F_b_GetAlarmed());
}

// Without "ActionSec" the older schedule item's alarm lasts 5 s (injected clock); the schedule
// flag byte says whether the alarm never ends.
TEST_F(OlderItems, ScheduleWithoutActionSecEndsAfterFiveSeconds)
{
    BuildDoc();
    m_ring->m_F_p_GetData()->nStatus = 2;
    CEventItem_Schedule item(Device(), 7);
    ASSERT_TRUE(item.m_F_b_Init(0, 0, 11));
    Pass(item);
    ASSERT_TRUE(item.m_F_b_GetAlarmed());
    EXPECT_EQ(item.m_F_n_GetActionSec(), 5);
    EXPECT_EQ(item.m_F_n_GetIntervalSec(), 60);
    EXPECT_EQ(m_ch0->bySchFlag, 0);
    Pass(item, 5000);
    EXPECT_TRUE(item.m_F_b_GetAlarmed());
    Pass(item, 6000);
    EXPECT_FALSE(item.m_F_b_GetAlarmed());
    EXPECT_EQ(m_ch0->byAlarmState[7], 0);
    // The next raise comes IntervalSec after the first.
    Pass(item, 59000);
    EXPECT_FALSE(item.m_F_b_GetAlarmed());
    Pass(item, 61000);
    EXPECT_TRUE(item.m_F_b_GetAlarmed());
}

// Start, stop and the defaults before the first schedule.
TEST_F(OlderItems, StartStopAndDefaults)
{
    BuildDoc();
    CEventItem_Motion item(Device(), 0);
    EXPECT_EQ(item.m_F_n_GetAlarmLevel(), 1);
    EXPECT_EQ(item.m_F_n_GetActionSec(), 0);
    EXPECT_EQ(item.m_F_n_GetIntervalSec(), 60);
    EXPECT_FALSE(item.m_F_b_Start()); // not initialised
    ASSERT_TRUE(item.m_F_b_Init(0, 0, 1));
    EXPECT_TRUE(item.m_F_b_Start());
    EXPECT_FALSE(item.m_F_b_Start());
    EXPECT_TRUE(item.m_F_b_IsRunning());
    EXPECT_TRUE(item.m_F_b_Stop());
    EXPECT_FALSE(item.m_F_b_IsRunning());
    EXPECT_EQ(item.m_F_p_GetEventInfoData()->nEventType, 0);
    EXPECT_EQ(std::string(item.m_F_p_GetEventInfoData()->szSource, 4), "C000");
}

// Bad numbers or a missing set node: init fails, nothing is written in the blocks.
TEST_F(OlderItems, BadNumbersFailCleanly)
{
    BuildDoc();
    const std::vector<uint8_t> before(reinterpret_cast<uint8_t *>(m_devInfo),
                                      reinterpret_cast<uint8_t *>(m_devInfo) + sizeof *m_devInfo);
    const int bad[][3] = {{-1, 0, 0}, {66, 0, 0}, {0, -1, 0}, {0, 64, 0}, {0, 0, -1}, {0, 0, 1000}, {0, 0, 12}, {1, 0, 0}};
    for (const auto &b : bad)
    {
        CEventItem_Motion item(Device(), 0);
        EXPECT_FALSE(item.m_F_b_Init(b[0], b[1], b[2])) << b[0] << " " << b[1] << " " << b[2];
        EXPECT_FALSE(item.m_F_b_Start());
        item.m_F_n_ThreadRun();
    }
    CEventItem_DI wrongInput(Device(), 1, 7);
    EXPECT_FALSE(wrongInput.m_F_b_Init(0, 0, 0));
    CEventItem_Motion noDevice(nullptr, 0);
    EXPECT_FALSE(noDevice.m_F_b_Init(0, 0, 0));
    std::unique_ptr<CActionItem> action(CActionItem::s_F_p_New(2, nullptr));
    EXPECT_FALSE(action->m_F_b_Init(0, 0, 0, 0, -1, 0));
    action->m_S_AlarmON();
    EXPECT_EQ(CActionItem::s_F_p_New(3, nullptr), nullptr);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), reinterpret_cast<uint8_t *>(m_devInfo)));
}

namespace
{
    struct PairCase
    {
        const char *name;
        int type;
        std::function<int32_t()> field;
    };
}

// Each older action beside its current counterpart on the same node: the same effects on
// raise, on lower and on destruction while raised. The listed differences: the older display
// leaves the last-marked device and input alone; the older output and preset accept a
// negative device at init (and still write nothing).
TEST_F(OlderItems, OlderActionsMatchTheCurrentOnes)
{
    BuildDoc("<Action000 Type=\"0\" DisplayCount=\"2\"><Display000 Dev=\"0\" DevCh=\"0\"/><Display001 Dev=\"0\" "
             "DevCh=\"1\"/></Action000>"
             "<Action001 Type=\"2\" Dev=\"0\" DevCh=\"0\" DO=\"1\" Output=\"1\"/>"
             "<Action002 Type=\"5\" RecordCount=\"1\"><Record000 Dev=\"0\" DevCh=\"0\"/></Action002>"
             "<Action003 Type=\"9\" Dev=\"0\" DevCh=\"0\" ID=\"3\"/>"
             "<Action004 Type=\"10\" PanCount=\"1\"><Pan000 Dev=\"0\" DevCh=\"0\"/></Action004>"
             "<Action005 Type=\"2\" Dev=\"-1\" DevCh=\"0\" DO=\"0\" Output=\"1\"/>"
             "<Action006 Type=\"9\" Dev=\"0\" DevCh=\"-1\" ID=\"3\"/>");
    CEventItem_Motion older(Device(), 0);
    ASSERT_TRUE(older.m_F_b_Init(0, 0, 0));
    CEventItem_Base *current = CamItem(0);
    ASSERT_NE(current, nullptr);
    PassAt(current, 12 * 60 * kMin); // the current item loads its entry (its actions are fakes)
    const PairCase cases[] = {
        {"display", 0, [this] { return m_devInfo->chInfo[1].nDisplayCount[0].Load(); }},
        {"camera output", 2, [this] { return m_ch0->nWantDO[1].Load(); }},
        {"event recording", 5, [this] { return m_devInfo->nEventRecordCount.Load(); }},
        {"preset", 9, [this] { return m_ch0->nWantPreset.Load(); }},
        {"auto-pan", 10, [this] { return m_ch0->nAutoPan.Load(); }},
    };
    int index = 0;
    for (const PairCase &c : cases)
    {
        SCOPED_TRACE(c.name);
        const int node = index++;
        std::vector<int32_t> seenOlder, seenCurrent;
        {
            std::unique_ptr<CActionItem> a(CActionItem::s_F_p_New(c.type, &older));
            ASSERT_TRUE(a);
            EXPECT_TRUE(a->m_F_b_Init(0, 0, 0, 0, node, 0));
            a->m_S_AlarmON();
            a->m_S_AlarmON();
            seenOlder.push_back(c.field());
            a->m_S_AlarmOFF();
            seenOlder.push_back(c.field());
            a->m_S_AlarmON();
        }
        seenOlder.push_back(c.field());
        {
            std::unique_ptr<CActionItem_Base> b(c.type == 0 ? new CActionItem_DisplayWnd(current, current->m_F_p_GetEngineEnv())
                                                            : CActionItem_Base::s_F_p_New(c.type, current, current->m_F_p_GetEngineEnv()));
            ASSERT_TRUE(b);
            b->m_F_b_Init(node);
            b->m_F_b_Alarm();
            seenCurrent.push_back(c.field());
            b->m_F_b_CancelAlarm();
            seenCurrent.push_back(c.field());
            b->m_F_b_Alarm();
        }
        seenCurrent.push_back(c.field());
        EXPECT_EQ(seenOlder, seenCurrent);
    }
    // The display differences.
    m_devInfo->nDisplayDev = 77;
    m_devInfo->nDisplayInput = 77;
    {
        std::unique_ptr<CActionItem> a(CActionItem::s_F_p_New(0, &older));
        a->m_F_b_Init(0, 0, 0, 0, 0, 0);
        a->m_S_AlarmON();
        EXPECT_EQ(m_ch0->nDisplayCount[0].Load(), 1);
        EXPECT_EQ(m_devInfo->nDisplayDev.Load(), 77);
        EXPECT_EQ(m_devInfo->nDisplayInput.Load(), 77);
    }
    EXPECT_EQ(m_ch0->nDisplayCount[0].Load(), 0);
    // Negative device or channel: the older classes accept them, the current ones do not.
    for (const int node : {5, 6})
    {
        const int type = node == 5 ? 2 : 9;
        std::unique_ptr<CActionItem> a(CActionItem::s_F_p_New(type, &older));
        EXPECT_TRUE(a->m_F_b_Init(0, 0, 0, 0, node, 0));
        std::unique_ptr<CActionItem_Base> b(CActionItem_Base::s_F_p_New(type, current, current->m_F_p_GetEngineEnv()));
        EXPECT_FALSE(b->m_F_b_Init(node));
    }
}

// The older item loads its older actions from the entry and runs them with its alarm.
TEST_F(OlderItems, ItemRunsItsOlderActions)
{
    BuildDoc("<Action000 Type=\"9\" Dev=\"0\" DevCh=\"0\" ID=\"4\"/><Action001 Type=\"3\"/>"
             "<Action002 Type=\"5\" RecordCount=\"1\"><Record000 Dev=\"0\" DevCh=\"0\"/></Action002>");
    m_ring->m_F_p_GetData()->nStatus = 2;
    CEventItem_Motion item(Device(), 0);
    ASSERT_TRUE(item.m_F_b_Init(0, 0, 0));
    Pass(item);
    EXPECT_EQ(item.m_F_n_GetOlderActionCount(), 2); // type 3 has no older class
    m_ch0->byEvent[10] = 1;
    Pass(item, 1000);
    ASSERT_TRUE(item.m_F_b_GetAlarmed());
    EXPECT_EQ(m_ch0->nWantPreset.Load(), 4);
    EXPECT_EQ(m_devInfo->nEventRecordCount.Load(), 1);
    m_ch0->byEvent[10] = 0;
    Pass(item, 12000);
    EXPECT_FALSE(item.m_F_b_GetAlarmed());
    EXPECT_EQ(m_ch0->nWantPreset.Load(), -1);
    EXPECT_EQ(m_devInfo->nEventRecordCount.Load(), 0);
}
