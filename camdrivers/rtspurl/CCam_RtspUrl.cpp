/*
 * Turns the RTSP addresses of the configuration into open streams and exchanges the advanced
 * settings with the web set-up. m_F_b_ReadSource is the common step: it collects host, login,
 * ports and path of one stream, and the live, preview and address functions build on it. Live
 * streams read the node of vm_nDevIndex, while preview, detection and the page's values use
 * vm_nSetting. The web values travel as text separated by "&", where the position alone tells
 * which value is meant.
 */
#include "camdrivers/rtspurl/CCam_RtspUrl.h"

#include "camdrivers/CDriverUiHook.h"

#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CAppEnv.h"

#include <QFile>

namespace
{
    QString DeviceNode(int vl_nDev)
    {
        // Numbers are padded to three digits: device 3 gives "/root/Device/D003".
        return QString::asprintf("/root/Device/D%03d", vl_nDev);
    }

    QString ChannelNode(int vl_nDev, unsigned vl_nCh)
    {
        return QString::asprintf("/root/Device/D%03d/C%03u", vl_nDev, vl_nCh);
    }

    // A device number of the web set-up: 0-63 written as plain digits.
    int WebDeviceNumber(const QString &vl_sText)
    {
        // At most two characters, so n cannot exceed 99 and cannot overflow; "007" is refused
        // although its value would fit.
        if (vl_sText.isEmpty() || vl_sText.size() > 2)
            return -1;
        int n = 0;
        for (QChar c : vl_sText)
        {
            // Checked character by character because QString::toInt would also take signs and
            // surrounding spaces. "63" gives 6 * 10 + 3 = 63 and passes, "64" ends as -1.
            if (c.unicode() < '0' || c.unicode() > '9')
                return -1;
            n = n * 10 + (c.unicode() - '0');
        }
        return n < 64 ? n : -1;
    }

    bool HasLineBreakOrNul(const QString &vl_s)
    {
        // RTSP and HTTP requests are made of lines, so a line break inside a stored address would
        // end its line early, and a NUL would cut it short as a C string.
        return vl_s.contains(QLatin1Char('\r')) || vl_s.contains(QLatin1Char('\n')) || vl_s.contains(QChar(0));
    }
}

CCam_RtspUrl::CCam_RtspUrl() : vm_pEnv(&CAppEnv::vs_objEnv) {}

int CCam_RtspUrl::m_F_n_Init(nsBase::stDef_DevInit vl_stInit)
{
    // Reduces the base class result to 1 or 0.
    return CDevice::m_F_n_Init(vl_stInit) > 0 ? 1 : 0;
}

int CCam_RtspUrl::m_F_n_DetectDev(int vl_nMode)
{
    if (!vm_pSystemXml)
        return 1;
    const QString dev = DeviceNode(vm_nSetting);
    if (vl_nMode == 1)
    {
        const QString name = vm_pSystemXml->m_F_s_GetValue(dev, QStringLiteral("Name"));
        // Removing the node drops all that was stored below it, stream addresses included. The
        // new, empty node then gets the name of the device.
        vm_pSystemXml->m_F_b_RemoveNods(dev, QStringLiteral("C000"));
        vm_pSystemXml->m_F_b_AddNods(dev, QStringLiteral("C000"));
        vm_pSystemXml->m_F_b_SetValue(dev + QStringLiteral("/C000"), QStringLiteral("Name"), name);
    }
    else if (vl_nMode == 2)
        vm_pSystemXml->m_F_b_SetValue(dev, QStringLiteral("Model"), QString::fromLatin1(vs_szModel));
    return 1;
}

bool CCam_RtspUrl::m_F_b_AdvSettingPage(bool vl_bClose)
{
    CDriverUiHook *hook = s_F_p_GetUiHook();
    if (!hook)
    {
        CSFunc::s_S_Debug("CCam_RtspUrl: no user interface for the setting sheet");
        return false;
    }
    return hook->m_F_b_AdvSettingPage(this, vm_pParentWnd, vl_bClose);
}

bool CCam_RtspUrl::m_F_b_ReadSource(int vl_nNode, unsigned vl_nCh, unsigned vl_nStream,
                                    stDef_StreamSource &vl_stSrc) const
{
    if (!vm_pSystemXml)
        return false;
    const QString dev = DeviceNode(vl_nNode);
    const QString ch = ChannelNode(vl_nNode, vl_nCh);
    vl_stSrc.sHost = vm_pSystemXml->m_F_s_GetValue(dev, QStringLiteral("IP"));
    vl_stSrc.sUser = vm_pSystemXml->m_F_s_GetValue(dev, QStringLiteral("UID"));
    // The configuration holds the password encrypted; the source record carries it in plain form.
    vl_stSrc.sPass = CWinAES_QX::s_F_sz_Decrypt(vm_pSystemXml->m_F_s_GetValue(dev, QStringLiteral("PWD")));
    // Ports missing from the configuration fall back to 80 and 554, a missing protocol to 1.
    vl_stSrc.nHttpPort = int(vm_pSystemXml->m_F_n_GetValueInt(dev, QStringLiteral("HttpPort"), 80));
    vl_stSrc.nRtspPort = int(vm_pSystemXml->m_F_n_GetValueInt(dev, QStringLiteral("RtspPort"), 554));
    vl_stSrc.nProtocol = int(vm_pSystemXml->m_F_n_GetValueInt(ch, QStringLiteral("Protocol"), 1));
    vl_stSrc.nReader = s_F_n_StreamReader(*vm_pSystemXml, ch);
    // Streams 0 and 1 have an address. Another number leaves sPath as the caller passed it, and
    // the function still returns true.
    if (vl_nStream == 0)
        vl_stSrc.sPath = vm_pSystemXml->m_F_s_GetValue(ch, QStringLiteral("MainStreamURL"));
    else if (vl_nStream == 1)
        vl_stSrc.sPath = vm_pSystemXml->m_F_s_GetValue(ch, QStringLiteral("SecondStreamURL"));
    return true;
}

QString CCam_RtspUrl::m_F_s_GetStreamUrl(int vl_nNode, unsigned vl_nCh, unsigned vl_nStream) const
{
    stDef_StreamSource src;
    if (!m_F_b_ReadSource(vl_nNode, vl_nCh, vl_nStream, src))
        return QString();
    // Only host, port and path go into the address; the login that was read along with them is
    // left out.
    return s_F_s_BuildUrl(src.sHost, src.nRtspPort, src.sPath);
}

void CCam_RtspUrl::m_S_CreateNewStream(unsigned vl_nCh, unsigned vl_nStream)
{
    stDef_StreamSource src;
    if (!m_F_b_ReadSource(vm_nDevIndex, vl_nCh, vl_nStream, src))
        return;
    // A live stream gets 10000 for both time-outs, the set-up preview below only 5000 for the
    // first.
    src.nTimeOut1 = 10000;
    src.nTimeOut2 = 10000;
    m_S_OpenStream(vl_nCh, vl_nStream, vl_nStream, src);
}

void CCam_RtspUrl::m_S_CreateNewStream_For_Setting(unsigned vl_nCh, unsigned vl_nStream)
{
    // The device being set up is numbered by the selected device; its rings stay on the
    // device index (the preview slot).
    stDef_StreamSource src;
    if (!m_F_b_ReadSource(vm_nSetting, vl_nCh, vl_nStream, src))
        return;
    src.nTimeOut1 = 5000;
    src.nTimeOut2 = 10000;
    m_S_OpenStream(vl_nCh, vl_nStream, vl_nStream, src);
}

QString CCam_RtspUrl::m_F_s_GetCamAdvBaseHtml()
{
    // The file is read anew on each call, so a changed page shows without a restart.
    QFile file(vm_pEnv->m_F_s_GetApFolder() + QString::fromLatin1(vs_szPageFile));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<html></html>");
    QByteArray bytes = file.readAll();
    // Drops a UTF-8 byte order mark, so the returned text starts with the markup itself.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    return QString::fromUtf8(bytes);
}

QString CCam_RtspUrl::m_F_s_GetCamAdvBaseParam()
{
    // First column: the string's identifier; second: the text handed over as its default. The
    // order is part of the exchange: labels take positions 0 to 8 of the result, the four values 9
    // to 12.
    static const char *const labels[][2] = {
        {"Base", "Base"},
        {"Streaming", "Streaming"},
        {"Protocol", "Protocol"},
        {"MainStreamURL", "Main Stream URL"},
        {"SecondStreamURL", "Second Stream URL"},
        {"Audio", "Audio"},
        {"AudioRecord", "AudioRecord"},
        {"OK", "OK"},
        {"Cancel", "Cancel"},
    };
    QString out;
    for (const auto &label : labels)
    {
        QString text;
        vm_pEnv->m_F_n_LoadString(QString::fromLatin1(label[0]), text, QString::fromLatin1(label[1]));
        out += text + QLatin1Char('&');
    }
    const QString ch = ChannelNode(vm_nSetting, 0);
    // Gives the stored value, or the default when the key or the whole document is missing, so the
    // number of fields stays the same.
    auto value = [&](const char *key, const char *def) {
        return vm_pSystemXml ? vm_pSystemXml->m_F_s_GetValue(ch, QString::fromLatin1(key), QString::fromLatin1(def))
                             : QString::fromLatin1(def);
    };
    out += value("Protocol", "1") + QLatin1Char('&');
    out += value("MainStreamURL", "") + QLatin1Char('&');
    out += value("SecondStreamURL", "") + QLatin1Char('&');
    out += value("EnableAudioRecord", "0") + QLatin1Char('&');
    return out;
}

void CCam_RtspUrl::m_F_s_SetCamAdvBaseParam(const QString &vl_sParam)
{
    const QStringList fields = vl_sParam.split(QLatin1Char('&'));
    // Splitting an empty text still gives one empty field, so fields[0] exists. An empty device
    // number is ignored without a log entry.
    if (!vm_pSystemXml || fields.isEmpty() || fields[0].isEmpty())
        return;
    const int dev = WebDeviceNumber(fields[0]);
    // The whole text is checked before the first write, so a refused request leaves the
    // configuration as it was.
    if (dev < 0 || HasLineBreakOrNul(vl_sParam))
    {
        CSFunc::s_S_Debug("CCam_RtspUrl: advanced settings refused");
        return;
    }
    // In the order of fields 1 to 4. "5&1&live/a&live/b&0" stores, for device 5, Protocol "1", the
    // two addresses "live/a" and "live/b", and EnableAudioRecord "0".
    static const char *const keys[] = {"Protocol", "MainStreamURL", "SecondStreamURL", "EnableAudioRecord"};
    const QString ch = ChannelNode(dev, 0);
    // value() gives an empty string past the end of the list, so a field that was not sent empties
    // its key.
    for (int i = 0; i < 4; ++i)
        vm_pSystemXml->m_F_b_SetValue(ch, QString::fromLatin1(keys[i]), fields.value(i + 1));
}
