// Sustained write throughput of the record format code: 64 streams of 4 Mbit/s-like
// frames (25 fps, a 80 KB key frame and 24 frames of 17.5 KB per second) recorded into one
// folder tree, beside a plain loop that writes the same bytes to the same disk with one
// write per frame and one 12-byte write per key frame.
//
// bench_recwrite [folder] [seconds of video per stream]

#include "testkit/RecTestWriter.h"

#include <QDir>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace
{
    constexpr int kStreams = 64;
    constexpr int kFps = 25;
    constexpr uint32_t kKeySize = 80000;
    constexpr uint32_t kFrameSize = 17500;
    constexpr uint64_t kStart = 19700ULL * 86400000ULL + 3600000ULL;

    using Clock = std::chrono::steady_clock;

    double Seconds(Clock::time_point a, Clock::time_point b)
    {
        return std::chrono::duration<double>(b - a).count();
    }

    // Frames in recording order, all streams interleaved as the rings deliver them.
    template <typename Fn>
    void ForEachFrame(int seconds, Fn fn)
    {
        for (int i = 0; i < seconds * kFps; ++i)
            for (int s = 0; s < kStreams; ++s)
            {
                const bool key = i % kFps == 0;
                fn(s, kStart + uint64_t(i) * 40 + uint64_t(s), key, key ? kKeySize : kFrameSize);
            }
    }

    uint64_t RunFormat(const QString &root, int seconds, const std::vector<BYTE> &payload)
    {
        std::vector<std::unique_ptr<RecTestWriter>> w;
        for (int s = 0; s < kStreams; ++s)
            w.push_back(std::make_unique<RecTestWriter>(root, uint32_t(s), 0, "H264"));
        uint64_t bytes = 0;
        ForEachFrame(seconds, [&](int s, uint64_t t, bool key, uint32_t n) {
            w[size_t(s)]->WriteFrame(t, key, payload.data(), n);
            bytes += 20 + n;
        });
        for (auto &p : w)
            p->CloseFile();
        return bytes;
    }

    uint64_t RunPlain(const QString &root, int seconds, const std::vector<BYTE> &payload)
    {
        std::vector<int> img(kStreams), dat(kStreams);
        for (int s = 0; s < kStreams; ++s)
        {
            const QString folder = root + QString::asprintf("/plain/CH%03d", s);
            QDir().mkpath(folder);
            img[size_t(s)] = ::open((folder + "/a.img").toUtf8().constData(), O_CREAT | O_TRUNC | O_RDWR, 0644);
            dat[size_t(s)] = ::open((folder + "/a.dat").toUtf8().constData(), O_CREAT | O_TRUNC | O_RDWR, 0644);
        }
        std::vector<BYTE> buf(20 + kKeySize);
        uint64_t bytes = 0;
        ForEachFrame(seconds, [&](int s, uint64_t t, bool key, uint32_t n) {
            std::memcpy(buf.data(), &n, 4);
            std::memcpy(buf.data() + 8, &t, 8);
            std::memcpy(buf.data() + 20, payload.data(), n);
            if (::write(img[size_t(s)], buf.data(), 20 + n) < 0)
                std::perror("write");
            if (key && ::write(dat[size_t(s)], buf.data(), 12) < 0)
                std::perror("write");
            bytes += 20 + n;
        });
        for (int s = 0; s < kStreams; ++s)
        {
            ::close(img[size_t(s)]);
            ::close(dat[size_t(s)]);
        }
        return bytes;
    }
}

int main(int argc, char **argv)
{
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
    const QString root = base + QString("/bench_recwrite_%1").arg(::getpid());
    std::vector<BYTE> payload(kKeySize, 0x5A);

    double bestFormat = 0, bestPlain = 0;
    uint64_t bytes = 0;
    for (int round = 0; round < 4; ++round)
    {
        // Alternate which runs first so that neither always meets the other's page-cache leftovers.
        for (int k = 0; k < 2; ++k)
        {
            const bool plain = (round + k) % 2 == 0;
            if (std::getenv("RECWRITE_ONLY") && std::string(std::getenv("RECWRITE_ONLY")) != (plain ? "plain" : "format"))
                continue;
            QDir(root).removeRecursively();
            QDir().mkpath(root);
            ::sync();
            const auto t0 = Clock::now();
            bytes = plain ? RunPlain(root, seconds, payload) : RunFormat(root, seconds, payload);
            const double rate = double(bytes) / Seconds(t0, Clock::now());
            double &best = plain ? bestPlain : bestFormat;
            best = std::max(best, rate);
            if (std::getenv("RECWRITE_VERBOSE"))
                std::printf("  %s %.1f MB/s\n", plain ? "plain" : "format", rate / 1e6);
        }
    }
    QDir(root).removeRecursively();

    std::printf("streams %d, %d s of 4 Mbit/s video each, %.1f MB per run (best of 4)\n", kStreams, seconds,
                double(bytes) / 1e6);
    std::printf("plain write loop : %8.1f MB/s\n", bestPlain / 1e6);
    std::printf("record format    : %8.1f MB/s\n", bestFormat / 1e6);
    std::printf("ratio            : %8.3f (aim >= 0.9)\n", bestFormat / bestPlain);
    return 0;
}
