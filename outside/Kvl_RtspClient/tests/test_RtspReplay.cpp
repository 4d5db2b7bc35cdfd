// Replay of a recording from an ONVIF device against a scripted RTSP server: the server
// checks the requests, and its RTP comes from ffmpeg sending a real H.264 clip, forwarded
// interleaved on the RTSP connection.

#include "outside/Kvl_RtspClient/CRtspClient.h"
#include "outside/Kvl_RtspClient/CRtspReplay.h"
#include "outside/Kvl_RtspClient/tests/RingFrames.h"

#include "codec/video/CFfmpegDec_H264.h"
#include "global/shm/CShmEncAudio_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "base/CSFunc.h"
#include "platform/QxSystem.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace
{
    using namespace RingFrames;
    using Status = CRtspClient::emDef_Status;

    // 2024-02-29 23:59:59.500 UTC: a leap day whose replay runs into the next month.
    constexpr uint64_t vs_nStart = 1709251199500ULL;

    uint64_t Tick() { return QxSys::GetTickCount64(); }

    std::string Md5(const std::string &s)
    {
        return CSFunc::s_F_s_GetHash(s.data(), uint32_t(s.size()), CSFunc::vs_nCALG_MD5).toStdString();
    }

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

    // A recording server for one replay client at a time.
    class ReplayServer
    {
    public:
        struct Config
        {
            std::string sdp;           // media description from ffmpeg
            std::string clip;          // H.264 clip streamed after PLAY; empty: none
            std::string auth = "none"; // none, basic, digest
            std::string user = "adm", pass;
            uint64_t ntpBaseMs = 0;    // non-zero: add the ONVIF NTP extension from this time
        };

        explicit ReplayServer(Config c) : m_cfg(std::move(c))
        {
            m_listen = QxTest::ListenLoopback(&m_port, 4);
            EXPECT_GE(m_listen, 0) << "listen failed";
            m_thread = std::thread([this] { Serve(); });
        }
        ~ReplayServer()
        {
            m_stop = true;
            m_thread.join();
            StopFfmpeg();
            ::close(m_listen);
        }

        int Port() const { return m_port; }
        std::string Base() const { return "rtsp://127.0.0.1:" + std::to_string(m_port) + "/rec/"; }
        std::vector<Request> Requests()
        {
            std::lock_guard<std::mutex> l(m_mx);
            return m_requests;
        }
        const Request *Find(const std::vector<Request> &all, const std::string &method, bool authorised = true)
        {
            for (const Request &r : all)
                if (r.method == method && (!authorised || m_cfg.auth == "none" || !r.Header("authorization").empty()))
                    return &r;
            return nullptr;
        }
        bool Has(const std::string &method)
        {
            auto all = Requests();
            return Find(all, method, false) != nullptr;
        }

    private:
        void Serve()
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
                StopFfmpeg();
            }
        }

        bool Authorised(const Request &r)
        {
            const std::string h = r.Header("authorization");
            if (m_cfg.auth == "none")
                return true;
            if (m_cfg.auth == "basic")
                return h == "Basic " + QByteArray::fromStdString(m_cfg.user + ":" + m_cfg.pass).toBase64().toStdString();
            if (h.rfind("Digest ", 0) != 0 || Param(h, "nonce") != "n0nce" || Param(h, "uri") != r.url ||
                Param(h, "username") != m_cfg.user)
                return false;
            const std::string ha1 = Md5(m_cfg.user + ":QX:" + m_cfg.pass), ha2 = Md5(r.method + ":" + r.url);
            return Param(h, "response") == Md5(ha1 + ":n0nce:" + ha2);
        }

        void Send(int fd, const std::string &s) { ::send(fd, s.data(), s.size(), MSG_NOSIGNAL); }

        void Interleave(int fd, int ch, const uint8_t *d, size_t n)
        {
            std::string s = {'$', char(ch), char(n >> 8), char(n & 0xff)};
            s.append(reinterpret_cast<const char *>(d), n);
            Send(fd, s);
        }

        void Answer(int fd, const Request &r)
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
                if (!StartFfmpeg())
                    m_byeDue = true;
            }
            else
                Send(fd, "RTSP/1.0 200 OK\r\n" + cseq + "Session: 4711\r\n\r\n");
        }

        // One client connection: requests in, ffmpeg's packets out.
        void Connection(int fd)
        {
            std::string rx;
            uint32_t ts0 = 0;
            bool haveTs0 = false;
            while (!m_stop)
            {
                pollfd p[2] = {{fd, POLLIN, 0}, {m_udp, POLLIN, 0}};
                int n = ::poll(p, m_udp >= 0 ? 2 : 1, 50);
                if (n < 0)
                    break;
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
                        if (m_cfg.ntpBaseMs && !(buf[0] & 0x10) && (buf[0] & 0x0f) == 0)
                        {
                            // The ONVIF extension after the fixed header: NTP time of this packet.
                            const uint64_t ms = m_cfg.ntpBaseMs + uint64_t(uint32_t(ts - ts0)) / 90;
                            const uint64_t secs = ms / 1000 + 2208988800ULL;
                            const uint64_t frac = ((ms % 1000) << 32) / 1000;
                            uint8_t ext[16] = {0xAB, 0xAC, 0, 3};
                            for (int i = 0; i < 4; ++i)
                            {
                                ext[4 + i] = uint8_t(secs >> (24 - 8 * i));
                                ext[8 + i] = uint8_t(frac >> (24 - 8 * i));
                            }
                            std::vector<uint8_t> pkt(buf, buf + 12);
                            pkt[0] |= 0x10;
                            pkt.insert(pkt.end(), ext, ext + 16);
                            pkt.insert(pkt.end(), buf + 12, buf + len);
                            Interleave(fd, 0, pkt.data(), pkt.size());
                        }
                        else
                            Interleave(fd, 0, buf, size_t(len));
                    }
                }
                else if (m_playing && !m_byeDue && FfmpegDone())
                    m_byeDue = true; // the clip has ended and its packets are all sent
                if (m_byeDue && !m_byeSent)
                {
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
                        for (char &ch : k)
                            ch = char(std::tolower(static_cast<unsigned char>(ch)));
                        r.headers[k] = c == std::string::npos ? std::string() : line.substr(line.find_first_not_of(' ', c + 1));
                    }
                    r.afterBye = m_byeSent;
                    {
                        std::lock_guard<std::mutex> l(m_mx);
                        m_requests.push_back(r);
                    }
                    Answer(fd, r);
                }
            }
        }

        bool StartFfmpeg()
        {
            if (m_cfg.clip.empty())
                return false;
            int rtcp = -1;
            m_udp = Udp(m_udpPort);
            rtcp = Udp(m_rtcpPort);
            m_rtcp = rtcp;
            const std::string url = "rtp://127.0.0.1:" + std::to_string(m_udpPort) + "?rtcpport=" + std::to_string(m_rtcpPort);
            std::vector<std::string> args = {"ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-i", m_cfg.clip, "-c",
                                             "copy", "-f", "rtp", "-sdp_file", "/dev/null", url};
            std::vector<char *> argv;
            for (auto &a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            return posix_spawnp(&m_ffmpeg, "ffmpeg", nullptr, nullptr, argv.data(), environ) == 0;
        }
        bool FfmpegDone()
        {
            if (m_ffmpeg <= 0)
                return true;
            if (waitpid(m_ffmpeg, nullptr, WNOHANG) != m_ffmpeg)
                return false;
            m_ffmpeg = -1;
            return true;
        }
        void StopFfmpeg()
        {
            if (m_ffmpeg > 0)
            {
                kill(m_ffmpeg, SIGKILL);
                waitpid(m_ffmpeg, nullptr, 0);
                m_ffmpeg = -1;
            }
            for (int *fd : {&m_udp, &m_rtcp})
                if (*fd >= 0)
                {
                    ::close(*fd);
                    *fd = -1;
                }
        }
        static int Udp(int &port)
        {
            int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof sa;
            ::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
            getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
            port = ntohs(sa.sin_port);
            int big = 4 << 20;
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
            return fd;
        }

        Config m_cfg;
        int m_listen = -1, m_port = 0;
        int m_udp = -1, m_rtcp = -1, m_udpPort = 0, m_rtcpPort = 0;
        pid_t m_ffmpeg = -1;
        bool m_playing = false, m_byeDue = false, m_byeSent = false;
        std::atomic<bool> m_stop{false};
        std::mutex m_mx;
        std::vector<Request> m_requests;
        std::thread m_thread;
    };


    // Every frame in the ring from its oldest GOP on, once the client has ended.
    template <class R>
    std::vector<Frame> Collect(CShmEncVideo_QX &ring, const R &replay, int timeoutMs)
    {
        std::vector<Frame> out;
        if (!Await([&] { return replay.Status() > 2; }, timeoutMs))
            return out;
        CShmEncVideo::stDef_GetPeriodFrame req, prev;
        req.nEndTm = UINT64_MAX;
        for (const CShmEncVideo::stDef_GetPeriodFrame *p = nullptr;;)
        {
            const int r = ring.m_F_n_GetPeriodFrame(req, p, true);
            if (r <= 0)
                break;
            Frame f;
            std::memcpy(&f.head, req.pFrame, sizeof(f.head));
            const uint8_t *payload = reinterpret_cast<const uint8_t *>(req.pFrame) + sizeof(f.head);
            f.data.assign(payload, payload + f.head.nSize);
            out.push_back(std::move(f));
            prev = req;
            p = &prev;
            req = CShmEncVideo::stDef_GetPeriodFrame();
            req.nEndTm = UINT64_MAX;
        }
        return out;
    }

    std::vector<Gop> Gops(const std::vector<Frame> &frames)
    {
        std::vector<Gop> gops;
        for (const Frame &f : frames)
        {
            if (f.head.byFlag & nsRecord::QX_FRAME_KEY)
                gops.emplace_back();
            if (!gops.empty())
                gops.back().push_back(f);
        }
        return gops;
    }


    struct Media
    {
        QxTest::TempDir dir;
        std::string clip = dir.Path("rec.h264");
        std::string sdp;
        bool ok = false;
        Media()
        {
            // 2 s at 25 pictures a second, a key frame every 10.
            const std::string f = "ffmpeg -nostdin -y -loglevel error ";
            ok = QxTest::Shell(f + "-f lavfi -i testsrc=size=320x240:rate=25 -t 2 -c:v libx264 -bf 0 -g 10 "
                                   "-pix_fmt yuv420p -f h264 " + clip) == 0 &&
                 QxTest::Shell(f + "-i " + clip + " -c copy -frames:v 1 -f rtp -sdp_file " + dir.Path("rec.sdp") +
                               " rtp://127.0.0.1:9 >/dev/null") == 0;
            std::ifstream in(dir.Path("rec.sdp"));
            std::stringstream ss;
            ss << in.rdbuf();
            sdp = ss.str();
            ok = ok && sdp.find("m=video") != std::string::npos;
        }
    };
    Media *g_media = nullptr;

    // Diagnostics go to stderr while it lives (set before any client thread runs).
    struct DebugToStderr
    {
        const bool had = std::getenv("QX_DEBUG") != nullptr;
        DebugToStderr() { ::setenv("QX_DEBUG", "1", 0); }
        ~DebugToStderr()
        {
            if (!had)
                ::unsetenv("QX_DEBUG");
        }
    };

    // The replay slot as the ONVIF driver sets it up: device 65, channel 0, main stream.
    struct Replay
    {
        CShmEncVideo_QX *video = new CShmEncVideo_QX(65, 0, 0, true);
        CShmEncAudio_QX *audio = new CShmEncAudio_QX(65, 0, 0, true);
        std::unique_ptr<CRtspClient> client = std::make_unique<CRtspClient>();
        CRtspClient::stDef_RtspConnectInfo info;

        Replay(int port, const std::string &user, const std::string &pass, uint64_t endTm)
        {
            info.sUrl = QString::fromStdString("rtsp://" + user + ":" + pass + "@127.0.0.1:" + std::to_string(port) +
                                               "/rec");
            info.nTimeOut1 = 5000;
            info.nTimeOut2 = 10000;
            info.pShmVideo = video;
            info.pShmAudio = audio;
            info.nReplay = 1;
            info.nReplayStartTm = vs_nStart;
            info.nReplayEndTm = endTm;
        }
        ~Replay()
        {
            client.reset();
            video->m_S_DeleteSelf(&video);
            audio->m_S_DeleteSelf(&audio);
        }
        int Status() const { return client->m_F_n_GetConnectStatus(); }
        bool AwaitStatus(int s, int ms) { return Await([&] { return Status() == s; }, ms); }
    };

    class RtspReplayTest : public ::testing::Test
    {
    public:
        static void SetUpTestSuite()
        {
            if (QxTest::HaveProgram("ffmpeg"))
                g_media = new Media;
        }
        static void TearDownTestSuite()
        {
            delete g_media;
            g_media = nullptr;
        }

    protected:
        void SetUp() override
        {
            if (!g_media || !g_media->ok)
                GTEST_SKIP() << "ffmpeg missing";
        }
        ReplayServer::Config Config(const std::string &auth, const std::string &pass)
        {
            ReplayServer::Config c;
            c.sdp = g_media->sdp;
            c.clip = g_media->clip;
            c.auth = auth;
            c.pass = pass;
            return c;
        }
        QxTest::TempInstance instance;
    };
}

TEST(RtspReplayText, ClockRangeIsUtcWithMilliseconds)
{
    struct Case
    {
        uint64_t start, end;
        const char *text;
    } cases[] = {
        {vs_nStart, vs_nStart + 10000, "clock=20240229T235959.500Z-20240301T000009.500Z"},
        {0, 1, "clock=19700101T000000.000Z-19700101T000000.001Z"},
        {vs_nStart, 0, "clock=20240229T235959.500Z-"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CRtspReplay::s_F_s_ClockRange(c.start, c.end), c.text);
}

TEST(RtspReplayText, TracksResolveAgainstTheBaseVideoFirst)
{
    const std::string sdp = "v=0\r\ns=x\r\na=control:rtsp://cam/rec/all\r\n"
                            "m=audio 0 RTP/AVP 0\r\na=control:track2\r\n"
                            "m=application 0 RTP/AVP 107\r\na=control:meta\r\n"
                            "m=video 0 RTP/AVP 96\r\nc=IN IP4 10.0.0.1\r\na=rtpmap:96 H264/90000\r\n"
                            "a=fmtp:96 packetization-mode=1\r\na=control:track1\r\n";
    std::vector<CRtspReplay::stDef_Track> tracks;
    std::string aggregate;
    ASSERT_TRUE(CRtspReplay::s_F_b_ParseSdp(sdp, "rtsp://cam/rec/", true, tracks, aggregate));
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(aggregate, "rtsp://cam/rec/all");
    EXPECT_EQ(tracks[0].sMedia, "video");
    EXPECT_EQ(tracks[0].sControl, "rtsp://cam/rec/track1");
    EXPECT_EQ(tracks[0].nClock, 90000);
    EXPECT_EQ(tracks[1].sControl, "rtsp://cam/rec/track2");
    EXPECT_EQ(tracks[1].nClock, 8000);
    for (const std::string &l : tracks[0].vLines)
        EXPECT_TRUE(l.rfind("c=", 0) != 0 && l.find("control") == std::string::npos) << l;

    ASSERT_TRUE(CRtspReplay::s_F_b_ParseSdp(sdp, "rtsp://cam/rec/", false, tracks, aggregate));
    EXPECT_EQ(tracks.size(), 1u);
    // No video, or an address that would split a request line: nothing to replay.
    EXPECT_FALSE(CRtspReplay::s_F_b_ParseSdp("v=0\r\nm=audio 0 RTP/AVP 0\r\n", "rtsp://cam/", true, tracks, aggregate));
    EXPECT_FALSE(CRtspReplay::s_F_b_ParseSdp("m=video 0 RTP/AVP 96\r\na=control:a b\r\n", "rtsp://cam/", true, tracks,
                                             aggregate));

    // A lone CR or another control character inside a line adds no line to the local description.
    const std::string odd = "m=video 0 RTP/AVP 96\na=fmtp:96 x=1\rc=IN IP4 10.9.9.9\r\na=x\x01y\r\n"
                            "a=rtpmap:96 H264/90000\n";
    ASSERT_TRUE(CRtspReplay::s_F_b_ParseSdp(odd, "rtsp://cam/", true, tracks, aggregate));
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].vLines,
              (std::vector<std::string>{"m=video %PORT% RTP/AVP 96", "a=fmtp:96 x=1", "a=rtpmap:96 H264/90000"}));
}

// The whole replay with Digest: exact requests, whole decodable GOPs at the recording's
// times, the end the server announces, and the teardown.
TEST_F(RtspReplayTest, ReplaysTheRangeAsWholeGopsAndEndsWithTheServer)
{
    const std::string pass = "p@ss:w/rd";
    ReplayServer server(Config("digest", pass));
    Replay r(server.Port(), "adm", pass, vs_nStart + 10000);
    CShmEncVideo_QX reader(65, 0, 0, false);
    r.client->m_S_Connect(&r.info);
    const std::vector<Gop> gops = Gops(Collect(reader, r, 10000));
    ASSERT_EQ(r.Status(), Status::emVal_ReplayEnd);
    EXPECT_EQ(r.video->m_F_p_GetData()->nStatus.Load(), int(Status::emVal_ReplayEnd));
    ASSERT_TRUE(Await([&] { return server.Has("TEARDOWN"); }, 3000));

    const auto all = server.Requests();
    const Request *setup = server.Find(all, "SETUP");
    const Request *play = server.Find(all, "PLAY");
    const Request *teardown = server.Find(all, "TEARDOWN");
    ASSERT_TRUE(setup && play && teardown);
    EXPECT_EQ(setup->url, server.Base() + "trackID=0");
    EXPECT_NE(setup->Header("transport").find("RTP/AVP/TCP;unicast;interleaved=0-1"), std::string::npos);
    EXPECT_EQ(play->url, server.Base()); // the aggregate control "*"
    EXPECT_EQ(play->Header("range"), "clock=20240229T235959.500Z-20240301T000009.500Z");
    for (const Request *q : {setup, play, teardown})
    {
        EXPECT_EQ(q->Header("require"), "onvif-replay") << q->method;
        EXPECT_NE(q->Header("authorization").find("Digest "), std::string::npos) << q->method;
    }
    EXPECT_EQ(play->Header("session"), "4711");
    EXPECT_EQ(teardown->Header("session"), "4711");

    ASSERT_GE(gops.size(), 4u);
    uint64_t last = 0;
    for (size_t i = 0; i < gops.size(); ++i)
    {
        const Gop &g = gops[i];
        EXPECT_TRUE(g.front().head.byFlag & nsRecord::QX_FRAME_KEY);
        EXPECT_GT(g.front().head.wExtra, 0);
        if (i + 1 < gops.size())
        {
            EXPECT_EQ(g.size(), 10u);
        }
        for (const Frame &f : g)
        {
            EXPECT_GE(f.head.nTm, last);
            last = f.head.nTm;
        }
        EXPECT_GE(DecodeGop("H264", g), int(g.size()) - 1);
    }
    // Without the NTP extension the RTP time counts from the replay start.
    EXPECT_EQ(gops.front().front().head.nTm, vs_nStart);
    EXPECT_NEAR(double(gops.back().back().head.nTm), double(vs_nStart + 1960), 80.0);
}

// The server's NTP extension gives the frame times; the first frame past the end time
// ends the replay while the server still sends.
TEST_F(RtspReplayTest, NtpExtensionTimesFramesAndTheEndTimeStopsTheReplay)
{
    ReplayServer::Config c = Config("basic", "secret");
    c.ntpBaseMs = vs_nStart + 60000; // the recording begins a minute into the range
    ReplayServer server(c);
    const uint64_t end = vs_nStart + 60000 + 800;
    Replay r(server.Port(), "adm", "secret", end);
    CShmEncVideo_QX reader(65, 0, 0, false);
    r.client->m_S_Connect(&r.info);
    const std::vector<Frame> frames = Collect(reader, r, 10000);
    ASSERT_EQ(r.Status(), Status::emVal_ReplayEnd);
    ASSERT_TRUE(Await([&] { return server.Has("TEARDOWN"); }, 3000));
    const auto all = server.Requests();
    EXPECT_FALSE(server.Find(all, "TEARDOWN")->afterBye) << "ended only with the server";
    ASSERT_GE(frames.size(), 15u);
    EXPECT_NEAR(double(frames.front().head.nTm), double(vs_nStart + 60000), 2.0);
    EXPECT_LE(frames.back().head.nTm, end);
    EXPECT_GE(frames.back().head.nTm, end - 80);
}

// A refused password never reaches SETUP or PLAY, and never appears in the diagnostics.
TEST_F(RtspReplayTest, WrongPasswordNeverStreams)
{
    for (const char *auth : {"basic", "digest"})
    {
        DebugToStderr debug;
        ReplayServer server(Config(auth, "right"));
        QxTest::TempDir logDir;
        const std::string log = logDir.Path("stderr");
        const int saved = ::dup(2);
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, 2);
        {
            Replay r(server.Port(), "adm", "Wr0ngSecret", vs_nStart + 10000);
            bool sawStreaming = false;
            r.client->m_S_Connect(&r.info);
            Await(
                [&] {
                    sawStreaming = sawStreaming || r.Status() == 2;
                    return r.Status() > 2;
                },
                5000);
            EXPECT_EQ(r.Status(), Status::emVal_AuthFail) << auth;
            EXPECT_FALSE(sawStreaming);
            EXPECT_NE(r.video->m_F_p_GetData()->nStatus.Load(), 2);
        }
        ::dup2(saved, 2);
        ::close(saved);
        ::close(fd);
        EXPECT_FALSE(server.Has("SETUP") || server.Has("PLAY")) << auth;
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str().find("Wr0ngSecret"), std::string::npos) << text.str();
    }
}

TEST_F(RtspReplayTest, StopTearsTheSessionDown)
{
    ReplayServer server(Config("none", ""));
    auto r = std::make_unique<Replay>(server.Port(), "", "", vs_nStart + 10000);
    r->client->m_S_Connect(&r->info);
    ASSERT_TRUE(r->AwaitStatus(Status::emVal_Streaming, 8000)) << "status " << r->Status();
    const uint64_t t0 = Tick();
    r->client.reset();
    EXPECT_LT(Tick() - t0, 3000u) << "the stop waited for the server";
    ASSERT_TRUE(Await([&] { return server.Has("TEARDOWN"); }, 3000));
    const auto all = server.Requests();
    const Request *teardown = server.Find(all, "TEARDOWN");
    EXPECT_EQ(teardown->Header("require"), "onvif-replay");
    EXPECT_EQ(teardown->Header("session"), "4711");
}

namespace
{
    // A broken or hostile RTSP server: answers the n-th request with the n-th scripted
    // text ("{cseq}" becomes the request's CSeq), then keeps the connection open and silent.
    class ScriptServer
    {
    public:
        explicit ScriptServer(std::vector<std::string> replies) : m_replies(std::move(replies))
        {
            m_listen = QxTest::ListenLoopback(&m_port, 4);
            EXPECT_GE(m_listen, 0) << "listen failed";
            m_thread = std::thread([this] { Serve(); });
        }
        ~ScriptServer()
        {
            m_stop = true;
            m_thread.join();
            ::close(m_listen);
        }
        int Port() const { return m_port; }
        int Requests() const { return m_requests; }

    private:
        bool Readable(int fd)
        {
            pollfd p{fd, POLLIN, 0};
            return !m_stop && ::poll(&p, 1, 50) > 0;
        }
        void Serve()
        {
            int fd = -1;
            while (!m_stop && fd < 0)
                if (Readable(m_listen))
                    fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            std::string rx;
            while (!m_stop && fd >= 0)
            {
                if (!Readable(fd))
                    continue;
                char buf[4096];
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                rx.append(buf, size_t(n));
                for (size_t end; (end = rx.find("\r\n\r\n")) != std::string::npos;)
                {
                    const std::string head = rx.substr(0, end);
                    rx.erase(0, end + 4);
                    const size_t c = head.find("CSeq: ");
                    const std::string cseq = c == std::string::npos ? "0" : head.substr(c + 6, head.find('\r', c) - c - 6);
                    if (size_t(m_requests) < m_replies.size())
                    {
                        std::string reply = m_replies[size_t(m_requests)];
                        for (size_t p; (p = reply.find("{cseq}")) != std::string::npos;)
                            reply.replace(p, 6, cseq);
                        ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
                    }
                    ++m_requests;
                }
            }
            if (fd >= 0)
                ::close(fd);
        }

        std::vector<std::string> m_replies;
        int m_listen = -1;
        int m_port = 0;
        std::atomic<bool> m_stop{false};
        std::atomic<int> m_requests{0};
        std::thread m_thread;
    };
}

// Whatever a broken server answers, the replay fails with status 6 within its time-out,
// writes nothing into the rings and never names the password; a stop while the server
// stalls ends at once.
TEST(RtspReplayHostile, BrokenAnswersFailCleanly)
{
    QxTest::TempInstance instance;
    const std::string ok = "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\n";
    const std::string sdp = "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:t1\r\n";
    const std::string describe = ok + "Content-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
    struct Case
    {
        const char *name;
        std::vector<std::string> replies;
    } cases[] = {
        {"huge Content-Length", {ok + "Content-Length: 99999999999\r\n\r\n"}},
        {"negative Content-Length", {ok + "Content-Length: -5\r\n\r\n"}},
        {"endless header", {ok + "X-Pad: " + std::string(100000, 'a')}},
        {"not RTSP", {std::string("\x16\x03\x01 hello\r\n\r\n")}},
        {"interleaved packet cut short", {std::string("$\x00\xff\xff", 4) + "0123456789"}},
        {"no answer", {}},
        {"no video track", {ok + "Content-Length: 26\r\n\r\nv=0\r\nm=audio 0 RTP/AVP 0\r\n"}},
        {"channel out of range", {describe, ok + "Session: 1\r\nTransport: RTP/AVP/TCP;interleaved=300-301\r\n\r\n"}},
        {"no session", {describe, ok + "Transport: RTP/AVP/TCP;interleaved=0-1\r\n\r\n"}},
        {"session splits a line", {describe, ok + "Session: a\x01" "b\r\nTransport: RTP/AVP/TCP;interleaved=0-1\r\n\r\n"}},
    };

    DebugToStderr debug;
    QxTest::TempDir logDir;
    const std::string log = logDir.Path("stderr");
    const int saved = ::dup(2);
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, 2);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        ScriptServer server(c.replies);
        Replay r(server.Port(), "adm", "S3cretPw", vs_nStart + 10000);
        r.info.nTimeOut1 = 1500;
        r.client->m_S_Connect(&r.info);
        EXPECT_TRUE(r.AwaitStatus(Status::emVal_ConnectFail, 5000)) << "status " << r.Status();
        EXPECT_EQ(r.video->m_F_p_GetData()->nNewestTm.Load(), 0u);
    }
    {
        // A stop while the server stalls.
        ScriptServer server({});
        Replay r(server.Port(), "adm", "S3cretPw", vs_nStart + 10000);
        r.info.nTimeOut1 = 60000;
        r.client->m_S_Connect(&r.info);
        ASSERT_TRUE(Await([&] { return server.Requests() > 0; }, 5000));
        const uint64_t t0 = Tick();
        r.client.reset();
        EXPECT_LT(Tick() - t0, 3000u) << "the stop waited for the server";
    }
    ::dup2(saved, 2);
    ::close(saved);
    ::close(fd);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().find("S3cretPw"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("RtspReplay"), std::string::npos) << "the failures were reported";
}
