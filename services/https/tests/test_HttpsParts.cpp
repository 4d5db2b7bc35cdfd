#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "services/https/CHttpsConfig.h"
#include "services/https/CHttpsHead.h"
#include "services/https/CHttpsServer.h"
#include "services/https/CLoginTokens.h"
#include "services/https/CTaskBase.h"
#include "services/https/CTaskFile.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace
{
    stDef_HttpsConfig Load(const std::string &xml, int *port = nullptr)
    {
        CXmlObj doc;
        EXPECT_TRUE(doc.m_F_b_LoadXML(QString::fromStdString(xml)));
        stDef_HttpsConfig cfg;
        const int p = CHttpsConfig::s_F_n_Load(doc, "/cfg", cfg);
        if (port)
            *port = p;
        return cfg;
    }
}

TEST(HttpsConfig, SnapshotDefaultsAndValues)
{
    const std::string pw = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("s\"e<c")).toStdString();
    int port = 0;
    const stDef_HttpsConfig cfg = Load(
        "<root><ServerSetup HttpsPort=\"8443\" OnvifPort=\"9000\"/><RecordPath Count=\"2\" Path0=\"/a\" Path1=\"/b\"/>"
        "<Device><D007/><D012 Name=\"Gate\" IP=\"10.0.0.5\" HttpPort=\"8080\" UID=\"op\" PWD=\"" +
            pw +
            "\" DevType=\"3\"><C000 CamCapability=\"PTZ\" DINum=\"2\" DONum=\"1\"/></D012></Device>"
            "<Group><G001 Name=\"Hall\" DivType=\"3\"><Ch000 Dev=\"4\"/><Ch002 Dev=\"7\"/></G001><G002 DivType=\"12\"/>"
            "</Group><User><User000 UID=\"a\" DisableUser=\"1\"/><User001/></User></root>",
        &port);
    EXPECT_EQ(port, 8443);
    EXPECT_EQ(cfg.nOnvifPort, 9000);
    EXPECT_EQ(cfg.arrRecordPath, (std::vector<std::string>{"/a", "/b"}));
    EXPECT_EQ(cfg.sConfigFolder, "/cfg");
    EXPECT_EQ(CTaskBase::s_F_s_JsonLine(cfg.jCameras),
              "{\"Camera\":{\"C007\":{\"Capability\":\"\",\"DI\":0,\"DO\":0,\"IP\":\"0.0.0.0\",\"Name\":\"D007\","
              "\"PWD\":\"\",\"Port\":80,\"Type\":-1,\"UID\":\"admin\"},\"C012\":{\"Capability\":\"PTZ\",\"DI\":2,"
              "\"DO\":1,\"IP\":\"10.0.0.5\",\"Name\":\"Gate\",\"PWD\":\"s\\\"e<c\",\"Port\":8080,\"Type\":3,"
              "\"UID\":\"op\"}}}\n");
    EXPECT_EQ(CTaskBase::s_F_s_JsonLine(cfg.jGroups),
              "{\"Group\":{\"G001\":{\"Channel\":[4,-1,7,-1,-1,-1,-1,-1,-1],\"Name\":\"Hall\",\"Type\":3},"
              "\"G002\":{\"Channel\":[],\"Name\":\"G002\",\"Type\":12}}}\n");
    EXPECT_EQ(CTaskBase::s_F_s_JsonLine(cfg.jUsers),
              "{\"User\":{\"U000\":{\"Enable\":false,\"PWD\":\"\",\"Preview\":\"\",\"Privilege\":\"\",\"UID\":\"a\"},"
              "\"U001\":{\"Enable\":true,\"PWD\":\"\",\"Preview\":\"\",\"Privilege\":\"\",\"UID\":\"admin\"}}}\n");

    Load("<root><ServerSetup HttpsPort=\"web\"/></root>", &port);
    EXPECT_EQ(port, 0);
    const stDef_HttpsConfig empty = Load("<root/>", &port);
    EXPECT_EQ(port, 443);
    EXPECT_EQ(CTaskBase::s_F_s_JsonLine(empty.jUsers), "{\"User\":{}}\n");
    EXPECT_EQ(CTaskBase::s_F_s_JsonLine(Json::Value()), "null\n");
    EXPECT_EQ(CTaskBase::s_F_s_JsonLine(Json::Value("\xc3\xa9")), "\"\\u00e9\"\n");
}

TEST(HttpsConfig, RightsFailClosed)
{
    const stDef_HttpsConfig cfg = Load(
        "<root><User><User000 UID=\"admin\" PWD=\"\"/><User001 UID=\"u\" Privilege=\"1111111111110\"/>"
        "<User002 UID=\"v\" Privilege=\"11111\"/><User003 UID=\"w\" Privilege=\"0000000000001\"/>"
        "<User004 UID=\"admin2\" Privilege=\"1111111111111\" DisableUser=\"1\"/></User></root>");
    const Json::Value &u = cfg.jUsers["User"];
    EXPECT_TRUE(CHttpsConfig::s_F_b_HasRight(u["U000"], CHttpsConfig::emDef_RemoteLogin));
    EXPECT_FALSE(CHttpsConfig::s_F_b_HasRight(u["U001"], CHttpsConfig::emDef_RemoteLogin));
    EXPECT_TRUE(CHttpsConfig::s_F_b_HasRight(u["U001"], CHttpsConfig::emDef_PTZControl));
    EXPECT_FALSE(CHttpsConfig::s_F_b_HasRight(u["U002"], CHttpsConfig::emDef_PTZControl));
    EXPECT_TRUE(CHttpsConfig::s_F_b_HasRight(u["U003"], CHttpsConfig::emDef_RemoteLogin));
    EXPECT_FALSE(CHttpsConfig::s_F_b_HasRight(u["U004"], CHttpsConfig::emDef_RemoteLogin));
    EXPECT_FALSE(CHttpsConfig::s_F_b_HasRight(Json::Value(), 0));
    EXPECT_EQ(CHttpsConfig::s_F_p_Login(cfg, "admin", ""), &u["U000"]);
    EXPECT_EQ(CHttpsConfig::s_F_p_Login(cfg, "u", ""), nullptr);
    EXPECT_EQ(CHttpsConfig::s_F_s_Preview(u["U000"]), std::string(64, '1'));
}

TEST(HttpsHead, RequestLineQueryAndHeaders)
{
    const std::string head = "GET /cgi-bin/data.cgi?type=live&id=3&idx=9&time=-4&n= HTTP/1.1\r\n"
                             "Cookie: id=7; session_id=abc ; z=1\r\ncontent-length:  12 \r\nX: id=8\r\n\r\n";
    EXPECT_EQ(CHttpsHead::s_F_o_QueryInt(head, "id"), 3);
    EXPECT_EQ(CHttpsHead::s_F_o_QueryInt(head, "idx"), 9);
    EXPECT_EQ(CHttpsHead::s_F_o_QueryInt(head, "time"), -4);
    EXPECT_FALSE(CHttpsHead::s_F_o_QueryInt(head, "n"));
    EXPECT_FALSE(CHttpsHead::s_F_o_QueryInt(head, "d"));
    EXPECT_FALSE(CHttpsHead::s_F_o_QueryInt(head, "z"));
    EXPECT_EQ(CHttpsHead::s_F_o_Query(head, "type"), "live");
    EXPECT_EQ(CHttpsHead::s_F_o_Header(head, "Content-Length"), "12");
    EXPECT_EQ(CHttpsHead::s_F_s_SessionCookie(head), "abc");
    EXPECT_EQ(CHttpsHead::s_F_o_Path(head, "GET"), "cgi-bin/data.cgi?type=live&id=3&idx=9&time=-4&n=");
    EXPECT_FALSE(CHttpsHead::s_F_o_Path(head, "POST"));
    EXPECT_EQ(CHttpsHead::s_F_o_Path("GET / HTTP/1.1\r\n\r\n", "GET"), "");
    EXPECT_FALSE(CHttpsHead::s_F_o_Path("GET /x\r\n\r\n", "GET"));

    EXPECT_TRUE(CHttpsServer::s_F_b_KeepAlive("GET / HTTP/1.1\r\n\r\n"));
    EXPECT_FALSE(CHttpsServer::s_F_b_KeepAlive("GET / HTTP/1.1\r\nConnection: close\r\n\r\n"));
    EXPECT_FALSE(CHttpsServer::s_F_b_KeepAlive("GET / HTTP/1.0\r\n\r\n"));
    EXPECT_TRUE(CHttpsServer::s_F_b_KeepAlive("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
}

TEST(HttpsLogin, TokensLapseAndStayBounded)
{
    uint64_t now = 1000;
    CLoginTokens t([&] { return now; });
    const std::string a = t.m_F_s_Add("web");
    ASSERT_EQ(a.size(), 32u);
    EXPECT_NE(t.m_F_s_Add("web"), a);
    EXPECT_EQ(t.m_F_s_Find(a), "web");
    now += CLoginTokens::vs_nIdleMs - 1;
    EXPECT_EQ(t.m_F_s_Find(a), "web"); // use keeps it
    now += CLoginTokens::vs_nIdleMs - 1;
    EXPECT_EQ(t.m_F_s_Find(a), "web");
    now += CLoginTokens::vs_nIdleMs;
    EXPECT_EQ(t.m_F_s_Find(a), "");
    // Used all the time, a token still ends at its life.
    const std::string b = t.m_F_s_Add("web");
    for (uint64_t s = 0; s < CLoginTokens::vs_nLifeMs; s += CLoginTokens::vs_nIdleMs / 2)
    {
        now += CLoginTokens::vs_nIdleMs / 2;
        t.m_F_s_Find(b);
    }
    EXPECT_EQ(t.m_F_s_Find(b), "");
    for (size_t i = 0; i < CLoginTokens::vs_nMaxTokens + 10; ++i)
    {
        ++now;
        t.m_F_s_Add("u" + std::to_string(i));
    }
    EXPECT_EQ(t.m_F_n_Count(), CLoginTokens::vs_nMaxTokens);
}

TEST(HttpsFiles, ContentTypesAndPaths)
{
    struct Case
    {
        const char *name, *type;
        bool isolated;
    } cases[] = {{"a.html", "text/html", true},       {"a.jpg", "image/jpeg", false},
                 {"a.png", "image/png", false},       {"favicon.ico", "image/x-icon", false},
                 {"a.css", "text/css", false},        {"a.js", "application/javascript", true},
                 {"a.json", "application/javascript", true}, {"a.wasm", "application/wasm", false},
                 {"a.txt", "text/plain", false},      {"x.html.png", "text/html", true}};
    for (const Case &c : cases)
    {
        const std::string h = CTaskFile::s_F_s_HeadFor(c.name, 12);
        EXPECT_NE(h.find(std::string("Content-Length: 12\r\nContent-Type: ") + c.type + "\r\n\r\n"), std::string::npos)
            << c.name;
        EXPECT_EQ(h.find("Cross-Origin-Opener-Policy: same-origin\r\n") != std::string::npos, c.isolated) << c.name;
    }

    QxTest::TempDir dir;
    std::filesystem::create_directories(dir.Path("html/sub"));
    std::ofstream(dir.Path("html/sub/a.txt")) << "a";
    std::ofstream(dir.Path("secret")) << "s";
    std::filesystem::create_symlink(dir.Path("secret"), dir.Path("html/link"));
    stDef_HttpsConfig cfg;
    cfg.sProgramFolder = dir.Path("") ;
    EXPECT_NE(CTaskFile::s_F_s_Resolve(cfg, "sub/a.txt"), "");
    const int fd = CTaskFile::s_F_n_Open(cfg, "sub/a.txt");
    EXPECT_GE(fd, 0);
    close(fd);
    for (const char *bad : {"../secret", "sub/../../secret", "/etc/passwd", "link", "", "sub/..", "..\\secret"})
    {
        EXPECT_EQ(CTaskFile::s_F_s_Resolve(cfg, bad), "") << bad;
        EXPECT_EQ(CTaskFile::s_F_n_Open(cfg, bad), -1) << bad;
    }
    EXPECT_EQ(CTaskFile::s_F_s_Resolve(cfg, std::string(2048, 'a')), "");
}
