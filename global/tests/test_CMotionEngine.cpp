/*
 * Checks motion detection between an 8-bit base picture and a newer one, over a grid of 32 by 24
 * blocks. The helpers build synthetic pictures and region data, and Detect passes them to an
 * engine: first the parameters with the base picture, then the check-all switch, then the picture
 * to compare. Results are read in two ways: the return value (1 for motion, 0 for none, -1 for
 * unusable input) and the marks on single blocks, which stay readable even when too few blocks
 * changed to report motion. The last test looks at the pixels drawn for a marked block.
 */
#include "global/engines/CMotionEngine.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
using Picture = std::vector<BYTE>;

BITMAPINFOHEADER Header(int w, int h)
{
    BITMAPINFOHEADER hdr{};
    hdr.biSize = 40;
    hdr.biWidth = w;
    hdr.biHeight = h;
    hdr.biPlanes = 1;
    hdr.biBitCount = 8;
    return hdr;
}

Picture Flat(int w, int h, BYTE v = 100)
{
    // Rows are packed without padding. The widths used here (8, 320, 640) are multiples of 4, so
    // this equals the DWORD-aligned row layout of a bitmap.
    return Picture(size_t(w) * h, v);
}

// Nothing is clipped: a square past the right edge would spill into the next row, and one past the
// bottom would write beyond the vector.
void Square(Picture &p, int w, int x, int y, int side, BYTE v)
{
    for (int r = y; r < y + side; ++r)
        std::fill_n(p.begin() + r * w + x, side, v);
}

// Lays out a region as one byte block: a 32-byte header, then 16 bytes per rectangle. The type
// sits at byte 4 and the count at byte 8, which the bad-input test overwrites. The bounding box is
// fixed and does not follow the rectangles.
std::vector<BYTE> RectRegion(std::initializer_list<RECT> rects)
{
    CMotionEngine::RGNDATAHEADER hdr{32, 1, DWORD(rects.size()), DWORD(rects.size() * 16), {0, 0, 320, 240}};
    std::vector<BYTE> data(sizeof hdr);
    std::memcpy(data.data(), &hdr, sizeof hdr);
    for (const RECT &r : rects)
    {
        const BYTE *p = reinterpret_cast<const BYTE *>(&r);
        data.insert(data.end(), p, p + sizeof r);
    }
    return data;
}

int Marks(const CMotionEngine &e)
{
    return int(std::count(e.m_F_b_Getm_HitArray(), e.m_F_b_Getm_HitArray() + CMotionEngine::vs_nBlocks, 1));
}

struct Params
{
    Params(int vw, int vh, int pt = 30, int pc = 10, int bt = 10, std::vector<BYTE> rg = {})
        : w(vw), h(vh), pixelThreshold(pt), percent(pc), blockThreshold(bt), region(std::move(rg))
    {
    }
    int w, h;
    int pixelThreshold, percent, blockThreshold;
    std::vector<BYTE> region;
    bool checkAll = true;
};

int Detect(CMotionEngine &e, const Params &s, const Picture &base, const Picture &pic)
{
    const BITMAPINFOHEADER hdr = Header(s.w, s.h);
    // An empty region goes in as a null pointer with size 0, which selects the whole frame.
    e.m_S_SetParameter(&hdr, base.data(), 2, s.pixelThreshold, s.percent, s.blockThreshold,
                       s.region.empty() ? nullptr : reinterpret_cast<const CMotionEngine::RGNDATA *>(s.region.data()),
                       DWORD(s.region.size()), true);
    e.m_S_SetCheckAll(s.checkAll);
    return e.m_S_MotionDetect(pic.data());
}
}

TEST(CMotionEngine, MovingSquareInsideAndOutsideRegion)
{
    // A 40 x 40 square (16 blocks at 320 x 240, 4 at 640 x 480 per 40 pixels) moves in.
    struct Case
    {
        const char *what;
        int w, h, side;
        BYTE value;
        Params extra;
        int expect, marks;
    };
    const std::vector<BYTE> around = RectRegion({{90, 90, 150, 150}});
    const std::vector<BYTE> elsewhere = RectRegion({{0, 0, 60, 60}, {250, 180, 320, 240}});
    // With 10 x 10 blocks a 40-pixel square covers 4 * 4 = 16 of them. At 640 x 480 the blocks are
    // 20 x 20, so the same square covers only 4, short of the 10 needed. The value 125 differs
    // from the base by 25, under the threshold of 30.
    const Case cases[] = {
        {"in the whole frame", 320, 240, 40, 200, {320, 240}, 1, 16},
        {"in a region around it", 320, 240, 40, 200, {320, 240, 30, 10, 10, around}, 1, 16},
        {"outside the region", 320, 240, 40, 200, {320, 240, 30, 10, 10, elsewhere}, 0, 0},
        {"below the pixel threshold", 320, 240, 40, 125, {320, 240}, 0, 0},
        {"too few blocks", 320, 240, 40, 200, {320, 240, 30, 10, 17}, 0, 16},
        {"at 640 x 480", 640, 480, 80, 200, {640, 480}, 1, 16},
        {"small square at 640 x 480", 640, 480, 40, 200, {640, 480}, 0, 4},
    };
    for (const Case &c : cases)
    {
        CMotionEngine e;
        const Picture base = Flat(c.w, c.h);
        Picture pic = base;
        // The position scales with the frame (100 becomes 200 at 640 x 480), so the square starts
        // on a block edge and covers whole blocks.
        Square(pic, c.w, c.w * 100 / 320, c.h * 100 / 240, c.side, c.value);
        EXPECT_EQ(Detect(e, c.extra, base, pic), c.expect) << c.what;
        EXPECT_EQ(Marks(e), c.marks) << c.what;
        EXPECT_EQ(e.m_F_n_GetChangedBlocks(), c.marks) << c.what;
    }
}

TEST(CMotionEngine, BlockThresholdIsTenSampledPixels)
{
    // 320 x 240: 10 x 10 blocks, every pixel sampled, 10 must differ. 640 x 480: 20 x 20
    // blocks sampled every second pixel of every second row, again 10.
    for (int scale : {1, 2})
    {
        for (int n : {9, 10})
        {
            const int w = 320 * scale, h = 240 * scale;
            CMotionEngine e;
            const Picture base = Flat(w, h);
            Picture pic = base;
            for (int i = 0; i < n; ++i) // n sampled pixels of block 0
                pic[size_t((i / 5) * scale) * w + (i % 5) * scale] = 255;
            // A block threshold of 1 lets block 0 alone decide the result. For scale 2 and i = 9
            // the changed pixel is at row 2, column 8, still on the sampled grid.
            Params s{w, h, 30, 10, 1};
            EXPECT_EQ(Detect(e, s, base, pic), n >= 10 ? 1 : 0) << scale << "/" << n;
            EXPECT_EQ(e.m_F_b_Getm_HitArray()[0], n >= 10 ? 1 : 0);
        }
    }
}

TEST(CMotionEngine, PixelThresholdAndEarlyStop)
{
    const Picture base = Flat(320, 240);
    struct Case
    {
        int delta;
        bool checkAll;
        int expect, marks;
    };
    // A difference must exceed the threshold: 31 marks all 32 * 24 = 768 blocks, 30 marks none.
    // With checkAll off the scan ends once the 10 blocks needed for motion are found, leaving
    // exactly 10 marks.
    for (const Case c : {Case{31, true, 1, 768}, Case{30, true, 0, 0}, Case{31, false, 1, 10}, Case{0, true, 0, 0}})
    {
        CMotionEngine e;
        const Picture pic = Flat(320, 240, BYTE(100 + c.delta));
        Params s{320, 240};
        s.checkAll = c.checkAll;
        EXPECT_EQ(Detect(e, s, base, pic), c.expect) << c.delta;
        EXPECT_EQ(Marks(e), c.marks) << c.delta;
    }
}

TEST(CMotionEngine, BaseUpdateRegionAndBadInput)
{
    CMotionEngine e;
    EXPECT_EQ(e.m_S_MotionDetect(Flat(320, 240).data()), -1); // no size yet

    const Picture base = Flat(320, 240);
    Picture moved = base;
    Square(moved, 320, 0, 0, 60, 250);
    Params s{320, 240};
    EXPECT_EQ(Detect(e, s, base, moved), 1);
    EXPECT_EQ(e.m_S_MotionDetect(moved.data()), 0); // the picture became the base
    EXPECT_EQ(e.m_S_MotionDetect(nullptr), -1);
    // With updating off the base set by hand stays in place, so the same picture shows motion
    // twice in a row.
    e.m_S_SetUpdateBaseImage(false);
    e.m_S_UpdateBaseImg(base.data());
    EXPECT_EQ(e.m_S_MotionDetect(moved.data()), 1);
    EXPECT_EQ(e.m_S_MotionDetect(moved.data()), 1);
    // The pixel and block thresholds change at once.
    e.m_S_SetSensitivityLevel(2, 200, 10, 10);
    // The square differs from the base by 250 - 100 = 150, which no longer exceeds 200.
    EXPECT_EQ(e.m_S_MotionDetect(moved.data()), 0);

    // Region data that is cut short, of another kind or claims too many rectangles
    // gives the whole frame.
    std::vector<BYTE> cut = RectRegion({{0, 0, 10, 10}});
    // One rectangle makes 32 + 16 = 48 bytes, so 40 cuts it in half.
    cut.resize(40);
    std::vector<BYTE> kind = RectRegion({{0, 0, 10, 10}});
    kind[4] = 2;
    std::vector<BYTE> many = RectRegion({{0, 0, 10, 10}});
    many[8] = 200;
    for (const auto &bad : {cut, kind, many})
    {
        CMotionEngine e2;
        Params sb{320, 240};
        sb.region = bad;
        // Had the 10 x 10 rectangle been used, only one block could change and the result would be
        // 0. The 1 therefore shows the fallback to the whole frame.
        EXPECT_EQ(Detect(e2, sb, base, moved), 1);
        EXPECT_TRUE(e2.m_S_IsSelectRgn());
        EXPECT_EQ(e2.m_F_p_GetRegion()->m_F_GetRects().size(), 1u);
        EXPECT_EQ(e2.m_F_p_GetRegion()->m_F_GetRects()[0].right, 320);
    }
    // A region touching no block selects none.
    CMotionEngine e3;
    Params se{320, 240};
    se.region = RectRegion({{400, 300, 500, 400}});
    EXPECT_EQ(Detect(e3, se, base, moved), 0);
    EXPECT_FALSE(e3.m_S_IsSelectRgn());

    // Pictures smaller than the grid: 48 one-pixel blocks, the rest empty. A block needs
    // at least one differing pixel, so identical pictures never show motion.
    CMotionEngine e4;
    // Ten percent of a one-pixel block is less than one pixel, so the minimum of one differing
    // pixel decides here.
    Params tiny{8, 6};
    EXPECT_EQ(Detect(e4, tiny, Flat(8, 6), Flat(8, 6)), 0);
    EXPECT_EQ(Marks(e4), 0);
    EXPECT_EQ(Detect(e4, tiny, Flat(8, 6), Flat(8, 6, 255)), 1);
    EXPECT_EQ(Marks(e4), 48);
}

TEST(CMotionEngine, ShowImageFramesChangedBlocks)
{
    CMotionEngine e;
    const Picture base = Flat(320, 240, 0);
    Picture pic = base;
    Square(pic, 320, 100, 100, 10, 250); // one block: below the block count, no "M"
    Params s{320, 240};
    ASSERT_EQ(Detect(e, s, base, pic), 0);
    ASSERT_EQ(Marks(e), 1);

    // The device is twice the picture's size in both directions, so picture pixel (105, 105)
    // appears around (210, 210).
    QImage img(640, 480, QImage::Format_RGB32);
    img.fill(Qt::blue);
    const BITMAPINFOHEADER hdr = Header(320, 240);
    CMotionEngine fresh;
    fresh.m_S_ShowImage(&img, pic.data(), &hdr, true); // no header set yet: nothing
    EXPECT_EQ(img.pixel(0, 0), QColor(Qt::blue).rgb());
    // The parameters' header is the one the pictures are shown with.
    e.m_S_ShowImage(&img, pic.data(), &hdr, true);
    EXPECT_EQ(img.pixel(0, 0), qRgb(0, 0, 0));
    // Block 10 * 32 + 10 covers 200..219 x 200..219 of the 640 x 480 device.
    EXPECT_EQ(img.pixel(200, 205), qRgb(255, 255, 0));
    EXPECT_EQ(img.pixel(219, 219), qRgb(255, 255, 0));
    // Only the outline of the block is yellow; its inside keeps the picture's grey of 250.
    EXPECT_EQ(img.pixel(210, 210), qRgb(250, 250, 250));
    EXPECT_NE(img.pixel(199, 205), qRgb(255, 255, 0));

    img.fill(Qt::blue);
    // The header alone is enough for drawing: no base picture or thresholds have been set on this
    // engine.
    fresh.m_S_SetImageInfo(&hdr);
    fresh.m_S_ShowImage(&img, pic.data(), &hdr, false);
    EXPECT_EQ(img.pixel(0, 0), qRgb(0, 0, 0));
}
