#include "base/pipe/CPipeClient.h"
#include "base/pipe/CPipeServer.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace
{
    const QString kPipe = QStringLiteral("\\\\.\\pipe\\QX_Test");

    std::string Msg(const unsigned char *p, uint32_t n) { return std::string(reinterpret_cast<const char *>(p), n); }

    // Collects messages and waits for them without sleeping blindly.
    class Inbox
    {
    public:
        void Put(uint64_t from, std::string m)
        {
            std::lock_guard<std::mutex> g(lock);
            byFrom[from].push_back(m);
            all.push_back({from, std::move(m)});
            cv.notify_all();
        }
        bool WaitCount(size_t n, int ms = 10000)
        {
            std::unique_lock<std::mutex> g(lock);
            return cv.wait_for(g, std::chrono::milliseconds(ms), [&] { return all.size() >= n; });
        }
        std::vector<std::pair<uint64_t, std::string>> All()
        {
            std::lock_guard<std::mutex> g(lock);
            return all;
        }
        std::map<uint64_t, std::vector<std::string>> ByFrom()
        {
            std::lock_guard<std::mutex> g(lock);
            return byFrom;
        }

    private:
        std::mutex lock;
        std::condition_variable cv;
        std::vector<std::pair<uint64_t, std::string>> all;
        std::map<uint64_t, std::vector<std::string>> byFrom;
    };

    // Answers every message with "re:" + the message.
    class EchoServer : public CPipeServer
    {
    public:
        EchoServer(const QString &name, int recvSize = 4096, int maxSend = 8192) : CPipeServer(name, recvSize, maxSend) {}
        ~EchoServer() override { m_F_n_Stop(); }
        Inbox inbox;
        bool echo = true;
        using CPipeServer::m_S_Send;

    protected:
        void m_S_Receive(const unsigned char *data, uint32_t len, PipeHandle pipe) override
        {
            std::string m = Msg(data, len);
            inbox.Put(pipe, m);
            if (echo)
            {
                std::string a = "re:" + m;
                m_S_Send(a.data(), uint32_t(a.size()), pipe);
            }
        }
    };

    class Client : public CPipeClient
    {
    public:
        Client(const QString &name, uint32_t size = 8192) : CPipeClient(name, size) {}
        ~Client() override { m_F_n_Disconnect(); }
        Inbox inbox;
        void m_S_Receive(const unsigned char *data, uint32_t len) override { inbox.Put(0, Msg(data, len)); }
        int Send(const std::string &s) { return m_F_n_SendData(s.data(), uint32_t(s.size())); }
    };

    // A message whose size and content depend on the sender and number.
    std::string Numbered(const std::string &tag, int i)
    {
        std::string m = tag + ":" + std::to_string(i) + ":";
        m.append(size_t(1 + (i * 97) % 3000), char('a' + i % 26));
        return m;
    }
}

QX_CHILD(pipe_client)
{
    const std::string tag = args.at(0);
    const int count = std::stoi(args.at(1));
    Client c(kPipe);
    for (int i = 0; i < count; ++i)
        if (c.Send(Numbered(tag, i)) != 1)
            return 10;
    if (!c.inbox.WaitCount(size_t(count)))
        return 11;
    auto got = c.inbox.All();
    for (int i = 0; i < count; ++i)
        if (got[size_t(i)].second != "re:" + Numbered(tag, i))
            return 12; // an answer out of order, cut, or meant for the other client
    return 0;
}

TEST(Pipe, TwoClientProcessesGetWholeOrderedMessagesAndTheirOwnAnswers)
{
    QxTest::TempInstance inst;
    EchoServer server(kPipe);
    ASSERT_EQ(server.m_F_n_Start(), 1);

    const int count = 200;
    pid_t a = QxTest::SpawnChild("pipe_client", {"A", std::to_string(count)});
    pid_t b = QxTest::SpawnChild("pipe_client", {"B", std::to_string(count)});
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_EQ(QxTest::WaitChild(a), 0);
    EXPECT_EQ(QxTest::WaitChild(b), 0);

    auto byFrom = server.inbox.ByFrom();
    ASSERT_EQ(byFrom.size(), 2u);
    for (auto &[pipe, msgs] : byFrom)
    {
        ASSERT_EQ(msgs.size(), size_t(count));
        const std::string tag = msgs[0].substr(0, 1);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(msgs[size_t(i)], Numbered(tag, i));
    }
}

TEST(Pipe, ClientBeforeServerFailsThenSucceedsOnceTheServerRuns)
{
    QxTest::TempInstance inst;
    Client c(kPipe);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(c.Send("early"), 0);
    auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, std::chrono::milliseconds(90)); // it waits for a server a short while

    EchoServer server(kPipe);
    ASSERT_EQ(server.m_F_n_Start(), 1);
    EXPECT_EQ(c.Send("now"), 1);
    ASSERT_TRUE(c.inbox.WaitCount(1));
    EXPECT_EQ(c.inbox.All()[0].second, "re:now");

    // a server that went away: the next send fails, the one after reconnects
    server.m_F_n_Stop();
    EchoServer again(kPipe);
    ASSERT_EQ(again.m_F_n_Start(), 1);
    int sent = c.Send("x1");
    if (sent == 0)
        sent = c.Send("x2");
    EXPECT_EQ(sent, 1);
    ASSERT_TRUE(again.inbox.WaitCount(1));
}

TEST(Pipe, EmptyNameStartsNothing)
{
    QxTest::TempInstance inst;
    EchoServer server{QString()};
    EXPECT_EQ(server.m_F_n_Start(), 0);
    EXPECT_EQ(server.m_F_n_SingleStep(), 0);
}

TEST(Pipe, TooLongMessagesAreDroppedWholeBothWays)
{
    QxTest::TempInstance inst;
    EchoServer server(kPipe, 64, 64);
    ASSERT_EQ(server.m_F_n_Start(), 1);
    Client c(kPipe, 16);

    // to the server: the long one vanishes, the connection stays
    EXPECT_EQ(c.Send(std::string(65, 'L')), 1);
    EXPECT_EQ(c.Send("short"), 1);
    ASSERT_TRUE(server.inbox.WaitCount(1));
    // the echo of "short" is 8 bytes and fits the client's 16
    ASSERT_TRUE(c.inbox.WaitCount(1));
    EXPECT_EQ(c.inbox.All()[0].second, "re:short");
    EXPECT_EQ(server.inbox.All()[0].second, "short");

    // to the client: an answer above its receive size is dropped whole, the next arrives
    server.echo = false;
    const uint64_t pipe = server.inbox.All()[0].first;
    std::string big(40, 'B'), tooBig(65, 'T');
    server.m_S_Send(tooBig.data(), uint32_t(tooBig.size()), pipe); // above the server's limit: not queued
    server.m_S_Send("x", 1, pipe + 1000);                          // no such client: not queued
    server.m_S_Send(big.data(), uint32_t(big.size()), pipe);       // above the client's buffer: dropped there
    server.m_S_Send("one", 3, pipe);
    server.m_S_Send("two", 3, pipe);
    server.m_S_Send("three", 5, pipe);
    ASSERT_TRUE(c.inbox.WaitCount(4));
    auto got = c.inbox.All();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[1].second, "one");
    EXPECT_EQ(got[2].second, "two");
    EXPECT_EQ(got[3].second, "three");
}

TEST(Pipe, ServerNoticesClientsThatLeaveAndKeepsServingOthers)
{
    QxTest::TempInstance inst;
    EchoServer server(kPipe);
    ASSERT_EQ(server.m_F_n_Start(), 1);
    {
        Client gone(kPipe);
        EXPECT_EQ(gone.Send("bye"), 1);
        ASSERT_TRUE(gone.inbox.WaitCount(1));
    }
    Client stays(kPipe);
    EXPECT_EQ(stays.Send("hello"), 1);
    ASSERT_TRUE(stays.inbox.WaitCount(1));
    EXPECT_EQ(stays.inbox.All()[0].second, "re:hello");
    EXPECT_EQ(stays.m_F_n_SendData(nullptr, 4), 0);
}

namespace
{
    // Everything s_S_Debug writes while it lives (QX_DEBUG sends the lines to stderr).
    class DebugCapture
    {
    public:
        DebugCapture() : m_file(m_dir.Path("debug.txt"))
        {
            m_hadDebug = std::getenv("QX_DEBUG") != nullptr;
            setenv("QX_DEBUG", "1", 1);
            m_saved = dup(STDERR_FILENO);
            int fd = open(m_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            dup2(fd, STDERR_FILENO);
            close(fd);
        }
        ~DebugCapture() { Stop(); }
        std::string Stop()
        {
            if (m_saved >= 0)
            {
                dup2(m_saved, STDERR_FILENO);
                close(m_saved);
                m_saved = -1;
                if (!m_hadDebug)
                    unsetenv("QX_DEBUG");
            }
            std::ifstream in(m_file);
            return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }

    private:
        QxTest::TempDir m_dir;
        std::string m_file;
        int m_saved = -1;
        bool m_hadDebug = false;
    };

    // Answers a request with a flood larger than any socket buffer.
    class FloodServer : public CPipeServer
    {
    public:
        FloodServer() : CPipeServer(kPipe, 4096, 60000) {}
        ~FloodServer() override { m_F_n_Stop(); }

    protected:
        void m_S_Receive(const unsigned char *, uint32_t, PipeHandle pipe) override
        {
            const std::string big(60000, 'x');
            for (int i = 0; i < 64; ++i)
                m_S_Send(big.data(), uint32_t(big.size()), pipe);
        }
    };

    // Takes the first answer and then stops reading until released.
    class StalledClient : public CPipeClient
    {
    public:
        StalledClient() : CPipeClient(kPipe, 65536) {}
        ~StalledClient() override
        {
            Release();
            m_F_n_Disconnect();
        }
        void m_S_Receive(const unsigned char *, uint32_t) override
        {
            std::unique_lock<std::mutex> g(lock);
            ++received;
            cv.notify_all();
            cv.wait(g, [&] { return released; });
        }
        bool WaitFirst()
        {
            std::unique_lock<std::mutex> g(lock);
            return cv.wait_for(g, std::chrono::seconds(10), [&] { return received > 0; });
        }
        void Release()
        {
            std::lock_guard<std::mutex> g(lock);
            released = true;
            cv.notify_all();
        }

    private:
        std::mutex lock;
        std::condition_variable cv;
        int received = 0;
        bool released = false;
    };
}

// A client that stops reading holds the send thread in a blocked send; stopping and
// destroying the server must end that thread rather than leave it behind on freed state.
TEST(Pipe, StopEndsSendsToAClientThatStoppedReading)
{
    QxTest::TempInstance inst;
    StalledClient client;
    auto server = std::make_unique<FloodServer>();
    ASSERT_EQ(server->m_F_n_Start(), 1);
    ASSERT_EQ(client.m_F_n_SendData("go", 2), 1);
    ASSERT_TRUE(client.WaitFirst()); // the rest of the flood cannot fit: the send thread blocks

    DebugCapture capture;
    EXPECT_EQ(server->m_F_n_Stop(), 1);
    server.reset();
    const std::string lines = capture.Stop();
    EXPECT_EQ(lines.find("m_F_n_CloseThread force"), std::string::npos) << "a worker was left running:\n" << lines;
    client.Release();
}

namespace
{
    // Holds on to the first answer until released, checking that its bytes stay put.
    class SlowClient : public CPipeClient
    {
    public:
        SlowClient() : CPipeClient(kPipe, 8192) {}
        ~SlowClient() override
        {
            Release();
            m_F_n_Disconnect();
        }
        Inbox inbox;
        std::atomic<int> changed{0};
        std::atomic<int> inside{0};
        std::atomic<int> overlapped{0};
        void m_S_Receive(const unsigned char *data, uint32_t len) override
        {
            overlapped += inside++ > 0;
            const std::string m = Msg(data, len);
            {
                std::unique_lock<std::mutex> g(lock);
                if (!first)
                {
                    first = true;
                    cv.notify_all();
                    cv.wait(g, [&] { return released; });
                }
            }
            changed += Msg(data, len) != m;
            --inside;
            inbox.Put(0, m);
        }
        bool WaitFirst()
        {
            std::unique_lock<std::mutex> g(lock);
            return cv.wait_for(g, std::chrono::seconds(10), [&] { return first; });
        }
        void Release()
        {
            std::lock_guard<std::mutex> g(lock);
            released = true;
            cv.notify_all();
        }
        int Send(const std::string &s) { return m_F_n_SendData(s.data(), uint32_t(s.size())); }

    private:
        std::mutex lock;
        std::condition_variable cv;
        bool first = false;
        bool released = false;
    };
}

// A receive handler slower than the disconnect wait, then a reconnect: the answer of the new
// connection neither overwrites the message the slow handler still holds nor runs beside it.
TEST(Pipe, ReconnectWhileASlowHandlerRunsKeepsItsMessage)
{
    QxTest::TempInstance inst;
    EchoServer server(kPipe);
    ASSERT_EQ(server.m_F_n_Start(), 1);
    SlowClient client;
    ASSERT_EQ(client.Send("one"), 1);
    ASSERT_TRUE(client.WaitFirst());
    EXPECT_EQ(client.m_F_n_Disconnect(), 1);
    ASSERT_EQ(client.Send("two, a longer one"), 1);
    ASSERT_TRUE(server.inbox.WaitCount(2));
    // Give a second receive thread the chance to deliver beside the held one (it must not).
    client.inbox.WaitCount(1, 300);
    client.Release();
    ASSERT_TRUE(client.inbox.WaitCount(2));
    auto got = client.inbox.All();
    EXPECT_EQ(got[0].second, "re:one");
    EXPECT_EQ(got[1].second, "re:two, a longer one");
    EXPECT_EQ(client.changed.load(), 0);
    EXPECT_EQ(client.overlapped.load(), 0);
}
