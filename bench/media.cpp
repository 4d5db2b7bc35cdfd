// Motion detection per picture and AVI chunk writing, beside a plain loop that counts the
// pixels whose difference passes a threshold over the whole picture, and plain write()
// calls of the same chunks (8-byte chunk header and the frame) into a file. Timed: CPU
// time per picture (one thread, no waits), wall time per frame written; 5 repetitions each.
#include "bench/BenchReport.h"
#include "base/media/CAviFile.h"
#include "global/engines/CMotionEngine.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <string>
#include <vector>

// The first argument is the picture width, with the height taken as 4:3 (640 gives 480), and the
// second is the detection level. Setup stays outside the loop, so an iteration is one call on the
// same changed picture.
static void BM_MotionDetect(benchmark::State &state)
{
    const int w = int(state.range(0)), h = w * 3 / 4;
    const int level = int(state.range(1));
    BITMAPINFOHEADER hdr{};
    hdr.biWidth = w;
    hdr.biHeight = h;
    std::vector<BYTE> a(size_t(w) * h, 100), b = a;
    // Every seventh pixel differs by 80 from the first picture, which is 43886 of the 307200
    // pixels at width 640. BM_PlainPixelDiff builds the same pair.
    for (size_t i = 0; i < b.size(); i += 7)
        b[i] = 180; // changes everywhere, but sparse
    CMotionEngine e;
    e.m_S_SetParameter(&hdr, a.data(), level, 30, 10, 10, nullptr, 0, false);
    e.m_S_SetCheckAll(true);
    // DoNotOptimize makes the result count as used, so the compiler cannot drop the call.
    for (auto _ : state)
        benchmark::DoNotOptimize(e.m_S_MotionDetect(b.data()));
    state.SetItemsProcessed(state.iterations());
}
// The arguments become part of the benchmark names, such as BM_MotionDetect/640/2, and the table
// in main refers to those names. Change both together.
BENCHMARK(BM_MotionDetect)->Args({640, 2})->Args({1920, 2})->Args({640, 3})->Args({1920, 3});

static void BM_AviWriteVideo(benchmark::State &state)
{
    // The process id in the name keeps runs at the same time from writing to one file.
    const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                             "/bench_media_" + std::to_string(::getpid()) + ".avi";
    std::vector<char> frame(size_t(state.range(0)), 'x');
    CAviFile file;
    const CAviFile::V_INFO vi{1920, 1080, 25, 0x34363248};
    file.m_F_n_CreateAviFile(QString::fromStdString(path), &vi, nullptr, false);
    int64_t n = 0;
    for (auto _ : state)
    {
        // The flag is true for frames 0, 25, 50 and so on, once per second at the 25 given in the
        // video info.
        file.m_F_n_WriteVideo(frame.data(), int(frame.size()), (n++ % 25) == 0);
        if (n % 2000 == 0) // stay far below the size cap
        {
            // Starting the file again is left out of the timing, so only frame writes count.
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

static void BM_PlainPixelDiff(benchmark::State &state)
{
    const int w = int(state.range(0)), h = w * 3 / 4;
    std::vector<BYTE> a(size_t(w) * h, 100), b = a;
    for (size_t i = 0; i < b.size(); i += 7)
        b[i] = 180;
    for (auto _ : state)
    {
        // The sum is made afresh for each picture. Adding the comparison as 0 or 1 needs no branch
        // per pixel.
        int changed = 0;
        for (size_t i = 0; i < a.size(); ++i)
            changed += std::abs(int(a[i]) - int(b[i])) > 30;
        benchmark::DoNotOptimize(changed);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainPixelDiff)->Arg(640)->Arg(1920);

static void BM_PlainWriteChunks(benchmark::State &state)
{
    const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                             "/bench_media_plain_" + std::to_string(::getpid()) + ".bin";
    // Header and frame share one buffer, so each chunk takes a single write: 20008 bytes for a
    // frame of 20000. The length field holds the frame size without the header.
    std::vector<char> frame(size_t(state.range(0)) + 8, 'x');
    std::memcpy(frame.data(), "00dc", 4);
    const uint32_t len = uint32_t(state.range(0));
    std::memcpy(frame.data() + 4, &len, 4);
    int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    int64_t n = 0;
    for (auto _ : state)
    {
        // A short write counts as a failure too, since the chunk would be incomplete.
        if (::write(fd, frame.data(), frame.size()) != ssize_t(frame.size()))
            state.SkipWithError("write failed");
        // The file is truncated after as many chunks as in the AVI benchmark. With 200000-byte
        // frames it reaches about 400 MB at most.
        if (++n % 2000 == 0)
        {
            state.PauseTiming();
            ::close(fd);
            fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
            state.ResumeTiming();
        }
    }
    ::close(fd);
    std::remove(path.c_str());
    // Only frame bytes are counted, not the headers, as in BM_AviWriteVideo, so the two
    // throughputs compare.
    state.SetBytesProcessed(n * state.range(0));
}
BENCHMARK(BM_PlainWriteChunks)->Arg(20000)->Arg(200000);

int main(int argc, char **argv)
{
    // Each row pairs a result name with the benchmark measured and its baseline. Both detection
    // levels of a width share one plain loop, as that loop has no level. The motion rows ask for
    // CPU time, while the write rows leave the clock at its default.
    return BenchReport::Main(
        argc, argv,
        {{"bench_media.motion_640_level2", "BM_MotionDetect/640/2", "BM_PlainPixelDiff/640", "us/picture", BenchReport::Clock::Cpu},
         {"bench_media.motion_640_level3", "BM_MotionDetect/640/3", "BM_PlainPixelDiff/640", "us/picture", BenchReport::Clock::Cpu},
         {"bench_media.motion_1920_level2", "BM_MotionDetect/1920/2", "BM_PlainPixelDiff/1920", "us/picture", BenchReport::Clock::Cpu},
         {"bench_media.motion_1920_level3", "BM_MotionDetect/1920/3", "BM_PlainPixelDiff/1920", "us/picture", BenchReport::Clock::Cpu},
         {"bench_media.avi_write_20k", "BM_AviWriteVideo/20000", "BM_PlainWriteChunks/20000", "us/frame"},
         {"bench_media.avi_write_200k", "BM_AviWriteVideo/200000", "BM_PlainWriteChunks/200000", "us/frame"}});
}
