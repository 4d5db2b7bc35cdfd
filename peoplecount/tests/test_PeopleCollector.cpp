/*
 * Runs the people-counting collector against two simulated cameras and one dead port, then checks
 * the rows in a temporary database, the requests the cameras logged and the system-log texts. The
 * fixture gives each test fresh cameras, a database and a collector whose clock stands still at
 * kNowMs. A test first sets what a camera will answer, then polls or runs the day pass, then
 * queries the table. Count packs a row's two counts into one number, In * 100 + Out, so 12 in and
 * 4 out read as 1204.
 */
#include "testkit/SimOrbx.h"
#include "global/crypto/CWinAES_QX.h"
#include "outside/Kvl_Database/CSqliteDb.h"
#include "peoplecount/CPeopleCollector.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <filesystem>
#include <memory>

namespace
{
// Everything but the name stays zero, so local and UTC hours are the same and the expected rows
// can be read straight from kNowMs.
TIME_ZONE_INFORMATION Utc()
{
    TIME_ZONE_INFORMATION z{};
    z.StandardName[0] = u'U', z.StandardName[1] = u'T', z.StandardName[2] = u'C';
    return z;
}

// 2024-03-31 10:30:00 UTC.
constexpr uint64_t kNowMs = 1711881000ull * 1000;

// What python3's sqlite3 module reads: the schema, then the rows ordered by key.
std::string PyRead(const std::string &vl_sDb)
{
    // A separate process reads the file, so it sees only what the collector has committed, not
    // what m_db still holds in an open transaction.
    const std::string cmd =
        "python3 -c \"import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); "
        "print(c.execute(\\\"select sql from sqlite_master where name='PeopleCount'\\\").fetchone()[0]); "
        "[print(r) for r in c.execute('select * from PeopleCount order by MAC, CounterIndex, Date, TimeHour')]\" " +
        vl_sDb;
    std::string out;
    if (FILE *p = popen(cmd.c_str(), "r"))
    {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

// Returns -1 when the query gives no row, which keeps a missing hour apart from a stored hour with
// 0 in and 0 out.
int Count(CSqliteDb &db, const char *sql)
{
    CSqliteStmt st = db.m_F_o_Prepare(sql);
    return st.m_F_n_Step() == SQLITE_ROW ? int(st.m_F_n_Column(0)) : -1;
}

// A port where nothing listens.
int DeadPort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port. getsockname reads the number before the socket is
    // closed, and after that a connection to it finds no listener.
    bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t l = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &l);
    close(s);
    return ntohs(a.sin_port);
}

// Devices 0 and 1 are live cameras, device 2 is the dead port. m_dir is declared before m_db, so
// the database object is destroyed before the folder object.
class PeopleCollector : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!SimOrbx::Available())
            QX_SKIP_MISSING() << "python3 or simorbx.py missing";
        const char *fixture = "PeopleCounting0.Enable=yes\nPeopleCounting1.Enable=no\n";
        // Counter 0 is on and counter 1 is off, so a single poll goes through both the enabled and
        // the disabled path.
        ASSERT_TRUE(m_cam[0].Start(fixture));
        ASSERT_TRUE(m_cam[1].Start(fixture));
        for (auto &c : m_cam)
            ASSERT_TRUE(People(c, "0 5 3\n"));
        for (int i = 0; i < 3; ++i)
        {
            stDef_PeopleCamera c;
            c.nDev = i;
            c.sIp = "127.0.0.1";
            c.sUser = "admin";
            c.sPwdCipher = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("secret"));
            c.sMac = "00:11:22:33:44:0" + std::to_string(i);
            c.nPort = i < 2 ? m_cam[i].Port() : DeadPort();
            m_cams.push_back(c);
        }
        ASSERT_TRUE(CPeopleCollector::s_F_b_OpenDb(m_db, QString::fromStdString(m_dir.Path())));
    }

    // Each line holds counter, in and out: "0 5 3" makes counter 0 report 5 in and 3 out for every
    // hour asked.
    static bool People(SimOrbx::Camera &c, const std::string &lines)
    {
        int status = 0;
        SimOrbx::Exchange(c.Port(), "POST", "/_sim/people", lines, &status);
        return status == 200;
    }
    // Replaces the report with the given bytes. An empty body ends that and brings the counts set
    // through People back.
    static bool Raw(SimOrbx::Camera &c, const std::string &bytes)
    {
        int status = 0;
        SimOrbx::Exchange(c.Port(), "POST", "/_sim/peopleraw", bytes, &status);
        return status == 200;
    }

    QxTest::TempDir m_dir;
    SimOrbx::Camera m_cam[2];
    std::vector<stDef_PeopleCamera> m_cams;
    CSqliteDb m_db;
    CPeopleCollector m_coll{Utc(), [] { return kNowMs; }};
};
} // namespace

// Comparing the whole table also shows what must be absent: device 2 leaves no row, and a counter
// that is off gets a row with NULL counts, not zeros.
TEST_F(PeopleCollector, PollWritesTheHourAndReplacesIt)
{
    for (const auto &c : m_cams)
        m_coll.m_S_PollDevice(c, m_db);
    // SQLite keeps the statement without "IF NOT EXISTS" and the closing semicolon.
    std::string create = CPeopleCollector::vs_szCreate;
    create.erase(create.find("IF NOT EXISTS "), 14);
    create.pop_back();
    const std::string want = create + "\n"
        "(0, 0, 1, '2024/03/31', 10, 5, 3, '00:11:22:33:44:00')\n"
        "(0, 1, 0, '2024/03/31', 10, None, None, '00:11:22:33:44:00')\n"
        "(1, 0, 1, '2024/03/31', 10, 5, 3, '00:11:22:33:44:01')\n"
        "(1, 1, 0, '2024/03/31', 10, None, None, '00:11:22:33:44:01')\n";
    EXPECT_EQ(PyRead(m_dir.Path("PeopleCount.db")), want);
    // The report asked for the hour's UTC window; the password never shows in a request.
    const std::string log = m_cam[0].Log();
    // 10:30:00 is 1711881000. Its hour starts 1800 seconds earlier, at 1711879200, and ends 3599
    // seconds after that, at 1711882799.
    EXPECT_NE(log.find("GetReport&CounterIndex=0&StartUtcTime=1711879200&EndUtcTime=1711882799&TimeScale=1hour"),
              std::string::npos)
        << log;
    // The counter that is off must not be asked for a report at all.
    EXPECT_EQ(log.find("CounterIndex=1"), std::string::npos) << log;

    // The second poll falls in the same hour and so has the same primary key: the row must be
    // replaced, leaving one row with 9 * 100 + 4 = 904.
    ASSERT_TRUE(People(m_cam[0], "0 9 4\n"));
    m_coll.m_S_PollDevice(m_cams[0], m_db);
    EXPECT_EQ(Count(m_db, "select count(*) from PeopleCount where DeviceNumber=0 and CounterIndex=0"), 1);
    EXPECT_EQ(Count(m_db, "select InCount*100+OutCount from PeopleCount where DeviceNumber=0 and CounterIndex=0"),
              904);
}

TEST_F(PeopleCollector, BadAnswersWriteNothingWrong)
{
    struct Case
    {
        const char *name;
        std::string raw;
        int value; // In*100+Out of the hour's row after the poll (1204: the stored row stayed)
    };
    // One line of 1 MiB stays under vs_nMaxAnswer, so the answer must be read and the record
    // behind it found: 1 * 100 + 2 = 102.
    std::string big(1 << 20, 'x');
    big += "\nStartTime:1711879200 InCount:1 OutCount:2\n";
    const Case cases[] = {
        {"error", "StartTime:1711879200 InCount:1 OutCount:2\nError\n", 1204},
        {"no numbers", "StartTime:1711879200 InCount:a OutCount:b\n", 1204},
        {"negative", "StartTime:1711879200 InCount:-4 OutCount:2\n", 1204},
        {"no start time", "InCount:7 OutCount:7\n", 1204},
        {"html", "<html><body>Service Unavailable</body></html>\n", 1204},
        {"empty", "", 1204},
        {"1 MiB answer", big, 102},
        // A readable report without a record of this hour: the hour had nobody.
        {"another hour only", "StartTime:1711875600 InCount:8 OutCount:8\n", 0},
    };
    for (const Case &c : cases)
    {
        // The row is put back before each case, so 1204 afterwards means this poll left it alone
        // and no earlier case has a part in it.
        m_db.m_F_n_Exec("DELETE FROM PeopleCount");
        ASSERT_EQ(m_db.m_F_n_Exec("INSERT INTO PeopleCount VALUES (0, 0, 1, '2024/03/31', 10, 12, 4, "
                                  "'00:11:22:33:44:00')"),
                  SQLITE_OK);
        // An empty body would switch the raw answer off, so the empty case sends a lone newline.
        ASSERT_TRUE(Raw(m_cam[0], c.raw.empty() ? std::string("\n") : c.raw));
        m_coll.m_S_PollDevice(m_cams[0], m_db);
        // Limited to counter 0 because the poll also writes a row for counter 1.
        EXPECT_EQ(Count(m_db, "select count(*) from PeopleCount where CounterIndex=0"), 1) << c.name;
        EXPECT_EQ(Count(m_db, "select InCount*100+OutCount from PeopleCount where CounterIndex=0"), c.value) << c.name;
    }
    // A camera without MAC is not asked at all.
    stDef_PeopleCamera noMac = m_cams[1];
    noMac.sMac.clear();
    // The log must not grow by a single byte, which rules out even the enable question.
    const size_t before = m_cam[1].Log().size();
    m_coll.m_S_PollDevice(noMac, m_db);
    EXPECT_EQ(m_cam[1].Log().size(), before);
    // No configuration folder: no database, and no folder made.
    CSqliteDb db;
    EXPECT_FALSE(CPeopleCollector::s_F_b_OpenDb(db, QString::fromStdString(m_dir.Path("missing"))));
    m_coll.m_S_DayPass(m_cams, QString::fromStdString(m_dir.Path("missing")), 30);
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path("missing")));
}

TEST_F(PeopleCollector, DayPassPrunesAndFillsYesterday)
{
    // The clock says 2024/03/31, and 30 days before that is 2024/03/01. The two rows lie on either
    // side of that limit: the first must go, the second must stay.
    const char *old = "INSERT INTO PeopleCount VALUES (0, 0, 1, '2024/02/29', 23, 1, 1, 'm'), "
                      "(0, 0, 1, '2024/03/01', 0, 1, 1, 'm')";
    ASSERT_EQ(m_db.m_F_n_Exec(old), SQLITE_OK);
    ASSERT_TRUE(People(m_cam[0], "0 5 3\n1 7 2\n"));
    // The pass writes through its own connection to the same file; m_db then sees the rows it
    // committed.
    m_coll.m_S_DayPass(m_cams, QString::fromStdString(m_dir.Path()), 30);
    EXPECT_EQ(Count(m_db, "select count(*) from PeopleCount where Date < '2024/03/01'"), 0);
    EXPECT_EQ(Count(m_db, "select count(*) from PeopleCount where Date = '2024/03/01'"), 1);
    // Camera 0 reports both counters; camera 1 only counter 0 (counter 1 answers "Error").
    EXPECT_EQ(Count(m_db, "select count(*) from PeopleCount where Date = '2024/03/30' and DeviceNumber=0"), 48);
    EXPECT_EQ(Count(m_db, "select count(distinct TimeHour) from PeopleCount where Date = '2024/03/30'"), 24);
    EXPECT_EQ(Count(m_db, "select count(*) from PeopleCount where Date = '2024/03/30' and DeviceNumber=1"), 24);
    // The two old rows belong to counter 0, so the sum holds only the 24 filled hours of 7 each.
    EXPECT_EQ(Count(m_db, "select sum(InCount) from PeopleCount where DeviceNumber=0 and CounterIndex=1"), 24 * 7);
    // Without the enable question.
    EXPECT_EQ(m_cam[0].Log().find("Enable"), std::string::npos);

    // Closing stops the pass before it asks anyone.
    m_db.m_F_n_Exec("DELETE FROM PeopleCount");
    // Nothing clears the closing flag again, so this part has to come last.
    m_coll.m_S_SetClosing();
    m_coll.m_S_DayPass(m_cams, QString::fromStdString(m_dir.Path()), 30);
    EXPECT_EQ(Count(m_db, "select count(*) from PeopleCount"), 0);
}

TEST_F(PeopleCollector, RepeatedLocalHourAsksForTheLaterRun)
{
    // Only the zone's name is filled in and the bias stays 0, so the expected window can come only
    // from rules looked up by that name.
    TIME_ZONE_INFORMATION berlin{};
    const char *id = "Europe/Berlin";
    for (int i = 0; id[i]; ++i)
        berlin.StandardName[i] = char16_t(id[i]);
    // 2024-10-27 01:30 UTC is 02:30 CET, the second run of the local hour 2.
    CPeopleCollector coll(berlin, [] { return 1729992600ull * 1000; });
    coll.m_S_PollDevice(m_cams[0], m_db);
    // 1729990800 is 01:00 UTC, the start of the second run. The first run began 3600 seconds
    // earlier, at 1729987200, and must not be the one asked for.
    EXPECT_NE(m_cam[0].Log().find("StartUtcTime=1729990800&EndUtcTime=1729994399"), std::string::npos)
        << m_cam[0].Log();
    EXPECT_EQ(Count(m_db, "select count(*) from PeopleCount where Date='2024/10/27' and TimeHour=2 and InCount=5"), 1);
}

// A camera that answers, then garbage, then nothing, then refuses the password, then answers
// again: its stored hours never drop, each change of state gives one system-log row (and
// repeats of a state none), and the hour it missed is filled once it is back.
TEST_F(PeopleCollector, UnreadableCameraKeepsItsHoursAndIsLoggedOncePerChange)
{
    std::atomic<uint64_t> now{kNowMs}; // 10:30
    // The clock reads now by reference, so changing now moves the collector's time between polls.
    CPeopleCollector coll(Utc(), [&] { return now.load(); });
    std::vector<QString> rows;
    coll.m_S_SetSysLog([&](const QString &text) { rows.push_back(text); });
    const auto hour = [&](int h) {
        return Count(m_db, ("select InCount*100+OutCount from PeopleCount where DeviceNumber=0 and CounterIndex=0 "
                            "and Date='2024/03/31' and TimeHour=" + std::to_string(h)).c_str());
    };
    const auto down = [&](bool on) {
        int status = 0;
        SimOrbx::Exchange(m_cam[0].Port(), "POST", "/_sim/down", on ? "1" : "0", &status);
        return status == 200;
    };
    ASSERT_TRUE(People(m_cam[0], "0 12 4\n"));
    coll.m_S_PollDevice(m_cams[0], m_db);
    EXPECT_EQ(hour(10), 1204);
    EXPECT_TRUE(rows.empty());

    ASSERT_TRUE(Raw(m_cam[0], "<html>502 Bad Gateway</html>\n"));
    // The polls run at 10:35 and 10:40, still within hour 10, so a wrong write would hit the
    // stored row. Only the first one changes the state and logs a row.
    for (int i = 0; i < 2; ++i)
    {
        now += 5 * 60000;
        coll.m_S_PollDevice(m_cams[0], m_db);
        EXPECT_EQ(hour(10), 1204);
    }
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].contains("D000")) << rows[0].toStdString();

    ASSERT_TRUE(down(true));
    now = kNowMs + 60 * 60000; // 11:30, an hour the camera misses
    for (int i = 0; i < 2; ++i)
        coll.m_S_PollDevice(m_cams[0], m_db);
    // No row at all, not a row of zeros: an hour without an answer must stay distinguishable from
    // an hour without people.
    EXPECT_EQ(hour(11), -1);
    ASSERT_EQ(rows.size(), 2u);

    ASSERT_TRUE(down(false));
    // Ends the garbage answer, so the next failure can come only from the password.
    ASSERT_TRUE(Raw(m_cam[0], ""));
    // The copy keeps the device number, under which the state is remembered, so the refusal counts
    // as a change of the same camera.
    stDef_PeopleCamera wrong = m_cams[0];
    wrong.sPwdCipher = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("not-the-password"));
    now += 10 * 60000;
    for (int i = 0; i < 2; ++i)
        coll.m_S_PollDevice(wrong, m_db);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(hour(10), 1204);

    now = kNowMs + 100 * 60000; // 12:10
    // The first poll finds the camera back, logs the fourth row and fills today's hours. The
    // second repeats the good state and must add no row.
    coll.m_S_PollDevice(m_cams[0], m_db);
    coll.m_S_PollDevice(m_cams[0], m_db);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(hour(10), 1204);
    // No poll in hour 11 succeeded, neither at 11:30 nor at 11:40, so this value can come only
    // from the fill.
    EXPECT_EQ(hour(11), 1204); // back-filled
    EXPECT_EQ(hour(12), 1204);
    // Nothing for hours still to come.
    EXPECT_EQ(Count(m_db, "select count(*) from PeopleCount where Date='2024/03/31' and TimeHour > 12"), 0);
    for (const QString &r : rows)
    {
        EXPECT_FALSE(r.contains("secret")) << r.toStdString();
        EXPECT_FALSE(r.contains("not-the-password")) << r.toStdString();
    }
    // Four different texts: unreadable, unreachable, refused, back.
    std::set<QString> distinct(rows.begin(), rows.end());
    EXPECT_EQ(distinct.size(), 4u);
}
