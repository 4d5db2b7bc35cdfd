// Single-thread H.264 decoding of a 150-frame 1080p High-profile clip (B-frames), two ways:
//  - in the process: CFfmpegDec_H264 (each picture copied out as YV12, the stream drained at
//    its end) beside a plain libavcodec send/receive loop with the same copy-out;
//  - whole processes, start-up and file reading included: this program decoding the clip in a
//    child ("--decode FILE") beside "ffmpeg -threads 1 -i FILE -f rawvideo -pix_fmt yuv420p
//    /dev/null".
// Timed: the wall time of one whole-clip pass, 7 passes each, the two sides alternating.
//
//   bench_h264decode [passes=7]

#include "bench/BenchProc.h"
#include "bench/BenchReport.h"
#include "codec/video/CFfmpegDec_H264.h"
#include "testkit/ClipKit.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
    constexpr int kW = 1920, kH = 1080, kFrames = 150;
    using Clock = std::chrono::steady_clock;

    struct Clip
    {
        std::vector<uint8_t> data;
        std::vector<std::pair<size_t, int>> units; // offset, length
    };

    // The clip and its access units.
    Clip Load(const std::string &path)
    {
        Clip c;
        std::ifstream f(path, std::ios::binary);
        c.data.assign(std::istreambuf_iterator<char>(f), {});
        for (const ClipKit::Unit &u : ClipKit::Split(c.data, ClipKit::Kind::H264))
            c.units.push_back({u.offset, u.length});
        return c;
    }

    // Our decoder: one unit per call, then the drain.
    int DecodeOurs(Clip &clip, std::vector<uint8_t> &out)
    {
        CVDecBase *dec = new CFfmpegDec_H264(0, 0, false);
        BITMAPINFOHEADER bmi{};
        int pictures = 0;
        CVDecBase::stDef_DecParam p;
        p.pOutput = out.data();
        p.nOutputCap = int(out.size());
        p.pBmi = &bmi;
        for (const auto &[off, len] : clip.units)
        {
            p.pInput = clip.data.data() + off;
            p.nInputLen = len;
            if (dec->m_F_n_Decoder(p) > 0)
                ++pictures;
        }
        while (dec->m_F_n_Drain(p) > 0)
            ++pictures;
        dec->m_S_DeleteSelf(&dec);
        return pictures;
    }

    // Plain libavcodec, one thread, the same units, each picture copied out as planar 4:2:0.
    int DecodePlain(Clip &clip, std::vector<uint8_t> &out)
    {
        const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        AVCodecContext *ctx = avcodec_alloc_context3(codec);
        ctx->thread_count = 1;
        AVPacket *pkt = av_packet_alloc();
        AVFrame *frame = av_frame_alloc();
        int pictures = 0;
        if (avcodec_open2(ctx, codec, nullptr) != 0)
            return -1;
        auto receive = [&] {
            while (avcodec_receive_frame(ctx, frame) == 0)
            {
                uint8_t *dst = out.data();
                for (int plane = 0; plane < 3; ++plane)
                {
                    const int w = plane ? frame->width / 2 : frame->width, h = plane ? frame->height / 2 : frame->height;
                    for (int r = 0; r < h; ++r, dst += w)
                        std::memcpy(dst, frame->data[plane] + size_t(r) * frame->linesize[plane], size_t(w));
                }
                ++pictures;
                av_frame_unref(frame);
            }
        };
        for (const auto &[off, len] : clip.units)
        {
            pkt->data = clip.data.data() + off;
            pkt->size = len;
            avcodec_send_packet(ctx, pkt);
            receive();
        }
        avcodec_send_packet(ctx, nullptr);
        receive();
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&ctx);
        return pictures;
    }

    // Runs a program to its end; its wall time in seconds, negative on failure.
    double RunTimed(std::vector<std::string> args)
    {
        const auto t0 = Clock::now();
        if (!BenchProc::Run(std::move(args)))
            return -1;
        return BenchReport::Seconds(t0);
    }

    // Child mode: decode the file with our decoder; the exit code says whether every picture came out.
    int DecodeFile(const char *path)
    {
        Clip clip = Load(path);
        std::vector<uint8_t> out(kW * kH * 3 / 2);
        return DecodeOurs(clip, out) == kFrames ? 0 : 3;
    }
}

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--decode") == 0)
        return DecodeFile(argv[2]);
    const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

    char tmpl[] = "/tmp/qx-bench-h264-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string dir = tmpl, clipPath = dir + "/clip.h264";
    const std::string make = "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " +
                             std::to_string(kFrames) +
                             " -c:v libx264 -preset veryfast -profile:v high -bf 3 -pix_fmt yuv420p -f h264 " + clipPath;
    int rc = 1;
    if (std::system(make.c_str()) == 0)
    {
        Clip clip = Load(clipPath);
        std::printf("clip: %zu access units, %zu bytes, 1920x1080 High profile with B-frames\n", clip.units.size(),
                    clip.data.size());
        std::vector<uint8_t> out(kW * kH * 3 / 2);
        std::vector<double> ours, plain, oursProc, ffProc;
        int oursPics = 0, plainPics = 0;
        bool procOk = true;
        for (int pass = 0; pass < passes; ++pass)
        {
            auto t0 = Clock::now();
            oursPics = DecodeOurs(clip, out);
            ours.push_back(1e3 * BenchReport::Seconds(t0) / kFrames);
            t0 = Clock::now();
            plainPics = DecodePlain(clip, out);
            plain.push_back(1e3 * BenchReport::Seconds(t0) / kFrames);

            const double a = RunTimed({"/proc/self/exe", "--decode", clipPath});
            const double b = RunTimed({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-threads", "1", "-i", clipPath,
                                       "-f", "rawvideo", "-pix_fmt", "yuv420p", "/dev/null"});
            procOk = procOk && a > 0 && b > 0;
            oursProc.push_back(1e3 * a / kFrames);
            ffProc.push_back(1e3 * b / kFrames);
        }
        std::printf("pictures out: CFfmpegDec_H264 %d, libavcodec %d of %d\n", oursPics, plainPics, kFrames);
        std::printf("timed: wall time of a whole-clip pass per picture, %d passes\n", passes);
        BenchReport::Compare("bench_h264decode.inprocess", "CFfmpegDec_H264 + YV12 copy", ours,
                             "libavcodec send/receive + same copy", plain, "ms/frame");
        if (procOk)
            BenchReport::Compare("bench_h264decode.process", "bench_h264decode --decode (own process)", oursProc,
                                 "ffmpeg -threads 1 -f rawvideo /dev/null", ffProc, "ms/frame");
        else
            std::printf("a whole-process run failed\n");
        rc = oursPics == kFrames && plainPics == kFrames && procOk ? 0 : 1;
    }
    else
        std::fprintf(stderr, "ffmpeg could not make the clip\n");
    std::remove(clipPath.c_str());
    rmdir(dir.c_str());
    return rc;
}
