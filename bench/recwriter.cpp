// Ring-to-disk throughput of the live record writers: 64 devices, each on a thread of its
// own as in the recording service, with 4 Mbit/s-like main streams (25 fps, a 80 KB key
// frame and 24 frames of 17.5 KB per second) taken from their rings by the writers frame by
// frame. Beside it, a plain loop on 64 threads that writes the same frames to the same
// disk, one write per frame and one 12-byte write per key frame. Both run GOP by GOP; only
// the moving of the GOPs to disk is timed, not their arrival, and only after a first lap of
// the rings.
//
// bench_recwriter [folder] [seconds of video per stream] [rounds]

#include "bench/BenchInstance.h"
#include "record/writer/CRecFileRW_V.h"

#include "global/env/CEnvObj.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"

#include <QDir>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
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

    uint64_t StreamBytes(int seconds)
    {
        return uint64_t(seconds) * (kKeySize + 20 + (kFps - 1) * uint64_t(kFrameSize + 20));
    }

    // Both sides work GOP by GOP in step: every thread first prepares its stream's next GOP
    // (appended to the ring, or copied into a buffer, as an RTSP client would), then the
    // clock runs while every thread moves that GOP to disk. Only the disk side is timed.
    class Steps
    {
    public:
        explicit Steps(int seconds) : vm_nSeconds(seconds), vm_bar(kStreams + 1) {}
        // Thread side: prepare(g), then store(g, timed), for every GOP: first a lap of the
        // ring untimed, so that the readers' views of the rings are mapped as in a service
        // that has run for a while, then the timed GOPs.
        template <typename Prepare, typename Store>
        void Stream(Prepare prepare, Store store)
        {
            for (int g = 0; g < vs_nWarm + vm_nSeconds; ++g)
            {
                prepare(g);
                vm_bar.arrive_and_wait();
                vm_bar.arrive_and_wait();
                store(g, g >= vs_nWarm);
                vm_bar.arrive_and_wait();
            }
        }
        // Main side: the seconds during which the streams stored the timed GOPs.
        double Clock()
        {
            double sum = 0;
            for (int g = 0; g < vs_nWarm + vm_nSeconds; ++g)
            {
                vm_bar.arrive_and_wait();
                const auto t0 = ::Clock::now();
                vm_bar.arrive_and_wait();
                vm_bar.arrive_and_wait();
                if (g >= vs_nWarm)
                    sum += Seconds(t0, ::Clock::now());
            }
            return sum;
        }
        static constexpr int vs_nWarm = CShmEncVideo_QX::vs_nMainGopCount;

    private:
        int vm_nSeconds;
        std::barrier<> vm_bar;
    };

    // One run of the writers: MB/s of frames written; the bytes in *pl_pBytes.
    double RunWriters(CEnvObj &env, CShmSystem::stDef_Info *sys, std::vector<CShmEncVideo_QX *> &rings, int seconds,
                      const std::vector<BYTE> &payload, uint64_t *pl_pBytes)
    {
        Steps steps(seconds);
        std::vector<std::thread> th;
        std::vector<uint64_t> bytes(kStreams, 0);
        for (int s = 0; s < kStreams; ++s)
            th.emplace_back([&, s] {
                stDef_RecInfo ri;
                ri.nDevIndex = uint32_t(s);
                ri.nChannel = 0;
                ri.nRecMode = 1;
                ri.nEventActive = 1;
                ri.pEnv = &env;
                ri.pstSystemInfo = sys;
                CRecFileRW_V w(&ri, 0);
                w.m_S_SetStreamKind("V", 1, 0);
                w.m_S_SetRestart();
                CShmEncVideo_QX *ring = rings[size_t(s)];
                steps.Stream(
                    [&](int g) {
                        for (int i = 0; i < kFps; ++i)
                        {
                            CShmEncVideo::stDef_AddFrame f;
                            f.bNewGop = i == 0;
                            f.nFrameType = i == 0 ? CShmEncVideo::vs_nFrameTypeKey : 1;
                            f.nWidth = 1280;
                            f.nHeight = 720;
                            f.pData = payload.data();
                            f.nLen = int(i == 0 ? kKeySize : kFrameSize);
                            f.nTm = kStart + uint64_t(g * kFps + i) * 40;
                            ring->m_F_n_AddFrame(f);
                        }
                    },
                    [&](int, bool timed) {
                        for (int i = 0; i < kFps && w.m_F_n_WriteFrame() == 1; ++i)
                            if (timed)
                                bytes[size_t(s)] += 20 + uint64_t(i == 0 ? kKeySize : kFrameSize);
                    });
            });
        const double sec = steps.Clock();
        for (auto &t : th)
            t.join();
        uint64_t n = 0;
        for (uint64_t b : bytes)
            n += b;
        *pl_pBytes = n;
        return double(n) / sec / 1e6;
    }

    double RunPlain(const QString &root, int seconds, const std::vector<BYTE> &payload, uint64_t *pl_pBytes)
    {
        Steps steps(seconds);
        std::vector<std::thread> th;
        for (int s = 0; s < kStreams; ++s)
            th.emplace_back([&, s] {
                const QString folder = root + QString::asprintf("/plain/CH%03d", s);
                QDir().mkpath(folder);
                const int img = ::open((folder + "/a.img").toUtf8().constData(), O_CREAT | O_TRUNC | O_RDWR, 0644);
                const int dat = ::open((folder + "/a.dat").toUtf8().constData(), O_CREAT | O_TRUNC | O_RDWR, 0644);
                std::vector<BYTE> gop(StreamBytes(1));
                steps.Stream(
                    [&](int g) {
                        size_t at = 0;
                        for (int i = 0; i < kFps; ++i)
                        {
                            const uint32_t n = i == 0 ? kKeySize : kFrameSize;
                            const uint64_t t = kStart + uint64_t(g * kFps + i) * 40;
                            std::memset(gop.data() + at, 0, 20);
                            std::memcpy(gop.data() + at, &n, 4);
                            std::memcpy(gop.data() + at + 8, &t, 8);
                            std::memcpy(gop.data() + at + 20, payload.data(), n);
                            at += 20 + n;
                        }
                    },
                    [&](int, bool) {
                        size_t at = 0;
                        for (int i = 0; i < kFps; ++i)
                        {
                            const uint32_t n = i == 0 ? kKeySize : kFrameSize;
                            if (::write(img, gop.data() + at, 20 + n) < 0)
                                std::perror("write");
                            if (i == 0 && ::write(dat, gop.data(), 12) < 0)
                                std::perror("write");
                            at += 20 + n;
                        }
                    });
                ::close(img);
                ::close(dat);
            });
        const double sec = steps.Clock();
        for (auto &t : th)
            t.join();
        *pl_pBytes = kStreams * StreamBytes(seconds); // the timed GOPs
        return double(*pl_pBytes) / sec / 1e6;
    }

    double Median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
}

int main(int argc, char **argv)
{
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const int seconds = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 9) : 8;
    const int rounds = argc > 3 ? std::clamp(std::atoi(argv[3]), 1, 50) : 3;
    const QString root = base + QString("/bench_recwriter_%1").arg(::getpid());
    QDir().mkpath(root);

    // An instance of our own: shared blocks under a prefix of this run, removed at the end.
    const std::string prefix = "qxbench" + std::to_string(::getpid()) + "_";
    BenchInstance::Enter(root.toStdString(), prefix, "");

    std::vector<double> ours, plain;
    uint64_t bytes = 0;
    {
        CEnvObj env;
        CShmSystem::stDef_Info *sys = env.m_F_p_GetShmSystem(true)->m_F_p_GetData();
        const QString disk = root + "/disk";
        std::memcpy(sys->disk[0].szPath, disk.utf16(), size_t(disk.size()) * 2);
        sys->qwTotalMB = 1000000;
        sys->qwFreeMB = 1000000;
        std::vector<CShmEncVideo_QX *> rings;
        for (int s = 0; s < kStreams; ++s)
        {
            rings.push_back(env.m_F_p_NewShmEncVideo(s, 0, 0, true));
            stDef_EncVideoInfo *h = rings.back()->m_F_p_GetData();
            std::memcpy(h->szCodec, u"H264", 8);
            h->nStatus = 2;
        }
        std::vector<BYTE> payload(kKeySize, 0x5A);
        for (int r = 0; r < rounds; ++r)
        {
            // Alternate which runs first so that neither always meets the other's leftovers.
            for (int k = 0; k < 2; ++k)
            {
                const bool isPlain = (r + k) % 2 == 0;
                QDir(disk).removeRecursively();
                QDir(root + "/plain").removeRecursively();
                QDir().mkpath(disk);
                for (CShmEncVideo_QX *ring : rings)
                    ring->m_S_ResetBuf();
                CRecFileRW::s_S_ResetDiskTurns();
                ::sync();
                const double rate = isPlain ? RunPlain(root, seconds, payload, &bytes)
                                            : RunWriters(env, sys, rings, seconds, payload, &bytes);
                (isPlain ? plain : ours).push_back(rate);
            }
        }
        for (CShmEncVideo_QX *&ring : rings)
            ring->m_S_DeleteSelf(&ring);
    }
    QDir(root).removeRecursively();
    BenchInstance::RemoveBlocks(prefix);

    const double mo = Median(ours), mp = Median(plain);
    std::printf("streams %d, %d s of 4 Mbit/s video each, %.1f MB per run, %d rounds\n", kStreams, seconds,
                double(kStreams * StreamBytes(seconds)) / 1e6, rounds);
    std::printf("plain write loop : min %8.1f  median %8.1f MB/s\n", *std::min_element(plain.begin(), plain.end()), mp);
    std::printf("record writers   : min %8.1f  median %8.1f MB/s\n", *std::min_element(ours.begin(), ours.end()), mo);
    std::printf("ratio            : %8.3f (aim >= 0.8)\n", mo / mp);
    std::printf("RESULT name=bench_recwriter.throughput ours=%.1f baseline=%.1f ratio=%.3f unit=MB/s\n", mo, mp, mo / mp);
    return bytes ? 0 : 1;
}
