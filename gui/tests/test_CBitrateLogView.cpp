/*
 * Checks the bitrate chart in two layers. The arithmetic for bar height, bar place and the minute
 * under a pixel is tested alone with tables of cases. The view is then tested in a shown host
 * window, by its state, its painted pixels and its tool tips. A day has to be set before values
 * are stored, and the painting test uses the same arithmetic to find the columns it reads.
 */
#include "gui/chart/BitrateChartMath.h"
#include "gui/chart/CBitrateLogView.h"

#include "testkit/QxGuiTest.h"

#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <climits>

using namespace BitrateChartMath;

TEST(BitrateChartMath, BarHeights)
{
    // The height is value x chart height / maximum, rounded down: 200 x 300 / 400 = 150, and half
    // of UINT_MAX gives 149. Any value above 0 gets at least one pixel, so a small bitrate remains
    // visible.
    struct
    {
        UINT value, max;
        int chartH, expected;
    } const cases[] = {
        {400, 400, 300, 300},       // full scale
        {200, 400, 300, 150},       //
        {900, 400, 300, 300},       // above the maximum: full height
        {1, 800, 300, 1},           // computes 0: still 1 pixel
        {0, 800, 300, 0},           // nothing
        {5, 0, 300, 0},             // a maximum of 0 never divides
        {UINT_MAX, 800, 300, 300},  // no 32-bit wrap of value x height
        {UINT_MAX / 2, UINT_MAX, 300, 149},
        {10, 100, 0, 0},            // no chart height
    };
    for (const auto &c : cases)
        EXPECT_EQ(s_F_n_BarHeight(c.value, c.max, c.chartH), c.expected) << c.value << "/" << c.max;
}

TEST(BitrateChartMath, BarPlacesAndMinutes)
{
    EXPECT_EQ(s_F_n_BarWidth(24 * 4 * 5, 1440), 1) << "480 / 1440 rounded up";
    EXPECT_EQ(s_F_n_BarWidth(24 * 4 * 50, 1440), 4) << "4800 / 1440 rounded up";
    EXPECT_EQ(s_F_n_BarWidth(480, 0), 0);
    // The bars begin 8 pixels from the left: 720 x 4800 / 1440 = 2400, plus 8, less the scroll
    // position.
    EXPECT_EQ(s_F_n_BarLeft(720, 4800, 1440, 0), 2400 + 8);
    EXPECT_EQ(s_F_n_BarLeft(720, 4800, 1440, 100), 2400 + 8 - 100);
    struct
    {
        // The reverse of the bar place: (x - 8 + scroll) x 1440 / 4800, rounded down. At x = 8
        // with scroll 100 this is minute 30; x = 5 lies before the first minute and 4808 after the
        // last, so both give -1.
        int x, scroll;
        int expected;
    } const cases[] = {{5, 0, -1}, {8, 0, 0}, {8 + 4799, 0, 1439}, {8 + 4800, 0, -1}, {8, 100, 30}};
    for (const auto &c : cases)
        EXPECT_EQ(s_F_n_MinuteAt(c.x, c.scroll, 4800, 1440), c.expected) << c.x << " " << c.scroll;
    EXPECT_EQ(s_F_n_MinuteAt(10, 0, 0, 0), -1) << "no content";
}

namespace
{
// Carries an IANA zone name in StandardName. At most 31 characters are copied, so the zeroed rest
// ends the text; the plain widening suits ASCII names only.
TIME_ZONE_INFORMATION IanaZone(const char *id)
{
    TIME_ZONE_INFORMATION z{};
    for (int i = 0; id[i] && i < 31; ++i)
        z.StandardName[i] = char16_t(id[i]);
    return z;
}

class BitrateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_host.resize(700, 400);
        m_view.m_S_Create(&m_host, 1);
        m_view.setGeometry(0, 0, 700, 400);
        // With this width a day of 24 hours is 24 x 4 x 5 = 480 pixels wide at zoom 1.
        m_view.m_S_SetCellBaseWidth(5);
        m_view.m_S_SetMaxBitrate(800);
        m_host.show();
    }
    CBitrateView *Chart() { return m_view.m_F_p_Chart(); }

    QWidget m_host;
    // Declared after m_host so that it is destroyed first; a parent that goes first deletes its
    // children, which must not happen to a member.
    CBitrateLogView m_view;
};
} // namespace

TEST_F(BitrateTest, TwentyFiveHourDayHasItsSlotsLinesAndLabels)
{
    const TIME_ZONE_INFORMATION zone = IanaZone("Europe/Berlin");
    const uint64_t nStart = 1792879200000ULL; // 2026-10-25 00:00 in Berlin (22:00 UTC the day before)
    m_view.m_S_SetDayInfo(25, &zone, nStart);
    // 25 hours of 60 minutes.
    EXPECT_EQ(Chart()->m_F_n_Minutes(), 1500u);
    EXPECT_EQ(Chart()->m_F_n_ContentWidth(), 25u * 4 * 5);
    std::vector<int> labels;
    // 25 hours have 26 grid lines. The clock goes back from 3 to 2 that night, so label 2 comes
    // twice and the last line still reads 24.
    for (UINT k = 0; k <= 25; ++k)
        labels.push_back(Chart()->m_F_n_HourLabel(k));
    const std::vector<int> expected = {0, 1, 2, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                       20, 21, 22, 23, 24};
    EXPECT_EQ(labels, expected);
    // The last minute of the long day, which a table of 1440 minutes would not hold.
    m_view.m_S_SetBitrate(1499, 10, RGB(0, 0, 255));
    EXPECT_EQ(Chart()->m_F_p_Minute(1499)->vm_nValue, 10u);
}

TEST_F(BitrateTest, MinuteOutsideTheDayIsIgnored)
{
    m_view.m_S_SetBitrate(5, 100, RGB(0, 0, 255)); // before any day
    EXPECT_FALSE(Chart()->m_F_b_HasTable());
    m_view.m_S_SetDayInfo(24, nullptr, 0);
    // The first minute past the end; 1439 is the last valid one.
    m_view.m_S_SetBitrate(1440, 100, RGB(0, 0, 255));
    m_view.m_S_SetBitrate(UINT_MAX, 100, RGB(0, 0, 255));
    EXPECT_EQ(Chart()->m_F_p_Minute(1440), nullptr);
    m_view.m_S_SetBitrate(1439, 100, RGB(0, 0, 255));
    EXPECT_EQ(Chart()->m_F_p_Minute(1439)->vm_nValue, 100u);
    m_view.m_S_SetDayInfo(1000000, nullptr, 0); // refused: the day stays
    EXPECT_EQ(Chart()->m_F_n_Minutes(), 1440u);
    EXPECT_EQ(Chart()->m_F_p_Minute(1439)->vm_nValue, 100u);
}

TEST_F(BitrateTest, BarsArePaintedByValue)
{
    m_view.m_S_SetDayInfo(24, nullptr, 0);
    m_view.m_S_SetCellBaseWidth(30); // content 2880: bars 2 pixels wide
    const QRgb blue = qRgb(0, 0, 255);
    m_view.m_S_SetBitrate(10, 5000, RGB(0, 0, 255)); // above the maximum
    m_view.m_S_SetBitrate(30, 1, RGB(0, 0, 255));    // tiny
    m_view.m_S_SetBitrate(50, 0, RGB(0, 0, 255));    // nothing
    // The bars fill 20 rows, so row H - 1 is their bottom pixel.
    const int H = int(Chart()->m_F_n_RowHeight()) * 20;
    const QImage img = QxTest::Grab(Chart());
    auto column = [&](int minute) {
        // The second of the bar's two pixels: minute 10 starts at 10 x 2880 / 1440 + 8 = 28, so
        // column 29 is read.
        const int x = int(s_F_n_BarLeft(UINT(minute), Chart()->m_F_n_ContentWidth(), 1440, 0)) + 1;
        EXPECT_EQ(s_F_n_BarWidth(Chart()->m_F_n_ContentWidth(), 1440), 2);
        return QxTest::ColumnExtent(img, x, blue);
    };
    EXPECT_EQ(column(10).first, 0);
    EXPECT_EQ(column(10).last, H - 1);
    // The height computes to 0 for 1 of 800 and is raised to a single pixel on the base line.
    EXPECT_EQ(column(30).Length(), 1);
    EXPECT_EQ(column(30).first, H - 1);
    EXPECT_EQ(column(50).Length(), 0);

    m_view.m_S_SetMaxBitrate(0); // never divides, draws no bar
    EXPECT_EQ(QxTest::CountColour(QxTest::Grab(Chart()), QRect(0, 0, 700, 400), blue), 0);
}

TEST_F(BitrateTest, ZoomStopsAtBothEnds)
{
    EXPECT_FALSE(m_view.m_F_p_Minus()->isEnabled());
    // Nine clicks lead from 1 to 10; the others fall on a disabled button and must change nothing.
    for (int i = 0; i < 15; ++i)
        QTest::mouseClick(m_view.m_F_p_Plus(), Qt::LeftButton);
    EXPECT_EQ(m_view.m_F_n_Zoom(), 10);
    EXPECT_FALSE(m_view.m_F_p_Plus()->isEnabled());
    // The base width 5 times zoom 10.
    EXPECT_EQ(Chart()->m_F_n_CellWidth(), 50u);
    EXPECT_TRUE(Chart()->m_F_p_ScrollBar()->isEnabled());
    // The handler is called directly, as a disabled button would swallow clicks; the lower limit
    // must hold in the handler itself.
    for (int i = 0; i < 15; ++i)
        m_view.OnBnClickedMinus();
    EXPECT_EQ(m_view.m_F_n_Zoom(), 1);
    EXPECT_FALSE(m_view.m_F_p_Minus()->isEnabled());
    EXPECT_TRUE(m_view.m_F_p_Plus()->isEnabled());
}

TEST_F(BitrateTest, ScaleAndToolTip)
{
    EXPECT_EQ(m_view.m_F_s_ScaleText(1), QStringLiteral("760"));
    EXPECT_EQ(m_view.m_F_s_ScaleText(19), QStringLiteral("40"));
    EXPECT_EQ(m_view.m_F_s_ScaleText(20), QStringLiteral("Mbps"));

    const TIME_ZONE_INFORMATION zone = IanaZone("Asia/Tokyo");
    m_view.m_S_SetDayInfo(24, &zone, 1791385200000ULL); // 2026-10-08 00:00 in Tokyo
    m_view.m_S_SetBitrate(90, 42, RGB(0, 0, 255));
    // Minute 90 (01:30) starts at x = 90 x 480 / 1440 + 8 = 38.
    EXPECT_EQ(Chart()->m_F_s_TipText(38), QStringLiteral("42 Mbps ( 01:30 ) "));
    EXPECT_EQ(Chart()->m_F_s_TipText(5), QString()) << "left of the first grid line";
    // Scrolled by a page: the same x is a later minute.
    m_view.OnBnClickedPlus();
    Chart()->m_F_p_ScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    // A page (the chart's width) is more than is left: the end.
    EXPECT_EQ(Chart()->m_F_n_ScrollPos(), Chart()->m_F_p_ScrollBar()->maximum());
    EXPECT_GT(Chart()->m_F_n_ScrollPos(), 0);
    // The left margin has scrolled out of view, so x = 5 now falls on a minute.
    EXPECT_FALSE(Chart()->m_F_s_TipText(5).isEmpty());
}
