#pragma once

#include "global/device/CDevice_Base.h"

#include <QString>

#include <atomic>
#include <cstdint>

class CRtspClient;
class CShmEncVideo_QX;
class CShmEncAudio_QX;
class CDriverUiHook;

// What a LAN search hands to its callback; a record with an empty IP address ends one
// driver's search.
struct stDef_SearchCamInfo
{
    int nDevType = -1;
    QString sCamName;
    QString sModelName;
    QString sMac;
    QString sIP;
    int nHttpPort = 0;
};

// The camera driver class. Ties each of 64 channels x 2 streams to one RTSP client and the
// stream's encoded video and audio rings, starts, paces and stops those streams. Hosts make
// drivers with s_F_p_CreateNew and release them with s_S_DeleteSelf; the stream operations
// are called from one host thread and take no lock.
class CDevice : public CDevice_Base
{
public:
    static constexpr int vs_nChannels = 64;
    static constexpr int vs_nSlots = vs_nChannels * 2;

    // Connect statuses this class sets or acts on; others come from the client.
    static constexpr uint32_t vs_nStatusNew = 0;
    static constexpr uint32_t vs_nStatusConnecting = 1;
    static constexpr uint32_t vs_nStatusStreaming = 2;
    static constexpr uint32_t vs_nStatusStopped = 5;

    // A new zero-filled driver of device type 0-3 with its type set; null for any other type.
    static CDevice *s_F_p_CreateNew(int vl_nType);
    // Releases *pl_ppDev through the object's own deletion and nulls the pointer.
    static void s_S_DeleteSelf(CDevice **pl_ppDev);

    // The process's user-interface hook (not owned); null removes it.
    static void s_S_SetUiHook(CDriverUiHook *pl_pHook);
    static CDriverUiHook *s_F_p_GetUiHook();

    // The stored status of a stream slot; 0 out of range.
    uint32_t m_F_n_GetConnectStatus(unsigned vl_nCh, unsigned vl_nStream) const;
    // Last-run tick of the slot's client thread; 0 out of range or without a client.
    uint64_t m_F_n_GetThreadRunShortTick(unsigned vl_nCh, unsigned vl_nStream) const;

    // One pass of the reconnect pacing of a slot that has a client, given the client's
    // status and the caller's time. Updates the stored status and retry time.
    enum emDef_Pace
    {
        emVal_PaceKeep,      // connecting or connected: true, nothing to do
        emVal_PaceWait,      // before the retry time: false
        emVal_PaceReconnect, // may reconnect now, once the fisheye gate agrees
    };
    static emDef_Pace s_F_n_Pace(uint32_t &vl_nStored, uint64_t &vl_nRetryTm, uint32_t vl_nClientStatus,
                                 uint64_t vl_nNow);

    int m_F_n_Init(nsBase::stDef_DevInit vl_stInit) override;
    bool m_F_b_Init(nsBase::stDef_DevInit_For_OnvifProfileG vl_stInit) override;
    bool m_F_b_Init(nsBase::stDef_DevInit_For_Setting vl_stInit) override;
    using CDevice_Base::m_F_n_Init;
    bool m_F_b_StreamStart(int vl_nCh, nsBase::stDef_StreamStart vl_stStart, int vl_nKind) override;
    bool m_F_b_StreamStop(int vl_nCh, nsBase::stDef_StreamStop vl_stStop) override;

    ~CDevice() override;
    virtual void m_S_CreateNewStream(unsigned vl_nCh, unsigned vl_nStream) = 0;
    virtual void m_S_CreateNewStream_For_Setting(unsigned vl_nCh, unsigned vl_nStream) = 0;
    virtual void m_S_CreateNewStream_For_OnvifProfileG(unsigned vl_nCh, nsBase::stDef_StreamStart vl_stStart) = 0;
    // The motion-window editor for the parent window (both opaque, see CDriverUiHook).
    virtual void *m_F_p_GetMotionSettingBase(void *pl_pParent) = 0;
    virtual void m_S_SetParentWnd(void *pl_pParent) = 0;
    virtual QString m_F_s_GetCamAdvBaseHtml();
    virtual QString m_F_s_GetCamAdvBaseParam();
    virtual void m_F_s_SetCamAdvBaseParam(const QString &vl_sParam);
    virtual QString m_F_s_GetCamAdvPictureHtml();
    virtual QString m_F_s_GetCamAdvPictureParam();
    virtual void m_S_SetCamAdvPictureParam(const QString &vl_sParam);

    CDevice(const CDevice &) = delete;
    CDevice &operator=(const CDevice &) = delete;

protected:
    CDevice();

    // What a stream-creation slot hands to m_S_OpenStream.
    struct stDef_StreamSource
    {
        QString sHost;       // IP or host name, IPv6 without brackets
        int nRtspPort = 554;
        QString sPath;       // after host and port, without the leading '/'
        QString sUser;
        QString sPass;       // plain
        int nHttpPort = 80;
        int nProtocol = 1;
        int nReader = 0;     // 0 the client's own RTP reader, 1 FFmpeg's (the channel's "StreamReader")
        int nTimeOut1 = 10000;
        int nTimeOut2 = 10000;
        int nReplay = 0;
        uint64_t nReplayStartTm = 0;
        uint64_t nReplayEndTm = 0;
    };
    // Creates the rings of (device index, ring channel, ring stream), a client for the slot
    // of (channel, stream) and connects it. The credentials go to the client apart from the
    // address and never into a diagnostic.
    void m_S_OpenStream(unsigned vl_nCh, unsigned vl_nStream, unsigned vl_nRingStream,
                        const stDef_StreamSource &vl_stSrc);
    // The reader a channel node's streams go through: its "StreamReader", 1 for FFmpeg's
    // reader, anything else (and no setting) the client's own RTP reader.
    static int s_F_n_StreamReader(const CXmlObj &vl_objXml, const QString &vl_sChNode);
    // "rtsp://host:port/path", with brackets around an IPv6 host.
    static QString s_F_s_BuildUrl(const QString &vl_sHost, int vl_nPort, const QString &vl_sPath);
    // Stores a stream's status, for a driver whose stream does not run through a client;
    // ignored out of range.
    void m_S_SetConnectStatus(unsigned vl_nCh, unsigned vl_nStream, uint32_t vl_nStatus);

    // A message box through the hook; the default result without one.
    int m_F_n_MessageBox(const QString &vl_sText, const QString &vl_sCaption, unsigned vl_nType,
                         int vl_nDefault) const;

    void *vm_pParentWnd = nullptr;

private:
    struct stDef_Slot
    {
        CRtspClient *pClient = nullptr;
        CShmEncVideo_QX *pShmVideo = nullptr;
        CShmEncAudio_QX *pShmAudio = nullptr;
    };
    static bool s_F_b_InRange(unsigned vl_nCh, unsigned vl_nStream)
    {
        return vl_nCh < unsigned(vs_nChannels) && vl_nStream < 2;
    }
    void m_S_ClearAudioRecordBytes();

    stDef_Slot vm_stSlot[vs_nSlots];
    uint64_t vm_nRetryTm[vs_nSlots] = {};
    // Written by the host's stream thread only; other threads may read it.
    std::atomic<uint32_t> vm_nConnectStatus[vs_nSlots] = {};
};
