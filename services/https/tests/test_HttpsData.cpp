/*
 * Checks the parts behind the HTTPS answers by direct calls, without starting the service. A small
 * configuration built in memory feeds the JSON documents and the control rights; a real event log,
 * written through the log server and client, feeds the event search. The remaining tests cover the
 * PTZ document for the proxy, the reader for chunked bodies and the queue for talk audio. Most
 * expectations are exact text, so a change in key order, escaping or number mapping shows up here.
 */
#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "outside/Kvl_Database/CDatabaseClient_Event.h"
#include "outside/Kvl_Database/CDatabaseServer_Event.h"
#include "outside/Kvl_Database/CDatabaseRead_Event.h"
#include "platform/QxInstance.h"
#include "services/https/CHttpsConfig.h"
#include "services/https/CPtzSender.h"
#include "services/https/CTaskBase.h"
#include "services/https/CTaskControlTransmitAudio.h"
#include "services/https/CTaskDataJsonEventSearch.h"
#include "services/https/CTaskDataJsonLive.h"
#include "services/https/CTaskDataJsonPB.h"
#include "services/https/CTaskDataJsonSystem.h"
#include "services/https/CTransmitAudio.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <cstring>

#include <unistd.h>

namespace
{
    // Builds the configuration in memory. The device numbers 0 and 12 leave a gap, so ids must
    // come from the element names and not from the position. "admin" has neither Privilege nor
    // Preview, and "op" has no password.
    stDef_HttpsConfig Fixture()
    {
        // The XML carries the encrypted form, so the plain word "campw" can appear in a document
        // only if something decrypted it.
        const std::string pw = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("campw")).toStdString();
        CXmlObj doc;
        doc.m_F_b_LoadXML(QString::fromStdString(
            "<root><Device><D000 Name=\"Door\" IP=\"10.1.1.1\" PWD=\"" + pw +
            "\" DevType=\"0\"><C000 CamCapability=\"DI,DO\" DINum=\"2\" DONum=\"1\"/></D000>"
            "<D012 Name=\"Gate \xc3\xa9\" DevType=\"3\"><C000 CamCapability=\"PTZ\"/></D012></Device>"
            "<Group><G000 Name=\"All\" DivType=\"1\"><Ch000 Dev=\"0\"/><Ch001 Dev=\"12\"/></G000></Group>"
            "<User><User000 UID=\"admin\" PWD=\"" +
            pw + "\"/><User001 UID=\"op\" Privilege=\"1111111111111\" Preview=\"1000000000001\"/></User></root>"));
        stDef_HttpsConfig cfg;
        CHttpsConfig::s_F_n_Load(doc, "/cfg", cfg);
        return cfg;
    }
}

// The documents, byte for byte; passwords never appear.
TEST(HttpsJson, LivePbAndSystemDocuments)
{
    const stDef_HttpsConfig cfg = Fixture();
    EXPECT_EQ(CTaskBase::s_F_s_JsonLine(CTaskDataJsonLive::s_F_j_Document(cfg, "op")),
              "{\"camera\":[{\"capability\":\"DI,DO\",\"di\":2,\"do\":1,\"id\":0,\"name\":\"Door\",\"type\":0},"
              "{\"capability\":\"PTZ\",\"di\":0,\"do\":0,\"id\":12,\"name\":\"Gate \\u00e9\",\"type\":3}],"
              "\"group\":[{\"channel\":[0,12,-1,-1],\"name\":\"All\",\"type\":1}],"
              "\"user\":{\"preview\":\"1000000000001\",\"privilege\":\"1111111111111\"}}\n");
    // An unknown user has no "user" member.
    EXPECT_EQ(CTaskBase::s_F_s_JsonLine(CTaskDataJsonPB::s_F_j_Document(cfg, "nobody")),
              "{\"camera\":[{\"id\":0,\"name\":\"Door\"},{\"id\":12,\"name\":\"Gate \\u00e9\"}]}\n");
    // A known user without rights attributes still gets the "user" member, with empty strings;
    // that sets it apart from the unknown user above.
    EXPECT_EQ(CTaskBase::s_F_s_JsonLine(CTaskDataJsonPB::s_F_j_Document(cfg, "admin")),
              "{\"camera\":[{\"id\":0,\"name\":\"Door\"},{\"id\":12,\"name\":\"Gate \\u00e9\"}],"
              "\"user\":{\"preview\":\"\",\"privilege\":\"\"}}\n");
    const std::string sys = CTaskBase::s_F_s_JsonLine(CTaskDataJsonSystem::s_F_j_Document());
    // The address depends on the machine, so the expected text is built with the same function.
    EXPECT_EQ(sys, "{\"system\":{\"mac\":\"" + CSFunc::s_F_s_GetMacAddress().toStdString() + "\"}}\n");
    for (const std::string &doc : {CTaskBase::s_F_s_JsonLine(CTaskDataJsonLive::s_F_j_Document(cfg, "admin")), sys})
        EXPECT_EQ(doc.find("campw"), std::string::npos);

    // Control rights: the right and the camera's "Preview" character.
    EXPECT_TRUE(CHttpsConfig::s_F_b_MayControl(cfg, "op", CHttpsConfig::emDef_PTZControl, 12));
    // The "Preview" of "op" has 13 characters, with '1' at index 0 and 12. Camera 12 is therefore
    // allowed, camera 1 meets a '0', and camera 13 lies past the end of the string, which counts
    // as a refusal.
    EXPECT_FALSE(CHttpsConfig::s_F_b_MayControl(cfg, "op", CHttpsConfig::emDef_PTZControl, 1));
    EXPECT_FALSE(CHttpsConfig::s_F_b_MayControl(cfg, "op", CHttpsConfig::emDef_PTZControl, 13));
    // "admin" passes without any rights attributes, even for a camera number that the
    // configuration does not contain.
    EXPECT_TRUE(CHttpsConfig::s_F_b_MayControl(cfg, "admin", CHttpsConfig::emDef_TwoWayAudio, 63));
    EXPECT_FALSE(CHttpsConfig::s_F_b_MayControl(cfg, "nobody", CHttpsConfig::emDef_TwoWayAudio, 0));
}

// A log written through the log library: camera events first, then I/O events, both under the
// limit; keyword rules; "null" for none and for bad bodies.
TEST(HttpsJson, EventSearchOverTheEventLog)
{
    QxTest::TempInstance inst;
    QxInstance::Reset();
    const QString folder = QString::fromStdString(inst.Path("log"));
    QxInstance::MakeDirs(folder.toStdString());
    // Server and client must be given the same pipe name, and the server has to be running before
    // the client writes.
    const QString pipe = QStringLiteral("\\\\.\\pipe\\QX_EventLog");
    CDatabaseServer_Event server(pipe, folder);
    ASSERT_EQ(server.m_F_n_Start(), 1);
    // Milliseconds since 1970: this is 2023/11/14 22:13:20 UTC, so t + 1000 appears below as
    // 22:13:21.
    const uint64_t t = 1700000000000ull;
    // The source name carries two facts: a leading 'I' marks an I/O device, and the digits after
    // the letter are its number, so "I002" gives kind 1 and number 2.
    auto ev = [&](uint64_t start, uint64_t end, int code, const char *src, int input, const char *a, const char *b) {
        CDatabaseClient_Event::stDef_Log l;
        l.u64StartTime = start;
        l.u64EndTime = end;
        l.nEventType = code;
        std::strncpy(l.szSource, src, sizeof l.szSource - 1);
        l.nInput = input;
        l.u8DevKind = src[0] == 'I';
        l.u16DevNum = uint16_t(std::atoi(src + 1));
        l.sEventName = QString::fromUtf8(a);
        l.sEventMsg = QString::fromUtf8(b);
        return l;
    };
    {
        // The inner scope destroys the client before the log is read.
        CDatabaseClient_Event client(pipe);
        client.m_F_n_AddRecord(ev(t + 1000, t + 5000, 0, "C003", -1, "Motion", "Camera 4"));
        client.m_F_n_AddRecord(ev(t + 2000, 0, 17, "C003", -1, "Extended", "door open"));
        client.m_F_n_AddRecord(ev(t + 3000, 0, 19, "C005", -1, "notify", "Cam"));
        client.m_F_n_AddRecord(ev(t + 4000, 0, 1, "I002", 3, "DI", ""));
        client.m_F_n_AddRecord(ev(t + 5000, 0, 1, "I002", 4, "DI", ""));
    }
    // Records may reach the log files some time after the client hands them over, so fresh readers
    // poll until three camera events and two I/O events are found.
    ASSERT_TRUE(QxTest::Await(
        [&] {
            CDatabaseRead_Event r({folder});
            r.m_S_Search(0, UINT64_MAX, -1, 0, -3, -1, 100, true);
            // The count has to be kept before the second search, because the reader then reports
            // the count of that one.
            const int cams = r.m_F_n_GetFitLogCount();
            r.m_S_Search(0, UINT64_MAX, -1, 1, -1, -1, 100, true);
            return cams == 3 && r.m_F_n_GetFitLogCount() == 2;
        },
        10000));

    // The extra text goes in before the closing brace, so it must start with a comma. The window
    // of ten seconds from t holds the five records, the last of which starts at t + 5000.
    auto search = [&](const std::string &extra) {
        const std::string body = "{\"starttime\":" + std::to_string(t) + ",\"endtime\":" + std::to_string(t + 10000) +
                                 ",\"type\":-1,\"device\":-3,\"ei\":-1,\"di\":-1" + extra + "}";
        return CTaskBase::s_F_s_JsonLine(
            CTaskDataJsonEventSearch::s_F_j_Search(folder.toStdString(), body, nullptr));
    };
    const std::string all = search(",\"limit\":10");
    // Stored codes are renumbered: 0 becomes type 1, 1 becomes 2, 17 becomes 15 and 19 becomes 17.
    // An end time of 0 prints as dashes. The keyword is the message for code 17, name and message
    // joined by an underscore for code 19, and empty for the others. Camera events run from old to
    // new, I/O events from new to old.
    EXPECT_EQ(all,
              "{\"event\":[{\"device\":3,\"di\":-1,\"ei\":-1,\"endtime\":\"2023/11/14 22:13:25\",\"keyword\":\"\","
              "\"starttime\":\"2023/11/14 22:13:21\",\"type\":1},"
              "{\"device\":3,\"di\":-1,\"ei\":-1,\"endtime\":\"----/--/-- --:--:--\",\"keyword\":\"door open\","
              "\"starttime\":\"2023/11/14 22:13:22\",\"type\":15},"
              "{\"device\":5,\"di\":-1,\"ei\":-1,\"endtime\":\"----/--/-- --:--:--\",\"keyword\":\"notify_Cam\","
              "\"starttime\":\"2023/11/14 22:13:23\",\"type\":17},"
              "{\"device\":-1,\"di\":4,\"ei\":2,\"endtime\":\"----/--/-- --:--:--\",\"keyword\":\"\","
              "\"starttime\":\"2023/11/14 22:13:25\",\"type\":2},"
              "{\"device\":-1,\"di\":3,\"ei\":2,\"endtime\":\"----/--/-- --:--:--\",\"keyword\":\"\","
              "\"starttime\":\"2023/11/14 22:13:24\",\"type\":2}]}\n");
    // The limit covers both searches, camera events first.
    const std::string four = search(",\"limit\":4");
    // Three camera events leave room for one I/O event, and that is the newest, input 4; input 3
    // drops out. With a limit of 2 the camera events use up the whole limit.
    EXPECT_NE(four.find("\"ei\":2"), std::string::npos);
    EXPECT_EQ(four.find("\"di\":3"), std::string::npos);
    EXPECT_EQ(search(",\"limit\":2").find("\"ei\":2"), std::string::npos);

    struct Case
    {
        const char *extra;
        int cameraEvents;
    } cases[] = {
        {",\"keyword\":\"motion\"", 1},                         // case ignored
        {",\"keyword\":\"motion\",\"case\":true", 0},
        {",\"keyword\":\"Cam\",\"case\":true", 2},              // "Camera 4" and "Cam"
        {",\"keyword\":\"Cam\",\"case\":true,\"word\":true", 1}, // only the whole text "Cam"
        {",\"keyword\":\"DOOR OPEN\",\"word\":true", 1},
    };
    // A keyword is matched against the stored name and message, not against the keyword in the
    // answer: "Camera 4" is found although its event prints an empty one.
    for (const Case &c : cases)
    {
        const std::string a = search(std::string(",\"limit\":10") + c.extra);
        int cams = 0;
        // Camera events carry "ei":-1 and the I/O events here "ei":2, so counting this text counts
        // the camera events.
        for (size_t p = a.find("\"ei\":-1"); p != std::string::npos; p = a.find("\"ei\":-1", p + 1))
            ++cams;
        EXPECT_EQ(cams, c.cameraEvents) << c.extra << "\n" << a;
        EXPECT_NE(a.find("\"ei\":2"), std::string::npos) << "the keyword never filters I/O events";
    }

    // A limit must be a positive number; zero, negative values and text give the JSON null instead
    // of an empty event list.
    EXPECT_EQ(search(",\"limit\":-5"), "null\n");
    EXPECT_EQ(search(",\"limit\":0"), "null\n");
    EXPECT_EQ(search(",\"limit\":\"many\""), "null\n");
    // Covers text that is no JSON, a document that is no object, an empty body, a negative time
    // beside a valid limit, and 1e400, which is beyond the range of a double.
    for (const char *bad : {"not json", "[1,2]", "", "{\"limit\":10,\"starttime\":-1}", "{\"limit\":1e400}"})
        EXPECT_EQ(CTaskBase::s_F_s_JsonLine(CTaskDataJsonEventSearch::s_F_j_Search(folder.toStdString(), bad, nullptr)),
                  "null\n")
            << bad;
    // No log file: nothing.
    EXPECT_EQ(CTaskBase::s_F_s_JsonLine(
                  CTaskDataJsonEventSearch::s_F_j_Search(inst.Path("nolog"), "{\"limit\":10,\"type\":-1}", nullptr)),
              "null\n");
    QxInstance::Reset();
}

TEST(HttpsControlParts, PtzDocumentsByMode)
{
    // Moves multiply value by speed: mode 6 with -1, 2 and speed 25 gives X = -25 and Y = 50. In
    // modes 5 and 6 zero values select a stop type instead, and mode 2 yields a PTZ element for
    // which no attributes are expected.
    struct Case
    {
        int mode, v1, v2, speed;
        const char *ptz;
    } cases[] = {
        {4, 1, 0, 30, "Type=\"1\" Vector1D_Zoom=\"30\""},
        {4, -1, 0, 30, "Type=\"1\" Vector1D_Zoom=\"-30\""},
        {5, 0, 0, 40, "Type=\"3\" PanTiltStop=\"1\" ZoomStop=\"1\""},
        {5, 1, 0, 40, "Type=\"2\" Vector2D_X=\"40\""},
        {6, -1, 2, 25, "Type=\"1\" Vector2D_X=\"-25\" Vector2D_Y=\"50\""},
        {6, 0, 0, 25, "Type=\"4\""},
        {2, 1, 1, 25, ""},
    };
    for (const Case &c : cases)
    {
        // The password contains a quote and XML markup characters. Parsing the document and
        // getting the same text back proves that they were escaped.
        const std::string doc = CPtzSender::s_F_s_Document("10.0.0.9", "op", "p\"<&>", c.mode, c.v1, c.v2, c.speed);
        CXmlObj x;
        ASSERT_TRUE(x.m_F_b_LoadXML(QString::fromStdString(doc))) << doc;
        EXPECT_EQ(x.m_F_s_GetValue(QStringLiteral("/root/Device"), QStringLiteral("pwd")), QStringLiteral("p\"<&>"));
        EXPECT_EQ(x.m_F_s_GetValue(QStringLiteral("/root/Device"), QStringLiteral("functype")), QStringLiteral("5"));
        // The space is added only when attributes are expected. The search covers the start of the
        // element, so further attributes behind the expected ones would not fail the test.
        EXPECT_NE(doc.find(std::string("<PTZ ProfileToken=\"Profile1\"") + (*c.ptz ? " " : "") + c.ptz), std::string::npos)
            << doc;
    }
}

TEST(HttpsControlParts, ChunkedBodyAndTalkQueue)
{
    // The second size, 10, is hexadecimal for the 16 bytes that follow, and the extension after
    // the semicolon must be skipped.
    std::string body = "3\r\nabc\r\n10;x=1\r\n0123456789abcdef\r\n0\r\n\r\n", chunk;
    bool last = false;
    // A call takes one chunk off the front of the body and returns 1. It returns 0 when more bytes
    // are needed and -1 when the framing is broken.
    ASSERT_EQ(CTaskControlTransmitAudio::s_F_n_TakeChunk(body, chunk, last), 1);
    EXPECT_EQ(chunk, "abc");
    ASSERT_EQ(CTaskControlTransmitAudio::s_F_n_TakeChunk(body, chunk, last), 1);
    EXPECT_EQ(chunk, "0123456789abcdef");
    // The closing zero chunk also returns 1; the caller recognises the end by the last flag. Its
    // trailing blank line is consumed too, which leaves the body empty.
    ASSERT_EQ(CTaskControlTransmitAudio::s_F_n_TakeChunk(body, chunk, last), 1);
    EXPECT_TRUE(last);
    EXPECT_TRUE(body.empty());
    // The input breaks off before the size, within the size line, within the data and within the
    // line end after the data. These are not errors, since the rest may still arrive.
    for (const char *partial : {"", "3\r", "3\r\nab", "3\r\nabc\r"})
    {
        std::string b = partial;
        EXPECT_EQ(CTaskControlTransmitAudio::s_F_n_TakeChunk(b, chunk, last), 0) << partial;
    }
    // In turn: a size that overflows, one that is not hexadecimal, a missing size, and data not
    // followed by a line end. The last, hexadecimal 200000 or 2,097,152 bytes, is well formed but
    // refused for its size before any data arrives.
    for (const char *bad : {"FFFFFFFFFFFFFFFFFFFF\r\n", "zz\r\n", "\r\n", "3\r\nabcXY", "200000\r\n"})
    {
        std::string b = bad;
        EXPECT_EQ(CTaskControlTransmitAudio::s_F_n_TakeChunk(b, chunk, last), -1) << bad;
    }

    // A camera that never answers: the queue keeps about two seconds, the newest.
    int port = 0;
    // Nothing accepts on this socket, so a connection may open but no answer follows.
    const int lfd = QxTest::ListenLoopback(&port);
    CTransmitAudio audio;
    audio.m_S_Start("127.0.0.1", port, "cam", "pw");
    ASSERT_TRUE(audio.m_F_b_Running());
    const std::string block(1000, 'x');
    // Offers 100,000 bytes while nobody takes them, so adding must drop old audio instead of
    // growing the queue or waiting for the camera.
    for (int i = 0; i < 100; ++i)
        audio.m_S_AddData(CTransmitAudio::vs_nCodecBasic, block.data(), int(block.size()));
    EXPECT_LE(audio.m_F_n_QueuedBytes(), CTransmitAudio::s_F_n_QueueLimit(CTransmitAudio::vs_nCodecBasic));
    // Stopping has to return although the peer is still silent, and it discards what was queued.
    // The listening socket is closed after that, so the silence lasts through the whole check.
    audio.m_S_Stop();
    EXPECT_FALSE(audio.m_F_b_Running());
    EXPECT_EQ(audio.m_F_n_QueuedBytes(), 0u);
    close(lfd);
}
