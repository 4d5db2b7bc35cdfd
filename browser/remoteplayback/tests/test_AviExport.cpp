/*
 * Exports recordings from a recorder on the loopback address to AVI and compares the files with
 * the clips that were recorded. The clips are made once for the suite; each fixture test then
 * opens its own front door on that disk, fills an export request through Exporter and runs it. The
 * export's callbacks append percentages and states to lists under a mutex, and the tests read the
 * order of events from them. ffprobe supplies codecs, sizes and packet lengths, so that a lost,
 * doubled or altered frame shows up as a difference between two lists of numbers.
 */
#include "browser/remoteplayback/CAviExportJob.h"
#include "browser/remoteplayback/CPlayback.h"

#include "browser/remoteplayback/tests/ExportFrontDoor.h"
#include "browser/remoteplayback/tests/LocalRecordings.h"
#include "base/CSFunc.h"
#include "testkit/ClipKit.h"
#include "global/env/CEnvObj.h"
#include "platform/QxMessage.h"

#include <gtest/gtest.h>

#include <QDir>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace AviExportTests
{
using LocalServeTests::kT0;
// 2,400,000 ms, so long that a file which kept the gap could not pass for one with 80 s of video.
constexpr uint64_t kGap = 40 * 60000ULL;

// Clips made by ffmpeg (a key frame every second, G.711 mu-law beside them) and recorded by
// the recorder's writer:
//   channel 0: 40 s at 320x240, a 40-minute gap, 40 s at 320x240, then 20 s at 160x120;
//   channel 1: 10 s at 320x240, 20 s at 160x120, 10 s at 320x240, without a gap;
//   channel 2: 10 s at 320x240 with L16 sound, which the export does not decode.
struct Clips
{
    QxTest::TempDir dir;
    std::string disk;
    std::vector<int> sizes[3]; // access-unit sizes of the 10 s, 40 s and 20 s clips
    bool ok = false;

    Clips()
    {
        disk = dir.Path("disk");
        std::filesystem::create_directories(disk);
        struct Make
        {
            const char *name;
            int w, h, secs;
        } makes[] = {{"a10", 320, 240, 10}, {"a40", 320, 240, 40}, {"c20", 160, 120, 20}};
        // A failed ffmpeg run leaves the constructor early with ok still false, which SetUp turns
        // into a test failure. Index i ties a clip to its entry in sizes: 0 is a10, 1 is a40 and 2
        // is c20.
        for (int i = 0; i < 3; ++i)
        {
            const Make &m = makes[i];
            const std::string h264 = dir.Path(std::string(m.name) + ".h264"), ul = dir.Path(std::string(m.name) + ".ul");
            // At 25 frames a second, a fixed key frame interval of 25 with scene cuts off gives
            // one GOP per second: a40 has 1000 frames in 40 GOPs. The tests rely on this when they
            // turn a percentage into a place in the recording.
            if (!ClipKit::Ffmpeg("-f lavfi -i testsrc=size=" + std::to_string(m.w) + "x" + std::to_string(m.h) +
                                 ":rate=25 -frames:v " + std::to_string(m.secs * 25) +
                                 " -c:v libx264 -preset veryfast -bf 0 -x264-params keyint=25:min-keyint=25:scenecut=0"
                                 " -pix_fmt yuv420p -f h264 " + h264) ||
                !ClipKit::Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=8000:duration=" + std::to_string(m.secs) +
                                 " -ac 1 -f mulaw " + ul))
                return;
            for (const auto &u : ClipKit::Split(ClipKit::ReadFile(h264), ClipKit::Kind::H264))
                sizes[i].push_back(int(u.length));
        }
        // Success means that the writer printed something; empty output counts as a failure.
        auto rec = [&](int ch, uint64_t start, const char *name, int w, int h, const char *audio = "PCMU") {
            return !QxTest::ShellOutput(QxTest::BesideTest("rpb_fixture_writer") + " clip '" + disk + "' " +
                                        std::to_string(ch) + " " + std::to_string(start) + " " +
                                        dir.Path(std::string(name) + ".h264") + " " + dir.Path(std::string(name) + ".ul") +
                                        " " + std::to_string(w) + " " + std::to_string(h) + " " + audio)
                        .empty();
        };
        // Channel 0 gets its clips at 0, 2,440,000 and 2,480,000 ms after kT0. The second starts
        // 40 minutes after the first ends, and the third joins it directly, so that only the
        // picture size changes there. The chain stops at the first clip that fails.
        ok = rec(0, kT0, "a40", 320, 240) && rec(0, kT0 + 40000 + kGap, "a40", 320, 240) &&
             rec(0, kT0 + 80000 + kGap, "c20", 160, 120) && rec(1, kT0, "a10", 320, 240) &&
             rec(1, kT0 + 10000, "c20", 160, 120) && rec(1, kT0 + 30000, "a10", 320, 240) &&
             rec(2, kT0, "a10", 320, 240, "L16");
    }

    // The frame sizes channel 0 holds, in time order.
    std::vector<int> Channel0() const
    {
        std::vector<int> v = sizes[1];
        v.insert(v.end(), sizes[1].begin(), sizes[1].end());
        v.insert(v.end(), sizes[2].begin(), sizes[2].end());
        return v;
    }
};

// The player's side of one export: the environment, the flags it hands over and what the
// callbacks saw.
struct Exporter
{
    CEnvObj env;
    std::atomic<int> progress{-1};
    std::atomic<bool> stop{false};
    std::mutex mx;
    std::vector<int> calls;
    std::vector<int> states;
    std::function<void(int)> onProgress;

    static void Progress(void *o, int cam, int pct)
    {
        auto *e = static_cast<Exporter *>(o);
        EXPECT_EQ(cam, e->camera);
        {
            std::lock_guard lk(e->mx);
            e->calls.push_back(pct);
        }
        // Called after the lock is released, so that a callback may block or set flags while other
        // threads still read the lists.
        if (e->onProgress)
            e->onProgress(pct);
    }
    static void Notify(void *o, int kind, int state)
    {
        auto *e = static_cast<Exporter *>(o);
        EXPECT_EQ(kind, 2);
        std::lock_guard lk(e->mx);
        e->states.push_back(state);
    }

    // Has to come before Run, because it sets the camera that Progress compares with. The result
    // points at env, progress and stop of this object, which must outlive the export. The range is
    // 60 s + 40 min + 1 h, 6,060,000 ms in all, and so stays under the eight hours beyond which
    // the recorder refuses.
    CPlayback::stDef_ConvertToAvi Info(int port, int ch, const std::string &folder)
    {
        camera = ch;
        CPlayback::stDef_ConvertToAvi i;
        i.pEnv = &env;
        i.sFolder = QString::fromStdString(folder);
        i.nStartTime = kT0 - 60000;
        i.nEndTime = kT0 + kGap + 3600000;
        i.stCam.nChannel = ch;
        std::strcpy(i.stCam.szAddress, "127.0.0.1");
        i.stCam.nPort = port;
        std::strcpy(i.stCam.szUser, "viewer");
        std::strcpy(i.stCam.szPass, "s3cret");
        i.pProgress = &progress;
        i.pStop = &stop;
        return i;
    }

    void Run(const CPlayback::stDef_ConvertToAvi &i)
    {
        CPlayback::m_S_ConvertToAvi(i, this, &Exporter::Notify, &Exporter::Progress);
    }

    std::vector<int> Calls()
    {
        std::lock_guard lk(mx);
        return calls;
    }

    // The automatic name of a file that starts at t.
    QString AutoName(int ch, uint64_t t)
    {
        SYSTEMTIME s{};
        CSFunc::s_S_ChangeTimeType(t, s, env.m_F_p_GetTimeZoneInfo());
        // Channel numbers count from 0 and names from 1, so channel 0 gives CH001, then 17 digits
        // of local time down to the millisecond. With fixed widths, the order by name is the order
        // by time.
        return QString::asprintf("CH%03d%04d%02d%02d%02d%02d%02d%03d.avi", ch + 1, s.wYear, s.wMonth, s.wDay, s.wHour,
                                 s.wMinute, s.wSecond, s.wMilliseconds);
    }

    int camera = 0;
};

QStringList Files(const std::string &folder)
{
    // A folder that does not exist gives an empty list too, so the checks for no files also hold
    // when the export created nothing.
    return QDir(QString::fromStdString(folder)).entryList(QDir::Files, QDir::Name);
}

// The csv=p=0 form prints bare values without section names, one line per stream or packet, which
// lets the tests compare the text directly.
std::string Probe(const std::string &args, const QString &file)
{
    return QxTest::ShellOutput("ffprobe -v error " + args + " -of csv=p=0 '" + file.toStdString() + "'");
}

// Sizes of the video packets that carry data, in file order.
std::vector<int> VideoPackets(const QString &file)
{
    std::vector<int> v;
    // Blank lines and packets of size 0 both come out as 0 and are skipped. The sizes left match
    // those of the source access units only if the export copies the H.264 data without encoding
    // it again.
    for (const QString &l : QString::fromStdString(Probe("-select_streams v -show_entries packet=size", file))
                                .split('\n', Qt::SkipEmptyParts))
        if (const int n = l.trimmed().toInt(); n > 0)
            v.push_back(n);
    return v;
}

// Both ends are included: Sequence(0, 100) has 101 entries.
std::vector<int> Sequence(int from, int to)
{
    std::vector<int> v;
    for (int i = from; i <= to; ++i)
        v.push_back(i);
    return v;
}

class AviExport : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Without the tools clips stays null, which SetUp reads as a reason to skip, while clips
        // that could not be made are a failure.
        if (QxTest::HaveProgram("ffmpeg") && QxTest::HaveProgram("ffprobe"))
            clips = new Clips();
    }
    static void TearDownTestSuite()
    {
        delete clips;
        clips = nullptr;
    }

    void SetUp() override
    {
        if (!clips)
            GTEST_SKIP() << "ffmpeg or ffprobe missing";
        ASSERT_TRUE(clips->ok);
        std::string why;
        ASSERT_TRUE(door.Open(clips->disk, why)) << why;
        out = dir.Path("out");
    }

    static Clips *clips;
    ExportTests::FrontDoor door;
    QxTest::TempDir dir;
    std::string out;
};

Clips *AviExport::clips = nullptr;

TEST_F(AviExport, HundredGopsGiveEachPercentOnceCutTheGapAndSplitAtTheSizeChange)
{
    Exporter e;
    e.Run(e.Info(door.http, 0, out));
    // The channel holds 40 + 40 + 20 = 100 GOPs, so one GOP is worth one percent, and the 0
    // reported at the start makes 101 calls.
    EXPECT_EQ(e.Calls(), Sequence(0, 100));
    EXPECT_EQ(e.progress.load(), 100);

    // The second file is named after the first frame of the 160x120 clip, 2,480,000 ms after kT0.
    // The gap before the second clip starts no new file.
    const QString first = e.AutoName(0, kT0), second = e.AutoName(0, kT0 + 80000 + kGap);
    ASSERT_EQ(Files(out), (QStringList{first, first.left(first.size() - 3) + "srt", second,
                                       second.left(second.size() - 3) + "srt"}));
    const QString a = QString::fromStdString(out) + "/" + first, b = QString::fromStdString(out) + "/" + second;
    for (const QString &f : {a, b})
    {
        SCOPED_TRACE(f.toStdString());
        // The mu-law sound is stored as 16-bit PCM at its own rate of 8000, while the video stays
        // H.264.
        EXPECT_EQ(Probe("-show_entries stream=codec_name,sample_rate", f), "h264\npcm_s16le,8000\n");
    }
    EXPECT_EQ(Probe("-select_streams v -show_entries stream=width,height", b), "160,120\n");
    // 80 s of video, the 40 minutes between them left out.
    const double duration = QString::fromStdString(Probe("-show_entries format=duration", a)).trimmed().toDouble();
    // With the gap left in, the length would be near 2480 s.
    EXPECT_GT(duration, 79.0);
    EXPECT_LT(duration, 90.0);
    std::vector<int> got = VideoPackets(a);
    const std::vector<int> more = VideoPackets(b);
    got.insert(got.end(), more.begin(), more.end());
    // 1000 + 1000 frames from the first file and 500 from the second.
    EXPECT_EQ(got, clips->Channel0()) << "every recorded frame once, in order";
    // The subtitles show the local time and the camera name.
    const std::string srt = QxTest::ReadFile(out + "/" + first.left(first.size() - 3).toStdString() + "srt");
    SYSTEMTIME s{};
    CSFunc::s_S_ChangeTimeType(kT0, s, e.env.m_F_p_GetTimeZoneInfo());
    // The UTF-8 byte order mark.
    EXPECT_EQ(srt.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_NE(srt.find(QString::asprintf("%04d/%02d/%02d %02d:%02d:%02d\nCam", s.wYear, s.wMonth, s.wDay, s.wHour,
                                         s.wMinute, s.wSecond)
                           .toStdString()),
              std::string::npos);
    // A subtitle reader takes the file as it stands: one cue per second of the video.
    const QStringList cues =
        QString::fromStdString(Probe("-show_entries packet=pts_time,duration_time",
                                     QString::fromStdString(out) + "/" + first.left(first.size() - 3) + "srt"))
            .split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(cues.size(), 2);
    // A cue ends 1 ms before the next one starts, so two are not shown at once.
    EXPECT_EQ(cues[0], "0.000000,0.999000");
    EXPECT_EQ(cues[1], "1.000000,0.999000");
    EXPECT_NEAR(cues.size(), duration, 2.0);
}

TEST_F(AviExport, CancelAtHalfLeavesNoPartOfTheFileInProgress)
{
    Exporter e;
    e.onProgress = [&](int pct) {
        // At 50 of 100 GOPs the export is inside the second 40 s clip. The first split comes after
        // GOP 80, so no file has been finished yet and an empty folder is the right result.
        if (pct == 50)
            e.stop = true;
    };
    e.Run(e.Info(door.http, 0, out));
    // The flag set inside the callback takes effect before another percentage is reported.
    EXPECT_EQ(e.Calls(), Sequence(0, 50));
    EXPECT_TRUE(Files(out).isEmpty()) << Files(out).join(' ').toStdString();
}

TEST_F(AviExport, AnExplicitNameSplitThreeWaysNumbersEveryPart)
{
    Exporter e;
    auto info = e.Info(door.http, 1, out);
    info.sPattern = QStringLiteral("cam.avi");
    e.Run(info);
    // 10 + 20 + 10 s make 40 GOPs, fewer than there are percentages, so this test checks the last
    // call and not the whole sequence.
    EXPECT_EQ(e.Calls().back(), 100);
    // The two size changes cut the range into three parts. The number goes between base and
    // extension, the first part included, and each subtitle file shares the name of its video.
    EXPECT_EQ(Files(out), (QStringList{"cam_1.avi", "cam_1.srt", "cam_2.avi", "cam_2.srt", "cam_3.avi", "cam_3.srt"}));
    const QString base = QString::fromStdString(out) + "/cam_";
    EXPECT_EQ(Probe("-select_streams v -show_entries stream=width", base + "1.avi"), "320\n");
    EXPECT_EQ(Probe("-select_streams v -show_entries stream=width", base + "2.avi"), "160\n");
    // The third part is the 10 s clip again, 250 frames, none of them borrowed from the part
    // before it.
    EXPECT_EQ(VideoPackets(base + "3.avi"), clips->sizes[0]);
}

TEST_F(AviExport, ARefusedRangeIsReportedAsNoRecordingAndAnEmptyRangeEndsQuietly)
{
    std::mutex mx;
    std::vector<QxMsg::Message> got;
    // Declared after the mutex and the list that its handler uses, so that it is destroyed before
    // them.
    QxMsg::Endpoint ep("PlayerMain", [&](const QxMsg::Message &m) -> LRESULT {
        std::lock_guard lk(mx);
        got.push_back(m);
        return 0;
    });
    ASSERT_TRUE(ep.IsValid());
    {
        // Over eight hours: the recorder refuses the range.
        Exporter e;
        e.env.vm_hNotifyWnd = ep.Handle();
        auto info = e.Info(door.http, 0, out);
        // 28,801,000 ms is eight hours and one second, just past the limit.
        info.nEndTime = info.nStartTime + 28801000ULL;
        e.Run(info);
        EXPECT_EQ(e.Calls(), std::vector<int>{0});
        // The message is waited for, since it may arrive after Run has returned.
        ASSERT_TRUE(QxTest::Await([&] { std::lock_guard lk(mx); return !got.empty(); }, 10000));
        std::lock_guard lk(mx);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].msg, 2024u);
        EXPECT_EQ(got[0].wParam, 9u);
        EXPECT_EQ(got[0].lParam, -1);
    }
    {
        // A day without recordings: nothing to export, no message.
        Exporter e;
        e.env.vm_hNotifyWnd = ep.Handle();
        auto info = e.Info(door.http, 0, out);
        // Two days on, the range is one hour long and therefore acceptable, but it holds no
        // recordings. This separates an empty answer from a refused one.
        info.nStartTime += 86400000ULL * 2;
        info.nEndTime = info.nStartTime + 3600000;
        e.Run(info);
        EXPECT_EQ(e.Calls(), std::vector<int>{0});
    }
    EXPECT_TRUE(Files(out).isEmpty());
    std::lock_guard lk(mx);
    // The one message is still that of the refused range.
    EXPECT_EQ(got.size(), 1u);
}

TEST_F(AviExport, SoundOfAnotherCodecIsLeftOutAndTheVideoKept)
{
    Exporter e;
    e.Run(e.Info(door.http, 2, out));
    EXPECT_EQ(e.Calls().back(), 100);
    const QStringList files = Files(out);
    // One video and its subtitles: the unsupported sound neither fails the export nor splits the
    // file.
    ASSERT_EQ(files.size(), 2) << files.join(' ').toStdString();
    const QString avi = QString::fromStdString(out) + "/" + files[0];
    EXPECT_EQ(Probe("-show_entries stream=codec_name", avi), "h264\n");
    EXPECT_EQ(VideoPackets(avi), clips->sizes[0]);
}

TEST_F(AviExport, AResumedExportGoesOnAfterTheServerCameBackAndWritesEveryFrameOnce)
{
    Exporter e;
    std::mutex mx;
    std::condition_variable cv;
    bool half = false, down = false;
    e.onProgress = [&](int pct) {
        if (pct != 50)
            return;
        // Hold the export here until the recorder is gone.
        std::unique_lock lk(mx);
        half = true;
        cv.notify_all();
        // The export thread stands still in here, which puts the drop at the same place in each
        // run. The limit of 60 s keeps a failed test from hanging.
        cv.wait_for(lk, std::chrono::seconds(60), [&] { return down; });
    };
    auto info = e.Info(door.http, 0, out);
    info.bResume = true;
    std::thread th([&] { e.Run(info); });
    {
        std::unique_lock lk(mx);
        ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(60), [&] { return half; }));
    }
    door.Stop();
    {
        std::lock_guard lk(mx);
        down = true;
        cv.notify_all();
    }
    // The export sees its connection go before the recorder comes back.
    const bool dropped = QxTest::Await(
        [&] {
            std::lock_guard lk(e.mx);
            return std::find_if(e.states.begin(), e.states.end(), [](int s) { return s == 0 || s == 3; }) !=
                   e.states.end();
        },
        30000);
    std::string why;
    const bool back = door.Start(why);
    // With no recorder to come back to, a resuming export would go on trying and the join below
    // would not return.
    if (!back)
        e.stop = true;
    // Joined before the assertions that follow, because a failed one returns from the test, and
    // destroying a thread that is still joinable ends the process.
    th.join();
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(back) << why;

    const auto calls = e.Calls();
    EXPECT_EQ(calls, Sequence(0, 100)) << "the percentage goes on where it stopped";
    const QStringList files = Files(out);
    std::vector<int> got;
    int avis = 0;
    for (const QString &f : files)
        if (f.endsWith(".avi"))
        {
            ++avis;
            const auto v = VideoPackets(QString::fromStdString(out) + "/" + f);
            got.insert(got.end(), v.begin(), v.end());
        }
    // 50 GOPs up to the drop, 30 from there to the size change and the last 20 in the small
    // format.
    EXPECT_EQ(avis, 3) << files.join(' ').toStdString() << ": the first file ends at the drop";
    EXPECT_EQ(got, clips->Channel0()) << "every frame exactly once over the files";
}

TEST(AviExportNames, PatternsGiveBaseExtensionAndPrefix)
{
    struct Case
    {
        const char *pattern, *base, *ext, *prefix;
    } cases[] = {
        {"", "", ".avi", ""},
        {"cam.avi", "cam", ".avi", ""},
        {"front.door.avi", "front.door", ".avi", ""},
        {"noext", "noext", "", ""},
        {"site-<OriginalName>.whatever", "", ".avi", "site-"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.pattern);
        QString base, ext, prefix;
        // The extension starts at the last dot, so front.door.avi keeps front.door as its base.
        // With the placeholder, the text before it becomes the prefix and the text after it is
        // dropped: .whatever turns into .avi.
        CAviExportJob::s_S_SplitPattern(QString::fromUtf8(c.pattern), base, ext, prefix);
        EXPECT_EQ(base, QString::fromUtf8(c.base));
        EXPECT_EQ(ext, QString::fromUtf8(c.ext));
        EXPECT_EQ(prefix, QString::fromUtf8(c.prefix));
    }
}

TEST(AviExportNoRecorder, AnAbsentRecorderIsTriedAgainUntilTheCallerStops)
{
    Exporter e;
    QxTest::TempDir d;
    // Nobody listens: the set-up fails and is tried again until the caller stops.
    auto info = e.Info(QxTest::FreeTcpPort(), 0, d.Path("out"));
    std::thread th([&] { e.Run(info); });
    // The 0 is reported although no connection was made, and it tells the test that the export is
    // under way.
    EXPECT_TRUE(QxTest::Await([&] { return e.Calls().size() == 1; }, 10000));
    e.stop = true;
    th.join();
    // Trying again does not report the 0 a second time.
    EXPECT_EQ(e.Calls(), std::vector<int>{0});
    EXPECT_TRUE(Files(d.Path("out")).isEmpty());
}
}
