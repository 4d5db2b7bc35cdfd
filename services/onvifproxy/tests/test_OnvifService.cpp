// The ONVIF client proxy as a real program in a temporary instance, against the simulated
// ONVIF camera: single instance, the recordings answer, PTZ, the client cache, how requests
// are read, and bad input.

#include "testkit/SimOnvif.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace
{
    using Clock = std::chrono::steady_clock;

    // The proxy is looked up beside the test program: everything before the last slash of the
    // test's own path, so "/b/bin/test" gives "/b/bin".
    std::string BinDir()
    {
        const std::string self = QxTest::SelfExe();
        return self.substr(0, self.rfind('/'));
    }

    // Everything the proxy sends until it closes (or the time is up: *closed false).
    std::string ReadAll(int fd, int timeoutMs, bool *closed = nullptr)
    {
        std::string got;
        // The end is fixed once, so timeoutMs bounds the whole read and not each wait; an answer
        // that trickles in cannot extend it.
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        char buf[4096];
        for (;;)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            pollfd p{fd, POLLIN, 0};
            // The test for left comes first because poll takes a negative time-out as a wait
            // without limit. A poll that fails or runs out ends the read with what has come so
            // far.
            if (left <= 0 || poll(&p, 1, int(left)) <= 0)
            {
                if (closed)
                    *closed = false;
                return got;
            }
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            // Zero is an orderly close and a negative value an error such as a reset; both count
            // as closed. A reset can happen when the proxy closes with part of a request still
            // unread.
            if (n <= 0)
                break;
            got.append(buf, size_t(n));
        }
        if (closed)
            *closed = true;
        return got;
    }

    // A functype 5 request for Profile1. The values go in as they are, without XML escaping, so
    // callers must pass text that is valid inside an attribute.
    std::string Ptz(const std::string &ip, const std::string &uid, const std::string &pwd, const std::string &attrs)
    {
        return "<root><Device ip=\"" + ip + "\" uid=\"" + uid + "\" pwd=\"" + pwd +
               "\" functype=\"5\"><PTZ ProfileToken=\"Profile1\" " + attrs + "/></Device></root>";
    }

    // One line of the camera's log as a JSON object. S gives an empty string for a key that is
    // absent or whose value is not a string, so a missing field shows up as a failed comparison.
    struct Entry
    {
        QJsonObject o;
        std::string S(const char *k) const { return o.value(QLatin1String(k)).toString().toStdString(); }
    };

    // Gives each test an instance, a free port and a running proxy; the camera is started by the
    // tests that need one, with the faults they choose.
    class OnvifProxyTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (!SimOnvif::Available())
                QX_SKIP_MISSING() << "python3 or simonvif missing";
            port = QxTest::FreeTcpPort();
            const std::string cfg = std::string(std::getenv("QX_APPDATA")) + "/QX_Data";
            ASSERT_EQ(QxTest::Shell("mkdir -p '" + cfg + "'"), 0);
            // The unnamed stream is destroyed at the end of this statement, so the file is flushed
            // and closed before the proxy starts. That matters because the proxy reads its port
            // once, at its start.
            std::ofstream(cfg + "/system.xml") << "<root><ServerSetup OnvifPort=\"" << port << "\"/></root>";
            QxTest::OutsideProgram::Options opt;
            opt.awaitReady = true;
            opt.stderrFile = instance.Path("proxy-stderr.txt");
            // The proxy prints READY and its port only after it listens, so a match here means
            // that a test can connect at once.
            ASSERT_EQ(proxy.Start(BinDir() + "/Kiv_OnvifService", {}, opt), port) << proxy.Failure();
        }
        // Call it through ASSERT_NO_FATAL_FAILURE: a failed ASSERT leaves only this method, and
        // the test would go on without a camera. A second call replaces camPort and ip, but
        // request texts built earlier keep the old address.
        void StartCam(const SimOnvif::Fixture &fx)
        {
            camPort = cam.Start(dir, fx, "admin", "pw");
            ASSERT_GT(camPort, 0) << cam.Failure();
            ip = "127.0.0.1:" + std::to_string(camPort);
        }
        // One request (in pieces, 100 ms apart); the answer and whether the proxy closed.
        std::string Ask(const std::vector<std::string> &pieces, int timeoutMs = 30000, bool *closed = nullptr)
        {
            const int fd = QxTest::ConnectLoopback(port);
            // A text of its own, since an empty string is what a refused request gives. The closed
            // flag is left untouched on this path.
            if (fd < 0)
                return "<no connection>";
            for (size_t i = 0; i < pieces.size(); ++i)
            {
                // The pause makes it likely that the proxy receives the pieces in separate reads
                // instead of joined together.
                if (i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                // The proxy may close before everything is sent; with MSG_NOSIGNAL that is an
                // error of send and not a SIGPIPE that ends the test program.
                send(fd, pieces[i].data(), pieces[i].size(), MSG_NOSIGNAL);
            }
            // The sending side stays open while the answer is awaited, so the proxy has to find
            // the end of the request from its text and not from an end of input.
            std::string got = ReadAll(fd, timeoutMs, closed);
            close(fd);
            return got;
        }
        std::string Ask(const std::string &text) { return Ask(std::vector<std::string>{text}); }
        std::vector<Entry> Log()
        {
            std::vector<Entry> out;
            // A line that is not a JSON object becomes an empty entry and still counts in the size
            // of the log.
            for (const std::string &line : cam.Log())
                out.push_back({QJsonDocument::fromJson(QByteArray::fromStdString(line)).object()});
            return out;
        }
        std::string Stderr()
        {
            std::ifstream f(instance.Path("proxy-stderr.txt"));
            return std::string((std::istreambuf_iterator<char>(f)), {});
        }

        // Members are destroyed in reverse order: cam and proxy go first, while instance and dir
        // still exist.
        QxTest::TempInstance instance;
        QxTest::TempDir dir;
        QxTest::OutsideProgram proxy;
        SimOnvif::Process cam;
        int port = 0;
        int camPort = 0;
        std::string ip;
    };
}

TEST_F(OnvifProxyTest, SecondCopyEndsAtOnce)
{
    QxTest::OutsideProgram second;
    // It runs in the same instance, where the first copy holds the named mutex. Exit code 3 shows
    // that the lock ended it; a failure to bind the port would give 1.
    ASSERT_EQ(second.Start(BinDir() + "/Kiv_OnvifService", {}), 0);
    EXPECT_EQ(second.Wait(30000), 3);
    EXPECT_TRUE(proxy.Running());
    // SIGTERM ends it in order.
    EXPECT_EQ(proxy.Stop(30000), 0);
}

TEST_F(OnvifProxyTest, RecordingsAnswerListsCompleteRecordingsWithTheirTracks)
{
    SimOnvif::Fixture fx;
    // Only RecA is complete. RecB has no latest time and RecC fails when its replay address is
    // asked for, so both must be left out and Count must be 1.
    fx.extraJson =
        "\"recordings\":["
        "{\"token\":\"RecA\",\"earliest\":1700000000,\"latest\":4102444800,\"replay_uri\":\"rtsp://cam/replay/A\","
        "\"tracks\":[{\"token\":\"VIDEO001\",\"type\":\"Video\",\"from\":1700000000,\"to\":4102444800},"
        "{\"token\":\"AUDIO001\",\"type\":\"Audio\",\"from\":1700000100,\"to\":1700000200}]},"
        "{\"token\":\"RecB\",\"earliest\":1700000000,\"latest\":null,\"replay_uri\":\"rtsp://cam/replay/B\"},"
        "{\"token\":\"RecC\",\"earliest\":1700000000,\"latest\":1700000500,\"replay_fail\":true}]";
    ASSERT_NO_FATAL_FAILURE(StartCam(fx));
    const std::string answer = Ask("<root><Device ip=\"" + ip + "\" uid=\"admin\" pwd=\"pw\" functype=\"2\"/></root>");
    const std::string file = instance.Path("answer.xml");
    std::ofstream(file) << answer;
    // Read by python's own XML parser.
    const std::string out = instance.Path("answer.txt");
    // Attributes are printed in the order in which they stand in the answer, so the expected text
    // fixes their order as well as their values.
    const std::string script =
        "import sys, xml.etree.ElementTree as E\n"
        "r = E.parse(sys.argv[1]).getroot()\n"
        "print(r.tag, r.get('Count'))\n"
        "for c in r:\n"
        "    print(c.tag, ' '.join(k + '=' + v for k, v in c.attrib.items()))\n"
        "    for t in c:\n"
        "        print(' ', t.tag, ' '.join(k + '=' + v for k, v in t.attrib.items()))\n";
    std::ofstream(instance.Path("read.py")) << script;
    // An answer that is not well-formed makes the parser raise an error and python end with a
    // non-zero code; the raw answer is then shown.
    ASSERT_EQ(QxTest::Shell("python3 '" + instance.Path("read.py") + "' '" + file + "' > '" + out + "'"), 0) << answer;
    std::ifstream f(out);
    const std::string text((std::istreambuf_iterator<char>(f)), {});
    EXPECT_EQ(text, "root 1\n"
                    "R000 StreamUri=rtsp://cam/replay/A RecordingToken=RecA EarliestRecording=1700000000 "
                    "LatestRecording=4102444800 TrackCount=2\n"
                    "  T000 Token=VIDEO001 Type=0 DataFrom=1700000000 DataTo=4102444800\n"
                    "  T001 Token=AUDIO001 Type=1 DataFrom=1700000100 DataTo=1700000200\n"
                    "N000 HwAddress=00:11:22:33:44:55 Name=eth0\n");
    // The recordings went to the services the device named.
    bool searchPath = false;
    for (const Entry &e : Log())
        if (e.S("action") == "GetRecordingInformation" && e.S("path") == "/onvif/search_service")
            searchPath = true;
    EXPECT_TRUE(searchPath);
}

// The answer is "false" even when a move succeeds, so what the camera logged is the real proof in
// this test.
TEST_F(OnvifProxyTest, PtzMovesWithinRangeAndAnswersFalse)
{
    ASSERT_NO_FATAL_FAILURE(StartCam(SimOnvif::Fixture{}));
    EXPECT_EQ(Ask(Ptz(ip, "admin", "pw", "Type=\"1\" Vector2D_X=\"30\"")), "false");
    std::vector<Entry> log = Log();
    ASSERT_EQ(log.size(), 4u); // GetServices and RelativeMove, each plain then with Digest
    for (size_t i = 0; i < log.size(); ++i)
    {
        EXPECT_EQ(log[i].S("action"), i < 2 ? "GetServices" : "RelativeMove") << i;
        EXPECT_EQ(log[i].S("auth"), i % 2 ? "digest" : "none") << i;
    }
    // Entry 3 is the RelativeMove with Digest. The request counts in hundredths, so 30 becomes
    // 0.3, and the Vector2D_Y that was left out becomes 0.
    EXPECT_NEAR(std::stod(log[3].S("pan")), 0.3, 1e-6);
    EXPECT_NEAR(std::stod(log[3].S("tilt")), 0.0, 1e-6);
    EXPECT_EQ(log[3].S("token"), "Profile1");
    EXPECT_EQ(log[3].S("path"), "/onvif/ptz_service");

    // Out of range: nothing reaches the camera, the answer is the same.
    cam.ClearLog();
    EXPECT_EQ(Ask(Ptz(ip, "admin", "pw", "Type=\"1\" Vector2D_X=\"150\"")), "false");
    EXPECT_EQ(Ask(Ptz(ip, "admin", "pw", "Type=\"0\" Vector2D_Y=\"-150\"")), "false");
    EXPECT_TRUE(Log().empty());

    // Continuous move with a time-out, stop and home.
    EXPECT_EQ(Ask(Ptz(ip, "admin", "pw", "Type=\"2\" Vector2D_X=\"-50\" Timeout=\"1500\"")), "false");
    EXPECT_EQ(Ask(Ptz(ip, "admin", "pw", "Type=\"3\" PanTiltStop=\"1\" ZoomStop=\"0\"")), "false");
    EXPECT_EQ(Ask(Ptz(ip, "admin", "pw", "Type=\"4\"")), "false");
    log = Log();
    // Three commands, each plain and then with Digest, make six entries. GetServices is not among
    // them because the client kept from the first request is used again. The odd entries are the
    // ones with Digest.
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[1].S("action"), "ContinuousMove");
    // -50 becomes -0.5, and the time-out of 1500 milliseconds becomes a duration of 1.500 seconds.
    EXPECT_NEAR(std::stod(log[1].S("pan")), -0.5, 1e-6);
    EXPECT_EQ(log[1].S("timeout"), "PT1.500S");
    EXPECT_EQ(log[3].S("action"), "Stop");
    EXPECT_EQ(log[3].S("pt_stop"), "true");
    EXPECT_EQ(log[3].S("zoom_stop"), "false");
    EXPECT_EQ(log[5].S("action"), "GotoHomePosition");
    // The requests carry pwd="pw", so finding this text in standard error would mean that a
    // request had been logged together with its password.
    EXPECT_EQ(Stderr().find("pw\""), std::string::npos);
}

TEST_F(OnvifProxyTest, RefusedRequestsCloseWithoutAByteAndCredentialsKeyTheClient)
{
    ASSERT_NO_FATAL_FAILURE(StartCam(SimOnvif::Fixture{}));
    bool closed = false;
    // The first request has no functype and the next one no ip. The closed flag tells a refusal
    // from a time-out, since both give an empty answer.
    EXPECT_EQ(Ask({"<root><Device ip=\"" + ip + "\" uid=\"admin\" pwd=\"pw\"/></root>"}, 10000, &closed), "");
    EXPECT_TRUE(closed);
    EXPECT_EQ(Ask({"<root><Device uid=\"admin\" functype=\"3\"/></root>"}, 10000, &closed), "");
    EXPECT_TRUE(closed);
    EXPECT_TRUE(Log().empty());

    // Functype 3: answered without device traffic.
    EXPECT_EQ(Ask("<root><Device ip=\"" + ip + "\" uid=\"admin\" pwd=\"pw\" functype=\"3\"/></root>"), "false");
    EXPECT_TRUE(Log().empty());

    // The same device with other credentials gets a client of its own.
    EXPECT_EQ(Ask(Ptz(ip, "admin", "pw", "Type=\"4\"")), "false");
    EXPECT_EQ(Ask(Ptz(ip, "other", "pw2", "Type=\"4\"")), "false");
    std::vector<std::string> users;
    for (const Entry &e : Log())
        if (e.S("auth") != "none")
            users.push_back(e.S("user"));
    // admin appears twice, for GetServices and GotoHomePosition. other, which is not the user the
    // camera was started with, appears once. A shared client would have put admin in the third
    // place.
    EXPECT_EQ(users, (std::vector<std::string>{"admin", "admin", "other"}));
}

TEST_F(OnvifProxyTest, RequestsAreReadWholeWithinTimeAndSize)
{
    // Functype 3 causes no device traffic, so this address needs no camera behind it and the test
    // is about reading alone.
    const std::string req = "<root><Device ip=\"127.0.0.1:1\" uid=\"a\" pwd=\"b\" functype=\"3\"/></root>";
    // In three pieces.
    EXPECT_EQ(Ask({req.substr(0, 20), req.substr(20, 20), req.substr(40)}), "false");

    // A silent client is dropped after about five seconds.
    const auto t0 = Clock::now();
    bool closed = false;
    // An empty list of pieces connects and sends nothing.
    EXPECT_EQ(Ask({}, 60000, &closed), "");
    const auto took = Clock::now() - t0;
    EXPECT_TRUE(closed) << "the service did not drop the client";
    // The proxy's read wait is 5000 ms. The lower bound leaves half a second of tolerance and the
    // upper one allows for a slow machine, yet stays below the 60 seconds that Ask waits.
    EXPECT_GE(took, std::chrono::milliseconds(4500));
    EXPECT_LE(took, std::chrono::milliseconds(30000));
    // Connections are served one after another, so an answer here shows that the silent client no
    // longer holds the worker.
    EXPECT_EQ(Ask(req), "false");

    // Over 4096 bytes: no answer.
    const std::string big = "<root><Device ip=\"127.0.0.1:1\" uid=\"a\" pwd=\"" + std::string(5000, 'x') +
                            "\" functype=\"3\"/></root>";
    // The document is well-formed and only its size is wrong: the password alone has 5000
    // characters, more than the 4096 bytes a request may have.
    EXPECT_EQ(Ask({big}, 10000, &closed), "");
    EXPECT_TRUE(closed);
    EXPECT_EQ(Ask(req), "false");
}

TEST_F(OnvifProxyTest, BadInputLeavesTheProxyServing)
{
    SimOnvif::Fixture fx;
    fx.bad = {{"RelativeMove", "http500"}, {"GetRecordings", "truncate"}};
    ASSERT_NO_FATAL_FAILURE(StartCam(fx));
    // Functype 3 is answered without the camera, so this request checks the proxy itself after
    // each bad one.
    const std::string ok = "<root><Device ip=\"" + ip + "\" uid=\"admin\" pwd=\"pw\" functype=\"3\"/></root>";
    bool closed = false;
    for (const std::string &bad : {std::string("<root><Device ip=\"x\""), std::string("<root>\x01\x02<"),
                                   std::string("\xff\xfe<", 3), std::string("<root><Device ip=\"a\x01\" uid=\"b\" functype=\"1\"/></root>")})
    {
        SCOPED_TRACE(bad);
        const std::string answer = Ask({bad}, 10000, &closed);
        // A control character inside a value may still parse; then the refresh fails on the device.
        EXPECT_TRUE(answer.empty() || answer == "false") << answer;
        EXPECT_TRUE(closed);
        EXPECT_EQ(Ask(ok), "false");
    }
    // Device faults: the answer is "false" and the fault goes to standard error.
    EXPECT_EQ(Ask(Ptz(ip, "admin", "pw", "Type=\"1\" Vector2D_X=\"10\"")), "false");
    EXPECT_EQ(Ask("<root><Device ip=\"" + ip + "\" uid=\"admin\" pwd=\"pw\" functype=\"2\"/></root>"), "false");
    EXPECT_NE(Stderr().find("RelativeMove failed"), std::string::npos) << Stderr();

    // A device that never answers costs the call's time-out, then the next request is served.
    SimOnvif::Fixture silent;
    silent.bad = {{"GetServices", "silent"}};
    ASSERT_NO_FATAL_FAILURE(StartCam(silent));
    // The new camera port and user call for a new client, which must ask GetServices and so meets
    // the silent device. The answer has to come within the 30 seconds of Ask.
    EXPECT_EQ(Ask({Ptz("127.0.0.1:" + std::to_string(camPort), "new", "pw", "Type=\"4\"")}, 30000), "false");
    EXPECT_EQ(Ask(ok), "false");
    EXPECT_TRUE(proxy.Running());
}

// Another instance whose port is taken: its proxy ends at every start (the watchdog paces
// the starts), and says why once, not at every start; once the port is free it serves.
TEST_F(OnvifProxyTest, TakenPortIsSaidOnceAcrossStarts)
{
    QxTest::TempInstance other(false);
    ASSERT_EQ(QxTest::Shell("mkdir -p '" + other.Path("appdata/QX_Data") + "'"), 0);
    // The same port as the fixture's proxy, which is listening on it already.
    std::ofstream(other.Path("appdata/QX_Data/system.xml")) << "<root><ServerSetup OnvifPort=\"" << port << "\"/></root>";
    QxTest::OutsideProgram::Options opt;
    opt.env = other.Env();
    opt.stderrFile = other.Path("stderr.txt");
    QxTest::OutsideProgram second;
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_EQ(second.Start(BinDir() + "/Kiv_OnvifService", {}, opt), 0);
        // Code 1 is the failed bind. The first start leaves a note with the port and the error
        // number; the next two find the same note and stay silent.
        EXPECT_EQ(second.Wait(30000), 1);
    }
    const std::string said = QxTest::ReadFile(other.Path("stderr.txt"));
    size_t lines = 0;
    // The failure message names the port once, so the hits count messages. The search goes on one
    // character after the last hit.
    for (size_t at = 0; (at = said.find("port " + std::to_string(port), at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ(lines, 1u) << said;
    EXPECT_NE(said.find("in use"), std::string::npos) << said;

    ASSERT_EQ(proxy.Stop(30000), 0);
    opt.awaitReady = true;
    // The text in said was read before this start, because the message about listening again names
    // the port too.
    EXPECT_EQ(second.Start(BinDir() + "/Kiv_OnvifService", {}, opt), port) << second.Failure();
}
