// Decoder service throughput: as many 1280x720 H.264 streams as logical processors, decoded
// by the service's job pool into the picture blocks, beside as many parallel
// "ffmpeg -threads 1 -f null" runs of the same clip. Pictures decoded per second over all streams (a
// job that falls behind skips frames of its ring; those are not counted);
// minimum and median of the runs.

#include "bench/BenchInstance.h"
#include "global/env/CEnvObj.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmDecVideo_QX.h"
#include "global/shm/CShmDevChIndex.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "platform/QxInstance.h"
#include "services/decoder/CDecoderServiceDlg.h"
#include "testkit/ClipKit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace
{
    constexpr int kW = 1280, kH = 720, kFrames = 200, kGop = 50, kRepeats = 5;
    constexpr uint64_t kT0 = 1700000000000ULL;

    std::vector<uint8_t> g_data;
    std::vector<ClipKit::Unit> g_units;

    void Split()
    {
        g_units = ClipKit::Split(g_data, ClipKit::Kind::H264);
    }

    bool Add(CShmEncVideo &ring, size_t k)
    {
        CShmEncVideo::stDef_AddFrame f;
        f.bNewGop = g_units[k].key;
        f.nFrameType = g_units[k].key ? 4 : 1;
        f.nWidth = kW;
        f.nHeight = kH;
        f.pData = g_data.data() + g_units[k].offset;
        f.nLen = g_units[k].length;
        f.nTm = kT0 + k; // close together: the jobs never count as 2 s behind
        return ring.m_F_n_AddFrame(f);
    }

    double Seconds(std::chrono::steady_clock::time_point a)
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
    }

    // One run of the service's pool: every ring is filled at once, after the jobs stand on
    // its first key frame; the run ends when every block shows the last frame's time.
    double RunOurs(CEnvObj &env, int streams, int run, uint64_t &decoded)
    {
        nsBase::stDef_DevChIndex *table = env.m_F_p_GetShmDevChIndex(true)->m_F_p_GetData();
        std::vector<CShmEncVideo_QX *> rings;
        std::vector<CShmDecVideo_QX *> blocks;
        const int dev = run % 2 * 32; // fresh rings every other run
        for (int i = 0; i < streams; ++i)
        {
            CShmEncVideo_QX *r = env.m_F_p_NewShmEncVideo(dev + i / 64, i % 64, 0, true);
            r->m_S_ResetBuf();
            const char16_t codec[8] = u"H264";
            std::memcpy(r->m_F_p_GetData()->szCodec, codec, sizeof codec);
            r->m_F_p_GetData()->nStatus = 2;
            Add(*r, 0);
            rings.push_back(r);
        }
        CDecoderServiceDlg dlg(*CServiceTable::s_F_p_FindBySlot(QX_AP_DECODER), &env);
        dlg.m_S_StartDecoders();
        for (int i = 0; i < streams; ++i)
            table->req[dev + i / 64][i % 64][0].byViewer = BYTE(1);
        dlg.m_S_ScanRequests();
        for (int i = 0; i < streams; ++i)
            blocks.push_back(env.m_F_p_NewShmDecVideo(dev + i / 64, i % 64, 0, false));
        // Every job has decoded the first key frame.
        for (CShmDecVideo_QX *b : blocks)
            while (!b || b->m_F_p_GetReadData()->nTm.Load() != kT0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));

        // Each picture written moves the block's change counter on by two.
        std::vector<uint32_t> seq0;
        for (CShmDecVideo_QX *b : blocks)
            seq0.push_back(b->m_F_p_GetReadData()->nSeq.Load());
        const auto start = std::chrono::steady_clock::now();
        for (size_t k = 1; k < g_units.size(); ++k)
            for (CShmEncVideo_QX *r : rings)
                Add(*r, k);
        const uint64_t last = kT0 + g_units.size() - 1;
        for (CShmDecVideo_QX *b : blocks)
            while (b->m_F_p_GetReadData()->nTm.Load() != last)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        const double s = Seconds(start);
        // Pictures decoded: a reader that falls behind skips frames, which are not counted.
        uint64_t pictures = 0;
        for (size_t i = 0; i < blocks.size(); ++i)
            pictures += (blocks[i]->m_F_p_GetReadData()->nSeq.Load() - seq0[i]) / 2;
        decoded = pictures;

        for (int i = 0; i < streams; ++i)
            table->req[dev + i / 64][i % 64][0].byViewer = BYTE(0);
        dlg.m_S_RebuildDecoders();
        for (CShmDecVideo_QX *b : blocks)
            b->m_S_DeleteSelf(&b);
        for (CShmEncVideo_QX *r : rings)
            r->m_S_DeleteSelf(&r);
        return double(pictures) / s;
    }

    double RunBaseline(const std::string &clip, int streams)
    {
        std::string cmd;
        for (int i = 0; i < streams; ++i)
            cmd += "ffmpeg -nostdin -v error -threads 1 -i " + clip + " -f null - & ";
        cmd += "wait";
        const auto start = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0)
            return 0;
        return double(streams) * double(g_units.size()) / Seconds(start);
    }

    struct Stats
    {
        double min, median;
    };
    Stats Of(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        return {v.front(), v[v.size() / 2]};
    }
}

int main()
{
    const BenchInstance::Instance inst("bench-decoder", "qxbench", false);
    if (inst.dir.empty())
        return 1;
    const std::string &root = inst.dir;

    const std::string clip = root + "/clip.h264";
    const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(kW) + "x" +
                             std::to_string(kH) + ":rate=25 -frames:v " + std::to_string(kFrames) +
                             " -pix_fmt yuv420p -c:v libx264 -preset veryfast -bf 0 -g " + std::to_string(kGop) +
                             " -keyint_min " + std::to_string(kGop) + " -sc_threshold 0 -f h264 " + clip;
    int rc = 1;
    if (std::system(make.c_str()) == 0)
    {
        std::ifstream f(clip, std::ios::binary);
        g_data.assign(std::istreambuf_iterator<char>(f), {});
        Split();
    }
    if (g_units.size() > 1 && g_units[0].key)
    {
        const int streams = int(std::max(1u, std::thread::hardware_concurrency()));
        std::vector<double> ours, base;
        {
            CEnvObj env;
            for (int i = 0; i < kRepeats; ++i)
            {
                uint64_t decoded = 0;
                ours.push_back(RunOurs(env, streams, i, decoded));
                std::printf("run %d: %llu of %zu pictures decoded\n", i, static_cast<unsigned long long>(decoded),
                            size_t(streams) * (g_units.size() - 1));
                base.push_back(RunBaseline(clip, streams));
            }
        }
        // Frames per second: the lower figure is the slower, so min and median are of the runs' speeds.
        const Stats o = Of(ours), b = Of(base);
        std::printf("%d streams of %dx%d H.264, %zu frames each, %d runs\n", streams, kW, kH, g_units.size(), kRepeats);
        std::printf("decoder service pool:        min %8.1f  median %8.1f frames/s\n", o.min, o.median);
        std::printf("ffmpeg -threads 1 -f null:   min %8.1f  median %8.1f frames/s\n", b.min, b.median);
        std::printf("RESULT name=bench_decoder.h264_720p_nproc ours=%.1f baseline=%.1f ratio=%.3f unit=frames/s\n",
                    o.median, b.median, b.median > 0 ? o.median / b.median : 0.0);
        rc = 0;
    }
    else
        std::fprintf(stderr, "the test clip could not be made with ffmpeg\n");
    return rc;
}
