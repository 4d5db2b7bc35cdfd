// Encoded-video ring throughput, two ways:
//  - in one thread: a writer appending and a reader taking every frame, beside a plain
//    memcpy of the same bytes into a buffer of the ring's size (the floor); Google
//    Benchmark, CPU time per frame (one thread, no waits);
//  - the real hand-over: the writer in one process and the reader in another copying each
//    frame out (the safe read), beside two processes passing the same bytes through a plain
//    shared buffer with the same copy in and out. The writer stays less than one GOP ahead
//    of the reader (a live reader at the end of a GOP goes on at the newest); both sides
//    wait for each other by yielding the processor. Timed: wall time from the start signal until the reader holds the last of
//    kHandOverFrames frames; 7 runs each, alternating;
//  - a reader two GOPs behind catching up, by lag policy (BM_RingCatchUp): in order, live,
//    and live with a bound of 0; time per frame handed on.
#include "bench/BenchInstance.h"
#include "bench/BenchReport.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "platform/QxInstance.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    // 8 Mbit/s at 25 fps: 40 kB frames, a 320 kB key frame each second.
    // Large key frames: 2 MB key frames and 100 kB others, 10 frames a GOP.
    struct Profile
    {
        int keyLen, otherLen, gopLen;
    };
    constexpr Profile kProfiles[] = {{320000, 40000, 25}, {2000000, 100000, 10}};

    std::vector<BYTE> g_src(2100000, 0x5A);
    constexpr int kWarmGops = 20; // the ring holds 10

    void BM_RingWriteRead(benchmark::State &st)
    {
        const Profile p = kProfiles[st.range(0)];
        CShmEncVideo_QX writer(0, 0, 0, true);
        CShmEncVideo_QX reader(0, 0, 0, false);
        if (!writer.m_F_n_IsOpen() || !reader.m_F_n_IsOpen())
        {
            st.SkipWithError("ring not open");
            return;
        }
        writer.m_S_ResetBuf();
        uint64_t tm = 1700000000000ull, bytes = 0, sum = 0;
        int i = 0;
        CShmEncVideo::stDef_FrameInfo info;
        // Twice round the ring untimed: a fresh mapping faults on every page it touches first.
        for (; i < kWarmGops * p.gopLen; ++i)
        {
            const bool key = i % p.gopLen == 0;
            CShmEncVideo::stDef_AddFrame f{key, key ? 4 : 1, 1920, 1080, g_src.data(), key ? p.keyLen : p.otherLen, 0, i, ++tm};
            if (!writer.m_F_n_AddFrame(f) || reader.m_F_n_GetFrameNext(info, false) != 1)
            {
                st.SkipWithError("frame lost");
                return;
            }
        }
        for (auto _ : st)
        {
            const bool key = i % p.gopLen == 0;
            CShmEncVideo::stDef_AddFrame f{key, key ? 4 : 1, 1920, 1080, g_src.data(), key ? p.keyLen : p.otherLen, 0, i, ++tm};
            if (!writer.m_F_n_AddFrame(f) || reader.m_F_n_GetFrameNext(info, false) != 1)
            {
                st.SkipWithError("frame lost");
                return;
            }
            sum += info.pFrame->nSize;
            bytes += uint64_t(f.nLen) + 20;
            ++i;
        }
        benchmark::DoNotOptimize(sum);
        st.SetBytesProcessed(int64_t(bytes));
        st.SetItemsProcessed(st.iterations());
    }

    // A writer adding frames and a reader handing each one on through `read`, which fills
    // the reader's buffer from the ring and returns false when the frame is lost.
    template <class Read>
    void RunReader(benchmark::State &st, Read read)
    {
        const Profile p = kProfiles[st.range(0)];
        CShmEncVideo_QX writer(0, 0, 0, true);
        CShmEncVideo_QX reader(0, 0, 0, false);
        if (!writer.m_F_n_IsOpen() || !reader.m_F_n_IsOpen())
        {
            st.SkipWithError("ring not open");
            return;
        }
        writer.m_S_ResetBuf();
        std::vector<BYTE> buf(size_t(writer.m_F_n_GetGopSize()));
        uint64_t tm = 1700000000000ull, bytes = 0;
        int i = 0;
        for (; i < kWarmGops * p.gopLen; ++i) // untimed, as above
        {
            const bool key = i % p.gopLen == 0;
            CShmEncVideo::stDef_AddFrame f{key, key ? 4 : 1, 1920, 1080, g_src.data(), key ? p.keyLen : p.otherLen, 0, i, ++tm};
            if (!writer.m_F_n_AddFrame(f) || !read(reader, buf))
            {
                st.SkipWithError("frame lost");
                return;
            }
        }
        for (auto _ : st)
        {
            const bool key = i % p.gopLen == 0;
            CShmEncVideo::stDef_AddFrame f{key, key ? 4 : 1, 1920, 1080, g_src.data(), key ? p.keyLen : p.otherLen, 0, i, ++tm};
            if (!writer.m_F_n_AddFrame(f) || !read(reader, buf))
            {
                st.SkipWithError("frame lost");
                return;
            }
            benchmark::ClobberMemory();
            bytes += uint64_t(f.nLen) + 20;
            ++i;
        }
        st.SetBytesProcessed(int64_t(bytes));
        st.SetItemsProcessed(st.iterations());
    }

    // The pointer read, then the caller's own copy of header and payload into its buffer.
    void BM_RingReadPointerAndCopy(benchmark::State &st)
    {
        RunReader(st, [](CShmEncVideo_QX &reader, std::vector<BYTE> &buf) {
            CShmEncVideo::stDef_FrameInfo info;
            if (reader.m_F_n_GetFrameNext(info, false) != 1)
                return false;
            std::memcpy(buf.data(), info.pFrame, sizeof(nsRecord::stDef_FrameHeader) + info.pFrame->nSize);
            return true;
        });
    }

    // The safe read: the ring copies the frame into the reader's buffer and checks it.
    void BM_RingReadSafeCopy(benchmark::State &st)
    {
        RunReader(st, [](CShmEncVideo_QX &reader, std::vector<BYTE> &buf) {
            CShmEncVideo::stDef_FrameInfo info;
            return reader.m_F_n_ReadFrameNext(info, false, buf.data(), int(buf.size())) == 1;
        });
    }

    // The same bytes copied to the same places: each GOP starts at the head of one of ten
    // 13 MB areas, as in the main-stream ring, so both touch the same amount of memory.
    void BM_Memcpy(benchmark::State &st)
    {
        const Profile p = kProfiles[st.range(0)];
        const size_t gopSize = 13045312, gops = 10;
        std::vector<BYTE> dst(gopSize * gops, 0); // zero-filled: every page is touched
        size_t gop = 0, at = 0;
        uint64_t bytes = 0;
        int i = 0;
        for (auto _ : st)
        {
            const bool key = i % p.gopLen == 0;
            if (key)
            {
                gop = (gop + 1) % gops;
                at = 0;
            }
            const size_t len = size_t(key ? p.keyLen : p.otherLen) + 20;
            std::memcpy(dst.data() + gop * gopSize + at, g_src.data(), len);
            benchmark::ClobberMemory();
            at += len;
            bytes += len;
            ++i;
        }
        st.SetBytesProcessed(int64_t(bytes));
        st.SetItemsProcessed(st.iterations());
    }
}

namespace
{
    // A reader one GOP behind catching up, per frame read, by lag policy: 0 in order (the
    // recording service), 1 live (the live readers; the GOP is within its bound), 2 live
    // with a bound of 0 (skips to the newest GOP at once). The writer adds two GOPs, the
    // reader then takes what its policy hands it: the cost of the read itself, the same
    // pointer read and copy as BM_RingReadPointerAndCopy.
    void BM_RingCatchUp(benchmark::State &st)
    {
        const Profile p = kProfiles[st.range(0)];
        const int lag = int(st.range(1));
        CShmEncVideo_QX writer(0, 0, 0, true);
        CShmEncVideo_QX reader(0, 0, 0, false);
        if (!writer.m_F_n_IsOpen() || !reader.m_F_n_IsOpen())
        {
            st.SkipWithError("ring not open");
            return;
        }
        reader.m_S_SetLag(lag == 0 ? CShmEncVideo::emLag_InOrder : CShmEncVideo::emLag_Live,
                          lag == 2 ? 0 : CShmEncVideo::vs_nLiveBoundMs);
        writer.m_S_ResetBuf();
        std::vector<BYTE> buf(size_t(writer.m_F_n_GetGopSize()));
        uint64_t tm = 1700000000000ull, bytes = 0, frames = 0;
        int i = 0;
        auto addGops = [&](int n) {
            for (int k = 0; k < n * p.gopLen; ++k, ++i)
            {
                const bool key = i % p.gopLen == 0;
                tm += 40;
                CShmEncVideo::stDef_AddFrame f{key, key ? 4 : 1, 1920, 1080, g_src.data(), key ? p.keyLen : p.otherLen, 0, i, tm};
                if (!writer.m_F_n_AddFrame(f))
                    return false;
            }
            return true;
        };
        auto drain = [&] {
            CShmEncVideo::stDef_FrameInfo info;
            while (reader.m_F_n_GetFrameNext(info, false) == 1)
            {
                std::memcpy(buf.data(), info.pFrame, sizeof(nsRecord::stDef_FrameHeader) + info.pFrame->nSize);
                bytes += sizeof(nsRecord::stDef_FrameHeader) + info.pFrame->nSize;
                ++frames;
            }
        };
        if (!addGops(kWarmGops)) // untimed: every page faulted in once
        {
            st.SkipWithError("frame refused");
            return;
        }
        CShmEncVideo::stDef_FrameInfo first;
        reader.m_F_n_GetFrameNewestFromI(first, false);
        drain();
        for (auto _ : st)
        {
            st.PauseTiming();
            const bool ok = addGops(2);
            st.ResumeTiming();
            if (!ok)
            {
                st.SkipWithError("frame refused");
                return;
            }
            drain();
            benchmark::ClobberMemory();
        }
        st.SetBytesProcessed(int64_t(bytes));
        st.SetItemsProcessed(int64_t(frames));
    }
}

BENCHMARK(BM_RingCatchUp)->ArgsProduct({{0, 1}, {0, 1, 2}})->ArgNames({"profile", "lag"})->UseRealTime();
BENCHMARK(BM_RingWriteRead)->Arg(0)->Arg(1)->ArgName("profile")->UseRealTime();
BENCHMARK(BM_RingReadPointerAndCopy)->Arg(0)->Arg(1)->ArgName("profile")->UseRealTime();
BENCHMARK(BM_RingReadSafeCopy)->Arg(0)->Arg(1)->ArgName("profile")->UseRealTime();
BENCHMARK(BM_Memcpy)->Arg(0)->Arg(1)->ArgName("profile")->UseRealTime();

namespace
{
    constexpr int kHandOverFrames = 3000;
    constexpr size_t kAreaSize = 13045312, kAreas = 10;

    // Shared between the two processes of a hand-over run.
    struct Control
    {
        std::atomic<int> go{0};
        std::atomic<uint64_t> consumed{0};
        // The plain buffer's publication: frame count, then where each frame lies.
        std::atomic<uint64_t> written{0};
        uint64_t offset[1024];
        uint32_t length[1024];
    };

    template <class T>
    T *MapShared(size_t bytes)
    {
        void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        return p == MAP_FAILED ? nullptr : static_cast<T *>(p);
    }

    size_t FrameLen(const Profile &p, int i) { return size_t(i % p.gopLen == 0 ? p.keyLen : p.otherLen); }

    // The writer stays less than one GOP ahead of the reader: a reader at the end of a GOP
    // goes on at the newest one (a live reader skips what it lags behind), so the writer may
    // start a GOP only once the reader is inside the one before.
    void Throttle(Control *c, const Profile &p, int i)
    {
        for (;;)
        {
            const uint64_t done = c->consumed.load(std::memory_order_acquire);
            if (uint64_t(i) - done < uint64_t(p.gopLen) && (i == 0 || done > 0))
                return;
            sched_yield();
        }
    }

    // Writer of the ring: waits for the start, then adds every frame (throttled).
    [[noreturn]] void RingWriter(Control *c, const Profile &p)
    {
        CShmEncVideo_QX writer(0, 0, 0, true);
        std::vector<BYTE> src(g_src);
        while (!c->go.load(std::memory_order_acquire))
        {
        }
        uint64_t tm = 1700000000000ull;
        for (int i = 0; i < kHandOverFrames; ++i)
        {
            Throttle(c, p, i);
            const bool key = i % p.gopLen == 0;
            std::memcpy(src.data(), &i, sizeof i);
            CShmEncVideo::stDef_AddFrame f{key, key ? 4 : 1, 1920, 1080, src.data(), int(FrameLen(p, i)), 0, i, ++tm};
            if (!writer.m_F_n_AddFrame(f))
                _exit(3);
        }
        _exit(0);
    }

    // Writer of the plain buffer: each GOP at the head of one of ten areas, as in the ring.
    [[noreturn]] void PlainWriter(Control *c, BYTE *areas, const Profile &p)
    {
        std::vector<BYTE> src(g_src);
        while (!c->go.load(std::memory_order_acquire))
        {
        }
        size_t gop = 0, at = 0;
        for (int i = 0; i < kHandOverFrames; ++i)
        {
            Throttle(c, p, i);
            if (i % p.gopLen == 0)
            {
                gop = (gop + 1) % kAreas;
                at = 0;
            }
            const size_t len = FrameLen(p, i) + 20;
            std::memcpy(src.data(), &i, sizeof i);
            std::memcpy(areas + gop * kAreaSize + at, src.data(), len);
            c->offset[i % 1024] = gop * kAreaSize + at;
            c->length[i % 1024] = uint32_t(len);
            c->written.store(uint64_t(i) + 1, std::memory_order_release);
            at += len;
        }
        _exit(0);
    }

    // One hand-over run; the reader's wall seconds, or a negative value when a frame was
    // lost, came out of order or the writer failed. Frames the ring reader passed over are
    // added to skipped.
    double HandOver(const Profile &p, bool ring, int &skipped)
    {
        Control *c = MapShared<Control>(sizeof(Control));
        BYTE *areas = ring ? nullptr : MapShared<BYTE>(kAreaSize * kAreas);
        if (!c || (!ring && !areas))
            return -1;
        new (c) Control;
        CShmEncVideo_QX reader(0, 0, 0, true); // created here, so the child opens it as it stands
        reader.m_S_ResetBuf();
        std::vector<BYTE> buf(size_t(reader.m_F_n_GetGopSize()));
        const pid_t child = fork();
        if (child == 0)
        {
            if (ring)
                RingWriter(c, p);
            PlainWriter(c, areas, p);
        }
        double seconds = -1;
        bool ok = child > 0;
        if (ok)
        {
            const auto t0 = std::chrono::steady_clock::now();
            c->go.store(1, std::memory_order_release);
            for (int i = 0; i < kHandOverFrames && ok; ++i)
            {
                int idx = -1;
                if (ring)
                {
                    CShmEncVideo::stDef_FrameInfo info;
                    int r;
                    // 2 before the first frame only says the ring is still empty.
                    while ((r = reader.m_F_n_ReadFrameNext(info, false, buf.data(), int(buf.size()))) == 0 ||
                           (r == 2 && i == 0))
                        sched_yield();
                    std::memcpy(&idx, buf.data() + 20, sizeof idx);
                    // The reader may go on at a newer GOP than its own while frames of its GOP are
                    // still in the ring (it took the GOP as fully read just before the writer
                    // finished it); the frames passed over are counted, and the run goes on.
                    if (r == 1 && idx > i && idx < kHandOverFrames)
                    {
                        skipped += idx - i;
                        i = idx;
                    }
                    ok = r == 1 && int(info.pFrame->nSize) == int(FrameLen(p, i));
                }
                else
                {
                    while (c->written.load(std::memory_order_acquire) <= uint64_t(i))
                        sched_yield();
                    std::memcpy(buf.data(), areas + c->offset[i % 1024], c->length[i % 1024]);
                    std::memcpy(&idx, buf.data(), sizeof idx);
                }
                if (!ok || idx != i)
                    std::printf("frame %d: size %s, number %d\n", i, ok ? "right" : "wrong or lost", idx);
                ok = ok && idx == i;
                c->consumed.store(uint64_t(i) + 1, std::memory_order_release);
            }
            seconds = BenchReport::Seconds(t0);
            if (!ok)
                kill(child, SIGKILL);
            int st = 0;
            waitpid(child, &st, 0);
            ok = ok && WIFEXITED(st) && WEXITSTATUS(st) == 0;
        }
        munmap(c, sizeof(Control));
        if (areas)
            munmap(areas, kAreaSize * kAreas);
        return ok ? seconds : -1;
    }
}

// Runs in an instance of its own and removes its ring afterwards.
int main(int argc, char **argv)
{
    const BenchInstance::Instance inst("bench-ring", "qxbench", false);
    if (inst.dir.empty())
        return 1;

    // The two-process hand-over first: this process has no threads yet when it forks.
    int rc = 0;
    for (int pr = 0; pr < 2; ++pr)
    {
        const Profile &p = kProfiles[pr];
        std::vector<double> ring, plain;
        int skipped = 0;
        for (int run = 0; run < 7 && rc == 0; ++run)
            for (int k = 0; k < 2; ++k)
            {
                const bool isRing = (run + k) % 2 == 0;
                const double s = HandOver(p, isRing, skipped);
                if (s < 0)
                {
                    std::printf("hand-over through the %s lost a frame\n", isRing ? "ring" : "plain buffer");
                    rc = 1;
                    break;
                }
                (isRing ? ring : plain).push_back(1e6 * s / kHandOverFrames);
            }
        if (rc == 0)
        {
            std::printf("two processes, %d frames of profile %d, reader copying each frame out\n", kHandOverFrames, pr);
            std::printf("frames the ring reader passed over (went on at a newer GOP early): %d of %d\n", skipped,
                        7 * kHandOverFrames);
            BenchReport::Compare("bench_ring.two_process_profile" + std::to_string(pr),
                                 "ring: writer process, safe read", ring,
                                 "plain shared buffer, same copies", plain, "us/frame");
        }
    }

    const std::vector<BenchReport::Pair> pairs = {
        {"bench_ring.write_read_profile0", "BM_RingWriteRead/profile:0", "BM_Memcpy/profile:0", "us/frame", BenchReport::Clock::Cpu},
        {"bench_ring.write_read_profile1", "BM_RingWriteRead/profile:1", "BM_Memcpy/profile:1", "us/frame", BenchReport::Clock::Cpu},
        {"bench_ring.safe_copy_profile0", "BM_RingReadSafeCopy/profile:0", "BM_Memcpy/profile:0", "us/frame", BenchReport::Clock::Cpu},
        {"bench_ring.safe_copy_profile1", "BM_RingReadSafeCopy/profile:1", "BM_Memcpy/profile:1", "us/frame", BenchReport::Clock::Cpu},
        {"bench_ring.pointer_copy_profile0", "BM_RingReadPointerAndCopy/profile:0", "BM_Memcpy/profile:0", "us/frame", BenchReport::Clock::Cpu},
        {"bench_ring.pointer_copy_profile1", "BM_RingReadPointerAndCopy/profile:1", "BM_Memcpy/profile:1", "us/frame", BenchReport::Clock::Cpu},
    };
    if (BenchReport::Main(argc, argv, pairs) != 0)
        rc = 1;
    return rc;
}
