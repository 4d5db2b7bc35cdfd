// ORBX live and preview streams ("media.amp") and the fisheye check before a live stream.

#include "camdrivers/orbx/CCam_ORBX_V6.h"

#include "base/CMemManage.h"
#include "base/CSFunc.h"
#include "base/net/CHTTP.h"
#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/stDef_DeviceInfo.h"

#include <cstring>

namespace
{
    QString DeviceNode(int vl_nDev)
    {
        // Padded to three digits, so device 7 is found under /root/Device/D007.
        return QString::asprintf("/root/Device/D%03d", vl_nDev);
    }

    QString ChannelNode(int vl_nDev, unsigned vl_nCh)
    {
        return QString::asprintf("/root/Device/D%03d/C%03u", vl_nDev, vl_nCh);
    }

    // A configuration text as a query value: unreserved bytes stay, others become %XX.
    QString QueryValue(const QString &vl_s)
    {
        // Without this a profile named "A&B" would end at the '&' and start another parameter;
        // encoded it is "A%26B".
        return QString::fromLatin1(vl_s.toUtf8().toPercentEncoding());
    }
}

// Collects what a stream needs from the system XML: address and login from the device node,
// profile and options from the channel node. Returns false, with vl_stSrc untouched, if there is
// no XML.
bool CCam_ORBX_V6::m_F_b_ReadSource(int vl_nNode, unsigned vl_nCh, unsigned vl_nStream, bool vl_bSetting,
                                    stDef_StreamSource &vl_stSrc) const
{
    if (!vm_pSystemXml)
        return false;
    const CXmlObj &xml = *vm_pSystemXml;
    const QString dev = DeviceNode(vl_nNode);
    const QString ch = ChannelNode(vl_nNode, vl_nCh);
    vl_stSrc.sHost = xml.m_F_s_GetValue(dev, QStringLiteral("IP"));
    vl_stSrc.sUser = xml.m_F_s_GetValue(dev, QStringLiteral("UID"));
    vl_stSrc.sPass = CWinAES_QX::s_F_sz_Decrypt(xml.m_F_s_GetValue(dev, QStringLiteral("PWD")));
    vl_stSrc.nHttpPort = int(xml.m_F_n_GetValueInt(dev, QStringLiteral("HttpPort"), 80));
    vl_stSrc.nRtspPort = int(xml.m_F_n_GetValueInt(dev, QStringLiteral("RtspPort"), 554));

    // Stays empty for a stream number above 1 or a profile that is not set; the path then asks for
    // H.264 at VGA size instead of naming a profile.
    QString profile;
    if (vl_nStream == 0)
        profile = xml.m_F_s_GetValue(ch, QStringLiteral("ProfileMain"));
    else if (vl_nStream == 1)
        profile = xml.m_F_s_GetValue(ch, QStringLiteral("ProfileSecond"));

    if (vl_bSetting)
    {
        // Previews always go through the HTTP tunnel and without sound.
        vl_stSrc.sPath = profile.isEmpty()
                             ? QStringLiteral("media.amp?videocodec=h264&resolution=vga&audio=0")
                             : QStringLiteral("media.amp?streamprofile=%1&audio=0").arg(QueryValue(profile));
        // The preview branch returns before the channel's Protocol and EnableAudio are read, so
        // those settings have no effect on it. nReader is left as the caller passed it.
        vl_stSrc.nProtocol = 0;
        vl_stSrc.nTimeOut1 = 5000;
        vl_stSrc.nTimeOut2 = 10000;
        return true;
    }
    const bool audio = xml.m_F_n_GetValueInt(ch, QStringLiteral("EnableAudio"), 0) == 1;
    // Both texts go into one arg call, which fills %1 and %2 in a single pass. With two chained
    // calls a profile "A/B", encoded as "A%2FB", would offer its own "%2" as a place for the audio
    // text.
    vl_stSrc.sPath = profile.isEmpty() ? QStringLiteral("media.amp?videocodec=h264&resolution=vga")
                                       : QStringLiteral("media.amp?streamprofile=%1%2")
                                             .arg(QueryValue(profile), audio ? QString() : QStringLiteral("&audio=0"));
    vl_stSrc.nProtocol = int(xml.m_F_n_GetValueInt(ch, QStringLiteral("Protocol"), 1));
    vl_stSrc.nReader = s_F_n_StreamReader(xml, ch);
    vl_stSrc.nTimeOut1 = 10000;
    vl_stSrc.nTimeOut2 = 10000;
    return true;
}

// Gives the path that the matching create method would open, without contacting the camera.
// Previews read the device vm_nSetting, live streams vm_nDevIndex. Empty if there is no XML.
QString CCam_ORBX_V6::m_F_s_GetStreamPath(unsigned vl_nCh, unsigned vl_nStream, bool vl_bSetting) const
{
    stDef_StreamSource src;
    return m_F_b_ReadSource(vl_bSetting ? vm_nSetting : vm_nDevIndex, vl_nCh, vl_nStream, vl_bSetting, src)
               ? src.sPath
               : QString();
}

void CCam_ORBX_V6::m_S_CreateNewStream(unsigned vl_nCh, unsigned vl_nStream)
{
    // Comes first because it can rule the stream out: if the camera's configuration cannot be
    // fetched, no stream is opened. For cameras without the capability mark it returns true at
    // once.
    if (!m_F_b_CheckFisheyeMode(vl_nStream))
        return;
    stDef_StreamSource src;
    if (m_F_b_ReadSource(vm_nDevIndex, vl_nCh, vl_nStream, false, src))
        m_S_OpenStream(vl_nCh, vl_nStream, vl_nStream, src);
}

void CCam_ORBX_V6::m_S_CreateNewStream_For_Setting(unsigned vl_nCh, unsigned vl_nStream)
{
    // Previews skip the fisheye check, so they do not change the fisheye values in the device
    // block.
    stDef_StreamSource src;
    if (m_F_b_ReadSource(vm_nSetting, vl_nCh, vl_nStream, true, src))
        m_S_OpenStream(vl_nCh, vl_nStream, vl_nStream, src);
}

// ---- fisheye ----

int CCam_ORBX_V6::s_F_n_FisheyeMode(const QByteArray &vl_value)
{
    // The result is the position in this list plus 1: "1O" gives 1, "4R" gives 6. Moving or
    // inserting an entry would change the stored numbers. The comparison is exact, and 0 stands
    // for a text not listed.
    static const char *const modes[] = {"1O", "1O3R", "1O5R", "1O8R", "1R", "4R", "9R", "1P", "2P"};
    for (int i = 0; i < int(std::size(modes)); ++i)
        if (vl_value == modes[i])
            return i + 1;
    return 0;
}

// Counts the groups that end in ')'. "(1,2)(3,4)" splits into "(1,2", "(3,4" and an empty piece,
// which ends the count at 2. Counting stops at 9, and an empty text gives 0.
int CCam_ORBX_V6::s_F_n_FisheyeViews(const QByteArray &vl_value)
{
    int count = 0;
    for (const QByteArray &piece : vl_value.split(')'))
    {
        if (piece.isEmpty() || count == 9)
            break;
        ++count;
    }
    return count;
}

// Prefers the block already held in vm_pDevInfo, otherwise asks the environment for the shared
// one. The result can be null, which the caller has to check.
nsBase::stDef_DeviceInfo *CCam_ORBX_V6::m_F_p_DeviceBlock() const
{
    if (vm_pDevInfo)
        return vm_pDevInfo;
    CShmDev_QX *shm = vm_pEnv->m_F_p_GetShmDevInfo(vm_nDevIndex, false);
    return shm ? shm->m_F_p_GetData() : nullptr;
}

// Reads the fisheye state of the stream's profile from the camera and stores it in the device
// block. False means that the request failed or its answer was too long; a camera without the
// capability, or a missing device block, gives true, so the stream still opens.
bool CCam_ORBX_V6::m_F_b_CheckFisheyeMode(unsigned vl_nStream)
{
    if (vm_nDevIndex > 63 || !vm_pSystemXml)
        return true;
    const CXmlObj &xml = *vm_pSystemXml;
    const QString dev = DeviceNode(vm_nDevIndex);
    const QString ch0 = ChannelNode(vm_nDevIndex, 0);
    const QString cap = xml.m_F_s_GetValue(ch0, QStringLiteral("CamCapability"));
    // The mark is the 23rd character of channel 0's capability text. The length is tested first,
    // so a shorter text counts as not marked.
    if (cap.size() < 23 || cap[22] != u'1')
        return true;

    const QByteArray ip = xml.m_F_s_GetValue(dev, QStringLiteral("IP")).toUtf8();
    const QByteArray user = xml.m_F_s_GetValue(dev, QStringLiteral("UID")).toUtf8();
    const QByteArray pass = CWinAES_QX::s_F_sz_Decrypt(xml.m_F_s_GetValue(dev, QStringLiteral("PWD"))).toUtf8();
    const int port = int(xml.m_F_n_GetValueInt(dev, QStringLiteral("HttpPort"), 0));
    const int profile = int(
        xml.m_F_n_GetValueInt(ch0, vl_nStream == 0 ? QStringLiteral("ProfileMainID") : QStringLiteral("ProfileSecondID"), 0));

    CHTTP http;
    CMemManage mem;
    const long got = http.m_F_n_HTTPGetDataDirect(ip.constData(), user.constData(), pass.constData(), port,
                                                  "config.cgi?action=list", &mem, vs_nDetectTimeOutMs);
    if (got < 0 || got > vs_nMaxAnswer)
        return false;
    QByteArray answer;
    // The length is the smallest of the reported size, the block's size and the distance to the
    // first zero byte.
    if (got > 0 && mem.m_F_p_GetStrCHAR())
        answer = QByteArray(mem.m_F_p_GetStrCHAR(),
                            qsizetype(strnlen(mem.m_F_p_GetStrCHAR(),
                                              std::min<size_t>(size_t(got), size_t(mem.m_F_n_GetMemSize())))));

    nsBase::stDef_DeviceInfo *info = m_F_p_DeviceBlock();
    // The values are stored for streams 0 and 1 only. A higher stream number has still been
    // through the request above, so a failure there holds it back too.
    if (!info || vl_nStream > 1)
        return true;
    // The profile number is part of the key: profile 2 looks for "Fisheye.F2.Pos=" here and for
    // "Image.I0.Appearance2.Fec=" below.
    const QByteArray views = s_F_a_RawValue(answer, QString::asprintf("Fisheye.F%d.Pos=", profile).toLatin1());
    info->fishEye.nFishEyeViews[vl_nStream].Store(s_F_n_FisheyeViews(views));
    const int mode =
        s_F_n_FisheyeMode(s_F_a_RawValue(answer, QString::asprintf("Image.I0.Appearance%d.Fec=", profile).toLatin1()));
    // An unknown mode text does not overwrite the mode stored before, while the view count above
    // is stored even when it is 0.
    if (mode > 0)
        info->fishEye.nFishEyeMode[vl_nStream].Store(mode);
    return true;
}
