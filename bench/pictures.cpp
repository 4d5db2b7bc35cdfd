// Colour conversion and JPEG still encoding of one full-HD picture.
#include "codec/CFFMEncJpg.h"
#include "base/CSFunc.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
    constexpr int W = 1920, H = 1080;

    std::vector<unsigned char> Yv12()
    {
        std::vector<unsigned char> p(W * H * 3 / 2);
        for (size_t i = 0; i < p.size(); ++i)
            p[i] = static_cast<unsigned char>(i * 7 / 3);
        return p;
    }

    void BM_YV12ToBgr(benchmark::State &state)
    {
        auto p = Yv12();
        std::vector<unsigned char> out(W * H * 3);
        for (auto _ : state)
            CSFunc::s_S_YV12_to_BGR(out.data(), p.data(), p.data() + W * H * 5 / 4, p.data() + W * H, W, H);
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
        std::vector<unsigned char> in(W * H * 4, 90), out(W * H * 3 / 2);
        for (auto _ : state)
            CSFunc::s_S_BGRA_to_YV12(in.data(), out.data(), out.data() + W * H * 5 / 4, out.data() + W * H, W, H);
        state.SetItemsProcessed(state.iterations());
    }
    BENCHMARK(BM_BgraToYV12)->Unit(benchmark::kMillisecond);

    void BM_JpegEncode(benchmark::State &state)
    {
        auto p = Yv12();
        CFFMEncJpg enc;
        for (auto _ : state)
            benchmark::DoNotOptimize(enc.m_F_n_Encode(W, H, p.data(), W, p.data() + W * H * 5 / 4, W / 2,
                                                      p.data() + W * H, W / 2, 0));
        state.SetItemsProcessed(state.iterations());
    }
    BENCHMARK(BM_JpegEncode)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
