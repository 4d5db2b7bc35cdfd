#include "eventengine/CActionItem_PushNotify.h"
#include "eventengine/CPushNotification.h"
#include "eventengine/tests/EngineFixture.h"
#include "eventengine/tests/PushServer.h"
#include "base/CSFunc.h"
#include "global/crypto/CWinAES_QX.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>

// Push messages against a local HTTPS server with certificates and a service-account key made
// at test time; the signature is checked by openssl.
namespace
{
    std::string FromB64Url(const std::string &s)
    {
        return QByteArray::fromBase64(QByteArray::fromStdString(s),
                                      QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
            .toStdString();
    }

    class PushNotify : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            for (const char *name : {"server", "other"})
                ASSERT_EQ(QxTest::Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                                        "-addext subjectAltName=IP:127.0.0.1 -keyout " + Path(name) + ".key -out " +
                                        Path(name) + ".pem >/dev/null 2>&1"),
                          0);
            ASSERT_EQ(QxTest::Shell("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " +
                                    Path("account.key") + " >/dev/null 2>&1 && openssl pkey -in " + Path("account.key") +
                                    " -pubout -out " + Path("account.pub") + " >/dev/null 2>&1"),
                      0);
            PyServer::WriteScript(Path("push.py"), vs_szPushServer);
        }
        std::string Path(const std::string &name) { return m_dir.Path(name); }
        std::unique_ptr<PyServer> Start(const char *mode)
        {
            auto server = std::make_unique<PyServer>(
                Path("push.py"), std::vector<std::string>{Path("server.pem"), Path("server.key"), m_dir.Path(""), mode});
            return server;
        }
        CPushNotification::stDef_Settings Settings(int port, const std::string &ca)
        {
            CPushNotification::stDef_Settings s;
            s.sProjectId = "proj-1";
            s.sClientEmail = "pusher@proj-1.example";
            s.sTokenHost = "127.0.0.1:" + std::to_string(port);
            s.sSendHost = s.sTokenHost;
            s.sScope = "https://www.example.com/auth/firebase.messaging";
            s.sPrivateKeyPem = QxTest::ReadFile(Path("account.key"));
            s.sCAFile = ca;
            return s;
        }
        QxTest::TempDir m_dir;
    };
}

TEST(PushFormats, TopicDataAndBase64Url)
{
    EXPECT_EQ(CActionItem_PushNotify::s_F_s_MakeTopic(QStringLiteral("alarm"), QStringLiteral("00:1A:2B:3C:4D:5E")),
              "alarm_001A2B3C4D5E");
    EXPECT_EQ(CActionItem_PushNotify::s_F_s_MakeData(QStringLiteral("Motion"), QStringLiteral("Gate"),
                                                     QStringLiteral("00:1A:2B:3C:4D:5E"), QStringLiteral("0,3")),
              R"({"event": "Motion","message": "Gate","mac":"00:1A:2B:3C:4D:5E","camera":"0,3"})");
    // Quotes, backslashes, control characters and non-ASCII text: valid JSON, UTF-8 kept.
    const QString nasty = QStringLiteral("Tür \"A\" \\ zone\n\u6771");
    const std::string data = CActionItem_PushNotify::s_F_s_MakeData(nasty, nasty, QStringLiteral("00:11"), QStringLiteral("1"));
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(data), &err);
    ASSERT_EQ(err.error, QJsonParseError::NoError) << data;
    EXPECT_EQ(doc.object().value(QStringLiteral("event")).toString(), nasty);
    EXPECT_EQ(doc.object().value(QStringLiteral("message")).toString(), nasty);
    EXPECT_NE(data.find("T\xC3\xBCr"), std::string::npos); // raw UTF-8, not escaped
    const unsigned char bytes[] = {0xfb, 0xff, 0xbf, 0x00, 0x3e};
    EXPECT_EQ(CPushNotification::s_F_s_EncodeBase64URL(bytes, 5), "-_-_AD4");
    EXPECT_EQ(CPushNotification::s_F_s_EncodeBase64URL(bytes, 1), "-w");
}

// Token then message: the assertion's header and claims, its signature checked by openssl,
// the Bearer token and the message body; the Content-Length answers count as sent. The
// token is reused within its life and fetched again after it.
TEST_F(PushNotify, SendsWithASignedTokenAndCachesIt)
{
    auto server = Start("ok");
    ASSERT_GT(server->Port(), 0) << server->Failure();
    CPushNotification client;
    client.m_S_SetSettings(Settings(server->Port(), Path("server.pem")));
    uint64_t now = 1781654400;
    client.m_S_SetClock([&] { return now; });
    const std::string data = R"({"event": "E","message": "M","mac":"00:1A","camera":"0"})";
    ASSERT_TRUE(client.m_F_b_SendTopic("alarm_001A", data));
    EXPECT_EQ(QxTest::ReadFile(Path("auth.txt")), "Bearer tok-123");
    EXPECT_EQ(QxTest::ReadFile(Path("send.json")), "{\"message\":{\"topic\":\"alarm_001A\",\"data\":" + data + "}}");

    std::string jwt = QxTest::ReadFile(Path("jwt.txt"));
    ASSERT_FALSE(jwt.empty());
    jwt.pop_back();
    const size_t dot1 = jwt.find('.'), dot2 = jwt.rfind('.');
    ASSERT_NE(dot1, dot2);
    EXPECT_EQ(FromB64Url(jwt.substr(0, dot1)), R"({"alg":"RS256","typ":"JWT"})");
    EXPECT_EQ(FromB64Url(jwt.substr(dot1 + 1, dot2 - dot1 - 1)),
              "{\"iss\":\"pusher@proj-1.example\",\"scope\":\"https://www.example.com/auth/firebase.messaging\","
              "\"aud\":\"https://127.0.0.1:" + std::to_string(server->Port()) +
              "/token\",\"iat\":1781654400,\"exp\":1781658000}");
    EXPECT_EQ(jwt.find_first_of("+/="), std::string::npos);
    std::ofstream(Path("input.txt"), std::ios::binary) << jwt.substr(0, dot2);
    std::ofstream(Path("sig.bin"), std::ios::binary) << FromB64Url(jwt.substr(dot2 + 1));
    EXPECT_EQ(QxTest::Shell("openssl dgst -sha256 -verify " + Path("account.pub") + " -signature " + Path("sig.bin") +
                            " " + Path("input.txt") + " >/dev/null 2>&1"),
              0);

    auto tokenRequests = [&] {
        const std::string all = QxTest::ReadFile(Path("jwt.txt"));
        return std::count(all.begin(), all.end(), '\n');
    };
    now += 600; // ten minutes later: the same token
    EXPECT_TRUE(client.m_F_b_SendTopic("alarm_001A", data));
    EXPECT_EQ(tokenRequests(), 1);
    now += 56 * 60 - 600; // 56 minutes after its issue: a new one
    EXPECT_TRUE(client.m_F_b_SendToken("device-token", data));
    EXPECT_EQ(tokenRequests(), 2);
    EXPECT_EQ(client.m_F_n_GetIssued(), now);
    EXPECT_NE(QxTest::ReadFile(Path("send.json")).find("\"token\":\"device-token\""), std::string::npos);
}

// A certificate of another CA, the system's roots for a test certificate, a server that never
// answers, and a key that cannot be used: each send fails, the hang within the time-outs.
TEST_F(PushNotify, FailuresAreBoundedAndRefused)
{
    auto server = Start("ok");
    ASSERT_GT(server->Port(), 0) << server->Failure();
    for (const std::string &ca : {Path("other.pem"), std::string()})
    {
        CPushNotification client;
        client.m_S_SetSettings(Settings(server->Port(), ca));
        EXPECT_FALSE(client.m_F_b_SendTopic("t", "{}")) << ca;
    }
    EXPECT_EQ(QxTest::ReadFile(Path("jwt.txt")), "");
    {
        CPushNotification client;
        auto s = Settings(server->Port(), Path("server.pem"));
        s.sPrivateKeyPem = "-----BEGIN PRIVATE KEY-----\nnot a key\n-----END PRIVATE KEY-----\n";
        client.m_S_SetSettings(s);
        EXPECT_FALSE(client.m_F_b_SendTopic("t", "{}"));
        EXPECT_EQ(QxTest::ReadFile(Path("jwt.txt")), "");
    }
    auto silent = Start("hang");
    ASSERT_GT(silent->Port(), 0) << silent->Failure();
    CPushNotification client;
    client.m_S_SetSettings(Settings(silent->Port(), Path("server.pem")));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.m_F_b_SendTopic("t", "{}"));
    const auto took = std::chrono::steady_clock::now() - start;
    // Ended by the exchange's time-out, not by the server (which would wait 60 s).
    EXPECT_LT(took, std::chrono::seconds(30));
}

namespace
{
    class PushAction : public EngineFixture
    {
    };
}

// The action on a rule: the topic from the adapter's address, the data with the cameras of the
// child elements; one message per alarm. A camera list without a usable "Dev" sends nothing.
TEST_F(PushAction, OneMessagePerAlarm)
{
    const QString mac = CSFunc::s_F_s_GetMacAddress();
    if (mac.isEmpty())
        GTEST_SKIP() << "no network adapter with an address";
    QxTest::TempDir dir;
    for (const char *name : {"server"})
        ASSERT_EQ(QxTest::Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                                "-addext subjectAltName=IP:127.0.0.1 -keyout " + dir.Path(std::string(name) + ".key") +
                                " -out " + dir.Path(std::string(name) + ".pem") + " >/dev/null 2>&1 && "
                                "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " +
                                dir.Path("account.key") + " >/dev/null 2>&1"),
                  0);
    PyServer::WriteScript(dir.Path("push.py"), vs_szPushServer);
    PyServer server(dir.Path("push.py"),
                    std::vector<std::string>{dir.Path("server.pem"), dir.Path("server.key"), dir.Path(""), "ok"});
    ASSERT_GT(server.Port(), 0) << server.Failure();
    const QString host = QStringLiteral("127.0.0.1:%1").arg(server.Port());
    const QString key = CWinAES_QX::s_F_sz_Encrypt(QString::fromStdString(QxTest::ReadFile(dir.Path("account.key"))));
    std::ofstream(m_env->m_F_sz_GetConfigFolder().toStdString() + "system.xml")
        << "<root><Notification><Push ProjectID=\"proj-1\" ClientEmail=\"p@x\" Scope=\"https://x/auth/firebase.messaging\" "
           "TokenHost=\"" << host.toStdString() << "\" SendHost=\"" << host.toStdString() << "\" CAFile=\""
        << dir.Path("server.pem") << "\" PrivateKey=\"" << key.toStdString() << "\"/></Notification></root>";
    m_env->m_F_p_GetSystemXML()->m_F_b_Close();
    WriteEventXml("<D000><C000 SetCount=\"1\"><Set000 Type=\"0\" SchCount=\"1\"><Sch000 Weekday=\"1111111\" "
                  "StartTm=\"0\" EndTm=\"1439\" ActionSec=\"10\" Alarm=\"1\" ActionCount=\"0\">"
                  "<Action000 Type=\"14\" Topic=\"alarm\" Event=\"Bewegung \xC3\xBC\" MSG=\"say \\&quot;hi\\&quot;\">"
                  "<Cam0 Dev=\"0\"/><Cam1 Dev=\"3\"/></Action000>"
                  "<Action001 Type=\"14\" Topic=\"alarm\" Event=\"E\" MSG=\"M\"><Cam0 Dev=\"\"/></Action001>"
                  "</Sch000></Set000></C000></D000>");
    Build();
    CEventItem_Base *item = CamItem();
    PassAt(item, 12 * 60 * kMin);
    CActionItem_PushNotify push(item, item->m_F_p_GetEngineEnv());
    EXPECT_TRUE(push.m_F_b_Init(0));
    QString hex = mac;
    hex.remove(QLatin1Char(':'));
    EXPECT_EQ(push.m_F_s_GetTopic(), "alarm_" + hex.toStdString());
    EXPECT_TRUE(push.m_F_b_Alarm());
    EXPECT_TRUE(push.m_F_b_LastSent());
    EXPECT_FALSE(push.m_F_b_Alarm());
    const QJsonDocument sent = QJsonDocument::fromJson(QByteArray::fromStdString(QxTest::ReadFile(dir.Path("send.json"))));
    const QJsonObject data = sent.object().value(QStringLiteral("message")).toObject().value(QStringLiteral("data")).toObject();
    EXPECT_EQ(data.value(QStringLiteral("event")).toString(), QStringLiteral("Bewegung \u00fc"));
    EXPECT_EQ(data.value(QStringLiteral("message")).toString(), QStringLiteral("say \\\"hi\\\""));
    EXPECT_EQ(data.value(QStringLiteral("mac")).toString(), mac);
    EXPECT_EQ(data.value(QStringLiteral("camera")).toString(), QStringLiteral("0,3"));
    EXPECT_TRUE(push.m_F_b_CancelAlarm());

    CActionItem_PushNotify empty(item, item->m_F_p_GetEngineEnv());
    EXPECT_TRUE(empty.m_F_b_Init(1));
    EXPECT_TRUE(empty.m_F_s_GetTopic().empty());
    EXPECT_TRUE(empty.m_F_b_Alarm());
    EXPECT_FALSE(empty.m_F_b_LastSent());
}
