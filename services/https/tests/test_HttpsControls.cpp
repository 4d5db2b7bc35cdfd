/*
 * Runs the HTTPS service with a test configuration and checks its control and state requests from
 * outside, over TLS. Requests go in through curl, or through a raw client where a connection must
 * stay open between sends. Their effects are then read where they land: in the shared device
 * block, in the bytes the proxy and camera sinks collected, or in a file that curl fills.
 * Requests, sinks and service run side by side, so effects that may arrive after an answer are
 * polled with a time limit. A configuration change is written to disk first and then announced by
 * raising the system stamp.
 */
#include "services/https/tests/HttpsFixture.h"

#include "base/CBase64.h"
#include "global/shm/CShmDev_QX.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace HttpsTest;

namespace
{
    // The string has 1 + 4 + 1 + 58 = 64 characters, and a device's number is its index in it.
    const std::string kPreview = "1" + std::string(4, '0') + "1" + std::string(58, '0'); // devices 0 and 5

    // The service with camera 0 (its device block made here), the proxy and the camera
    // played by sinks, an operator with every right for cameras 0 and 5, and one without
    // cameras.
    class HttpsControls : public ::testing::Test
    {
    protected:
        // The order matters: certificate, device block and system.xml must be in place before the
        // service starts. A failed ASSERT here keeps the test body from running.
        void SetUp() override
        {
            if (!QxTest::HaveProgram("openssl") || !QxTest::HaveProgram("curl"))
                QX_SKIP_MISSING() << "openssl or curl missing";
            ASSERT_TRUE(svc.MakeCertificate());
            ASSERT_EQ(dev.m_F_n_Init(0, true), 1);
            // The value -1 is neither of the states a request can ask for, so a later 0 or 1
            // proves that a request wrote the word.
            for (int i = 0; i < 5; ++i)
                dev.m_F_p_GetData()->chInfo[0].nWantDO[i] = -1;
            // Input 1 is active before the stream starts.
            dev.m_F_p_GetData()->chInfo[0].byEvent[1] = 1;
            // Both users get the same thirteen rights and differ in the camera list, so a refusal
            // of "blind" comes from its empty list. The sinks' ports are known by now because the
            // members are constructed before SetUp runs.
            svc.WriteSystem(SystemXml({{"op", "oppw", std::string(13, '1'), 0, kPreview},
                                       {"blind", "blindpw", std::string(13, '1'), 0, ""}},
                                      CameraSetup(proxy.Port(), camera.Port())));
            port = svc.Start();
            ASSERT_GT(port, 0) << ReadFile(svc.Errors());
        }
        // The -i option puts the response head into the returned text, which lets callers compare
        // status lines and headers. The path is single-quoted because its & would otherwise end
        // the shell command; the text in more goes in unquoted, so callers quote it themselves.
        std::string Curl(const std::string &user, const std::string &path, const std::string &more = "")
        {
            return QxTest::ShellOutput("curl -sk -i --max-time 10 -u " + user + " " + more + " 'https://127.0.0.1:" +
                                       std::to_string(port) + path + "' 2>&1");
        }
        // A complete header line with its line end, for requests written by hand. The 7 is the
        // length of "op:oppw" and must change with it.
        std::string Auth() const
        {
            return "Authorization: Basic " + CBase64::s_F_s_Encode(reinterpret_cast<const BYTE *>("op:oppw"), 7) + "\r\n";
        }

        // Members are destroyed in reverse order, so the sinks outlive the service that connects
        // to them.
        Sink proxy, camera;
        Service svc;
        CShmDev_QX dev;
        int port = 0;
    };
}

TEST_F(HttpsControls, OutputWordsAndRights)
{
    // The whole response is compared, so an added header or a body would fail the test too.
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nContent-Type: text/plain\r\n\r\n";
    EXPECT_EQ(Curl("op:oppw", "/cgi-bin/ctrl.cgi?type=do&id=0&do=0&state=1"), ok);
    EXPECT_EQ(dev.m_F_p_GetData()->chInfo[0].nWantDO[0].Load(), 1);
    // Output 4 is the last of the five that SetUp prepared; the refused do=5 below is the first
    // number past it. Asking for state 0 must write a 0, which differs from the initial -1.
    EXPECT_EQ(Curl("op:oppw", "/cgi-bin/ctrl.cgi?type=do&id=0&do=4&state=0"), ok);
    EXPECT_EQ(dev.m_F_p_GetData()->chInfo[0].nWantDO[4].Load(), 0);
    struct Case
    {
        const char *user, *path, *status;
    } cases[] = {
        {"op:oppw", "/cgi-bin/ctrl.cgi?type=do&id=5&do=0&state=1", "400"},  // no device block
        {"op:oppw", "/cgi-bin/ctrl.cgi?type=do&id=0&do=5&state=1", "400"},  // no such output
        {"op:oppw", "/cgi-bin/ctrl.cgi?type=do&id=70&do=0&state=1", "400"}, // past the devices
        {"op:oppw", "/cgi-bin/ctrl.cgi?type=do&id=0&do=0", "400"},          // no state
        {"op:oppw", "/cgi-bin/ctrl.cgi?type=do&xid=0&do=0&state=1", "400"}, // keys are exact
        {"blind:blindpw", "/cgi-bin/ctrl.cgi?type=do&id=0&do=1&state=1", "401"},
        {"op:oppw", "/cgi-bin/ctrl.cgi?type=ptz&id=70&action=6&value1=0&value2=0&speed=5", "400"},
        {"op:oppw", "/cgi-bin/ctrl.cgi?type=ptz&id=5&action=6&value1=0&value2=0&speed=5", "400"}, // not a camera
        {"blind:blindpw", "/cgi-bin/ctrl.cgi?type=ptz&id=0&action=6&value1=0&value2=0&speed=5", "401"},
    };
    // Twelve characters cover "HTTP/1.1 " and the three status digits, so the reason phrase is
    // left out of the comparison.
    for (const Case &c : cases)
        EXPECT_EQ(Curl(c.user, c.path).substr(0, 12), std::string("HTTP/1.1 ") + c.status) << c.path;
    // Output 1 was addressed by the refused request of "blind" alone; the untouched -1 shows that
    // the rights check comes before the write.
    EXPECT_EQ(dev.m_F_p_GetData()->chInfo[0].nWantDO[1].Load(), -1);

    // Bad search bodies are a search for nothing.
    for (const char *body : {"not json", "{\"limit\":-4,\"type\":-1}"})
        EXPECT_NE(Curl("op:oppw", "/cgi-bin/data.cgi?type=eventsearch", std::string("--data-binary '") + body + "'")
                      .find("Content-Type: application/json; charset=utf-8\r\n\r\nnull\n"),
                  std::string::npos)
            << body;
    // Finding the camera here shows that the live document really is filled, so the missing
    // password in the next check is not owed to an empty answer.
    EXPECT_NE(Curl("op:oppw", "/cgi-bin/data.cgi?type=live").find("\"id\":0"), std::string::npos);
    EXPECT_EQ(Curl("op:oppw", "/cgi-bin/data.cgi?type=live").find("campw"), std::string::npos);
}

TEST_F(HttpsControls, PtzGoesToTheProxy)
{
    const std::string a = Curl("op:oppw", "/cgi-bin/ctrl.cgi?type=ptz&id=0&action=6&value1=0&value2=0&speed=50");
    EXPECT_NE(a.find("200 OK"), std::string::npos) << a;
    // The page's answer does not prove that the proxy has the document yet. Waiting for the
    // closing root tag also makes sure that the copy taken below is complete.
    ASSERT_TRUE(QxTest::Await([&] { return proxy.Bytes().find("</root>") != std::string::npos; }, 5000))
        << proxy.Bytes();
    const std::string doc = proxy.Bytes();
    EXPECT_NE(doc.find("<Device ip=\"127.0.0.1\" uid=\"cam\" pwd=\"campw\" functype=\"5\">"), std::string::npos) << doc;
    // Action 6 with both values 0 comes out as Type 4, a stop of the movement rather than a move
    // with zero speed.
    EXPECT_NE(doc.find("<PTZ ProfileToken=\"Profile1\" Type=\"4\""), std::string::npos) << doc;

    // With no proxy listening the page still gets its answer.
    int gone = 0;
    // Listening once and closing again yields a port number on which nobody listens, so the
    // service's connection attempt fails.
    const int fd = QxTest::ListenLoopback(&gone);
    close(fd);
    // Swaps the first occurrence of the proxy's port number in system.xml for the dead port. If
    // the number were not in the file, replace would throw and the test would fail.
    svc.WriteSystem(ReadFile(QxInstance::ConfigDir() + "/system.xml")
                        .replace(ReadFile(QxInstance::ConfigDir() + "/system.xml").find(std::to_string(proxy.Port())),
                                 std::to_string(proxy.Port()).size(), std::to_string(gone)));
    // Raised after the file is written, so that the service finds the new content when it notices
    // the stamp.
    svc.System()->qwStampSystem = svc.System()->qwStampSystem.Load() + 1;
    EXPECT_TRUE(QxTest::Await(
        [&] {
            return QxTest::ShellOutput("curl -sk -o /dev/null -w '%{http_code}' --max-time 6 -u op:oppw "
                                       "'https://127.0.0.1:" +
                                       std::to_string(port) +
                                       "/cgi-bin/ctrl.cgi?type=ptz&id=0&action=5&value1=0&value2=0&speed=50'") == "200";
        },
        10000));
}

TEST_F(HttpsControls, TalkIsOneContinuousUpload)
{
    Client c;
    ASSERT_TRUE(c.Connect(port));
    // The chunked body stays open after this head; the blocks follow one by one on the same
    // connection.
    ASSERT_TRUE(c.Send("POST /cgi-bin/ctrl.cgi?type=tramsmitaudio&id=0 HTTP/1.1\r\n" + Auth() +
                       "Content-Type: audio/basic\r\nTransfer-Encoding: chunked\r\n\r\n"));
    const std::string blocks[3] = {"AAAAA", std::string(300, 'B'), "CCC"};
    std::string expect;
    for (const std::string &b : blocks)
    {
        char size[16];
        // Chunk sizes are hexadecimal: the block of 300 bytes is announced as "12c".
        std::snprintf(size, sizeof size, "%zx\r\n", b.size());
        ASSERT_TRUE(c.Send(size + b + "\r\n"));
        expect += b;
        // The page talks in real time: each block reaches the camera before the next.
        ASSERT_TRUE(QxTest::Await([&] { return camera.Bytes().ends_with(expect); }, 5000)) << camera.Bytes();
    }
    // The zero-length chunk ends the upload, and the page's answer is read after it.
    ASSERT_TRUE(c.Send("0\r\n\r\n"));
    EXPECT_EQ(c.Answer(), "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nContent-Type: text/plain\r\n\r\n");
    // What the camera must receive: one request head with the camera's own login, not the
    // operator's, where 9 is the length of "cam:campw". Behind it come the 5 + 300 + 3 = 308 audio
    // bytes without the chunk framing.
    const std::string head = "POST /audio/toserver.cgi HTTP/1.0\r\nContent-Type: audio/basic\r\nContent-Length: 5\r\n"
                             "Connection: Keep-Alive\r\nCache-Control: no-cache\r\nAuthorization: Basic " +
                             CBase64::s_F_s_Encode(reinterpret_cast<const BYTE *>("cam:campw"), 9) + "\r\n\r\n";
    EXPECT_EQ(camera.Bytes(), head + expect);
    EXPECT_EQ(camera.Connections(), 1);

    // A chunk size of 20 hex digits, an unknown codec: 400.
    for (const std::string &bad : {std::string("Content-Type: audio/basic\r\nTransfer-Encoding: chunked\r\n\r\n"
                                               "FFFFFFFFFFFFFFFFFFFF\r\n"),
                                   std::string("Content-Type: audio/mp3\r\nTransfer-Encoding: chunked\r\n\r\n")})
    {
        // Twenty F digits stand for 80 bits, more than a 64-bit size can hold, so the parser has
        // to notice the overflow. Each case opens its own connection, so one refusal cannot
        // influence the next.
        Client b;
        ASSERT_TRUE(b.Connect(port));
        b.Send("POST /cgi-bin/ctrl.cgi?type=tramsmitaudio&id=0 HTTP/1.1\r\n" + Auth() + bad);
        EXPECT_NE(b.Answer().find("400 Bad Request"), std::string::npos);
    }
}

TEST_F(HttpsControls, StateStreamReportsChanges)
{
    const std::string out = svc.Path("state.out");
    // With -N curl writes data out as it arrives, and the & leaves it running while the test
    // changes inputs. Its limit of 6 seconds spans the whole sequence, so the changes checked in
    // the file must all arrive within that time.
    QxTest::Shell("curl -skN --max-time 6 -u op:oppw 'https://127.0.0.1:" + std::to_string(port) +
                  "/cgi-bin/state.cgi?type=system' > '" + out + "' 2>/dev/null &");
    // The input that was already active comes first, once.
    const std::string first = "data: {\"cam\":0,\"type\":0,\"id\":1,\"state\":1}\n\n";
    // Comparing the whole file, here and below, also catches repeated or reordered events.
    ASSERT_TRUE(QxTest::Await([&] { return ReadFile(out) == first; }, 5000)) << ReadFile(out);
    // Two inputs flipped between two checks: one send, two lines.
    auto &ev = dev.m_F_p_GetData()->chInfo[0].byEvent;
    ev[2] = 1;
    ev[3] = 1;
    // Lines sent together share one "data: " prefix and one closing blank line.
    const std::string both = first + "data: {\"cam\":0,\"type\":0,\"id\":2,\"state\":1}\n"
                                     "{\"cam\":0,\"type\":0,\"id\":3,\"state\":1}\n\n";
    EXPECT_TRUE(QxTest::Await([&] { return ReadFile(out) == both; }, 3000)) << ReadFile(out);
    // Slots from QX_EV_DO0 on are reported as type 1 and count from 0 again, while the input slots
    // above are type 0 with the slot index as id.
    ev[nsBase::QX_EV_DO0] = 1;
    EXPECT_TRUE(QxTest::Await(
        [&] { return ReadFile(out) == both + "data: {\"cam\":0,\"type\":1,\"id\":0,\"state\":1}\n\n"; }, 3000))
        << ReadFile(out);

    // Any byte from the page ends the stream; the connection serves the next request.
    Client c;
    ASSERT_TRUE(c.Connect(port));
    c.Send("GET /cgi-bin/state.cgi?type=system HTTP/1.1\r\n" + Auth() + "\r\n");
    const std::string head = c.Answer();
    EXPECT_NE(head.find("Content-Type: text/event-stream"), std::string::npos);
    // This request does two jobs: its first bytes end the stream, and it must still be read in
    // full and answered.
    c.Send("GET /cgi-bin/data.cgi?type=pb HTTP/1.1\r\n" + Auth() + "\r\n");
    std::string rest;
    EXPECT_TRUE(QxTest::Await(
        [&] {
            // Pieces are collected because stream data may still come ahead of the JSON answer.
            rest += c.Answer();
            return rest.find("application/json") != std::string::npos;
        },
        5000))
        << rest;

    // A camera whose device block does not exist: 404.
    std::string xml = ReadFile(QxInstance::ConfigDir() + "/system.xml");
    // The 9 is the length of "</Device>", so the new device goes in just before the closing tag.
    // SetUp made a block for device 0 alone, which leaves device 1 without one. The 404 is
    // expected although index 1 of kPreview is '0'.
    xml.replace(xml.find("</Device>"), 9, "<D001 IP=\"127.0.0.1\"/></Device>");
    svc.WriteSystem(xml);
    svc.System()->qwStampSystem = svc.System()->qwStampSystem.Load() + 1;
    EXPECT_TRUE(QxTest::Await(
        [&] { return Curl("op:oppw", "/cgi-bin/state.cgi?type=system").find("404 Not Found") != std::string::npos; },
        5000));
}
