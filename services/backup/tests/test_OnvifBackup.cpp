#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/CShmSystem.h"
#include "outside/Kvl_Database/CDatabaseClient_System.h"
#include "outside/Kvl_Database/CDatabaseRead_System.h"
#include "global/env/CPreDef_QX.h"
#include "platform/QxInstance.h"
#include "services/backup/COnvifBackup.h"
#include "services/backup/tests/OnvifStandIns.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace
{
constexpr uint64_t kDay = 86400000ull;
constexpr uint64_t kHour = 3600000ull;

// Gives the day as yyyymmdd. No time zone is passed, so it is the UTC day; a caller gets a local
// day by adding the offset to the time first.
std::string DayText(uint64_t t)
{
    SYSTEMTIME st{};
    CSFunc::s_S_ChangeTimeType(t, st, nullptr);
    char b[16];
    std::snprintf(b, sizeof b, "%04d%02d%02d", st.wYear, st.wMonth, st.wDay);
    return b;
}

class OnvifBackup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QxInstance::Reset();
        fs::create_directories(QxInstance::ConfigDir());
        ASSERT_EQ(m_sys.m_F_n_Init(true), 1);
        const std::u16string disk = QString::fromStdString(m_disk.Path()).toStdU16String();
        // The path is stored as UTF-16, so the byte count is twice the length, with one more unit
        // for the terminating zero.
        std::memcpy(m_sys.m_F_p_GetData()->disk[0].szPath, disk.c_str(), (disk.size() + 1) * 2);
        ASSERT_GT(m_logService.Start(QxTest::BesideTest("Kiv_DatabaseService"), {}), -1);
        // The password has to be encrypted before WriteSystemXml puts it into the file; the query
        // test expects the proxy to receive it in clear again.
        m_password = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("camsecret")).toStdString();
        WriteSystemXml();
        m_env = std::make_unique<CEnvObj>();
        m_ring3 = std::make_unique<CShmEncVideo_QX>(3, 0, 0, true);
        ASSERT_NE(m_ring3->m_F_p_GetData(), nullptr);
        // Status 2 marks the main stream of camera 3 as live, the state of a camera that has come
        // back after its loss.
        m_ring3->m_F_p_GetData()->nStatus = 2;
        // The division cuts to midnight: at day 20000.6 it gives 20000 days, and one less is
        // 19999. Starting from yesterday keeps every hour used by the tests, up to 23:00, in the
        // past.
        m_base = CSFunc::s_F_n_GetCurTm() / kDay * kDay - kDay; // yesterday 00:00 UTC
        m_day = std::stoi(DayText(m_base));
    }
    void TearDown() override
    {
        // The backup holds a raw pointer to the environment, so it has to go first.
        m_backup.reset();
        m_env.reset();
        m_logService.Stop();
        QxInstance::Reset();
    }

    void WriteSystemXml()
    {
        std::ofstream(QxInstance::ConfigDir() + "/system.xml")
            << "<?xml version=\"1.0\"?><root><ServerSetup OnvifPort=\"" << m_proxy.Port() << "\"/><Device>"
            << "<D003 IP=\"127.0.0.1:8899\" UID=\"admin\" PWD=\"" << m_password
            << "\" DevType=\"3\" MAC=\"00:11\" Name=\"gate\" Model=\"m\"><C000 ProfileMainFPS=\"15\"/></D003>"
            << "<D004 IP=\"127.0.0.1\" UID=\"admin\" DevType=\"1\"/>"
            << "<D005 IP=\"\" UID=\"admin\" DevType=\"0\"/>"
            << "</Device></root>";
    }

    // Builds the object on first use and then returns the same one, so a replay started by one
    // call is still running for the next. UTC days make the day in the state equal m_day in
    // whatever zone the test machine runs.
    COnvifBackup &Backup()
    {
        if (!m_backup)
        {
            COnvifBackup::stDef_Config cfg;
            cfg.bUtcDays = true;
            cfg.nProxyTimeOutMs = 3000;
            m_backup = std::make_unique<COnvifBackup>(
                m_env.get(), cfg, [this](int t) -> CDevice_Base * { return t == 3 ? new OnvifStandIn::Driver(&m_ctl) : nullptr; },
                [this] { return m_now; });
        }
        return *m_backup;
    }

    // Records through the log library; returns once the log shows them all.
    void Log(std::initializer_list<std::tuple<uint64_t, int, const char *>> recs)
    {
        // The records reach the log through another process, so the method polls with a fresh
        // reader until they can be found. The search spans all times and m_logged runs on over
        // calls: after 8 records and then 1 more, the second call waits for 9.
        CDatabaseClient_System client(CPreDef_QX::vs_sPipeNameSystem.toString());
        for (auto [t, type, text] : recs)
        {
            stDef_DatabaseIdx_System idx;
            idx.u64Time = t;
            idx.nLogType = type;
            client.m_F_n_AddRecord(idx, QString::fromUtf8(text));
            ++m_logged;
        }
        ASSERT_TRUE(QxTest::Await(
            [&] {
                CDatabaseRead_System r({QString::fromStdString(QxInstance::ConfigDir()) + "/"});
                r.m_S_Search(0, UINT64_MAX, -1, -1, 100000, true);
                return r.m_F_n_GetFitLogCount() >= m_logged;
            },
            10000));
    }

    // The records of the state file as python's xml.etree reads them: one line per record.
    std::string PyState()
    {
        // A second, independent parser shows that the state file is well-formed XML for other
        // readers too. The layout has to match State exactly, including "None" for a day attribute
        // that is missing.
        const std::string script =
            "import sys, xml.etree.ElementTree as E\n"
            "r = E.parse(sys.argv[1]).getroot()\n"
            "for d in r.find('Device'):\n"
            "  for day in d:\n"
            "    print(d.tag, day.tag, 'Count=%s Status=%s ReTry=%s' % (day.get('Count'), day.get('Status'), "
            "day.get('ReTry')))\n"
            "    for rec in day:\n"
            "      print(' ', rec.tag, ' '.join('%s=%s' % (k, rec.get(k)) for k in ('DisTm','ReTm','StartTm','Status','ReTry') if rec.get(k) is not None))\n";
        std::ofstream(m_disk.Path("dump.py")) << script;
        // Error output is merged in, so a Python failure appears in the compared text.
        return QxTest::ShellOutput("python3 " + m_disk.Path("dump.py") + " " + QxInstance::ConfigDir() +
                                   "/backup_onvif.xml 2>&1");
    }
    // The same lines read here.
    std::string State()
    {
        CXmlObj x;
        if (!x.m_F_b_LoadXMLFile(QString::fromStdString(QxInstance::ConfigDir() + "/backup_onvif.xml")))
            return "no state";
        auto doc = x.m_F_p_GetDOC();
        // Writes a missing attribute as "None", the way Python prints it, so that both dumps can
        // be compared as strings.
        auto get = [](const pugi::xml_node &n, const char *a) {
            const pugi::xml_attribute at = n.attribute(a);
            return at ? std::string(at.value()) : std::string("None");
        };
        std::string out;
        for (pugi::xml_node d : doc->document_element().child("Device").children())
            for (pugi::xml_node day : d.children())
            {
                out += std::string(d.name()) + " " + day.name() + " Count=" + get(day, "Count") + " Status=" +
                       get(day, "Status") + " ReTry=" + get(day, "ReTry") + "\n";
                for (pugi::xml_node rec : day.children())
                {
                    out += std::string("  ") + rec.name();
                    // The fixed list gives the same order whatever the order in the file;
                    // attributes a record lacks are left out.
                    for (const char *k : {"DisTm", "ReTm", "StartTm", "Status", "ReTry"})
                        if (rec.attribute(k))
                            out += std::string(" ") + k + "=" + rec.attribute(k).value();
                    out += "\n";
                }
            }
        return out;
    }
    std::string Rec(uint64_t dis, uint64_t re) const
    {
        return "DisTm=" + std::to_string(dis) + " ReTm=" + std::to_string(re);
    }
    // Plants records without a log scan. It replaces the whole file, and the next query of an
    // existing backup object works from the new content.
    void WriteState(const std::string &dayBody)
    {
        std::ofstream(QxInstance::ConfigDir() + "/backup_onvif.xml")
            << "<root><Device><D003>" << dayBody << "</D003></Device></root>";
    }
    // The proxy gives its times in seconds, while the state file holds milliseconds. The
    // recordings span one day from the given start.
    std::string Answer(int64_t earliestSec) const
    {
        return "<root Count=\"1\"><R000 StreamUri=\"rtsp://127.0.0.1:8554/replay\" RecordingToken=\"rec0\" "
               "EarliestRecording=\"" + std::to_string(earliestSec) + "\" LatestRecording=\"" +
               std::to_string(earliestSec + 86400) + "\" TrackCount=\"0\"/></root>";
    }

    QxTest::TempInstance m_inst;
    QxTest::TempDir m_disk;
    CShmSystem m_sys;
    QxTest::OutsideProgram m_logService;
    OnvifStandIn::Proxy m_proxy;
    OnvifStandIn::Control m_ctl;
    std::string m_password;
    std::unique_ptr<CEnvObj> m_env;
    std::unique_ptr<CShmEncVideo_QX> m_ring3;
    std::unique_ptr<COnvifBackup> m_backup;
    // Yesterday's midnight, the clock value handed to the backup, and the day as a yyyymmdd
    // number; the first two are in milliseconds.
    uint64_t m_base = 0;
    uint64_t m_now = 0;
    int m_day = 0;
    int m_logged = 0;
};
} // namespace

// Two losses of the main stream in one day give R000 and R001, 10 s before each loss; a
// later scan that sees the second return rewrites R001; sub-stream losses, cameras of other
// types and texts out of range give nothing.
TEST_F(OnvifBackup, ScanPairsLossesIntoRecords)
{
    // Type 16 is a loss and 15 a return. The loss at t1 pairs with the return at t1 + 60000; if
    // the return of Stream1 at t1 + 2000 counted, R000 would end there. The loss at t2 has no
    // return yet, so its ReTm is 0.
    const uint64_t t1 = m_base + 10 * kHour, t2 = m_base + 12 * kHour;
    Log({{t1, 16, "Cam003 Stream0"},
         {t1 + 1000, 16, "Cam003 Stream1"},
         {t1 + 2000, 15, "Cam003 Stream1"},
         {t1 + 60000, 15, "Cam003 Stream0"},
         {t1 + 70000, 16, "Cam004 Stream0"},
         {t1 + 80000, 16, "Cam999 Stream7"},
         {t1 + 90000, 16, "Cam065 Stream0"},
         {t2, 16, "Cam003 Stream0"}});
    m_now = m_base + 20 * kHour;
    Backup().m_S_ScanLog(m_now);
    const std::string day = "D003 Day" + std::to_string(m_day);
    EXPECT_EQ(State(), day + " Count=2 Status=1 ReTry=None\n  R000 " + Rec(t1 - 10000, t1 + 60000) + "\n  R001 " +
                           Rec(t2 - 10000, 0) + "\n");

    Log({{t2 + 30000, 15, "Cam003 Stream0"}});
    Backup().m_S_ScanLog(m_now);
    EXPECT_EQ(State(), day + " Count=2 Status=1 ReTry=None\n  R000 " + Rec(t1 - 10000, t1 + 60000) + "\n  R001 " +
                           Rec(t2 - 10000, t2 + 30000) + "\n");
    EXPECT_EQ(PyState(), State());
    // A third scan changes nothing.
    Backup().m_S_ScanLog(m_now);
    // The scan meets the same log records again and must recognise them as the ones it has stored
    // instead of appending R002.
    EXPECT_EQ(State().find("R002"), std::string::npos);
}

// The recordings query: an interval that ended before the camera's earliest recording is -4,
// one that began before it starts there; slot 65 is set up in memory only.
TEST_F(OnvifBackup, QueryChecksRecordsAndSetsUpTheSlot)
{
    // The camera's storage begins at 11:00 yesterday. R000 runs from 09:00 to 10:00 and is lost,
    // R001 from 10:50 to 11:10 and keeps its part from 11:00, and R002 starts at 12:00 without a
    // return. R003 has an empty start, and the 23 digits of R004 do not fit 64 bits.
    const int64_t e = int64_t(m_base / 1000) + 11 * 3600; // earliest recording, seconds
    const int64_t em = e * 1000;
    char body[1024];
    std::snprintf(body, sizeof body,
                  "<Day%d Count=\"5\"><R000 DisTm=\"%lld\" ReTm=\"%lld\"/><R001 DisTm=\"%lld\" ReTm=\"%lld\"/>"
                  "<R002 DisTm=\"%lld\" ReTm=\"0\"/><R003 DisTm=\"\" ReTm=\"5\"/>"
                  "<R004 DisTm=\"99999999999999999999999\" ReTm=\"99999999999999999999999\"/></Day%d>",
                  m_day, (long long)(em - 7200000), (long long)(em - 3600000), (long long)(em - 600000),
                  (long long)(em + 600000), (long long)(em + 3600000), m_day);
    WriteState(body);
    m_proxy.SetAnswer(Answer(e));
    // R001 alone still has something to copy, and that is enough to make the day pending.
    EXPECT_EQ(Backup().m_F_n_QueryDay(3, m_day), COnvifBackup::vs_nPending);
    const std::string s = State();
    EXPECT_NE(s.find("Count=5 Status=1 ReTry=0"), std::string::npos) << s;
    EXPECT_NE(s.find("R000 " + Rec(em - 7200000, em - 3600000) + " Status=-4"), std::string::npos) << s;
    EXPECT_NE(s.find("R001 " + Rec(em - 600000, em + 600000) + " StartTm=" + std::to_string(em) + " Status=1"),
              std::string::npos) << s;
    EXPECT_NE(s.find("R002 " + Rec(em + 3600000, 0) + " Status=-5"), std::string::npos) << s;
    EXPECT_NE(s.find("R003 DisTm= ReTm=5 Status=-3"), std::string::npos) << s;
    // A time that cannot be used is marked -3, but its text stays as it was written.
    EXPECT_NE(s.find("R004 DisTm=99999999999999999999999 ReTm=99999999999999999999999 Status=-3"), std::string::npos) << s;
    // The request carries the device's decrypted password and functype 2.
    const std::string req = m_proxy.LastRequest();
    EXPECT_NE(req.find("functype=\"2\""), std::string::npos) << req;
    EXPECT_NE(req.find("pwd=\"camsecret\""), std::string::npos);
    EXPECT_NE(req.find("ip=\"127.0.0.1:8899\""), std::string::npos);

    CXmlObj *sys = m_env->m_F_p_GetSystemXML();
    EXPECT_EQ(sys->m_F_s_GetValue("/root/Device/D065/C000", "ProfileMainURL"), QStringLiteral("127.0.0.1:8554/replay"));
    EXPECT_EQ(sys->m_F_s_GetValue("/root/Device/D065/C000", "ProfileMainFPS"), QStringLiteral("15"));
    EXPECT_EQ(sys->m_F_s_GetValue("/root/Device/D065", "BackupDev"), QStringLiteral("3"));
    EXPECT_EQ(sys->m_F_s_GetValue("/root/Device/D065", "DevType"), QStringLiteral("3"));
    EXPECT_EQ(CWinAES_QX::s_F_sz_Decrypt(sys->m_F_s_GetValue("/root/Device/D065", "PWD")), QStringLiteral("camsecret"));
    std::ifstream f(QxInstance::ConfigDir() + "/system.xml");
    // The slot must not reach the file on disk, where it would look like a configured device.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}).find("D065"), std::string::npos);

    // Once nothing is left to copy the day is done.
    char done[512];
    // Status 2 marks a record as copied, so a day holding just this one has no work left.
    std::snprintf(done, sizeof done, "<Day%d Count=\"1\"><R000 DisTm=\"%lld\" ReTm=\"%lld\" Status=\"2\"/></Day%d>",
                  m_day, (long long)(em + 1000), (long long)(em + 9000), m_day);
    WriteState(done);
    EXPECT_EQ(Backup().m_F_n_QueryDay(3, m_day), COnvifBackup::vs_nDone);
}

// A proxy that is down or answers "false": the day is -1 and tried again until its tries
// pass 3; answers that do not parse, lack times or are too long change no record.
TEST_F(OnvifBackup, ProxyFailuresAndBadAnswers)
{
    char body[256];
    std::snprintf(body, sizeof body, "<Day%d Count=\"1\"><R000 DisTm=\"%llu\" ReTm=\"%llu\"/></Day%d>", m_day,
                  (unsigned long long)(m_base + kHour), (unsigned long long)(m_base + 2 * kHour), m_day);
    WriteState(body);
    m_now = m_base + 20 * kHour;
    m_proxy.SetAnswer("false");
    int dev = -1, day = -1;
    // Each failed query raises ReTry by one. Before the fourth round it is 3 and the day is still
    // picked; after that round it is 4 and PickDay refuses it.
    for (int i = 1; i <= 4; ++i)
    {
        ASSERT_TRUE(Backup().m_F_b_PickDay(m_now, dev, day)) << i;
        EXPECT_EQ(dev, 3);
        EXPECT_EQ(day, m_day);
        EXPECT_EQ(Backup().m_F_n_QueryDay(dev, day), COnvifBackup::vs_nQueryFailed);
        EXPECT_NE(State().find("Status=-1 ReTry=" + std::to_string(i)), std::string::npos) << State();
    }
    EXPECT_FALSE(Backup().m_F_b_PickDay(m_now, dev, day));

    // An empty answer and one of over 2 MiB count as a failed query, the latter although it holds
    // a usable time. An answer that arrives but is cut off, has no earliest time or has one too
    // large for 64 bits counts as no recordings.
    struct Case
    {
        std::string answer;
        int result;
    } cases[] = {
        {"", COnvifBackup::vs_nQueryFailed},
        {"<root><R000 EarliestRecording=", COnvifBackup::vs_nNoRecordings},
        {"<root Count=\"1\"><R000 StreamUri=\"x\"/></root>", COnvifBackup::vs_nNoRecordings},
        {"<root Count=\"1\"><R000 EarliestRecording=\"99999999999999999999999\"/></root>",
         COnvifBackup::vs_nNoRecordings},
        {"<root>" + std::string(2 << 20, ' ') + "<R000 EarliestRecording=\"100\"/></root>",
         COnvifBackup::vs_nQueryFailed},
    };
    // QueryDay is called directly, so the used-up tries do not matter here. Afterwards the
    // record's line must still end right after ReTm, which shows that no Status or StartTm was
    // added.
    for (const Case &c : cases)
    {
        m_proxy.SetAnswer(c.answer);
        EXPECT_EQ(Backup().m_F_n_QueryDay(3, m_day), c.result) << c.answer.substr(0, 60);
    }
    // None of them touched the record.
    EXPECT_NE(State().find("R000 " + Rec(m_base + kHour, m_base + 2 * kHour) + "\n"), std::string::npos) << State();

    // The proxy is not there at all.
    int closedPort = 0;
    // Listening and closing at once yields a port number on which nothing answers.
    close(QxTest::ListenLoopback(&closedPort));
    // The change is made in memory, and the next query takes the port from there, so the existing
    // backup object can be used again.
    m_env->m_F_p_GetSystemXML()->m_F_b_SetValue("/root/ServerSetup", "OnvifPort", QString::number(closedPort));
    EXPECT_EQ(Backup().m_F_n_QueryDay(3, m_day), COnvifBackup::vs_nQueryFailed);

    // A device without an address.
    EXPECT_EQ(Backup().m_F_n_QueryDay(5, m_day), COnvifBackup::vs_nNoAddress);
}

// The whole pass: scan, query, a replay through slot 65 that stops 3 s before the return
// time (done) and one that stops a minute before (pending from its last frame); the slot's
// files move to BackupOnvifData with the index copies kept in IndexTemp.
TEST_F(OnvifBackup, ReplayEndRuleAndMove)
{
    const uint64_t t1 = m_base + 10 * kHour;
    // The loss lasts ten minutes, and the camera's recordings begin at midnight, so the replay
    // covers the whole record from 10 s before the loss.
    Log({{t1, 16, "Cam003 Stream0"}, {t1 + 600000, 15, "Cam003 Stream0"}});
    m_proxy.SetAnswer(Answer(int64_t(m_base / 1000)));
    m_now = m_base + 20 * kHour;
    const std::string slot = m_disk.Path(std::to_string(m_day) + "UTC/CH065");

    m_ctl.nStopBeforeEnd = 60000;
    Backup().m_S_Pass();
    ASSERT_TRUE(Backup().m_F_b_Replaying()) << State();
    EXPECT_EQ(m_ctl.nKind, 2);
    EXPECT_EQ(m_ctl.stStart.nStartTime, t1 - 10000);
    EXPECT_EQ(m_ctl.stStart.nEndTime, t1 + 600000);
    CShmDev_QX dev65;
    ASSERT_EQ(dev65.m_F_n_Init(65, false), 1);
    // The record-mode byte of slot 65 is 1 while the replay runs and has to be 0 again once it
    // ends.
    EXPECT_EQ(dev65.m_F_p_GetData()->byRecordType, 1);
    // What the recording service would have written meanwhile.
    fs::create_directories(slot);
    std::ofstream(slot + "/v_fileindex") << "index-1";
    std::ofstream(slot + "/a_fileindex") << "audio-1";
    std::ofstream(slot + "/VCH0651.img") << "frames-1";
    Backup().m_S_Pass(); // still streaming
    EXPECT_TRUE(Backup().m_F_b_Replaying());
    // A client that is still connecting must not be taken for one that has finished; status 5
    // below is what ends the replay.
    m_ctl.pRing->m_F_p_GetData()->nStatus = 1; // the client still connecting
    Backup().m_S_Pass();
    EXPECT_TRUE(Backup().m_F_b_Replaying());
    m_ctl.pRing->m_F_p_GetData()->nStatus = 5;
    Backup().m_S_Pass();
    EXPECT_FALSE(Backup().m_F_b_Replaying());
    EXPECT_EQ(dev65.m_F_p_GetData()->byRecordType, 0);
    // The last frame is at t1 + 540000, a minute short of the return. The record therefore stays
    // at Status 1, its StartTm moves to that frame, and ReTry counts the attempt.
    const std::string last = std::to_string(t1 + 600000 - 60000);
    EXPECT_NE(State().find("StartTm=" + last + " Status=1 ReTry=1"), std::string::npos) << State();
    const std::string target = m_disk.Path("BackupOnvifData/" + std::to_string(m_day) + "UTC/CH003");
    EXPECT_TRUE(fs::exists(target + "/VCH0651.img"));
    EXPECT_TRUE(fs::exists(target + "/v_fileindex"));
    // The index files exist twice now: moved with the frames to the camera's folder, and as copies
    // carrying the device number 003, from which a later replay of that camera goes on.
    EXPECT_TRUE(fs::exists(slot + "/IndexTemp/v_fileindex003"));
    EXPECT_TRUE(fs::exists(slot + "/IndexTemp/a_fileindex003"));
    EXPECT_FALSE(fs::exists(slot + "/VCH0651.img"));

    // The next replay goes on from the last frame and continues the slot's index.
    m_ctl.nStopBeforeEnd = 3000;
    // The driver of the ended replay lives on until this pass, which deletes it before it starts
    // the next, hence one deletion so far.
    Backup().m_S_Pass(); // idle: releases the slot and starts the next replay
    ASSERT_TRUE(Backup().m_F_b_Replaying()) << State();
    EXPECT_EQ(m_ctl.nDeleted, 1);
    EXPECT_EQ(m_ctl.stStart.nStartTime, t1 + 600000 - 60000);
    std::ifstream restored(slot + "/v_fileindex");
    // The index was put back from its copy in IndexTemp before the replay began, so new frames
    // continue it instead of starting an empty one.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(restored), {}), "index-1");
    m_ctl.pRing->m_F_p_GetData()->nStatus = 5;
    Backup().m_S_Pass();
    // This replay ended 3 s before the return time, which is close enough: the record is done
    // after its second attempt.
    EXPECT_NE(State().find("Status=2 ReTry=2"), std::string::npos) << State();

    // Nothing pending any more: the day is done and no replay starts.
    Backup().m_S_Pass();
    EXPECT_FALSE(Backup().m_F_b_Replaying());
    // The pass that finds no work still releases the second driver.
    EXPECT_EQ(m_ctl.nDeleted, 2);
}

// A worker stop ends a running replay and clears the slot's record-mode byte.
TEST_F(OnvifBackup, StopEndsTheReplay)
{
    const uint64_t t1 = m_base + 10 * kHour;
    Log({{t1, 16, "Cam003 Stream0"}, {t1 + 600000, 15, "Cam003 Stream0"}});
    m_proxy.SetAnswer(Answer(int64_t(m_base / 1000)));
    m_now = m_base + 20 * kHour;
    Backup().m_S_Pass();
    ASSERT_TRUE(Backup().m_F_b_Replaying());
    // Unlike a replay that ends by itself, a stop deletes the driver at once, without waiting for
    // another pass.
    Backup().m_S_Stop();
    EXPECT_EQ(m_ctl.nDeleted, 1);
    CShmDev_QX dev65;
    ASSERT_EQ(dev65.m_F_n_Init(65, false), 1);
    EXPECT_EQ(dev65.m_F_p_GetData()->byRecordType, 0);
}

// In a zone 8 hours east of UTC a loss at 20:00 UTC lies on the next local day: the state
// keeps that day, while the slot's index copies and the move use the recording service's
// folder of the recorded times (their UTC day).
TEST_F(OnvifBackup, FoldersFollowTheRecordedUtcDay)
{
    TIME_ZONE_INFORMATION tz{};
    // Bias is in minutes and is added to local time to get UTC, so -480 means 8 hours ahead of
    // UTC.
    tz.Bias = -480;
    m_env->m_S_SetTimeZoneInfo(&tz);
    // A separate object is needed because the one from Backup() is set to UTC days. Left at its
    // default, the configuration takes days from the zone set in m_env. As a local it is destroyed
    // before TearDown releases that environment.
    COnvifBackup::stDef_Config cfg;
    cfg.nProxyTimeOutMs = 3000;
    COnvifBackup b(m_env.get(), cfg,
                   [this](int t) -> CDevice_Base * { return t == 3 ? new OnvifStandIn::Driver(&m_ctl) : nullptr; },
                   [this] { return m_now; });
    // 20:00 UTC plus 8 hours is 04:00 on the next day, so the two names differ; the check below
    // guards that, since equal days would prove nothing.
    const uint64_t t1 = m_base + 20 * kHour;
    const std::string utcDay = DayText(t1), localDay = DayText(t1 + 8 * kHour);
    ASSERT_NE(utcDay, localDay);
    Log({{t1, 16, "Cam003 Stream0"}, {t1 + 60000, 15, "Cam003 Stream0"}});
    m_proxy.SetAnswer(Answer(int64_t(m_base / 1000)));
    m_now = m_base + 23 * kHour;
    m_ctl.nStopBeforeEnd = 3000;
    b.m_S_Pass();
    ASSERT_TRUE(b.m_F_b_Replaying()) << State();
    EXPECT_NE(State().find("D003 Day" + localDay), std::string::npos) << State();
    const std::string slot = m_disk.Path(utcDay + "UTC/CH065");
    // The slot's folder and its IndexTemp are made when the replay starts, already under the UTC
    // day although the state uses the local one.
    EXPECT_TRUE(fs::is_directory(slot + "/IndexTemp"));
    std::ofstream(slot + "/v_fileindex") << "index-1";
    std::ofstream(slot + "/VCH0651.img") << "frames-1";
    m_ctl.pRing->m_F_p_GetData()->nStatus = 5;
    b.m_S_Pass();
    EXPECT_FALSE(b.m_F_b_Replaying());
    EXPECT_TRUE(fs::exists(m_disk.Path("BackupOnvifData/" + utcDay + "UTC/CH003/VCH0651.img")));
    EXPECT_TRUE(fs::exists(slot + "/IndexTemp/v_fileindex003"));
    // Nothing may appear under the local day, where readers going by the recorded UTC times would
    // not look.
    EXPECT_FALSE(fs::exists(m_disk.Path("BackupOnvifData/" + localDay + "UTC")));
    EXPECT_NE(State().find("Status=2 ReTry=1"), std::string::npos) << State();
}
