#pragma once

// A broken or hostile RTSP server: answers the n-th request with the n-th scripted text
// ("{cseq}" becomes the request's CSeq), then keeps the connection open and silent. It
// keeps every byte the client sent.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ScriptedRtspServer
{
public:
    explicit ScriptedRtspServer(std::vector<std::string> replies);
    ~ScriptedRtspServer();
    ScriptedRtspServer(const ScriptedRtspServer &) = delete;
    ScriptedRtspServer &operator=(const ScriptedRtspServer &) = delete;

    int Port() const { return m_port; }
    int Requests() const { return m_requests; }
    // Everything the client sent so far.
    std::string Received()
    {
        std::lock_guard<std::mutex> l(m_mx);
        return m_received;
    }

private:
    bool Readable(int fd);
    void Serve();

    std::vector<std::string> m_replies;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::mutex m_mx;
    std::string m_received;
    std::thread m_thread;
};
