// The HTTP worker behind the front door: a 10 KB static file and GetStatusOEM version, one
// connection per request from 8 client threads, beside nginx serving the same www folder
// with Connection: close to the same client. Also the worker's time to first byte, under that
// load and for single requests one at a time, the requests per second with 32 clients at
// once, and the processor time per request of each server (all its processes).
#include "bench/BenchInstance.h"
#include "bench/BenchNginx.h"
#include "bench/BenchProc.h"
#include "bench/BenchReport.h"
#include "base/net/CHttpAuth.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"
#include "platform/QxInstance.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using BenchProc::Connect;
using BenchProc::FreePort;

namespace
{
    namespace fs = std::filesystem;
    using Clock = std::chrono::steady_clock;

    constexpr int kThreads = 8;
    constexpr int kPerThread = 25;
    constexpr int kBusyThreads = 32;
    constexpr int kRepeats = 3;

    // One request on its own connection: the answer's length, and the time to its first byte (ms).
    size_t OneRequest(int port, const std::string &req, double &ttfb)
    {
        const int fd = Connect(port);
        if (fd < 0)
            return 0;
        const auto t0 = Clock::now();
        send(fd, req.data(), req.size(), MSG_NOSIGNAL);
        size_t total = 0;
    // Read to the server's close; the answer's length then excludes its head.
        char buf[16384];
        ssize_t n;
        while ((n = recv(fd, buf, sizeof buf, 0)) > 0)
        {
            if (total == 0)
                ttfb = BenchReport::Seconds(t0) * 1000.0;
            total += size_t(n);
        }
        close(fd);
        return total;
    }

    // Requests per second over all threads; the first-byte times are appended.
    double Rate(int port, const std::string &req, size_t expect, std::vector<double> &ttfb, int &bad,
                int threads = kThreads)
    {
        std::vector<std::thread> th;
        std::vector<std::vector<double>> t(static_cast<size_t>(threads));
        std::atomic<int> wrong{0};
        const auto t0 = Clock::now();
        for (int i = 0; i < threads; ++i)
            th.emplace_back([&, i] {
                for (int k = 0; k < kPerThread; ++k)
                {
                    double ms = 0;
                    if (OneRequest(port, req, ms) < expect)
                        ++wrong;
                    t[size_t(i)].push_back(ms);
                }
            });
        for (auto &x : th)
            x.join();
        const double secs = BenchReport::Seconds(t0);
        for (auto &v : t)
            ttfb.insert(ttfb.end(), v.begin(), v.end());
        bad += wrong.load();
        return threads * kPerThread / secs;
    }

    // Processor time of a server: its processes alive now (their threads' run time, to the
    // nanosecond), with the ended ones they reaped (in clock ticks).
    double TreeCpu(pid_t root)
    {
        double s = 0;
        for (int pid : BenchProc::Tree(root))
        {
            s += BenchProc::CpuSeconds(pid, true) - BenchProc::CpuSeconds(pid);
            const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
            std::error_code ec;
            for (const auto &t : fs::directory_iterator(tasks, ec))
            {
                unsigned long long ns = 0;
                std::ifstream(t.path() / "schedstat") >> ns;
                s += double(ns) / 1e9;
            }
        }
        return s;
    }

    // Starts per second of a do-nothing program from the same client threads: the most any
    // process-per-connection server can answer on this machine.
    double StartRate()
    {
        std::vector<std::thread> th;
        const auto t0 = Clock::now();
        for (int i = 0; i < kThreads; ++i)
            th.emplace_back([] {
                for (int k = 0; k < kPerThread; ++k)
                    BenchProc::Run({"/bin/true"});
            });
        for (auto &x : th)
            x.join();
        return kThreads * kPerThread / BenchReport::Seconds(t0);
    }

    // Time to first byte of single requests, one at a time with a pause between them (a
    // quiet server), in ms.
    std::vector<double> SingleTtfb(int port, const std::string &req, size_t expect, int count, int &bad)
    {
        std::vector<double> out;
        for (int i = 0; i < count; ++i)
        {
            double ms = 0;
            if (OneRequest(port, req, ms) < expect)
                ++bad;
            out.push_back(ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return out;
    }

    double Percentile(std::vector<double> v, double p)
    {
        if (v.empty())
            return 0;
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
    }
}

int main()
{
    const fs::path root = fs::temp_directory_path() / ("qx_bench_httpworker_" + std::to_string(getpid()));
    const fs::path prog = root / "prog", www = prog / "www";
    fs::create_directories(www);
    const std::string prefix = "qxb" + std::to_string(getpid()) + "_";
    BenchInstance::Enter(root.string(), prefix, prog.string(), "app");

    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    fs::copy_file(bin / "Kiv_HttpProcessProgram", prog / "Kiv_HttpProcessProgram");
    std::string page;
    while (page.size() < 10240)
        page += "<p>static page line " + std::to_string(page.size()) + "</p>\n";
    page.resize(10240);
    std::ofstream(www / "page.html", std::ios::binary) << page;
    fs::create_directories(www / "cgi-bin");

    const int rtsp = FreePort(), http = FreePort(), nginxPort = FreePort();
    const std::string pw = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("bench")).toStdString();
    fs::create_directories(QxInstance::ConfigDir());
    std::ofstream(QxInstance::ConfigDir() + "/system.xml")
        << "<root><ServerSetup RtspPort=\"" << rtsp << "\" HttpPort=\"" << http
        << "\"/><User UserCount=\"1\"><User000 UID=\"admin\" PWD=\"" << pw << "\"/></User></root>";
    CEnvObj env;
    env.m_F_p_GetShmSystem(true);

    const std::string conf = BenchNginx::WriteConf(
        root.string(), "worker_connections 256;",
        "access_log off; keepalive_timeout 0; client_body_temp_path " + root.string() + "; server { listen 127.0.0.1:" +
            std::to_string(nginxPort) + "; root " + www.string() +
            "; location = /cgi-bin/GetStatusOEM.cgi { default_type text/html; return 200 \"7,0,0,4229\"; } }");
    BenchNginx::Pair servers;
    if (!servers.Start("bench_httpworker", (bin / "Kiv_RtspService").string(), http, conf, root.string(), nginxPort))
    {
        BenchInstance::RemoveBlocks(prefix);
        fs::remove_all(root);
        return 1;
    }

    const std::string fileReq = "GET /page.html HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    const std::string cgiReq = "GET /cgi-bin/GetStatusOEM.cgi?type=version HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " +
                               CHttpAuth::s_F_s_Basic("admin", "bench") + "\r\nConnection: close\r\n\r\n";
    struct Case
    {
        const char *name, *label;
        std::string req;
        size_t expect;
    } cases[] = {{"bench_httpworker.static10k", "10 KB static file", fileReq, 10240},
                 {"bench_httpworker.statusoem", "GetStatusOEM version", cgiReq, 10}};
    int bad = 0;
    std::vector<double> staticBase;
    for (const Case &c : cases)
    {
        std::vector<double> ours, base, ttfbOurs, ttfbBase, warm;
        Rate(http, c.req, c.expect, warm, bad);
        Rate(nginxPort, c.req, c.expect, warm, bad);
        for (int r = 0; r < kRepeats; ++r)
        {
            ours.push_back(Rate(http, c.req, c.expect, ttfbOurs, bad));
            base.push_back(Rate(nginxPort, c.req, c.expect, ttfbBase, bad));
        }
        if (staticBase.empty())
            staticBase = base;
        std::printf("%s, %d threads x %d requests per repeat, one connection each\n", c.label, kThreads, kPerThread);
        BenchReport::Compare(c.name, "front door + worker process", ours, "nginx-light, Connection: close", base,
                             "req/s", true);
        std::printf("  time to first byte: worker median %.3f ms p99 %.3f ms; nginx median %.3f ms p99 %.3f ms\n",
                    Percentile(ttfbOurs, 0.5), Percentile(ttfbOurs, 0.99), Percentile(ttfbBase, 0.5),
                    Percentile(ttfbBase, 0.99));
        BenchReport::Result(std::string(c.name) + "_ttfb_median", Percentile(ttfbOurs, 0.5), Percentile(ttfbBase, 0.5), "ms");
        BenchReport::Result(std::string(c.name) + "_ttfb_p99", Percentile(ttfbOurs, 0.99), Percentile(ttfbBase, 0.99), "ms");
    }
    // Many clients at once: more requests in flight than workers wait ahead.
    {
        std::vector<double> ours, base, ttfb;
        for (int r = 0; r < kRepeats; ++r)
        {
            ours.push_back(Rate(http, cgiReq, 10, ttfb, bad, kBusyThreads));
            base.push_back(Rate(nginxPort, cgiReq, 10, ttfb, bad, kBusyThreads));
        }
        std::printf("GetStatusOEM version, %d threads x %d requests per repeat, one connection each\n", kBusyThreads,
                    kPerThread);
        BenchReport::Compare("bench_httpworker.statusoem_32clients", "front door + worker process", ours,
                             "nginx-light, Connection: close", base, "req/s", true);
    }
    // Processor time per request, all of each server's processes, 8 clients.
    {
        std::vector<double> ours, base, ttfb;
        for (int r = 0; r < kRepeats; ++r)
        {
            const double a = TreeCpu(servers.svc);
            Rate(http, cgiReq, 10, ttfb, bad);
            ours.push_back((TreeCpu(servers.svc) - a) * 1000.0 / (kThreads * kPerThread));
            const double b = TreeCpu(servers.ngx);
            Rate(nginxPort, cgiReq, 10, ttfb, bad);
            base.push_back((TreeCpu(servers.ngx) - b) * 1000.0 / (kThreads * kPerThread));
        }
        std::printf("GetStatusOEM version, processor time per request of the server's processes, %d threads\n",
                    kThreads);
        BenchReport::Compare("bench_httpworker.statusoem_cpu_per_request", "front door + worker process", ours,
                             "nginx-light, Connection: close", base, "ms");
    }
    // One request at a time: what a single user sees of the worker's start.
    {
        std::vector<double> ours, base;
        SingleTtfb(http, cgiReq, 10, 5, bad);
        SingleTtfb(nginxPort, cgiReq, 10, 5, bad);
        for (int r = 0; r < kRepeats; ++r)
        {
            const std::vector<double> a = SingleTtfb(http, cgiReq, 10, 20, bad);
            const std::vector<double> b = SingleTtfb(nginxPort, cgiReq, 10, 20, bad);
            ours.push_back(Percentile(a, 0.5));
            base.push_back(Percentile(b, 0.5));
        }
        std::printf("GetStatusOEM version, one request at a time (20 per repeat, 100 ms apart), median per repeat\n");
        BenchReport::Compare("bench_httpworker.statusoem_single_ttfb", "front door + worker process", ours,
                             "nginx-light, Connection: close", base, "ms");
    }
    std::vector<double> starts;
    for (int r = 0; r < kRepeats; ++r)
        starts.push_back(StartRate());
    std::printf("/bin/true started and waited for, %d threads x %d per repeat (a process per request at no cost)\n",
                kThreads, kPerThread);
    BenchReport::Compare("bench_httpworker.process_start_ceiling", "/bin/true", starts,
                         "nginx-light, 10 KB static file", staticBase, "req/s", true);
    if (bad)
        std::printf("short answers: %d\n", bad);

    servers.Stop();
    BenchInstance::RemoveBlocks(prefix);
    fs::remove_all(root);
    return bad ? 1 : 0;
}
