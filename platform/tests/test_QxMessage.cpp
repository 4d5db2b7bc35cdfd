#include "platform/QxInstance.h"
#include "platform/QxMessage.h"
#include "testkit/QxTestKit.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace QxMsg;

namespace
{
    constexpr UINT kPostNote = WM_USER + 1;
    constexpr UINT kQuery = WM_USER + 2; // wParam 0: last post's WPARAM, 1: its LPARAM, 2: all on the loop thread
    constexpr UINT kAdd = WM_USER + 3;

    QByteArray Pattern(uint32_t size)
    {
        QByteArray b(qsizetype(size), Qt::Uninitialized);
        for (uint32_t i = 0; i < size; ++i)
            b[i] = char((i * 7 + 3) & 0xff);
        return b;
    }

    bool FileExists(const std::string &path)
    {
        struct stat st;
        return lstat(path.c_str(), &st) == 0;
    }

    std::string SocketFile(HWND h)
    {
        char buf[32];
        snprintf(buf, sizeof buf, "%llx.sock", static_cast<unsigned long long>(h));
        return QxInstance::RuntimePath(std::string("msg/") + buf);
    }

    // User and system CPU time of a process in clock ticks.
    long CpuTicks(pid_t pid)
    {
        FILE *f = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
        if (!f)
            return -1;
        char buf[1024] = {};
        size_t n = fread(buf, 1, sizeof buf - 1, f);
        fclose(f);
        const char *p = strrchr(buf, ')');
        unsigned long utime = 0, stime = 0;
        if (n == 0 || !p || sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
            return -1;
        return long(utime + stime);
    }

    int ElapsedMs(std::chrono::steady_clock::time_point t0)
    {
        return int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
    }
}

// Process A: a background program with a hidden dialog on its Qt event loop.
QX_CHILD(msg_a)
{
    int argc = 1;
    char arg0[] = "msg_a";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    QObject dialog;
    WPARAM lastW = 0;
    LPARAM lastL = 0;
    bool onLoopThread = true;
    Endpoint ep(
        "QX_TestA",
        [&](const Message &m) -> LRESULT {
            onLoopThread = onLoopThread && QThread::currentThread() == app.thread();
            switch (m.msg)
            {
            case kPostNote:
                lastW = m.wParam;
                lastL = m.lParam;
                return 0;
            case kQuery:
                return m.wParam == 0 ? LRESULT(lastW) : m.wParam == 1 ? lastL : LRESULT(onLoopThread);
            case WM_COPYDATA:
                return m.dwData == 2 && m.data == Pattern(uint32_t(m.data.size())) ? LRESULT(m.data.size()) : -1;
            default:
                return -2;
            }
        },
        &dialog);
    if (!ep.IsValid())
        return 2;
    QxTest::Pipe::Signal(args.at(0));
    return app.exec();
}

TEST(QxMessage, TwoProcessesPostSendCopyDataAndKill)
{
    QxTest::TempInstance inst;
    QxTest::Pipe ready;
    pid_t pid = QxTest::SpawnChild("msg_a", {ready.WriteFdArg()});
    ASSERT_GT(pid, 0);
    ready.CloseWrite();
    ASSERT_TRUE(ready.Wait(30000));

    HWND a = FindWindow("QX_TestA");
    ASSERT_NE(a, 0u);
    EXPECT_TRUE(IsWindow(a));
    EXPECT_EQ(GetWindowThreadProcessId(a), uint32_t(pid));
    EXPECT_EQ(GetWindowText(a), "QX_TestA");
    auto all = EnumWindows();
    EXPECT_NE(std::find(all.begin(), all.end(), a), all.end());

    // A post is seen with its WPARAM and LPARAM; a send from the same thread follows it in order.
    const WPARAM w = 0x8122334455667788ull;
    const LPARAM l = -5;
    EXPECT_TRUE(PostMessage(a, kPostNote, w, l));
    bool ok = false;
    EXPECT_EQ(WPARAM(SendMessage(a, kQuery, 0, 0, 5000, &ok)), w);
    EXPECT_TRUE(ok);
    EXPECT_EQ(SendMessage(a, kQuery, 1, 0, 5000, &ok), l);
    EXPECT_EQ(SendMessage(a, kQuery, 2, 0, 5000, &ok), 1) << "handler ran off the event-loop thread";

    // Copied blocks, including one that spans many packets.
    for (uint32_t size : {1024u, 0u, (1u << 20) + 3})
    {
        QByteArray data = Pattern(size);
        ok = false;
        EXPECT_EQ(SendCopyData(a, 0, 2, data.constData(), size, 5000, &ok), LRESULT(size)) << size;
        EXPECT_TRUE(ok) << size;
    }
    EXPECT_FALSE(PostMessage(a, WM_COPYDATA, 0, 0)) << "copied data is never posted";

    // SIGKILL leaves the socket and the record behind; the endpoint must still read as gone.
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    siginfo_t si{};
    ASSERT_EQ(waitid(P_PID, id_t(pid), &si, WEXITED | WNOWAIT), 0); // dead, not yet reaped
    // The listing before the kill knew the endpoint; the next one leaves it out and cleans up.
    all = EnumWindows();
    EXPECT_EQ(std::find(all.begin(), all.end(), a), all.end());
    EXPECT_FALSE(FileExists(SocketFile(a))) << "stale entry not cleaned by a listing";
    EXPECT_FALSE(IsWindow(a));
    EXPECT_EQ(FindWindow("QX_TestA"), 0u);
    EXPECT_EQ(GetWindowThreadProcessId(a), 0u);
    EXPECT_FALSE(FileExists(SocketFile(a))) << "stale entry not cleaned";

    auto t0 = std::chrono::steady_clock::now();
    ok = true;
    EXPECT_EQ(SendMessage(a, kQuery, 0, 0, 300000, &ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(PostMessage(a, kPostNote, 1, 2));
    EXPECT_LE(ElapsedMs(t0), 60000) << "the send waited out its time-out";
    EXPECT_EQ(QxTest::WaitChild(pid, 5000), 128 + SIGKILL);
}

// Same check without the lazy clean-up in between: the first thing after the kill is a send
// on a connection kept from before.
TEST(QxMessage, SendToKilledProcessFailsInTime)
{
    QxTest::TempInstance inst;
    QxTest::Pipe ready;
    pid_t pid = QxTest::SpawnChild("msg_a", {ready.WriteFdArg()});
    ASSERT_GT(pid, 0);
    ready.CloseWrite();
    ASSERT_TRUE(ready.Wait(30000));
    HWND a = FindWindow("QX_TestA");
    ASSERT_NE(a, 0u);
    bool ok = false;
    SendMessage(a, kQuery, 0, 0, 5000, &ok);
    ASSERT_TRUE(ok);

    ASSERT_EQ(kill(pid, SIGKILL), 0);
    siginfo_t si{};
    ASSERT_EQ(waitid(P_PID, id_t(pid), &si, WEXITED | WNOWAIT), 0);
    auto t0 = std::chrono::steady_clock::now();
    ok = true;
    SendMessage(a, kQuery, 0, 0, 300000, &ok);
    EXPECT_FALSE(ok);
    EXPECT_LE(ElapsedMs(t0), 60000) << "the send waited out its time-out";
    EXPECT_FALSE(IsWindow(a));
    QxTest::WaitChild(pid, 5000);
}

TEST(QxMessage, EventLoopDeliveryAndDirectCallOnOwnerThread)
{
    QxTest::TempInstance inst;
    int argc = 1;
    char arg0[] = "qx_platform_tests";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    QObject dialog;
    std::atomic<int> offThread{0};
    std::vector<std::pair<WPARAM, LPARAM>> posts; // touched on the loop thread only
    Endpoint ep(
        "QX_Dialog",
        [&](const Message &m) -> LRESULT {
            if (QThread::currentThread() != app.thread())
                ++offThread;
            if (m.msg == kPostNote)
                posts.emplace_back(m.wParam, m.lParam);
            return m.msg == kAdd ? LRESULT(m.wParam) + m.lParam : 0;
        },
        &dialog);
    ASSERT_TRUE(ep.IsValid());
    const HWND h = ep.Handle();

    // On the owner's own thread the handler runs at once, with no event loop running.
    bool ok = false;
    EXPECT_EQ(SendMessage(h, kAdd, 20, 22, 2000, &ok), 42);
    EXPECT_TRUE(ok);

    // From a plain thread: queued to the loop thread, and the result travels back.
    LRESULT sent = 0;
    bool sentOk = false;
    bool postOk = false;
    std::thread sender([&] {
        postOk = PostMessage(h, kPostNote, 7, 8);
        sent = SendMessage(h, kAdd, 1, 2, 5000, &sentOk);
        QMetaObject::invokeMethod(&app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    app.exec();
    sender.join();
    EXPECT_TRUE(postOk);
    EXPECT_TRUE(sentOk);
    EXPECT_EQ(sent, 3);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0], std::make_pair(WPARAM(7), LPARAM(8)));
    EXPECT_EQ(offThread.load(), 0);
}

TEST(QxMessage, PlainEndpointsRegistryAndHandles)
{
    QxTest::TempInstance inst;
    std::atomic<HWND> self{0};
    std::mutex lock;
    std::thread::id handlerThread;
    Endpoint first(
        "QX_Plain",
        [&](const Message &m) -> LRESULT {
            {
                std::lock_guard<std::mutex> g(lock);
                handlerThread = std::this_thread::get_id();
            }
            if (m.msg == kQuery) // the receive thread sends to its own endpoint
            {
                bool ok = false;
                LRESULT r = SendMessage(self.load(), kAdd, 70, 7, 2000, &ok);
                return ok ? r : -1;
            }
            return LRESULT(m.wParam) + m.lParam;
        });
    ASSERT_TRUE(first.IsValid());
    const HWND h1 = first.Handle();
    self = h1;

    bool ok = false;
    EXPECT_EQ(SendMessage(h1, kAdd, 40, 2, 2000, &ok), 42);
    EXPECT_TRUE(ok);
    {
        std::lock_guard<std::mutex> g(lock);
        EXPECT_NE(handlerThread, std::this_thread::get_id()) << "no context: the receive thread handles";
    }
    EXPECT_EQ(SendMessage(h1, kQuery, 0, 0, 2000, &ok), 77) << "self-send on the receive thread";
    EXPECT_EQ(GetWindowThreadProcessId(h1), uint32_t(getpid()));
    EXPECT_EQ(GetWindowText(h1), "QX_Plain");

    HWND h2 = 0;
    {
        Endpoint second("QX_Plain", [](const Message &) -> LRESULT { return 5; });
        ASSERT_TRUE(second.IsValid());
        h2 = second.Handle();
        EXPECT_NE(h2, h1);
        EXPECT_EQ(FindWindow("QX_Plain"), h2) << "newest first";
        auto all = EnumWindows();
        EXPECT_EQ(all.size(), 2u);
        // The same listing with the names, newest first.
        const auto texts = EnumWindowTexts();
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0].handle, h2);
        EXPECT_EQ(texts[1].handle, h1);
        EXPECT_EQ(texts[1].text, QStringLiteral("QX_Plain"));
        EXPECT_EQ(SendMessage(h2, kAdd, 0, 0, 2000, &ok), 5);
    }
    // Gone with its object; its handle is never handed out again.
    EXPECT_FALSE(IsWindow(h2));
    EXPECT_FALSE(FileExists(SocketFile(h2)));
    ok = true;
    EXPECT_EQ(SendMessage(h2, kAdd, 1, 1, 1000, &ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(FindWindow("QX_Plain"), h1);
    Endpoint third("QX_Third", [](const Message &) -> LRESULT { return 0; });
    EXPECT_NE(third.Handle(), h1);
    EXPECT_NE(third.Handle(), h2);

    EXPECT_EQ(FindWindow("QX_None"), 0u);
    EXPECT_FALSE(IsWindow(0));
    EXPECT_FALSE(IsWindow(0x7fffffffull));
    EXPECT_FALSE(PostMessage(0, kAdd, 0, 0));
    EXPECT_EQ(GetWindowText(0x7fffffffull), QString());
}

// Whatever arrives on an endpoint's socket, the endpoint drops the bad connection and keeps serving.
TEST(QxMessage, MalformedPacketsDropOnlyTheirConnection)
{
    QxTest::TempInstance inst;
    Endpoint ep("QX_Robust", [](const Message &m) -> LRESULT { return LRESULT(m.wParam); });
    ASSERT_TRUE(ep.IsValid());

    struct Header // the request header as it goes on the wire
    {
        uint32_t magic, kind;
        uint64_t seq;
        uint32_t msg, reserved;
        uint64_t wParam;
        int64_t lParam;
        uint64_t dwData, size;
    };
    auto header = [](uint32_t magic, uint32_t kind, uint64_t size) {
        Header h{magic, kind, 1, WM_USER, 0, 1, 0, 0, size};
        return std::string(reinterpret_cast<const char *>(&h), sizeof h);
    };
    const uint32_t magic = 0x314D5851;
    const struct
    {
        const char *what;
        std::vector<std::string> packets;
    } cases[] = {
        {"short packet", {"abc"}},
        {"wrong magic", {header(0x12345678, 1, 0)}},
        {"unknown kind", {header(magic, 9, 0)}},
        {"absurd size", {header(magic, 2, ~0ull)}},
        {"more data than announced", {header(magic, 1, 4) + "12345678"}},
        {"continuation overruns", {header(magic, 1, 4) + "12", "345"}},
    };
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = SocketFile(ep.Handle());
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, path.c_str());
    for (const auto &c : cases)
    {
        int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0) << c.what;
        for (const auto &p : c.packets)
            send(fd, p.data(), p.size(), MSG_NOSIGNAL);
        pollfd pf{fd, POLLIN, 0};
        char dummy[64];
        // The endpoint hangs up on this connection (no reply is ever sent to it).
        EXPECT_EQ(poll(&pf, 1, 5000), 1) << c.what;
        EXPECT_EQ(recv(fd, dummy, sizeof dummy, MSG_DONTWAIT), 0) << c.what;
        close(fd);
        bool ok = false;
        EXPECT_EQ(SendMessage(ep.Handle(), WM_USER, 9, 0, 2000, &ok), 9) << c.what;
        EXPECT_TRUE(ok) << c.what;
    }
}

// Several threads at once, small posts between multi-packet blocks: each thread's messages
// arrive whole and in the order that thread sent them.
TEST(QxMessage, ConcurrentSendersKeepPerThreadOrder)
{
    QxTest::TempInstance inst;
    constexpr int kThreads = 4;
    constexpr int kPosts = 300;
    std::mutex lock;
    int64_t next[kThreads] = {};
    int outOfOrder = 0;
    int badBlocks = 0;
    Endpoint ep("QX_Busy", [&](const Message &m) -> LRESULT {
        std::lock_guard<std::mutex> g(lock);
        if (m.msg == WM_COPYDATA)
        {
            badBlocks += m.data != Pattern(uint32_t(m.data.size()));
            return LRESULT(m.data.size());
        }
        int t = int(m.wParam);
        if (t < 0 || t >= kThreads || m.lParam != next[t]++)
            ++outOfOrder;
        return 0;
    });
    ASSERT_TRUE(ep.IsValid());
    const HWND h = ep.Handle();
    const QByteArray block = Pattern(150 * 1024 + 11);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPosts; ++i)
            {
                if (!PostMessage(h, kPostNote, WPARAM(t), i))
                    ++failures;
                if (i % 50 == 0)
                {
                    bool ok = false;
                    if (SendCopyData(h, 0, 1, block.constData(), uint32_t(block.size()), 5000, &ok) != block.size() || !ok)
                        ++failures;
                }
            }
            bool ok = false;
            SendMessage(h, kPostNote, WPARAM(t), kPosts, 5000, &ok); // handled after all of this thread's posts
            if (!ok)
                ++failures;
        });
    for (auto &th : threads)
        th.join();
    std::lock_guard<std::mutex> g(lock);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_EQ(badBlocks, 0);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(next[t], kPosts + 1) << t;
}

// Bursts against a receiver that falls behind, with sends whose short time-out runs out
// while posts of the same thread are still queued: every post that was accepted arrives,
// and each thread's messages arrive in the order the thread sent them.
TEST(QxMessage, PerThreadOrderSurvivesSendTimeOutsUnderBursts)
{
    QxTest::TempInstance inst;
    constexpr int kThreads = 4;
    constexpr int kMessages = 2000;
    std::mutex lock;
    std::condition_variable cv;
    int64_t last[kThreads];
    std::fill(std::begin(last), std::end(last), -1);
    std::vector<std::vector<int64_t>> got(kThreads);
    int outOfOrder = 0;
    Endpoint ep("QX_Slow", [&](const Message &m) -> LRESULT {
        const int t = int(m.wParam);
        {
            std::lock_guard<std::mutex> g(lock);
            if (t < 0 || t >= kThreads || m.lParam <= last[t])
                ++outOfOrder;
            else
            {
                last[t] = m.lParam;
                got[size_t(t)].push_back(m.lParam);
            }
        }
        cv.notify_all();
        // Falls behind now and then, so queues fill and short sends run out of time.
        if (m.lParam % 25 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return 0;
    });
    ASSERT_TRUE(ep.IsValid());
    const HWND h = ep.Handle();
    std::vector<std::vector<int64_t>> accepted(kThreads);
    std::vector<std::thread> threads;
    std::atomic<int> timedOut{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kMessages; ++i)
            {
                if (i % 40 == 39)
                {
                    bool ok = false;
                    SendMessage(h, kPostNote, WPARAM(t), i, 1, &ok);
                    timedOut += !ok;
                }
                else if (PostMessage(h, kPostNote, WPARAM(t), i))
                    accepted[size_t(t)].push_back(i);
            }
        });
    for (auto &th : threads)
        th.join();
    EXPECT_GT(timedOut.load(), 0) << "no send ran out of time: the case was not reached";
    std::unique_lock<std::mutex> g(lock);
    for (int t = 0; t < kThreads; ++t)
    {
        // Everything accepted has arrived once the thread's last accepted post has.
        const int64_t want = accepted[size_t(t)].empty() ? -1 : accepted[size_t(t)].back();
        ASSERT_TRUE(cv.wait_for(g, std::chrono::seconds(20), [&] { return last[t] >= want; })) << t;
        std::vector<int64_t> posts;
        for (int64_t v : got[size_t(t)])
            if (v % 40 != 39)
                posts.push_back(v);
        EXPECT_EQ(posts, accepted[size_t(t)]) << "thread " << t << ": an accepted post went missing";
    }
    EXPECT_EQ(outOfOrder, 0);
}

// A flood to an endpoint whose event loop is not running: the queue stops growing and the
// sender's posts fail as for a full socket; once the loop runs, every accepted post is handled.
TEST(QxMessage, FloodToAnEventLoopEndpointIsBounded)
{
    QxTest::TempInstance inst;
    int argc = 1;
    char arg0[] = "qx_platform_tests";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    QObject dialog;
    int handled = 0;
    int accepted = 0;
    Endpoint ep(
        "QX_Flooded",
        [&](const Message &m) -> LRESULT {
            if (m.msg == kPostNote && ++handled == accepted)
                QCoreApplication::quit();
            return 0;
        },
        &dialog);
    ASSERT_TRUE(ep.IsValid());
    const HWND h = ep.Handle();
    constexpr int kFlood = 60000; // far more than the queue takes
    std::thread sender([&] {
        for (int i = 0; i < kFlood && PostMessage(h, kPostNote, 0, i); ++i)
            ++accepted;
    });
    sender.join();
    EXPECT_LT(accepted, 20000) << "the queue kept growing";
    ASSERT_GT(accepted, 1000);
    app.exec();
    EXPECT_EQ(handled, accepted);
}

// A send runs out of time while the posts before it still wait unread on the connection;
// the posts after it must not overtake them.
TEST(QxMessage, PostsAfterASendTimeOutDoNotOvertakeQueuedOnes)
{
    QxTest::TempInstance inst;
    std::mutex lock;
    std::condition_variable cv;
    bool open = false;
    std::vector<int64_t> got;
    Endpoint ep("QX_Gated", [&](const Message &m) -> LRESULT {
        std::unique_lock<std::mutex> g(lock);
        cv.wait(g, [&] { return open; }); // holds the queue until the send has timed out
        got.push_back(m.lParam);
        cv.notify_all();
        g.unlock();
        std::this_thread::sleep_for(std::chrono::microseconds(100)); // slow enough to leave a queue
        return 0;
    });
    ASSERT_TRUE(ep.IsValid());
    const HWND h = ep.Handle();
    std::vector<int64_t> accepted;
    for (int i = 0; i < 240; ++i)
        if (PostMessage(h, kPostNote, 0, i))
            accepted.push_back(i);
    bool ok = true;
    SendMessage(h, kPostNote, 0, 240, 20, &ok);
    EXPECT_FALSE(ok);
    {
        std::lock_guard<std::mutex> g(lock);
        open = true;
    }
    cv.notify_all();
    for (int i = 241; i < 400; ++i)
        if (PostMessage(h, kPostNote, 0, i))
            accepted.push_back(i);
    ASSERT_FALSE(accepted.empty());
    std::unique_lock<std::mutex> g(lock);
    ASSERT_TRUE(cv.wait_for(g, std::chrono::seconds(20), [&] {
        return std::find(got.begin(), got.end(), accepted.back()) != got.end();
    }));
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end())) << "a later post overtook an earlier one";
    std::vector<int64_t> posts;
    for (int64_t v : got)
        if (v != 240)
            posts.push_back(v);
    EXPECT_EQ(posts, accepted);
}

// The context object dies before its endpoint: later messages answer "not handled", none is
// queued to the dead object.
TEST(QxMessage, ContextDestroyedBeforeEndpoint)
{
    QxTest::TempInstance inst;
    int argc = 1;
    char arg0[] = "qx_platform_tests";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    auto dialog = std::make_unique<QObject>();
    Endpoint ep("QX_Gone", [](const Message &m) -> LRESULT { return LRESULT(m.wParam); }, dialog.get());
    ASSERT_TRUE(ep.IsValid());
    bool ok = false;
    EXPECT_EQ(SendMessage(ep.Handle(), kAdd, 3, 0, 2000, &ok), 3);
    EXPECT_TRUE(ok);
    dialog.reset();
    LRESULT r = -1;
    ok = true;
    std::thread sender([&] { r = SendMessage(ep.Handle(), kAdd, 4, 0, 2000, &ok); });
    sender.join();
    EXPECT_FALSE(ok);
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(PostMessage(ep.Handle(), kAdd, 5, 0)) << "the endpoint itself still receives";
}

// An endpoint in a process that runs out of descriptors keeps serving once they come back.
QX_CHILD(msg_few_fds)
{
    Endpoint ep("QX_FewFds", [](const Message &m) -> LRESULT { return LRESULT(m.wParam) + 1; });
    if (!ep.IsValid())
        return 2;
    // Fill the table up to a low limit, then leave room for two connections only.
    int highest = 0;
    for (int fd = 0; fd < 4096; ++fd)
        if (fcntl(fd, F_GETFD) >= 0)
            highest = fd;
    rlimit lim{rlim_t(highest + 8), rlim_t(highest + 8)};
    if (setrlimit(RLIMIT_NOFILE, &lim) != 0)
        return 3;
    std::vector<int> filler;
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        filler.push_back(fd);
    for (int i = 0; i < 2 && !filler.empty(); ++i)
    {
        close(filler.back());
        filler.pop_back();
    }
    QxTest::Pipe::Signal(args.at(0));
    char c;
    return read(std::stoi(args.at(1)), &c, 1) == 0 ? 0 : 1; // until the test lets go
}

TEST(QxMessage, DescriptorExhaustionIsSurvived)
{
    QxTest::TempInstance inst;
    QxTest::Pipe ready, hold;
    pid_t pid = QxTest::SpawnChild("msg_few_fds", {ready.WriteFdArg(), hold.ReadFdArg()});
    ASSERT_GT(pid, 0);
    ready.CloseWrite();
    ASSERT_TRUE(ready.Wait(30000));
    HWND h = FindWindow("QX_FewFds");
    ASSERT_NE(h, 0u);

    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = SocketFile(h);
    std::strcpy(addr.sun_path, path.c_str());
    std::vector<int> flood;
    for (int i = 0; i < 32; ++i)
    {
        int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        flood.push_back(fd);
    }
    // The receiver takes what fits; the rest waits in its queue. Meanwhile it must not spin
    // on its listening socket (a spinning thread would use the whole wait in CPU time).
    const long cpuBefore = CpuTicks(pid);
    bool ok = true;
    SendMessage(h, kAdd, 1, 0, 400, &ok);
    EXPECT_FALSE(ok) << "no descriptor was left for this connection";
    EXPECT_LT(CpuTicks(pid) - cpuBefore, sysconf(_SC_CLK_TCK) / 5) << "busy loop while out of descriptors";
    for (int fd : flood)
        close(fd);
    ok = false;
    EXPECT_EQ(SendMessage(h, kAdd, 41, 0, 5000, &ok), 42);
    EXPECT_TRUE(ok);
    hold.CloseWrite();
    EXPECT_EQ(QxTest::WaitChild(pid, 10000), 0);
}
