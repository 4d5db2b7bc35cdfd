// The playback stream beside nginx with the same certificate: 16 clients each fetch every
// GOP of a 10-minute 4 Mbit/s recording over WebSocket (all GOPs asked in one message; the
// service sends one GOP per 10 ms pass, which caps a client at 100 GOPs/s), and 16 clients
// each fetch the same image file from nginx over HTTPS. MB/s of all clients together.
// QX_BENCH_HTTPSRECORD_MINUTES sets the recording's length.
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
#include "testkit/RecTestWriter.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <QDirIterator>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <unistd.h>

namespace
{
    namespace fs = std::filesystem;
    using Clock = std::chrono::steady_clock;

    constexpr int kClients = 16;
    constexpr int kRepeats = 3;
    // In milliseconds: 19700 whole days plus one hour, so the recording begins at 01:00 UTC and a
    // 10-minute one stays inside one UTC day.
    constexpr uint64_t kT0 = 19700ULL * 86400000ULL + 3600000ULL;
    constexpr int kCam = 0;
    constexpr uint32_t kBitRate = 4000000; // bit/s
    constexpr int kFps = 25;

    // 4 Mbit/s at 25 frames/s with a key frame a second: the key frame a fifth of the GOP.
    uint64_t WriteRecording(const std::string &disk, int minutes)
    {
        RecTestWriter w(QString::fromStdString(disk), kCam, 0, "H264", 4000000000ULL);
        // In bytes: a GOP is 4000000 / 8 = 500000, the key frame 100000 and each other frame
        // 400000 / 24 = 16666 after rounding down, so one second of video comes to 499984.
        const uint32_t gop = kBitRate / 8, key = gop / 5, other = (gop - key) / (kFps - 1);
        // One buffer serves both frame sizes: the smaller frames take its first 16666 bytes.
        std::vector<BYTE> payload(key);
        uint32_t x = 1;
        // Pseudo-random bytes from a fixed seed, the top 8 bits of each step, so the payload is
        // the same on each run.
        for (BYTE &b : payload)
            b = BYTE((x = x * 1664525u + 1013904223u) >> 24);
        const uint64_t frames = uint64_t(minutes) * 60 * kFps;
        for (uint64_t i = 0; i < frames; ++i)
        {
            const bool isKey = i % kFps == 0;
            // Frame times step by 1000 / 25 = 40 ms, which puts frame 25, the second key frame, at
            // kT0 + 1000. A result other than 1 gives up, and the 0 returned makes main stop.
            if (w.WriteFrame(kT0 + i * 1000 / kFps, isKey, payload.data(), isKey ? key : other) != 1)
                return 0;
        }
        // Closed before main searches for the .img file and takes its size.
        w.CloseFile();
        // One key frame per kFps frames, so this is the number of GOPs and also of seconds: 15000
        // / 25 = 600 for 10 minutes.
        return frames / kFps;
    }


    // A masked client frame.
    std::string Frame(const std::string &payload)
    {
        // 0x82 marks a final frame with binary payload. WebSocket demands a mask on frames from
        // client to server, hence the 0x80 bit in the length byte of each form below.
        std::string f(1, char(0x82));
        const uint64_t n = payload.size();
        // Up to 125 the length fits in its byte; up to 65535 it follows the marker 126 as two
        // bytes, high byte first; longer ones follow 127 as eight. The 2405-byte request for 600
        // GOPs gives 0xFE 0x09 0x65.
        if (n <= 125)
            f += char(0x80 | n);
        else if (n <= 0xFFFF)
            f += char(0x80 | 126), f += char(n >> 8), f += char(n & 0xFF);
        else
        {
            f += char(0x80 | 127);
            for (int i = 7; i >= 0; --i)
                f += char((n >> (8 * i)) & 0xFF);
        }
        const char key[4] = {0x11, 0x22, 0x33, 0x44};
        f.append(key, 4);
        for (size_t i = 0; i < payload.size(); ++i)
            f += char(payload[i] ^ key[i & 3]);
        return f;
    }

    // One server frame's payload into out; false when the connection ended.
    bool ReadFrame(BenchTls::Conn &c, std::string &out)
    {
        for (;;)
        {
            // Taken anew on each pass, because c.buf may have changed in More.
            const auto *b = reinterpret_cast<const unsigned char *>(c.buf.data());
            if (c.buf.size() >= 2)
            {
                uint64_t n = b[1] & 0x7F;
                size_t h = 2;
                // While the length bytes are still missing n is 0, but h is already 4 or 10, so
                // the size test below fails and More is called.
                if (n == 126)
                    h = 4, n = c.buf.size() >= 4 ? (uint64_t(b[2]) << 8 | b[3]) : 0;
                else if (n == 127)
                {
                    h = 10;
                    n = 0;
                    if (c.buf.size() >= 10)
                        for (int i = 0; i < 8; ++i)
                            n = n << 8 | b[2 + i];
                }
                if (c.buf.size() >= h && c.buf.size() >= h + n)
                {
                    out.assign(c.buf, h, size_t(n));
                    // Bytes past this frame stay in c.buf for the next call, since one read can
                    // bring several frames.
                    c.buf.erase(0, h + size_t(n));
                    return true;
                }
            }
            if (!c.More())
                return false;
        }
    }

    // Every GOP of the recording over the playback stream; the GOP bytes received.
    uint64_t FetchGops(SSL_CTX *ctx, int port, const std::string &auth, uint32_t gops)
    {
        BenchTls::Conn c;
        // The answer's head must start with the 101 status; rfind at position 0 tests the start
        // alone. A failure returns 0, which Run counts as bad because it is below expect.
        if (!c.Open(ctx, port) ||
            !c.Send("GET /cgi-bin/stream.cgi?type=pb HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth +
                    "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n") ||
            c.Head().rfind("HTTP/1.1 101", 0) != 0)
            return 0;
        // The open message is 19 bytes: type 0, the camera, a zero byte, then begin and end time
        // as 8-byte values in this machine's byte order.
        std::string open(1, '\0');
        open += char(kCam);
        open += char(0);
        // A GOP lasts one second, so 600 GOPs end at kT0 + 600000 ms.
        const uint64_t s = kT0, e = kT0 + uint64_t(gops) * 1000;
        open.append(reinterpret_cast<const char *>(&s), 8).append(reinterpret_cast<const char *>(&e), 8);
        std::string msg;
        if (!c.Send(Frame(open)) || !ReadFrame(c, msg) || msg.size() < 17 || msg[0] != 0)
            return 0;
        // The video GOP table's count follows the video profile table.
        uint32_t a = 0, count = 0;
        // a is the byte length of the table that starts at offset 17. With a = 40 the count lies
        // at offset 57 and the message needs 61 bytes; a shorter one leaves count at 0, which ends
        // the fetch below.
        std::memcpy(&a, msg.data() + 1, 4);
        if (msg.size() >= 17 + size_t(a) + 4)
            std::memcpy(&count, msg.data() + 17 + a, 4);
        // Type 2, the count, then the indexes from 0 to count - 1: 1 + 4 + 4 * 600 = 2405 bytes
        // for 600 GOPs.
        std::string ask(1, '\2');
        ask.append(reinterpret_cast<const char *>(&count), 4);
        for (uint32_t g = 0; g < count; ++g)
            ask.append(reinterpret_cast<const char *>(&g), 4);
        if (count == 0 || !c.Send(Frame(ask)))
            return 0;
        uint64_t bytes = 0;
        // Expects one type 2 frame per GOP asked for and leaves its 9-byte header out of the sum.
        // One bad answer voids the whole fetch.
        for (uint32_t got = 0; got < count; ++got)
        {
            if (!ReadFrame(c, msg) || msg.size() < 9 || msg[0] != 2)
                return 0;
            bytes += msg.size() - 9;
        }
        return bytes;
    }

    // The image file from nginx; its bytes.
    uint64_t FetchFile(SSL_CTX *ctx, int port, const std::string &path)
    {
        BenchTls::Conn c;
        if (!c.Open(ctx, port) || !c.Send("GET /" + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"))
            return 0;
        const std::string h = c.Head();
        const size_t cl = h.find("Content-Length: ");
        if (h.rfind("HTTP/1.1 200", 0) != 0 || cl == std::string::npos)
            return 0;
        // 16 is the length of the header name with its colon and space. The size is needed because
        // the request leaves the connection open, so no close marks the end of the body.
        const uint64_t want = std::strtoull(h.c_str() + cl + 16, nullptr, 10);
        // What is left in c.buf after Head is the start of the body and counts towards want.
        uint64_t got = c.buf.size();
        c.buf.clear();
        char b[1 << 16];
        while (got < want)
        {
            const int n = SSL_read(c.ssl, b, sizeof b);
            if (n <= 0)
                return 0;
            got += uint64_t(n);
        }
        return got;
    }

    // MB/s of kClients running fetch at once; failures counted in bad.
    template <typename F>
    double Run(F fetch, uint64_t expect, std::atomic<int> &bad)
    {
        std::atomic<uint64_t> bytes{0};
        std::vector<std::thread> th;
        // The clock starts before the threads do, so connecting and the TLS handshake are part of
        // the figure.
        const auto t0 = Clock::now();
        for (int i = 0; i < kClients; ++i)
            th.emplace_back([&] {
                const uint64_t n = fetch();
                if (n < expect)
                    ++bad;
                bytes += n;
            });
        for (auto &t : th)
            t.join();
        return double(bytes.load()) / 1e6 / BenchReport::Seconds(t0);
    }
}

int main()
{
    // Writing to a socket the server has closed raises SIGPIPE, which by default would end the
    // bench instead of failing one fetch.
    signal(SIGPIPE, SIG_IGN);
    const char *env = std::getenv("QX_BENCH_HTTPSRECORD_MINUTES");
    // Text that is not a number gives 0 from atoi and so one minute, the least accepted.
    const int minutes = env ? std::max(1, std::atoi(env)) : 10;
    const fs::path root = fs::temp_directory_path() / ("qx_bench_httpsrecord_" + std::to_string(getpid()));
    const fs::path prog = root / "prog", html = prog / "html", disk = root / "disk";
    fs::create_directories(html);
    fs::create_directories(disk);
    const std::string prefix = "qxr" + std::to_string(getpid()) + "_";
    BenchInstance::Enter(root.string(), prefix, prog.string(), "app");
    // Each way out of main from here on calls this; the prefix must be the one given to Enter.
    auto cleanup = [&] {
        BenchInstance::RemoveBlocks(prefix);
        fs::remove_all(root);
    };

    // The service's own place for its pair, outside every served folder.
    const std::string crt = CHttpsCert::s_F_s_CrtPath(QxInstance::ConfigDir());
    const std::string key = CHttpsCert::s_F_s_KeyPath(QxInstance::ConfigDir());
    fs::create_directories(CHttpsCert::s_F_s_Folder(QxInstance::ConfigDir()));
    if (!BenchTls::MakeCertificate(crt, key, "bench_httpsrecord"))
    {
        cleanup();
        return 1;
    }
    const uint64_t gops = WriteRecording(disk.string(), minutes);
    std::string img;
    // The path is kept relative to disk because nginx serves disk as its root, so the same text
    // becomes the request path.
    for (QDirIterator it(QString::fromStdString(disk.string()), QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();)
        if (const QString f = it.next(); f.endsWith(".img"))
            img = fs::relative(f.toStdString(), disk).string();
    if (gops == 0 || img.empty())
    {
        std::fprintf(stderr, "bench_httpsrecord: the recording could not be written\n");
        cleanup();
        return 1;
    }
    const uint64_t imgSize = fs::file_size(disk / img);

    const int port = BenchProc::FreePort(), nginxPort = BenchProc::FreePort();
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // service starts.
    std::ofstream(QxInstance::ConfigDir() + "/system.xml")
        << "<root><ServerSetup HttpsPort=\"" << port << "\"/><RecordPath Count=\"1\" Path0=\"" << disk.string()
        << "\"/><User><User000 UID=\"web\" PWD=\"" << CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("webpw")).toStdString()
        << "\" Privilege=\"1111111111111\" Preview=\"" << std::string(64, '1') << "\"/></User></root>";
    CEnvObj envObj;
    envObj.m_F_p_GetShmSystem(true);

    const std::string conf = BenchNginx::WriteConf(
        root.string(), "worker_connections 1024;",
        "access_log off; client_body_temp_path " + root.string() + "; server { listen 127.0.0.1:" +
            std::to_string(nginxPort) + " ssl; ssl_certificate " + crt + "; ssl_certificate_key " + key + "; root " +
            disk.string() + "; }");
    // The service's program is looked for beside this one, whatever the working directory is.
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    BenchNginx::Pair servers;
    if (!servers.Start("bench_httpsrecord", (bin / "Kiv_HTTPSService").string(), port, conf, root.string(),
                       nginxPort))
    {
        cleanup();
        return 1;
    }

    // One context serves the client threads of both servers; each connection makes its own TLS
    // session from it.
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    const std::string pair = "web:webpw";
    const std::string auth = "Authorization: Basic " +
                             CBase64::s_F_s_Encode(reinterpret_cast<const BYTE *>(pair.data()), int(pair.size())) +
                             "\r\n";
    // Every GOP: the image less its header.
    const uint64_t gopBytes = imgSize - 96;
    std::atomic<int> bad{0};
    std::vector<double> ours, base;
    // The two servers take turns within a repeat, so a slow change in the machine's load falls on
    // both.
    for (int r = 0; r < kRepeats; ++r)
    {
        ours.push_back(Run([&] { return FetchGops(ctx, port, auth, uint32_t(gops)); }, gopBytes, bad));
        base.push_back(Run([&] { return FetchFile(ctx, nginxPort, img); }, imgSize, bad));
    }
    std::printf("%d clients, a %d-minute recording at 4 Mbit/s (%llu GOPs, %.1f MB) each, over TLS\n", kClients,
                minutes, static_cast<unsigned long long>(gops), double(imgSize) / 1e6);
    BenchReport::Compare("bench_httpsrecord.playback16", "playback stream, all GOPs", ours,
                         "nginx-light, the same image file", base, "MB/s", true);
    // Failed fetches are reported here but leave the exit code at 0.
    if (bad.load())
        std::printf("failed fetches: %d\n", bad.load());

    SSL_CTX_free(ctx);
    servers.Stop();
    cleanup();
    return 0;
}
