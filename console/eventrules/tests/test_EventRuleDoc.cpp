// The event rule document: paths, counted lists, HTTP-notify identifiers, the reconciliation
// with the device list, saving and damaged files.
#include "console/eventrules/CEventRuleDoc.h"

#include "global/env/CEnvObj.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QString>

#include <filesystem>
#include <fstream>
#include <functional>

namespace
{
    // The argument starts inside the opening C000 tag, so it must bring the attributes and the
    // closing ">" before any children: SetCount="0"> gives a channel with no sets.
    std::string Ch(const std::string &sets) { return "<root><Local><C000 " + sets + "</C000></Local></root>"; }

    // One row of the rule table: act changes the document loaded from xml, and check then looks at
    // the same document. The name shows up in the failure message.
    struct DocCase
    {
        const char *name;
        std::string xml;
        std::function<void(CEventRuleDoc &)> act;
        std::function<void(CEventRuleDoc &)> check;
    };

    // The default -99 stands for a missing attribute. It cannot be -1, since that is a value the
    // document really stores, for instance in "DINum".
    int Int(CEventRuleDoc &d, const char *path, const char *key, int def = -99)
    {
        return d.m_F_r_Xml().m_F_n_GetValueInt(QString::fromLatin1(path), QString::fromLatin1(key), def);
    }

    // Device 2 has its only channel at C005 while the rules below name its channel 0, so the
    // reconciliation has to correct channels as well as remove devices.
    const std::string kSystem =
        "<root><Device><D000><C000/></D000><D002><C005/></D002></Device></root>"; // device 1 is gone

    // Camera 0 with two schedules' worth of actions that name devices 0, 1 and 2.
    const std::string kBeforeReconcile =
        "<root>"
        "<D000><C000 SetCount=\"1\"><Set000 Type=\"0\" SchCount=\"1\"><Sch000 ActionCount=\"4\">"
        "<Action000 Type=\"2\" Dev=\"1\" DevCh=\"0\" DO=\"0\"/>"
        "<Action001 Type=\"2\" Dev=\"2\" DevCh=\"0\" DO=\"1\"/>"
        "<Action002 Type=\"5\" RecordCount=\"3\"><Record000 Dev=\"1\" DevCh=\"0\"/><Record001 Dev=\"0\" DevCh=\"0\"/>"
        "<Record002 Dev=\"2\" DevCh=\"0\"/></Action002>"
        "<Action003 Type=\"13\" Dev=\"1\" DO=\"0\"/>"
        "</Sch000></Set000></C000></D000>"
        "<D001><C000 SetCount=\"1\"><Set000 Type=\"6\"/></C000></D001>"
        "<D002><C000 SetCount=\"0\"/></D002>"
        "<I001><C000 SetCount=\"0\"/></I001>"
        "</root>";
}

// The document's rules, one row per case, each on its own small document.
TEST(EventRuleDoc, DocumentRules)
{
    const DocCase cases[] = {
        {"one node under two paths", Ch("SetCount=\"0\">"),
         [](CEventRuleDoc &d) {
             // The return value is the number of the new set: with "SetCount" 0 it becomes Set000.
             EXPECT_EQ(d.m_F_n_AddSet(QStringLiteral("Local/C000"), 5, -1), 0);
             // Written through the path without "/root/" and read back below with it, which shows
             // that both spellings reach one node.
             d.m_F_r_Xml().m_F_b_SetValue(QStringLiteral("Local/C000/Set000"), QStringLiteral("Mark"), LONG(7));
         },
         [](CEventRuleDoc &d) {
             EXPECT_EQ(Int(d, "/root/Local/C000/Set000", "Mark"), 7);
             EXPECT_EQ(Int(d, "/root/Local/C000", "SetCount"), 1);
             EXPECT_EQ(Int(d, "/root/Local/C000/Set000", "Type"), 5);
             // AddSet itself wrote these two attributes; had it left them out, Int would give -99.
             EXPECT_EQ(Int(d, "/root/Local/C000/Set000", "SchCount"), 0);
             EXPECT_EQ(Int(d, "/root/Local/C000/Set000", "DINum"), -1);
             // The arguments are owner, kind, channel and set. Owner -1 gives the "Local" branch
             // and kind 1 an "I" element, so 3, 1, 0, 2 ends in I003/C000/Set002.
             EXPECT_EQ(CEventRuleDoc::s_F_s_SetPath(-1, 0, 0, 0), QStringLiteral("Local/C000/Set000"));
             EXPECT_EQ(CEventRuleDoc::s_F_s_SetPath(3, 1, 0, 2), QStringLiteral("/root/I003/C000/Set002"));
         }},
        {"removing Set001 of three",
         Ch("SetCount=\"3\"><Set000 Type=\"5\" N=\"a\"/><Set001 Type=\"7\" N=\"b\"><Sch000/></Set001>"
            "<Set002 Type=\"19\" N=\"c\"/>"),
         [](CEventRuleDoc &d) { EXPECT_TRUE(d.m_F_b_RemoveSet(QStringLiteral("Local/C000"), 1)); },
         [](CEventRuleDoc &d) {
             EXPECT_EQ(Int(d, "Local/C000", "SetCount"), 2);
             EXPECT_EQ(d.m_F_r_Xml().m_F_s_GetValue(QStringLiteral("Local/C000/Set000"), QStringLiteral("N")), "a");
             // The former Set002 has moved down to close the gap, as its "N" of "c" shows.
             EXPECT_EQ(d.m_F_r_Xml().m_F_s_GetValue(QStringLiteral("Local/C000/Set001"), QStringLiteral("N")), "c");
             EXPECT_EQ(d.m_F_n_GetCount(QStringLiteral("Local/C000"), QStringLiteral("SetCount")), 2);
             // Looking at the child names as well proves that no Set002 element is left behind the
             // lowered count.
             QStringList keys;
             d.m_F_r_Xml().m_F_n_GetChildKey(QStringLiteral("Local/C000"), keys);
             EXPECT_EQ(keys, (QStringList{"Set000", "Set001"}));
             // After the removal the sets are 0 and 1, so 2 is just past the end and is refused
             // like a negative number.
             EXPECT_FALSE(d.m_F_b_RemoveSet(QStringLiteral("Local/C000"), 2));
             EXPECT_FALSE(d.m_F_b_RemoveSet(QStringLiteral("Local/C000"), -1));
         }},
        {"HttpNotifyEventID 0, 1, then 2 after the first is removed",
         "<root><D000><C000 SetCount=\"1\"><Set000 Type=\"0\"/></C000></D000></root>",
         [](CEventRuleDoc &d) {
             const QString ch = CEventRuleDoc::s_F_s_ChannelPath(0, 0, 0);
             // Set000 is already there, so the new sets get numbers 1 and 2, while their
             // identifiers start at 0 and 1.
             EXPECT_EQ(d.m_F_n_AddSet(ch, 19, -1), 1);
             EXPECT_EQ(d.m_F_n_AddSet(ch, 19, -1), 2);
             EXPECT_TRUE(d.m_F_b_RemoveSet(ch, 1));
             // Set number 2 is free again, but the identifier is one above the highest still
             // present, 1 + 1 = 2. Counting the Type 19 sets instead would give 1, which the
             // remaining set already has.
             EXPECT_EQ(d.m_F_n_AddSet(ch, 19, -1), 2);
         },
         [](CEventRuleDoc &d) {
             // This is the set first added as Set002: it was renumbered by the removal and kept
             // its identifier.
             EXPECT_EQ(Int(d, "D000/C000/Set001", "HttpNotifyEventID"), 1);
             EXPECT_EQ(Int(d, "D000/C000/Set002", "HttpNotifyEventID"), 2);
             EXPECT_EQ(Int(d, "D000/C000/Set000", "HttpNotifyEventID"), -99); // not a Type-19 set
         }},
        {"reconciliation after a device removal", kBeforeReconcile,
         [](CEventRuleDoc &d) {
             CXmlObj sys;
             // A failed ASSERT leaves only this lambda, so check would still run on the
             // unreconciled document.
             ASSERT_TRUE(sys.m_F_b_LoadXML(QString::fromStdString(kSystem)));
             EXPECT_TRUE(d.m_F_b_Reconcile(sys));
             EXPECT_FALSE(d.m_F_b_Reconcile(sys)); // a second run finds nothing
         },
         [](CEventRuleDoc &d) {
             QStringList roots;
             d.m_F_r_Xml().m_F_n_GetChildKey(QStringLiteral("/root"), roots);
             // D001 goes with its device. I001 stays although the system document lists no such
             // module, since only camera sources are matched against the devices.
             EXPECT_EQ(roots, (QStringList{"D000", "D002", "I001"}));
             const char *sch = "D000/C000/Set000/Sch000";
             EXPECT_EQ(Int(d, sch, "ActionCount"), 3);
             // The DO action of the removed device went; the others moved down.
             EXPECT_EQ(Int(d, "D000/C000/Set000/Sch000/Action000", "Type"), 2);
             // This was Action001. Its device 2 is still configured, but channel 0 became 5, the
             // one channel that device has.
             EXPECT_EQ(Int(d, "D000/C000/Set000/Sch000/Action000", "Dev"), 2);
             EXPECT_EQ(Int(d, "D000/C000/Set000/Sch000/Action000", "DevCh"), 5);
             EXPECT_EQ(Int(d, "D000/C000/Set000/Sch000/Action001", "Type"), 5);
             // Of the three recording entries only the one naming device 1 is dropped. The entries
             // for devices 0 and 2 close up to Record000 and Record001, and the count follows.
             EXPECT_EQ(Int(d, "D000/C000/Set000/Sch000/Action001", "RecordCount"), 2);
             EXPECT_EQ(Int(d, "D000/C000/Set000/Sch000/Action001/Record000", "Dev"), 0);
             EXPECT_EQ(Int(d, "D000/C000/Set000/Sch000/Action001/Record001", "Dev"), 2);
             // Channels inside the sub-entries are corrected in the same way as those on the
             // action itself.
             EXPECT_EQ(Int(d, "D000/C000/Set000/Sch000/Action001/Record001", "DevCh"), 5);
             EXPECT_EQ(Int(d, "D000/C000/Set000/Sch000/Action002", "Type"), 13); // not a camera action
             EXPECT_EQ(Int(d, "D000/C000/Set000/Sch000/Action003", "Type"), -99);
             // The source of device 2 takes its device's channel name.
             EXPECT_EQ(Int(d, "D002/C005", "SetCount"), 0);
         }},
    };
    for (const DocCase &c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh document for each row keeps the cases independent of their order.
        CEventRuleDoc d;
        ASSERT_TRUE(d.m_F_r_Xml().m_F_b_LoadXML(QString::fromStdString(c.xml)));
        c.act(d);
        c.check(d);
    }
}

// Feeds counts that are huge, negative or too large for an int, and checks that reading and adding
// go by the elements really present. It then checks that paths built from bad indices come out
// empty.
TEST(EventRuleDoc, SubEntriesAndDamagedCounts)
{
    CEventRuleDoc d;
    ASSERT_TRUE(d.m_F_r_Xml().m_F_b_LoadXML(QStringLiteral(
        "<root><Local><C000 SetCount=\"2147483647\"><Set000 Type=\"5\" SchCount=\"-4\"/>"
        "<Set001 SchCount=\"99999999999\"><Sch000 ActionCount=\"1\"><Action000 Type=\"0\" DisplayCount=\"1000000\">"
        "<Display000 Dev=\"3\" DevCh=\"0\"/></Action000></Sch000></Set001></C000></Local></root>")));
    // Counts never reach past the children present.
    EXPECT_EQ(d.m_F_n_GetCount(QStringLiteral("Local/C000"), QStringLiteral("SetCount")), 2);
    // A negative count reads as 0.
    EXPECT_EQ(d.m_F_n_GetCount(QStringLiteral("Local/C000/Set000"), QStringLiteral("SchCount")), 0);
    // 99999999999 does not fit into 32 bits, yet the one schedule present is still found.
    EXPECT_EQ(d.m_F_n_GetCount(QStringLiteral("Local/C000/Set001"), QStringLiteral("SchCount")), 1);
    // Owner -1, kind 0, channel 0, set 1, schedule 0, action 0:
    // Local/C000/Set001/Sch000/Action000.
    const QString action = CEventRuleDoc::s_F_s_ActionPath(-1, 0, 0, 1, 0, 0);
    // "DisplayCount" claims a million entries, but only Display000 exists, so the list has one.
    EXPECT_EQ(d.m_F_v_GetSubEntries(action), (std::vector<stDef_CamEntry>{{3, 0}}));
    // The new list replaces the old one instead of being appended: two entries remain, not three,
    // and "DisplayCount" is brought back to 2.
    ASSERT_TRUE(d.m_S_SetSubEntries(action, {{0, 0}, {5, 1}}));
    EXPECT_EQ(d.m_F_v_GetSubEntries(action), (std::vector<stDef_CamEntry>{{0, 0}, {5, 1}}));
    EXPECT_EQ(d.m_F_r_Xml().m_F_n_GetValueInt(action, QStringLiteral("DisplayCount"), -1), 2);
    // A new set takes the bounded count as its number.
    EXPECT_EQ(d.m_F_n_AddSet(QStringLiteral("Local/C000"), 5, -1), 2);
    // Negative indices and owners out of range give no path.
    EXPECT_TRUE(CEventRuleDoc::s_F_s_SetPath(0, 0, 0, -1).isEmpty());
    // Owner -1 is valid and means "Local", so -2 is the first owner without a path.
    EXPECT_TRUE(CEventRuleDoc::s_F_s_ChannelPath(-2, 0, 0).isEmpty());
    EXPECT_TRUE(CEventRuleDoc::s_F_s_ChannelPath(0, 0, -1).isEmpty());
    // An empty path, as the path functions give for bad indices, is refused by AddChild and
    // creates nothing.
    EXPECT_EQ(d.m_F_n_AddChild(QString(), QStringLiteral("SetCount"), QStringLiteral("Set")), -1);
    // Set000 holds no schedule, so this well-formed path leads to no action and the call must
    // fail.
    EXPECT_FALSE(d.m_S_SetSubEntries(CEventRuleDoc::s_F_s_ActionPath(-1, 0, 0, 0, 0, 0), {{1, 0}}));
}

// A malformed file reads as an empty document and is never replaced by one; a failed save
// is reported and writes no stamp; a good save closes the environment's copy and stamps.
TEST(EventRuleDoc, DamagedFilesAndSaving)
{
    QxTest::TempInstance inst;
    std::filesystem::create_directories(QxInstance::ConfigDir());
    CEnvObj env;
    // Keeps a pointer to the shared data so that the stamps can be set and read directly around
    // each save.
    CShmSystem::stDef_Info *info = env.m_F_p_GetShmSystem(true)->m_F_p_GetData();
    const std::string folder = QxInstance::ConfigDir() + "/";
    // The temporary stream is destroyed at the end of the statement, so the text is on disk before
    // the document loads it.
    std::ofstream(folder + "event.xml") << "<root><D000><C000 SetCount=\"1\"><Set000"; // cut short
    std::ofstream(folder + "system.xml") << "<root><Device/></root>";

    CEventRuleDoc d;
    EXPECT_FALSE(d.m_F_b_LoadFile(QString::fromStdString(folder + "event.xml")));
    EXPECT_EQ(d.m_F_n_GetCount(QStringLiteral("D000/C000"), QStringLiteral("SetCount")), 0);
    // A missing file counts as loaded, unlike a malformed one: there is nothing in it that a later
    // save could destroy.
    EXPECT_TRUE(d.m_F_b_LoadFile(QString::fromStdString(folder + "missing.xml")));
    // "system.xml" lists no devices, so D000 would be removed if the damaged file were taken as
    // readable. The call must fail, and the file must keep its exact text.
    EXPECT_FALSE(CEventRuleDoc::s_F_b_ReconcileFile(&env));
    std::ifstream in(folder + "event.xml");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "<root><D000><C000 SetCount=\"1\"><Set000");

    // Saving over a folder of that name fails: reported, no stamp.
    std::filesystem::remove(folder + "event.xml");
    // A directory of the file's name, itself not empty, stands in the way of writing the file.
    std::filesystem::create_directories(folder + "event.xml/x");
    // An arbitrary marker: the failed save must leave it, the good one must replace it.
    info->qwStampEvent = 5;
    EXPECT_EQ(d.m_F_n_AddSet(QStringLiteral("Local/C000"), 5, -1), 0);
    EXPECT_FALSE(d.m_F_b_SaveAndStamp(&env));
    EXPECT_EQ(info->qwStampEvent.Load(), 5u);

    std::filesystem::remove_all(folder + "event.xml");
    env.m_F_p_GetEventXML(); // a copy the save must close
    EXPECT_TRUE(d.m_F_b_SaveAndStamp(&env));
    // The exact stamp cannot be foreseen, so only its change is tested.
    EXPECT_NE(info->qwStampEvent.Load(), 5u);
    // The copy is fetched anew and shows the set added before the failed save, so that failure did
    // not lose the edit either.
    EXPECT_EQ(env.m_F_p_GetEventXML()->m_F_n_GetValueInt(QStringLiteral("Local/C000"), QStringLiteral("SetCount"), 0), 1);

    // The reconciliation of the file: camera sources of unconfigured devices go.
    std::ofstream(folder + "event.xml") << "<root><D004><C000/></D004><Local><C000/></Local></root>";
    // The file was just written past the environment, whose open copy would still show the old
    // content.
    env.m_F_p_GetEventXML()->m_F_b_Close();
    EXPECT_TRUE(CEventRuleDoc::s_F_b_ReconcileFile(&env));
    QStringList roots;
    env.m_F_p_GetEventXML()->m_F_n_GetChildKey(QStringLiteral("/root"), roots);
    // With no devices configured D004 is dropped, while "Local" depends on no device and stays.
    EXPECT_EQ(roots, QStringList{"Local"});
    env.m_F_p_GetEventXML()->m_F_b_Close();
}

// Schedules are written after their checks; actions count once; HTTP-notify sets are listed.
TEST(EventRuleDoc, SchedulesActionsAndHttpNotifySets)
{
    CEventRuleDoc d;
    ASSERT_TRUE(d.m_F_r_Xml().m_F_b_LoadXML(QStringLiteral(
        "<root><D000><C000 SetCount=\"3\"><Set000 Type=\"7\" SchCount=\"0\"/>"
        "<Set001 Type=\"19\" HttpNotifyEventID=\"4\" HttpNotifyEventName=\"door\" HttpNotifyEventMsg=\"open\"/>"
        "<Set002 Type=\"19\"/></C000></D000></root>")));
    const QString set = CEventRuleDoc::s_F_s_SetPath(0, 0, 0, 0);
    CEventRuleDoc::stDef_Schedule s;
    // One flag for each of seven days; only the second is marked, so every schedule in this test
    // falls on the same day.
    s.sWeekday = QStringLiteral("0100000");
    // Times are minutes of the day: 480 is 08:00 and 720 is 12:00.
    s.nStart = 480;
    s.nEnd = 720;
    s.nAlarm = 0;
    s.nIntervalSec = 300;
    // Index -1 adds a schedule, and the result is its number; the refusals further down return
    // error constants instead.
    EXPECT_EQ(d.m_F_n_SaveSchedule(set, -1, s), 0);
    const QString sch = set + QStringLiteral("/Sch000");
    EXPECT_EQ(Int(d, "D000/C000/Set000/Sch000", "Alarm"), 1); // a schedule trigger always raises
    EXPECT_EQ(Int(d, "D000/C000/Set000/Sch000", "IntervalSec"), 300);
    EXPECT_EQ(Int(d, "D000/C000/Set000/Sch000", "ActionCount"), 0);
    // The set has Type 7, and its schedule is written without a "MotionWnd" attribute.
    EXPECT_EQ(Int(d, "D000/C000/Set000/Sch000", "MotionWnd"), -99);
    s.nStart = 720;
    s.nEnd = 780;
    // The new period starts at 720, exactly where the stored one ends. Both ends belong to a
    // period, so touching is already an overlap.
    EXPECT_EQ(d.m_F_n_SaveSchedule(set, -1, s), CEventRuleDoc::vs_nOverlap);
    s.nEnd = 720;
    // The period 720 to 720 also touches the stored one, so this result shows that the order of
    // start and end is checked before overlaps.
    EXPECT_EQ(d.m_F_n_SaveSchedule(set, -1, s), CEventRuleDoc::vs_nEndNotAfterStart);
    // Both refused schedules left the count alone.
    EXPECT_EQ(Int(d, "D000/C000/Set000", "SchCount"), 1);
    s.nStart = 400; // the schedule itself is no conflict when edited
    s.nEnd = 700;
    EXPECT_EQ(d.m_F_n_SaveSchedule(set, 0, s), 0);
    EXPECT_EQ(Int(d, "D000/C000/Set000/Sch000", "StartTm"), 400);

    EXPECT_TRUE(d.m_F_b_BeginAction(sch, 0, 2));
    EXPECT_TRUE(d.m_F_b_BeginAction(sch, 0, 2)); // saved again: no new action
    EXPECT_EQ(Int(d, "D000/C000/Set000/Sch000", "ActionCount"), 1);
    // The sound action is appended after Action000 and returns its own number, 1.
    EXPECT_EQ(d.m_F_n_AddSoundAction(sch, QStringLiteral("/a.wav")), 1);
    EXPECT_EQ(Int(d, "D000/C000/Set000/Sch000/Action001", "Type"), 4);
    EXPECT_EQ(Int(d, "D000/C000/Set000/Sch000", "ActionCount"), 2);
    EXPECT_TRUE(d.m_F_b_RemoveChild(sch, QStringLiteral("ActionCount"), QStringLiteral("Action"), 0));
    // The sound action moved down from Action001 when the first action was removed.
    EXPECT_EQ(Int(d, "D000/C000/Set000/Sch000/Action000", "Type"), 4);

    const auto sets = d.m_F_v_GetHttpNotifySets(QStringLiteral("/root/D000/C000"));
    ASSERT_EQ(sets.size(), 2u);
    // nSet is the number of the set in the channel, not its place in this list: Set000 is not Type
    // 19 and is left out.
    EXPECT_EQ(sets[0].nSet, 1);
    EXPECT_EQ(sets[0].nID, 4);
    EXPECT_EQ(sets[0].sName, QStringLiteral("door"));
    EXPECT_EQ(sets[0].sMsg, QStringLiteral("open"));
    // Set002 has no identifier attribute, which reads as -1.
    EXPECT_EQ(sets[1].nID, -1);
    // The next identifier is the highest one plus one, 4 + 1; the set without an identifier does
    // not affect it.
    EXPECT_EQ(d.m_F_n_NextHttpNotifyEventID(QStringLiteral("D000/C000")), 5);
}
