// Action descriptions, offered actions, event candidates, schedule overlaps and the preset list.
#include "console/eventrules/CEventRuleDoc.h"
#include "console/eventrules/CEventRuleFunc.h"

#include "global/shm/stDef_DeviceInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{
    // A document that does not load is only recorded as a failure; the test then goes on with
    // whatever x holds. The same object comes back so that the call can be chained.
    CXmlObj &Load(CXmlObj &x, const std::string &xml)
    {
        EXPECT_TRUE(x.m_F_b_LoadXML(QString::fromStdString(xml)));
        return x;
    }

    // The argument is the tail of the start tag: attributes, the closing ">" and then any child
    // elements. Each case must bring that ">" itself, and the lone ">" yields an action with no
    // Type at all.
    QString Describe(const std::string &action)
    {
        CXmlObj x;
        Load(x, "<root><Local><C000><Set000><Sch000><Action000 " + action + "</Action000></Sch000></Set000></C000></Local></root>");
        return CEventRuleFunc::s_F_s_ActionDescription(x, QStringLiteral("Local/C000/Set000/Sch000/Action000"));
    }

    // Folds each candidate into one number, code * 100 + input, so a whole list compares in one
    // line. A candidate without an input carries -1: code 7 alone becomes 699, while code 16 on
    // input 2 becomes 1602.
    std::vector<int> Codes(const std::vector<CEventRuleFunc::stDef_Candidate> &c)
    {
        std::vector<int> out;
        for (const auto &x : c)
            out.push_back(x.nCode * 100 + x.nDINum);
        return out;
    }
}

TEST(EventRuleFunc, ActionDescriptions)
{
    // Stored device numbers start at 0 and are shown from 1 with three digits, so Dev 2 reads C003
    // and a missing Dev reads C000. DivCam "3,-1,,0" follows the same shift: 3 gives 4, 0 gives 1,
    // and both -1 and an empty entry give None. The cases without RecordCount or FileType pin the
    // defaults: an empty camera part that keeps its separator, and Snapshot.
    const struct
    {
        const char *action;
        const char *text; // null: no row
    } cases[] = {
        {"Type=\"11\" Div=\"1\" DivCam=\"3,-1,,0\">", "Division:4; Camera:4,None,None,1"},
        {"Type=\"1\" FileType=\"1\" SendTo=\"a@x.org,b@y.org,\" RecordCount=\"2\"><Record000 Dev=\"0\" DevCh=\"0\"/>"
         "<Record001 Dev=\"2\" DevCh=\"0\"/>",
         "C001,C003; Record; a@x.org,b@y.org"},
        {"Type=\"1\">", "; Snapshot; "},
        {"Type=\"3\" RecordCount=\"1\"><Record000/>", "C000; Snapshot"},
        {"Type=\"0\" DisplayCount=\"2\"><Display000 Dev=\"4\"/><Display001 Dev=\"9\"/>", "C005,C010"},
        {"Type=\"5\">", ""},
        {"Type=\"6\" SnapshotCount=\"1\"><Snapshot000 Dev=\"63\"/>", "C064"},
        {"Type=\"10\" PanCount=\"1\"><Pan000 Dev=\"1\"/>", "C002"},
        {"Type=\"2\" Dev=\"0\" DO=\"1\">", "C001; DO_1; True"},
        {"Type=\"2\" Output=\"0\">", "C000; DO_0; False"},
        {"Type=\"13\" Dev=\"4\" DO=\"3\" Output=\"1\">", "I005; DO_3; True"},
        {"Type=\"4\" Path=\"/snd/a.wav\">", "/snd/a.wav"},
        {"Type=\"9\" Dev=\"2\" ID=\"3\">", "C003; ID:3"},
        {"Type=\"9\">", "C000; ID:-1"},
        {"Type=\"14\" Topic=\"door\">", "door |"},
        {"Type=\"14\" Topic=\"door\" Count=\"1\"><Notify000 Dev=\"1\"/>", "door | C002"},
        {"Type=\"11\" Div=\"42\" DivCam=\"x\">", "Division:0; Camera:1"},
        {"Type=\"7\">", nullptr},
        {"Type=\"8\">", nullptr},
        {"Type=\"12\">", nullptr},
        {"Type=\"15\">", nullptr},
        {">", nullptr},
    };
    for (const auto &c : cases)
    {
        const QString got = Describe(c.action);
        // Null and empty are different answers: Type 5 has a row with an empty text, Type 7 has no
        // row. Converted to std::string both would read "", so the null cases have to ask
        // isNull().
        if (!c.text)
            EXPECT_TRUE(got.isNull()) << c.action << " gave " << got.toStdString();
        else
            EXPECT_EQ(got.toStdString(), c.text) << c.action;
    }
    EXPECT_EQ(CEventRuleFunc::s_F_s_ActionTypeText(0), QStringLiteral("Display On Channel"));
    EXPECT_EQ(CEventRuleFunc::s_F_s_ActionTypeText(13), QStringLiteral("External DO"));
    // Type 12 has no name, just as it has no description in the table above.
    EXPECT_TRUE(CEventRuleFunc::s_F_s_ActionTypeText(12).isEmpty());
    // A language table in place of the English defaults.
    const pfnDef_LangText german = [](const QString &k, const QString &d) {
        // Only one key is translated; any other falls back to the default passed in, as a partly
        // filled language table would.
        return k == u"Record" ? QStringLiteral("Aufnahme") : d;
    };
    // The action has no RecordCount, so the camera part is empty and the text starts with the
    // separator. FileType 1 selects the word that is looked up under "Record".
    CXmlObj x;
    Load(x, "<root><A Type=\"3\" FileType=\"1\"/></root>");
    EXPECT_EQ(CEventRuleFunc::s_F_s_ActionDescription(x, QStringLiteral("A"), german), QStringLiteral("; Aufnahme"));
}

TEST(EventRuleFunc, OfferedActions)
{
    // S1 already holds types 5, 11, 1, 1 and 7. Only 5 and 11 vanish from its offer, so those two
    // are allowed once per schedule, while type 1 stays on offer although it is there twice. S2
    // claims 1000 actions but has no action elements.
    CXmlObj x;
    Load(x, "<root><S0 ActionCount=\"0\"/><S1 ActionCount=\"5\"><Action000 Type=\"5\"/><Action001 Type=\"11\"/>"
            "<Action002 Type=\"1\"/><Action003 Type=\"1\"/><Action004 Type=\"7\"/></S1><S2 ActionCount=\"1000\"/></root>");
    // The offer runs from the highest type down, and 12, 8 and 7 are not in it even for an empty
    // schedule.
    EXPECT_EQ(CEventRuleFunc::s_F_v_OfferedActions(x, QStringLiteral("S0")),
              (std::vector<int>{14, 13, 11, 10, 9, 6, 5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(CEventRuleFunc::s_F_v_OfferedActions(x, QStringLiteral("S1")),
              (std::vector<int>{14, 13, 10, 9, 6, 4, 3, 2, 1, 0}));
    // A count with no elements behind it takes nothing away: all twelve types remain.
    EXPECT_EQ(CEventRuleFunc::s_F_v_OfferedActions(x, QStringLiteral("S2")).size(), 12u);
}

TEST(EventRuleFunc, EventCandidatesAndAlarmIndex)
{
    // One owner of each kind: I/O module 2, camera device 0 and the recorder under Local. The sets
    // stored here are what the candidate lists below are measured against.
    CXmlObj x;
    Load(x, "<root><I002><C000 SetCount=\"1\"><Set000 Type=\"16\" DINum=\"1\"/></C000></I002>"
            "<D000><C000 SetCount=\"3\"><Set000 Type=\"0\"/><Set001 Type=\"19\"/><Set002 Type=\"3\" DINum=\"2\"/></C000></D000>"
            "<Local><C000 SetCount=\"1\"><Set000 Type=\"5\"/></C000></Local></root>");
    CEventRuleFunc::stDef_CamCaps none;
    // An I/O module with four inputs and a set on input 1: the trigger and inputs 0, 2, 3.
    const auto io = CEventRuleFunc::s_F_v_EventCandidates(x, 2, 1, 0, none, 4);
    // Code 7 comes first without an input (699), then code 16 once per free input. 1601 is absent
    // because Set000 already uses input 1.
    EXPECT_EQ(Codes(io), (std::vector<int>{700 - 1, 1600, 1602, 1603}));
    EXPECT_EQ(io[1].sName, QStringLiteral("External_DI_Alarm_0"));
    EXPECT_EQ(io[1].sDesc, QStringLiteral("Detect External DI Change Status"));
    // A huge input count offers at most the block's 16 inputs.
    EXPECT_EQ(CEventRuleFunc::s_F_v_EventCandidates(x, 5, 1, 0, none, 2000000000).size(), 17u);

    // A camera with motion, PIR and two inputs, holding motion, an HTTP-notify and the DI 2 set.
    auto dev = std::make_unique<nsBase::stDef_DeviceInfo>();
    // Everything the test does not fill in is zero, so no capability or input appears by accident.
    std::memset(dev.get(), 0, sizeof(nsBase::stDef_DeviceInfo));
    // Copies exactly the 30 flag characters and no terminator; what follows them stays as the
    // memset left it.
    std::memcpy(dev->chRecord[0].szCapability, "000000000000000000100000000010", 30);
    dev->chRecord[0].nDINum = 3;
    const auto caps = CEventRuleFunc::stDef_CamCaps::s_F_st_Read(dev.get(), 0);
    EXPECT_TRUE(caps.bMotion && caps.bPIR && !caps.bTamper);
    const auto cam = CEventRuleFunc::s_F_v_EventCandidates(x, 0, 0, 0, caps, 0);
    // Inputs 0 and 1 appear as codes 1 and 2, that is input + 1, which is why the stored DI 2 set
    // has Type 3. Motion (0) is held and therefore missing, whereas 19 is offered again although
    // Set001 already has it.
    EXPECT_EQ(Codes(cam), (std::vector<int>{100, 201, 600 - 1, 700 - 1, 800 - 1, 1900 - 1}));
    EXPECT_EQ(cam[0].sName, QStringLiteral("DI_Alarm_0"));
    EXPECT_EQ(cam[1].sName, QStringLiteral("DI_Alarm_1"));
    // Without a device block: what every camera offers.
    EXPECT_EQ(Codes(CEventRuleFunc::s_F_v_EventCandidates(x, 1, 0, 0, CEventRuleFunc::stDef_CamCaps::s_F_st_Read(nullptr, 0), 0)),
              (std::vector<int>{600 - 1, 700 - 1, 1900 - 1}));
    // The recorder: its disk error once.
    EXPECT_TRUE(CEventRuleFunc::s_F_v_EventCandidates(x, -1, 0, 0, none, 0).empty());
    // With 1 as the fourth argument there is no stored set in the way, so code 5 is offered again:
    // 5 * 100 - 1 = 499. The call before it meets the Type 5 set and gets nothing.
    EXPECT_EQ(Codes(CEventRuleFunc::s_F_v_EventCandidates(x, -1, 0, 1, none, 0)), (std::vector<int>{500 - 1}));
    // A negative channel gives an empty list.
    EXPECT_TRUE(CEventRuleFunc::s_F_v_EventCandidates(x, 0, 0, -3, none, 0).empty());

    // Pairs of event code and expected index. Codes 1 and 4, two of the camera inputs, share index
    // 2; 5 gives 3 and 19 gives 17. Codes outside the range, here 20 and -1, give 0.
    const int index[][2] = {{0, 1}, {1, 2}, {4, 2}, {5, 3}, {19, 17}, {20, 0}, {-1, 0}};
    for (const auto &c : index)
        EXPECT_EQ(CEventRuleFunc::s_F_n_GetAlarmEventIndex(c[0]), c[1]) << c[0];
}

TEST(EventRuleFunc, SchedulesAndPresets)
{
    // Times are minutes since midnight: 480 to 720 is 08:00 to 12:00, 600 to 660 is 10:00 to
    // 11:00. The second character of Weekday is Monday, the third Tuesday.
    CXmlObj x;
    Load(x, "<root><Set SchCount=\"2\"><Sch000 Weekday=\"0100000\" StartTm=\"480\" EndTm=\"720\"/>"
            "<Sch001 Weekday=\"1111111\" StartTm=\"600\" EndTm=\"660\"/></Set></root>");
    const QString set = QStringLiteral("Set");
    // 12:00-13:00 against 08:00-12:00 on a shared Monday: 12:00 lies in both.
    EXPECT_EQ(CEventRuleFunc::s_F_n_ScheduleConflict(x, set, 1, QStringLiteral("0100000"), 720, 780), 0);
    // The same on a Tuesday only: no shared day.
    EXPECT_EQ(CEventRuleFunc::s_F_n_ScheduleConflict(x, set, 1, QStringLiteral("0010000"), 720, 780), -1);
    // 09:00-18:00 against 10:00-11:00: neither end lies inside the other period.
    EXPECT_EQ(CEventRuleFunc::s_F_n_ScheduleConflict(x, set, 0, QStringLiteral("1111111"), 540, 1080), -1);
    // The schedule being edited is not compared with itself.
    EXPECT_EQ(CEventRuleFunc::s_F_n_ScheduleConflict(x, set, 1, QStringLiteral("0010000"), 610, 650), -1);
    // Now Sch000 is the one being edited, so 10:10 to 10:50 is held against Sch001, which covers
    // 10:00 to 11:00 every day. The result is the number of the conflicting schedule; -1 means
    // none.
    EXPECT_EQ(CEventRuleFunc::s_F_n_ScheduleConflict(x, set, 0, QStringLiteral("0010000"), 610, 650), 1);

    // A start in the last minute of the day (1439) or below zero is shown as 0, and an end of 0 is
    // shown as 1439. Neighbouring values such as 1438 and 1 pass unchanged.
    EXPECT_EQ(CEventRuleFunc::s_F_n_ShownStart(1439), 0);
    EXPECT_EQ(CEventRuleFunc::s_F_n_ShownStart(1438), 1438);
    EXPECT_EQ(CEventRuleFunc::s_F_n_ShownStart(-5), 0);
    EXPECT_EQ(CEventRuleFunc::s_F_n_ShownEnd(0), 1439);
    EXPECT_EQ(CEventRuleFunc::s_F_n_ShownEnd(1), 1);

    // Presets 1 "Door" and 3 "Gate": the second entry stores 3, its own number.
    const auto presets = CEventRuleFunc::s_F_v_PresetEntries(QStringLiteral("1:Door\n3:Gate\n\n7:After"));
    // The blank line ends the list, so "7:After" is not an entry. The size is asserted because the
    // lines below index both elements.
    ASSERT_EQ(presets.size(), 2u);
    // The text is the position in the list, counted from 1, followed by the stored line. Position
    // and preset number part ways at the second entry: position 2, preset 3.
    EXPECT_EQ(presets[0].sText, QStringLiteral("1 : 1:Door"));
    EXPECT_EQ(presets[1].sText, QStringLiteral("2 : 3:Gate"));
    EXPECT_EQ(presets[0].nID, 1);
    EXPECT_EQ(presets[1].nID, 3);
    // A line without a leading number still makes an entry, here with ID 1.
    EXPECT_EQ(CEventRuleFunc::s_F_v_PresetEntries(QStringLiteral("odd line")).at(0).nID, 1);
    EXPECT_TRUE(CEventRuleFunc::s_F_v_PresetEntries(QString()).empty());
}
