// Encoded-video ring throughput: one writer appending and one reader taking every frame,
// beside a plain memcpy of the same bytes into a buffer of the ring's size (the floor).
#include "global/shm/CShmEncVideo_QX.h"
#include "platform/QxInstance.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <cstring>
#include <vector>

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
        std::vector<BYTE> dst(gopSize * gops, 0);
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

BENCHMARK(BM_RingWriteRead)->Arg(0)->Arg(1)->ArgName("profile");
BENCHMARK(BM_RingReadPointerAndCopy)->Arg(0)->Arg(1)->ArgName("profile");
BENCHMARK(BM_RingReadSafeCopy)->Arg(0)->Arg(1)->ArgName("profile");
BENCHMARK(BM_Memcpy)->Arg(0)->Arg(1)->ArgName("profile");
// Runs in an instance of its own and removes its ring afterwards.
int main(int argc, char **argv)
{
    char dir[] = "/tmp/qx-bench-ring-XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    setenv("QX_RUNTIME_DIR", dir, 1);
    setenv("QX_APPDATA", dir, 1);
    setenv("QX_SHM_PREFIX", ("qxbench" + std::to_string(getpid()) + "_").c_str(), 1);
    QxInstance::Reset();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    shm_unlink(QxInstance::ShmName(CShmEncVideo_QX::s_F_s_ShmName(0, 0, 0).toStdString()).c_str());
    std::filesystem::remove_all(dir);
    return 0;
}
