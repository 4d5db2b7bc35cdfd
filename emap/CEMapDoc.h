#pragma once

#include "base/xml/CXmlObj.h"

#include <QList>
#include <QString>

// The e-map document "emap.xml": one top map, places nested below it up to three levels and
// cameras on places. Elements are addressed by paths ("/root/Map/P000/C003"); every value
// is an attribute. Readers convert values the same way everywhere: a missing attribute (or
// an empty integer) reads as the default, a present one keeps its leading number ("12abc"
// is 12, "abc" is 0).
class CEMapDoc
{
public:
    static constexpr const char *vs_szFileName = "emap.xml";
    static constexpr int vs_nMaxPlaces = 16;  // P000..P015 below one map
    static constexpr int vs_nMaxCameras = 64; // C000..C063 on one place
    static constexpr int vs_nMaxLayer = 3;    // deepest place layer
    // Deepest element the walk descends to; anything further down is not read.
    static constexpr int vs_nMaxDepth = 16;
    static constexpr double vs_fOffMap = 2000.0; // latitude/longitude at or above: not placed

    enum emDef_Type
    {
        emDef_TopMap = 0,
        emDef_Place = 1,
        emDef_Camera = 2,
    };

    // One element as the readers see it (defaults of the document's table applied).
    struct stDef_Element
    {
        QString sPath;
        QString sParent; // path of the parent element ("/root" for the top map)
        int nDepth = 0;  // 1 for children of "/root"
        int nType = emDef_Camera;
        QString sName;
        int nLayer = 0;
        int nPlaceCount = 0;
        int nCamCount = 0;
        QString sMapPath;
        QString sRemark;
        double fX = 0, fY = 0;
        int nRotate = 0;
        double fLat = vs_fOffMap, fLng = vs_fOffMap;
        int nZoom = 0;
        int nCam = -1;
    };

    CEMapDoc();

    // The default document, in memory; with vl_bCamCount the top map also has CamCount="0"
    // (the viewer's reload form).
    static QString s_F_s_DefaultXml(bool vl_bCamCount = false);
    // Loads the folder's "emap.xml" (the folder's path ends with its separator); a file that is
    // missing or not well-formed gives the default document. True when the file was loaded.
    bool m_F_b_Load(const QString &vl_sFolder, bool vl_bCamCount = false);
    bool m_F_b_LoadText(const QString &vl_sXml);
    // Writes "emap.xml" into the folder. A failed write leaves the earlier file as it was,
    // goes to the diagnostic output and gives false. A file that was there at the last load
    // but did not load is first kept as "emap.xml.bad" (no save without that copy).
    bool m_F_b_Save(const QString &vl_sFolder);
    CXmlObj *m_F_p_Xml() { return &vm_xml; }

    // -- value conversion --
    // Leading integer of a text as _wtoi reads it (blanks, sign, digits; 0 without digits;
    // clamped to the int range).
    static int s_F_n_ToInt(const QString &vl_sText);
    // Leading decimal number of a text as _wtof reads it (sign, digits, point, exponent; 0
    // without digits). Words such as "nan" or "inf" are no number; an overflow gives 0.
    static double s_F_f_ToDouble(const QString &vl_sText);
    // Missing or empty: the default; else the leading integer.
    int m_F_n_GetInt(const QString &vl_sPath, const QString &vl_sAttr, int vl_nDefault) const;
    // Missing: the default; empty: 0; else the leading decimal number.
    double m_F_f_GetDouble(const QString &vl_sPath, const QString &vl_sAttr, double vl_fDefault) const;
    QString m_F_s_GetText(const QString &vl_sPath, const QString &vl_sAttr) const;
    // One element read with the table's defaults.
    stDef_Element m_F_st_Read(const QString &vl_sPath) const;
    // Every element below "/root", depth first in document order (places and cameras
    // interleaved as they stand); the type decides what an element is.
    QList<stDef_Element> m_F_list_Walk() const;
    // Both online coordinates below 2000.
    static bool s_F_b_OnOnlineMap(double vl_fLat, double vl_fLng);

    // -- numbering --
    // Element names of one kind ('P' or 'C' and three digits) directly below a path.
    QList<int> m_F_list_Numbers(const QString &vl_sParent, QChar vl_cKind) const;
    // Number of a new place below the parent: the highest plus one while below 16, else the
    // lowest free one; -1 when all 16 are taken.
    int m_F_n_NextPlaceNumber(const QString &vl_sParent) const;
    // Lowest free camera number on a map; -1 when all 64 are taken.
    int m_F_n_NextCameraNumber(const QString &vl_sParent) const;

    // -- changes --
    // Adds a place below a map (top map or place of layer 1 or 2) with its attributes in
    // creation order and raises the parent's PlaceCount. The new path, or empty when refused
    // (no such map, layer 3 parent, 16 places, empty name).
    QString m_F_s_AddPlace(const QString &vl_sParent, const QString &vl_sName, const QString &vl_sRemark,
                           const QString &vl_sMapPath = QString());
    // Adds a camera of device 0..63 on a place. Refused (empty) on the top map, for a device
    // out of range or already on that place, and when 64 cameras are there.
    QString m_F_s_AddCamera(const QString &vl_sParent, int vl_nCam);
    // Removes a place with everything below it and lowers the parent's PlaceCount (a missing
    // count reads as 1). The top map is never removed.
    bool m_F_b_RemovePlace(const QString &vl_sPath);
    bool m_F_b_RemoveCamera(const QString &vl_sPath);

    static QString s_F_s_Parent(const QString &vl_sPath);
    static QString s_F_s_Leaf(const QString &vl_sPath);

private:
    void m_S_Walk(const QString &vl_sPath, int vl_nDepth, QList<stDef_Element> &vl_list) const;
    bool m_F_b_Exists(const QString &vl_sPath) const;

    CXmlObj vm_xml;
    bool vm_bDamaged = false; // the last load found a file that did not load
};
