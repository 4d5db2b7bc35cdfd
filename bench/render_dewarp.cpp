// Fisheye dewarping of a 2880 x 2880 picture per frame (modes 4 and 9, lookup tables kept
// between frames), beside a plain bilinear remap of a BGRA picture to the same output size
// through a precomputed table: the floor of any table-driven dewarp on this machine. Both
// split their rows among the same number of threads (the renderer's, at most 4).
#include "base/media/CDewarp.h"

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
constexpr int kSide = 2880;
constexpr int kFrames = 10;  // frames per repeat
constexpr int kRepeats = 5;

// Both values are milliseconds per frame, taken over the averages of the repeats and not over
// single frames.
struct stDef_Stats
{
    double min, median;
};

// Calls fn 51 times: once untimed, then 5 repeats of 10. Each repeat is timed as a whole and
// divided by 10, so one slow frame is spread over its repeat.
template <class Fn> stDef_Stats Measure(Fn fn)
{
    fn(); // warm-up
    std::vector<double> ms;
    for (int r = 0; r < kRepeats; ++r)
    {
        const auto t0 = std::chrono::steady_clock::now();
        for (int f = 0; f < kFrames; ++f)
            fn();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / kFrames);
    }
    std::sort(ms.begin(), ms.end());
    // Needs the sorted order. With 5 repeats the index is 2, the true middle; an even count would
    // give the upper of the two middle values.
    return {ms.front(), ms[ms.size() / 2]};
}

// Builds a planar picture with 4:2:0 sizes: 8294400 luma bytes, then half as many chroma bytes.
// Luma stays within 28 to 228 and chroma within 128 to 188, so no value wraps in its byte.
std::vector<uint8_t> Fisheye()
{
    std::vector<uint8_t> pic(size_t(kSide) * kSide * 3 / 2);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            pic[size_t(y) * kSide + x] = uint8_t(128 + 100 * std::sin(x * 0.013) * std::cos(y * 0.011));
    for (size_t i = size_t(kSide) * kSide; i < pic.size(); ++i)
        pic[i] = uint8_t(128 + (i % 61));
    return pic;
}

// The baseline: a bilinear remap of packed BGRA, one table entry (offset and two 8-bit
// weights) per output pixel.
struct stDef_Remap
{
    struct Entry
    {
        // Counted in pixels of src, not in bytes.
        int32_t off;
        uint8_t fx, fy;
    };
    std::vector<Entry> table;
    std::vector<uint32_t> src, dst;

    // src has one column and one row more than the output, because each lookup also reads the
    // pixel to the right and the row below. At the far corner (2879, 2879) the last read is index
    // 2880 * 2881 + 2880 = 8300160, the final element.
    stDef_Remap() : table(size_t(kSide) * kSide), src(size_t(kSide + 1) * (kSide + 1)), dst(size_t(kSide) * kSide)
    {
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = uint32_t(i * 2654435761u);
        // A gentle rotation and zoom, so that reads wander as a dewarp's do.
        const double c = std::cos(0.3) * 0.8, s = std::sin(0.3) * 0.8, h = kSide / 2.0;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
            {
                // The clamp is needed: near the corners the turned square reaches just past the
                // source, e.g. x = 2879, y = 0 gives about 2880.2, which becomes 2879.
                const double sx = std::clamp(h + c * (x - h) - s * (y - h), 0.0, kSide - 1.0);
                const double sy = std::clamp(h + s * (x - h) + c * (y - h), 0.0, kSide - 1.0);
                const int ix = int(sx), iy = int(sy);
                // The fraction is below 1, so the weight is at most 255 and fits its byte; 0.5
                // becomes 128.
                table[size_t(y) * kSide + x] = {iy * (kSide + 1) + ix, uint8_t((sx - ix) * 256), uint8_t((sy - iy) * 256)};
            }
    }

    // Four threads get 720 rows each: workers start at rows 720, 1440 and 2160, and the calling
    // thread does the first band itself. Threads are started anew on each call, so their start and
    // join count in the measured time.
    void Run()
    {
        // hardware_concurrency may return 0 when the count is unknown; the clamp then gives one
        // thread.
        const int nThreads = std::clamp(int(std::thread::hardware_concurrency()), 1, 4);
        const int step = (kSide + nThreads - 1) / nThreads;
        std::vector<std::thread> workers;
        for (int first = step; first < kSide; first += step)
            workers.emplace_back([this, first, step] { Rows(first, std::min(kSide, first + step)); });
        Rows(0, std::min(kSide, step));
        for (auto &w : workers)
            w.join();
    }

    // Bands write separate rows of dst and only read table and src, so they need no lock.
    void Rows(int first, int end)
    {
        const uint32_t stride = kSide + 1;
        for (size_t i = size_t(first) * kSide; i < size_t(end) * kSide; ++i)
        {
            const Entry e = table[i];
            const uint8_t *p00 = reinterpret_cast<const uint8_t *>(&src[e.off]);
            const uint8_t *p10 = reinterpret_cast<const uint8_t *>(&src[e.off + stride]);
            uint32_t out = 0;
            for (int c = 0; c < 4; ++c)
            {
                const int top = p00[c] * (256 - e.fx) + p00[c + 4] * e.fx;
                const int bottom = p10[c] * (256 - e.fx) + p10[c + 4] * e.fx;
                // Each of the two blends scales by 256, hence the shift by 16. Neighbours 100 and
                // 200 with fx 128 give 38400 in both rows, then 38400 * 256 >> 16 = 150. The
                // largest sum, 255 * 65536, fits an int.
                out |= uint32_t((top * (256 - e.fy) + bottom * e.fy) >> 16) << (8 * c);
            }
            dst[i] = out;
        }
    }
};
} // namespace

int main(int argc, char **argv)
{
    // Must come before the application object, which picks its platform plugin when constructed; a
    // value already set by the caller is kept.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv); // the overlay's font

    const std::vector<uint8_t> pic = Fisheye();
    stDef_Remap remap;
    const stDef_Stats base = Measure([&] { remap.Run(); });
    std::printf("plain bilinear BGRA remap %dx%d: min %.2f ms, median %.2f ms\n", kSide, kSide, base.min, base.median);

    int rc = 0;
    for (int mode : {4, 9})
    {
        stDef_FishEye info{};
        info.vm_nMode = mode;
        CDewarp::s_S_CalculateMatrix(&info, 0, 0, 0, 0);
        CDewarp dewarp;
        // Creation is timed apart, so the per-frame figures leave it out.
        const auto t0 = std::chrono::steady_clock::now();
        if (!dewarp.m_F_b_Create(&info, kSide))
        {
            std::printf("mode %d: creation failed\n", mode);
            rc = 1;
            continue;
        }
        const double createMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        bool ok = true;
        // Once a call fails, ok stays false and the remaining calls are skipped; the times are
        // then meaningless and are dropped below.
        const stDef_Stats ours = Measure([&] { ok = ok && dewarp.m_F_n_Dewarping(&info, kSide, pic.data(), pic.size()) == 0; });
        if (!ok)
        {
            std::printf("mode %d: dewarping failed\n", mode);
            rc = 1;
            continue;
        }
        std::printf("dewarp mode %d %dx%d: min %.2f ms, median %.2f ms per frame (tables made in %.0f ms)\n", mode,
                    kSide, kSide, ours.min, ours.median, createMs);
        // The ratio compares medians: above 1 the dewarp is slower than the plain remap, e.g. 6 ms
        // against 4 ms gives 1.5.
        std::printf("RESULT name=bench_dewarp.mode%d ours=%.3f baseline=%.3f ratio=%.3f unit=ms/frame\n", mode,
                    ours.median, base.median, ours.median / base.median);
    }
    // 1 if either mode failed; a failure does not keep the other mode from being measured.
    return rc;
}
