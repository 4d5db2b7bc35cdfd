// Tarnvik advanced-setting texts of the web set-up and the two settings pushes.

#include "camdrivers/tarnvik/CCam_Tarnvik.h"

#include "base/xml/CXmlObj.h"
#include "global/env/CEnvObj.h"

#include <QFile>

#include <climits>

namespace
{
    constexpr const char *vs_szBasePage = "//www//SystemSetting//CameraSettingPage_BaseAdv_Tarnvik.html";
    constexpr const char *vs_szPicturePage = "//www//SystemSetting//CameraSettingPage_PictureAdv_Tarnvik.html";

    // Each row pairs a placeholder in the page with the name of its string. Rows run from the
    // longest placeholder to the shortest because m_F_s_LoadPage replaces in this order; a new row
    // has to keep it.
    const char *const vs_BaseMap[][2] = {
        {"Lang_LowBitrateSetting", "LowBitrateSetting"},
        {"Lang_RateControl", "RateControl"},
        {"Lang_Protocol", "Protocol"},
        {"Lang_Profile", "Profile"},
        {"Lang_Quality", "Quality"},
        {"Lang_Bitrate", "Bitrate"},
        {"Lang_Cancel", "Cancel"},
        {"Lang_Base", "Base"},
        {"Lang_Best", "Best"},
        {"Lang_FPS", "FPS"},
        {"Lang_OK", "OK"},
    };
    // Ordered by length like the table above. Acutance and Hue take the strings Sharpness and
    // ColorLevel, so one column cannot be derived from the other.
    const char *const vs_PictureMap[][2] = {
        {"Lang_Brightness", "Brightness"},
        {"Lang_Saturation", "Saturation"},
        {"Lang_Acutance", "Sharpness"},
        {"Lang_Contrast", "Contrast"},
        {"Lang_Picture", "Picture"},
        {"Lang_Default", "Default"},
        {"Lang_Cancel", "Cancel"},
        {"Lang_Hue", "ColorLevel"},
        {"Lang_OK", "OK"},
    };

    // A document's attribute as an int: missing or empty gives the default; anything but a
    // decimal integer that fits an int is refused.
    bool IntAttr(const CXmlObj &vl_xml, const QString &vl_sPath, const char *pl_szAttr, int vl_nDefault, int &vl_nOut)
    {
        const QString text = vl_xml.m_F_s_GetValue(vl_sPath, QString::fromLatin1(pl_szAttr)).trimmed();
        if (text.isEmpty())
        {
            vl_nOut = vl_nDefault;
            return true;
        }
        bool ok = false;
        // Parsed wider than an int and then range-checked: "3000000000" parses but is refused, and
        // the output keeps its old value.
        const long long v = text.toLongLong(&ok, 10);
        if (!ok || v < INT_MIN || v > INT_MAX)
            return false;
        vl_nOut = int(v);
        return true;
    }

    // Limits the selected device to 0-63 before it is put into a configuration path or used to set
    // up a client.
    bool WebDeviceOk(int vl_nDev)
    {
        return vl_nDev >= 0 && vl_nDev < 64;
    }
}

QString CCam_Tarnvik::m_F_s_LoadPage(const char *pl_szFile, const char *const (*pl_pMap)[2], int vl_nMap) const
{
    QFile file(vm_pEnv->m_F_s_GetApFolder() + QString::fromLatin1(pl_szFile));
    // An unreadable page file gives an empty page rather than an error.
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<html></html>");
    QByteArray bytes = file.readAll();
    // The UTF-8 byte order mark is dropped before decoding, so it cannot end up in the page as
    // text.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QString page = QString::fromLocal8Bit(bytes);
    // Longer placeholders first, so none is cut by a shorter one it begins with.
    for (int i = 0; i < vl_nMap; ++i)
    {
        QString text;
        vm_pEnv->m_F_n_LoadString(QString::fromLatin1(pl_pMap[i][1]), text, QString::fromLatin1(pl_pMap[i][1]));
        // Replaces every occurrence, including any inside texts inserted by earlier rows.
        page.replace(QString::fromLatin1(pl_pMap[i][0]), text);
    }
    return page;
}

QString CCam_Tarnvik::m_F_s_GetCamAdvBaseHtml()
{
    return m_F_s_LoadPage(vs_szBasePage, vs_BaseMap, int(std::size(vs_BaseMap)));
}

QString CCam_Tarnvik::m_F_s_GetCamAdvPictureHtml()
{
    return m_F_s_LoadPage(vs_szPicturePage, vs_PictureMap, int(std::size(vs_PictureMap)));
}

// Joins two sources: Profile and Protocol come from the stored configuration of the selected
// device, the resolution type and the encoder values from the driver's own members. Without a
// usable configuration Profile is empty and Protocol is 1, the same default as for a missing
// attribute.
QString CCam_Tarnvik::m_F_s_GetCamAdvBaseParam()
{
    CXmlObj doc;
    doc.m_F_b_LoadXML(QStringLiteral("<root/>"));
    const QString base = QStringLiteral("AdvBase");
    doc.m_F_b_SetValue(base, QStringLiteral("ResolutionType"), QString::fromLocal8Bit(vm_szResolutionType));
    QString profile, protocol = QStringLiteral("1");
    if (vm_pSystemXml && WebDeviceOk(vm_nSetting))
    {
        const QString ch = QString::asprintf("/root/Device/D%03d/C000", vm_nSetting);
        profile = vm_pSystemXml->m_F_s_GetValue(ch, QStringLiteral("Profile"));
        protocol = QString::number(vm_pSystemXml->m_F_n_GetValueInt(ch, QStringLiteral("Protocol"), 1));
    }
    doc.m_F_b_SetValue(base, QStringLiteral("Profile"), profile);
    doc.m_F_b_SetValue(base, QStringLiteral("Protocol"), protocol);
    for (int i = 0; i < 2; ++i)
    {
        // Without a detection both profiles are zero.
        stDef_ProfileInfo p{};
        m_F_n_GetProifle(i, p);
        const QString node = QStringLiteral("AdvBase/Profile%1").arg(i);
        doc.m_F_b_SetValue(node, QStringLiteral("ID"), LONG(i));
        // The length is bounded by the 40-byte field, so a codec name that fills it without a
        // terminator is not read past its end.
        doc.m_F_b_SetValue(node, QStringLiteral("Codec"), QString::fromLocal8Bit(p.szCodec, qstrnlen(p.szCodec, sizeof(p.szCodec))));
        const std::pair<const char *, int> values[] = {
            {"Width", p.nWidth},           {"Height", p.nHeight},         {"RateCtrl", p.nRateControl},
            {"Fps", p.nFrameRate},         {"Quality", p.nQuality},       {"Bitrate", p.nBitRate},
            {"StreamType", p.nStreamType}, {"MaxBitrate", p.nMaxBitRate}, {"MinBitrate", p.nMinBitRate},
            {"MaxFps", p.nMaxFrameRate},   {"MinFps", p.nMinFrameRate},   {"MaxQuality", p.nMaxQuality},
            {"MinQuality", p.nMinQuality},
        };
        for (const auto &v : values)
            doc.m_F_b_SetValue(node, QString::fromLatin1(v.first), LONG(v.second));
    }
    return doc.m_F_s_GetXML();
}

QString CCam_Tarnvik::m_F_s_GetCamAdvPictureParam()
{
    CXmlObj doc;
    doc.m_F_b_LoadXML(QStringLiteral("<root/>"));
    // The order must match vm_nPicture, which is indexed with the same k; the defaults follow it
    // too, so Hue, at index 2, has the default 128.
    const char *const keys[5] = {"Brightness", "Contrast", "Hue", "Saturation", "Acutance"};
    const int defaults[5] = {120, 75, 128, 70, 127};
    for (int k = 0; k < 5; ++k)
    {
        doc.m_F_b_SetValue(QStringLiteral("AdvPicture"), QString::fromLatin1(keys[k]), LONG(vm_nPicture[k]));
        doc.m_F_b_SetValue(QStringLiteral("AdvPicture/Default"), QString::fromLatin1(keys[k]), LONG(defaults[k]));
    }
    return doc.m_F_s_GetXML();
}

// Stores the two stream choices in the configuration, then hands the same document on for the
// encoder push.
void CCam_Tarnvik::m_F_s_SetCamAdvBaseParam(const QString &vl_sParam)
{
    CXmlObj doc;
    if (!doc.m_F_b_LoadXML(vl_sParam) || !vm_pSystemXml || !WebDeviceOk(vm_nSetting))
        return;
    int profile = 0, protocol = 1;
    // Both values are parsed before either is stored, so a malformed Protocol also leaves the
    // stored Profile unchanged.
    if (!IntAttr(doc, QStringLiteral("SetParemBase"), "Profile", 0, profile) ||
        !IntAttr(doc, QStringLiteral("SetParemBase"), "Protocol", 1, protocol))
        return;
    const QString ch = QString::asprintf("/root/Device/D%03d/C000", vm_nSetting);
    vm_pSystemXml->m_F_b_SetValue(ch, QStringLiteral("Profile"), LONG(profile));
    vm_pSystemXml->m_F_b_SetValue(ch, QStringLiteral("Protocol"), LONG(protocol));
    // The result is not used: the configuration keeps the new values even when the push is refused
    // or the camera cannot be reached.
    m_F_n_UpdateParam(doc);
}

// Only pushes to the camera; unlike the base settings, nothing is written to the configuration.
void CCam_Tarnvik::m_S_SetCamAdvPictureParam(const QString &vl_sParam)
{
    CXmlObj doc;
    // A text that is not a document sends nothing (never five zeros).
    if (!doc.m_F_b_LoadXML(vl_sParam))
        return;
    m_F_n_UpdateParamPicture(doc);
}

// Checks the whole document before a client is set up, so one bad value means that nothing is
// sent. Missing numbers count as 0. Returns 1 when the client reports no negative result, else 0;
// the HTTP status is not examined.
int CCam_Tarnvik::m_F_n_UpdateParam(CXmlObj &vl_objXml)
{
    const QByteArray res = vl_objXml.m_F_s_GetValue(QStringLiteral("SetParemBase"), QStringLiteral("ResolutionType"))
                               .toLocal8Bit();
    // The body is made of CRLF lines, so a line break inside this text would add settings of its
    // own to the request.
    if (res.contains('\r') || res.contains('\n'))
        return 0;
    int v[2][5] = {};
    // This order fixes the second index of v: 0 rate control, 1 frame rate, 2 bit rate, 3 quality,
    // 4 stream type. The body below uses these numbers in a different order.
    const char *const keys[5] = {"RateCtrl", "FPS", "Bitrate", "Quality", "StreamType"};
    for (int i = 0; i < 2; ++i)
    {
        const QString node = QStringLiteral("SetParemBase/Profile%1").arg(i);
        for (int k = 0; k < 5; ++k)
            if (!IntAttr(vl_objXml, node, keys[k], 0, v[i][k]))
                return 0;
        // The value later indexes the three entries of vs_RateControlName, so anything outside 0-2
        // would read beyond the array.
        if (v[i][0] < 0 || v[i][0] > 2)
            return 0;
    }
    if (!WebDeviceOk(vm_nSetting))
        return 0;
    // A client of its own, so the push does not disturb vm_objHttp, whose answers the PTZ and tour
    // queries read.
    CStdHTTP http;
    if (!m_F_b_SetupClient(vm_nSetting, 0, http))
        return 0;
    QByteArray body = "channel=0\r\nvideo.ResolutionType=" + res + "\r\n";
    const char *const names[2] = {"main", "sub"};
    // Profile0 becomes "main" and Profile1 "sub": a Bitrate of 2048 in Profile0 is sent as
    // main.video.BitRate=2048.
    for (int i = 0; i < 2; ++i)
    {
        const QByteArray n(names[i]);
        body += n + ".video.BitRate=" + QByteArray::number(v[i][2]) + "\r\n";
        body += n + ".video.BitRateControl=" + vs_RateControlName[v[i][0]] + "\r\n";
        body += n + ".video.FPS=" + QByteArray::number(v[i][1]) + "\r\n";
        body += n + ".video.Quality=" + QByteArray::number(v[i][3]) + "\r\n";
        body += n + ".video.StreamType=" + QByteArray::number(v[i][4]) + "\r\n";
    }
    return s_F_n_Post(http, "cgi-bin/configManager.cgi?action=setConfig&name=VideoEncode", body,
                      vs_nDetectTimeOutMs) >= 0
               ? 1
               : 0;
}

// Works like m_F_n_UpdateParam for the five picture values. A missing attribute is sent as 0,
// while a malformed one stops the whole push.
int CCam_Tarnvik::m_F_n_UpdateParamPicture(CXmlObj &vl_objXml)
{
    const char *const keys[5] = {"Brightness", "Contrast", "Hue", "Saturation", "Acutance"};
    int v[5] = {};
    for (int k = 0; k < 5; ++k)
        if (!IntAttr(vl_objXml, QStringLiteral("SetParemPicture"), keys[k], 0, v[k]))
            return 0;
    if (!WebDeviceOk(vm_nSetting))
        return 0;
    CStdHTTP http;
    if (!m_F_b_SetupClient(vm_nSetting, 0, http))
        return 0;
    QByteArray body = "channel=0\r\n";
    // The attribute names double as the camera's keys, so Hue="128" is sent as Hue=128; renaming
    // an entry changes both the document read and the request.
    for (int k = 0; k < 5; ++k)
        body += QByteArray(keys[k]) + "=" + QByteArray::number(v[k]) + "\r\n";
    return s_F_n_Post(http, "cgi-bin/configManager.cgi?action=setConfig&name=VideoColor", body,
                      vs_nDetectTimeOutMs) >= 0
               ? 1
               : 0;
}
