// Kiv_RecordService as a real process in a temporary instance: a child of the test writes
// frames into the rings as a camera's RTSP client would (H.264 made by ffmpeg at test time,
// or synthetic frames), the test writes the device blocks, the disk table and the totals.

#include "record/CPrepareData.h"
#include "record/CReadData.h"
#include "record/CRecordFile.h"
#include "record/CRecordProfile.h"

#include "global/env/QxPreDef.h"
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

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <fcntl.h>

namespace
{
    constexpr uint64_t kT0 = 19700ULL * 86400000ULL + 3600000ULL; // 2023-12-09 01:00 UTC

    bool Await(const std::function<bool()> &cond, int timeoutMs = 20000)
    {
        return QxTest::Await(cond, timeoutMs);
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

        std::vector<nsRecord::stDef_ProfileData> Registered(uint32_t ch, uint32_t stream = 0) const
        {
            CRecordProfile_V p;
            const QStringList paths{m_disk};
            p.m_S_SetRecordPath(&paths);
            CRecordProfile::stDef_QueryInfo q{};
            q.nStartTime = kT0 - 86400000ULL;
            q.nEndTime = kT0 + 2 * 86400000ULL;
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
