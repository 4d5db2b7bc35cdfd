/*
 * Talks to the camera through its CGI pages and opens its streams from what was learned there.
 * Detection goes through m_F_n_DetectDev to m_F_n_GetParam, which POSTs one request after another,
 * picks values out of each answer with m_F_n_GetHttpValue, and stores them in the profile list and
 * the configuration. It also keeps the MAC stored before in vm_sPrevMac, by which the two update
 * functions tell whether another camera answers. Detection works on the node of vm_nSetting, init
 * and streams on that of vm_nDevIndex.
 */
#include "camdrivers/tarnvik/CCam_Tarnvik.h"

#include "camdrivers/CDriverUiHook.h"

#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CAppEnv.h"
#include "global/shm/CShmEncVideo_QX.h"

#include <cstring>

namespace
{
    // The values of the Windows message box flags and answers, written out so that no Windows
    // header is needed.
    constexpr unsigned vs_nMB_YESNO = 0x4;
    constexpr unsigned vs_nMB_OK = 0x0;
    constexpr unsigned vs_nMB_ICONINFORMATION = 0x40;
    constexpr int vs_nIDYES = 6;
    constexpr int vs_nIDNO = 7;

    QString DeviceNode(int vl_nDev)
    {
        return QString::asprintf("/root/Device/D%03d", vl_nDev);
    }

    QString ChannelNode(int vl_nDev, unsigned vl_nCh)
    {
        return QString::asprintf("/root/Device/D%03d/C%03u", vl_nDev, vl_nCh);
    }
}

// The position is the value of nRateControl: 0 CBR, 1 VBR, 2 LBR. Names are in capitals because
// m_F_n_GetParam compares them with an upper-case copy of the answer.
const char *const CCam_Tarnvik::vs_RateControlName[3] = {"CBR", "VBR", "LBR"};
const char *const CCam_Tarnvik::vs_sSupportProtocol = "0110";

CCam_Tarnvik::CCam_Tarnvik() : vm_pEnv(&CAppEnv::vs_objEnv)
{
    vm_objCommThread.m_S_SetStopFlag();
}

CCam_Tarnvik::~CCam_Tarnvik()
{
    // Both threads are closed before the ring is released at the end.
    vm_objSearchThread.m_S_SetStopFlag();
    vm_objSearchThread.m_F_n_CloseThread(500);
    vm_listProfile.clear();
    vm_bRunning = false;
    if (vm_objCommThread.m_F_b_IsCreate())
        vm_objCommThread.m_F_n_CloseThread(vs_nCommCloseMs);
    if (vm_pSubRing)
        vm_pSubRing->m_S_DeleteSelf(&vm_pSubRing);
}

// ---- camera answers and requests ----

int CCam_Tarnvik::m_F_n_GetHttpValue(const char *pl_szAnswer, const char *pl_szKey, QByteArray &vl_szValue)
{
    // Emptied first, so a failed lookup cannot leave the value of the key before.
    vl_szValue.clear();
    if (!pl_szAnswer || !*pl_szAnswer || !pl_szKey || !*pl_szKey)
        return -1;
    // Finds the first occurrence anywhere in the answer, so a key needs its prefix and its "=".
    // "main.video.FPS=" does not match "main.video.FPSMax=", and the prefix keeps main and sub
    // apart.
    const char *at = strstr(pl_szAnswer, pl_szKey);
    if (!at)
        return -1;
    const char *from = at + strlen(pl_szKey);
    // The value ends at the carriage return, or at the line feed when no carriage return follows:
    // "MachineType=X1\r\n" gives "X1" and the result 2. Without a line end it runs to the end of
    // the answer.
    const char *end = strchr(from, '\r');
    if (!end)
        end = strchr(from, '\n');
    if (!end || end == from)
        vl_szValue = QByteArray(from);
    else
        vl_szValue = QByteArray(from, qsizetype(end - from));
    return int(vl_szValue.size());
}

int CCam_Tarnvik::s_F_n_Post(CStdHTTP &vl_http, const char *pl_szPath, const QByteArray &vl_szBody,
                             int vl_nTimeOutMs)
{
    // Set anew before each POST, because the length belongs to this one body.
    vl_http.m_S_SetOtherField(QByteArray("Content-Type: text/xml\r\nContent-Length: ") +
                              QByteArray::number(vl_szBody.size()) + "\r\n");
    return vl_http.m_F_n_HttpPost(pl_szPath, vl_szBody.constData(), int(vl_szBody.size()), vl_nTimeOutMs);
}

bool CCam_Tarnvik::s_F_b_Answered(const CStdHTTP &vl_http, int vl_nResult)
{
    // Takes a positive result, status 200 and a body that is not empty. m_F_n_GetParam asks this
    // for its optional parts only; in the others a failed request shows up as a missing key.
    return vl_nResult > 0 && vl_http.vm_nStatus == 200 && s_F_p_Answer(vl_http) && *s_F_p_Answer(vl_http);
}

const char *CCam_Tarnvik::s_F_p_Answer(const CStdHTTP &vl_http)
{
    // The body buffer is one byte longer than the data and zero-filled past it.
    return vl_http.vm_objBody.m_F_p_GetMemPoint() ? vl_http.vm_objBody.m_F_p_GetStrCHAR() : "";
}

bool CCam_Tarnvik::m_F_b_SetupClient(int vl_nDev, int vl_nDefaultPort, CStdHTTP &vl_http) const
{
    if (!vm_pSystemXml)
        return false;
    const QString dev = DeviceNode(vl_nDev);
    const QString ip = vm_pSystemXml->m_F_s_GetValue(dev, QStringLiteral("IP"));
    const int port = int(vm_pSystemXml->m_F_n_GetValueInt(dev, QStringLiteral("HttpPort"), vl_nDefaultPort));
    // A caller that passes 0 as default port makes a stored "HttpPort" mandatory, as
    // m_F_n_GetParam does.
    if (ip.isEmpty() || port <= 0)
        return false;
    const QByteArray user = vm_pSystemXml->m_F_s_GetValue(dev, QStringLiteral("UID")).toUtf8();
    const QByteArray pass =
        CWinAES_QX::s_F_sz_Decrypt(vm_pSystemXml->m_F_s_GetValue(dev, QStringLiteral("PWD"))).toUtf8();
    return vl_http.m_S_Init(ip.toUtf8().constData(), user.constData(), pass.constData(), port);
}

// ---- initialisation ----

int CCam_Tarnvik::m_F_n_Init(nsBase::stDef_DevInit vl_stInit)
{
    // The lines below use vm_pSystemXml and vm_nDevIndex unchecked and so depend on the base init
    // having succeeded.
    if (CDevice::m_F_n_Init(vl_stInit) <= 0)
        return 0;
    const QString dev = DeviceNode(vm_nDevIndex);
    vm_sUser = vm_pSystemXml->m_F_s_GetValue(dev, QStringLiteral("UID"));
    // Kept in its stored, encrypted form; it is decrypted below just for the HTTP client.
    vm_sPwd = vm_pSystemXml->m_F_s_GetValue(dev, QStringLiteral("PWD"));
    vm_sIP = vm_pSystemXml->m_F_s_GetValue(dev, QStringLiteral("IP"));
    vm_nHttpPort = int(vm_pSystemXml->m_F_n_GetValueInt(dev, QStringLiteral("HttpPort"), 80));

    if (vl_stInit.pDevInfo && vl_stInit.pReserved)
    {
        vm_pDevInfo = vl_stInit.pDevInfo;
        vm_pLast = vl_stInit.pReserved;
        vm_bRunning = false;
        // Init can run again on the same object, so a ring from an earlier run is released before
        // the pointer is replaced.
        if (vm_pSubRing)
            vm_pSubRing->m_S_DeleteSelf(&vm_pSubRing);
        vm_pSubRing = vm_pEnv->m_F_p_NewShmEncVideo(vm_nDevIndex, 0, 1, false);
    }
    const QByteArray user = vm_sUser.toUtf8();
    const QByteArray pass = CWinAES_QX::s_F_sz_Decrypt(vm_sPwd).toUtf8();
    // A refusal by the client is logged and does not fail the init.
    if (!vm_objHttp.m_S_Init(vm_sIP.toUtf8().constData(), user.constData(), pass.constData(), vm_nHttpPort))
        CSFunc::s_S_Debug("CCam_Tarnvik: device %d: address or user name too long for the camera client",
                          vm_nDevIndex);
    m_S_GetPtzCurPos();
    return 1;
}

// ---- detection ----

namespace
{
    // "a,b" into two numbers; false without the comma.
    bool SplitPair(const QByteArray &vl_s, int &vl_nFirst, int &vl_nSecond)
    {
        // "256,8192" gives 256 and 8192. A part that is no number becomes 0; only a missing comma
        // counts as failure.
        const qsizetype comma = vl_s.indexOf(',');
        if (comma < 0)
            return false;
        vl_nFirst = vl_s.left(comma).trimmed().toInt();
        vl_nSecond = vl_s.mid(comma + 1).trimmed().toInt();
        return true;
    }
}

int CCam_Tarnvik::m_F_n_GetParam(int)
{
    // Cleared before the first check, so an early failure leaves no profiles of an earlier
    // detection and m_F_n_GetProifle answers 0.
    vm_listProfile.clear();
    if (!vm_pSystemXml)
        return 0;
    CXmlObj &xml = *vm_pSystemXml;
    const QString dev = DeviceNode(vm_nSetting);
    const QString ch = ChannelNode(vm_nSetting, 0);
    CStdHTTP http;
    // Uses a client of its own with the address of the device being set up, not vm_objHttp, which
    // belongs to vm_nDevIndex.
    if (!m_F_b_SetupClient(vm_nSetting, 0, http))
        return 0;
    // Index 0 is the main stream, 1 the sub stream. A failure further down leaves these entries
    // partly filled, so a caller has to go by the return value.
    vm_listProfile.assign(2, stDef_ProfileInfo{});
    const char *const names[2] = {"main", "sub"};
    QByteArray v;
    // Looks in the client's current answer and puts the value into v. All values of a page must
    // therefore be taken before the next request, and v used before the next get.
    auto get = [&](const char *pl_szKey) { return m_F_n_GetHttpValue(s_F_p_Answer(http), pl_szKey, v) >= 0; };
    // keyOf(1, ".video.FPS=") gives "sub.video.FPS=".
    auto keyOf = [&](int i, const char *pl_szTail) { return QByteArray(names[i]) + pl_szTail; };

    // Encoder limits.
    s_F_n_Post(http, "cgi-bin/encode.cgi?action=getVideoCaps", "channel=0\r\n", vs_nDetectTimeOutMs);
    for (int i = 0; i < 2; ++i)
    {
        stDef_ProfileInfo &p = vm_listProfile[size_t(i)];
        if (!get(keyOf(i, ".video.FPSMax=")))
            return 0;
        p.nMaxFrameRate = v.trimmed().toInt();
        // The lower limit is fixed at 1; the upper one alone is read from the answer.
        p.nMinFrameRate = 1;
        if (!get(keyOf(i, ".video.BitRateOptions=")) || !SplitPair(v, p.nMinBitRate, p.nMaxBitRate))
            return 0;
        // In this answer "Quality" is a pair of limits; in the settings answer below the same key
        // holds the single current value.
        if (!get(keyOf(i, ".video.Quality=")) || !SplitPair(v, p.nMinQuality, p.nMaxQuality))
            return 0;
    }

    // Encoder settings.
    s_F_n_Post(http, "cgi-bin/configManager.cgi?action=getConfig&name=VideoEncode", "channel=0\r\n",
               vs_nDetectTimeOutMs);
    if (!get("video.ResolutionType="))
        return 0;
    vm_szResolutionType = v;
    for (int i = 0; i < 2; ++i)
    {
        stDef_ProfileInfo &p = vm_listProfile[size_t(i)];
        if (!get(keyOf(i, ".video.Compression=")))
            return 0;
        // Cuts a long codec name to the field and still ends it with a NUL.
        qstrncpy(p.szCodec, v.constData(), sizeof(p.szCodec));
        // ints and tails belong together by position, and the loop below counts to 5: a new value
        // needs a change in all three places.
        int *const ints[] = {&p.nWidth, &p.nHeight, &p.nFrameRate, &p.nQuality, &p.nBitRate};
        const char *const tails[] = {".video.Width=", ".video.Height=", ".video.FPS=", ".video.Quality=",
                                     ".video.BitRate="};
        for (int k = 0; k < 5; ++k)
        {
            if (!get(keyOf(i, tails[k])))
                return 0;
            *ints[k] = v.trimmed().toInt();
        }
        if (!get(keyOf(i, ".video.BitRateControl=")))
            return 0;
        // An unknown name counts as 2 (LBR). Case does not matter: "vbr" becomes "VBR" and gives
        // 1.
        p.nRateControl = 2;
        const QByteArray upper = v.toUpper();
        for (int r = 0; r < 3; ++r)
            if (upper == vs_RateControlName[r])
                p.nRateControl = r;
    }

    // RTSP paths: the part after the last '/'.
    for (int stream = 0; stream < 2; ++stream)
    {
        s_F_n_Post(http, "cgi-bin/realstream.cgi", QByteArray("channel=0\r\nstream=") + QByteArray::number(stream),
                   vs_nDetectTimeOutMs);
        if (!get("rtspurl="))
            return 0;
        // Only the last part of the path is stored: an answer ending in "/bs1" leaves "bs1". Host
        // and port are taken from the configuration when a stream is opened.
        const qsizetype slash = v.lastIndexOf('/');
        if (slash < 0)
            return 0;
        xml.m_F_b_SetValue(dev, stream == 0 ? QStringLiteral("URL_Main") : QStringLiteral("URL_Sub"),
                           QString::fromLocal8Bit(v.mid(slash + 1)));
    }

    // Identity.
    s_F_n_Post(http, "cgi-bin/configManager.cgi?action=getConfig&name=DeviceInfo", QByteArray(), vs_nDetectTimeOutMs);
    if (!get("MacAddress="))
        return 0;
    // Has to be read before the next line overwrites it; both update functions compare against it.
    vm_sPrevMac = xml.m_F_s_GetValue(dev, QStringLiteral("MAC"));
    // Brought to one form, so the same camera compares equal next time: "00-1a-2b" is stored as
    // "00:1A:2B".
    xml.m_F_b_SetValue(dev, QStringLiteral("MAC"), QString::fromLocal8Bit(v.toUpper().replace('-', ':')));
    if (!get("MachineType="))
        return 0;
    xml.m_F_b_SetValue(dev, QStringLiteral("Model"), QString::fromLocal8Bit(v));
    // Firmware and serial number are optional: a missing key leaves the stored value and does not
    // end the detection.
    if (get("FimwareVersion="))
        xml.m_F_b_SetValue(dev, QStringLiteral("Firmware"), QString::fromLocal8Bit(v));
    if (get("SerialNumber="))
        xml.m_F_b_SetValue(dev, QStringLiteral("SerialNumber"), QString::fromLocal8Bit(v));

    // PTZ capabilities; never fails the detection.
    QByteArray cap(vs_nCapabilityLen, '0');
    int r = s_F_n_Post(http, "cgi-bin/ptz.cgi?action=getCurrentProtocolCaps", "channel=0\r\n", vs_nDetectTimeOutMs);
    if (s_F_b_Answered(http, r))
    {
        QByteArray lo;
        // get overwrites v, so the maximum is saved in hi while the minimum is read. Afterwards v
        // holds the maximum and lo the minimum. True only when both were there and not empty.
        auto pair = [&](const char *pl_szMax, const char *pl_szMin) {
            const bool hasMax = get(pl_szMax) && !v.isEmpty();
            QByteArray hi = v;
            const bool hasMin = get(pl_szMin) && !v.isEmpty();
            lo = v;
            v = hi;
            return hasMax && hasMin;
        };
        // Sets the listed positions of the capability text to '1'. Positions 9 and 29 are shared
        // by pan, tilt and zoom: one of the three is enough to set them.
        auto mark = [&](std::initializer_list<int> vl_pos) {
            for (int p : vl_pos)
                cap[p] = '1';
        };
        if (pair("PanSpeedMax=", "PanSpeedMin="))
            mark({0, 5, 9, 29});
        if (pair("TileSpeedMax=", "TileSpeedMin="))
            mark({1, 6, 9, 29});
        if (pair("ZoomSpeedMax=", "ZoomSpeedMin="))
            mark({2, 9, 29});
        if (pair("PresetMax=", "PresetMin="))
        {
            mark({7});
            // v is still the maximum and lo the minimum of the pair call just made; another get in
            // between would overwrite v.
            xml.m_F_b_SetValue(ch, QStringLiteral("PresetMax"), LONG(v.trimmed().toInt()));
            xml.m_F_b_SetValue(ch, QStringLiteral("PresetMin"), LONG(lo.trimmed().toInt()));
        }
        if (pair("TourMax=", "TourMin="))
        {
            mark({8});
            xml.m_F_b_SetValue(ch, QStringLiteral("TourMax"), LONG(v.trimmed().toInt()));
            xml.m_F_b_SetValue(ch, QStringLiteral("TourMin"), LONG(lo.trimmed().toInt()));
        }
    }
    // Written even when the PTZ request failed; the text then consists of '0' alone, which
    // replaces the capabilities of an earlier camera.
    xml.m_F_b_SetValue(ch, QStringLiteral("CamCapability"), QString::fromLatin1(cap));
    xml.m_F_b_SetValue(ch, QStringLiteral("DINum"), QString());
    xml.m_F_b_SetValue(ch, QStringLiteral("DONum"), QString());

    // Picture values; never fail the detection.
    r = s_F_n_Post(http, "cgi-bin/configManager.cgi?action=getConfig&name=VideoColor", "channel=0\r\n",
                   vs_nDetectTimeOutMs);
    // Without an answer the picture values stay as they were; in an answer that lacks a single
    // key, that value becomes 0.
    if (s_F_b_Answered(http, r))
    {
        const char *const keys[5] = {"Brightness=", "Contrast=", "Hue=", "Saturation=", "Acutance="};
        for (int k = 0; k < 5; ++k)
            vm_nPicture[k] = get(keys[k]) ? v.trimmed().toInt() : 0;
    }
    return 1;
}

int CCam_Tarnvik::m_F_n_DetectDev(int vl_nKind)
{
    switch (vl_nKind)
    {
    // Kinds 0 and 2 only read the camera, 1 also tells the user the outcome, and 3 reports by its
    // return value whether the camera changed.
    case 0:
    case 2:
        return m_F_n_GetParam(0);
    case 1:
    {
        const int result = m_F_n_GetParam(0);
        // The user is told only after a successful read, because vm_sPrevMac is set near the end
        // of it. After a failure the capability keys are emptied instead.
        if (result > 0)
            m_F_n_UpdateInfo();
        else if (vm_pSystemXml)
        {
            const QString ch = ChannelNode(vm_nSetting, 0);
            for (const char *key : {"DINum", "DONum", "CamCapability"})
                vm_pSystemXml->m_F_b_SetValue(ch, QString::fromLatin1(key), QString());
        }
        return result;
    }
    case 3:
        return m_F_n_Ocx_UpdateInfo();
    default:
        return -1;
    }
}

int CCam_Tarnvik::m_F_n_UpdateInfo()
{
    if (!vm_pSystemXml)
        return 1;
    const QString mac = vm_pSystemXml->m_F_s_GetValue(DeviceNode(vm_nSetting), QStringLiteral("MAC"));
    QString caption, text;
    vm_pEnv->m_F_n_LoadString(QStringLiteral("Update"), caption, QString());
    // Compares the MAC just stored with the one before it. A device that had none stored counts as
    // changed too.
    if (mac != vm_sPrevMac)
    {
        vm_pEnv->m_F_n_LoadString(QStringLiteral("CamChangedUseAutoSetting"), text, QString());
        // Answering "No" opens the setting sheet; any other answer keeps what the detection
        // stored.
        if (m_F_n_MessageBox(text, caption, vs_nMB_YESNO | vs_nMB_ICONINFORMATION, vs_nIDYES) == vs_nIDNO)
            m_F_b_AdvSettingPage(false);
    }
    else
    {
        vm_pEnv->m_F_n_LoadString(QStringLiteral("SuccessUpdate"), text, QString());
        m_F_n_MessageBox(text, caption, vs_nMB_OK | vs_nMB_ICONINFORMATION, 1);
    }
    return 1;
}

int CCam_Tarnvik::m_F_n_Ocx_UpdateInfo()
{
    if (m_F_n_GetParam(0) <= 0)
        return -1;
    const QString mac = vm_pSystemXml->m_F_s_GetValue(DeviceNode(vm_nSetting), QStringLiteral("MAC"));
    // 1 for another camera, 0 for the same one; -1 above means that the detection failed.
    return mac != vm_sPrevMac ? 1 : 0;
}

int CCam_Tarnvik::m_F_n_GetProifle(int vl_nIndex, stDef_ProfileInfo &vl_stInfo) const
{
    // The list is empty until a detection got as far as creating the profiles, so index 0 can be
    // out of range too.
    if (vl_nIndex < 0 || vl_nIndex >= int(vm_listProfile.size()))
        return 0;
    vl_stInfo = vm_listProfile[size_t(vl_nIndex)];
    return 1;
}

void CCam_Tarnvik::m_S_StartWaitDlg()
{
    // No host shows a wait dialog for this driver; the flag is cleared for whoever sets it.
    vm_bWait = false;
}

bool CCam_Tarnvik::m_F_b_AdvSettingPage(bool vl_bClose)
{
    CDriverUiHook *hook = s_F_p_GetUiHook();
    if (!hook)
    {
        CSFunc::s_S_Debug("CCam_Tarnvik: no user interface for the setting sheet");
        return true;
    }
    // Set only around a call that opens the sheet, and reset as soon as the hook returns; a
    // closing call clears it before the hook runs.
    vm_bSheetShown = !vl_bClose;
    hook->m_F_b_AdvSettingPage(this, vm_pParentWnd, vl_bClose);
    vm_bSheetShown = false;
    return true;
}

// ---- streams ----

bool CCam_Tarnvik::m_F_b_ReadSource(unsigned vl_nCh, unsigned vl_nStream, bool vl_bSetting,
                                    stDef_StreamSource &vl_stSrc) const
{
    if (!vm_pSystemXml)
        return false;
    const CXmlObj &xml = *vm_pSystemXml;
    const QString dev = DeviceNode(vm_nDevIndex);
    const QString ch = ChannelNode(vm_nDevIndex, vl_nCh);
    vl_stSrc.sHost = xml.m_F_s_GetValue(dev, QStringLiteral("IP"));
    vl_stSrc.sUser = xml.m_F_s_GetValue(dev, QStringLiteral("UID"));
    vl_stSrc.sPass = CWinAES_QX::s_F_sz_Decrypt(xml.m_F_s_GetValue(dev, QStringLiteral("PWD")));
    vl_stSrc.nHttpPort = int(xml.m_F_n_GetValueInt(dev, QStringLiteral("HttpPort"), 80));
    vl_stSrc.nRtspPort = int(xml.m_F_n_GetValueInt(dev, QStringLiteral("RtspPort"), 554));
    // In the set-up preview the stream number alone decides. For live stream 0 the channel's
    // "Profile" does: with 1 stored there, stream 0 plays the sub path, while stream 1 uses it in
    // either case.
    bool sub = vl_nStream == 1;
    if (!vl_bSetting && vl_nStream == 0)
        sub = xml.m_F_n_GetValueInt(ch, QStringLiteral("Profile"), 0) != 0;
    // "bs0" serves when no detection has stored a path yet.
    vl_stSrc.sPath = xml.m_F_s_GetValue(dev, sub ? QStringLiteral("URL_Sub") : QStringLiteral("URL_Main"),
                                        QStringLiteral("bs0"));
    // The preview ignores the channel's "Protocol" and uses 2; a live stream takes the stored
    // value, or 1 without one.
    vl_stSrc.nProtocol = vl_bSetting ? 2 : int(xml.m_F_n_GetValueInt(ch, QStringLiteral("Protocol"), 1));
    vl_stSrc.nReader = s_F_n_StreamReader(xml, ch);
    // The preview gets half the first time-out of a live stream; the second is the same for both.
    vl_stSrc.nTimeOut1 = vl_bSetting ? 5000 : 10000;
    vl_stSrc.nTimeOut2 = 10000;
    return true;
}

void CCam_Tarnvik::m_S_CreateNewStream(unsigned vl_nCh, unsigned vl_nStream)
{
    stDef_StreamSource src;
    // Without a configuration document nothing is opened, and the caller gets no sign of it.
    if (m_F_b_ReadSource(vl_nCh, vl_nStream, false, src))
        m_S_OpenStream(vl_nCh, vl_nStream, vl_nStream, src);
}

void CCam_Tarnvik::m_S_CreateNewStream_For_Setting(unsigned vl_nCh, unsigned vl_nStream)
{
    stDef_StreamSource src;
    if (m_F_b_ReadSource(vl_nCh, vl_nStream, true, src))
        m_S_OpenStream(vl_nCh, vl_nStream, vl_nStream, src);
}
