// The live record writers on real rings of a temporary instance: the files they write (read
// back by a python struct reader and by the record library's GOP reader), roll-over, disk
// turns, ring overruns and the bad inputs they must survive.

#include "RecWriterFixture.h"

#include "record/CPrepareData.h"
#include "record/CReadData.h"
#include "record/CRecordFile.h"
#include "record/CRecordProfile.h"

#include "global/shm/stDef_DevChIndex.h"
#include "testkit/RecTestReader.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <sys/resource.h>
#include <csignal>

using namespace RecFix;

namespace
{
    QString DayFolder(uint64_t t)
    {
        return CRecordFile::s_F_s_DayFolderName(t);
    }

    // The channel index records of a disk for one channel and stream, in time order.
    std::vector<nsRecord::stDef_ProfileData> Registered(const QString &disk, uint32_t ch, uint32_t stream, bool audio = false)
    {
        std::unique_ptr<CRecordProfile> p;
        if (audio)
            p = std::make_unique<CRecordProfile_A>();
        else
            p = std::make_unique<CRecordProfile_V>();
        const QStringList paths{disk};
        p->m_S_SetRecordPath(&paths);
        CRecordProfile::stDef_QueryInfo q{};
        q.nStartTime = kT0 - kDay;
        q.nEndTime = kT0 + 3 * kDay;
        std::memset(q.bRecMode, 1, sizeof(q.bRecMode));
        q.nChannel = ch;
        q.nStream = stream;
        p->m_F_b_QueryRecordNoSort(q);
        p->m_S_SortRecInfo();
        std::vector<nsRecord::stDef_ProfileData> out;
        POSITION pos = p->m_F_r_GetRecInfoList().m_F_n_GetHeadPosition();
        while (pos)
        {
            nsRecord::stDef_ProfileData r{};
            std::memcpy(&r, p->m_F_r_GetRecInfoList().m_F_p_GetNext(pos), p->m_F_n_GetRecordSize());
            out.push_back(r);
        }
        return out;
    }

    std::vector<nsRecord::stDef_GopEntry_V0> Entries(const QString &dat)
    {
        QFile f(dat);
        f.open(QIODevice::ReadOnly);
        const QByteArray b = f.readAll();
        std::vector<nsRecord::stDef_GopEntry_V0> e(size_t(b.size()) / 12);
        std::memcpy(e.data(), b.constData(), e.size() * 12);
        return e;
    }

    QString Dat(const QString &img)
    {
        return CRecordFile::s_F_s_GopIndexPath(img);
    }

    std::string Captured(const std::function<void()> &fn)
    {
        setenv("QX_DEBUG", "1", 1);
        testing::internal::CaptureStderr();
        fn();
        const std::string s = testing::internal::GetCapturedStderr();
        unsetenv("QX_DEBUG");
        return s;
    }
}

// ---------------------------------------------------------------- the files

TEST_F(WriterTest, PairHoldsTheRingFramesAsStoredAndRead)
{
    const QString disk = AddDisk(0);
    stDef_RecInfo ri = Info(3, 2, 1);
    VideoRing ring(*env, 3, 2, 0);
    auto w = Video(ri, 0);
    const std::vector<Fed> fed = Feed(ring, *w, kT0, kT0 + 4000);
    const QString img = w->m_F_s_GetImagePath();
    w.reset();

    const QString want = disk + "/" + DayFolder(kT0) + "/CH003/VCH003" + QString::number(kT0) + ".img";
    ASSERT_EQ(img, want);
    ASSERT_TRUE(QFile::exists(Dat(img)));

    const QJsonObject c = Check(img);
    EXPECT_TRUE(c["errors"].toArray().isEmpty()) << QJsonDocument(c).toJson().toStdString();
    EXPECT_EQ(c["fourcc"].toString(), "H264");
    EXPECT_EQ(c["dev"].toInt(), 3);
    EXPECT_EQ(c["mode"].toInt(), 1);
    EXPECT_EQ(c["name"].toString(), "Gate cam");
    EXPECT_EQ(c["w"].toInt(), 1280);
    EXPECT_EQ(uint64_t(c["first"].toDouble()), kT0);
    EXPECT_EQ(uint64_t(c["last"].toDouble()), fed.back().t);
    EXPECT_EQ(c["frames"].toInt(), 100);
    EXPECT_EQ(c["keys"].toInt(), 4);
    EXPECT_EQ(c["entries"].toInt(), 5);
    EXPECT_EQ(c["modeBits"].toArray(), QJsonArray({1}));
    EXPECT_EQ(c["entry0"].toArray(), QJsonArray({96, double(kT0)}));

    const auto recs = Registered(disk, 3, 0);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(+recs[0].nSize, uint32_t(QFileInfo(img).size()));
    EXPECT_EQ(+recs[0].nLastTime, fed.back().t);

    // The library's GOP reader gives back every payload fed, byte for byte.
    const QStringList paths{disk};
    CPrepareData::stDef_Init q{};
    q.nStartTime = kT0 - 1000;
    q.nEndTime = kT0 + 10000;
    std::memset(q.bRecMode, 1, sizeof(q.bRecMode));
    q.nChannel = 3;
    q.nStream = 0;
    q.pRecordPath = &paths;
    CPrepareData_V prep;
    prep.m_F_n_Init(q);
    ASSERT_EQ(prep.m_F_p_GetIndexTable()->nCount, 4u);
    CReadData rd;
    rd.m_S_SetIndextable(prep.m_F_p_GetIndexTable());
    size_t k = 0;
    for (uint32_t g = 0; g < 4; ++g)
    {
        std::unique_ptr<CGroup> grp(rd.m_F_p_GetGroup(prep.m_F_p_GetProfileData(g), g));
        ASSERT_TRUE(grp);
        for (int i = 0; i < grp->m_F_n_GetFrameCount(); ++i, ++k)
        {
            const char *f = grp->m_F_p_GetFrameByPos(i);
            nsRecord::stDef_FrameHeader fh;
            std::memcpy(&fh, f, sizeof(fh));
            ASSERT_LT(k, fed.size());
            const std::vector<BYTE> p = Payload(fed[k].n, fed[k].key);
            ASSERT_EQ(+fh.nSize, p.size());
            EXPECT_EQ(+fh.nTm, fed[k].t);
            EXPECT_EQ(std::memcmp(f + 20, p.data(), p.size()), 0) << "frame " << k;
        }
    }
    EXPECT_EQ(k, fed.size());
}

TEST_F(WriterTest, PairWithOneKeyFrameHasTwoEqualEntries)
{
    AddDisk(0);
    stDef_RecInfo ri = Info(1, 0, 1);
    VideoRing ring(*env, 1, 0, 0);
    auto w = Video(ri, 0);
    Feed(ring, *w, kT0, kT0 + 1);
    const QString img = w->m_F_s_GetImagePath();
    w.reset();
    const auto e = Entries(Dat(img));
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(+e[0].nOffset, 96u);
    EXPECT_EQ(+e[1].nOffset, 96u);
    EXPECT_EQ(uint64_t(e[0].nTime), kT0);
    EXPECT_EQ(+e[1].nTime, kT0);
}

// ---------------------------------------------------------------- roll-over and disks

struct MidnightCase
{
    int64_t lastKeyBefore; // time of a key frame relative to midnight
    int pairs;
};

class WriterMidnight : public WriterTest, public testing::WithParamInterface<MidnightCase>
{
};

TEST_P(WriterMidnight, KeyFrameAtMidnightOpensTheNextDay)
{
    const QString disk = AddDisk(0);
    const uint64_t m = kT0 - 3600000ULL + kDay; // the next midnight
    stDef_RecInfo ri = Info(3, 0, 1);
    VideoRing ring(*env, 3, 0, 0);
    auto w = Video(ri, 0);
    Feed(ring, *w, uint64_t(int64_t(m) + GetParam().lastKeyBefore - 3000), m + 500);
    w.reset();
    const QStringList imgs = Files(disk, ".img");
    ASSERT_EQ(imgs.size(), GetParam().pairs);
    EXPECT_TRUE(imgs[0].contains(DayFolder(m - 1)));
    if (GetParam().pairs == 2)
    {
        EXPECT_TRUE(imgs[1].endsWith(DayFolder(m) + "/CH003/VCH003" + QString::number(m) + ".img")) << imgs[1].toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WriterMidnight, testing::Values(MidnightCase{0, 2}, MidnightCase{-1, 1}));

TEST_F(WriterTest, MainPairsOfAllDevicesTakeTheDisksInTurn)
{
    AddDisk(0);
    AddDisk(2);
    AddDisk(5);
    stDef_RecInfo a = Info(1, 0, 1), b = Info(2, 0, 1);
    VideoRing ra(*env, 1, 0, 0), rb(*env, 2, 0, 0), rs(*env, 1, 0, 1);
    auto wa = Video(a, 0), wb = Video(b, 0), ws = Video(a, 1);
    std::vector<int> mainSlots, subSlots;
    uint64_t t = kT0;
    for (int i = 0; i < 6; ++i, t += 1000)
    {
        VideoRing &r = i % 2 ? rb : ra;
        CRecFileRW &w = i % 2 ? *wb : *wa;
        w.m_S_SetNewFile();
        r.Add(t, true, Payload(i, true));
        Drain(w);
        mainSlots.push_back(w.m_F_n_GetDiskSlot());
        if (i < 4)
        {
            ws->m_S_SetNewFile();
            rs.Add(t, true, Payload(i, true));
            Drain(*ws);
            subSlots.push_back(ws->m_F_n_GetDiskSlot());
        }
    }
    EXPECT_EQ(mainSlots, (std::vector<int>{0, 2, 5, 0, 2, 5}));
    EXPECT_EQ(subSlots, (std::vector<int>{0, 2, 5, 0}));
}

// ---------------------------------------------------------------- pre-record files

struct PreCase
{
    uint64_t event;       // from kT0; 0: no event
    int kept;             // pairs left in the record folder
    uint64_t openEntry0;  // entry 0 of the pair open at the event, from kT0
    uint64_t olderEntry0; // entry 0 of the older pair when it was kept
};

class WriterPreRecord : public WriterTest, public testing::WithParamInterface<PreCase>
{
};

TEST_P(WriterPreRecord, EventKeepsThePreRecordWindow)
{
    const PreCase &pc = GetParam();
    const QString disk = AddDisk(0);
    stDef_RecInfo ri = Info(4, 0, 2);
    VideoRing ring(*env, 4, 0, 0);
    auto w = Video(ri, 0);
    const uint64_t end = pc.event ? kT0 + pc.event + 2000 : kT0 + 60000;
    Feed(ring, *w, kT0, end, 25, [&](uint64_t t) {
        const bool on = pc.event && t >= kT0 + pc.event;
        ri.nEventActive = on;
        ri.nEventTime = on ? t : 0;
    });
    const QString folder = disk + "/" + DayFolder(kT0) + "/CH004";
    const QString del = disk + "/del";
    if (!pc.event)
    {
        // Six pairs of ten seconds; all but the newest ones have gone to "del", none registered.
        EXPECT_GE(Files(del, ".img").size(), 4);
        EXPECT_LE(Files(folder, ".img").size(), 2);
        EXPECT_TRUE(Registered(disk, 4, 0).empty());
        return;
    }
    w.reset();
    const QStringList imgs = Files(folder, ".img");
    ASSERT_EQ(imgs.size(), pc.kept);
    const auto open = Entries(Dat(imgs.back()));
    ASSERT_GE(open.size(), 2u);
    EXPECT_EQ(uint64_t(open[0].nTime), kT0 + pc.openEntry0);
    EXPECT_TRUE(QFile::exists(del + "/VCH004" + QString::number(kT0) + ".img"));
    if (pc.kept == 2)
    {
        EXPECT_EQ(+Entries(Dat(imgs.front()))[0].nTime, kT0 + pc.olderEntry0);
    }
    const auto recs = Registered(disk, 4, 0);
    EXPECT_EQ(int(recs.size()), pc.kept);
    for (const QString &img : imgs)
        EXPECT_TRUE(Check(img)["errors"].toArray().isEmpty()) << img.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, WriterPreRecord,
                         testing::Values(PreCase{21500, 2, 20000, 18000}, // older pair ends after E-3000
                                         PreCase{25500, 1, 22000, 0},     // older pair ends before it
                                         PreCase{0, 0, 0, 0}));

// An event first seen at the key frame that rolls the pair over at midnight: the new pair
// is an event pair, and the pre-record pair before it is settled before the new one is
// registered, so each pair has exactly one record.
TEST_F(WriterTest, EventAtRollOverRegistersEachPairOnce)
{
    const QString disk = AddDisk(0);
    const uint64_t m = kT0 - 3600000ULL + kDay;
    stDef_RecInfo ri = Info(11, 0, 2);
    VideoRing ring(*env, 11, 0, 0);
    auto w = Video(ri, 0);
    Feed(ring, *w, m - 6000, m);
    Feed(ring, *w, m, m + 6000, 25, [&](uint64_t t) {
        ri.nEventActive = 1;
        ri.nEventTime = t;
    });
    w.reset();
    const auto recs = Registered(disk, 11, 0);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(+recs[0].nFirstTime, m - 6000);
    EXPECT_EQ(uint64_t(recs[1].nFirstTime), m);
    const QStringList imgs = Files(disk, ".img");
    ASSERT_EQ(imgs.size(), 2);
    EXPECT_EQ(+Entries(Dat(imgs[0]))[0].nTime, m - 4000); // last key frame before E - 3000
}

// ---------------------------------------------------------------- ring overrun

TEST_F(WriterTest, LappedCursorKeepsThePairAndRestartsAtAKeyFrame)
{
    const QString disk = AddDisk(0);
    stDef_RecInfo ri = Info(5, 1, 1);
    VideoRing ring(*env, 5, 1, 1);
    auto w = Video(ri, 1);
    std::vector<Fed> fed = Feed(ring, *w, kT0, kT0 + 2000);
    // The ring's writer goes a whole ring round while the writer sleeps.
    uint64_t t = kT0 + 2000;
    for (int i = 0; i < 20 * 25; ++i, t += 40, ++frameNo)
        ring.Add(t, frameNo % 25 == 0, Payload(frameNo, frameNo % 25 == 0));
    // The writer reads in order: it goes on at the oldest whole GOP still in the ring and says
    // what the ring's writer overwrote meanwhile.
    const std::string diag = Captured([&] { Drain(*w); });
    EXPECT_NE(diag.find("Camera D005 sub stream: "), std::string::npos) << diag;
    EXPECT_NE(diag.find(" lost: the recorder fell behind the camera"), std::string::npos) << diag;
    Feed(ring, *w, t, t + 1000);
    w.reset();

    const QStringList imgs = Files(disk, ".img");
    ASSERT_EQ(imgs.size(), 2);
    const QJsonObject first = Check(imgs[0]), second = Check(imgs[1]);
    EXPECT_TRUE(first["errors"].toArray().isEmpty());
    EXPECT_TRUE(second["errors"].toArray().isEmpty());
    EXPECT_EQ(first["frames"].toInt(), 50);
    EXPECT_EQ(uint64_t(second["first"].toDouble()) % 1000, kT0 % 1000); // a key frame's time
    EXPECT_GE(second["keys"].toInt(), 1);
    EXPECT_EQ(Registered(disk, 5, 1).size(), 2u);
}

// A stream the writer watched while it connected, whose first frames then came in one burst
// of two GOPs (a client's buffered start), is recorded from its first GOP; after a drop, the
// reconnected stream's burst is recorded from the first GOP after what the pair holds, with
// no frame written twice. A ring found streaming already is joined at its newest GOP.
TEST_F(WriterTest, BurstAfterConnectingIsRecordedFromItsFirstGop)
{
    const QString disk = AddDisk(0);
    stDef_RecInfo ri = Info(6, 0, 1);
    VideoRing ring(*env, 6, 0, 0);
    stDef_EncVideoInfo *h = ring.ring->m_F_p_GetData();
    auto w = Video(ri, 0);
    auto burst = [&](uint64_t from, int frames) {
        for (int i = 0; i < frames; ++i, ++frameNo)
            ring.Add(from + uint64_t(i) * 40, i % 25 == 0, Payload(frameNo, i % 25 == 0));
    };
    h->nStatus = 1; // connecting
    EXPECT_EQ(Drain(*w), 0);
    burst(kT0, 30);
    h->nStatus = 2;
    EXPECT_EQ(Drain(*w), 30);

    h->nStatus = 5; // lost, the ring keeps its frames
    EXPECT_EQ(Drain(*w), 0);
    burst(kT0 + 5000, 30);
    h->nStatus = 2;
    EXPECT_EQ(Drain(*w), 30);
    w.reset();
    const QStringList imgs = Files(disk, ".img");
    ASSERT_EQ(imgs.size(), 2);
    EXPECT_EQ(uint64_t(Check(imgs[0])["first"].toDouble()), kT0);
    EXPECT_EQ(Check(imgs[0])["frames"].toInt(), 30);
    EXPECT_EQ(uint64_t(Check(imgs[1])["first"].toDouble()), kT0 + 5000);
    EXPECT_EQ(Check(imgs[1])["frames"].toInt(), 30);

    // Streaming before the writer first looks: its newest GOP on.
    stDef_RecInfo ri2 = Info(7, 0, 1);
    VideoRing live(*env, 7, 0, 0);
    for (int i = 0; i < 30; ++i, ++frameNo)
        live.Add(kT0 + uint64_t(i) * 40, i % 25 == 0, Payload(frameNo, i % 25 == 0));
    auto w2 = Video(ri2, 0);
    EXPECT_EQ(Drain(*w2), 5);
}

// ---------------------------------------------------------------- bad input

struct SizeCase
{
    const char *value;
    uint64_t bytes;
    const char *diag;
};

class WriterMaxSize : public WriterTest, public testing::WithParamInterface<SizeCase>
{
};

TEST_P(WriterMaxSize, SettingIsBoundedToTheFormat)
{
    if (GetParam().value)
        env->m_F_p_GetSystemXML()->m_F_b_SetValue("/root/System", "RecordMaxFileSize", GetParam().value);
    stDef_RecInfo ri = Info(0, 0, 1);
    std::unique_ptr<CRecFileRW_V> w;
    const std::string diag = Captured([&] { w = Video(ri, 0); });
    EXPECT_EQ(w->m_F_n_GetMaxFileSize(), GetParam().bytes);
    if (GetParam().diag)
    {
        EXPECT_NE(diag.find(GetParam().diag), std::string::npos) << diag;
    }
    else
    {
        EXPECT_EQ(diag, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WriterMaxSize,
                         testing::Values(SizeCase{nullptr, 500000000ULL, nullptr},
                                         SizeCase{"-1", 500000000ULL, nullptr},
                                         SizeCase{"2", 2000000ULL, nullptr},
                                         SizeCase{"4000", 4000000000ULL, nullptr},
                                         SizeCase{"5000", 4000000000ULL, "RecordMaxFileSize 5000 MB is above"},
                                         SizeCase{"0", 500000000ULL, "RecordMaxFileSize 0 MB is not a size"}));

TEST_F(WriterTest, SmallSizeLimitRollsOverAtTheNextKeyFrame)
{
    env->m_F_p_GetSystemXML()->m_F_b_SetValue("/root/System", "RecordMaxFileSize", "1");
    const QString disk = AddDisk(0);
    stDef_RecInfo ri = Info(2, 0, 1);
    VideoRing ring(*env, 2, 0, 0);
    auto w = Video(ri, 0);
    // About 11 KB per GOP: the limit of 1,000,000 bytes is passed after ~90 GOPs.
    Feed(ring, *w, kT0, kT0 + 120000);
    w.reset();
    const QStringList imgs = Files(disk, ".img");
    ASSERT_EQ(imgs.size(), 2);
    const auto e = Entries(Dat(imgs[0]));
    EXPECT_LT(+e[e.size() - 2].nOffset, 1000000u);
    EXPECT_GE(+e.back().nOffset, 1000000u);
    EXPECT_TRUE(Check(imgs[0])["errors"].toArray().isEmpty());
}

TEST_F(WriterTest, NoDiskThenDiskResumes)
{
    stDef_RecInfo ri = Info(6, 0, 1);
    VideoRing ring(*env, 6, 0, 0);
    auto w = Video(ri, 0);
    const std::string diag = Captured([&] { Feed(ring, *w, kT0, kT0 + 3000); });
    EXPECT_NE(diag.find("no recording disk"), std::string::npos) << diag;
    EXPECT_FALSE(w->m_F_b_IsPairOpen());
    const QString disk = AddDisk(3);
    Feed(ring, *w, kT0 + 3000, kT0 + 5000);
    EXPECT_TRUE(w->m_F_b_IsPairOpen());
    w.reset();
    const QStringList imgs = Files(disk, ".img");
    ASSERT_EQ(imgs.size(), 1);
    EXPECT_TRUE(imgs[0].endsWith("VCH006" + QString::number(kT0 + 3000) + ".img"));
}

TEST_F(WriterTest, FreeSpaceBelowTheFloorPausesRecording)
{
    const QString disk = AddDisk(0);
    stDef_RecInfo ri = Info(7, 0, 1);
    VideoRing ring(*env, 7, 0, 0);
    auto w = Video(ri, 0);
    EXPECT_EQ(w->m_F_n_GetFreeFloorMB(), 10240u);
    Feed(ring, *w, kT0, kT0 + 2000);
    sys->qwFreeMB = 100;
    const std::string diag = Captured([&] { Feed(ring, *w, kT0 + 2000, kT0 + 4000); });
    EXPECT_NE(diag.find("TotalFreeSizeMB(100) < vm_nNoRecSizeMB_MultiDisk(10240)"), std::string::npos) << diag;
    EXPECT_FALSE(w->m_F_b_IsPairOpen());
    sys->qwFreeMB = 20000;
    Feed(ring, *w, kT0 + 4000, kT0 + 6000);
    EXPECT_TRUE(w->m_F_b_IsPairOpen());
    w.reset();
    const QStringList imgs = Files(disk, ".img");
    ASSERT_EQ(imgs.size(), 2);
    EXPECT_TRUE(imgs[1].endsWith(QString::number(kT0 + 4000) + ".img"));
    EXPECT_EQ(Registered(disk, 7, 0).size(), 2u);
}

TEST_F(WriterTest, UnreadableIndexAtCutTimeGoesToDel)
{
    const QString disk = AddDisk(0);
    stDef_RecInfo ri = Info(8, 0, 2);
    VideoRing ring(*env, 8, 0, 0);
    auto w = Video(ri, 0);
    Feed(ring, *w, kT0, kT0 + 10500);
    ASSERT_EQ(w->m_F_n_GetPreRecCount(), 1);
    const QString older = disk + "/" + DayFolder(kT0) + "/CH008/VCH008" + QString::number(kT0);
    ASSERT_TRUE(QFile::remove(older + ".dat"));
    const std::string diag = Captured([&] {
        Feed(ring, *w, kT0 + 10500, kT0 + 12000, 25, [&](uint64_t t) {
            ri.nEventActive = 1;
            ri.nEventTime = t;
        });
    });
    EXPECT_NE(diag.find("cannot be opened"), std::string::npos) << diag;
    EXPECT_TRUE(QFile::exists(disk + "/del/VCH008" + QString::number(kT0) + ".img"));
    EXPECT_EQ(w->m_F_n_GetPreRecCount(), 0);
    EXPECT_TRUE(w->m_F_b_IsPairOpen());
    w.reset();
    EXPECT_EQ(Registered(disk, 8, 0).size(), 1u);
}

// A write refused by the file system (here the file-size limit) closes the pair; it is kept
// and registered up to its last whole GOP, and recording goes on in a new pair.
QX_CHILD(recwriter_fsize)
{
    std::signal(SIGXFSZ, SIG_IGN);
    class Run : public WriterTest
    {
    public:
        void TestBody() override {}
        int Go(const std::string &disk)
        {
            SetUp();
            SetDiskPath(0, QString::fromStdString(disk));
            stDef_RecInfo ri = Info(9, 0, 1);
            VideoRing ring(*env, 9, 0, 0);
            auto w = Video(ri, 0);
            // After the shared blocks exist: they are larger than the limit.
            rlimit lim{200000, 200000};
            setrlimit(RLIMIT_FSIZE, &lim);
            Feed(ring, *w, kT0, kT0 + 30000);
            w.reset();
            return 0;
        }
    } run;
    return run.Go(args.at(0));
}

TEST_F(WriterTest, FailedWriteKeepsTheWholeGops)
{
    const QString disk = AddDisk(0);
    const pid_t pid = QxTest::SpawnChild("recwriter_fsize", {disk.toStdString()});
    ASSERT_EQ(QxTest::WaitChild(pid), 0);
    const QStringList imgs = Files(disk, ".img");
    ASSERT_GE(imgs.size(), 2);
    const auto recs = Registered(disk, 9, 0);
    ASSERT_EQ(recs.size(), size_t(imgs.size()));
    const QJsonObject c = Check(imgs[0]);
    EXPECT_TRUE(c["errors"].toArray().isEmpty()) << QJsonDocument(c).toJson().toStdString();
    EXPECT_EQ(+recs[0].nSize, uint32_t(QFileInfo(imgs[0]).size()));
    EXPECT_LE(QFileInfo(imgs[0]).size(), 200000);
    EXPECT_EQ(c["frames"].toInt() % 25, 0); // whole GOPs only
    EXPECT_EQ(uint64_t(c["last"].toDouble()), recs[0].nLastTime);
}

// ---------------------------------------------------------------- audio

TEST_F(WriterTest, AudioFramesAreGopsOfTheirOwn)
{
    const QString disk = AddDisk(0);
    stDef_RecInfo ri = Info(10, 3, 1);
    AudioRing ring(*env, 10, 3);
    nsBase::stDef_DevChIndex *tbl = env->m_F_p_GetShmDevChIndex(true)->m_F_p_GetData();
    nsBase::stDef_StreamReq *req = tbl->m_F_p_GetRecord(10, 3, 0);
    req->byRecordAudio = 1;
    auto w = std::make_unique<CRecFileRW_A>(&ri, req);
    w->m_S_SetStreamKind("A", 4, 2);
    w->m_S_SetRestart();
    uint64_t t = kT0;
    int written = 0;
    for (int i = 0; i < 50; ++i, t += 20)
    {
        now = t;
        ring.Add(t, Payload(i, false, 160));
        written += Drain(*w);
    }
    EXPECT_EQ(written, 49); // the newest frame becomes readable with the next
    req->byRecordAudio = 0;
    for (int i = 50; i < 60; ++i, t += 20)
    {
        ring.Add(t, Payload(i, false, 160));
        EXPECT_EQ(Drain(*w), 0);
    }
    EXPECT_TRUE(w->m_F_b_IsPairOpen());
    const QString img = w->m_F_s_GetImagePath();
    w.reset();
    EXPECT_TRUE(img.endsWith("/CH010/ACH010" + QString::number(kT0) + ".img"));
    const QJsonObject c = Check(img, true);
    EXPECT_TRUE(c["errors"].toArray().isEmpty()) << QJsonDocument(c).toJson().toStdString();
    EXPECT_EQ(c["fourcc"].toString(), "G726");
    EXPECT_EQ(c["w"].toInt(), 32000);
    EXPECT_EQ(c["frames"].toInt(), 49);
    EXPECT_EQ(c["entries"].toInt(), 50);
    const auto recs = Registered(disk, 10, 0, true);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].a.nBitsPerSample, 4);
}

// A pair left open by a writer that was killed (its files and index copied as they were, a
// torn frame at its end), registered up to its newest key frame or not at all: the next
// writer of the stream registers it to its last whole frame, completes its GOP index, and
// takes the ring on at the first key frame after that frame.
TEST_F(WriterTest, PairLeftOpenIsRegisteredToItsLastWholeFrameAndTheRingGoesOn)
{
    struct Case
    {
        int dev;
        uint64_t framesBefore; // written by the killed writer
        uint64_t resumeAt;     // the first key frame after its last one
    } cases[] = {{3, 57, 75}, {4, 11, 25}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.framesBefore);
        const QString live = AddDisk(0);
        VideoRing ring(*env, c.dev, 0, 0);
        stDef_RecInfo ri = Info(c.dev, 0, 1);
        auto w = Video(ri, 0);
        frameNo = 0;
        Feed(ring, *w, kT0, kT0 + c.framesBefore * 40);

        const QString dead = QString::fromStdString(inst.Path("dead" + std::to_string(c.dev)));
        const QString ch = QString::asprintf("/%s/CH%03d", DayFolder(kT0).toUtf8().constData(), c.dev);
        ASSERT_TRUE(QDir().mkpath(dead + ch));
        for (const QString &name : QDir(live + ch).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(live + ch + "/" + name, dead + ch + "/" + name));
        const QString img = dead + ch + QString::asprintf("/VCH%03d", c.dev) + QString::number(kT0) + ".img";
        const qint64 whole = QFileInfo(img).size();
        {
            QFile f(img);
            ASSERT_TRUE(f.open(QIODevice::Append));
            f.write(QByteArray(30, 'x'));
        }
        w.reset();
        SetDiskPath(0, dead);
        CRecFileRW::s_S_ResetDiskTurns();

        stDef_RecInfo ri2 = Info(c.dev, 0, 1);
        auto w2 = Video(ri2, 0);
        w2->m_S_SetResume(true);
        Feed(ring, *w2, kT0 + c.framesBefore * 40, kT0 + 100 * 40);
        w2.reset();

        CRecordProfile_V p;
        const QStringList paths{dead};
        p.m_S_SetRecordPath(&paths);
        CRecordProfile::stDef_QueryInfo q{};
        q.nStartTime = kT0 - kDay;
        q.nEndTime = kT0 + kDay;
        std::memset(q.bRecMode, 1, sizeof(q.bRecMode));
        q.nChannel = uint32_t(c.dev);
        ASSERT_TRUE(p.m_F_b_QueryRecordNoSort(q));
        p.m_S_SortRecInfo();
        std::vector<nsRecord::stDef_ProfileData> recs;
        for (POSITION pos = p.m_F_r_GetRecInfoList().m_F_n_GetHeadPosition(); pos;)
            recs.push_back(*static_cast<nsRecord::stDef_ProfileData *>(p.m_F_r_GetRecInfoList().m_F_p_GetNext(pos)));
        ASSERT_EQ(recs.size(), 2u);
        EXPECT_EQ(recs[0].nFirstTime, kT0);
        EXPECT_EQ(recs[0].nLastTime, kT0 + (c.framesBefore - 1) * 40);
        EXPECT_EQ(qint64(recs[0].nSize), whole);
        EXPECT_EQ(QFileInfo(img).size(), whole) << "the torn frame is cut off";
        EXPECT_EQ(recs[1].nFirstTime, kT0 + c.resumeAt * 40);

        std::vector<uint64_t> want;
        for (uint64_t i = 0; i < 100; ++i)
            if (i < c.framesBefore || i >= c.resumeAt)
                want.push_back(kT0 + i * 40);
        std::vector<uint64_t> got;
        for (const RecTestFrame &f : RecTestReadVideo(paths, uint32_t(c.dev), kT0 - kDay, kT0 + kDay))
            got.push_back(f.nTm);
        EXPECT_EQ(got, want);
    }
}
