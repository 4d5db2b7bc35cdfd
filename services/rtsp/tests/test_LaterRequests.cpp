// The request-head limits hold for every request of an RTSP connection, not only its first.
#include "testkit/RtspServiceFixture.h"

#include <atomic>
#include <thread>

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
