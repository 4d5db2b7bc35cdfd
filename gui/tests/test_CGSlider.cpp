/*
 * Checks the slider's two-coloured channel, its pictures and its drag notifications. Most drawing
 * tests first call SizeChannel, so that load positions map to known pixel counts, then grab the
 * widget and read single pixels or runs of one colour along a row. The repaint test counts paint
 * events through a filter, and the notification test replaces the slider's clock, so neither
 * depends on real time. Widgets must be shown and their events processed before painting or mouse
 * input is judged.
 */
#include "gui/slider/CGSlider.h"

#include "gui/tests/GuiFixtures.h"
#include "testkit/QxGuiTest.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace GuiFixtures;

namespace
{
// vs_red marks the loaded part and vs_green the rest of the channel; vs_grey is the plain
// background drawn when no picture is set.
const QRgb vs_red = qRgb(255, 0, 0), vs_green = qRgb(0, 255, 0), vs_grey = qRgb(128, 128, 128);

// Counts the paints that reach the slider.
class PaintCounter : public QObject
{
public:
    int n = 0;
    bool eventFilter(QObject *, QEvent *ev) override
    {
        if (ev->type() == QEvent::Paint)
            ++n;
        // Returning false passes the event on, so the slider still paints while being counted.
        return false;
    }
};

// A shown slider whose channel is exactly vl_nChannelW pixels wide.
void SizeChannel(CGSlider &s, int vl_nChannelW)
{
    // The margin between widget and channel is not known here, so 40 is a first guess and the
    // second resize corrects it by the measured error. If 240 gave a channel of 210 where 200 was
    // wanted, the widget would become 230.
    s.resize(vl_nChannelW + 40, 24);
    s.resize(s.width() + vl_nChannelW - s.m_F_rc_Channel().Width(), 24);
    s.show();
    // Handles the paints caused by showing now, so a counter installed afterwards starts from a
    // quiet widget.
    QApplication::processEvents();
}
} // namespace

TEST(GSlider, LoadPositionSplitsTheChannel)
{
    CGSlider s;
    s.setRange(0, 1000);
    s.setValue(1000); // thumb at the far end, away from the split
    SizeChannel(s, 200);
    const CRect ch = s.m_F_rc_Channel();
    ASSERT_EQ(ch.Width(), 200);
    s.m_S_SetLoadPosition(500);
    EXPECT_EQ(s.m_F_n_LoadPosition(), 100);
    const int y = (ch.top + ch.bottom) / 2;
    // A load position alone draws nothing in the channel; the colours have to be set too.
    EXPECT_EQ(QxTest::RowExtent(QxTest::Grab(&s), y, vs_red).Length(), 0) << "no channel colours before m_S_SetColor";

    s.m_S_SetColor(RGB(0, 255, 0), RGB(255, 0, 0));
    s.update();
    const QImage img = QxTest::Grab(&s);
    const QxTest::Extent red = QxTest::RowExtent(img, y, vs_red);
    EXPECT_EQ(red.first, ch.left);
    EXPECT_EQ(red.Length(), 100);
    // 500 of 1000 on 200 pixels fills offsets 0 to 99, so offset 100 is the first pixel of the
    // other colour.
    EXPECT_EQ(QxTest::ColourAt(img, ch.left + 100, y), vs_green);
    EXPECT_EQ(QxTest::ColourAt(img, 0, 0), vs_grey);
}

TEST(GSlider, SameLoadPixelRepaintsOnce)
{
    CGSlider s;
    s.setRange(0, 1000);
    SizeChannel(s, 200);
    PaintCounter paints;
    // Installed after SizeChannel, whose own paints would otherwise be counted.
    s.installEventFilter(&paints);
    s.m_S_SetLoadPosition(500);
    QApplication::processEvents();
    EXPECT_EQ(paints.n, 1);
    s.m_S_SetLoadPosition(500);
    // 501 * 200 / 1000 is 100.2 and truncates to 100, the split already shown, so no repaint is
    // due. 600 moves the split to 120 and causes one.
    s.m_S_SetLoadPosition(501); // still 100 pixels
    QApplication::processEvents();
    EXPECT_EQ(paints.n, 1);
    s.m_S_SetLoadPosition(600);
    QApplication::processEvents();
    EXPECT_EQ(paints.n, 2);
}

TEST(GSlider, LoadPixelsTable)
{
    struct Case
    {
        // w is the channel width in pixels. The last row has its minimum above its maximum and
        // yields a negative count instead of being refused.
        int w, pos, min, max, want;
    } cases[] = {
        {200, 500, 0, 1000, 100}, {200, 0, 0, 1000, 0},     {200, 1000, 0, 1000, 200},
        {200, 7, 5, 5, 0}, // empty range: no split, no division
        {1000000, 1000000, 0, 10, 2147483647}, // far beyond the channel: kept to the int range
        {300, 50, 100, 0, -150},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CGSlider::s_F_n_LoadPixels(c.w, c.pos, c.min, c.max), c.want) << c.w << " " << c.pos;

    // The same empty range on a real widget: colours and a load position are set, yet no loaded
    // part may appear.
    CGSlider s;
    s.setRange(5, 5);
    SizeChannel(s, 100);
    s.m_S_SetColor(RGB(0, 255, 0), RGB(255, 0, 0));
    s.m_S_SetLoadPosition(3);
    const CRect ch = s.m_F_rc_Channel();
    EXPECT_EQ(QxTest::RowExtent(QxTest::Grab(&s), (ch.top + ch.bottom) / 2, vs_red).Length(), 0);
}

TEST(GSlider, PlainLookAndPictures)
{
    QTemporaryDir dir;
    CGSlider s;
    s.setRange(0, 100);
    s.setValue(50);
    SizeChannel(s, 160);
    // No pictures: grey with a white thumb.
    const CRect t = s.m_F_rc_Thumb();
    QImage img = QxTest::Grab(&s);
    EXPECT_EQ(QxTest::ColourAt(img, 1, 1), vs_grey);
    // Counting white over the whole thumb rectangle shows that it is filled completely.
    EXPECT_EQ(QxTest::CountColour(img, t.ToQRect(), qRgb(255, 255, 255)), t.Width() * t.Height());

    // Missing files change nothing.
    s.m_S_SetBkImg(dir.filePath("missing.png"));
    s.m_S_SetThumbImg(dir.filePath("missing.png"));
    EXPECT_EQ(QxTest::Grab(&s), img);

    // A thumb picture 10 pixels wider and 6 higher than the thumb overhangs it equally.
    const QSize szThumb(t.Width() + 10, t.Height() + 6);
    s.m_S_SetThumbImg(Save(dir.filePath("t.png"), Solid(szThumb, Qt::blue)));
    s.m_S_SetBkImg(Save(dir.filePath("b.png"), Solid(QSize(8, 8), Qt::yellow)));
    img = QxTest::Grab(&s);
    const QxTest::Extent blue = QxTest::RowExtent(img, (t.top + t.bottom) / 2, qRgb(0, 0, 255));
    EXPECT_EQ(blue.first, t.left - 5);
    EXPECT_EQ(blue.Length(), szThumb.width());
    EXPECT_EQ(QxTest::ColourAt(img, 1, 1), qRgb(255, 255, 0)) << "background stretched over the control";
    // An odd surplus goes to the right and bottom: the picture is 21 - 10 = 11 wider and 31 - 20 =
    // 11 higher, half of that is 5, so it starts at (5, -5) and ends at (26, 26).
    EXPECT_EQ(CGSlider::s_F_rc_ThumbArea(CRect(10, 0, 20, 20), 21, 31), CRect(5, -5, 26, 26));

    // Keyed background: its key colour shows the grey beneath.
    s.m_S_SetBkTransparent(true, RGB(255, 255, 0));
    EXPECT_EQ(QxTest::ColourAt(QxTest::Grab(&s), 1, 1), vs_grey);
}

TEST(GSlider, PressDragReleaseNotifyPacedByTheClock)
{
    CGSlider s;
    s.setRange(0, 100);
    SizeChannel(s, 200);
    uint32_t nNow = 1000;
    // The slider reads its time from here, so the test decides how many milliseconds lie between
    // two moves.
    s.vm_fnTick = [&] { return nNow; };
    std::vector<WPARAM> codes;
    QObject::connect(&s, &CGSlider::sig_Notify, [&](UINT msg, WPARAM code, CGSlider *p) {
        EXPECT_EQ(msg, 1035u);
        EXPECT_EQ(p, &s);
        codes.push_back(code);
    });
    const CRect t = s.m_F_rc_Thumb();
    const QPoint pt((t.left + t.right) / 2, (t.top + t.bottom) / 2);
    // Pressed in the middle of the thumb, so the moves that follow drag it.
    QTest::mousePress(&s, Qt::LeftButton, {}, pt);
    EXPECT_TRUE(codes.empty()) << "no receiver, no notification";
    QTest::mouseRelease(&s, Qt::LeftButton, {}, pt);

    QObject receiver;
    s.m_S_SetMsgHWND(&receiver);
    QTest::mousePress(&s, Qt::LeftButton, {}, pt);
    int x = pt.x();
    // The moves fall at 1005, 1011, 1014, 1025 and 1037. The second and third come 6 and 9 ms
    // after the last drag sent and are dropped; a dropped move does not restart the wait, so 1025
    // counts from 1005.
    for (const uint32_t dt : {5u, 6u, 3u, 11u, 12u})
    {
        nNow += dt;
        x += 10;
        QTest::mouseMove(&s, QPoint(x, pt.y()));
    }
    QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(x, pt.y()));
    // Drags only more than 10 ms after the last one: the first move, then +25 and +37.
    EXPECT_EQ(codes, (std::vector<WPARAM>{0, 2, 2, 2, 1}));
    EXPECT_GT(s.value(), 0) << "dragging still moves the slider";
}
