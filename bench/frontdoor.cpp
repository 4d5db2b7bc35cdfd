// Front door of the HTTP port: connections handed to a worker process per second, the worker
// being a program that ends at once (/bin/true installed as the worker), beside a plain
// blocking accept + posix_spawn loop handing the same connections to the same program.
// A client on this machine connects, sends a request line and waits for the close.
#include "bench/BenchProc.h"
#include "bench/BenchReport.h"
#include "platform/QxInstance.h"
#include "services/rtsp/CHttpFrontDoor.h"
#include "services/rtsp/CRtspSocket.h"
#include "services/rtsp/QXRTSPServer.h"

#include <glib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace
{
    constexpr int kConnections = 300;
    constexpr int kRepeats = 5;

    // Connects, sends one request and waits for the worker to close: one hand-off.
    bool OneClient(int port)
    {
        const int fd = BenchProc::Connect(port);
        if (fd < 0)
            return false;
        static const char req[] = "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        // The terminating zero is not sent. MSG_NOSIGNAL matters because the worker may already
        // have ended; the send then fails quietly instead of raising SIGPIPE.
        send(fd, req, sizeof req - 1, MSG_NOSIGNAL);
        char buf[256];
        // Ends on an orderly close and on an error alike. The worker exits without reading the
        // request, so the connection may end in a reset, which also means the hand-off is over.
        while (recv(fd, buf, sizeof buf, 0) > 0)
        {
        }
        close(fd);
        return true;
    }

    // One connection at a time, so the rate reflects the length of a single hand-off: 300 in 1.5 s
    // is 200 a second. A failed connect adds time but no count.
    double Rate(int port)
    {
        const auto t0 = std::chrono::steady_clock::now();
        int ok = 0;
        for (int i = 0; i < kConnections; ++i)
            ok += OneClient(port) ? 1 : 0;
        return ok / BenchReport::Seconds(t0);
    }

    // The front door on its own loop thread.
    struct Door
    {
        GMainContext *ctx = g_main_context_new();
        std::atomic<bool> stop{false};
        std::atomic<int> port{0};
        std::thread th;

        explicit Door(const std::string &worker)
        {
            th = std::thread([this, worker] {
                // Makes ctx the default context of this thread while the server and the door live.
                // The inner block destroys both before the context is popped.
                g_main_context_push_thread_default(ctx);
                {
                    QXRTSPServer server(nullptr, ctx);
                    CHttpFrontDoor door(server, ctx, worker);
                    std::string err;
                    int fd = -1;
                    // The process id spreads the starting port so that parallel runs rarely meet:
                    // id 12345 starts at 32345, and a busy port leads on to 32352.
                    for (int p = 20000 + (getpid() % 20000); fd < 0 && p < 65000; p += 7)
                        if ((fd = CRtspSocket::s_F_n_Listen(p, err)) >= 0)
                            port = p;
                    // The port is already published here. A client that connects before this call
                    // waits in the listen queue of the socket.
                    door.m_S_Serve(fd);
                    while (!stop.load())
                        g_main_context_iteration(ctx, TRUE);
                }
                g_main_context_pop_thread_default(ctx);
            });
            // The constructor returns once the port is known, so callers can connect straight
            // away.
            while (port.load() == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ~Door()
        {
            // stop is set before the wakeup, so the loop sees it when it returns. GLib also
            // remembers a wakeup sent while the loop is not blocked. The context is released only
            // after the join, when its thread is done with it.
            stop = true;
            g_main_context_wakeup(ctx);
            th.join();
            g_main_context_unref(ctx);
        }
    };

    // The baseline: blocking accept, posix_spawn with the socket as descriptor 3, close.
    struct Plain
    {
        int lfd = -1;
        int port = 0;
        std::thread th;
        std::atomic<bool> stop{false};

        explicit Plain(const std::string &worker)
        {
            std::string err;
            // Listens on the constructing thread, so the port is known on return without waiting.
            for (int p = 30000 + (getpid() % 20000); lfd < 0 && p < 65000; p += 11)
                if ((lfd = CRtspSocket::s_F_n_Listen(p, err)) >= 0)
                    port = p;
            th = std::thread([this, worker] {
                std::vector<pid_t> kids;
                // argv needs writable strings, and these live as long as the thread. The second
                // argument tells the worker its descriptor number.
                std::string a0 = worker, a1 = "3";
                char *argv[] = {a0.data(), a1.data(), nullptr};
                while (!stop.load())
                {
                    pollfd p{lfd, POLLIN, 0};
                    // The 100 ms limit lets the loop notice stop without being woken.
                    if (poll(&p, 1, 100) <= 0)
                        continue;
                    // The accepted descriptor closes on exec, while the copy made as number 3 does
                    // not carry that flag, so the worker holds the connection once.
                    const int fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
                    if (fd < 0)
                        continue;
                    posix_spawn_file_actions_t fa;
                    posix_spawn_file_actions_init(&fa);
                    posix_spawn_file_actions_adddup2(&fa, fd, 3);
                    pid_t pid;
                    if (posix_spawn(&pid, worker.c_str(), &fa, nullptr, argv, environ) == 0)
                        kids.push_back(pid);
                    posix_spawn_file_actions_destroy(&fa);
                    // Without this close the client would not see the connection end when the
                    // worker exits, and OneClient would keep waiting.
                    close(fd);
                    // Collects workers that have ended without blocking on the others; those still
                    // left at stop are waited for after the loop.
                    std::erase_if(kids, [](pid_t k) { return waitpid(k, nullptr, WNOHANG) == k; });
                }
                for (pid_t k : kids)
                    waitpid(k, nullptr, 0);
            });
        }
        ~Plain()
        {
            stop = true;
            // The thread polls lfd, so it has to end before the descriptor is closed.
            th.join();
            close(lfd);
        }
    };
}

int main()
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("qx_bench_frontdoor_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string worker = (dir / "Kiv_HttpProcessProgram").string();
    fs::copy_file("/bin/true", worker);

    std::vector<double> ours, base;
    {
        Door door(worker);
        Plain plain(worker);
        // One discarded round for each side, so start-up effects stay out of the samples.
        Rate(door.port);
        Rate(plain.port);
        for (int r = 0; r < kRepeats; ++r)
        {
            ours.push_back(Rate(door.port));
            base.push_back(Rate(plain.port));
        }
    }
    std::printf("%d connections per repeat, each handed to a worker that ends at once\n", kConnections);
    BenchReport::Compare("bench_frontdoor.handoffs", "front door (peek watch, spawn, reap)", ours,
                         "accept + posix_spawn loop", base, "conn/s", true);
    // Both servers are gone by now, so nothing starts the worker any more when its folder is
    // removed.
    fs::remove_all(dir);
    return 0;
}
