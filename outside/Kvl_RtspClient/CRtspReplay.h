#pragma once

#include "base/net/CHttpAuth.h"
#include "outside/Kvl_RtspClient/CRtcpReceiver.h"
#include "outside/Kvl_RtspClient/CRtspUrl.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The client's RTSP session: the control exchange (DESCRIBE, SETUP, PLAY, credentials
// through CHttpAuth, keep-alive, TEARDOWN) on one TCP connection, for both of its uses:
// - an ONVIF replay of a recording: the replay requirement on every request after
//   DESCRIBE, RTP interleaved on the connection; each track's RTP packets are relayed to a
//   loopback UDP port, so the stream is then read through a local session description;
// - a live stream (vl_bReplay false): RTP interleaved on the connection or on UDP ports of
//   its own, handed packet by packet to the caller's sink by m_F_n_Receive.
//
// Start and the teardown run on the caller's thread; between them the relay thread (or
// the caller's m_F_n_Receive) owns the connection.
class CRtspReplay
{
public:
    enum emDef_Result
    {
        emVal_Ok = 0,
        emVal_Fail = -1,     // unreachable, refused, malformed answer or no usable track
        emVal_AuthFail = -2, // the server refused the credentials
        emVal_Unsupported = -3, // the video track is one the caller's filter refused
    };

    struct stDef_Track
    {
        std::string sMedia;   // "video" or "audio"
        std::string sControl; // absolute address of the track
        std::vector<std::string> vLines; // the media section without c=, control and range
        int nPayload = -1;
        int nClock = 90000;
        int nChannel = -1;    // interleaved RTP channel (RTCP: + 1)
        int nLocalPort = 0;   // loopback UDP port the demuxer reads
        std::string sEncoding; // rtpmap encoding name in capitals ("H264"), or of the static type
        int nChannels = 1;
        std::string sFmtp;    // parameters of the a=fmtp line
        int nRtpSock = -1;    // live over UDP: the track's own sockets
        int nRtcpSock = -1;
        int nServerRtcpPort = 0; // live over UDP: where the camera hears receiver reports
    };

    // Receives a live session's packets, on the receiving thread.
    class IPacketSink
    {
    public:
        virtual ~IPacketSink() = default;
        // An RTP packet of track vl_nTrack; the bytes are the caller's until it returns.
        virtual void m_S_OnRtp(size_t vl_nTrack, const uint8_t *pl_pPacket, size_t vl_nLen, uint64_t vl_nNowMs) = 0;
        // After every batch of packets and at least every 100 ms.
        virtual void m_S_OnIdle(uint64_t vl_nNowMs) = 0;
    };
    // Which tracks of the description to set up: false for the video track ends the set-up
    // with emVal_Unsupported, for an audio track leaves that track out.
    using pfnDef_Accept = bool (*)(const stDef_Track &);

    // A server's first bytes after the interleave header may be this long: the largest
    // length the 16-bit field can give.
    static constexpr size_t vs_nMaxInterleaved = 65535;
    // Interval of a live session's receiver reports, ms; the first goes after half of it.
    static constexpr int vs_nReportMs = 5000;

    // The stop flag is the owner's; every wait ends soon after it is set.
    CRtspReplay(const CRtspUrl &vl_objUrl, const std::atomic<bool> &pl_bStop, bool vl_bReplay = true);
    ~CRtspReplay();
    CRtspReplay(const CRtspReplay &) = delete;
    CRtspReplay &operator=(const CRtspReplay &) = delete;

    // Connects, describes (following redirects) and sets up the first video track (and the
    // first audio track when vl_bAudio); a replay's tracks each get a loopback port of their
    // own. vl_nTimeOut bounds each exchange (ms).
    // A live session (not a replay) may ask for UDP (vl_nProtocol 2) in place of interleaved
    // RTP, and may filter the tracks.
    int m_F_n_Setup(bool vl_bAudio, int vl_nTimeOut, int vl_nProtocol = 1, pfnDef_Accept pl_fnAccept = nullptr);
    // Receive buffer of each UDP track socket, bytes (before m_F_n_Setup).
    void m_S_SetUdpBuffer(int vl_nBytes) { vm_nUdpBuffer = vl_nBytes; }
    // The description of the set-up tracks, in order, on the loopback ports; the reader
    // binds those ports before the play request, so no packet comes too early.
    std::string m_F_s_LocalSdp() const;
    // Asks for the recording between the two times (ms since 1970 UTC; an end of 0 leaves
    // the range open); a live session asks for the stream from now on.
    int m_F_n_Play(uint64_t vl_nStartTm, uint64_t vl_nEndTm, int vl_nTimeOut);
    // A live session's reading loop: hands every RTP packet to the sink and keeps the
    // session alive (keep-alive requests, and receiver reports about every
    // vs_nReportMs on each track's RTCP port or channel), until the stop flag is set (emVal_Ok), or the server ends the session,
    // sends something malformed, or nothing comes for vl_nSilenceMs (emVal_Fail; the
    // server's own end sets m_F_b_ServerEnded).
    int m_F_n_Receive(IPacketSink &pl_objSink, int vl_nSilenceMs);
    const std::vector<stDef_Track> &m_F_v_Tracks() const { return vm_vTracks; }
    // Relays the interleaved packets until the server ends the session, the connection
    // fails or the stop flag is set.
    bool m_F_b_StartRelay();
    // Tick at which the relay ended (the session ended or the connection failed), 0 while
    // it runs.
    uint64_t m_F_n_EndedTick() const { return vm_nEndedTick.load(); }
    // The sockets the local demuxer reads the relayed packets from (once it has opened them).
    std::vector<int> m_F_v_ReaderSockets() const;
    // True when none of the sockets holds a packet: once the relay has ended, the reader has
    // then read all the data.
    static bool s_F_b_Drained(const std::vector<int> &vl_vSockets);
    // Tick at which the relay last passed on an RTP packet, 0 before the first.
    uint64_t m_F_n_LastPacketTick() const { return vm_nLastPacketTick.load(std::memory_order_relaxed); }
    // True when the server ended the session itself: RTCP BYE or an orderly close.
    bool m_F_b_ServerEnded() const { return vm_bServerEnded.load(); }
    // Wall-clock ms of a track's media time, in clock ticks since its first packet: from
    // the packets' NTP header extension where the server sends it, else anchored at the
    // replay start.
    uint64_t m_F_n_FrameTime(size_t vl_nTrack, int64_t vl_nTicks) const;
    // Ends the relay and the session (TEARDOWN, unless the connection is gone).
    void m_S_Teardown(int vl_nTimeOut);

    // "clock=YYYYMMDDTHHMMSS.mmmZ-YYYYMMDDTHHMMSS.mmmZ" (end left out when 0).
    static std::string s_F_s_ClockRange(uint64_t vl_nStartTm, uint64_t vl_nEndTm);
    // Tracks of a session description; false when it has no video track. The addresses
    // are resolved against vl_sBase; vl_sAggregate gets the session's address for PLAY.
    static bool s_F_b_ParseSdp(const std::string &vl_sSdp, const std::string &vl_sBase, bool vl_bAudio,
                               std::vector<stDef_Track> &pl_vTracks, std::string &pl_sAggregate);

    // A SETUP answer's Session header: the session id (false when empty or unsafe to send
    // back) and, when it names a time-out, the keep-alive interval (half of it, ms).
    static bool s_F_b_ParseSession(const std::string &vl_sHeader, std::string &pl_sId, int &pl_nKeepAliveMs);

    // Takes a byte stream apart as the connection's reader takes what the server sends:
    // answers (status, CSeq, Session) and interleaved packets (RTCP BYE, the RTP time
    // extension of a video track on channel 0). The number of whole messages, -1 at a
    // malformed one. Reads a server's bytes without a connection.
    static int s_F_n_ParseServerBytes(const std::string &vl_sBytes);

private:
    struct Response
    {
        int nStatus = 0;
        int nCSeq = -1;
        std::string sHead; // status line and header lines, CRLF separated
        std::string sBody;
        std::string m_F_s_Header(const char *pl_szName) const;
    };
    // One track's timing: its RTP timestamps unwrapped from the first packet, and the
    // wall-clock anchors that the NTP extension gave (a new one after each gap).
    struct Timing
    {
        bool bFirst = false;
        uint32_t nLastTs = 0;
        int64_t nRel = 0;
        struct Anchor
        {
            int64_t nRel;
            int64_t nMs; // wall-clock ms at relative time 0
        };
        std::vector<Anchor> vAnchors;
    };

    bool m_F_b_Connect(int vl_nTimeOut);
    bool m_F_b_Send(const std::string &vl_sData);
    // Reads more bytes; false on closed connection, error, stop or deadline.
    bool m_F_b_Fill(uint64_t vl_nDeadline, bool vl_bHonourStop = true);
    // Takes one whole message off the buffer: 1 an RTSP answer or request, 2 an
    // interleaved packet, 0 incomplete, -1 malformed.
    int m_F_n_Take(Response &pl_stResp, int &pl_nChannel, std::string &pl_sPacket);
    // The same on bytes in place: an interleaved packet is pointed at, not copied.
    // pl_nUsed gets the bytes taken.
    static int s_F_n_Take(const char *pl_pData, size_t vl_nLen, size_t &pl_nUsed, Response &pl_stResp, int &pl_nChannel,
                          const char *&pl_pPacket, size_t &pl_nPacketLen);
    bool m_F_b_SetupUdp(stDef_Track &pl_stTrack, std::string &pl_sTransport);
    // Moves the session to the address a redirect names; false when it is no usable one.
    bool m_F_b_Redirect(const std::string &vl_sLocation);
    static constexpr int vs_nMaxRedirects = 5;
    int m_F_n_ReceiveTcp(IPacketSink &pl_objSink, int vl_nSilenceMs);
    int m_F_n_ReceiveUdp(IPacketSink &pl_objSink, int vl_nSilenceMs);
    // Sends the keep-alive when it is due; false when the connection failed.
    bool m_F_b_KeepAlive(uint64_t &pl_nNext);
    // Reception statistics of each track, before the first packet.
    void m_S_StartReports();
    // Sends each heard track's receiver report when one is due; false when the connection
    // failed.
    bool m_F_b_SendReports(uint64_t vl_nNowMs);
    std::string m_F_s_Require() const;
    int m_F_n_Request(const std::string &vl_sMethod, const std::string &vl_sUrl, const std::string &vl_sHeaders,
                      int vl_nTimeOut, Response &pl_stResp);
    std::string m_F_s_Head(const std::string &vl_sMethod, const std::string &vl_sUrl);
    void m_S_Relay();
    // Relays an interleaved packet; false when it ended the session (RTCP BYE).
    bool m_F_b_Dispatch(int vl_nChannel, const std::string &vl_sPacket);
    void m_S_OnRtp(size_t vl_nTrack, const std::string &vl_sPacket);
    static bool s_F_b_IsBye(const std::string &vl_sPacket);
    void m_S_CloseSocket();

    CRtspUrl vm_objUrl;
    std::string vm_sUrl;       // the address without credentials, as sent
    const std::atomic<bool> &vm_bStop;
    const bool vm_bReplay;
    bool vm_bUdp = false;
    int vm_nUdpBuffer = 4 << 20;
    int vm_nSock = -1;
    int vm_nUdp = -1;
    std::string vm_sRx;
    int vm_nCSeq = 0;
    std::string vm_sSession;
    std::string vm_sAggregate; // address of the PLAY request
    int vm_nKeepAliveMs = 30000;
    uint64_t vm_nStartTm = 0;
    std::vector<stDef_Track> vm_vTracks;
    std::vector<CRtcpReceiver> vm_vRtcp; // a live session's, one per track
    uint64_t vm_nNextReport = 0;

    CHttpAuth vm_objAuth; // learnt from the last challenge; signs the full request address

    std::thread vm_thRelay;
    std::atomic<bool> vm_bRelayStop{false};
    std::atomic<uint64_t> vm_nEndedTick{0};
    std::atomic<uint64_t> vm_nLastPacketTick{0};
    std::atomic<bool> vm_bServerEnded{false};
    mutable std::mutex vm_csTiming;
    std::vector<Timing> vm_vTiming;
};
