// States of the video renderer and of the fisheye dewarping renderer.
#include "base/CSFunc.h"
#include "base/media/CDewarp.h"
#include "gui/render/CRender.h"
#include "gui/screens/QxScreens.h"

#include <QImage>
#include <QPainter>

#include <cmath>
#include <vector>

namespace
{
// A YV12 test card: eight colour bars over a grey ramp, 320 x 180.
std::vector<uint8_t> Card(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB888);
    const QColor bars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue, Qt::black};
    QPainter p(&img);
    // Integer division can leave gaps between bars, so each is one pixel wider than w / 8 and the
    // next one paints over the excess. At w = 320 bar 1 starts at 40 and bar 0 is 41 wide; the
    // last is clipped by the image.
    for (int i = 0; i < 8; ++i)
        p.fillRect(QRect(i * w / 8, 0, w / 8 + 1, h * 2 / 3), bars[i]);
    // The ramp reaches both ends of the scale: x = 0 gives 0 and x = 319 gives 319 * 255 / 319 =
    // 255. The divisor requires w to be at least 2.
    for (int x = 0; x < w; ++x)
        p.fillRect(QRect(x, h * 2 / 3, 1, h - h * 2 / 3), QColor::fromHsv(0, 0, x * 255 / (w - 1)));
    // The painter must let go of img before the next line assigns a new image to it.
    p.end();
    img = img.rgbSwapped(); // B, G, R in memory
    // YV12 holds a full Y plane and two planes of a quarter size: for 320 x 180 that is 57600 + 2
    // * 14400 = 86400 bytes. Both sides must be even for the quarter planes to come out whole.
    std::vector<uint8_t> yv12(size_t(w) * h * 3 / 2);
    std::vector<uint8_t> bgr(size_t(w) * h * 3);
    // QImage pads its rows to a multiple of four bytes while the converter gets packed rows, so
    // the copy goes row by row. A width of 320 needs no padding (960 bytes), but 322 would give
    // 966 bytes in a row of 968.
    for (int y = 0; y < h; ++y)
        std::memcpy(bgr.data() + size_t(y) * w * 3, img.constScanLine(y), size_t(w) * 3);
    // In YV12 the V plane comes straight after Y, at w * h = 57600, and U follows at w * h * 5 / 4
    // = 72000. The call therefore passes Y, U, V, with the later address before the earlier one;
    // swapping them would exchange the two chroma planes.
    CSFunc::s_S_BGR_to_YV12(bgr.data(), yv12.data(), yv12.data() + w * h * 5 / 4, yv12.data() + w * h, w, h);
    return yv12;
}

// A fisheye picture: hue by direction, rings by distance from the centre, black outside.
std::vector<uint8_t> Fisheye(int s)
{
    std::vector<uint8_t> bgr(size_t(s) * s * 3);
    for (int y = 0; y < s; ++y)
        for (int x = 0; x < s; ++x)
        {
            // r is 1 on the circle that touches the sides of the square, so the corners lie beyond
            // it and stay black.
            const double dx = x - s / 2.0, dy = y - s / 2.0, r = std::hypot(dx, dy) / (s / 2.0);
            QColor c = Qt::black;
            if (r < 1.0)
            {
                // atan2 gives -pi to pi, which is shifted and scaled to 0 to 359, the hue range
                // fromHsv accepts. Straight right is angle 0 and gives int(0.5 * 359) = 179.
                const int hue = int((std::atan2(dy, dx) + M_PI) / (2 * M_PI) * 359);
                // Twelve rings cross sixteen sectors, and comparing the two parities makes a
                // chequered pattern of light and dark fields, so that bent lines show after
                // dewarping.
                const bool ring = int(r * 12) % 2 == 0, spoke = int((std::atan2(dy, dx) + M_PI) * 8 / M_PI) % 2 == 0;
                c = QColor::fromHsv(hue, 200, ring != spoke ? 240 : 150);
            }
            uint8_t *p = bgr.data() + (size_t(y) * s + x) * 3;
            p[0] = uint8_t(c.blue());
            p[1] = uint8_t(c.green());
            p[2] = uint8_t(c.red());
        }
    std::vector<uint8_t> yv12(size_t(s) * s * 3 / 2);
    CSFunc::s_S_BGR_to_YV12(bgr.data(), yv12.data(), yv12.data() + s * s * 5 / 4, yv12.data() + s * s, s, s);
    return yv12;
}

std::unique_ptr<QWidget> MakeRender(bool fill, int border, uint32_t type)
{
    constexpr int w = 320, h = 180;
    // Built on the first call and kept for the later ones; info takes a bare pointer into it, so
    // the buffer must not be changed or released while a draw uses it.
    static const std::vector<uint8_t> card = Card(w, h);
    auto pWnd = std::make_unique<QWidget>();
    // The window is 4:3 and the card 16:9, which is what makes the states differ: at full width
    // the card keeps its shape at 180 rows and leaves 60 of the 240 free, while filling stretches
    // it.
    pWnd->resize(320, 240);
    auto surface = CDrawSurface::s_F_p_Attach(pWnd.get());
    CRender render;
    CRender::stDef_DrawInfo info;
    info.vm_pWnd = surface;
    info.vm_pPic = card.data();
    info.vm_nPicLen = card.size();
    info.vm_bmi.biSize = 40;
    info.vm_bmi.biWidth = w;
    info.vm_bmi.biHeight = h;
    // Twelve bits a pixel is the average over the three planes: 320 * 180 * 12 / 8 = 86400, the
    // same as card.size().
    info.vm_bmi.biBitCount = 12;
    info.vm_bmi.biCompression = CRender::vs_nFccYV12;
    info.vm_rcSrc = CRect(0, 0, w, h);
    info.vm_nRenderType = type;
    info.vm_nBorder = border;
    info.vm_bFill = fill;
    // render and info end with this function and main grabs the window afterwards, so the drawn
    // frame has to remain with the window and its surface.
    return render.m_F_b_DrawPicture(info) ? std::move(pWnd) : nullptr;
}

class PictureHost : public QWidget
{
public:
    // The size is read from m_img because the parameter has been moved from by then.
    explicit PictureHost(QImage img) : m_img(std::move(img)) { resize(m_img.size()); }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).drawImage(0, 0, m_img); }

private:
    QImage m_img;
};

std::unique_ptr<QWidget> MakeDewarp(int mode, int cell)
{
    constexpr int s = 480;
    static const std::vector<uint8_t> fisheye = Fisheye(s);
    // The braces zero the members that are not set below. The mode has to be in place before the
    // matrix is calculated from info, and the selected cell is filled in after that.
    stDef_FishEye info{};
    info.vm_nMode = mode;
    CDewarp::s_S_CalculateMatrix(&info, 0, 0, 0, 0);
    info.vm_nSelWnd = cell;
    CDewarp dewarp;
    // The two calls report success in opposite ways, true for the first and 0 for the second. A
    // failed create skips the dewarping.
    if (!dewarp.m_F_b_Create(&info, s) || dewarp.m_F_n_Dewarping(&info, s, fisheye.data(), fisheye.size()) != 0)
        return nullptr;
    // This QImage only wraps the buffer, s * 4 bytes a row, and owns nothing. The buffer comes
    // from the local dewarp, so copy() below takes the pixels before dewarp is destroyed.
    const QImage img(dewarp.m_F_p_GetData(true), s, s, s * 4, QImage::Format_RGB32);
    return std::make_unique<PictureHost>(img.copy());
}

[[maybe_unused]] const bool vs_bAdded = [] {
    QxScreens::Add("CRender", "fill", [](const QString &) { return MakeRender(true, 0, 0); });
    QxScreens::Add("CRender", "keep-ratio", [](const QString &) { return MakeRender(false, 0, 0); });
    QxScreens::Add("CRender", "border", [](const QString &) { return MakeRender(true, 10, 0); });
    QxScreens::Add("CRender", "direct3d-keep-ratio", [](const QString &) { return MakeRender(false, 10, 2); });
    // Each layout with one cell selected (the last cell of the layout, or the only view).
    const int cells[] = {0, 0, 4, 5, 5, 1, 2, 7, 1, 2};
    // cells is indexed by the mode itself, so its first two entries are not read and a mode above
    // 9 would need a longer table. Mode 4 reads cells[4] = 5 and registers as mode4-cell5. The
    // lambda copies both numbers because they are gone when main calls it.
    for (int mode = 2; mode <= 9; ++mode)
    {
        const int cell = cells[mode];
        QxScreens::Add("CDewarp", QStringLiteral("mode%1-cell%2").arg(mode).arg(cell),
                       [mode, cell](const QString &) { return MakeDewarp(mode, cell); });
    }
    return true;
}();
} // namespace
