// Detection of an ORBX camera: identity, capabilities, on-screen text, the encoder profiles,
// the profiles of the recorder's two streams and the update decision.

#include "camdrivers/orbx/CCam_ORBX_V6.h"

#include "base/CMemManage.h"
#include "base/CSFunc.h"
#include "base/net/CHTTP.h"
#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"

#include <algorithm>
#include <cstring>

namespace
{
    // Same values as the Win32 MessageBox flags and answers; the flags are OR-ed together for
    // m_F_n_Ask, and its answer is compared with the ID values.
    constexpr unsigned vs_nMB_OK = 0x0;
    constexpr unsigned vs_nMB_YESNO = 0x4;
    constexpr unsigned vs_nMB_ICONQUESTION = 0x20;
    constexpr unsigned vs_nMB_ICONINFORMATION = 0x40;
    constexpr int vs_nIDOK = 1;
    constexpr int vs_nIDYES = 6;
    constexpr int vs_nIDNO = 7;

    const char *const vs_szListPath = "config.cgi?action=list";

    // The number is padded to three digits: device 7 gives /root/Device/D007.
    QString DeviceNode(int vl_nDev)
    {
        return QString::asprintf("/root/Device/D%03d", vl_nDev);
    }

    // Node of the device's first channel. The recorder's stream settings are written here, while
    // identity values such as MAC and Model go to the device node.
    QString ChannelNode0(int vl_nDev)
    {
        return QString::asprintf("/root/Device/D%03d/C000", vl_nDev);
    }

    // Copies at most vl_nField - 1 bytes and terminates.
    void CopyField(char *pl_dst, size_t vl_nField, const QByteArray &vl_src)
    {
        // vl_nField must be at least 1, because 0 - 1 wraps to the largest size_t and the limit is
        // gone. The cut counts bytes, not characters.
        const size_t n = std::min(size_t(vl_src.size()), vl_nField - 1);
        memcpy(pl_dst, vl_src.constData(), n);
        pl_dst[n] = 0;
    }

    // Fills a profile number into a key pattern, which must hold exactly one %d.
    // "Image.I0.Appearance%d.Name=" with 2 gives "Image.I0.Appearance2.Name=".
    QByteArray Key(const char *pl_szFormat, int vl_n)
    {
        return QByteArray(QString::asprintf(pl_szFormat, vl_n).toLatin1());
    }

    // Reads the bytes in the local 8-bit encoding. The on-screen string does not go through here,
    // since it needs UTF-8.
    QString Text(const QByteArray &vl_raw)
    {
        return QString::fromLocal8Bit(vl_raw);
    }
}

// What one successful fetch hands to m_S_Apply. Keeping the fetch apart from the apply lets a
// caller look at the result before it changes the configuration.
struct CCam_ORBX_V6::stDef_Fetch
{
    QByteArray answer;
    QString sFirmware;
};

// ---- bit-rate bounds and resolutions ----

void CCam_ORBX_V6::m_S_GetMinMaxBitrate(const QString &vl_sFirmware, int vl_nWidth, int *pl_nCBRMin, int *pl_nCBRMax,
                                        int *pl_nVBRMin, int *pl_nVBRMax)
{
    // Only the first and third characters of the version count, so "6.B" and "6xB" fall in the
    // same family. A shorter text yields a null QChar, which matches no family and takes the
    // general bounds.
    const QChar first = vl_sFirmware.size() > 0 ? vl_sFirmware[0] : QChar();
    const QChar third = vl_sFirmware.size() > 2 ? vl_sFirmware[2] : QChar();
    const bool fw6B = first == u'6' && (third == u'B' || third == u'b' || third == u'E' || third == u'e');
    // Unlike the test for the 6 family, this one accepts capital letters only.
    const bool fw7G = first == u'7' && (third == u'G' || third == u'H');
    int cbrMin, cbrMax, vbrMin, vbrMax;
    const int w = vl_nWidth;
    // The steps run from wide to narrow and the first match wins, so a new step has to go in by
    // width. Width 1920 lands in the 1600 step: 1024 to 6000 for the 6 family, 1024 to 10000 for
    // the others. In that step vbrMax copies cbrMax and so must be assigned after it.
    if (w >= 4000)
        cbrMin = 1024, cbrMax = 20000, vbrMin = 1024, vbrMax = 20000;
    else if (w >= 2048)
        cbrMin = 1024, cbrMax = 10000, vbrMin = 1024, vbrMax = 10000;
    else if (w >= 1600)
        cbrMin = 1024, cbrMax = fw6B ? 6000 : 10000, vbrMin = 1024, vbrMax = cbrMax;
    else if (w >= 1280)
        cbrMin = fw7G ? 128 : 384, cbrMax = fw6B ? 4000 : 8192, vbrMin = cbrMin, vbrMax = fw6B ? 4000 : 10000;
    else if (w >= 1024)
        cbrMin = 384, cbrMax = 4096, vbrMin = 384, vbrMax = fw6B ? 6000 : 6148;
    else if (w >= 640)
        cbrMin = fw7G ? 128 : 384, cbrMax = 2048, vbrMin = cbrMin, vbrMax = 4096;
    else if (w >= 320)
        cbrMin = fw7G ? 30 : 128, cbrMax = 2048, vbrMin = cbrMin, vbrMax = fw6B ? 4000 : 4096;
    else
        cbrMin = 24, cbrMax = 512, vbrMin = 24, vbrMax = 1024;
    // Each output pointer may be null when the caller has no use for that bound.
    if (pl_nCBRMin)
        *pl_nCBRMin = cbrMin;
    if (pl_nCBRMax)
        *pl_nCBRMax = cbrMax;
    if (pl_nVBRMin)
        *pl_nVBRMin = vbrMin;
    if (pl_nVBRMax)
        *pl_nVBRMax = vbrMax;
}

// Turns a resolution text into width and height. "1280x720" gives 1280 and 720; "cif" is first
// replaced by "352x288".
void CCam_ORBX_V6::s_S_ParseResolution(const QByteArray &vl_value, int &vl_nWidth, int &vl_nHeight)
{
    static const char *const aliases[][2] = {
        {"4cif", "704x576"}, {"qcif", "176x144"}, {"cif", "352x288"}, {"1080p", "1920x1080"}, {"720p", "1280x720"},
    };
    // Aliases must match the whole value in lower case. Without the table "1080p" would be read as
    // width 1080 and height 0.
    QByteArray size = vl_value;
    for (const auto &alias : aliases)
        if (vl_value == alias[0])
            size = alias[1];
    // The conversion stops at the first non-digit, so the whole text can be passed and the width
    // comes out.
    vl_nWidth = s_F_n_ToInt(size);
    const qsizetype x = size.lastIndexOf('x');
    // Without an 'x' the height is 0, while the width keeps whatever number leads the text.
    vl_nHeight = x < 0 ? 0 : s_F_n_ToInt(size.mid(x + 1));
}

// ---- profiles ----

int CCam_ORBX_V6::m_F_n_GetProifle(int vl_nIndex, stDef_ProfileInfo &vl_stInfo) const
{
    // Checks the count and the list size, as both are separate members. When 0 is returned
    // vl_stInfo is left untouched. Index 0 passes once profiles were read, but yields the zeroed
    // filler entry.
    if (vl_nIndex < 0 || vl_nIndex >= vm_nProfileNum || size_t(vl_nIndex) >= vm_listProfile.size())
        return 0;
    vl_stInfo = vm_listProfile[size_t(vl_nIndex)];
    return 1;
}

// Picks the profile for the second stream: the lowest-numbered one that is not of type ROI, has a
// resolution and is 320 to 1280 wide. With widths 1920, 640 and 352 for profiles 1 to 3 the result
// is 2. Returns -1 when none fits.
int CCam_ORBX_V6::m_F_n_GetDefaultProfileID() const
{
    // The count includes the unused entry 0, so fewer than 2 means there is no real profile.
    if (vm_nProfileNum < 2)
        return -1;
    for (int i = 1; i < vm_nProfileNum; ++i)
    {
        const stDef_ProfileInfo &p = vm_listProfile[size_t(i)];
        if (strcmp(p.szType, "ROI") != 0 && p.szResolution[0] && p.nWidth >= 320 && p.nWidth <= 1280)
            return i;
    }
    return -1;
}

// Picks the widest profile that stays within the limit of a template resolution class. Class 4
// allows up to 1920, so of the widths 2592, 1920 and 1280 it takes 1920. Returns -1 for an unknown
// class or when nothing fits.
int CCam_ORBX_V6::m_F_n_GetTemplateProfile(int vl_nClass) const
{
    static const int limits[] = {99999, 4032, 2592, 2048, 1920, 1280, 720};
    if (vl_nClass < 0 || vl_nClass > 6 || vm_nProfileNum < 2)
        return -1;
    const int limit = limits[vl_nClass];
    int best = -1;
    for (int i = 1; i < vm_nProfileNum; ++i)
    {
        const stDef_ProfileInfo &p = vm_listProfile[size_t(i)];
        // Disabled profiles and those without a resolution still have width 0, so the lower bound
        // drops them as well.
        if (strcmp(p.szType, "ROI") == 0 || p.nWidth < 320 || p.nWidth > limit)
            continue;
        // The strict comparison keeps the lower profile number when two widths are equal.
        if (best < 0 || p.nWidth > vm_listProfile[size_t(best)].nWidth)
            best = i;
    }
    return best;
}

// Fills the profile list from the configuration answer. Each profile is read in stages, and a
// missing resolution or name ends its reading early with the later fields left at zero. The list
// is expected to be empty on entry, as m_F_n_Fetch leaves it, because an answer without profiles
// returns before touching it.
void CCam_ORBX_V6::m_S_ReadProfiles(const QByteArray &vl_answer, const QString &vl_sFirmware)
{
    int n = s_F_n_ToInt(s_F_a_RawValue(vl_answer, "Properties.DynamicParam.MaxProfile="));
    if (n > vs_nMaxProfiles)
    {
        CSFunc::s_S_Debug("CCam_ORBX_V6: %d profiles announced, %d read", n, vs_nMaxProfiles);
        n = vs_nMaxProfiles;
    }
    if (n <= 0)
        return;
    // Camera profiles count from 1 and the list is indexed by that same number, so entry 0 stays
    // as a zeroed filler. Three profiles give a count of 4, and valid numbers are 1 to
    // vm_nProfileNum - 1.
    vm_nProfileNum = n + 1;
    stDef_ProfileInfo zero;
    memset(&zero, 0, sizeof(zero));
    vm_listProfile.assign(size_t(vm_nProfileNum), zero);
    for (int i = 1; i <= n; ++i)
    {
        stDef_ProfileInfo &p = vm_listProfile[size_t(i)];
        auto value = [&](const char *fmt) { return s_F_a_RawValue(vl_answer, Key(fmt, i)); };
        // Only the exact value "no" disables a profile; one without this key is treated as
        // enabled.
        if (value("Image.I0.Appearance%d.Enabled=") == "no")
        {
            p.byEnabled = 0;
            continue;
        }
        p.byEnabled = 1;
        if (const QByteArray v = value("Image.I0.Appearance%d.Type="); !v.isEmpty())
            CopyField(p.szType, sizeof(p.szType), v);
        if (const QByteArray v = value("Image.I0.Appearance%d.Format="); !v.isEmpty())
            CopyField(p.szFormat, sizeof(p.szFormat), v);

        const QByteArray res = value("Image.I0.Appearance%d.Resolution=");
        // Width 0 then keeps this profile out of both selections.
        if (res.isEmpty())
            continue;
        CopyField(p.szResolution, sizeof(p.szResolution), res);
        s_S_ParseResolution(res, p.nWidth, p.nHeight);
        m_S_GetMinMaxBitrate(vl_sFirmware, p.nWidth, &p.nCBRMin, &p.nCBRMax, &p.nVBRMin, &p.nVBRMax);

        const QByteArray name = value("Image.I0.Appearance%d.Name=");
        // The size and the bit-rate bounds are already stored here, so a nameless profile can
        // still be selected, but its frame rates and target bit rates remain 0.
        if (name.isEmpty())
            continue;
        CopyField(p.szName, sizeof(p.szName), name);

        // 1 is constant bit rate, 2 is variable, 0 is a mode that is neither.
        if (const QByteArray v = value("Image.I0.RateControl%d.Mode="); !v.isEmpty())
            p.nRateMode = v.compare("cbr", Qt::CaseInsensitive) == 0   ? 1
                          : v.compare("vbr", Qt::CaseInsensitive) == 0 ? 2
                                                                       : 0;
        const QByteArray maxFps = value("Image.I0.RateControl%d.MaxFPS=");
        // Frame-rate limits the camera does not give default to 30 and 1. The current rate falls
        // back to the maximum, so the maximum has to be read first.
        p.nMaxFPS = maxFps.isEmpty() ? 30 : s_F_n_ToInt(maxFps);
        const QByteArray minFps = value("Image.I0.RateControl%d.MinFPS=");
        p.nMinFPS = minFps.isEmpty() ? 1 : s_F_n_ToInt(minFps);
        const QByteArray fps = value("Image.I0.Stream%d.FPS=");
        p.nFPS = fps.isEmpty() ? p.nMaxFPS : s_F_n_ToInt(fps);
        if (const QByteArray v = value("Image.I0.RateControl%d.TargetBitrate="); !v.isEmpty())
            p.nTargetBitrate = s_F_n_ToInt(v);
        if (const QByteArray v = value("Image.I0.RateControl%d.MaxTargetBitrate="); !v.isEmpty())
            p.nMaxTargetBitrate = s_F_n_ToInt(v);
        if (const QByteArray v = value("Image.I0.Appearance%d.Compression="); !v.isEmpty())
            p.nCompression = s_F_n_ToInt(v);
    }
}

// Name of a profile as the camera spells it, or "profile3" for profile 3 when the answer has no
// name key for it.
QString CCam_ORBX_V6::m_F_s_ProfileName(const QByteArray &vl_answer, int vl_nProfile) const
{
    const QByteArray key = Key("Image.I0.Appearance%d.Name=", vl_nProfile);
    const qsizetype at = vl_answer.indexOf(key);
    if (at < 0)
        return QString::asprintf("profile%d", vl_nProfile);
    // The rest of the line, cut to the width of a profile name.
    const qsizetype from = at + key.size();
    qsizetype end = vl_answer.indexOf('\n', from);
    if (end < 0)
        end = vl_answer.size();
    // Going through the fixed-size field cuts the name to the same length as the one stored in
    // vm_listProfile.
    stDef_ProfileInfo p;
    CopyField(p.szName, sizeof(p.szName), vl_answer.mid(from, end - from));
    return Text(QByteArray(p.szName));
}

// ---- detection ----

int CCam_ORBX_V6::m_F_n_Fetch(stDef_Fetch &vl_fetch)
{
    // Cleared before the first check, so a failed fetch leaves no profiles of an earlier camera
    // behind.
    vm_listProfile.clear();
    vm_nProfileNum = 0;
    if (!vm_pSystemXml)
        return 0;
    const QString dev = DeviceNode(vm_nSetting);
    const QString ip = vm_pSystemXml->m_F_s_GetValue(dev, QStringLiteral("IP"));
    const int port = int(vm_pSystemXml->m_F_n_GetValueInt(dev, QStringLiteral("HttpPort"), 0));
    // A device without an address or a usable port is reported as 0, the same as a camera that is
    // refused further down.
    if (ip.isEmpty() || port < 1)
        return 0;
    // User and password are kept in named arrays because the request takes raw pointers into them.
    const QByteArray user = vm_pSystemXml->m_F_s_GetValue(dev, QStringLiteral("UID")).toUtf8();
    const QByteArray pass =
        CWinAES_QX::s_F_sz_Decrypt(vm_pSystemXml->m_F_s_GetValue(dev, QStringLiteral("PWD"))).toUtf8();

    CHTTP http;
    CMemManage mem;
    const long got = http.m_F_n_HTTPGetDataDirect(ip.toUtf8().constData(), user.constData(), pass.constData(), port,
                                                  vs_szListPath, &mem, vs_nDetectTimeOutMs);
    // Zero and negative results go to the caller as they are. The clamp stops a very negative long
    // from wrapping to a positive int, which callers would take for success.
    if (got <= 0)
        return int(std::max<long>(got, INT32_MIN));
    if (got > vs_nMaxAnswer)
    {
        CSFunc::s_S_Debug("CCam_ORBX_V6: device %d: configuration answer of %ld bytes refused", vm_nSetting, got);
        return vs_nAnswerTooLong;
    }
    const char *text = mem.m_F_p_GetStrCHAR();
    // The length is limited by the reported size, the buffer's size and the first zero byte.
    // QByteArray copies the text, so it outlives mem.
    const size_t size = std::min<size_t>(size_t(got), size_t(mem.m_F_n_GetMemSize()));
    vl_fetch.answer = QByteArray(text, qsizetype(strnlen(text, size)));

    // An answer that carries this key is turned down whatever its value is.
    if (vl_fetch.answer.contains("Properties.NVR.NVR="))
        return 0;
    vl_fetch.sFirmware = m_F_s_ParserString(vl_fetch.answer, QStringLiteral("Properties.Firmware.Version="));
    const QChar first = vl_fetch.sFirmware.isEmpty() ? QChar() : vl_fetch.sFirmware[0];
    // Only firmware whose version starts with 6, 7 or 8 is accepted; an empty version gives a null
    // QChar and is refused too.
    if (first != u'6' && first != u'7' && first != u'8')
        return 0;
    return int(got);
}

// Builds the capability text stored in CamCapability, one '0' or '1' per position. Positions 10
// and 23, and those after 29, stay '0', while 21 and 28 are '1' for each camera. The positions are
// a stored format, so they must not be renumbered. vs_nCapabilityLen has to be above 29.
QString CCam_ORBX_V6::s_F_s_Capability(const QByteArray &a)
{
    QByteArray cap(vs_nCapabilityLen, '0');
    auto set = [&](std::initializer_list<int> positions, bool on) {
        if (on)
            for (int pos : positions)
                cap[pos] = '1';
    };
    // Any one of three properties marks a fisheye camera. It sets position 22 and holds back the
    // PTZ, zoom, iris and focus positions, even if the camera announces those too.
    const bool fisheye = a.contains("Properties.ImageSource.SWFisheye=yes") ||
                         a.contains("Properties.ImageSource.Fisheye=yes") ||
                         a.contains("Properties.ImageSource.SupportFec=yes");
    set({0, 1, 5, 6, 7, 8, 9, 29}, a.contains("Properties.PTZ.PTZ=yes") && !fisheye);
    set({2}, a.contains("Properties.PTZ.Zoom=yes") && !fisheye);
    set({3}, a.contains("Properties.PTZ.Iris=yes") && !fisheye);
    set({4}, a.contains("Properties.PTZ.Focus=yes") && !fisheye);
    set({11}, a.contains("Properties.ImageSource.Brightness=yes"));
    set({12}, a.contains("Properties.ImageSource.Contrast=yes"));
    set({13}, a.contains("Properties.ImageSource.Sharpness=yes"));
    set({14}, a.contains("Properties.ImageSource.ColorLevel=yes"));
    set({15}, a.contains("Properties.Audio.LineOut=yes"));
    set({16}, a.contains("Properties.ImageSource.De-Noise=yes"));
    set({17}, a.contains("Properties.ImageSource.ICR=yes"));
    set({18}, a.contains("Properties.PIR.PIR=yes"));
    set({19}, a.contains("Properties.Tampering.CameraTampering=yes"));
    set({20}, a.contains("Properties.Audio.Detection=yes"));
    set({21, 28}, true);
    set({22}, fisheye);
    set({24}, a.contains("Properties.FaceDetection.Detection=yes"));
    set({25}, a.contains("Properties.ObjectDetection.ObjectDetection=yes"));
    set({26}, a.contains("Properties.CrossLine.CrossLine=yes"));
    set({27}, s_F_a_RawValue(a, "PTZ.SerDrivers.Ser0Driver=") != "none");
    // Position 27 is the one set by a value being different: anything but "none" sets it, an
    // absent driver entry included.
    return QString::fromLatin1(cap);
}

// Moves a fetched answer into the XML and the members. Call it only after m_F_n_Fetch returned
// more than 0, since vm_pSystemXml is used here without a check. A vl_nTemplate of 0 leaves the
// stream settings alone; a positive one also fills them from the template.
void CCam_ORBX_V6::m_S_Apply(const stDef_Fetch &vl_fetch, int vl_nTemplate)
{
    const QByteArray &a = vl_fetch.answer;
    CXmlObj &xml = *vm_pSystemXml;
    const QString dev = DeviceNode(vm_nSetting);
    const QString ch = ChannelNode0(vm_nSetting);
    auto raw = [&](const char *key) { return s_F_a_RawValue(a, QByteArray(key)); };
    auto text = [&](const char *key) { return Text(raw(key)); };

    xml.m_F_b_SetValue(dev, QStringLiteral("Firmware"), vl_fetch.sFirmware);

    // The old MAC, and below it the old model, must be read before the new value overwrites it.
    // m_F_st_Decide compares the two to recognise a different camera.
    vm_sPrevMac = xml.m_F_s_GetValue(dev, QStringLiteral("MAC"));
    vm_sMac = text("Network.Interface.I0.Active.MACAddress=");
    xml.m_F_b_SetValue(dev, QStringLiteral("MAC"), vm_sMac);
    vm_sPrevModel = xml.m_F_s_GetValue(dev, QStringLiteral("Model"));
    vm_sModel = text("Brand.ProdNbr=");
    xml.m_F_b_SetValue(dev, QStringLiteral("Model"), vm_sModel);

    const QString rtsp = text("Network.RTSP.Port=");
    xml.m_F_b_SetValue(dev, QStringLiteral("RtspPort"), rtsp);
    xml.m_F_b_SetValue(ch, QStringLiteral("RtspPort"), rtsp);
    xml.m_F_b_SetValue(dev, QStringLiteral("QORV"), text("Network.QORV.ID="));
    xml.m_F_b_SetValue(dev, QStringLiteral("StreamType"), LONG(1));
    xml.m_F_b_SetValue(ch, QStringLiteral("DINum"), text("Input.NbrOfInputs="));
    xml.m_F_b_SetValue(ch, QStringLiteral("DONum"), text("Output.NbrOfOutputs="));

    // A gain the camera does not report keeps its earlier value, unlike the identity fields above,
    // which are written even when empty.
    if (const QByteArray v = raw("AudioSource.A0.OutputGain="); !v.isEmpty())
        vm_stSetting.nOutputGain = s_F_n_ToInt(v);
    if (const QByteArray v = raw("AudioSource.A0.InputGain="); !v.isEmpty())
        vm_stSetting.nInputGain = s_F_n_ToInt(v);

    // Picture values, each only where the camera says it has the control.
    const struct
    {
        const char *property;
        const char *key;
        int *field;
    } picture[] = {
        {"Properties.ImageSource.Brightness=yes", "ImageSource.I0.Sensor.Brightness=", &vm_stPicture.nBrightness},
        {"Properties.ImageSource.Contrast=yes", "ImageSource.I0.Sensor.Contrast=", &vm_stPicture.nContrast},
        {"Properties.ImageSource.ColorLevel=yes", "ImageSource.I0.Sensor.ColorLevel=", &vm_stPicture.nColorLevel},
        {"Properties.ImageSource.Sharpness=yes", "ImageSource.I0.Sensor.Sharpness=", &vm_stPicture.nSharpness},
    };
    for (const auto &item : picture)
        if (a.contains(item.property))
            if (const QByteArray v = raw(item.key); !v.isEmpty())
                *item.field = s_F_n_ToInt(v);
    if (const QByteArray v = raw("Image.I0.Appearance.Rotation="); !v.isEmpty())
        vm_stPicture.nRotation = s_F_n_ToInt(v);
    if (a.contains("Properties.ImageSource.De-Noise=yes"))
        if (const QByteArray v = raw("ImageSource.I0.Sensor.De-Noise="); !v.isEmpty())
            vm_stPicture.sDeNoise = Text(v);
    if (a.contains("Properties.ImageSource.ICR=yes"))
        if (const QByteArray v = raw("ImageSource.I0.DayNight.ICR="); !v.isEmpty())
            vm_stPicture.sICR = Text(v);

    xml.m_F_b_SetValue(ch, QStringLiteral("CamCapability"), s_F_s_Capability(a));

    static const char *const osd[][2] = {
        {"Image.I0.Text.BGColor=", "OSDBGColor"},
        {"Image.I0.Text.Color=", "OSDColor"},
        {"Image.I0.Text.Transparent=", "OSDTransparent"},
        {"Image.I0.Text.DateEnabled=", "OSDDateEnabled"},
        {"Image.I0.Text.String=", "OSDString"},
        {"Image.I0.Text.Size=", "OSDSize"},
        {"Image.I0.Text.DateFormat=", "OSDDateFormat"},
        {"Image.I0.Text.TimeFormat=", "OSDTimeFormat"},
        {"Image.I0.Text.ClockEnabled=", "OSDClockEnabled"},
        {"Image.I0.Text.Position=", "OSDPosition"},
        {"Image.I0.Text.TextEnabled=", "OSDTextEnabled"},
    };
    for (const auto &pair : osd)
    {
        const QByteArray v = raw(pair[0]);
        // An option missing from the answer leaves the stored one in place.
        if (v.isEmpty())
            continue;
        // The camera's own text is UTF-8; its other values are plain.
        const bool isString = strcmp(pair[1], "OSDString") == 0;
        const QString value = isString ? QString::fromUtf8(v).left(1023) : Text(v);
        xml.m_F_b_SetValue(ch, QString::fromLatin1(pair[1]), value);
    }

    // Must come before the lines below, which choose from the list it fills.
    m_S_ReadProfiles(a, vl_fetch.sFirmware);
    if (vm_nProfileNum > 0)
    {
        xml.m_F_b_SetValue(ch, QStringLiteral("ProfileSecond"), m_F_s_ProfileName(a, m_F_n_GetDefaultProfileID()));
        if (vl_nTemplate > 0)
            m_S_ApplyTemplate(a);
    }
}

// Sets up the main and second stream from the template and the profiles just read. It only fills
// vm_stSetting and the ProfileMain name; the remaining values reach the XML through
// m_S_WriteAdvInfoToXml.
void CCam_ORBX_V6::m_S_ApplyTemplate(const QByteArray &vl_answer)
{
    CXmlObj &xml = *vm_pSystemXml;
    const QString tpl = QStringLiteral("/root/Template");
    const QString dev = DeviceNode(vm_nSetting);
    const QString ch = ChannelNode0(vm_nSetting);

    const int rateControl = s_F_n_ToInt(xml.m_F_s_GetValue(tpl, QStringLiteral("RateControl")));
    const int quality = s_F_n_ToInt(xml.m_F_s_GetValue(tpl, QStringLiteral("Quality")));
    vm_stSetting.nMainRateControl = vm_stSetting.nSecondRateControl = rateControl;
    vm_stSetting.nMainQuality = vm_stSetting.nSecondQuality = quality;

    const int defaultId = m_F_n_GetDefaultProfileID();
    // A template without a resolution yields -1, which matches no class, so the main stream then
    // shares the second stream's default profile.
    int main = m_F_n_GetTemplateProfile(int(xml.m_F_n_GetValueInt(tpl, QStringLiteral("Resolution"), -1)));
    if (main == -1)
        main = defaultId;
    // The name of the profile really chosen, so the main stream asks for a profile that exists.
    if (main > 0)
        xml.m_F_b_SetValue(ch, QStringLiteral("ProfileMain"), m_F_s_ProfileName(vl_answer, main));

    // Real profiles start at 1, so this also covers the -1 left when no profile fits at all.
    if (main > 0)
    {
        const stDef_ProfileInfo &p = vm_listProfile[size_t(main)];
        vm_stSetting.nMainProfileID = main;
        vm_stSetting.sFormat = Text(QByteArray(p.szFormat));
        vm_stSetting.sResolution = Text(QByteArray(p.szResolution));
        vm_stSetting.sProfileName = Text(QByteArray(p.szName));
        // The device's own RateControl, not the template's, chooses between the target and the
        // maximum target bit rate. A bit rate of 0 keeps the earlier setting.
        const bool target = xml.m_F_n_GetValueInt(dev, QStringLiteral("RateControl"), 0) != 0;
        const int bitrate = target ? p.nTargetBitrate : p.nMaxTargetBitrate;
        if (bitrate > 0)
            vm_stSetting.nMainBitrate = bitrate;
        const int fps = int(xml.m_F_n_GetValueInt(tpl, QStringLiteral("FPS"), 0));
        // A template FPS of 0, or none, means the profile's maximum: with a maximum of 30, 0 gives
        // 30 and 15 gives 15. A negative value leaves the frame-rate settings untouched.
        if (fps >= 0)
        {
            vm_stSetting.nMainFPS = vm_stSetting.nSecondFPS = fps ? fps : p.nMaxFPS;
            vm_stSetting.nWithFPS = 1;
            vm_stSetting.nMaxFPS = p.nMaxFPS;
            vm_stSetting.nMinFPS = p.nMinFPS;
        }
    }
    if (defaultId > 0)
    {
        const stDef_ProfileInfo &p = vm_listProfile[size_t(defaultId)];
        vm_stSetting.nSecondProfileID = defaultId;
        const bool target = xml.m_F_n_GetValueInt(dev, QStringLiteral("LowBitrateRateControl"), 0) != 0;
        const int bitrate = target ? p.nTargetBitrate : p.nMaxTargetBitrate;
        if (bitrate > 0)
            vm_stSetting.nSecondBitrate = bitrate;
    }
}

// Fetch and apply in one step, returning the fetch result. Only a value above 0 means that the
// configuration was changed.
int CCam_ORBX_V6::m_F_n_GetParam(int vl_nTemplate)
{
    stDef_Fetch fetch;
    const int result = m_F_n_Fetch(fetch);
    if (result > 0)
        m_S_Apply(fetch, vl_nTemplate);
    return result;
}

// Entry point by kind. 0 refreshes the device data without the template, 1 rebuilds the channel
// and reports to the user, 2 applies the template and stores it without asking, and 3 decides
// without dialogs. Other kinds give -1.
int CCam_ORBX_V6::m_F_n_DetectDev(int vl_nKind)
{
    switch (vl_nKind)
    {
    case 0:
        return m_F_n_GetParam(0);
    case 1:
    {
        // C000 starts afresh with the device's name, but only for an answer that passed the
        // checks: a refused detection leaves the configuration as it was.
        stDef_Fetch fetch;
        const int result = m_F_n_Fetch(fetch);
        if (result <= 0)
            return result;
        const QString dev = DeviceNode(vm_nSetting);
        const QString name = vm_pSystemXml->m_F_s_GetValue(dev, QStringLiteral("Name"));
        // The channel has to be rebuilt before m_S_Apply, which writes into it. The fresh node has
        // no ProfileMainID, so m_F_n_UpdateInfo finds the main profile unset and stores the new
        // settings.
        vm_pSystemXml->m_F_b_RemoveNods(dev, QStringLiteral("C000"));
        vm_pSystemXml->m_F_b_AddNods(dev, QStringLiteral("C000"));
        vm_pSystemXml->m_F_b_SetValue(ChannelNode0(vm_nSetting), QStringLiteral("Name"), name);
        m_S_Apply(fetch, 1);
        m_F_n_UpdateInfo();
        return result;
    }
    case 2:
    {
        const int result = m_F_n_GetParam(2);
        if (result > 0)
            m_S_WriteAdvInfoToXml();
        return result;
    }
    case 3:
        return m_F_n_Ocx_UpdateInfo();
    default:
        return -1;
    }
}

// Stores the stream settings in channel C000. m_F_st_Decide reads ProfileMainID, ProfileSecondID
// and Resolution back on a later detection, so those keys must match there.
void CCam_ORBX_V6::m_S_WriteAdvInfoToXml()
{
    if (!vm_pSystemXml)
        return;
    CXmlObj &xml = *vm_pSystemXml;
    const QString ch = ChannelNode0(vm_nSetting);
    const stDef_StreamSetting &s = vm_stSetting;
    xml.m_F_b_SetValue(ch, QStringLiteral("Format"), s.sFormat);
    xml.m_F_b_SetValue(ch, QStringLiteral("Resolution"), s.sResolution);
    xml.m_F_b_SetValue(ch, QStringLiteral("ProfileName"), s.sProfileName);
    const std::pair<const char *, int> numbers[] = {
        {"ProfileMainID", s.nMainProfileID},
        {"ProfileMainFPS", s.nMainFPS},
        {"ProfileMainRateControl", s.nMainRateControl},
        {"ProfileMainQuality", s.nMainQuality},
        {"ProfileMainBitrate", s.nMainBitrate},
        {"Protocol", s.nProtocol},
        {"ProfileSecondID", s.nSecondProfileID},
        {"WithFPS", s.nWithFPS},
        {"ProfileSecondFPS", s.nSecondFPS},
        {"PorfileSecondRateControl", s.nSecondRateControl},
        {"ProfileSecondQuality", s.nSecondQuality},
        {"ProfileSecondBitrate", s.nSecondBitrate},
        {"InputGain", s.nInputGain},
        {"OutputGain", s.nOutputGain},
        {"MaxFPS", s.nMaxFPS},
        {"MinFPS", s.nMinFPS},
    };
    for (const auto &n : numbers)
        xml.m_F_b_SetValue(ch, QString::fromLatin1(n.first), LONG(n.second));
}

// ---- update decision ----

CCam_ORBX_V6::stDef_Decision CCam_ORBX_V6::m_F_st_Decide() const
{
    // Compares what the XML still holds with what the detection just found. It has to run after
    // m_S_Apply and before m_S_WriteAdvInfoToXml, which would overwrite the old values. The
    // callers make sure vm_pSystemXml is set.
    stDef_Decision d;
    const QString ch = ChannelNode0(vm_nSetting);
    const LONG mainId = vm_pSystemXml->m_F_n_GetValueInt(ch, QStringLiteral("ProfileMainID"), -1);
    const LONG secondId = vm_pSystemXml->m_F_n_GetValueInt(ch, QStringLiteral("ProfileSecondID"), -1);
    const QString resolution = vm_pSystemXml->m_F_s_GetValue(ch, QStringLiteral("Resolution"));
    d.bMainWasUnset = mainId == -1;
    // A stored main profile that differs from the chosen one is no change by itself. With 2 stored
    // and 1 chosen, only the model or the second profile can trigger an update; with equal numbers
    // a new resolution counts too.
    d.bChanged = mainId == -1 || vm_sPrevModel != vm_sModel || secondId != vm_stSetting.nSecondProfileID ||
                 (mainId == vm_stSetting.nMainProfileID && resolution != vm_stSetting.sResolution);
    // Without a MAC from an earlier detection there is nothing to compare, so a first detection is
    // not a new camera.
    d.bNewCamera = !vm_sPrevMac.isEmpty() && vm_sPrevMac != vm_sMac;
    return d;
}

// Interactive form of the decision. Changed settings are stored whichever answer is given;
// answering no additionally opens the sheet, after the write. The return value is 1 on each path
// and says nothing about the outcome.
int CCam_ORBX_V6::m_F_n_UpdateInfo()
{
    if (!vm_pSystemXml)
        return 1;
    const stDef_Decision d = m_F_st_Decide();
    if (d.bNewCamera)
    {
        const int answer = m_F_n_Ask("CamChangedUseAutoSetting", vs_nMB_YESNO | vs_nMB_ICONQUESTION, vs_nIDYES);
        if (d.bChanged)
            m_S_WriteAdvInfoToXml();
        if (answer == vs_nIDNO)
            m_S_RunSheet();
    }
    else if (d.bChanged)
    {
        // With no main profile stored before, there is no earlier choice to ask about, so the
        // settings are written and success is reported.
        if (d.bMainWasUnset)
        {
            m_S_WriteAdvInfoToXml();
            m_F_n_Ask("SuccessUpdate", vs_nMB_OK | vs_nMB_ICONINFORMATION, vs_nIDOK);
        }
        else
        {
            const int answer =
                m_F_n_Ask("CamProfileChangedUseAutoSetting", vs_nMB_YESNO | vs_nMB_ICONQUESTION, vs_nIDYES);
            m_S_WriteAdvInfoToXml();
            if (answer == vs_nIDNO)
                m_S_RunSheet();
        }
    }
    else
        m_F_n_Ask("SuccessUpdate", vs_nMB_OK | vs_nMB_ICONINFORMATION, vs_nIDOK);
    return 1;
}

// Same decision without dialogs. Returns -1 when the detection failed, 1 for another camera or
// changed settings, and 0 when nothing changed or the main profile was set for the first time.
int CCam_ORBX_V6::m_F_n_Ocx_UpdateInfo()
{
    // A positive result also proves that vm_pSystemXml is set, which m_F_st_Decide relies on.
    if (m_F_n_GetParam(3) <= 0)
        return -1;
    const stDef_Decision d = m_F_st_Decide();
    if (d.bNewCamera)
    {
        if (d.bChanged)
            m_S_WriteAdvInfoToXml();
        // Another camera is reported even when its settings match the stored ones and nothing was
        // written.
        return 1;
    }
    if (!d.bChanged)
        return 0;
    m_S_WriteAdvInfoToXml();
    // The first set-up is written as well but still reported as 0.
    return d.bMainWasUnset ? 0 : 1;
}
