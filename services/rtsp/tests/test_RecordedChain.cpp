// The whole chain with the real programs: a simulated camera, the system manager starting
// the streaming, recording and RTSP services, then ffmpeg playing a recorded range through
// the RTSP service. The camera client writes the SDP it derives from the stream into the
// ring, where "; profile-level-id=..." follows the parameter-set list.
#include "global/env/QxPreDef.h"
#include "platform/QxInstance.h"
#include "platform/QxProcess.h"
#include "record/CRecordProfile.h"
#include "testkit/H264Units.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"
#include "testkit/RecTestReader.h"
#include "testkit/RecorderDemo.h"

#include "base/CSFunc.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>


namespace fs = std::filesystem;

namespace
{
    constexpr uint64_t kDayMs = 86400000ULL;

    using QxTest::ReadFile;

    uint64_t NowMs() { return CSFunc::s_F_n_GetCurTm(); }

    // The first and last recorded times of channel 0's main stream; 0, 0 without any.
    std::pair<uint64_t, uint64_t> Recorded(const QStringList &paths)
    {
        uint64_t first = 0, last = 0;
        for (const nsRecord::stDef_ProfileData &d : QxTest::RecordedPairs(paths))
        {
            if (!first || d.nFirstTime < first)
                first = d.nFirstTime;
            last = std::max<uint64_t>(last, d.nLastTime);
        }
        return {first, last};
    }

    // The bytes of the first IDR slice of an access unit (start code excluded).
    std::vector<uint8_t> IdrSlice(const std::vector<uint8_t> &au)
    {
        for (size_t i = 0; i + 3 < au.size(); ++i)
        {
            if (!(au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) || (au[i + 3] & 0x1F) != 5)
                continue;
            size_t end = i + 3;
            while (end + 2 < au.size() && !(au[end] == 0 && au[end + 1] == 0 && (au[end + 2] == 1 || au[end + 2] == 0)))
                ++end;
            if (end + 2 >= au.size())
                end = au.size();
            return std::vector<uint8_t>(au.begin() + long(i + 3), au.begin() + long(end));
        }
        return {};
    }

    bool Contains(const std::vector<BYTE> &hay, const std::vector<uint8_t> &needle)
    {
        return !needle.empty() && std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
    }

    struct Packet
    {
        double pts = 0;
        bool key = false;
    };

    // The video packets of a file: presentation time and key flag, in file order.
    std::vector<Packet> Packets(const std::string &file, const std::string &scratch)
    {
        std::vector<Packet> out;
        if (QxTest::Shell("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,flags -of csv=p=0 " + file +
                          " > " + scratch) != 0)
            return out;
        std::istringstream in(ReadFile(scratch));
        for (std::string line; std::getline(in, line);)
        {
            const size_t comma = line.find(',');
            if (comma == std::string::npos || line.compare(0, comma, "N/A") == 0)
                continue;
            out.push_back({std::atof(line.substr(0, comma).c_str()), line.find('K', comma) != std::string::npos});
        }
        return out;
    }
}

// A range of the recording (6 s here; QX_CHAIN_RANGE_SEC gives another length) played with
// ffmpeg over RTP in the RTSP connection: whole recorded GOPs from the key frame at or before
// START to the end of the GOP that END falls in.
TEST(RecordedChain, ARangeRecordedFromACameraPlaysThroughTheRtspService)
{
    QX_REQUIRE_TOOLS("ffmpeg", "ffprobe", "timeout");
    const int range = std::getenv("QX_CHAIN_RANGE_SEC") ? std::atoi(std::getenv("QX_CHAIN_RANGE_SEC")) : 6;
    ASSERT_GE(range, 2);
    const int rtsp = QxTest::FreeTcpPort(), http = QxTest::FreeTcpPort();
    QxTest::RecorderDemo demo;
    QxTest::RecorderDemo::Options demoOpt;
    demoOpt.programs = {"Kiv_ManageSystemService", "Kiv_DatabaseService", "Kiv_StreamingService",
                        "Kiv_RecordService", "Kiv_RecycleService", "Kiv_RtspService"};
    // Every key frame of the clip is a picture of its own, so a slice names its time.
    demoOpt.clip = "-t 60 -c:v libx264 -preset ultrafast -bf 0 -g 25";
    demoOpt.serverSetup = " ServerAutoRun=\"1\" RtspPort=\"" + std::to_string(rtsp) + "\" HttpPort=\"" +
                          std::to_string(http) + "\"";
    demoOpt.users = "<User UserCount=\"1\"><User000 UID=\"admin\" PWD=\"\"/></User>";
    if (!demo.Start(demoOpt))
        return;
    QxTest::OutsideProgram &manage = demo.manage;
    const QxTest::TempDir &work = demo.WorkDir();

    // START two whole seconds into the recording, END `range` seconds later; recorded past END.
    const QStringList &paths = demo.Paths();
    uint64_t first = 0;
    ASSERT_TRUE(QxTest::Await([&] { return (first = Recorded(paths).first) != 0; }, 90000)) << ReadFile(work.Path("manage.err"));
    const int64_t start = int64_t(first / 1000) + 3, end = start + range;
    ASSERT_TRUE(QxTest::Await([&] { return Recorded(paths).second >= uint64_t(end) * 1000 + 2500; }, (range + 60) * 1000))
        << ReadFile(work.Path("manage.err"));
    ASSERT_TRUE(QxTest::AwaitPort(rtsp, 30000)) << ReadFile(work.Path("manage.err"));

    // What the range holds, as recorded: whole GOPs, from the key frame at or before START
    // to the end of the GOP that END falls in.
    const std::vector<RecTestFrame> frames = RecTestReadVideo(paths, 0, uint64_t(start - 5) * 1000, uint64_t(end + 5) * 1000);
    auto isKey = [](const RecTestFrame &f) { return !IdrSlice(std::vector<uint8_t>(f.data.begin(), f.data.end())).empty(); };
    const RecTestFrame *key = nullptr;
    for (const RecTestFrame &f : frames)
        if (f.nTm <= uint64_t(start) * 1000 && isKey(f))
            key = &f;
    ASSERT_NE(key, nullptr);
    std::vector<const RecTestFrame *> inRange;
    for (const RecTestFrame &f : frames)
    {
        if (f.nTm < key->nTm)
            continue;
        if (f.nTm >= uint64_t(end) * 1000 && isKey(f))
            break;
        inRange.push_back(&f);
    }
    ASSERT_FALSE(inRange.empty());

    // The stream ends after the range (a BYE for its track), so ffmpeg finishes on its own;
    // the outer limit is only a safety net (SIGINT also closes its files properly).
    const std::string url = "rtsp://admin:@127.0.0.1:" + std::to_string(rtsp) + "/CH000?REPLAY=1&START=" +
                            std::to_string(start) + "&END=" + std::to_string(end);
    const std::string mkv = work.Path("out.mkv"), annexB = work.Path("out.h264");
    const int rc = QxTest::Shell("timeout -s INT " + std::to_string(range + 60) +
                                 " ffmpeg -nostdin -y -v error -rtsp_transport tcp -timeout 5000000 -i '" + url +
                                 "' -map 0:v -c copy -f matroska " + mkv + " -map 0:v -c copy -f h264 " + annexB +
                                 " 2> " + work.Path("ffmpeg.err"));
    EXPECT_EQ(rc, 0) << "ffmpeg failed or did not finish on its own: " << rc;

    const std::vector<Packet> packets = Packets(mkv, work.Path("packets.csv"));
    ASSERT_FALSE(packets.empty()) << ReadFile(work.Path("ffmpeg.err")) << ReadFile(work.Path("manage.err"));
    EXPECT_TRUE(packets.front().key);
    // 25 frames a second: the span from the first frame to the end of the last one.
    const double span = packets.back().pts - packets.front().pts + 0.04;
    const double want = double(inRange.back()->nTm - key->nTm) / 1000.0 + 0.04;
    std::printf("range %d s: %zu frames, %.3f s of video from %.3f s before START\n", range, packets.size(), span,
                double(int64_t(start) * 1000 - int64_t(key->nTm)) / 1000.0);
    EXPECT_GE(span, double(range)) << packets.size() << " packets";
    EXPECT_LE(span, double(range) + 2.0) << packets.size() << " packets";
    EXPECT_NEAR(span, want, 0.1) << packets.size() << " packets";
    EXPECT_NEAR(double(packets.size()), double(inRange.size()), 1.0);

    // The first picture played is the recorded key frame: its slice is that frame's slice.
    std::ifstream in(annexB, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    const std::vector<QxTest::AccessUnit> aus = QxTest::SplitAccessUnits(bytes);
    ASSERT_FALSE(aus.empty());
    EXPECT_TRUE(aus.front().key);
    EXPECT_TRUE(Contains(key->data, IdrSlice(aus.front().data))) << "the first picture is not the key frame before START";

    ASSERT_EQ(kill(manage.Pid(), SIGINT), 0);
    EXPECT_EQ(manage.Wait(60000), 0) << ReadFile(work.Path("manage.err"));
}
