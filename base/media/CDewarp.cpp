/*
 * Holds the view tables of the fisheye layouts and the maths that steers the views. A point of a
 * view plane becomes a direction through the view's matrix and zoom, and the lens polynomial turns
 * that direction into a point of the source texture. Pan and tilt use this same path to test the
 * four corners of a turned view before they accept it. The position of a view in its layout table
 * also selects its default matrix and its slots in the shared record, so these orders must stay in
 * step.
 */
#include "base/media/CDewarp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
using V = CDewarp::stDef_View;
constexpr auto R = CDewarp::emDef_Kind_Raw;
constexpr auto P = CDewarp::emDef_Kind_Perspective;
constexpr float T1 = 1.0f / 3, T2 = 2.0f / 3;

// 3 x 3 grid walked column by column from the right.
constexpr V Grid9(int vl_nCell, CDewarp::emDef_View_Kind vl_kind)
{
    // Cells count from 1, left to right and then down: cell 6 gives row 1, column 2, so it spans
    // 2/3 to 1 across and 1/3 to 2/3 down.
    int nRow = (vl_nCell - 1) / 3, nCol = (vl_nCell - 1) % 3;
    return V{vl_nCell, nCol / 3.0f, (nCol + 1) / 3.0f, nRow / 3.0f, (nRow + 1) / 3.0f, vl_kind};
}

// Each entry is cell, left, right, top, bottom, kind. The cell number is what a selection is
// compared with; the array position is the view index, so reordering entries would pair views with
// other matrices.
constexpr V kMode1[] = {{1, 0, 1, 0, 1, P}};
constexpr V kMode2[] = {{2, 0.5f, 1, 0, 0.5f, R}, {4, 0.5f, 1, 0.5f, 1, P},
                        {1, 0, 0.5f, 0, 0.5f, P}, {3, 0, 0.5f, 0.5f, 1, P}};
constexpr V kMode3[] = {{2, T2, 1, 0, T1, P},  {3, T2, 1, T1, T2, P}, {6, T2, 1, T2, 1, P},
                        {1, 0, T2, 0, T2, R},  {5, T1, T2, T2, 1, P}, {4, 0, T1, T2, 1, P}};
constexpr V kMode4[] = {Grid9(3, P), Grid9(6, P), Grid9(9, P), Grid9(2, P), Grid9(5, R),
                        Grid9(8, P), Grid9(1, P), Grid9(4, P), Grid9(7, P)};
constexpr V kMode6[] = {{2, 0.5f, 1, 0, 0.5f, P}, {4, 0.5f, 1, 0.5f, 1, P},
                        {1, 0, 0.5f, 0, 0.5f, P}, {3, 0, 0.5f, 0.5f, 1, P}};
constexpr V kMode7[] = {Grid9(3, P), Grid9(6, P), Grid9(9, P), Grid9(2, P), Grid9(5, P),
                        Grid9(8, P), Grid9(1, P), Grid9(4, P), Grid9(7, P)};
constexpr V kMode8[] = {{1, 0, 1, 0, 1, CDewarp::emDef_Kind_Cylinder}};
constexpr V kMode9[] = {{1, 0, 1, 0, 0.5f, CDewarp::emDef_Kind_Panorama0},
                        {2, 0, 1, 0.5f, 1, CDewarp::emDef_Kind_Panorama180}};

struct stDef_Layout
{
    const V *views;
    int count;
};
// Indexed by mode. Each count must match its table, since callers loop by it; modes 1 and 5 share
// one table.
constexpr stDef_Layout kLayouts[CDewarp::emDef_Mode_Count] = {
    {nullptr, 0}, {kMode1, 1}, {kMode2, 4}, {kMode3, 6}, {kMode4, 9},
    {kMode1, 1},  {kMode6, 4}, {kMode7, 9}, {kMode8, 1}, {kMode9, 2}};

// Rotation parts of the nine directions of the 3 x 3 layouts.
constexpr float kDefault[9][3][3] = {
    {{0.77663f, 0.20339f, -0.59622f}, {0.08633f, 0.90316f, 0.42055f}, {0.62401f, -0.37808f, 0.68386f}},
    {{0.72301f, 0.00441f, -0.69082f}, {-0.01844f, 0.99975f, -0.01292f}, {0.69059f, 0.02208f, 0.72291f}},
    {{0.78101f, -0.18451f, -0.59664f}, {-0.06868f, 0.92419f, -0.37572f}, {0.62073f, 0.33442f, 0.70913f}},
    {{0.99960f, -0.00862f, 0.02703f}, {-0.00539f, 0.87765f, 0.47927f}, {-0.02786f, -0.47922f, 0.87725f}},
    {{1.00000f, 0.00000f, -0.00266f}, {0.00000f, 1.00000f, 0.00000f}, {0.00266f, 0.00000f, 1.00000f}},
    {{0.99604f, 0.06626f, 0.05930f}, {-0.03309f, 0.89516f, -0.44452f}, {-0.08254f, 0.44080f, 0.89381f}},
    {{0.74302f, -0.15731f, 0.65052f}, {-0.12680f, 0.92129f, 0.36762f}, {-0.65715f, -0.35563f, 0.66459f}},
    {{0.72666f, 0.00000f, 0.68699f}, {0.00000f, 1.00000f, 0.00000f}, {-0.68699f, 0.00000f, 0.72666f}},
    {{0.78833f, 0.23900f, 0.56694f}, {0.04834f, 0.89456f, -0.44433f}, {-0.61335f, 0.37768f, 0.69365f}},
};

// Index into kDefault per mode and view; -1 is the all-zero matrix of a raw view.
int DefaultIndex(int vl_nMode, int vl_nView)
{
    // Entries 0, 2, 6 and 8 of kDefault belong to the corner cells of the 3 x 3 grid. View 0 of
    // mode 6, the top-right one, thus gets entry 0, the direction of the top-right cell. The view
    // index is not checked here; s_F_b_DefaultMatrix does that first.
    static constexpr int kCorners[] = {0, 2, 6, 8};
    static constexpr int kMode3Idx[] = {0, 1, 2, -1, 5, 8};
    switch (vl_nMode)
    {
    case 2:
    case 6:
        return kCorners[vl_nView];
    case 3:
        return kMode3Idx[vl_nView];
    case 4:
    case 7:
        return vl_nView;
    default:
        // Single views look straight ahead; so does the second panorama strip, whose
        // matrix plays no part in drawing.
        return 4;
    }
}

// Blends two matrix rows, all four elements, which is one half of a plane rotation when the
// weights are a cosine and a sine.
void Combine(const float *pl_a, double vl_fA, const float *pl_b, double vl_fB, float *pl_out)
{
    for (int i = 0; i < 4; ++i)
        pl_out[i] = float(vl_fA * pl_a[i] + vl_fB * pl_b[i]);
}
}

int CDewarp::s_F_n_GetViews(int vl_nMode, const stDef_View **pl_pViews)
{
    const bool bValid = vl_nMode >= 0 && vl_nMode < emDef_Mode_Count;
    if (pl_pViews)
        *pl_pViews = bValid ? kLayouts[vl_nMode].views : nullptr;
    return bValid ? kLayouts[vl_nMode].count : 0;
}

bool CDewarp::s_F_b_DefaultMatrix(int vl_nMode, int vl_nView, XMFLOAT4X4 *pl_pMatrix)
{
    if (!pl_pMatrix || vl_nView < 0 || vl_nView >= s_F_n_GetViews(vl_nMode, nullptr))
        return false;
    std::memset(pl_pMatrix, 0, sizeof *pl_pMatrix);
    int nIdx = DefaultIndex(vl_nMode, vl_nView);
    // The matrix stays zero throughout, including the last diagonal element, and the call still
    // counts as a success.
    if (nIdx < 0)
        return true;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            pl_pMatrix->m[r][c] = kDefault[nIdx][r][c];
    pl_pMatrix->m[3][3] = 1.0f;
    return true;
}

void CDewarp::s_S_LensCoef(int vl_nSide, double pl_coef[4])
{
    const double s = vl_nSide;
    // This reduces to 1100 * s / (1920 * 1920 * 2.135), so the picture radius grows in proportion
    // to the side: about 0.268 for 1920 and 0.286 for 2048. A side of 0 ends in 0 / 0 and gives
    // NaN coefficients.
    const double k = 1100.0 / ((1920.0 / s) * (1920.0 / s)) / s / 2.135;
    pl_coef[0] = -0.009722 * k;
    pl_coef[1] = -0.02543 * k;
    pl_coef[2] = 0.08873 * k;
    pl_coef[3] = 1.036 * k;
}

void CDewarp::s_S_SourcePoint(const double pl_dir[3], int vl_nSide, double &vl_fU, double &vl_fV)
{
    double coef[4];
    s_S_LensCoef(vl_nSide, coef);
    const double x = pl_dir[0], y = pl_dir[1], z = pl_dir[2];
    const double rho = std::sqrt(x * x + y * y);
    // Without this return, x / rho and y / rho below would divide by zero.
    if (rho == 0)
    {
        // Straight along the axis: the centre.
        vl_fU = vl_fV = 0.5;
        return;
    }
    // The angle from the optical axis, in radians. It depends only on the ratio of rho to z, so
    // the direction need not have unit length; a negative z gives more than 90 degrees.
    const double theta = std::fabs(std::atan2(rho, z));
    // The polynomial has no constant term, so the axis maps to radius 0. For a side of 2048, 90
    // degrees gives about 0.483, just inside the texture's half width of 0.5.
    const double r = theta * (((coef[0] * theta + coef[1]) * theta + coef[2]) * theta + coef[3]);
    vl_fU = 0.5 + r * x / rho;
    vl_fV = 0.5 + r * y / rho;
}

void CDewarp::s_S_ViewDirection(const XMFLOAT4X4 &vl_matrix, float vl_fZoom, double vl_fU,
                                double vl_fV, double pl_dir[3])
{
    // Scales the plane so that its corners lie at distance 1 from its centre. With perpendicular
    // unit rows and no offset, a corner is then atan(1 / zoom) off the view axis: about 53 degrees
    // at zoom 0.75 and 40 at 1.2, so a larger zoom narrows the view.
    const double t = 1.0 / std::sqrt(2.0);
    for (int i = 0; i < 3; ++i)
        pl_dir[i] = vl_fU * t * vl_matrix.m[0][i] + vl_fV * t * vl_matrix.m[1][i] +
                    double(vl_fZoom) * vl_matrix.m[2][i] + vl_matrix.m[3][i];
}

int CDewarp::s_F_n_CornersOutside(const XMFLOAT4X4 &vl_matrix, float vl_fZoom, int vl_nSide)
{
    static constexpr double kCorners[4][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
    // The picture is taken as a centred square of the texture: a side of 1024 gives bounds of 0.25
    // and 0.75, and 2048 gives 0 and 1.
    const double fLow = (vs_nTexSide - vl_nSide) / double(2 * vs_nTexSide);
    const double fHigh = (vs_nTexSide + vl_nSide) / double(2 * vs_nTexSide);
    int nOut = 0;
    for (const auto &corner : kCorners)
    {
        double dir[3], u, v;
        s_S_ViewDirection(vl_matrix, vl_fZoom, corner[0], corner[1], dir);
        s_S_SourcePoint(dir, vl_nSide, u, v);
        // A point that is not a number lies nowhere in the picture.
        const bool bInside = u >= fLow && u <= fHigh && v >= fLow && v <= fHigh && dir[2] >= 0;
        if (!bInside)
            ++nOut;
    }
    return nOut;
}

void CDewarp::s_S_CalculateMatrix(stDef_FishEye *pl_pInfo, int vl_nSide, float vl_fPan,
                                  float vl_fTilt, float vl_fZoom)
{
    if (!pl_pInfo)
        return;
    const stDef_View *pViews = nullptr;
    const int nViews = s_F_n_GetViews(pl_pInfo->vm_nMode, &pViews);
    const int nSel = pl_pInfo->vm_nSelWnd;
    // Three zero steps are the reset command, so a caller must not pass them to mean "no change".
    const bool bReset = vl_fPan == 0 && vl_fTilt == 0 && vl_fZoom == 0;

    for (int i = 0; i < nViews; ++i)
    {
        // Selection 0 addresses all views; otherwise only the view with that cell number is
        // touched.
        if (nSel != 0 && nSel != pViews[i].vm_nCell)
            continue;
        XMFLOAT4X4 &mat = pl_pInfo->vm_matrix[i];
        float &zoom = pl_pInfo->vm_fZoom[i];

        if (bReset)
        {
            s_F_b_DefaultMatrix(pl_pInfo->vm_nMode, i, &mat);
            zoom = vs_fZoomDefault;
        }
        // Without a positive side the lens test cannot work, so such a call can reset views but
        // not move them.
        if (vl_nSide > 0)
        {
            if (!(vl_fPan == 0 && vl_fTilt == 0))
            {
                // The move is built on a copy, so a refused one leaves the stored matrix
                // untouched.
                XMFLOAT4X4 cand = mat;
                const double cp = std::cos(vl_fPan), sp = std::sin(vl_fPan);
                // Pan turns rows 0 and 2 about row 1, the view's own axis: a quarter turn makes
                // the old row 0 the new viewing direction.
                Combine(mat.m[0], cp, mat.m[2], -sp, cand.m[0]);
                Combine(mat.m[0], sp, mat.m[2], cp, cand.m[2]);
                // Tilt starts from the viewing direction that the pan has already turned, and
                // leaves row 0 alone.
                const float r2[4] = {cand.m[2][0], cand.m[2][1], cand.m[2][2], cand.m[2][3]};
                const double ct = std::cos(vl_fTilt), st = std::sin(vl_fTilt);
                Combine(mat.m[1], ct, r2, st, cand.m[1]);
                Combine(mat.m[1], -st, r2, ct, cand.m[2]);
                // One corner may leave the picture; with two or more outside, pan and tilt are
                // dropped together. A NaN angle puts all four outside, so it is refused here as
                // well. The test uses the zoom from before this call's step.
                if (s_F_n_CornersOutside(cand, zoom, vl_nSide) <= 1)
                    mat = cand;
            }
            // A step that is not a number would spoil the shared record.
            if (vl_fZoom != 0 && std::isfinite(vl_fZoom))
                zoom = std::clamp(zoom + vl_fZoom, vs_fZoomMin, vs_fZoomMax);
            if (nSel != 0)
                break;
        }
    }
}

void CDewarp::s_S_CodecMatrix(XMFLOAT4X4 *pl_pMatrix, float *pl_pAngles, bool vl_bToAngles)
{
    if (!pl_pMatrix || !pl_pAngles)
        return;
    auto &m = pl_pMatrix->m;
    if (vl_bToAngles)
    {
        // Undoes the product of yaw, pitch and roll built below. Pitch comes back within -90 to 90
        // degrees, and close to those ends yaw and roll can no longer be told apart. An all-zero
        // matrix reads as three zero angles, which convert back to the identity.
        pl_pAngles[0] = std::atan2(m[1][0], m[0][0]);
        pl_pAngles[1] = std::atan2(-m[2][0], std::sqrt(m[2][2] * m[2][2] + m[2][1] * m[2][1]));
        pl_pAngles[2] = std::atan2(m[2][1], m[2][2]);
        return;
    }
    // Clears the fourth row and column too, so an offset held there is lost.
    std::memset(pl_pMatrix, 0, sizeof *pl_pMatrix);
    const double cy = std::cos(pl_pAngles[0]), sy = std::sin(pl_pAngles[0]);
    const double cp = std::cos(pl_pAngles[1]), sp = std::sin(pl_pAngles[1]);
    const double cr = std::cos(pl_pAngles[2]), sr = std::sin(pl_pAngles[2]);
    m[0][0] = float(cp * cy);
    m[0][1] = float(sp * sr * cy - cr * sy);
    m[0][2] = float(sp * cr * cy + sr * sy);
    m[1][0] = float(cp * sy);
    m[1][1] = float(sp * sr * sy + cr * cy);
    m[1][2] = float(sp * cr * sy - sr * cy);
    m[2][0] = float(-sp);
    m[2][1] = float(cp * sr);
    m[2][2] = float(cp * cr);
    m[3][3] = 1.0f;
}
