// The people-count statistics page over a database made with the collector's schema: the
// camera list of this hour, day and week views with their total rows and charts, the date
// steps and the week-view click-through, the export file, and bad databases.
#include "console/setup/CAIPage_Sheet.h"
#include "console/setup/CAISetup_PeopleCount.h"
#include "console/setup/PeopleCountMath.h"
#include "console/eventrules/ui/tests/IOBoxDlgDriver.h"
#include "console/shell/ConsoleDialogs.h"
#include "console/shell/ConsoleWiring.h"

#include "base/xml/CXmlObj.h"
#include "global/env/CEnvObj.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/list/CListCtrlEx.h"
#include "outside/Kvl_Database/CSqliteDb.h"
#include "platform/QxInstance.h"
#include "peoplecount/CPeopleCollector.h"
#include "testkit/QxTestKit.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QListWidget>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace PeopleCountPageTests
{
using namespace IOBoxDlgDriver;

// The PC clock of the tests: 2024/03/31 10:20 local.
const QDateTime kNow(QDate(2024, 3, 31), QTime(10, 20, 0));

// One row of PeopleCount; Insert binds the members in this order to the table's eight columns. An
// hour with a row of zeros is not the same as an hour without a row: the first is listed as 0|0|0,
// the second is left out of the list and exported with empty fields.
struct Row
{
    int dev, counter, enable;
    const char *date;
    int hour, in, out;
    const char *mac;
};

// C000 and C001 count this hour; C002 only has older rows; C003 is disabled this hour.
const char *const kSystem =
    "<root><Device>"
    "<D000 DevType=\"0\" IP=\"127.0.0.1\" MAC=\"00:11:22:33:44:00\"/>"
    "<D001 DevType=\"0\" IP=\"127.0.0.1\" MAC=\"00:11:22:33:44:01\"/>"
    "<D002 DevType=\"0\" IP=\"127.0.0.1\" MAC=\"00:11:22:33:44:02\"/>"
    "<D003 DevType=\"0\" IP=\"127.0.0.1\" MAC=\"00:11:22:33:44:03\"/>"
    "<D004 DevType=\"2\" IP=\"127.0.0.1\" MAC=\"00:11:22:33:44:04\"/>"
    "</Device></root>";

// Binds by position, starting at 1, so the order must match the columns of the collector's table.
// True only if the single step ends in SQLITE_DONE; a constraint or lock error gives false.
bool Insert(CSqliteDb &vl_db, const Row &r)
{
    CSqliteStmt st = vl_db.m_F_o_Prepare("INSERT OR REPLACE INTO PeopleCount VALUES (?,?,?,?,?,?,?,?)");
    st.m_S_Bind(1, r.dev);
    st.m_S_Bind(2, r.counter);
    st.m_S_Bind(3, r.enable);
    st.m_S_BindText8(4, r.date);
    st.m_S_Bind(5, r.hour);
    st.m_S_Bind(6, r.in);
    st.m_S_Bind(7, r.out);
    st.m_S_BindText8(8, r.mac);
    return st.m_F_n_Step() == SQLITE_DONE;
}

// Builds the page over a temporary instance. The members' order matters: the saved hooks are
// copied by their initialisers before the constructor body replaces them, and env stands before
// page so that it outlives it.
struct Fixture
{
    QxTest::TempInstance inst;
    QxTest::TempDir out;
    std::unique_ptr<CEnvObj> env;
    std::unique_ptr<CAISetup_PeopleCount> page;
    std::function<QDateTime()> savedNow = CAISetup_PeopleCount::vs_fnNow;
    std::function<QString(QWidget *)> savedFolder = CAISetup_PeopleCount::vs_fnChooseFolder;
    // The folder hook reads this at each call, so a test can change it between two exports.
    QString folder;

    // With vl_bDb false no database is created, which is how the missing-file case is set up.
    explicit Fixture(bool vl_bDb = true)
    {
        // The hooks are static and shared by all pages, so they are set before the page is built;
        // its start date and its "this hour" come from kNow, that is 2024/03/31 and hour 10.
        CAISetup_PeopleCount::vs_fnNow = [] { return kNow; };
        CAISetup_PeopleCount::vs_fnChooseFolder = [this](QWidget *) { return folder; };
        folder = QString::fromStdString(out.Path());
        std::filesystem::create_directories(QxInstance::ConfigDir());
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete before env and page are made.
        std::ofstream(QxInstance::ConfigDir() + "/system.xml") << kSystem;
        if (vl_bDb)
        {
            CSqliteDb db;
            EXPECT_TRUE(CPeopleCollector::s_F_b_OpenDb(db, QString::fromStdString(QxInstance::ConfigDir())));
            // Hour 10 of counter 0 sums to 7+3 in and 2+4 out over C000 and C001. Device 4 has an
            // enabled row of this hour but DevType 2, so it must stay out of the camera list. The
            // row of 2024/04/04 lies one day past the week that starts on 03/28; its 50s would
            // show in the totals if the range were a day too long.
            const Row rows[] = {
                {0, 0, 1, "2024/03/31", 8, 5, 1, "00:11:22:33:44:00"},
                {0, 0, 1, "2024/03/31", 9, 0, 0, "00:11:22:33:44:00"},
                {0, 0, 1, "2024/03/31", 10, 7, 2, "00:11:22:33:44:00"},
                {0, 1, 1, "2024/03/31", 10, 100, 1, "00:11:22:33:44:00"},
                {1, 0, 1, "2024/03/31", 10, 3, 4, "00:11:22:33:44:01"},
                {1, 0, 1, "2024/03/31", 11, 2, 0, "00:11:22:33:44:01"},
                {2, 0, 1, "2024/03/30", 10, 9, 9, "00:11:22:33:44:02"},
                {3, 0, 0, "2024/03/31", 10, 0, 0, "00:11:22:33:44:03"},
                {4, 0, 1, "2024/03/31", 10, 1, 1, "00:11:22:33:44:04"},
                // A week over the month end.
                {0, 0, 1, "2024/03/28", 12, 10, 4, "00:11:22:33:44:00"},
                {0, 0, 1, "2024/04/01", 12, 6, 6, "00:11:22:33:44:00"},
                {0, 0, 1, "2024/04/03", 12, 1, 0, "00:11:22:33:44:00"},
                {0, 0, 1, "2024/04/04", 12, 50, 50, "00:11:22:33:44:00"},
                {1, 0, 1, "2024/04/02", 12, 4, 0, "00:11:22:33:44:01"},
            };
            for (const Row &r : rows)
                EXPECT_TRUE(Insert(db, r));
        }
        env = std::make_unique<CEnvObj>();
        page = std::make_unique<CAISetup_PeopleCount>(env.get());
        page->resize(900, 560);
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    }
    // The page goes first, while the hooks it may call still exist. The folder hook captures this
    // fixture, so it must not stay installed after it.
    ~Fixture()
    {
        page.reset();
        CAISetup_PeopleCount::vs_fnNow = savedNow;
        CAISetup_PeopleCount::vs_fnChooseFolder = savedFolder;
    }
    QStringList Cameras() const
    {
        QStringList s;
        for (int i = 0; i < page->m_F_p_Cameras()->count(); ++i)
            s << page->m_F_p_Cameras()->item(i)->text();
        return s;
    }
    // Matches the whole item text; a name that is not in the list changes nothing and reports
    // nothing.
    void Tick(const QString &vl_sCam, bool vl_bOn = true)
    {
        for (int i = 0; i < page->m_F_p_Cameras()->count(); ++i)
            if (page->m_F_p_Cameras()->item(i)->text() == vl_sCam)
                page->m_F_p_Cameras()->item(i)->setCheckState(vl_bOn ? Qt::Checked : Qt::Unchecked);
    }
    // The list as "text|in|out|occupancy" lines.
    QStringList Rows() const
    {
        // The empty line before the total comes out as "|||", so it counts as a row in the
        // expected texts.
        QStringList s;
        CListCtrlEx *l = page->m_F_p_List();
        for (int r = 0; r < l->GetItemCount(); ++r)
            s << QStringLiteral("%1|%2|%3|%4").arg(l->GetItemText(r, 0), l->GetItemText(r, 1), l->GetItemText(r, 2),
                                                   l->GetItemText(r, 3));
        return s;
    }
    // The time is 09:00 on purpose of a later check: the week-view click must set it to 00:00,
    // which would prove nothing if it were midnight already.
    void SetDate(const QDate &vl_d) { page->m_F_p_Date()->setDateTime(QDateTime(vl_d, QTime(9, 0))); }
    void Week() { page->m_F_p_View()->setCurrentIndex(1); }
};

// Joined into one string so that a failed comparison prints the lists line by line.
std::string Str(const QStringList &l) { return l.join(QLatin1Char('\n')).toStdString(); }

TEST(PeopleCountPage, CameraListDayViewAndTotal)
{
    Fixture f;
    // Only the ORBX cameras with an enabled row of this hour.
    EXPECT_EQ(f.Cameras(), (QStringList{"C000", "C001"}));
    EXPECT_EQ(f.page->m_F_p_View()->currentText(), QStringLiteral("Day"));
    EXPECT_EQ(f.page->m_F_p_Date()->date(), kNow.date());
    EXPECT_EQ(f.page->m_F_p_List()->headerItem()->text(3), QStringLiteral("Occupancy"));

    // No camera ticked: nothing listed, no message.
    Boxes boxes;
    Click(f.page->m_F_p_Statistics());
    EXPECT_EQ(f.page->m_F_p_List()->GetItemCount(), 0);

    f.Tick("C000");
    f.Tick("C001");
    Click(f.page->m_F_p_Statistics());
    // Hour 10 adds both cameras: 7+3=10 in, 2+4=6 out, 4 left. Hour 9 has a row of zeros and is
    // still listed. Total: 5+0+10+2=17 in, 1+0+6+0=7 out. Counter 1's 100 must not get in.
    EXPECT_EQ(Str(f.Rows()), Str({"08:00 ~ 08:59|5|1|4", "09:00 ~ 09:59|0|0|0", "10:00 ~ 10:59|10|6|4",
                                  "11:00 ~ 11:59|2|0|2", "|||", "Total|17|7|10"}));
    // The hour without people is listed but not charted.
    ASSERT_EQ(f.page->m_F_n_PointCount(), 3);
    EXPECT_EQ(f.page->m_F_s_Label(0), QStringLiteral("08"));
    EXPECT_EQ(f.page->m_F_s_Label(1), QStringLiteral("10"));

    // Counter 1 by its combo.
    f.page->m_F_p_Counter()->setCurrentIndex(1);
    // The combo refreshes the list by itself, without a click on Statistics. Only C000 has rows
    // for counter 1.
    EXPECT_EQ(Str(f.Rows()), Str({"10:00 ~ 10:59|100|1|99", "|||", "Total|100|1|99"}));
    f.page->m_F_p_Counter()->setCurrentIndex(0);

    // A click on a camera shows it alone; Statistics goes back to the ticked ones.
    QListWidget *cams = f.page->m_F_p_Cameras();
    // The click lands right of the item's middle, away from the check box, so it selects C001
    // without changing its tick.
    QTest::mouseClick(cams->viewport(), Qt::LeftButton, {}, cams->visualItemRect(cams->item(1)).center() + QPoint(20, 0));
    // Occupancy is in minus out and may go below zero: 3-4 gives -1.
    EXPECT_EQ(Str(f.Rows()), Str({"10:00 ~ 10:59|3|4|-1", "11:00 ~ 11:59|2|0|2", "|||", "Total|5|4|1"}));
    Click(f.page->m_F_p_Statistics());
    // The full total also proves that the camera click left both ticks alone.
    EXPECT_EQ(f.Rows().last(), QStringLiteral("Total|17|7|10"));
    EXPECT_TRUE(boxes.seen.empty());

    // "<" and ">" step by a day.
    Click(f.page->m_F_p_Prev());
    EXPECT_EQ(f.page->m_F_p_Date()->date(), QDate(2024, 3, 30));
    // The only row of 03/30 belongs to C002, which is not offered. An empty result has no
    // separator and no total row either.
    EXPECT_EQ(f.page->m_F_p_List()->GetItemCount(), 0);
    Click(f.page->m_F_p_Next());
    Click(f.page->m_F_p_Next());
    // Two steps from 03/30 cross the month end.
    EXPECT_EQ(f.page->m_F_p_Date()->date(), QDate(2024, 4, 1));
}

TEST(PeopleCountPage, WeekOverMonthEndAndClickThrough)
{
    Fixture f;
    f.Tick("C000");
    f.Tick("C001");
    f.SetDate(QDate(2024, 3, 28));
    f.Week();
    // The week is the seven days from the chosen date, here 03/28 to 04/03, with hours and cameras
    // summed per day. Days without rows, 03/29 and 03/30, are left out. For 03/31 that is
    // 5+0+7+3+2=17 in and 1+0+2+4+0=7 out.
    EXPECT_EQ(Str(f.Rows()), Str({"03/28|10|4|6", "03/31|17|7|10", "04/01|6|6|0", "04/02|4|0|4", "04/03|1|0|1", "|||",
                                  "Total|38|17|21"}));
    ASSERT_EQ(f.page->m_F_n_PointCount(), 5);
    // The index counts charted points, not days: 0 is 03/28, 1 is 03/31, 2 is 04/01.
    EXPECT_EQ(f.page->m_F_d_PointDate(2), QDate(2024, 4, 1));

    // The in bar of a point is trunc(v / Top x (B - T)) pixels of the In colour.
    const CRect frame = f.page->m_F_rc_BarFrame();
    const CRect plot = PeopleCountChart::s_F_rc_Plot(frame);
    // 17 is the largest single value of the week, the in count of 03/31, so it sets the scale for
    // both colours.
    const PeopleCountChart::stDef_Scale sc = PeopleCountChart::s_F_st_Scale(17);
    const int w = PeopleCountChart::s_F_n_SlotWidth(plot, 5);
    const int b = PeopleCountChart::s_F_n_BarWidth(w);
    const QImage img = f.page->grab().toImage();
    const double dpr = img.devicePixelRatio();
    // Counts the In-coloured pixels in one column of the plot. Coordinates are logical and
    // multiplied by the pixel ratio for the image, so the count stays a height in logical pixels
    // on scaled screens too.
    auto inPixels = [&](int vl_nX) {
        int n = 0;
        for (int y = plot.top; y < plot.bottom; ++y)
            n += QColor(img.pixel(int(vl_nX * dpr), int(y * dpr))) == QColor(54, 162, 235);
        return n;
    };
    const int x1 = PeopleCountChart::s_F_n_SlotCentre(plot, w, 1);
    // The In bar stands left of the slot's centre and the Out bar right of it, so half a bar width
    // either way hits the middle of one bar. Point 1 is 03/31 with 17 in, point 4 is 04/03 with 1.
    EXPECT_EQ(inPixels(x1 - b / 2), PeopleCountChart::s_F_n_BarHeight(17, sc, plot));
    EXPECT_EQ(inPixels(PeopleCountChart::s_F_n_SlotCentre(plot, w, 4) - b / 2), PeopleCountChart::s_F_n_BarHeight(1, sc, plot));
    EXPECT_EQ(QColor(img.pixel(int((x1 + b / 2) * dpr), int((plot.bottom - 2) * dpr))), QColor(255, 99, 132));

    // ">" steps a week.
    Click(f.page->m_F_p_Next());
    EXPECT_EQ(f.page->m_F_p_Date()->date(), QDate(2024, 4, 4));
    // Back to 03/28, so that the chart has its five slots again and the click position computed
    // from them holds.
    Click(f.page->m_F_p_Prev());

    // A click on the third slot opens that day.
    const int x = plot.left + 2 * (plot.Width() / 5) + 3;
    // Two slot widths plus 3 pixels from the left edge is just inside the third slot, point 2,
    // which is 04/01.
    QTest::mouseClick(f.page.get(), Qt::LeftButton, {}, QPoint(x, plot.top + 20));
    EXPECT_EQ(f.page->m_F_p_View()->currentIndex(), 0);
    EXPECT_EQ(f.page->m_F_p_Date()->date(), QDate(2024, 4, 1));
    EXPECT_EQ(f.page->m_F_p_Date()->time(), QTime(0, 0));
    EXPECT_EQ(Str(f.Rows()), Str({"12:00 ~ 12:59|6|6|0", "|||", "Total|6|6|0"}));
    // In day view a chart click does nothing.
    f.page->m_F_p_Date()->setDate(QDate(2024, 3, 31));
    Click(f.page->m_F_p_Statistics());
    const QStringList before = f.Rows();
    QTest::mouseClick(f.page.get(), Qt::LeftButton, {}, QPoint(plot.left + 5, plot.top + 20));
    EXPECT_EQ(f.page->m_F_p_Date()->date(), QDate(2024, 3, 31));
    EXPECT_EQ(f.Rows(), before);
}

// Returns the lines without the three bytes of the byte order mark, or "<missing>" if the file
// cannot be opened; in that case pl_bBom is left as it was.
QStringList ReadCsv(const QString &vl_sPath, bool *pl_bBom = nullptr)
{
    QFile file(vl_sPath);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<missing>")};
    QByteArray all = file.readAll();
    if (pl_bBom)
        *pl_bBom = all.startsWith("\xEF\xBB\xBF");
    all.remove(0, 3);
    // With every CR LF pair removed, a remaining LF must have stood alone. This changes the
    // buffer, so the text is read again from byte 3 below.
    EXPECT_FALSE(all.replace("\r\n", "").contains('\n')) << "every line ends in CR LF";
    file.seek(3);
    QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    return lines;
}

TEST(PeopleCountPage, ExportWeekAndDay)
{
    Fixture f;
    Boxes boxes;
    // Nothing listed yet.
    Click(f.page->m_F_p_Export());
    // The boxes add up over the whole test, so the awaited number is always one more than the
    // index checked next.
    ASSERT_TRUE(boxes.Await(1));
    EXPECT_EQ(boxes.seen[0].text, QStringLiteral("No data to export!"));
    // Listed by a camera click, but none ticked.
    QListWidget *cams = f.page->m_F_p_Cameras();
    QTest::mouseClick(cams->viewport(), Qt::LeftButton, {}, cams->visualItemRect(cams->item(0)).center() + QPoint(20, 0));
    ASSERT_GT(f.page->m_F_p_List()->GetItemCount(), 0);
    Click(f.page->m_F_p_Export());
    ASSERT_TRUE(boxes.Await(2));
    EXPECT_EQ(boxes.seen[1].text, QStringLiteral("Please select at least one device."));
    EXPECT_EQ(boxes.seen[1].caption, QStringLiteral("Info"));
    Click(f.page->m_F_p_Sync());
    ASSERT_TRUE(boxes.Await(3));
    EXPECT_EQ(boxes.seen[2].text, QStringLiteral("Please select at least one device."));

    f.Tick("C000");
    f.Tick("C001");
    f.SetDate(QDate(2024, 3, 28));
    f.Week();
    Click(f.page->m_F_p_Export());
    ASSERT_TRUE(boxes.Await(4));
    EXPECT_EQ(boxes.seen[3].text, QStringLiteral("Ok"));
    EXPECT_EQ(boxes.seen[3].caption, QStringLiteral("Export"));
    bool bom = false;
    const QStringList week = ReadCsv(f.folder + QStringLiteral("/20240328_Week.csv"), &bom);
    EXPECT_TRUE(bom);
    // The summary leaves out days without rows, while the detail lists all seven for each camera
    // with empty fields. C000 on 03/31 is 5+0+7=12 in and 1+0+2=3 out. Of the two empty strings at
    // the end, one is the blank line after the last camera and one is what split leaves after the
    // final CR LF.
    EXPECT_EQ(Str(week), Str({"Summary", "Time,In,Out,Occupancy", "03/28,10,4,6", "03/31,17,7,10", "04/01,6,6,0",
                              "04/02,4,0,4", "04/03,1,0,1", ",,,", "Total,38,17,21", "", "Device Detail",
                              "Device,Date,In,Out,Occupancy", "C000,2024/03/28,10,4,6", "C000,2024/03/29,,,",
                              "C000,2024/03/30,,,", "C000,2024/03/31,12,3,9", "C000,2024/04/01,6,6,0",
                              "C000,2024/04/02,,,", "C000,2024/04/03,1,0,1", "", "C001,2024/03/28,,,",
                              "C001,2024/03/29,,,", "C001,2024/03/30,,,", "C001,2024/03/31,5,4,1",
                              "C001,2024/04/01,,,", "C001,2024/04/02,4,0,4", "C001,2024/04/03,,,", "", ""}));

    // A day: 24 lines per camera.
    f.Tick("C001", false);
    f.page->m_F_p_View()->setCurrentIndex(0);
    f.page->m_F_p_Date()->setDate(QDate(2024, 3, 31));
    Click(f.page->m_F_p_Export());
    ASSERT_TRUE(boxes.Await(5));
    const QStringList day = ReadCsv(f.folder + QStringLiteral("/20240331_Day.csv"));
    const int detail = int(day.indexOf(QStringLiteral("Device,Time,In,Out,Occupancy")));
    ASSERT_GT(detail, 0) << Str(day);
    // Lines up to and including the detail header, 24 hours, the blank line after the camera, and
    // the empty piece after the final CR LF. Hour h is therefore at detail + 1 + h.
    EXPECT_EQ(day.size(), detail + 1 + 24 + 2);
    EXPECT_EQ(day[detail + 1], QStringLiteral("C000,00:00 ~ 00:59,,,"));
    EXPECT_EQ(day[detail + 9], QStringLiteral("C000,08:00 ~ 08:59,5,1,4"));
    EXPECT_EQ(day[detail + 10], QStringLiteral("C000,09:00 ~ 09:59,0,0,0"));
    EXPECT_EQ(day[detail + 24], QStringLiteral("C000,23:00 ~ 23:59,,,"));

    // A folder that cannot take the file.
    f.folder = QString::fromStdString(f.out.Path("no/such/folder"));
    Click(f.page->m_F_p_Export());
    ASSERT_TRUE(boxes.Await(6));
    EXPECT_EQ(boxes.seen[5].text, QStringLiteral("Fail to create file, please check the path or permission!"));
}

TEST(PeopleCountPage, MissingAndLockedDatabase)
{
    {
        Fixture f(false);
        const std::string db = QxInstance::ConfigDir() + "/PeopleCount.db";
        EXPECT_TRUE(f.Cameras().isEmpty());
        EXPECT_FALSE(std::filesystem::exists(db)) << "page start creates no database";
        // A camera ticked by hand: Statistics and Export say the database cannot be opened.
        auto *it = new QListWidgetItem(QStringLiteral("C000"), f.page->m_F_p_Cameras());
        // The list is empty without a database, so the test makes the item itself to get past the
        // "select at least one device" check.
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        it->setCheckState(Qt::Checked);
        it->setData(Qt::UserRole, 0);
        Boxes boxes;
        Click(f.page->m_F_p_Statistics());
        ASSERT_TRUE(boxes.Await(1));
        EXPECT_EQ(boxes.seen[0].text, QStringLiteral("Cannot open PeopleCount.db"));
        EXPECT_EQ(boxes.seen[0].caption, QStringLiteral("Error"));
        EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Critical);
        EXPECT_FALSE(std::filesystem::exists(db));
        // The import creates nothing either.
        Click(f.page->m_F_p_Sync());
        // The import goes on after the click, so the file is checked only once it has ended.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !f.page->m_F_b_Importing(); }, 30000));
        EXPECT_FALSE(std::filesystem::exists(db));
    }
    {
        // The collector holds a write lock for 2 s: the statistics wait for it.
        Fixture f;
        f.Tick("C000");
        sqlite3 *lock = nullptr;
        ASSERT_EQ(sqlite3_open((QxInstance::ConfigDir() + "/PeopleCount.db").c_str(), &lock), SQLITE_OK);
        // A rollback journal, so that the write lock keeps readers out.
        ASSERT_EQ(sqlite3_exec(lock, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(lock, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        // The click below blocks this thread while the page waits for the database, so the lock
        // has to be released from another one.
        std::thread release([lock] {
            std::this_thread::sleep_for(std::chrono::seconds(2));
            sqlite3_exec(lock, "COMMIT", nullptr, nullptr, nullptr);
        });
        Boxes boxes;
        Click(f.page->m_F_p_Statistics());
        // The join comes before the close, so that COMMIT has run and the connection is no longer
        // in use by the thread.
        release.join();
        sqlite3_close(lock);
        // C000 alone: 5+0+7 in, 1+0+2 out. Real figures and no box show that a two-second lock is
        // waited out, not reported as an error.
        EXPECT_EQ(f.Rows().last(), QStringLiteral("Total|12|3|9"));
        EXPECT_TRUE(boxes.seen.empty());
    }
}

TEST(PeopleCountPage, SheetHasTwoPages)
{
    QxTest::TempInstance inst;
    CEnvObj env;
    CAIPage_Sheet sheet(&env);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    EXPECT_EQ(sheet.windowTitle(), QStringLiteral("AI Detection"));
    ASSERT_EQ(sheet.GetPageCount(), 2);
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    EXPECT_TRUE(sheet.m_F_p_Statistics()->m_F_b_IsWindow());
    sheet.reject();

    // The console's AI command opens it.
    ConsoleWiring::s_S_RegisterAll();
    ASSERT_TRUE(ConsoleDialogs::s_F_b_HasDialog(ConsoleDialogs::vs_nCmdRunAIDetection));
    QString seen;
    // Set up before the dialog is run, because that call returns only after the modal sheet has
    // closed.
    WhenModal<CAIPage_Sheet>([&](CAIPage_Sheet *pl_pSheet) {
        seen = pl_pSheet->windowTitle();
        pl_pSheet->reject();
    });
    ConsoleDialogs::stDef_DialogCall call;
    call.pEnv = &env;
    // The sheet was rejected, so the result must not be 1, the value of QDialog::Accepted.
    EXPECT_NE(ConsoleDialogs::s_F_n_RunDialog(ConsoleDialogs::vs_nCmdRunAIDetection, call), 1);
    EXPECT_EQ(seen, QStringLiteral("AI Detection"));
    // The dialog entries are set through static calls and outlive this test, so those of these
    // commands are replaced with empty ones.
    for (int c : {1006, 1028, 1029, 1030, 1032, 1039})
        ConsoleDialogs::s_S_SetDialog(c, {});
}
} // namespace PeopleCountPageTests
