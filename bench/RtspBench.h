#pragma once

// Shared parts of the RTSP serving benchmarks: copying ffmpeg clients, the serving process's
// CPU per client and what the clients received.

#include "bench/BenchProc.h"
#include "bench/BenchReport.h"
#include "services/decoder/tests/DecFeed.h"

#include <QByteArray>

#include <filesystem>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace RtspBench
{
    using Clock = std::chrono::steady_clock;

    inline int FreePort()
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        int port = 0;
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        if (fd >= 0)
            close(fd);
        return port;
    }

    inline bool Accepts(int port)
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        if (fd >= 0)
            close(fd);
        return ok;
    }

    // Base64 SPS and PPS of an H.264 clip, comma-separated.
    inline std::string Sprop(const DecFeed::Clip &c)
    {
        const std::vector<ClipKit::Nal> nals = ClipKit::StartCodes(c.data);
        std::string sps, pps;
        for (size_t i = 0; i < nals.size(); ++i)
        {
            const size_t end = i + 1 < nals.size() ? nals[i + 1].start : c.data.size();
            const int type = c.data[nals[i].payload] & 0x1F;
            const QByteArray b64 = QByteArray(reinterpret_cast<const char *>(c.data.data() + nals[i].payload),
                                              qsizetype(end - nals[i].payload)).toBase64();
            if (type == 7 && sps.empty())
                sps = b64.toStdString();
            if (type == 8 && pps.empty())
                pps = b64.toStdString();
        }
        return sps + "," + pps;
    }

    inline std::string g_sOutDir;
    inline std::string OutOf(pid_t pid) { return g_sOutDir + "/" + std::to_string(pid) + ".h264"; }

    // N copying clients of one URL, each into a file of its own; empty when one of them
    // ended early.
    inline std::vector<pid_t> Clients(const std::string &url, int n)
    {
        std::vector<pid_t> out;
        for (int i = 0; i < n; ++i)
        {
            static int serial = 0;
            const std::string file = g_sOutDir + "/c" + std::to_string(serial++) + ".h264";
            const pid_t p = BenchProc::Spawn({"ffmpeg", "-nostdin", "-loglevel", "error", "-rtsp_transport", "tcp", "-i", url,
                                              "-c", "copy", "-f", "h264", "-y", file},
                                             nullptr, true);
            out.push_back(p);
            std::error_code ec;
            std::filesystem::remove(OutOf(p), ec);
            // The file under the client's own name once it is running.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::filesystem::create_symlink(file, OutOf(p), ec);
        }
        std::this_thread::sleep_for(std::chrono::seconds(4));
        for (pid_t p : out)
            if (!BenchProc::Alive(p))
            {
                for (pid_t q : out)
                    BenchProc::Stop(q);
                return {};
            }
        return out;
    }

    // Bytes a client has written so far.
    inline double ReadBytes(pid_t pid)
    {
        std::error_code ec;
        const auto n = std::filesystem::file_size(std::filesystem::canonical(OutOf(pid), ec), ec);
        return ec ? 0 : double(n);
    }

    // CPU per client in % of one core, per window; the clients' received rate goes to *mbps.
    inline std::vector<double> Measure(pid_t pid, const std::vector<pid_t> &clients, int windows, int window, double *mbps)
    {
        std::vector<double> out;
        double bytes = 0, secs = 0;
        for (int w = 0; w < windows; ++w)
        {
            const double cpu0 = BenchProc::CpuSeconds(pid);
            double in0 = 0, in1 = 0;
            for (pid_t c : clients)
                in0 += ReadBytes(c);
            const auto t0 = Clock::now();
            std::this_thread::sleep_for(std::chrono::seconds(window));
            const double s = BenchReport::Seconds(t0);
            out.push_back(100.0 * (BenchProc::CpuSeconds(pid) - cpu0) / s / double(clients.size()));
            for (pid_t c : clients)
                in1 += ReadBytes(c);
            bytes += in1 - in0;
            secs += s;
        }
        *mbps = secs > 0 ? bytes * 8 / 1e6 / secs / double(clients.size()) : 0;
        return out;
    }

    inline std::vector<double> PerCore(const std::vector<double> &pct)
    {
        std::vector<double> out;
        for (double v : pct)
            out.push_back(v > 0 ? 100.0 / v : 0);
        return out;
    }
}

