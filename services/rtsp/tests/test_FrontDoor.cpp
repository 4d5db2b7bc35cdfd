// The front door of the HTTP port with the real service: hand-offs to workers, tunnels
// kept for the RTSP server, silent clients and bad input.
#include "services/rtsp/CHttpFrontDoor.h"
#include "testkit/RtspServiceFixture.h"

#include <thread>

using namespace RtspTest;

TEST(FrontDoorMarker, TunnelMarkersAreExactAndAnywhere)
{
    struct
    {
        const char *peek;
        bool tunnel;
    } cases[] = {
        {"GET /stream/CH000 HTTP/1.1\r\n", true},
        {"POST /stream/CH001 HTTP/1.0\r\n", true},
        {"\r\nGET /stream/", true},
        {"GET /index.html HTTP/1.1\r\n", false},
        {"get /stream/CH000 HTTP/1.1\r\n", false},
        {"GET /str", false},
        {"GET /Stream/CH000", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CHttpFrontDoor::s_F_b_IsTunnel(c.peek), c.tunnel) << c.peek;
    EXPECT_FALSE(CHttpFrontDoor::s_F_b_IsTunnel(nullptr));
}

using FrontDoor = Service;

TEST_F(FrontDoor, EveryRequestReachesItsOwnWorkerAndLeavesNothingBehind)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const int pid = m_svc.Pid();
    // A first hand-off settles what the process opens once.
    ASSERT_NE(Exchange(m_http, "GET /warm HTTP/1.0\r\n\r\n").find("NULL"), std::string::npos) << Log();
    ASSERT_TRUE(QxTest::Await([&] { return ServingWorkers(pid).empty(); }, 5000));
    // Each waiting worker holds a channel; how many wait at a moment varies on a busy machine.
    auto ownFds = [pid] { return OpenFdCount(pid) - int(WaitingWorkers(pid).size()); };
    const int fdsBefore = ownFds();

    constexpr int kRequests = 50;
    std::vector<std::thread> clients;
    std::vector<std::string> answers(kRequests);
    for (int batch = 0; batch < kRequests; batch += 10)
    {
        for (int i = batch; i < batch + 10; ++i)
            clients.emplace_back([&, i] {
                FILE *f = popen(("curl -s -m 20 'http://127.0.0.1:" + std::to_string(m_http) + "/cgi-bin/x.cgi?n=" +
                                 std::to_string(i) + "'")
                                    .c_str(),
                                "r");
                char buf[256] = {};
                if (f)
                {
                    size_t n = fread(buf, 1, sizeof buf - 1, f);
                    buf[n] = 0;
                    pclose(f);
                }
                answers[size_t(i)] = buf;
            });
        for (auto &t : clients)
            t.join();
        clients.clear();
    }
    for (int i = 0; i < kRequests; ++i)
        EXPECT_EQ(answers[size_t(i)], "NULL") << "request " << i;

    std::vector<std::string> recs;
    ASSERT_TRUE(QxTest::Await([&] { return (recs = Records(m_rec.Path())).size() == kRequests + 1; }, 10000));
    std::vector<bool> seen(kRequests, false);
    for (const std::string &r : recs)
    {
        // The socket is the worker's descriptor 3, named in argv[1], and nothing else leaks in.
        EXPECT_EQ(r.rfind("argv 3\nfds 0,1,2,3\n\n", 0), 0u) << r;
        const size_t at = r.find("GET /cgi-bin/x.cgi?n=");
        if (at == std::string::npos)
            continue;
        EXPECT_NE(r.find("\r\n\r\n", at), std::string::npos) << "the whole request: " << r;
        const int n = atoi(r.c_str() + at + 21);
        if (n >= 0 && n < kRequests)
            seen[size_t(n)] = true;
    }
    for (int i = 0; i < kRequests; ++i)
        EXPECT_TRUE(seen[size_t(i)]) << "request " << i << " never reached a worker";

    // Every worker is reaped and the service holds none of the connections.
    // (On a loaded machine the service may see a client's close late.)
    EXPECT_TRUE(QxTest::Await([&] { return ServingWorkers(pid).empty(); }, 30000));
    EXPECT_TRUE(QxTest::Await([&] { return ownFds() == fdsBefore; }, 30000))
        << ownFds() << " descriptors besides the waiting workers' channels, " << fdsBefore << " before:\n"
        << OpenFdTargets(pid);
}

TEST_F(FrontDoor, TunnelsStayWithRtspAndSilentClientsWaitAlone)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const int pid = m_svc.Pid();

    // The GET half of a tunnel is answered by the RTSP server itself; no worker starts.
    const int tunnel = Connect(m_http);
    ASSERT_GE(tunnel, 0);
    ASSERT_TRUE(SendAll(tunnel, "GET /stream/CH000 HTTP/1.1\r\nx-sessioncookie: c0ffee01\r\n"
                                "Accept: application/x-rtsp-tunnelled\r\nHost: 127.0.0.1\r\n\r\n"));
    const std::string head = Receive(tunnel, 5000, "\r\n\r\n");
    EXPECT_NE(head.find("200 OK"), std::string::npos) << head;
    EXPECT_NE(head.find("application/x-rtsp-tunnelled"), std::string::npos) << head;
    EXPECT_TRUE(ServingWorkers(pid).empty());
    EXPECT_TRUE(Records(m_rec.Path()).empty());

    // A client that sends nothing is handed on after the wait, and meanwhile RTSP is served.
    const auto t0 = std::chrono::steady_clock::now();
    const int silent = Connect(m_http);
    ASSERT_GE(silent, 0);
    const int rtsp = Connect(m_rtsp);
    ASSERT_GE(rtsp, 0);
    for (int i = 1; i <= 3; ++i)
    {
        ASSERT_TRUE(SendAll(rtsp, Options(i)));
        const std::string a = Receive(rtsp, 30000, "\r\n\r\n");
        EXPECT_NE(a.find("RTSP/1.0 200 OK"), std::string::npos) << a;
        // answered while the silent client is still waited for (not yet handed on)
        EXPECT_TRUE(ServingWorkers(pid).empty()) << "the RTSP answer waited for the silent HTTP client";
    }
    close(rtsp);
    ASSERT_TRUE(QxTest::Await([&] { return !ServingWorkers(pid).empty(); }, 30000)) << "no worker for the silent client";
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(waited, 4500);
    ASSERT_TRUE(SendAll(silent, "GET /late.html HTTP/1.0\r\n\r\n"));
    EXPECT_NE(Receive(silent, 10000).find("NULL"), std::string::npos);
    close(silent);
    close(tunnel);
}

TEST_F(FrontDoor, RequestsThatOnlyLookLikeTunnelsGoToWorkers)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    struct
    {
        const char *first; // first segment
        const char *rest;  // sent once a worker holds the connection
        const char *seen;  // what the worker must have read
    } cases[] = {
        {"GET /index.html HTTP/1.1\r\nHost: x\r\n\r\n", "", "GET /index.html HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"get /stream/CH000 HTTP/1.1\r\n\r\n", "", "get /stream/CH000 HTTP/1.1\r\n\r\n"},
        {"GET /str", "eam/CH000 HTTP/1.1\r\n\r\n", "GET /stream/CH000 HTTP/1.1\r\n\r\n"},
    };
    size_t n = 0;
    for (const auto &c : cases)
    {
        // The last case's worker may still be ending: the child looked for below is this one's.
        ASSERT_TRUE(QxTest::Await([&] { return ServingWorkers(m_svc.Pid()).empty(); }, 5000));
        const int fd = Connect(m_http);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(SendAll(fd, c.first));
        if (*c.rest)
        {
            ASSERT_TRUE(QxTest::Await([&] { return !ServingWorkers(m_svc.Pid()).empty(); }, 5000)) << c.first;
            ASSERT_TRUE(SendAll(fd, c.rest));
        }
        EXPECT_NE(Receive(fd, 10000).find("NULL"), std::string::npos) << c.first;
        close(fd);
        ++n;
        std::vector<std::string> recs;
        ASSERT_TRUE(QxTest::Await([&] { return (recs = Records(m_rec.Path())).size() == n; }, 5000));
        bool found = false;
        for (const std::string &r : recs)
            found = found || r.find(std::string("\n\n") + c.seen) != std::string::npos;
        EXPECT_TRUE(found) << c.first;
    }
}

TEST_F(FrontDoor, BadInputLeavesTheServiceServing)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    // Random bytes: a worker gets them; a reset while the door waits: nothing breaks.
    std::string junk(300, '\0');
    for (size_t i = 0; i < junk.size(); ++i)
        junk[i] = char((i * 7919 + 13) & 0xFF);
    int fd = Connect(m_http);
    ASSERT_GE(fd, 0);
    SendAll(fd, junk);
    shutdown(fd, SHUT_WR);
    Receive(fd, 10000);
    close(fd);
    for (int i = 0; i < 5; ++i)
    {
        fd = Connect(m_http);
        ASSERT_GE(fd, 0);
        linger l{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close(fd); // reset
    }
    EXPECT_NE(OptionsAnswer(m_rtsp).find("RTSP/1.0 200 OK"), std::string::npos);
    EXPECT_NE(Exchange(m_http, "GET /after HTTP/1.0\r\n\r\n").find("NULL"), std::string::npos);
    EXPECT_TRUE(m_svc.Running());
}

TEST_F(FrontDoor, AWorkerThatCannotStartClosesOnlyItsConnection)
{
    std::filesystem::remove(m_prog.Path("Kiv_HttpProcessProgram"));
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(Exchange(m_http, "GET / HTTP/1.0\r\n\r\n", 5000), "");
    EXPECT_TRUE(QxTest::Await([&] { return Log().find("could not start") != std::string::npos; }, 3000)) << Log();
    EXPECT_NE(OptionsAnswer(m_rtsp).find("RTSP/1.0 200 OK"), std::string::npos);
    EXPECT_TRUE(m_svc.Running());
}
