/*
 * Runs the FTP client against real servers on loopback ports and checks both the return codes and
 * the files that reach the disk. Both fixtures write a Python script into a temporary folder,
 * start it and keep the server's root below that same folder, so a test can compare uploaded bytes
 * directly. One fixture speaks plain FTP with a writing and a read-only account, the other offers
 * TLS with certificates made during set-up. Client calls give 1 for success and 0 for failure, and
 * folders and uploads need a successful connect first.
 */
#include "base/net/CFTPClient.h"

#include "testkit/QxTestKit.h"
#include "testkit/PyServer.h"
#include "testkit/FtpsServer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace
{
// A real FTP server on 127.0.0.1: user "cam" may write, user "ro" may only read; both land
// in /home/cam at log-in.
const char *const vs_szFtpServer = R"PY(
import logging, os, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
logging.disable(logging.CRITICAL)
root = sys.argv[1]
os.makedirs(os.path.join(root, "home", "cam"), exist_ok=True)
auth = DummyAuthorizer()
auth.add_user("cam", "pw", root, perm="elradfmw")
auth.add_user("ro", "pw", root, perm="elr")
class H(FTPHandler):
    def on_login(self, username):
        self.fs.cwd = "/home/cam"
H.authorizer = auth
H.auth_failed_timeout = 0.1
srv = FTPServer(("127.0.0.1", 0), H)
print("READY", srv.address[1], flush=True)
srv.serve_forever()
)PY";

// A path that cannot be read by stat gives false just as a plain file does, so the negative checks
// also hold when nothing exists there.
bool IsDir(const std::string &path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class CFTPClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The probe asks the same interpreter for the module before any script that imports it is
        // started.
        if (system((PyServer::Python() + " -c 'import pyftpdlib' 2>/dev/null").c_str()) != 0)
            QX_SKIP_MISSING() << "python3-pyftpdlib is not installed";
        PyServer::WriteScript(dir.Path("ftp.py"), vs_szFtpServer);
        // The script binds port 0, so the system picks a free port, and it creates home/cam below
        // the folder passed here before it prints READY.
        server = std::make_unique<PyServer>(dir.Path("ftp.py"), std::vector<std::string>{dir.Path("root")});
        ASSERT_GT(server->Port(), 0);
    }
    // Members are destroyed in reverse order, so the server object goes before the folder that
    // holds its script and root. Keep this declared first.
    QxTest::TempDir dir;
    std::unique_ptr<PyServer> server;
};
}

TEST(CFTPClient, NothingWorksBeforeConnect)
{
    CFTPClient c;
    unsigned char b[4] = {1, 2, 3, 4};
    EXPECT_FALSE(c.m_F_b_IsConnected());
    EXPECT_EQ(c.m_F_s_GetBaseFolder(), "/");
    EXPECT_EQ(c.m_F_n_CreateRemoteDirectory("a"), 0);
    EXPECT_EQ(c.m_F_n_UploadSingleFile("/etc/hostname", "a/b"), 0);
    EXPECT_EQ(c.m_F_n_Upload(b, 4, "a/b"), 0);
    // The port was found free just before, so no FTP server should answer and the connect has to
    // fail.
    EXPECT_EQ(c.m_F_n_Connect("127.0.0.1", "u", "p", QxTest::FreeTcpPort()), 0);
    EXPECT_EQ(c.m_F_n_Connect("host/evil", "u", "p", 21), 0);
    EXPECT_FALSE(c.m_F_b_IsConnected());
}

TEST_F(CFTPClientTest, UploadsUnderTheCreatedFolderPath)
{
    CFTPClient c;
    ASSERT_EQ(c.m_F_n_Connect("127.0.0.1", "cam", "pw", server->Port()), 1);
    // The base folder is the directory the server sets at log-in, not the root.
    EXPECT_EQ(c.m_F_s_GetBaseFolder(), "/home/cam");
    // A leading '/' is folded into the base folder, not taken as the server's root.
    ASSERT_EQ(c.m_F_n_CreateRemoteDirectory("/2024/01"), 1);
    EXPECT_TRUE(IsDir(dir.Path("root/home/cam/2024/01")));
    EXPECT_EQ(c.m_F_n_CreateRemoteDirectory("2024/01"), 1); // existing levels are fine

    std::string clip(5000, '\0');
    // The factor 7 is odd, so each run of 256 bytes holds every byte value once, starting 3, 10,
    // 17. Zeros and line ends are among them, so a transfer that converts text or stops at a zero
    // byte would show.
    for (size_t i = 0; i < clip.size(); ++i)
        clip[i] = char((i * 7 + 3) & 0xff);
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // upload opens it.
    std::ofstream(dir.Path("clip.avi"), std::ios::binary) << clip;
    EXPECT_EQ(c.m_F_n_UploadSingleFile(QString::fromStdString(dir.Path("clip.avi")), "2024/01/clip.avi"), 1);
    EXPECT_EQ(QxTest::ReadFile(dir.Path("root/home/cam/2024/01/clip.avi")), clip);

    std::string snap = "\xff\xd8snapshot\x00\x01\xff\xd9";
    snap.resize(14);
    EXPECT_EQ(c.m_F_n_Upload(reinterpret_cast<unsigned char *>(snap.data()), int(snap.size()), "2024/01/snap.jpg"), 1);
    EXPECT_EQ(QxTest::ReadFile(dir.Path("root/home/cam/2024/01/snap.jpg")), snap);

    // Upload does not create folders; a missing local file leaves nothing on the server.
    EXPECT_EQ(c.m_F_n_UploadSingleFile(QString::fromStdString(dir.Path("clip.avi")), "nope/clip.avi"), 0);
    EXPECT_EQ(c.m_F_n_UploadSingleFile(QString::fromStdString(dir.Path("missing.avi")), "2024/01/missing.avi"), 0);
    EXPECT_FALSE(std::ifstream(dir.Path("root/home/cam/2024/01/missing.avi")).good());
    // A line break would end one command on the control channel and begin another, so a path
    // holding one has to give 0.
    EXPECT_EQ(c.m_F_n_CreateRemoteDirectory("bad\r\nDELE x"), 0);

    c.m_S_Disconnect();
    EXPECT_FALSE(c.m_F_b_IsConnected());
    // The folder 2024 exists by now, so the 0 comes from the missing connection and not from the
    // path.
    EXPECT_EQ(c.m_F_n_CreateRemoteDirectory("2024"), 0);
}

TEST_F(CFTPClientTest, RefusingServerGivesFailures)
{
    CFTPClient c;
    EXPECT_EQ(c.m_F_n_Connect("127.0.0.1", "cam", "wrong", server->Port()), 0);
    EXPECT_FALSE(c.m_F_b_IsConnected());
    // A refused log-in leaves the base folder at its starting value.
    EXPECT_EQ(c.m_F_s_GetBaseFolder(), "/");

    // The same object can connect after a refused log-in. This account has neither the
    // make-directory nor the store permission, so the connect succeeds and the writes fail.
    ASSERT_EQ(c.m_F_n_Connect("127.0.0.1", "ro", "pw", server->Port()), 1);
    EXPECT_EQ(c.m_F_n_CreateRemoteDirectory("a/b"), 0);
    EXPECT_FALSE(IsDir(dir.Path("root/home/cam/a")));
    unsigned char b[3] = {1, 2, 3};
    EXPECT_EQ(c.m_F_n_Upload(b, 3, "x.bin"), 0);
    EXPECT_FALSE(std::ifstream(dir.Path("root/home/cam/x.bin")).good());
}

namespace
{


// Needs the openssl program. Both certificates carry the same address, so what tells them apart
// for the client is the key that signed them, not the name.
class CFTPClientTls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The server's certificate names 127.0.0.1; another, unrelated one stands for a CA
        // that did not sign it.
        for (const char *name : {"server", "other"})
            ASSERT_EQ(QxTest::Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                                    "-addext subjectAltName=IP:127.0.0.1 -keyout " +
                                    dir.Path(std::string(name) + ".key") + " -out " +
                                    dir.Path(std::string(name) + ".pem") + " >/dev/null 2>&1"),
                      0);
        PyServer::WriteScript(dir.Path("ftps.py"), vs_szFtpsServer);
        server = std::make_unique<PyServer>(
            dir.Path("ftps.py"), std::vector<std::string>{dir.Path("root"), dir.Path("server.pem"), dir.Path("server.key")});
        ASSERT_GT(server->Port(), 0) << server->Failure();
    }
    QxTest::TempDir dir;
    std::unique_ptr<PyServer> server;
};
}

// A server offering TLS gets TLS on both channels once its certificate verifies; a certificate
// the CA file does not vouch for, or no CA file (the system's roots), refuses the connection.
TEST_F(CFTPClientTls, UploadsOverTlsWithAVerifiedCertificate)
{
    CFTPClient c;
    // The certificate is self-signed, so it serves as its own CA and verifies against itself.
    c.m_S_SetCAFile(QString::fromStdString(dir.Path("server.pem")));
    ASSERT_EQ(c.m_F_n_Connect("127.0.0.1", "cam", "pw", server->Port()), 1);
    EXPECT_TRUE(c.m_F_b_IsSecure());
    ASSERT_EQ(c.m_F_n_CreateRemoteDirectory("event"), 1);
    // A TLS record holds at most 16384 bytes, so 70000 bytes need at least five and the upload has
    // to carry on across records.
    std::string clip(70000, '\0');
    for (size_t i = 0; i < clip.size(); ++i)
        clip[i] = char((i * 13 + 5) & 0xff);
    std::ofstream(dir.Path("clip.eimg"), std::ios::binary) << clip;
    ASSERT_EQ(c.m_F_n_UploadSingleFile(QString::fromStdString(dir.Path("clip.eimg")), "event/clip.eimg"), 1);
    EXPECT_EQ(QxTest::ReadFile(dir.Path("root/event/clip.eimg")), clip);
    // The server's record of stores lies beside its root folder. Comparing the whole text also
    // proves that exactly one store took place.
    EXPECT_EQ(QxTest::ReadFile(dir.Path("root.stor")), "event/clip.eimg control=1 data=1\n");

    for (const std::string ca : {dir.Path("other.pem"), std::string()})
    {
        // A new client in each round keeps the accepted connection above from influencing the
        // refusal.
        CFTPClient refused;
        refused.m_S_SetCAFile(QString::fromStdString(ca));
        EXPECT_EQ(refused.m_F_n_Connect("127.0.0.1", "cam", "pw", server->Port()), 0) << ca;
        EXPECT_FALSE(refused.m_F_b_IsConnected());
    }
}

// A plain server: no TLS, the upload still works.
TEST_F(CFTPClientTest, PlainServerStaysPlain)
{
    CFTPClient c;
    ASSERT_EQ(c.m_F_n_Connect("127.0.0.1", "cam", "pw", server->Port()), 1);
    EXPECT_FALSE(c.m_F_b_IsSecure());
    unsigned char b[3] = {1, 2, 3};
    EXPECT_EQ(c.m_F_n_Upload(b, 3, "x.bin"), 1);
}
