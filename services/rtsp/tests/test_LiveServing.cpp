// Live streams of the camera rings through the real service: access, stream names, SDP and
// a real client (ffprobe), directly and through the HTTP tunnel.
#include "testkit/DecFeed.h"
#include "services/rtsp/tests/PlayHoldProxy.h"
#include "testkit/RtspServiceFixture.h"
#include "testkit/GopTableFixture.h"

#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmEncAudio_QX.h"
#include "global/crypto/CWinAES_QX.h"
#include "services/rtsp/CShmSource.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <functional>
#include <optional>
#include <set>
#include <poll.h>
#include <thread>

using namespace RtspTest;

namespace
{
    // The ring's parameter-set text of an H.264 clip: Base64 SPS and PPS, comma-separated.
    std::string SpropOf(const std::vector<uint8_t> &d)
    {
        const std::vector<ClipKit::Nal> nals = ClipKit::StartCodes(d);
        std::string sps, pps;
        for (size_t i = 0; i < nals.size(); ++i)
        {
            const size_t end = i + 1 < nals.size() ? nals[i + 1].start : d.size();
            const int type = d[nals[i].payload] & 0x1F;
            const QByteArray b64 =
                QByteArray(reinterpret_cast<const char *>(d.data() + nals[i].payload), qsizetype(end - nals[i].payload))
                    .toBase64();
            if (type == 7 && sps.empty())
                sps = b64.toStdString();
            if (type == 8 && pps.empty())
                pps = b64.toStdString();
        }
        return sps + "," + pps;
    }

    // One request on a new connection; the answer head and its body.
    std::string Request(int port, const std::string &method, const std::string &name, const std::string &cred)
    {
        std::string req = method + " rtsp://127.0.0.1:" + std::to_string(port) + "/" + name + " RTSP/1.0\r\nCSeq: 2\r\n";
        if (method == "DESCRIBE")
            req += "Accept: application/sdp\r\n";
        if (!cred.empty())
            req += "Authorization: Basic " + QByteArray::fromStdString(cred).toBase64().toStdString() + "\r\n";
        req += "\r\n";
        const int fd = Connect(port);
        if (fd < 0)
            return "<no connection>";
        SendAll(fd, req);
        std::string a = Receive(fd, 15000, "\r\n\r\n");
        const size_t cl = a.find("Content-Length: ");
        if (cl != std::string::npos)
        {
            const size_t want = a.find("\r\n\r\n") + 4 + size_t(atoi(a.c_str() + cl + 16));
            while (a.size() < want)
            {
                const std::string more = Receive(fd, 5000);
                if (more.empty())
                    break;
                a += more;
            }
        }
        close(fd);
        return a;
    }

    std::string Status(const std::string &answer) { return answer.substr(0, answer.find("\r\n")); }

    std::string Md5(const std::string &s)
    {
        return QCryptographicHash::hash(QByteArray::fromStdString(s), QCryptographicHash::Md5).toHex().toStdString();
    }

    // The value of parameter `key` of the Digest challenge in an answer.
    std::string ChallengeParam(const std::string &answer, const std::string &key)
    {
        const size_t d = answer.find("WWW-Authenticate: Digest ");
        if (d == std::string::npos)
            return {};
        const size_t k = answer.find(key + "=\"", d);
        if (k == std::string::npos)
            return {};
        const size_t v = k + key.size() + 2;
        return answer.substr(v, answer.find('"', v) - v);
    }

    // A raw RTSP session over one connection, RTP interleaved on it.
    class RawSession
    {
    public:
        RawSession(int port, std::string name) : m_port(port), m_name(std::move(name)), m_fd(Connect(port)) {}
        ~RawSession()
        {
            if (m_fd >= 0)
                close(m_fd);
        }
        bool Ok() const { return m_fd >= 0; }

        // One request with Basic admin credentials; the answer's head.
        std::string Send(const std::string &method, const std::string &suffix, const std::string &extra = {})
        {
            std::string req = method + " rtsp://127.0.0.1:" + std::to_string(m_port) + "/" + m_name + suffix +
                              " RTSP/1.0\r\nCSeq: " + std::to_string(++m_cseq) + "\r\nAuthorization: Basic YWRtaW46\r\n" +
                              extra;
            if (!m_session.empty())
                req += "Session: " + m_session + "\r\n";
            req += "\r\n";
            SendAll(m_fd, req);
            std::string head = ReadAnswer(15000);
            const size_t s = head.find("Session: ");
            if (s != std::string::npos && m_session.empty())
                m_session = head.substr(s + 9, head.find_first_of(";\r", s + 9) - (s + 9));
            return head;
        }
        // DESCRIBE, SETUP of track 0 over TCP and PLAY (with more header lines); the PLAY answer.
        std::string Play(const std::string &playExtra = {})
        {
            Send("DESCRIBE", "", "Accept: application/sdp\r\n");
            Send("SETUP", "/stream=0", "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
            return Send("PLAY", "", playExtra);
        }
        // The RTP packets of channel 0 that arrive within timeoutMs (RTSP answers are kept in
        // m_answers).
        std::vector<std::string> Packets(int timeoutMs, size_t most = 100000)
        {
            std::vector<std::string> out;
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            while (out.size() < most)
            {
                std::string item;
                if (!Next(item, end))
                    break;
                if (item[0] == '$' && uint8_t(item[1]) == 0)
                    out.push_back(item.substr(4));
            }
            return out;
        }
        // The RTP packets of channel 0 until none came for quietMs, the first within firstMs.
        std::vector<std::string> PacketsUntilQuiet(int firstMs, int quietMs)
        {
            std::vector<std::string> out = Packets(firstMs, 1);
            while (!out.empty())
            {
                std::vector<std::string> next = Packets(quietMs, 1);
                if (next.empty())
                    break;
                out.push_back(std::move(next.front()));
            }
            return out;
        }
        std::string m_answers;

    private:
        bool Fill(size_t want, std::chrono::steady_clock::time_point end)
        {
            while (m_buf.size() < want)
            {
                const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
                if (left <= 0)
                    return false;
                pollfd p{m_fd, POLLIN, 0};
                if (poll(&p, 1, left) <= 0)
                    return false;
                char b[65536];
                const ssize_t n = recv(m_fd, b, sizeof b, 0);
                if (n <= 0)
                    return false;
                m_buf.append(b, size_t(n));
            }
            return true;
        }
        // The next interleaved frame ("$" ...) or RTSP message.
        bool Next(std::string &item, std::chrono::steady_clock::time_point end)
        {
            if (!Fill(1, end))
                return false;
            if (m_buf[0] == '$')
            {
                if (!Fill(4, end))
                    return false;
                const size_t len = (uint8_t(m_buf[2]) << 8) | uint8_t(m_buf[3]);
                if (!Fill(4 + len, end))
                    return false;
                item = m_buf.substr(0, 4 + len);
                m_buf.erase(0, 4 + len);
                return true;
            }
            size_t e;
            while ((e = m_buf.find("\r\n\r\n")) == std::string::npos)
                if (!Fill(m_buf.size() + 1, end))
                    return false;
            size_t total = e + 4;
            const size_t cl = m_buf.find("Content-Length: ");
            if (cl != std::string::npos && cl < e)
                total += size_t(atoi(m_buf.c_str() + cl + 16));
            if (!Fill(total, end))
                return false;
            item = m_buf.substr(0, total);
            m_buf.erase(0, total);
            m_answers += item;
            return true;
        }
        std::string ReadAnswer(int timeoutMs)
        {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            std::string item;
            while (Next(item, end))
                if (item[0] != '$')
                    return item;
            return {};
        }

        int m_port;
        std::string m_name;
        int m_fd;
        int m_cseq = 0;
        std::string m_session, m_buf;
    };

    // The H.264 NAL type an RTP packet starts (the inner type of a fragment's first part).
    int NalOf(const std::string &rtp)
    {
        if (rtp.size() < 14)
            return -1;
        const int t = uint8_t(rtp[12]) & 0x1F;
        if (t == 28)
            return (uint8_t(rtp[13]) & 0x80) ? (uint8_t(rtp[13]) & 0x1F) : 0;
        if (t == 24 && rtp.size() > 15)
            return uint8_t(rtp[15]) & 0x1F;
        return t;
    }
}

// Device block `dev` with ring channel 0 and its ring of `stream` fed with a clip at 25 fps
// until killed (or, with a count, only that many frames, then nothing more). Arguments: dev
// stream codec clip-file sprop [frames].
QX_CHILD(live_feed)
{
    if (args.size() < 5)
        return 2;
    const int dev = std::stoi(args[0]), stream = std::stoi(args[1]);
    const std::string codec = args[2];
    CEnvObj env;
    CShmDev_QX *blk = env.m_F_p_GetShmDevInfo(dev, true);
    CShmEncVideo_QX *ring = env.m_F_p_NewShmEncVideo(dev, 0, stream, true);
    if (!blk || !blk->m_F_p_GetData() || !ring || !ring->m_F_p_GetData())
        return 3;
    blk->m_F_p_GetData()->nEnabledCh = 0;
    const DecFeed::Clip clip = DecFeed::Load(args[3], codec);
    if (clip.units.empty())
        return 4;
    std::strncpy(ring->m_F_p_GetData()->szSprop, args[4].c_str(), 255);
    DecFeed::Start(*ring, codec);
    const uint64_t frames = args.size() > 5 ? std::stoull(args[5]) : UINT64_MAX;
    const auto t0 = std::chrono::system_clock::now();
    for (uint64_t n = 0;; ++n)
    {
        if (n == frames)
            for (;;)
                std::this_thread::sleep_for(std::chrono::seconds(1));
        const uint64_t tm =
            uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(t0.time_since_epoch()).count()) + n * 40;
        DecFeed::Add(*ring, clip, size_t(n % clip.units.size()), tm);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
}

// The audio ring of device `dev` (ring channel 0, main stream) fed with 20 ms frames of
// 8000 Hz mono until killed. Arguments: dev codec.
QX_CHILD(audio_feed)
{
    if (args.size() < 2)
        return 2;
    CEnvObj env;
    CShmEncAudio_QX *ring = env.m_F_p_NewShmEncAudio(std::stoi(args[0]), 0, 0, true);
    if (!ring || !ring->m_F_p_GetData())
        return 3;
    std::strncpy(ring->m_F_p_GetData()->szCodec, args[1].c_str(), 15);
    ring->m_F_p_GetData()->nStatus = 2;
    std::vector<BYTE> frame(160, 0xFF); // silence in µ-law
    const auto t0 = std::chrono::system_clock::now();
    for (uint64_t n = 0;; ++n)
    {
        ring->m_F_n_Add(uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(t0.time_since_epoch()).count()) + n * 20,
                        frame.data(), int(frame.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Device block `dev` whose ring says it streams and holds one frame that is no H.264 at
// all, then nothing more (a camera that stalled). Arguments: dev.
QX_CHILD(stall_feed)
{
    if (args.empty())
        return 2;
    const int dev = std::stoi(args[0]);
    CEnvObj env;
    CShmDev_QX *blk = env.m_F_p_GetShmDevInfo(dev, true);
    CShmEncVideo_QX *ring = env.m_F_p_NewShmEncVideo(dev, 0, 0, true);
    if (!blk || !blk->m_F_p_GetData() || !ring || !ring->m_F_p_GetData())
        return 3;
    blk->m_F_p_GetData()->nEnabledCh = 0;
    DecFeed::Start(*ring, "H264");
    DecFeed::AddBytes(*ring, std::vector<uint8_t>(2000, 0x55), true,
                      uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch()).count()));
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

// Device block `dev` with a JPEG ring fed with one image file at 10 fps, every third frame
// junk instead. Arguments: dev jpeg-file.
QX_CHILD(jpeg_feed)
{
    if (args.size() < 2)
        return 2;
    const int dev = std::stoi(args[0]);
    CEnvObj env;
    CShmDev_QX *blk = env.m_F_p_GetShmDevInfo(dev, true);
    CShmEncVideo_QX *ring = env.m_F_p_NewShmEncVideo(dev, 0, 0, true);
    const std::string image = ReadFile(args[1]);
    if (!blk || !blk->m_F_p_GetData() || !ring || !ring->m_F_p_GetData() || image.empty())
        return 3;
    blk->m_F_p_GetData()->nEnabledCh = 0;
    DecFeed::Start(*ring, "JPEG");
    const std::vector<uint8_t> bytes(image.begin(), image.end()), junk(3000, 0xFF);
    for (uint64_t n = 0;; ++n)
    {
        const uint64_t tm = uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::system_clock::now().time_since_epoch()).count());
        DecFeed::AddBytes(*ring, n % 3 == 2 ? junk : bytes, true, tm);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

class LiveServing : public Service
{
protected:
    void SetUp() override
    {
        Service::SetUp();
        // admin: every channel; guest: channel 1; viewer: channel 0 only; off: disabled.
        WriteSystem(std::to_string(m_rtsp), std::to_string(m_http),
                    "<User001 UID=\"guest\" PWD=\"\" Preview=\"01\" DisableUser=\"0\"/>"
                    "<User002 UID=\"viewer\" PWD=\"\" Preview=\"10\"/>"
                    "<User003 UID=\"off\" PWD=\"\" Preview=\"11\" DisableUser=\"1\"/>",
                    3);
        m_clip = DecFeed::Make(m_clipDir.Path(), "H264", 320, 240, 50, 10);
        ASSERT_TRUE(m_clip.Ok());
        m_sprop = SpropOf(m_clip.data);
        ASSERT_NO_FATAL_FAILURE(Feed(1, 0, "H264", DecFeed::FileOf(m_clipDir.Path(), "H264", 320, 240), m_sprop));
    }
    void TearDown() override
    {
        for (pid_t pid : m_feeds)
        {
            kill(pid, SIGKILL);
            QxTest::WaitChild(pid, 5000);
        }
        Service::TearDown();
    }

    // Starts a feeder and waits until its ring streams.
    void Feed(int dev, int stream, const std::string &codec, const std::string &file, const std::string &sprop,
              const std::string &frames = "")
    {
        std::vector<std::string> args{std::to_string(dev), std::to_string(stream), codec, file, sprop};
        if (!frames.empty())
            args.push_back(frames);
        m_feeds.push_back(QxTest::SpawnChild("live_feed", args));
        CEnvObj env;
        ASSERT_TRUE(QxTest::Await([&] {
            CShmEncVideo_QX *r = env.m_F_p_NewShmEncVideo(dev, 0, stream, false);
            const bool ok = r && r->m_F_p_GetData() && r->m_F_p_GetData()->nStatus.Load() == 2 &&
                            r->m_F_p_GetData()->nNewestTm.Load() != 0;
            if (r)
                r->m_S_DeleteSelf(&r);
            return ok;
        }, 10000));
    }

    QxTest::TempDir m_clipDir;
    DecFeed::Clip m_clip;
    std::string m_sprop;
    std::vector<pid_t> m_feeds;
};

TEST_F(LiveServing, AccessNamesAndTheSessionDescription)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    // Refusals are 401, whoever asks; the rights follow the user table.
    struct
    {
        const char *cred;
        const char *status;
    } access[] = {
        {"", "RTSP/1.0 401 Unauthorized"},
        {"viewer:", "RTSP/1.0 401 Unauthorized"},
        {"off:", "RTSP/1.0 401 Unauthorized"},
        {"guest:wrong", "RTSP/1.0 401 Unauthorized"},
        {"nobody:", "RTSP/1.0 401 Unauthorized"},
        {"guest:", "RTSP/1.0 200 OK"},
        {"admin:", "RTSP/1.0 200 OK"},
    };
    for (const auto &c : access)
    {
        const std::string a = Request(m_rtsp, "DESCRIBE", "CH001", c.cred);
        EXPECT_EQ(Status(a), c.status) << c.cred << "\n" << a << Log();
        if (Status(a) == "RTSP/1.0 401 Unauthorized")
        {
            EXPECT_EQ(a.find("m=video"), std::string::npos);
            EXPECT_NE(a.find("WWW-Authenticate: Basic"), std::string::npos) << a;
        }
        else
        {
            EXPECT_NE(a.find("packetization-mode=1"), std::string::npos) << a;
            EXPECT_NE(a.find("profile-level-id="), std::string::npos) << a;
            EXPECT_NE(a.find("sprop-parameter-sets=" + m_sprop), std::string::npos) << m_sprop << "\n" << a;
        }
    }
    // Credentials come before the lookup: without them (or without the channel's right) a
    // missing channel is answered as an existing one, so nobody can list channels.
    for (const char *cred : {"", "nobody:", "guest:wrong", "viewer:"})
        for (const char *name : {"CH001", "CH002", "CH009?REPLAY=1&START=1700000000&END=1700003600"})
        {
            const std::string a = Request(m_rtsp, "DESCRIBE", name, cred);
            EXPECT_EQ(Status(a), "RTSP/1.0 401 Unauthorized") << cred << " " << name << "\n" << a;
            EXPECT_NE(a.find("WWW-Authenticate: Digest"), std::string::npos) << a;
        }
    for (const char *name : {"stream1", "CH065"})
        EXPECT_EQ(Status(Request(m_rtsp, "DESCRIBE", name, "")), "RTSP/1.0 401 Unauthorized") << name;
    EXPECT_EQ(Status(Request(m_rtsp, "SETUP", "CH002/stream=0", "")), "RTSP/1.0 401 Unauthorized");
    // Names that are not served.
    for (const char *name : {"CH065", "CH-1", "CH002", "SCH001", "stream1", "CH1?x=", "archive", "search", "ch",
                             "CH002?REPLAY=1&START=1700000000&END=1700003600"})
    {
        const std::string a = Request(m_rtsp, "DESCRIBE", name, "admin:");
        if (std::string(name) == "CH1?x=")
            EXPECT_EQ(Status(a), "RTSP/1.0 200 OK") << name << "\n" << a; // the query is part of the name
        else
            EXPECT_EQ(Status(a), "RTSP/1.0 404 Not Found") << name << "\n" << a;
    }
}

TEST_F(LiveServing, ARealClientPlaysDirectlyAndThroughTheTunnel)
{
    if (!QxTest::HaveProgram("ffprobe"))
        QX_SKIP_MISSING() << "no ffprobe";
    ASSERT_NO_FATAL_FAILURE(Start());
    auto probe = [](const std::string &transport, const std::string &url) {
        FILE *f = popen(("timeout 20 ffprobe -v error -rw_timeout 15000000 -rtsp_transport " + transport +
                         " -select_streams v:0 -show_entries stream=codec_name,width,height -of csv=p=0 '" + url + "' 2>&1")
                            .c_str(),
                        "r");
        std::string out;
        char buf[512];
        while (f && fgets(buf, sizeof buf, f))
            out += buf;
        if (f)
            pclose(f);
        return out;
    };
    EXPECT_EQ(probe("tcp", "rtsp://admin:@127.0.0.1:" + std::to_string(m_rtsp) + "/CH001"), "h264,320,240\n") << Log();
    EXPECT_EQ(probe("http", "rtsp://guest:@127.0.0.1:" + std::to_string(m_http) + "/stream/CH001"), "h264,320,240\n")
        << Log();
    // A 30 s pull decodes without a single error: it starts at a key frame and loses nothing.
    {
        FILE *f = popen(("timeout 60 ffmpeg -nostdin -v error -rtsp_transport tcp -i 'rtsp://admin:@127.0.0.1:" +
                         std::to_string(m_rtsp) + "/CH001' -t 30 -f null - 2>&1; echo rc=$?")
                            .c_str(),
                        "r");
        std::string out;
        char buf[512];
        while (f && fgets(buf, sizeof buf, f))
            out += buf;
        if (f)
            pclose(f);
        EXPECT_EQ(out, "rc=0\n") << Log();
    }
    const std::vector<std::string> recs = Records(m_rec.Path());
    EXPECT_TRUE(recs.empty()) << "a tunnel reached a worker: " << (recs.empty() ? "" : recs[0]);
}

// One start per session: the client's first decoded frame is the key frame it plays on from,
// and the presentation times go on from it at the camera's pace. A client whose PLAY comes
// well after its SETUP gets the frames from the media's preparation first; the stream then
// goes on at live: at most one step forward, onto a key frame, never the held-up frames
// played fast.
TEST_F(LiveServing, AClientStartsOnceAtAKeyFrameAndItsTimesRiseEvenly)
{
    if (!QxTest::HaveProgram("ffprobe"))
        QX_SKIP_MISSING() << "no ffprobe";
    ASSERT_NO_FATAL_FAILURE(Start());
    for (const int holdMs : {0, 1500, 3000})
    {
        PlayHoldProxy proxy(m_rtsp, holdMs);
        ASSERT_NE(proxy.Port(), 0);
        FILE *f = popen(("timeout 60 ffprobe -v error -rw_timeout 30000000 -rtsp_transport tcp -select_streams v:0 "
                         "-show_entries frame=key_frame,best_effort_timestamp_time -read_intervals %+#75 -of csv=p=0 "
                         "'rtsp://admin:@127.0.0.1:" +
                         std::to_string(proxy.Port()) + "/CH001' 2>&1")
                            .c_str(),
                        "r");
        std::vector<std::pair<int, double>> frames;
        std::string out;
        char buf[512];
        while (f && fgets(buf, sizeof buf, f))
        {
            out += buf;
            // ffprobe gives the very first frame no time ("N/A"): it has no time before it.
            int key = -1;
            double pts = std::nan("");
            if (sscanf(buf, "%d,%lf", &key, &pts) >= 1 && (key == 0 || key == 1))
                frames.emplace_back(key, pts);
        }
        if (f)
            pclose(f);
        EXPECT_EQ(proxy.PlaysHeld(), 1) << out;
        if (!frames.empty() && std::isnan(frames[0].second))
            frames[0].second = frames.size() > 1 ? frames[1].second - 0.040 : 0.0;
        ASSERT_GE(frames.size(), 60u) << out << Log();
        EXPECT_EQ(frames[0].first, 1) << "the first decoded frame is no key frame\n" << out;
        // The clip runs at 25 fps with a key frame every tenth: each step of the first two
        // seconds is one frame time, and the key frames come where the clip has them.
        size_t keyAt = 0, jumps = 0;
        for (size_t i = 1; i < frames.size() && i < 60; ++i)
        {
            const double step = frames[i].second - frames[i - 1].second;
            if (step > 0.1 && frames[i].first == 1)
            {
                // Gone on at live: the step is at most as long as the PLAY was really kept
                // back, and the GOP under way then.
                ++jumps;
                keyAt = i;
                EXPECT_LE(step, proxy.HeldMs() / 1000.0 + 1.0) << "hold " << holdMs << " ms, frame " << i << "\n" << out;
            }
            else
                EXPECT_NEAR(step, 0.040, 0.0015) << "hold " << holdMs << " ms, frame " << i << "\n" << out;
            EXPECT_EQ(frames[i].first, (i - keyAt) % 10 == 0 ? 1 : 0)
                << "hold " << holdMs << " ms, frame " << i << "\n" << out;
        }
        EXPECT_LE(jumps, holdMs ? 1u : 0u) << out;
    }
}

// The service held (SIGSTOP) for 3 s under a playing client: it goes on at live, with frame
// times that keep rising; never the held-up frames played fast.
TEST_F(LiveServing, AHeldServiceGoesOnAtLiveWithoutAFastForward)
{
    if (!QxTest::HaveProgram("ffprobe") || !QxTest::HaveProgram("stdbuf"))
        QX_SKIP_MISSING() << "no ffprobe or stdbuf";
    ASSERT_NO_FATAL_FAILURE(Start());
    FILE *f = popen(("timeout 60 stdbuf -oL ffprobe -v error -rw_timeout 30000000 -rtsp_transport tcp "
                     "-select_streams v:0 -show_entries frame=key_frame,best_effort_timestamp_time "
                     "-read_intervals %+#300 -of csv=p=0 'rtsp://admin:@127.0.0.1:" +
                     std::to_string(m_rtsp) + "/CH001' 2>&1")
                        .c_str(),
                    "r");
    ASSERT_NE(f, nullptr);
    struct Got
    {
        double at; // s since the start, when the line came
        int key;
        double pts;
    };
    std::vector<Got> frames;
    std::string out;
    const auto t0 = std::chrono::steady_clock::now();
    auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    std::atomic<size_t> count{0};
    std::atomic<double> heldTo{0};
    const pid_t svc = m_svc.Pid();
    std::thread hold([&] {
        // Once the client plays: the service stopped for 3 s.
        while (since() < 30 && count.load() < 50)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        kill(svc, SIGSTOP);
        std::this_thread::sleep_for(std::chrono::seconds(3));
        kill(svc, SIGCONT);
        heldTo = since();
    });
    char buf[512];
    while (fgets(buf, sizeof buf, f))
    {
        out += buf;
        int key = -1;
        double pts = std::nan("");
        if (sscanf(buf, "%d,%lf", &key, &pts) == 2 && (key == 0 || key == 1))
        {
            frames.push_back({since(), key, pts});
            ++count;
        }
    }
    pclose(f);
    hold.join();
    ASSERT_GT(heldTo.load(), 0.0) << out << Log();
    // Frames that came after the service went on.
    std::vector<Got> after;
    for (const Got &g : frames)
        if (g.at >= heldTo)
            after.push_back(g);
    ASSERT_GE(after.size(), 100u) << out << Log();
    for (size_t i = 1; i < frames.size(); ++i)
        EXPECT_GT(frames[i].pts, frames[i - 1].pts) << "frame " << i << "\n" << out;
    // No burst: in the first second after the hold, a second of video and what was left of
    // the GOP being sent (10 frames), not the 3 s held up.
    size_t firstSecond = 0;
    for (const Got &g : after)
        firstSecond += g.at < heldTo + 1.0;
    EXPECT_LE(firstSecond, 25u + 2 * 10u) << out;
    // Within two GOPs of going on, the frame times step by one frame time again.
    size_t start = 0;
    while (start < after.size() && after[start].at < heldTo + 1.0)
        ++start;
    for (size_t i = start + 1; i < after.size(); ++i)
        EXPECT_NEAR(after[i].pts - after[i - 1].pts, 0.040, 0.0015) << "frame " << i << " after the hold\n" << out;
}

TEST_F(LiveServing, EachCodecAndTheSubStream)
{
    // H.265 on device 3, the H.264 sub stream of device 4 (no main ring), MPEG-4 on device 5.
    const DecFeed::Clip h265 = DecFeed::Make(m_clipDir.Path(), "H265", 320, 240, 30, 10);
    const DecFeed::Clip mp4v = DecFeed::Make(m_clipDir.Path(), "MP4V-ES", 320, 240, 30, 10);
    ASSERT_TRUE(h265.Ok() && mp4v.Ok());
    ASSERT_NO_FATAL_FAILURE(Feed(3, 0, "H265", DecFeed::FileOf(m_clipDir.Path(), "H265", 320, 240), ""));
    ASSERT_NO_FATAL_FAILURE(Feed(4, 1, "H264", DecFeed::FileOf(m_clipDir.Path(), "H264", 320, 240), m_sprop));
    ASSERT_NO_FATAL_FAILURE(Feed(5, 0, "MP4V-ES", DecFeed::FileOf(m_clipDir.Path(), "MP4V-ES", 320, 240), ""));
    ASSERT_NO_FATAL_FAILURE(Start());
    struct
    {
        const char *name;
        const char *rtpmap; // empty: not found
    } cases[] = {
        {"CH003", "H265/90000"},
        {"SCH004", "H264/90000"},
        {"ch004", ""},
        {"CH005", "MP4V-ES/90000"},
    };
    for (const auto &c : cases)
    {
        const std::string a = Request(m_rtsp, "DESCRIBE", c.name, "admin:");
        if (*c.rtpmap)
            EXPECT_NE(a.find(c.rtpmap), std::string::npos) << c.name << "\n" << a << Log();
        else
            EXPECT_EQ(Status(a), "RTSP/1.0 404 Not Found") << c.name << "\n" << a;
    }
}

TEST_F(LiveServing, BadNamesAndVanishingClientsLeaveTheServerServing)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    for (const std::string &name : {std::string("%00%ff%C3"), std::string("CH001") + std::string(4096, 'a'),
                                    std::string("CH001?") + std::string(4000, '&'), std::string("/////"),
                                    std::string("CH001/../../etc/passwd")})
    {
        const std::string a = Request(m_rtsp, "DESCRIBE", name, "admin:");
        EXPECT_FALSE(a.empty()) << name.substr(0, 40);
    }
    // Clients that go away in the middle of a SETUP.
    for (int i = 0; i < 10; ++i)
    {
        const int fd = Connect(m_rtsp);
        ASSERT_GE(fd, 0);
        const std::string url = "rtsp://127.0.0.1:" + std::to_string(m_rtsp) + "/CH001";
        SendAll(fd, "SETUP " + url + "/stream=0 RTSP/1.0\r\nCSeq: 3\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"
                    "Authorization: Basic YWRtaW46\r\n\r\n");
        close(fd);
    }
    // Many distinct names: each is a session of its own; memory stays bounded.
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(Status(Request(m_rtsp, "DESCRIBE", "CH001?n=" + std::to_string(i), "admin:")), "RTSP/1.0 200 OK") << i;
    const std::string status = ReadFile("/proc/" + std::to_string(m_svc.Pid()) + "/status");
    const size_t rss = status.find("VmRSS:");
    ASSERT_NE(rss, std::string::npos);
    EXPECT_LT(atol(status.c_str() + rss + 6), 400L * 1024) << "kB resident after 200 names";
    EXPECT_EQ(Status(Request(m_rtsp, "DESCRIBE", "CH001", "admin:")), "RTSP/1.0 200 OK");
    EXPECT_NE(OptionsAnswer(m_rtsp).find("RTSP/1.0 200 OK"), std::string::npos);
    EXPECT_TRUE(m_svc.Running());
}

TEST_F(LiveServing, AudioTrackOnlyWhenAskedAllowedAndWithoutRates)
{
    WriteSystem(std::to_string(m_rtsp), std::to_string(m_http), {}, 0,
                "<Device><D001><C000 EnableAudio=\"1\"/></D001></Device>");
    m_feeds.push_back(QxTest::SpawnChild("audio_feed", {"1", "PCMU"}));
    // A name's tracks are fixed when its media is first made: the audio ring must hold a
    // frame before the first DESCRIBE.
    ASSERT_TRUE(QxTest::Await([] {
        CShmEncAudio_QX ring(1, 0, 0, false);
        return ring.m_F_p_GetData() && ring.m_F_p_GetData()->nNewestTm.Load() != 0;
    }, 15000));
    ASSERT_NO_FATAL_FAILURE(Start());
    struct
    {
        const char *name;
        bool audio;
    } cases[] = {
        {"CH001?audio=1", true},
        {"CH001?AUDIO=1", false},
        {"CH001?audio=1&scale=2", false},
        {"CH001", false},
    };
    for (const auto &c : cases)
    {
        std::string a;
        // The feeder may still be starting its ring.
        QxTest::Await([&] {
            a = Request(m_rtsp, "DESCRIBE", c.name, "admin:");
            return !c.audio || a.find("m=audio") != std::string::npos;
        }, 5000);
        EXPECT_EQ(a.find("m=audio") != std::string::npos, c.audio) << c.name << "\n" << a;
        if (c.audio)
        {
            EXPECT_NE(a.find("PCMU/8000"), std::string::npos) << a;
        }
    }
    if (QxTest::HaveProgram("ffprobe"))
    {
        FILE *f = popen(("timeout 20 ffprobe -v error -rtsp_transport tcp -select_streams a:0 -show_entries "
                         "stream=codec_name,sample_rate,channels -of csv=p=0 'rtsp://admin:@127.0.0.1:" +
                         std::to_string(m_rtsp) + "/CH001?audio=1' 2>&1")
                            .c_str(),
                        "r");
        std::string out;
        char buf[256];
        while (f && fgets(buf, sizeof buf, f))
            out += buf;
        if (f)
            pclose(f);
        EXPECT_EQ(out, "pcm_mulaw,8000,1\n") << Log();
    }
}

TEST_F(LiveServing, DigestCredentials)
{
    const std::string pw = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("s3cret")).toStdString();
    WriteSystem(std::to_string(m_rtsp), std::to_string(m_http),
                "<User001 UID=\"op\" PWD=\"" + pw + "\" Preview=\"01\"/><User002 UID=\"np\" PWD=\"" + pw +
                    "\" Preview=\"10\"/>",
                2);
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string challenge = Request(m_rtsp, "DESCRIBE", "CH001", "");
    ASSERT_EQ(Status(challenge), "RTSP/1.0 401 Unauthorized") << challenge;
    EXPECT_NE(challenge.find("WWW-Authenticate: Basic"), std::string::npos) << challenge;
    const std::string realm = ChallengeParam(challenge, "realm"), nonce = ChallengeParam(challenge, "nonce");
    ASSERT_FALSE(nonce.empty()) << challenge;
    const std::string uri = "rtsp://127.0.0.1:" + std::to_string(m_rtsp) + "/CH001";
    auto digest = [&](const std::string &user, const std::string &pass, const std::string &n) {
        const std::string response =
            Md5(Md5(user + ":" + realm + ":" + pass) + ":" + n + ":" + Md5("DESCRIBE:" + uri));
        const std::string req = "DESCRIBE " + uri + " RTSP/1.0\r\nCSeq: 2\r\nAccept: application/sdp\r\n"
                                "Authorization: Digest username=\"" + user + "\", realm=\"" + realm + "\", nonce=\"" +
                                n + "\", uri=\"" + uri + "\", response=\"" + response + "\"\r\n\r\n";
        const int fd = Connect(m_rtsp);
        SendAll(fd, req);
        const std::string a = Receive(fd, 15000, "\r\n\r\n");
        close(fd);
        return Status(a);
    };
    struct
    {
        const char *user, *pass, *nonce; // nonce empty: the server's
        const char *status;
    } cases[] = {
        {"op", "s3cret", "", "RTSP/1.0 200 OK"},
        {"op", "wrong", "", "RTSP/1.0 401 Unauthorized"},
        {"np", "s3cret", "", "RTSP/1.0 401 Unauthorized"}, // no right for channel 1
        {"op", "s3cret", "1700000000-0123456789abcdef0123456789abcdef", "RTSP/1.0 401 Unauthorized"},
        {"op", "s3cret", "junk", "RTSP/1.0 401 Unauthorized"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(digest(c.user, c.pass, *c.nonce ? c.nonce : nonce), c.status) << c.user << " " << c.pass << " " << c.nonce;
    // A real client answers the Digest challenge.
    if (QxTest::HaveProgram("ffprobe"))
    {
        EXPECT_EQ(QxTest::ShellOutput("timeout 20 ffprobe -v error -rtsp_transport tcp -select_streams v:0 -show_entries "
                                      "stream=codec_name -of csv=p=0 'rtsp://op:s3cret@127.0.0.1:" +
                                      std::to_string(m_rtsp) + "/CH001' 2>&1"),
                  "h264\n")
            << Log();
    }
}

TEST_F(LiveServing, AStalledMediaHoldsUpNoOtherClientAndEndsInAnError)
{
    m_feeds.push_back(QxTest::SpawnChild("stall_feed", {"2"}));
    ASSERT_TRUE(QxTest::Await([] {
        CShmEncVideo_QX ring(2, 0, 0, false);
        return ring.m_F_p_GetData() && ring.m_F_p_GetData()->nNewestTm.Load() != 0;
    }, 10000));
    ASSERT_NO_FATAL_FAILURE(Start());
    const int stalled = Connect(m_rtsp);
    ASSERT_GE(stalled, 0);
    SendAll(stalled, "DESCRIBE rtsp://127.0.0.1:" + std::to_string(m_rtsp) +
                         "/CH002 RTSP/1.0\r\nCSeq: 2\r\nAuthorization: Basic YWRtaW46\r\n\r\n");
    // Another client plays meanwhile.
    RawSession other(m_rtsp, "CH001");
    ASSERT_TRUE(other.Ok());
    EXPECT_EQ(Status(other.Play()), "RTSP/1.0 200 OK");
    EXPECT_FALSE(other.Packets(1500, 10).empty());
    EXPECT_EQ(Receive(stalled, 0), "") << "the stalled request was answered already";
    // The stalled one ends in an error once the media's preparation gives up.
    const std::string a = Receive(stalled, 20000, "\r\n\r\n");
    close(stalled);
    EXPECT_EQ(Status(a), "RTSP/1.0 503 Service Unavailable") << a;
    EXPECT_NE(OptionsAnswer(m_rtsp).find("RTSP/1.0 200 OK"), std::string::npos);
    EXPECT_TRUE(m_svc.Running());
}

TEST_F(LiveServing, APlayStartsAndAPausedClientResumesAtAKeyFrame)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    RawSession s(m_rtsp, "CH001");
    ASSERT_TRUE(s.Ok());
    ASSERT_EQ(Status(s.Play()), "RTSP/1.0 200 OK");
    auto keyStart = [](int nal) { return nal == 7 || nal == 8 || nal == 5; };
    // The first packet within a bound generous for a loaded machine, then what follows it.
    std::vector<std::string> first = s.Packets(20000, 1);
    ASSERT_FALSE(first.empty());
    s.Packets(1000);
    EXPECT_TRUE(keyStart(NalOf(first[0]))) << NalOf(first[0]);
    ASSERT_EQ(Status(s.Send("PAUSE", "")), "RTSP/1.0 200 OK");
    s.Packets(500); // what was under way
    // The feeder goes on for several GOPs while the client pauses.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_EQ(Status(s.Send("PLAY", "")), "RTSP/1.0 200 OK");
    // Up to the first key frame after the resume.
    std::vector<std::string> resumed;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until && (resumed.empty() || !keyStart(NalOf(resumed.back()))))
        for (std::string &p : s.Packets(200, 1))
            resumed.push_back(std::move(p));
    ASSERT_FALSE(resumed.empty()) << s.m_answers;
    // The frames of the pause were not gathered: after what the pipeline held at the pause
    // the stream goes on at a key frame.
    size_t key = 0;
    while (key < resumed.size() && !keyStart(NalOf(resumed[key])))
        ++key;
    ASSERT_LT(key, resumed.size()) << "no key frame after the pause";
    std::set<uint32_t> before;
    for (size_t i = 0; i < key; ++i)
        before.insert(uint32_t(uint8_t(resumed[i][4]) << 24 | uint8_t(resumed[i][5]) << 16 | uint8_t(resumed[i][6]) << 8 |
                               uint8_t(resumed[i][7])));
    EXPECT_LE(before.size(), 10u) << "frames before the key frame";
}

// A camera that sends nothing more holds up neither a pause nor the end of a session.
TEST_F(LiveServing, AClientOfAStillCameraPausesPlaysAndEnds)
{
    ASSERT_NO_FATAL_FAILURE(Feed(3, 0, "H264", DecFeed::FileOf(m_clipDir.Path(), "H264", 320, 240), m_sprop, "10"));
    ASSERT_NO_FATAL_FAILURE(Start());
    RawSession s(m_rtsp, "CH003");
    ASSERT_TRUE(s.Ok());
    ASSERT_EQ(Status(s.Play()), "RTSP/1.0 200 OK");
    EXPECT_FALSE(s.Packets(1500).empty());
    EXPECT_EQ(Status(s.Send("PAUSE", "")), "RTSP/1.0 200 OK") << Log();
    EXPECT_EQ(Status(s.Send("PLAY", "")), "RTSP/1.0 200 OK") << Log();
    EXPECT_EQ(Status(s.Send("TEARDOWN", "")), "RTSP/1.0 200 OK") << Log();
    EXPECT_NE(OptionsAnswer(m_rtsp).find("RTSP/1.0 200 OK"), std::string::npos);
}

TEST_F(LiveServing, JpegSizeInTheDescriptionAndTheRtpHeader)
{
    struct
    {
        int dev, w, h;
        int w8, h8; // RTP/JPEG header bytes
    } cases[] = {{6, 320, 240, 40, 30}, {7, 2048, 64, 0, 0}};
    for (const auto &c : cases)
    {
        const std::string file = m_clipDir.Path() + "/" + std::to_string(c.w) + ".jpg";
        ASSERT_TRUE(QxTest::Ffmpeg("-f lavfi -i testsrc=size=" + std::to_string(c.w) + "x" + std::to_string(c.h) +
                                   " -frames:v 1 -pix_fmt yuvj420p " + file));
        m_feeds.push_back(QxTest::SpawnChild("jpeg_feed", {std::to_string(c.dev), file}));
        ASSERT_TRUE(QxTest::Await([&] {
            CShmEncVideo_QX ring(c.dev, 0, 0, false);
            return ring.m_F_p_GetData() && ring.m_F_p_GetData()->nNewestTm.Load() != 0;
        }, 10000));
    }
    ASSERT_NO_FATAL_FAILURE(Start());
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.w);
        const std::string name = "CH00" + std::to_string(c.dev);
        const std::string a = Request(m_rtsp, "DESCRIBE", name, "admin:");
        const std::string size = std::to_string(c.w) + "-" + std::to_string(c.h);
        EXPECT_NE(a.find("JPEG/90000"), std::string::npos) << a;
        EXPECT_NE(a.find("a=framesize:26 " + size + "\r\n"), std::string::npos) << a;
        EXPECT_NE(a.find("a=x-dimensions:" + std::to_string(c.w) + "," + std::to_string(c.h) + "\r\n"), std::string::npos) << a;
        RawSession s(m_rtsp, name);
        ASSERT_EQ(Status(s.Play()), "RTSP/1.0 200 OK");
        const std::vector<std::string> packets = s.Packets(2000);
        ASSERT_FALSE(packets.empty()) << Log();
        // The junk frames never reached the wire: every frame's first packet has offset 0
        // and a JPEG type of 4:2:0.
        for (const std::string &p : packets)
        {
            ASSERT_GE(p.size(), 20u);
            const uint8_t *j = reinterpret_cast<const uint8_t *>(p.data()) + 12;
            EXPECT_EQ(j[4] & 0x3F, 1) << "type";
            EXPECT_EQ(j[6], c.w8) << "width/8";
            EXPECT_EQ(j[7], c.h8) << "height/8";
        }
    }
}

namespace
{
    // ffprobe's packets of a URL (one line each: "<wall ms since start> <flags>") until it ends
    // or the time limit kills it; *rc its exit status.
    std::vector<std::pair<long, std::string>> ProbePackets(const std::string &url, int limitSec, int *rc)
    {
        FILE *f = popen(("timeout " + std::to_string(limitSec) +
                         " stdbuf -oL ffprobe -v error -rtsp_transport tcp -select_streams v:0 -show_entries packet=flags,pts_time,size -of "
                         "csv=p=0 '" + url + "' 2>/dev/null; echo rc=$?")
                            .c_str(),
                        "r");
        std::vector<std::pair<long, std::string>> out;
        const auto t0 = std::chrono::steady_clock::now();
        char buf[256];
        *rc = -1;
        while (f && fgets(buf, sizeof buf, f))
        {
            std::string line(buf);
            if (line.rfind("rc=", 0) == 0)
            {
                *rc = atoi(line.c_str() + 3);
                break;
            }
            if (line.find(',') == std::string::npos)
                continue; // not a packet's line
            out.emplace_back(long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count()),
                             line.substr(0, line.find('\n')));
        }
        if (f)
            pclose(f);
        return out;
    }

    // The number of "<n> sessions" in the last such debug line of a log; -1 without one.
    int LastSessionCount(const std::string &log)
    {
        const size_t at = log.rfind(" sessions");
        if (at == std::string::npos)
            return -1;
        const size_t sp = log.rfind(' ', at - 1);
        return atoi(log.c_str() + sp + 1);
    }
}

// Recordings of channel 1: 60 s of H.264 at 25 fps in 1 s GOPs, written with the record
// format's own code, from t0 (whole seconds, an hour ago).
class Playback : public LiveServing
{
protected:
    void SetUp() override
    {
        LiveServing::SetUp();
        m_t0 = (int64_t(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count()) -
                3600) / 60 * 60;
        m_root = m_recDir.Path("rec");
        m_gopClip = DecFeed::Make(m_gopClipDir.Path(), "H264", 320, 240, 250, 25);
        ASSERT_TRUE(m_gopClip.Ok());
        Record(m_root, m_t0, 60);
    }
    // `seconds` of recording from t0 into a record folder.
    void Record(const std::string &root, int64_t t0, int seconds, int ch = 1)
    {
        GopFix::Recording r(QString::fromStdString(root), GopFix::Gops(uint64_t(t0) * 1000, seconds, 1000, 25));
        r.ch = ch;
        r.payloadOf = [this](size_t g, int f) {
            const ClipKit::Unit &u = m_gopClip.units[(g * 25 + size_t(f)) % m_gopClip.units.size()];
            return std::vector<BYTE>(m_gopClip.data.begin() + long(u.offset), m_gopClip.data.begin() + long(u.offset + u.length));
        };
        m_written.push_back(GopFix::Write(r));
    }
    void System(const std::string &backup = "0")
    {
        WriteSystem(std::to_string(m_rtsp), std::to_string(m_http),
                    "<User001 UID=\"live\" PWD=\"\" Preview=\"11\" Privilege=\"1100\"/>"
                    "<User002 UID=\"rec\" PWD=\"\" Preview=\"11\" Privilege=\"1110\"/>",
                    2, "<RecordPath Count=\"1\" Path0=\"" + m_root + "\"/><BackupSetting Enable=\"" + backup + "\"/>");
    }
    std::string Name(int64_t start, int64_t end, const std::string &more = {}) const
    {
        return "CH001?REPLAY=1&START=" + std::to_string(start) + "&END=" + std::to_string(end) + more;
    }
    std::string Url(const std::string &name) const { return "rtsp://admin:@127.0.0.1:" + std::to_string(m_rtsp) + "/" + name; }
    static std::string Pbft(const std::string &sdp)
    {
        const size_t at = sdp.find(";pbft=");
        return at == std::string::npos ? "<none>" : sdp.substr(at + 6, sdp.find("\r\n", at) - at - 6);
    }

    int64_t m_t0 = 0;
    QxTest::TempDir m_recDir, m_gopClipDir;
    DecFeed::Clip m_gopClip; // 10 s, a key frame every 25 frames
    std::string m_root;
    std::vector<GopFix::Written> m_written;
};

TEST_F(Playback, FirstFrameTimeAndRights)
{
    System();
    ASSERT_NO_FATAL_FAILURE(Start());
    struct
    {
        int64_t start, end;
        int64_t pbft; // -1: none recorded / empty range
    } cases[] = {
        {m_t0 + 5, m_t0 + 60, (m_t0 + 5) * 1000},
        {m_t0 + 7, m_t0 + 9, (m_t0 + 7) * 1000},
        {m_t0 - 600, m_t0 + 30, m_t0 * 1000}, // before all recordings: the first GOP
        {m_t0 + 20, m_t0 + 20, -1},
        {m_t0 + 30, m_t0 + 10, -1},
        {m_t0 + 3000, m_t0 + 3100, -1},
    };
    for (const auto &c : cases)
    {
        const std::string a = Request(m_rtsp, "DESCRIBE", Name(c.start, c.end), "admin:");
        EXPECT_EQ(Status(a), "RTSP/1.0 200 OK") << a << Log();
        EXPECT_EQ(Pbft(a), std::to_string(c.pbft)) << c.start - m_t0 << ".." << c.end - m_t0 << "\n" << a;
    }
    // Inside a GOP: its key frame.
    const std::string mid = Request(m_rtsp, "DESCRIBE", Name(m_t0 + 7, m_t0 + 9) + "&x=1", "admin:");
    EXPECT_EQ(Pbft(mid), std::to_string((m_t0 + 7) * 1000));
    // Recordings need the playback right as well.
    EXPECT_EQ(Status(Request(m_rtsp, "DESCRIBE", Name(m_t0, m_t0 + 60), "live:")), "RTSP/1.0 401 Unauthorized");
    EXPECT_EQ(Status(Request(m_rtsp, "DESCRIBE", "CH001", "live:")), "RTSP/1.0 200 OK");
    EXPECT_EQ(Status(Request(m_rtsp, "DESCRIBE", Name(m_t0, m_t0 + 60), "rec:")), "RTSP/1.0 200 OK");
}

// The ring's text as the camera client writes it, with "; profile-level-id=..." after the
// parameter-set list: a recording still plays, with the list in its description.
TEST_F(Playback, ARingTextWithATailAfterTheListStillPlays)
{
    {
        CEnvObj env;
        CShmEncVideo_QX *ring = env.m_F_p_NewShmEncVideo(1, 0, 0, false);
        ASSERT_TRUE(ring && ring->m_F_p_GetData());
        const std::string text = m_sprop + "; profile-level-id=640016";
        std::strncpy(ring->m_F_p_GetData()->szSprop, text.c_str(), 255);
        ring->m_S_DeleteSelf(&ring);
    }
    System();
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string a = Request(m_rtsp, "DESCRIBE", Name(m_t0 + 5, m_t0 + 8), "admin:");
    ASSERT_EQ(Status(a), "RTSP/1.0 200 OK") << a << Log();
    EXPECT_NE(a.find("sprop-parameter-sets=" + m_sprop), std::string::npos) << a;
    EXPECT_EQ(a.find("; profile-level-id"), std::string::npos) << a;
    RawSession s(m_rtsp, Name(m_t0 + 5, m_t0 + 8));
    ASSERT_TRUE(s.Ok());
    ASSERT_EQ(Status(s.Play()), "RTSP/1.0 200 OK") << s.m_answers << Log();
    EXPECT_GE(s.Packets(6000).size(), 75u) << Log();
}

TEST_F(Playback, ScaleAndSpeedPaceTheRecordedTimeline)
{
    if (!QxTest::HaveProgram("ffprobe") || !QxTest::HaveProgram("stdbuf"))
        QX_SKIP_MISSING() << "no ffprobe";
    System();
    ASSERT_NO_FATAL_FAILURE(Start());
    // All three at once: 60 s at scale 4 last about 15 s; a negative scale gives negative
    // delays: every frame of the 60 s at once, not slowed. Each client may be started late on
    // a loaded machine, so each listens far longer than its stream lasts.
    std::vector<std::pair<long, std::string>> quarter, all, back;
    int rcQuarter = 0, rcAll = 0, rcBack = 0;
    std::thread a([&] { quarter = ProbePackets(Url(Name(m_t0, m_t0 + 60, "&SCALE=4")), 36, &rcQuarter); });
    std::thread b([&] { all = ProbePackets(Url(Name(m_t0, m_t0 + 60, "&SCALE=4&SPEED=4")), 36, &rcAll); });
    std::thread c([&] { back = ProbePackets(Url(Name(m_t0, m_t0 + 60, "&SCALE=-2")), 36, &rcBack); });
    a.join();
    b.join();
    c.join();
    ASSERT_FALSE(quarter.empty()) << Log();
    ASSERT_FALSE(all.empty()) << Log();
    // Every fourth frame of each GOP (7 of its 25) and every frame.
    EXPECT_GE(quarter.size(), 400u);
    EXPECT_LE(quarter.size(), 425u);
    EXPECT_GE(all.size(), 1495u);
    EXPECT_LE(all.size(), 1505u);
    EXPECT_EQ(quarter.front().second.substr(quarter.front().second.rfind(',') + 1, 1), "K");
    for (const auto *p : {&quarter, &all})
    {
        const long span = p->back().first - p->front().first;
        EXPECT_GE(span, 13000) << p->size();
        EXPECT_LE(span, 17000) << p->size();
    }
    // Nothing after the range, and the stream ended there: ffprobe finished on its own.
    EXPECT_EQ(rcQuarter, 0);
    EXPECT_EQ(rcAll, 0);

    EXPECT_GE(back.size(), 1495u) << Log();
    EXPECT_LE(back.size(), 1505u);
    EXPECT_EQ(rcBack, 0);
    EXPECT_TRUE(m_svc.Running());
}

// Recordings are served whatever the camera's state: channel 2 has no camera at all, and
// channel 1's camera stops streaming. The codec and parameter sets come from the recordings;
// a range without recordings is still not found. ffprobe plays the range and finishes on its
// own after the range's last frame.
TEST_F(Playback, RecordingsOfACameraThatDoesNotStream)
{
    QX_REQUIRE_TOOLS("ffprobe", "stdbuf");
    Record(m_root, m_t0, 20, 2);
    System();
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string recorded = SpropOf(m_gopClip.data);
    const std::string a = Request(m_rtsp, "DESCRIBE", "CH002?REPLAY=1&START=" + std::to_string(m_t0 + 5) + "&END=" +
                                                          std::to_string(m_t0 + 8), "admin:");
    ASSERT_EQ(Status(a), "RTSP/1.0 200 OK") << a << Log();
    EXPECT_NE(a.find("H264/90000"), std::string::npos) << a;
    EXPECT_NE(a.find("sprop-parameter-sets=" + recorded), std::string::npos) << recorded << "\n" << a;
    EXPECT_EQ(Pbft(a), std::to_string((m_t0 + 5) * 1000)) << a;
    EXPECT_EQ(Status(Request(m_rtsp, "DESCRIBE", "CH002", "admin:")), "RTSP/1.0 404 Not Found");
    EXPECT_EQ(Status(Request(m_rtsp, "DESCRIBE", "CH002?REPLAY=1&START=" + std::to_string(m_t0 + 100) + "&END=" +
                                                     std::to_string(m_t0 + 200), "admin:")),
              "RTSP/1.0 404 Not Found");
    // The camera's answers while it streams stay as they were: its ring's parameter sets.
    EXPECT_NE(Request(m_rtsp, "DESCRIBE", Name(m_t0 + 5, m_t0 + 8), "admin:").find("sprop-parameter-sets=" + m_sprop),
              std::string::npos);

    // A range in the past without recordings ends at once, once played.
    {
        int rc = -1;
        ProbePackets(Url(Name(m_t0 - 600, m_t0 - 500)), 60, &rc);
        EXPECT_NE(rc, 124) << "the empty range's stream did not end";
    }

    // Channel 1's camera goes: its feed ends and its ring, where it stays, stops streaming.
    for (pid_t pid : m_feeds)
    {
        kill(pid, SIGKILL);
        QxTest::WaitChild(pid, 5000);
    }
    m_feeds.clear();
    {
        CEnvObj env;
        CShmEncVideo_QX *ring = env.m_F_p_NewShmEncVideo(1, 0, 0, false);
        if (ring && ring->m_F_p_GetData())
            ring->m_F_p_GetData()->nStatus.Store(5); // stopped
        if (ring)
            ring->m_S_DeleteSelf(&ring);
    }
    EXPECT_EQ(Status(Request(m_rtsp, "DESCRIBE", "CH001", "admin:")), "RTSP/1.0 404 Not Found");
    const std::string b = Request(m_rtsp, "DESCRIBE", Name(m_t0 + 30, m_t0 + 33, "&other=1"), "admin:");
    ASSERT_EQ(Status(b), "RTSP/1.0 200 OK") << b << Log();
    EXPECT_NE(b.find("sprop-parameter-sets=" + recorded), std::string::npos) << b;

    // Three seconds of each: whole GOPs from START's key frame to the end of the GOP that
    // END falls in, then the stream ends.
    for (const std::string &name : {"CH002?REPLAY=1&START=" + std::to_string(m_t0 + 5) + "&END=" + std::to_string(m_t0 + 8),
                                    Name(m_t0 + 30, m_t0 + 33)})
    {
        SCOPED_TRACE(name);
        int rc = -1;
        const std::vector<std::pair<long, std::string>> packets = ProbePackets(Url(name), 60, &rc);
        EXPECT_EQ(rc, 0) << "ffprobe did not finish on its own\n" << Log();
        EXPECT_GE(packets.size(), 74u) << Log();
        EXPECT_LE(packets.size(), 76u);
    }
    EXPECT_TRUE(m_svc.Running());
}

TEST_F(Playback, BackupFoldersAndAClockRange)
{
    // Another hour in BackupData001 under the record folder.
    const int64_t t1 = m_t0 - 1800;
    Record(m_root + "/BackupData001", t1, 10);
    for (const char *enable : {"0", "1"})
    {
        SCOPED_TRACE(enable);
        System(enable);
        ASSERT_NO_FATAL_FAILURE(Start());
        const std::string a = Request(m_rtsp, "DESCRIBE", Name(t1, t1 + 10), "admin:");
        EXPECT_EQ(Pbft(a), std::string(enable) == "1" ? std::to_string(t1 * 1000) : "-1") << a;
        m_svc.Stop(5000);
    }
    // A PLAY with a clock range plays that range: two seconds, then nothing.
    ASSERT_NO_FATAL_FAILURE(Start());
    RawSession s(m_rtsp, Name(m_t0, m_t0 + 60));
    ASSERT_TRUE(s.Ok());
    auto clock = [](int64_t t) {
        const QDateTime d = QDateTime::fromSecsSinceEpoch(t, QTimeZone::utc());
        return d.toString(QStringLiteral("yyyyMMddTHHmmssZ")).toStdString();
    };
    const std::string answer = s.Play("Range: clock=" + clock(m_t0 + 50) + "-" + clock(m_t0 + 52) + "\r\nScale: 2\r\n");
    ASSERT_EQ(Status(answer), "RTSP/1.0 200 OK") << answer;
    EXPECT_NE(answer.find("Scale: 2"), std::string::npos) << answer;
    const std::vector<std::string> packets = s.PacketsUntilQuiet(60000, 5000);
    std::set<uint32_t> frames;
    for (const std::string &p : packets)
        frames.insert(uint32_t(uint8_t(p[4]) << 24 | uint8_t(p[5]) << 16 | uint8_t(p[6]) << 8 | uint8_t(p[7])));
    // Scale 2 at speed 1: every second frame of the range's 50 (13 of each GOP's 25), and
    // the parameter sets ahead of them.
    EXPECT_GE(frames.size(), 26u) << Log();
    EXPECT_LE(frames.size(), 28u);
    EXPECT_TRUE(s.Packets(1500).empty()) << Log();
}

TEST_F(Playback, SessionsGoWithTheirLastClientAndBadInputStaysClean)
{
    System();
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_EQ(Status(Request(m_rtsp, "DESCRIBE", "CH001", "admin:")), "RTSP/1.0 200 OK");
    ASSERT_TRUE(QxTest::Await([&] { return LastSessionCount(Log()) >= 0; }, 5000)) << Log();
    const int before = LastSessionCount(Log());
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(Status(Request(m_rtsp, "DESCRIBE", Name(m_t0 + i % 50, m_t0 + 60, "&n=" + std::to_string(i)), "admin:")),
                  "RTSP/1.0 200 OK")
            << i;
    EXPECT_TRUE(QxTest::Await([&] { return LastSessionCount(Log()) == before; }, 10000))
        << LastSessionCount(Log()) << " sessions, " << before << " before";

    // Broken files: bytes flipped in the middle of the image, the GOP index cut short.
    {
        std::fstream img(m_written[0].img.toStdString(), std::ios::in | std::ios::out | std::ios::binary);
        std::string junk(200000, '\xA5');
        img.seekp(std::streamoff(m_written[0].fileLen / 2));
        img.write(junk.data(), std::streamsize(junk.size()));
    }
    std::filesystem::resize_file(m_written[0].dat.toStdString(), std::filesystem::file_size(m_written[0].dat.toStdString()) / 2);
    for (const std::string &more : {std::string("&SCALE=16"), std::string("&SCALE=abc"), std::string("&SCALE=20&SPEED=-9")})
    {
        int rc = 0;
        ProbePackets(Url(Name(m_t0 - 100, m_t0 + 60, more)), 8, &rc);
        EXPECT_TRUE(m_svc.Running()) << more << Log();
    }
    EXPECT_NE(OptionsAnswer(m_rtsp).find("RTSP/1.0 200 OK"), std::string::npos);
}

namespace
{
    // One audio packet as ffprobe showed it: wall ms since the start, pts and payload bytes.
    struct AudioPacket
    {
        long wallMs = 0;
        double pts = 0;
        std::string bytes;
    };

    // The bytes of ffprobe's hex dump ("\n00000000: 3f4d 1695 ...  ascii\n...").
    std::string HexDumpBytes(const std::string &dump)
    {
        std::string out;
        size_t at = 0;
        while ((at = dump.find(": ", at)) != std::string::npos)
        {
            at += 2;
            const size_t end = dump.find("  ", at);
            for (size_t i = at; i + 1 < std::min(end, dump.size()); ++i)
            {
                if (!isxdigit(static_cast<unsigned char>(dump[i])) || !isxdigit(static_cast<unsigned char>(dump[i + 1])))
                    continue;
                out += char(std::stoi(dump.substr(i, 2), nullptr, 16));
                ++i;
            }
            at = end == std::string::npos ? dump.size() : end;
        }
        return out;
    }

    // What ffprobe printed of the first audio stream of a URL.
    struct AudioProbe
    {
        std::vector<AudioPacket> packets;
        bool open = false; // ffprobe still read the stream when the listening ended
        std::string Bytes() const
        {
            std::string all;
            for (const AudioPacket &p : packets)
                all += p.bytes;
            return all;
        }
    };

    // ffprobe's packets of the first audio stream of a URL, data included, until `enough`
    // holds for what came, then moreMs longer for anything that should not come; at most
    // limitSec in all. wallMs counts from ffprobe's start.
    AudioProbe ProbeAudio(const std::string &url, const std::function<bool(const std::vector<AudioPacket> &)> &enough,
                          int limitSec = 90, int moreMs = 1500)
    {
        // The shell prints its process id, which the time limit then takes over.
        FILE *f = popen(("echo pid=$$; exec timeout " + std::to_string(limitSec) +
                         " stdbuf -oL ffprobe -v error -rtsp_transport tcp -select_streams a:0 -show_data -show_entries "
                         "packet=pts_time,data -of compact=p=0 '" + url + "' 2>/dev/null")
                            .c_str(),
                        "r");
        AudioProbe out;
        if (!f)
            return out;
        const auto t0 = std::chrono::steady_clock::now();
        std::optional<std::chrono::steady_clock::time_point> stopAt;
        pid_t pid = -1;
        std::string pending, line;
        bool eof = false;
        while (!eof)
        {
            int waitMs = 200;
            if (stopAt)
            {
                waitMs = int(std::chrono::duration_cast<std::chrono::milliseconds>(*stopAt - std::chrono::steady_clock::now()).count());
                if (waitMs <= 0)
                    break;
            }
            pollfd p{fileno(f), POLLIN, 0};
            if (poll(&p, 1, waitMs) <= 0)
                continue;
            char buf[4096];
            const ssize_t n = read(fileno(f), buf, sizeof buf);
            if (n <= 0)
            {
                eof = true;
                break;
            }
            pending.append(buf, size_t(n));
            for (size_t nl; (nl = pending.find('\n')) != std::string::npos;)
            {
                line = pending.substr(0, nl + 1);
                pending.erase(0, nl + 1);
                if (line.rfind("pid=", 0) == 0)
                {
                    pid = pid_t(atoi(line.c_str() + 4));
                    continue;
                }
                // A packet's line, or its pts and its data on two lines.
                const size_t pts = line.find("pts_time="), data = line.find("data=");
                if (pts != std::string::npos)
                    out.packets.push_back({long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count()),
                                           atof(line.c_str() + pts + 9), {}});
                if (data != std::string::npos && !out.packets.empty())
                    out.packets.back().bytes += HexDumpBytes(line.substr(data + 5));
            }
            if (!stopAt && enough(out.packets))
                stopAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(moreMs);
        }
        out.open = !eof;
        if (!eof && pid > 0)
            kill(pid, SIGTERM);
        pclose(f);
        return out;
    }

    // The pts of the first packet after the primer's silence (sent when the media was made).
    double FirstFramePts(const std::vector<AudioPacket> &packets)
    {
        for (const AudioPacket &p : packets)
            if (p.bytes.size() > 2)
                return p.pts;
        return 0;
    }

    // The value every byte of recorded audio frame g carries: 1..250, never silence.
    uint8_t AudioByte(size_t g) { return uint8_t(1 + g % 250); }

    // How many recorded frames, from frame `first` on, the bytes hold in order, each whole;
    // -1 at the first byte out of order. Leading primer silence is passed over. G.726 bytes
    // keep their packing (the payloader passes them as they are under the name G726-32).
    int FramesInOrder(std::string bytes, size_t first, size_t frameBytes, uint8_t silence)
    {
        size_t i = 0;
        while (i < bytes.size() && uint8_t(bytes[i]) == silence)
            ++i;
        bytes.erase(0, i);
        for (size_t k = 0; k < bytes.size(); ++k)
            if (uint8_t(bytes[k]) != AudioByte(first + k / frameBytes))
                return -1;
        return bytes.size() % frameBytes ? -1 : int(bytes.size() / frameBytes);
    }

    // For ProbeAudio: enough once the packets hold `frames` recorded frames in order from
    // frame `first`.
    std::function<bool(const std::vector<AudioPacket> &)> HasFrames(size_t first, size_t frameBytes, uint8_t silence,
                                                                    int frames)
    {
        return [=](const std::vector<AudioPacket> &packets) {
            std::string bytes;
            for (const AudioPacket &p : packets)
                bytes += p.bytes;
            return FramesInOrder(bytes, first, frameBytes, silence) >= frames;
        };
    }

    // The audio of a playing raw session: its RTP packets until they hold `frames` recorded
    // frames in order from frame `first`, at most limitMs.
    struct RtpAudio
    {
        std::string bytes;
        uint32_t firstTs = 0, lastTs = 0; // RTP times of the first and last packet
        long lastWallMs = 0;              // arrival of the last packet after the read began
        int packets = 0;
        double Span(int clock) const { return double(uint32_t(lastTs - firstTs)) / clock; }
    };
    RtpAudio ReadAudio(RawSession &s, size_t first, size_t frameBytes, uint8_t silence, int frames, int limitMs = 90000)
    {
        RtpAudio a;
        const auto t0 = std::chrono::steady_clock::now();
        auto elapsed = [&] {
            return long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
        };
        while (FramesInOrder(a.bytes, first, frameBytes, silence) < frames && elapsed() < limitMs)
        {
            const std::vector<std::string> p = s.Packets(500, 1);
            if (p.empty() || p[0].size() <= 12)
                continue;
            const auto *h = reinterpret_cast<const uint8_t *>(p[0].data());
            const uint32_t ts = (uint32_t(h[4]) << 24) | (uint32_t(h[5]) << 16) | (uint32_t(h[6]) << 8) | h[7];
            // The first recorded frame starts the span; primer silence does not.
            if (a.packets++ == 0 || a.bytes.find_first_not_of(char(silence)) == std::string::npos)
                a.firstTs = ts;
            a.lastTs = ts;
            a.lastWallMs = elapsed();
            a.bytes += p[0].substr(12);
        }
        return a;
    }
}

// The playback fixture with recorded audio of channel 1 next to the video: 60 s from t0 in
// 40 ms frames, each frame a GOP of its own, frame g filled with AudioByte(g). The track's
// codec comes from the channel's live audio ring, fed by audio_feed.
class PlaybackAudio : public Playback
{
protected:
    static constexpr size_t kFrames = 1500;

    // 40 ms of 8000 Hz mono: 320 bytes of G.711, 160 of G.726-32, 640 of L16.
    static size_t FrameBytes(const std::string &codec) { return codec == "G726-32" ? 160 : codec == "L16" ? 640 : 320; }

    void RecordAudio(const std::string &root, size_t frameBytes)
    {
        // A new recording replaces the last one, its channel index record too.
        if (!m_audio.img.isEmpty())
        {
            const QString folder = QFileInfo(m_audio.img).path();
            QFile::remove(m_audio.img);
            QFile::remove(m_audio.dat);
            QFile::remove(folder + "/a_fileindex");
        }
        GopFix::Recording r(QString::fromStdString(root), GopFix::Gops(uint64_t(m_t0) * 1000, int(kFrames), 40, 1));
        r.ch = 1;
        r.audio = true;
        r.payloadOf = [frameBytes](size_t g, int) { return std::vector<BYTE>(frameBytes, AudioByte(g)); };
        m_audio = GopFix::Write(r);
    }
    // Audio allowed for the channel by EnableAudio or EnableAudioRecord.
    void SystemAudio(const char *enableAudio, const char *enableRecord)
    {
        WriteSystem(std::to_string(m_rtsp), std::to_string(m_http),
                    "<User001 UID=\"live\" PWD=\"\" Preview=\"11\" Privilege=\"1100\"/>"
                    "<User002 UID=\"rec\" PWD=\"\" Preview=\"11\" Privilege=\"1110\"/>",
                    2,
                    "<RecordPath Count=\"1\" Path0=\"" + m_root + "\"/><BackupSetting Enable=\"0\"/>"
                    "<Device><D001><C000 EnableAudio=\"" + enableAudio + "\" EnableAudioRecord=\"" + enableRecord +
                        "\"/></D001></Device>");
    }
    // The live audio ring of channel 1 with the codec, holding a frame.
    void AudioRing(const std::string &codec)
    {
        m_feeds.push_back(QxTest::SpawnChild("audio_feed", {"1", codec}));
        ASSERT_TRUE(QxTest::Await([&] {
            CShmEncAudio_QX ring(1, 0, 0, false);
            return ring.m_F_p_GetData() && ring.m_F_p_GetData()->nNewestTm.Load() != 0 &&
                   std::string(ring.m_F_p_GetData()->szCodec) == codec;
        }, 15000));
    }
    void StopAudioRing()
    {
        kill(m_feeds.back(), SIGKILL);
        QxTest::WaitChild(m_feeds.back(), 5000);
        m_feeds.pop_back();
    }

    GopFix::Written m_audio;
};

TEST(PlaybackAudioScale, G726WholeNumbersG711AndL16AlwaysOne)
{
    struct
    {
        const char *codec;
        double asked, plays;
    } cases[] = {
        {"G726-32", 4, 4}, {"G726-32", 2.5, 3}, {"G726-32", 2.49, 2}, {"G726-32", -2.5, -3},
        {"G726-32", 0.4, 1}, {"G726-32", 0.5, 1}, {"G726-32", 16, 16},
        {"PCMU", 4, 1}, {"PCMU", 0.5, 1}, {"L16", 16, 1}, {"L16", -2, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CShmSource::s_F_d_AudioScale(c.codec, c.asked), c.plays) << c.codec << " " << c.asked;
}

TEST_F(PlaybackAudio, TrackByTheAudioRule)
{
    RecordAudio(m_root, 320);
    ASSERT_NO_FATAL_FAILURE(AudioRing("PCMU"));
    // EnableAudioRecord alone allows the track.
    SystemAudio("0", "1");
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string range = Name(m_t0 + 5, m_t0 + 60);
    struct
    {
        std::string name;
        bool audio;
    } cases[] = {
        {range + "&audio=1", true},
        {range + "&SCALE=4&audio=1", true},
        {range + "&SPEED=2&audio=1", true},
        {range + "&audio=1&scale=4", false},
        {range + "&audio=1&speed=2", false},
        {range + "&AUDIO=1", false},
        {range, false},
    };
    for (const auto &c : cases)
    {
        const std::string a = Request(m_rtsp, "DESCRIBE", c.name, "admin:");
        ASSERT_EQ(Status(a), "RTSP/1.0 200 OK") << c.name << Log();
        EXPECT_EQ(a.find("m=audio") != std::string::npos, c.audio) << c.name << "\n" << a;
        // The first frame's time goes with the video track only.
        EXPECT_EQ(Pbft(a), std::to_string((m_t0 + 5) * 1000)) << a;
        if (c.audio)
        {
            EXPECT_NE(a.find("PCMU/8000"), std::string::npos) << a;
            EXPECT_EQ(a.find(";pbft=", a.find("m=audio")), std::string::npos) << a;
        }
    }
    // A PLAY with a clock range moves the audio track's range too: one second, then nothing.
    {
        RawSession s(m_rtsp, range + "&audio=1&n=2");
        ASSERT_TRUE(s.Ok());
        s.Send("DESCRIBE", "", "Accept: application/sdp\r\n");
        s.Send("SETUP", "/stream=1", "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
        auto clock = [](int64_t t) {
            return QDateTime::fromSecsSinceEpoch(t, QTimeZone::utc()).toString(QStringLiteral("yyyyMMddTHHmmssZ")).toStdString();
        };
        const std::string answer = s.Send("PLAY", "", "Range: clock=" + clock(m_t0 + 50) + "-" + clock(m_t0 + 51) + "\r\n");
        ASSERT_EQ(Status(answer), "RTSP/1.0 200 OK") << answer;
        const RtpAudio audio = ReadAudio(s, 1250, 320, 0xFF, 25);
        EXPECT_EQ(FramesInOrder(audio.bytes, 1250, 320, 0xFF), 25) << Log();
        EXPECT_TRUE(s.Packets(1000).empty());
    }
    // Neither setting: no track.
    m_svc.Stop(5000);
    SystemAudio("0", "0");
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string a = Request(m_rtsp, "DESCRIBE", range + "&audio=1", "admin:");
    EXPECT_EQ(Status(a), "RTSP/1.0 200 OK");
    EXPECT_EQ(a.find("m=audio"), std::string::npos) << a;
}

// For G.711, G.726 and L16: a range plays its recorded audio in order, from START's frame to the
// last before END, paced by the recorded times; SCALE=4 in the name and a Scale: 4 header
// play a G.726 track four times as fast, while a G.711 or L16 track stays at scale 1 (it plays the
// range in real time, behind the video, and goes on after the video has finished).
TEST_F(PlaybackAudio, RecordedAudioInOrderAndTimeAtEachCodecsScale)
{
    if (!QxTest::HaveProgram("ffprobe") || !QxTest::HaveProgram("stdbuf"))
        QX_SKIP_MISSING() << "no ffprobe";
    for (const std::string codec : {"PCMU", "G726-32", "L16"})
    {
        SCOPED_TRACE(codec);
        const size_t fb = FrameBytes(codec);
        const uint8_t silence = codec == "PCMU" ? 0xFF : 0x00;
        const bool whole = codec == "G726-32";
        RecordAudio(m_root, fb);
        ASSERT_NO_FATAL_FAILURE(AudioRing(codec));
        SystemAudio("1", "0");
        ASSERT_NO_FATAL_FAILURE(Start());

        // Each client listens until its frames are in; the times of what came are then set
        // against the wall clock: a stream paced by its times never comes sooner than they
        // run (less half a second), however late a loaded machine makes it.
        AudioProbe plain, scaled;
        RtpAudio header;
        std::string headerAnswer;
        const int scaledFrames = whole ? 500 : 100, headerFrames = whole ? 300 : 100;
        // The plain client listens on until its stream ends.
        std::thread a([&] {
            plain = ProbeAudio(Url(Name(m_t0 + 10, m_t0 + 16, "&audio=1")), HasFrames(250, fb, silence, 150), 90, 60000);
        });
        std::thread b([&] {
            scaled = ProbeAudio(Url(Name(m_t0 + 20, m_t0 + 40, "&SCALE=4&audio=1")), HasFrames(500, fb, silence, scaledFrames));
        });
        std::thread c([&] {
            // Only the audio track, with a Scale header: 12 s of recordings.
            RawSession s(m_rtsp, Name(m_t0 + 30, m_t0 + 42, "&audio=1"));
            if (!s.Ok())
                return;
            s.Send("DESCRIBE", "", "Accept: application/sdp\r\n");
            s.Send("SETUP", "/stream=1", "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
            headerAnswer = s.Send("PLAY", "", "Scale: 4\r\n");
            header = ReadAudio(s, 750, fb, silence, headerFrames);
        });
        a.join();
        b.join();
        c.join();

        // 6 s: frames 250..399, in order, with their recorded spacing, nothing after the
        // range, where the stream ends.
        ASSERT_FALSE(plain.packets.empty()) << Log();
        EXPECT_EQ(FramesInOrder(plain.Bytes(), 250, fb, silence), 150);
        EXPECT_FALSE(plain.open) << "the stream did not end after its range";
        for (size_t i = 1; i < plain.packets.size(); ++i)
            ASSERT_GE(plain.packets[i].pts, plain.packets[i - 1].pts) << i;
        const double plainSpan = plain.packets.back().pts - FirstFramePts(plain.packets);
        EXPECT_NEAR(plainSpan, 6.0, 0.8);
        EXPECT_GE(plain.packets.back().wallMs, long(plainSpan * 1000) - 500);

        // SCALE=4: 20 s of recordings. G.726 comes whole in a quarter of the time, by its
        // times and by the clock; the others keep their recorded times and the real pace.
        ASSERT_FALSE(scaled.packets.empty()) << Log();
        const int frames = FramesInOrder(scaled.Bytes(), 500, fb, silence);
        const double scaledSpan = scaled.packets.back().pts - FirstFramePts(scaled.packets);
        if (whole)
        {
            EXPECT_EQ(frames, 500);
            EXPECT_NEAR(scaledSpan, 5.0, 0.8);
        }
        else
        {
            EXPECT_GE(frames, scaledFrames);
            EXPECT_NEAR(scaledSpan, double(frames) * 0.04, 0.8);
        }
        EXPECT_GE(scaled.packets.back().wallMs, long(scaledSpan * 1000) - 500);

        // The Scale header: G.726 plays the 12 s in about 3 s of RTP time, the others at
        // their recorded times; neither comes faster than its times.
        EXPECT_EQ(Status(headerAnswer), "RTSP/1.0 200 OK") << headerAnswer;
        const int gotFrames = FramesInOrder(header.bytes, 750, fb, silence);
        const double headerSpan = header.Span(8000);
        if (whole)
        {
            EXPECT_EQ(gotFrames, 300);
            EXPECT_NEAR(headerSpan, 3.0, 0.8);
        }
        else
        {
            EXPECT_GE(gotFrames, headerFrames);
            EXPECT_NEAR(headerSpan, double(gotFrames) * 0.04, 0.8);
        }
        EXPECT_GE(header.lastWallMs, long(headerSpan * 1000) - 500);
        m_svc.Stop(5000);
        StopAudioRing();
    }
}

TEST_F(PlaybackAudio, BadAudioFilesGiveCleanStreams)
{
    if (!QxTest::HaveProgram("ffprobe") || !QxTest::HaveProgram("stdbuf"))
        QX_SKIP_MISSING() << "no ffprobe";
    RecordAudio(m_root, 160);
    ASSERT_NO_FATAL_FAILURE(AudioRing("G726-32"));
    SystemAudio("1", "1");
    // Frames overwritten from frame 750 on (their headers unreadable), a frame header that
    // claims more than its GOP holds, the GOP index cut inside the entry after frame 1099.
    {
        std::fstream img(m_audio.img.toStdString(), std::ios::in | std::ios::out | std::ios::binary);
        std::string junk(9000, '\xA5');
        img.seekp(std::streamoff(m_audio.offset[750] + 100));
        img.write(junk.data(), std::streamsize(junk.size()));
        const uint32_t huge = 0x7FFFFFF0;
        img.seekp(std::streamoff(m_audio.offset[900]));
        img.write(reinterpret_cast<const char *>(&huge), 4);
    }
    std::filesystem::resize_file(m_audio.dat.toStdString(), 12 * (1 + 1100) + 5);
    ASSERT_NO_FATAL_FAILURE(Start());
    struct
    {
        std::string range;
        size_t firstFrame;
        uint8_t lastByte; // 0: whole frames in order from the first expected
    } cases[] = {
        // Before all recordings: from the first frame on, in order.
        {Name(m_t0 - 100, m_t0 + 60, "&audio=1"), 0, 0},
        // Across the damage at 16 times the pace: the damaged frames are passed over and the
        // stream goes on to the range's last frame (999).
        {Name(m_t0 + 20, m_t0 + 40, "&SCALE=16&audio=1"), 500, AudioByte(999)},
        // Past the cut index, with a scale that is no number (1): the index's last entry, whose
        // GOP runs to the file's registered length, so frames from 1099 on, in order.
        {Name(m_t0 + 55, m_t0 + 60, "&SCALE=abc&audio=1"), 1099, 0},
    };
    // The last byte of a G.726 frame may come with its nibbles swapped.
    auto isLast = [](uint8_t b, uint8_t want) { return b == want || b == uint8_t((want << 4) | (want >> 4)); };
    // All three at once, each until its frames are in.
    AudioProbe got[3];
    std::vector<std::thread> clients;
    for (int i = 0; i < 3; ++i)
        clients.emplace_back([&, i] {
            const auto &c = cases[i];
            std::function<bool(const std::vector<AudioPacket> &)> enough = HasFrames(c.firstFrame, 160, 0x00, 25);
            if (c.lastByte != 0)
                enough = [&](const std::vector<AudioPacket> &packets) {
                    return !packets.empty() && !packets.back().bytes.empty() &&
                           isLast(uint8_t(packets.back().bytes.back()), c.lastByte);
                };
            got[i] = ProbeAudio(Url(c.range), enough);
        });
    for (std::thread &t : clients)
        t.join();
    for (int i = 0; i < 3; ++i)
    {
        const auto &c = cases[i];
        // Still streaming, but for the range read to its last frame, which ends there.
        if (c.lastByte == 0)
            EXPECT_TRUE(got[i].open) << c.range << Log();
        EXPECT_TRUE(m_svc.Running()) << c.range << Log();
        const std::string bytes = got[i].Bytes();
        if (c.lastByte == 0)
        {
            EXPECT_GE(FramesInOrder(bytes, c.firstFrame, 160, 0x00), 25)
                << c.range << ": " << got[i].packets.size() << " packets, " << bytes.size() << " bytes, first byte "
                << (bytes.empty() ? -1 : int(uint8_t(bytes[0])));
            continue;
        }
        ASSERT_FALSE(bytes.empty()) << c.range;
        EXPECT_TRUE(isLast(uint8_t(bytes.back()), c.lastByte)) << int(uint8_t(bytes.back()));
        EXPECT_LT(bytes.size(), 500u * 160u); // frames were passed over
    }
    EXPECT_NE(OptionsAnswer(m_rtsp).find("RTSP/1.0 200 OK"), std::string::npos);
}

namespace
{
    // True once the peer has closed the connection (end of stream or reset); what it sent
    // before is passed over.
    bool PeerClosed(int fd)
    {
        for (;;)
        {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0)
                return false;
            char buf[4096];
            const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                return true;
            if (n < 0)
                return false;
        }
    }
}

// Connections that never send a request or never finish one are closed after their 10 s,
// while a client that plays keeps receiving; sessions are not touched.
TEST_F(LiveServing, ConnectionsWithoutACompleteRequestAreClosedWhileAClientPlays)
{
    QX_REQUIRE_TOOLS("ffprobe", "stdbuf");
    ASSERT_NO_FATAL_FAILURE(Start());
    int rc = 0;
    std::vector<std::pair<long, std::string>> packets;
    std::thread live([&] {
        packets = ProbePackets("rtsp://admin:@127.0.0.1:" + std::to_string(m_rtsp) + "/CH001", 30, &rc);
    });

    // 500 connections: silent, a head cut short, a head that keeps growing slowly.
    std::vector<int> fds;
    for (int i = 0; i < 500; ++i)
    {
        const int fd = Connect(m_rtsp);
        ASSERT_GE(fd, 0) << i;
        fds.push_back(fd);
        if (i % 3 == 1)
            SendAll(fd, "OPTIONS rtsp://127.0.0.1/ RTSP/1.0\r\nCSeq: 1\r\n");
        else if (i % 3 == 2)
            SendAll(fd, "DESCRIBE rtsp://127.0.0.1/CH001 RTSP/1.0\r\nCSeq: 1\r\nX-Pad: ");
    }
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<bool> closed(fds.size(), false);
    size_t left = fds.size();
    const bool all = QxTest::Await([&] {
        for (size_t i = 0; i < fds.size(); ++i)
        {
            if (closed[i])
                continue;
            if (i % 3 == 2)
                SendAll(fds[i], "x"); // trickles on, never ends the head
            if (PeerClosed(fds[i]))
            {
                closed[i] = true;
                --left;
            }
        }
        return left == 0;
    }, 60000);
    const long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
    EXPECT_TRUE(all) << left << " connections still open\n" << Log();
    EXPECT_GE(ms, 9000) << "closed before their time";
    std::printf("500 connections without a complete request closed after %ld ms\n", ms);
    for (int fd : fds)
        close(fd);
    // A new client is served as before.
    EXPECT_NE(OptionsAnswer(m_rtsp).find("RTSP/1.0 200 OK"), std::string::npos);

    live.join();
    // The playing client kept receiving: no stall, to the end (its rate is the machine's).
    ASSERT_GE(packets.size(), 250u) << Log();
    long gap = 0;
    for (size_t i = 1; i < packets.size(); ++i)
        gap = std::max(gap, packets[i].first - packets[i - 1].first);
    // A stall behind the idle connections would last until they close (9 s and more).
    EXPECT_LT(gap, 8000) << "the playing client stalled";
    EXPECT_GT(packets.back().first, 25000) << "the playing client was cut off";
    EXPECT_EQ(rc, 124) << "ffprobe ended before its time limit";
}

// A request head over 64 KB is refused at once, also in one piece of 1 MB; one under the
// limit is served.
TEST_F(LiveServing, OversizedRequestHeadsAreRefusedAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    for (size_t size : {size_t(70000), size_t(1) << 20})
    {
        const int fd = Connect(m_rtsp);
        ASSERT_GE(fd, 0);
        std::thread feed([fd, size] {
            SendAll(fd, "OPTIONS rtsp://127.0.0.1/ RTSP/1.0\r\nCSeq: 1\r\nX-Pad: " + std::string(size, 'a'));
        });
        // Well before the 10 s of a silent connection.
        EXPECT_TRUE(QxTest::Await([&] { return PeerClosed(fd); }, 8000)) << size;
        shutdown(fd, SHUT_RDWR);
        feed.join();
        close(fd);
    }
    const int fd = Connect(m_rtsp);
    ASSERT_GE(fd, 0);
    SendAll(fd, "OPTIONS rtsp://127.0.0.1/ RTSP/1.0\r\nCSeq: 7\r\nX-Pad: " + std::string(60000, 'a') + "\r\n\r\n");
    const std::string a = Receive(fd, 10000, "\r\n\r\n");
    close(fd);
    EXPECT_EQ(a.substr(0, a.find("\r\n")), "RTSP/1.0 200 OK") << a;
    EXPECT_NE(a.find("CSeq: 7"), std::string::npos) << a;
}
