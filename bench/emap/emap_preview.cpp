// The e-map camera preview's draw of one decoded picture into its 320 x 240 window, for a
// 720p sub stream and for a 2560 x 1920 fisheye picture (scaled to 1920 x 1920, dewarped,
// drawn), beside ffmpeg scaling the same raw pictures to 320 x 240 (-vf scale -f null).
// Figures: CPU time per picture (ours: this process; ffmpeg: its process), and pictures per
// second of wall time.
#include "bench/BenchReport.h"

#include "base/media/CDewarp.h"
#include "emap/CWnd_CameraView.h"
#include "platform/WinTypes.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace EMapPreviewBench
{
    // Counts the CPU time of all threads of this process, so work that the scaler or dewarper
    // hands to other threads is included. Only the difference of two readings is used.
    double ProcessCpu()
    {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return ts.tv_sec + ts.tv_nsec / 1e9;
    }

    // The kernel adds a child to RUSAGE_CHILDREN once it has ended and been waited for.
    // std::system returns after that point, so a reading before and one after the call enclose the
    // whole cost of one ffmpeg run, its start-up included.
    double ChildrenCpu()
    {
        rusage ru{};
        getrusage(RUSAGE_CHILDREN, &ru);
        return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
    }

    struct Clip
    {
        int w = 0, h = 0, frames = 0;
        std::string path;
        std::vector<unsigned char> data;
        // A yuv420p picture is a full luma plane and two chroma planes of a quarter each: 1280 x
        // 720 gives 1382400 bytes. The cast comes first so that the whole product is computed in
        // size_t.
        size_t FrameSize() const { return size_t(w) * h * 3 / 2; }
    };

    // Renders a test pattern to a raw file and loads it whole, so that Ours reads from memory. The
    // file stays on disk because Ffmpeg reads it by path; main removes it after the case.
    bool Make(Clip &c, const std::string &dir, int w, int h, int frames)
    {
        c.w = w;
        c.h = h;
        c.frames = frames;
        c.path = dir + "/clip_" + std::to_string(w) + "x" + std::to_string(h) + ".yuv";
        const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(w) + "x" +
                                std::to_string(h) + ":rate=25 -frames:v " + std::to_string(frames) +
                                " -pix_fmt yuv420p -f rawvideo " + c.path;
        if (std::system(cmd.c_str()) != 0)
            return false;
        std::ifstream f(c.path, std::ios::binary);
        c.data.assign(std::istreambuf_iterator<char>(f), {});
        // A short or overlong file counts as failure. Ours steps through data by FrameSize without
        // a further check, so it relies on exactly this size.
        return c.data.size() == c.FrameSize() * size_t(frames);
    }

    struct Run
    {
        double cpuMs = 0; // per picture
        double fps = 0;
    };

    Run Ours(CWnd_CameraView &view, const Clip &c, int pictures)
    {
        BITMAPINFOHEADER bmi{};
        bmi.biWidth = c.w;
        bmi.biHeight = c.h;
        bmi.biSizeImage = DWORD(c.FrameSize());
        const double cpu0 = ProcessCpu();
        const auto t0 = std::chrono::steady_clock::now();
        int drawn = 0;
        for (int i = 0; i < pictures; ++i)
        {
            // The clip is cycled: with 25 frames, picture 25 starts again at frame 0.
            const unsigned char *p = c.data.data() + c.FrameSize() * size_t(i % c.frames);
            drawn += view.m_F_b_DrawDecoded(p, c.FrameSize(), bmi) ? 1 : 0;
            // Runs inside the timed loop, so events waiting after a draw are paid for by the
            // picture that caused them.
            QApplication::processEvents();
        }
        Run r;
        // Divides by the pictures really drawn; the 1 keeps the division defined when every draw
        // failed.
        r.cpuMs = (ProcessCpu() - cpu0) * 1000.0 / std::max(drawn, 1);
        r.fps = drawn / BenchReport::Seconds(t0);
        if (drawn != pictures)
            std::fprintf(stderr, "only %d of %d pictures drawn\n", drawn, pictures);
        return r;
    }

    // Both figures contain the start of the ffmpeg process, spread over all pictures of the run.
    Run Ffmpeg(const Clip &c, int loops)
    {
        // -stream_loop counts the repeats after the first pass, hence loops - 1: 10 loops over 25
        // frames pass 9 and give 250 pictures.
        const std::string cmd = "ffmpeg -nostdin -v error -threads 1 -filter_threads 1 -f rawvideo -pix_fmt yuv420p -s " +
                                std::to_string(c.w) + "x" + std::to_string(c.h) + " -stream_loop " +
                                std::to_string(loops - 1) + " -i " + c.path +
                                " -vf scale=320:240 -f null -";
        const double cpu0 = ChildrenCpu();
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = std::system(cmd.c_str());
        Run r;
        const int n = c.frames * loops;
        r.fps = n / BenchReport::Seconds(t0);
        r.cpuMs = (ChildrenCpu() - cpu0) * 1000.0 / n;
        if (rc != 0)
            std::fprintf(stderr, "ffmpeg failed: %s\n", cmd.c_str());
        return r;
    }
}

int main(int argc, char **argv)
{
    using namespace EMapPreviewBench;
    // Must come before QApplication, which picks its platform when constructed. The 0 keeps a
    // value the caller has already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    char tmpl[] = "/tmp/bench_emap_preview-XXXXXX";
    const char *dir = mkdtemp(tmpl);
    if (!dir)
        return 1;
    const std::string sDir = dir;
    struct Case
    {
        const char *name;
        int w, h, frames, pictures, loops;
        bool fisheye;
    };
    // Keep pictures equal to frames times loops (25 x 10 = 250, 5 x 8 = 40), so that both sides
    // handle the same number of pictures.
    const Case cases[] = {{"sub720p", 1280, 720, 25, 250, 10, false}, {"fisheye2560x1920", 2560, 1920, 5, 40, 8, true}};
    int rc = 0;
    for (const Case &k : cases)
    {
        Clip clip;
        if (!Make(clip, sDir, k.w, k.h, k.frames))
        {
            std::fprintf(stderr, "the clip could not be made with ffmpeg\n");
            rc = 1;
            continue;
        }
        CWnd_CameraView view;
        view.resize(CWnd_CameraView::vs_nWidth, CWnd_CameraView::vs_nHeight);
        view.show();
        if (k.fisheye)
        {
            // A fisheye camera the preview dewarps (one perspective view).
            view.m_F_p_FishEye()->vm_nMode = CDewarp::emDef_Mode_1P;
            CDewarp::s_S_CalculateMatrix(view.m_F_p_FishEye(), 0, 0, 0, 0);
        }
        // A tenth of the case but at least five pictures: 250 gives 25, and 40 gives 5 rather than
        // 4.
        Ours(view, clip, std::max(5, k.pictures / 10)); // warm-up: scaler, dewarper, surface
        std::vector<double> oursMs, oursFps, baseMs, baseFps;
        for (int rep = 0; rep < 3; ++rep)
        {
            // The two sides take turns within each repeat, so a slow change in machine load
            // touches both.
            const Run a = Ours(view, clip, k.pictures);
            const Run b = Ffmpeg(clip, k.loops);
            oursMs.push_back(a.cpuMs);
            oursFps.push_back(a.fps);
            baseMs.push_back(b.cpuMs);
            baseFps.push_back(b.fps);
        }
        const std::string name = std::string("bench_emap_preview.") + k.name;
        BenchReport::Compare(name + "_fps", "preview draws", oursFps, "ffmpeg -vf scale=320:240 -f null", baseFps,
                             "pictures/s", true);
        BenchReport::Compare(name + "_cpu", "preview draw CPU", oursMs, "ffmpeg scale CPU", baseMs, "ms/picture");
        std::remove(clip.path.c_str());
    }
    // rmdir takes only an empty directory, so each clip has to be removed before this.
    rmdir(dir);
    return rc;
}
