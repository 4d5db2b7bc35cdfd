/*
 * Checks the event uploader by dropping files into its queue folder and reading what a local
 * Python FTP server stored. Some tests let the uploader's own threads work after m_F_b_Run; others
 * call m_S_ScanNewFolder and then m_F_b_UploadOne themselves, so that each round is one known
 * step. Settings reach the uploader through system.xml, which is written before the uploader is
 * made and, in the TLS test, changed again while it runs. Results come from the server's folder,
 * its list of stored paths, the two local folders and the system log.
 */
#include "eventengine/CEvent_FTP.h"
#include "testkit/FtpsServer.h"
#include "eventengine/tests/FtpServer.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"
#include "global/env/CPreDef_QX.h"
#include "global/shm/CShmSystem.h"
#include "outside/Kvl_Database/CDatabaseRead_System.h"
#include "outside/Kvl_Database/CDatabaseServer_System.h"
#include "platform/QxInstance.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

// The uploader against a real FTP server on 127.0.0.1.
namespace
{
    namespace fs = std::filesystem;

    // Device 2, channel 0, set 1, schedule 0, action 3, target 5, then an identity text whose
    // date and minute stand at characters 21 to 32.
    const std::string kName = "002000001000003005000202606171230450000480000.snap";

    class EventFTP : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // A machine without the Python module skips these tests instead of failing them.
            if (system((PyServer::Python() + " -c 'import pyftpdlib' 2>/dev/null").c_str()) != 0)
                QX_SKIP_MISSING() << "python3-pyftpdlib is not installed";
            QxInstance::Reset();
            ASSERT_EQ(m_sys.m_F_n_Init(true), 1);
            m_env = std::make_unique<CEnvObj>();
            m_config = m_env->m_F_sz_GetConfigFolder().toStdString();
            PyServer::WriteScript(m_dir.Path("ftp.py"), vs_szEventFtpServer);
            m_server = std::make_unique<PyServer>(m_dir.Path("ftp.py"), std::vector<std::string>{m_dir.Path("root")});
            ASSERT_GT(m_server->Port(), 0) << m_server->Failure();
        }
        void TearDown() override
        {
            // The uploader was given a raw pointer to m_env, so it goes first and the environment
            // after it.
            m_ftp.reset();
            m_log.reset();
            m_env.reset();
            QxInstance::Reset();
        }
        void Settings(int port, const std::string &password = "pw", int retry = 5, const std::string &server = "127.0.0.1")
        {
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement, before the environment's XML document is closed below. That close lets
            // the next read see the new text.
            std::ofstream(m_config + "system.xml")
                << "<root><Notification><FTP FTPServer=\"" << server << "\" FTPPort=\"" << port
                << "\" FTPUID=\"cam\" FTPPWD=\""
                << CWinAES_QX::s_F_sz_Encrypt(QString::fromStdString(password)).toStdString()
                << "\" FTPPath=\"event\" FTPRetry=\"" << retry << "\"/></Notification></root>";
            m_env->m_F_p_GetSystemXML()->m_F_b_Close();
        }
        void Make()
        {
            m_ftp = std::make_unique<CEvent_FTP>();
            ASSERT_TRUE(m_ftp->m_F_b_Init(m_env.get()));
        }
        std::string New(const std::string &name) const { return m_config + "FTPNew/" + name; }
        std::string Error(const std::string &name) const { return m_config + "FTPError/" + name; }
        // Gives no sign when the file cannot be opened, so the target folder must exist; the tests
        // therefore write after Make().
        static void Write(const std::string &path, const std::string &bytes)
        {
            std::ofstream(path, std::ios::binary) << bytes;
        }
        // Counts uploads per remote path from the list beside the root folder, one path a line, so
        // a file sent twice shows as 2. With no list yet the map is empty, which the test without
        // a server relies on.
        std::map<std::string, int> Stored() const
        {
            std::map<std::string, int> n;
            std::ifstream in(m_dir.Path("root") + ".stor");
            for (std::string line; std::getline(in, line);)
                ++n[line];
            return n;
        }

        // Declared first, so it is constructed before the other members and destroyed after them.
        QxTest::TempInstance m_inst;
        QxTest::TempDir m_dir;
        CShmSystem m_sys;
        std::unique_ptr<CEnvObj> m_env;
        std::string m_config;
        std::unique_ptr<PyServer> m_server;
        std::unique_ptr<CDatabaseServer_System> m_log;
        std::unique_ptr<CEvent_FTP> m_ftp;
    };
}

TEST(EventFTPNames, CountPrefix)
{
    // A count is exactly two digits, an underscore and at least one more character: "03_abc.snap"
    // gives 3 and "abc.snap". Anything else counts as 0 and keeps its whole name, even "12_",
    // which would leave an empty rest.
    const struct
    {
        const char *name;
        int count;
        const char *rest;
    } table[] = {{"03_abc.snap", 3, "abc.snap"}, {"abc.snap", 0, "abc.snap"}, {"3_abc", 0, "3_abc"},
                 {"12_", 0, "12_"}, {"99_x", 99, "x"}, {"0a_x", 0, "0a_x"}};
    for (const auto &row : table)
    {
        QString rest;
        EXPECT_EQ(CEvent_FTP::s_F_n_SplitCount(QString::fromLatin1(row.name), rest), row.count) << row.name;
        EXPECT_EQ(rest, QString::fromLatin1(row.rest));
    }
}

// The running uploader finds a file in FTPNew and sends it under FTPPath with the same bytes;
// a file still under its temporary name waits until it is renamed.
TEST_F(EventFTP, UploadsUnderFTPPath)
{
    Settings(m_server->Port());
    Make();
    std::string bytes(200000, '\0');
    // The step 7 is odd, so each run of 256 bytes holds every byte value once. The second byte is
    // already 10, a line feed, so a transfer in text mode that changes line ends would show.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + 3);
    Write(New("." + kName), bytes);
    ASSERT_TRUE(m_ftp->m_F_b_Run());
    EXPECT_FALSE(m_ftp->m_F_b_Run());
    const std::string remote = m_dir.Path("root") + "/event/" + kName;
    // Runs the full 3500 ms when all is well, since the dotted name must not be sent in that time.
    EXPECT_FALSE(QxTest::Await([&] { return fs::exists(remote); }, 3500));
    fs::rename(New("." + kName), New(kName));
    // Waits for the local delete as well as the server's list, so the remote file is complete when
    // it is compared.
    ASSERT_TRUE(QxTest::Await([&] { return !fs::exists(New(kName)) && Stored().count("event/" + kName); }, 15000));
    EXPECT_EQ(QxTest::ReadFile(remote), bytes);
    EXPECT_TRUE(m_ftp->m_F_bStop());
    EXPECT_FALSE(m_ftp->m_F_bStop());
}

// A server that refuses: the file goes round with "01_" .. and, past FTPRetry, to FTPError,
// whose scan writes one system-log line and deletes it.
TEST_F(EventFTP, RetriesThenErrorFolderAndLogLine)
{
    m_log = std::make_unique<CDatabaseServer_System>(CPreDef_QX::vs_sPipeNameSystem.toString(),
                                                     QString::fromStdString(m_config));
    ASSERT_EQ(m_log->m_F_n_Start(), 1);
    Settings(m_server->Port(), "wrong", 1);
    Make();
    Write(New(kName), "clip");
    std::vector<std::string> seen;
    // With FTPRetry 1 the rounds go: no prefix fails and becomes "01_", count 1 fails and becomes
    // "02_", count 2 is past the limit and the file moves to FTPError under its bare name. Each
    // round needs a new scan, because the renamed file has to be queued again.
    for (int round = 0; round < 3; ++round)
    {
        m_ftp->m_S_ScanNewFolder();
        // True means a file was taken from the queue, not that it was sent; here each login fails.
        ASSERT_TRUE(m_ftp->m_F_b_UploadOne());
        for (const char *prefix : {"01_", "02_"})
            if (fs::exists(New(prefix + kName)))
                seen.push_back(prefix);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"01_", "02_"}));
    ASSERT_TRUE(fs::exists(Error(kName)));
    EXPECT_TRUE(fs::is_empty(m_config + "FTPNew"));
    // A short name still gives a line.
    Write(Error("0010"), "x");
    m_ftp->m_S_ScanErrorFolder();
    EXPECT_TRUE(fs::is_empty(m_config + "FTPError"));
    const QStringList folders{QString::fromStdString(m_config)};
    std::vector<QString> lines;
    ASSERT_TRUE(QxTest::Await([&] {
        // The lambda may run several times, so the list starts empty on each try and a new reader
        // looks at the log again.
        lines.clear();
        CDatabaseRead_System reader(folders);
        reader.m_S_Search(0, UINT64_MAX, 35, -1, 100, true);
        for (auto pos = reader.m_F_p_GetFitLogHeadPos(); pos;)
            lines.push_back(reader.m_F_p_GetFitLogNext(pos)->m_F_s_Text());
        return lines.size() == 2;
    }, 10000));
    // Sorted so the check does not depend on which line was logged first; "Dev=001" comes before
    // "Dev=002".
    std::sort(lines.begin(), lines.end());
    // The fields are cut at fixed positions, so "0010" gives device 001, a channel of the one
    // character left, and nothing for the event and the time.
    EXPECT_EQ(lines[0], QStringLiteral("FTP Error Dev=001 CH=0 EventID= alarm time="));
    EXPECT_EQ(lines[1], QStringLiteral("FTP Error Dev=002 CH=000 EventID=001 alarm time=202606171230"));
}

// No server or no user: the file is deleted without an upload; a file gone before its turn
// is dropped.
TEST_F(EventFTP, NoServerDeletesAndVanishedIsDropped)
{
    Settings(m_server->Port(), "pw", 5, "");
    Make();
    Write(New(kName), "clip");
    m_ftp->m_S_ScanNewFolder();
    m_ftp->m_S_ScanNewFolder(); // queued once only
    fs::remove(New(kName));
    EXPECT_TRUE(m_ftp->m_F_b_UploadOne());
    // False because the queue is empty: the second scan added no second entry.
    EXPECT_FALSE(m_ftp->m_F_b_UploadOne());
    Write(New(kName), "clip");
    m_ftp->m_S_ScanNewFolder();
    // Still true with an empty FTPServer, as the file was taken from the queue and then deleted.
    EXPECT_TRUE(m_ftp->m_F_b_UploadOne());
    EXPECT_FALSE(fs::exists(New(kName)));
    EXPECT_TRUE(Stored().empty());
}

// Five threads and many files: each file arrives once.
TEST_F(EventFTP, ManyFilesEachOnce)
{
    Settings(m_server->Port());
    Make();
    constexpr int kFiles = 20;
    for (int i = 0; i < kFiles; ++i)
        Write(New(std::to_string(1000 + i) + kName), std::string(20000 + i, char('a' + i % 26)));
    ASSERT_TRUE(m_ftp->m_F_b_Run());
    // The map's size counts different paths, so a file sent twice would not hold up this wait; the
    // loop below finds it by its count.
    ASSERT_TRUE(QxTest::Await([&] { return int(Stored().size()) == kFiles; }, 60000)) << Stored().size();
    m_ftp->m_F_bStop();
    for (const auto &[path, n] : Stored())
        EXPECT_EQ(n, 1) << path;
    EXPECT_TRUE(fs::is_empty(m_config + "FTPNew"));
}

// A server offering TLS: the uploader verifies it against the CA file of the settings and sends
// over TLS on both channels; with a CA that does not vouch for it, the file is not sent.
TEST_F(EventFTP, UploadsOverTlsWithTheCAFileSetting)
{
    // Both certificates are self-signed for the same address, so each can serve as its own CA
    // file. They differ in key, so the refusal under "other" comes from trust and not from a wrong
    // host name.
    for (const char *name : {"server", "other"})
        ASSERT_EQ(QxTest::Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                                "-addext subjectAltName=IP:127.0.0.1 -keyout " + m_dir.Path(std::string(name) + ".key") +
                                " -out " + m_dir.Path(std::string(name) + ".pem") + " >/dev/null 2>&1"),
                  0);
    PyServer::WriteScript(m_dir.Path("ftps.py"), vs_szFtpsServer);
    PyServer tls(m_dir.Path("ftps.py"),
                 std::vector<std::string>{m_dir.Path("tls"), m_dir.Path("server.pem"), m_dir.Path("server.key")});
    ASSERT_GT(tls.Port(), 0) << tls.Failure();
    // Stands in for Settings() because it adds FTPCAFile; FTPRetry is left out.
    const auto settings = [&](const std::string &ca) {
        std::ofstream(m_config + "system.xml")
            << "<root><Notification><FTP FTPServer=\"127.0.0.1\" FTPPort=\"" << tls.Port() << "\" FTPUID=\"cam\" FTPPWD=\""
            << CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("pw")).toStdString() << "\" FTPPath=\"event\" FTPCAFile=\"" << ca
            << "\"/></Notification></root>";
        m_env->m_F_p_GetSystemXML()->m_F_b_Close();
    };
    settings(m_dir.Path("other.pem"));
    Make();
    fs::create_directories(m_config + "FTPNew");
    Write(New(kName), std::string(30000, 'x'));
    ASSERT_TRUE(m_ftp->m_F_b_Run());
    // Refused: back in the queue folder with its count.
    ASSERT_TRUE(QxTest::Await([&] { return fs::exists(New("01_" + kName)); }, 15000));
    EXPECT_EQ(QxTest::ReadFile(m_dir.Path("tls") + ".stor"), "");
    // Changed while the uploader runs: the waiting "01_" file must go through without a restart.
    settings(m_dir.Path("server.pem"));
    ASSERT_TRUE(QxTest::Await([&] { return !QxTest::ReadFile(m_dir.Path("tls") + ".stor").empty(); }, 15000));
    // The remote name has lost its "01_" prefix, and the one line shows a single upload with both
    // control and data channels under TLS.
    EXPECT_EQ(QxTest::ReadFile(m_dir.Path("tls") + ".stor"), "event/" + kName + " control=1 data=1\n");
    EXPECT_EQ(QxTest::ReadFile(m_dir.Path("tls") + "/event/" + kName), std::string(30000, 'x'));
}
