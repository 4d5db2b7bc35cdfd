/*
 * Checks how pipe names turn into socket paths and how single messages are read, using a connected
 * socket pair in place of a server.
 */
#include "platform/QxInstance.h"
#include "platform/QxPipeSocket.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <sys/socket.h>
#include <unistd.h>

TEST(QxPipeSocket, PipeNamesBecomeSocketsInTheRuntimeFolder)
{
    QxTest::TempInstance inst;
    const std::string dir = QxInstance::RuntimeDir() + "/";
    const struct
    {
        const char *pipe;
        // Empty means the name is refused; a backslash inside a name becomes an underscore, so a\b
        // gives a_b.pipe.
        std::string path;
    } cases[] = {
        {"\\\\.\\pipe\\QX_SMTP", dir + "QX_SMTP.pipe"},
        {"//./PIPE/QX_SMTP", dir + "QX_SMTP.pipe"},
        {"QX_SMTP", dir + "QX_SMTP.pipe"},
        {"\\\\.\\pipe\\a\\b", dir + "a_b.pipe"},
        {"\\\\.\\pipe\\..", ""},
        {"\\\\.\\pipe\\", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QxPipe::SocketPath(QString::fromUtf8(c.pipe)), c.path) << c.pipe;
    // A Unix socket address holds 108 bytes on Linux, so 200 characters cannot fit.
    EXPECT_EQ(QxPipe::SocketPath(QString(200, QLatin1Char('x'))), "") << "longer than a socket address";
}

TEST(QxPipeSocket, ReadsWholeMessagesAndDropsTooLongOnes)
{
    int sv[2];
    // SOCK_SEQPACKET keeps message boundaries; a stream could run the two sends below together.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv), 0);
    EXPECT_TRUE(QxPipe::PeerIsOwnUser(sv[0]));

    unsigned char buf[8];
    uint32_t len = 0, full = 0;
    // The peer is still open, so no data gives Empty, not Closed.
    EXPECT_EQ(QxPipe::ReadMessage(sv[0], buf, sizeof buf, len, full), QxPipe::ReadResult::Empty);

    // Ten bytes exceed the 8-byte buffer: full reports 10 while len stays 0.
    ASSERT_EQ(send(sv[1], "0123456789", 10, 0), 10);
    ASSERT_EQ(send(sv[1], "abc", 3, 0), 3);
    EXPECT_EQ(QxPipe::ReadMessage(sv[0], buf, sizeof buf, len, full), QxPipe::ReadResult::TooLong);
    EXPECT_EQ(full, 10u);
    EXPECT_EQ(len, 0u);
    // the long message went whole: the next read is the next message
    ASSERT_EQ(QxPipe::ReadMessage(sv[0], buf, sizeof buf, len, full), QxPipe::ReadResult::Message);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), len), "abc");

    close(sv[1]);
    EXPECT_EQ(QxPipe::ReadMessage(sv[0], buf, sizeof buf, len, full), QxPipe::ReadResult::Closed);
    close(sv[0]);
}
