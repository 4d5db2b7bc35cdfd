/*
 * Starts the service program as a child process and judges it from outside, by its database, its
 * system-log rows and its heartbeat in shared memory. The shared memory, the settings file, the
 * cameras and the log server are set up first, since the child depends on them from its start.
 * Results appear at the child's own pace, so the checks wait for a condition with a time limit
 * instead of sleeping for a fixed time. The helpers above the test supply the silent camera, the
 * database queries and the device entries.
 */
#include "testkit/SimOrbx.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmSystem.h"
#include "global/env/CPreDef_QX.h"
#include "outside/Kvl_Database/CDatabaseRead_System.h"
#include "outside/Kvl_Database/CDatabaseServer_System.h"
#include "outside/Kvl_Database/CSqliteDb.h"
#include "platform/QxInstance.h"
#include "peoplecount/CPeopleReport.h"
#include "services/servicekit/CServiceApp.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <set>
#include <fstream>

namespace
{
// A camera that takes connections and never answers.
class SilentPort
{
public:
    // Nothing here calls accept: the kernel completes the connections from the listen backlog, so
    // a client connects and then waits for its own time-out.
    SilentPort()
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        // The port stays 0 from the initialiser, so bind picks a free one, which getsockname reads
        // back below.
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        listen(m_fd, 16);
        socklen_t l = sizeof a;
        getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &l);
        m_port = ntohs(a.sin_port);
    }
    ~SilentPort() { close(m_fd); }
    int Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Returns the first column of the first row, or -1 if the database cannot be opened, the statement
// is invalid or no row comes. A wait for a minimum count therefore just goes on while the service
// has not created the file yet.
int Count(const std::string &db, const std::string &sql)
{
    CSqliteDb d;
    if (!d.m_F_b_Open(db, CSqliteDb::OpenReadOnly))
        return -1;
    CSqliteStmt st = d.m_F_o_Prepare(sql.c_str());
    return st.m_F_b_IsValid() && st.m_F_n_Step() == SQLITE_ROW ? int(st.m_F_n_Column(0)) : -1;
}

// Rows per device, counter, date and enable state, for failure messages.
std::string Dump(const std::string &db)
{
    CSqliteDb d;
    if (!d.m_F_b_Open(db, CSqliteDb::OpenReadOnly))
        return "no database";
    // The numbers in the group by clause are positions in the select list, so each output line
    // sums up one device, counter, date and enable state.
    CSqliteStmt st = d.m_F_o_Prepare("select DeviceNumber, CounterIndex, Date, Enable, count(*), min(TimeHour), "
                                     "max(InCount) from PeopleCount group by 1, 2, 3, 4");
    std::string out;
    while (st.m_F_b_IsValid() && st.m_F_n_Step() == SQLITE_ROW)
        out += std::to_string(st.m_F_n_Column(0)) + " " + std::to_string(st.m_F_n_Column(1)) + " " +
               st.m_F_s_ColumnText8(2) + " " + std::to_string(st.m_F_n_Column(3)) + " n=" +
               std::to_string(st.m_F_n_Column(4)) + " h=" + std::to_string(st.m_F_n_Column(5)) + " in=" +
               std::to_string(st.m_F_n_Column(6)) + "\n";
    return out;
}

// Builds one camera entry for the settings file. The number is padded to three digits, so 2
// becomes D002, the text later expected in the log row. The password is written encrypted.
std::string Device(int d, int port, const char *type, const std::string &mac)
{
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "<D%03d IP=\"127.0.0.1\" UID=\"admin\" PWD=\"%s\" DevType=\"%s\" MAC=\"%s\" HttpPort=\"%d\"/>", d,
                  CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("secret")).toStdString().c_str(), type, mac.c_str(),
                  port);
    return buf;
}
} // namespace

// The real program against two simulated cameras, a silent one and one of another type:
// rows for the hour and yesterday, a heartbeat that keeps beating through time-outs, and one
// system-log row for the silent camera however many passes it stays silent.
TEST(AIDetectService, PollsBackFillsAndKeepsBeating)
{
    if (!SimOrbx::Available())
        QX_SKIP_MISSING() << "python3 or simorbx.py missing";
    QxTest::TempInstance inst;
    QxInstance::Reset();
    CShmSystem sys;
    ASSERT_EQ(sys.m_F_n_Init(true), 1);
    CShmSystem::stDef_Info *info = sys.m_F_p_GetData();
    std::filesystem::create_directories(QxInstance::ConfigDir());

    // Counter 0 is enabled and counter 1 is not, so one camera covers both cases: rows with counts
    // and rows with Enable=0 and a null count.
    const char *fixture = "PeopleCounting0.Enable=yes\nPeopleCounting1.Enable=no\n";
    SimOrbx::Camera cam[3];
    for (auto &c : cam)
    {
        ASSERT_TRUE(c.Start(fixture));
        int status = 0;
        // The second number of a line is the in count: 5 for counter 0, which the database check
        // further down looks for.
        SimOrbx::Exchange(c.Port(), "POST", "/_sim/people", "0 5 3\n1 1 1\n", &status);
        ASSERT_EQ(status, 200);
    }
    SilentPort silent;
    // The stream is a temporary that ends with this statement, so the file is flushed and closed
    // before the service reads it. An interval of 1 keeps the pause between passes short.
    std::ofstream(QxInstance::ConfigDir() + "/system.xml")
        << "<?xml version=\"1.0\"?><root><System PeopleCountInterval=\"1\" KeepTime=\"30\"/><Device>"
        << Device(0, cam[0].Port(), "0", "m0") << Device(1, cam[1].Port(), "0", "m1")
        << Device(2, silent.Port(), "0", "m2") << Device(3, cam[2].Port(), "1", "m3") << "</Device></root>";

    // The log server runs inside the test and must be up before the service has something to
    // report.
    CDatabaseServer_System log(CPreDef_QX::vs_sPipeNameSystem.toString(),
                               QString::fromStdString(QxInstance::ConfigDir()));
    ASSERT_EQ(log.m_F_n_Start(), 1);

    QxTest::OutsideProgram service;
    QxTest::OutsideProgram::Options opt;
    opt.stderrFile = inst.Path("service.err");
    ASSERT_GT(service.Start(QxTest::BesideTest("Kiv_AIDetectService"), {}, opt), -1);
    // A reference into the shared memory, so every Load below sees what the child has written by
    // then.
    const stDef_HeartBeat &hb = info->hb[QX_AP_AIDETECT];
    // The child's own process id in the record shows that the service has taken over its slot.
    ASSERT_TRUE(QxTest::Await([&] { return hb.dwProcessId.Load() == DWORD(service.Pid()); }, 20000));
    EXPECT_EQ(hb.dwTimeOut.Load(), 60000u);

    const std::string db = QxInstance::ConfigDir() + "/PeopleCount.db";
    // Two passes at least: each takes some 6 s on the silent camera, while the tick moves on.
    std::set<DWORD> ticks;
    ASSERT_TRUE(QxTest::Await(
        [&] {
            // Sampled on every try, before the query. The set drops repeated values, so five
            // entries mean that the tick really changed while the passes ran.
            ticks.insert(hb.dwTick.Load());
            return Count(db, "select count(*) from PeopleCount where Enable=0 and InCount is null and DeviceNumber "
                             "in (0,1) and CounterIndex=1") >= 2 &&
                   ticks.size() >= 5;
        },
        30000));
    // Yesterday for both counters of both answering cameras, nothing for the silent one or
    // the camera of another type.
    EXPECT_TRUE(QxTest::Await(
        [&] { return Count(db, "select count(*) from PeopleCount where Enable=1 and InCount=1") >= 48; }, 20000))
        << Dump(db) << cam[0].Log();
    // Expecting 0 also proves that the database could be read, since a failed query gives -1.
    EXPECT_EQ(Count(db, "select count(*) from PeopleCount where DeviceNumber in (2,3)"), 0);
    // An empty request log shows that a camera with DevType 1 is left out before any request is
    // sent.
    EXPECT_EQ(cam[2].Log(), "");
    EXPECT_GE(Count(db, "select count(*) from PeopleCount where DeviceNumber=0 and CounterIndex=0 and InCount=5"),
              1);

    std::vector<QString> rows;
    ASSERT_TRUE(QxTest::Await(
        [&] {
            // Emptied on each try, so that rows found twice cannot spoil the count checked below.
            rows.clear();
            // A new reader for each try searches the log afresh, including rows written since the
            // last one.
            CDatabaseRead_System reader({QString::fromStdString(QxInstance::ConfigDir())});
            // Type 36 is the dialog's vs_nLogTypeAIDetect; the time range leaves nothing out.
            reader.m_S_Search(0, UINT64_MAX, 36, -1, 100, true);
            for (auto pos = reader.m_F_p_GetFitLogHeadPos(); pos;)
                rows.push_back(reader.m_F_p_GetFitLogNext(pos)->m_F_s_Text());
            return !rows.empty();
        },
        20000));
    // A second row would mean that a repeated failure is logged again. The assertion also guards
    // the access to rows[0].
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].contains("D002") && rows[0].contains("does not answer")) << rows[0].toStdString();

    // The heartbeat is checked only after the exit, because the dialog's destructor clears the
    // process id after joining its threads. The test holds the shared memory itself, so the record
    // can still be read.
    EXPECT_EQ(service.Stop(30000), CServiceApp::vs_nExitOK);
    EXPECT_EQ(hb.dwProcessId.Load(), 0u);
    EXPECT_EQ(hb.hWnd.Load(), HWND(0));
    QxInstance::Reset();
}
