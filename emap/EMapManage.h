#pragma once

#include <QList>
#include <QPointF>
#include <QString>

class CEMapDoc;

// Rules of the e-map management dialogs that need no window.
namespace EMapManage
{
    inline constexpr double vs_fMaxLat = 85.0511283; // the online map's latitude limit
    inline constexpr int vs_nGridColumns = 8;

    // "Move all cameras here": positions (x latitude, y longitude) of n markers in rows of
    // eight from the upper left of the middle half of the visible area (south, west, north,
    // east), one sixteenth of the visible span apart; wrapped and clamped to the map.
    QList<QPointF> s_F_list_MoveAllGrid(double vl_fSouth, double vl_fWest, double vl_fNorth, double vl_fEast,
                                        int vl_nCount);
    // The four numbers of a "south,west,north,east" answer; missing fields read 0.
    void s_S_ParseBounds(const QString &vl_sText, double &vl_fSouth, double &vl_fWest, double &vl_fNorth,
                         double &vl_fEast);
    // Chain of names of a place: every ancestor's Name below "/root" from the top map down,
    // each followed by " / ", then the place's own Name.
    QString s_F_s_PlaceChain(const CEMapDoc &vl_doc, const QString &vl_sPath);
    // Lowest number 0..limit-1 that the list does not hold; -1 when all are taken.
    int s_F_n_LowestFree(const QList<int> &vl_listUsed, int vl_nLimit);
    // Number of a new place among the sibling numbers: the highest plus one while below 16,
    // else the lowest free one; 0 without siblings; -1 when all 16 are taken.
    int s_F_n_NextPlaceNumber(const QList<int> &vl_listUsed);
    // The number of an element name's last three characters ("C012" -> 12); -1 otherwise.
    int s_F_n_NumberOfName(const QString &vl_sName);
    // "N/A , N/A" when either value is 2000 or more, else "%.07f , %.07f".
    QString s_F_s_LatLngText(double vl_fLat, double vl_fLng);
    // The static map picture's path and query for a centre and zoom.
    QString s_F_s_StaticMapQuery(double vl_fLat, double vl_fLng, int vl_nZoom);
    // The online set-up answer of the position dialog: "%d,%f,%f,%d".
    QString s_F_s_PositionInit(bool vl_bPositionOnly, double vl_fLat, double vl_fLng, int vl_nZoom);
}

namespace EMapManage
{
    // Fetches an http or https address into a file: the answer goes to a temporary file
    // beside it, which replaces the file only when the server answered 2xx, the body is at
    // most the limit and decodes as a picture. TLS peers and names are verified. False
    // leaves the file as it was.
    bool s_F_b_DownloadPicture(const QString &vl_sUrl, const QString &vl_sFile, qint64 vl_nMaxBytes,
                               int vl_nTimeoutMs = 30000);
}
