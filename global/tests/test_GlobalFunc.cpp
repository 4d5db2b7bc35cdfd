/*
 * Tests checksums, file-info heads, the MAC-to-number conversion, and the two HTTP clients for
 * registration and public-address lookup. The HTTP tests talk to a loopback server that runs on
 * its own thread, gives one scripted answer per connection and records what it received. A test
 * makes the client call first and then asks the server for its requests, which stops and joins the
 * thread. The echo hosts and port reach the client through the settings that SetEchoHosts writes.
 */
#include "global/env/CGFunc.h"

#include "base/CSFunc.h"

#include "platform/QxInstance.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QString>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
    nsRecord::stDef_FileInfo *Info(BYTE *p)
    {
        return reinterpret_cast<nsRecord::stDef_FileInfo *>(p);
    }

    // A 16-byte file-info head: version 1, the kind text, "#$", checksum 0.
    std::vector<BYTE> FileInfo(const char *kind)
    {
        std::vector<BYTE> b(16, 0);
        b[0] = 1;
        std::memcpy(&b[2], kind, std::strlen(kind));
        b[12] = '#';
        b[13] = '$';
        return b;
    }

    // Answers each accepted connection on 127.0.0.1 with the next scripted answer and
    // keeps the request bytes it read.
    class ScriptedServer
    {
    public:
        explicit ScriptedServer(std::vector<std::string> answers) : m_answers(std::move(answers))
        {
            m_fd = QxTest::ListenLoopback(&m_port, 8);
            if (m_fd < 0)
                ADD_FAILURE() << "listen failed";
            // The thread starts in the constructor body, after the members it uses are initialised
            // and the port is known.
            m_thread = std::thread([this] { Run(); });
        }
        ~ScriptedServer()
        {
            // The thread must be joined before the socket is closed, as it may still be polling
            // that descriptor. The joinable test is needed because Requests may have joined it
            // already.
            m_stop = true;
            if (m_thread.joinable())
                m_thread.join();
            close(m_fd);
        }
        int Port() const { return m_port; }
        // Requests received so far; complete once the client call has returned.
        std::vector<std::string> Requests()
        {
            // This ends the server: no further connection is accepted afterwards. The join also
            // makes m_requests readable here without a lock.
            m_stop = true;
            if (m_thread.joinable())
                m_thread.join();
            return m_requests;
        }
        // A connection that nobody accepted yet.
        bool Pending() const
        {
            // The zero timeout makes this a plain look at the listen queue. It is meaningful with
            // an empty script, where Run returns at once and a connection would stay queued.
            pollfd p{m_fd, POLLIN, 0};
            return poll(&p, 1, 0) > 0;
        }

    private:
        void Run()
        {
            for (const std::string &answer : m_answers)
            {
                pollfd p{m_fd, POLLIN, 0};
                // The 50 ms steps let the thread notice m_stop soon. If m_stop is set before the
                // first poll, revents keeps its initial 0 and the check below ends the thread.
                while (!m_stop && poll(&p, 1, 50) == 0)
                {
                }
                if (!(p.revents & POLLIN))
                    return;
                const int c = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0)
                    return;
                std::string req;
                char buf[2048];
                // A request is taken as complete at the blank line after its headers; no body is
                // expected. A client that sends no such line, for example one opening a TLS
                // handshake, is released when it closes or after 5 seconds of silence, and the
                // bytes read so far are still recorded.
                while (req.find("\r\n\r\n") == std::string::npos)
                {
                    pollfd q{c, POLLIN, 0};
                    if (poll(&q, 1, 5000) <= 0)
                        break;
                    const ssize_t n = recv(c, buf, sizeof buf, 0);
                    if (n <= 0)
                        break;
                    req.append(buf, static_cast<size_t>(n));
                }
                // Recording comes before sending, so a client that has its answer can rely on the
                // request being in the list.
                m_requests.push_back(req);
                // MSG_NOSIGNAL turns a write to a closed connection into an error return instead
                // of a SIGPIPE that would end the test program. An empty scripted answer sends
                // nothing, and the client sees just the end of the stream.
                send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
                shutdown(c, SHUT_WR);
                close(c);
            }
        }

        std::vector<std::string> m_answers;
        std::vector<std::string> m_requests;
        int m_fd = -1;
        int m_port = 0;
        std::atomic<bool> m_stop{false};
        std::thread m_thread;
    };

    std::string Ok(const std::string &body)
    {
        return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body;
    }

    // A valid baseline that tests then spoil one field at a time. nServerPort decides where the
    // client connects, while nPort is a value reported in the query; szSuccess is the text that an
    // accepting answer contains.
    CGFunc::stDef_QorvInfo Request(int port)
    {
        CGFunc::stDef_QorvInfo info{};
        std::strcpy(info.szIP, "203.0.113.7");
        info.nPort = 8080;
        info.nID = 12345;
        std::strcpy(info.szServer, "127.0.0.1");
        info.nServerPort = port;
        std::strcpy(info.szScript, "nic/update.php");
        std::strcpy(info.szUser, "user");
        std::strcpy(info.szPassword, "pass");
        std::strcpy(info.szSuccess, "ok");
        return info;
    }

    // Slots without a host are written as empty text, so no name from an earlier call remains. The
    // fatal assertions here leave just this helper, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void SetEchoHosts(int port, const std::vector<std::string> &hosts)
    {
        const DWORD p = static_cast<DWORD>(port);
        ASSERT_EQ(CSFunc::s_F_RegWrite(CGFunc::vs_szSettingsKey, CSFunc::REG_DWORD, "EchoPort", &p, sizeof p), 0);
        for (size_t i = 0; i < 3; ++i)
        {
            const QString host = i < hosts.size() ? QString::fromStdString(hosts[i]) : QString();
            // The byte count covers UTF-16 units including the terminator, so an empty host is
            // written as 2 bytes.
            ASSERT_EQ(CSFunc::s_F_RegWrite(CGFunc::vs_szSettingsKey, CSFunc::REG_SZ,
                                           QStringLiteral("EchoHost%1").arg(i + 1), host.utf16(),
                                           static_cast<DWORD>((host.size() + 1) * 2)),
                      0);
        }
    }
}

TEST(CGFunc, ChecksumSumsSignedBytes)
{
    // 300 x 127 = 38100, which as a 16-bit value is 38100 - 65536 = -27436.
    std::vector<BYTE> wrap(300, 0x7F); // 38100 wraps to a negative 16-bit value
    const struct
    {
        std::vector<BYTE> bytes;
        short sum;
    } cases[] = {
        {{0xFF}, -1}, {{1, 2, 3}, 6}, {{0x80, 0x80}, -256}, {{0x7F, 0x81}, 0}, {wrap, static_cast<short>(38100 - 65536)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CGFunc::s_F_n_CalChecksum(c.bytes.data(), static_cast<unsigned>(c.bytes.size())), c.sum);
    const BYTE one = 5;
    EXPECT_EQ(CGFunc::s_F_n_CalChecksum(nullptr, 4), 0);
    EXPECT_EQ(CGFunc::s_F_n_CalChecksum(&one, 0), 0);
}

TEST(CGFunc, FileInfoChecksumAndCheck)
{
    std::vector<BYTE> b = FileInfo("RecordDat");
    // 0xF0 adds -16, so the sum is 1 - 16 + 888 for the letters + 71 for "#$" = 944, stored as
    // 0xB0, 0x03. Unsigned bytes would give 1200.
    b[1] = 0xF0; // a byte above 127 counts negative
    ASSERT_TRUE(CGFunc::s_F_b_CalFileInfoChecksum(Info(b.data())));
    // The sum covers bytes 0 to 13; the checksum itself at 14 and 15, low byte first, stays out of
    // it.
    const short expected = CGFunc::s_F_n_CalChecksum(b.data(), 14);
    EXPECT_EQ(static_cast<short>(b[14] | b[15] << 8), expected);
    EXPECT_TRUE(CGFunc::s_F_b_ChkFileInfo(Info(b.data()), "RecordDat"));
    EXPECT_FALSE(CGFunc::s_F_b_ChkFileInfo(Info(b.data()), "RecordImg")) << "right checksum, wrong kind";
    EXPECT_FALSE(CGFunc::s_F_b_ChkFileInfo(Info(b.data()), "RecordDa"));
    EXPECT_FALSE(CGFunc::s_F_b_ChkFileInfo(Info(b.data()), nullptr));
    EXPECT_FALSE(CGFunc::s_F_b_ChkFileInfo(nullptr, "RecordDat"));
    EXPECT_FALSE(CGFunc::s_F_b_CalFileInfoChecksum(nullptr));

    std::vector<BYTE> damaged = b;
    damaged[0] ^= 1;
    EXPECT_FALSE(CGFunc::s_F_b_ChkFileInfo(Info(damaged.data()), "RecordDat"));

    // Without the "#$" marker no checksum is computed or stored, so byte 14 must still hold the
    // copied value.
    std::vector<BYTE> noMarker = b;
    noMarker[13] = '%';
    EXPECT_FALSE(CGFunc::s_F_b_CalFileInfoChecksum(Info(noMarker.data())));
    EXPECT_FALSE(CGFunc::s_F_b_ChkFileInfo(Info(noMarker.data()), "RecordDat"));
    EXPECT_EQ(noMarker[14], b[14]) << "left unchanged";

    // A kind field without its terminator never matches (and is not read past).
    std::vector<BYTE> unterminated = FileInfo("0123456789");
    // The checksum is valid here, so the two rejections below can come only from the kind
    // comparison.
    ASSERT_TRUE(CGFunc::s_F_b_CalFileInfoChecksum(Info(unterminated.data())));
    EXPECT_FALSE(CGFunc::s_F_b_ChkFileInfo(Info(unterminated.data()), "0123456789#$"));
    EXPECT_FALSE(CGFunc::s_F_b_ChkFileInfo(Info(unterminated.data()), "0123456789"));
}

// S is the sum of the two 24-bit halves of the address, and the result is S x 10 + S mod 7. For
// 00-00-01-00-00-01, S = 1 + 1 = 2, giving 22. Either separator and either letter case work, text
// after the 17th character is ignored, and malformed input gives the all-ones value.
TEST(CGFunc, MacToQorv)
{
    const uint64_t bad = ~uint64_t(0);
    const struct
    {
        const char *mac;
        uint64_t id;
    } cases[] = {
        {"00-00-00-00-00-01", 11},
        {"00:00:07:00:00:00", 70},
        {"00-00-00-00-00-08", 81},              // S = 8: check digit 1
        {"FF-FF-FF-FF-FF-FF", 335544300},       // S = 2 x 0xFFFFFF, a multiple of 7
        {"ff-ff-ff-ff-ff-ff", 335544300},
        {"00-00-01-00-00-01-trailing", 22},    // S = 2
        {nullptr, bad},
        {"", bad},
        {"00-00-00-00-00-0", bad},              // 16 characters
        {"GG-00-00-00-00-01", bad},
        {"00-00-00-00-00- 1", bad},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CGFunc::s_F_n_MacToQorv(c.mac), c.id) << (c.mac ? c.mac : "(null)");
}

// The success text counts anywhere in the body, but only with a good status: the 401 and 404
// answers also contain "ok" and still fail. The request is compared byte for byte, including the
// missing blank after "Host:".
TEST(CGFunc, RegistrationRequestAndAnswers)
{
    QxTest::TempInstance instance;
    const struct
    {
        std::string answer;
        int result;
    } cases[] = {
        {Ok("ok"), CGFunc::QORV_REGISTERED},
        {Ok("<html>good: ok</html>"), CGFunc::QORV_REGISTERED},
        {Ok("nochg"), CGFunc::QORV_REFUSED},
        {"HTTP/1.1 401 Unauthorized\r\nContent-Length: 2\r\n\r\nok", CGFunc::QORV_REQUEST_FAILED},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nok", CGFunc::QORV_REQUEST_FAILED},
        {"", CGFunc::QORV_REQUEST_FAILED},
    };
    for (const auto &c : cases)
    {
        ScriptedServer server({c.answer});
        CGFunc f;
        EXPECT_EQ(f.m_F_n_UpdateQORV(Request(server.Port())), c.result) << c.answer;
        const std::vector<std::string> reqs = server.Requests();
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0], "GET /nic/update.php?id=12345&ip=203.0.113.7&port=8080 HTTP/1.1\r\n"
                           "Accept: image/jpeg,*/*\r\nConnection: Keep-Alive\r\nHost:127.0.0.1\r\n"
                           "Authorization: Basic dXNlcjpwYXNz\r\n\r\n");
    }
}

TEST(CGFunc, RegistrationValuesAreUrlEncoded)
{
    ScriptedServer server({Ok("ok")});
    CGFunc::stDef_QorvInfo info = Request(server.Port());
    // This text passes the address check, so encoding alone keeps the "&" and the line break from
    // adding a parameter or a header line.
    std::strcpy(info.szIP, "1.2.3.4&x=\r\n");
    std::strcpy(info.szScript, "/dyn/up date.php"); // the request line adds the slash
    info.szUser[0] = info.szPassword[0] = '\0';
    CGFunc f;
    EXPECT_EQ(f.m_F_n_UpdateQORV(info), CGFunc::QORV_REGISTERED);
    const std::vector<std::string> reqs = server.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].substr(0, reqs[0].find("\r\n")),
              "GET /dyn/up%20date.php?id=12345&ip=1.2.3.4%26x%3D%0D%0A&port=8080 HTTP/1.1");
    // "Og==" is the Base64 form of a lone colon, so the header is sent even with both fields
    // empty.
    EXPECT_NE(reqs[0].find("Authorization: Basic Og==\r\n"), std::string::npos) << "empty user and password";
}

TEST(CGFunc, RegistrationChecksBeforeAnyRequest)
{
    // With no scripted answers nothing is ever accepted, so any connection attempt would remain
    // visible to Pending.
    ScriptedServer server({});
    CGFunc f;
    CGFunc::stDef_QorvInfo info = Request(server.Port());
    info.nID = 0;
    EXPECT_EQ(f.m_F_n_UpdateQORV(info), CGFunc::QORV_NO_ID);
    info = Request(server.Port());
    std::strcpy(info.szIP, "1.2.3.");
    EXPECT_EQ(f.m_F_n_UpdateQORV(info), CGFunc::QORV_BAD_IP);
    // The filled field is not reported as a bad address; the call gets past that check and fails
    // on the empty server name instead.
    std::memset(info.szIP, '1', sizeof info.szIP); // unterminated field
    info.szServer[0] = '\0';
    EXPECT_EQ(f.m_F_n_UpdateQORV(info), CGFunc::QORV_REQUEST_FAILED);
    EXPECT_FALSE(server.Pending()) << "no connection was made";

    // Nobody listening.
    info = Request(QxTest::FreeTcpPort());
    EXPECT_EQ(f.m_F_n_UpdateQORV(info), CGFunc::QORV_REQUEST_FAILED);
}

TEST(CGFunc, PublicAddressFromEchoService)
{
    QxTest::TempInstance instance;
    // The first service answers without an address; the second one is used.
    ScriptedServer server({Ok("busy"), Ok("<html><head><title>Current IP Check</title></head><body>"
                                          "Current IP Address: 198.51.100.23</body></html>\r\n")});
    ASSERT_NO_FATAL_FAILURE(SetEchoHosts(server.Port(), {"127.0.0.1", "127.0.0.1", "127.0.0.1"}));
    char ip[16];
    // Filling the buffer first makes the string comparison prove that a terminator was written.
    std::memset(ip, 'x', sizeof ip);
    CGFunc f;
    ASSERT_TRUE(f.m_F_b_GetPublicIP(ip));
    EXPECT_STREQ(ip, "198.51.100.23");
    const std::vector<std::string> reqs = server.Requests();
    // Two requests for three configured hosts: the search stops at the first usable answer.
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1], "GET /  HTTP/1.1\r\nAccept: image/jpeg,*/*\r\nConnection: Keep-Alive\r\nHost:127.0.0.1\r\n"
                       "Authorization: Basic Og==\r\n\r\n");
    EXPECT_FALSE(f.m_F_b_GetPublicIP(nullptr));
}

TEST(CGFunc, EchoAnswersThatAreNotIPv4AreRefused)
{
    QxTest::TempInstance instance;
    // The text between the label and the next "<" must be exactly four decimal numbers from 0 to
    // 255, and the label is case-sensitive. Each body breaks one part of that.
    const char *const bodies[] = {
        "Current IP Address: 1.2.3.4.5</body>",
        "Current IP Address: 1.2.3.4 </body>",
        "Current IP Address: 2001:db8::1</body>",
        "Current IP Address: 256.1.1.1</body>",
        "Current IP Address: 1.2.3.4\"><script>alert(1)</script></body>",
        "Current IP Address: 111.222.333.444.555.666.777.888</body>",
        "Current IP Address: 1.2.3.4",          // no "<" after the address
        "Current IP Address: abc.def.ghi</body>",
        "current ip address: 1.2.3.4</body>",
    };
    for (const char *body : bodies)
    {
        ScriptedServer server({Ok(body)});
        ASSERT_NO_FATAL_FAILURE(SetEchoHosts(server.Port(), {"127.0.0.1"}));
        char ip[16];
        std::memset(ip, 'x', sizeof ip);
        CGFunc f;
        EXPECT_FALSE(f.m_F_b_GetPublicIP(ip)) << body;
        EXPECT_EQ(std::string(ip, sizeof ip), std::string(16, 'x')) << "buffer untouched: " << body;
        // The two empty host settings cause no extra request.
        EXPECT_EQ(server.Requests().size(), 1u);
    }
}

TEST(CGFunc, RegistrationOverHttpsVerifiesTheServer)
{
    // A plain server behind an "https://" name: the TLS handshake fails, so the request
    // line and the credentials never go out in the clear.
    ScriptedServer server({Ok("ok")});
    CGFunc::stDef_QorvInfo info = Request(server.Port());
    std::strcpy(info.szServer, "https://127.0.0.1/");
    CGFunc f;
    EXPECT_EQ(f.m_F_n_UpdateQORV(info), CGFunc::QORV_REQUEST_FAILED);
    const std::vector<std::string> reqs = server.Requests();
    // The recorded entry is what the client sent to open the handshake, so searching it shows
    // whether any part of the HTTP request leaked into it.
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].find("GET "), std::string::npos);
    EXPECT_EQ(reqs[0].find("dXNlcjpwYXNz"), std::string::npos);
    EXPECT_EQ(reqs[0].find("pass"), std::string::npos);
}
