// The statistics page's import from two simulated ORBX cameras: the asked range, only changed
// hours written, negative counts skipped, the event loop running throughout, and answers
// that are too large or no report.
#include "console/setup/CAISetup_PeopleCount.h"
#include "console/eventrules/ui/tests/IOBoxDlgDriver.h"
#include "testkit/SimOrbx.h"

#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"
#include "gui/buttons/CPngBtn.h"
#include "outside/Kvl_Database/CSqliteDb.h"
#include "platform/QxInstance.h"
#include "peoplecount/CPeopleCollector.h"
#include "testkit/QxTestKit.h"

#include <QListWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace PeopleCountImportTests
{
using namespace IOBoxDlgDriver;

// Twenty minutes into hour 10, so the running hour is part of the asked range: the last hour
// stored is 10, and the end asked for is 10:59:59.
const QDateTime kNow(QDate(2024, 2, 20), QTime(10, 20, 0));
const char *const kMac[2] = {"00:11:22:33:44:00", "00:11:22:33:44:01"};

// Built in local time, like the range the first test expects, so the simulated records and the
// page agree on the hour in whatever zone the test runs.
long long Hour(int vl_nHour) { return QDateTime(kNow.date(), QTime(vl_nHour, 0)).toSecsSinceEpoch(); }

// Members are destroyed in reverse order: the database connection closes first, the page goes
// before the environment it was built on, and the temporary instance goes last.
struct Fixture
{
    QxTest::TempInstance inst;
    SimOrbx::Camera cam[2];
    std::unique_ptr<CEnvObj> env;
    std::unique_ptr<CAISetup_PeopleCount> page;
    // Initialised while the fixture is constructed, before Start() replaces the clock, so the
    // destructor has the real one to put back.
    std::function<QDateTime()> savedNow = CAISetup_PeopleCount::vs_fnNow;
    CSqliteDb db;

    // The order matters: the cameras must run before their ports can be written to system.xml, and
    // the document and the seeded rows must exist before the page is built. An ASSERT here only
    // leaves this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    void Start()
    {
        CAISetup_PeopleCount::vs_fnNow = [] { return kNow; };
        for (auto &c : cam)
            ASSERT_TRUE(c.Start("PeopleCounting0.Enable=yes\n"));
        std::filesystem::create_directories(QxInstance::ConfigDir());
        const QString pwd = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("secret"));
        std::ofstream xml(QxInstance::ConfigDir() + "/system.xml");
        xml << "<root><Device>";
        for (int i = 0; i < 2; ++i)
            xml << "<D00" << i << " DevType=\"0\" IP=\"127.0.0.1\" UID=\"admin\" PWD=\"" << pwd.toStdString()
                << "\" HttpPort=\"" << cam[i].Port() << "\" MAC=\"" << kMac[i] << "\"/>";
        xml << "</Device></root>";
        // Closing flushes the document to disk; the two cameras counted on the page further down
        // come from it.
        xml.close();
        ASSERT_TRUE(CPeopleCollector::s_F_b_OpenDb(db, QString::fromStdString(QxInstance::ConfigDir())));
        // Device number 9 marks rows the import has not written.
        ASSERT_EQ(db.m_F_n_Exec("INSERT INTO PeopleCount VALUES (9,0,1,'2024/02/20',8,5,1,'00:11:22:33:44:00');"
                                "INSERT INTO PeopleCount VALUES (9,0,1,'2024/02/20',9,0,0,'00:11:22:33:44:00');"
                                "INSERT INTO PeopleCount VALUES (9,0,1,'2024/02/20',10,7,2,'00:11:22:33:44:00');"
                                "INSERT INTO PeopleCount VALUES (9,0,1,'2024/02/20',10,1,1,'00:11:22:33:44:01');"),
                  SQLITE_OK);
        env = std::make_unique<CEnvObj>();
        page = std::make_unique<CAISetup_PeopleCount>(env.get());
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        ASSERT_EQ(page->m_F_p_Cameras()->count(), 2);
        for (int i = 0; i < 2; ++i)
            page->m_F_p_Cameras()->item(i)->setCheckState(Qt::Checked);
    }
    ~Fixture()
    {
        // The page goes first, so that it never runs on the restored clock.
        page.reset();
        CAISetup_PeopleCount::vs_fnNow = savedNow;
    }
    bool Raw(int vl_nCam, const std::string &vl_sBody)
    {
        // Starts at 0, so an exchange that yields no status counts as a failure.
        int status = 0;
        SimOrbx::Exchange(cam[vl_nCam].Port(), "POST", "/_sim/peopleraw", vl_sBody, &status);
        return status == 200;
    }
    bool People(int vl_nCam, const std::string &vl_sBody)
    {
        int status = 0;
        SimOrbx::Exchange(cam[vl_nCam].Port(), "POST", "/_sim/people", vl_sBody, &status);
        return status == 200;
    }
    // "dev,in,out" of a row, "-" when there is none.
    std::string Row(const char *vl_szMac, int vl_nCounter, const char *vl_szDate, int vl_nHour)
    {
        // Parameters are numbered from 1, result columns from 0.
        CSqliteStmt st = db.m_F_o_Prepare("SELECT DeviceNumber, InCount, OutCount, Enable FROM PeopleCount WHERE "
                                          "MAC=? AND CounterIndex=? AND Date=? AND TimeHour=?");
        st.m_S_BindText8(1, vl_szMac);
        st.m_S_Bind(2, vl_nCounter);
        st.m_S_BindText8(3, vl_szDate);
        st.m_S_Bind(4, vl_nHour);
        if (st.m_F_n_Step() != SQLITE_ROW)
            return "-";
        // A row whose Enable is not 1 gets a suffix, so an expected "0,4,4" also checks that the
        // row is enabled.
        return std::to_string(st.m_F_n_Column(0)) + "," + std::to_string(st.m_F_n_Column(1)) + "," +
               std::to_string(st.m_F_n_Column(2)) + (st.m_F_n_Column(3) == 1 ? "" : ",disabled");
    }
    long long Count(const char *vl_szSql)
    {
        CSqliteStmt st = db.m_F_o_Prepare(vl_szSql);
        // COUNT(*) yields a row even for an empty table, so -1 means the query failed and cannot
        // pass for a count of 0.
        return st.m_F_n_Step() == SQLITE_ROW ? st.m_F_n_Column(0) : -1;
    }
};

// One report line for a single hour, with the end second included: a start of 07:00:00 ends at
// 07:59:59, which is 3599 seconds later.
std::string Record(long long vl_nStart, int vl_nIn, int vl_nOut)
{
    return "StartTime:" + std::to_string(vl_nStart) + " EndTime:" + std::to_string(vl_nStart + 3599) +
           " InCount:" + std::to_string(vl_nIn) + " OutCount:" + std::to_string(vl_nOut) + "\n";
}

TEST(PeopleCountImport, ChangedHoursFromTwoCameras)
{
    if (!SimOrbx::Available())
        QX_SKIP_MISSING() << "python3 or simorbx.py missing";
    Fixture f;
    ASSERT_NO_FATAL_FAILURE(f.Start());
    // Camera 0 reports hour 8 as stored, 10 changed, 9 negative and 7 new.
    ASSERT_TRUE(f.Raw(0, Record(Hour(7), 4, 4) + Record(Hour(8), 5, 1) + Record(Hour(9), -1, 3) + Record(Hour(10), 8, 2)));
    // Camera 1 reports every hour of counter 0 with 2 in and 1 out; counter 1 gives "Error".
    ASSERT_TRUE(f.People(1, "0 2 1\n"));

    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(100);
    // Stays -1 if the event loop never runs; the check below then counts from 0.
    int ticksAtStart = -1;
    QTimer::singleShot(0, [&] { ticksAtStart = ticks; });
    Boxes boxes;
    // The import has finished when the click returns, which is why the timer can be stopped and
    // the results checked straight away.
    Click(f.page->m_F_p_Sync());
    timer.stop();
    EXPECT_FALSE(f.page->m_F_b_Importing());
    EXPECT_TRUE(f.page->m_F_p_Sync()->isEnabled());
    // Two cameras of at least 500 ms each: the GUI loop kept running meanwhile.
    EXPECT_GE(ticks - std::max(ticksAtStart, 0), 5) << ticks;
    EXPECT_TRUE(boxes.seen.empty());

    // The asked range: local midnight 29 days ago to this hour's :59:59.
    const long long start = QDateTime(QDate(2024, 1, 22), QTime(0, 0)).toSecsSinceEpoch();
    const long long end = QDateTime(kNow.date(), QTime(10, 59, 59)).toSecsSinceEpoch();
    const std::string want = "GET /people_counting.cgi?action=GetReport&CounterIndex=0&StartUtcTime=" +
                             std::to_string(start) + "&EndUtcTime=" + std::to_string(end) + "&TimeScale=1hour";
    for (auto &c : f.cam)
    {
        const std::string log = c.Log();
        EXPECT_NE(log.find(want), std::string::npos) << log;
        EXPECT_NE(log.find("CounterIndex=1&StartUtcTime=" + std::to_string(start)), std::string::npos) << log;
    }

    EXPECT_EQ(f.Row(kMac[0], 0, "2024/02/20", 7), "0,4,4");
    // Device 9 is what proves the row was not written: rewriting it with the same counts would
    // have given "0,5,1".
    EXPECT_EQ(f.Row(kMac[0], 0, "2024/02/20", 8), "9,5,1") << "unchanged hour left alone";
    // The whole record is dropped, not just the negative field: its out count of 3 is not stored
    // either.
    EXPECT_EQ(f.Row(kMac[0], 0, "2024/02/20", 9), "9,0,0") << "negative count skipped";
    EXPECT_EQ(f.Row(kMac[0], 0, "2024/02/20", 10), "0,8,2");
    // The raw report answers counter 1 too.
    EXPECT_EQ(f.Row(kMac[0], 1, "2024/02/20", 10), "0,8,2");
    // Camera 1: every hour of the range, counter 0 only.
    EXPECT_EQ(f.Row(kMac[1], 0, "2024/02/20", 10), "1,2,1");
    EXPECT_EQ(f.Row(kMac[1], 0, "2024/01/22", 0), "1,2,1");
    // 29 full days of 24 hours plus hours 0 to 10 of the last day make 696 + 11 = 707. The seeded
    // row for hour 10 is among them, replaced rather than doubled.
    EXPECT_EQ(f.Count("SELECT COUNT(*) FROM PeopleCount WHERE MAC='00:11:22:33:44:01' AND CounterIndex=0"),
              29 * 24 + 11);
    EXPECT_EQ(f.Count("SELECT COUNT(*) FROM PeopleCount WHERE MAC='00:11:22:33:44:01' AND CounterIndex=1"), 0);
    // The statistics ran afterwards.
    EXPECT_GT(f.page->m_F_n_PointCount(), 0);
}

TEST(PeopleCountImport, OversizedAndGarbageAnswersChangeNothing)
{
    if (!SimOrbx::Available())
        QX_SKIP_MISSING() << "python3 or simorbx.py missing";
    Fixture f;
    ASSERT_NO_FATAL_FAILURE(f.Start());
    // 10 MB of records, and bytes that are no report.
    std::string big;
    // Each record is well formed and would change hour 8 to 77 in and 77 out, so even a partly
    // used answer would show up in the row check below.
    while (big.size() < 10u * 1024 * 1024)
        big += Record(Hour(8), 77, 77);
    ASSERT_TRUE(f.Raw(0, big));
    // The explicit length carries the bytes past the embedded NUL: 34 before it, the NUL itself
    // and "garba". Without it the string would end at the NUL.
    ASSERT_TRUE(f.Raw(1, std::string("\x01\xff StartTime:zz InCount: OutCount:\0garbage", 40)));
    const long long before = f.Count("SELECT COUNT(*) FROM PeopleCount");
    Click(f.page->m_F_p_Sync());
    EXPECT_FALSE(f.page->m_F_b_Importing());
    EXPECT_EQ(f.Count("SELECT COUNT(*) FROM PeopleCount"), before);
    EXPECT_EQ(f.Row(kMac[0], 0, "2024/02/20", 8), "9,5,1");
    // Shows that the camera really was asked, so the unchanged table is not just the result of an
    // import that never started.
    EXPECT_NE(f.cam[0].Log().find("people_counting.cgi"), std::string::npos);
}
} // namespace PeopleCountImportTests
