// The playback stream through the running service: the index message, GOPs byte-equal to
// the image files, the cancel, the playback right and bad input.

#include "services/https/tests/HttpsFixture.h"
#include "services/https/tests/RecordFixture.h"
#include "services/https/tests/WsClient.h"

#include "base/CBase64.h"

#include <gtest/gtest.h>

#include <QDirIterator>

#include <cstring>
#include <map>

using namespace HttpsTest;
using namespace RecordFix;

namespace
{
    const std::string kPreview = std::string(3, '0') + "11" + std::string(4, '0') + "1" + std::string(54, '0');

    template <typename T>
    T At(const std::string &s, size_t at)
    {
        T v{};
        if (at + sizeof v <= s.size())
            std::memcpy(&v, s.data() + at, sizeof v);
        return v;
    }
    template <typename T>
    void Put(std::string &s, T v)
    {
        s.append(reinterpret_cast<const char *>(&v), sizeof v);
    }

    std::string Open(int cam, int stream, uint64_t s, uint64_t e)
    {
        std::string m(1, '\0');
        m += char(cam);
        m += char(stream);
        Put(m, s);
        Put(m, e);
        return m;
    }
    std::string Gops(int type, const std::vector<uint32_t> &gops, uint32_t n = UINT32_MAX)
    {
        std::string m(1, char(type));
        Put(m, n == UINT32_MAX ? uint32_t(gops.size()) : n);
        for (uint32_t g : gops)
            Put(m, g);
        return m;
    }

    class HttpsStreamPB : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (!QxTest::HaveProgram("openssl"))
                QX_SKIP_MISSING() << "openssl missing";
            ASSERT_TRUE(svc.MakeCertificate());
            ASSERT_TRUE(Write(QString::fromStdString(svc.Path("disk"))));
            std::string noPlay = std::string(13, '1');
            noPlay[2] = '0';
            svc.WriteSystem(SystemXml({{"op", "oppw", std::string(13, '1'), 0, kPreview},
                                       {"noplay", "noplaypw", noPlay, 0, kPreview}},
                                      "<RecordPath Count=\"1\" Path0=\"" + svc.Path("disk") + "\"/>"));
            port = svc.Start();
            ASSERT_GT(port, 0) << ReadFile(svc.Errors());
        }

        static std::string Auth(const std::string &pair)
        {
            return "Authorization: Basic " +
                   CBase64::s_F_s_Encode(reinterpret_cast<const BYTE *>(pair.data()), int(pair.size())) + "\r\n";
        }
        // A connection upgraded to the playback stream.
        bool Connect(WsTest::Client &c, const std::string &pair = "op:oppw")
        {
            return c.Connect(port) &&
                   c.Upgrade("/cgi-bin/stream.cgi?type=pb", Auth(pair)).starts_with("HTTP/1.1 101 Switching Protocols");
        }
        // The next binary message; empty when none came.
        static std::string Next(WsTest::Client &c)
        {
            const auto f = c.ReadSkipping(9);
            return f && f->opcode == 2 ? f->payload : std::string();
        }
        // Opens a range; the index message.
        static std::string OpenRange(WsTest::Client &c, int cam, uint64_t s, uint64_t e)
        {
            return c.SendFrame(2, Open(cam, 0, s, e)) ? Next(c) : std::string();
        }

        // The bytes of each video GOP of camera 3 as they lie in the image files: from its
        // key frame's header to the next key frame or the end of its file.
        std::map<uint32_t, std::string> Slices()
        {
            std::map<uint32_t, std::string> out;
            QDirIterator it(QString::fromStdString(svc.Path("disk")), QDir::Files, QDirIterator::Subdirectories);
            QStringList imgs;
            while (it.hasNext())
                if (const QString f = it.next(); f.contains("CH003") && f.contains("/V") && f.endsWith(".img"))
                    imgs << f;
            imgs.sort();
            uint32_t gop = 0;
            for (const QString &f : imgs)
            {
                const std::string img = ReadFile(f.toStdString());
                std::vector<size_t> starts;
                for (uint64_t t = gop * 1000 + kT0; t < kEndAV; t += 1000)
                {
                    const std::vector<uint8_t> &au = VideoAt(t).data;
                    const size_t at = img.find(std::string(au.begin(), au.end()));
                    if (at == std::string::npos)
                        break;
                    starts.push_back(at - 20);
                }
                for (size_t k = 0; k < starts.size(); ++k)
                    out[gop++] = img.substr(starts[k], (k + 1 < starts.size() ? starts[k + 1] : img.size()) - starts[k]);
            }
            return out;
        }

        Service svc;
        int port = 0;
    };
}

TEST_F(HttpsStreamPB, IndexAndGopsAsStored)
{
    WsTest::Client c;
    ASSERT_TRUE(Connect(c));
    const std::string index = OpenRange(c, kCamAV, kT0, kEndAV);
    ASSERT_GE(index.size(), 17u);
    EXPECT_EQ(index[0], 0);
    const uint32_t a = At<uint32_t>(index, 1), b = At<uint32_t>(index, 5), cc = At<uint32_t>(index, 9),
                   d = At<uint32_t>(index, 13);
    EXPECT_EQ(a, 4u + 2 * 103);
    EXPECT_EQ(b, 4u + 6 * 10);
    EXPECT_EQ(cc, 4u + 1 * 37);
    EXPECT_EQ(d, 4u + 150 * 10);
    ASSERT_EQ(index.size(), 17u + a + b + cc + d);
    EXPECT_EQ(At<uint32_t>(index, 17), 2u);                 // video files
    EXPECT_EQ(At<uint32_t>(index, 17 + a), 6u);             // video GOPs
    EXPECT_EQ(At<uint32_t>(index, 17 + a + b), 1u);         // audio files
    EXPECT_EQ(At<uint32_t>(index, 17 + a + b + cc), 150u);  // audio GOPs
    EXPECT_EQ(At<uint32_t>(index, 17 + 4 + 103 + 16), 3u);  // the second file is H.265
    EXPECT_EQ(At<uint64_t>(index, 17 + a + 4 + 5 * 10), kT0 + 5000);

    // Three GOPs asked in one message come in that order, as stored.
    const std::map<uint32_t, std::string> slices = Slices();
    ASSERT_EQ(slices.size(), 6u);
    ASSERT_TRUE(c.SendFrame(2, Gops(2, {3, 4, 5})));
    for (uint32_t g : {3u, 4u, 5u})
    {
        const std::string m = Next(c);
        ASSERT_GE(m.size(), 9u) << g;
        EXPECT_EQ(m[0], 2);
        EXPECT_EQ(At<uint32_t>(m, 1), g);
        EXPECT_EQ(At<uint32_t>(m, 5), m.size() - 9);
        EXPECT_TRUE(m.substr(9) == slices.at(g)) << "GOP " << g << ": " << m.size() - 9 << " bytes, file "
                                                 << slices.at(g).size();
    }
    // An audio GOP: one frame, its header and the packet.
    ASSERT_TRUE(c.SendFrame(2, Gops(3, {149})));
    const std::string m = Next(c);
    ASSERT_EQ(m.size(), 9u + 20 + kAudioBytes);
    EXPECT_EQ(m[0], 3);
    EXPECT_EQ(At<uint32_t>(m, 1), 149u);
    EXPECT_EQ(At<uint64_t>(m, 9 + 8), kEndAV - kFrameMs);
    EXPECT_EQ(std::memcmp(m.data() + 29, AudioAt(Clips::Get(), kEndAV - kFrameMs), kAudioBytes), 0);

    // A recording without audio: C = D = 0.
    WsTest::Client v;
    ASSERT_TRUE(Connect(v));
    const std::string vi = OpenRange(v, kCamV, kT0, kEndAV);
    ASSERT_GE(vi.size(), 17u);
    EXPECT_EQ(At<uint32_t>(vi, 9), 0u);
    EXPECT_EQ(At<uint32_t>(vi, 13), 0u);
    EXPECT_EQ(vi.size(), 17u + At<uint32_t>(vi, 1) + At<uint32_t>(vi, 5));
}

// A cancel is answered before any queued GOP, and the queued GOPs never come.
TEST_F(HttpsStreamPB, CancelComesBeforeQueuedGops)
{
    WsTest::Client c;
    ASSERT_TRUE(Connect(c));
    ASSERT_GT(OpenRange(c, kCamAV, kT0, kEndAV).size(), 17u);
    std::vector<uint32_t> all;
    for (uint32_t g = 0; g < 150; ++g)
        all.push_back(g);
    // Both requests and the cancel in one write.
    ASSERT_TRUE(c.Send(WsTest::MakeFrame(2, Gops(2, {0, 1, 2, 3, 4, 5})) + WsTest::MakeFrame(2, Gops(3, all)) +
                       WsTest::MakeFrame(2, std::string(1, '\1'))));
    int before = 0;
    for (;;)
    {
        const std::string m = Next(c);
        ASSERT_FALSE(m.empty());
        if (m[0] == 1)
            break;
        ++before; // at most the pass that was under way
    }
    EXPECT_LE(before, 2);
    c.SetTimeout(300);
    EXPECT_FALSE(c.Read().has_value());
    EXPECT_FALSE(c.Ended());
    c.SetTimeout(5000);
    ASSERT_TRUE(c.SendFrame(2, Gops(2, {2})));
    const std::string m = Next(c);
    ASSERT_GE(m.size(), 9u);
    EXPECT_EQ(m[0], 2);
    EXPECT_EQ(At<uint32_t>(m, 1), 2u);
}

TEST_F(HttpsStreamPB, BadInputEndsOrRefusesCleanly)
{
    // Without the playback right: 401 and no upgrade.
    {
        WsTest::Client c;
        ASSERT_TRUE(c.Connect(port));
        EXPECT_TRUE(c.Upgrade("/cgi-bin/stream.cgi?type=pb", Auth("noplay:noplaypw")).starts_with("HTTP/1.1 401"));
    }
    // Opens that fail answer the zero index and leave the stream usable.
    {
        WsTest::Client c;
        ASSERT_TRUE(Connect(c));
        const std::string zero(17, '\0');
        EXPECT_EQ(OpenRange(c, kCamAV, kEndAV, kT0), zero);                   // start after end
        EXPECT_EQ(OpenRange(c, kCamAV, kT0, kT0 + 28800001), zero);           // over 8 hours
        EXPECT_EQ(OpenRange(c, 5, kT0, kEndAV), zero);                        // not in "Preview"
        EXPECT_EQ(OpenRange(c, 9, kT0, kEndAV), zero);                        // no recording
        EXPECT_GT(OpenRange(c, kCamAV, kT0, kEndAV).size(), 17u);
        // A second open while the sender runs ends the stream.
        ASSERT_TRUE(c.SendFrame(2, Open(kCamAV, 0, kT0, kEndAV)));
        EXPECT_TRUE(c.Ends(5000));
    }
    struct Case
    {
        const char *what;
        bool open; // open camera 3 first
        std::string msg;
    } cases[] = {
        {"open shorter than 19 bytes", false, Open(kCamAV, 0, kT0, kEndAV).substr(0, 18)},
        {"GOPs before an open", false, Gops(2, {0})},
        {"video GOP past the table", true, Gops(2, {6})},
        {"audio GOP past the table", true, Gops(3, {150})},
        {"unknown type before an open", false, std::string("\x07", 1)},
    };
    for (const Case &k : cases)
    {
        WsTest::Client c;
        ASSERT_TRUE(Connect(c)) << k.what;
        if (k.open)
        {
            ASSERT_GT(OpenRange(c, kCamAV, kT0, kEndAV).size(), 17u) << k.what;
        }
        ASSERT_TRUE(c.SendFrame(2, k.msg)) << k.what;
        EXPECT_TRUE(c.Ends(5000)) << k.what;
    }

    // A count larger than the numbers sent takes only those sent.
    {
        WsTest::Client c;
        ASSERT_TRUE(Connect(c));
        ASSERT_GT(OpenRange(c, kCamAV, kT0, kEndAV).size(), 17u);
        ASSERT_TRUE(c.SendFrame(2, Gops(2, {1, 0}, 0xFFFFFFFF)));
        EXPECT_EQ(At<uint32_t>(Next(c), 1), 1u);
        EXPECT_EQ(At<uint32_t>(Next(c), 1), 0u);
        c.SetTimeout(300);
        EXPECT_FALSE(c.Read().has_value());
        EXPECT_FALSE(c.Ended());
    }

    // The H.265 file cut short under an open stream: its GOP ends the stream.
    {
        WsTest::Client c;
        ASSERT_TRUE(Connect(c));
        ASSERT_GT(OpenRange(c, kCamAV, kT0, kEndAV).size(), 17u);
        QDirIterator it(QString::fromStdString(svc.Path("disk")), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            if (const QString f = it.next(); f.endsWith(QString::number(kSplit) + ".img") && f.contains("/V"))
                std::filesystem::resize_file(f.toStdString(), 200);
        ASSERT_TRUE(c.SendFrame(2, Gops(2, {0, 5})));
        EXPECT_EQ(At<uint32_t>(Next(c), 1), 0u);
        EXPECT_TRUE(c.Ends(5000));
    }

    // The service goes on.
    WsTest::Client c;
    ASSERT_TRUE(Connect(c));
    EXPECT_GT(OpenRange(c, kCamAV, kT0, kT0 + 2000).size(), 17u);
}
