// Sustained write throughput of the record format code: 64 streams of 4 Mbit/s-like frames
// (25 fps, a 80 KB key frame and 24 frames of 17.5 KB per second) recorded into one folder
// tree, two ways:
//  - buffered: beside a plain loop writing the same bytes to the same disk with one write
//    per frame and one 12-byte write per key frame. About 1.3 GB a run (seconds at page-cache
//    speed), the folder removed and the disk synced before every run.
//  - durable: the writer's own close path, then its flush (fdatasync) on every file it
//    wrote, beside "dd bs=1M conv=fsync" writing the same number of bytes into one file.
// Timed: the wall time of a run, from the first write until the last file is closed (and
// flushed, when durable); MB/s of frame bytes, 5 runs each, the two sides alternating.
//
//   bench_recwrite [folder=/tmp] [buffered seconds of video=40] [durable seconds=10] [runs=5]

#include "bench/BenchProc.h"
#include "bench/BenchReport.h"
#include "testkit/RecTestWriter.h"

#include <QDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

    uint64_t RunFormat(const QString &root, int seconds, const std::vector<BYTE> &payload, bool durable)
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
        {
            p->CloseFile();
            if (!durable)
                continue;
            for (const QString &img : p->vm_lstImages)
                for (const QString &path : {img, img.left(img.size() - 4) + ".dat"})
                {
                    CFileRW f;
                    if (f.m_F_n_Open(path, CFileRW::emDef_ReadWrite, true))
                        f.m_S_Flush();
                }
        }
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

    // dd writing bytes (rounded up to whole MiB) into one file and syncing it; true when it ran.
    bool RunDd(const QString &root, uint64_t bytes)
    {
        QDir().mkpath(root);
        return BenchProc::Run({"dd", "if=/dev/zero", "of=" + (root + "/dd.img").toStdString(), "bs=1M",
                               "count=" + std::to_string((bytes + (1 << 20) - 1) >> 20), "conv=fsync", "status=none"});
    }

    void Fresh(const QString &root)
    {
        QDir(root).removeRecursively();
        QDir().mkpath(root);
        ::sync();
    }
}

int main(int argc, char **argv)
{
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 40;
    const int durableSeconds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 10;
    const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
    const QString root = base + QString("/bench_recwrite_%1").arg(::getpid());
    std::vector<BYTE> payload(kKeySize, 0x5A);

    std::vector<double> format, plain, formatSync, dd;
    uint64_t bytes = 0, syncBytes = 0;
    bool ok = true;
    for (int run = 0; run < runs; ++run)
    {
        // Alternate which runs first so that neither always meets the other's leftovers.
        for (int k = 0; k < 2; ++k)
        {
            const bool isPlain = (run + k) % 2 == 0;
            Fresh(root);
            const auto t0 = Clock::now();
            bytes = isPlain ? RunPlain(root, seconds, payload) : RunFormat(root, seconds, payload, false);
            (isPlain ? plain : format).push_back(double(bytes) / BenchReport::Seconds(t0) / 1e6);
        }
        for (int k = 0; k < 2; ++k)
        {
            const bool isDd = (run + k) % 2 == 0;
            Fresh(root);
            const auto t0 = Clock::now();
            if (isDd)
            {
                ok = RunDd(root, syncBytes ? syncBytes : uint64_t(durableSeconds) * kStreams * 500000) && ok;
                dd.push_back(double(syncBytes ? syncBytes : uint64_t(durableSeconds) * kStreams * 500000) /
                             BenchReport::Seconds(t0) / 1e6);
            }
            else
            {
                syncBytes = RunFormat(root, durableSeconds, payload, true);
                formatSync.push_back(double(syncBytes) / BenchReport::Seconds(t0) / 1e6);
            }
        }
    }
    QDir(root).removeRecursively();

    std::printf("streams %d; buffered: %d s of 4 Mbit/s video each, %.1f MB a run; durable: %d s, %.1f MB a run\n",
                kStreams, seconds, double(bytes) / 1e6, durableSeconds, double(syncBytes) / 1e6);
    std::printf("timed: wall time from the first write to the last close (and flush), as MB/s\n");
    BenchReport::Compare("bench_recwrite.buffered", "record format (RecTestWriter)", format,
                         "plain write loop, same bytes", plain, "MB/s", true);
    BenchReport::Compare("bench_recwrite.durable", "record format, fdatasync per file", formatSync,
                         "dd bs=1M conv=fsync, same bytes", dd, "MB/s", true);
    return ok ? 0 : 1;
}
