#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CDecVideo_OCX;
namespace nsBase
{
    struct stDef_DeviceInfo;
}

// The browser controls' RTSP client: connects to a camera's address, keeps the stream
// running (a lost or failed connection is tried again by m_F_b_CheckConnect), decodes each
// video picture as YV12 into the given decoded-picture buffer and writes the connection
// state into the given device block (the browser block with its state tail).
class CRtspClient
{
public:
    struct stDef_RtspConnectInfo
    {
        std::string sURL;               // credentials percent-encoded
        int32_t nReserved1 = -1;
        int32_t nHttpPort = 80;         // port of the HTTP tunnel (stream type 0)
        int32_t nStreamType = 1;        // 0 RTSP over HTTP, 1 RTP over RTSP (TCP), 2 UDP
        int32_t nReserved2 = 0;
        int32_t nTimeOut1 = 5000;       // ms to set the session up
        int32_t nTimeOut2 = 10000;      // ms without a packet before the stream counts as lost
        int32_t nBufferSize = 4144;
        int32_t nReserved3 = 0;
        CDecVideo_OCX *pDecVideo = nullptr;
        nsBase::stDef_DeviceInfo *pDevice = nullptr; // a block with the browser state tail
        int32_t nReserved4 = 0;
    };

    // The pause after a failed or lost connection before it is tried again.
    static constexpr int vs_nRetryMs = 3000;

    CRtspClient();
    ~CRtspClient();
    CRtspClient(const CRtspClient &) = delete;
    CRtspClient &operator=(const CRtspClient &) = delete;

    // Starts connecting in the background (a running connection is ended first).
    void m_S_Connect(const stDef_RtspConnectInfo &vl_info);
    // True while the connection thread runs; restarts a connection that ended (not one
    // refused for its credentials) once the retry pause has passed.
    bool m_F_b_CheckConnect();
    // Ends the connection and waits for its thread; with vl_bKeepState false the block
    // shows "closed" afterwards.
    void m_S_Disconnect(bool vl_bKeepState);

    // Pictures decoded since the last connect (tests and diagnostics).
    uint64_t m_F_n_Pictures() const;

private:
    struct Impl;
    std::unique_ptr<Impl> vm_pImpl;
};
