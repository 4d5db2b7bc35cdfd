/*
 * Turns device numbers into node names and paths, finds free numbers, checks typed camera fields
 * and cleans search results, all without keeping state between calls. The document is only read
 * here, through the one test of whether an entry has an IP, and the search for a free number in a
 * document rests on that test. s_F_n_CheckInput combines the port and host checks into one code,
 * which s_F_st_InputText turns into a language key and texts. Typed addresses may be host names,
 * while search results must carry an IP literal.
 */
#include "setupcore/CSetupDevice.h"

#include "base/xml/CXmlObj.h"

#include <arpa/inet.h>

#include <iterator>

namespace CSetupDevice
{
    const QString vs_sDeviceRoot = QStringLiteral("/root/Device");
    const QString vs_sTemplate = QStringLiteral("/root/Template");
    const QString vs_sCopyNode = QStringLiteral("Dcopy");

    const char *const vs_szIdentity[] = {"IP", "HttpPort", "RtspPort", "UID", "PWD", "Name", "MAC", "QORV"};
    // Computed here because the header declares the array without a bound, so other files cannot
    // take its size.
    const int vs_nIdentity = int(std::size(vs_szIdentity));

    // The sign counts towards the three places: 7 gives D007, 64 gives D064 and -1 gives D-01.
    QString s_F_s_EntryName(int vl_nDev) { return QString::asprintf("D%03d", vl_nDev); }

    QString s_F_s_Entry(int vl_nDev) { return vs_sDeviceRoot + QLatin1Char('/') + s_F_s_EntryName(vl_nDev); }

    QString s_F_s_DefaultName(const QString &vl_sModel, const QString &vl_sIP)
    {
        return vl_sModel + QLatin1Char(' ') + vl_sIP;
    }

    bool s_F_b_Configured(const CXmlObj &vl_objDoc, int vl_nDev)
    {
        return !vl_objDoc.m_F_s_GetValue(s_F_s_Entry(vl_nDev), QStringLiteral("IP")).isEmpty();
    }

    int s_F_n_LowestFree(const bool (&vl_bUsed)[vs_nDevices])
    {
        for (int i = 0; i < vs_nDevices; ++i)
            if (!vl_bUsed[i])
                return i;
        return -1;
    }

    int s_F_n_LowestFree(const CXmlObj &vl_objDoc)
    {
        // Stops at 63, so the working node D064 is never handed out as a free number.
        for (int i = 0; i < vs_nDevices; ++i)
            if (!s_F_b_Configured(vl_objDoc, i))
                return i;
        return -1;
    }

    bool s_F_b_IsIPLiteral(const QString &vl_sText)
    {
        const QByteArray a = vl_sText.toLatin1();
        // 45 characters is the longest IPv6 text, one with an embedded IPv4 part.
        if (a.isEmpty() || a.size() > 45 || vl_sText.size() != a.size())
            return false;
        // Sized for an IPv6 address; the parsed bytes are dropped, only the verdict counts.
        unsigned char buf[16];
        return inet_pton(AF_INET, a.constData(), buf) == 1 || inet_pton(AF_INET6, a.constData(), buf) == 1;
    }

    bool s_F_b_IsHost(const QString &vl_sText)
    {
        if (s_F_b_IsIPLiteral(vl_sText))
            return true;
        if (vl_sText.isEmpty() || vl_sText.size() > vs_nHostMax)
            return false;
        const QStringList labels = vl_sText.split(QLatin1Char('.'));
        for (const QString &l : labels)
        {
            // split keeps empty parts, so "a..b" and a trailing dot both fail here.
            if (l.isEmpty() || l.size() > 63 || l.front() == u'-' || l.back() == u'-')
                return false;
            // The limit to ASCII is needed because isLetterOrNumber also accepts letters and
            // digits of other scripts.
            for (QChar c : l)
                if (!(c.unicode() < 128 && (c.isLetterOrNumber() || c == u'-')))
                    return false;
        }
        // A dotted text of numbers that is no IPv4 literal is a mistyped address.
        bool digits = true;
        for (QChar c : labels.back())
            digits = digits && c.isDigit();
        return !digits;
    }

    bool s_F_b_Port(const QString &vl_sText, int *pl_nPort)
    {
        // Five characters keep n at 99999 or below, so the sum cannot overflow before the range
        // test. Leading zeros are allowed: "00080" gives 80.
        if (vl_sText.isEmpty() || vl_sText.size() > 5)
            return false;
        int n = 0;
        for (QChar c : vl_sText)
        {
            if (c < u'0' || c > u'9')
                return false;
            n = n * 10 + (c.unicode() - u'0');
        }
        if (n < 1 || n > 65535)
            return false;
        // Written only on success; after a failure the caller's value is unchanged.
        if (pl_nPort)
            *pl_nPort = n;
        return true;
    }

    emDef_Input s_F_n_CheckInput(const QString &vl_sIP, const QString &vl_sHttpPort, const QString &vl_sRtspPort,
                                 const QString &vl_sUID)
    {
        const QString ip = vl_sIP.trimmed();
        if (ip.isEmpty())
            return emVal_IPEmpty;
        // Emptiness is asked first because s_F_b_Port also refuses an empty text, which would then
        // be reported as a range error. The ports are not trimmed, so " 80" is a range error.
        if (vl_sHttpPort.isEmpty())
            return emVal_HttpPortEmpty;
        if (!s_F_b_Port(vl_sHttpPort))
            return emVal_HttpPortRange;
        if (vl_sRtspPort.isEmpty())
            return emVal_RtspPortEmpty;
        if (!s_F_b_Port(vl_sRtspPort))
            return emVal_RtspPortRange;
        if (vl_sUID.isEmpty())
            return emVal_UIDEmpty;
        // The format comes last: a malformed address together with an empty UID reports
        // emVal_UIDEmpty. The colon test also refuses a literal such as "fe80::", which
        // s_F_b_IsHost alone would accept.
        if (ip.endsWith(QLatin1Char('.')) || ip.endsWith(QLatin1Char(':')) || !s_F_b_IsHost(ip))
            return emVal_IPFormat;
        return emVal_InputOK;
    }

    stDef_InputText s_F_st_InputText(emDef_Input vl_nFault)
    {
        switch (vl_nFault)
        {
        case emVal_IPEmpty: return {"IPAddressEmpty", "", ""};
        case emVal_HttpPortEmpty: return {"HttpPortEmpty", "Http Port Empty", ""};
        case emVal_HttpPortRange: return {"HttpPortRange", "Http Port Range", " 1~65535"};
        case emVal_RtspPortEmpty: return {"RtspPortEmpty", "RTSP Port Empty", ""};
        case emVal_RtspPortRange: return {"RtspPortRange", "Rtsp Port Range", " 1~65535"};
        case emVal_UIDEmpty: return {"UIDEmpty", "", ""};
        case emVal_IPFormat: return {"IP_Format_Error", "IP Format Error", ""};
        case emVal_InputOK: break;
        }
        return {"", "", ""};
    }

    namespace
    {
        QString Clean(const QString &vl_sText, int vl_nMax)
        {
            QString out;
            for (QChar c : vl_sText)
            {
                // The limit counts kept characters only, so removed ones do not shorten the
                // result.
                if (out.size() >= vl_nMax)
                    break;
                // Format characters include invisible ones such as direction overrides, which
                // could make a name display differently from its content.
                if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format)
                    out += c;
            }
            return out;
        }
    }

    bool s_F_b_CleanFound(QString &vl_sIP, QString &vl_sName, QString &vl_sModel, QString &vl_sMac)
    {
        // Tested before anything is changed, so a refused result keeps its texts as they came.
        if (!s_F_b_IsIPLiteral(vl_sIP))
            return false;
        vl_sName = Clean(vl_sName, vs_nNameMax);
        vl_sModel = Clean(vl_sModel, vs_nModelMax);
        vl_sMac = Clean(vl_sMac, vs_nMacMax);
        return true;
    }
}
