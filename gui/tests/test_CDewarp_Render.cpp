/*
 * Renders square YV12 pictures through CDewarp and checks the pixels it gives back. Record makes
 * the view record, m_F_b_Create prepares a renderer for one mode and side, m_F_n_Dewarping draws a
 * picture with the record's current matrices, zooms and selection, and m_F_p_GetData returns the
 * result as BGRA or as planes. Reference computes the same pixels on the CPU from the formulas,
 * and WorstDifference compares the two on a grid. Other tests cover the result codes, the red
 * selection frame and the order of the planes.
 */
#include "base/media/CDewarp.h"

#include "base/CSFunc.h"
#include "gui/tests/RenderFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

// Movable but not copyable, so two objects never share one renderer, and a move cannot throw
// halfway through the handover.
static_assert(!std::is_copy_constructible_v<CDewarp> && !std::is_copy_assignable_v<CDewarp>);
static_assert(std::is_nothrow_move_constructible_v<CDewarp> && std::is_nothrow_move_assignable_v<CDewarp>);

namespace
{
// The view record of a mode after a reset.
stDef_FishEye Record(int mode, int selected = 0)
{
    stDef_FishEye info{};
    info.vm_nMode = mode;
    CDewarp::s_S_CalculateMatrix(&info, 0, 0, 0, 0);
    // Written after the reset, so the selection stands whatever the reset puts into the record.
    info.vm_nSelWnd = selected;
    return info;
}

// The renderer's result written out in double precision from the formulas: the picture
// centred in a 2048 x 2048 texture (black luma, grey chroma around it), texel centres at
// half steps, bilinear samples, the view program's colour constants.
class Reference
{
public:
    Reference(const std::vector<uint8_t> &pic, int s) : m_pic(pic), m_s(s)
    {
        // k grows in proportion to the side, since radii are measured in the fixed 2048 texture:
        // 0.268 for side 1920, 0.134 for side 960.
        const double k = 1100.0 / std::pow(1920.0 / s, 2) / s / 2.135;
        m_a = -0.009722 * k;
        m_b = -0.02543 * k;
        m_c = 0.08873 * k;
        m_d = 1.036 * k;
        // The cast cuts towards zero, which matters for sides above 2048. Side 2200 gives -76 +
        // 0.11 = -75.89 and so column -75, while the row origin is -76.
        m_c0 = int((2048 - s) * 0.5 + 0.0000500083 * s);
        m_r0 = int((2048 - s) * 0.5);
    }

    // Colour (r, g, b) of output pixel (x, y) of the record's layout.
    void Pixel(const stDef_FishEye &info, int x, int y, double rgb[3]) const
    {
        const CDewarp::stDef_View *views = nullptr;
        const int n = CDewarp::s_F_n_GetViews(info.vm_nMode, &views);
        // Half a pixel is added to sample at pixel centres. At side 600, x = 300 gives px =
        // 0.50083, and in a cell from 1/3 to 2/3 that becomes u = 0.005, just right of the middle.
        const double px = (x + 0.5) / m_s, py = (y + 0.5) / m_s;
        for (int i = 0; i < n; ++i)
        {
            const auto &v = views[i];
            // Left and top are inclusive, right and bottom are not, so a point on a border shared
            // by two views falls into just one of them.
            if (px < v.vm_fLeft || px >= v.vm_fRight || py < v.vm_fTop || py >= v.vm_fBottom)
                continue;
            const double u = -1 + 2 * (px - v.vm_fLeft) / (v.vm_fRight - v.vm_fLeft);
            const double w = -1 + 2 * (py - v.vm_fTop) / (v.vm_fBottom - v.vm_fTop);
            double tu, tv;
            TexturePoint(v.vm_kind, info.vm_matrix[i], info.vm_fZoom[i], u, w, tu, tv);
            const double Y = Sample(tu, tv, 0) / 255, U = Sample(tu, tv, 2) / 255, V = Sample(tu, tv, 1) / 255;
            // The border around the picture has luma 0 and chroma 128. Red is then 0.801 - 0.871 =
            // -0.070, and green and blue also come out negative, so the clamp turns the border
            // black.
            const double c[3] = {1.1643 * Y + 1.5958 * V - 0.870668769,
                                 1.1643 * Y - 0.39173 * U - 0.8129 * V + 0.529546261,
                                 1.1643 * Y + 2.017 * U - 1.08126879};
            for (int j = 0; j < 3; ++j)
                rgb[j] = std::round(std::clamp(c[j], 0.0, 1.0) * 255);
            return;
        }
        // Outside the views the expected value is -1. WorstDifference then accepts up to 2 per
        // channel at a limit of 3, which is practically black.
        rgb[0] = rgb[1] = rgb[2] = -1;
    }

private:
    // Radius in texture widths for an angle from the lens axis. There is no constant term, so
    // angle 0 lands on the centre. At side 1920 an angle of 90 degrees gives 0.453, or 928 of the
    // picture's 960 pixels from centre to edge.
    double Lens(double theta) const { return theta * (((m_a * theta + m_b) * theta + m_c) * theta + m_d); }

    void TexturePoint(CDewarp::emDef_View_Kind kind, const XMFLOAT4X4 &m, float zoom, double u, double v, double &tu,
                      double &tv) const
    {
        const double t = 1 / std::sqrt(2.0), pi = std::acos(-1.0);
        if (kind == CDewarp::emDef_Kind_Raw)
        {
            tu = ((2048 - m_s) / 2.0 + 0.0000500083 * m_s) / 2048 + (u + 1) / 2 * m_s / 2048;
            tv = (2048 - m_s) / 4096.0 + (v + 1) / 2 * m_s / 2048;
            return;
        }
        if (kind == CDewarp::emDef_Kind_Panorama0 || kind == CDewarp::emDef_Kind_Panorama180)
        {
            // Each panorama sweeps about 64 degrees to either side of its middle, and the two
            // middles lie opposite each other. The angle from the axis falls from 1.56 at the top
            // (v = -1) to 0.36 at the bottom (v = 1), so the top row shows the rim of the circle.
            const double phi = ((kind == CDewarp::emDef_Kind_Panorama180 ? 2 * pi : 0) - u * t * pi) * 0.5;
            const double r = Lens(0.6 * (1.6 - v));
            tu = 0.5 + r * std::cos(phi);
            tv = 0.5 + r * std::sin(phi);
            return;
        }
        double d[3];
        if (kind == CDewarp::emDef_Kind_Cylinder)
        {
            // The cylinder covers 90 degrees to each side and uses neither matrix nor zoom, so
            // moving the view has no effect on it here.
            const double phi = u * pi / 2;
            d[0] = std::sin(phi);
            d[1] = v * t;
            d[2] = std::cos(phi);
        }
        else
            for (int i = 0; i < 3; ++i)
                d[i] = u * t * m.m[0][i] + v * t * m.m[1][i] + zoom * m.m[2][i] + m.m[3][i];
        // Just the angle to the axis and the ratios d / rho are used, so the direction needs no
        // normalising. atan2 also handles directions behind the image plane, where d[2] is
        // negative.
        const double rho = std::hypot(d[0], d[1]);
        const double r = Lens(std::fabs(std::atan2(rho, d[2])));
        tu = 0.5 + r * d[0] / rho;
        tv = 0.5 + r * d[1] / rho;
    }

    // Texel of plane p (0 Y, 1 the plane at s x s, 2 the one after) in its texture.
    double Texel(int p, int i, int j) const
    {
        const int side = p == 0 ? m_s : m_s / 2;
        const int x = i - (p == 0 ? m_c0 : m_c0 / 2), y = j - (p == 0 ? m_r0 : m_r0 / 2);
        if (x < 0 || y < 0 || x >= side || y >= side)
            return p == 0 ? 0 : 128;
        // The planes follow each other without padding. For side 64 luma starts at 0, the first
        // chroma plane at 4096 and the second at 5120.
        const size_t base = p == 0 ? 0 : size_t(m_s) * m_s * (p == 1 ? 4 : 5) / 4;
        return m_pic[base + size_t(y) * side + x];
    }

    double Sample(double tu, double tv, int p) const
    {
        const int n = p == 0 ? 2048 : 1024;
        // Texel i has its centre at i + 0.5. tu = 0.5 in the 2048 texture gives x = 1023.5, an
        // even mix of texels 1023 and 1024. floor is needed because x can be negative, where a
        // plain cast would round the wrong way.
        const double x = tu * n - 0.5, y = tv * n - 0.5;
        const int i = int(std::floor(x)), j = int(std::floor(y));
        const double fx = x - i, fy = y - j;
        return (Texel(p, i, j) * (1 - fx) + Texel(p, i + 1, j) * fx) * (1 - fy) +
               (Texel(p, i, j + 1) * (1 - fx) + Texel(p, i + 1, j + 1) * fx) * fy;
    }

    // Held by reference, so the picture must outlive this object.
    const std::vector<uint8_t> &m_pic;
    int m_s;
    double m_a, m_b, m_c, m_d;
    int m_c0, m_r0;
};

// Compares a grid of points away from the overlay's lines; returns the worst difference.
int WorstDifference(CDewarp &dewarp, const Reference &ref, const stDef_FishEye &info, int s, int step)
{
    const uint8_t *bgra = dewarp.m_F_p_GetData(true);
    int worst = 0;
    for (int y = step / 2; y < s; y += step)
        for (int x = step / 2; x < s; x += step)
        {
            // True within 5 pixels of a possible cell border or of the square's edge, whichever
            // layout is drawn. At side 1920 this skips 635 to 645 around the line at 640.
            auto nearLine = [s](int c) {
                for (double f : {0.0, 1.0 / 3, 0.5, 2.0 / 3, 1.0})
                    if (std::abs(c - int(f * s)) < 6)
                        return true;
                return false;
            };
            // The top-left 80 x 80 pixels are left out as well, because the overlay's number
            // stands there when no cell is selected.
            if (nearLine(x) || nearLine(y) || (x < 80 && y < 80))
                continue;
            double rgb[3];
            ref.Pixel(info, x, y, rgb);
            const uint8_t *p = bgra + (size_t(y) * s + x) * 4;
            worst = std::max({worst, std::abs(p[2] - int(rgb[0])), std::abs(p[1] - int(rgb[1])),
                              std::abs(p[0] - int(rgb[2]))});
        }
    return worst;
}

bool IsRed(const uint8_t *bgra, int s, int x, int y)
{
    const uint8_t *p = bgra + (size_t(y) * s + x) * 4;
    return p[2] > 200 && p[1] < 50 && p[0] < 50;
}
} // namespace

TEST(CDewarpRender, CreationRefusesWhatCannotBeDrawn)
{
    CDewarp dewarp;
    EXPECT_EQ(dewarp.m_F_p_GetData(true), nullptr);
    EXPECT_EQ(dewarp.m_F_p_GetData(false), nullptr);
    const std::vector<uint8_t> pic(64 * 64 * 3 / 2, 128);
    auto info = Record(4);
    // Arguments that are valid in themselves still give 2 as long as no renderer has been created.
    EXPECT_EQ(dewarp.m_F_n_Dewarping(&info, 64, pic.data(), pic.size()), 2);

    struct Case
    {
        int mode, side;
        bool ok;
    };
    // Modes 2 to 9 are accepted. The refused sides are paired with the valid mode 4, so the side
    // alone is to blame; 63 is odd and could not be halved for the chroma planes.
    const Case cases[] = {{0, 64, false}, {1, 64, false}, {10, 64, false},  {-1, 64, false}, {4, 0, false},
                          {4, -64, false}, {4, 63, false}, {4, 8192, false}, {2, 64, true},   {3, 64, true},
                          {4, 64, true},  {5, 64, true},  {6, 64, true},    {7, 64, true},   {8, 64, true},
                          {9, 64, true}};
    for (const Case &c : cases)
    {
        stDef_FishEye rec = Record(c.mode);
        EXPECT_EQ(dewarp.m_F_b_Create(&rec, c.side), c.ok) << c.mode << " " << c.side;
        EXPECT_EQ(dewarp.m_F_p_GetData(true) != nullptr, c.ok);
        if (c.ok)
        {
            EXPECT_EQ(dewarp.m_F_n_Dewarping(&rec, c.side, pic.data(), pic.size()), 0) << c.mode;
            EXPECT_EQ(dewarp.m_F_n_GetMode(), c.mode);
        }
    }
    // A failed creation also drops the renderer that was there: the mode goes from 9 to 0.
    EXPECT_FALSE(dewarp.m_F_b_Create(nullptr, 64));
    EXPECT_EQ(dewarp.m_F_n_GetMode(), 0);
}

TEST(CDewarpRender, ResultsForChangedAndBadArguments)
{
    const std::vector<uint8_t> pic(64 * 64 * 3 / 2, 128);
    auto info = Record(7);
    CDewarp dewarp;
    ASSERT_TRUE(dewarp.m_F_b_Create(&info, 64));
    EXPECT_EQ(dewarp.m_F_n_Dewarping(&info, 64, pic.data(), pic.size()), 0);
    // Another side gives 1 even though the buffer is too small for 128, so the change of side is
    // reported ahead of the size. Side 0 counts as a bad argument and gives 2.
    EXPECT_EQ(dewarp.m_F_n_Dewarping(&info, 128, pic.data(), pic.size()), 1);
    EXPECT_EQ(dewarp.m_F_n_Dewarping(nullptr, 64, pic.data(), pic.size()), 2);
    EXPECT_EQ(dewarp.m_F_n_Dewarping(&info, 64, nullptr, pic.size()), 2);
    EXPECT_EQ(dewarp.m_F_n_Dewarping(&info, 0, pic.data(), pic.size()), 2);
    EXPECT_EQ(dewarp.m_F_n_Dewarping(&info, 64, pic.data(), pic.size() - 1), 2);
    // A record with garbage matrices and zooms (it comes from shared memory) still renders.
    for (auto &m : info.vm_matrix)
        std::memset(&m, 0xFF, sizeof m);
    info.vm_fZoom[0] = INFINITY;
    EXPECT_EQ(dewarp.m_F_n_Dewarping(&info, 64, pic.data(), pic.size()), 0);
    info.vm_nSelWnd = 1234;
    EXPECT_EQ(dewarp.m_F_n_Dewarping(&info, 64, pic.data(), pic.size()), 0);
    // Mode 4 is valid, but this renderer was created for mode 7, so the answer is the same as for
    // a changed side.
    info.vm_nMode = 4;
    EXPECT_EQ(dewarp.m_F_n_Dewarping(&info, 64, pic.data(), pic.size()), 1);

    // Moving hands the renderer over.
    CDewarp moved(std::move(dewarp));
    EXPECT_EQ(dewarp.m_F_p_GetData(true), nullptr);
    EXPECT_NE(moved.m_F_p_GetData(true), nullptr);
    moved.m_S_Destroy();
    EXPECT_EQ(moved.m_F_p_GetData(true), nullptr);
    EXPECT_EQ(moved.m_F_n_GetSide(), 0);
}

TEST(CDewarpRender, Side1920Mode4CentreIsTheScaledCircleAndViewsMatchTheFormulas)
{
    constexpr int s = 1920;
    const auto pic = RenderFixtures::SmoothYV12(s);
    const Reference ref(pic, s);
    auto info = Record(4);
    CDewarp dewarp;
    ASSERT_TRUE(dewarp.m_F_b_Create(&info, s));
    ASSERT_EQ(dewarp.m_F_n_Dewarping(&info, s, pic.data(), pic.size()), 0);
    const uint8_t *bgra = dewarp.m_F_p_GetData(true);

    // The centre cell (640 x 640 from 640, 640) is the whole picture scaled by a third:
    // pixel (i, j) shows source pixel (3 i + 1, 3 j + 1), compared with CSFunc's conversion.
    std::vector<uint8_t> src = pic, bgr(size_t(s) * s * 3);
    // U is passed before V although V comes first in the buffer, hence the offset of 5/4 ahead of
    // the offset of 1.
    CSFunc::s_S_YV12_to_BGR(bgr.data(), src.data(), src.data() + s * s * 5 / 4, src.data() + s * s, s, s);
    int worst = 0;
    for (int j = 4; j < 636; j += 9)
        for (int i = 4; i < 636; i += 9)
        {
            const uint8_t *got = bgra + (size_t(640 + j) * s + 640 + i) * 4;
            // The converted picture is stored bottom up, so the row is mirrored: j = 4 means
            // source row 13, found in row 1906.
            const uint8_t *want = bgr.data() + (size_t(s - 1 - (3 * j + 1)) * s + 3 * i + 1) * 3;
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(got[c] - want[c]));
        }
    // xvidcore takes one chroma sample per 2 x 2 block where the renderer interpolates.
    EXPECT_LE(worst, 6);

    // Every cell, at points on a grid, against the formulas.
    EXPECT_LE(WorstDifference(dewarp, ref, info, s, 37), 3);
}

TEST(CDewarpRender, EveryLayoutAndMovedViewsMatchTheFormulas)
{
    struct Case
    {
        int mode, side;
        float pan, tilt, zoom;
    };
    const Case cases[] = {
        {2, 960, 0, 0, 0},      {3, 960, 0, 0, 0}, {5, 960, 0, 0, 0}, {6, 960, 0, 0, 0},
        {7, 960, 0, 0, 0},      {8, 960, 0, 0, 0}, {9, 960, 0, 0, 0},
        {7, 960, 0.05f, -0.04f, 0.2f}, // every view moved and zoomed: the tables follow
        {4, 2200, 0, 0, 0},            // sides above 2048
    };
    for (const Case &c : cases)
    {
        const auto pic = RenderFixtures::SmoothYV12(c.side);
        const Reference ref(pic, c.side);
        auto info = Record(c.mode);
        CDewarp dewarp;
        ASSERT_TRUE(dewarp.m_F_b_Create(&info, c.side));
        ASSERT_EQ(dewarp.m_F_n_Dewarping(&info, c.side, pic.data(), pic.size()), 0);
        if (c.pan != 0 || c.zoom != 0)
        {
            // The views move after a first draw on the same renderer, so the second draw must pick
            // up the new matrices and zoom without another creation.
            CDewarp::s_S_CalculateMatrix(&info, c.side, c.pan, c.tilt, c.zoom);
            ASSERT_EQ(dewarp.m_F_n_Dewarping(&info, c.side, pic.data(), pic.size()), 0);
        }
        EXPECT_LE(WorstDifference(dewarp, ref, info, c.side, c.side / 40 + 1), 3) << "mode " << c.mode;
    }
}

TEST(CDewarpRender, OverlayFramesTheSelectedCell)
{
    constexpr int s = 600;
    const auto pic = RenderFixtures::SmoothYV12(s);
    struct Case
    {
        int mode, cell;
        int l, t, r, b; // the red frame: the whole square, or the cell
    };
    const Case cases[] = {
        {7, 0, 0, 0, s, s},         // no selection: the whole square
        {5, 0, 0, 0, s, s},         {8, 1, 0, 0, s, s}, // single views: always the whole square
        {7, 5, 200, 200, 400, 400}, // the centre of nine
        {2, 4, 300, 300, s, s},     // the bottom-right quarter
        {9, 2, 0, 300, s, s},       // the lower strip
    };
    for (const Case &c : cases)
    {
        auto info = Record(c.mode, c.cell);
        CDewarp dewarp;
        ASSERT_TRUE(dewarp.m_F_b_Create(&info, s));
        ASSERT_EQ(dewarp.m_F_n_Dewarping(&info, s, pic.data(), pic.size()), 0);
        const uint8_t *bgra = dewarp.m_F_p_GetData(true);
        // An inner edge is expected on the cell's end coordinate itself, such as 400, but at the
        // outer border that would be 600, one past the last pixel, so it becomes 599.
        const int r = std::min(c.r, s - 1), b = std::min(c.b, s - 1);
        // All four edges are traced, end to end.
        for (int k = 0; k <= 100; ++k)
        {
            const int x = c.l + (r - c.l) * k / 100, y = c.t + (b - c.t) * k / 100;
            EXPECT_TRUE(IsRed(bgra, s, x, c.t) && IsRed(bgra, s, x, b)) << c.mode << "/" << c.cell << " x " << x;
            EXPECT_TRUE(IsRed(bgra, s, c.l, y) && IsRed(bgra, s, r, y)) << c.mode << "/" << c.cell << " y " << y;
        }
        // The number sits 10 pixels inside the frame's corner; the middle of the frame is not red.
        int nRed = 0;
        // A box of 33 x 48 pixels that starts 12 pixels inside the frame, so the frame's own lines
        // are not counted as part of the number.
        for (int y = c.t + 12; y < c.t + 60; ++y)
            for (int x = c.l + 12; x < c.l + 45; ++x)
                nRed += IsRed(bgra, s, x, y);
        EXPECT_GT(nRed, 40) << c.mode << "/" << c.cell;
        // The shift of 7 moves the probe off the exact middle, where some layouts have a cell
        // border.
        EXPECT_FALSE(IsRed(bgra, s, (c.l + r) / 2 + 7, (c.t + b) / 2 + 7));
    }

    // The grid of nine is black, except where the red frame lies over it.
    auto info = Record(7, 0);
    CDewarp dewarp;
    ASSERT_TRUE(dewarp.m_F_b_Create(&info, s));
    ASSERT_EQ(dewarp.m_F_n_Dewarping(&info, s, pic.data(), pic.size()), 0);
    // Pixel (200, 300) lies on the line at one third, halfway between the frame's top and bottom
    // edges.
    const uint8_t *p = dewarp.m_F_p_GetData(true) + (size_t(300) * s + 200) * 4;
    EXPECT_LT(p[0] + p[1] + p[2], 10);
}

TEST(CDewarpRender, PlanarOutputKeepsThePlaneOrder)
{
    // One colour everywhere (a reddish orange: V high, U low), cylinder view.
    constexpr int s = 256;
    std::vector<uint8_t> pic(size_t(s) * s * 3 / 2);
    std::memset(pic.data(), 120, size_t(s) * s);
    std::memset(pic.data() + s * s, 200, s * s / 4);    // V
    std::memset(pic.data() + s * s * 5 / 4, 90, s * s / 4); // U
    auto info = Record(8);
    CDewarp dewarp;
    ASSERT_TRUE(dewarp.m_F_b_Create(&info, s));
    ASSERT_EQ(dewarp.m_F_n_Dewarping(&info, s, pic.data(), pic.size()), 0);
    const uint8_t *bgra = dewarp.m_F_p_GetData(true) + (size_t(s / 2) * s + s / 2) * 4;
    // V = 200 and U = 90 give a red of about 237 and a blue of about 46; with the chroma planes
    // swapped, blue would be the high one.
    EXPECT_GT(bgra[2], bgra[0] + 100); // red, not blue
    const uint8_t *out = dewarp.m_F_p_GetData(false);
    ASSERT_NE(out, nullptr);
    // Row 64 and column 64 of a chroma plane 128 wide: 64 * 128 + 64 = 8256. The planes come out
    // in the order they went in, luma, V, U.
    const size_t c = size_t(s / 4) * (s / 2) + s / 4; // the middle of a chroma plane
    EXPECT_NEAR(out[size_t(s / 2) * s + s / 2], 120, 3);
    EXPECT_NEAR(out[size_t(s) * s + c], 200, 3);
    EXPECT_NEAR(out[size_t(s) * s * 5 / 4 + c], 90, 3);
}
