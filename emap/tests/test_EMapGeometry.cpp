// Layout, turn and angle rules of the map window and its icons.
#include "emap/CWndPosition.h"
#include "emap/EMapGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(EMapGeometry, KeepRatioAndFitLayouts)
{
    struct Case
    {
        QRect layout;
        int mode, pw, ph;
        QRect want;
    };
    // Mode 1 fits the picture and centres it. In the first row 400x300 is scaled to 800x600, and
    // the 200 spare pixels are halved, so the top is 10 + 100 = 110. In the second, the width is
    // 500 * 300 / 400 = 375. Mode 0 fills the area.
    const Case cases[] = {
        {QRect(10, 10, 800, 800), 1, 400, 300, QRect(10, 110, 800, 600)},
        {QRect(0, 0, 800, 500), 1, 300, 400, QRect(213, 0, 375, 500)},
        // Wide picture in a short area: limited by the height.
        {QRect(0, 0, 800, 200), 1, 400, 300, QRect(267, 0, 267, 200)},
        // Tall picture in a narrow area: limited by the width.
        {QRect(5, 5, 100, 800), 1, 300, 400, QRect(5, 339, 100, 133)},
        {QRect(0, 0, 640, 480), 1, 640, 480, QRect(0, 0, 640, 480)},
        {QRect(7, 9, 300, 200), 0, 400, 300, QRect(7, 9, 300, 200)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EMapGeometry::s_F_rc_Layout(c.layout, c.mode, c.pw, c.ph), c.want)
            << c.pw << "x" << c.ph << " mode " << c.mode;
    // Other modes and pictures without size leave the window where it is.
    EXPECT_FALSE(EMapGeometry::s_F_rc_Layout(QRect(0, 0, 100, 100), 2, 400, 300).isValid());
    // An invalid rectangle is the signal for "no new layout", so callers must test it before
    // moving a window.
    EXPECT_FALSE(EMapGeometry::s_F_rc_Layout(QRect(0, 0, 100, 100), 1, 0, 300).isValid());
}

TEST(EMapGeometry, TurnedCameraBoxes)
{
    struct Case
    {
        int angle, w, h;
    };
    // The box around a turned 32x25 icon has its fractions cut off: at 30 degrees the height is 32
    // * 0.5 + 25 * 0.866 = 37.65, which gives 37.
    const Case cases[] = {{0, 32, 25}, {90, 25, 32}, {45, 40, 40}, {180, 32, 25}, {270, 25, 32}, {-90, 25, 32},
                          {360, 32, 25}, {30, 40, 37}};
    for (const Case &c : cases)
    {
        nsWndPosition::stDef_RotateSize r;
        CWndPosition::m_S_ComputeRotateSize(c.angle, r);
        EXPECT_EQ(r.nWidth, c.w) << c.angle;
        EXPECT_EQ(r.nHeight, c.h) << c.angle;
        // The turn is about the origin, so the box must reach to both sides of it or touch it.
        EXPECT_LE(r.fMinX, 0.0);
        EXPECT_LE(r.fMinY, 0.0);
        EXPECT_GE(r.fMaxX, 0.0);
        EXPECT_GE(r.fMaxY, 0.0);
    }
}

TEST(EMapGeometry, PointerAnglesAndTheFiveDegreeStep)
{
    struct Case
    {
        int dx, dy;
        double want;
    };
    // Angles run clockwise from straight up, with y growing downwards as on screen. A pointer
    // exactly on the centre has no direction and reads 0.
    const Case cases[] = {{0, -10, 0},   {10, 0, 90},    {0, 10, 180},   {-10, 0, 270}, {0, 0, 0},
                          {10, -10, 45}, {10, 10, 135},  {-10, 10, 225}, {-10, -10, 315}};
    for (const Case &c : cases)
        EXPECT_NEAR(EMapGeometry::s_F_f_TurnAngle(c.dx, c.dy), c.want, 1e-4) << c.dx << "," << c.dy;

    struct Step
    {
        int rotation;
        double angle;
        int want;
    };
    // The rotation follows the pointer only from a difference of six whole degrees: from 90, 95.9
    // changes nothing and 96 does. An angle that is not a number keeps the old rotation.
    const Step steps[] = {{90, 94.0, 90}, {90, 96.0, 96}, {90, 86.0, 90}, {90, 84.0, 84},
                          {90, 95.9, 90}, {0, 350.0, 350}, {100, std::numeric_limits<double>::quiet_NaN(), 100}};
    for (const Step &s : steps)
        EXPECT_EQ(EMapGeometry::s_F_n_TurnStep(s.rotation, s.angle), s.want) << s.rotation << " -> " << s.angle;
}

TEST(EMapGeometry, IconsStayInsideTheMap)
{
    const QSize map(400, 300), icon(32, 25);
    struct Case
    {
        double x, y;
        QPoint want;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // The fraction marks the icon's centre: 0.5 * 400 - 16 = 184. The result is then held between
    // 0 and the map size less the icon, here 368 and 275. A huge finite value goes to the far
    // edge, but infinities and NaN go to 0.
    const Case cases[] = {
        {0.5, 0.5, QPoint(184, 138)}, {0, 0, QPoint(0, 0)},          {1, 1, QPoint(368, 275)},
        {-3, 7, QPoint(0, 275)},      {nan, nan, QPoint(0, 0)},      {inf, -inf, QPoint(0, 0)},
        {1e300, 0.25, QPoint(368, 63)},
    };
    for (const Case &c : cases)
    {
        const QPoint pt = EMapGeometry::s_F_pt_PlaceIcon(map, c.x, c.y, icon);
        EXPECT_EQ(pt, c.want) << c.x << "," << c.y;
        EXPECT_TRUE(QRect(QPoint(0, 0), map).contains(QRect(pt, icon)));
    }
    // Dragging stops half an icon from every edge.
    EXPECT_TRUE(EMapGeometry::s_F_b_DragInside(QPoint(16, 12), map, icon));
    EXPECT_FALSE(EMapGeometry::s_F_b_DragInside(QPoint(15, 12), map, icon));
    EXPECT_FALSE(EMapGeometry::s_F_b_DragInside(QPoint(16, 11), map, icon));
    // Half the icon is 16 by 12, so 400 - 16 = 384 and 300 - 12 = 288 are the first centre
    // positions refused, and 383 and 287 the last allowed.
    EXPECT_TRUE(EMapGeometry::s_F_b_DragInside(QPoint(383, 287), map, icon));
    EXPECT_FALSE(EMapGeometry::s_F_b_DragInside(QPoint(384, 287), map, icon));
}
