// Motion detection per picture and AVI chunk writing.
#include "base/media/CAviFile.h"
#include "global/engines/CMotionEngine.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>

static void BM_MotionDetect(benchmark::State &state)
{
    const int w = int(state.range(0)), h = w * 3 / 4;
    const int level = int(state.range(1));
    BITMAPINFOHEADER hdr{};
    hdr.biWidth = w;
    hdr.biHeight = h;
    std::vector<BYTE> a(size_t(w) * h, 100), b = a;
    for (size_t i = 0; i < b.size(); i += 7)
        b[i] = 180; // changes everywhere, but sparse
    CMotionEngine e;
    e.m_S_SetParameter(&hdr, a.data(), level, 30, 10, 10, nullptr, 0, false);
    e.m_S_SetCheckAll(true);
    for (auto _ : state)
        benchmark::DoNotOptimize(e.m_S_MotionDetect(b.data()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MotionDetect)->Args({640, 2})->Args({1920, 2})->Args({640, 3})->Args({1920, 3});

static void BM_AviWriteVideo(benchmark::State &state)
{
    const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                             "/bench_media_" + std::to_string(::getpid()) + ".avi";
    std::vector<char> frame(size_t(state.range(0)), 'x');
    CAviFile file;
    const CAviFile::V_INFO vi{1920, 1080, 25, 0x34363248};
    file.m_F_n_CreateAviFile(QString::fromStdString(path), &vi, nullptr, false);
    int64_t n = 0;
    for (auto _ : state)
    {
        file.m_F_n_WriteVideo(frame.data(), int(frame.size()), (n++ % 25) == 0);
        if (n % 2000 == 0) // stay far below the size cap
        {
            state.PauseTiming();
            file.m_F_n_CreateAviFile(QString::fromStdString(path), &vi, nullptr, false);
            state.ResumeTiming();
        }
    }
    file.m_S_CloseAviFile();
    std::remove(path.c_str());
    state.SetBytesProcessed(n * state.range(0));
}
BENCHMARK(BM_AviWriteVideo)->Arg(20000)->Arg(200000);

BENCHMARK_MAIN();
