// Single-thread H.264 decoding speed of CFfmpegDec_H264 on a 1080p clip, beside the ffmpeg
// command line decoding the same clip with one thread.

#include "codec/video/CFfmpegDec_H264.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
    constexpr int kW = 1920, kH = 1080, kFrames = 150;

    std::string g_dir;
    std::string g_clip;
    std::vector<uint8_t> g_data;
    std::vector<std::pair<size_t, int>> g_units; // offset, length

    // Access units of an Annex B stream: a unit starts at a header NAL or at the first slice
    // of a picture once the current unit holds one.
    void Split()
    {
        const auto &d = g_data;
        size_t cur = 0;
        bool open = false, pic = false;
        for (size_t i = 0; i + 4 < d.size(); ++i)
        {
            if (!(d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1))
                continue;
            size_t start = (i > 0 && d[i - 1] == 0) ? i - 1 : i;
            int t = d[i + 3] & 0x1F;
            bool vcl = t >= 1 && t <= 5;
            bool first = vcl && (d[i + 4] & 0x80);
            bool header = t >= 6 && t <= 9;
            if (pic && (header || first))
            {
                g_units.push_back({cur, int(start - cur)});
                open = false;
            }
            if (!open)
            {
                cur = start;
                open = true;
                pic = false;
            }
            pic = pic || vcl;
            i += 2;
        }
        if (open)
            g_units.push_back({cur, int(d.size() - cur)});
    }

    int DecodeClip(std::vector<uint8_t> &out)
    {
        CVDecBase *dec = new CFfmpegDec_H264(0, 0, false);
        BITMAPINFOHEADER bmi{};
        int pictures = 0;
        for (const auto &[off, len] : g_units)
        {
            CVDecBase::stDef_DecParam p;
            p.pInput = g_data.data() + off;
            p.nInputLen = len;
            p.pOutput = out.data();
            p.nOutputCap = int(out.size());
            p.pBmi = &bmi;
            if (dec->m_F_n_Decoder(p) > 0)
                ++pictures;
        }
        dec->m_S_DeleteSelf(&dec);
        return pictures;
    }

    void BM_DecodeH264_1080p(benchmark::State &state)
    {
        std::vector<uint8_t> out(kW * kH * 3 / 2);
        int64_t pictures = 0;
        for (auto _ : state)
            pictures += DecodeClip(out);
        state.counters["frames/s"] = benchmark::Counter(double(pictures), benchmark::Counter::kIsRate);
    }
    BENCHMARK(BM_DecodeH264_1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

    double Seconds(const std::chrono::steady_clock::time_point &t0)
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
}

int main(int argc, char **argv)
{
    char tmpl[] = "/tmp/qx-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    g_dir = tmpl;
    g_clip = g_dir + "/clip.h264";
    std::string make = "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " +
                       std::to_string(kFrames) + " -c:v libx264 -preset veryfast -pix_fmt yuv420p -f h264 " + g_clip;
    if (std::system(make.c_str()) != 0)
        return 1;
    std::ifstream f(g_clip, std::ios::binary);
    g_data.assign(std::istreambuf_iterator<char>(f), {});
    Split();
    std::printf("clip: %zu access units, %zu bytes\n", g_units.size(), g_data.size());

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Same work side by side: best of three whole-clip passes each.
    std::vector<uint8_t> out(kW * kH * 3 / 2);
    double ours = 1e9, theirs = 1e9;
    int pictures = 0;
    std::string ff = "ffmpeg -nostdin -loglevel error -threads 1 -i " + g_clip + " -f null -";
    for (int run = 0; run < 3; ++run)
    {
        auto t0 = std::chrono::steady_clock::now();
        pictures = DecodeClip(out);
        ours = std::min(ours, Seconds(t0));
        t0 = std::chrono::steady_clock::now();
        if (std::system(ff.c_str()) != 0)
            return 1;
        theirs = std::min(theirs, Seconds(t0));
    }
    const double ourFps = pictures / ours, theirFps = kFrames / theirs;
    std::printf("CFfmpegDec_H264: %d pictures, %.1f frames/s\n", pictures, ourFps);
    std::printf("ffmpeg -threads 1: %d frames, %.1f frames/s\n", kFrames, theirFps);
    std::printf("ratio: %.3f\n", ourFps / theirFps);

    std::remove(g_clip.c_str());
    rmdir(g_dir.c_str());
    return 0;
}
