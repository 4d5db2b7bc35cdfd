// The live WebSocket stream of the HTTPS service beside nginx with the same certificate: 32
// TLS clients follow one 8 Mbit/s video ring (25 pictures/s, a key picture every second,
// and 50 audio frames/s) that this program fills; nginx sends the same number of bytes per
// second to 32 clients as a file (limit_rate 1 MB/s per connection, the ring's rate). The
// figure is the CPU time of each server process (nginx: master and workers) per GB the
// clients received; beside it the context switches of the server's threads per second. A
// client whose pictures skip (restarted at a newer key picture for falling behind) or whose
// stream ends is counted.
#include "bench/BenchInstance.h"
#include "bench/BenchNginx.h"
#include "bench/BenchProc.h"
#include "bench/BenchReport.h"
#include "services/https/CHttpsCert.h"
#include "bench/https/BenchTls.h"
#include "base/CBase64.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmEncAudio_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "platform/QxInstance.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

using BenchProc::FreePort;

namespace
{
    namespace fs = std::filesystem;
    using Clock = std::chrono::steady_clock;

    constexpr int kClients = 32;
    constexpr int kFps = 25;
    constexpr int kGop = 25;
    constexpr size_t kBytesPerSecond = 1000000; // 8 Mbit/s
    constexpr size_t kKeyBytes = 150000;
    // Rounded down: (1000000 - 150000) / 24 = 35416 bytes. This holds the rate because a GOP of 25
    // pictures at 25 pictures/s lasts exactly one second.
    constexpr size_t kPictureBytes = (kBytesPerSecond - kKeyBytes) / (kGop - 1);
    constexpr double kWarmSeconds = 1.0;
    constexpr double kRunSeconds = 5.0;
    constexpr int kRepeats = 3;

    // A process and its children (nginx's master and workers).
    std::vector<pid_t> Tree(pid_t pid)
    {
        // The process itself comes first, so the list has one entry even when /proc cannot be
        // opened.
        std::vector<pid_t> out{pid};
        DIR *d = opendir("/proc");
        if (!d)
            return out;
        while (dirent *e = readdir(d))
        {
            // Entries of /proc that are not processes have names that do not start with a digit;
            // atoi turns them into 0 and they are skipped.
            const int child = std::atoi(e->d_name);
            if (child <= 0 || child == pid)
                continue;
            std::ifstream f("/proc/" + std::to_string(child) + "/stat");
            std::string stat((std::istreambuf_iterator<char>(f)), {});
            // The program name stands in parentheses and may itself hold spaces or a ')', so the
            // fields are counted from the last one. A process that has ended meanwhile reads as
            // empty text and is skipped.
            const size_t close = stat.rfind(')');
            if (close == std::string::npos)
                continue;
            int ppid = 0;
            char state = 0;
            // Two characters past the ')' come the state and the parent's pid. Direct children are
            // taken, not their children in turn.
            if (std::sscanf(stat.c_str() + close + 2, "%c %d", &state, &ppid) == 2 && ppid == pid)
                out.push_back(child);
        }
        closedir(d);
        return out;
    }

    // CPU seconds of a process and its children.
    double TreeCpu(pid_t pid)
    {
        double s = 0;
        for (pid_t p : Tree(pid))
            s += BenchProc::CpuSeconds(p);
        return s;
    }

    // Context switches (voluntary and not) of the threads of a process and its children now.
    long long TreeSwitches(pid_t pid)
    {
        long long n = 0;
        for (pid_t p : Tree(pid))
        {
            // The status file of a process covers its main thread alone, so the counters are
            // summed over the task folder. A thread that ends takes its count with it, so a
            // difference of two calls needs the same threads alive at both.
            const std::string dir = "/proc/" + std::to_string(p) + "/task";
            DIR *d = opendir(dir.c_str());
            if (!d)
                continue;
            while (dirent *e = readdir(d))
            {
                if (e->d_name[0] == '.')
                    continue;
                std::ifstream f(dir + "/" + e->d_name + "/status");
                std::string line;
                // The text matches both the voluntary and the nonvoluntary line.
                while (std::getline(f, line))
                    if (line.find("ctxt_switches:") != std::string::npos)
                        n += std::atoll(line.c_str() + line.find(':') + 1);
            }
            closedir(d);
        }
        return n;
    }

    // Fills the ring at 8 Mbit/s until stopped.
    void Feed(CShmEncVideo_QX &video, CShmEncAudio_QX &audio, const std::atomic<bool> &stop)
    {
        // The fixed seed makes the pictures the same on each run.
        std::mt19937 g(8);
        std::string noise(kKeyBytes, '\0');
        for (char &c : noise)
            c = char(g() | 1); // no zero bytes: no start codes inside
        // The explicit lengths keep the zero bytes; without them the string would end at the first
        // one and be empty.
        const std::string sps("\x00\x00\x00\x01\x67\x42\xC0\x1E\x95\xA0\x50\x7E\x40", 13);
        const std::string pps("\x00\x00\x00\x01\x68\xCE\x3C\x80", 8);
        std::string key = sps + pps + std::string("\x00\x00\x00\x01\x65", 5);
        // The total stays at kKeyBytes: 13 + 8 + 5 = 26 bytes of headers and 149974 of noise.
        key += noise.substr(0, kKeyBytes - key.size());
        std::string pic = std::string("\x00\x00\x00\x01\x41", 5) + noise.substr(0, kPictureBytes - 5);
        // 160 bytes each 20 ms is 8000 bytes/s, the rate of PCMU at 8 kHz; it comes on top of the
        // video's 1 MB/s.
        const std::string pcm(160, '\x55');
        const auto t0 = Clock::now();
        uint64_t tm = 1700000000000ull;
        for (long n = 0; !stop.load(); ++n)
        {
            // Waits for a time counted from t0, not for a length, so late wake-ups do not add up
            // and a late feeder catches up.
            std::this_thread::sleep_until(t0 + std::chrono::milliseconds(n * 20));
            audio.m_F_n_Add(tm + uint64_t(n) * 20, reinterpret_cast<const BYTE *>(pcm.data()), int(pcm.size()));
            // Audio goes out on each 20 ms step and video on the even ones, which makes 25
            // pictures/s: step 50 is picture 25, a key picture at tm + 1000.
            if (n % 2)
                continue;
            const long f = n / 2;
            const bool isKey = f % kGop == 0;
            const std::string &b = isKey ? key : pic;
            CShmEncVideo::stDef_AddFrame a;
            a.bNewGop = isKey;
            a.nFrameType = isKey ? 4 : 1;
            a.nWidth = 1920;
            a.nHeight = 1080;
            a.pData = reinterpret_cast<const BYTE *>(b.data());
            a.nLen = int(b.size());
            // The parameter sets at the front of a key picture: 13 + 8 = 21 bytes.
            a.nKeyExtra = isKey ? int(sps.size() + pps.size()) : 0;
            // Pictures are exactly 40 ms apart, the step that LiveClient checks for.
            a.nTm = tm + uint64_t(f) * (1000 / kFps);
            video.m_F_n_AddFrame(a);
        }
    }


    // Shared by the client threads of one server and carried on over the repeats, so Measure works
    // with differences.
    struct Counters
    {
        std::atomic<long long> bytes{0};
        std::atomic<int> restarts{0}; // a picture time that skips
        std::atomic<int> ended{0};    // a stream or download that ended or failed
    };

    // One WebSocket client of the live stream until stop: counts the bytes it reads and
    // checks that the picture times follow one another.
    void LiveClient(SSL_CTX *ctx, int port, const std::string &auth, const std::atomic<bool> &stop, Counters &c,
                    std::atomic<int> &ready)
    {
        BenchTls::Conn t;
        if (!t.Open(ctx, port, 5) ||
            !t.Send("GET /cgi-bin/stream.cgi?type=live HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                     "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n" +
                     auth + "\r\n"))
        {
            // A client that fails still reports ready; otherwise Measure would wait for it for
            // ever.
            ++c.ended;
            ++ready;
            return;
        }
        std::string buf;
        char b[65536];
        bool head = false, started = false;
        uint64_t lastTm = 0;
        ++ready;
        // stop is looked at between reads, and SSL_read may block until data comes. The feeder
        // therefore has to keep filling the ring until the clients are joined.
        while (!stop.load())
        {
            const int n = SSL_read(t.ssl, b, sizeof b);
            if (n <= 0)
            {
                ERR_clear_error();
                ++c.ended;
                return;
            }
            // Counts decrypted bytes, the HTTP head and the frame headers included.
            c.bytes += n;
            buf.append(b, size_t(n));
            if (!head)
            {
                const size_t e = buf.find("\r\n\r\n");
                if (e == std::string::npos)
                    continue;
                // Bytes after the head stay in buf, as they may already be the start of a frame.
                buf.erase(0, e + 4);
                head = true;
            }
            // Sent once the answer's head has been read. The 9 bytes are 0x82, then 0x83 for the
            // mask bit and a length of 3, four key bytes and three payload bytes; the explicit
            // length keeps the zeros in the string.
            if (!started)
            {
                // The start message: device 0, main stream (masked, key 0).
                started = t.Send(std::string("\x82\x83\0\0\0\0\0\0\0", 9));
            }
            // Frames: only video messages are looked into.
            size_t at = 0;
            // Walks over the whole messages in buf and stops at the first partial one. The checks
            // keep at from passing buf.size(), so the unsigned subtractions cannot wrap.
            for (;;)
            {
                if (buf.size() - at < 2)
                    break;
                const auto *p = reinterpret_cast<const unsigned char *>(buf.data() + at);
                uint64_t len = p[1] & 0x7F;
                size_t h = 2;
                if (len == 126)
                {
                    if (buf.size() - at < 4)
                        break;
                    len = (uint64_t(p[2]) << 8) | p[3];
                    h = 4;
                }
                else if (len == 127)
                {
                    if (buf.size() - at < 10)
                        break;
                    len = 0;
                    for (int i = 0; i < 8; ++i)
                        len = (len << 8) | p[2 + i];
                    // The length form changes within the stream: a picture of 35416 bytes has the
                    // 4-byte header, a key picture of 150000 this 10-byte one.
                    h = 10;
                }
                if (buf.size() - at < h + len)
                    break;
                // A video message has type 4, and its picture time is the 8 bytes at offset 2.
                // Requiring 11 bytes keeps that read inside the message.
                if (len >= 11 && p[h] == 4)
                {
                    uint64_t tm = 0;
                    std::memcpy(&tm, p + h + 2, 8);
                    // The first picture has nothing to be compared with. lastTm moves on after a
                    // skip as well, so a jump from 1000 to 1080 counts once and 1120 is in order
                    // again.
                    if (lastTm && tm != lastTm + 1000 / kFps)
                        ++c.restarts;
                    lastTm = tm;
                }
                at += h + size_t(len);
            }
            // Erased once per read rather than per message, so the remaining bytes are moved one
            // time.
            buf.erase(0, at);
        }
    }

    // One keep-alive client downloading the file again and again until stop.
    void FileClient(SSL_CTX *ctx, int port, const std::string &req, const std::atomic<bool> &stop, Counters &c,
                    std::atomic<int> &ready)
    {
        BenchTls::Conn t;
        // Reported before connecting, so a failed Open cannot hold Measure up; the handshake then
        // falls into the warm-up.
        ++ready;
        if (!t.Open(ctx, port, 5))
        {
            ++c.ended;
            return;
        }
        char b[65536];
        while (!stop.load())
        {
            // The next request goes out after the last body has been read in full, so the bytes
            // that follow belong to one answer.
            if (!t.Send(req))
            {
                ++c.ended;
                return;
            }
            std::string head;
            // -1 stands for a head that is not complete yet; after that it is the number of body
            // bytes still to come.
            long long left = -1;
            while (left != 0 && !stop.load())
            {
                const int n = SSL_read(t.ssl, b, sizeof b);
                if (n <= 0)
                {
                    ERR_clear_error();
                    // A read that fails once the run is over is not counted as an ended download.
                    if (!stop.load())
                        ++c.ended;
                    return;
                }
                c.bytes += n;
                if (left < 0)
                {
                    head.append(b, size_t(n));
                    const size_t e = head.find("\r\n\r\n");
                    if (e == std::string::npos)
                        continue;
                    const size_t cl = head.find("Content-Length: ");
                    left = cl != std::string::npos ? std::atoll(head.c_str() + cl + 16) : 0;
                    // Body bytes that came along with the head are taken off: for a 10485760-byte
                    // file with 760 of them read, 10485000 are left.
                    left -= (long long)(head.size() - e - 4);
                }
                else
                    left -= n;
            }
        }
    }

    struct Run
    {
        double cpuPerGB = 0;
        double mbPerSecond = 0;
        double switchesPerSecond = 0; // the server's threads
    };

    // 32 clients for the run time after the warm-up; the server's CPU per delivered GB.
    template <typename Fn>
    Run Measure(pid_t server, Fn client, Counters &c)
    {
        // The threads hold references to stop, ready and client, so they must be joined before
        // this function returns.
        std::atomic<bool> stop{false};
        std::atomic<int> ready{0};
        std::vector<std::thread> th;
        for (int i = 0; i < kClients; ++i)
            th.emplace_back([&] { client(stop, c, ready); });
        // Each client has to raise ready exactly once: one that did not would block this loop, and
        // one that did so twice would start the run early.
        while (ready.load() < kClients)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::duration<double>(kWarmSeconds));
        // Starting values, as c already holds the warm-up and the earlier repeats, and the
        // server's counters run from its start.
        const long long b0 = c.bytes.load();
        const double cpu0 = TreeCpu(server);
        const long long sw0 = TreeSwitches(server);
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(kRunSeconds));
        const double cpu = TreeCpu(server) - cpu0;
        const long long sw = TreeSwitches(server) - sw0;
        const long long bytes = c.bytes.load() - b0;
        const double secs = BenchReport::Seconds(t0);
        stop = true;
        for (auto &t : th)
            t.join();
        Run r;
        // With 160 MB received (32 clients at 1 MB/s for 5 s) and 2 CPU seconds used, this gives 2
        // / 0.16 = 12.5 s per GB. Without bytes it is 0, not a division by zero.
        r.cpuPerGB = bytes > 0 ? cpu / (double(bytes) / 1e9) : 0;
        r.mbPerSecond = double(bytes) / 1e6 / secs;
        r.switchesPerSecond = double(sw) / secs;
        return r;
    }
}

int main()
{
    signal(SIGPIPE, SIG_IGN);
    // The pid in the folder's name and in the prefix keeps two runs at the same time apart.
    const fs::path root = fs::temp_directory_path() / ("qx_bench_httpsws_" + std::to_string(getpid()));
    const fs::path prog = root / "prog", html = prog / "html";
    fs::create_directories(html);
    const std::string prefix = "qxw" + std::to_string(getpid()) + "_";
    BenchInstance::Enter(root.string(), prefix, prog.string(), "app");
    auto cleanup = [&] {
        BenchInstance::RemoveBlocks(prefix);
        fs::remove_all(root);
    };

    // The service's own place for its pair, outside every served folder.
    const std::string crt = CHttpsCert::s_F_s_CrtPath(QxInstance::ConfigDir());
    const std::string key = CHttpsCert::s_F_s_KeyPath(QxInstance::ConfigDir());
    fs::create_directories(CHttpsCert::s_F_s_Folder(QxInstance::ConfigDir()));
    // Made before the servers start: nginx's configuration below names the same two files.
    if (!BenchTls::MakeCertificate(crt, key, "bench_httpsws"))
    {
        cleanup();
        return 1;
    }
    // The file nginx sends: as many bytes as the ring carries in the run and more.
    {
        std::ofstream f(html / "stream.bin", std::ios::binary);
        const std::string block(1 << 20, 'v');
        // 6 + 4 = 10 blocks of 1 MiB, about 10 s at the limited rate, so one download outlasts the
        // warm-up and the run of 6 s together.
        for (int i = 0; i < int(kRunSeconds + kWarmSeconds) + 4; ++i)
            f << block;
    }

    const int port = FreePort(), nginxPort = FreePort();
    std::ofstream(QxInstance::ConfigDir() + "/system.xml")
        << "<root><ServerSetup HttpsPort=\"" << port << "\"/><Device><D000 IP=\"127.0.0.1\"/></Device>"
        << "<User><User000 UID=\"web\" PWD=\"" << CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("webpw")).toStdString()
        << "\" Privilege=\"11111111111111\" Preview=\"1\"/></User></root>";
    CEnvObj env;
    env.m_F_p_GetShmSystem(true);
    CShmDev_QX dev;
    CShmEncVideo_QX video(0, 0, 0, true);
    CShmEncAudio_QX audio(0, 0, 0, true);
    // The pointers are checked here because the lines below write through them.
    if (dev.m_F_n_Init(0, true) <= 0 || !video.m_F_p_GetData() || !audio.m_F_p_GetData())
    {
        std::fprintf(stderr, "bench_httpsws: the rings cannot be made\n");
        cleanup();
        return 1;
    }
    // The array is padded with zeros to 8 characters, so the copy also brings the terminator.
    const char16_t h264[8] = u"H264";
    std::memcpy(video.m_F_p_GetData()->szCodec, h264, sizeof h264);
    video.m_F_p_GetData()->nStatus = 2;
    std::strcpy(audio.m_F_p_GetData()->szCodec, "PCMU");
    std::atomic<bool> stopFeed{false};
    // The ring is being filled before the service starts and until after the last measurement.
    std::thread feeder([&] { Feed(video, audio, stopFeed); });

    // keepalive_requests is set high so that a FileClient can go on using its one connection for
    // download after download.
    const std::string conf = BenchNginx::WriteConf(
        root.string(), "worker_connections 1024;",
        "access_log off; keepalive_requests 1000000; client_body_temp_path " + root.string() +
            "; server { listen 127.0.0.1:" + std::to_string(nginxPort) + " ssl; ssl_certificate " + crt +
            "; ssl_certificate_key " + key + "; root " + html.string() + "; limit_rate " +
            std::to_string(kBytesPerSecond) + "; }");
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    BenchNginx::Pair servers;
    if (!servers.Start("bench_httpsws", (bin / "Kiv_HTTPSService").string(), port, conf, root.string(), nginxPort))
    {
        // A std::thread destroyed while still joinable ends the program, so the feeder is stopped
        // and joined on this way out too.
        stopFeed = true;
        feeder.join();
        cleanup();
        return 1;
    }

    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    const std::string pair = "web:webpw";
    const std::string auth =
        "Authorization: Basic " + CBase64::s_F_s_Encode(reinterpret_cast<const BYTE *>(pair.data()), int(pair.size())) +
        "\r\n";
    // Without a Connection header HTTP/1.1 keeps the connection open, which FileClient's loop
    // relies on.
    const std::string fileReq = "GET /stream.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

    std::vector<double> ours, base, oursRate, baseRate, oursSwitches, baseSwitches;
    // Both last over the whole bench, so the counts printed at the end are sums over the repeats,
    // warm-ups included.
    Counters live, file;
    for (int r = 0; r < kRepeats; ++r)
    {
        // Measure joins its clients before it returns, so one server's clients are gone when the
        // other's turn comes.
        const Run o = Measure(
            servers.svc,
            [&](const std::atomic<bool> &stop, Counters &c, std::atomic<int> &ready) {
                LiveClient(ctx, port, auth, stop, c, ready);
            },
            live);
        const Run b = Measure(
            servers.ngx,
            [&](const std::atomic<bool> &stop, Counters &c, std::atomic<int> &ready) {
                FileClient(ctx, nginxPort, fileReq, stop, c, ready);
            },
            file);
        ours.push_back(o.cpuPerGB);
        base.push_back(b.cpuPerGB);
        oursRate.push_back(o.mbPerSecond);
        baseRate.push_back(b.mbPerSecond);
        oursSwitches.push_back(o.switchesPerSecond);
        baseSwitches.push_back(b.switchesPerSecond);
    }
    std::printf("%d TLS clients, one 8 Mbit/s ring (the service) or a file at 1 MB/s per connection (nginx), "
                "%.0f s per repeat\n",
                kClients, kRunSeconds);
    BenchReport::Compare("bench_httpsws.live32_cpu_per_gb", "HTTPS service, live WebSocket stream", ours,
                         "nginx-light, the same bytes as a file", base, "cpu_s/GB");
    // The rate shows whether both servers delivered about the same amount, without which the CPU
    // figures could not be compared.
    BenchReport::Compare("bench_httpsws.live32_rate", "HTTPS service, bytes delivered", oursRate,
                         "nginx-light, bytes delivered", baseRate, "MB/s", true);
    BenchReport::Compare("bench_httpsws.live32_switches", "HTTPS service, context switches", oursSwitches,
                         "nginx-light, context switches", baseSwitches, "1/s");
    std::printf("live clients restarted for falling behind: %d, streams ended: %d; file downloads ended: %d\n",
                live.restarts.load(), live.ended.load(), file.ended.load());

    SSL_CTX_free(ctx);
    servers.Stop();
    // The feeder writes into video and audio, so it is joined before cleanup removes the blocks
    // and before those objects are destroyed.
    stopFeed = true;
    feeder.join();
    cleanup();
    return 0;
}
