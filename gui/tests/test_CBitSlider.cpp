/*
 * Checks the bitmap slider by the colours it paints. The fixture writes strips of solid colours as
 * bitmap resources, the tests build track and thumb from their numbers, send mouse events and read
 * pixels back, so a colour tells which frame or track part was drawn. Placement of the thumb and
 * cutting of strips into frames are also checked directly with tables of cases. The back is built
 * before the thumb throughout.
 */
#include "gui/slider/CBitSlider.h"

#include "gui/tests/BitmapResFixture.h"
#include "testkit/QxGuiTest.h"

#include <QApplication>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace
{
const QRgb vs_red = qRgb(255, 0, 0), vs_green = qRgb(0, 255, 0), vs_blue = qRgb(0, 0, 255),
           vs_yellow = qRgb(255, 255, 0), vs_cyan = qRgb(0, 255, 255);
// Resource numbers, under which the fixture files the strips and the slider looks them up.
constexpr UINT vs_nThumb = 200, vs_nOneFrame = 201, vs_nBefore = 202, vs_nAfter = 203;

class BitSliderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The frame order is the meaning: red is normal, green is hover and blue is pressed.
        ASSERT_TRUE(m_res.Add(vs_nThumb, Strip(QSize(20, 20), {vs_red, vs_green, vs_blue})));
        ASSERT_TRUE(m_res.Add(vs_nOneFrame, Strip(QSize(20, 20), {vs_red})));
        ASSERT_TRUE(m_res.Add(vs_nBefore, Strip(QSize(200, 24), {vs_yellow})));
        ASSERT_TRUE(m_res.Add(vs_nAfter, Strip(QSize(200, 24), {vs_cyan})));
        m_host.resize(260, 60);
        m_host.show();
    }

    // The centre pixel is enough, since each frame is one solid colour.
    static QRgb Face(QWidget *w) { return QxTest::ColourAt(QxTest::Grab(w), w->width() / 2, w->height() / 2); }

    BitmapResFixture m_res;
    // The sliders are locals of the test bodies, so they are gone before their parent is and it
    // never deletes them.
    QWidget m_host;
};
} // namespace

TEST_F(BitSliderTest, ThumbShowsNormalHoverPressedFrames)
{
    CBitSlider s(&m_host);
    s.setRange(0, 100);
    s.BuildBackItem(vs_nAfter, vs_nBefore);
    // The slider takes the size of the track picture.
    EXPECT_EQ(s.size(), QSize(200, 24));
    s.BuildThumbItem(vs_nThumb, 20, 20);
    s.show();
    CBitWnd *pThumb = s.m_F_p_Thumb();
    ASSERT_NE(pThumb, nullptr);
    EXPECT_EQ(pThumb->m_F_p_Frames()->vm_nFrameCount, 3u);
    EXPECT_EQ(pThumb->size(), QSize(20, 20));
    EXPECT_EQ(Face(pThumb), vs_red);
    QxTest::MouseMove(pThumb, QPoint(10, 10));
    EXPECT_EQ(Face(pThumb), vs_green);
    QTest::mousePress(pThumb, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(Face(pThumb), vs_blue);
    // Released with the pointer still inside, so the thumb returns to hover and not to normal.
    QTest::mouseRelease(pThumb, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(Face(pThumb), vs_green);
    QxTest::MouseLeave(pThumb);
    EXPECT_EQ(Face(pThumb), vs_red);

    // Once only: a second build leaves the thumb as it is.
    s.BuildThumbItem(vs_nOneFrame, 20, 20);
    EXPECT_EQ(s.m_F_p_Thumb(), pThumb);
    EXPECT_EQ(pThumb->m_F_p_Frames()->vm_nFrameCount, 3u);
}

TEST_F(BitSliderTest, OneFrameInEveryState)
{
    CBitSlider s(&m_host);
    s.BuildBackItem(vs_nAfter, vs_nBefore);
    s.BuildThumbItem(vs_nOneFrame, 20, 20);
    s.show();
    CBitWnd *pThumb = s.m_F_p_Thumb();
    // A strip with one frame has no hover or pressed picture; the first frame has to serve for all
    // states.
    QxTest::MouseMove(pThumb, QPoint(10, 10));
    EXPECT_EQ(Face(pThumb), vs_red);
    QTest::mousePress(pThumb, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(Face(pThumb), vs_red);
    QTest::mouseRelease(pThumb, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(Face(pThumb), vs_red);
}

TEST_F(BitSliderTest, TrackSplitsAtTheThumbAndDragMovesIt)
{
    CBitSlider s(&m_host);
    s.setRange(0, 100);
    s.setValue(50);
    s.BuildBackItem(vs_nAfter, vs_nBefore);
    s.BuildThumbItem(vs_nThumb, 20, 20);
    // Moves the thumb window down to y = 2, which leaves row 1 free of it; the track colours are
    // read in that row below.
    s.SetTopOffset(2);
    s.show();
    QApplication::processEvents();
    CBitWnd *pThumb = s.m_F_p_Thumb();
    const CRect t = s.m_F_rc_SliderThumb();
    // The thumb window: horizontally from the slider thumb's left plus half the extra width.
    EXPECT_EQ(CRect(pThumb->geometry()), CBitSlider::s_F_rc_ThumbPlace(t, 20, 20, 2, false));
    EXPECT_EQ(pThumb->y(), 2);

    const QImage img = QxTest::Grab(&s);
    const QxTest::Extent before = QxTest::RowExtent(img, 1, vs_yellow);
    const QxTest::Extent after = QxTest::RowExtent(img, 1, vs_cyan);
    EXPECT_EQ(before.first, 0);
    // QRect::right() is the last column inside the thumb, so yellow ends on that column and cyan
    // starts on the next.
    EXPECT_EQ(before.last + 1, pThumb->geometry().right() + 1) << "before part up to the thumb's right edge";
    EXPECT_EQ(after.first, pThumb->geometry().right() + 1);
    EXPECT_EQ(after.last, 199);

    // Dragging the thumb window drags the slider.
    QTest::mousePress(pThumb, Qt::LeftButton, {}, QPoint(10, 10));
    // Position 60 is outside the 20 pixel wide thumb and 50 to the right of the press, so the drag
    // must go on beyond the thumb's edge.
    QTest::mouseMove(pThumb, QPoint(60, 10));
    QTest::mouseRelease(pThumb, Qt::LeftButton, {}, QPoint(60, 10));
    EXPECT_GT(s.value(), 50);
}

TEST_F(BitSliderTest, ToolTipWheelAndPlacement)
{
    CBitSlider s(&m_host);
    s.setRange(0, 100);
    s.BuildBackItem(vs_nAfter, vs_nBefore);
    s.BuildThumbItem(vs_nThumb, 20, 20);
    s.show();
    s.setValue(37);
    EXPECT_EQ(s.toolTip(), QStringLiteral("37%"));
    EXPECT_EQ(s.m_F_p_Thumb()->toolTip(), QStringLiteral("37%"));

    // One wheel notch upwards, which would change the value of a plain QSlider; here it has to
    // stay at 37.
    QWheelEvent wheel(QPointF(50, 10), QPointF(s.mapToGlobal(QPoint(50, 10))), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&s, &wheel);
    EXPECT_EQ(s.value(), 37);

    // The shift along the track is half of picture size minus thumb size, and the offset applies
    // across it. In the last case 20 - 21 = -1, half of which is 0, so the left edge stays at 40;
    // rounding down would give 39.
    struct Case
    {
        CRect t;
        int tw, th, offset;
        bool vertical;
        CRect want;
    } cases[] = {
        {CRect(40, 0, 50, 20), 20, 20, 3, false, CRect(45, 3, 65, 23)}, // 10 wider: 5 to the right
        {CRect(0, 40, 20, 50), 20, 20, 4, true, CRect(4, 45, 24, 65)},
        {CRect(40, 0, 60, 20), 20, 8, 0, false, CRect(40, 0, 60, 8)},
        {CRect(40, 0, 61, 20), 20, 8, 0, false, CRect(40, 0, 60, 8)}, // halves toward zero
    };
    for (const Case &c : cases)
        EXPECT_EQ(CBitSlider::s_F_rc_ThumbPlace(c.t, c.tw, c.th, c.offset, c.vertical), c.want);
}

TEST(BitItem, FramesFromStripsAndBadInput)
{
    // The count is the strip's length divided by the frame's, as 60 / 20 = 3. With no frames the
    // requested frame size is still kept.
    struct Case
    {
        QSize img;
        int fw, fh;
        uint32_t count, w, h;
        bool vertical;
    } cases[] = {
        {{60, 20}, 20, 20, 3, 20, 20, false},
        {{60, 20}, 0, 0, 1, 60, 20, false},   // 0: the whole bitmap
        {{60, 20}, -5, -1, 1, 60, 20, false}, // negative as 0
        {{20, 60}, 20, 20, 3, 20, 20, true},  // taller than wide: stacked
        {{20, 20}, 30, 20, 0, 30, 20, false}, // narrower than a frame: no frames
        {{0, 0}, 20, 20, 0, 20, 20, false},   // no bitmap
    };
    for (const Case &c : cases)
    {
        // An empty size stands for a bitmap that failed to load, hence a null image.
        const QImage img = c.img.isEmpty() ? QImage() : Strip(c.img, {vs_red});
        const CBitItem item(img, c.fw, c.fh);
        EXPECT_EQ(item.vm_nFrameCount, c.count) << c.img.width() << "x" << c.img.height() << " " << c.fw;
        EXPECT_EQ(item.vm_nFrameW, c.w);
        EXPECT_EQ(item.vm_nFrameH, c.h);
        EXPECT_EQ(item.vm_bVertical, c.vertical);
        // A frame that does not exist draws nothing.
        QImage target(40, 40, QImage::Format_RGB32);
        target.fill(Qt::white);
        {
            QPainter p(&target);
            // The index equal to the count is the first one past the end, and -1 the one before
            // the start.
            item.m_S_DrawFrame(&p, int(c.count));
            item.m_S_DrawFrame(&p, -1);
        }
        // All 40 x 40 pixels are still white.
        EXPECT_EQ(QxTest::CountColour(target, target.rect(), qRgb(255, 255, 255)), 1600);
    }
    // Stacked frames are taken from top to bottom.
    const CBitItem stacked(Strip(QSize(20, 20), {vs_red, vs_green, vs_blue}, true), 20, 20);
    QImage target(20, 20, QImage::Format_RGB32);
    {
        QPainter p(&target);
        stacked.m_S_DrawFrame(&p, 2);
    }
    // Index 2 is the bottom frame, and it fills the whole 20 x 20 target.
    EXPECT_EQ(QxTest::CountColour(target, target.rect(), vs_blue), 400);
}

TEST_F(BitSliderTest, MissingBitmapsAndNarrowStripsDrawNothing)
{
    const QRgb bg = qRgb(10, 20, 30);
    m_host.setAutoFillBackground(true);
    QPalette pal = m_host.palette();
    pal.setColor(QPalette::Window, QColor(bg));
    m_host.setPalette(pal);
    // 0: no bitmaps at all; 1: a frame wider than its strip; 2: a frame size that means the whole
    // strip.
    for (const int nCase : {0, 1, 2})
    {
        CBitSlider s(&m_host);
        s.setGeometry(10, 10, 120, 24);
        if (nCase == 0)
        {
            s.BuildBackItem(990, 991); // no such resources
            s.BuildThumbItem(992, 20, 20);
        }
        else
        {
            // This also resizes the slider to 200 x 24, so its geometry is read only after the
            // build.
            s.BuildBackItem(vs_nAfter, vs_nBefore);
            s.BuildThumbItem(vs_nThumb, nCase == 1 ? 100 : -3, 0); // wider than the strip / whole strip
        }
        s.show();
        s.setValue(40);
        const QImage img = QxTest::Grab(&m_host);
        // Nothing outside the slider.
        const QRect rc = s.geometry();
        // The slider's own area is painted over in a copy, so a pixel of another colour can only
        // come from drawing outside it.
        QImage outside = img.copy();
        {
            QPainter p(&outside);
            p.fillRect(rc, QColor(bg));
        }
        EXPECT_EQ(QxTest::CountColour(outside, outside.rect(), bg), img.width() * img.height()) << nCase;
        if (nCase == 1)
        {
            // A frame of 100 does not fit into the strip of 60.
            EXPECT_EQ(s.m_F_p_Thumb()->m_F_p_Frames()->vm_nFrameCount, 0u);
        }
        if (nCase == 2)
        {
            // Both -3 and 0 select the full extent, so the three colours together form one thumb
            // of 60 x 20.
            EXPECT_EQ(s.m_F_p_Thumb()->size(), QSize(60, 20));
        }
    }
}
