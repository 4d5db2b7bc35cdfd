// Request-to-first-answer time of the discovery responder on loopback (the answer built
// fresh from the adapters, host name and settings), beside a raw C UDP echo of the same
// 431 bytes on the same machine. A fresh responder serves each request, because the
// responder rests one second after every answer.
#include "bench/BenchInstance.h"
#include "base/CStdThread.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "services/managesystem/CDiscover.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
    // An odd count gives a true middle value: after sorting, index 31 / 2 = 15 has 15 values on
    // each side.
    constexpr int kRepeats = 31;

    double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

    struct Stats
    {
        double min, median;
    };

    // Takes a copy, so sorting leaves the caller's order alone. The vector must not be empty,
    // since front() and the middle element are read unchecked.
    Stats Summarise(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        return {v.front(), v[v.size() / 2]};
    }

    // Binds a loopback UDP socket with port 0, which lets the kernel pick a free port, and reads
    // the chosen number back with getsockname. Returns -1 on failure and leaves *port untouched;
    // on success the caller owns the descriptor.
    int Bound(int *port)
    {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return -1;
        *port = ntohs(a.sin_port);
        return fd;
    }

    // Sends a 20-byte request and waits for the first answer; ms, or -1.
    double Ask(int fd, int port)
    {
        // The remaining 16 bytes are zero.
        char req[20] = {'D', 'a', 'V', 'e'};
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The clock starts before sendto, so the figure covers the send, the answering side's work
        // and the receive.
        const auto t0 = std::chrono::steady_clock::now();
        if (sendto(fd, req, sizeof req, 0, reinterpret_cast<sockaddr *>(&to), sizeof to) != ssize_t(sizeof req))
            return -1;
        pollfd p{fd, POLLIN, 0};
        char buf[1024];
        // Waits up to 3 s. An answer of any other size counts as a failure, just like a timeout.
        if (poll(&p, 1, 3000) <= 0 || recv(fd, buf, sizeof buf, 0) != CDiscover::vs_nAnswerSize)
            return -1;
        return Ms(std::chrono::steady_clock::now() - t0);
    }
}

int main()
{
    const BenchInstance::Instance inst("bench-msworkers", "qxbench", false);
    if (inst.dir.empty())
        return 1;
    {
        // The inner scope closes the file, and so flushes it, before the environment below is
        // created.
        QFile f(QString::fromStdString(QxInstance::ConfigDir()) + QStringLiteral("/system.xml"));
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write("<root><System HostName=\"Bench-NVR\"/></root>");
    }

    std::vector<double> ours, base;
    int rc = 0;
    {
        auto env = std::make_unique<CEnvObj>();
        env->m_F_p_GetShmSystem(true);
        int clientPort = 0;
        // One client socket serves both measurements, so the asking side is the same for the
        // responder and the baseline.
        const int client = Bound(&clientPort);
        if (client < 0)
            return 1;

        for (int r = 0; r < kRepeats && rc == 0; ++r)
        {
            // Declared before worker, so it is destroyed after it; the thread runs on a raw
            // pointer to disc.
            CDiscover disc(env.get(), 0);
            CStdThread worker;
            worker.m_F_n_CreaetThread([](void *p) { return static_cast<CDiscover *>(p)->m_F_n_Receive(); }, &disc);
            // If the responder has no bound port nothing is sent, and the run counts as failed.
            const double ms = disc.m_F_b_IsBound() ? Ask(client, disc.m_F_n_GetPort()) : -1;
            disc.m_S_Close();
            worker.m_F_n_CloseThread(3000);
            // The broadcast copy, if it came, is not part of the figure.
            char drain[1024];
            // Anything left queued here would be taken by the next Ask as its own answer and give
            // a time that is far too short. MSG_DONTWAIT ends the loop as soon as the queue is
            // empty.
            while (recv(client, drain, sizeof drain, MSG_DONTWAIT) > 0)
            {
            }
            // The loop condition stops after this failure. The -1 is still stored, but with rc at
            // 2 the figures are not printed.
            if (ms < 0)
                rc = 2;
            ours.push_back(ms);
        }

        // The baseline: a plain echo thread answering each request with 431 bytes.
        int echoPort = 0;
        const int echo = Bound(&echoPort);
        std::atomic<bool> stop{false};
        // Captures stop and echo by reference, so the thread must be joined before either goes
        // away.
        std::thread t([&] {
            char in[512], out[CDiscover::vs_nAnswerSize] = {};
            while (!stop)
            {
                pollfd p{echo, POLLIN, 0};
                // The 50 ms limit bounds how long the thread takes to notice stop when no request
                // arrives.
                if (poll(&p, 1, 50) <= 0)
                    continue;
                sockaddr_in from{};
                socklen_t len = sizeof from;
                if (recvfrom(echo, in, sizeof in, 0, reinterpret_cast<sockaddr *>(&from), &len) >= 4)
                    sendto(echo, out, sizeof out, 0, reinterpret_cast<sockaddr *>(&from), len);
            }
        });
        for (int r = 0; r < kRepeats; ++r)
            base.push_back(Ask(client, echoPort));
        // The order matters: the thread is told to stop and joined before its socket is closed, so
        // it never polls a closed descriptor.
        stop = true;
        t.join();
        close(echo);
        close(client);
    }

    if (rc == 0)
    {
        const Stats o = Summarise(ours), b = Summarise(base);
        std::printf("discovery request to first answer (%d runs): min %.3f ms, median %.3f ms\n", kRepeats, o.min,
                    o.median);
        std::printf("raw C UDP echo of 431 bytes:                min %.3f ms, median %.3f ms\n", b.min, b.median);
        // The ratio is median over median: 0.6 ms against 0.2 ms prints 3.000, and a value above 1
        // means the responder is slower than the echo.
        std::printf("RESULT name=bench_msworkers.discover_answer ours=%.3f baseline=%.3f ratio=%.3f unit=ms\n",
                    o.median, b.median, o.median / b.median);
    }
    else
        std::fprintf(stderr, "the responder did not answer\n");
    return rc;
}
