/*
 * Finds ONVIF cameras on the local network by WS-Discovery and turns their replies into search
 * records. The constructor hands one probe to the broadcast base, and the owner then starts the
 * sending and polls for data. Each reply comes to m_S_AnalysisData, which has s_F_b_ParseReply cut
 * the XML text by plain searches, without an XML parser. Replies without a usable device address
 * are dropped, since an empty address would tell the callback that the search is over.
 */
#include "camdrivers/onvif/CBroadcast_ONVIF.h"

#include "camdrivers/CDevice.h"

#include "base/CSFunc.h"
#include "base/net/CIPv4Text.h"
#include "platform/QxSystem.h"

#include <uuid/uuid.h>

namespace
{
    // The scope prefixes of ONVIF Core for the hardware and the name.
    constexpr const char *vs_szHardwareScope = "onvif://www.onvif.org/hardware/";
    constexpr const char *vs_szNameScope = "onvif://www.onvif.org/name/";
    constexpr const char *vs_szDeviceService = "/onvif/device_service";

    // The text after the first prefix up to the next blank or tag; empty without either.
    QByteArray ScopeValue(const QByteArray &vl_szReply, const char *pl_szPrefix)
    {
        const qsizetype at = vl_szReply.indexOf(pl_szPrefix);
        if (at < 0)
            return QByteArray();
        const qsizetype from = at + qsizetype(qstrlen(pl_szPrefix));
        for (qsizetype i = from; i < vl_szReply.size(); ++i)
        {
            const char c = vl_szReply[i];
            if (c == ' ' || c == '<' || c == '\t' || c == '\r' || c == '\n')
                return vl_szReply.mid(from, i - from);
        }
        return QByteArray();
    }

    // The first address of the "XAddrs" element that is "http://host[:port]/onvif/device_service".
    QByteArray DeviceServiceHost(const QByteArray &vl_szReply)
    {
        // Searching for the bare name finds the element under any namespace prefix. The list then
        // runs from the end of that tag to the next '<', or to the end of the reply when there is
        // none.
        const qsizetype tag = vl_szReply.indexOf("XAddrs");
        if (tag < 0)
            return QByteArray();
        const qsizetype open = vl_szReply.indexOf('>', tag);
        if (open < 0)
            return QByteArray();
        const qsizetype close = vl_szReply.indexOf('<', open);
        const QByteArray list = vl_szReply.mid(open + 1, close < 0 ? -1 : close - open - 1);
        for (const QByteArray &addr : list.simplified().split(' '))
        {
            if (!addr.startsWith("http://") || !addr.endsWith(vs_szDeviceService))
                continue;
            const QByteArray host = addr.mid(7, addr.size() - 7 - qsizetype(qstrlen(vs_szDeviceService)));
            // Only a device service at a plain IPv4 address (and optional port) is taken.
            const qsizetype colon = host.indexOf(':');
            // Only the part before the colon is parsed as an address, so the test below also
            // refuses a '/' in the whole host, which could otherwise hide behind the port.
            const QByteArray ip = colon < 0 ? host : host.left(colon);
            if (!host.contains('/') && CIPv4Text::s_F_b_Parse(std::string_view(ip.constData(), size_t(ip.size()))))
                return host;
        }
        return QByteArray();
    }
}

CBroadcast_ONVIF::CBroadcast_ONVIF(nsBase::stDef_SearchInfo *pl_pInfo)
    : vm_pInfo(pl_pInfo), vm_nCreateTick(QxSys::GetTickCount64())
{
    const QByteArray probe = s_F_sz_MakeProbe();
    m_S_BroadcastInfo(vs_szGroup, vs_nPort, 0, probe.constData(), int(probe.size()));
}

QByteArray CBroadcast_ONVIF::s_F_sz_MakeProbe()
{
    uuid_t id;
    uuid_generate(id);
    // A UUID's text form has 36 characters, plus the terminator.
    char text[37] = {};
    uuid_unparse_lower(id, text);
    const QByteArray wsa = "xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\"";
    const QByteArray nine(9, ' ');
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?> \t\t"
           "<Envelope xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\" "
           "xmlns=\"http://www.w3.org/2003/05/soap-envelope\">" +
           nine + "<Header><wsa:MessageID " + wsa + ">uuid:" + QByteArray(text) + "</wsa:MessageID>" + nine +
           "<wsa:To " + wsa + ">urn:schemas-xmlsoap-org:ws:2005:04:discovery</wsa:To>" + nine + "<wsa:Action " +
           wsa + ">http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</wsa:Action>\t\t</Header>"
                 "<Body><Probe xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                 "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                 "xmlns=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\"> \t\t"
                 "<Types>dn:NetworkVideoTransmitter</Types><Scopes /></Probe></Body></Envelope>";
}

bool CBroadcast_ONVIF::s_F_b_ParseReply(const QByteArray &vl_szReply, stDef_SearchCamInfo &vl_stInfo)
{
    // The text ends at the first NUL, so nothing behind it in the buffer is searched.
    const qsizetype nul = vl_szReply.indexOf('\0');
    const QByteArray reply = nul < 0 ? vl_szReply : vl_szReply.left(nul);
    const QByteArray host = DeviceServiceHost(reply);
    QByteArray ip = host;
    int port = 80;
    const qsizetype colon = host.indexOf(':');
    if (colon >= 0)
    {
        ip = host.left(colon);
        bool ok = false;
        const int n = host.mid(colon + 1).toInt(&ok);
        // A port that is no number or out of range falls back to 80: both "cam:abc" and
        // "cam:70000" give 80.
        port = ok && n > 0 && n <= 65535 ? n : 80;
    }
    // Only the end record may have an empty address; a reply without one is not passed on.
    if (ip.isEmpty())
        return false;
    QByteArray mac;
    // Matches the end of an opening tag with any prefix, and 8 is the length of the match. Without
    // the element sMac stays empty and the reply still counts.
    const qsizetype addr = reply.indexOf("Address>");
    if (addr >= 0)
    {
        const qsizetype from = addr + 8;
        const qsizetype to = reply.indexOf('<', from);
        if (to >= 0)
            mac = reply.mid(from, to - from);
    }
    // The record is first written here, so a false result leaves the caller's record untouched.
    vl_stInfo.nDevType = 3;
    vl_stInfo.sModelName = QString::fromUtf8(ScopeValue(reply, vs_szHardwareScope));
    vl_stInfo.sCamName = QString::fromUtf8(ScopeValue(reply, vs_szNameScope));
    vl_stInfo.sMac = QString::fromUtf8(mac);
    vl_stInfo.sIP = QString::fromUtf8(ip);
    vl_stInfo.nHttpPort = port;
    return true;
}

void CBroadcast_ONVIF::m_S_AnalysisData(CMemManage *pl_pReply)
{
    if (!pl_pReply || !pl_pReply->m_F_p_GetMemPoint() || pl_pReply->m_F_n_GetMemSize() == 0 || !vm_pInfo)
        return;
    const QByteArray reply(pl_pReply->m_F_p_GetStrCHAR(), qsizetype(pl_pReply->m_F_n_GetMemSize()));
    stDef_SearchCamInfo info;
    if (!s_F_b_ParseReply(reply, info))
    {
        CSFunc::s_S_Debug("CBroadcast_ONVIF: reply without a device address skipped");
        return;
    }
    // The record lives on this stack frame, so the callback must copy what it wants to keep.
    if (vm_pInfo->pCallback)
        vm_pInfo->pCallback(3, vm_pInfo->pUser, &info);
}
