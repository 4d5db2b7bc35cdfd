// Remote playback through the front door and the worker: the login in front of the
// package stream, and what is refused.
#include "base/net/CHttpAuth.h"
#include "record/rpb/CRPBProc.h"
#include "webworker/tests/WorkerFixture.h"

using namespace WorkerTest;

namespace
{
    SYSTEMTIME Day(int d)
    {
        SYSTEMTIME t{};
        t.wYear = 2025;
        t.wMonth = 3;
        t.wDay = WORD(d);
        return t;
    }
}

TEST_F(Worker, RemotePlaybackAfterLogin)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    // A real client: upgrade, then a day-list request and its answer over the same connection.
    CRPBProc client;
    client.m_S_SetLogin("op", "secret");
    client.m_F_n_ConnectTo(0, -1, "127.0.0.1", m_http, 3000, 6);
    client.m_S_RequestRecDates(Day(1), Day(31));
    EXPECT_TRUE(client.m_F_b_GetDirectData(nullptr, nullptr, 8000)) << Log();
    client.m_S_Uninit();

    // The head and the first package in one write: the 101 and then the server's keep-alive
    // package, so the first package reached the endpoint whole.
    const std::string head = "GET /RemotePlayback HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: RemotePlayback\r\n"
                             "Authorization: " + CHttpAuth::s_F_s_Basic("admin", "") + "\r\n\r\n";
    std::string package = "$St#" + std::string(1436, '\0');
    package[22] = 12; // keep-alive request, 1 byte
    package[9] = 1;
    package[18] = 1;
    const int fd = Connect(m_http);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, head + package));
    const std::string a = Receive(fd, 5000, "$St#");
    EXPECT_EQ(a.rfind("HTTP/1.1 101 Switching Protocols\r\n", 0), 0u) << a;
    close(fd);
}

TEST_F(Worker, RemotePlaybackRefusesBarePackagesAndBadLogins)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string upgrade = "GET /RemotePlayback HTTP/1.1\r\nHost: x\r\nUpgrade: RemotePlayback\r\n";
    for (const std::string &in : {"$St#" + std::string(1436, '\0'),
                                  upgrade + "Authorization: " + CHttpAuth::s_F_s_Basic("op", "wrong") + "\r\n\r\n",
                                  upgrade + "Authorization: " + CHttpAuth::s_F_s_Basic("gone", "secret") + "\r\n\r\n",
                                  upgrade + "Authorization: Basic !!!\r\n\r\n"})
        EXPECT_EQ(Exchange(m_http, in, 8000), "") << in.substr(0, 60);
    // Without credentials: one challenge, then nothing for a wrong answer.
    const int fd = Connect(m_http);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, upgrade + "\r\n"));
    const std::string c = Receive(fd, 5000, "\r\n\r\n");
    EXPECT_EQ(c.rfind("HTTP/1.1 401 ", 0), 0u) << c;
    ASSERT_TRUE(SendAll(fd, upgrade + "Authorization: " + CHttpAuth::s_F_s_Basic("op", "bad") + "\r\n\r\n"));
    EXPECT_EQ(Receive(fd, 5000), "");
    close(fd);
    // A user without the Playback right.
    WriteSystem(std::to_string(m_rtsp), std::to_string(m_http),
                "<User001 UID=\"np\" PWD=\"" + CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("x")).toStdString() +
                    "\" Privilege=\"1100000000000\"/>",
                1);
    EXPECT_EQ(Exchange(m_http, upgrade + "Authorization: " + CHttpAuth::s_F_s_Basic("np", "x") + "\r\n\r\n", 8000), "");
}
