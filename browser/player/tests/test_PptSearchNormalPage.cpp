/*
 * Drives the Normal search page inside a real search sheet: fields, bar selections, calendar days,
 * and what OK stores in the sheet's result. NormalSheet opens the sheet and collects its messages;
 * without a recorder address it covers the page's own arithmetic, and with one it covers the
 * requests. The recorder is a socket that stays silent, a temporary instance with known
 * recordings, or a slow script. Requests run beside the window, so tests wait for bold days, bar
 * layers or idleness before they compare.
 */
#include "browser/player/CPptPageSearchNormal.h"
#include "browser/player/CPptSheetSearch.h"
#include "browser/player/CMainWnd_PB.h"

#include "browser/remoteplayback/tests/ExportFrontDoor.h"
#include "global/env/CEnvObj.h"
#include "gui/date/CDateTimeCtrlMouseWheel.h"
#include "gui/date/CMonthCalCtrlNoMouseWheel.h"
#include "gui/timeline/CRecordTimeListCtrl.h"
#include "gui/timeline/CRecordTimeStateBar.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxGuiTest.h"
#include "testkit/QxTestKit.h"

#include <QApplication>
#include <QPointer>
#include <QTabWidget>
#include <QTimer>
#include <QTest>
#include <QTextCharFormat>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace PptSearchNormalPageTests
{
using namespace nsPlayerOcx;

constexpr uint64_t kDay = 86400000ULL;
constexpr uint64_t kHour = 3600000ULL;
constexpr uint64_t kMin = 60000ULL;
// Day numbers count whole days from 1970-01-01 UTC, so 20157 days of 86400000 ms give
// 1741564800000.
constexpr uint64_t kMar10 = 20157ULL * kDay; // 2025-03-10 00:00 UTC
constexpr uint64_t kMar20 = 20167ULL * kDay;
constexpr uint64_t kApr15 = 20193ULL * kDay;
constexpr uint64_t kMay5 = 20213ULL * kDay;
const QRgb kBlue = qRgb(0, 0, 255); // record mode 1
const QRgb kRed = qRgb(255, 0, 0);  // record mode 4

struct Message
{
    QMessageBox::Icon icon;
    QString caption, text;
};

// Builds a zone that carries just an id in StandardName. The zeroed struct supplies the
// terminator, so the id has to be shorter than that array. A null id leaves the whole struct zero,
// which these tests use as UTC.
TIME_ZONE_INFORMATION Zone(const char *id)
{
    TIME_ZONE_INFORMATION z{};
    for (int i = 0; id && id[i]; ++i)
        z.StandardName[i] = char16_t(id[i]);
    return z;
}

// A sheet open on its Normal page with cameras 0..2 permitted; messages are recorded. Without a
// recorder the page has nothing to ask and stays active.
struct NormalSheet
{
    // Zone, privilege, recorder and message hook are all in place before show(), so the page
    // starts with them. The "111" privilege string permits cameras 0 to 2, which is why the list
    // has three rows.
    explicit NormalSheet(int mode, const CPptSheetSearch::stDef_Recorder &rec = {}, const char *zone = nullptr)
        : sheet(&env, mode, QStringLiteral("Search"), 0, nullptr, 0)
    {
        const TIME_ZONE_INFORMATION z = Zone(zone);
        env.m_S_SetTimeZoneInfo(&z);
        sheet.m_S_SetPrivilege(QStringLiteral("111"));
        sheet.m_S_SetRecorder(rec);
        // The hook answers Ok at once, so no modal box can block a test, and each call is kept for
        // the checks.
        sheet.m_S_SetMessage([this](QMessageBox::Icon i, const QString &c, const QString &t, QMessageBox::StandardButtons) {
            messages.push_back({i, c, t});
            return int(QMessageBox::Ok);
        });
        sheet.show();
        page = sheet.m_F_p_NormalPage();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        list = page->m_F_p_List();
    }
    // Selecting a date works like a user's click on the calendar: the page moves its bars to that
    // day and, with an active recorder, asks for its data.
    void Day(const QDate &d) { page->m_F_p_Calendar()->setSelectedDate(d); }
    // As the user sets a field.
    void Field(CDateTimeCtrlMouseWheel *f, int h, int m) { f->setDateTime(QDateTime(QDate(2025, 3, 10), QTime(h, m))); }
    bool Bold(const QDate &d) const
    {
        return page->m_F_p_Calendar()->dateTextFormat(d).fontWeight() == QFont::Bold;
    }
    // Measures a colour on the bar as painted: grabs the widget and takes the extent of that
    // colour along the pixel row at half height.
    QxTest::Extent Periods(int row, QRgb clr) const
    {
        CRecordTimeStateBar *bar = list->m_F_p_Bar(row);
        const QImage img = QxTest::Grab(bar);
        return QxTest::RowExtent(img, bar->height() / 2, clr);
    }
    // The pixel a time of the day falls on in a bar.
    int X(uint64_t ms) const { return int(ms * uint64_t(list->m_F_p_Bar(0)->width()) / list->m_F_n_DayLength()); }

    // The order of these members matters: the sheet takes the address of env and its message hook
    // writes to messages, so both are built before the sheet and destroyed after it.
    CEnvObj env;
    std::vector<Message> messages;
    CPptSheetSearch sheet;
    CPptPageSearchNormal *page = nullptr;
    CRecordTimeListCtrl *list = nullptr;
};

TEST(PptSearchNormalPage, LaysOutEachModeAndListsThePermittedCameras)
{
    for (int mode : {0, 1, 2})
    {
        NormalSheet s(mode);
        EXPECT_EQ(s.sheet.GetActiveIndex(), 0) << "the Normal page comes first";
        EXPECT_EQ(s.sheet.GetTabControl()->tabText(0), QStringLiteral("Normal"));
        ASSERT_EQ(s.list->topLevelItemCount(), 3) << mode;
        EXPECT_EQ(s.list->topLevelItem(2)->text(0), QStringLiteral("C003"));
        EXPECT_EQ(s.list->m_F_n_BarCount(), 3);
        // Mode 0 has no save path, mode 2 has no option box, and the local disk choice belongs to
        // mode 1.
        EXPECT_EQ(s.page->m_F_p_Path()->isHidden(), mode == 0) << mode;
        EXPECT_EQ(s.page->m_F_p_Option()->isHidden(), mode == 2) << mode;
        EXPECT_EQ(s.page->m_F_p_LocalDisk()->isHidden(), mode != 1) << mode;
        EXPECT_TRUE(s.page->m_F_p_CamBox()->isHidden()) << mode;
        EXPECT_EQ(s.page->m_F_p_Start()->displayFormat(), QStringLiteral("HH:mm"));
        EXPECT_EQ(s.page->m_F_p_Label()->text(), QStringLiteral("SelectedCamera(0) :"));
        EXPECT_TRUE(s.page->m_F_b_Ready());
        s.list->topLevelItem(0)->setCheckState(0, Qt::Checked);
        s.list->topLevelItem(2)->setCheckState(0, Qt::Checked);
        // The label counts from one, so rows 0 and 2 appear as 1 and 3.
        EXPECT_EQ(s.page->m_F_p_Label()->text(), QStringLiteral("SelectedCamera(2) : 1, 3,"));
    }
}

TEST(PptSearchNormalPage, FieldsPushEachOtherAndOkTakesWholeMinutes)
{
    NormalSheet s(0);
    s.Day(QDate(2025, 3, 10));
    CDateTimeCtrlMouseWheel *start = s.page->m_F_p_Start(), *end = s.page->m_F_p_End();
    s.Field(start, 10, 5);
    s.Field(end, 10, 30);
    uint64_t a = 0, b = 0;
    // The bars' range ends 999 ms into the end field's second: 10:30 gives 37800999. The result of
    // OK below reaches to the end of the minute instead.
    s.list->m_S_GetSelRange(a, b);
    EXPECT_EQ(a, 10 * kHour + 5 * kMin);
    EXPECT_EQ(b, 10 * kHour + 30 * kMin + 999);

    // The start past the end takes the end along, and the end before the start the start.
    s.Field(start, 11, 0);
    EXPECT_EQ(end->time(), QTime(11, 0));
    s.list->m_S_GetSelRange(a, b);
    EXPECT_EQ(a, 11 * kHour);
    EXPECT_EQ(b, 11 * kHour + 999);
    s.Field(end, 9, 0);
    EXPECT_EQ(start->time(), QTime(9, 0));
    s.list->m_S_GetSelRange(a, b);
    EXPECT_EQ(a, 9 * kHour);
    EXPECT_EQ(b, 9 * kHour + 999);

    // No camera: the message, the sheet stays.
    s.Field(start, 10, 5);
    s.Field(end, 10, 30);
    s.sheet.accept();
    ASSERT_EQ(s.messages.size(), 1u);
    EXPECT_EQ(s.messages[0].text, QStringLiteral("Please Select Camera"));
    EXPECT_TRUE(s.sheet.isVisible());
    s.list->topLevelItem(1)->setCheckState(0, Qt::Checked);
    s.sheet.accept();
    EXPECT_FALSE(s.sheet.isVisible());
    EXPECT_EQ(s.sheet.vm_stResult.nStart, kMar10 + 10 * kHour + 5 * kMin);
    // OK widens the end to the last millisecond of its minute, 10:30:59.999, so the whole minute
    // named in the field is included.
    EXPECT_EQ(s.sheet.vm_stResult.nEnd, kMar10 + 10 * kHour + 30 * kMin + 59999);
    EXPECT_EQ(s.sheet.vm_stResult.byCameras[1], 1);
    EXPECT_EQ(s.sheet.vm_stResult.byCameras[0], 0);
    EXPECT_TRUE(s.sheet.vm_stResult.bOption) << "Low Bitrate starts checked";
    EXPECT_FALSE(s.page->m_F_b_Active()) << "no requests while the sheet closes";
}

TEST(PptSearchNormalPage, ABarSelectionFillsTheFields)
{
    NormalSheet s(1);
    s.Day(QDate(2025, 3, 10));
    CRecordTimeStateBar *bar = s.list->m_F_p_Bar(0);
    // Six pixels for each quarter of an hour, 576 for a day of 24 hours.
    ASSERT_EQ(bar->width(), 24 * 4 * 6);
    // 576 pixels a day: x = 218 is 09:05, x = 248 is 10:20.
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(248, 5));
    QTest::mouseMove(bar, QPoint(218, 5));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(218, 5));
    EXPECT_EQ(s.page->m_F_p_Start()->dateTime(), QDateTime(QDate(2025, 3, 10), QTime(9, 5)));
    EXPECT_EQ(s.page->m_F_p_End()->dateTime(), QDateTime(QDate(2025, 3, 10), QTime(10, 20, 59)));
}

TEST(PptSearchNormalPage, ADefaultRangeOpenedInTheFirstHourStartsTheDayBefore)
{
    // The expected values below are built with QDateTime in the PC's local time, so they match the
    // sheet's UTC times just when the PC's offset is zero.
    if (QDateTime::currentDateTime().offsetFromUtc() != 0)
        GTEST_SKIP() << "the sheet's zone here is UTC; the PC's clock is not";
    // The page opens at 00:30:20 of the calendar's day (today).
    const QDate today = QDate::currentDate();
    // Static because the hook is a plain function pointer: a lambda that captured a local variable
    // could not be converted to one.
    static qint64 s_nNow;
    s_nNow = QDateTime(today, QTime(0, 30, 20)).toSecsSinceEpoch();
    CPptPageSearchNormal::vs_pfnNow = [] { return s_nNow; };
    NormalSheet s(0);
    // The fixed clock is needed only while the page opens. Clearing the pointer keeps it from
    // reaching later tests in the same process.
    CPptPageSearchNormal::vs_pfnNow = nullptr;
    // The default range is one hour long and ends at the minute before now: 00:30:20 gives 00:29,
    // and an hour earlier is 23:29 of the previous day.
    EXPECT_EQ(s.page->m_F_p_Start()->dateTime(), QDateTime(today.addDays(-1), QTime(23, 29)));
    EXPECT_EQ(s.page->m_F_p_End()->dateTime(), QDateTime(today, QTime(0, 29)));
    uint64_t a = 0, b = 0;
    s.list->m_S_GetSelRange(a, b);
    EXPECT_EQ(a, 0u) << "the day's bars show the range from the day's start";
    EXPECT_EQ(b, 29 * kMin + 999);

    s.list->topLevelItem(0)->setCheckState(0, Qt::Checked);
    s.sheet.accept();
    ASSERT_FALSE(s.sheet.isVisible());
    const uint64_t midnight = uint64_t(QDateTime(today, QTime(0, 0)).toMSecsSinceEpoch());
    // OK takes the start field's own date, so the range begins 31 minutes before midnight although
    // the bars could only show it from 0.
    EXPECT_EQ(s.sheet.vm_stResult.nStart, midnight - 31 * kMin);
    EXPECT_EQ(s.sheet.vm_stResult.nEnd, midnight + 29 * kMin + 59999);
}

TEST(PptSearchNormalPage, DaylightSavingDaysHaveTheirHours)
{
    NormalSheet s(0, {}, "Europe/Berlin");
    // Berlin's midnight is 22:00 UTC of the day before in summer time and 23:00 in winter time.
    // Each start therefore follows the offset in force at midnight, not the one after the change
    // later that day.
    const struct
    {
        QDate day;
        int hours;
        uint64_t start; // UTC
    } cases[] = {
        {QDate(2025, 10, 26), 25, 20387ULL * kDay - 2 * kHour},
        {QDate(2025, 3, 30), 23, 20177ULL * kDay - 1 * kHour},
        {QDate(2025, 3, 10), 24, kMar10 - 1 * kHour},
    };
    for (const auto &c : cases)
    {
        s.Day(c.day);
        EXPECT_EQ(s.list->m_F_n_GetHours(), c.hours) << c.day.toString().toStdString();
        // The bar grows and shrinks with the day: 600 pixels for 25 hours, 552 for 23, 576 for 24.
        // A pixel stays at 2.5 minutes.
        EXPECT_EQ(s.list->m_F_p_Bar(0)->width(), c.hours * 4 * 6);
        EXPECT_EQ(s.page->m_F_n_DayStart(), c.start);
        // The day's end is its last millisecond, so one is added to get the length.
        EXPECT_EQ(s.page->m_F_n_DayEnd() + 1 - s.page->m_F_n_DayStart(), uint64_t(c.hours) * kHour);
    }
    s.Day(QDate(2025, 10, 26));
    const std::vector<unsigned> labels = s.list->m_F_v_Labels();
    EXPECT_EQ(std::count(labels.begin(), labels.end(), 2u), 2) << "02:00 twice";

    // A selection in the repeated hour (the bar's fourth hour, 600 pixels a day): an edited
    // field stays in that hour on the bars, while OK takes the first 02:xx.
    CRecordTimeStateBar *bar = s.list->m_F_p_Bar(0);
    // Pixel 74 is 185 minutes after midnight. The clock was set back once by then, so the field
    // reads 02:05, not 03:05. Pixel 80 is 200 minutes, read as 02:20.
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(74, 5));
    QTest::mouseMove(bar, QPoint(80, 5));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(80, 5));
    EXPECT_EQ(s.page->m_F_p_Start()->time(), QTime(2, 5));
    EXPECT_EQ(s.page->m_F_p_End()->time(), QTime(2, 20, 59));
    // 02:50 exists twice on this day. The bars put it at 3 h 50 min after midnight, in the same
    // repeated hour as the selection, not at 2 h 50 min.
    s.page->m_F_p_End()->setTime(QTime(2, 50));
    uint64_t a = 0, b = 0;
    s.list->m_S_GetSelRange(a, b);
    EXPECT_EQ(a, 3 * kHour + 5 * kMin);
    EXPECT_EQ(b, 3 * kHour + 50 * kMin + 999);
    s.list->topLevelItem(0)->setCheckState(0, Qt::Checked);
    s.sheet.accept();
    ASSERT_FALSE(s.sheet.isVisible());
    // 02:05 in summer time is 00:05 UTC. The repeated 02:05 would be 01:05 UTC, an hour later than
    // what OK stores.
    EXPECT_EQ(s.sheet.vm_stResult.nStart, 20387ULL * kDay + 5 * kMin) << "02:05 CEST";
    EXPECT_EQ(s.sheet.vm_stResult.nEnd, 20387ULL * kDay + 50 * kMin + 59999);
}

// A recorder that takes the connection and never answers.
struct SilentPeer
{
    SilentPeer()
    {
        // The port in the zeroed address is 0, so the system picks a free one and getsockname
        // reads it back. If a step fails, port stays 0 and the test stops on it.
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        // Nothing calls accept(): the system completes connections from the listen backlog by
        // itself, so a client connects, sends its request and waits for an answer that does not
        // come.
        if (bind(fd, reinterpret_cast<sockaddr *>(&a), n) == 0 && listen(fd, 16) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n) == 0)
            port = ntohs(a.sin_port);
    }
    ~SilentPeer() { close(fd); }
    int fd = -1;
    int port = 0;
};

TEST(PptSearchNormalPage, ASilentRecorderDoesNotHoldTheWindow)
{
    // Declared before the sheet, so the socket stays open until the sheet and its pending requests
    // are gone.
    SilentPeer peer;
    ASSERT_GT(peer.port, 0);
    NormalSheet s(2, {QStringLiteral("127.0.0.1"), peer.port, QStringLiteral("viewer"), QStringLiteral("s3cret")});
    s.Day(QDate(2025, 3, 10));
    EXPECT_FALSE(s.page->m_F_b_Idle()) << "the requests wait on the worker, not in the window";
    EXPECT_TRUE(s.page->m_F_b_Active());
    s.Field(s.page->m_F_p_Start(), 10, 5);
    s.Field(s.page->m_F_p_End(), 10, 30);
    s.list->topLevelItem(2)->setCheckState(0, Qt::Checked);
    // Mode 2 asks for a folder, so without this text OK would stop at the path message rather than
    // close the sheet.
    s.page->m_F_p_Path()->setText(QStringLiteral("/tmp/out"));
    s.sheet.accept();
    EXPECT_FALSE(s.sheet.isVisible());
    EXPECT_EQ(s.sheet.vm_stResult.byCameras[2], 1);
    EXPECT_EQ(s.sheet.vm_stResult.sSavePath, QStringLiteral("/tmp/out"));
    EXPECT_TRUE(s.messages.empty());
}

// A temporary instance with recordings on 2025-03-10 (camera 1: 12:00-12:19 in record mode 1
// and 13:00-13:29 in mode 4) and 2025-03-20 (camera 2: 11:00-11:09, mode 1), and on camera 3
// on 2025-04-15 and 2025-05-05 (a day April's grid shows from the next month). Around noon
// UTC, so the recorder's own zone keeps the days.
class PptSearchNormalRecorder : public ::testing::Test
{
protected:
    // A fatal assertion in here makes gtest skip the test body, so the tests can count on the
    // recordings and a listening recorder.
    void SetUp() override
    {
        const std::string disk = dir.Path("disk");
        std::filesystem::create_directories(disk);
        // Twenty minutes with one GOP a minute put the last one at 12:19, so the period ends there
        // and not at 12:20. The other recordings follow the same count.
        ASSERT_TRUE(Record(disk, 0, kMar10 + 12 * kHour, 20, 1));
        ASSERT_TRUE(Record(disk, 0, kMar10 + 13 * kHour, 30, 4));
        ASSERT_TRUE(Record(disk, 1, kMar20 + 11 * kHour, 10, 1));
        ASSERT_TRUE(Record(disk, 2, kApr15 + 12 * kHour, 10, 1));
        ASSERT_TRUE(Record(disk, 2, kMay5 + 12 * kHour, 10, 1));
        std::string why;
        ASSERT_TRUE(door.Open(disk, why)) << why;
        rec.sHost = QStringLiteral("127.0.0.1");
        rec.nPort = door.http;
        rec.sUser = QStringLiteral("viewer");
        rec.sPass = QStringLiteral("s3cret");
    }
    // One GOP a minute.
    static bool Record(const std::string &root, int ch, uint64_t start, int minutes, int mode)
    {
        // The writer's exit code is not looked at; some output counts as success. The quotes keep
        // a path with spaces in one piece.
        return !QxTest::ShellOutput(QxTest::BesideTest("rpb_fixture_writer") + " '" + root + "' " + std::to_string(ch) +
                                    " 0 " + std::to_string(start) + " " + std::to_string(minutes) + " 60000 " +
                                    std::to_string(mode))
                    .empty();
    }

    // Members are destroyed in reverse order, so the front door goes before the directory whose
    // disk it serves.
    QxTest::TempDir dir;
    ExportTests::FrontDoor door;
    CPptSheetSearch::stDef_Recorder rec;
};

TEST_F(PptSearchNormalRecorder, RecordedDaysInBoldAndPeriodsAsBars)
{
    NormalSheet s(0, rec);
    s.Day(QDate(2025, 3, 10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.Bold(QDate(2025, 3, 10)); }, 30000));
    QDate first;
    s.page->m_F_p_Calendar()->m_F_n_GetMonthRange(first);
    // Walks the six weeks of the grid, so a mark on a wrong day, including one in the neighbouring
    // months' cells, fails as well as a missing one.
    for (QDate d = first; d < first.addDays(42); d = d.addDays(1))
        EXPECT_EQ(s.Bold(d), d == QDate(2025, 3, 10) || d == QDate(2025, 3, 20)) << d.toString().toStdString();

    // Idle is part of the condition because the checks on cameras 2 and 3 expect nothing: they
    // prove something only once the answers for all rows are in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.page->m_F_b_Idle() && s.list->m_F_p_Bar(0)->m_F_v_Layer(0).size() == 2; }, 30000));
    // The bars' pixels: the periods' start and end (last frame 40 ms after its minute) at their
    // place in the day, within a pixel.
    const QxTest::Extent noon = s.Periods(0, kBlue), afternoon = s.Periods(0, kRed);
    // With 2.5 minutes a pixel, the first period runs from 288 to about 295 and the second from
    // 312 to about 323. The last pixel belongs to the extent, hence the + 1 for its end.
    EXPECT_NEAR(noon.first, s.X(12 * kHour), 1);
    EXPECT_NEAR(noon.last + 1, s.X(12 * kHour + 19 * kMin), 1);
    EXPECT_NEAR(afternoon.first, s.X(13 * kHour), 1);
    EXPECT_NEAR(afternoon.last + 1, s.X(13 * kHour + 29 * kMin), 1);
    EXPECT_EQ(s.Periods(1, kBlue).Length(), 0) << "camera 2 has nothing that day";
    EXPECT_EQ(s.list->m_F_p_Bar(2)->m_F_v_Layer(0).size(), 0u);

    s.Day(QDate(2025, 3, 20));
    // Waits for the row that gains a period. The check further down that row 0 is empty shows that
    // the former day's bars were dropped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.page->m_F_b_Idle() && !s.list->m_F_p_Bar(1)->m_F_v_Layer(0).empty(); }, 30000));
    const QxTest::Extent later = s.Periods(1, kBlue);
    EXPECT_NEAR(later.first, s.X(11 * kHour), 1);
    EXPECT_NEAR(later.last + 1, s.X(11 * kHour + 9 * kMin), 1);
    EXPECT_TRUE(s.list->m_F_p_Bar(0)->m_F_v_Layer(0).empty());

    // Paging to April takes the chosen day along and asks for April's dates: the 15th in bold,
    // the 5th of May in the grid's last rows stays plain.
    s.page->m_F_p_Calendar()->showNextMonth();
    EXPECT_EQ(s.page->m_F_p_Calendar()->selectedDate(), QDate(2025, 4, 20));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.Bold(QDate(2025, 4, 15)); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.page->m_F_b_Idle(); }, 30000));
    // Lets events that are already queued run first, so a late mark would be on the calendar
    // before the checks that expect none.
    QCoreApplication::processEvents();
    EXPECT_FALSE(s.Bold(QDate(2025, 5, 5)));
    EXPECT_FALSE(s.Bold(QDate(2025, 3, 20))) << "March's marks go";
    EXPECT_TRUE(s.messages.empty());
}

TEST_F(PptSearchNormalRecorder, RecorderGoneGivesOneMessageAndOkDoesNothing)
{
    NormalSheet s(0, rec);
    s.Day(QDate(2025, 3, 10));
    // The page must have worked once before the recorder stops, so that the message comes from
    // losing it and not from a failed start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.list->m_F_p_Bar(0)->m_F_v_Layer(0).size() == 2; }, 30000));
    door.Stop();
    // Nothing in the test touches the page between the stop and the message: the page notices the
    // loss by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.messages.empty(); }, 30000));
    EXPECT_EQ(s.messages[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(s.messages[0].icon, QMessageBox::Warning);
    EXPECT_EQ(s.messages[0].text, QStringLiteral("Connect Close")) << "the recorder closed the connection";
    EXPECT_FALSE(s.page->m_F_b_Active());

    // Another day asks nothing; OK does nothing and says nothing.
    s.Day(QDate(2025, 3, 20));
    EXPECT_TRUE(s.page->m_F_b_Idle());
    // With a camera checked, OK has no missing input to complain about, so its silence can come
    // only from the inactive page.
    s.list->topLevelItem(0)->setCheckState(0, Qt::Checked);
    s.sheet.accept();
    EXPECT_TRUE(s.sheet.isVisible());
    EXPECT_EQ(s.sheet.vm_stResult.nStart, 0u);
    // Leaves time for a second message to turn up before the count is compared.
    QTest::qWait(1500);
    EXPECT_EQ(s.messages.size(), 1u);
    // OK no longer closes this sheet, so the test cancels it.
    s.sheet.reject();
}

// A recorder that answers each month's dates only after a while (longer than the page once
// waited): every answer is taken for its own month, and the chosen month's days turn bold.
TEST(PptSearchNormalSlowRecorder, SlowMonthAnswersAreEachTakenForTheirOwnMonth)
{
    QxTest::OutsideProgram py;
    // The script is looked up beside this source file through __FILE__, so the source tree has to
    // be present where the test runs.
    const std::string here = std::filesystem::path(__FILE__).parent_path().string();
    QxTest::OutsideProgram::Options opt;
    opt.awaitReady = true;
    const int port =
        py.Start("python3", {here + "/rpb_slow_dates.py", here + "/../../../record/tests", "6000", "10"}, opt);
    // A port that is not positive means the script did not start; Failure() then gives the reason.
    ASSERT_GT(port, 0) << py.Failure();
    CPptSheetSearch::stDef_Recorder rec;
    rec.sHost = QStringLiteral("127.0.0.1");
    rec.nPort = port;
    rec.sUser = QStringLiteral("viewer");
    rec.sPass = QStringLiteral("s3cret");
    NormalSheet s(0, rec);
    s.Day(QDate(2025, 3, 10));
    // The limit is twice that of the other tests, as each answer is held back.
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.Bold(QDate(2025, 3, 10)); }, 60000));
    EXPECT_TRUE(s.messages.empty());
}

// The sheet the main window opens asks the window's own recorder with its login.
TEST_F(PptSearchNormalRecorder, TheMainWindowsSheetAsksTheWindowsRecorder)
{
    CEnvObj env;
    // A QPointer turns null if the window is deleted on the way, and the delete at the end is then
    // harmless.
    QPointer<CMainWnd_PB> wnd = new CMainWnd_PB(&env);
    wnd->m_S_SetRecorder(rec.sHost, rec.nPort);
    wnd->m_S_SetCredentials(rec.sUser, rec.sPass);
    bool bold = false, sawSheet = false;
    CPptSheetSearch::stDef_Recorder asked;
    // The call that opens the sheet does not return until the sheet closes, so the checks are
    // queued beforehand and run inside its event loop. The lambda's references stay valid because
    // that call returns before the locals end.
    QTimer::singleShot(0, [&] {
        CPptSheetSearch *sheet = nullptr;
        (void)QTest::qWaitFor([&] { return (sheet = qobject_cast<CPptSheetSearch *>(QApplication::activeModalWidget())) != nullptr; },
                        30000);
        if (!sheet)
            return;
        sawSheet = true;
        // Copied now, while the sheet is open; the comparisons run after it has closed.
        asked = sheet->m_F_r_Recorder();
        CPptPageSearchNormal *page = sheet->m_F_p_NormalPage();
        page->m_F_p_Calendar()->setSelectedDate(QDate(2025, 3, 10));
        bold = QTest::qWaitFor(
            [&] { return page->m_F_p_Calendar()->dateTextFormat(QDate(2025, 3, 10)).fontWeight() == QFont::Bold; }, 30000);
        sheet->reject();
    });
    CMainWnd_PB::stDef_Selection sel;
    // False because the lambda cancels the sheet. That cancel is also what lets this call return.
    EXPECT_FALSE(CPptSheetSearch::s_F_b_Select(wnd, sel));
    ASSERT_TRUE(sawSheet);
    EXPECT_EQ(asked.sHost, rec.sHost);
    EXPECT_EQ(asked.nPort, rec.nPort);
    EXPECT_EQ(asked.sUser, rec.sUser);
    EXPECT_EQ(asked.sPass, rec.sPass);
    EXPECT_TRUE(bold) << "the record dates came from the window's recorder";
    delete wnd.data();
}
}
