// The request-head limits hold for every request of an RTSP connection, not only its first.
#include "testkit/RtspServiceFixture.h"

#include <QByteArray>

#include <atomic>
#include <thread>

#include <poll.h>

using namespace RtspTest;

using RtspLaterRequests = Service;

// After one OPTIONS, an 8 MB head is refused before it is read: the service answers 400 and
// closes, and the sender cannot hand it over whole.
TEST_F(RtspLaterRequests, AnOversizedSecondHeadIsRefusedAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const int fd = Connect(m_rtsp);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, Options(1)));
    ASSERT_NE(Receive(fd, 10000, "\r\n\r\n").find("RTSP/1.0 200 OK"), std::string::npos) << Log();

    const std::string big = "OPTIONS rtsp://127.0.0.1/ RTSP/1.0\r\nCSeq: 2\r\nX-Big: " + std::string(8 << 20, 'a') +
                            "\r\n\r\n";
    std::atomic<bool> sentWhole{false};
    std::thread sender([&] { sentWhole = SendAll(fd, big); });
    const std::string answer = Receive(fd, 60000, "\r\n\r\n");
    shutdown(fd, SHUT_RDWR); // a sender still blocked ends now
    sender.join();
    close(fd);
    EXPECT_EQ(answer.find("200 OK"), std::string::npos) << answer;
    EXPECT_NE(answer.find("RTSP/1.0 400 Bad Request"), std::string::npos) << answer << Log();
    EXPECT_FALSE(sentWhole.load());
    EXPECT_NE(Log().find("over 65536 bytes"), std::string::npos) << Log();
    // The service serves on.
    EXPECT_NE(OptionsAnswer(m_rtsp).find("RTSP/1.0 200 OK"), std::string::npos);
}

// After one OPTIONS, half a head that never ends closes the connection by the head deadline.
TEST_F(RtspLaterRequests, AHalfSecondHeadIsClosedByTheDeadline)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const int fd = Connect(m_rtsp);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, Options(1)));
    ASSERT_NE(Receive(fd, 10000, "\r\n\r\n").find("RTSP/1.0 200 OK"), std::string::npos) << Log();
    ASSERT_TRUE(SendAll(fd, "OPTIONS rtsp://127.0.0.1/ RTSP/1.0\r\nCSeq: 2\r\n"));
    // Bytes that keep coming do not stretch the deadline.
    const auto t0 = std::chrono::steady_clock::now();
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(40))
    {
        (void)!send(fd, "X", 1, MSG_NOSIGNAL);
        pollfd p{fd, POLLIN | POLLRDHUP, 0};
        if (poll(&p, 1, 1000) > 0)
        {
            char b[256];
            const ssize_t n = recv(fd, b, sizeof b, MSG_DONTWAIT);
            closed = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        }
    }
    close(fd);
    EXPECT_TRUE(closed) << Log();
    EXPECT_NE(Log().find("no complete request from 127.0.0.1"), std::string::npos) << Log();
}

namespace
{
    // True once the peer has closed the connection (within the bound); bytes are dropped.
    bool ClosedWithin(int fd, int ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until)
        {
            pollfd p{fd, POLLIN | POLLRDHUP, 0};
            if (poll(&p, 1, 200) <= 0)
                continue;
            char b[4096];
            const ssize_t n = recv(fd, b, sizeof b, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                return true;
        }
        return false;
    }

    std::string TunnelHalf(const char *method, const std::string &cookie)
    {
        const bool post = std::string(method) == "POST";
        return std::string(method) + " /stream/CH001 HTTP/1.1\r\nx-sessioncookie: " + cookie +
               "\r\nAccept: application/x-rtsp-tunnelled\r\n" +
               (post ? "Content-Type: application/x-rtsp-tunnelled\r\nContent-Length: 32767\r\n" : "") +
               "Host: 127.0.0.1\r\n\r\n";
    }
}

// Inside an RTSP-over-HTTP tunnel the limits of a direct connection hold: an oversized head
// is refused at once, a dripped one and a GET half without its POST end by the deadline.
TEST_F(RtspLaterRequests, TunnelsKeepTheHeadLimits)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    auto b64 = [](const std::string &s) { return QByteArray::fromStdString(s).toBase64().toStdString(); };
    // A working tunnel first: OPTIONS through the POST, answered on the GET.
    const int get = Connect(m_http);
    ASSERT_GE(get, 0);
    ASSERT_TRUE(SendAll(get, TunnelHalf("GET", "t1")));
    ASSERT_NE(Receive(get, 10000, "\r\n\r\n").find("200 OK"), std::string::npos) << Log();
    const int post = Connect(m_http);
    ASSERT_GE(post, 0);
    ASSERT_TRUE(SendAll(post, TunnelHalf("POST", "t1") + b64(Options(1))));
    ASSERT_NE(Receive(get, 10000, "\r\n\r\n").find("RTSP/1.0 200 OK"), std::string::npos) << Log();

    // An 8 MB head in it: refused before it is read whole.
    const std::string big = b64("OPTIONS rtsp://127.0.0.1/ RTSP/1.0\r\nCSeq: 2\r\nX-Big: " + std::string(8 << 20, 'a'));
    std::atomic<bool> sentWhole{false};
    std::thread sender([&] { sentWhole = SendAll(post, big); });
    EXPECT_TRUE(ClosedWithin(post, 60000)) << Log();
    shutdown(post, SHUT_RDWR);
    sender.join();
    close(post);
    close(get);
    EXPECT_FALSE(sentWhole.load());
    EXPECT_NE(Log().find("over 65536 bytes"), std::string::npos) << Log();

    // A dripped head, and a GET half alone: both closed by the deadline.
    const int get2 = Connect(m_http), post2 = Connect(m_http), lone = Connect(m_http);
    ASSERT_GE(get2, 0);
    ASSERT_GE(post2, 0);
    ASSERT_GE(lone, 0);
    ASSERT_TRUE(SendAll(get2, TunnelHalf("GET", "t2")));
    ASSERT_TRUE(SendAll(lone, TunnelHalf("GET", "t3")));
    ASSERT_NE(Receive(get2, 10000, "\r\n\r\n").find("200 OK"), std::string::npos);
    ASSERT_NE(Receive(lone, 10000, "\r\n\r\n").find("200 OK"), std::string::npos);
    const std::string drip = b64("OPTIONS rtsp://127.0.0.1/ RTSP/1.0\r\nCSeq: 3\r\nX: ");
    ASSERT_TRUE(SendAll(post2, TunnelHalf("POST", "t2") + drip));
    bool postClosed = false;
    const auto t0 = std::chrono::steady_clock::now();
    while (!postClosed && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(60))
    {
        (void)!send(post2, "QUFB", 4, MSG_NOSIGNAL); // "AAA", a byte at a time in effect
        postClosed = ClosedWithin(post2, 1000);
    }
    EXPECT_TRUE(postClosed) << Log();
    EXPECT_TRUE(ClosedWithin(lone, 60000)) << Log();
    close(get2);
    close(post2);
    close(lone);
    // The service serves on.
    EXPECT_NE(OptionsAnswer(m_rtsp).find("RTSP/1.0 200 OK"), std::string::npos);
}
