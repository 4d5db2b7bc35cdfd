#pragma once

// An RTSP relay between one client and a camera on 127.0.0.1 that spoils the camera's
// RTP over UDP: the RTSP connection passes through, with the client's UDP ports in SETUP
// swapped for the relay's own; the camera's RTP packets then reach the client through the
// relay, which drops every n-th and sends every m-th after the one behind it.

#include <atomic>
#include <thread>

class LossyRtspRelay
{
public:
    // dropEvery / swapEvery 0: none.
    LossyRtspRelay(int vl_nCameraPort, int vl_nDropEvery, int vl_nSwapEvery);
    ~LossyRtspRelay();
    LossyRtspRelay(const LossyRtspRelay &) = delete;
    LossyRtspRelay &operator=(const LossyRtspRelay &) = delete;

    int Port() const { return m_port; }
    int Relayed() const { return m_relayed; }
    int Dropped() const { return m_dropped; }
    int Swapped() const { return m_swapped; }

private:
    void Serve();
    void Udp();

    int m_cameraPort;
    int m_dropEvery, m_swapEvery;
    int m_listen = -1, m_udp = -1, m_udpPort = 0;
    int m_port = 0;
    std::atomic<int> m_clientPort{0};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_relayed{0}, m_dropped{0}, m_swapped{0};
    std::thread m_tcp, m_rtp;
};
