// The renderer members of CDewarp: the views of a square fisheye picture computed on the
// processor. Each output pixel has a lookup-table entry, the point of the source picture it
// shows (from the lens model, the view's matrix and zoom); a frame is then one bilinear pass
// over the table, the colour conversion, and the overlay painted with QPainter.
#include "base/media/CDewarp.h"

#include "base/CSFunc.h"

#include <QFont>
#include <QGuiApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace
{
constexpr int kTex = CDewarp::vs_nTexSide; // the source texture the lens model is given in
constexpr int kPad = 2;                    // border of the padded planes, in samples
constexpr double kPi = 3.14159265358979323846;

// Colour conversion of the view program, in 8-bit units: coefficients scaled by 2^10,
// samples in 8.6 fixed point, results in 16 fractional bits.
constexpr int Coef(double c) { return int(c * 1024 + (c < 0 ? -0.5 : 0.5)); }
constexpr int Off(double c) { return int(c * 255 * 65536 + (c < 0 ? -0.5 : 0.5)) + 32768; }
constexpr int kCY = Coef(1.1643), kCRV = Coef(1.5958), kCGU = Coef(0.39173), kCGV = Coef(0.8129),
              kCBU = Coef(2.017);
constexpr int kOffR = Off(-0.870668769), kOffG = Off(0.529546261), kOffB = Off(-1.08126879);

inline uint32_t Clamp8(int v)
{
    v >>= 16;
    return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Bilinear sample of a padded plane: 255 x 65536 at most, reduced to 8.6 fixed point.
inline int Bilinear(const uint8_t *p, int stride, int fx, int fy)
{
    const int top = p[0] * (256 - fx) + p[1] * fx;
    const int bottom = p[stride] * (256 - fx) + p[stride + 1] * fx;
    return (top * (256 - fy) + bottom * fy) >> 10;
}

// Bilinear sample of two 8-bit lanes (bits 0 and 16) at once; each lane as Bilinear's.
inline uint64_t Bilinear2(const uint32_t *p, int stride, uint32_t fx, uint32_t fy)
{
    const uint32_t top = p[0] * (256 - fx) + p[1] * fx; // lanes stay below 2^16
    const uint32_t bottom = p[stride] * (256 - fx) + p[stride + 1] * fx;
    auto widen = [](uint32_t v) { return uint64_t(v & 0xFFFF) | uint64_t(v >> 16) << 32; };
    return widen(top) * (256 - fy) + widen(bottom) * fy;
}

// Runs fn(first, end) over [0, count) split among a few threads (the caller's among them).
template <class Fn> void ParallelRows(int count, Fn fn)
{
    const int nThreads = std::clamp(int(std::thread::hardware_concurrency()), 1, 4);
    if (nThreads == 1 || count < 64)
    {
        fn(0, count);
        return;
    }
    std::vector<std::thread> workers;
    const int step = (count + nThreads - 1) / nThreads;
    for (int first = step; first < count; first += step)
    {
        try
        {
            workers.emplace_back(fn, first, std::min(count, first + step));
        }
        catch (...)
        {
            fn(first, std::min(count, first + step)); // no thread to spare: do it here
        }
    }
    fn(0, std::min(count, step));
    for (auto &w : workers)
        w.join();
}
} // namespace

struct CDewarp::stDef_Renderer
{
    int nMode = 0;
    int nSide = 0;
    int nShift = 0; // fractional bits of the table coordinates
    const stDef_View *pViews = nullptr;
    int nViews = 0;

    // Per output pixel: (x + 1) and (y + 1) of the source luma point it shows, each in 16
    // bits with nShift fractional bits, clamped to -1 .. side (black beyond the picture).
    std::vector<uint32_t> table;
    struct stDef_ViewState
    {
        int x0, x1, y0, y1; // pixel rectangle of the cell, right and bottom exclusive
        XMFLOAT4X4 matrix;  // what the table was computed from
        float zoom;
    };
    std::array<stDef_ViewState, 9> views{};

    // Where the picture lies in the lens model's texture, and the chroma offsets that follow.
    int c0 = 0, r0 = 0;
    int dxChroma = 0, dyChroma = 0; // in table units

    // The source planes with a black border (luma 0, chroma 128); chroma as U | V << 16,
    // so that both are filtered at once.
    int padW = 0, padCW = 0;
    std::vector<uint8_t> padY;
    std::vector<uint32_t> padUV;

    std::vector<uint8_t> bgra;
    std::vector<uint8_t> planar;
    std::optional<QFont> font; // made only where a GUI application exists

    void m_S_ComputeView(int vl_nView, const stDef_FishEye &vl_info);
    void m_S_Sample(int vl_nFirstRow, int vl_nEndRow);
    void m_S_DrawOverlay(int vl_nSelected);
};

void CDewarp::stDef_Renderer::m_S_ComputeView(int vl_nView, const stDef_FishEye &vl_info)
{
    stDef_ViewState &st = views[vl_nView];
    const stDef_View &view = pViews[vl_nView];
    st.matrix = vl_info.vm_matrix[vl_nView];
    st.zoom = vl_info.vm_fZoom[vl_nView];

    const int s = nSide;
    double coef[4];
    CDewarp::s_S_LensCoef(s, coef);
    const double t = double(float(s / std::sqrt(2.0 * s * s))); // as the shader constant
    const double mercator = double(1.570796251f / float(t));
    const double cellL = double(view.vm_fLeft) * s, cellW = double(view.vm_fRight - view.vm_fLeft) * s;
    const double cellT = double(view.vm_fTop) * s, cellH = double(view.vm_fBottom - view.vm_fTop) * s;
    const double rawU0 = ((kTex - s) / 2.0 + 0.0000500083 * s) / kTex;
    const double rawV0 = (kTex - s) / (2.0 * kTex);
    const double one = double(1 << nShift);
    const double hi = s; // clamp range of a coordinate: -1 .. side
    const XMFLOAT4X4 &m = st.matrix;
    const double zoom = st.zoom;

    auto lens = [&](double theta) {
        return theta * (((coef[0] * theta + coef[1]) * theta + coef[2]) * theta + coef[3]);
    };
    auto quant = [&](double v) {
        if (!(v >= -1.0)) // also not-a-number
            v = -1.0;
        if (v > hi)
            v = hi;
        return uint32_t(std::lround((v + 1.0) * one));
    };

    // The source point (luma pixels of the picture) that output pixel (col, row) shows.
    auto exact = [&](int col, int row, double &x, double &y) {
        const double u = -1.0 + 2.0 * (col + 0.5 - cellL) / cellW;
        const double v = -1.0 + 2.0 * (row + 0.5 - cellT) / cellH;
        double tu = 0.5, tv = 0.5;
        switch (view.vm_kind)
        {
        case CDewarp::emDef_Kind_Raw:
            tu = rawU0 + (u + 1.0) * 0.5 * s / kTex;
            tv = rawV0 + (v + 1.0) * 0.5 * s / kTex;
            break;
        case CDewarp::emDef_Kind_Panorama0:
        case CDewarp::emDef_Kind_Panorama180:
        {
            const double base = view.vm_kind == CDewarp::emDef_Kind_Panorama180 ? 2 * kPi : 0.0;
            const double phi = (base - u * t * double(3.1415925f)) * 0.5;
            const double r = lens(0.6 * (1.6 - v));
            tu = 0.5 + r * std::cos(phi);
            tv = 0.5 + r * std::sin(phi);
            break;
        }
        default:
        {
            double dir[3];
            if (view.vm_kind == CDewarp::emDef_Kind_Cylinder)
            {
                const double phi = std::remainder(u * t * mercator, 2 * kPi);
                dir[0] = std::sin(phi);
                dir[1] = v * t;
                dir[2] = std::cos(phi);
            }
            else
            {
                for (int i = 0; i < 3; ++i)
                    dir[i] = u * t * m.m[0][i] + v * t * m.m[1][i] + zoom * m.m[2][i] + m.m[3][i];
            }
            const double rho = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1]);
            if (rho > 0)
            {
                const double r = lens(std::fabs(std::atan2(rho, dir[2])));
                tu = 0.5 + r * dir[0] / rho;
                tv = 0.5 + r * dir[1] / rho;
            }
            break;
        }
        }
        // Texel centres sit at half steps; the picture starts at (c0, r0).
        x = tu * kTex - 0.5 - c0;
        y = tv * kTex - 0.5 - r0;
    };

    // The mapping is smooth inside a cell: exact on a grid of nodes kGrid pixels apart (and
    // on the last row and column), bilinear between them.
    constexpr int kGrid = 8;
    const int w = st.x1 - st.x0, h = st.y1 - st.y0;
    if (w <= 0 || h <= 0)
        return;
    const int nx = (w - 1 + kGrid - 1) / kGrid + 1, ny = (h - 1 + kGrid - 1) / kGrid + 1;
    auto nodeCol = [&](int i) { return std::min(i * kGrid, w - 1); };
    auto nodeRow = [&](int j) { return std::min(j * kGrid, h - 1); };
    std::vector<double> nodes(size_t(nx) * ny * 2);
    ParallelRows(ny, [&](int first, int end) {
        for (int j = first; j < end; ++j)
            for (int i = 0; i < nx; ++i)
            {
                double *n = &nodes[(size_t(j) * nx + i) * 2];
                exact(st.x0 + nodeCol(i), st.y0 + nodeRow(j), n[0], n[1]);
            }
    });
    ParallelRows(h, [&](int first, int end) {
        for (int dy = first; dy < end; ++dy)
        {
            const int j = std::max(0, std::min(dy / kGrid, ny - 2));
            const int spanY = nodeRow(j + 1) - nodeRow(j);
            const double fy = spanY > 0 ? double(dy - nodeRow(j)) / spanY : 0.0;
            const double *top = &nodes[size_t(j) * nx * 2];
            const double *bottom = ny > 1 ? top + size_t(nx) * 2 : top;
            uint32_t *out = table.data() + size_t(st.y0 + dy) * s + st.x0;
            for (int dx = 0; dx < w; ++dx)
            {
                const int i = std::max(0, std::min(dx / kGrid, nx - 2));
                const int spanX = nodeCol(i + 1) - nodeCol(i);
                const double fx = spanX > 0 ? double(dx - nodeCol(i)) / spanX : 0.0;
                const int i1 = nx > 1 ? i + 1 : i;
                double p[2];
                for (int c = 0; c < 2; ++c)
                {
                    const double a = top[i * 2 + c] + (top[i1 * 2 + c] - top[i * 2 + c]) * fx;
                    const double b = bottom[i * 2 + c] + (bottom[i1 * 2 + c] - bottom[i * 2 + c]) * fx;
                    p[c] = a + (b - a) * fy;
                }
                out[dx] = quant(p[0]) | quant(p[1]) << 16;
            }
        }
    });
}

void CDewarp::stDef_Renderer::m_S_Sample(int vl_nFirstRow, int vl_nEndRow)
{
    const int s = nSide;
    const int k = nShift, mask = (1 << k) - 1, up = 8 - k, one = 1 << k;
    const uint8_t *pY = padY.data() + kPad * padW + kPad;
    const uint32_t *pUV = padUV.data() + kPad * padCW + kPad;
    const uint32_t *tab = table.data();
    uint32_t *out = reinterpret_cast<uint32_t *>(bgra.data());
    const size_t end = size_t(vl_nEndRow) * s;
    for (size_t i = size_t(vl_nFirstRow) * s; i < end; ++i)
    {
        const uint32_t q = tab[i];
        const int xf = int(q & 0xFFFF) - one, yf = int(q >> 16) - one;
        const int Y = Bilinear(pY + (yf >> k) * padW + (xf >> k), padW, (xf & mask) << up, (yf & mask) << up);
        const int cxf = (xf >> 1) + dxChroma, cyf = (yf >> 1) + dyChroma;
        const size_t cOff = size_t((cyf >> k) * padCW + (cxf >> k));
        const int fx = (cxf & mask) << up, fy = (cyf & mask) << up;
        const uint64_t uv = Bilinear2(pUV + cOff, padCW, uint32_t(fx), uint32_t(fy));
        const int U = int(uint32_t(uv) >> 10), V = int((uv >> 32) >> 10);
        const int y = kCY * Y;
        const uint32_t r = Clamp8(y + kCRV * V + kOffR);
        const uint32_t g = Clamp8(y - kCGU * U - kCGV * V + kOffG);
        const uint32_t b = Clamp8(y + kCBU * U + kOffB);
        out[i] = b | g << 8 | r << 16; // alpha 0
    }
}

void CDewarp::stDef_Renderer::m_S_DrawOverlay(int vl_nSelected)
{
    const int s = nSide;
    QImage img(bgra.data(), s, s, s * 4, QImage::Format_RGB32);
    QPainter p(&img);
    auto at = [s](double f) { return int(f * s); };
    auto line = [&p](int x1, int y1, int x2, int y2) { p.drawLine(x1, y1, x2, y2); };

    const bool bSingle = nMode == CDewarp::emDef_Mode_1P || nMode == CDewarp::emDef_Mode_Cylinder;
    if (!bSingle)
    {
        p.setPen(QPen(Qt::black, 5, Qt::SolidLine, Qt::FlatCap));
        const int a = at(1.0 / 3), b = at(2.0 / 3), h = at(0.5);
        switch (nMode)
        {
        case CDewarp::emDef_Mode_1R3P:
        case CDewarp::emDef_Mode_4P:
            line(h, 0, h, s);
            line(0, h, s, h);
            break;
        case CDewarp::emDef_Mode_1R5P:
            line(b, 0, b, s);
            line(0, b, s, b);
            line(b, a, s, a);
            line(a, b, a, s);
            break;
        case CDewarp::emDef_Mode_1R8P:
        case CDewarp::emDef_Mode_9P:
            line(a, 0, a, s);
            line(b, 0, b, s);
            line(0, a, s, a);
            line(0, b, s, b);
            break;
        case CDewarp::emDef_Mode_Panorama:
            line(0, h, s, h);
            break;
        default:
            break;
        }
    }

    p.setPen(QPen(QColor(255, 0, 0), 5, Qt::SolidLine, Qt::SquareCap));
    // Text needs the GUI application's fonts; without one only the frame is drawn.
    const bool bText = font.has_value();
    if (bText)
        p.setFont(*font);
    p.setBackgroundMode(Qt::TransparentMode);
    auto frame = [&](int l, int t, int r, int b, int number) {
        if (bText)
            p.drawText(QRect(l + 10, t + 10, s, s), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                       QString::number(number));
        line(l, t, r, t);
        line(r, t, r, b);
        line(r, b, l, b);
        line(l, b, l, t);
    };
    if (vl_nSelected == 0 || bSingle)
    {
        frame(0, 0, s, s, 1);
        return;
    }
    if (vl_nSelected < 1 || vl_nSelected > 9)
        return;
    for (int i = 0; i < nViews; ++i)
        if (pViews[i].vm_nCell == vl_nSelected)
        {
            const stDef_View &v = pViews[i];
            frame(at(v.vm_fLeft), at(v.vm_fTop), at(v.vm_fRight), at(v.vm_fBottom), vl_nSelected);
            return;
        }
}

CDewarp::CDewarp() = default;
CDewarp::~CDewarp() = default;
CDewarp::CDewarp(CDewarp &&) noexcept = default;
CDewarp &CDewarp::operator=(CDewarp &&) noexcept = default;

bool CDewarp::m_F_b_Create(const stDef_FishEye *pl_pInfo, int vl_nSide)
{
    m_S_Destroy();
    if (!pl_pInfo || vl_nSide < 2 || vl_nSide > vs_nMaxSide || vl_nSide % 2 != 0)
        return false;
    const int nMode = pl_pInfo->vm_nMode;
    if (nMode < emDef_Mode_1R3P || nMode >= emDef_Mode_Count)
        return false;

    auto r = std::make_unique<stDef_Renderer>();
    const int s = vl_nSide;
    r->nMode = nMode;
    r->nSide = s;
    r->nViews = s_F_n_GetViews(nMode, &r->pViews);
    r->nShift = 8;
    while (r->nShift > 2 && (int64_t(s) + 2) << r->nShift > 0xFFFF)
        --r->nShift;

    // The picture's place in the texture, as the upload puts it (truncated towards zero).
    r->c0 = int((kTex - s) * 0.5 + 0.0000500083 * s);
    r->r0 = int((kTex - s) * 0.5);
    // Chroma point = luma point / 2 + (remainder of halving the placement) / 2 - 1/4.
    const int one = 1 << r->nShift;
    r->dxChroma = (2 * (r->c0 - 2 * (r->c0 / 2)) - 1) * one / 4;
    r->dyChroma = (2 * (r->r0 - 2 * (r->r0 / 2)) - 1) * one / 4;

    r->padW = s + 2 * kPad;
    r->padCW = s / 2 + 2 * kPad;
    r->padY.assign(size_t(r->padW) * r->padW, 0);
    r->padUV.assign(size_t(r->padCW) * r->padCW, 128u | 128u << 16);
    r->table.assign(size_t(s) * s, 0);
    r->bgra.assign(size_t(s) * s * 4, 0);
    r->planar.assign(size_t(s) * s * 3 / 2, 0);

    auto px = [s](float f) { return int(std::ceil(double(f) * s - 0.5)); };
    for (int i = 0; i < r->nViews; ++i)
    {
        const stDef_View &v = r->pViews[i];
        r->views[i] = {px(v.vm_fLeft), px(v.vm_fRight), px(v.vm_fTop), px(v.vm_fBottom), {}, 0};
        r->m_S_ComputeView(i, *pl_pInfo);
    }

    // GDI's "Arial" of cell height 50, bold.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    {
        QFont &font = r->font.emplace(QStringLiteral("Arial"));
        font.setBold(true);
        font.setPixelSize(50);
        const int nCell = QFontMetrics(font).height();
        if (nCell > 50)
            font.setPixelSize(std::max(1, 50 * 50 / nCell));
    }

    vm_pRender = std::move(r);
    return true;
}

void CDewarp::m_S_Destroy()
{
    vm_pRender.reset();
}

int CDewarp::m_F_n_Dewarping(const stDef_FishEye *pl_pInfo, int vl_nSide, const unsigned char *pl_pSrc,
                             size_t vl_nSrcLen)
{
    if (!pl_pInfo || !pl_pSrc || vl_nSide <= 0 || !vm_pRender)
        return 2;
    stDef_Renderer &r = *vm_pRender;
    if (pl_pInfo->vm_nMode != r.nMode || vl_nSide != r.nSide)
        return 1;
    const int s = r.nSide;
    const size_t luma = size_t(s) * s, chroma = luma / 4;
    if (vl_nSrcLen < luma + 2 * chroma)
        return 2;

    // The record lives in shared memory: take one copy and work from it.
    stDef_FishEye info;
    std::memcpy(&info, pl_pInfo, sizeof info);
    for (int i = 0; i < r.nViews; ++i)
    {
        const auto kind = r.pViews[i].vm_kind;
        if (kind != emDef_Kind_Perspective)
            continue; // raw, cylinder and panorama views do not depend on the record
        const auto &st = r.views[i];
        if (std::memcmp(&st.matrix, &info.vm_matrix[i], sizeof st.matrix) != 0 ||
            std::memcmp(&st.zoom, &info.vm_fZoom[i], sizeof st.zoom) != 0)
            r.m_S_ComputeView(i, info);
    }

    const int cs = s / 2;
    for (int row = 0; row < s; ++row)
        std::memcpy(r.padY.data() + size_t(row + kPad) * r.padW + kPad, pl_pSrc + size_t(row) * s, s);
    const unsigned char *pV = pl_pSrc + luma, *pU = pV + chroma;
    for (int row = 0; row < cs; ++row)
    {
        uint32_t *out = r.padUV.data() + size_t(row + kPad) * r.padCW + kPad;
        const unsigned char *v = pV + size_t(row) * cs, *u = pU + size_t(row) * cs;
        for (int x = 0; x < cs; ++x)
            out[x] = u[x] | uint32_t(v[x]) << 16;
    }

    ParallelRows(s, [&r](int first, int end) { r.m_S_Sample(first, end); });
    r.m_S_DrawOverlay(info.vm_nSelWnd);
    return 0;
}

unsigned char *CDewarp::m_F_p_GetData(bool vl_bBgra)
{
    if (!vm_pRender)
        return nullptr;
    stDef_Renderer &r = *vm_pRender;
    if (vl_bBgra)
        return r.bgra.data();
    const int s = r.nSide;
    unsigned char *pY = r.planar.data();
    unsigned char *pV = pY + size_t(s) * s, *pU = pV + size_t(s) * s / 4;
    CSFunc::s_S_BGRA_to_YV12(r.bgra.data(), pY, pU, pV, s, s);
    return pY;
}

int CDewarp::m_F_n_GetMode() const
{
    return vm_pRender ? vm_pRender->nMode : 0;
}

int CDewarp::m_F_n_GetSide() const
{
    return vm_pRender ? vm_pRender->nSide : 0;
}
