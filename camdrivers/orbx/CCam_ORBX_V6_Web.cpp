// The web set-up's texts of an ORBX camera: the two page files, the stream and picture
// values with their labels, and applying the answers the pages send back.

#include "camdrivers/orbx/CCam_ORBX_V6.h"

#include "camdrivers/orbx/COrbxQuery.h"
#include "camdrivers/orbx/CUpdateCamParam_ORBX.h"

#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"

#include <QFile>
#include <QStringList>

namespace
{
    constexpr int vs_nMaxAnswerDev = 63;
    constexpr int vs_nPictureTimeOutMs = 3000;
    constexpr qint64 vs_nMaxPageFile = 4 * 1024 * 1024;

    QString DeviceNode(int vl_nDev)
    {
        return QString::asprintf("/root/Device/D%03d", vl_nDev);
    }

    QString ChannelNode0(int vl_nDev)
    {
        return QString::asprintf("/root/Device/D%03d/C000", vl_nDev);
    }

    // The channel keys of the stream answer, by item position 1 to 20.
    const char *const vs_szAnswerKeys[] = {
        "ProfileMainID",        "ProfileMain",        "ProfileName",       "ProfileMainFPS",
        "Protocol",             "ProfileMainRateControl", "ProfileMainQuality", "ProfileMainBitrate",
        "WithFPS",              "ProfileSecondFPS",   "PorfileSecondRateControl", "ProfileSecondQuality",
        "ProfileSecondBitrate", "EnableAudio",        "EnableAudioRecord", "EnableTwoWayAudio",
        "InputGain",            "OutputGain",         "Resolution",        "Format",
    };
    // Taken from the table, now 20, so the length check and the write loop follow when a key is
    // added. The order must match the page's answer. The spelling "PorfileSecondRateControl" is
    // also used where m_F_s_GetCamAdvBaseParam reads the value; changed in one place only, the
    // saved value would no longer be found.
    constexpr int vs_nAnswerKeys = int(sizeof(vs_szAnswerKeys) / sizeof(vs_szAnswerKeys[0]));

    // The items of a page answer; the '&' after the last item ends it, it adds no item.
    QStringList Items(const QString &vl_sParam)
    {
        // "3&a&b&" gives the three items 3, a and b. Only one empty item is dropped, so in "3&a&&"
        // the empty second value survives. An empty text stays a single empty item, which the size
        // test keeps.
        QStringList items = vl_sParam.split(u'&');
        if (items.size() > 1 && items.last().isEmpty())
            items.removeLast();
        return items;
    }

}

// Reads at most vs_nMaxPageFile bytes of a page. A file that cannot be opened gives an empty HTML
// page instead of an empty text.
QString CCam_ORBX_V6::s_F_s_ReadPageFile(const QString &vl_sPath)
{
    QFile f(vl_sPath);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<html></html>");
    QByteArray data = f.read(vs_nMaxPageFile);
    // Drops a UTF-8 byte order mark, which would otherwise stand as stray text before the page's
    // first tag.
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    return QString::fromLocal8Bit(data);
}

QString CCam_ORBX_V6::m_F_s_GetCamAdvBaseHtml()
{
    // The two parts are joined without a separator, so the folder text has to end with one.
    return s_F_s_ReadPageFile(vm_pEnv->m_F_s_GetApFolder() +
                              QStringLiteral("www/SystemSetting/CameraSettingPage_BaseAdv_ORBX.html"));
}

QString CCam_ORBX_V6::m_F_s_GetCamAdvPictureHtml()
{
    return s_F_s_ReadPageFile(vm_pEnv->m_F_s_GetApFolder() +
                              QStringLiteral("www/SystemSetting/CameraSettingPage_PictureAdv_ORBX.html"));
}

// Builds one text of items that each end in '&'. The order is 20 labels, the default profile and
// the profile count, 17 items for each profile sent, 17 channel values and a sound flag. The items
// carry no names, so the reader can tell them apart by position only, and adding or moving one
// shifts all that follow.
QString CCam_ORBX_V6::m_F_s_GetCamAdvBaseParam()
{
    QString out;
    auto item = [&](const QString &v) { out += v + u'&'; };
    auto number = [&](long v) { item(QString::number(v)); };
    auto label = [&](const char *key) {
        QString text;
        vm_pEnv->m_F_n_LoadString(QString::fromLatin1(key), text, QString());
        item(text);
    };
    // Labels used twice, such as RateControl, Quality and Bitrate, are sent twice, because each
    // place needs its own item.
    for (const char *key : {"Base", "Profile", "FPS", "Protocol", "RateControl", "Quality", "Bitrate",
                            "LowBitrateSetting", "LowFPS", "WithFPS", "RateControl", "Quality", "Bitrate",
                            "AudioConfig", "AudioRecord", "TwoWayAudio", "InputGain", "OutputGain", "OK", "Cancel"})
        label(key);

    number(m_F_n_GetDefaultProfileID());
    number(vm_nProfileNum);
    // Starts at 1, so entry 0 is not sent: with a count of 3, entries 1 and 2 go out. The second
    // condition keeps the index inside the list if that is shorter than the count.
    for (int i = 1; i < vm_nProfileNum && size_t(i) < vm_listProfile.size(); ++i)
    {
        const stDef_ProfileInfo &p = vm_listProfile[size_t(i)];
        item(p.byEnabled ? QStringLiteral("1") : QStringLiteral("0"));
        item(QString::fromLocal8Bit(p.szFormat));
        item(QString::fromLocal8Bit(p.szResolution));
        item(QString::fromLocal8Bit(p.szName));
        for (int v : {p.nRateMode, p.nMaxFPS, p.nMinFPS, p.nFPS, p.nTargetBitrate, p.nMaxTargetBitrate,
                      p.nCompression, p.nWidth, p.nHeight, p.nCBRMax, p.nCBRMin, p.nVBRMax, p.nVBRMin})
            number(v);
    }

    // Key and default value, in the order in which they are sent. This order differs from
    // vs_szAnswerKeys, which describes the answer coming back, so the two tables cannot be merged
    // as they are.
    static const char *const channel[][2] = {
        {"ProfileMainID", "-1"},      {"ProfileMainFPS", "0"},        {"Protocol", "0"},
        {"ProfileMainRateControl", "0"}, {"ProfileMainQuality", "75"}, {"ProfileSecondFPS", ""},
        {"WithFPS", ""},              {"PorfileSecondRateControl", "0"}, {"ProfileMainBitrate", ""},
        {"ProfileSecondBitrate", ""}, {"ProfileSecondQuality", "75"}, {"EnableAudio", "0"},
        {"EnableAudioRecord", "0"},   {"EnableTwoWayAudio", "0"},     {"InputGain", "80"},
        {"OutputGain", "80"},         {"CamCapability", ""},
    };
    const QString node = ChannelNode0(vm_nSetting);
    QString capability;
    for (const auto &c : channel)
    {
        QString v;
        if (vm_pSystemXml)
            vm_pSystemXml->m_F_n_GetValue(node, QString::fromLatin1(c[0]), v, QString::fromLatin1(c[1]));
        else
            v = QString::fromLatin1(c[1]);
        // Kept for the last item, which is derived from it. A text of fewer than 16 characters, or
        // none, makes that item 1.
        if (qstrcmp(c[0], "CamCapability") == 0)
            capability = v;
        item(v);
    }
    // Position 15 of the capability text: '0' when the camera cannot play sound.
    item(capability.size() > 15 && capability[15] == u'0' ? QStringLiteral("0") : QStringLiteral("1"));
    return out;
}

// Stores a page's answer in the XML and then updates the camera. The first item is the device
// number, the others are values in the order of vs_szAnswerKeys. All checks come before the first
// write, so a rejected answer changes nothing.
void CCam_ORBX_V6::m_F_s_SetCamAdvBaseParam(const QString &vl_sParam)
{
    const QStringList items = Items(vl_sParam);
    if (items.isEmpty() || items[0].isEmpty())
    {
        CSFunc::s_S_Debug("CCam_ORBX_V6: stream settings without a device number; nothing written");
        return;
    }
    int dev = -1;
    if (!COrbxQuery::s_F_b_IsIndex(items[0], vs_nMaxAnswerDev, dev))
    {
        CSFunc::s_S_Debug("CCam_ORBX_V6: stream settings for an unknown device number; nothing written");
        return;
    }
    // At most 21 items, the device number and 20 values. This must stay ahead of the loop below,
    // whose message uses vs_szAnswerKeys[i - 1] and would otherwise read past the table.
    if (items.size() > vs_nAnswerKeys + 1)
    {
        CSFunc::s_S_Debug("CCam_ORBX_V6: device %d: stream settings with %lld items, %d expected; nothing written",
                          dev, static_cast<long long>(items.size()), vs_nAnswerKeys + 1);
        return;
    }
    for (int i = 1; i < items.size(); ++i)
        if (!COrbxQuery::s_F_b_IsQuerySafe(items[i].toLocal8Bit()) || items[i].size() > vs_nMaxValue)
        {
            CSFunc::s_S_Debug("CCam_ORBX_V6: device %d: stream setting \"%s\" holds characters a setting cannot "
                              "take; nothing written",
                              dev, vs_szAnswerKeys[i - 1]);
            return;
        }
    if (!vm_pSystemXml)
        return;

    const QString node = ChannelNode0(dev);
    // Every key is written, and one without an item becomes empty. "3&1&Main&" sets ProfileMainID
    // to 1 and ProfileMain to Main for device 3 and clears the other 18.
    for (int k = 0; k < vs_nAnswerKeys; ++k)
        vm_pSystemXml->m_F_b_SetValue(node, QString::fromLatin1(vs_szAnswerKeys[k]),
                                      k + 1 < items.size() ? items[k + 1] : QString());

    const QString devNode = DeviceNode(dev);
    CUpdateCamParam_ORBX push;
    // Comes after the loop, so the XML passed along already holds the new values. The device is
    // the one named in the answer, not vm_nSetting.
    push.m_S_Init(vm_pSystemXml->m_F_s_GetValue(devNode, QStringLiteral("IP")),
                  vm_pSystemXml->m_F_s_GetValue(devNode, QStringLiteral("UID")),
                  CWinAES_QX::s_F_sz_Decrypt(vm_pSystemXml->m_F_s_GetValue(devNode, QStringLiteral("PWD"))),
                  int(vm_pSystemXml->m_F_n_GetValueInt(devNode, QStringLiteral("HttpPort"), 0)), dev, vm_pSystemXml);
    push.m_S_UpdateCam();
}

// The picture page's counterpart to m_F_s_GetCamAdvBaseParam, again told apart by position: 19
// labels, the capability text, five numbers and two texts. The picture values come from
// vm_stPicture as it stands; the camera is not asked here.
QString CCam_ORBX_V6::m_F_s_GetCamAdvPictureParam()
{
    QString out;
    auto item = [&](const QString &v) { out += v + u'&'; };
    auto text = [&](const char *key) {
        QString t;
        vm_pEnv->m_F_n_LoadString(QString::fromLatin1(key), t, QString());
        return t;
    };
    for (const char *key : {"Picture", "ColorLevel", "Brightness", "Contrast", "Sharpness", "Rotation", "De-Noise",
                            "Default", "OK", "Cancel", "Normal", "Mirror"})
        item(text(key));
    // The 13th label is joined from two loaded texts, so the combined choice needs no text of its
    // own.
    item(QStringLiteral("%1 + %2").arg(text("Mirror"), text("VerticaFlip")));
    for (const char *key : {"VerticaFlip", "Off", "On", "AutoMode", "DayMode", "NightMode"})
        item(text(key));

    QString capability;
    if (vm_pSystemXml)
        vm_pSystemXml->m_F_n_GetValue(ChannelNode0(vm_nSetting), QStringLiteral("CamCapability"), capability,
                                      QString());
    item(capability);
    for (int v : {vm_stPicture.nColorLevel, vm_stPicture.nBrightness, vm_stPicture.nContrast, vm_stPicture.nSharpness,
                  vm_stPicture.nRotation})
        item(QString::number(v));
    item(vm_stPicture.sDeNoise);
    item(vm_stPicture.sICR);
    return out;
}

// Turns name and value pairs into one update query. "3&Brightness&60&" gives
// "config.cgi?action=update&ImageSource.I0.Sensor.Brightness=60". Returns an empty path if there
// is nothing to send.
QByteArray CCam_ORBX_V6::s_F_a_PicturePath(const QString &vl_sParam)
{
    static const char *const names[][2] = {
        {"ColorLevel", "ImageSource.I0.Sensor.ColorLevel="}, {"Brightness", "ImageSource.I0.Sensor.Brightness="},
        {"Contrast", "ImageSource.I0.Sensor.Contrast="},     {"Sharpness", "ImageSource.I0.Sensor.Sharpness="},
        {"Rotation", "Image.I0.Appearance.Rotation="},       {"DeNoise", "ImageSource.I0.Sensor.De-Noise="},
        {"ICR", "ImageSource.I0.DayNight.ICR="},
    };
    const QStringList items = Items(vl_sParam);
    QByteArray joined;
    // Item 0 is not part of a pair and is passed over. A name at the end without a value is left
    // out, since i + 1 must still be a valid index.
    for (qsizetype i = 1; i + 1 < items.size(); i += 2)
    {
        const QString &name = items[i];
        const QByteArray value = items[i + 1].toLocal8Bit();
        // An empty name or value ends the reading, but the pairs collected so far are still sent.
        if (name.isEmpty() || value.isEmpty())
            break;
        for (const auto &n : names)
        {
            // Names must match exactly. One that is not in the table adds nothing, and its value
            // is not checked.
            if (name != QLatin1String(n[0]))
                continue;
            // One bad value rejects the whole query, so the camera is not left with only part of
            // the settings applied.
            if (!COrbxQuery::s_F_b_IsQuerySafe(value))
            {
                CSFunc::s_S_Debug("CCam_ORBX_V6: picture setting \"%s\" holds characters the camera query cannot "
                                  "take; nothing sent",
                                  n[0]);
                return QByteArray();
            }
            if (!joined.isEmpty())
                joined += '&';
            joined += n[1] + value;
        }
    }
    if (joined.isEmpty())
    {
        CSFunc::s_S_Debug("CCam_ORBX_V6: picture settings without a known setting and its value; nothing sent");
        return QByteArray();
    }
    return "config.cgi?action=update&" + joined;
}

void CCam_ORBX_V6::m_S_SetCamAdvPictureParam(const QString &vl_sParam)
{
    const QByteArray path = s_F_a_PicturePath(vl_sParam);
    if (path.isEmpty() || !vm_pSystemXml)
        return;
    // The device is vm_nSetting, whatever item 0 of the answer says. The new values go to the
    // camera only; neither the XML nor vm_stPicture is changed here.
    const QString devNode = DeviceNode(vm_nSetting);
    COrbxQuery::s_F_b_Send(vm_pSystemXml->m_F_s_GetValue(devNode, QStringLiteral("IP")),
                           vm_pSystemXml->m_F_s_GetValue(devNode, QStringLiteral("UID")),
                           CWinAES_QX::s_F_sz_Decrypt(vm_pSystemXml->m_F_s_GetValue(devNode, QStringLiteral("PWD"))),
                           int(vm_pSystemXml->m_F_n_GetValueInt(devNode, QStringLiteral("HttpPort"), 0)), path,
                           vs_nPictureTimeOutMs);
}
