// Colour conversion and JPEG still encoding of one full-HD picture, beside libswscale (one
// thread) doing the same conversions and libjpeg-turbo encoding the same 4:2:0 planes (raw
// data, quality 75; the sizes of both pictures are printed). Timed: CPU time per picture
// (one thread, no waits), 5 repetitions each.
#include "bench/BenchReport.h"
#include "codec/CFFMEncJpg.h"
#include "base/CSFunc.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <jpeglib.h>

#include <vector>

namespace
{
    // The width is a whole number of 16-pixel JPEG blocks (120), the height is not (67.5), so the
    // encoder loop below has to pad the last rows. Both are even, which keeps W / 2 and W * H * 3
    // / 2 exact.
    constexpr int W = 1920, H = 1080;

    // One 4:2:0 picture in a single buffer: 2,073,600 bytes of luma, then two chroma planes of
    // 518,400 bytes each, starting at W * H and W * H * 5 / 4. The planes carry no row padding, so
    // the strides are W and W / 2.
    std::vector<unsigned char> Yv12()
    {
        std::vector<unsigned char> p(W * H * 3 / 2);
        // The cast keeps the low 8 bits, so the ramp wraps: byte 109 is 254 and byte 110 is 0. One
        // row on, the value has moved by 1920 * 7 / 3 = 4480, which is 128 modulo 256, so
        // neighbouring luma rows differ strongly. The pattern is fixed, so both sides of a
        // comparison work on identical input.
        for (size_t i = 0; i < p.size(); ++i)
            p[i] = static_cast<unsigned char>(i * 7 / 3);
        return p;
    }

    void BM_YV12ToBgr(benchmark::State &state)
    {
        auto p = Yv12();
        // Allocated and zero-filled before the loop, so neither the allocation nor the first touch
        // of its pages is timed.
        std::vector<unsigned char> out(W * H * 3);
        for (auto _ : state)
            CSFunc::s_S_YV12_to_BGR(out.data(), p.data(), p.data() + W * H * 5 / 4, p.data() + W * H, W, H);
        // One iteration converts one picture, so the item rate reads as pictures per second.
        state.SetItemsProcessed(state.iterations());
    }
    BENCHMARK(BM_YV12ToBgr)->Unit(benchmark::kMillisecond);

    void BM_YV12ToBgra(benchmark::State &state)
    {
        auto p = Yv12();
        std::vector<unsigned char> out(W * H * 4);
        for (auto _ : state)
            CSFunc::s_S_YV12_to_BGRA(out.data(), p.data(), p.data() + W * H * 5 / 4, p.data() + W * H, W, H);
        state.SetItemsProcessed(state.iterations());
    }
    BENCHMARK(BM_YV12ToBgra)->Unit(benchmark::kMillisecond);

    void BM_BgraToYV12(benchmark::State &state)
    {
        // A flat picture, every byte 90 including the fourth of each pixel; the swscale
        // counterpart fills its input the same way.
        std::vector<unsigned char> in(W * H * 4, 90), out(W * H * 3 / 2);
        for (auto _ : state)
            CSFunc::s_S_BGRA_to_YV12(in.data(), out.data(), out.data() + W * H * 5 / 4, out.data() + W * H, W, H);
        state.SetItemsProcessed(state.iterations());
    }
    BENCHMARK(BM_BgraToYV12)->Unit(benchmark::kMillisecond);

    void BM_JpegEncode(benchmark::State &state)
    {
        auto p = Yv12();
        // Constructed once outside the loop, so only the encode calls are timed, not the setup of
        // the object.
        CFFMEncJpg enc;
        for (auto _ : state)
            benchmark::DoNotOptimize(enc.m_F_n_Encode(W, H, p.data(), W, p.data() + W * H * 5 / 4, W / 2,
                                                      p.data() + W * H, W / 2, 0));
        state.SetItemsProcessed(state.iterations());
    }
    BENCHMARK(BM_JpegEncode)->Unit(benchmark::kMillisecond);

    // libswscale converting between planar 4:2:0 and a packed format, same sizes.
    void SwsConvert(benchmark::State &state, AVPixelFormat from, AVPixelFormat to, const unsigned char *src,
                    unsigned char *dst)
    {
        // Source and destination sizes are equal, so this is a pure format conversion. The context
        // is built before the timed loop and serves all iterations.
        SwsContext *sws = sws_getContext(W, H, from, W, H, to, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!sws)
        {
            state.SkipWithError("no swscale context");
            return;
        }
        const bool planarIn = from == AV_PIX_FMT_YUV420P;
        // Only read when the output is packed; for a planar output the value goes unused.
        const int bpp = to == AV_PIX_FMT_BGR24 ? 3 : 4;
        // Both sides are first described as three planes, then the packed side is corrected below.
        // Exactly one side is expected to be planar.
        const uint8_t *in[4] = {src, src + W * H, src + W * H * 5 / 4, nullptr};
        int inStride[4] = {W, W / 2, W / 2, 0};
        uint8_t *out[4] = {dst, dst + W * H, dst + W * H * 5 / 4, nullptr};
        int outStride[4] = {W, W / 2, W / 2, 0};
        // A packed picture has a single plane, so its other pointers and strides are cleared.
        // Strides are in bytes: 1920 * 4 = 7680 for BGRA, 1920 * 3 = 5760 for BGR24. A packed
        // input is taken to have 4 bytes per pixel.
        if (!planarIn)
        {
            in[1] = in[2] = nullptr;
            inStride[0] = W * 4;
            inStride[1] = inStride[2] = 0;
        }
        else
        {
            out[1] = out[2] = nullptr;
            outStride[0] = W * bpp;
            outStride[1] = outStride[2] = 0;
        }
        for (auto _ : state)
            sws_scale(sws, in, inStride, 0, H, out, outStride);
        sws_freeContext(sws);
        state.SetItemsProcessed(state.iterations());
    }

    void BM_Sws_YV12ToBgr(benchmark::State &state)
    {
        auto p = Yv12();
        std::vector<unsigned char> out(W * H * 3);
        SwsConvert(state, AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGR24, p.data(), out.data());
    }
    BENCHMARK(BM_Sws_YV12ToBgr)->Unit(benchmark::kMillisecond);

    void BM_Sws_YV12ToBgra(benchmark::State &state)
    {
        auto p = Yv12();
        std::vector<unsigned char> out(W * H * 4);
        SwsConvert(state, AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGRA, p.data(), out.data());
    }
    BENCHMARK(BM_Sws_YV12ToBgra)->Unit(benchmark::kMillisecond);

    void BM_Sws_BgraToYV12(benchmark::State &state)
    {
        std::vector<unsigned char> in(W * H * 4, 90), out(W * H * 3 / 2);
        SwsConvert(state, AV_PIX_FMT_BGRA, AV_PIX_FMT_YUV420P, in.data(), out.data());
    }
    BENCHMARK(BM_Sws_BgraToYV12)->Unit(benchmark::kMillisecond);

    // libjpeg-turbo from the planes as they are (raw data, 4:2:0); bytes of the picture.
    size_t JpegTurbo(std::vector<unsigned char> &p, unsigned char **mem, unsigned long *len)
    {
        jpeg_compress_struct c{};
        jpeg_error_mgr err{};
        // Has to be set before jpeg_create_compress, which already reports errors through it. The
        // standard handler exits the process on a fatal error, so there is no failure result to
        // return.
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        // With *mem null the library allocates the output buffer itself, and the caller has to
        // release it with free().
        jpeg_mem_dest(&c, mem, len);
        c.image_width = W;
        c.image_height = H;
        c.input_components = 3;
        c.in_color_space = JCS_YCbCr;
        // Derives its settings from in_color_space, so that must be set first. It also resets the
        // quality, raw_data_in and the sampling factors, so those have to follow it.
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 75, TRUE);
        c.raw_data_in = TRUE;
        // Luma 2x2 against chroma 1x1 is 4:2:0. With raw data the library does no downsampling, so
        // the factors must match the planes handed in.
        c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 2;
        c.comp_info[1].h_samp_factor = c.comp_info[1].v_samp_factor = 1;
        c.comp_info[2].h_samp_factor = c.comp_info[2].v_samp_factor = 1;
        c.dct_method = JDCT_ISLOW;
        jpeg_start_compress(&c, TRUE);
        JSAMPROW y[16], cb[8], cr[8];
        JSAMPARRAY planes[3] = {y, cb, cr};
        for (int row = 0; row < H; row += 16)
        {
            for (int i = 0; i < 16; ++i)
                y[i] = p.data() + size_t(std::min(row + i, H - 1)) * W;
            for (int i = 0; i < 8; ++i)
            {
                const size_t r = size_t(std::min(row / 2 + i, H / 2 - 1));
                cb[i] = p.data() + W * H + r * (W / 2);
                cr[i] = p.data() + W * H * 5 / 4 + r * (W / 2);
            }
            jpeg_write_raw_data(&c, planes, 16);
        }
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        // Only valid after jpeg_finish_compress, which flushes the output and stores the final
        // size.
        return *len;
    }

    void BM_LibjpegTurbo_Encode(benchmark::State &state)
    {
        auto p = Yv12();
        unsigned char *mem = nullptr;
        unsigned long len = 0;
        for (auto _ : state)
            benchmark::DoNotOptimize(JpegTurbo(p, &mem, &len));
        free(mem);
        state.SetItemsProcessed(state.iterations());
    }
    BENCHMARK(BM_LibjpegTurbo_Encode)->Unit(benchmark::kMillisecond);
}

int main(int argc, char **argv)
{
    {
        // The block releases the picture and the encoder before the benchmarks start. The sizes
        // are printed once here, outside any timing.
        auto p = Yv12();
        CFFMEncJpg enc;
        const int ours = enc.m_F_n_Encode(W, H, p.data(), W, p.data() + W * H * 5 / 4, W / 2, p.data() + W * H, W / 2, 0);
        unsigned char *mem = nullptr;
        unsigned long len = 0;
        const size_t theirs = JpegTurbo(p, &mem, &len);
        free(mem);
        std::printf("JPEG of the 1920x1080 picture: CFFMEncJpg %d bytes, libjpeg-turbo (quality 75) %zu bytes\n", ours,
                    theirs);
    }
    // Each row pairs one of our benchmarks with its baseline by the function names registered
    // above, so renaming a function means changing its row too.
    return BenchReport::Main(argc, argv,
                             {{"bench_pictures.yv12_to_bgr", "BM_YV12ToBgr", "BM_Sws_YV12ToBgr", "ms/picture", BenchReport::Clock::Cpu},
                              {"bench_pictures.yv12_to_bgra", "BM_YV12ToBgra", "BM_Sws_YV12ToBgra", "ms/picture", BenchReport::Clock::Cpu},
                              {"bench_pictures.bgra_to_yv12", "BM_BgraToYV12", "BM_Sws_BgraToYV12", "ms/picture", BenchReport::Clock::Cpu},
                              {"bench_pictures.jpeg_encode", "BM_JpegEncode", "BM_LibjpegTurbo_Encode", "ms/picture", BenchReport::Clock::Cpu}});
}
