#pragma once

#include <string>

struct AVFormatContext;
class CRtspUrl;

// FFmpeg's RTSP reader opened on a live address: the transport, time-outs and interrupt
// of a session, and the statuses a refused or failed set-up maps to. It needs no
// environment, so the recorder's RTSP client and the browser controls' device
// connection share it.
class CRtspInput
{
public:
    struct stDef_Open
    {
        int nProtocol = 1;       // 0 tunnelled over HTTP, 1 interleaved TCP, 2 UDP
        int nHttpPort = 0;       // port of the HTTP tunnel; 0 keeps the address's port
        int nTimeOut2 = 10000;   // ms without a packet before a read gives up
        int nBufSize = 0;        // UDP receive buffer, KiB; 0 FFmpeg's own
        int (*pfnInterrupt)(void *) = nullptr; // true ends any blocking call
        void *pInterrupt = nullptr;
    };

    // Results of s_F_n_Open, in the client statuses' numbering.
    enum emDef_Open
    {
        emVal_Ok = 0,
        emVal_ConnectFail = 6, // refused, unreachable, timed out or not found
        emVal_AuthFail = 7,    // 401 or 403
    };

    // Opens the address; on emVal_Ok *ppl_pFc is an open input that the caller closes with
    // avformat_close_input. pl_pErr receives FFmpeg's error when given.
    static int s_F_n_Open(const CRtspUrl &vl_url, const stDef_Open &vl_open, AVFormatContext **ppl_pFc,
                          int *pl_pErr = nullptr);
    static std::string s_F_s_AvError(int vl_nErr);
    // FFmpeg's network layer, set up once per process.
    static void s_S_NetworkInit();
};
