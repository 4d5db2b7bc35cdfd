/*
 * Plays an RTSP replay server on loopback for tests, with one thread that serves one connection at
 * a time. PLAY starts ffmpeg, which sends the clip as RTP to a local UDP socket; the connection
 * loop forwards those packets interleaved on channel 0 and, when ffmpeg has ended, sends an RTCP
 * BYE on channel 1. The same loop reads, records and answers the client's requests, so answers and
 * packets never mix within a message. Tests read the recorded requests as copies taken under the
 * mutex.
 */
#include "outside/Kvl_RtspClient/tests/FakeReplayServer.h"

#include "base/CSFunc.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <cctype>
#include <chrono>
#include <cstring>
#include <sstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
    std::string Md5(const std::string &s)
    {
        return CSFunc::s_F_s_GetHash(s.data(), uint32_t(s.size()), CSFunc::vs_nCALG_MD5).toStdString();
    }

    // Takes a quoted value up to its closing quote, a bare one up to a comma, a blank or the end.
    // A missing key gives an empty string.
    std::string Param(const std::string &h, const std::string &key)
    {
        size_t p = h.find(key + "=");
        if (p == std::string::npos)
            return {};
        p += key.size() + 1;
        if (h[p] == '"')
            return h.substr(p + 1, h.find('"', p + 1) - p - 1);
        return h.substr(p, h.find_first_of(", ", p) - p);
    }
}

// The port is set before the thread starts, so a test can use it as soon as the object exists. A
// failed listen is reported as a test failure but does not stop the constructor.
FakeReplayServer::FakeReplayServer(Config c) : m_cfg(std::move(c))
{
    m_listen = QxTest::ListenLoopback(&m_port, 4);
    EXPECT_GE(m_listen, 0) << "listen failed";
    m_thread = std::thread([this] { Serve(); });
}

FakeReplayServer::~FakeReplayServer()
{
    // Both loops poll for at most 50 ms at a time and then look at this flag. The join comes
    // before the clean-up because the thread uses the same sockets and the ffmpeg process.
    m_stop = true;
    m_thread.join();
    StopFfmpeg();
    ::close(m_listen);
}

std::vector<FakeReplayServer::Request> FakeReplayServer::Requests()
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_requests;
}

// The result points into the caller's vector, which must outlive it. With authorised set, requests
// without an Authorization header are passed over, such as the first DESCRIBE that drew the 401;
// the header's presence counts, not whether it was accepted.
const FakeReplayServer::Request *FakeReplayServer::Find(const std::vector<Request> &all, const std::string &method,
                                                        bool authorised)
{
    for (const Request &r : all)
        if (r.method == method && (!authorised || m_cfg.auth == "none" || !r.Header("authorization").empty()))
            return &r;
    return nullptr;
}

bool FakeReplayServer::Has(const std::string &method)
{
    auto all = Requests();
    return Find(all, method, false) != nullptr;
}

void FakeReplayServer::Serve()
{
    while (!m_stop)
    {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        Connection(fd);
        ::close(fd);
        // Ends the stream of a client that left early, so the next PLAY starts with new sockets
        // and a new process.
        StopFfmpeg();
    }
}

bool FakeReplayServer::Authorised(const Request &r)
{
    const std::string h = r.Header("authorization");
    if (m_cfg.auth == "none")
        return true;
    if (m_cfg.auth == "basic")
        return h == "Basic " + QByteArray::fromStdString(m_cfg.user + ":" + m_cfg.pass).toBase64().toStdString();
    // Any setting other than "none" and "basic" means Digest. The nonce, and the realm in the hash
    // below, must stay equal to those in the challenge that Answer sends.
    if (h.rfind("Digest ", 0) != 0 || Param(h, "nonce") != "n0nce" || Param(h, "uri") != r.url ||
        Param(h, "username") != m_cfg.user)
        return false;
    // The Digest form without qop, as the challenge offers none: MD5(HA1:nonce:HA2), with the
    // method and address of this very request in HA2.
    const std::string ha1 = Md5(m_cfg.user + ":QX:" + m_cfg.pass), ha2 = Md5(r.method + ":" + r.url);
    return Param(h, "response") == Md5(ha1 + ":n0nce:" + ha2);
}

// MSG_NOSIGNAL keeps a client that has closed its end from killing the test process with SIGPIPE.
void FakeReplayServer::Send(int fd, const std::string &s) { ::send(fd, s.data(), s.size(), MSG_NOSIGNAL); }

void FakeReplayServer::Interleave(int fd, int ch, const uint8_t *d, size_t n)
{
    // The header is '$', the channel and a big-endian 16-bit length: 300 bytes give 0x01 0x2C. n
    // must not exceed 65535; the largest packet built here is 2048 + 16 bytes.
    std::string s = {'$', char(ch), char(n >> 8), char(n & 0xff)};
    s.append(reinterpret_cast<const char *>(d), n);
    Send(fd, s);
}

void FakeReplayServer::Answer(int fd, const Request &r)
{
    const std::string cseq = "CSeq: " + r.Header("cseq") + "\r\n";
    if (!Authorised(r))
    {
        const std::string challenge = m_cfg.auth == "basic" ? "Basic realm=\"QX\""
                                                            : "Digest realm=\"QX\", nonce=\"n0nce\"";
        Send(fd, "RTSP/1.0 401 Unauthorized\r\n" + cseq + "WWW-Authenticate: " + challenge + "\r\n\r\n");
        return;
    }
    if (r.method == "DESCRIBE")
    {
        // The configured description must contain an "m=video" line. The track's control line is
        // inserted behind that line first, because the session lines inserted at m would shift the
        // later positions. Content-Length is taken after both.
        std::string sdp = m_cfg.sdp;
        size_t m = sdp.find("m=video");
        sdp.insert(sdp.find('\n', m) + 1, "a=control:trackID=0\r\n");
        sdp.insert(m, "a=control:*\r\na=range:clock=20240101T000000Z-\r\n");
        Send(fd, "RTSP/1.0 200 OK\r\n" + cseq + "Content-Base: " + Base() +
                     "\r\nContent-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) +
                     "\r\n\r\n" + sdp);
    }
    else if (r.method == "SETUP")
        Send(fd, "RTSP/1.0 200 OK\r\n" + cseq +
                     "Session: 4711;timeout=60\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n");
    else if (r.method == "PLAY")
    {
        Send(fd, "RTSP/1.0 200 OK\r\n" + cseq + "Session: 4711\r\n\r\n");
        m_playing = true;
        // Without a clip, or when ffmpeg does not start, the session goes straight to its BYE.
        if (!StartFfmpeg())
            m_byeDue = true;
    }
    else
        Send(fd, "RTSP/1.0 200 OK\r\n" + cseq + "Session: 4711\r\n\r\n");
}

// One client connection: requests in, ffmpeg's packets out.

void FakeReplayServer::Connection(int fd)
{
    std::string rx;
    uint32_t ts0 = 0;
    bool haveTs0 = false;
    int params = 0;
    auto holdUntil = std::chrono::steady_clock::time_point();
    while (!m_stop)
    {
        pollfd p[2] = {{fd, POLLIN, 0}, {m_udp, POLLIN, 0}};
        p[1].revents = 0;
        const bool held = std::chrono::steady_clock::now() < holdUntil;
        // During a hold the UDP socket is left out of the poll: packets wait in its receive buffer
        // and follow in a burst, while requests are still answered. Before PLAY there is no such
        // socket.
        int n = ::poll(p, m_udp >= 0 && !held ? 2 : 1, 50);
        if (n < 0)
            break;
        // The end of ffmpeg is checked only in the else branch, so packets already waiting are
        // forwarded before the BYE becomes due.
        if (m_udp >= 0 && (p[1].revents & POLLIN))
        {
            uint8_t buf[2048];
            ssize_t len = ::recv(m_udp, buf, sizeof buf, 0);
            if (len >= 12)
            {
                const uint32_t ts = (uint32_t(buf[4]) << 24) | (uint32_t(buf[5]) << 16) | (uint32_t(buf[6]) << 8) | buf[7];
                if (!haveTs0)
                {
                    haveTs0 = true;
                    ts0 = ts;
                }
                // The payload starts after the 12 fixed bytes and four bytes for each contributing
                // source counted in the low four bits.
                const size_t head = 12 + size_t(buf[0] & 0x0f) * 4;
                // Counts packets of type 24, an H.264 aggregation packet (STAP-A). With
                // holdAtParams 2 the second one starts the hold, but is itself still forwarded
                // below. The count then moves past the setting, so a connection holds once.
                if (m_cfg.holdAtParams && size_t(len) > head && (buf[head] & 0x1f) == 24 &&
                    ++params == m_cfg.holdAtParams)
                    holdUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_cfg.holdMs);
                // Only a packet with no extension and no contributing sources qualifies, as its
                // payload begins at byte 12, where the extension goes. Others pass unchanged.
                if (m_cfg.ntpBaseMs && !(buf[0] & 0x10) && (buf[0] & 0x0f) == 0)
                {
                    // The ONVIF extension after the fixed header: NTP time of this packet.
                    const uint64_t ms = m_cfg.ntpBaseMs + uint64_t(uint32_t(ts - ts0)) / 90;
                    // NTP counts seconds from 1900, which is 2208988800 s before 1970. The
                    // fraction is in units of 1/2^32 s: 500 ms gives 0x80000000.
                    const uint64_t secs = ms / 1000 + 2208988800ULL;
                    const uint64_t frac = ((ms % 1000) << 32) / 1000;
                    // Profile 0xABAC and a length of 3 words: eight bytes of NTP time and four
                    // bytes left zero.
                    uint8_t ext[16] = {0xAB, 0xAC, 0, 3};
                    for (int i = 0; i < 4; ++i)
                    {
                        ext[4 + i] = uint8_t(secs >> (24 - 8 * i));
                        ext[8 + i] = uint8_t(frac >> (24 - 8 * i));
                    }
                    std::vector<uint8_t> pkt(buf, buf + 12);
                    // Sets the header's extension bit; without it a receiver would read the 16
                    // bytes as payload.
                    pkt[0] |= 0x10;
                    pkt.insert(pkt.end(), ext, ext + 16);
                    pkt.insert(pkt.end(), buf + 12, buf + len);
                    Interleave(fd, 0, pkt.data(), pkt.size());
                }
                else
                    Interleave(fd, 0, buf, size_t(len));
            }
        }
        else if (m_playing && !m_byeDue && !held && FfmpegDone())
            m_byeDue = true; // the clip has ended and its packets are all sent
        if (m_byeDue && !m_byeSent)
        {
            // Version 2 with one source, type 203 (BYE), one more word, then the source id. The
            // connection stays open afterwards, so the client's TEARDOWN can still be recorded.
            const uint8_t bye[8] = {0x81, 203, 0, 1, 0x12, 0x34, 0x56, 0x78};
            Interleave(fd, 1, bye, sizeof bye);
            m_byeSent = true;
        }
        if (!(p[0].revents & (POLLIN | POLLHUP)))
            continue;
        char buf[4096];
        ssize_t len = ::recv(fd, buf, sizeof buf, 0);
        if (len <= 0)
            break;
        rx.append(buf, size_t(len));
        // One read may bring part of a request or several; the unfinished rest stays in rx. A
        // request ends at its blank line, and no body is expected.
        for (size_t end; (end = rx.find("\r\n\r\n")) != std::string::npos;)
        {
            std::istringstream in(rx.substr(0, end));
            rx.erase(0, end + 4);
            Request r;
            std::string line, version;
            std::getline(in, line);
            std::istringstream(line) >> r.method >> r.url >> version;
            while (std::getline(in, line))
            {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                size_t c = line.find(':');
                std::string k = line.substr(0, c);
                // Names are stored in lower case, which the lookups of "cseq" and "authorization"
                // rely on.
                for (char &ch : k)
                    ch = char(std::tolower(static_cast<unsigned char>(ch)));
                r.headers[k] = c == std::string::npos ? std::string() : line.substr(line.find_first_not_of(' ', c + 1));
            }
            r.afterBye = m_byeSent;
            {
                // Recorded before it is answered, so a test whose client has the answer finds the
                // request in Requests().
                std::lock_guard<std::mutex> l(m_mx);
                m_requests.push_back(r);
            }
            Answer(fd, r);
        }
    }
}

bool FakeReplayServer::StartFfmpeg()
{
    if (m_cfg.clip.empty())
        return false;
    int rtcp = -1;
    // Both sockets are bound before ffmpeg starts, so its first packets are queued rather than
    // lost.
    m_udp = Udp(m_udpPort);
    rtcp = Udp(m_rtcpPort);
    m_rtcp = rtcp;
    const std::string url = "rtp://127.0.0.1:" + std::to_string(m_udpPort) + "?rtcpport=" + std::to_string(m_rtcpPort);
    // The streams are copied, not encoded again, so the packets carry the clip's own data. The SDP
    // that ffmpeg would print goes to /dev/null.
    std::vector<std::string> args{"-nostdin", "-loglevel", "error", "-re", "-i", m_cfg.clip, "-c", "copy", "-f", "rtp",
                                  "-sdp_file", "/dev/null", url};
    // Index 3 is "-re", reading at the clip's own pace; without it the clip is sent as fast as
    // possible. Arguments added before it would shift the index.
    if (m_cfg.burst)
        args.erase(args.begin() + 3);
    return m_ffmpeg.Start("ffmpeg", args) == 0;
}

bool FakeReplayServer::FfmpegDone() { return !m_ffmpeg.Running(); }

void FakeReplayServer::StopFfmpeg()
{
    m_ffmpeg.Stop(0);
    // Resetting to -1 makes a repeated call harmless and tells the connection loop that no stream
    // is there.
    for (int *fd : {&m_udp, &m_rtcp})
        if (*fd >= 0)
        {
            ::close(*fd);
            *fd = -1;
        }
}

// Binds to port 0, so the kernel picks a free port, which getsockname then reads back.
int FakeReplayServer::Udp(int &port)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    port = ntohs(sa.sin_port);
    // Asks for 4 MiB to hold what arrives in a burst or during a hold; the system may grant less.
    int big = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    return fd;
}
