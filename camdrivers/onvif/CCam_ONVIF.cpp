/*
 * Drives an ONVIF camera: reads its data over SOAP into the system XML, opens its streams from
 * there, sends PTZ commands to a local service and searches the network. A refresh runs through
 * m_F_n_GetParam, which asks for device information, hardware address, profiles and stream URIs in
 * that order, each step using what earlier ones stored in members. Streams are opened later from
 * the stored URL keys alone, so a refresh must have succeeded once before. The refresh works on
 * device vm_nSetting, while streams use vm_nDevIndex. The search runs on a thread of its own that
 * uses this object.
 */
#include "camdrivers/onvif/CCam_ONVIF.h"

#include "camdrivers/CDriverUiHook.h"
#include "camdrivers/onvif/CBroadcast_ONVIF.h"

#include "base/CSFunc.h"
#include "base/net/CStdSocket.h"
#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CAppEnv.h"
#include "outside/Kvl_Soap/CSoapSession.h"

#include "soapH.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace
{
    QString DeviceNode(int vl_nDev)
    {
        return QString::asprintf("/root/Device/D%03d", vl_nDev);
    }

    QString ChannelNode(int vl_nDev, unsigned vl_nCh)
    {
        // Device 2, channel 0 gives "/root/Device/D002/C000". The zero padding is part of the node
        // name, so every access has to build it the same way.
        return QString::asprintf("/root/Device/D%03d/C%03u", vl_nDev, vl_nCh);
    }

    QString Text(const std::string &vl_sz)
    {
        return QString::fromUtf8(vl_sz.data(), qsizetype(vl_sz.size()));
    }

    std::string Narrow(const QString &vl_s)
    {
        return vl_s.toUtf8().toStdString();
    }

    // Decimal digits only, above 0 and a valid port; else 0.
    int PortOf(const std::string &vl_sz)
    {
        // At most five digits keep the sum below 100000, so it cannot overflow. "8554" gives 8554,
        // while "70000" and "80a" give 0.
        if (vl_sz.empty() || vl_sz.size() > 5)
            return 0;
        int n = 0;
        for (char c : vl_sz)
        {
            if (c < '0' || c > '9')
                return 0;
            n = n * 10 + (c - '0');
        }
        return n <= 65535 ? n : 0;
    }

    bool SameHost(const std::string &a, const std::string &b)
    {
        // The sizes are compared first because std::equal reads as many characters from b as a
        // has.
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
    }

    // The quality cut to an integer; a camera's value that no integer holds gives 0.
    LONG QualityOf(float vl_f)
    {
        // Converting a float that the integer type cannot hold is undefined in C++, so the range
        // is tested before the cast. NaN and infinity fail the first test.
        return std::isfinite(vl_f) && vl_f > -1e9f && vl_f < 1e9f ? LONG(vl_f) : 0;
    }

    // MessageBox values as the hook takes them.
    constexpr unsigned vs_nMbOk = 0x00000000, vs_nMbYesNo = 0x00000004, vs_nMbIconInfo = 0x00000040;
    constexpr int vs_nIdNo = 7;

    // Sub-states of the PTZ request: attributes per command code.
    struct stDef_PtzMove
    {
        int nCommand;
        int nType;
        int nX, nY, nZoom; // -1, 0, 1: sign of the speed on that axis, 0 leaves it out
    };
    // One row per known command. A command without a row, such as 9, adds neither a type nor a
    // movement to the request.
    constexpr stDef_PtzMove vs_arrPtz[] = {
        {0, 1, -1, 1, 0},  {1, 1, 0, 1, 0},  {2, 1, 1, 1, 0},   {3, 1, -1, 0, 0}, {4, 1, 1, 0, 0},
        {5, 1, -1, -1, 0}, {6, 1, 0, -1, 0}, {7, 1, 1, -1, 0},  {8, 4, 0, 0, 0},  {18, 1, 0, 0, 1},
        {19, 1, 0, 0, -1}, {20, 2, 1, 0, 0}, {21, 3, 0, 0, 0},
    };
}

CCam_ONVIF::CCam_ONVIF() : vm_pEnv(&CAppEnv::vs_objEnv) {}

CCam_ONVIF::~CCam_ONVIF()
{
    // The search thread holds a pointer to this object, so it is closed before the members go
    // away.
    vm_objSearchThread.m_F_n_CloseThread(500);
}

int CCam_ONVIF::m_F_n_Init(nsBase::stDef_DevInit vl_stInit)
{
    // The base call has to come first and succeed: the reads below use vm_nDevIndex and
    // vm_pSystemXml without checking them again.
    if (CDevice::m_F_n_Init(vl_stInit) <= 0)
        return 0;
    const QString dev = DeviceNode(vm_nDevIndex);
    vm_sUID = vm_pSystemXml->m_F_s_GetValue(dev, QStringLiteral("UID"));
    // Kept as stored, still encrypted; m_S_ExecCommand decrypts it for each command.
    vm_sPWD = vm_pSystemXml->m_F_s_GetValue(dev, QStringLiteral("PWD"));
    vm_sIP = vm_pSystemXml->m_F_s_GetValue(dev, QStringLiteral("IP"));
    vm_nDevHttpPort = int(vm_pSystemXml->m_F_n_GetValueInt(dev, QStringLiteral("HttpPort"), 80));
    vm_nOnvifPort = int(vm_pSystemXml->m_F_n_GetValueInt(QStringLiteral("/root/ServerSetup"), QStringLiteral("OnvifPort"),
                                                        vs_nDefaultOnvifPort));
    return 1;
}

// ---- the four ONVIF calls ----

bool CCam_ONVIF::m_F_b_GetDevInfo()
{
    CSoapSession session(vs_nSoapTimeOutSec);
    _tds__GetDeviceInformation req;
    _tds__GetDeviceInformationResponse resp;
    const bool ok = session.m_F_b_Call(vm_szUser, vm_szPass, [&](soap *s) {
        return soap_call___tds__GetDeviceInformation(s, vm_szDevService.c_str(), nullptr, &req, resp);
    });
    // Members change only after a successful call, so a failure leaves the values of an earlier
    // refresh in place.
    if (!ok)
        return false;
    vm_szManufacturer = resp.Manufacturer;
    vm_szModel = resp.Model;
    vm_szFirmware = resp.FirmwareVersion;
    vm_szSerial = resp.SerialNumber;
    return true;
}

// True means that the camera answered, not that it gave an address: vm_szMac may be empty then.
bool CCam_ONVIF::m_F_b_GetMAC()
{
    CSoapSession session(vs_nSoapTimeOutSec);
    _tds__GetNetworkInterfaces req;
    _tds__GetNetworkInterfacesResponse resp;
    const bool ok = session.m_F_b_Call(vm_szUser, vm_szPass, [&](soap *s) {
        return soap_call___tds__GetNetworkInterfaces(s, vm_szDevService.c_str(), nullptr, &req, resp);
    });
    if (!ok)
        return false;
    // No interface, or one without information, has no hardware address to give.
    const tt__NetworkInterface *first = resp.NetworkInterfaces.empty() ? nullptr : resp.NetworkInterfaces.front();
    vm_szMac = first && first->Info ? first->Info->HwAddress : std::string();
    return true;
}

// Fills vm_arrProfile by the camera's own order. A profile lacking a source, encoder, resolution,
// rate control or token is skipped without moving the others up, so an index always means the same
// position in the camera's list. Profiles beyond vs_nProfiles are ignored.
bool CCam_ONVIF::m_F_b_GetProfiles()
{
    CSoapSession session(vs_nSoapTimeOutSec);
    _trt__GetProfiles req;
    _trt__GetProfilesResponse resp;
    const bool ok = session.m_F_b_Call(vm_szUser, vm_szPass, [&](soap *s) {
        return soap_call___trt__GetProfiles(s, vm_szDevService.c_str(), nullptr, &req, resp);
    });
    if (!ok)
        return false;
    const size_t n = std::min(resp.Profiles.size(), size_t(vs_nProfiles));
    for (size_t i = 0; i < n; ++i)
    {
        const tt__Profile *p = resp.Profiles[i];
        if (!p || !p->VideoSourceConfiguration || !p->VideoEncoderConfiguration || p->token.empty())
            continue;
        const tt__VideoEncoderConfiguration *enc = p->VideoEncoderConfiguration;
        if (!enc->Resolution || !enc->RateControl)
            continue;
        // gSOAP keeps the pointed-to parts of a response in its own context, so the values are
        // copied into the record while the session still exists.
        stDef_OnvifProfile &rec = vm_arrProfile[i];
        rec.nWidth = enc->Resolution->Width;
        rec.nHeight = enc->Resolution->Height;
        rec.nFrameRateLimit = enc->RateControl->FrameRateLimit;
        rec.nBitrateLimit = enc->RateControl->BitrateLimit;
        rec.fQuality = enc->Quality;
        rec.szToken = p->token;
        rec.szName = p->Name;
    }
    return true;
}

// Needs the token that m_F_b_GetProfiles stored for this index, so it can only run after it.
bool CCam_ONVIF::m_F_b_GetStreamURI(int vl_nIdx)
{
    if (vl_nIdx < 0 || vl_nIdx >= vs_nProfiles)
        return false;
    CSoapSession session(vs_nSoapTimeOutSec);
    tt__Transport transport;
    transport.Protocol = "RTSP";
    tt__StreamSetup setup;
    setup.Stream = "RTP-Unicast";
    // The request holds plain pointers to these locals, which therefore have to live until the
    // call returns.
    setup.Transport = &transport;
    _trt__GetStreamUri req;
    req.StreamSetup = &setup;
    req.ProfileToken = vm_arrProfile[vl_nIdx].szToken;
    _trt__GetStreamUriResponse resp;
    const bool ok = session.m_F_b_Call(vm_szUser, vm_szPass, [&](soap *s) {
        return soap_call___trt__GetStreamUri(s, vm_szDevService.c_str(), nullptr, &req, resp);
    });
    if (!ok || !resp.MediaUri)
        return false;
    vm_arrProfile[vl_nIdx].szStreamUri = resp.MediaUri->Uri;
    return true;
}

// ---- stream URIs ----

bool CCam_ONVIF::s_F_b_SplitUri(const std::string &vl_szUri, stDef_UriParts &vl_stParts)
{
    vl_stParts = stDef_UriParts{};
    std::string rest = vl_szUri;
    const size_t scheme = rest.find("://");
    if (scheme != std::string::npos)
        rest.erase(0, scheme + 3);
    const size_t slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    vl_stParts.szPath = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    // User information ends at the last '@' before the path; it never reaches the store.
    const size_t at = authority.rfind('@');
    if (at != std::string::npos)
        authority.erase(0, at + 1);
    std::string port;
    if (!authority.empty() && authority[0] == '[')
    {
        // An IPv6 host has colons of its own, so the port is looked for only behind the closing
        // bracket. The brackets are not kept in szHost.
        const size_t close = authority.find(']');
        if (close == std::string::npos)
            return false;
        vl_stParts.szHost = authority.substr(1, close - 1);
        vl_stParts.bPortGiven = close + 1 < authority.size() && authority[close + 1] == ':';
        if (vl_stParts.bPortGiven)
            port = authority.substr(close + 2);
    }
    else
    {
        const size_t colon = authority.find(':');
        vl_stParts.szHost = authority.substr(0, colon);
        vl_stParts.bPortGiven = colon != std::string::npos;
        if (vl_stParts.bPortGiven)
            port = authority.substr(colon + 1);
    }
    // nPort is 0 both for a missing port and for one that does not read as a port; bPortGiven
    // tells the two apart. "cam:99999" gives bPortGiven true and nPort 0.
    vl_stParts.nPort = PortOf(port);
    return !vl_stParts.szHost.empty();
}

std::string CCam_ONVIF::s_F_sz_StoredUrl(const std::string &vl_szUri)
{
    stDef_UriParts parts;
    if (!s_F_b_SplitUri(vl_szUri, parts))
        return std::string();
    // The brackets come back around an IPv6 host so that s_F_b_SplitUri can take the stored text
    // apart again. An unreadable port is left out, and m_F_b_ReadSource then uses 554.
    std::string host = parts.szHost.find(':') != std::string::npos ? "[" + parts.szHost + "]" : parts.szHost;
    if (parts.nPort > 0)
        host += ":" + std::to_string(parts.nPort);
    return host + "/" + parts.szPath;
}

// ---- refresh ----

void CCam_ONVIF::m_S_WriteProfile(const QString &vl_sPrefix, int vl_nIdx, bool vl_bFpsBounds)
{
    const stDef_OnvifProfile &p = vm_arrProfile[vl_nIdx];
    const QString ch = ChannelNode(vm_nSetting, 0);
    // Prefix and name together form the key, such as "ProfileMainURL". UrlKey spells out the same
    // names when a stream is opened, so the two must change together.
    auto key = [&](const char *name) { return vl_sPrefix + QLatin1String(name); };
    vm_pSystemXml->m_F_b_SetValue(ch, key("Token"), Text(p.szToken));
    vm_pSystemXml->m_F_b_SetValue(ch, key("Name"), Text(p.szName));
    // "%.f" rounds to a whole number, so 3.6 is stored as "4". m_S_WriteInfoToXml cuts the same
    // value to 3.
    vm_pSystemXml->m_F_b_SetValue(ch, key("Quality"), QString::asprintf("%.f", double(p.fQuality)));
    vm_pSystemXml->m_F_b_SetValue(ch, key("Width"), LONG(p.nWidth));
    vm_pSystemXml->m_F_b_SetValue(ch, key("Height"), LONG(p.nHeight));
    vm_pSystemXml->m_F_b_SetValue(ch, key("Resolution"), QString::asprintf("%d x %d", p.nWidth, p.nHeight));
    vm_pSystemXml->m_F_b_SetValue(ch, key("FPS"), LONG(p.nFrameRateLimit));
    // These two keys have no prefix, so the second profile would overwrite the main one's values
    // if it wrote them too.
    if (vl_bFpsBounds)
    {
        vm_pSystemXml->m_F_b_SetValue(ch, QStringLiteral("MaxFPS"), LONG(p.nFrameRateLimit));
        vm_pSystemXml->m_F_b_SetValue(ch, QStringLiteral("MinFPS"), LONG(p.nFrameRateLimit));
    }
    vm_pSystemXml->m_F_b_SetValue(ch, key("Bitrate"), LONG(p.nBitrateLimit));
    vm_pSystemXml->m_F_b_SetValue(ch, key("URL"), Text(s_F_sz_StoredUrl(p.szStreamUri)));
}

void CCam_ONVIF::m_S_DeriveRtspPort(const std::string &vl_szUri)
{
    const QString dev = DeviceNode(vm_nSetting);
    stDef_UriParts parts;
    // A URI without a host, or one naming another host than the device node, says nothing about
    // this camera's port, so the default is stored. The host comparison ignores case.
    if (!s_F_b_SplitUri(vl_szUri, parts) || !SameHost(parts.szHost, vm_szIP))
    {
        vm_pSystemXml->m_F_b_SetValue(dev, QStringLiteral("RtspPort"), QStringLiteral("554"));
        return;
    }
    // The camera's own address: its port when it names one, else the RTSP default; a port
    // that does not read as one leaves the setting alone.
    if (!parts.bPortGiven)
        vm_pSystemXml->m_F_b_SetValue(dev, QStringLiteral("RtspPort"), QStringLiteral("554"));
    else if (parts.nPort > 0)
        vm_pSystemXml->m_F_b_SetValue(dev, QStringLiteral("RtspPort"), LONG(parts.nPort));
}

// Returns 1 only after both profiles are written. On failure, what earlier steps stored stays: if
// reading the profiles fails, for example, the device information and hardware address are already
// new.
int CCam_ONVIF::m_F_n_GetParam(int)
{
    if (!vm_pSystemXml)
        return 0;
    const QString dev = DeviceNode(vm_nSetting);
    // 1. What the device node gives.
    vm_szIP = Narrow(vm_pSystemXml->m_F_s_GetValue(dev, QStringLiteral("IP")));
    vm_szUser = Narrow(vm_pSystemXml->m_F_s_GetValue(dev, QStringLiteral("UID")));
    vm_szPass = Narrow(CWinAES_QX::s_F_sz_Decrypt(vm_pSystemXml->m_F_s_GetValue(dev, QStringLiteral("PWD"))));
    vm_nHttpPort = int(vm_pSystemXml->m_F_n_GetValueInt(dev, QStringLiteral("HttpPort"), 80));
    vm_nRtspPort = int(vm_pSystemXml->m_F_n_GetValueInt(dev, QStringLiteral("RtspPort"), 554));
    const std::string host = vm_szIP.find(':') != std::string::npos ? "[" + vm_szIP + "]" : vm_szIP;
    // The SOAP calls below all go to this address, so it is rebuilt from the settings before the
    // first of them.
    vm_szDevService = "http://" + host + ":" + std::to_string(vm_nHttpPort) + "/onvif/device_service";

    // 2-3. Device information.
    if (vm_szIP.empty() || vm_nHttpPort <= 0 || !m_F_b_GetDevInfo())
        return 0;
    vm_pSystemXml->m_F_b_SetValue(dev, QStringLiteral("Manufacturer"), Text(vm_szManufacturer));
    vm_pSystemXml->m_F_b_SetValue(dev, QStringLiteral("Model"), Text(vm_szModel));
    vm_pSystemXml->m_F_b_SetValue(dev, QStringLiteral("FirmwareVersion"), Text(vm_szFirmware));
    vm_pSystemXml->m_F_b_SetValue(dev, QStringLiteral("SerialNumber"), Text(vm_szSerial));

    // 4. Hardware address; the one stored before is kept for the user message.
    const bool macOk = m_F_b_GetMAC();
    // Has to be read before the next line overwrites the key, as m_F_n_UpdateInfo compares the two
    // to see whether the camera was exchanged. A failed address call does not end the refresh but
    // stores an empty text.
    vm_sOldMac = vm_pSystemXml->m_F_s_GetValue(dev, QStringLiteral("MAC"));
    vm_pSystemXml->m_F_b_SetValue(dev, QStringLiteral("MAC"), macOk ? Text(vm_szMac) : QString());

    // 5-6. Profiles, chosen once per object.
    if (!m_F_b_GetProfiles())
        return 0;
    // The first profile at least 1280 wide becomes the main one, the first from 1 to 1280 the
    // second. Widths 1920, 640, 320 give 0 and 1. Widths 1280, 640 give 0 for both, since 1280
    // meets both tests. An index that is already set is kept, and its stream URI is not asked for
    // again.
    for (int i = 0; i < vs_nProfiles; ++i)
    {
        const int w = vm_arrProfile[i].nWidth;
        if (vm_nMainIdx < 0 && w >= 1280)
        {
            vm_nMainIdx = i;
            m_F_b_GetStreamURI(i);
        }
        if (vm_nSecondIdx < 0 && w >= 1 && w <= 1280)
        {
            vm_nSecondIdx = i;
            // When both choices fall on one profile, its URI was already fetched above.
            if (i != vm_nMainIdx)
                m_F_b_GetStreamURI(i);
        }
    }
    // One usable profile is enough for both roles: a single 640-wide one also becomes the main
    // profile, and a single 1920-wide one also the second.
    if (vm_nMainIdx < 0)
        vm_nMainIdx = vm_nSecondIdx;
    if (vm_nSecondIdx < 0)
        vm_nSecondIdx = vm_nMainIdx;
    // No usable profile: nothing to stream from, so no stream key is written.
    if (vm_nMainIdx < 0)
        return 0;

    // 7-9. The chosen profiles; the second URL decides the RTSP port.
    m_S_WriteProfile(QStringLiteral("ProfileMain"), vm_nMainIdx, true);
    m_S_DeriveRtspPort(vm_arrProfile[vm_nMainIdx].szStreamUri);
    m_S_WriteProfile(QStringLiteral("ProfileSecond"), vm_nSecondIdx, false);
    m_S_DeriveRtspPort(vm_arrProfile[vm_nSecondIdx].szStreamUri);
    return 1;
}

// Meant to follow a successful m_F_n_GetParam, which leaves the former hardware address in
// vm_sOldMac and the new one in the store. Going from no stored address to a first one counts as a
// change too.
int CCam_ONVIF::m_F_n_UpdateInfo()
{
    if (!vm_pSystemXml)
        return 1;
    const QString mac = vm_pSystemXml->m_F_s_GetValue(DeviceNode(vm_nSetting), QStringLiteral("MAC"));
    QString title, text;
    vm_pEnv->m_F_n_LoadString(QStringLiteral("Update"), title, QString());
    if (mac != vm_sOldMac)
    {
        vm_pEnv->m_F_n_LoadString(QStringLiteral("CamChangedUseAutoSetting"), text, QString());
        // Without a hook the message box returns the default, "no", and m_F_b_AdvSettingPage then
        // finds no hook either and just returns.
        if (m_F_n_MessageBox(text, title, vs_nMbYesNo | vs_nMbIconInfo, vs_nIdNo) == vs_nIdNo)
            m_F_b_AdvSettingPage(false);
    }
    else
    {
        vm_pEnv->m_F_n_LoadString(QStringLiteral("SuccessUpdate"), text, QString());
        m_F_n_MessageBox(text, title, vs_nMbOk | vs_nMbIconInfo, 1);
    }
    return 1;
}

// Writes the members to the driver's own device, vm_nDevIndex, without asking the camera again. A
// profile role that has no index yet is skipped.
void CCam_ONVIF::m_S_WriteInfoToXml()
{
    if (!vm_pSystemXml)
        return;
    const QString dev = DeviceNode(vm_nDevIndex);
    vm_pSystemXml->m_F_b_SetValue(dev, QStringLiteral("Manufacturer"), Text(vm_szManufacturer));
    vm_pSystemXml->m_F_b_SetValue(dev, QStringLiteral("Model"), Text(vm_szModel));
    vm_pSystemXml->m_F_b_SetValue(dev, QStringLiteral("FirmwareVersion"), Text(vm_szFirmware));
    vm_pSystemXml->m_F_b_SetValue(dev, QStringLiteral("SerialNumber"), Text(vm_szSerial));
    const QString ch = ChannelNode(vm_nDevIndex, 0);
    auto write = [&](const QString &prefix, int idx) {
        const stDef_OnvifProfile &p = vm_arrProfile[idx];
        vm_pSystemXml->m_F_b_SetValue(ch, prefix + QStringLiteral("ID"), LONG(idx));
        vm_pSystemXml->m_F_b_SetValue(ch, prefix + QStringLiteral("FPS"), LONG(p.nFrameRateLimit));
        vm_pSystemXml->m_F_b_SetValue(ch, prefix + QStringLiteral("Quality"), QualityOf(p.fQuality));
        vm_pSystemXml->m_F_b_SetValue(ch, prefix + QStringLiteral("Bitrate"), LONG(p.nBitrateLimit));
    };
    if (vm_nMainIdx >= 0)
        write(QStringLiteral("ProfileMain"), vm_nMainIdx);
    if (vm_nSecondIdx >= 0)
        write(QStringLiteral("ProfileSecond"), vm_nSecondIdx);
}

// Modes 0 and 2 only refresh. Mode 1 sets channel 0 up anew, refreshes and tells the user when
// that worked. Other modes give -1, which differs from the 0 of a failed refresh.
int CCam_ONVIF::m_F_n_DetectDev(int vl_nMode)
{
    if (vl_nMode == 0 || vl_nMode == 2)
        return m_F_n_GetParam();
    if (vl_nMode != 1)
        return -1;
    if (vm_pSystemXml)
    {
        const QString dev = DeviceNode(vm_nSetting);
        const QString name = vm_pSystemXml->m_F_s_GetValue(dev, QStringLiteral("Name"));
        // Removing the node drops every key the channel held, so none of a former camera's profile
        // values survive. If the refresh below fails, C000 is left with its name alone, because
        // the profile keys are written last.
        vm_pSystemXml->m_F_b_RemoveNods(dev, QStringLiteral("C000"));
        vm_pSystemXml->m_F_b_AddNods(dev, QStringLiteral("C000"));
        vm_pSystemXml->m_F_b_SetValue(dev + QStringLiteral("/C000"), QStringLiteral("Name"), name);
    }
    const int rc = m_F_n_GetParam();
    if (rc > 0)
        m_F_n_UpdateInfo();
    return rc;
}

// A missing hook, or a close request with no sheet open, is no error: the result is true on every
// path.
bool CCam_ONVIF::m_F_b_AdvSettingPage(bool vl_bClose)
{
    CDriverUiHook *hook = s_F_p_GetUiHook();
    if (!hook)
    {
        CSFunc::s_S_Debug("CCam_ONVIF: no user interface for the setting sheet");
        return true;
    }
    if (vl_bClose)
    {
        if (vm_bSheetOpen)
            hook->m_F_b_AdvSettingPage(this, vm_pParentWnd, true);
        return true;
    }
    // The hook call returns only when the sheet has ended. The flag lets a close request made in
    // the meantime through to the hook.
    vm_bSheetOpen = true;
    hook->m_F_b_AdvSettingPage(this, vm_pParentWnd, false);
    vm_bSheetOpen = false;
    return true;
}

// ---- streams ----

bool CCam_ONVIF::m_F_b_ReadSource(unsigned vl_nCh, const QString &vl_sUrlKey, stDef_StreamSource &vl_stSrc) const
{
    // The key is empty for stream numbers above 1 (see UrlKey), so those open nothing.
    if (!vm_pSystemXml || vl_sUrlKey.isEmpty())
        return false;
    const QString dev = DeviceNode(vm_nDevIndex);
    const QString ch = ChannelNode(vm_nDevIndex, vl_nCh);
    // The stored text holds host, port and path; a user part left in it by an older store
    // is dropped: the credentials go to the client on their own.
    stDef_UriParts parts;
    if (!s_F_b_SplitUri(Narrow(vm_pSystemXml->m_F_s_GetValue(ch, vl_sUrlKey)), parts))
        return false;
    vl_stSrc.sHost = Text(parts.szHost);
    vl_stSrc.nRtspPort = parts.nPort > 0 ? parts.nPort : 554;
    vl_stSrc.sPath = Text(parts.szPath);
    // The credentials are read from the store at each opening, not from vm_sUID and vm_sPWD, so a
    // changed login takes effect with the next stream start.
    vl_stSrc.sUser = vm_pSystemXml->m_F_s_GetValue(dev, QStringLiteral("UID"));
    vl_stSrc.sPass = CWinAES_QX::s_F_sz_Decrypt(vm_pSystemXml->m_F_s_GetValue(dev, QStringLiteral("PWD")));
    vl_stSrc.nHttpPort = int(vm_pSystemXml->m_F_n_GetValueInt(dev, QStringLiteral("HttpPort"), 80));
    vl_stSrc.nProtocol = int(vm_pSystemXml->m_F_n_GetValueInt(ch, QStringLiteral("Protocol"), 1));
    vl_stSrc.nReader = s_F_n_StreamReader(*vm_pSystemXml, ch);
    return true;
}

namespace
{
    QString UrlKey(unsigned vl_nStream)
    {
        if (vl_nStream == 0)
            return QStringLiteral("ProfileMainURL");
        if (vl_nStream == 1)
            return QStringLiteral("ProfileSecondURL");
        return QString();
    }
}

// Opens nothing and reports nothing when the channel has no usable URL key yet; the slot then
// simply stays without a new client.
void CCam_ONVIF::m_S_CreateNewStream(unsigned vl_nCh, unsigned vl_nStream)
{
    stDef_StreamSource src;
    if (!m_F_b_ReadSource(vl_nCh, UrlKey(vl_nStream), src))
        return;
    src.nTimeOut1 = 10000;
    src.nTimeOut2 = 10000;
    m_S_OpenStream(vl_nCh, vl_nStream, vl_nStream, src);
}

void CCam_ONVIF::m_S_CreateNewStream_For_Setting(unsigned vl_nCh, unsigned vl_nStream)
{
    m_S_CreateNewStream(vl_nCh, vl_nStream);
}

// Replays a recorded span through the main profile's stored URL. It differs from a live stream in
// the replay flag, the start and end times and a shorter first timeout.
void CCam_ONVIF::m_S_CreateNewStream_For_OnvifProfileG(unsigned vl_nCh, nsBase::stDef_StreamStart vl_stStart)
{
    stDef_StreamSource src;
    if (!m_F_b_ReadSource(vl_nCh, UrlKey(0), src))
        return;
    src.nTimeOut1 = 5000;
    src.nTimeOut2 = 10000;
    src.nReplay = 1;
    src.nReplayStartTm = vl_stStart.nStartTime;
    src.nReplayEndTm = vl_stStart.nEndTime;
    // Replay always takes the channel's main stream slot and rings.
    m_S_OpenStream(vl_nCh, 0, 0, src);
}

// ---- PTZ ----

QByteArray CCam_ONVIF::s_F_sz_BuildPtzRequest(const QString &vl_sIP, const QString &vl_sUser, const QString &vl_sPass,
                                              int vl_nCommand, uint64_t vl_nValue)
{
    CXmlObj doc;
    // The paths below start at /root, so the document needs that node before values are set.
    if (!doc.m_F_b_LoadXML(QStringLiteral("<root></root>")))
        return QByteArray();
    const QString device = QStringLiteral("/root/Device");
    const QString ptz = QStringLiteral("/root/Device/PTZ");
    doc.m_F_b_SetValue(device, QStringLiteral("ip"), vl_sIP);
    doc.m_F_b_SetValue(device, QStringLiteral("uid"), vl_sUser);
    doc.m_F_b_SetValue(device, QStringLiteral("pwd"), vl_sPass);
    doc.m_F_b_SetValue(device, QStringLiteral("functype"), QStringLiteral("5"));
    doc.m_F_b_SetValue(ptz, QStringLiteral("ProfileToken"), QStringLiteral("Profile1"));
    // The value is capped before the cast, so a huge one cannot turn negative: 250 gives 100.
    const LONG speed = LONG(std::min<uint64_t>(vl_nValue, 100));
    for (const stDef_PtzMove &m : vs_arrPtz)
    {
        if (m.nCommand != vl_nCommand)
            continue;
        // Command 5 with value 60 gives Type 1, Vector2D_X -60 and Vector2D_Y -60. An axis with
        // sign 0 gets no attribute at all. Command 21 is the one row of type 3 and sets both stop
        // flags.
        doc.m_F_b_SetValue(ptz, QStringLiteral("Type"), QString::number(m.nType));
        if (m.nX)
            doc.m_F_b_SetValue(ptz, QStringLiteral("Vector2D_X"), LONG(m.nX * speed));
        if (m.nY)
            doc.m_F_b_SetValue(ptz, QStringLiteral("Vector2D_Y"), LONG(m.nY * speed));
        if (m.nZoom)
            doc.m_F_b_SetValue(ptz, QStringLiteral("Vector1D_Zoom"), LONG(m.nZoom * speed));
        if (m.nType == 3)
        {
            doc.m_F_b_SetValue(ptz, QStringLiteral("PanTiltStop"), LONG(1));
            doc.m_F_b_SetValue(ptz, QStringLiteral("ZoomStop"), LONG(1));
        }
        break;
    }
    return doc.m_F_s_GetXML().toUtf8();
}

// Builds the request twice because the one that is sent holds the plain password, which must not
// get into the debug output.
void CCam_ONVIF::m_S_ExecCommand(int vl_nCommand, uint64_t vl_nValue, int64_t, bool, int, int)
{
    const QString pass = CWinAES_QX::s_F_sz_Decrypt(vm_sPWD);
    const QByteArray request = s_F_sz_BuildPtzRequest(vm_sIP, vm_sUID, pass, vl_nCommand, vl_nValue);
    m_S_ExecPTZCmd(request);
    // The same request with the password left out.
    const QByteArray shown = s_F_sz_BuildPtzRequest(vm_sIP, vm_sUID, QString(), vl_nCommand, vl_nValue);
    CSFunc::s_S_Debug("CCam_ONVIF: PTZ %s", shown.constData());
}

// Opens a new connection for each request. After four failed attempts the command is dropped
// without a message.
void CCam_ONVIF::m_S_ExecPTZCmd(const QByteArray &vl_szRequest, int, bool)
{
    CStdSocket sock(0);
    bool connected = false;
    for (int attempt = 0; attempt < 4 && !connected; ++attempt)
        connected = sock.m_F_n_ConnectTo(vm_sProxyAddr, vm_nOnvifPort, 30000, 6) == 1;
    if (!connected)
        return;
    vm_bProxyConnected = 1;
    sock.m_F_n_SendSocket(vl_szRequest.constData(), long(vl_szRequest.size()), 10000);
    // Up to a second for the service to take the request; it closes when it has answered.
    const int fd = int(sock.m_F_n_GetSocket());
    // The deadline is fixed once and the time left is worked out anew in each pass, so an answer
    // arriving in small pieces cannot stretch the wait beyond a second.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    char buf[512];
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(left.count())) <= 0)
            break;
        // 0 means that the service closed the connection, a negative value an error. The bytes
        // read are thrown away.
        if (recv(fd, buf, sizeof buf, 0) <= 0)
            break;
    }
    sock.m_S_CloseSocket(nullptr, 0);
}

// ---- search ----

bool CCam_ONVIF::m_F_b_StartSearchDev(nsBase::stDef_SearchInfo *pl_pInfo)
{
    // A running search ends first.
    vm_objSearchThread.m_F_n_CloseThread(3000);
    // Set only after the old thread was closed, because that thread reads it. The record is not
    // copied, so the caller has to keep it until the search is over. Null only stops a running
    // search.
    vm_pSearchInfo = pl_pInfo;
    if (!pl_pInfo)
        return true;
    return vm_objSearchThread.m_F_n_CreaetThreadByCount(1, s_F_n_SearchThreadProc, this) == 1;
}

unsigned long CCam_ONVIF::s_F_n_SearchThreadProc(void *pl_pArg)
{
    static_cast<CCam_ONVIF *>(pl_pArg)->m_F_n_SearchThreadProc();
    return 0;
}

// Polls for replies until the search time is over or a stop is asked for, then sends the end
// record. A stopped search sends none.
int CCam_ONVIF::m_F_n_SearchThreadProc()
{
    nsBase::stDef_SearchInfo *info = vm_pSearchInfo;
    if (!info)
        return 0;
    {
        // The inner block destroys the broadcaster before the end record goes out, so no reply can
        // reach the callback after it.
        CBroadcast_ONVIF search(info);
        search.m_S_Broadcast(info->nSearchTime);
        const time_t start = time(nullptr);
        while (!vm_objSearchThread.m_F_b_GetStopFlag() && time(nullptr) - start < info->nSearchTime)
        {
            // Sleeps only when nothing was waiting, so a burst of replies is taken without pauses
            // while an idle search still checks the stop flag about ten times a second.
            if (!search.m_F_b_GetData())
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (vm_objSearchThread.m_F_b_GetStopFlag())
            return 0; // the caller ended the search: no more callbacks
    }
    // sIP stays empty, which is what marks this record as the end of the search.
    stDef_SearchCamInfo end;
    end.nDevType = 3;
    end.nHttpPort = 0;
    if (info->pCallback)
        info->pCallback(3, info->pUser, &end);
    return 0;
}
