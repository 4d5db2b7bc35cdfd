#pragma once

// A recording server for one replay client at a time: it records and checks the requests
// (none, Basic or Digest authentication), and after PLAY forwards the RTP that ffmpeg sends
// from a real H.264 clip, interleaved on the RTSP connection, then announces the end.

#include "testkit/OutsideProgram.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakeReplayServer
{
public:
    struct Config
    {
        std::string sdp;           // media description from ffmpeg
        std::string clip;          // H.264 clip streamed after PLAY; empty: none
        std::string auth = "none"; // none, basic, digest
        std::string user = "adm", pass;
        uint64_t ntpBaseMs = 0;    // non-zero: add the ONVIF NTP extension from this time
        // Non-zero: after the holdAtParams-th packet of parameter sets (an aggregation
        // packet), nothing is sent for holdMs; then the rest follows.
        int holdAtParams = 0;
        int holdMs = 0;
        bool burst = false; // the clip at once, not at its own pace
    };

    struct Request
    {
        std::string method, url;
        bool afterBye = false; // the server had announced the end already
        std::map<std::string, std::string> headers;
        std::string Header(const std::string &k) const
        {
            auto it = headers.find(k);
            return it == headers.end() ? std::string() : it->second;
        }
    };

    explicit FakeReplayServer(Config c);
    ~FakeReplayServer();
    FakeReplayServer(const FakeReplayServer &) = delete;
    FakeReplayServer &operator=(const FakeReplayServer &) = delete;

    int Port() const { return m_port; }
    std::string Base() const { return "rtsp://127.0.0.1:" + std::to_string(m_port) + "/rec/"; }
    std::vector<Request> Requests();
    // The first request of that method (authorised, unless asked otherwise) in the list.
    const Request *Find(const std::vector<Request> &all, const std::string &method, bool authorised = true);
    bool Has(const std::string &method);

private:
    void Serve();
    bool Authorised(const Request &r);
    void Send(int fd, const std::string &s);
    void Interleave(int fd, int ch, const uint8_t *d, size_t n);
    void Answer(int fd, const Request &r);
    void Connection(int fd);
    bool StartFfmpeg();
    bool FfmpegDone();
    void StopFfmpeg();
    static int Udp(int &port);

    Config m_cfg;
    int m_listen = -1, m_port = 0;
    int m_udp = -1, m_rtcp = -1, m_udpPort = 0, m_rtcpPort = 0;
    QxTest::OutsideProgram m_ffmpeg;
    bool m_playing = false, m_byeDue = false, m_byeSent = false;
    std::atomic<bool> m_stop{false};
    std::mutex m_mx;
    std::vector<Request> m_requests;
    std::thread m_thread;
};
