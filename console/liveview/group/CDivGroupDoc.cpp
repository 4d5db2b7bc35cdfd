/*
 * Reads and writes division groups and their fisheye records in an XML document that the caller
 * passes in; no state is kept between calls. Group numbers are taken from the last three
 * characters of the keys and serve to choose numbers for new groups. s_S_ReadFishEye and
 * s_S_WriteFishEye mirror each other: both take the number of views from the mode and convert
 * between angles and matrices through CDewarp.
 */
#include "console/liveview/group/CDivGroupDoc.h"

#include "base/media/CDewarp.h"
#include "base/xml/CXmlObj.h"
#include "global/env/CPreDef_Base.h"
#include "global/env/CPreDef_QX.h"

#include <algorithm>

int CDivGroupDoc::s_F_n_KeyNumber(const QString &vl_sKey)
{
    if (vl_sKey.size() < 3)
        return -1;
    const QString sTail = vl_sKey.right(3);
    // G012 gives 12. isDigit also accepts digits of other scripts, so the second test limits the
    // characters to 0..9.
    for (QChar c : sTail)
        if (!c.isDigit() || c.unicode() > '9')
            return -1;
    return sTail.toInt();
}

QStringList CDivGroupDoc::s_F_l_Keys(const CXmlObj *pl_pDoc)
{
    QStringList keys;
    if (pl_pDoc && pl_pDoc->m_F_b_IsOpen())
        pl_pDoc->m_F_n_GetChildKey(s_F_s_Root(), keys);
    return keys;
}

// Numbers in use are marked in a table that grows with the highest one, so order and duplicates do
// not matter: G000, G001 and G003 give 2, and a run without gaps gives the number after it.
int CDivGroupDoc::s_F_n_FirstFree(const CXmlObj *pl_pDoc)
{
    std::vector<bool> used;
    for (const QString &k : s_F_l_Keys(pl_pDoc))
    {
        const int n = s_F_n_KeyNumber(k);
        if (n < 0)
            continue;
        if (size_t(n) >= used.size())
            used.resize(size_t(n) + 1, false);
        used[size_t(n)] = true;
    }
    int n = 0;
    while (size_t(n) < used.size() && used[size_t(n)])
        ++n;
    return n;
}

int CDivGroupDoc::s_F_n_NextNumber(const CXmlObj *pl_pDoc)
{
    // Keys without a number yield -1 and change nothing. Unlike in s_F_n_FirstFree, gaps are not
    // reused, so 3 and 7 give 8.
    int nMax = -1;
    for (const QString &k : s_F_l_Keys(pl_pDoc))
        nMax = std::max(nMax, s_F_n_KeyNumber(k));
    return nMax + 1;
}

int CDivGroupDoc::s_F_n_Cells(int vl_nLayout)
{
    return s_F_b_ValidLayout(vl_nLayout) ? CPreDef_Base::s_nDivWndCountArray[vl_nLayout] : 0;
}

QString CDivGroupDoc::s_F_s_DivisionName(int vl_nLayout)
{
    return s_F_b_ValidLayout(vl_nLayout) ? CPreDef_QX::s_sDivisionName[vl_nLayout].toString() : QString();
}

int CDivGroupDoc::s_F_n_ModeViews(int vl_nMode)
{
    static constexpr int kViews[10] = {0, 1, 4, 6, 9, 1, 4, 9, 1, 2};
    return vl_nMode >= 0 && vl_nMode <= 9 ? kViews[vl_nMode] : 0;
}

namespace
{
    bool FishEyeCapability(const QString &vl_sCap)
    {
        return vl_sCap.size() > 22 && vl_sCap.at(22) == QLatin1Char('1');
    }
}

bool CDivGroupDoc::s_F_b_IsFishEyeDevice(const CXmlObj *pl_pDoc, int vl_nDevice)
{
    if (!pl_pDoc || !pl_pDoc->m_F_b_IsOpen() || vl_nDevice < 0 || vl_nDevice >= vs_nMaxCells)
        return false;
    return FishEyeCapability(
        pl_pDoc->m_F_s_GetValue(QString::asprintf("/root/Device/D%03d/C000", vl_nDevice), QStringLiteral("CamCapability")));
}

bool CDivGroupDoc::s_F_b_IsFishEyeCell(const CXmlObj *pl_pDoc, const QString &vl_sCellPath, int vl_nDevice)
{
    if (!pl_pDoc || !pl_pDoc->m_F_b_IsOpen() || vl_nDevice < 0)
        return false;
    // A device number of 64 or more fails the device lookup but can still qualify through the
    // cell.
    return s_F_b_IsFishEyeDevice(pl_pDoc, vl_nDevice) ||
           FishEyeCapability(pl_pDoc->m_F_s_GetValue(vl_sCellPath, QStringLiteral("CamCapability")));
}

void CDivGroupDoc::s_S_ReadFishEye(const CXmlObj *pl_pDoc, const QString &vl_sCellPath, stDef_FishEye &vl_fish)
{
    // Reset first, so a closed document or a missing Mode leaves nothing from an earlier read.
    vl_fish = stDef_FishEye{};
    if (!pl_pDoc || !pl_pDoc->m_F_b_IsOpen())
        return;
    vl_fish.vm_nMode = int32_t(pl_pDoc->m_F_n_GetValueInt(vl_sCellPath, QStringLiteral("Mode"), 0));
    vl_fish.vm_nSelWnd = 0;
    const int n = std::min(s_F_n_ModeViews(vl_fish.vm_nMode), 9);
    for (int v = 0; v < n; ++v)
    {
        const QString sWnd = vl_sCellPath + QString::asprintf("/Wnd%03d", v);
        const QStringList parts = pl_pDoc->m_F_s_GetValue(sWnd, QStringLiteral("PanTile")).split(QLatin1Char(','));
        float angles[3] = {0, 0, 0};
        for (int i = 0; i < 3 && i < parts.size(); ++i)
            angles[i] = parts[i].trimmed().toFloat();
        CDewarp::s_S_CodecMatrix(&vl_fish.vm_matrix[v], angles, false);
        vl_fish.vm_fZoom[v] = pl_pDoc->m_F_s_GetValue(sWnd, QStringLiteral("Zoom")).trimmed().toFloat();
    }
}

void CDivGroupDoc::s_S_WriteFishEye(CXmlObj *pl_pDoc, const QString &vl_sCellPath, const stDef_FishEye &vl_fish)
{
    if (!pl_pDoc || !pl_pDoc->m_F_b_IsOpen() || vl_fish.vm_nMode <= 0)
        return;
    pl_pDoc->m_F_b_SetValue(vl_sCellPath, QStringLiteral("Mode"), LONG(vl_fish.vm_nMode));
    // Only the views of this mode are written. Going from a mode with 9 views to one with 1 leaves
    // the elements Wnd001 to Wnd008 in place, and s_S_ReadFishEye then passes over them.
    for (int v = 0; v < std::min(s_F_n_ModeViews(vl_fish.vm_nMode), 9); ++v)
    {
        // A copy, because the record is const and s_S_CodecMatrix is given a pointer it may write
        // through.
        XMFLOAT4X4 m = vl_fish.vm_matrix[v];
        float angles[3] = {0, 0, 0};
        CDewarp::s_S_CodecMatrix(&m, angles, true);
        const QString sWnd = vl_sCellPath + QString::asprintf("/Wnd%03d", v);
        pl_pDoc->m_F_b_SetValue(sWnd, QStringLiteral("PanTile"),
                                QString::asprintf("%f,%f,%f", double(angles[0]), double(angles[1]), double(angles[2])));
        pl_pDoc->m_F_b_SetValue(sWnd, QStringLiteral("Zoom"), QString::asprintf("%f", double(vl_fish.vm_fZoom[v])));
    }
}

stDef_FishEye CDivGroupDoc::s_F_st_DefaultFishEye()
{
    stDef_FishEye fish{};
    fish.vm_nMode = 1;
    CDewarp::s_S_CalculateMatrix(&fish, 0, 0.f, 0.f, 0.f);
    return fish;
}
