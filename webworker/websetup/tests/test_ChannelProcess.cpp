// The channel through the real front door and worker, driven by a raw-socket python client.
#include "testkit/WorkerFixture.h"

#include "testkit/SimOnvif.h"

#include "platform/QxMessage.h"
#include "webworker/CWebUsers.h"
#include "webworker/tests/SecretDocs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <mutex>

#include <sys/socket.h>

using namespace WorkerTest;

namespace
{
    const char kKey[] = "dGhlIHNhbXBsZSBub25jZQ==";
    const char kAccepted[] = R"({"head": "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n"})";

    class Channel : public Worker
    {
    protected:
        void SetUp() override
        {
            ASSERT_NO_FATAL_FAILURE(Worker::SetUp());
            const std::string pw = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("secret")).toStdString();
            WriteSystem(std::to_string(m_rtsp), std::to_string(m_http),
                        "<User001 UID=\"op\" PWD=\"" + pw + "\" Privilege=\"1111110000000\"/>"
                        "<User002 UID=\"gone\" PWD=\"" + pw + "\" Privilege=\"1111111111111\" DisableUser=\"1\"/>"
                        "<User003 UID=\"setup\" PWD=\"" + pw + "\" Privilege=\"0000001000000\"/>"
                        "<User004 UID=\"play\" PWD=\"" + pw + "\" Privilege=\"0010000000000\"/>"
                        "<User005 UID=\"ptz\" PWD=\"" + pw + "\" Privilege=\"0000000001000\"/>",
                        5, "<Group/>");
        }

        // Runs the python client with the steps (a JSON list); its output lines.
        std::string Client(const std::string &steps, int port = 0)
        {
            const std::string file = m_logs.Path("steps.json");
            std::ofstream(file, std::ios::trunc) << steps;
            // The system interpreter: a wrapper in front of python3 can take seconds to start.
            const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
            return WorkerTest::Run(python + " " + QX_WEBSETUP_TESTS + "/wsclient.py " +
                                   std::to_string(port ? port : m_http) + " @" + file + " 2>&1");
        }

        static std::string Open(const std::string &auth, const std::string &key = kKey)
        {
            return R"({"op": "open", "key": ")" + key + R"(", "auth": )" + (auth.empty() ? "null" : "\"" + auth + "\"") + "}";
        }
    };
}

TEST_F(Channel, HandshakeEchoAndEveryFrameOfOneSendAnswered)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string out = Client("[" + Open("setup:secret") +
                                   R"(, {"op": "send", "frames": [{"code": 19, "text": "a"}]}, {"op": "read", "n": 1},
         {"op": "send", "frames": [{"code": 21, "text": "one"}, {"code": 20, "text": "two"}]}, {"op": "read", "n": 2},
         {"op": "send", "frames": [{"hex": "8880a1b2c3d4"}]}, {"op": "read", "n": 1}, {"op": "closed", "timeout": 5}])");
    std::istringstream lines(out);
    std::string head, echo, two, close, closed;
    std::getline(lines, head);
    std::getline(lines, echo);
    std::getline(lines, two);
    std::getline(lines, close);
    std::getline(lines, closed);
    EXPECT_EQ(head, kAccepted) << out << Log();
    EXPECT_EQ(echo, R"({"frames": [{"op": 130, "hex": "0210130000000100000061", "code": 19, "text": "a"}]})");
    EXPECT_NE(two.find(R"("code": 21, "text": "one"}, {"op": 130)"), std::string::npos) << two;
    EXPECT_NE(two.find(R"("code": 20, "text": "two"}]})"), std::string::npos) << two;
    EXPECT_EQ(close, R"({"frames": [{"op": 136, "hex": "03e8"}]})");
    EXPECT_EQ(closed, R"({"closed": true})");
}

TEST_F(Channel, NoChannelWithoutAnEnabledUserHoldingAViewersRight)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const struct
    {
        std::string auth, key, status;
    } cases[] = {
        {"", kKey, "HTTP/1.1 401 "},
        {"setup:wrong", kKey, "HTTP/1.1 401 "},
        {"gone:secret", kKey, "HTTP/1.1 401 "},
        {"nobody:secret", kKey, "HTTP/1.1 401 "},
        {"ptz:secret", kKey, "HTTP/1.1 403 "}, // PTZ Control alone: no command to run
        {"op:secret", kKey, "HTTP/1.1 101 "},  // Playback and others without System Setting
        {"setup:secret", std::string(92, 'k'), "HTTP/1.1 400 "},
    };
    for (const auto &c : cases)
    {
        const bool opens = c.status == "HTTP/1.1 101 ";
        const std::string out = Client("[" + Open(c.auth, c.key) + (opens ? "]" : R"(, {"op": "closed", "timeout": 5}])"));
        EXPECT_EQ(out.rfind(R"({"head": ")" + c.status, 0), 0u) << c.auth << out;
        if (!opens)
        {
            EXPECT_NE(out.find(R"({"closed": true})"), std::string::npos) << c.auth << out;
        }
        if (c.status == "HTTP/1.1 401 ")
        {
            EXPECT_NE(out.find("WWW-Authenticate: Basic realm="), std::string::npos) << out;
        }
    }
    // The longest key accepted.
    EXPECT_EQ(Client("[" + Open("admin:", std::string(91, 'k')) + "]").rfind(R"({"head": "HTTP/1.1 101 )", 0), 0u);
}

TEST_F(Channel, AddGroupSavesAndSendsTheConsoleItsMessage)
{
    std::mutex mx;
    std::vector<std::pair<UINT, WPARAM>> got;
    QxMsg::Endpoint console(QStringLiteral("Velmorant Kiv.exe"), [&](const QxMsg::Message &m) -> LRESULT {
        std::lock_guard lock(mx);
        got.push_back({m.msg, m.wParam});
        return 0;
    });
    ASSERT_TRUE(console.IsValid());
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string out = Client("[" + Open("setup:secret") +
                                   R"(, {"op": "send", "frames": [{"code": 0, "text": "1,001,002,-1,003"}]}, {"op": "read", "n": 1},
         {"op": "send", "frames": [{"code": 5, "text": ""}]}, {"op": "read", "n": 1}])");
    EXPECT_NE(out.find(R"("code": 0, "text": "1,001,002,-1,003"})"), std::string::npos) << out;
    EXPECT_NE(out.find(R"("code": 5, "text": "&&&&&&&MultiMonitor&Joystick&&&&"})"), std::string::npos) << out;
    const std::string file = ReadFile(QxInstance::ConfigDir() + "/system.xml");
    EXPECT_NE(file.find("<G000 DivType=\"1\" Name=\"New Gruop\" Remark=\"\">"), std::string::npos) << file;
    EXPECT_NE(file.find("<Ch002 Dev=\"-1\""), std::string::npos) << file;
    std::lock_guard lock(mx);
    EXPECT_EQ(got, (std::vector<std::pair<UINT, WPARAM>>{{12000, 0}}));
}

TEST_F(Channel, HostileFramesCloseTheChannelOrGetTheErrorMessage)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const struct
    {
        const char *name, *frames, *expect;
        int n;
    } cases[] = {
        // A 64-bit length of 2^62: close 1002, the worker ends.
        {"huge length", R"([{"hex": "82ff4000000000000000a1b2c3d4"}])", R"({"frames": [{"op": 136, "hex": "03ea"}]})", 1},
        // A short set-up message: the error message, the channel stays.
        {"short message", R"([{"hex": "8283000000000210ff"}])",
         R"({"frames": [{"op": 130, "hex": "021000000000050000004572726f72", "code": 0, "text": "Error"}]})", 1},
        // A length beyond the data, then a good message in the same send.
        {"length past data", R"([{"hex": "828d0000000002101300000009000000616263"}, {"code": 19, "text": "ok"}])",
         R"({"frames": [{"op": 130, "hex": "021000000000050000004572726f72", "code": 0, "text": "Error"}, {"op": 130, "hex": "021013000000020000006f6b", "code": 19, "text": "ok"}]})", 2},
    };
    for (const auto &c : cases)
    {
        const std::string out = Client("[" + Open("admin:") + R"(, {"op": "send", "frames": )" + c.frames +
                                       R"(}, {"op": "read", "n": )" + std::to_string(c.n) + "}]");
        EXPECT_NE(out.find(c.expect), std::string::npos) << c.name << "\n" << out;
    }
    // A message in two fragments, the second after a pause: one answer to the whole message.
    const std::string frags = Client("[" + Open("admin:") +
                                     R"(, {"op": "send", "frames": [{"hex": "028600000000021013000000"}]},
         {"op": "read", "n": 1, "timeout": 1.5},
         {"op": "send", "frames": [{"hex": "808600000000020000006162"}]}, {"op": "read", "n": 2, "timeout": 5}])");
    EXPECT_NE(frags.find(R"({"frames": []})"), std::string::npos) << frags;
    EXPECT_NE(frags.find(R"({"frames": [{"op": 130, "hex": "021013000000020000006162", "code": 19, "text": "ab"}]})"),
              std::string::npos)
        << frags;
    // A header split over two sends with a pause between them is still one frame.
    const std::string split = Client("[" + Open("admin:") +
                                     R"(, {"op": "send", "frames": [{"hex": "82"}]}, {"op": "read", "n": 1, "timeout": 0.5},
         {"op": "send", "frames": [{"hex": "8b0000000002101300000001000000"}, {"hex": "61"}]}, {"op": "read", "n": 1}])");
    EXPECT_NE(split.find(R"("code": 19, "text": "a")"), std::string::npos) << split;
}

// Frames that break the base framing a client must keep close the channel with 1002 and
// are not answered.
TEST_F(Channel, FramesBreakingTheClientFramingAreClosed)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string msg = "0210130000000100000061"; // code 19, "a"
    const std::pair<const char *, std::string> cases[] = {
        {"unmasked", "820b" + msg},
        {"reserved bit", "c28b00000000" + msg},
        {"16-bit form for 11", "82fe000b00000000" + msg},
        {"64-bit form for 11", "82ff000000000000000b00000000" + msg},
        {"unfinished ping", "09810000000061"},
        {"data frame inside a fragmented message", "028100000000" "61" "828b00000000" + msg},
        {"continuation of nothing", "808100000000" "61"},
        {"close of one byte", "88810000000003"},
    };
    for (const auto &[name, hex] : cases)
    {
        const std::string out = Client("[" + Open("admin:") + R"(, {"op": "send", "frames": [{"hex": ")" + hex +
                                       R"("}]}, {"op": "read", "n": 1}, {"op": "closed", "timeout": 10}])");
        EXPECT_NE(out.find(R"({"frames": [{"op": 136, "hex": "03ea"}]})"), std::string::npos) << name << "\n" << out;
        EXPECT_NE(out.find(R"({"closed": true})"), std::string::npos) << name << "\n" << out;
    }
}

TEST_F(Channel, EndsWhenTheFrontServiceEnds)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const int fd = Connect(m_http);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, std::string("GET / HTTP/1.1\r\nHost: x\r\nSec-WebSocket-Key: ") + kKey +
                                "\r\nAuthorization: Basic YWRtaW46\r\n\r\n"));
    EXPECT_EQ(Receive(fd, 30000, "\r\n\r\n").rfind("HTTP/1.1 101 ", 0), 0u);
    m_svc.Stop(5000);
    // The worker notices within its poll time and closes the connection.
    Receive(fd, 60000);
    char c;
    const ssize_t n = recv(fd, &c, 1, MSG_DONTWAIT);
    EXPECT_TRUE(n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) << "the connection is still open";
    close(fd);
}

TEST_F(Channel, DeviceCommandsWithTheRealOnvifDriver)
{
    if (!SimOnvif::Available())
        QX_SKIP_MISSING() << "python3 or simonvif missing";
    SimOnvif::Fixture fx;
    fx.profiles = {{"P1", 1920, 1080, "rtsp://127.0.0.1:8554/a"}};
    QxTest::TempDir camDir;
    SimOnvif::Process cam;
    const int port = cam.Start(camDir, fx, "camuser", "campass");
    ASSERT_GT(port, 0) << cam.Failure();
    const int closed = QxTest::FreeTcpPort();
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string before = ReadFile(QxInstance::ConfigDir() + "/system.xml");
    auto msg = [](int code, const std::string &text) {
        return R"({"op": "send", "frames": [{"code": )" + std::to_string(code) + R"(, "text": ")" + text +
               R"("}]}, {"op": "read", "n": 1, "timeout": 20})";
    };
    const std::string p = std::to_string(port);
    const std::string out = Client("[" + Open("setup:secret") + ", " + msg(17, "") + ", " + msg(12, "3") + ", " +
                                   msg(16, "3&&127.0.0.1&" + p + "&554&camuser&campass") + ", " +
                                   msg(16, "3&&127.0.0.1&" + std::to_string(closed) + "&554&camuser&campass") + ", " +
                                   msg(13, "2&3&Gate&127.0.0.1&" + p + "&554&camuser&campass") + ", " + msg(17, "") +
                                   ", " + msg(12, "64") + "]");
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    ASSERT_EQ(lines.size(), 8u) << out;
    EXPECT_NE(lines[1].find(R"("code": 17, "text": "0&")"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find(R"("code": 12, "text": "0&&&&&80&554&admin&&1&&")"), std::string::npos) << lines[2];
    // Detection fills the entry from the camera (its RTSP port from the stream address).
    EXPECT_NE(lines[3].find(R"("code": 16, "text": "3&SIM-100&SIM-100 127.0.0.1&&127.0.0.1&)" + p + "&8554&camuser&&\""),
              std::string::npos)
        << lines[3];
    EXPECT_NE(lines[4].find(R"("code": 16, "text": "Detect Failed")"), std::string::npos) << lines[4];
    EXPECT_NE(lines[5].find(R"("code": 13, "text": "2&3&Gate)"), std::string::npos) << lines[5];
    EXPECT_NE(lines[6].find(R"("code": 17, "text": "1&2&Gate&")"), std::string::npos) << lines[6];
    // The scratch entry is gone: its number reads as unconfigured.
    EXPECT_NE(lines[7].find(R"("code": 12, "text": "0&&&&&80&554&admin&&1&&")"), std::string::npos) << lines[7];
    // Nothing was saved.
    EXPECT_EQ(ReadFile(QxInstance::ConfigDir() + "/system.xml"), before);
}

TEST_F(Channel, SystemCommandsThroughTheWorker)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    m_shm->m_F_p_GetData()->qwStampSystem = 0;
    auto msg = [](int code, const std::string &text) {
        return R"({"op": "send", "frames": [{"code": )" + std::to_string(code) + R"(, "text": ")" + text +
               R"("}]}, {"op": "read", "n": 1})";
    };
    // Users: the page sends every user; the new one, "eve", gets the set-up right.
    const std::string users = "5&admin&&&1111111111111&0&&&op&&&1111110000000&0&&&gone&&&1111111111111&1&&&"
                              "setup&&&0000001000000&0&&&eve&evepass&&0000001000000&0&&";
    // The saves go in one send: the front service reloads on the system stamp and the
    // channel ends with its old heartbeat window.
    const std::string out =
        Client("[" + Open("setup:secret") + ", " + msg(50, "") + ", " + msg(9, "LoadFolder|/proc") + ", " +
               msg(37, "1&&x&&1&0&&") + R"(, {"op": "send", "frames": [{"code": 37, "text": ")" + users +
               R"("}, {"code": 10, "text": "0|0|0|0|0|0|lang_english.xml|admin||5|0|/data/r1**/data/r2*|1|box|10|30|30|30"},
               {"code": 42, "text": "s|25|u||f|1|0|0|ftp|21|fu||up||"}]}, {"op": "read", "n": 3}])");
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    ASSERT_EQ(lines.size(), 5u) << out;
    EXPECT_EQ(lines[1].find("PWD"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("UID=\\\"setup\\\""), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find(R"("text": "LoadFolder|Fail")"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find(R"("text": "Error")"), std::string::npos) << lines[3]; // an empty UID: refused
    EXPECT_NE(lines[4].find(R"("code": 37)"), std::string::npos) << lines[4];
    EXPECT_NE(lines[4].find(R"("text": "SetSystemDataOK")"), std::string::npos) << lines[4];
    EXPECT_NE(lines[4].find(R"("text": "SetNotificationDataOK")"), std::string::npos) << lines[4];
    EXPECT_NE(m_shm->m_F_p_GetData()->qwStampSystem.Load(), 0u);
    const std::string file = ReadFile(QxInstance::ConfigDir() + "/system.xml");
    EXPECT_NE(file.find("Count=\"2\""), std::string::npos) << file;
    EXPECT_NE(file.find("Path0=\"/data/r1\""), std::string::npos) << file;
    EXPECT_NE(file.find("Path1=\"/data/r2\""), std::string::npos) << file;
    EXPECT_NE(file.find("MailSubject=\"Alarm triggered notice\""), std::string::npos) << file;
    EXPECT_NE(file.find("HttpPort=\"" + std::to_string(m_http) + "\""), std::string::npos) << file;
    // The existing users kept their passwords; the new user's credentials hold.
    CXmlObj saved;
    ASSERT_TRUE(saved.m_F_b_LoadXML(QString::fromStdString(file)));
    EXPECT_TRUE(CWebUsers::s_F_o_Check(&saved, "setup", "secret").bFound);
    EXPECT_TRUE(CWebUsers::s_F_o_Check(&saved, "eve", "evepass").bFound);
    EXPECT_FALSE(CWebUsers::s_F_o_Check(&saved, "eve", "wrong").bFound);
}

// Each command checks its own right: a Playback-only user reads what the live page needs,
// without any stored password, and changes nothing; a System Setting user runs the set-up.
TEST_F(Channel, CommandsNeedTheirOwnRightAndNoDocumentCarriesAPassword)
{
    const std::string pw = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("secret")).toStdString();
    const std::string campw = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("campw")).toStdString();
    WriteSystem(std::to_string(m_rtsp), std::to_string(m_http),
                "<User003 UID=\"setup\" PWD=\"" + pw + "\" Privilege=\"0000001000000\"/>"
                "<User004 UID=\"play\" PWD=\"" + pw + "\" Privilege=\"0010000000000\"/>",
                4,
                "<Device><D000 IP=\"10.9.8.7\" UID=\"cam\" PWD=\"" + campw +
                    "\" URL_Main=\"rtsp://cam:campw@10.9.8.7/live\"><C000 Name=\"Gate\"/></D000></Device>"
                    "<Template Account=\"ta\" Password=\"" + campw + "\"/><System AutoPassword=\"" + campw + "\"/>"
                    "<Notification><SMTP SMTPUID=\"mu\" SMTPPWD=\"" + campw + "\"/></Notification>");
    std::ofstream(QxInstance::ConfigDir() + "/iobox.xml", std::ios::trunc)
        << "<root><IOBox><I000 Protocol=\"1\" IP=\"10.9.8.6\" UID=\"io\" PWD=\"" << campw << "\"/></IOBox></root>";
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string before = ReadFile(QxInstance::ConfigDir() + "/system.xml");

    // Every message in one send; the replies of one read, in order.
    auto replies = [&](const std::string &auth, const std::vector<std::pair<int, std::string>> &msgs) {
        std::string frames;
        for (const auto &[code, text] : msgs)
            frames += std::string(frames.empty() ? "" : ", ") + R"({"code": )" + std::to_string(code) +
                      R"(, "text": ")" + text + R"("})";
        const std::string out = Client("[" + Open(auth) + R"(, {"op": "send", "frames": [)" + frames +
                                       R"(]}, {"op": "read", "n": )" + std::to_string(msgs.size()) +
                                       R"(, "timeout": 20}])");
        std::vector<std::pair<int, std::string>> got;
        std::istringstream lines(out);
        std::string head, line;
        std::getline(lines, head);
        std::getline(lines, line);
        const QJsonArray a = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object()["frames"].toArray();
        for (const QJsonValue &f : a)
            got.push_back({f["code"].toInt(-99), f["text"].toString().toStdString()});
        EXPECT_EQ(got.size(), msgs.size()) << out << Log();
        got.resize(msgs.size(), {-99, "<none>"});
        return got;
    };
    auto noSecret = [&](const std::string &doc) {
        for (const char *s : {"PWD", "Password", "campw", campw.c_str(), pw.c_str()})
            EXPECT_EQ(doc.find(s), std::string::npos) << s << " in " << doc;
    };
    const std::pair<int, std::string> kError{0, "Error"};

    const auto play = replies("play:secret", {{50, ""},
                                              {51, ""},
                                              {48, "Dev=0"},
                                              {47, "Dev=0,Cmd=1,Value=5"},
                                              {37, "1&admin&x&&1111111111111&0&&"},
                                              {13, "0&2&Cam&1.2.3.4&80&554&u&p"},
                                              {0, "1,001"},
                                              {12, "0"},
                                              {33, ""},
                                              {6, ""},
                                              {5, ""},
                                              {19, "a"}});
    EXPECT_EQ(play[0].first, 50);
    EXPECT_NE(play[0].second.find("IP=\"10.9.8.7\""), std::string::npos) << play[0].second;
    EXPECT_NE(play[0].second.find("URL_Main=\"rtsp://cam@10.9.8.7/live\""), std::string::npos) << play[0].second;
    EXPECT_NE(play[0].second.find("UID=\"setup\""), std::string::npos) << play[0].second;
    noSecret(play[0].second);
    EXPECT_EQ(play[1].first, 51);
    EXPECT_NE(play[1].second.find("IP=\"10.9.8.6\""), std::string::npos) << play[1].second;
    noSecret(play[1].second);
    EXPECT_EQ(play[2], (std::pair<int, std::string>{48, "Dev=0"})); // no driver: the echo
    for (size_t i = 3; i < play.size(); ++i)
        EXPECT_EQ(play[i], kError) << "message " << i;
    EXPECT_EQ(ReadFile(QxInstance::ConfigDir() + "/system.xml"), before);

    const auto setup = replies("setup:secret", {{50, ""}, {51, ""}, {47, "Dev=0,Cmd=1,Value=5"}, {12, "0"}, {19, "a"}});
    EXPECT_EQ(setup[0].first, 50);
    noSecret(setup[0].second);
    noSecret(setup[1].second);
    EXPECT_EQ(setup[2], (std::pair<int, std::string>{47, "Dev=0,Cmd=1,Value=5"}));
    EXPECT_EQ(setup[3], (std::pair<int, std::string>{12, "0&&&&10.9.8.7&80&554&cam&&1&&"}));
    EXPECT_EQ(setup[4], (std::pair<int, std::string>{19, "a"}));
}

// A viewer with camera preview only reads every document it may read, over CGI and over the
// channel, and finds none of the secret fields that the filter lists for them.
TEST_F(Channel, APreviewViewerGetsNoListedSecretFromAnyDocument)
{
    const std::string pw = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("secret")).toStdString();
    WriteSystem(std::to_string(m_rtsp), std::to_string(m_http),
                "<User001 UID=\"view\" PWD=\"" + pw + "\" Privilege=\"0000000000010\" Preview=\"1000\"/>", 1,
                "<Device><D000 IP=\"10.9.8.7\" UID=\"cam\" Name=\"Gate\"/></Device>");
    std::vector<std::string> values;
    const auto addSecrets = [&](const std::string &file, const std::string &start, CWebSecrets::emDef_Document kind) {
        CXmlObj doc;
        ASSERT_TRUE(doc.m_F_b_LoadXML(QString::fromStdString(start)));
        AddEverySecret(doc, kind, values);
        std::ofstream(file, std::ios::trunc) << doc.m_F_s_GetXML().toStdString();
    };
    const std::string cfg = QxInstance::ConfigDir();
    addSecrets(cfg + "/system.xml", ReadFile(cfg + "/system.xml"), CWebSecrets::emDef_System);
    addSecrets(cfg + "/iobox.xml", "<root><IOBox><I000 IP=\"10.9.8.6\"/></IOBox></root>", CWebSecrets::emDef_ExternalIO);
    ASSERT_NO_FATAL_FAILURE(Start());

    std::vector<std::pair<std::string, std::string>> answers; // what, answer
    for (const char *action : {"SystemXML", "ExtermalIOXML", "CameraXML"})
        answers.push_back({action, Curl("-u view:secret '" + Url(std::string("/cgi-bin/SyncSetting.cgi?action=") + action) + "'")});
    answers.push_back({"codes 50 and 51", Client("[" + Open("view:secret") +
                                                 R"(, {"op": "send", "frames": [{"code": 50, "text": ""}, {"code": 51, "text": ""}]},
         {"op": "read", "n": 2, "timeout": 20}])")});
    for (const auto &[what, answer] : answers)
    {
        EXPECT_NE(answer.find(what == "CameraXML" ? "Gate" : "kept"), std::string::npos) << what << "\n" << answer;
        for (const std::string &v : values)
            EXPECT_EQ(answer.find(v), std::string::npos) << v << " in " << what << "\n" << answer;
    }
}
