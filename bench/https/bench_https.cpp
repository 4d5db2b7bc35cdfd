// The HTTPS service beside nginx with the same certificate and the same client: a 1 KiB
// file over 64 keep-alive connections (the service pauses 10 ms between the requests of a
// connection, which sets a ceiling of 6400 requests/s) and over a new connection per
// request (a full TLS handshake each; QX_BENCH_HTTPS_THREADS client threads, 8 by default).
#include "bench/BenchInstance.h"
#include "bench/BenchNginx.h"
#include "bench/BenchProc.h"
#include "bench/BenchReport.h"
#include "services/https/CHttpsCert.h"
#include "bench/https/BenchTls.h"
#include "base/CBase64.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"
#include "platform/QxInstance.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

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
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using BenchProc::FreePort;

namespace
{
    namespace fs = std::filesystem;
    using Clock = std::chrono::steady_clock;

    // Measures request rates of two servers with identical client code. main builds a private
    // folder with certificate, page and configuration, starts both servers, and then runs
    // KeepAlive and NewConnections against each in turn. Both functions start threads that send
    // requests until kRunSeconds has passed, count successes in a shared atomic and failures in
    // bad, and divide by the real elapsed time. The certificate, page and system.xml have to exist
    // before the servers start, and the servers have to stop before the folder is removed.
    constexpr int kKeepAliveConns = 64;
    constexpr int kNewConnThreads = 8;
    constexpr double kRunSeconds = 1.5;
    constexpr int kRepeats = 5;
    constexpr double kCeiling = kKeepAliveConns / 0.010;

    struct Conn : BenchTls::Conn
    {
        // A time-out of 0 makes the base class leave SO_RCVTIMEO unset, so a read waits as long as
        // the server keeps the connection open and silent.
        bool Open(SSL_CTX *ctx, int port) { return BenchTls::Conn::Open(ctx, port, 0); }
        // One answer; its body length, or -1.
        long Request(const std::string &req)
        {
            if (SSL_write(ssl, req.data(), int(req.size())) != int(req.size()))
                return -1;
            char b[16384];
            for (;;)
            {
                // The buffer is examined before anything is read, since an earlier read may
                // already have brought part of this answer.
                const size_t e = buf.find("\r\n\r\n");
                if (e != std::string::npos)
                {
                    const size_t cl = buf.find("Content-Length: ");
                    // The length counts only if it stands before the blank line, so text in the
                    // body cannot match; 16 is the length of "Content-Length: ". Without the field
                    // the length is 0, which the callers count as a failure because they expect
                    // 1024.
                    const size_t len = cl != std::string::npos && cl < e ? std::strtoul(buf.c_str() + cl + 16, nullptr, 10) : 0;
                    // With the blank line at e = 196, the answer is complete at 196 + 4 + 1024 =
                    // 1224 bytes; until then the loop reads on.
                    if (buf.size() >= e + 4 + len)
                    {
                        // Removes just this answer; bytes after it stay for the next call.
                        buf.erase(0, e + 4 + len);
                        return long(len);
                    }
                }
                const int n = SSL_read(ssl, b, sizeof b);
                if (n <= 0)
                    return -1;
                buf.append(b, size_t(n));
            }
        }
    };

    // Requests per second of 64 keep-alive connections.
    double KeepAlive(SSL_CTX *ctx, int port, const std::string &req, std::atomic<int> &bad)
    {
        std::atomic<long> done{0};
        std::vector<std::thread> th;
        // The clock starts before the threads do, so connecting and the handshakes are part of the
        // measured time.
        const auto t0 = Clock::now();
        for (int i = 0; i < kKeepAliveConns; ++i)
            th.emplace_back([&] {
                Conn c;
                if (!c.Open(ctx, port))
                {
                    ++bad;
                    return;
                }
                // The deadline is checked only between requests, so the last ones may end after
                // it. The rate is therefore divided by the time measured after the joins, not by
                // kRunSeconds.
                while (BenchReport::Seconds(t0) < kRunSeconds)
                {
                    if (c.Request(req) != 1024)
                    {
                        // A failed connection is not reopened: its thread ends, and the rest of
                        // the run goes on with fewer connections.
                        ++bad;
                        return;
                    }
                    ++done;
                }
            });
        // The threads hold references to done, t0 and the parameters, so all must have ended
        // before the function returns.
        for (auto &t : th)
            t.join();
        return double(done.load()) / BenchReport::Seconds(t0);
    }

    // Requests per second with a new connection (and full handshake) per request.
    double NewConnections(SSL_CTX *ctx, int port, const std::string &req, std::atomic<int> &bad)
    {
        std::atomic<long> done{0};
        std::vector<std::thread> th;
        const auto t0 = Clock::now();
        const char *env = std::getenv("QX_BENCH_HTTPS_THREADS");
        // Zero, a negative number or text that is not a number ends up as 1 thread.
        const int threads = env ? std::max(1, std::atoi(env)) : kNewConnThreads;
        for (int i = 0; i < threads; ++i)
            th.emplace_back([&] {
                while (BenchReport::Seconds(t0) < kRunSeconds)
                {
                    // Declared inside the loop so that its destructor closes the socket before the
                    // next round opens another.
                    Conn c;
                    if (!c.Open(ctx, port) || c.Request(req) != 1024)
                    {
                        ++bad;
                        // OpenSSL keeps its error queue per thread. Unlike in KeepAlive, this
                        // thread goes on to another connection, so the entries of the failed one
                        // are dropped first.
                        ERR_clear_error();
                        continue;
                    }
                    ++done;
                }
            });
        for (auto &t : th)
            t.join();
        return double(done.load()) / BenchReport::Seconds(t0);
    }

}

int main()
{
    // Writing to a connection the server has closed would otherwise end the process by signal; now
    // the write fails and is counted in bad.
    signal(SIGPIPE, SIG_IGN);
    const fs::path root = fs::temp_directory_path() / ("qx_bench_https_" + std::to_string(getpid()));
    const fs::path prog = root / "prog", html = prog / "html";
    fs::create_directories(html);
    // The process id in the prefix and in the folder name keeps simultaneous runs apart.
    const std::string prefix = "qxb" + std::to_string(getpid()) + "_";
    BenchInstance::Enter(root.string(), prefix, prog.string(), "app");

    // The service's own place for its pair, outside every served folder.
    const std::string crt = CHttpsCert::s_F_s_CrtPath(QxInstance::ConfigDir());
    const std::string key = CHttpsCert::s_F_s_KeyPath(QxInstance::ConfigDir());
    // openssl does not create missing folders, so this has to come before MakeCertificate.
    fs::create_directories(CHttpsCert::s_F_s_Folder(QxInstance::ConfigDir()));
    if (!BenchTls::MakeCertificate(crt, key, "bench_https"))
    {
        BenchInstance::RemoveBlocks(prefix);
        fs::remove_all(root);
        return 1;
    }
    std::string file;
    // Each line carries the size so far (0, 14, 29, ...). The loop ends at or beyond 1024 bytes,
    // and resize cuts the text to exactly the length the clients check.
    while (file.size() < 1024)
        file += "static line " + std::to_string(file.size()) + "\n";
    file.resize(1024);
    std::ofstream(html / "file.css", std::ios::binary) << file;

    const int port = FreePort(), nginxPort = FreePort();
    fs::create_directories(QxInstance::ConfigDir());
    // The user written here must match the name and password in pair below. The temporary stream
    // closes at the end of the statement, so the file is complete before the service starts.
    std::ofstream(QxInstance::ConfigDir() + "/system.xml")
        << "<root><ServerSetup HttpsPort=\"" << port << "\"/><User><User000 UID=\"web\" PWD=\""
        << CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("webpw")).toStdString()
        << "\" Privilege=\"1111111111111\"/></User></root>";
    CEnvObj env;
    env.m_F_p_GetShmSystem(true);

    // nginx by default closes a connection after a limited number of requests, which would end
    // client threads as failures; the high keepalive_requests prevents that.
    const std::string conf = BenchNginx::WriteConf(
        root.string(), "worker_connections 1024;",
        "access_log off; keepalive_requests 1000000; client_body_temp_path " + root.string() +
            "; server { listen 127.0.0.1:" + std::to_string(nginxPort) + " ssl; ssl_certificate " + crt +
            "; ssl_certificate_key " + key + "; root " + html.string() + "; }");

    // Looks for the service next to this program's own binary, whatever the current folder is.
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    BenchNginx::Pair servers;
    if (!servers.Start("bench_https", (bin / "Kiv_HTTPSService").string(), port, conf, root.string(), nginxPort))
    {
        BenchInstance::RemoveBlocks(prefix);
        fs::remove_all(root);
        return 1;
    }

    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    // No session is kept for resumption, so each new connection pays for a full handshake.
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    const std::string pair = "web:webpw";
    // Both servers get the same header, which keeps the requests equal in size; the nginx
    // configuration asks for no login.
    const std::string auth =
        "Authorization: Basic " + CBase64::s_F_s_Encode(reinterpret_cast<const BYTE *>(pair.data()), int(pair.size()));
    const std::string keepReq = "GET /file.css HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth + "\r\n\r\n";
    const std::string closeReq = "GET /file.css HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + auth + "\r\n\r\n";

    std::atomic<int> bad{0};
    std::vector<double> oursKeep, baseKeep, oursNew, baseNew;
    // The rates of these two warm-up runs are discarded, but their failures still count in bad.
    KeepAlive(ctx, port, keepReq, bad);
    KeepAlive(ctx, nginxPort, keepReq, bad);
    // Alternating the servers within each repeat spreads slow changes in machine load over both.
    for (int r = 0; r < kRepeats; ++r)
    {
        oursKeep.push_back(KeepAlive(ctx, port, keepReq, bad));
        baseKeep.push_back(KeepAlive(ctx, nginxPort, keepReq, bad));
        oursNew.push_back(NewConnections(ctx, port, closeReq, bad));
        baseNew.push_back(NewConnections(ctx, nginxPort, closeReq, bad));
    }
    std::printf("1 KiB file over TLS, %.1f s per repeat\n", kRunSeconds);
    BenchReport::Compare("bench_https.keepalive64", "HTTPS service, 64 keep-alive connections", oursKeep,
                         "nginx-light, the same client", baseKeep, "req/s", true);
    // The constant is repeated kRepeats times to give the ceiling as many samples as the measured
    // side.
    BenchReport::Compare("bench_https.keepalive64_ceiling", "HTTPS service, 64 keep-alive connections", oursKeep,
                         "ceiling of the 10 ms pause (64/0.010 s)", std::vector<double>(kRepeats, kCeiling), "req/s",
                         true);
    BenchReport::Compare("bench_https.newconn", "HTTPS service, new connection per request", oursNew,
                         "nginx-light, the same client", baseNew, "req/s", true);
    if (bad.load())
        std::printf("failed requests: %d\n", bad.load());

    SSL_CTX_free(ctx);
    servers.Stop();
    BenchInstance::RemoveBlocks(prefix);
    fs::remove_all(root);
    return 0;
}
