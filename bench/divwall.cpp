// The live video wall: 16 and 64 cells on a 1920 x 1080 wall fed 1080p YV12 pictures,
// each cell drawing every new picture (a draw-thread pass per frame, the GUI painting the
// cells). CPU time per cell and frame beside ffmpeg converting the same picture to the
// cell's size with swscale (-f rawvideo ... -vf scale -f null), process start-up removed.
#include "bench/BenchProc.h"
#include "bench/BenchReport.h"
#include "global/env/CPreDef_Base.h"
#include "gui/divwnd/CWndDivCtrl_Base.h"
#include "gui/divwnd/CWndDivDisplay_Base.h"
#include "gui/divwnd/CWndDivManager_Base.h"
#include "gui/divwnd/CWndDivView_Base.h"

#include <QApplication>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// One wall run measures 5 rounds of 50 frames and keeps the median round. The ffmpeg side derives
// its picture count from kFrames too.
constexpr int kW = 1920, kH = 1080;
constexpr int kFrames = 50;
constexpr int kRepeats = 5;

// One block shared by every cell; the bench sets a new time per frame.
std::vector<unsigned char> g_block;
// The pointer looks straight into g_block, so it holds only while the vector is not resized; main
// sizes it once before any use.
stDef_VideoDecInfo *Info() { return reinterpret_cast<stDef_VideoDecInfo *>(g_block.data()); }
// The subtraction is unsigned and would wrap on an empty block, so g_block must be filled first.
size_t PicLen() { return g_block.size() - 672; }

class BDisplay : public CWndDivDisplay_Base
{
public:
    using CWndDivDisplay_Base::CWndDivDisplay_Base;
    // The object deletes itself, so it must come from new, as the create methods here do. The
    // caller's pointer is cleared first, and a null p is accepted.
    void m_S_DeleteSelf(CWndDivDisplay_Base **p) override
    {
        if (p)
            *p = nullptr;
        delete this;
    }
};
class BHeader : public CWndDivHeader_Base
{
public:
    using CWndDivHeader_Base::CWndDivHeader_Base;
    void m_S_DeleteSelf(CWndDivHeader_Base **p) override
    {
        if (p)
            *p = nullptr;
        delete this;
    }
};
class BView : public CWndDivView_Base
{
public:
    using CWndDivView_Base::CWndDivView_Base;
    CWndDivHeader_Base *m_F_p_CreateHeader() override { return new BHeader(this); }
    CWndDivDisplay_Base *m_F_p_CreateDisplay() override { return new BDisplay(this); }
    void m_S_DeleteSelf(CWndDivView_Base **p) override
    {
        if (p)
            *p = nullptr;
        delete this;
    }
    // Draws the shared picture if this view has not shown it yet, returning 1 for a drawing and 0
    // for none. The test is for a different time, not a later one, so the bench only has to change
    // nTm to make every view with a device draw again.
    int m_F_n_VideoRun() override
    {
        std::lock_guard<std::recursive_mutex> lk(m_F_cs_Lock());
        const uint64_t tm = Info()->nTm.Load();
        if (vm_chInfo.nDevice < 0 || tm == vm_nDrawnTm.load())
            return 0;
        vm_nDrawnTm.store(tm);
        vm_pDisplay->m_S_DrawVideo(Info(), PicLen(), CRect(), vm_pFish);
        return 1;
    }
    // The view paints nothing of its own, which keeps extra painting out of the measured time.
    void m_S_OnPaint(QPainter &) override {}
    // The header takes the top 12 pixels and the display the rest, so a view 270 high leaves 258.
    // A view lower than 12 gives a display of height 0 instead of a negative one.
    void m_S_OnSize() override
    {
        if (vm_pHeader)
            vm_pHeader->setGeometry(0, 0, width(), 12);
        if (vm_pDisplay)
            vm_pDisplay->setGeometry(0, 12, width(), std::max(0, height() - 12));
    }
};
class BCtrl : public CWndDivCtrl_Base
{
public:
    using CWndDivCtrl_Base::CWndDivCtrl_Base;
    // Fills the first n places of vm_pViews with heap objects, which m_S_DeleteSelf of the view
    // can later delete.
    void m_S_CreateViews(int n) override
    {
        for (int i = 0; i < n; ++i)
            vm_pViews[i] = new BView(this);
    }
    void m_S_DeleteSelf(CWndDivCtrl_Base **p) override
    {
        // Drawing is stopped before the object goes, so that no pass works on a control being
        // destroyed.
        m_S_StopDraw();
        if (p)
            *p = nullptr;
        delete this;
    }
};
class BManager : public CWndDivManager_Base
{
public:
    // Stopping here, ahead of the base destructor, ends drawing while the manager is still whole.
    ~BManager() override { m_S_StopDraw(); }
    CWndDivCtrl_Base *m_F_p_CreateDivCtrl() override { return new BCtrl(8); }
};

struct Ours
{
    // Divided by frames and by cells, while passMs is divided by frames only.
    double cpuPerCell; // ms
    double passMs;     // wall time of one frame over all cells, painting included
};

// The draw pass runs on this thread (the render type's manager thread is not started).
Ours RunWall(int layout, QSize &cellSize)
{
    // The window is declared before the manager, so it is destroyed after it and outlives
    // everything the manager built on it.
    QWidget top;
    top.resize(kW, kH);
    top.show();
    BManager mgr;
    const CRect mon(0, 0, kW, kH);
    mgr.m_F_b_Init({&top, &top, 0, 1, &mon, 0});
    CWndDivCtrl_Base *ctrl = mgr.m_F_p_MainCtrl();
    // The bench calls m_F_n_VideoRun itself. A second caller could take a frame first, and the
    // pass measured here would find nothing left to draw.
    ctrl->m_S_StopDraw();
    ctrl->m_S_FullScreen(false, CRect(0, 0, kW, kH));
    const int n = CPreDef_Base::s_nDivWndCountArray[layout];
    std::vector<stDef_WndViewChInfo> recs(static_cast<size_t>(n));
    // Each cell gets its own record, as a view whose device is negative would be passed over in
    // m_F_n_VideoRun.
    for (int i = 0; i < n; ++i)
        recs[size_t(i)] = {i, 0, 1};
    ctrl->m_S_SetQuadData(layout, recs.data());
    ctrl->m_S_SetQuad(layout, false);
    // Pending resize events are handled first, so the size read next is the settled one. It is the
    // display's size without the header strip, and ffmpeg scales to the same size.
    QApplication::processEvents();
    cellSize = ctrl->m_F_p_GetViewWnd(0)->m_F_p_Display()->size();
    uint64_t tm = 1;
    auto frame = [&] {
        // Only the time changes, not the picture bytes; that is enough for the views to treat it
        // as new.
        Info()->nTm = ++tm;
        ctrl->m_F_n_VideoRun();
        QApplication::processEvents();
    };
    // One frame outside the measurement takes the costs of the first drawing.
    frame();
    std::vector<double> cpu, pass;
    for (int r = 0; r < kRepeats; ++r)
    {
        const double c0 = BenchProc::OwnCpuSeconds(RUSAGE_SELF);
        const auto t0 = std::chrono::steady_clock::now();
        for (int f = 0; f < kFrames; ++f)
            frame();
        pass.push_back(BenchReport::Seconds(t0) * 1000.0 / kFrames);
        // With 16 cells, 0.8 s of CPU over 50 frames gives 800 / 50 / 16 = 1 ms per cell and
        // picture.
        cpu.push_back((BenchProc::OwnCpuSeconds(RUSAGE_SELF) - c0) * 1000.0 / kFrames / n);
    }
    return {BenchReport::Of(cpu).median, BenchReport::Of(pass).median};
}

// ffmpeg's CPU per converted picture: a long run minus a one-picture run.
double FfmpegPerPicture(const QString &raw, QSize cell)
{
    auto run = [&](int loops) {
        const double c0 = BenchProc::OwnCpuSeconds(RUSAGE_CHILDREN);
        QProcess p;
        p.start(QStringLiteral("ffmpeg"),
                {"-hide_banner", "-loglevel", "error", "-nostdin", "-threads", "1", "-filter_threads", "1",
                 "-stream_loop", QString::number(loops), "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s",
                 QStringLiteral("%1x%2").arg(kW).arg(kH), "-i", raw, "-vf",
                 QStringLiteral("scale=%1:%2:flags=bicubic,format=bgra").arg(cell.width()).arg(cell.height()), "-f",
                 "null", "-"});
        // RUSAGE_CHILDREN counts a child only once it has ended and been waited for, so the second
        // reading must come after this.
        p.waitForFinished(-1);
        return BenchProc::OwnCpuSeconds(RUSAGE_CHILDREN) - c0;
    };
    std::vector<double> v;
    for (int r = 0; r < kRepeats; ++r)
    {
        // -stream_loop gives the number of extra plays: 0 converts one picture and 99 converts
        // 100. The difference is 99 pictures, the divisor below, and start-up cancels out.
        const double one = run(0), many = run(kFrames * 2 - 1);
        v.push_back((many - one) * 1000.0 / (kFrames * 2 - 1));
    }
    return BenchReport::Of(v).median;
}
} // namespace

int main(int argc, char **argv)
{
    // A platform set by the caller is kept; offscreen is only the default.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // A 1080p YV12 picture: a luma ramp and coloured chroma.
    g_block.assign(sizeof(stDef_VideoDecInfo) - 8 + size_t(kW) * kH * 3 / 2, 0);
    QX_SetYV12Header(Info()->bmih);
    Info()->bmih.biWidth = kW;
    Info()->bmih.biHeight = kH;
    Info()->bmih.biSizeImage = kW * kH * 3 / 2;
    unsigned char *pic = Info()->m_F_p_Picture();
    // Luma runs from 16 to 235 along the diagonals, and the chroma bytes below from 64 to 191, so
    // the picture is not one flat colour.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            pic[size_t(y) * kW + x] = uint8_t(16 + (x + y) % 220);
    for (size_t i = size_t(kW) * kH; i < size_t(kW) * kH * 3 / 2; ++i)
        pic[i] = uint8_t(64 + i % 128);
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("pic.yuv"));
    {
        // The same picture in ffmpeg's plane order (Y, U, V).
        FILE *f = std::fopen(raw.toLocal8Bit().constData(), "wb");
        if (!f)
            return 1;
        // YV12 stores V before U. With y = 2073600 and q = 518400, U starts at y + q and is
        // written first, then V from y.
        const size_t y = size_t(kW) * kH, q = y / 4;
        std::fwrite(pic, 1, y, f);
        std::fwrite(pic + y + q, 1, q, f);
        std::fwrite(pic + y, 1, q, f);
        std::fclose(f);
    }
    bool keeps64 = false;
    // These are indexes into the table of layouts, not cell counts; 4 stands for 16 cells and 8
    // for 64. Each turn builds a fresh wall.
    for (int layout : {4, 8})
    {
        QSize cell;
        const Ours ours = RunWall(layout, cell);
        const double base = FfmpegPerPicture(raw, cell);
        const int n = layout == 4 ? 16 : 64;
        std::printf("%d cells of %dx%d: %.3f ms CPU per cell and picture (ffmpeg swscale %.3f ms); one frame over "
                    "all cells %.1f ms (%.1f fps possible)\n",
                    n, cell.width(), cell.height(), ours.cpuPerCell, base, ours.passMs, 1000.0 / ours.passMs);
        BenchReport::Result(QStringLiteral("bench_divwall.cells%1_cpu_per_cell").arg(n).toStdString(),
                            ours.cpuPerCell, base, "ms/picture");
        // 25 frames a second leave 1000 / 25 = 40 ms for one pass over all cells, painting
        // included.
        if (n == 64)
            keeps64 = ours.passMs <= 40.0;
    }
    std::printf("64 cells %s 25 fps on one draw thread\n", keeps64 ? "keep" : "do not keep");
    return 0;
}
