// The recorder as scripts/run.sh runs it: the real programs, a simulated camera recorded
// continuously, then SIGINT.
#include "base/CSFunc.h"
#include "global/env/QxPreDef.h"
#include "platform/QxInstance.h"
#include "platform/QxProcess.h"
#include "record/CGroup.h"
#include "record/CPrepareData.h"
#include "record/CReadData.h"
#include "record/CRecordFile.h"
#include "record/CRecordProfile.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"
#include "testkit/RecTestReader.h"
#include "testkit/RecorderDemo.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>


namespace fs = std::filesystem;

namespace
{
    constexpr uint64_t kDayMs = 86400000ULL;
    using QxTest::ReadFile;

    uint64_t NowMs() { return CSFunc::s_F_n_GetCurTm(); }

    // Goes through the program slots and skips those without a name, since only a named slot has a
    // program to look for. One program found in any slot is enough for true.
    bool AnyRunning()
    {
        for (int slot = 0; slot < QX_AP_SLOT_COUNT; ++slot)
            if (!g_sProgramExe[slot].isEmpty() && !QxProcess::Find(g_sProgramExe[slot].toString(), 0).empty())
                return true;
        return false;
    }
}

TEST(RecorderDemo, RecordsTheCameraAndEndsEverythingOnInterrupt)
{
    QX_REQUIRE_TOOLS("ffmpeg", "ffprobe");
    QxTest::RecorderDemo demo;
    if (!demo.Start({}))
        return;
    QxTest::OutsideProgram &manage = demo.manage;
    const QxTest::TempDir &work = demo.WorkDir();

    // A few seconds of video registered in the channel folder of today's day folder.
    const QStringList &paths = demo.Paths();
    const std::string records = paths.front().toStdString();
    // Waits up to 90 s until the recorded pairs span at least 3000 ms, from the first pair's first
    // time to the last pair's last time. With a first time of 10000, it goes on once the last time
    // reaches 13000.
    ASSERT_TRUE(QxTest::Await(
        [&] {
            const auto r = QxTest::RecordedPairs(paths);
            return !r.empty() && r.back().nLastTime >= r.front().nFirstTime + 3000;
        },
        90000))
        << ReadFile(work.Path("manage.err"));
    const fs::path channel = fs::path(records) / CRecordFile::s_F_s_DayFolderName(NowMs()).toStdString() / "CH000";
    EXPECT_TRUE(fs::exists(channel / "v_fileindex")) << channel;

    ASSERT_EQ(kill(manage.Pid(), SIGINT), 0);
    EXPECT_EQ(manage.Wait(60000), 0) << ReadFile(work.Path("manage.err"));
    // Asked only after the manager's exit was waited for, so a program found here has outlived it.
    EXPECT_FALSE(AnyRunning());

    // The last pair is registered up to its last frame, and the payloads decode.
    const auto reg = QxTest::RecordedPairs(paths);
    // The window reaches a day to either side of now, so it takes in everything this run recorded.
    const auto frames = RecTestReadVideo(paths, 0, NowMs() - kDayMs, NowMs() + kDayMs);
    ASSERT_FALSE(reg.empty());
    ASSERT_GT(frames.size(), 50u);
    // The highest time is searched for, so the check does not depend on the order in which frames
    // are returned.
    uint64_t lastTm = 0;
    for (const RecTestFrame &f : frames)
        lastTm = std::max(lastTm, f.nTm);
    EXPECT_EQ(reg.back().nLastTime, lastTm);
    {
        // The block closes the stream, which flushes the file before ffprobe opens it.
        std::ofstream o(work.Path("out.h264"), std::ios::binary);
        for (const RecTestFrame &f : frames)
            o.write(reinterpret_cast<const char *>(f.data.data()), long(f.data.size()));
    }
    const std::string count = work.Path("count.txt");
    // With -count_frames ffprobe decodes the stream to count its frames, and csv=p=0 prints the
    // bare number that atoi reads below.
    ASSERT_EQ(QxTest::Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                            "-of csv=p=0 " + work.Path("out.h264") + " > " + count),
              0);
    EXPECT_EQ(std::atoi(ReadFile(count).c_str()), int(frames.size()));
}
