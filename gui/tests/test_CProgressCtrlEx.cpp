/*
 * Checks a progress bar through its static arithmetic, its label and return values, and the pixels
 * it paints. A position set before the widget is shown is refused, so the widget tests call Show
 * before the positions they rely on.
 */
#include "gui/progress/CProgressCtrlEx.h"

#include "gui/tests/ListFixtures.h"
#include "testkit/QxGuiTest.h"

#include <gtest/gtest.h>

using namespace ListFixtures;

namespace
{
const QRgb vs_green = CProgressCtrlEx::vs_clrBar, vs_rest = CProgressCtrlEx::vs_clrRest;

class PaintCounter : public QObject
{
public:
    int n = 0;
    bool eventFilter(QObject *, QEvent *ev) override
    {
        if (ev->type() == QEvent::Paint)
            ++n;
        return false;
    }
};
} // namespace

TEST(ProgressCtrlEx, FractionAndNumber)
{
    // In the reversed row the bar grows with the position, 50 / 200 = 0.25, while the number
    // counts down, 200 - 50 = 150. With an empty range the number is the bound, whatever the
    // position.
    struct
    {
        int lower, upper, pos;
        double f;
        int number;
    } cases[] = {
        {0, 200, 100, 0.5, 100},
        {0, 200, 0, 0.0, 0},
        {200, 0, 50, 0.25, 150}, // reversed range
        {10, 10, 10, 0.0, 10},   // empty range: empty bar
        {0, 0, 5, 0.0, 0},
    };
    for (const auto &c : cases)
    {
        EXPECT_DOUBLE_EQ(CProgressCtrlEx::s_F_d_Fraction(c.lower, c.upper, c.pos), c.f);
        EXPECT_EQ(CProgressCtrlEx::s_F_n_Number(c.lower, c.upper, c.pos), c.number);
    }
}

TEST(ProgressCtrlEx, HalfBarWithSplitLabel)
{
    CProgressCtrlEx bar;
    EXPECT_EQ(bar.SetPos(5), -1) << "before the window exists";
    EXPECT_EQ(bar.m_F_n_Pos(), 0);
    bar.SetRange(0, 200);
    bar.m_S_SetText(QStringLiteral("%"));
    Show(&bar, QSize(202, 24));
    EXPECT_EQ(bar.SetPos(100), 0);
    EXPECT_EQ(bar.m_F_s_Label(), QStringLiteral("100 %"));
    const QImage img = QxTest::Grab(&bar);
    EXPECT_EQ(QxTest::ColourAt(img, 0, 0), CProgressCtrlEx::vs_clrFrame);
    // The frame takes two of the 202 columns; half of the other 200 is green, columns 1 to 100.
    // The label straddles that edge, so its colour is checked on both sides.
    const QxTest::Extent green = QxTest::RowExtent(img, 2, vs_green);
    EXPECT_EQ(green.first, 1);
    EXPECT_EQ(green.last, 100);
    EXPECT_EQ(QxTest::ColourAt(img, 101, 2), vs_rest);
    const QRect rcBar(1, 1, 100, 22), rcRest(101, 1, 100, 22);
    EXPECT_GT(QxTest::CountColour(img, rcBar, qRgb(255, 255, 255), 60), 10) << "white label over the bar";
    EXPECT_GT(QxTest::CountColour(img, rcRest, qRgb(0, 0, 0), 60), 10) << "black label over the rest";
    EXPECT_EQ(QxTest::CountColour(img, rcBar, qRgb(0, 0, 0), 60), 0);
    EXPECT_EQ(QxTest::CountColour(img, rcRest, qRgb(255, 255, 255), 20), 0);
}

TEST(ProgressCtrlEx, ReversedEmptyAndLazyRepaint)
{
    CProgressCtrlEx bar;
    Show(&bar, QSize(202, 24));
    // Empty range: an empty bar, no division.
    bar.SetPos(7);
    QImage img = QxTest::Grab(&bar);
    EXPECT_EQ(QxTest::RowExtent(img, 2, vs_green).Length(), 0);
    EXPECT_EQ(bar.m_F_s_Label(), QStringLiteral("0 "));

    bar.SetRange(200, 0);
    bar.SetPos(50);
    EXPECT_EQ(bar.m_F_s_Label(), QStringLiteral("150 "));
    img = QxTest::Grab(&bar);
    EXPECT_EQ(QxTest::RowExtent(img, 2, vs_green).Length(), 50);

    PaintCounter counter;
    bar.installEventFilter(&counter);
    bar.SetRange(0, 100000);
    bar.SetPos(100); // 0.2 px: the width stays 0
    bar.SetPos(200);
    Pump();
    EXPECT_EQ(counter.n, 0);
    // The steps that painted nothing still stored their positions, so the old value is 200. No
    // Pump precedes the next count, so the paint must happen inside SetPos.
    EXPECT_EQ(bar.SetPos(50000), 200);
    EXPECT_EQ(counter.n, 1) << "painted at once";
    EXPECT_EQ(bar.m_F_n_BarWidth(), 101);
}
