// The schedule document without a window: reading and writing days, special dates, the
// inclusive overlap rule and copying a day to other days and cameras.
#include "console/setup/CScheduleDoc.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ScheduleDocTests
{
using Block = CScheduleDoc::stDef_SchInfo;

// Tests build schedule XML in memory or in a temporary file, pass it through the document's read
// and write calls, and check both the returned block lists and the raw XML text. The path helpers
// turn a camera and a day number into the element path that reading, writing and direct attribute
// checks share. The overlap, insert and special date rules are static and work on plain lists, so
// those tests need no XML. No state passes from one test to another, but inside a test later
// checks often rely on what earlier calls left in the document.
bool Same(const Block &a, const Block &b)
{
    // All eight fields count, so a value lost or altered between writing and reading back makes
    // the comparison fail.
    return a.nRecordType == b.nRecordType && a.nStartMinute == b.nStartMinute && a.nEndMinute == b.nEndMinute &&
           a.nPreAlarm == b.nPreAlarm && a.nPostAlarm == b.nPostAlarm && a.nDIID == b.nDIID &&
           a.nDIMode == b.nDIMode && a.nEventForce == b.nEventForce;
}

// The times come first here while the struct begins with the type, so B(0, 480) becomes {1, 0,
// 480, 5, 5, 0, 1, 0}.
Block B(int start, int end, int type = 1)
{
    return Block{type, start, end, 5, 5, 0, 1, 0};
}

// A missing Count and a Count of 0 mean different things: the first yields one block over minutes
// 0 to 1439, the second no block at all. In the type row four blocks go in and one comes out, 7 to
// 8 with type 4. The rows compare times and list length; the remaining fields are checked once,
// after the loop.
TEST(ScheduleDoc, ReadingRulesTable)
{
    struct
    {
        const char *name;
        const char *day; // the SUN element of C000, or nullptr for none
        std::vector<std::pair<int, int>> blocks; // start, end of the blocks read
    } cases[] = {
        {"no element gives the default block", nullptr, {{0, 1439}}},
        {"no Count gives the default block", "<SUN/>", {{0, 1439}}},
        {"Count 0 is an empty day", "<SUN Count=\"0\"/>", {}},
        {"negative Count is an empty day", "<SUN Count=\"-5\"/>", {}},
        {"equal start and end dropped",
         "<SUN Count=\"2\"><Sch000 DayMinuteStart=\"60\" DayMinuteEnd=\"60\" RecordType=\"1\"/>"
         "<Sch001 DayMinuteStart=\"70\" DayMinuteEnd=\"80\" RecordType=\"2\"/></SUN>",
         {{70, 80}}},
        {"types 0, 5 and 9 dropped, 4 kept",
         "<SUN Count=\"4\"><Sch000 DayMinuteStart=\"1\" DayMinuteEnd=\"2\" RecordType=\"0\"/>"
         "<Sch001 DayMinuteStart=\"3\" DayMinuteEnd=\"4\" RecordType=\"5\"/>"
         "<Sch002 DayMinuteStart=\"5\" DayMinuteEnd=\"6\" RecordType=\"9\"/>"
         "<Sch003 DayMinuteStart=\"7\" DayMinuteEnd=\"8\" RecordType=\"4\"/></SUN>",
         {{7, 8}}},
        {"start 2000 after the end dropped",
         "<SUN Count=\"1\"><Sch000 DayMinuteStart=\"2000\" DayMinuteEnd=\"10\" RecordType=\"1\"/></SUN>", {}},
        {"Count beyond the blocks: missing ones dropped",
         "<SUN Count=\"99999\"><Sch000 DayMinuteStart=\"0\" DayMinuteEnd=\"10\" RecordType=\"1\"/></SUN>",
         {{0, 10}}},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        CScheduleDoc doc;
        // A null day becomes an empty string, which leaves C000 present but without a SUN element.
        QString xml = QStringLiteral("<root><Schedule><C000>%1</C000></Schedule></root>")
                          .arg(c.day ? QString::fromLatin1(c.day) : QString());
        ASSERT_TRUE(doc.m_F_r_Xml().m_F_b_LoadXML(xml));
        const auto list = doc.m_F_list_ReadDay(CScheduleDoc::s_F_s_WeekDayPath(0, 0));
        // The size must stop the test on a mismatch, because the loop below indexes the list by
        // the expected count.
        ASSERT_EQ(list.size(), qsizetype(c.blocks.size()));
        for (size_t i = 0; i < c.blocks.size(); ++i)
        {
            EXPECT_EQ(list[i].nStartMinute, c.blocks[i].first);
            EXPECT_EQ(list[i].nEndMinute, c.blocks[i].second);
        }
    }
    // The default block in full.
    CScheduleDoc doc;
    // This document was never loaded, so the default also holds when the camera element itself is
    // absent. value(0) yields a default-built block for an empty list, so a wrong result fails
    // here instead of reading out of range.
    EXPECT_TRUE(Same(doc.m_F_list_ReadDay(CScheduleDoc::s_F_s_WeekDayPath(3, 2)).value(0), Block{1, 0, 1439, 5, 5, 0, 1, 0}));
}

TEST(ScheduleDoc, WritingReplacesTheDayWholeAndReadsBackTheSameBlocks)
{
    CScheduleDoc doc;
    // Monday starts with three blocks, a foreign attribute and a foreign child, so an update in
    // place would leave traces that the text checks below can find.
    ASSERT_TRUE(doc.m_F_r_Xml().m_F_b_LoadXML(QStringLiteral(
        "<root><Schedule><C002><MON Count=\"3\" Extra=\"x\"><Sch000/><Sch001/><Sch002/><Old/></MON></C002></Schedule></root>")));
    const QString path = CScheduleDoc::s_F_s_WeekDayPath(2, 1);
    // Between the two blocks each field takes two different values, so one that is written or read
    // as a constant cannot pass. The second block also covers the values 0 and 59 for the alarm
    // times.
    const CScheduleDoc::DayList list = {Block{3, 10, 20, 7, 8, 2, 1, 1}, Block{2, 30, 40, 0, 59, 0, 0, 0}};
    ASSERT_TRUE(doc.m_F_b_WriteDay(path, list));
    const auto back = doc.m_F_list_ReadDay(path);
    ASSERT_EQ(back.size(), 2);
    EXPECT_TRUE(Same(back[0], list[0]));
    EXPECT_TRUE(Same(back[1], list[1]));
    // The old element and its extra content are gone; Count is the last attribute.
    const QString xml = doc.m_F_r_Xml().m_F_s_GetXML();
    EXPECT_FALSE(xml.contains(QStringLiteral("Old")));
    // Two blocks are numbered Sch000 and Sch001, so a Sch002 could only be left over from the old
    // day.
    EXPECT_FALSE(xml.contains(QStringLiteral("Sch002")));
    EXPECT_FALSE(xml.contains(QStringLiteral("Extra")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<MON Count=\"2\">")));
    // Reading back alone would accept wrong names used on both sides; the literal text pins the
    // attribute names and their order in the file.
    EXPECT_TRUE(xml.contains(QStringLiteral("<Sch000 RecordType=\"3\" DayMinuteStart=\"10\" DayMinuteEnd=\"20\" PreAlarm=\"7\" "
                                            "PostAlarm=\"8\" DIID=\"2\" DIMode=\"1\" EventForceRecord=\"1\"")));
    // An empty day is written with Count 0, and stays empty.
    ASSERT_TRUE(doc.m_F_b_WriteDay(path, {}));
    // The attribute has to be there: a day element without Count reads as the full-day default, so
    // an emptied day would come back as 0 to 1439.
    EXPECT_EQ(doc.m_F_r_Xml().m_F_s_GetValue(path, QStringLiteral("Count")), QStringLiteral("0"));
    EXPECT_TRUE(doc.m_F_list_ReadDay(path).isEmpty());
}

TEST(ScheduleDoc, MalformedOrMissingFileGivesAnEmptyScheduleAndSavesAgain)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("schedule.xml"));
    // The three contents are an empty file, markup that breaks off inside C000, and plain text.
    // All of them must leave the document usable, not merely report failure.
    for (const char *content : {"", "<root><Schedule><C000>", "not xml at all"})
    {
        SCOPED_TRACE(content);
        QFile f(path);
        // Truncate matters from the second pass on, since the pass before saved a valid document
        // under the same path.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();
        CScheduleDoc doc;
        EXPECT_FALSE(doc.m_F_b_Load(path));
        // The single block is the default for a day without an element, so nothing of the broken
        // content was taken over.
        EXPECT_EQ(doc.m_F_list_ReadDay(CScheduleDoc::s_F_s_WeekDayPath(0, 0)).size(), 1);
        EXPECT_TRUE(doc.m_F_list_ReadSpecialDates().isEmpty());
        // The end minute 9 differs from the default 1439, so finding it after the reload proves
        // that the block came from the saved file.
        ASSERT_TRUE(doc.m_F_b_WriteDay(CScheduleDoc::s_F_s_WeekDayPath(0, 0), {B(0, 9)}));
        ASSERT_TRUE(doc.m_F_b_Save(path));
        CScheduleDoc again;
        ASSERT_TRUE(again.m_F_b_Load(path));
        EXPECT_EQ(again.m_F_list_ReadDay(CScheduleDoc::s_F_s_WeekDayPath(0, 0)).value(0).nEndMinute, 9);
    }
    CScheduleDoc none;
    EXPECT_FALSE(none.m_F_b_Load(dir.filePath(QStringLiteral("missing.xml"))));
    // Although loading failed, the XML object is open, so a first schedule can be written without
    // any further setup.
    EXPECT_TRUE(none.m_F_r_Xml().m_F_b_IsOpen());
}

TEST(ScheduleDoc, OverlapIsInclusiveAndSkipsTheTarget)
{
    // The gap between the blocks runs from 481 to 599, which gives the table its boundary values.
    const CScheduleDoc::DayList day = {B(0, 480), B(600, 700)};
    struct
    {
        // skip is the index of the block being edited, or -1 when a new block is tested against
        // the whole day.
        int start, end, skip;
        bool overlaps;
    } cases[] = {
        {480, 720, -1, true},   // shares the minute 08:00
        {481, 599, -1, false},  // between the two
        {481, 600, -1, true},   // touches the second's start
        {500, 800, -1, true},   // covers the second entirely
        {550, 800, 1, false},   // the second itself is skipped
        {0, 480, 0, false},     // unchanged times of the target
        {0, 1439, 0, true},     // the target grown over the other
        {1439, 1439, -1, false},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.start << "-" << c.end << " skip " << c.skip);
        // With skip 1, 550 to 800 is compared with 0 to 480 alone and is free, although it covers
        // 600 to 700. With skip 0, 0 to 1439 still meets 600 to 700.
        EXPECT_EQ(CScheduleDoc::s_F_b_Overlaps(day, B(c.start, c.end), c.skip), c.overlaps);
    }
}

TEST(ScheduleDoc, ApplyBlockAddsReplacesAndKeepsStartOrder)
{
    CScheduleDoc::DayList day = {B(0, 480)};
    // The existing block owns minute 480, so 480 is refused as a start and 481 is the first one
    // accepted. The refusal must leave the list at one block.
    EXPECT_FALSE(CScheduleDoc::s_F_b_ApplyBlock(day, B(480, 720)));
    ASSERT_EQ(day.size(), 1);
    ASSERT_TRUE(CScheduleDoc::s_F_b_ApplyBlock(day, B(481, 720)));
    ASSERT_TRUE(CScheduleDoc::s_F_b_ApplyBlock(day, B(1000, 1100, 2)));
    // This block is added last but belongs third, between 481 and 1000, so appending without
    // sorting would fail the order check.
    ASSERT_TRUE(CScheduleDoc::s_F_b_ApplyBlock(day, B(800, 900, 4)));
    ASSERT_EQ(day.size(), 4);
    const int starts[] = {0, 481, 800, 1000};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(day[i].nStartMinute, starts[i]);
    // Replacing the first block by a later range moves it in order; a replacement over a
    // neighbour is refused and changes nothing; a target beyond the day is refused.
    ASSERT_TRUE(CScheduleDoc::s_F_b_ApplyBlock(day, B(1200, 1300, 3), 0));
    // Index 0 held 0 to 480. After the replacement the starts are 481, 800, 1000 and 1200, so an
    // index taken before a successful call may point to another block afterwards.
    EXPECT_EQ(day.last().nStartMinute, 1200);
    EXPECT_EQ(day.last().nRecordType, 3);
    const auto before = day;
    // Index 0 is now the block 481 to 720. It is skipped, but 400 to 850 still runs into 800 to
    // 900.
    EXPECT_FALSE(CScheduleDoc::s_F_b_ApplyBlock(day, B(400, 850), 0));
    // Minutes 1400 to 1410 are free, so the index 9 in a list of four is the sole reason for the
    // refusal.
    EXPECT_FALSE(CScheduleDoc::s_F_b_ApplyBlock(day, B(1400, 1410), 9));
    ASSERT_EQ(day.size(), before.size());
    for (int i = 0; i < day.size(); ++i)
        EXPECT_TRUE(Same(day[i], before[i]));
}

TEST(ScheduleDoc, SpecialDatesAddOnlyTodayOrLaterOnceAndInOrder)
{
    // Dates are integers made of year, month and day digits, so numeric order is calendar order.
    // Today is passed in, which keeps the result independent of the clock.
    const int today = 20261218;
    QList<int> list;
    struct
    {
        int date;
        bool added;
    } cases[] = {{20261218, true}, {20261217, false}, {20270101, true}, {20261220, true},
                 {20261220, false}, {20270230, false}, {0, false}};
    // The rows share one list and their order matters: the repeated date is refused because the
    // row before added it. The latest date goes in before a nearer one, so the sorted result is
    // not just the order of adding. A day that February does not have and the value 0 are refused
    // as well.
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.date);
        EXPECT_EQ(CScheduleDoc::s_F_b_AddSpecialDate(list, c.date, today), c.added);
    }
    EXPECT_EQ(list, (QList<int>{20261218, 20261220, 20270101}));

    CScheduleDoc doc;
    // Count is far larger than the three day attributes, and one of those is 0. Reading must stop
    // short of both and return the two real dates.
    ASSERT_TRUE(doc.m_F_r_Xml().m_F_b_LoadXML(QStringLiteral(
        "<root><Schedule><SpecialDay Count=\"99999\" Day0=\"20261220\" Day1=\"0\" Day2=\"20270101\"/>"
        "<C000><SPD><Day20261220 Count=\"0\"/><Day20270101 Count=\"0\"/></SPD></C000>"
        "<C005><SPD><Day20261220 Count=\"0\"/></SPD></C005>"
        "<C007><SPD><Day20261220 Count=\"0\"/></SPD></C007></Schedule></root>")));
    list = doc.m_F_list_ReadSpecialDates();
    EXPECT_EQ(list, (QList<int>{20261220, 20270101}));
    // The list is changed in place, and the cameras named here, 0 and 5, lose their element for
    // that date.
    doc.m_S_DeleteSpecialDate(list, 20261220, {0, 5});
    EXPECT_EQ(list, (QList<int>{20270101}));
    const QString xml = doc.m_F_r_Xml().m_F_s_GetXML();
    EXPECT_FALSE(doc.m_F_r_Xml().m_F_s_GetXML().contains(QStringLiteral("<C000><SPD><Day20261220")));
    // The other date of camera 0 must survive, so the deletion may not take the whole SPD element.
    EXPECT_EQ(doc.m_F_r_Xml().m_F_s_GetValue(CScheduleDoc::s_F_s_SpecialDayPath(0, 20270101), QStringLiteral("Count")),
              QStringLiteral("0"));
    // The fallback text tells a removed element from one that is still there with a Count of 0.
    EXPECT_EQ(doc.m_F_r_Xml().m_F_s_GetValue(CScheduleDoc::s_F_s_SpecialDayPath(5, 20261220), QStringLiteral("Count"),
                                             QStringLiteral("gone")),
              QStringLiteral("gone"));
    // A camera that is not configured keeps its element.
    EXPECT_EQ(doc.m_F_r_Xml().m_F_s_GetValue(CScheduleDoc::s_F_s_SpecialDayPath(7, 20261220), QStringLiteral("Count")),
              QStringLiteral("0"));
    doc.m_S_WriteSpecialDates(list);
    EXPECT_EQ(doc.m_F_list_ReadSpecialDates(), list);
    EXPECT_EQ(doc.m_F_r_Xml().m_F_s_GetValue(QStringLiteral("/root/Schedule/SpecialDay"), QStringLiteral("Count")),
              QStringLiteral("1"));
    // Day1 held 0 before the write, so an empty value shows that the old attributes were removed
    // and not just left outside the new Count.
    EXPECT_TRUE(doc.m_F_r_Xml().m_F_s_GetValue(QStringLiteral("/root/Schedule/SpecialDay"), QStringLiteral("Day1")).isEmpty());
}

TEST(ScheduleDoc, PasteToAllCamerasWritesOnlyTheGivenDaysOfConfiguredCameras)
{
    CXmlObj system;
    // D001 has an empty IP and D064 has a number beyond the last camera, so both are left out and
    // 0 and 3 remain.
    ASSERT_TRUE(system.m_F_b_LoadXML(QStringLiteral(
        "<root><Device><D000 IP=\"10.0.0.1\"/><D001 IP=\"\"/><D003 IP=\"10.0.0.3\"/><D064 IP=\"x\"/></Device></root>")));
    const QList<int> cams = CScheduleDoc::s_F_list_ConfiguredCameras(&system);
    EXPECT_EQ(cams, (QList<int>{0, 3}));

    CScheduleDoc doc;
    // Day -1 stands for all seven weekdays. The empty list clears them, and the elements are
    // created on the way because this document was never loaded.
    doc.m_S_PasteToAllCameras({}, -1, cams);
    for (int cam : {0, 3})
        for (int k = 0; k < 7; ++k)
        {
            SCOPED_TRACE(testing::Message() << cam << "/" << k);
            EXPECT_EQ(doc.m_F_r_Xml().m_F_s_GetValue(CScheduleDoc::s_F_s_WeekDayPath(cam, k), QStringLiteral("Count")),
                      QStringLiteral("0"));
        }
    // Camera 1 lies between the two targets, so its absence shows that the paste follows the list
    // and not a range.
    EXPECT_FALSE(doc.m_F_r_Xml().m_F_s_GetXML().contains(QStringLiteral("C001")));

    doc.m_S_PasteToAllCameras({B(60, 120, 2)}, 3, cams);
    for (int cam : {0, 3})
    {
        EXPECT_EQ(doc.m_F_list_ReadDay(CScheduleDoc::s_F_s_WeekDayPath(cam, 3)).value(0).nRecordType, 2);
        // Day 2 is still empty from the first paste. Had the second one removed its element, the
        // day would read as the default block.
        EXPECT_TRUE(doc.m_F_list_ReadDay(CScheduleDoc::s_F_s_WeekDayPath(cam, 2)).isEmpty());
    }
}

TEST(ScheduleDoc, RemoveCameraTakesItsWholeScheduleOnly)
{
    CScheduleDoc doc;
    ASSERT_TRUE(doc.m_F_r_Xml().m_F_b_LoadXML(QStringLiteral(
        "<root><Schedule><C001><SUN Count=\"0\"/></C001><C002><SUN Count=\"0\"/></C002></Schedule></root>")));
    EXPECT_TRUE(doc.m_F_b_RemoveCamera(1));
    // 64 and -1 lie just outside the camera numbers 0 to 63 and are refused.
    EXPECT_FALSE(doc.m_F_b_RemoveCamera(64));
    EXPECT_FALSE(doc.m_F_b_RemoveCamera(-1));
    EXPECT_FALSE(doc.m_F_r_Xml().m_F_s_GetXML().contains(QStringLiteral("C001")));
    // Camera 2 reads as empty because its Count of 0 survived; if its element had gone too, the
    // default block would appear here.
    EXPECT_TRUE(doc.m_F_list_ReadDay(CScheduleDoc::s_F_s_WeekDayPath(2, 0)).isEmpty());
}
}
