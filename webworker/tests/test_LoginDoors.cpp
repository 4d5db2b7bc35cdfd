// Every door that checks the users' passwords counts into one login guard of the instance:
// RTSP, the HTTP worker's CGI and the set-up channel here (HTTPS in its own tests).
#include "base/net/CLoginGuard.h"
#include "testkit/WorkerFixture.h"

#include <QByteArray>

#include <gtest/gtest.h>

using namespace WorkerTest;

namespace
{
    std::string Basic(const std::string &cred)
    {
        return "Authorization: Basic " + QByteArray::fromStdString(cred).toBase64().toStdString() + "\r\n";
    }

    // The status line of the answer to one request on a new connection.
    std::string StatusOf(int port, const std::string &request)
    {
        const int fd = Connect(port);
        if (fd < 0)
            return "<no connection>";
        SendAll(fd, request);
        const std::string a = Receive(fd, 30000, "\r\n\r\n");
        close(fd);
        return a.substr(0, a.find("\r\n"));
    }

    std::string DescribeRequest(int port, const std::string &cred)
    {
        return "DESCRIBE rtsp://127.0.0.1:" + std::to_string(port) +
               "/CH001 RTSP/1.0\r\nCSeq: 2\r\nAccept: application/sdp\r\n" + Basic(cred) + "\r\n";
    }
    std::string CgiRequest(const std::string &cred)
    {
        return "GET /cgi-bin/GetStatusOEM.cgi?type=version HTTP/1.1\r\nHost: x\r\n" + Basic(cred) + "\r\n";
    }
    std::string SetupChannel(const std::string &cred)
    {
        return "GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n" +
               Basic(cred) + "\r\n";
    }
}

TEST_F(Worker, AGuessAtAnyDoorCountsAtEveryDoor)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    CLoginGuard guard; // the instance's table, as another program sees it
    ASSERT_TRUE(guard.m_F_b_Shared());
    struct
    {
        int port;
        std::string request;
        const char *refused;
    } doors[] = {
        {m_rtsp, DescribeRequest(m_rtsp, "op:wrong"), "RTSP/1.0 401 Unauthorized"},
        {m_http, CgiRequest("op:wrong"), "HTTP/1.1 401 Unauthorized"},
        {m_http, SetupChannel("op:wrong"), "HTTP/1.1 401 Unauthorized"},
    };
    size_t failures = 0;
    for (const auto &d : doors)
    {
        EXPECT_EQ(StatusOf(d.port, d.request), d.refused) << d.request;
        ++failures;
        EXPECT_EQ(guard.m_F_n_UserFailures("op"), failures) << d.request;
        EXPECT_EQ(guard.m_F_n_AddrFailures("127.0.0.1"), failures) << d.request;
    }
    // Two more anywhere: the next attempt for the name, from any address, waits.
    EXPECT_EQ(StatusOf(m_rtsp, DescribeRequest(m_rtsp, "op:wrong2")), "RTSP/1.0 401 Unauthorized");
    EXPECT_EQ(StatusOf(m_http, CgiRequest("op:wrong3")), "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(guard.m_F_n_UserFailures("op"), 5u);
    EXPECT_EQ(guard.m_F_n_NextWait("op", "127.0.0.9"), CLoginGuard::s_F_n_Delay(5));

    // The right password passes after its wait and clears the name's count.
    EXPECT_EQ(StatusOf(m_http, CgiRequest("op:secret")), "HTTP/1.1 200 OK");
    EXPECT_EQ(guard.m_F_n_UserFailures("op"), 0u);
    // Past the password at RTSP too (no camera streams here).
    EXPECT_EQ(StatusOf(m_rtsp, DescribeRequest(m_rtsp, "op:secret")), "RTSP/1.0 404 Not Found");
}

// Guesses in flight elsewhere from this address (another program's attempts) leave no room
// for one more: every door refuses it at once, even with the right password.
TEST_F(Worker, AnAddressBusyGuessingIsRefusedAtEveryDoor)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    CLoginGuard guard;
    for (int i = 0; i < 20; ++i)
        guard.m_F_o_Reserve("", "127.0.0.1");
    ASSERT_EQ(guard.m_F_n_NextWait("op", "127.0.0.1"), CLoginGuard::vs_nMaxDelayMs + 1);
    EXPECT_EQ(StatusOf(m_rtsp, DescribeRequest(m_rtsp, "op:secret")), "RTSP/1.0 401 Unauthorized");
    EXPECT_EQ(StatusOf(m_http, CgiRequest("op:secret")), "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(StatusOf(m_http, SetupChannel("op:secret")), "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(guard.m_F_n_AddrFailures("127.0.0.1"), 23u);
    // The name itself is not held: another address logs in.
    EXPECT_EQ(Curl("--interface 127.0.0.2 -u op:secret '" + Url("/cgi-bin/GetStatusOEM.cgi?type=version") + "'")
                  .rfind("HTTP/1.1 200 OK", 0),
              0u);
}
