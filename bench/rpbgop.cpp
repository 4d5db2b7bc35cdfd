// GOP throughput of the remote-playback endpoint over loopback: an hour of 4 Mbit/s
// recording (25 fps, a 80 KB key frame and 24 frames of 17.5 KB per second), fetched by a
// client endpoint 16 GOPs per request with a few requests in flight, beside a raw socket
// that sends the same image bytes in 1 MiB writes. Timed: wall time from the first request
// until the last GOP arrived (raw: until the receiver has every byte), as MB/s; 5 rounds each.
//
// bench_rpbgop [folder] [seconds of video] [rounds=5]

#include "bench/BenchReport.h"
#include "record/rpb/CRPBServer_QX.h"
#include "record/rpb/RPBUpgrade.h"

#include "testkit/RecTestWriter.h"

#include <QDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The sizes below give the video's rate: one 80000-byte key frame plus 24 frames of 17500 bytes is
// 500000 bytes per second, which is 4 Mbit/s. Changing one of them changes the rate named in the
// printed summary, whose text is fixed.
constexpr int kFps = 25;
constexpr uint32_t kKeySize = 80000;
constexpr uint32_t kFrameSize = 17500;
// In milliseconds: 20157 whole days plus one hour. Frame times and the search range both count
// from here, so they stay in step.
constexpr uint64_t kStart = 20157ULL * 86400000ULL + 3600000ULL;
constexpr uint32_t kPerRequest = 16;
constexpr int kInFlight = 4;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// Binds to port 0 on loopback, so the kernel picks a free port, and getsockname reads it back into
// port. The caller owns the returned descriptor.
int Listen(int &port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a));
    listen(fd, 4);
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// Tallies GOP answers for the main thread, which polls these atomics while answers come in.
struct Counter
{
    std::atomic<uint64_t> bytes{0};
    std::atomic<uint32_t> gops{0};
    static void Sink(void *ctx, const BYTE *, uint32_t n, int number, int track)
    {
        auto *c = static_cast<Counter *>(ctx);
        // Answers with a negative number, such as the index answer (-2), and those of other tracks
        // are not GOP data and stay out of the figure.
        if (number >= 0 && track == 1)
        {
            // Bytes are added before the GOP is counted, so once the main thread sees the last GOP
            // counted, its bytes are already in the sum.
            c->bytes += n;
            ++c->gops;
        }
    }
};
}

int main(int argc, char **argv)
{
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 3600;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    // The process id keeps the folders of simultaneous runs apart.
    const QString root = base + QStringLiteral("/bench_rpbgop_%1").arg(getpid());
    QStringList paths{root};

    std::vector<BYTE> key(kKeySize, 0x11), frame(kFrameSize, 0x22);
    QString img;
    {
        RecTestWriter w(root, 0, 0, "H264");
        for (int i = 0; i < seconds * kFps; ++i)
        {
            // 40 ms is 1000 / kFps, so frame 25 falls at kStart + 1000 and is the next key frame.
            // A different kFps needs a different step.
            const uint64_t t = kStart + uint64_t(i) * 40;
            const bool k = i % kFps == 0;
            w.WriteFrame(t, k, k ? key.data() : frame.data(), k ? kKeySize : kFrameSize);
        }
        img = w.ImagePath();
    }

    // The worker's part, without the login: upgrade, then a server endpoint.
    int port = 0;
    // Listening starts before the thread does, so a client that connects before accept4 runs waits
    // in the backlog instead of being refused.
    const int lfd = Listen(port);
    std::thread server([&] {
        const int fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
        std::string head;
        if (fd < 0 || !RPBUpgrade::s_F_b_ReadHead(fd, head, 5000) ||
            !RPBUpgrade::s_F_b_WriteAll(fd, RPBUpgrade::vs_szSwitching, 5000))
            return;
        CRPBServer_QX handler(&paths);
        handler.m_S_SetPermission(QString(64, QLatin1Char('1')));
        CRPBProc srv(SOCKET(fd), &handler);
        srv.m_S_Init(0);
        // handler and srv live on this thread's stack, so the thread has to stay until the
        // endpoint has stopped.
        while (!srv.m_F_b_IsStopped())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });

    Counter cnt;
    CRPBProc client;
    client.m_S_SetLogin("bench", "bench");
    client.m_S_SetAnswerSink(&cnt, &Counter::Sink);
    client.m_F_n_ConnectTo(0, -1, "127.0.0.1", port, 5000, 6);
    RPBDef::st_PB_SearchInfo q{};
    q.nStartTime = kStart;
    q.nEndTime = kStart + uint64_t(seconds) * 1000;
    std::strcpy(q.szRecMode, "11111");
    q.nChannel = 0;
    struct IdxSink
    {
        uint32_t count = 0;
        static void Fn(void *ctx, const BYTE *p, uint32_t n, int number, int track)
        {
            if (number == -2 && track == 1 && n >= 4)
                std::memcpy(&static_cast<IdxSink *>(ctx)->count, p, 4);
        }
    } idx;
    client.m_S_SetAnswerSink(&idx, &IdxSink::Fn);
    client.m_S_RequestIndex(&q, false);
    // The index answer must be in before idx.count is read and the sink is switched back to the
    // GOP counter.
    while (client.m_F_n_AnswerCount() < 6)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    client.m_S_SetAnswerSink(&cnt, &Counter::Sink);
    const uint32_t total = idx.count;

    std::vector<double> rpb, raw;
    uint64_t bytes = 0;
    for (int round = 0; round < rounds; ++round)
    {
        // Resetting is possible here because the previous round ended only after every GOP it
        // asked for had been counted.
        cnt.bytes = 0;
        cnt.gops = 0;
        const auto t0 = Clock::now();
        uint32_t asked = 0;
        while (cnt.gops < total)
        {
            // Tops up while fewer than 64 GOPs (16 * 4) are outstanding. The check comes before a
            // whole batch is added: with 64 asked and one arrived, 63 passes and 16 more go out,
            // leaving 79 outstanding.
            while (asked < total && asked - cnt.gops < kPerRequest * kInFlight)
            {
                uint32_t nums[kPerRequest];
                // The last batch may be short: a total of 100 gives six requests of 16 and one of
                // 4.
                const uint32_t n = std::min(kPerRequest, total - asked);
                for (uint32_t i = 0; i < n; ++i)
                    nums[i] = asked + i;
                client.m_S_RequestGOP(1, n, nums);
                asked += n;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // The last round's byte count also sets how much the raw socket sends below.
        bytes = cnt.bytes;
        rpb.push_back(double(bytes) / Seconds(t0, Clock::now()) / 1e6);
    }
    // The client goes down first, since the join waits for the server endpoint to stop.
    client.m_S_Uninit();
    server.join();

    // Raw socket: the same number of bytes read from the image file and sent in 1 MiB writes.
    int rport = 0;
    const int rl = Listen(rport);
    for (int round = 0; round < rounds; ++round)
    {
        std::thread rx([&] {
            const int fd = accept4(rl, nullptr, nullptr, SOCK_CLOEXEC);
            std::vector<char> b(1 << 20);
            uint64_t got = 0;
            while (got < bytes)
            {
                const ssize_t n = recv(fd, b.data(), b.size(), 0);
                if (n <= 0)
                    break;
                got += uint64_t(n);
            }
            ::close(fd);
        });
        const int tx = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(rport));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(tx, reinterpret_cast<sockaddr *>(&a), sizeof(a));
        // The clock starts after connect, as the client endpoint was also connected before its
        // rounds were timed.
        const auto t1 = Clock::now();
        {
            CFileRW f;
            f.m_F_n_Open(img, CFileRW::emDef_Read);
            std::vector<char> b(1 << 20);
            uint64_t sent = 0;
            while (sent < bytes)
            {
                // The read is capped at what is still owed, so the total matches bytes exactly. At
                // the end of the file, reading resumes from its start.
                uint32_t n = f.m_F_n_Read(b.data(), uint32_t(std::min<uint64_t>(b.size(), bytes - sent)));
                if (n == 0)
                {
                    f.m_F_n_SeekToBegin();
                    continue;
                }
                // send may accept only part of the buffer, so the loop continues from off.
                // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that
                // would end the process.
                for (uint32_t off = 0; off < n;)
                {
                    const ssize_t k = send(tx, b.data() + off, n - off, MSG_NOSIGNAL);
                    if (k <= 0)
                        break;
                    off += uint32_t(k);
                }
                sent += n;
            }
        }
        ::close(tx);
        // Joining before the clock is read makes the time run until the receiver has the data, not
        // merely until it was handed to the kernel.
        rx.join();
        raw.push_back(double(bytes) / Seconds(t1, Clock::now()) / 1e6);
    }
    ::close(rl);
    ::close(lfd);
    // Both the server and the raw rounds read from this folder, so it can go only after they have
    // finished.
    QDir(root).removeRecursively();

    std::printf("GOPs %u, %.1f MB of GOP data (%d s of 4 Mbit/s video); %u GOPs per request, %d in flight\n", total,
                double(bytes) / 1e6, seconds, kPerRequest, kInFlight);
    BenchReport::Compare("bench_rpbgop.gop_fetch", "remote playback GOP requests", rpb, "raw socket, 1 MiB writes", raw,
                         "MB/s", true);
    return 0;
}
