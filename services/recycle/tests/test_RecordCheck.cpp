#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "services/recycle/tests/RecycleFixture.h"

namespace
{
    // Camera 0 streams its sub stream, records continuously and writes into today's folder.
    class RecordCheck : public RecycleFixture
    {
    protected:
        void SetUp() override
        {
            RecycleFixture::SetUp();
            ASSERT_EQ(m_dev.m_F_n_Init(0, true), 1);
            m_dev.m_F_p_GetData()->byRecordType = 1;
            m_dev.m_F_p_GetData()->byRecordNow = 1;
            m_ring = std::make_unique<CShmEncVideo_QX>(0, 0, 1, true);
            ASSERT_NE(m_ring->m_F_p_GetData(), nullptr);
            m_ring->m_F_p_GetData()->nStatus = 2;
            m_info->byScheduleMonitor = 1;
            WriteConfig({}, "", 1);
            Make();
            m_info->qwTotalMB = 100000;
            m_info->qwFreeMB = 60000;
            RecycleShm::TotalSpareMB(*m_info) = 40000;
            Grow();
        }

        void TearDown() override
        {
            m_ring.reset();
            RecycleFixture::TearDown();
        }

        // Appends to camera 0's file of today.
        void Grow()
        {
            const std::string dir = (m_disk[0] + "/" + DayName(m_now.load()) + "/CH000").toStdString();
            std::filesystem::create_directories(dir);
            std::ofstream(dir + "/VCH000.img", std::ios::app) << std::string(1000, 'v');
        }

        // One check, `sec` seconds after the last.
        bool CheckAfter(int sec)
        {
            m_now += uint64_t(sec) * 1000;
            return m_worker->m_F_b_ChkRecordState();
        }

        std::vector<QString> CheckLines(size_t atLeast = 0) { return LinesWith(QStringLiteral("RecErr_"), atLeast); }

        CShmDev_QX m_dev;
        std::unique_ptr<CShmEncVideo_QX> m_ring;
    };
}

// A folder that stops growing: one "RecErr_DirSize", at most three "RecErr_ReTry" 30 s or
// more apart, the recording error flag until a check passes, then one "RecErr_OK".
TEST_F(RecordCheck, StalledFolderRetriesThenRecovers)
{
    EXPECT_TRUE(CheckAfter(10)); // the first check of the day only notes the day
    EXPECT_TRUE(CheckAfter(10)); // the size is sampled
    EXPECT_EQ(RecycleShm::RecordErrorFlag(*m_info), 0);
    EXPECT_FALSE(CheckAfter(10)); // no growth; 30 s since the worker was made
    EXPECT_EQ(RecycleShm::RecordErrorFlag(*m_info), 1);
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(CheckAfter(10));
    EXPECT_FALSE(CheckAfter(30)); // a fourth retry is not written
    EXPECT_EQ(RecycleShm::RecordErrorFlag(*m_info), 1);
    Grow();
    EXPECT_TRUE(CheckAfter(10));
    EXPECT_EQ(RecycleShm::RecordErrorFlag(*m_info), 0);
    Grow();
    EXPECT_TRUE(CheckAfter(10));

    const std::vector<QString> want = {"Recycle Error RecErr_DirSize", "Recycle Error RecErr_ReTry",
                                       "Recycle Error RecErr_ReTry", "Recycle Error RecErr_ReTry",
                                       "Recycle RecErr_OK"};
    EXPECT_EQ(CheckLines(want.size()), want);
}

// The first check of a new UTC day only records the day; an oldest-day recycle passes the
// check and starts the samples afresh.
TEST_F(RecordCheck, NewDayAndRecyclingStartAfresh)
{
    CheckAfter(10);
    CheckAfter(10);
    CheckAfter(40); // stalled: reported
    EXPECT_EQ(RecycleShm::RecordErrorFlag(*m_info), 1);

    m_now = (m_now.load() / kDayMs + 1) * kDayMs + 1000; // just after midnight UTC
    EXPECT_TRUE(CheckAfter(0)) << "the new day's first check only records the day";
    EXPECT_EQ(RecycleShm::RecordErrorFlag(*m_info), 0);
    EXPECT_TRUE(CheckAfter(40)) << "yesterday's folder counts: a first sample";
    EXPECT_FALSE(CheckAfter(40)) << "and it no longer grows";

    RecycleShm::RecyclingFlag(*m_info) = 1;
    EXPECT_TRUE(CheckAfter(40));
    EXPECT_EQ(RecycleShm::RecordErrorFlag(*m_info), 0);
    RecycleShm::RecyclingFlag(*m_info) = 0;
    EXPECT_TRUE(CheckAfter(40)) << "the samples start afresh";
}

// The other codes, each reported once per change; nothing to check when the schedule
// switch is off or the camera does not stream.
TEST_F(RecordCheck, CodesAndSkips)
{
    CheckAfter(10);
    struct Step
    {
        std::function<void()> set;
        bool ok;
    } steps[] = {
        {[&] { m_dev.m_F_p_GetData()->byRecordNow = 0; }, false},                 // RecErr_NoRec
        {[&] { m_ring->m_F_p_GetData()->nStatus = 5; }, true},                     // not streaming: skipped
        {[&] { m_info->qwTotalMB = 0; }, false},                                   // RecErr_TotalSize
        // At the floor while the recycler has something to move: recording goes on, no code.
        {[&] { m_info->qwTotalMB = 100000; RecycleShm::TotalSpareMB(*m_info) = 0; Grow(); }, true},
        // At the floor with nothing left that may be recycled: RecErr_RecFreeSize.
        {[&] { m_space->Set(m_disk[0], 100000, 100); m_worker->m_S_RecycleRound(); }, false},
        {[&] { m_info->byScheduleMonitor = 0; }, true},                            // switched off
    };
    for (const Step &s : steps)
    {
        s.set();
        EXPECT_EQ(CheckAfter(30), s.ok);
    }
    const std::vector<QString> want = {"Recycle Error RecErr_NoRec", "Recycle RecErr_OK",
                                       "Recycle Error RecErr_TotalSize", "Recycle RecErr_OK",
                                       "Recycle RecErr_RecFreeSize", "Recycle RecErr_OK"};
    EXPECT_EQ(CheckLines(want.size()), want);
}
