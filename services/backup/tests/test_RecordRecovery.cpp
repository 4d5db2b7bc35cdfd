#include "base/xml/CXmlObj.h"
#include "platform/QxInstance.h"
#include "services/backup/CBackupSignal.h"
#include "services/backup/CRecordRecovery.h"
#include "services/backup/tests/SimRecorder.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>

namespace fs = std::filesystem;

namespace
{
std::string Random(size_t n, unsigned seed)
{
    // The seed is fixed, so a run can be repeated with the same bytes; the served files have
    // different seeds, so content stored under a wrong title shows up in a compare.
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char &c : s)
        c = char(gen());
    return s;
}

void Put(const std::string &path, const std::string &bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the simulator can read it.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Get(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string, so a compare with the served bytes
    // fails instead of throwing.
    return std::string(std::istreambuf_iterator<char>(f), {});
}

size_t Count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class RecordRecovery : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!SimRecorder::Available())
            QX_SKIP_MISSING() << "python3 or simrecorder.py missing";
        ASSERT_TRUE(m_sim.Start());
        m_signal->m_S_Clear();
        fs::create_directories(m_root.Path("config"));
    }

    std::unique_ptr<CRecoveryServer> Server(const CRecoveryServer::stDef_Timing &t = {})
    {
        stDef_BackupServer s;
        // ListValue and Local have 000 fixed in their paths, to match this index.
        s.nIndex = 0;
        s.sIP = QStringLiteral("127.0.0.1");
        s.sUser = QStringLiteral("admin");
        s.sPass = QStringLiteral("secret");
        s.nPort = m_sim.Port();
        s.nPathCount = 1;
        return std::make_unique<CRecoveryServer>(s, m_signal, QString::fromStdString(m_root.Path("config/")),
                                                 QString::fromStdString(Rec()), QStringLiteral("10.0.0.9"), t);
    }

    std::string Rec() const { return m_root.Path("rec"); }
    std::string Local(const std::string &day, int cam, const std::string &title) const
    {
        char ch[16];
        // Three digits are a minimum width: camera 3 gives CH003, camera 200 gives CH200.
        std::snprintf(ch, sizeof ch, "CH%03d", cam);
        return Rec() + "/BackupData000/" + day + "UTC/" + ch + "/" + title;
    }
    // A file of the simulated recorder's folder; its bytes.
    std::string Serve(int cam, const std::string &day, const std::string &title, size_t size, unsigned seed)
    {
        const std::string bytes = Random(size, seed);
        Put(m_sim.Folder() + "/" + std::to_string(cam) + "/" + day + "/" + title, bytes);
        return bytes;
    }
    QString ListValue(const QString &path, const QString &attr)
    {
        // The list is loaded from disk at each call, so the result is what the pass saved, not
        // what the server holds in memory. A file that does not load gives "no list" and an absent
        // attribute "missing", so a test that expects "missing" also proves that the list was
        // there.
        CXmlObj x;
        if (!x.m_F_b_LoadXMLFile(QString::fromStdString(m_root.Path("config/backup000.xml"))))
            return QStringLiteral("no list");
        return x.m_F_s_GetValue(path, attr, QStringLiteral("missing"));
    }

    QxTest::TempDir m_root;
    SimRecorder::Recorder m_sim;
    std::shared_ptr<CBackupSignal> m_signal = std::make_shared<CBackupSignal>();
};
} // namespace

// Files land byte-equal in BackupData000/<day>UTC/CH<CamId>; a local file of the listed
// size is marked without a download; a download cut half-way is not marked and completes in
// the next pass.
TEST_F(RecordRecovery, RecoversMarksAndRetriesACutDownload)
{
    const std::string dat = Serve(3, "20260102", "VCH0031767312000000.dat", 4000, 1);
    const std::string img = Serve(3, "20260102", "VCH0031767312000000.img", 300000, 2);
    Serve(3, "20260102", "v_fileindex", 640, 3);
    const std::string audio = Serve(5, "20260103", "ACH0051767400000000.img", 50000, 4);
    // Same size, other bytes: taken as there already.
    const std::string mine(640, 'x');
    Put(Local("20260102", 3, "v_fileindex"), mine);
    // The single cut hits the .dat, the first entry of the list (File0000), and leaves the later
    // downloads whole.
    ASSERT_TRUE(m_sim.SetDrop(1));

    std::unique_ptr<CRecoveryServer> srv = Server();
    srv->m_S_Pass();
    EXPECT_FALSE(fs::exists(Local("20260102", 3, "VCH0031767312000000.dat"))) << "the cut download is dropped";
    EXPECT_EQ(Get(Local("20260102", 3, "VCH0031767312000000.img")), img);
    EXPECT_EQ(Get(Local("20260103", 5, "ACH0051767400000000.img")), audio);
    EXPECT_EQ(ListValue("D000/Path000/Day000/File0000", "Recover"), QStringLiteral("missing"));
    EXPECT_EQ(ListValue("D000/Path000/Day000/File0001", "Recover"), QStringLiteral("1"));
    // Two of three: the downloaded .img and v_fileindex, whose 640 local bytes match the listed
    // size. The cut .dat does not count.
    EXPECT_EQ(ListValue("D000/Path000/Day000", "RecoverCount"), QStringLiteral("2"));

    srv->m_S_Pass();
    EXPECT_EQ(Get(Local("20260102", 3, "VCH0031767312000000.dat")), dat);
    EXPECT_EQ(Get(Local("20260102", 3, "v_fileindex")), mine);
    EXPECT_EQ(ListValue("D000/Path000/Day000/File0000", "Recover"), QStringLiteral("1"));
    // Only the file handled in this pass counts: the day is walked again, without downloads.
    EXPECT_EQ(ListValue("D000/Path000/Day000", "RecoverCount"), QStringLiteral("1"));
    // Camera 5's only file was done in the first pass, so its count stays as that pass left it.
    EXPECT_EQ(ListValue("D001/Path000/Day000", "RecoverCount"), QStringLiteral("1"));
    // The copy is taken before the third pass; an equal log afterwards shows that a finished list
    // causes no further request.
    const std::string log = m_sim.Log();
    srv->m_S_Pass();
    EXPECT_EQ(m_sim.Log(), log);
    // Over all passes the list is fetched once, the .dat twice (cut, then whole), the .img once,
    // and v_fileindex not at all because its size matched.
    EXPECT_EQ(Count(log, "GetRecordXmlInfo"), 1u);
    EXPECT_EQ(Count(log, "VCH0031767312000000.dat"), 2u);
    EXPECT_EQ(Count(log, "VCH0031767312000000.img"), 1u);
    EXPECT_EQ(Count(log, "v_fileindex"), 0u) << log;
}

// A file whose download keeps failing is given up (marked) after the third try.
TEST_F(RecordRecovery, GivesUpAfterThreeFailedTries)
{
    Serve(3, "20260102", "VCH0031767312000000.img", 10000, 5);
    // Far more cuts than tries, so no try can succeed because the cuts have run out.
    ASSERT_TRUE(m_sim.SetDrop(100));
    std::unique_ptr<CRecoveryServer> srv = Server();
    for (int pass = 1; pass <= 2; ++pass)
    {
        srv->m_S_Pass();
        EXPECT_EQ(ListValue("D000/Path000/Day000/File0000", "Recover"), QStringLiteral("missing")) << pass;
    }
    srv->m_S_Pass();
    // The third failure sets the same mark as a success: Recover="1" means that no further try is
    // made, not that the file is there.
    EXPECT_EQ(ListValue("D000/Path000/Day000/File0000", "Recover"), QStringLiteral("1"));
    EXPECT_FALSE(fs::exists(Local("20260102", 3, "VCH0031767312000000.img")));
    EXPECT_EQ(Count(m_sim.Log(), "VCH0031767312000000.img"), 3u);
}

// A day's downloads in one pass stop at the byte cap; the rest comes in the next pass.
TEST_F(RecordRecovery, PassCapLeavesTheRestForTheNextPass)
{
    for (int i = 0; i < 3; ++i)
        Serve(7, "20260104", "VCH00717673000000" + std::to_string(i) + "0.img", 100000, 10 + unsigned(i));
    CRecoveryServer::stDef_Timing t;
    // Each file has 100000 bytes. After the first the total is below 150000, so the second still
    // starts; with 200000 the third is held back. The cap decides whether another download starts
    // and does not cut one short.
    t.nPassCap = 150000;
    std::unique_ptr<CRecoveryServer> srv = Server(t);
    srv->m_S_Pass();
    EXPECT_TRUE(fs::exists(Local("20260104", 7, "VCH0071767300000000.img")));
    EXPECT_TRUE(fs::exists(Local("20260104", 7, "VCH0071767300000010.img")));
    EXPECT_FALSE(fs::exists(Local("20260104", 7, "VCH0071767300000020.img")));
    srv->m_S_Pass();
    EXPECT_TRUE(fs::exists(Local("20260104", 7, "VCH0071767300000020.img")));
    EXPECT_EQ(ListValue("D000/Path000/Day000/File0002", "Recover"), QStringLiteral("1"));
}

// Entries that would name something outside the record path, or hold impossible values,
// are skipped; a list that does not parse changes nothing.
TEST_F(RecordRecovery, BadListEntriesAreSkipped)
{
    const std::string good = Serve(3, "20260102", "VCH0031767312000000.img", 1000, 20);
    const std::string dayPath = m_sim.Folder() + "/3/20260102/";
    char list[4096];
    // Only File0006 of Day000 is acceptable. The others fail by a path in the title, a negative,
    // huge or non-numeric size, or a title of another form; Day001 has nine digits, Day002 is a
    // relative path, D001 has camera 200 and the PathCount of D002 does not fit into 32 bits. The
    // first %s of a File title is an absolute path under the test's own root.
    std::snprintf(
        list, sizeof list,
        "<root><ServerInfo CamNum=\"3\"/>"
        "<D000 PathCount=\"1\" CamId=\"3\"><Path000 DayCount=\"3\">"
        "<Day000 FileCount=\"7\" Day=\"20260102\" Path=\"%s\">"
        "<File0000 Title=\"../VCH0031767312000000.img\" Size=\"1000\"/>"
        "<File0001 Title=\"%s\" Size=\"1000\"/>"
        "<File0002 Title=\"VCH0031767312000000.img\" Size=\"-1\"/>"
        "<File0003 Title=\"VCH0031767312000000.img\" Size=\"1000000000000000\"/>"
        "<File0004 Title=\"passwd\" Size=\"1000\"/>"
        "<File0005 Title=\"VCH0031767312000000.img\" Size=\"12abc\"/>"
        "<File0006 Title=\"VCH0031767312000000.img\" Size=\"1000\"/></Day000>"
        "<Day001 FileCount=\"1\" Day=\"202601021\" Path=\"%s\"><File0000 Title=\"VCH0031767312000000.img\" "
        "Size=\"1000\"/></Day001>"
        "<Day002 FileCount=\"1\" Day=\"../../x\" Path=\"%s\"><File0000 Title=\"VCH0031767312000000.img\" "
        "Size=\"1000\"/></Day002>"
        "</Path000></D000>"
        "<D001 PathCount=\"1\" CamId=\"200\"><Path000 DayCount=\"1\"><Day000 FileCount=\"1\" Day=\"20260102\" "
        "Path=\"%s\"><File0000 Title=\"VCH0031767312000000.img\" Size=\"1000\"/></Day000></Path000></D001>"
        "<D002 PathCount=\"99999999999\" CamId=\"4\"/>"
        "</root>",
        dayPath.c_str(), (m_root.Path("evil.img")).c_str(), dayPath.c_str(), dayPath.c_str(), dayPath.c_str());
    ASSERT_TRUE(m_sim.SetList(list));
    Server()->m_S_Pass();

    std::set<std::string> written;
    // The scan covers the whole temp root, not only rec. With the layout of Local, day ../../x
    // would lead to xUTC directly under the root and a title with ../ to the folder above CH003,
    // so either would show as an extra entry.
    for (const auto &e : fs::recursive_directory_iterator(m_root.Path("")))
        if (e.is_regular_file())
            written.insert(fs::relative(e.path(), m_root.Path("")).string());
    EXPECT_EQ(written, (std::set<std::string>{"config/backup000.xml",
                                              "rec/BackupData000/20260102UTC/CH003/VCH0031767312000000.img"}));
    EXPECT_EQ(Get(Local("20260102", 3, "VCH0031767312000000.img")), good);
    EXPECT_FALSE(fs::exists(Rec() + "/BackupData000/20260102UTC/CH200"));
    EXPECT_EQ(ListValue("D000/Path000/Day000/File0000", "Recover"), QStringLiteral("missing"));
    EXPECT_EQ(ListValue("D000/Path000/Day000/File0006", "Recover"), QStringLiteral("1"));

    // The first two are not well-formed; the last one parses but has neither a ServerInfo nor any
    // recorder entries.
    for (const char *bad : {"<root><ServerInfo CamNum=\"1\"", "not xml at all", "<root/>"})
    {
        ASSERT_TRUE(m_sim.SetList(bad));
        Server()->m_S_Pass();
    }
    size_t files = 0;
    for (const auto &e : fs::recursive_directory_iterator(m_root.Path("")))
        files += e.is_regular_file() ? 1 : 0;
    // Still the saved list and the one good file from the first pass.
    EXPECT_EQ(files, 2u);
}

// Nothing is recovered without a record path; a stop aborts a running download.
TEST_F(RecordRecovery, NoRecordPathAndStop)
{
    Serve(3, "20260102", "VCH0031767312000000.img", 1000, 30);
    stDef_BackupServer s;
    s.sIP = QStringLiteral("127.0.0.1");
    s.sUser = QStringLiteral("admin");
    s.sPass = QStringLiteral("secret");
    s.nPort = m_sim.Port();
    s.nPathCount = 1;
    // Built by hand because Server always passes Rec() as the record path; here it is an empty
    // string.
    CRecoveryServer none(s, m_signal, QString::fromStdString(m_root.Path("config/")), QString(),
                         QStringLiteral("10.0.0.9"), {});
    none.m_S_Pass();
    EXPECT_FALSE(fs::exists(Rec()));

    m_signal->m_S_Stop();
    // The server shares m_signal, so it sees the stop although it is created afterwards. The file
    // served above is still there to fetch, which gives its absence below a meaning.
    Server()->m_S_Pass();
    EXPECT_FALSE(fs::exists(Local("20260102", 3, "VCH0031767312000000.img")));
}
