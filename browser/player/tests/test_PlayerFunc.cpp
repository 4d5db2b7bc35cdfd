/*
 * Checks the player's helper functions with fixed inputs: channel lists to slots and layouts,
 * camera and time texts, and the zoom and pan rectangles of a cell. Slots and List wrap the list
 * functions, so a test can name channels as text and get back the filled slots. Nothing is shared
 * between the tests, so their order does not matter.
 */
#include "browser/player/PlayerFunc.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

namespace PlayerFuncTests
{
using namespace nsPlayerOcx::PlayerFunc;

std::vector<int> Slots(const QString &list)
{
    int s[vs_nSlots];
    const int n = s_F_n_TakeSlots(s_F_a_ParseChannels(list), s);
    std::vector<int> v(s, s + n);
    for (int i = n; i < vs_nSlots; ++i)
        EXPECT_EQ(s[i], -1) << "free slot " << i;
    return v;
}

QString List(int first, int count)
{
    QStringList l;
    // List(40, 3) gives "42,41,40", so an ascending result proves that the slots were sorted.
    for (int i = 0; i < count; ++i)
        l << QString::number(first + count - 1 - i); // given in descending order
    return l.join(QLatin1Char(','));
}

TEST(PlayerChannelList, MarkedChannelsFillTheSlotsInAscendingOrderAndPickTheLayout)
{
    // The counts sit around the points where the layout changes: 4 channels still give layout 1, a
    // fifth gives 2. 20 channels are cut to 16 and use layout 4.
    struct Case
    {
        int count;
        int layout;
    } cases[] = {{1, 0}, {4, 1}, {5, 2}, {9, 3}, {10, 4}, {16, 4}, {20, 4}};
    for (const Case &c : cases)
    {
        const std::vector<int> s = Slots(List(40, c.count));
        const int taken = std::min(c.count, 16);
        ASSERT_EQ(int(s.size()), taken) << c.count;
        for (int i = 0; i < taken; ++i)
            EXPECT_EQ(s[size_t(i)], 40 + i) << "the first 16 in ascending order";
        EXPECT_EQ(s_F_n_LayoutFor(taken), c.layout) << c.count;
    }
}

TEST(PlayerChannelList, ReadingStopsAtAnEmptyFieldAndSkipsNumbersOutsideTheRange)
{
    EXPECT_EQ(Slots(QStringLiteral("1,,3")), std::vector<int>{1});
    EXPECT_EQ(Slots(QStringLiteral(",1")), std::vector<int>{});
    // 64 and -1 are out of range, x is no number and the second 3 is a repeat, so 3 and 63 remain.
    // Unlike an empty field, a bad one does not end the reading.
    EXPECT_EQ(Slots(QStringLiteral("3,64,-1,x,63,3")), (std::vector<int>{3, 63}));
    EXPECT_EQ(Slots(QString()), std::vector<int>{});
}

TEST(PlayerCameraText, EmptyCellsReadXx)
{
    // Channels count from 0 but are shown from 1 with two digits, so 4 reads 05.
    const int six[6] = {4, 5, -1, -1, -1, -1};
    EXPECT_EQ(s_F_s_CameraText(six, 6), QStringLiteral(" 05, 06, xx, xx, xx, xx,"));
    const int four[4] = {0, 1, -1, 3};
    EXPECT_EQ(s_F_s_CameraText(four, 4), QStringLiteral(" 01, 02, xx, 04,"));
}

TEST(PlayerTexts, SpeedTableAndTimes)
{
    const double f[8] = {1.0, 2.0, 4.0, 8.0, 16.0, 32.0, 0.5, 0.25};
    const char *l[8] = {"1 X", "2 X", "4 X", "8 X", "16 X", "32 X", "1/2 X", "1/4 X"};
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(s_F_d_SpeedFactor(i), f[i]);
        EXPECT_EQ(s_F_s_SpeedLabel(i), QString::fromLatin1(l[i]));
    }
    EXPECT_EQ(s_F_s_FormatTime(0, nullptr), QStringLiteral("----/--/-- --:--:--"));
    // 2025-03-10 12:00:01 UTC with no zone given reads in UTC.
    EXPECT_EQ(s_F_s_FormatTime(1741608001000ULL, nullptr), QStringLiteral("2025/03/10 12:00:01"));
}

TEST(PlayerZoom, WheelStepsStopAtATwentiethAndEndPastTheWholePicture)
{
    const int w = 320, h = 240, cw = 160, ch = 120;
    CRect r;
    // Forward at the centre: 16 and 12 less per step until the rectangle is no wider than w/20.
    r = s_F_rc_ZoomIn(r, w, h, QPoint(80, 60), cw, ch);
    // The empty rectangle stands for the whole picture. One step takes 320 / 20 = 16 and 240 / 20
    // = 12, half on each side at the centre, which gives 8, 6, 312, 234.
    EXPECT_EQ(r, CRect(8, 6, 312, 234));
    int steps = 1;
    for (CRect last; !(last == r) && steps < 100; ++steps)
    {
        last = r;
        r = s_F_rc_ZoomIn(r, w, h, QPoint(80, 60), cw, ch);
    }
    EXPECT_EQ(r.Width(), w / 20);
    EXPECT_LE(r.Height(), 4 * h / 20) << "height shrinks alongside";
    EXPECT_GT(r.Height(), 0);
    // A corner: the point under the cursor stays under it, the rectangle stays inside.
    CRect c = s_F_rc_ZoomIn(CRect(), w, h, QPoint(0, 0), cw, ch);
    EXPECT_EQ(c.left, 0);
    EXPECT_EQ(c.top, 0);
    c = s_F_rc_ZoomIn(CRect(), w, h, QPoint(cw - 1, ch - 1), cw, ch);
    EXPECT_EQ(c.right, w);
    EXPECT_EQ(c.bottom, h);
    // Backward: w/40 and h/40 wider each side until it covers the picture, then the zoom ends.
    CRect o = CRect(100, 100, 132, 124);
    o = s_F_rc_ZoomOut(o, w, h);
    // 320 / 40 = 8 and 240 / 40 = 6 on each side: 100 - 8 = 92 on the left and 132 + 8 = 140 on
    // the right.
    EXPECT_EQ(o, CRect(92, 94, 140, 130));
    int back = 0;
    while (!o.IsRectEmpty() && back < 100)
    {
        const CRect before = o;
        o = s_F_rc_ZoomOut(o, w, h);
        ++back;
        if (!o.IsRectEmpty())
        {
            EXPECT_GE(o.left, 0);
            EXPECT_LE(o.right, w);
        }
        else
            EXPECT_EQ(before, CRect(0, 0, w, h)) << "ends only after covering the picture";
    }
    EXPECT_TRUE(o.IsRectEmpty());
    EXPECT_TRUE(s_F_rc_ZoomOut(CRect(), w, h).IsRectEmpty());
}

TEST(PlayerZoom, PanMovesAgainstTheMouseAndStaysInside)
{
    const CRect r0(100, 100, 180, 160);
    // 40 px right in a 160-wide cell moves an 80-wide rectangle 20 left.
    EXPECT_EQ(s_F_rc_Pan(r0, QPoint(50, 50), QPoint(90, 50), 320, 240, 160, 120), CRect(80, 100, 160, 160));
    // The pull up and left is far beyond the picture, so the rectangle stops at 320 and 240 and
    // keeps its size of 80 by 60.
    EXPECT_EQ(s_F_rc_Pan(r0, QPoint(50, 50), QPoint(-1000, -1000), 320, 240, 160, 120), CRect(240, 180, 320, 240));
}
}
