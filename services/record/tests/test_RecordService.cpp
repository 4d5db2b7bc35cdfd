// Kiv_RecordService as a real process in a temporary instance: a child of the test writes
// frames into the rings as a camera's RTSP client would (H.264 made by ffmpeg at test time,
// or synthetic frames), the test writes the device blocks, the disk table and the totals.

#include "base/CSFunc.h"
#include "record/CPrepareData.h"
#include "record/CReadData.h"
#include "record/CRecordFile.h"
#include "record/CRecordProfile.h"

#include "global/env/CPreDef_QX.h"
#include "global/env/QxPreDef.h"
#include "outside/Kvl_Database/CDatabaseRead_System.h"
#include "outside/Kvl_Database/CDatabaseServer_System.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "testkit/H264Units.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"
#include "testkit/RecTestReader.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/mount.h>

namespace
{
    constexpr uint64_t kT0 = 19700ULL * 86400000ULL + 3600000ULL; // 2023-12-09 01:00 UTC

    bool Await(const std::function<bool()> &cond, int timeoutMs = 20000)
    {
        return QxTest::Await(cond, timeoutMs);
    }

    // The longest step between the times of consecutive frames.
    uint64_t MaxGap(std::vector<RecTestFrame> frames)
    {
        std::sort(frames.begin(), frames.end(),
                  [](const RecTestFrame &a, const RecTestFrame &b) { return a.nTm < b.nTm; });
        uint64_t gap = 0;
        for (size_t i = 1; i < frames.size(); ++i)
            gap = std::max(gap, frames[i].nTm - frames[i - 1].nTm);
        return gap;
    }

    size_t Occurrences(const std::string &text, const std::string &part)
    {
        size_t n = 0;
        for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + part.size()))
            ++n;
        return n;
    }

    // The camera side: appends frames to the main ring of (device, channel), one every
    // `step` ms of wall time with times 40 ms apart from `t0`. Args: device, channel, count,
    // step ms, t0, [H.264 file]. Without a file the frames are synthetic, a key frame every 25.
    QX_CHILD(rec_feed)
    {
        const int dev = std::stoi(args.at(0)), ch = std::stoi(args.at(1)), count = std::stoi(args.at(2));
        const int step = std::stoi(args.at(3));
        const uint64_t t0 = std::stoull(args.at(4));
        CShmEncVideo_QX ring(dev, ch, 0, true);
        stDef_EncVideoInfo *h = ring.m_F_p_GetData();
        if (!h)
            return 2;
        if (h->nNewestTm.Load() == 0)
            ring.m_S_ResetBuf();
        std::memcpy(h->szCodec, u"H264", 10);
        h->nWidth = 320;
        h->nHeight = 240;
        h->nStatus = 2;
        std::vector<QxTest::AccessUnit> aus;
        if (args.size() > 5)
            aus = QxTest::ReadAccessUnits(args[5]);
        for (int i = 0; i < count; ++i)
        {
            std::vector<BYTE> data;
            bool key;
            if (!aus.empty())
            {
                data = aus[size_t(i) % aus.size()].data;
                key = aus[size_t(i) % aus.size()].key;
            }
            else
            {
                key = i % 25 == 0;
                data.assign(key ? 3000 : 700, BYTE(i));
            }
            CShmEncVideo::stDef_AddFrame f;
            f.bNewGop = key;
            f.nFrameType = key ? CShmEncVideo::vs_nFrameTypeKey : 1;
            f.nWidth = 320;
            f.nHeight = 240;
            f.pData = data.data();
            f.nLen = int(data.size());
            f.nTm = t0 + uint64_t(i) * 40;
            ring.m_F_n_AddFrame(f);
            std::this_thread::sleep_for(std::chrono::milliseconds(step));
        }
        return 0;
    }

    class RecordService : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            QxInstance::Reset();
            ASSERT_EQ(m_sys.m_F_n_Init(true), 1);
            m_info = m_sys.m_F_p_GetData();
            m_disk = QString::fromStdString(m_inst.Path("disk0"));
            QDir().mkpath(m_disk);
            SetDisk(0, m_disk);
            m_info->qwTotalMB = 500000;
            m_info->qwFreeMB = 400000;
        }

        void TearDown() override
        {
            m_progs.StopAll();
            QxInstance::Reset();
        }

        void SetDisk(int s, const QString &path)
        {
            std::memset(m_info->disk[s].szPath, 0, sizeof(m_info->disk[s].szPath));
            std::memcpy(m_info->disk[s].szPath, path.utf16(), size_t(path.size()) * 2);
        }

        // The device block of a device: enabled channel and record mode.
        nsBase::stDef_DeviceInfo *Device(int dev, int ch, int mode)
        {
            auto &blk = m_dev[dev];
            if (!blk.m_F_p_GetData())
                blk.m_F_n_Init(dev, true);
            nsBase::stDef_DeviceInfo *d = blk.m_F_p_GetData();
            std::memcpy(d->szName, u"Yard", 8);
            d->nEnabledCh = ch;
            d->byRecordType = BYTE(mode);
            return d;
        }

        pid_t Start()
        {
            const pid_t pid = m_progs.Start("Kiv_RecordService");
            if (pid < 0)
                return -1;
            const stDef_HeartBeat &hb = m_info->hb[QX_AP_RECORD];
            EXPECT_TRUE(Await([&] { return hb.hWnd.Load() != 0 && hb.dwProcessId.Load() == DWORD(pid); }));
            return pid;
        }

        int Stop(pid_t pid, int sig = SIGTERM)
        {
            kill(pid, sig);
            return m_progs.Wait(pid, 30000);
        }

        pid_t Feed(int dev, int ch, int count, int stepMs, uint64_t t0, const std::string &file = {})
        {
            std::vector<std::string> a{std::to_string(dev), std::to_string(ch), std::to_string(count),
                                       std::to_string(stepMs), std::to_string(t0)};
            if (!file.empty())
                a.push_back(file);
            return QxTest::SpawnChild("rec_feed", a);
        }

        std::string Errors() const { return m_progs.Errors(); }
        std::string ErrorText() const
        {
            std::ifstream in(Errors());
            std::stringstream s;
            s << in.rdbuf();
            return s.str();
        }

        QStringList Images(const QString &under) const
        {
            QStringList out;
            QDirIterator it(under, {"*.img"}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                out << it.next();
            out.sort();
            return out;
        }

        std::vector<nsRecord::stDef_ProfileData> Registered(uint32_t ch, uint32_t stream = 0,
                                                            uint64_t from = kT0 - 86400000ULL,
                                                            uint64_t to = kT0 + 2 * 86400000ULL) const
        {
            CRecordProfile_V p;
            const QStringList paths{m_disk};
            p.m_S_SetRecordPath(&paths);
            CRecordProfile::stDef_QueryInfo q{};
            q.nStartTime = from;
            q.nEndTime = to;
            std::memset(q.bRecMode, 1, sizeof(q.bRecMode));
            q.nChannel = ch;
            q.nStream = stream;
            p.m_F_b_QueryRecordNoSort(q);
            p.m_S_SortRecInfo();
            std::vector<nsRecord::stDef_ProfileData> out;
            POSITION pos = p.m_F_r_GetRecInfoList().m_F_n_GetHeadPosition();
            while (pos)
                out.push_back(*static_cast<nsRecord::stDef_ProfileData *>(p.m_F_r_GetRecInfoList().m_F_p_GetNext(pos)));
            return out;
        }

        // The frames readers get back for a device: payloads of every GOP, in order.
        std::vector<std::vector<BYTE>> ReadBack(uint32_t ch) const
        {
            std::vector<std::vector<BYTE>> out;
            for (RecTestFrame &f : RecTestReadVideo({m_disk}, ch, kT0 - 86400000ULL, kT0 + 2 * 86400000ULL))
                out.push_back(std::move(f.data));
            return out;
        }

        QxTest::TempInstance m_inst;
        QxTest::TempDir m_logs;
        QxTest::ProgramSet m_progs{m_logs.Path("Kiv_RecordService.err")};
        CShmSystem m_sys;
        CShmSystem::stDef_Info *m_info = nullptr;
        CShmDev_QX m_dev[66];
        QString m_disk;
    };
}

// Device 4, mode 1, channel field 2: the rings of channel 2 go to "CH004"; mode 0 ends the
// recording and the pair's record carries its final last time; what the readers get back
// decodes to every frame fed.
TEST_F(RecordService, RecordsTheEnabledChannelUnderTheDeviceNumber)
{
    const std::string h264 = m_logs.Path("in.h264");
    ASSERT_TRUE(QxTest::Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 75 -c:v libx264 -g 25 -bf 0 "
                               "-x264-params aud=1 -f h264 " + h264));
    ASSERT_EQ(QxTest::ReadAccessUnits(h264).size(), 75u);
    nsBase::stDef_DeviceInfo *d = Device(4, 2, 1);
    const pid_t svc = Start();
    // The ring exists before the service looks; the first frame starts a GOP.
    const pid_t feed = Feed(4, 2, 75, 40, kT0, h264);
    ASSERT_EQ(QxTest::WaitChild(feed, 60000), 0);
    ASSERT_TRUE(Await([&] {
        const auto r = Registered(4);
        return !r.empty() && r.back().nLastTime >= kT0 + 50 * 40;
    }));
    d->byRecordType = 0;
    ASSERT_TRUE(Await([&] {
        const auto r = Registered(4);
        return r.size() == 1 && r[0].nLastTime == kT0 + 74 * 40;
    }));
    const QStringList imgs = Images(m_disk);
    ASSERT_EQ(imgs.size(), 1);
    EXPECT_TRUE(imgs[0].contains("/CH004/VCH004" + QString::number(kT0) + ".img")) << imgs[0].toStdString();
    EXPECT_TRUE(Images(m_disk + "/" + CRecordFile::s_F_s_DayFolderName(kT0) + "/CH002").isEmpty());

    const auto frames = ReadBack(4);
    ASSERT_EQ(frames.size(), 75u);
    const std::string out = m_logs.Path("out.h264");
    {
        std::ofstream o(out, std::ios::binary);
        for (const auto &f : frames)
            o.write(reinterpret_cast<const char *>(f.data()), long(f.size()));
    }
    const std::string count = m_logs.Path("count.txt");
    ASSERT_EQ(QxTest::Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                            "-of csv=p=0 " + out + " > " + count),
              0);
    std::ifstream c(count);
    int n = 0;
    c >> n;
    EXPECT_EQ(n, 75);
    EXPECT_EQ(Stop(svc), 0);
}

// A change from mode 1 to 2 opens a new pair whose header carries mode 2.
TEST_F(RecordService, ModeChangeOpensAPairWithTheNewMode)
{
    nsBase::stDef_DeviceInfo *d = Device(1, 0, 1);
    const pid_t svc = Start();
    const pid_t feed = Feed(1, 0, 200, 20, kT0);
    ASSERT_TRUE(Await([&] { return !Registered(1).empty(); }));
    d->byRecordNow = 1; // the event is on when mode 2 begins: the pair is kept
    d->byRecordType = 2;
    ASSERT_TRUE(Await([&] { return Registered(1).size() >= 2; }));
    ASSERT_EQ(QxTest::WaitChild(feed, 60000), 0);
    EXPECT_EQ(Stop(svc), 0);
    const auto r = Registered(1);
    ASSERT_GE(r.size(), 2u);
    EXPECT_EQ(+r[0].nRecMode, 1);
    EXPECT_EQ(+r[1].nRecMode, 2);
    nsRecord::stDef_FileHeader h{};
    QFile f(QString::fromUtf8(r[1].szName));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    ASSERT_EQ(f.read(reinterpret_cast<char *>(&h), sizeof(h)), qint64(sizeof(h)));
    EXPECT_EQ(+h.nRecMode, 2);
}

// A new system stamp closes and registers every pair, new pairs follow; SIGTERM leaves no
// pair unregistered.
TEST_F(RecordService, StampAndEndingRegisterEveryPair)
{
    Device(2, 0, 1);
    Device(3, 5, 1);
    const pid_t svc = Start();
    const pid_t f1 = Feed(2, 0, 250, 20, kT0), f2 = Feed(3, 5, 250, 20, kT0);
    ASSERT_TRUE(Await([&] { return !Registered(2).empty() && !Registered(3).empty(); }));
    m_info->qwStampSystem = m_info->qwStampSystem.Load() + 1;
    ASSERT_TRUE(Await([&] { return Registered(2).size() >= 2 && Registered(3).size() >= 2; }));
    ASSERT_EQ(QxTest::WaitChild(f1, 60000), 0);
    ASSERT_EQ(QxTest::WaitChild(f2, 60000), 0);
    EXPECT_EQ(Stop(svc), 0);
    // Every pair on disk has its record, whose size is the file's.
    for (int dev : {2, 3})
    {
        const auto r = Registered(uint32_t(dev));
        const QStringList imgs = Images(m_disk + "/" + CRecordFile::s_F_s_DayFolderName(kT0) + QString::asprintf("/CH%03d", dev));
        ASSERT_EQ(r.size(), size_t(imgs.size())) << dev;
        for (const auto &rec : r)
            EXPECT_EQ(uint32_t(rec.nSize), uint32_t(QFileInfo(QString::fromUtf8(rec.szName)).size())) << rec.szName;
    }
}

// The service killed while recording: the old pair plays up to its last registered key
// frame, and a restarted service goes on in new pairs.
TEST_F(RecordService, KilledServiceLeavesAPlayablePair)
{
    Device(6, 1, 1);
    const pid_t svc = Start();
    const pid_t feed = Feed(6, 1, 300, 20, kT0);
    ASSERT_TRUE(Await([&] { return !Registered(6).empty() && Registered(6)[0].nSize > 20000; }));
    EXPECT_EQ(Stop(svc, SIGKILL), 128 + SIGKILL);
    const auto before = Registered(6);
    ASSERT_EQ(before.size(), 1u);
    const size_t framesBefore = ReadBack(6).size();
    EXPECT_GE(framesBefore, 25u);
    EXPECT_EQ(framesBefore % 25, 0u); // whole GOPs up to the last registered key frame
    const pid_t again = Start();
    ASSERT_TRUE(Await([&] { return Registered(6).size() >= 2; }));
    ASSERT_EQ(QxTest::WaitChild(feed, 60000), 0);
    EXPECT_EQ(Stop(again), 0);
    EXPECT_GT(ReadBack(6).size(), framesBefore);
    // The restarted service registered the killed pair to its last whole frame and went on
    // from the ring at the next key frame: no more than one GOP (25 frames) is missing.
    const auto after = Registered(6);
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(after[0].nFirstTime, before[0].nFirstTime);
    EXPECT_EQ(uint64_t(after[0].nSize), uint64_t(QFileInfo(QString::fromUtf8(after[0].szName)).size()));
    EXPECT_GE(after[0].nLastTime, before[0].nLastTime);
    const auto frames = RecTestReadVideo({m_disk}, 6, kT0 - 86400000ULL, kT0 + 2 * 86400000ULL);
    EXPECT_LE(MaxGap(frames), 25u * 40u);
    std::set<uint64_t> times;
    for (const RecTestFrame &f : frames)
        EXPECT_TRUE(times.insert(f.nTm).second) << "frame " << f.nTm << " recorded twice";
}

// Devices the service cannot record are skipped with a diagnostic and retried; the others
// keep recording.
TEST_F(RecordService, BadDevicesAreSkippedAndOthersRecord)
{
    Device(10, -1, 1);  // no enabled channel
    Device(11, 64, 1);  // a channel out of range
    Device(12, 0, 255); // a record mode the schedule never writes
    Device(13, 0, 1);   // device 14 has no block at all
    // A disk the service cannot write into comes first in the turn.
    const QString blocked = QString::fromStdString(m_inst.Path("file-not-folder"));
    QFile(blocked).open(QIODevice::WriteOnly);
    SetDisk(0, blocked);
    SetDisk(1, m_disk);
    const pid_t svc = Start();
    const pid_t feed = Feed(13, 0, 250, 20, kT0);
    const pid_t other = Feed(12, 0, 100, 20, kT0);
    ASSERT_TRUE(Await([&] { return Registered(13).size() >= 1; }));
    ASSERT_EQ(QxTest::WaitChild(feed, 60000), 0);
    ASSERT_EQ(QxTest::WaitChild(other, 60000), 0);
    EXPECT_EQ(Stop(svc), 0);
    EXPECT_TRUE(Registered(12).empty());
    const std::string err = ErrorText();
    EXPECT_NE(err.find("device 10 has no recordable channel (-1)"), std::string::npos) << err;
    EXPECT_NE(err.find("device 11 has no recordable channel (64)"), std::string::npos) << err;
    EXPECT_NE(err.find("device 12 has record mode 255"), std::string::npos) << err;
    EXPECT_NE(err.find("DevCh013-1-open " + blocked.toStdString()), std::string::npos) << err;
}

// Below KeepSpace (10 GB when not set) the writers stop and say so once, on standard error
// and in the system log, however the figure moves; with space again recording goes on and
// that is said once too.
TEST_F(RecordService, BelowKeepSpaceStopsAndSaysSoOncePerChange)
{
    const QString cfg = QString::fromStdString(QxInstance::ConfigDir()) + "/";
    CDatabaseServer_System log(CPreDef_QX::vs_sPipeNameSystem.toString(), cfg);
    ASSERT_TRUE(log.m_F_n_Start());
    Device(7, 0, 1);
    const pid_t svc = Start();
    const pid_t feed = Feed(7, 0, 1200, 20, kT0);
    ASSERT_TRUE(Await([&] { return !Registered(7).empty(); }));
    m_info->qwFreeMB = 9000;
    const std::string stopped = "Recording stopped: the record disks have";
    ASSERT_TRUE(Await([&] { return ErrorText().find(stopped) != std::string::npos; })) << ErrorText();
    const size_t pairs = Registered(7).size();
    for (uint64_t mb : {8999, 8000, 7000, 9500})
    {
        m_info->qwFreeMB = mb;
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // lets the writers see each figure
    }
    m_info->qwFreeMB = 400000;
    const std::string goesOn = "Recording goes on: the record disks have";
    ASSERT_TRUE(Await([&] { return ErrorText().find(goesOn) != std::string::npos; })) << ErrorText();
    ASSERT_TRUE(Await([&] { return Registered(7).size() > pairs; }));
    ASSERT_EQ(QxTest::WaitChild(feed, 60000), 0);
    EXPECT_EQ(Stop(svc), 0);
    const std::string err = ErrorText();
    EXPECT_EQ(Occurrences(err, stopped), 1u) << err;
    EXPECT_EQ(Occurrences(err, goesOn), 1u) << err;

    std::vector<QString> rows;
    ASSERT_TRUE(Await([&] {
        rows.clear();
        CDatabaseRead_System reader({cfg});
        reader.m_S_Search(0, UINT64_MAX, -1, -1, 100000, true);
        for (auto pos = reader.m_F_p_GetFitLogHeadPos(); pos;)
        {
            const QString text = reader.m_F_p_GetFitLogNext(pos)->m_F_s_Text();
            if (text.contains("Recording "))
                rows.push_back(text);
        }
        return rows.size() >= 2;
    }));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].contains(QString::fromStdString(stopped))) << rows[0].toStdString();
    EXPECT_TRUE(rows[1].contains(QString::fromStdString(goesOn))) << rows[1].toStdString();
}

// The open pair's folder removed under the writer (a recycler, a user): the writer notices
// at the next key frame and goes on in a new pair, registered in a new channel index.
TEST_F(RecordService, RemovedOpenPairIsFollowedByANewOne)
{
    Device(8, 0, 1);
    const pid_t svc = Start();
    const pid_t feed = Feed(8, 0, 600, 20, kT0);
    ASSERT_TRUE(Await([&] { return !Registered(8).empty(); }));
    const QString day = m_disk + "/" + CRecordFile::s_F_s_DayFolderName(kT0);
    ASSERT_TRUE(QDir(day).removeRecursively());
    ASSERT_TRUE(Await([&] { return !Registered(8).empty(); })) << ErrorText();
    ASSERT_EQ(QxTest::WaitChild(feed, 60000), 0);
    ASSERT_TRUE(Await([&] {
        const auto r = Registered(8);
        return !r.empty() && r.back().nLastTime >= kT0 + 575 * 40; // the last key frame
    }));
    EXPECT_EQ(Stop(svc), 0);
    const auto r = Registered(8);
    ASSERT_FALSE(r.empty());
    EXPECT_GT(r[0].nFirstTime, kT0);
    for (const auto &rec : r)
        EXPECT_EQ(uint32_t(rec.nSize), uint32_t(QFileInfo(QString::fromUtf8(rec.szName)).size())) << rec.szName;
    EXPECT_EQ(r.back().nLastTime, kT0 + 599 * 40);
}

// The recording and recycle services on a disk whose free space crosses the recycle floor
// (20480 MB) while today is recorded: nothing is recycled, the recycle service says once that
// the floor cannot be met, recording goes on; with space again it goes on in the same day
// folder, and every pair written is there and registered.
TEST_F(RecordService, DiskCrossingTheRecycleFloorKeepsTodaysRecording)
{
    const std::string mnt = m_logs.Path("disk");
    QDir().mkpath(QString::fromStdString(mnt));
    // A file system of 20480 + 64 MB whose pages are used only as they are written.
    if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=20544m") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here (" << std::strerror(errno) << "); needs root";
    struct Unmount
    {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{mnt};
    m_disk = QString::fromStdString(mnt);
    std::ofstream(QxInstance::ConfigDir() + "/system.xml")
        << "<root><RecordPath Count=\"1\" Path0=\"" << mnt << "\"/></root>";
    m_info->qwTotalMB = 0; // the recycle service measures the disk
    ASSERT_GT(m_progs.Start("Kiv_RecycleService"), 0);
    ASSERT_TRUE(Await([&] { return m_info->qwTotalMB.Load() > 20480; }));

    Device(9, 0, 1);
    const pid_t svc = Start();
    const uint64_t t0 = CSFunc::s_F_n_GetCurTm();
    const pid_t feed = Feed(9, 0, 1000, 40, t0);
    const auto lastTime = [&] {
        uint64_t last = 0;
        for (const auto &r : Registered(9, 0, t0 - 60000, t0 + 3600000))
            last = std::max(last, r.nLastTime);
        return last;
    };
    ASSERT_TRUE(Await([&] { return lastTime() >= t0 + 2000; })) << ErrorText();

    // 128 MB more on the disk: below the floor.
    {
        std::ofstream fill(mnt + "/filler", std::ios::binary);
        const std::string mb(1 << 20, 'f');
        for (int i = 0; i < 128; ++i)
            fill << mb;
    }
    ASSERT_TRUE(Await([&] { return m_info->qwSpareMB.Load() == 0; }));
    const uint64_t atCrossing = lastTime();
    ASSERT_TRUE(Await([&] { return lastTime() >= atCrossing + 3000; })) << ErrorText();
    const std::string unmet = "hold nothing that may be recycled";
    ASSERT_TRUE(Await([&] { return ErrorText().find(unmet) != std::string::npos; })) << ErrorText();

    std::filesystem::remove(mnt + "/filler");
    ASSERT_TRUE(Await([&] { return ErrorText().find("above the floor of 20480 MB again") != std::string::npos; }))
        << ErrorText();
    const uint64_t atReturn = lastTime();
    ASSERT_TRUE(Await([&] { return lastTime() >= atReturn + 3000; })) << ErrorText();
    ASSERT_EQ(QxTest::WaitChild(feed, 120000), 0);
    ASSERT_TRUE(Await([&] { return lastTime() >= t0 + 975 * 40; })); // the last key frame
    EXPECT_EQ(Stop(svc), 0);

    const std::string err = ErrorText();
    EXPECT_EQ(Occurrences(err, unmet), 1u) << err;
    std::istringstream lines(err);
    for (std::string l; std::getline(lines, l);)
        if (l.find("floor") != std::string::npos || l.find("Recording") != std::string::npos)
            std::printf("said: %s\n", l.c_str());
    const QString today = CRecordFile::s_F_s_DayFolderName(t0);
    QStringList days = QDir(m_disk).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    days.removeAll("del");
    EXPECT_EQ(days, QStringList{today});
    EXPECT_TRUE(Images(m_disk + "/del").isEmpty());
    const QStringList imgs = Images(m_disk);
    const auto frames = RecTestReadVideo({m_disk}, 9, t0 - 60000, t0 + 3600000);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front().nTm, t0);
    EXPECT_EQ(frames.back().nTm, t0 + 999 * 40);
    EXPECT_EQ(frames.size(), 1000u);
    EXPECT_FALSE(imgs.isEmpty());
}

// A disk that reaches the recycle floor with an older day on it: the recycle service moves
// that day away as plain rows, the recording goes on, and the run status says the disk is
// at the floor with recording going on, never that nothing more is recorded; no error row.
TEST_F(RecordService, RecyclingAtTheFloorIsNoErrorAndRecordingGoesOn)
{
    const std::string mnt = m_logs.Path("floor");
    QDir().mkpath(QString::fromStdString(mnt));
    // A file system of 20480 + 64 MB whose pages are used only as they are written.
    if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=20544m") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here (" << std::strerror(errno) << "); needs root";
    struct Unmount
    {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{mnt};
    const QString cfg = QString::fromStdString(QxInstance::ConfigDir()) + "/";
    CDatabaseServer_System log(CPreDef_QX::vs_sPipeNameSystem.toString(), cfg);
    ASSERT_TRUE(log.m_F_n_Start());
    m_disk = QString::fromStdString(mnt);
    SetDisk(0, m_disk);
    std::ofstream(QxInstance::ConfigDir() + "/system.xml")
        << "<root><RecordPath Count=\"1\" Path0=\"" << mnt << "\"/></root>";

    // Two days ago, 128 MB of camera 9's recording, written an hour ago: below the floor.
    const uint64_t t0 = CSFunc::s_F_n_GetCurTm();
    const std::string old = mnt + "/" + CRecordFile::s_F_s_DayFolderName(t0 - 2 * 86400000ULL).toStdString() + "/CH009";
    std::filesystem::create_directories(old);
    {
        const std::string mb(1 << 20, 'o');
        for (int f = 0; f < 4; ++f)
        {
            std::ofstream img(old + "/VCH009" + std::to_string(1000 + f) + ".img", std::ios::binary);
            for (int i = 0; i < 32; ++i)
                img << mb;
        }
        const auto hourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
        for (const auto &e : std::filesystem::directory_iterator(old))
            std::filesystem::last_write_time(e.path(), hourAgo);
    }

    const std::string status = m_logs.Path("status.txt");
    const std::string tool = (std::filesystem::path(QxTest::SelfExe()).parent_path() / "qx_runstatus").string();
    const pid_t statusPid = QxTest::SpawnProgram(
        "/bin/sh", {"-c", "exec \"$0\" \"$@\" > '" + status + "'", tool, "--records", mnt, "--floor-mb", "20480",
                    "--every", "1", "--plain"});
    ASSERT_GT(statusPid, 0);
    struct EndStatus
    {
        pid_t pid;
        ~EndStatus()
        {
            kill(pid, SIGTERM);
            QxTest::WaitChild(pid, 10000);
        }
    } endStatus{statusPid};
    ASSERT_TRUE(Await([&] { return QxTest::ReadFile(status).find("at the recycle floor") != std::string::npos; }))
        << QxTest::ReadFile(status);

    Device(9, 0, 1);
    const pid_t svc = Start();
    const pid_t feed = Feed(9, 0, 500, 40, t0);
    const auto lastTime = [&] {
        uint64_t last = 0;
        for (const auto &r : Registered(9, 0, t0 - 60000, t0 + 3600000))
            last = std::max(last, r.nLastTime);
        return last;
    };
    ASSERT_TRUE(Await([&] { return lastTime() >= t0 + 2000; })) << ErrorText();
    ASSERT_GT(m_progs.Start("Kiv_RecycleService"), 0);
    ASSERT_TRUE(Await([&] { return !std::filesystem::exists(old); }, 30000));
    ASSERT_TRUE(Await([&] { return QxTest::ReadFile(status).find("above the recycle floor again") != std::string::npos; }))
        << QxTest::ReadFile(status);
    ASSERT_EQ(QxTest::WaitChild(feed, 120000), 0);
    ASSERT_TRUE(Await([&] { return lastTime() >= t0 + 475 * 40; })); // the last key frame
    EXPECT_EQ(Stop(svc), 0);

    const std::string said = QxTest::ReadFile(status);
    EXPECT_EQ(said.find("nothing more is recorded"), std::string::npos) << said;
    EXPECT_NE(said.find("recording goes on"), std::string::npos) << said;
    const auto frames = RecTestReadVideo({m_disk}, 9, t0 - 60000, t0 + 3600000);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front().nTm, t0);
    EXPECT_EQ(frames.back().nTm, t0 + 499 * 40);
    EXPECT_EQ(frames.size(), 500u);
    EXPECT_LE(MaxGap(frames), 40u);

    // The move is a plain row; no row of this run is an error.
    std::vector<std::pair<int, QString>> rows;
    ASSERT_TRUE(Await([&] {
        rows.clear();
        CDatabaseRead_System reader({cfg});
        reader.m_S_Search(0, UINT64_MAX, -1, -1, 100000, true);
        bool moved = false;
        for (auto pos = reader.m_F_p_GetFitLogHeadPos(); pos;)
        {
            const auto *rec = reader.m_F_p_GetFitLogNext(pos);
            rows.emplace_back(int(rec->nLogType), rec->m_F_s_Text());
            moved |= rec->m_F_s_Text().startsWith("Recycle MoveOverDay Src:" + QString::fromStdString(old));
        }
        return moved;
    }));
    for (const auto &[type, text] : rows)
    {
        std::printf("row %d: %s\n", type, text.toUtf8().constData());
        EXPECT_NE(type, 17) << text.toStdString();
        EXPECT_FALSE(text.contains("Error")) << text.toStdString();
    }
}
