#pragma once

#include <QString>

#include <cstdint>
#include <memory>

class CShmEncVideo_QX;
class CShmEncAudio_QX;

// The RTSP client of one stream slot: connects in the background and appends every
// received video and audio frame to the rings it is given. It does not reconnect by
// itself; its owner asks for that when the status shows a failure.
//
// With nReplay 1 it replays a recording of an ONVIF (Profile G) device instead: the
// range from nReplayStartTm to nReplayEndTm is asked for with the replay requirement,
// always as RTP interleaved on the RTSP connection (the protocol field does not apply),
// and frame times are the recording's own (the RTP header extension's NTP time where the
// device sends it, else the RTP time counted from the replay start). The replay ends, with
// status emVal_ReplayEnd, once a frame lies past the end time or the device ends the
// session; the session is torn down then and on destruction.
class CRtspClient
{
public:
    struct stDef_RtspConnectInfo
    {
        QString sUrl;              // "rtsp://user:password@host:port/path"
        int nHttpPort = 80;        // port of the RTSP-over-HTTP tunnel
        int nProtocol = 1;         // 0 HTTP tunnelling, 1 TCP, 2 UDP
        int nTimeOut1 = 10000;     // ms to set the session up
        int nTimeOut2 = 10000;     // ms without a packet before the stream counts as lost
        int nBufSize = 4144;       // receive buffer, KiB (UDP socket buffer)
        CShmEncVideo_QX *pShmVideo = nullptr; // owned by the caller
        CShmEncAudio_QX *pShmAudio = nullptr; // owned by the caller, may be null
        int nReplay = 0;           // 1: replay a recording (ONVIF Profile G)
        uint64_t nReplayStartTm = 0; // ms since 1970 UTC
        uint64_t nReplayEndTm = 0;   // ms since 1970 UTC; 0 plays to the recording's end
        // Credentials given apart from the address, as typed; when either is set they
        // replace any credentials in sUrl, which then needs none.
        QString sUser;
        QString sPass;
        // Which reader takes a live stream apart: 0 the client's own RTP reader wherever it
        // speaks the stream (H.264, H.265 and JPEG video over TCP or UDP), FFmpeg's otherwise; 1
        // FFmpeg's always. HTTP tunnelling and replays always go through FFmpeg's.
        int nReader = 0;
    };

    // Connect statuses.
    enum emDef_Status
    {
        emVal_Idle = 0,
        emVal_Connecting = 1,
        emVal_Streaming = 2,
        // Failures, in the order of how soon a retry makes sense (the drivers wait
        // about 5, 10 and 10 s): a lost stream soonest, refused credentials last, so a
        // camera is not flooded with bad logins.
        emVal_Lost = 5,        // was streaming, then the stream ended or went silent
        emVal_ConnectFail = 6, // refused, unreachable, timed out or no usable video
        emVal_AuthFail = 7,    // the camera refused the credentials
        // A replay that reached its end time or that the device ended; not a failure. A
        // caller that keeps a stream started reconnects on it as on any other status outside
        // 1, 2, 5, 6 and 7, so replay callers start a replay once and stop it at this status.
        emVal_ReplayEnd = 8,
    };

    CRtspClient();
    ~CRtspClient();
    CRtspClient(const CRtspClient &) = delete;
    CRtspClient &operator=(const CRtspClient &) = delete;

    // Starts a connection in the background and returns. Null reconnects with the record
    // of the last call (nothing happens when there was none).
    void m_S_Connect(const stDef_RtspConnectInfo *pl_pInfo);
    int m_F_n_GetConnectStatus() const;
    // Tick (ms) of the receive thread's last sign of life; never 0.
    uint64_t m_F_n_GetThreadRunTick() const;

private:
    struct Impl;
    std::unique_ptr<Impl> vm_pImpl;
};
