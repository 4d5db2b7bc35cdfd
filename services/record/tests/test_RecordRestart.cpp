// The recording service killed under a running instance (system manager, watchdog,
// streaming service, simulated camera): the watchdog starts it again, and the recording
// goes on from the ring where the killed service stopped.
#include "base/CSFunc.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "platform/QxProcess.h"
#include "record/CRecordProfile.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"
#include "testkit/RecTestReader.h"
#include "testkit/RecorderDemo.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <utility>

#include <time.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
    constexpr uint64_t kDayMs = 86400000ULL;
    // The clip: 25 frames a second, a key frame every 50, 1000 frames that the camera plays
    // over and over. The main ring holds 10 GOPs, so 20 s of it outlast the watchdog's
    // restart of the killed service.
    constexpr int kGopFrames = 50;
    constexpr int kClipFrames = 1000;
    constexpr uint64_t kFrameMs = 40;

    uint64_t NowMs() { return CSFunc::s_F_n_GetCurTm(); }

    uint64_t LastRegistered(const QStringList &paths)
    {
        uint64_t last = 0;
        for (const auto &r : QxTest::RecordedPairs(paths))
            last = std::max(last, r.nLastTime);
        return last;
    }

    // The slice units of an H.264 byte stream (start codes of 3 or 4 bytes), in order; the
    // units before a slice (parameter sets, SEI) are left out.
    std::vector<std::string> Slices(const uint8_t *p, size_t n)
    {
        std::vector<std::pair<size_t, size_t>> units; // begin, end
        size_t begin = std::string::npos;
        for (size_t i = 0; i + 3 <= n; ++i)
            if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1)
            {
                if (begin != std::string::npos)
                    units.emplace_back(begin, i > 0 && p[i - 1] == 0 ? i - 1 : i);
                begin = i + 3;
                i += 2;
            }
        if (begin != std::string::npos)
            units.emplace_back(begin, n);
        std::vector<std::string> out;
        for (auto [b, e] : units)
        {
            const int type = b < e ? p[b] & 0x1f : 0;
            if (type == 1 || type == 5)
                out.emplace_back(reinterpret_cast<const char *>(p + b), e - b);
        }
        return out;
    }

    // "first-last size name" per record, for a failure's message.
    std::string RecordText(const QStringList &paths)
    {
        std::string out;
        for (const auto &r : QxTest::RecordedPairs(paths))
            out += std::to_string(r.nFirstTime) + "-" + std::to_string(r.nLastTime) + " " + std::to_string(r.nSize) +
                   " " + r.szName + "\n";
        return out;
    }
}

TEST(RecordRestart, KilledRecordingServiceLosesAtMostOneGop)
{
    QX_REQUIRE_TOOLS("ffmpeg");
    QxTest::RecorderDemo demo;
    QxTest::RecorderDemo::Options demoOpt;
    demoOpt.clip = "-t 40 -c:v libx264 -preset veryfast -bf 0 -g 50";
    if (!demo.Start(demoOpt))
        return;
    QxTest::OutsideProgram &manage = demo.manage;
    const QxTest::TempDir &work = demo.WorkDir();
    const auto log = [&] { return QxTest::ReadFile(work.Path("manage.err")); };

    const QStringList &paths = demo.Paths();
    uint64_t first = 0;
    ASSERT_TRUE(QxTest::Await(
        [&] {
            const uint64_t last = LastRegistered(paths);
            if (last && !first)
                first = last;
            return first && last >= first + 3000;
        },
        90000))
        << log();

    // The kill lands inside a GOP: frames after the newest registered key frame are on the
    // disk and not yet registered.
    const std::vector<nsRecord::stDef_ProfileData> before = QxTest::RecordedPairs(paths);
    ASSERT_FALSE(before.empty());
    const nsRecord::stDef_ProfileData open = before.back();
    ASSERT_TRUE(QxTest::Await([&] {
        std::error_code ec;
        return fs::file_size(open.szName, ec) > uint64_t(open.nSize) + 30000;
    }, 30000));

    CShmSystem sys;
    ASSERT_EQ(sys.m_F_n_Init(false), 1);
    const stDef_HeartBeat &hb = sys.m_F_p_GetData()->hb[QX_AP_RECORD];
    const pid_t victim = pid_t(hb.dwProcessId.Load());
    ASSERT_GT(victim, 0);
    ASSERT_EQ(kill(victim, SIGKILL), 0);
    const uint64_t killedAt = NowMs();
    // The watchdog starts it again; the recording reaches well past the kill.
    ASSERT_TRUE(QxTest::Await(
        [&] {
            const pid_t now = pid_t(hb.dwProcessId.Load());
            return now > 0 && now != victim && hb.hWnd.Load() != 0;
        },
        60000))
        << log();
    ASSERT_TRUE(QxTest::Await([&] { return LastRegistered(paths) >= killedAt + 3000; }, 60000)) << log();

    ASSERT_EQ(kill(manage.Pid(), SIGINT), 0);
    EXPECT_EQ(manage.Wait(60000), 0) << log();

    // The killed pair is registered to its end.
    std::error_code ec;
    bool found = false;
    for (const auto &r : QxTest::RecordedPairs(paths))
        if (r.nFirstTime == open.nFirstTime)
        {
            found = true;
            EXPECT_GT(r.nSize, open.nSize + 30000);
            EXPECT_EQ(uint64_t(r.nSize), fs::file_size(r.szName, ec));
        }
    EXPECT_TRUE(found);

    std::vector<RecTestFrame> frames = RecTestReadVideo(paths, 0, NowMs() - kDayMs, NowMs() + kDayMs);
    ASSERT_GT(frames.size(), 100u);
    // Frames of one time (a camera clock moved back) keep the order they were read in.
    std::stable_sort(frames.begin(), frames.end(),
                     [](const RecTestFrame &a, const RecTestFrame &b) { return a.nTm < b.nTm; });
    // Every recorded frame is one of the clip's, known by its slice; the frames missing
    // between two recorded ones are counted by their places in the clip. Whole passes of
    // the clip are counted from the frame times, which a late camera or reader can move by
    // seconds but not by half a pass (20 s).
    const std::string clip = QxTest::ReadFile(demo.Work("clip.h264"));
    const std::vector<std::string> clipSlices =
        Slices(reinterpret_cast<const uint8_t *>(clip.data()), clip.size());
    ASSERT_EQ(clipSlices.size(), size_t(kClipFrames));
    std::map<std::string, int> place;
    for (int i = 0; i < kClipFrames; ++i)
        place.emplace(clipSlices[size_t(i)], i);
    ASSERT_EQ(place.size(), size_t(kClipFrames)) << "two frames of the clip are alike";
    int64_t lost = 0, most = 0;
    uint64_t at = 0;
    int last = -1;
    uint64_t lastTm = 0;
    for (const RecTestFrame &f : frames)
    {
        const std::vector<std::string> slices = Slices(f.data.data(), f.data.size());
        ASSERT_EQ(slices.size(), 1u) << "frame at " << f.nTm;
        const auto it = place.find(slices.front());
        ASSERT_NE(it, place.end()) << "frame at " << f.nTm << " is none of the clip's";
        if (last >= 0)
        {
            const int64_t skipped = (it->second - last - 1 + kClipFrames) % kClipFrames;
            const int64_t steps = int64_t(f.nTm - lastTm) / int64_t(kFrameMs) - 1 - skipped;
            const int64_t passes = std::max<int64_t>(0, (steps + kClipFrames / 2) / kClipFrames);
            const int64_t missing = skipped + passes * kClipFrames;
            lost += missing;
            if (missing > most)
            {
                most = missing;
                at = lastTm;
            }
        }
        last = it->second;
        lastTm = f.nTm;
    }
    std::printf("recorded frames missing: %lld, at most %lld in a row (after %llu; killed at %llu)\n",
                (long long)lost, (long long)most, (unsigned long long)at, (unsigned long long)killedAt);
    EXPECT_LE(lost, kGopFrames) << "most in a row after " << at << " (killed at " << killedAt << ")\n"
                                << RecordText(paths) << log();
}

namespace
{
    // Start of a process in ms since 1970, from its start in clock ticks after boot.
    uint64_t ProcessStartMs(pid_t pid)
    {
        const std::string stat = QxTest::ReadFile("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos)
            return 0;
        std::istringstream in(stat.substr(close + 2));
        std::string field;
        unsigned long long ticks = 0;
        for (int i = 3; i <= 22 && in >> field; ++i)
            if (i == 22)
                ticks = std::stoull(field);
        struct timespec boot;
        clock_gettime(CLOCK_BOOTTIME, &boot);
        const uint64_t sinceBootMs = uint64_t(boot.tv_sec) * 1000 + uint64_t(boot.tv_nsec) / 1000000;
        const uint64_t startMs = ticks * 1000 / uint64_t(sysconf(_SC_CLK_TCK));
        return NowMs() - (sinceBootMs - startMs);
    }

    // Frame times of a device's main-stream recording, oldest first.
    std::vector<uint64_t> FrameTimes(const QStringList &paths, uint32_t dev)
    {
        std::vector<uint64_t> out;
        for (const RecTestFrame &f : RecTestReadVideo(paths, dev, NowMs() - kDayMs, NowMs() + kDayMs))
            out.push_back(f.nTm);
        std::sort(out.begin(), out.end());
        return out;
    }

    // The largest step between frame times from `from` on: (step, time before it).
    std::pair<uint64_t, uint64_t> LargestStep(const std::vector<uint64_t> &t, uint64_t from)
    {
        std::pair<uint64_t, uint64_t> best{0, 0};
        for (size_t i = 1; i < t.size(); ++i)
            if (t[i] >= from && t[i] - t[i - 1] > best.first)
                best = {t[i] - t[i - 1], t[i - 1]};
        return best;
    }
}

// Two cameras recorded by a running instance. The streaming service killed: the watchdog
// starts it again at once, so each camera's hole is the new service's own start-up (until
// its stream is back in the ring) and little more, not the 15 s time-out and the 5 s wait.
// The system manager killed: its new start keeps the recording going without a hole.
TEST(RecordRestart, KilledStreamingServiceAndSystemManagerCostNoMoreThanTheirStartUp)
{
    QX_REQUIRE_TOOLS("ffmpeg");
    constexpr int kCameras = 2;
    QxTest::RecorderDemo demo;
    QxTest::RecorderDemo::Options demoOpt;
    demoOpt.cameras = kCameras; // a key frame every 25 frames (1 s)
    if (!demo.Start(demoOpt))
        return;
    QxTest::OutsideProgram &manage = demo.manage;
    const QxTest::TempDir &work = demo.WorkDir();
    const auto log = [&] { return QxTest::ReadFile(work.Path("manage.err")); };
    const QStringList &paths = demo.Paths();
    // Reads the recordings back: at most a few times a second.
    const auto recordedSince = [&](uint64_t t) {
        for (uint32_t dev = 0; dev < kCameras; ++dev)
        {
            const std::vector<uint64_t> f = FrameTimes(paths, dev);
            if (f.empty() || f.back() < t)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(QxTest::Await([&] { return recordedSince(NowMs() - 1000); }, 90000)) << log();
    const uint64_t warm = NowMs();
    ASSERT_TRUE(QxTest::Await([&] { return recordedSince(warm + 3000); }, 60000)) << log();

    CShmSystem sys;
    ASSERT_EQ(sys.m_F_n_Init(false), 1);
    // The streaming service, killed.
    {
        const stDef_HeartBeat &hb = sys.m_F_p_GetData()->hb[QX_AP_STREAMING];
        const pid_t victim = pid_t(hb.dwProcessId.Load());
        ASSERT_GT(victim, 0);
        std::unique_ptr<CShmEncVideo_QX> rings[kCameras];
        for (int i = 0; i < kCameras; ++i)
        {
            rings[i] = std::make_unique<CShmEncVideo_QX>(i, 0, 0, false);
            ASSERT_TRUE(rings[i]->m_F_n_IsOpen());
        }
        ASSERT_EQ(kill(victim, SIGKILL), 0);
        const uint64_t killedAt = NowMs();
        // When each camera's stream is back in its ring, looked at every 10 ms.
        uint64_t back[kCameras] = {};
        pid_t fresh = 0;
        uint64_t freshStart = 0;
        ASSERT_TRUE(QxTest::Await(
            [&] {
                const pid_t now = pid_t(hb.dwProcessId.Load());
                if (!fresh && now > 0 && now != victim)
                {
                    fresh = now;
                    freshStart = ProcessStartMs(now);
                }
                bool all = true;
                for (int i = 0; i < kCameras; ++i)
                {
                    const auto *h = rings[i]->m_F_p_GetData();
                    if (!back[i] && h && h->nNewestTm.Load() > killedAt)
                        back[i] = NowMs();
                    all = all && back[i];
                }
                return fresh && all;
            },
            90000))
            << log();
        const uint64_t allBack = NowMs();
        ASSERT_TRUE(QxTest::Await([&] { return recordedSince(allBack + 2000); }, 60000)) << log();
        std::printf("streaming service killed at %llu; the new one started %lld ms later\n",
                    (unsigned long long)killedAt, (long long)(freshStart - killedAt));
        for (uint32_t dev = 0; dev < kCameras; ++dev)
        {
            const auto [hole, before] = LargestStep(FrameTimes(paths, dev), killedAt - 2000);
            const int64_t startUp = int64_t(back[dev]) - int64_t(freshStart);
            std::printf("camera %u: hole %llu ms after %llu; the new service's start-up to its stream %lld ms\n", dev,
                        (unsigned long long)hole, (unsigned long long)before, (long long)startUp);
            EXPECT_LE(int64_t(hole), startUp + 2000) << "camera " << dev << "\n" << RecordText(paths) << log();
        }
    }

    // The system manager, killed: started again by the watchdog; no hole.
    {
        const stDef_HeartBeat &hb = sys.m_F_p_GetData()->hb[QX_AP_MANAGESYSTEM];
        const pid_t victim = pid_t(hb.dwProcessId.Load());
        ASSERT_EQ(victim, manage.Pid());
        // Each camera's pair stays open through it.
        size_t pairs[kCameras];
        for (int i = 0; i < kCameras; ++i)
            pairs[i] = QxTest::RecordedPairs(paths, uint32_t(i)).size();
        ASSERT_EQ(kill(victim, SIGKILL), 0);
        manage.Wait(10000);
        const uint64_t killedAt = NowMs();
        ASSERT_TRUE(QxTest::Await(
            [&] {
                const pid_t now = pid_t(hb.dwProcessId.Load());
                return now > 0 && now != victim && hb.hWnd.Load() != 0;
            },
            60000))
            << log();
        const pid_t fresh = pid_t(hb.dwProcessId.Load());
        const uint64_t restartedAt = NowMs();
        ASSERT_TRUE(QxTest::Await([&] { return recordedSince(restartedAt + 5000); }, 60000)) << log();
        std::printf("system manager killed at %llu, running again at %llu\n", (unsigned long long)killedAt,
                    (unsigned long long)restartedAt);
        for (uint32_t dev = 0; dev < kCameras; ++dev)
        {
            const auto [step, before] = LargestStep(FrameTimes(paths, dev), killedAt - 1000);
            std::printf("camera %u: largest step %llu ms after %llu\n", dev, (unsigned long long)step,
                        (unsigned long long)before);
            // Frames come every 40 ms; a lost GOP would be up to 1000 ms.
            EXPECT_LT(step, 600u) << "camera " << dev << "\n" << RecordText(paths);
            EXPECT_EQ(QxTest::RecordedPairs(paths, dev).size(), pairs[dev])
                << "camera " << dev << "\n" << RecordText(paths);
        }
        // The instance ends through the new manager.
        ASSERT_EQ(kill(fresh, SIGINT), 0);
        ASSERT_TRUE(QxTest::Await([&] { return QxProcess::WaitGone({int(fresh)}, 0).empty(); }, 60000));
    }
}
