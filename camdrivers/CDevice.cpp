/*
 * Common base of the camera drivers: it creates a driver by type number and runs the live streams
 * of its channels. Each channel has two streams, and slot channel * 2 + stream holds an RTSP
 * client, a video and an audio ring in shared memory, a connect status and a retry time.
 * m_F_b_StreamStart is meant to be called again and again with the current time: the first call
 * has the stream created, which fills the slot through m_S_OpenStream, and later calls watch the
 * client and reconnect it after a delay. m_F_b_StreamStop empties the slot, and the destructor
 * does so for all of them.
 */
#include "camdrivers/CDevice.h"

#include "camdrivers/CDriverUiHook.h"
#include "camdrivers/orbx/CCam_ORBX_V6.h"
#include "camdrivers/onvif/CCam_ONVIF.h"
#include "camdrivers/rtspurl/CCam_RtspUrl.h"
#include "camdrivers/tarnvik/CCam_Tarnvik.h"

#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "global/env/CAppEnv.h"
#include "global/shm/CShmEncAudio_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "outside/Kvl_RtspClient/CRtspClient.h"

#include <atomic>

namespace
{
    // One hook for the whole process, shared by all devices. It is not owned here, so it has to
    // outlive its use or be replaced by null first.
    std::atomic<CDriverUiHook *> g_pUiHook{nullptr};

    // Byte 2 of a stream's three-byte request record marks recorded audio.
    constexpr int vs_nRecordAudioByte = 2;

    // "C" and three digits.
    int ChannelOfNodeName(const QString &vl_sName)
    {
        // Gives the channel number, or -1 for any other name: "C012" gives 12, "C12" gives -1.
        // Results go up to 999, so the caller has to check the range.
        if (vl_sName.size() != 4 || vl_sName[0] != QLatin1Char('C'))
            return -1;
        int ch = 0;
        for (int i = 1; i < 4; ++i)
        {
            const char16_t c = vl_sName[i].unicode();
            if (c < u'0' || c > u'9')
                return -1;
            ch = ch * 10 + (c - u'0');
        }
        return ch;
    }
}

CDevice::CDevice() = default;

CDevice::~CDevice()
{
    // The derived driver is already destroyed here, so the base version of the stop runs, and the
    // call names it outright. Slots that were not in use pass through it without effect on a
    // client or ring.
    for (int ch = 0; ch < vs_nChannels; ++ch)
        for (int st = 0; st < 2; ++st)
            CDevice::m_F_b_StreamStop(ch, nsBase::stDef_StreamStop{st, 0});
}

// Returns null for an unknown type. Otherwise the caller owns the driver and gives it back through
// s_S_DeleteSelf.
CDevice *CDevice::s_F_p_CreateNew(int vl_nType)
{
    CDevice *dev = nullptr;
    switch (vl_nType)
    {
    case 0:
        dev = new CCam_ORBX_V6;
        break;
    case 1:
        dev = new CCam_Tarnvik;
        break;
    case 2:
        dev = new CCam_RtspUrl;
        break;
    case 3:
        dev = new CCam_ONVIF;
        break;
    default:
        return nullptr;
    }
    dev->vm_nDevType = vl_nType;
    return dev;
}

void CDevice::s_S_DeleteSelf(CDevice **pl_ppDev)
{
    if (!pl_ppDev || !*pl_ppDev)
        return;
    // The caller's pointer is cleared before the object goes, so it is not left pointing at a
    // deleted device. A null pointer, or a second call, does nothing.
    CDevice *dev = *pl_ppDev;
    *pl_ppDev = nullptr;
    dev->m_S_DeleteSelf();
}

void CDevice::s_S_SetUiHook(CDriverUiHook *pl_pHook)
{
    g_pUiHook.store(pl_pHook);
}

CDriverUiHook *CDevice::s_F_p_GetUiHook()
{
    return g_pUiHook.load();
}

uint32_t CDevice::m_F_n_GetConnectStatus(unsigned vl_nCh, unsigned vl_nStream) const
{
    // Channel 3, stream 1 is slot 3 * 2 + 1 = 7. Relaxed order is enough for a number that is read
    // on its own; it says nothing about whether other slot data is ready. Out of range reads as 0.
    return s_F_b_InRange(vl_nCh, vl_nStream) ? vm_nConnectStatus[vl_nCh * 2 + vl_nStream].load(std::memory_order_relaxed)
                                              : 0;
}

void CDevice::m_S_SetConnectStatus(unsigned vl_nCh, unsigned vl_nStream, uint32_t vl_nStatus)
{
    if (s_F_b_InRange(vl_nCh, vl_nStream))
        vm_nConnectStatus[vl_nCh * 2 + vl_nStream].store(vl_nStatus, std::memory_order_relaxed);
}

// Gives 0 both for a slot out of range and for one without a client, so callers cannot tell these
// apart by the result.
uint64_t CDevice::m_F_n_GetThreadRunShortTick(unsigned vl_nCh, unsigned vl_nStream) const
{
    if (!s_F_b_InRange(vl_nCh, vl_nStream))
        return 0;
    const CRtspClient *client = vm_stSlot[vl_nCh * 2 + vl_nStream].pClient;
    return client ? client->m_F_n_GetThreadRunTick() : 0;
}

int CDevice::m_F_n_Init(nsBase::stDef_DevInit vl_stInit)
{
    if (CDevice_Base::m_F_n_Init(vl_stInit) <= 0)
        return 0;
    // The settings are read only when there is a request record table to fill; without one the
    // base initialisation is enough for success.
    if (vm_pDevChIndex)
    {
        const QString dev = QString::asprintf("/root/Device/D%03d", vm_nDevIndex);
        vm_nDevType = int(vm_pSystemXml->m_F_n_GetValueInt(dev, QStringLiteral("DevType"), -1));
        // Cleared before the nodes are read, so a channel that no longer has a node loses its
        // flag.
        m_S_ClearAudioRecordBytes();
        QStringList children;
        vm_pSystemXml->m_F_n_GetChildKey(dev, children);
        for (const QString &name : children)
        {
            const int ch = ChannelOfNodeName(name);
            if (ch < 0 || ch >= vs_nChannels)
                continue;
            const LONG on = vm_pSystemXml->m_F_n_GetValueInt(dev + QLatin1Char('/') + name,
                                                             QStringLiteral("EnableAudioRecord"), 0);
            // Three bytes per slot: channel 3 has stream 0 in slot 6, so its flag is byte 6 * 3 +
            // 2 = 20. Stream 1 keeps the 0 from the clearing above. Only the low 8 bits of the
            // setting are stored.
            vm_pDevChIndex[(ch * 2) * 3 + vs_nRecordAudioByte] = BYTE(on & 0xFF);
        }
    }
    return 1;
}

void CDevice::m_S_ClearAudioRecordBytes()
{
    for (int slot = 0; slot < vs_nSlots; ++slot)
        vm_pDevChIndex[slot * 3 + vs_nRecordAudioByte] = 0;
}

// This form and the next one leave everything to the base class and, unlike m_F_n_Init, read
// neither DevType nor the audio flags here.
bool CDevice::m_F_b_Init(nsBase::stDef_DevInit_For_OnvifProfileG vl_stInit)
{
    return CDevice_Base::m_F_b_Init(vl_stInit);
}

bool CDevice::m_F_b_Init(nsBase::stDef_DevInit_For_Setting vl_stInit)
{
    return CDevice_Base::m_F_b_Init(vl_stInit);
}

// Decides whether to leave the client alone, wait or reconnect, and updates the stored status and
// retry time in place. If status 5 first shows at time 100000, the retry time becomes 105000: a
// call at 102000 that still sees 5 waits, one at 105000 reconnects. A status without a delay of
// its own leaves the retry time as it was.
CDevice::emDef_Pace CDevice::s_F_n_Pace(uint32_t &vl_nStored, uint64_t &vl_nRetryTm, uint32_t vl_nClientStatus,
                                        uint64_t vl_nNow)
{
    if (vl_nClientStatus != vl_nStored)
    {
        vl_nStored = vl_nClientStatus;
        // Retry delays by failure kind; the retry time moves only when a failure is first seen.
        if (vl_nClientStatus == 5)
            vl_nRetryTm = vl_nNow + 5000;
        else if (vl_nClientStatus == 6)
            vl_nRetryTm = vl_nNow + 9999;
        else if (vl_nClientStatus == 7)
            vl_nRetryTm = vl_nNow + 10001;
    }
    if (vl_nStored == vs_nStatusConnecting || vl_nStored == vs_nStatusStreaming)
        return emVal_PaceKeep;
    return vl_nNow < vl_nRetryTm ? emVal_PaceWait : emVal_PaceReconnect;
}

bool CDevice::m_F_b_StreamStart(int vl_nCh, nsBase::stDef_StreamStart vl_stStart, int vl_nKind)
{
    // The casts turn a negative channel or stream into a huge number, so the range check refuses
    // it too.
    if (!s_F_b_InRange(unsigned(vl_nCh), unsigned(vl_stStart.nStream)))
        return false;
    const int idx = vl_nCh * 2 + vl_stStart.nStream;
    stDef_Slot &slot = vm_stSlot[idx];
    if (!slot.pClient)
    {
        vm_nConnectStatus[idx] = vs_nStatusNew;
        if (vl_nKind == 1)
            m_S_CreateNewStream_For_Setting(unsigned(vl_nCh), unsigned(vl_stStart.nStream));
        else if (vl_nKind == 2)
            m_S_CreateNewStream_For_OnvifProfileG(unsigned(vl_nCh), vl_stStart);
        else
            m_S_CreateNewStream(unsigned(vl_nCh), unsigned(vl_stStart.nStream));
        // True means that a start was attempted. If the driver left the slot without a client, the
        // next call comes through here again.
        return true;
    }
    const uint32_t client = uint32_t(slot.pClient->m_F_n_GetConnectStatus());
    uint32_t stored = vm_nConnectStatus[idx].load(std::memory_order_relaxed);
    const emDef_Pace pace = s_F_n_Pace(stored, vm_nRetryTm[idx], client, vl_stStart.nCurTime);
    // s_F_n_Pace worked on a plain copy, so its result is written back to the atomic for
    // m_F_n_GetConnectStatus to show.
    vm_nConnectStatus[idx].store(stored, std::memory_order_relaxed);
    switch (pace)
    {
    case emVal_PaceKeep:
        return true;
    case emVal_PaceWait:
        return false;
    case emVal_PaceReconnect:
        break;
    }
    // Asked only when a reconnect is due. On refusal status and retry time stay as they are, so
    // the next call asks again.
    if (!m_F_b_CheckFisheyeMode(unsigned(vl_stStart.nStream)))
        return false;
    // Forgets the failure before the new attempt. Otherwise a second failure of the same kind
    // could match the stored status, keep the expired retry time and reconnect on every call.
    vm_nConnectStatus[idx] = vs_nStatusNew;
    // The client object and its rings stay in the slot; only the connection is made anew.
    slot.pClient->m_S_Connect(nullptr);
    return true;
}

bool CDevice::m_F_b_StreamStop(int vl_nCh, nsBase::stDef_StreamStop vl_stStop)
{
    if (!s_F_b_InRange(unsigned(vl_nCh), unsigned(vl_stStop.nStream)))
        return false;
    const int idx = vl_nCh * 2 + vl_stStop.nStream;
    stDef_Slot &slot = vm_stSlot[idx];
    // The client goes first: it writes the rings until it is gone.
    delete slot.pClient;
    slot.pClient = nullptr;
    if (slot.pShmVideo)
    {
        // The stopped mark goes into the shared header before the ring is closed, while this side
        // can still write it. A ring without data has no header to mark.
        if (auto *head = slot.pShmVideo->m_F_p_GetData())
            head->nStatus.Store(int(vs_nStatusStopped));
        slot.pShmVideo->m_S_CloseSM();
        slot.pShmVideo->m_S_DeleteSelf(&slot.pShmVideo);
    }
    if (slot.pShmAudio)
    {
        if (auto *head = slot.pShmAudio->m_F_p_GetData())
            head->nStatus.Store(int(vs_nStatusStopped));
        slot.pShmAudio->m_S_CloseSM();
        slot.pShmAudio->m_S_DeleteSelf(&slot.pShmAudio);
    }
    // Set for an empty slot as well, so stopping twice is allowed and also returns true.
    vm_nConnectStatus[idx] = vs_nStatusStopped;
    return true;
}

// Only the value 1 turns it on; an absent setting or any other number gives 0.
int CDevice::s_F_n_StreamReader(const CXmlObj &vl_objXml, const QString &vl_sChNode)
{
    return vl_objXml.m_F_n_GetValueInt(vl_sChNode, QStringLiteral("StreamReader"), 0) == 1 ? 1 : 0;
}

QString CDevice::s_F_s_BuildUrl(const QString &vl_sHost, int vl_nPort, const QString &vl_sPath)
{
    // An IPv6 address gets its brackets once, whether or not the setting already has them.
    const bool bracketed = vl_sHost.startsWith(QLatin1Char('[')) && vl_sHost.endsWith(QLatin1Char(']'));
    const QString host = vl_sHost.contains(QLatin1Char(':')) && !bracketed
                             ? QLatin1Char('[') + vl_sHost + QLatin1Char(']')
                             : vl_sHost;
    // The path is expected without a leading slash, because the format puts one after the port.
    return QStringLiteral("rtsp://%1:%2/%3").arg(host).arg(vl_nPort).arg(vl_sPath);
}

// Fills one slot and starts its client. vl_nStream picks the slot, while vl_nRingStream goes into
// the request for the rings, so the two may differ.
void CDevice::m_S_OpenStream(unsigned vl_nCh, unsigned vl_nStream, unsigned vl_nRingStream,
                             const stDef_StreamSource &vl_stSrc)
{
    if (!s_F_b_InRange(vl_nCh, vl_nStream))
        return;
    const int idx = int(vl_nCh * 2 + vl_nStream);
    // An occupied slot is emptied first; overwriting its pointers would leave the old client
    // running with nobody to delete it.
    if (vm_stSlot[idx].pClient || vm_stSlot[idx].pShmVideo || vm_stSlot[idx].pShmAudio)
        m_F_b_StreamStop(int(vl_nCh), nsBase::stDef_StreamStop{int(vl_nStream), 0});
    vm_nConnectStatus[idx] = vs_nStatusNew;

    CShmEncVideo_QX *video = CAppEnv::vs_objEnv.m_F_p_NewShmEncVideo(vm_nDevIndex, int(vl_nCh), int(vl_nRingStream), true);
    CShmEncAudio_QX *audio = CAppEnv::vs_objEnv.m_F_p_NewShmEncAudio(vm_nDevIndex, int(vl_nCh), int(vl_nRingStream), true);

    CRtspClient::stDef_RtspConnectInfo info;
    info.sUrl = s_F_s_BuildUrl(vl_stSrc.sHost, vl_stSrc.nRtspPort, vl_stSrc.sPath);
    info.sUser = vl_stSrc.sUser;
    info.sPass = vl_stSrc.sPass;
    info.nHttpPort = vl_stSrc.nHttpPort;
    info.nProtocol = vl_stSrc.nProtocol;
    info.nReader = vl_stSrc.nReader;
    info.nTimeOut1 = vl_stSrc.nTimeOut1;
    info.nTimeOut2 = vl_stSrc.nTimeOut2;
    // The size follows the slot's stream, not the ring stream.
    info.nBufSize = vl_nStream == 1 ? 1280 : 4144;
    // The client only borrows the rings. The slot keeps them, and m_F_b_StreamStop closes them
    // after the client is gone.
    info.pShmVideo = video;
    info.pShmAudio = audio;
    info.nReplay = vl_stSrc.nReplay;
    info.nReplayStartTm = vl_stSrc.nReplayStartTm;
    info.nReplayEndTm = vl_stSrc.nReplayEndTm;

    CSFunc::s_S_Debug("CDevice: device %d channel %u stream %u connects to %s", vm_nDevIndex, vl_nCh, vl_nStream,
                      info.sUrl.toUtf8().constData());
    auto *client = new CRtspClient;
    vm_stSlot[idx].pClient = client;
    // info is a local variable, so the pointer passed here is valid only until this function
    // returns.
    client->m_S_Connect(&info);
    vm_stSlot[idx].pShmVideo = video;
    vm_stSlot[idx].pShmAudio = audio;
}

int CDevice::m_F_n_MessageBox(const QString &vl_sText, const QString &vl_sCaption, unsigned vl_nType,
                              int vl_nDefault) const
{
    // The hook is loaded once, so the pointer that was tested is the one that is called even if
    // another is set meanwhile. Without a hook nobody can answer, and the caller's default is
    // returned.
    if (CDriverUiHook *hook = s_F_p_GetUiHook())
        return hook->m_F_n_MessageBox(vm_pParentWnd, vl_sText, vl_sCaption, vl_nType);
    CSFunc::s_S_Debug("CDevice: no user interface for \"%s\"", vl_sCaption.toUtf8().constData());
    return vl_nDefault;
}

// This and the functions below are plain fallbacks: an empty page, a fixed text in place of
// parameters, and setters that drop what they are given. None of them contacts a device.
QString CDevice::m_F_s_GetCamAdvBaseHtml()
{
    return QStringLiteral("<html></html>");
}

QString CDevice::m_F_s_GetCamAdvBaseParam()
{
    return QStringLiteral("Detect Failed");
}

void CDevice::m_F_s_SetCamAdvBaseParam(const QString &) {}

QString CDevice::m_F_s_GetCamAdvPictureHtml()
{
    return QStringLiteral("<html></html>");
}

QString CDevice::m_F_s_GetCamAdvPictureParam()
{
    return QStringLiteral("Detect Failed");
}

void CDevice::m_S_SetCamAdvPictureParam(const QString &) {}
