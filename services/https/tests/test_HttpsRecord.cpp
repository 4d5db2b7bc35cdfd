// The record download through the running service, fetched with curl and read back by a
// python struct reader; the playback right, bad requests and damaged files.

#include "services/https/tests/HttpsFixture.h"
#include "services/https/tests/RecordFixture.h"
#include "services/https/tests/WsClient.h"

#include "base/CBase64.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace HttpsTest;
using namespace RecordFix;

namespace
{
    // Cameras 3, 4 and 9.
    const std::string kPreview = std::string(3, '0') + "11" + std::string(4, '0') + "1" + std::string(54, '0');

    class HttpsRecord : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (!QxTest::HaveProgram("openssl") || !QxTest::HaveProgram("curl") || !QxTest::HaveProgram("ffprobe"))
                QX_SKIP_MISSING() << "openssl, curl or ffprobe missing";
            ASSERT_TRUE(svc.MakeCertificate());
            ASSERT_TRUE(Write(QString::fromStdString(svc.Path("disk"))));
            std::string noPlay = std::string(13, '1');
            noPlay[2] = '0';
            svc.WriteSystem(SystemXml({{"op", "oppw", std::string(13, '1'), 0, kPreview},
                                       {"noplay", "noplaypw", noPlay, 0, kPreview},
                                       {"blind", "blindpw", std::string(13, '1'), 0, std::string(64, '0')}},
                                      "<RecordPath Count=\"1\" Path0=\"" + svc.Path("disk") + "\"/>"));
            port = svc.Start();
            ASSERT_GT(port, 0) << ReadFile(svc.Errors());
        }

        std::string Url(const std::string &query) const
        {
            return "'https://127.0.0.1:" + std::to_string(port) + "/cgi-bin/data.cgi?type=record" + query + "'";
        }
        std::string Query(int cam, uint64_t s, uint64_t e, int stream = 0) const
        {
            return "&id=" + std::to_string(cam) + "&starttime=" + std::to_string(s) + "&endtime=" + std::to_string(e) +
                   "&stream=" + std::to_string(stream);
        }
        // The status code of a request.
        std::string Status(const std::string &user, const std::string &query, const std::string &more = "")
        {
            return QxTest::ShellOutput("curl -sk -o /dev/null -w '%{http_code}' --max-time 20 -u " + user + " " + more +
                                       " " + Url(query));
        }
        // Fetches the raw body into body.raw and the head into head.txt; the reader's summary.
        QJsonObject Fetch(const std::string &query)
        {
            raw = svc.Path("body.raw");
            head = svc.Path("head.txt");
            EXPECT_EQ(QxTest::Shell("curl -sk --raw --max-time 30 -u op:oppw -D '" + head + "' -o '" + raw + "' " +
                                    Url(query)),
                      0);
            const std::string json = QxTest::ShellOutput(std::string("python3 ") + QX_HTTPS_TEST_DIR +
                                                         "/record_body.py '" + raw + "' '" + svc.Path("es") + "'");
            return QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
        }
        std::string Probe(const std::string &file, const std::string &what)
        {
            return QxTest::ShellOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=" + what +
                                       " -of csv=p=0 '" + file + "'");
        }

        Service svc;
        int port = 0;
        std::string raw, head;
    };
}

TEST_F(HttpsRecord, ChunkedBlocksDecode)
{
    const QJsonObject s = Fetch(Query(kCamAV, kT0, kEndAV));
    const std::string h = ReadFile(head);
    EXPECT_EQ(h, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n"
                 "Connection: keep-alive\r\n\r\n");
    EXPECT_TRUE(s["errors"].toArray().isEmpty()) << QJsonDocument(s).toJson().toStdString();
    EXPECT_TRUE(s["closed"].toBool());
    EXPECT_EQ(s["firstChunk"].toInt(), 27);
    EXPECT_EQ(s["video"].toInt(), 150);
    EXPECT_EQ(s["audio"].toInt(), 150);
    EXPECT_TRUE(s["videoRising"].toBool());
    EXPECT_TRUE(s["audioRising"].toBool());
    EXPECT_TRUE(s["merged"].toBool());
    const QJsonArray heads = s["heads"].toArray();
    ASSERT_EQ(heads.size(), 2);
    EXPECT_EQ(heads[0].toObject()["at"].toInt(), 0);
    EXPECT_EQ(uint64_t(heads[0].toObject()["start"].toDouble()), kT0);
    EXPECT_EQ(heads[0].toObject()["v"].toInt(), 2);
    EXPECT_EQ(heads[0].toObject()["a"].toInt(), 4);
    EXPECT_EQ(heads[1].toObject()["v"].toInt(), 3);
    EXPECT_EQ(heads[1].toObject()["w"].toInt(), 160);
    EXPECT_EQ(heads[1].toObject()["h"].toInt(), 120);

    // The video cut from each part decodes, every frame of it.
    EXPECT_EQ(Probe(svc.Path("es0.es"), "codec_name,width,height,nb_read_frames"), "h264,320,240,100\n");
    EXPECT_EQ(Probe(svc.Path("es1.es"), "codec_name,width,height,nb_read_frames"), "hevc,160,120,50\n");

    // A range inside GOP 1 whose first and last video GOP coincide: the head, then that GOP.
    const QJsonObject one = Fetch(Query(kCamAV, kT0 + 1200, kT0 + 1800));
    EXPECT_EQ(one["firstChunk"].toInt(), 27);
    EXPECT_EQ(one["heads"].toArray().size(), 1);
    EXPECT_EQ(one["video"].toInt(), 25);
    EXPECT_EQ(one["audio"].toInt(), 16);
    EXPECT_TRUE(one["closed"].toBool());
    EXPECT_EQ(Probe(svc.Path("es0.es"), "nb_read_frames"), "25\n");
}

TEST_F(HttpsRecord, RightsAndBadRequests)
{
    struct Case
    {
        const char *user;
        std::string query;
        const char *status;
        const char *more = "";
    } cases[] = {
        {"noplay:noplaypw", Query(kCamAV, kT0, kEndAV), "401"},
        {"blind:blindpw", Query(kCamAV, kT0, kEndAV), "401"},
        {"op:oppw", Query(5, kT0, kEndAV), "401"}, // not in "Preview"
        {"op:oppw", Query(-1, kT0, kEndAV), "401"},
        {"op:oppw", "&starttime=1&endtime=2&stream=0", "400"},
        {"op:oppw", "&id=3&starttime=1&endtime=2", "400"},
        {"op:oppw", "&id=3&starttime=1&endtime=2&stream=2", "400"},
        {"op:oppw", "&xid=3&starttime=1&endtime=2&stream=0", "400"},
        {"op:oppw", "&id=3&starttime=x&endtime=2&stream=0", "400"},
        {"op:oppw", Query(kCamAV, kT0, kT0 + 28800001), "404"},
        {"op:oppw", Query(kCamAV, kEndAV, kT0), "404"},
        {"op:oppw", Query(kCamAV, 0, kEndAV), "404"},
        {"op:oppw", Query(kCamAV, kT0, kEndAV, 1), "404"},
        {"op:oppw", Query(9, kT0, kEndAV), "404"},
        {"op:oppw", Query(kCamAV, kT0, kEndAV), "405", "-X POST"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Status(c.user, c.query, c.more), c.status) << c.user << " " << c.query;

    // The service goes on, and a connection goes on after a whole body.
    EXPECT_EQ(Status("op:oppw", Query(kCamV, kT0, kT0 + 900)), "200");
    WsTest::Client c;
    ASSERT_TRUE(c.Connect(port));
    const std::string auth =
        "Authorization: Basic " + CBase64::s_F_s_Encode(reinterpret_cast<const BYTE *>("op:oppw"), 7) + "\r\n\r\n";
    ASSERT_TRUE(c.Send("GET /cgi-bin/data.cgi?type=record" + Query(kCamV, kT0, kT0 + 900) + " HTTP/1.1\r\n" + auth));
    EXPECT_NE(c.ReadHead().find("Transfer-Encoding: chunked"), std::string::npos);
    EXPECT_TRUE(c.Rest(1500).ends_with("\r\n0\r\n\r\n"));
    c.SetTimeout(5000);
    ASSERT_TRUE(c.Send("GET /cgi-bin/data.cgi?type=pb HTTP/1.1\r\n" + auth));
    EXPECT_TRUE(c.ReadHead().starts_with("HTTP/1.1 200 OK"));
}

TEST_F(HttpsRecord, DamagedFilesCutTheBody)
{
    QStringList imgs;
    QDirIterator it(QString::fromStdString(svc.Path("disk")), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        if (const QString f = it.next(); f.contains("CH004") && f.endsWith(".img"))
            imgs << f;
    ASSERT_EQ(imgs.size(), 1);
    const std::string img = imgs[0].toStdString();
    std::filesystem::resize_file(img, std::filesystem::file_size(img) - 3000);
    QJsonObject s = Fetch(Query(kCamV, kT0, kEndAV));
    EXPECT_TRUE(s["closed"].toBool());
    EXPECT_EQ(s["video"].toInt(), 25); // the cut GOP is left out

    std::vector<uint8_t> bytes = ReadBytes(img);
    for (size_t i = 96; i < bytes.size(); i += 53)
        bytes[i] ^= 0x5A;
    std::ofstream(img, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), long(bytes.size()));
    const std::string status = Status("op:oppw", Query(kCamV, kT0, kEndAV));
    EXPECT_TRUE(status == "200" || status == "404") << status;
    EXPECT_EQ(Status("op:oppw", Query(kCamAV, kT0, kT0 + 900)), "200");
}
