// The WebSocket channel in-process: a TLS server made here hands its connection to a test
// stream, and a hand-made client talks frames to it.
#include "services/https/CTaskStreamBase.h"
#include "services/https/CTlsIo.h"
#include "services/https/tests/WsClient.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <openssl/err.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>

namespace
{
    // Keeps every message; "send:N" makes the sender send N bytes, "hold:N,M,..." frames of
    // those sizes held until the pass ends, "stop" ends the stream, "start" starts the sender.
    class EchoStream : public CTaskStreamBase
    {
    public:
        ~EchoStream() override { m_S_StopThreads(); }

        struct Msg
        {
            std::string data;
            size_t headLen;
        };
        std::vector<Msg> Messages()
        {
            std::lock_guard<std::mutex> l(m_mtx);
            return m_msgs;
        }

    protected:
        bool m_F_b_OnMessage(const BYTE *p, size_t n, size_t head) override
        {
            const std::string s(reinterpret_cast<const char *>(p), n);
            {
                std::lock_guard<std::mutex> l(m_mtx);
                m_msgs.push_back({s, head});
                if (s.starts_with("send:"))
                    m_sizes.push_back({std::stoul(s.substr(5)), false});
                if (s.starts_with("hold:"))
                {
                    for (size_t at = 5; at < s.size();)
                    {
                        m_sizes.push_back({std::stoul(s.substr(at)), true});
                        const size_t comma = s.find(',', at);
                        at = comma == std::string::npos ? s.size() : comma + 1;
                    }
                }
            }
            if (s == "start")
                return m_F_b_StartSender();
            return s != "stop";
        }
        void m_S_SendLoop() override
        {
            // Like the live sender: the held frames of a pass leave before the pause.
            while (m_F_b_Flush() && m_F_b_SenderPause(2))
            {
                std::vector<std::pair<size_t, bool>> sizes;
                {
                    std::lock_guard<std::mutex> l(m_mtx);
                    sizes.swap(m_sizes);
                }
                for (const auto &[n, held] : sizes)
                {
                    if (!m_F_b_SendFrame(Body(n).data(), n, held))
                        return;
                }
            }
        }

    public:
        // The bytes of a sent frame of n bytes.
        static std::string Body(size_t n)
        {
            std::string body(n, '\0');
            for (size_t i = 0; i < n; ++i)
                body[i] = char(i * 7 + 3);
            return body;
        }

    private:
        std::mutex m_mtx;
        std::vector<Msg> m_msgs;
        std::vector<std::pair<size_t, bool>> m_sizes; // frame size, held
    };

    // A TLS listener on 127.0.0.1 with a certificate made at run time.
    class StreamBase : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite()
        {
            dir = new QxTest::TempDir;
            if (QxTest::HaveProgram("openssl"))
                QxTest::Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -keyout '" +
                              dir->Path("k.pem") + "' -out '" + dir->Path("c.pem") + "' >/dev/null 2>&1");
        }
        static void TearDownTestSuite()
        {
            delete dir;
            dir = nullptr;
        }
        void SetUp() override
        {
            if (!QxTest::HaveProgram("openssl"))
                QX_SKIP_MISSING() << "openssl missing";
            ctx = SSL_CTX_new(TLS_server_method());
            SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
            ASSERT_EQ(SSL_CTX_use_certificate_chain_file(ctx, dir->Path("c.pem").c_str()), 1);
            ASSERT_EQ(SSL_CTX_use_PrivateKey_file(ctx, dir->Path("k.pem").c_str(), SSL_FILETYPE_PEM), 1);
            listenFd = QxTest::ListenLoopback(&port);
            ASSERT_GE(listenFd, 0);
        }
        void TearDown() override
        {
            if (task)
            {
                task->m_S_Reset();
                task.reset();
            }
            if (ssl)
                SSL_free(ssl);
            if (fd >= 0)
                close(fd);
            if (listenFd >= 0)
                close(listenFd);
            if (ctx)
                SSL_CTX_free(ctx);
        }

        // Connects the client, accepts on the server side and reads the client's request
        // (sent by the caller's request function); the task's run result.
        bool Open(const std::string &request, std::string *answer = nullptr)
        {
            std::thread t([&] { client.Connect(port); });
            fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            ssl = CTlsIo::s_F_p_NewServer(ctx, fd);
            const bool ok = CTlsIo::s_F_b_Accept(ssl, fd, 5000, nullptr);
            t.join();
            if (!ok)
                return false;
            client.Send(request);
            char b[4096];
            while (head.find("\r\n\r\n") == std::string::npos)
            {
                const int n = CTlsIo::s_F_n_Read(ssl, fd, b, sizeof b, 5000);
                if (n <= 0)
                    return false;
                head.append(b, size_t(n));
            }
            task = std::make_unique<EchoStream>();
            const bool r = task->m_F_b_Run(fd, ssl, &config, &head, &body);
            if (answer)
                *answer = client.Rest(300);
            return r;
        }
        bool Upgrade()
        {
            if (!Open("GET /cgi-bin/stream.cgi?type=test HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\n"
                      "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"))
                return false;
            upgradeAnswer = client.ReadHead();
            return !upgradeAnswer.empty();
        }
        std::vector<EchoStream::Msg> AwaitMessages(size_t n)
        {
            QxTest::Await([&] { return task->Messages().size() >= n; }, 5000);
            return task->Messages();
        }
        // What the server does with an ended stream: socket shut, task reset.
        void ServerCloses()
        {
            shutdown(fd, SHUT_RDWR);
            task->m_S_Reset();
        }
        bool AwaitEnd()
        {
            return QxTest::Await([&] { return task->m_F_n_GetState() == CTaskBase::vs_nStateEnd; }, 5000);
        }

        static inline QxTest::TempDir *dir = nullptr; // the certificate and key of the suite
        SSL_CTX *ctx = nullptr;
        int listenFd = -1, port = 0, fd = -1;
        SSL *ssl = nullptr;
        std::string head, upgradeAnswer;
        stDef_HttpsBody body;
        stDef_HttpsConfig config;
        std::unique_ptr<EchoStream> task;
        WsTest::Client client;
    };
}

TEST_F(StreamBase, UpgradeAndMessagesBothWays)
{
    ASSERT_TRUE(Upgrade());
    EXPECT_EQ(upgradeAnswer, "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                             "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
    EXPECT_EQ(task->m_F_n_GetState(), CTaskBase::vs_nStateStreaming);

    // A masked 300-byte frame; two frames in one record; a frame split into one-byte
    // records; a ping (answered, never a message) between them.
    std::string p300(300, '\0');
    for (size_t i = 0; i < p300.size(); ++i)
        p300[i] = char(i);
    ASSERT_TRUE(client.SendFrame(2, p300));
    ASSERT_TRUE(client.Send(WsTest::MakeFrame(2, "one") + WsTest::MakeFrame(9, "png") + WsTest::MakeFrame(2, "two")));
    for (char c : WsTest::MakeFrame(2, "split"))
        ASSERT_TRUE(client.Send(std::string(1, c)));
    ASSERT_TRUE(client.SendFrame(10, "unasked pong"));
    ASSERT_TRUE(client.SendFrame(2, ""));
    const auto msgs = AwaitMessages(4);
    ASSERT_EQ(msgs.size(), 4u);
    EXPECT_EQ(msgs[0].data, p300);
    EXPECT_EQ(msgs[0].headLen, 8u);
    EXPECT_EQ(msgs[1].data, "one");
    EXPECT_EQ(msgs[1].headLen, 6u);
    EXPECT_EQ(msgs[2].data, "two");
    EXPECT_EQ(msgs[3].data, "split");
    auto pong = client.Read();
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->opcode, 10);
    EXPECT_EQ(pong->payload, "png");

    // The sender's frames in the three length forms.
    ASSERT_TRUE(client.SendFrame(2, "start"));
    ASSERT_TRUE(client.SendFrame(2, "send:70000"));
    ASSERT_TRUE(client.SendFrame(2, "send:300"));
    ASSERT_TRUE(client.SendFrame(2, "send:5"));
    struct
    {
        size_t len, head;
    } const want[] = {{70000, 10}, {300, 4}, {5, 2}};
    for (const auto &w : want)
    {
        auto f = client.Read();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->opcode, 2);
        EXPECT_TRUE(f->fin);
        ASSERT_EQ(f->payload.size(), w.len);
        EXPECT_EQ(client.LastHead(), w.head);
        EXPECT_EQ(f->payload[w.len - 1], char((w.len - 1) * 7 + 3));
    }

    // A close frame: the sender ends and the close reply follows.
    ASSERT_TRUE(client.SendFrame(8, std::string("\x03\xE8", 2)));
    auto c = client.Read();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->opcode, 8);
    EXPECT_EQ(c->payload, "");
    EXPECT_TRUE(AwaitEnd());
    EXPECT_FALSE(task->m_F_b_SenderRunning());
}

// Held frames: several leave in one send at the end of the pass, whole and in order, also
// when one is larger than the hold room, when the socket fills in the middle of a flush,
// and when a frame that is not held (another frame, the close reply) comes after them.
TEST_F(StreamBase, HeldFramesLeaveWholeAndInOrder)
{
    ASSERT_TRUE(Upgrade());
    const int small = 4096;
    ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    ASSERT_TRUE(client.SendFrame(2, "start"));
    const size_t big = CTlsIo::vs_nHoldMax + 50000;
    ASSERT_TRUE(client.SendFrame(2, "hold:5,70000," + std::to_string(big) + ",20"));
    ASSERT_TRUE(client.SendFrame(2, "send:7"));
    // The client reads late: the flush meets a full socket.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (size_t n : {size_t(5), size_t(70000), big, size_t(20), size_t(7)})
    {
        auto f = client.Read();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->opcode, 2);
        ASSERT_EQ(f->payload.size(), n);
        EXPECT_EQ(f->payload, EchoStream::Body(n));
    }
    // A close right behind held frames: whatever frames come are whole, the close reply last.
    ASSERT_TRUE(client.Send(WsTest::MakeFrame(2, "hold:100000,3") + WsTest::MakeFrame(8, "")));
    for (;;)
    {
        auto f = client.Read();
        ASSERT_TRUE(f);
        if (f->opcode == 8)
            break;
        EXPECT_TRUE(f->payload == EchoStream::Body(100000) || f->payload == EchoStream::Body(3));
    }
    EXPECT_TRUE(AwaitEnd());
}

// The held records of a TLS connection at the socket: nothing leaves before the flush, a flush
// that meets a full socket keeps the rest, a write that is not held waits behind them, and the
// closing alert follows the data.
TEST_F(StreamBase, HeldRecordsAtTheSocket)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    fd = sv[0];
    const int small = 16384;
    ASSERT_EQ(setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    ssl = CTlsIo::s_F_p_NewServer(ctx, sv[0]);
    ASSERT_TRUE(ssl);
    SSL_set_num_tickets(ssl, 0); // nothing of the server's waits to be read
    SSL_CTX *cctx = SSL_CTX_new(TLS_client_method());
    SSL *c = SSL_new(cctx);
    SSL_set_fd(c, sv[1]);
    std::thread hs([&] { SSL_connect(c); });
    const bool accepted = CTlsIo::s_F_b_Accept(ssl, sv[0], 5000, nullptr);
    hs.join();
    ASSERT_TRUE(accepted);

    const std::string big = EchoStream::Body(200000);
    std::string want = "first" + big + "after";
    CTlsIo::s_S_Hold(ssl, true);
    EXPECT_EQ(SSL_write(ssl, "first", 5), 5);
    size_t at = 0;
    while (at < big.size())
    {
        const int n = SSL_write(ssl, big.data() + at, int(big.size() - at));
        ASSERT_GT(n, 0);
        at += size_t(n);
    }
    CTlsIo::s_S_Hold(ssl, false);
    const size_t held = CTlsIo::s_F_n_Held(ssl);
    EXPECT_GT(held, big.size());
    pollfd p{sv[1], POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0); // nothing sent yet

    EXPECT_EQ(CTlsIo::s_F_n_Flush(ssl), 0); // the socket fills
    EXPECT_GT(CTlsIo::s_F_n_Held(ssl), 0u);
    EXPECT_LT(CTlsIo::s_F_n_Held(ssl), held);
    EXPECT_LE(SSL_write(ssl, "after", 5), 0); // behind the held bytes
    EXPECT_EQ(SSL_get_error(ssl, -1), SSL_ERROR_WANT_WRITE);
    ERR_clear_error();

    std::string got;
    std::thread reader([&] {
        char b[16384];
        for (;;)
        {
            const int n = SSL_read(c, b, sizeof b);
            if (n <= 0)
                break;
            got.append(b, size_t(n));
        }
    });
    // The same write again once there is room, then the closing alert.
    for (int r; (r = SSL_write(ssl, "after", 5)) <= 0;)
    {
        ASSERT_EQ(SSL_get_error(ssl, r), SSL_ERROR_WANT_WRITE);
        ERR_clear_error();
        ASSERT_GE(CTlsIo::s_F_n_Wait(sv[0], POLLOUT, 1000), 0);
    }
    EXPECT_EQ(CTlsIo::s_F_n_Held(ssl), 0u);
    SSL_shutdown(ssl);
    reader.join();
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
    EXPECT_EQ(SSL_get_error(c, 0), SSL_ERROR_ZERO_RETURN);
    SSL_free(c);
    SSL_CTX_free(cctx);
    close(sv[1]);
}

TEST_F(StreamBase, CloseWithoutSenderIsAnswered)
{
    ASSERT_TRUE(Upgrade());
    ASSERT_TRUE(client.SendFrame(8, ""));
    auto c = client.Read();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->opcode, 8);
    EXPECT_TRUE(AwaitEnd());
}

TEST_F(StreamBase, StreamEndsItself)
{
    ASSERT_TRUE(Upgrade());
    ASSERT_TRUE(client.SendFrame(2, "start"));
    ASSERT_TRUE(client.SendFrame(2, "stop"));
    EXPECT_TRUE(AwaitEnd());
    // The reset ends a stream that runs, too.
    task->m_S_Reset();
    EXPECT_FALSE(task->m_F_b_ReceiverRunning());
}

// Bad frames close the stream with a code, before any payload is taken.
struct BadCase
{
    const char *name;
    std::string bytes;
    int code; // 0: no close frame expected
};

class StreamBaseBad : public StreamBase, public ::testing::WithParamInterface<BadCase>
{
};

TEST_P(StreamBaseBad, ClosesCleanly)
{
    const BadCase &c = GetParam();
    ASSERT_TRUE(Upgrade());
    ASSERT_TRUE(client.SendFrame(2, "start"));
    ASSERT_TRUE(client.Send(c.bytes));
    if (c.code)
    {
        auto f = client.ReadSkipping(2);
        ASSERT_TRUE(f) << c.name;
        EXPECT_EQ(f->opcode, 8) << c.name;
        ASSERT_EQ(f->payload.size(), 2u) << c.name;
        EXPECT_EQ((uint8_t(f->payload[0]) << 8) | uint8_t(f->payload[1]), c.code) << c.name;
    }
    EXPECT_TRUE(AwaitEnd()) << c.name;
    ServerCloses();
    EXPECT_TRUE(client.Ends(3000)) << c.name;
    // Only the start message came through.
    EXPECT_EQ(task->Messages().size(), 1u) << c.name;
}

namespace
{
    std::string RandomBytes()
    {
        std::mt19937 g(60);
        std::string s(4096, '\0');
        for (char &ch : s)
            ch = char(g());
        s[0] = char(0x82); // a data frame head, unmasked by chance or not, then noise
        s[1] = char(0xFF);
        return s;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Input, StreamBaseBad,
    ::testing::Values(BadCase{"unmasked", WsTest::MakeFrame(2, "hello", false), 1002},
                      BadCase{"len2pow40", WsTest::Head64(2, uint64_t(1) << 40), 1009},
                      BadCase{"ten_MiB", WsTest::Head64(2, 10u << 20), 1009},
                      BadCase{"reserved_opcode", WsTest::MakeFrame(3, "x"), 1002},
                      BadCase{"rsv_bits", std::string("\xC2\x80\0\0\0\0", 6), 1002},
                      BadCase{"long_ping", WsTest::MakeFrame(9, std::string(126, 'p')), 1002},
                      BadCase{"long_form_16", std::string("\x82\xFE\x00\x05\0\0\0\0hello", 13), 1002},
                      BadCase{"long_form_64", WsTest::Head64(2, 300) + std::string(300, 'x'), 1002},
                      BadCase{"random", RandomBytes(), 0}),
    [](const ::testing::TestParamInfo<BadCase> &i) { return std::string(i.param.name); });

TEST_F(StreamBase, NoKeyNoAnswer)
{
    std::string answer;
    EXPECT_FALSE(Open("GET /cgi-bin/stream.cgi?type=test HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\n\r\n", &answer));
    EXPECT_EQ(answer, "");
    EXPECT_EQ(task->m_F_n_GetState(), CTaskBase::vs_nStateEnd);
}

TEST_F(StreamBase, OtherMethodIs405)
{
    std::string answer;
    EXPECT_FALSE(Open("POST /cgi-bin/stream.cgi?type=test HTTP/1.1\r\nSec-WebSocket-Key: abc\r\n\r\n", &answer));
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 405");
}
