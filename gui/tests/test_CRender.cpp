#include "gui/render/CRender.h"

#include "base/CSFunc.h"
#include "gui/tests/RenderFixtures.h"
#include "testkit/QxGuiTest.h"
#include "testkit/QxTestKit.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace RenderFixtures;

namespace
{
constexpr int kW = 1280, kH = 720;

BITMAPINFOHEADER Yv12Header(int w, int h)
{
    BITMAPINFOHEADER bmi{};
    bmi.biSize = sizeof bmi;
    bmi.biWidth = w;
    bmi.biHeight = h;
    bmi.biPlanes = 1;
    bmi.biBitCount = 12;
    bmi.biCompression = CRender::vs_nFccYV12;
    bmi.biSizeImage = DWORD(w * h * 3 / 2);
    return bmi;
}

// A 640 x 480 widget with a surface, and a draw request for a picture.
struct RenderTest : ::testing::Test
{
    std::unique_ptr<QWidget> wnd;
    std::shared_ptr<CDrawSurface> surface;
    CRender render;

    void SetUp() override
    {
        wnd = std::make_unique<QWidget>();
        wnd->resize(640, 480);
        surface = CDrawSurface::s_F_p_Attach(wnd.get());
        wnd->show();
        QApplication::processEvents();
        CRender::s_S_SetClock(nullptr);
    }
    void TearDown() override { CRender::s_S_SetClock(nullptr); }

    CRender::stDef_DrawInfo Info(const std::vector<uint8_t> &pic, int w, int h, bool fill, uint32_t type = 0)
    {
        CRender::stDef_DrawInfo info;
        info.vm_pWnd = surface;
        info.vm_pPic = pic.data();
        info.vm_nPicLen = pic.size();
        info.vm_bmi = Yv12Header(w, h);
        info.vm_rcSrc = CRect(0, 0, w, h);
        info.vm_nRenderType = type;
        info.vm_bFill = fill;
        return info;
    }
    QImage Grab()
    {
        QApplication::processEvents();
        return QxTest::Grab(wnd.get());
    }
};

QRgb Black() { return qRgb(0, 0, 0); }

// Colour of source column sx of a picture converted by CSFunc (xvidcore).
QRgb CsfuncColour(std::vector<uint8_t> pic, int w, int h, int sx, int sy)
{
    std::vector<uint8_t> bgr(size_t(w) * h * 3);
    CSFunc::s_S_YV12_to_BGR(bgr.data(), pic.data(), pic.data() + w * h * 5 / 4, pic.data() + w * h, w, h);
    const uint8_t *p = bgr.data() + (size_t(h - 1 - sy) * w + sx) * 3; // bottom row first
    return qRgb(p[2], p[1], p[0]);
}
} // namespace

TEST(CRenderCalShowRect, IntegerArithmeticWithItsTolerance)
{
    struct Case
    {
        CRect src, show;
        int result;
        CRect expect;
    };
    const Case cases[] = {
        // 16:9 into 4:3: full width, 361 rows from row 59.
        {{0, 0, 1280, 720}, {0, 0, 640, 480}, 1, {0, 59, 640, 420}},
        // Equal ratios, and ratios 1/100 apart (177 and 176), are left alone.
        {{0, 0, 640, 480}, {0, 0, 320, 240}, 0, {0, 0, 320, 240}},
        {{0, 0, 1280, 720}, {0, 0, 640, 362}, 0, {0, 0, 640, 362}},
        // 4 apart: unchanged; 5 apart: fitted.
        {{0, 0, 100, 100}, {0, 0, 104, 100}, 0, {0, 0, 104, 100}},
        {{0, 0, 100, 100}, {0, 0, 105, 100}, 1, {2, 0, 102, 100}},
        // 4:3 into a wide target at an offset: full height, centred width 399.
        {{0, 0, 640, 480}, {10, 20, 810, 320}, 1, {210, 20, 609, 320}},
        // A source part, not the whole picture, sets the ratio.
        {{100, 0, 420, 480}, {0, 0, 640, 480}, 1, {162, 0, 478, 480}},
        // Empty heights change nothing.
        {{0, 0, 640, 0}, {0, 0, 640, 480}, 0, {0, 0, 640, 480}},
        {{0, 0, 640, 480}, {0, 0, 640, 0}, 0, {0, 0, 640, 0}},
    };
    CRender render;
    for (const Case &c : cases)
    {
        CRect show = c.show;
        EXPECT_EQ(render.m_F_n_CalShowRect(c.src, show), c.result);
        EXPECT_EQ(show, c.expect) << show.left << "," << show.top << "," << show.right << "," << show.bottom;
    }
}

TEST_F(RenderTest, KeptRatioDrawsBetweenBlackBarsInFfmpegColours)
{
    const auto pic = BarsYV12(kW, kH);
    const QByteArray ref = FfmpegRgb24(pic, kW, kH);
    ASSERT_FALSE(ref.isEmpty()) << "ffmpeg conversion failed";

    ASSERT_TRUE(render.m_F_b_DrawPicture(Info(pic, kW, kH, false)));
    const QImage img = Grab();
    // 640 x 361 from row 59: black above and below.
    for (int x : {0, 100, 320, 639})
    {
        EXPECT_EQ(QxTest::ColourAt(img, x, 58), Black());
        EXPECT_NE(QxTest::ColourAt(img, x, 59), Black());
        EXPECT_NE(QxTest::ColourAt(img, x, 419), Black());
        EXPECT_EQ(QxTest::ColourAt(img, x, 420), Black());
    }
    EXPECT_EQ(QxTest::CountColour(img, QRect(0, 0, 640, 59), Black()), 640 * 59);
    EXPECT_EQ(QxTest::CountColour(img, QRect(0, 420, 640, 60), Black()), 640 * 60);
    // The middle of every bar, against ffmpeg's and CSFunc's conversions.
    for (int bar = 0; bar < 7; ++bar)
    {
        const int sx = (2 * bar + 1) * kW / 14, x = sx / 2;
        const uint8_t *p = reinterpret_cast<const uint8_t *>(ref.constData()) + (size_t(360) * kW + sx) * 3;
        const QRgb got = QxTest::ColourAt(img, x, 240);
        EXPECT_TRUE(QxTest::SameColour(got, qRgb(p[0], p[1], p[2]), 3))
            << "bar " << bar << " got " << std::hex << got << " ffmpeg " << qRgb(p[0], p[1], p[2]);
        EXPECT_TRUE(QxTest::SameColour(got, CsfuncColour(pic, kW, kH, sx, 360), 2)) << "bar " << bar;
    }
}

// A scaled picture looks as ffmpeg scales it: no visible loss over the whole tile.
TEST_F(RenderTest, ScaledPictureMatchesFfmpegsScaledPicture)
{
    constexpr int kSide = 720, kOutW = 640, kOutH = 480;
    const auto pic = SmoothYV12(kSide);
    const QByteArray ref = FfmpegRgb24(pic, kSide, kSide, kOutW, kOutH);
    ASSERT_FALSE(ref.isEmpty()) << "ffmpeg conversion failed";

    ASSERT_TRUE(render.m_F_b_DrawPicture(Info(pic, kSide, kSide, true)));
    const QImage img = Grab().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(img.size(), QSize(kOutW, kOutH));
    double err = 0;
    for (int y = 0; y < kOutH; ++y)
        for (int x = 0; x < kOutW; ++x)
        {
            const QRgb got = img.pixel(x, y);
            const uint8_t *p = reinterpret_cast<const uint8_t *>(ref.constData()) + (size_t(y) * kOutW + x) * 3;
            for (const int d : {qRed(got) - p[0], qGreen(got) - p[1], qBlue(got) - p[2]})
                err += double(d) * d;
        }
    const double mse = err / (3.0 * kOutW * kOutH);
    const double psnr = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
    EXPECT_GE(psnr, 40.0) << "PSNR " << psnr << " dB";
}

TEST_F(RenderTest, FillCoversEveryPixelAndBorderFramesOnlyThePlainPath)
{
    const auto pic = BarsYV12(kW, kH); // no black bar
    ASSERT_TRUE(render.m_F_b_DrawPicture(Info(pic, kW, kH, true)));
    QImage img = Grab();
    EXPECT_EQ(QxTest::CountColour(img, img.rect(), Black(), 8), 0);

    struct Case
    {
        uint32_t type;
        bool framed;
    };
    for (const Case c : {Case{0, true}, Case{2, false}, Case{7, true}})
    {
        // Each case starts from a black client area: the plain path clears only inside
        // the border, so what was drawn there before stays.
        wnd->resize(641, 480);
        wnd->resize(640, 480);
        QApplication::processEvents();
        auto info = Info(pic, kW, kH, true, c.type);
        info.vm_nBorder = 10;
        CRender fresh;
        ASSERT_TRUE(fresh.m_F_b_DrawPicture(info));
        img = Grab();
        const int nBlackFrame = QxTest::CountColour(img, QRect(0, 0, 640, 10), Black()) +
                                QxTest::CountColour(img, QRect(0, 470, 640, 10), Black()) +
                                QxTest::CountColour(img, QRect(0, 10, 10, 460), Black()) +
                                QxTest::CountColour(img, QRect(630, 10, 10, 460), Black());
        EXPECT_EQ(nBlackFrame, c.framed ? 2 * 640 * 10 + 2 * 10 * 460 : 0) << "type " << c.type;
        EXPECT_EQ(QxTest::CountColour(img, QRect(10, 10, 620, 460), Black(), 8), 0) << "type " << c.type;
    }
    // A border that leaves nothing of the client area draws nothing.
    auto info = Info(pic, kW, kH, true);
    info.vm_nBorder = 240;
    EXPECT_FALSE(render.m_F_b_DrawPicture(info));
}

TEST_F(RenderTest, Direct3DTypeFitsByTheSmallerScaleCentred)
{
    // 1280 x 720 into 640 x 480: scale 0.5, rows 60 to 419.
    const auto pic = BarsYV12(kW, kH);
    ASSERT_TRUE(render.m_F_b_DrawPicture(Info(pic, kW, kH, false, 2)));
    const QImage img = Grab();
    EXPECT_EQ(QxTest::ColumnExtent(img, 320, Black()).first, 0);
    EXPECT_EQ(QxTest::CountColour(img, QRect(0, 0, 640, 60), Black()), 640 * 60);
    EXPECT_EQ(QxTest::CountColour(img, QRect(0, 420, 640, 60), Black()), 640 * 60);
    EXPECT_EQ(QxTest::CountColour(img, QRect(0, 60, 640, 360), Black(), 8), 0);
}

TEST_F(RenderTest, DrawBmpShowsTheRowsUpsideDown)
{
    const auto pic = HalvesYV12(320, 240, kBars[5], kBars[6]); // red over blue
    ASSERT_TRUE(render.m_F_b_DrawPicture(Info(pic, 320, 240, true)));
    const QImage upright = Grab();
    ASSERT_TRUE(render.m_F_b_DrawBmp(Info(pic, 320, 240, true)));
    const QImage flipped = Grab();
    EXPECT_FALSE(QxTest::SameColour(QxTest::ColourAt(upright, 320, 5), QxTest::ColourAt(upright, 320, 474), 30));
    for (int y : {0, 5, 100, 239, 240, 300, 479})
        for (int x : {0, 320, 639})
            EXPECT_EQ(QxTest::ColourAt(flipped, x, y), QxTest::ColourAt(upright, x, 479 - y)) << x << "," << y;
}

TEST_F(RenderTest, SourceRectangleAndCallerTargetAreHonoured)
{
    // The first two bars of seven (columns 0 to 365) stretched over a caller's target, which
    // is never fitted even with fill false.
    const auto pic = BarsYV12(kW, kH);
    auto info = Info(pic, kW, kH, false);
    info.vm_rcSrc = CRect(0, 0, 2 * kW / 7, kH);
    info.vm_rcShow = CRect(100, 50, 500, 450);
    ASSERT_TRUE(render.m_F_b_DrawPicture(info));
    const QImage img = Grab();
    const QRgb white = QxTest::ColourAt(img, 150, 250), yellow = QxTest::ColourAt(img, 450, 250);
    EXPECT_TRUE(QxTest::SameColour(white, CsfuncColour(pic, kW, kH, 90, 360), 2));
    EXPECT_TRUE(QxTest::SameColour(yellow, CsfuncColour(pic, kW, kH, 270, 360), 2));
    EXPECT_EQ(QxTest::RowExtent(img, 250, white, 2).first, 100);
    EXPECT_EQ(QxTest::RowExtent(img, 250, yellow, 2).last, 499);
    EXPECT_EQ(QxTest::ColumnExtent(img, 150, white, 2).first, 50);
    EXPECT_EQ(QxTest::ColumnExtent(img, 150, white, 2).last, 449);
    EXPECT_EQ(QxTest::CountColour(img, QRect(0, 0, 100, 480), Black()), 100 * 480);
}

TEST_F(RenderTest, ClientClearedOnlyWhenTheTargetChanges)
{
    // Two renderers share one surface, each with its own quarter; a renderer clears the
    // client area when its target first changes, and not again while it stays.
    const auto red = HalvesYV12(64, 64, kBars[5], kBars[5]);
    const auto blue = HalvesYV12(64, 64, kBars[6], kBars[6]);
    CRender other;
    auto a = Info(red, 64, 64, true);
    a.vm_rcShow = CRect(0, 0, 320, 240);
    auto b = Info(blue, 64, 64, true);
    b.vm_rcShow = CRect(320, 240, 640, 480);
    ASSERT_TRUE(render.m_F_b_DrawPicture(a));
    ASSERT_TRUE(other.m_F_b_DrawPicture(b)); // new target: clears a's quarter
    QImage img = Grab();
    EXPECT_EQ(QxTest::ColourAt(img, 100, 100), Black());
    ASSERT_TRUE(render.m_F_b_DrawPicture(a)); // unchanged target: only draws
    ASSERT_TRUE(other.m_F_b_DrawPicture(b));
    img = Grab();
    EXPECT_NE(QxTest::ColourAt(img, 100, 100), Black());
    EXPECT_NE(QxTest::ColourAt(img, 500, 400), Black());
    EXPECT_EQ(QxTest::ColourAt(img, 500, 100), Black());
}

TEST_F(RenderTest, DibPicturesBottomUpWithPaddedRows)
{
    // 6 x 4 pixels: 18 or 24 bytes of pixels per row, padded to 20 or 24.
    for (int bits : {24, 32})
    {
        const int w = 6, h = 4, bpp = bits / 8, stride = (w * bpp + 3) & ~3;
        std::vector<uint8_t> pic(size_t(stride) * h, 0xEE); // padding bytes must not show
        for (int row = 0; row < h; ++row)
            for (int x = 0; x < w; ++x)
            {
                uint8_t *p = pic.data() + size_t(row) * stride + x * bpp;
                // Stored bottom row first: rows 0 and 1 are the picture's bottom (blue).
                p[0] = row < 2 ? 255 : 0;
                p[1] = 0;
                p[2] = row < 2 ? 0 : 255;
            }
        CRender::stDef_DrawInfo info;
        info.vm_pWnd = surface;
        info.vm_pPic = pic.data();
        info.vm_nPicLen = pic.size();
        info.vm_bmi.biSize = 40;
        info.vm_bmi.biWidth = w;
        info.vm_bmi.biHeight = h;
        info.vm_bmi.biBitCount = WORD(bits);
        info.vm_rcSrc = CRect(0, 0, w, h);
        info.vm_bFill = true;
        ASSERT_TRUE(render.m_F_b_DrawPicture(info)) << bits;
        const QImage img = Grab();
        EXPECT_TRUE(QxTest::SameColour(QxTest::ColourAt(img, 320, 20), qRgb(255, 0, 0), 2)) << bits;
        EXPECT_TRUE(QxTest::SameColour(QxTest::ColourAt(img, 320, 460), qRgb(0, 0, 255), 2)) << bits;
        EXPECT_TRUE(QxTest::SameColour(QxTest::ColourAt(img, 635, 20), qRgb(255, 0, 0), 2)) << bits;

        // One byte short of the last row: refused.
        info.vm_nPicLen = pic.size() - 1;
        EXPECT_FALSE(render.m_F_b_DrawPicture(info)) << bits;
    }
}

TEST_F(RenderTest, BadInputDrawsNothing)
{
    const auto pic = BarsYV12(64, 64);
    struct Case
    {
        const char *name;
        void (*spoil)(CRender::stDef_DrawInfo &);
    };
    const Case cases[] = {
        {"null picture", [](CRender::stDef_DrawInfo &i) { i.vm_pPic = nullptr; }},
        {"zero width", [](CRender::stDef_DrawInfo &i) { i.vm_bmi.biWidth = 0; }},
        {"zero height", [](CRender::stDef_DrawInfo &i) { i.vm_bmi.biHeight = 0; }},
        {"odd width", [](CRender::stDef_DrawInfo &i) { i.vm_bmi.biWidth = 63; }},
        {"odd height", [](CRender::stDef_DrawInfo &i) { i.vm_bmi.biHeight = 63; }},
        {"negative size", [](CRender::stDef_DrawInfo &i) { i.vm_bmi.biWidth = -64; }},
        {"header larger than the buffer", [](CRender::stDef_DrawInfo &i) { i.vm_bmi.biHeight = 66; }},
        {"buffer one byte short", [](CRender::stDef_DrawInfo &i) { i.vm_nPicLen -= 1; }},
        {"huge header", [](CRender::stDef_DrawInfo &i) { i.vm_bmi.biWidth = i.vm_bmi.biHeight = 0x40000000; }},
        {"16-bit DIB", [](CRender::stDef_DrawInfo &i) { i.vm_bmi.biCompression = 0; i.vm_bmi.biBitCount = 16; }},
        {"no window", [](CRender::stDef_DrawInfo &i) { i.vm_pWnd.reset(); }},
        {"source outside the picture", [](CRender::stDef_DrawInfo &i) { i.vm_rcSrc = CRect(100, 100, 200, 200); }},
    };
    for (const Case &c : cases)
    {
        auto info = Info(pic, 64, 64, true);
        c.spoil(info);
        EXPECT_FALSE(render.m_F_b_DrawPicture(info)) << c.name;
        EXPECT_FALSE(render.m_F_b_DrawBmp(info)) << c.name;
        info.vm_nRenderType = 2;
        EXPECT_FALSE(render.m_F_b_DrawPicture(info)) << c.name;
        const QImage img = Grab();
        EXPECT_EQ(QxTest::CountColour(img, img.rect(), Black()), 640 * 480) << c.name;
    }

    // A closed window: the surface is detached and refuses.
    wnd.reset();
    EXPECT_FALSE(surface->m_F_b_IsAttached());
    EXPECT_TRUE(surface->m_F_rc_GetClient().IsRectEmpty());
    EXPECT_FALSE(render.m_F_b_DrawPicture(Info(pic, 64, 64, true)));
}

namespace
{
int64_t g_nNow = 1000;
int64_t TestClock() { return g_nNow; }
} // namespace

TEST_F(RenderTest, DirectDrawTypeDrawsPlainlyThroughTheRetryGate)
{
    CRender::s_S_SetClock(TestClock);
    CRender::vs_nCanUseDD7 = 1;
    CRender::vs_nDXRetryTm = 0;
    CRender::vs_bToldRenderer = false;
    const auto pic = BarsYV12(64, 64);
    // The diagnostics of the whole sequence, from standard error.
    const bool hadDebug = std::getenv("QX_DEBUG") != nullptr;
    ::setenv("QX_DEBUG", "1", 0);
    QxTest::TempDir logDir;
    const std::string log = logDir.Path("stderr");
    const int saved = ::dup(2);
    const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(logFd, 2);
    ::close(logFd);

    // The first try fails and closes DirectDraw for 5 seconds; the picture is drawn anyway.
    g_nNow = 1000;
    ASSERT_TRUE(render.m_F_b_DrawPicture(Info(pic, 64, 64, true, 1)));
    EXPECT_EQ(CRender::vs_nCanUseDD7, 0);
    EXPECT_EQ(CRender::vs_nDXRetryTm, 1005);
    QImage img = Grab();
    EXPECT_EQ(QxTest::CountColour(img, img.rect(), Black(), 8), 0);

    // Within the 5 seconds nothing is retried, by this renderer or another.
    g_nNow = 1004;
    CRender other;
    EXPECT_TRUE(other.m_F_b_DrawPicture(Info(pic, 64, 64, true, 1)));
    EXPECT_TRUE(render.m_F_b_DrawPicture(Info(pic, 64, 64, true, 1)));
    EXPECT_EQ(CRender::vs_nCanUseDD7, 0);
    EXPECT_EQ(CRender::vs_nDXRetryTm, 1005);

    // Then it is tried again, fails again and closes again.
    g_nNow = 1005;
    EXPECT_TRUE(render.m_F_b_DrawPicture(Info(pic, 64, 64, true, 1)));
    EXPECT_EQ(CRender::vs_nCanUseDD7, 0);
    EXPECT_EQ(CRender::vs_nDXRetryTm, 1010);

    // Other types only reopen the gate when its time has come.
    g_nNow = 1011;
    EXPECT_TRUE(render.m_F_b_DrawPicture(Info(pic, 64, 64, true, 0)));
    EXPECT_EQ(CRender::vs_nCanUseDD7, 1);
    // Twenty more retries, as in a long run: each fails and closes the gate again.
    for (int i = 0; i < 20; ++i)
    {
        g_nNow += CRender::vs_nRetrySec;
        EXPECT_TRUE(render.m_F_b_DrawPicture(Info(pic, 64, 64, true, 1)));
        EXPECT_EQ(CRender::vs_nCanUseDD7, 0);
    }
    CRender::vs_nCanUseDD7 = 1;
    CRender::vs_nDXRetryTm = 0;

    // One line for all of them, and it names the renderer that draws.
    ::dup2(saved, 2);
    ::close(saved);
    if (!hadDebug)
        ::unsetenv("QX_DEBUG");
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (line.find("DirectDraw") != std::string::npos)
            lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("plain renderer"), std::string::npos) << lines[0];
}

TEST_F(RenderTest, DrawThreadOutlivesTheWidget)
{
    // A draw thread keeps drawing while the GUI thread paints and then closes the window:
    // every draw before the close lands, every draw after it is refused.
    const auto pic = BarsYV12(kW, kH);
    std::atomic<int> nDrawn{0}, nRefused{0};
    std::atomic<bool> bStop{false};
    std::thread drawer([&] {
        CRender own;
        auto info = Info(pic, kW, kH, false);
        while (!bStop)
            (own.m_F_b_DrawPicture(info) ? nDrawn : nRefused)++;
    });
    while (nDrawn < 20)
    {
        QApplication::processEvents();
        QxTest::Grab(wnd.get());
    }
    wnd.reset();
    const int nAfterClose = nRefused;
    while (nRefused < nAfterClose + 20)
        QApplication::processEvents();
    bStop = true;
    drawer.join();
    EXPECT_FALSE(surface->m_F_b_IsAttached());
    EXPECT_GE(nDrawn.load(), 20);
}
