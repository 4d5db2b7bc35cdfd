/*
 * Checks the arithmetic of a fisheye view: the layout of each mode, the lens projection, and the
 * pan, tilt and zoom steps applied to a record. Record makes a zeroed record and resets it to the
 * defaults of its mode. Later calls of s_S_CalculateMatrix change matrices and zooms in place, and
 * the tests compare them with an earlier copy. The same function does both jobs: all steps zero
 * mean a reset, anything else is a movement.
 */
#include "base/media/CDewarp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
CDewarp::stDef_FishEye Record(int mode, int sel = 0)
{
    CDewarp::stDef_FishEye r;
    // Clears the padding bytes as well, because whole records are later compared with memcmp.
    std::memset(&r, 0, sizeof r);
    r.vm_nMode = mode;
    r.vm_nSelWnd = sel;
    // A reset works without a picture size, while a movement with size 0 does nothing.
    CDewarp::s_S_CalculateMatrix(&r, 0, 0, 0, 0);
    // Set again, so the caller's selection holds whatever the reset did to it.
    r.vm_nSelWnd = sel;
    return r;
}

// Compares bits, not values: even a change in the last digit counts, which is what a refused step
// must not cause.
bool Same(const XMFLOAT4X4 &a, const XMFLOAT4X4 &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}
}

TEST(CDewarp, DefaultMatricesAfterReset)
{
    // (mode, view, row 0 of the expected rotation, row 2)
    struct Case
    {
        int mode, view;
        float r0[3], r2[3];
    };
    // Layouts share poses: view 5 of mode 3 expects the same rows as view 8 of mode 7, and the
    // single views of modes 5 and 8 those of view 4 of mode 4.
    const Case cases[] = {
        {4, 0, {0.77663f, 0.20339f, -0.59622f}, {0.62401f, -0.37808f, 0.68386f}},
        {7, 8, {0.78833f, 0.23900f, 0.56694f}, {-0.61335f, 0.37768f, 0.69365f}},
        {4, 4, {1.0f, 0.0f, -0.00266f}, {0.00266f, 0.0f, 1.0f}},
        {2, 1, {0.78101f, -0.18451f, -0.59664f}, {0.62073f, 0.33442f, 0.70913f}},  // corner view 2
        {6, 2, {0.74302f, -0.15731f, 0.65052f}, {-0.65715f, -0.35563f, 0.66459f}},  // corner view 6
        {3, 4, {0.99604f, 0.06626f, 0.05930f}, {-0.08254f, 0.44080f, 0.89381f}},    // view 5
        {3, 5, {0.78833f, 0.23900f, 0.56694f}, {-0.61335f, 0.37768f, 0.69365f}},    // view 8
        {5, 0, {1.0f, 0.0f, -0.00266f}, {0.00266f, 0.0f, 1.0f}},
        {8, 0, {1.0f, 0.0f, -0.00266f}, {0.00266f, 0.0f, 1.0f}},
    };
    for (const Case &c : cases)
    {
        const auto r = Record(c.mode);
        const XMFLOAT4X4 &m = r.vm_matrix[c.view];
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_FLOAT_EQ(m.m[0][i], c.r0[i]) << c.mode << "/" << c.view;
            EXPECT_FLOAT_EQ(m.m[2][i], c.r2[i]) << c.mode << "/" << c.view;
            // The last row and column are those of an identity matrix, so the matrix turns but
            // does not shift.
            EXPECT_EQ(m.m[i][3], 0.0f);
            EXPECT_EQ(m.m[3][i], 0.0f);
        }
        EXPECT_EQ(m.m[3][3], 1.0f);
        EXPECT_EQ(r.vm_fZoom[c.view], 0.75f);
    }
    // The raw view of mode 3 has an all-zero matrix; views past the layout stay untouched.
    const auto r3 = Record(3);
    XMFLOAT4X4 zero{};
    EXPECT_TRUE(Same(r3.vm_matrix[3], zero));
    EXPECT_TRUE(Same(r3.vm_matrix[6], zero));
    EXPECT_EQ(r3.vm_fZoom[6], 0.0f);
}

TEST(CDewarp, LayoutsAndCells)
{
    // The index is the mode, so mode 4 has nine views. A null second argument asks for the count
    // alone, and modes outside 0 to 9 have no views.
    const int counts[] = {0, 1, 4, 6, 9, 1, 4, 9, 1, 2};
    for (int mode = 0; mode < 10; ++mode)
        EXPECT_EQ(CDewarp::s_F_n_GetViews(mode, nullptr), counts[mode]);
    EXPECT_EQ(CDewarp::s_F_n_GetViews(10, nullptr), 0);
    EXPECT_EQ(CDewarp::s_F_n_GetViews(-1, nullptr), 0);

    const CDewarp::stDef_View *v = nullptr;
    ASSERT_EQ(CDewarp::s_F_n_GetViews(4, &v), 9);
    // Cells count from 1, row by row. View 1 lies in cell 6: column 5 % 3 = 2 and row 5 / 3 = 1,
    // so its left edge is at 2/3 and its top at 1/3.
    const int cells[] = {3, 6, 9, 2, 5, 8, 1, 4, 7};
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ(v[i].vm_nCell, cells[i]);
        EXPECT_FLOAT_EQ(v[i].vm_fLeft, float((cells[i] - 1) % 3) / 3);
        EXPECT_FLOAT_EQ(v[i].vm_fTop, float((cells[i] - 1) / 3) / 3);
        EXPECT_EQ(v[i].vm_kind, i == 4 ? CDewarp::emDef_Kind_Raw : CDewarp::emDef_Kind_Perspective);
    }
    ASSERT_EQ(CDewarp::s_F_n_GetViews(3, &v), 6);
    EXPECT_EQ(v[3].vm_nCell, 1);
    EXPECT_EQ(v[3].vm_kind, CDewarp::emDef_Kind_Raw);
    EXPECT_FLOAT_EQ(v[3].vm_fRight, 2.0f / 3);
    ASSERT_EQ(CDewarp::s_F_n_GetViews(9, &v), 2);
    EXPECT_EQ(v[1].vm_kind, CDewarp::emDef_Kind_Panorama180);
    EXPECT_FLOAT_EQ(v[1].vm_fTop, 0.5f);
}

TEST(CDewarp, LensModel)
{
    // The lens looks along z, so this direction must hit the middle of the picture.
    const double axis[3] = {0, 0, 1};
    double u, v;
    CDewarp::s_S_SourcePoint(axis, 1920, u, v);
    EXPECT_DOUBLE_EQ(u, 0.5);
    EXPECT_DOUBLE_EQ(v, 0.5);
    // 90 degrees off the axis lands inside the picture circle (radius 1920 / 4096).
    const double side[3] = {1, 0, 0};
    CDewarp::s_S_SourcePoint(side, 1920, u, v);
    // The circle has the radius 1920 / 4096 = 0.46875, so 0.4531 is just inside it.
    EXPECT_NEAR(u - 0.5, 0.4531, 1e-3);
    EXPECT_DOUBLE_EQ(v, 0.5);
    // The lens scales with the picture: the same direction, half the side, half the radius.
    CDewarp::s_S_SourcePoint(side, 960, u, v);
    EXPECT_NEAR(u - 0.5, 0.4531 / 2, 1e-3);
}

TEST(CDewarp, PanTiltRefusedOutsideTheCircle)
{
    auto r = Record(5);
    const XMFLOAT4X4 start = r.vm_matrix[0];
    // The default view has no corner outside the circle, so a later refusal is due to the step and
    // not to the start.
    EXPECT_EQ(CDewarp::s_F_n_CornersOutside(start, 0.75f, 1920), 0);

    // A small pan turns the view.
    CDewarp::s_S_CalculateMatrix(&r, 1920, 0.2f, 0, 0);
    EXPECT_FALSE(Same(r.vm_matrix[0], start));
    // A pan mixes rows 0 and 2 of the old matrix. With 1 and 0.00266 in their first column, 0.2
    // gives 0.98007 - 0.19867 * 0.00266, about 0.97954.
    EXPECT_NEAR(r.vm_matrix[0].m[0][0], std::cos(0.2) * start.m[0][0] - std::sin(0.2) * start.m[2][0], 1e-5);

    // A pan that takes two corners out of the circle is refused; the zoom step still applies.
    const XMFLOAT4X4 before = r.vm_matrix[0];
    CDewarp::s_S_CalculateMatrix(&r, 1920, 1.0f, 0, 0.1f);
    // A refused turn leaves the matrix bit for bit as it was, while the zoom goes from 0.75 to
    // 0.85: the two are decided separately.
    EXPECT_TRUE(Same(r.vm_matrix[0], before));
    EXPECT_FLOAT_EQ(r.vm_fZoom[0], 0.85f);

    // Tilt far up is refused too; a not-a-number step never spoils the record.
    CDewarp::s_S_CalculateMatrix(&r, 1920, 0, 1.3f, 0);
    EXPECT_TRUE(Same(r.vm_matrix[0], before));
    // Pan and zoom are both not-a-number here. Once stored, such a value would spread to every
    // later result.
    CDewarp::s_S_CalculateMatrix(&r, 1920, NAN, 0, NAN);
    EXPECT_TRUE(Same(r.vm_matrix[0], before));
    EXPECT_FLOAT_EQ(r.vm_fZoom[0], 0.85f);

    // Without a size nothing moves.
    CDewarp::s_S_CalculateMatrix(&r, 0, 0.2f, 0, 0.1f);
    EXPECT_TRUE(Same(r.vm_matrix[0], before));
}

TEST(CDewarp, ZoomClamp)
{
    struct Case
    {
        float start, step, expect;
    };
    // The zoom stays between 0.3 and 1.2: 1.15 + 0.1 is cut to 1.2 and 0.35 - 0.1 raised to 0.3.
    // The third case stays inside and is not cut.
    for (const Case c : {Case{1.15f, 0.1f, 1.2f}, Case{0.35f, -0.1f, 0.3f}, Case{0.75f, 0.1f, 0.85f}})
    {
        auto r = Record(5);
        r.vm_fZoom[0] = c.start;
        CDewarp::s_S_CalculateMatrix(&r, 1920, 0, 0, c.step);
        EXPECT_FLOAT_EQ(r.vm_fZoom[0], c.expect) << c.start << " " << c.step;
    }
}

TEST(CDewarp, SelectedCellActsOnItsViewOnly)
{
    // The selection is a cell number starting at 1, not a view index.
    auto r = Record(4, 5); // the raw centre cell: view 4
    const auto before = r;
    CDewarp::s_S_CalculateMatrix(&r, 1920, 0.1f, 0, 0.1f);
    for (int i = 0; i < 9; ++i)
    {
        // The right side is true for every view but 4, so the check demands a change there and
        // none elsewhere.
        EXPECT_EQ(Same(r.vm_matrix[i], before.vm_matrix[i]), i != 4) << i;
        EXPECT_EQ(r.vm_fZoom[i] == before.vm_fZoom[i], i != 4) << i;
    }

    // A reset of one cell restores only that view; with no cell selected, all of them.
    auto all = Record(7);
    const auto defaults = all;
    all.vm_nSelWnd = 0;
    CDewarp::s_S_CalculateMatrix(&all, 1920, -0.1f, 0, 0.2f); // turns view 1 towards the centre
    all.vm_nSelWnd = 3; // view 0
    CDewarp::s_S_CalculateMatrix(&all, 1920, 0, 0, 0);
    EXPECT_TRUE(Same(all.vm_matrix[0], defaults.vm_matrix[0]));
    EXPECT_FALSE(Same(all.vm_matrix[1], defaults.vm_matrix[1]));
    // The defaults were copied with no cell selected; the same value is needed here for the
    // comparison of whole records to hold.
    all.vm_nSelWnd = 0;
    CDewarp::s_S_CalculateMatrix(&all, 0, 0, 0, 0);
    EXPECT_EQ(std::memcmp(&all, &defaults, sizeof all), 0);

    CDewarp::s_S_CalculateMatrix(nullptr, 1920, 0.1f, 0, 0); // nothing to do
    // Made with a valid mode first, so that the unknown mode meets a filled record. Even a reset
    // must then leave every byte alone.
    auto bad = Record(0);
    bad.vm_nMode = 42;
    const auto badBefore = bad;
    CDewarp::s_S_CalculateMatrix(&bad, 1920, 0, 0, 0);
    EXPECT_EQ(std::memcmp(&bad, &badBefore, sizeof bad), 0);
}

TEST(CDewarp, MatrixAnglesRoundTrip)
{
    const float deg = float(M_PI / 180);
    // Yaw, pitch and roll. At a pitch close to 90 degrees either way, yaw and roll turn about
    // nearly the same axis and are hard to tell apart, so the tolerance below is wider than for
    // the unit rows.
    const float cases[][3] = {{0, 0, 0}, {30 * deg, 20 * deg, -10 * deg}, {-120 * deg, -89 * deg, 45 * deg},
                              {170 * deg, 60 * deg, 170 * deg}, {5 * deg, 89.5f * deg, -179 * deg}};
    for (const auto &a : cases)
    {
        XMFLOAT4X4 m;
        float in[3] = {a[0], a[1], a[2]}, out[3] = {};
        // With false the angles are read and the matrix is filled; with true the matrix is read
        // and the angles are filled.
        CDewarp::s_S_CodecMatrix(&m, in, false);
        EXPECT_EQ(m.m[3][3], 1.0f);
        EXPECT_EQ(m.m[0][3], 0.0f);
        // A rotation: rows of unit length.
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2], 1.0, 1e-5);
        CDewarp::s_S_CodecMatrix(&m, out, true);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(out[i], in[i], 2e-3) << i << " of " << a[0] << "," << a[1] << "," << a[2];
    }
    // The straight-ahead default is yaw 0, pitch ~ -0.00266, roll 0.
    auto r = Record(5);
    float ang[3];
    CDewarp::s_S_CodecMatrix(&r.vm_matrix[0], ang, true);
    EXPECT_NEAR(ang[0], 0, 1e-6);
    EXPECT_NEAR(ang[1], -0.00266, 1e-5);
    EXPECT_NEAR(ang[2], 0, 1e-6);
}
