// AVI export of recordings, checked with ffprobe: streams, duration, subtitles, splits on
// picture size and file size, the stop flag and unreadable GOPs.

#include "record/backup/CConvertToAvi.h"

#include "testkit/H264Units.h"
#include "testkit/QxTestKit.h"
#include "testkit/RecTestDamage.h"
#include "testkit/RecTestWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include <csignal>
#include <sys/resource.h>

namespace
{
    constexpr uint64_t kDay = 86400000ULL;
    constexpr uint64_t kT0 = 19700ULL * kDay + 3600000ULL; // 2023-12-09 01:00:00 UTC

    class ConvertToAvi : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite()
        {
            s_dir = new QxTest::TempDir;
            ASSERT_TRUE(QxTest::Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 250 -c:v libx264 "
                                       "-g 25 -bf 0 -pix_fmt yuv420p -f h264 " + s_dir->Path("big.h264")));
            ASSERT_TRUE(QxTest::Ffmpeg("-f lavfi -i testsrc=size=160x120:rate=25 -frames:v 100 -c:v libx264 "
                                       "-g 25 -bf 0 -pix_fmt yuv420p -f h264 " + s_dir->Path("small.h264")));
            ASSERT_TRUE(QxTest::Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=8000 -t 10 -f mulaw " +
                                       s_dir->Path("tone.ulaw")));
        }
        static void TearDownTestSuite()
        {
            delete s_dir;
            s_dir = nullptr;
        }

        void SetUp() override
        {
            m_disk = QString::fromStdString(m_tmp.Path("disk"));
            m_out = QString::fromStdString(m_tmp.Path("avi"));
            QDir().mkpath(m_out);
            m_paths = {m_disk};
        }

        // Video frames of a clip from t (40 ms apart) into the writer; the next time.
        uint64_t Video(RecTestWriter &w, const std::string &clip, uint64_t t, size_t frames)
        {
            const auto units = QxTest::ReadAccessUnits(s_dir->Path(clip));
            for (size_t i = 0; i < frames && i < units.size(); ++i, t += 40)
                EXPECT_EQ(w.WriteFrame(t, units[i].key, units[i].data.data(), uint32_t(units[i].data.size())), 1);
            return t;
        }

        // PCMU packets of 40 ms from t for ms milliseconds.
        void Audio(RecTestWriter &w, uint64_t t, uint64_t ms)
        {
            std::ifstream f(s_dir->Path("tone.ulaw"), std::ios::binary);
            const std::vector<uint8_t> tone((std::istreambuf_iterator<char>(f)), {});
            for (uint64_t at = 0; at + 40 <= ms; at += 40)
                EXPECT_EQ(w.WriteFrame(t + at, true, tone.data() + (at * 8) % (tone.size() - 320), 320), 1);
        }

        CConvertToAvi::stDef_Info Info(uint64_t s, uint64_t e, int maxSize = 1 << 30)
        {
            CConvertToAvi::stDef_Info info;
            info.query.nStartTime = s;
            info.query.nEndTime = e;
            std::memset(info.query.bRecMode, 1, sizeof info.query.bRecMode);
            info.query.nChannel = 4;
            info.query.pRecordPath = &m_paths;
            info.sDestination = m_out;
            info.nMaxSize = maxSize;
            info.pProgress = &m_progress;
            info.pStatus = &m_status;
            info.nFPS = 25;
            return info;
        }

        QStringList Avis() const { return QDir(m_out).entryList({"*.avi"}, QDir::Files, QDir::Name); }

        std::string Probe(const QString &name, const std::string &what)
        {
            return QxTest::ShellOutput("ffprobe -v error " + what + " -of default=nw=1 '" + (m_out + "/" + name).toStdString() + "'");
        }

        static QxTest::TempDir *s_dir;
        QxTest::TempDir m_tmp;
        QString m_disk, m_out;
        QStringList m_paths;
        std::atomic<int> m_progress{0};
        QString m_status;
    };
    QxTest::TempDir *ConvertToAvi::s_dir = nullptr;
}

// H.264 with G.711 audio: one AVI with h264 and 16-bit PCM at 8000 Hz of the range's
// length, a subtitle file with the recording times, and a safe file name.
TEST_F(ConvertToAvi, VideoWithAudioAndSubtitles)
{
    RecTestWriter v(m_disk, 4, 0, "H264"), a(m_disk, 4, 2, "PCMU");
    v.vm_nWidth = 320;
    v.vm_nHeight = 240;
    Video(v, "big.h264", kT0, 150);
    Audio(a, kT0 + 1000, 5000); // audio begins a second later
    v.CloseFile();
    a.CloseFile();

    CConvertToAvi c;
    auto info = Info(kT0, kT0 + 6000);
    info.sCameraName = "../x/y";
    ASSERT_TRUE(c.m_F_b_SetInfo(info));
    EXPECT_EQ(c.m_F_n_GetTotalGOP(), 6);
    std::atomic<bool> stop{false};
    c.m_S_Convert(&stop);
    EXPECT_FALSE(c.m_F_b_IsWriteFail());
    EXPECT_EQ(c.m_F_n_GetFinishGOP(), 6);
    EXPECT_EQ(m_progress.load(), 100);
    EXPECT_EQ(m_status, ".xy : 6 / 6");

    ASSERT_EQ(Avis(), QStringList{"20231209010000_.xy.avi"});
    const std::string streams = Probe(Avis()[0], "-show_entries stream=codec_name,sample_rate,width");
    EXPECT_NE(streams.find("codec_name=h264"), std::string::npos) << streams;
    EXPECT_NE(streams.find("width=320"), std::string::npos) << streams;
    EXPECT_NE(streams.find("codec_name=pcm_s16le"), std::string::npos) << streams;
    EXPECT_NE(streams.find("sample_rate=8000"), std::string::npos) << streams;
    const double dur = std::atof(Probe(Avis()[0], "-show_entries format=duration").substr(9).c_str());
    EXPECT_NEAR(dur, 6.0, 0.5);
    EXPECT_EQ(QxTest::ShellOutput("ffmpeg -v error -i '" + (m_out + "/" + Avis()[0]).toStdString() + "' -f null - 2>&1"), "");

    QFile srt(m_out + "/20231209010000_.xy.srt");
    ASSERT_TRUE(srt.open(QIODevice::ReadOnly));
    const QByteArray text = srt.readAll();
    EXPECT_TRUE(text.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(text.contains("2023/12/09 01:00:00\nCam")) << text.left(200).toStdString();
    EXPECT_TRUE(text.contains("2023/12/09 01:00:05\nCam"));
}

// A picture-size change gives a second file; a size limit splits a range into files that
// pass it by at most one GOP and its audio.
TEST_F(ConvertToAvi, SplitsOnPictureSizeAndFileSize)
{
    {
        RecTestWriter v(m_disk, 4, 0, "H264");
        v.vm_nWidth = 320;
        v.vm_nHeight = 240;
        uint64_t t = Video(v, "big.h264", kT0, 100);
        v.CloseFile();
        v.vm_nWidth = 160;
        v.vm_nHeight = 120;
        Video(v, "small.h264", t, 100);
        v.CloseFile();
    }
    {
        CConvertToAvi c;
        ASSERT_TRUE(c.m_F_b_SetInfo(Info(kT0, kT0 + 8000)));
        std::atomic<bool> stop{false};
        c.m_S_Convert(&stop);
        EXPECT_FALSE(c.m_F_b_IsWriteFail());
        ASSERT_EQ(Avis(), (QStringList{"CH005_20231209010000.avi", "CH005_20231209010004.avi"}));
        EXPECT_NE(Probe(Avis()[0], "-show_entries stream=width").find("width=320"), std::string::npos);
        EXPECT_NE(Probe(Avis()[1], "-show_entries stream=width").find("width=160"), std::string::npos);
    }
    for (const QString &f : Avis())
        QFile::remove(m_out + "/" + f);

    const int kMax = 10000;
    CConvertToAvi c;
    ASSERT_TRUE(c.m_F_b_SetInfo(Info(kT0, kT0 + 3900, kMax)));
    std::atomic<bool> stop{false};
    c.m_S_Convert(&stop);
    EXPECT_FALSE(c.m_F_b_IsWriteFail());
    const QStringList files = Avis();
    ASSERT_GE(files.size(), 2);
    const qint64 maxGop = 25 * 20000; // generous bound on one GOP of this clip
    for (const QString &f : files)
    {
        EXPECT_LE(QFile(m_out + "/" + f).size(), kMax + maxGop) << f.toStdString();
        EXPECT_NE(Probe(f, "-show_entries stream=codec_name").find("h264"), std::string::npos);
    }
}

// A stop leaves only finished files and no write failure; a GOP that cannot be read deletes
// the open file and reports the failure.
TEST_F(ConvertToAvi, StopAndUnreadableGop)
{
    RecTestWriter v(m_disk, 4, 0, "H264");
    v.vm_nWidth = 320;
    v.vm_nHeight = 240;
    Video(v, "big.h264", kT0, 250);
    v.CloseFile();
    const QString img = v.ImagePath();

    {
        CConvertToAvi c;
        ASSERT_TRUE(c.m_F_b_SetInfo(Info(kT0, kT0 + 10000, 60000)));
        std::atomic<bool> stop{false};
        std::thread t([&] {
            while (m_progress.load() < 30)
                std::this_thread::yield();
            stop = true;
        });
        c.m_S_Convert(&stop);
        t.join();
        // The stop may come late on a busy machine; either way only whole files stay.
        EXPECT_FALSE(c.m_F_b_IsWriteFail());
        for (const QString &f : Avis())
            EXPECT_EQ(QxTest::ShellOutput("ffmpeg -v error -i '" + (m_out + "/" + f).toStdString() + "' -f null - 2>&1"), "")
                << f.toStdString();
        for (const QString &f : QDir(m_out).entryList(QDir::Files))
            QFile::remove(m_out + "/" + f);
    }

    {
        // A stop raised before the first GOP leaves nothing and is no failure.
        CConvertToAvi c;
        ASSERT_TRUE(c.m_F_b_SetInfo(Info(kT0, kT0 + 10000)));
        std::atomic<bool> stop{true};
        c.m_S_Convert(&stop);
        EXPECT_FALSE(c.m_F_b_IsWriteFail());
        EXPECT_EQ(c.m_F_n_GetFinishGOP(), 0);
        EXPECT_TRUE(Avis().isEmpty());
    }

    CConvertToAvi c;
    ASSERT_TRUE(c.m_F_b_SetInfo(Info(kT0, kT0 + 10000)));
    QFile(img).resize(QFile(img).size() / 2);
    std::atomic<bool> stop{false};
    c.m_S_Convert(&stop);
    EXPECT_TRUE(c.m_F_b_IsWriteFail());
    EXPECT_TRUE(QDir(m_out).entryList(QDir::Files).isEmpty());
}

// A destination that fills up part way (a file-size limit stands in for a full disk): the
// export fails at the first refused write, leaves neither the cut-short AVI nor its subtitle
// file and says so; the same export with room ends whole at 100 %.
TEST_F(ConvertToAvi, DestinationThatFillsUpFailsTheExport)
{
    RecTestWriter v(m_disk, 4, 0, "H264");
    v.vm_nWidth = 320;
    v.vm_nHeight = 240;
    Video(v, "big.h264", kT0, 250);
    v.CloseFile();

    {
        CConvertToAvi c;
        ASSERT_TRUE(c.m_F_b_SetInfo(Info(kT0, kT0 + 10000)));
        std::atomic<bool> stop{false};
        struct rlimit old{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        small.rlim_cur = 30000; // about a third of the export
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        c.m_S_Convert(&stop);
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_TRUE(c.m_F_b_IsWriteFail());
        EXPECT_LT(c.m_F_n_GetFinishGOP(), c.m_F_n_GetTotalGOP());
        EXPECT_LT(m_progress.load(), 100);
        EXPECT_EQ(QDir(m_out).entryList(QDir::Files), QStringList());
    }

    CConvertToAvi c;
    m_progress = 0;
    ASSERT_TRUE(c.m_F_b_SetInfo(Info(kT0, kT0 + 10000)));
    std::atomic<bool> stop{false};
    c.m_S_Convert(&stop);
    EXPECT_FALSE(c.m_F_b_IsWriteFail());
    EXPECT_EQ(m_progress.load(), 100);
    ASSERT_EQ(Avis().size(), 1);
    EXPECT_EQ(Probe(Avis()[0], "-count_frames -select_streams v -show_entries stream=nb_read_frames"),
              "nb_read_frames=250\n");
}

// No video in the range: nothing to export.
TEST_F(ConvertToAvi, EmptyRangeIsRefused)
{
    CConvertToAvi c;
    EXPECT_FALSE(c.m_F_b_SetInfo(Info(kT0, kT0 + 10000)));
    std::atomic<bool> stop{false};
    c.m_S_Convert(&stop);
    EXPECT_TRUE(Avis().isEmpty());
}

// Three pairs of 100 frames, 10 s apart; the middle pair's GOP index has its back half
// overwritten with random bytes. The export holds the sound GOPs of the middle pair and all
// of the pair after it.
TEST_F(ConvertToAvi, ScrambledGopIndexHidesNoLaterPair)
{
    std::vector<QString> images;
    {
        RecTestWriter v(m_disk, 4, 0, "H264");
        v.vm_nWidth = 320;
        v.vm_nHeight = 240;
        for (int pair = 0; pair < 3; ++pair)
        {
            Video(v, "big.h264", kT0 + uint64_t(pair) * 10000, 100);
            v.CloseFile();
            images.push_back(v.ImagePath());
        }
    }
    ASSERT_TRUE(RecTestScramble(CRecordFile::s_F_s_GopIndexPath(images[1])));
    CConvertToAvi c;
    ASSERT_TRUE(c.m_F_b_SetInfo(Info(kT0, kT0 + 30000)));
    // 4 GOPs of the first pair, at most 1 of the middle one, 4 of the last.
    EXPECT_GE(c.m_F_n_GetTotalGOP(), 8);
    EXPECT_LE(c.m_F_n_GetTotalGOP(), 10);
    std::atomic<bool> stop{false};
    c.m_S_Convert(&stop);
    EXPECT_FALSE(c.m_F_b_IsWriteFail());
    EXPECT_EQ(c.m_F_n_GetFinishGOP(), c.m_F_n_GetTotalGOP());
    const QStringList avis = Avis();
    ASSERT_EQ(avis.size(), 1);
    EXPECT_EQ(QxTest::ShellOutput("ffmpeg -v error -i '" + (m_out + "/" + avis[0]).toStdString() + "' -f null - 2>&1"), "");
    // The last pair's 4 s are in (gaps between pairs are not filled).
    const double seconds = std::stod(Probe(avis[0], "-show_entries format=duration").substr(9));
    EXPECT_GT(seconds, 7.5);
}
