/*
 * Keeps the e-map's element tree in one CXmlObj and reads, numbers and changes its elements by
 * slash paths below "/root". Loading leaves either the file's content or the default document in
 * memory, and the flag it sets decides whether the next save first copies the unreadable file
 * aside. Reads pass through getters that supply defaults, and the walk builds its flat list of
 * records from them. Adding an element checks its parent and finds a free number before it touches
 * the tree. Changes stay in memory until the document is saved.
 */
#include "emap/CEMapDoc.h"

#include "base/CSFunc.h"

#include <QFile>
#include <QFileInfo>

#include <sstream>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <locale>
#include <string>

namespace
{
    // Default of a read that tells a missing attribute apart: XML text cannot hold U+0001.
    const QString kMissing = QStringLiteral("\x01");

    bool IsBlank(QChar c)
    {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
    }

    // Takes ASCII digits only, because the callers subtract '0' from the character; digits of
    // other scripts would give wrong values.
    bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }

    // "P012" -> 12 for kind 'P'; -1 when the name is not of that form.
    int NumberOf(const QString &vl_sName, QChar vl_cKind)
    {
        // The fixed length rejects "P12" and "P0012" and makes the indices below valid.
        if (vl_sName.size() != 4 || vl_sName[0] != vl_cKind)
            return -1;
        int n = 0;
        for (int i = 1; i < 4; ++i)
        {
            if (!IsDigit(vl_sName[i]))
                return -1;
            n = n * 10 + (vl_sName[i].unicode() - u'0');
        }
        return n;
    }
}

CEMapDoc::CEMapDoc()
{
    // A new object already holds a top map, so places can be added without loading anything first.
    vm_xml.m_F_b_LoadXML(s_F_s_DefaultXml());
}

QString CEMapDoc::s_F_s_DefaultXml(bool vl_bCamCount)
{
    // Type="0" has to be written out: a missing Type reads as a camera, and m_F_s_AddPlace would
    // refuse the map as a parent.
    return vl_bCamCount
               ? QStringLiteral("<root><Map Name=\"Map\" Type=\"0\" Layer=\"0\" PlaceCount=\"0\" CamCount=\"0\" /></root>")
               : QStringLiteral("<root><Map Name=\"Map\" Type=\"0\" Layer=\"0\" PlaceCount=\"0\" /></root>");
}

bool CEMapDoc::m_F_b_Load(const QString &vl_sFolder, bool vl_bCamCount)
{
    // No separator is inserted, so a folder given as "maps" would lead to "mapsemap.xml".
    const QString sPath = vl_sFolder + QLatin1String(vs_szFileName);
    vm_bDamaged = false;
    if (vm_xml.m_F_b_LoadXMLFile(sPath))
        return true;
    // Asked only after a failed load: a missing file leaves the flag false, while one that exists
    // but could not be read as XML sets it and so gets its copy in m_F_b_Save.
    vm_bDamaged = QFileInfo(sPath).isFile();
    vm_xml.m_F_b_LoadXML(s_F_s_DefaultXml(vl_bCamCount));
    return false;
}

bool CEMapDoc::m_F_b_LoadText(const QString &vl_sXml)
{
    // Leaves vm_bDamaged as the last m_F_b_Load set it, so a pending copy of the damaged file is
    // still made at the next save.
    return vm_xml.m_F_b_LoadXML(vl_sXml);
}

bool CEMapDoc::m_F_b_Save(const QString &vl_sFolder)
{
    const QString sPath = vl_sFolder + QLatin1String(vs_szFileName);
    // The file is looked up again because it may be gone by now, or the save may go to another
    // folder; with nothing to copy, the failed copy would block the save.
    if (vm_bDamaged && QFileInfo(sPath).isFile())
    {
        // The damaged file stays readable beside the new one.
        const QString sBad = sPath + QStringLiteral(".bad");
        // QFile::copy does not overwrite, so a copy left from an earlier time must go first.
        QFile::remove(sBad);
        if (!QFile::copy(sPath, sBad))
        {
            CSFunc::s_S_Debug("CEMapDoc: %s could not be kept as %s; nothing saved", sPath.toUtf8().constData(),
                              sBad.toUtf8().constData());
            return false;
        }
    }
    if (vm_xml.m_F_b_Save(sPath))
    {
        // Cleared only after a successful write. From then on the file is a good one, and later
        // saves must not replace the ".bad" copy with it.
        vm_bDamaged = false;
        return true;
    }
    CSFunc::s_S_Debug("CEMapDoc: saving %s failed; the earlier file is kept", sPath.toUtf8().constData());
    return false;
}

int CEMapDoc::s_F_n_ToInt(const QString &vl_sText)
{
    // For "-12abc" the sign sets bNeg, the digit loop stops at 'a' with v at 12, and the result is
    // -12.
    qsizetype i = 0;
    const qsizetype n = vl_sText.size();
    while (i < n && IsBlank(vl_sText[i]))
        ++i;
    bool bNeg = false;
    if (i < n && (vl_sText[i] == u'+' || vl_sText[i] == u'-'))
        bNeg = vl_sText[i++] == u'-';
    long long v = 0;
    for (; i < n && IsDigit(vl_sText[i]); ++i)
    {
        v = v * 10 + (vl_sText[i].unicode() - u'0');
        // The cap is one above INT_MAX so that "-2147483648" still comes out exactly, while the
        // same digits without a sign are clamped to 2147483647. Ten times the cap plus a digit
        // fits easily into long long.
        if (v > (long long)INT_MAX + 1)
            v = (long long)INT_MAX + 1; // keeps counting without overflow
    }
    if (bNeg)
        v = -v;
    return int(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

double CEMapDoc::s_F_f_ToDouble(const QString &vl_sText)
{
    // The leading number's characters, then the C library on those alone (C locale).
    qsizetype i = 0;
    const qsizetype n = vl_sText.size();
    while (i < n && IsBlank(vl_sText[i]))
        ++i;
    std::string s;
    // The casts to char lose nothing, since only ASCII signs and digits get this far.
    if (i < n && (vl_sText[i] == u'+' || vl_sText[i] == u'-'))
        s += char(vl_sText[i++].unicode());
    bool bDigits = false;
    for (; i < n && IsDigit(vl_sText[i]); ++i, bDigits = true)
        s += char(vl_sText[i].unicode());
    if (i < n && vl_sText[i] == u'.')
    {
        s += '.';
        for (++i; i < n && IsDigit(vl_sText[i]); ++i, bDigits = true)
            s += char(vl_sText[i].unicode());
    }
    // Catches texts such as "-" or "."; both "5." and ".5" have a digit and go on.
    if (!bDigits)
        return 0.0;
    if (i < n && (vl_sText[i] == u'e' || vl_sText[i] == u'E'))
    {
        // The exponent is read ahead with its own index and joined only if it has a digit. "3e+"
        // therefore leaves "3" in s and gives 3; handed over whole, the unfinished exponent would
        // make the stream read fail.
        qsizetype j = i + 1;
        std::string e = "e";
        if (j < n && (vl_sText[j] == u'+' || vl_sText[j] == u'-'))
            e += char(vl_sText[j++].unicode());
        if (j < n && IsDigit(vl_sText[j]))
        {
            // Limits the exponent text to 12 characters, counting the 'e' and a sign.
            for (; j < n && IsDigit(vl_sText[j]) && e.size() < 12; ++j)
                e += char(vl_sText[j].unicode());
            s += e;
        }
    }
    std::istringstream in(s);
    // Must come before the read: under a global locale with a decimal comma, "1.5" would otherwise
    // stop at the point.
    in.imbue(std::locale::classic());
    double f = 0.0;
    in >> f;
    // "1e999" sets the stream's fail state, so it ends as 0 and not as a huge value.
    return !in.fail() && std::isfinite(f) ? f : 0.0;
}

int CEMapDoc::m_F_n_GetInt(const QString &vl_sPath, const QString &vl_sAttr, int vl_nDefault) const
{
    const QString s = vm_xml.m_F_s_GetValue(vl_sPath, vl_sAttr, kMissing);
    if (s == kMissing || s.isEmpty())
        return vl_nDefault;
    return s_F_n_ToInt(s);
}

double CEMapDoc::m_F_f_GetDouble(const QString &vl_sPath, const QString &vl_sAttr, double vl_fDefault) const
{
    const QString s = vm_xml.m_F_s_GetValue(vl_sPath, vl_sAttr, kMissing);
    // An empty text passes this test and converts to 0, so an empty GMapLat means latitude 0, not
    // the off-map default.
    if (s == kMissing)
        return vl_fDefault;
    return s_F_f_ToDouble(s);
}

QString CEMapDoc::m_F_s_GetText(const QString &vl_sPath, const QString &vl_sAttr) const
{
    return vm_xml.m_F_s_GetValue(vl_sPath, vl_sAttr);
}

CEMapDoc::stDef_Element CEMapDoc::m_F_st_Read(const QString &vl_sPath) const
{
    stDef_Element e;
    e.sPath = vl_sPath;
    e.sParent = s_F_s_Parent(vl_sPath);
    // An element without a Type counts as a camera, the one type that can never be a parent in the
    // add methods.
    e.nType = m_F_n_GetInt(vl_sPath, QStringLiteral("Type"), emDef_Camera);
    e.sName = m_F_s_GetText(vl_sPath, QStringLiteral("Name"));
    e.nLayer = m_F_n_GetInt(vl_sPath, QStringLiteral("Layer"), 0);
    e.nPlaceCount = m_F_n_GetInt(vl_sPath, QStringLiteral("PlaceCount"), 0);
    e.nCamCount = m_F_n_GetInt(vl_sPath, QStringLiteral("CamCount"), 0);
    e.sMapPath = m_F_s_GetText(vl_sPath, QStringLiteral("MapPath"));
    e.sRemark = m_F_s_GetText(vl_sPath, QStringLiteral("Remark"));
    e.fX = m_F_f_GetDouble(vl_sPath, QStringLiteral("PositionX"), 0.0);
    e.fY = m_F_f_GetDouble(vl_sPath, QStringLiteral("PositionY"), 0.0);
    e.nRotate = m_F_n_GetInt(vl_sPath, QStringLiteral("RotateAngle"), 0);
    // With this default an element lacking either coordinate fails s_F_b_OnOnlineMap.
    e.fLat = m_F_f_GetDouble(vl_sPath, QStringLiteral("GMapLat"), vs_fOffMap);
    e.fLng = m_F_f_GetDouble(vl_sPath, QStringLiteral("GMapLng"), vs_fOffMap);
    e.nZoom = m_F_n_GetInt(vl_sPath, QStringLiteral("GMapZoom"), 0);
    // Device numbers start at 0, so -1 stands for no device.
    e.nCam = m_F_n_GetInt(vl_sPath, QStringLiteral("Cam"), -1);
    return e;
}

void CEMapDoc::m_S_Walk(const QString &vl_sPath, int vl_nDepth, QList<stDef_Element> &vl_list) const
{
    // Bounds the recursion for deeply nested files. Elements at depth 16 are still listed; the
    // call for their children arrives with 17 and returns.
    if (vl_nDepth > vs_nMaxDepth)
        return;
    QStringList keys;
    vm_xml.m_F_n_GetChildKey(vl_sPath, keys);
    QList<QString> seen;
    for (const QString &k : keys)
    {
        // Text and comments, names that cannot be a path step, and a second element of a
        // name already read (its path would name the first one) are left out.
        if (k.startsWith(u'#') || !CXmlObj::s_F_b_IsValidName(k) || seen.contains(k))
            continue;
        seen.append(k);
        const QString sChild = vl_sPath + u'/' + k;
        stDef_Element e = m_F_st_Read(sChild);
        e.nDepth = vl_nDepth;
        // Appended before descending, so a parent stands ahead of everything below it in the list.
        vl_list.append(e);
        m_S_Walk(sChild, vl_nDepth + 1, vl_list);
    }
}

QList<CEMapDoc::stDef_Element> CEMapDoc::m_F_list_Walk() const
{
    QList<stDef_Element> list;
    m_S_Walk(QStringLiteral("/root"), 1, list);
    return list;
}

bool CEMapDoc::s_F_b_OnOnlineMap(double vl_fLat, double vl_fLng)
{
    // There is no lower bound, so negative coordinates count as placed.
    return vl_fLat < vs_fOffMap && vl_fLng < vs_fOffMap;
}

QList<int> CEMapDoc::m_F_list_Numbers(const QString &vl_sParent, QChar vl_cKind) const
{
    QStringList keys;
    vm_xml.m_F_n_GetChildKey(vl_sParent, keys);
    QList<int> nums;
    for (const QString &k : keys)
    {
        const int n = NumberOf(k, vl_cKind);
        // A name that occurs twice is counted once. Numbers above the limits, such as P200, are
        // kept, so callers must do their own range checks.
        if (n >= 0 && !nums.contains(n))
            nums.append(n);
    }
    return nums;
}

int CEMapDoc::m_F_n_NextPlaceNumber(const QString &vl_sParent) const
{
    const QList<int> nums = m_F_list_Numbers(vl_sParent, u'P');
    if (nums.isEmpty())
        return 0;
    // Gaps are left alone while there is room at the top: P000 and P003 give 4. Once the highest
    // is 15 or more, the search below fills the gaps: P000 and P015 give 1.
    const int nHigh = *std::max_element(nums.begin(), nums.end());
    if (nHigh + 1 < vs_nMaxPlaces)
        return nHigh + 1;
    for (int i = 0; i < vs_nMaxPlaces; ++i)
        if (!nums.contains(i))
            return i;
    return -1;
}

int CEMapDoc::m_F_n_NextCameraNumber(const QString &vl_sParent) const
{
    const QList<int> nums = m_F_list_Numbers(vl_sParent, u'C');
    // Cameras take the first gap at once: C000 and C002 give 1.
    for (int i = 0; i < vs_nMaxCameras; ++i)
        if (!nums.contains(i))
            return i;
    return -1;
}

bool CEMapDoc::m_F_b_Exists(const QString &vl_sPath) const
{
    if (!vl_sPath.startsWith(QLatin1String("/root")))
        return false;
    // Absolute XPath from any document element: "/*" and the rest of the path.
    return !vm_xml.m_S_SelectNodesByKey(QStringLiteral("/*") + vl_sPath.mid(5)).isEmpty();
}

QString CEMapDoc::m_F_s_AddPlace(const QString &vl_sParent, const QString &vl_sName, const QString &vl_sRemark,
                                 const QString &vl_sMapPath)
{
    if (vl_sName.isEmpty() || !m_F_b_Exists(vl_sParent))
        return QString();
    const int nType = m_F_n_GetInt(vl_sParent, QStringLiteral("Type"), emDef_Camera);
    if (nType != emDef_TopMap && nType != emDef_Place)
        return QString();
    // The parent's layer must be 0 to 2, because the new place gets that layer plus one and may
    // not go beyond 3.
    const int nLayer = m_F_n_GetInt(vl_sParent, QStringLiteral("Layer"), 0);
    if (nLayer < 0 || nLayer >= vs_nMaxLayer)
        return QString();
    // Counts distinct numbers, including those above 15. Fewer than 16 of them always leave a
    // number from 0 to 15 free for the next step.
    if (m_F_list_Numbers(vl_sParent, u'P').size() >= vs_nMaxPlaces)
        return QString();
    const int nNum = m_F_n_NextPlaceNumber(vl_sParent);
    if (nNum < 0)
        return QString();
    // Padded to three digits, 7 becoming "P007", the only form NumberOf reads back.
    const QString sLeaf = QString::asprintf("P%03d", nNum);
    const QString sPath = vl_sParent + u'/' + sLeaf;
    if (!vm_xml.m_F_b_AddNods(vl_sParent, sLeaf))
        return QString();
    vm_xml.m_F_b_SetValue(sPath, QStringLiteral("Name"), vl_sName);
    vm_xml.m_F_b_SetValue(sPath, QStringLiteral("Type"), LONG(emDef_Place));
    vm_xml.m_F_b_SetValue(sPath, QStringLiteral("Layer"), LONG(nLayer + 1));
    vm_xml.m_F_b_SetValue(sPath, QStringLiteral("PlaceCount"), QStringLiteral("0"));
    vm_xml.m_F_b_SetValue(sPath, QStringLiteral("CamCount"), QStringLiteral("0"));
    vm_xml.m_F_b_SetValue(sPath, QStringLiteral("PositionX"), QStringLiteral("0"));
    vm_xml.m_F_b_SetValue(sPath, QStringLiteral("PositionY"), QStringLiteral("0"));
    vm_xml.m_F_b_SetValue(sPath, QStringLiteral("MapPath"), QString());
    if (!vl_sMapPath.isEmpty())
        vm_xml.m_F_b_SetValue(sPath, QStringLiteral("MapPath"), vl_sMapPath);
    vm_xml.m_F_b_SetValue(sPath, QStringLiteral("Remark"), vl_sRemark);
    // Raised last, once the element exists, and from the stored value rather than by counting
    // children; a missing count becomes 1.
    vm_xml.m_F_b_SetValue(vl_sParent, QStringLiteral("PlaceCount"),
                          LONG(m_F_n_GetInt(vl_sParent, QStringLiteral("PlaceCount"), 0) + 1));
    return sPath;
}

QString CEMapDoc::m_F_s_AddCamera(const QString &vl_sParent, int vl_nCam)
{
    if (vl_nCam < 0 || vl_nCam > 63 || !m_F_b_Exists(vl_sParent))
        return QString();
    // Only places carry cameras, so the top map is refused here.
    if (m_F_n_GetInt(vl_sParent, QStringLiteral("Type"), emDef_Camera) != emDef_Place)
        return QString();
    QStringList keys;
    vm_xml.m_F_n_GetChildKey(vl_sParent, keys);
    // Compares the Cam attribute, not the element's number: C000 may well hold device 5. A camera
    // without Cam reads as -1 and matches no valid device.
    for (const QString &k : keys)
        if (NumberOf(k, u'C') >= 0 && m_F_n_GetInt(vl_sParent + u'/' + k, QStringLiteral("Cam"), -1) == vl_nCam)
            return QString(); // the device is on this place already
    const int nNum = m_F_n_NextCameraNumber(vl_sParent);
    if (nNum < 0)
        return QString();
    const QString sLeaf = QString::asprintf("C%03d", nNum);
    const QString sPath = vl_sParent + u'/' + sLeaf;
    if (!vm_xml.m_F_b_AddNods(vl_sParent, sLeaf))
        return QString();
    vm_xml.m_F_b_SetValue(sPath, QStringLiteral("Type"), LONG(emDef_Camera));
    vm_xml.m_F_b_SetValue(sPath, QStringLiteral("PositionX"), QStringLiteral("0"));
    vm_xml.m_F_b_SetValue(sPath, QStringLiteral("PositionY"), QStringLiteral("0"));
    vm_xml.m_F_b_SetValue(sPath, QStringLiteral("RotateAngle"), LONG(0));
    // 2000 is the value of vs_fOffMap, so a new camera is off the online map until it gets real
    // coordinates.
    vm_xml.m_F_b_SetValue(sPath, QStringLiteral("GMapLat"), QStringLiteral("2000"));
    vm_xml.m_F_b_SetValue(sPath, QStringLiteral("GMapLng"), QStringLiteral("2000"));
    vm_xml.m_F_b_SetValue(sPath, QStringLiteral("GMapZoom"), QStringLiteral("0"));
    vm_xml.m_F_b_SetValue(sPath, QStringLiteral("Cam"), LONG(vl_nCam));
    return sPath;
}

bool CEMapDoc::m_F_b_RemovePlace(const QString &vl_sPath)
{
    const QString sParent = s_F_s_Parent(vl_sPath), sLeaf = s_F_s_Leaf(vl_sPath);
    // The name test is what protects the top map: "Map" is not of the 'P' form and yields -1.
    if (NumberOf(sLeaf, u'P') < 0 || !m_F_b_Exists(vl_sPath))
        return false;
    if (!vm_xml.m_F_b_RemoveNods(sParent, sLeaf))
        return false;
    // Reached only after the removal succeeded. The default of 1 makes a missing count end at 0,
    // not at -1.
    vm_xml.m_F_b_SetValue(sParent, QStringLiteral("PlaceCount"),
                          LONG(m_F_n_GetInt(sParent, QStringLiteral("PlaceCount"), 1) - 1));
    return true;
}

bool CEMapDoc::m_F_b_RemoveCamera(const QString &vl_sPath)
{
    const QString sParent = s_F_s_Parent(vl_sPath), sLeaf = s_F_s_Leaf(vl_sPath);
    // A place's path is refused here, so this method cannot take a whole subtree of places away.
    if (NumberOf(sLeaf, u'C') < 0 || !m_F_b_Exists(vl_sPath))
        return false;
    return vm_xml.m_F_b_RemoveNods(sParent, sLeaf);
}

QString CEMapDoc::s_F_s_Parent(const QString &vl_sPath)
{
    const qsizetype i = vl_sPath.lastIndexOf(u'/');
    // "/root/Map" gives "/root"; "/root" itself, with its only slash at index 0, has no parent and
    // gives an empty string.
    return i <= 0 ? QString() : vl_sPath.left(i);
}

QString CEMapDoc::s_F_s_Leaf(const QString &vl_sPath)
{
    const qsizetype i = vl_sPath.lastIndexOf(u'/');
    // A text without a slash is its own leaf.
    return i < 0 ? vl_sPath : vl_sPath.mid(i + 1);
}
