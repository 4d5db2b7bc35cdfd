/*
 * Runs an RTSP session on its own TCP socket and delivers its packets in one of two ways. In
 * replay a relay thread forwards RTP to loopback ports described by m_F_s_LocalSdp and collects
 * recording times for m_F_n_FrameTime; live, m_F_n_Receive hands packets to a sink on the caller's
 * thread. The order is m_F_n_Setup, m_F_n_Play, then the relay or the receiver, then m_S_Teardown.
 * The receive buffer, CSeq counter and session id have no lock, so one thread at a time may use
 * the connection; only the timing is guarded, by vm_csTiming.
 */
#include "outside/Kvl_RtspClient/CRtspReplay.h"

#include "base/CSFunc.h"
#include "platform/QxSystem.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <chrono>
#include <sstream>
#include <random>
#include <string_view>

#include <arpa/inet.h>
#include <netdb.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <pthread.h>
#include <unistd.h>

namespace
{
    // Complete with its line end, because it is joined straight into a request's headers.
    constexpr const char *vs_szRequire = "Require: onvif-replay\r\n";
    // Head and body limits bound what a server can make this side buffer while a message is
    // incomplete.
    constexpr size_t vs_nMaxHead = 64 * 1024;
    constexpr size_t vs_nMaxBody = 1024 * 1024;
    // The id that opens the RTP header extension carrying a recording's absolute time.
    constexpr uint16_t vs_nOnvifExtension = 0xABAC;
    // Seconds between the NTP epoch, 1900, and the Unix epoch, 1970.
    constexpr int64_t vs_nNtpToUnix = 2208988800LL;

    uint64_t Tick() { return QxSys::GetTickCount64(); }

    std::string Lower(std::string s)
    {
        // The cast matters: tolower is undefined for a negative char, which bytes above 0x7f can
        // be.
        for (char &c : s)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }

    std::string Trim(const std::string &s)
    {
        size_t b = s.find_first_not_of(" \t\r\n");
        if (b == std::string::npos)
            return {};
        size_t e = s.find_last_not_of(" \t\r\n");
        return s.substr(b, e - b + 1);
    }

    // Nothing from the server may end a request line or a header early.
    bool SafeText(const std::string &s)
    {
        // Space is refused as well, since it would split a request line. Bytes above 0x7f pass,
        // and so does an empty string, so callers test for that themselves where it matters.
        return std::none_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x21 || c == 0x7f; });
    }

    // Looser than SafeText: description lines contain spaces and tabs.
    bool HasControl(const std::string &s)
    {
        return std::any_of(s.begin(), s.end(),
                           [](char c) { return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f; });
    }

    // Joins by appending with exactly one added slash where neither side has one: a base ending in
    // /cam and the control track1 end in /cam/track1. An absolute control replaces the base, and
    // an empty one or "*" means the base itself.
    std::string Resolve(const std::string &base, const std::string &control)
    {
        if (control.empty() || control == "*")
            return base;
        if (Lower(control.substr(0, 7)) == "rtsp://")
            return control;
        std::string b = base;
        if (!b.empty() && b.back() != '/' && control.front() != '/')
            b += '/';
        return b + control;
    }
}

// The first match wins, whatever its case. The colon is part of the comparison, so a longer header
// name with the same beginning does not match. A missing header and an empty one both give an
// empty string.
std::string CRtspReplay::Response::m_F_s_Header(const char *pl_szName) const
{
    const std::string want = Lower(pl_szName) + ":";
    std::istringstream in(sHead);
    std::string line;
    std::getline(in, line); // status line
    while (std::getline(in, line))
    {
        if (Lower(line.substr(0, want.size())) == want)
            return Trim(line.substr(want.size()));
    }
    return {};
}

// vm_sUrl, the redacted form, serves both request lines and the log; user and password stay in
// vm_objUrl and enter a request only through the Authorization header.
CRtspReplay::CRtspReplay(const CRtspUrl &vl_objUrl, const std::atomic<bool> &pl_bStop, bool vl_bReplay)
    : vm_objUrl(vl_objUrl), vm_sUrl(vl_objUrl.m_F_s_Redacted()), vm_bStop(pl_bStop), vm_bReplay(vl_bReplay)
{
}

std::string CRtspReplay::m_F_s_Require() const
{
    return vm_bReplay ? vs_szRequire : "";
}

// The relay thread polls the socket, so it is joined before the descriptors are closed. No
// TEARDOWN is sent from here; an orderly end needs m_S_Teardown first.
CRtspReplay::~CRtspReplay()
{
    vm_bRelayStop = true;
    if (vm_thRelay.joinable())
        vm_thRelay.join();
    m_S_CloseSocket();
}

void CRtspReplay::m_S_CloseSocket()
{
    if (vm_nSock >= 0)
        ::close(vm_nSock);
    if (vm_nUdp >= 0)
        ::close(vm_nUdp);
    // The -1 lets teardown and destructor both call this: a second close could hit a descriptor
    // that has since been reused elsewhere.
    vm_nSock = vm_nUdp = -1;
    for (stDef_Track &t : vm_vTracks)
    {
        for (int *fd : {&t.nRtpSock, &t.nRtcpSock})
            if (*fd >= 0)
                ::close(*fd);
        t.nRtpSock = t.nRtcpSock = -1;
    }
}

// The times are ms since 1970, written in UTC as the closing Z says; 1500 ms becomes second 01
// with fraction .500. An end of 0 leaves the range open after the dash.
std::string CRtspReplay::s_F_s_ClockRange(uint64_t vl_nStartTm, uint64_t vl_nEndTm)
{
    auto text = [](uint64_t ms) {
        const time_t s = time_t(ms / 1000);
        struct tm t{};
        gmtime_r(&s, &t);
        char buf[40];
        std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02d.%03dZ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                      t.tm_hour, t.tm_min, t.tm_sec, int(ms % 1000));
        return std::string(buf);
    };
    return "clock=" + text(vl_nStartTm) + "-" + (vl_nEndTm ? text(vl_nEndTm) : std::string());
}

// Walks the description once. Each m= line opens a section, and the lines up to the next one
// belong to it; lines before the first describe the whole session. Only the first usable video
// section and, when asked for, the first usable audio section are kept. Without video the result
// is false, and the tracks are then not to be used.
bool CRtspReplay::s_F_b_ParseSdp(const std::string &vl_sSdp, const std::string &vl_sBase, bool vl_bAudio,
                                 std::vector<stDef_Track> &pl_vTracks, std::string &pl_sAggregate)
{
    pl_vTracks.clear();
    // Stands when the session part names no control address.
    pl_sAggregate = vl_sBase;
    // The local reader ends a line at a lone CR too: split there as well, so no line of
    // the server's can smuggle an address line into the local description.
    std::string text = vl_sSdp;
    std::replace(text.begin(), text.end(), '\r', '\n');
    std::istringstream in(text);
    std::string line;
    stDef_Track cur;
    bool inMedia = false, keep = false, haveVideo = false, haveAudio = false;
    // Runs at each m= line for the section before it and once after the loop, because nothing
    // follows the last section.
    auto finish = [&] {
        if (inMedia && keep)
            pl_vTracks.push_back(cur);
    };
    while (std::getline(in, line))
    {
        line = Trim(line);
        // This also drops the blank lines that splitting CR LF into two line ends leaves behind.
        if (line.size() < 2 || line[1] != '=' || HasControl(line))
            continue;
        if (line[0] == 'm')
        {
            finish();
            cur = stDef_Track();
            inMedia = true;
            std::istringstream m(line.substr(2));
            std::string port, proto, fmt;
            m >> cur.sMedia >> port >> proto >> fmt;
            // Only the first format on the line counts. A format that is not a number, or none at
            // all, gives -1 and drops the section.
            cur.nPayload = std::isdigit(static_cast<unsigned char>(fmt.empty() ? 'x' : fmt[0])) ? std::atoi(fmt.c_str()) : -1;
            // An RTP payload type has seven bits. A section refused here leaves haveVideo unset,
            // so a later video section can still be taken.
            keep = cur.nPayload >= 0 && cur.nPayload < 128 &&
                   ((cur.sMedia == "video" && !haveVideo) || (vl_bAudio && cur.sMedia == "audio" && !haveAudio));
            if (keep)
            {
                (cur.sMedia == "video" ? haveVideo : haveAudio) = true;
                // Defaults until an rtpmap line says otherwise. The clock must never become 0, as
                // the timing code divides by it.
                cur.nClock = cur.sMedia == "video" ? 90000 : 8000;
                // The static payload types that name no encoding in an rtpmap line.
                switch (cur.nPayload)
                {
                case 0: cur.sEncoding = "PCMU"; break;
                case 8: cur.sEncoding = "PCMA"; break;
                case 10: cur.sEncoding = "L16"; cur.nClock = 44100; cur.nChannels = 2; break;
                case 11: cur.sEncoding = "L16"; cur.nClock = 44100; break;
                case 26: cur.sEncoding = "JPEG"; break;
                default: break;
                }
                cur.sControl = vl_sBase;
                // The m= line is rebuilt for plain RTP with the one chosen payload. %PORT% stays
                // until m_F_s_LocalSdp fills in the loopback port.
                cur.vLines.push_back("m=" + cur.sMedia + " %PORT% RTP/AVP " + std::to_string(cur.nPayload));
            }
            continue;
        }
        const bool control = line.rfind("a=control:", 0) == 0;
        if (!inMedia)
        {
            if (control)
                pl_sAggregate = Resolve(vl_sBase, Trim(line.substr(10)));
            continue;
        }
        // The local description has a loopback c= line of its own, which a c= line of the section
        // would override. The range is left out too.
        if (!keep || line[0] == 'c' || line.rfind("a=range:", 0) == 0)
            continue;
        if (control)
        {
            // Used for SETUP only and not copied into vLines, since the demuxer never talks to the
            // server.
            cur.sControl = Resolve(vl_sBase, Trim(line.substr(10)));
            continue;
        }
        // The trailing space keeps payload 9 from matching a line for 96.
        const std::string rtpmap = "a=rtpmap:" + std::to_string(cur.nPayload) + " ";
        if (line.rfind(rtpmap, 0) == 0)
        {
            // For "L16/44100/2" the name is L16, the clock 44100 and the channel count 2. Without
            // a second slash there is one channel, and counts outside 1 to 8 become 1 too. A clock
            // that is not positive keeps the default.
            size_t slash = line.find('/', rtpmap.size());
            std::string name = Trim(line.substr(rtpmap.size(), slash == std::string::npos ? std::string::npos : slash - rtpmap.size()));
            for (char &c : name)
                c = char(std::toupper(static_cast<unsigned char>(c)));
            cur.sEncoding = name;
            if (slash != std::string::npos)
            {
                int clock = std::atoi(line.c_str() + slash + 1);
                if (clock > 0)
                    cur.nClock = clock;
                const size_t slash2 = line.find('/', slash + 1);
                const int channels = slash2 == std::string::npos ? 1 : std::atoi(line.c_str() + slash2 + 1);
                cur.nChannels = channels > 0 && channels <= 8 ? channels : 1;
            }
        }
        const std::string fmtp = "a=fmtp:" + std::to_string(cur.nPayload) + " ";
        if (line.rfind(fmtp, 0) == 0)
            cur.sFmtp = Trim(line.substr(fmtp.size()));
        // Only attributes and bandwidth lines reach the local description; the other line types
        // are left behind.
        if (line[0] == 'a' || line[0] == 'b')
            cur.vLines.push_back(line);
    }
    finish();
    // These addresses are copied into request lines, so a blank or line break inside one would
    // change the request. The track addresses get the same test.
    if (!haveVideo || !SafeText(pl_sAggregate))
        return false;
    for (const stDef_Track &t : pl_vTracks)
        if (!SafeText(t.sControl))
            return false;
    // The video track first: the demuxer's stream numbers follow this order.
    std::stable_partition(pl_vTracks.begin(), pl_vTracks.end(), [](const stDef_Track &t) { return t.sMedia == "video"; });
    return true;
}

// "AB12;timeout=60" gives the id AB12 and a keep-alive of 30000 ms. Without a positive time-out
// pl_nKeepAliveMs keeps the caller's value, and a time-out of 1 s is raised from 500 to 1000 ms.
bool CRtspReplay::s_F_b_ParseSession(const std::string &vl_sHeader, std::string &pl_sId, int &pl_nKeepAliveMs)
{
    const size_t to = Lower(vl_sHeader).find("timeout=");
    if (to != std::string::npos)
    {
        // Half the server's time-out, in 64 bits from a bounded number of seconds.
        const long long secs = std::min<long long>(std::strtoll(vl_sHeader.c_str() + to + 8, nullptr, 10), INT_MAX);
        if (secs > 0)
            pl_nKeepAliveMs = int(std::clamp<long long>(secs * 1000 / 2, 1000, INT_MAX));
    }
    pl_sId = Trim(vl_sHeader.substr(0, vl_sHeader.find(';')));
    // The id is sent back in every later request, so it must not be able to end a header line.
    return !pl_sId.empty() && SafeText(pl_sId);
}

// Feeds bytes through the message parser and the packet handlers with no server connected. One
// made-up video track on channel 0 makes those handlers reachable. The result is the number of
// whole messages, or -1 at the first malformed one; what the handlers compute is discarded.
int CRtspReplay::s_F_n_ParseServerBytes(const std::string &vl_sBytes)
{
    const std::atomic<bool> stop{false};
    CRtspUrl url;
    url.m_F_b_Parse("rtsp://127.0.0.1/replay");
    CRtspReplay r(url, stop);
    stDef_Track video;
    video.sMedia = "video";
    video.nChannel = 0;
    r.vm_vTracks.push_back(video);
    r.vm_vTiming.assign(1, Timing());
    r.vm_sRx = vl_sBytes;
    int count = 0;
    for (;;)
    {
        Response resp;
        int channel = -1;
        std::string packet;
        const int k = r.m_F_n_Take(resp, channel, packet);
        // 0 means the rest is an incomplete message, which ends the count without an error.
        if (k <= 0)
            return k < 0 ? -1 : count;
        ++count;
        if (k == 1)
        {
            std::string id;
            int keepAlive = r.vm_nKeepAliveMs;
            s_F_b_ParseSession(resp.m_F_s_Header("Session"), id, keepAlive);
        }
        else if (channel == 0)
        {
            r.m_S_OnRtp(0, packet);
            r.m_F_n_FrameTime(0, 90000);
        }
        else if (channel == 1)
            s_F_b_IsBye(packet);
    }
}

// Useful only after a replay set-up, which assigns the local ports. Each line is copied before the
// port goes in, so the tracks keep their placeholder and the text can be built again.
std::string CRtspReplay::m_F_s_LocalSdp() const
{
    std::string s = "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=Replay\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n";
    for (const stDef_Track &t : vm_vTracks)
    {
        for (std::string line : t.vLines)
        {
            size_t p = line.find("%PORT%");
            if (p != std::string::npos)
                line.replace(p, 6, std::to_string(t.nLocalPort));
            s += line + "\r\n";
        }
    }
    return s;
}

// Tries the resolved addresses in turn until one connects. The sockets do not block, so a stop is
// noticed within about 100 ms, and one deadline covers all the addresses rather than each. Name
// resolution itself is not bounded by it.
bool CRtspReplay::m_F_b_Connect(int vl_nTimeOut)
{
    std::string host = vm_objUrl.m_F_s_Host();
    // getaddrinfo wants an IPv6 address without its brackets.
    if (host.size() > 2 && host.front() == '[')
        host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(vm_objUrl.m_F_n_Port()).c_str(), &hints, &res) != 0 || !res)
        return false;
    const uint64_t deadline = Tick() + uint64_t(vl_nTimeOut);
    for (addrinfo *a = res; a && vm_nSock < 0 && !vm_bStop; a = a->ai_next)
    {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS)
        {
            pollfd p{fd, POLLOUT, 0};
            while (!vm_bStop && Tick() < deadline && (rc = ::poll(&p, 1, 100)) == 0)
            {
            }
            int err = 0;
            socklen_t len = sizeof err;
            // A finished attempt is writable even when it failed, so SO_ERROR decides. A time-out
            // or a stop leaves rc at 0 or below and also ends as -1.
            rc = rc > 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0 ? 0 : -1;
        }
        if (rc == 0)
        {
            int one = 1;
            // Requests are small; without this one could be held back until earlier data is
            // acknowledged.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            vm_nSock = fd;
        }
        else
            ::close(fd);
    }
    freeaddrinfo(res);
    return vm_nSock >= 0;
}

// Writes everything or fails. The socket may take only part of the data, so the rest is retried
// from off for up to about 5 s. The stop flags are not looked at, which lets m_S_Teardown send
// while stopping.
bool CRtspReplay::m_F_b_Send(const std::string &vl_sData)
{
    size_t off = 0;
    const uint64_t deadline = Tick() + 5000;
    while (off < vl_sData.size())
    {
        // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE.
        ssize_t n = ::send(vm_nSock, vl_sData.data() + off, vl_sData.size() - off, MSG_NOSIGNAL);
        if (n > 0)
        {
            off += size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        pollfd p{vm_nSock, POLLOUT, 0};
        if (Tick() > deadline || ::poll(&p, 1, 100) < 0)
            return false;
    }
    return true;
}

// Appends one read, at most 16 KB, to vm_sRx. False can mean a stop, the deadline, an error or a
// closed connection; a caller that needs to know which must look at the socket itself, as
// m_S_Relay does.
bool CRtspReplay::m_F_b_Fill(uint64_t vl_nDeadline, bool vl_bHonourStop)
{
    char buf[16384];
    for (;;)
    {
        if ((vl_bHonourStop && (vm_bStop || vm_bRelayStop)) || Tick() > vl_nDeadline)
            return false;
        pollfd p{vm_nSock, POLLIN, 0};
        // Waits in slices of 100 ms so that the stop flags are seen long before a distant
        // deadline.
        int rc = ::poll(&p, 1, 100);
        if (rc < 0 && errno != EINTR)
            return false;
        if (rc <= 0)
            continue;
        ssize_t n = ::recv(vm_nSock, buf, sizeof buf, 0);
        if (n > 0)
        {
            vm_sRx.append(buf, size_t(n));
            return true;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR))
            return false;
    }
}

// Takes one message from the front of the bytes. The result is 0 when more bytes are needed, 1 for
// a text message, 2 for an interleaved packet and -1 when malformed. pl_nUsed is above 0 only for
// 1 and 2. The packet pointer leads into the input and lasts only as long as those bytes stay in
// place.
int CRtspReplay::s_F_n_Take(const char *pl_pData, size_t vl_nLen, size_t &pl_nUsed, Response &pl_stResp,
                            int &pl_nChannel, const char *&pl_pPacket, size_t &pl_nPacketLen)
{
    pl_nUsed = 0;
    if (vl_nLen == 0)
        return 0;
    if (pl_pData[0] == '$')
    {
        if (vl_nLen < 4)
            return 0;
        // The length is 16 bits, high byte first: 0x05 0x8C is 1420, so 1424 bytes are needed with
        // the four of the prefix.
        const size_t len = (size_t(uint8_t(pl_pData[2])) << 8) | uint8_t(pl_pData[3]);
        if (vl_nLen < 4 + len)
            return 0;
        pl_nChannel = uint8_t(pl_pData[1]);
        pl_pPacket = pl_pData + 4;
        pl_nPacketLen = len;
        pl_nUsed = 4 + len;
        return 2;
    }
    const std::string_view rx(pl_pData, vl_nLen);
    const size_t end = rx.find("\r\n\r\n");
    // No blank line yet: wait for more, unless the head has already outgrown its limit.
    if (end == std::string::npos)
        return vl_nLen > vs_nMaxHead ? -1 : 0;
    // An answer begins with RTSP/; a request of the server has it at the end of its first line. A
    // missing match gives npos, which is larger than the position of any line end.
    if (rx.compare(0, 5, "RTSP/") != 0 && rx.find(" RTSP/") > rx.find("\r\n"))
        return -1; // neither an answer nor a request
    pl_stResp = Response();
    pl_stResp.sHead = std::string(rx.substr(0, end));
    const std::string len = pl_stResp.m_F_s_Header("Content-Length");
    const long body = len.empty() ? 0 : std::strtol(len.c_str(), nullptr, 10);
    // Checked before the sums below, which it keeps small. A missing Content-Length means no body.
    if (body < 0 || size_t(body) > vs_nMaxBody)
        return -1;
    if (vl_nLen < end + 4 + size_t(body))
        return 0;
    pl_stResp.sBody = std::string(rx.substr(end + 4, size_t(body)));
    pl_nUsed = end + 4 + size_t(body);
    // Only answers have a status to read: "RTSP/1.0 200 OK" gives 200. m_F_n_Request relies on
    // this to tell them from the server's own requests.
    if (pl_stResp.sHead.compare(0, 5, "RTSP/") == 0)
    {
        size_t sp = pl_stResp.sHead.find(' ');
        pl_stResp.nStatus = sp == std::string::npos ? 0 : std::atoi(pl_stResp.sHead.c_str() + sp + 1);
    }
    const std::string cseq = pl_stResp.m_F_s_Header("CSeq");
    pl_stResp.nCSeq = cseq.empty() ? -1 : std::atoi(cseq.c_str());
    return 1;
}

// The same parser on vm_sRx. The packet is copied before the erase, because the pointer leads into
// that buffer. With a result of 0 or -1 nothing is removed.
int CRtspReplay::m_F_n_Take(Response &pl_stResp, int &pl_nChannel, std::string &pl_sPacket)
{
    size_t used = 0, len = 0;
    const char *packet = nullptr;
    const int r = s_F_n_Take(vm_sRx.data(), vm_sRx.size(), used, pl_stResp, pl_nChannel, packet, len);
    if (r == 2)
        pl_sPacket.assign(packet, len);
    vm_sRx.erase(0, used);
    return r;
}

// Leaves out the closing blank line, so the caller can add headers and must then add "\r\n". Each
// call takes a new CSeq. The authorization is computed per request because it depends on the
// method and the address.
std::string CRtspReplay::m_F_s_Head(const std::string &vl_sMethod, const std::string &vl_sUrl)
{
    std::string s = vl_sMethod + " " + vl_sUrl + " RTSP/1.0\r\nCSeq: " + std::to_string(++vm_nCSeq) +
                    "\r\nUser-Agent: Kvl_RtspClient\r\n";
    s += vm_objAuth.m_F_s_Authorization(vm_objUrl.m_F_s_User(), vm_objUrl.m_F_s_Pass(), vl_sMethod, vl_sUrl);
    if (!vm_sSession.empty())
        s += "Session: " + vm_sSession + "\r\n";
    return s;
}

// Sends a request and waits for the answer with the same CSeq. Other answers and the server's
// requests are passed over, while media packets that come in between go to m_F_b_Dispatch, not
// lost. A 401 with a usable challenge leads to another attempt, three in all, each with its own
// full time-out.
int CRtspReplay::m_F_n_Request(const std::string &vl_sMethod, const std::string &vl_sUrl, const std::string &vl_sHeaders,
                               int vl_nTimeOut, Response &pl_stResp)
{
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        if (!m_F_b_Send(m_F_s_Head(vl_sMethod, vl_sUrl) + vl_sHeaders + "\r\n"))
            return emVal_Fail;
        // Read after m_F_s_Head has advanced the counter.
        const int cseq = vm_nCSeq;
        const uint64_t deadline = Tick() + uint64_t(vl_nTimeOut);
        for (;;)
        {
            int channel = -1;
            std::string packet;
            const int r = m_F_n_Take(pl_stResp, channel, packet);
            if (r < 0)
                return emVal_Fail;
            if (r == 1 && pl_stResp.nStatus > 0 && pl_stResp.nCSeq == cseq)
                break;
            // A BYE is only noted here; the wait for the answer goes on.
            if (r == 2 && !m_F_b_Dispatch(channel, packet))
            {
                vm_bServerEnded = true;
                vm_nEndedTick = Tick();
            }
            if (r == 0 && !m_F_b_Fill(deadline))
                return emVal_Fail;
        }
        if (pl_stResp.nStatus != 401)
            break;
        if (!vm_objUrl.m_F_b_HasUser() || !vm_objAuth.m_F_b_TakeChallenge(pl_stResp.sHead))
            return emVal_AuthFail;
    }
    if (pl_stResp.nStatus == 401 || pl_stResp.nStatus == 403)
        return emVal_AuthFail;
    // A redirect counts as emVal_Fail too; m_F_n_Setup recognises it by the status left in
    // pl_stResp.
    return pl_stResp.nStatus / 100 == 2 ? emVal_Ok : emVal_Fail;
}

// Connects, asks for the description, sets up each accepted track and, for replay, finds loopback
// ports. pl_fnAccept may be null, which accepts all tracks. After a failure the sockets stay open
// until m_S_Teardown or the destructor.
int CRtspReplay::m_F_n_Setup(bool vl_bAudio, int vl_nTimeOut, int vl_nProtocol, pfnDef_Accept pl_fnAccept)
{
    // Replay stays on interleaved TCP whatever protocol is asked for.
    vm_bUdp = !vm_bReplay && vl_nProtocol == 2;
    if (vm_objUrl.m_F_b_Secure())
    {
        CSFunc::s_S_Debug("RtspReplay: %s needs TLS, which this session does not speak", vm_sUrl.c_str());
        return emVal_Fail;
    }
    Response resp;
    int r = emVal_Fail;
    // m_F_b_Redirect closes the connection and swaps the address, so the next pass connects anew.
    // hop limits how often, which ends a loop of servers that point at each other.
    for (int hop = 0;; ++hop)
    {
        if (!m_F_b_Connect(vl_nTimeOut))
        {
            CSFunc::s_S_Debug("RtspReplay: %s unreachable", vm_sUrl.c_str());
            return emVal_Fail;
        }
        r = m_F_n_Request("DESCRIBE", vm_sUrl, "Accept: application/sdp\r\n", vl_nTimeOut, resp);
        if (r == emVal_Ok)
            break;
        if (resp.nStatus / 100 != 3 || hop >= vs_nMaxRedirects || !m_F_b_Redirect(resp.m_F_s_Header("Location")))
        {
            CSFunc::s_S_Debug("RtspReplay: %s DESCRIBE answered %d", vm_sUrl.c_str(), resp.nStatus);
            return r;
        }
    }
    std::string base = resp.m_F_s_Header("Content-Base");
    if (base.empty())
        base = resp.m_F_s_Header("Content-Location");
    // A relative base cannot be used in a request, so the address that was asked for takes its
    // place.
    if (base.empty() || Lower(base.substr(0, 7)) != "rtsp://")
        base = vm_sUrl;
    std::string aggregate;
    if (!s_F_b_ParseSdp(resp.sBody, base, vl_bAudio, vm_vTracks, aggregate))
    {
        CSFunc::s_S_Debug("RtspReplay: %s describes no usable video track", vm_sUrl.c_str());
        return emVal_Fail;
    }
    // The parser put the video track first and guarantees there is one. Refusing it refuses the
    // session, whereas a refused audio track is merely removed.
    if (pl_fnAccept)
    {
        if (!pl_fnAccept(vm_vTracks.front()))
            return emVal_Unsupported;
        vm_vTracks.erase(std::remove_if(vm_vTracks.begin() + 1, vm_vTracks.end(),
                                        [&](const stDef_Track &t) { return !pl_fnAccept(t); }),
                         vm_vTracks.end());
    }

    for (size_t i = 0; i < vm_vTracks.size(); ++i)
    {
        stDef_Track &t = vm_vTracks[i];
        // Track 0 asks for channels 0 and 1, track 1 for 2 and 3: RTP on the even one, RTCP on the
        // next.
        const int ch = int(i) * 2;
        std::string transport = "RTP/AVP/TCP;unicast;interleaved=" + std::to_string(ch) + "-" + std::to_string(ch + 1);
        if (vm_bUdp && !m_F_b_SetupUdp(t, transport))
            return emVal_Fail;
        r = m_F_n_Request("SETUP", t.sControl, m_F_s_Require() + "Transport: " + transport + "\r\n", vl_nTimeOut, resp);
        if (r != emVal_Ok)
        {
            CSFunc::s_S_Debug("RtspReplay: %s SETUP answered %d", vm_sUrl.c_str(), resp.nStatus);
            return r;
        }
        transport = resp.m_F_s_Header("Transport");
        if (vm_bUdp && Lower(transport).find("/tcp") != std::string::npos)
            return emVal_Fail; // answered with another transport than asked for
        const size_t sp = Lower(transport).find("server_port=");
        if (vm_bUdp && sp != std::string::npos)
        {
            // "server_port=RTP-RTCP", or the RTP port alone with RTCP on the next.
            char *end = nullptr;
            const long rtp = std::strtol(transport.c_str() + sp + 12, &end, 10);
            const long rtcp = *end == '-' ? std::strtol(end + 1, nullptr, 10) : rtp + 1;
            // 0 marks an unusable port, and m_F_b_SendReports then sends no reports for the track.
            t.nServerRtcpPort = rtp > 0 && rtcp > 0 && rtcp < 65536 ? int(rtcp) : 0;
        }
        const size_t il = Lower(transport).find("interleaved=");
        // The server may choose other channels than those asked for. 254 is the highest for RTP,
        // because RTCP takes the next one and a channel is one byte.
        t.nChannel = il == std::string::npos ? ch : std::atoi(transport.c_str() + il + 12);
        if (t.nChannel < 0 || t.nChannel > 254)
            return emVal_Fail;
        // Only the first SETUP answer names the session; m_F_s_Head sends that id with the
        // following ones, so all tracks join it.
        if (vm_sSession.empty() && !s_F_b_ParseSession(resp.m_F_s_Header("Session"), vm_sSession, vm_nKeepAliveMs))
            return emVal_Fail;
    }

    vm_vTiming.assign(vm_vTracks.size(), Timing());
    vm_sAggregate = aggregate;
    if (!vm_bReplay)
        return emVal_Ok;
    // Loopback ports for the demuxer: an even port whose odd neighbour (its RTCP port) is
    // free too.
    for (stDef_Track &t : vm_vTracks)
    {
        // Port 0 lets the system choose. An odd port is given up and tried again, up to 50 times;
        // with 40000 the second socket must also get 40001. Both are closed afterwards, so that
        // the demuxer can bind them itself.
        for (int tries = 0; tries < 50 && !t.nLocalPort; ++tries)
        {
            int a = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0), b = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof sa;
            if (a >= 0 && b >= 0 && ::bind(a, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 &&
                getsockname(a, reinterpret_cast<sockaddr *>(&sa), &len) == 0 && ntohs(sa.sin_port) % 2 == 0 &&
                ntohs(sa.sin_port) < 65534)
            {
                const int port = ntohs(sa.sin_port);
                sa.sin_port = htons(uint16_t(port + 1));
                bool used = false;
                // The probes of earlier tracks are closed by now, so the system could offer the
                // same port again.
                for (const stDef_Track &o : vm_vTracks)
                    used = used || o.nLocalPort == port;
                if (!used && ::bind(b, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0)
                    t.nLocalPort = port;
            }
            if (a >= 0)
                ::close(a);
            if (b >= 0)
                ::close(b);
        }
        if (!t.nLocalPort)
            return emVal_Fail;
    }
    // Opened last: as long as it is -1, m_F_b_Dispatch drops packets instead of sending them to
    // ports not yet chosen.
    vm_nUdp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (vm_nUdp < 0)
        return emVal_Fail;
    vm_vTiming.assign(vm_vTracks.size(), Timing());
    vm_sAggregate = aggregate;
    return emVal_Ok;
}

int CRtspReplay::m_F_n_Play(uint64_t vl_nStartTm, uint64_t vl_nEndTm, int vl_nTimeOut)
{
    if (vm_nSock < 0 || vm_vTracks.empty())
        return emVal_Fail;
    // Frames are timed from here until the first anchor arrives from the recording.
    vm_nStartTm = vl_nStartTm;
    Response resp;
    // Replay asks for wall-clock times, a live stream simply for everything from now on.
    const std::string range = vm_bReplay ? s_F_s_ClockRange(vl_nStartTm, vl_nEndTm) : std::string("npt=0.000-");
    const int r = m_F_n_Request("PLAY", vm_sAggregate, m_F_s_Require() + "Range: " + range + "\r\n", vl_nTimeOut, resp);
    if (r != emVal_Ok)
        CSFunc::s_S_Debug("RtspReplay: %s PLAY answered %d", vm_sUrl.c_str(), resp.nStatus);
    return r;
}

// Refuses a second start, since assigning over a running thread would end the process. From here
// on the relay thread owns the connection until m_S_Teardown joins it.
bool CRtspReplay::m_F_b_StartRelay()
{
    if (vm_nSock < 0 || vm_thRelay.joinable())
        return false;
    try
    {
        vm_thRelay = std::thread([this] {
            pthread_setname_np(pthread_self(), "rtsp-relay");
            m_S_Relay();
        });
    }
    catch (...)
    {
        // The thread constructor throws when the system has no thread to give.
        return false;
    }
    return true;
}

bool CRtspReplay::s_F_b_IsBye(const std::string &vl_sPacket)
{
    // A compound RTCP packet: walk its parts by their lengths.
    size_t off = 0;
    while (off + 4 <= vl_sPacket.size())
    {
        const uint8_t pt = uint8_t(vl_sPacket[off + 1]);
        if ((uint8_t(vl_sPacket[off]) >> 6) != 2)
            return false;
        // 203 is BYE, which usually follows a report in the same packet.
        if (pt == 203)
            return true;
        // The length field counts 32-bit words less one: 6 means 28 bytes. The step is at least 4,
        // so the walk always ends.
        off += (((size_t(uint8_t(vl_sPacket[off + 2])) << 8) | uint8_t(vl_sPacket[off + 3])) + 1) * 4;
    }
    return false;
}

// False means the server said goodbye on a track's RTCP channel. Packets on unknown channels are
// ignored and give true, as does everything while there is no loopback socket, which includes live
// sessions.
bool CRtspReplay::m_F_b_Dispatch(int vl_nChannel, const std::string &vl_sPacket)
{
    if (vm_nUdp < 0)
        return true;
    for (size_t i = 0; i < vm_vTracks.size(); ++i)
    {
        if (vl_nChannel == vm_vTracks[i].nChannel)
            m_S_OnRtp(i, vl_sPacket);
        else if (vl_nChannel == vm_vTracks[i].nChannel + 1 && s_F_b_IsBye(vl_sPacket))
            return false;
    }
    return true;
}

// Notes the packet's time for m_F_n_FrameTime, then passes it on unchanged to the track's loopback
// port. Anything shorter than the fixed header of 12 bytes or not of version 2 is dropped.
void CRtspReplay::m_S_OnRtp(size_t vl_nTrack, const std::string &vl_sPacket)
{
    const auto *p = reinterpret_cast<const uint8_t *>(vl_sPacket.data());
    const size_t n = vl_sPacket.size();
    if (n < 12 || (p[0] >> 6) != 2)
        return;
    const uint32_t ts = (uint32_t(p[4]) << 24) | (uint32_t(p[5]) << 16) | (uint32_t(p[6]) << 8) | p[7];
    {
        std::lock_guard<std::mutex> lock(vm_csTiming);
        Timing &tm = vm_vTiming[vl_nTrack];
        // The first packet defines tick zero, so its own difference is 0.
        if (!tm.bFirst)
        {
            tm.bFirst = true;
            tm.nLastTs = ts;
        }
        // The signed 32-bit difference carries nRel over a wrap: from 0xFFFFFF00 to 0x00000100 is
        // +512. A packet out of order moves it back a little.
        tm.nRel += int32_t(ts - tm.nLastTs);
        tm.nLastTs = ts;
        // The extension follows the contributing sources, four bytes each. It needs four bytes of
        // its own header and twelve of data, hence the 16 and the 3 words.
        const size_t ext = 12 + size_t(p[0] & 0x0f) * 4;
        if ((p[0] & 0x10) && n >= ext + 16 && ((uint16_t(p[ext]) << 8) | p[ext + 1]) == vs_nOnvifExtension &&
            ((uint16_t(p[ext + 2]) << 8) | p[ext + 3]) >= 3)
        {
            const uint8_t *q = p + ext + 4;
            const uint64_t secs = (uint32_t(q[0]) << 24) | (uint32_t(q[1]) << 16) | (uint32_t(q[2]) << 8) | q[3];
            const uint64_t frac = (uint32_t(q[4]) << 24) | (uint32_t(q[5]) << 16) | (uint32_t(q[6]) << 8) | q[7];
            const int clock = vm_vTracks[vl_nTrack].nClock;
            // The fraction is in units of 1/2^32 s: 0x80000000 gives 500 ms. The product fits in
            // 64 bits, so it is multiplied before the shift.
            const int64_t ms = (int64_t(secs) - vs_nNtpToUnix) * 1000 + int64_t((frac * 1000) >> 32);
            // The wall-clock time of tick zero: at 180000 ticks of a 90000 Hz clock, 2000 ms are
            // taken off. It stays the same for as long as the recording runs without a gap.
            const int64_t anchor = ms - tm.nRel * 1000 / clock;
            // A new anchor only where the recording jumps (a gap), not for rounding.
            if (ms > 0 && (tm.vAnchors.empty() || std::abs(anchor - tm.vAnchors.back().nMs) > 20))
            {
                tm.vAnchors.push_back({tm.nRel, anchor});
                // Keeps the list bounded in a long replay; the oldest anchor goes, since playback
                // has moved on.
                if (tm.vAnchors.size() > 256)
                    tm.vAnchors.erase(tm.vAnchors.begin());
            }
        }
    }
    const stDef_Track &t = vm_vTracks[vl_nTrack];
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(uint16_t(t.nLocalPort));
    ::sendto(vm_nUdp, p, n, 0, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    vm_nLastPacketTick.store(Tick(), std::memory_order_relaxed);
}

// Turns ticks since the first packet into wall-clock ms, using the last anchor at or before them.
// With anchors of 1000000 ms from tick 0 and 1060000 ms from tick 900000, tick 990000 at 90000 Hz
// gives 1060000 + 11000 = 1071000. It takes the lock because the relay may be adding anchors
// meanwhile.
uint64_t CRtspReplay::m_F_n_FrameTime(size_t vl_nTrack, int64_t vl_nTicks) const
{
    std::lock_guard<std::mutex> lock(vm_csTiming);
    if (vl_nTrack >= vm_vTiming.size() || vl_nTrack >= vm_vTracks.size())
        return vm_nStartTm;
    const int clock = vm_vTracks[vl_nTrack].nClock;
    const auto &anchors = vm_vTiming[vl_nTrack].vAnchors;
    int64_t base = int64_t(vm_nStartTm);
    if (!anchors.empty())
    {
        auto it = std::upper_bound(anchors.begin(), anchors.end(), vl_nTicks,
                                   [](int64_t v, const Timing::Anchor &a) { return v < a.nRel; });
        // Ticks before the first anchor use that one, being closer to the truth than the requested
        // start.
        base = (it == anchors.begin() ? *it : *std::prev(it)).nMs;
    }
    const int64_t t = base + vl_nTicks * 1000 / clock;
    // A negative time would turn into a huge unsigned one.
    return t > 0 ? uint64_t(t) : 0;
}

// Works off all buffered messages first and turns to the keep-alive and the socket only when none
// is complete. Ways out other than a requested stop record the tick of the end.
void CRtspReplay::m_S_Relay()
{
    uint64_t nextKeepAlive = Tick() + uint64_t(vm_nKeepAliveMs);
    for (;;)
    {
        Response resp;
        int channel = -1;
        std::string packet;
        const int r = m_F_n_Take(resp, channel, packet);
        if (r < 0)
        {
            CSFunc::s_S_Debug("RtspReplay: %s sent a malformed message", vm_sUrl.c_str());
            break;
        }
        if (r == 2)
        {
            if (m_F_b_Dispatch(channel, packet))
                continue;
            vm_bServerEnded = true;
            break;
        }
        if (r == 1)
            continue; // the answer to a keep-alive, or a request of the server
        if (Tick() >= nextKeepAlive)
        {
            // The server keeps the session only while it hears from us.
            nextKeepAlive = Tick() + uint64_t(vm_nKeepAliveMs);
            if (!m_F_b_Send(m_F_s_Head("GET_PARAMETER", vm_sUrl) + m_F_s_Require() + "\r\n"))
                break;
        }
        // Wakes at the next keep-alive or after a second, whichever is sooner.
        if (!m_F_b_Fill(std::min(nextKeepAlive, Tick() + 1000)))
        {
            if (vm_bStop || vm_bRelayStop)
                return;
            // A closed connection ends the session; a deadline only wakes us for the keep-alive.
            pollfd p{vm_nSock, POLLIN, 0};
            char c;
            // Peeking leaves the byte for the next read. Nothing pending means only the deadline
            // passed; a result of 0 is an orderly close and counts as the server's end, an error
            // does not.
            if (::poll(&p, 1, 0) > 0)
            {
                const ssize_t n = ::recv(vm_nSock, &c, 1, MSG_PEEK);
                if (n <= 0)
                {
                    vm_bServerEnded = n == 0;
                    if (n < 0)
                        CSFunc::s_S_Debug("RtspReplay: %s connection failed: %s", vm_sUrl.c_str(), std::strerror(errno));
                    break;
                }
            }
        }
    }
    vm_nEndedTick = Tick();
}

// The result holds borrowed descriptors that belong to the demuxer and must not be closed here.
// Only its RTP sockets are found, as the RTCP ports lie one above nLocalPort. If the directory
// cannot be opened the list is empty.
std::vector<int> CRtspReplay::m_F_v_ReaderSockets() const
{
    // The demuxer opens its own sockets on the local ports: found among this process's
    // descriptors by the address each is bound to.
    std::vector<int> out;
    DIR *d = ::opendir("/proc/self/fd");
    if (!d)
        return out;
    while (const dirent *e = ::readdir(d))
    {
        char *end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        // Skips "." and "..", the directory's own descriptor and the socket this class sends from.
        if (!end || *end || fd < 0 || fd == ::dirfd(d) || fd == vm_nUdp)
            continue;
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        int type = 0;
        socklen_t tlen = sizeof type;
        // The type test keeps a TCP socket with the same port number out.
        if (::getsockname(int(fd), reinterpret_cast<sockaddr *>(&sa), &len) != 0 || sa.sin_family != AF_INET ||
            ::getsockopt(int(fd), SOL_SOCKET, SO_TYPE, &type, &tlen) != 0 || type != SOCK_DGRAM)
            continue;
        for (const stDef_Track &t : vm_vTracks)
            if (t.nLocalPort && ntohs(sa.sin_port) == t.nLocalPort)
                out.push_back(int(fd));
    }
    ::closedir(d);
    return out;
}

// Asks without waiting whether a datagram is still unread in the sockets from m_F_v_ReaderSockets.
// An empty list counts as drained.
bool CRtspReplay::s_F_b_Drained(const std::vector<int> &vl_vSockets)
{
    for (const int fd : vl_vSockets)
    {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN))
            return false;
    }
    return true;
}

// The relay is stopped and joined first, because it would otherwise read the answer meant for this
// call. Without a session id there is nothing to end, and the sockets are just closed.
void CRtspReplay::m_S_Teardown(int vl_nTimeOut)
{
    vm_bRelayStop = true;
    if (vm_thRelay.joinable())
        vm_thRelay.join();
    if (vm_nSock >= 0 && !vm_sSession.empty())
    {
        Response resp;
        // Sent even when the owner is stopping: the server frees the session at once.
        if (m_F_b_Send(m_F_s_Head("TEARDOWN", vm_sUrl) + m_F_s_Require() + "\r\n"))
        {
            ::shutdown(vm_nSock, SHUT_WR);
            // At least 100 ms are allowed for the answer, even when the caller gives none.
            const uint64_t deadline = Tick() + uint64_t(std::max(100, vl_nTimeOut));
            const int cseq = vm_nCSeq;
            for (;;)
            {
                int channel = -1;
                std::string packet;
                const int r = m_F_n_Take(resp, channel, packet);
                if (r < 0 || (r == 1 && resp.nCSeq == cseq))
                    break;
                // The stop flags must be ignored here: vm_bRelayStop was set above and would end
                // the wait at once.
                if (r == 0 && !m_F_b_Fill(deadline, false))
                    break;
            }
        }
    }
    m_S_CloseSocket();
}

namespace
{
    // A wildcard address of the family of the connection's own address, port 0.
    bool WildcardOf(int sock, sockaddr_storage &ss, socklen_t &len)
    {
        len = sizeof ss;
        if (getsockname(sock, reinterpret_cast<sockaddr *>(&ss), &len) != 0)
            return false;
        // The family follows the control connection, so the camera can reach the UDP ports by the
        // same kind of address.
        if (ss.ss_family == AF_INET)
        {
            auto *a = reinterpret_cast<sockaddr_in *>(&ss);
            a->sin_addr.s_addr = htonl(INADDR_ANY);
            a->sin_port = 0;
            len = sizeof(sockaddr_in);
            return true;
        }
        if (ss.ss_family == AF_INET6)
        {
            auto *a = reinterpret_cast<sockaddr_in6 *>(&ss);
            a->sin6_addr = in6addr_any;
            a->sin6_port = 0;
            len = sizeof(sockaddr_in6);
            return true;
        }
        return false;
    }

    void SetPort(sockaddr_storage &ss, int port)
    {
        // Anything that is not IPv4 is treated as IPv6, so the address must be of one of these two
        // families.
        if (ss.ss_family == AF_INET)
            reinterpret_cast<sockaddr_in *>(&ss)->sin_port = htons(uint16_t(port));
        else
            reinterpret_cast<sockaddr_in6 *>(&ss)->sin6_port = htons(uint16_t(port));
    }

    int PortOf(const sockaddr_storage &ss)
    {
        return ntohs(ss.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in *>(&ss)->sin_port
                                             : reinterpret_cast<const sockaddr_in6 *>(&ss)->sin6_port);
    }

    // True when a datagram came from the camera's address (any port).
    bool SameHost(const sockaddr_storage &a, const sockaddr_storage &b)
    {
        // Ports are left out because a camera may send from others than it announced.
        if (a.ss_family != b.ss_family)
            return false;
        if (a.ss_family == AF_INET)
            return reinterpret_cast<const sockaddr_in *>(&a)->sin_addr.s_addr ==
                   reinterpret_cast<const sockaddr_in *>(&b)->sin_addr.s_addr;
        return std::memcmp(&reinterpret_cast<const sockaddr_in6 *>(&a)->sin6_addr,
                           &reinterpret_cast<const sockaddr_in6 *>(&b)->sin6_addr, sizeof(in6_addr)) == 0;
    }
}

namespace
{
    // Makes the connection's reads block until vs_nBatch bytes are there or vs_nGatherMs
    // passed (returning what came), for as long as it lives; then non-blocking again.
    // Each wake-up of a receiving thread costs far more than the bytes it moves, so a
    // stream is read about once a frame interval (25 fps), or sooner when a batch is full.
    class GatherReads
    {
    public:
        static constexpr int vs_nBatch = 128 * 1024;
        static constexpr int vs_nGatherMs = 40;
        explicit GatherReads(int fd) : m_fd(fd), m_flags(fcntl(fd, F_GETFL))
        {
            // The time limit is set before the socket is made blocking, so no read can hang
            // without one.
            Set(vs_nBatch, vs_nGatherMs * 1000);
            // A non-blocking read would return at once and gather nothing.
            if (m_flags >= 0)
                fcntl(fd, F_SETFL, m_flags & ~O_NONBLOCK);
        }
        ~GatherReads()
        {
            // The low mark has to go back to 1: m_F_b_Fill waits with poll, which Linux holds back
            // until the mark is reached, and a short TEARDOWN answer never reaches 128 KB.
            Set(1, 0);
            if (m_flags >= 0)
                fcntl(m_fd, F_SETFL, m_flags);
        }
        // A copy would restore the socket a second time, while the original still relies on its
        // settings.
        GatherReads(const GatherReads &) = delete;
        GatherReads &operator=(const GatherReads &) = delete;

    private:
        void Set(int lowat, int timeoutUs)
        {
            setsockopt(m_fd, SOL_SOCKET, SO_RCVLOWAT, &lowat, sizeof lowat);
            // 40000 us become 0 s and 40000 us; 0 in both fields means no limit.
            timeval tv{timeoutUs / 1000000, timeoutUs % 1000000};
            setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            // A send (the keep-alive) never blocks longer than a request may take.
            timeval snd{timeoutUs ? 5 : 0, 0};
            setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &snd, sizeof snd);
        }
        int m_fd;
        int m_flags;
    };
}

// Refuses an address that does not parse or needs TLS, and in that case changes nothing, so the
// caller can still report the old one.
bool CRtspReplay::m_F_b_Redirect(const std::string &vl_sLocation)
{
    CRtspUrl next;
    if (!SafeText(vl_sLocation) || !next.m_F_b_Parse(vl_sLocation) || next.m_F_b_Secure())
        return false; // this session speaks no TLS
    // The credentials go along only to the same host; another one gets those its
    // address names, if any.
    if (!next.m_F_b_HasUser() && Lower(next.m_F_s_Host()) == Lower(vm_objUrl.m_F_s_Host()))
        next.m_S_SetCredentials(vm_objUrl.m_F_s_User(), vm_objUrl.m_F_s_Pass());
    CSFunc::s_S_Debug("RtspReplay: %s moved to %s", vm_sUrl.c_str(), next.m_F_s_Redacted().c_str());
    m_S_CloseSocket();
    // Bytes left from the old server would otherwise be read as the start of the new one's answer.
    // The authorization state is reset below for the same reason: its challenge came from the old
    // server.
    vm_sRx.clear();
    vm_objUrl = next;
    vm_sUrl = next.m_F_s_Redacted();
    vm_objAuth = CHttpAuth();
    return true;
}

// Needs the control connection, whose family it copies. On success the track owns both sockets,
// which m_S_CloseSocket closes, and the transport text is replaced by one naming the two ports.
bool CRtspReplay::m_F_b_SetupUdp(stDef_Track &pl_stTrack, std::string &pl_sTransport)
{
    // An even port for RTP with its odd neighbour free for RTCP.
    for (int tries = 0; tries < 50 && pl_stTrack.nRtpSock < 0; ++tries)
    {
        sockaddr_storage ss{};
        socklen_t len = 0;
        // Filled in anew on each try, which puts the port back to 0 so that the system picks
        // another.
        if (!WildcardOf(vm_nSock, ss, len))
            return false;
        int a = ::socket(ss.ss_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        int b = ::socket(ss.ss_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        socklen_t got = sizeof ss;
        if (a >= 0 && b >= 0 && ::bind(a, reinterpret_cast<sockaddr *>(&ss), len) == 0 &&
            getsockname(a, reinterpret_cast<sockaddr *>(&ss), &got) == 0 && PortOf(ss) % 2 == 0 && PortOf(ss) < 65534)
        {
            SetPort(ss, PortOf(ss) + 1);
            if (::bind(b, reinterpret_cast<sockaddr *>(&ss), len) == 0)
            {
                pl_stTrack.nRtpSock = a;
                pl_stTrack.nRtcpSock = b;
                setsockopt(a, SOL_SOCKET, SO_RCVBUF, &vm_nUdpBuffer, sizeof vm_nUdpBuffer);
                // ss holds the RTCP port by now, so RTP is one less: 50001 gives "50000-50001".
                pl_sTransport = "RTP/AVP;unicast;client_port=" + std::to_string(PortOf(ss) - 1) + "-" +
                                std::to_string(PortOf(ss));
                return true;
            }
        }
        if (a >= 0)
            ::close(a);
        if (b >= 0)
            ::close(b);
    }
    return false;
}

// True while nothing is due; false only when the send fails. The answer is not awaited: the
// receive loops take it off the connection and drop it.
bool CRtspReplay::m_F_b_KeepAlive(uint64_t &pl_nNext)
{
    if (Tick() < pl_nNext)
        return true;
    // The server keeps the session only while it hears from us.
    pl_nNext = Tick() + uint64_t(vm_nKeepAliveMs);
    return m_F_b_Send(m_F_s_Head("GET_PARAMETER", vm_sUrl) + m_F_s_Require() + "\r\n");
}

// Builds one report state per track, in the order of vm_vTracks, since the receive loops use the
// same index for both. m_F_n_Receive calls it before either loop.
void CRtspReplay::m_S_StartReports()
{
    // A source id of our own, and our address as the canonical name.
    std::random_device rd;
    const uint32_t ssrc = (uint32_t(rd()) << 16) ^ uint32_t(rd());
    std::string cname = "Kvl_RtspClient";
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    char host[INET6_ADDRSTRLEN] = {};
    // Numeric form, so no name lookup can delay the start. If the address cannot be had the name
    // goes without it.
    if (getsockname(vm_nSock, reinterpret_cast<sockaddr *>(&ss), &len) == 0 &&
        getnameinfo(reinterpret_cast<sockaddr *>(&ss), len, host, sizeof host, nullptr, 0, NI_NUMERICHOST) == 0)
        cname += std::string("@") + host;
    vm_vRtcp.clear();
    for (const stDef_Track &t : vm_vTracks)
        vm_vRtcp.emplace_back(ssrc, cname, t.nClock);
    // The first report comes after half an interval.
    vm_nNextReport = Tick() + vs_nReportMs / 2;
}

// Sends what is due for each track that has a source. Over TCP false means the connection failed;
// over UDP the result is always true, because a lost report does no harm to the stream.
bool CRtspReplay::m_F_b_SendReports(uint64_t vl_nNowMs)
{
    if (vl_nNowMs < vm_nNextReport)
        return true;
    vm_nNextReport = vl_nNowMs + vs_nReportMs;
    sockaddr_storage peer{};
    socklen_t peerLen = sizeof peer;
    if (vm_bUdp && getpeername(vm_nSock, reinterpret_cast<sockaddr *>(&peer), &peerLen) != 0)
        return true;
    for (size_t i = 0; i < vm_vTracks.size() && i < vm_vRtcp.size(); ++i)
    {
        if (!vm_vRtcp[i].m_F_b_HasSource())
            continue;
        const stDef_Track &t = vm_vTracks[i];
        const std::vector<uint8_t> report = vm_vRtcp[i].m_F_v_Report(vl_nNowMs);
        if (vm_bUdp)
        {
            if (t.nRtcpSock < 0 || t.nServerRtcpPort <= 0)
                continue;
            SetPort(peer, t.nServerRtcpPort);
            ::sendto(t.nRtcpSock, report.data(), report.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&peer), peerLen);
            continue;
        }
        // An interleaved frame: the marker, the RTCP channel and the length, high byte first. A
        // report of 300 bytes has the length bytes 1 and 44.
        std::string frame = {'$', char(t.nChannel + 1), char(report.size() >> 8), char(report.size() & 0xFF)};
        frame.append(reinterpret_cast<const char *>(report.data()), report.size());
        if (!m_F_b_Send(frame))
            return false;
    }
    return true;
}

// Blocks the calling thread until the owner stops, which gives emVal_Ok, or the stream ends or
// fails, which gives emVal_Fail. vl_nSilenceMs is how long the stream may go without an RTP
// packet.
int CRtspReplay::m_F_n_Receive(IPacketSink &pl_objSink, int vl_nSilenceMs)
{
    if (vm_nSock < 0 || vm_vTracks.empty())
        return emVal_Fail;
    m_S_StartReports();
    return vm_bUdp ? m_F_n_ReceiveUdp(pl_objSink, vl_nSilenceMs) : m_F_n_ReceiveTcp(pl_objSink, vl_nSilenceMs);
}

int CRtspReplay::m_F_n_ReceiveTcp(IPacketSink &pl_objSink, int vl_nSilenceMs)
{
    // One read takes as much as the socket holds: many packets at once, taken apart in place.
    std::vector<char> buf(std::max<size_t>(256 * 1024, vs_nMaxHead + 4 * vs_nMaxInterleaved));
    // Bytes read together with the PLAY answer may already hold media, so they go to the front of
    // the buffer. They stay in order with what the socket delivers next.
    size_t have = vm_sRx.size();
    if (have > buf.size())
        return emVal_Fail;
    std::memcpy(buf.data(), vm_sRx.data(), have);
    vm_sRx.clear();
    uint64_t nextKeepAlive = Tick() + uint64_t(vm_nKeepAliveMs);
    uint64_t lastPacket = Tick();
    // A blocking read that returns once the batch is full or the gathering time is up, so a
    // stream costs one call per batch, not a poll and a read per packet.
    GatherReads gather(vm_nSock);
    for (;;)
    {
        const uint64_t now = Tick();
        size_t pos = 0;
        for (;;)
        {
            Response resp;
            int channel = -1;
            const char *packet = nullptr;
            size_t len = 0, used = 0;
            // pos moves over the messages, so nothing is shifted or copied per packet.
            const int k = s_F_n_Take(buf.data() + pos, have - pos, used, resp, channel, packet, len);
            if (k < 0)
            {
                CSFunc::s_S_Debug("RtspClient: %s sent a malformed message", vm_sUrl.c_str());
                return emVal_Fail;
            }
            if (k == 0)
                break;
            pos += used;
            if (k != 2)
                continue; // the answer to a keep-alive, or a request of the server
            for (size_t i = 0; i < vm_vTracks.size(); ++i)
            {
                const auto *bytes = reinterpret_cast<const uint8_t *>(packet);
                if (channel == vm_vTracks[i].nChannel)
                {
                    // Only RTP counts. A server that merely answers keep-alives is still taken for
                    // silent.
                    lastPacket = now;
                    vm_vRtcp[i].m_S_OnRtp(bytes, len, now);
                    // The bytes lie in this buffer and are overwritten by later reads, so a sink
                    // that needs them longer has to copy them.
                    pl_objSink.m_S_OnRtp(i, bytes, len, now);
                }
                else if (channel == vm_vTracks[i].nChannel + 1)
                {
                    if (s_F_b_IsBye(std::string(packet, len)))
                    {
                        vm_bServerEnded = true;
                        return emVal_Fail;
                    }
                    vm_vRtcp[i].m_S_OnRtcp(bytes, len, now);
                }
            }
        }
        if (pos > 0)
        {
            // Moves the incomplete rest to the front; the ranges may overlap, which memcpy does
            // not allow.
            std::memmove(buf.data(), buf.data() + pos, have - pos);
            have -= pos;
        }
        pl_objSink.m_S_OnIdle(now);
        // The read below waits about 40 ms at most, so a stop is seen soon after.
        if (vm_bStop)
            return emVal_Ok;
        if (!m_F_b_SendReports(now))
            return emVal_Fail;
        if (now > lastPacket + uint64_t(vl_nSilenceMs))
        {
            CSFunc::s_S_Debug("RtspClient: %s sent nothing for %d ms", vm_sUrl.c_str(), vl_nSilenceMs);
            return emVal_Fail;
        }
        if (!m_F_b_KeepAlive(nextKeepAlive))
            return emVal_Fail;
        // Tested before the read: asking for 0 bytes would return 0 and look like a closed
        // connection.
        if (have == buf.size())
            return emVal_Fail; // no message fits: malformed
        ssize_t n = ::recv(vm_nSock, buf.data() + have, buf.size() - have, 0);
        // The gathering time ran out with nothing read. Going round again lets the idle call,
        // reports and time limits run.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (n <= 0)
        {
            vm_bServerEnded = n == 0;
            if (n == 0 && have > 0)
                CSFunc::s_S_Debug("RtspClient: %s closed inside a message", vm_sUrl.c_str());
            else if (n < 0)
                CSFunc::s_S_Debug("RtspClient: %s connection failed: %s", vm_sUrl.c_str(), std::strerror(errno));
            return emVal_Fail;
        }
        have += size_t(n);
    }
}

// Media comes by UDP, while the TCP connection stays open for keep-alives and tells when the
// server goes. Both are watched by one poll.
int CRtspReplay::m_F_n_ReceiveUdp(IPacketSink &pl_objSink, int vl_nSilenceMs)
{
    sockaddr_storage peer{};
    socklen_t peerLen = sizeof peer;
    // Only datagrams from this address are accepted below.
    if (getpeername(vm_nSock, reinterpret_cast<sockaddr *>(&peer), &peerLen) != 0)
        return emVal_Fail;
    constexpr int kBatch = 32;
    constexpr size_t kMax = 65536;
    // 32 slots of 2048 bytes for RTP, one per datagram; the larger buffer takes a single RTCP
    // datagram of any size.
    std::vector<uint8_t> store(size_t(kBatch) * 2048);
    std::vector<uint8_t> big(kMax);
    mmsghdr msgs[kBatch];
    iovec iov[kBatch];
    sockaddr_storage from[kBatch];
    std::vector<pollfd> fds;
    // Entry 0 is the connection; track i has RTP at 1 + 2i and RTCP at 2 + 2i, so track 1 uses 3
    // and 4.
    fds.push_back({vm_nSock, POLLIN, 0});
    for (const stDef_Track &t : vm_vTracks)
    {
        fds.push_back({t.nRtpSock, POLLIN, 0});
        fds.push_back({t.nRtcpSock, POLLIN, 0});
    }
    uint64_t nextKeepAlive = Tick() + uint64_t(vm_nKeepAliveMs);
    uint64_t lastPacket = Tick();
    bool gathered = false;
    for (;;)
    {
        if (vm_bStop)
            return emVal_Ok;
        uint64_t now = Tick();
        if (now > lastPacket + uint64_t(vl_nSilenceMs))
        {
            CSFunc::s_S_Debug("RtspClient: %s sent nothing for %d ms", vm_sUrl.c_str(), vl_nSilenceMs);
            return emVal_Fail;
        }
        if (!m_F_b_KeepAlive(nextKeepAlive))
            return emVal_Fail;
        // The 100 ms bound lets the stop flag, the silence limit and the keep-alive be checked
        // when nothing arrives.
        const int rc = ::poll(fds.data(), fds.size(), 100);
        if (rc < 0 && errno != EINTR)
            return emVal_Fail;
        now = Tick();
        if (rc > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
        {
            // Answers to the keep-alive, requests of the server, or its end.
            char tmp[4096];
            const ssize_t n = ::recv(vm_nSock, tmp, sizeof tmp, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            {
                vm_bServerEnded = n == 0;
                return emVal_Fail;
            }
            if (n > 0)
                vm_sRx.append(tmp, size_t(n));
            // The messages are taken only to empty vm_sRx, which would otherwise grow with each
            // answer.
            for (;;)
            {
                Response resp;
                int channel = -1;
                std::string packet;
                const int k = m_F_n_Take(resp, channel, packet);
                if (k < 0)
                    return emVal_Fail;
                if (k == 0)
                    break;
            }
        }
        for (size_t i = 0; rc > 0 && i < vm_vTracks.size(); ++i)
        {
            if (fds[1 + 2 * i + 1].revents & POLLIN)
            {
                sockaddr_storage src{};
                socklen_t srcLen = sizeof src;
                // One RTCP datagram per pass is enough, because poll reports the socket again
                // while more are waiting.
                const ssize_t n = ::recvfrom(vm_vTracks[i].nRtcpSock, big.data(), big.size(), 0,
                                             reinterpret_cast<sockaddr *>(&src), &srcLen);
                if (n > 0 && SameHost(src, peer))
                {
                    if (s_F_b_IsBye(std::string(reinterpret_cast<const char *>(big.data()), size_t(n))))
                    {
                        vm_bServerEnded = true;
                        return emVal_Fail;
                    }
                    vm_vRtcp[i].m_S_OnRtcp(big.data(), size_t(n), now);
                }
            }
            if (!(fds[1 + 2 * i].revents & POLLIN))
                continue;
            // A batch of datagrams per call, until the socket is empty.
            for (;;)
            {
                // Prepared before every call, since the kernel overwrites the address length and
                // the flags of each entry it fills.
                for (int m = 0; m < kBatch; ++m)
                {
                    iov[m] = {store.data() + size_t(m) * 2048, 2048};
                    msgs[m] = mmsghdr{};
                    msgs[m].msg_hdr.msg_iov = &iov[m];
                    msgs[m].msg_hdr.msg_iovlen = 1;
                    msgs[m].msg_hdr.msg_name = &from[m];
                    msgs[m].msg_hdr.msg_namelen = sizeof from[m];
                }
                const int got = ::recvmmsg(vm_vTracks[i].nRtpSock, msgs, kBatch, MSG_DONTWAIT, nullptr);
                if (got <= 0)
                    break;
                for (int m = 0; m < got; ++m)
                {
                    if ((msgs[m].msg_hdr.msg_flags & MSG_TRUNC) || !SameHost(from[m], peer))
                        continue; // larger than a camera sends on a LAN, or not from the camera
                    lastPacket = now;
                    vm_vRtcp[i].m_S_OnRtp(store.data() + size_t(m) * 2048, msgs[m].msg_len, now);
                    pl_objSink.m_S_OnRtp(i, store.data() + size_t(m) * 2048, msgs[m].msg_len, now);
                }
                // Fewer than 32 means the socket was emptied, which saves a call that would find
                // nothing.
                if (got < kBatch)
                    break;
            }
            gathered = true;
        }
        pl_objSink.m_S_OnIdle(now);
        // The result is not needed: over UDP it is always true.
        m_F_b_SendReports(now);
        if (gathered)
        {
            // Let the next packets gather in the socket buffer: one batch per wake-up.
            gathered = false;
            // Only after RTP was read, so a quiet stream waits in poll instead. The receive buffer
            // has to hold what arrives in these 40 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(GatherReads::vs_nGatherMs));
        }
    }
}
