/*
 * Works out values and texts for the e-map management: a grid of marker positions, numbers for new
 * places, parsed bounds and element names, and the strings for the online map. The functions keep
 * no state; the chain of names is read from the document passed in. Grid positions go through
 * ClampLat and WrapLng, and the place numbering falls back on the lowest free number once counting
 * up reaches the limit.
 */
#include "emap/EMapManage.h"

#include "emap/CEMapDoc.h"

#include <algorithm>

namespace
{
    double ClampLat(double vl_f) { return std::clamp(vl_f, -EMapManage::vs_fMaxLat, EMapManage::vs_fMaxLat); }

    // Corrects by a single turn, so it expects a value from -540 to 540; 190 becomes -170.
    double WrapLng(double vl_f)
    {
        if (vl_f > 180.0)
            return vl_f - 360.0;
        if (vl_f < -180.0)
            return vl_f + 360.0;
        return vl_f;
    }

    // Numbers always with a point, whatever the process's locale.
    QString Format(const char *pl_szFormat, double vl_f) { return QString::asprintf(pl_szFormat, vl_f); }
}

QList<QPointF> EMapManage::s_F_list_MoveAllGrid(double vl_fSouth, double vl_fWest, double vl_fNorth, double vl_fEast,
                                                int vl_nCount)
{
    const double fSouth = ClampLat(vl_fSouth), fNorth = ClampLat(vl_fNorth);
    // An east edge not above the west one means that the area crosses the 180 degree meridian:
    // west 170 and east -170 give a span of 20.
    const double fLngSpan = vl_fEast > vl_fWest ? vl_fEast - vl_fWest : vl_fEast + 360.0 - vl_fWest;
    const double fHalfLat = (fNorth - fSouth) / 2.0;
    const double fLatStep = fHalfLat * 0.125;
    const double fLngStep = fLngSpan / 2.0 / 8.0;
    // From the east edge back to the middle, then four columns west: with west 0 and east 160 the
    // step is 10, the middle 80 and the first column 40.
    const double fFirstLng = WrapLng((vl_fEast - fLngSpan / 2.0) - 4.0 * fLngStep);
    const double fFirstLat = ClampLat((fNorth - fHalfLat) + 4.0 * fLatStep);
    QList<QPointF> list;
    int nRow = 0, nCol = 0;
    for (int i = 0; i < vl_nCount; ++i)
    {
        // The count does not limit the rows, so many markers can run below the visible area; the
        // clamp stops them at the latitude limit.
        const double fLat = ClampLat(fFirstLat - nRow * fLatStep);
        const double fLng = WrapLng(fFirstLng + nCol * fLngStep);
        list.append(QPointF(fLat, fLng));
        if (++nCol == vs_nGridColumns)
        {
            nCol = 0;
            ++nRow;
        }
    }
    return list;
}

void EMapManage::s_S_ParseBounds(const QString &vl_sText, double &vl_fSouth, double &vl_fWest, double &vl_fNorth,
                                 double &vl_fEast)
{
    const QStringList parts = vl_sText.split(u',');
    const auto field = [&](int i) { return i < parts.size() ? CEMapDoc::s_F_f_ToDouble(parts[i]) : 0.0; };
    vl_fSouth = field(0);
    vl_fWest = field(1);
    vl_fNorth = field(2);
    vl_fEast = field(3);
}

QString EMapManage::s_F_s_PlaceChain(const CEMapDoc &vl_doc, const QString &vl_sPath)
{
    // "/root/Map/P001/P000": the ancestors are "/root/Map" and "/root/Map/P001".
    const QString sRoot = QStringLiteral("/root/");
    QString sChain;
    if (vl_sPath.startsWith(sRoot))
    {
        // The search starts behind "/root/", so the first cut is "/root/Map". The last segment has
        // no slash after it and is left to the return line.
        qsizetype i = vl_sPath.indexOf(u'/', sRoot.size());
        while (i > 0)
        {
            sChain += vl_doc.m_F_s_GetText(vl_sPath.left(i), QStringLiteral("Name")) + QStringLiteral(" / ");
            i = vl_sPath.indexOf(u'/', i + 1);
        }
    }
    return sChain + vl_doc.m_F_s_GetText(vl_sPath, QStringLiteral("Name"));
}

int EMapManage::s_F_n_LowestFree(const QList<int> &vl_listUsed, int vl_nLimit)
{
    for (int i = 0; i < vl_nLimit; ++i)
        if (!vl_listUsed.contains(i))
            return i;
    return -1;
}

int EMapManage::s_F_n_NextPlaceNumber(const QList<int> &vl_listUsed)
{
    if (vl_listUsed.isEmpty())
        return 0;
    // Gaps stay open while there is room above: 0, 1 and 5 give 6, not 2.
    const int nNext = *std::max_element(vl_listUsed.begin(), vl_listUsed.end()) + 1;
    if (nNext < CEMapDoc::vs_nMaxPlaces)
        return nNext;
    return s_F_n_LowestFree(vl_listUsed, CEMapDoc::vs_nMaxPlaces);
}

int EMapManage::s_F_n_NumberOfName(const QString &vl_sName)
{
    if (vl_sName.size() < 3)
        return -1;
    int n = 0;
    // Only ASCII digits pass, so a name such as "Map" gives -1.
    for (QChar c : vl_sName.right(3))
    {
        if (c < u'0' || c > u'9')
            return -1;
        n = n * 10 + (c.unicode() - u'0');
    }
    return n;
}

QString EMapManage::s_F_s_LatLngText(double vl_fLat, double vl_fLng)
{
    if (vl_fLat >= CEMapDoc::vs_fOffMap || vl_fLng >= CEMapDoc::vs_fOffMap)
        return QStringLiteral("N/A , N/A");
    return Format("%.07f", vl_fLat) + QStringLiteral(" , ") + Format("%.07f", vl_fLng);
}

QString EMapManage::s_F_s_StaticMapQuery(double vl_fLat, double vl_fLng, int vl_nZoom)
{
    return QString::asprintf(
        "/maps/api/staticmap?center=%f,%f&zoom=%d&size=640x640&maptype=roadmap&format=jpg&sensor=false", vl_fLat,
        vl_fLng, vl_nZoom);
}

QString EMapManage::s_F_s_PositionInit(bool vl_bPositionOnly, double vl_fLat, double vl_fLng, int vl_nZoom)
{
    return QString::asprintf("%d,%f,%f,%d", vl_bPositionOnly ? 1 : 0, vl_fLat, vl_fLng, vl_nZoom);
}
