#include "eventengine/CSnapshotRecycle.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

// Pruning of the event-snapshot day folders with a clock and a free-space figure the test sets.
namespace
{
    namespace fs = std::filesystem;

    // 2024-03-31 12:00 UTC.
    constexpr uint64_t kMar31 = 1711886400000ull;

    class TestRecycle : public CSnapshotRecycle
    {
    public:
        using CSnapshotRecycle::CSnapshotRecycle;
        using CSnapshotRecycle::m_F_n_ChkDiskHaveFreeSize;
        uint64_t now = kMar31;
        bool spaceOk = true;
        uint64_t freeMB = 100000;

    protected:
        bool m_F_b_GetSpace(const QString &, uint64_t &total, uint64_t &free) override
        {
            total = 500000 * vs_nMB;
            free = freeMB * vs_nMB;
            return spaceOk;
        }
        uint64_t m_F_n_GetCurTm() const override { return now; }
    };

    class SnapshotRecycle : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            QxInstance::Reset();
            ASSERT_EQ(m_sys.m_F_n_Init(true), 1);
            m_info = m_sys.m_F_p_GetData();
            m_info->disk[0].szPath[0] = u'/';
            m_info->disk[0].qwSpareMB = 77;
            m_info->disk[0].byLost = 9;
            m_env = std::make_unique<CEnvObj>();
            m_base = m_dir.Path("rec");
            fs::create_directories(m_base + "/EventAction/Snapshot");
        }
        void TearDown() override
        {
            m_env.reset();
            QxInstance::Reset();
        }
        void Day(const std::string &name)
        {
            fs::create_directories(Snap() + "/" + name);
            std::ofstream(Snap() + "/" + name + "/000000000000000000.snap") << "x";
        }
        std::string Snap() const { return m_base + "/EventAction/Snapshot"; }
        std::set<std::string> Left() const
        {
            std::set<std::string> names;
            if (fs::exists(Snap()))
                for (const auto &e : fs::directory_iterator(Snap()))
                    names.insert(e.path().filename().string());
            return names;
        }
        std::unique_ptr<TestRecycle> Make(int keep)
        {
            auto r = std::make_unique<TestRecycle>(m_env.get(), QString::fromStdString(m_base));
            r->m_S_SetKeepDay(keep);
            return r;
        }

        QxTest::TempInstance m_inst;
        QxTest::TempDir m_dir;
        CShmSystem m_sys;
        stDef_SystemInfo *m_info = nullptr;
        std::unique_ptr<CEnvObj> m_env;
        std::string m_base;
    };
}

// With room: by age; the limit day stays, older days go, other names stay; the size fields
// of the first entry are kept, the spare and lost fields never touched.
TEST_F(SnapshotRecycle, ByAgeWithRoom)
{
    for (const char *n : {"20240229UTC", "20240301UTC", "20240330UTC", "notes", "2024abcdUTC", "20240101UTCx"})
        Day(n);
    auto r = Make(30);
    EXPECT_EQ(r->m_F_n_GetFloorMB(), 11264u);
    r->m_S_CheckEventSnapshot();
    EXPECT_EQ(Left(), (std::set<std::string>{"20240301UTC", "20240330UTC", "notes", "2024abcdUTC", "20240101UTCx"}));
    EXPECT_EQ(m_info->disk[0].qwTotalMB.Load(), 500000u);
    EXPECT_EQ(m_info->disk[0].qwFreeMB.Load(), 100000u);
    EXPECT_EQ(m_info->disk[0].qwSpareMB.Load(), 77u);
    EXPECT_EQ(m_info->disk[0].byLost, 9);

    auto zero = Make(0);
    zero->m_S_CheckEventSnapshot();
    EXPECT_EQ(Left(), (std::set<std::string>{"notes", "2024abcdUTC", "20240101UTCx"}));
    Day("20240331UTC");
    zero->m_S_CheckEventSnapshot();
    EXPECT_TRUE(Left().count("20240331UTC")); // today stays
}

// Short of space (free MB not above the floor) only the oldest day goes, one per pass.
TEST_F(SnapshotRecycle, OldestOnlyWhenShort)
{
    for (const char *n : {"20240330UTC", "20240310UTC", "20240320UTC", "other"})
        Day(n);
    auto r = Make(30);
    r->freeMB = 11264;
    EXPECT_EQ(r->m_F_n_ChkDiskHaveFreeSize(), 0);
    r->m_S_CheckEventSnapshot();
    EXPECT_EQ(Left(), (std::set<std::string>{"20240320UTC", "20240330UTC", "other"}));
    r->m_S_CheckEventSnapshot();
    EXPECT_EQ(Left(), (std::set<std::string>{"20240330UTC", "other"}));
    r->freeMB = 11265;
    EXPECT_EQ(r->m_F_n_ChkDiskHaveFreeSize(), 1);
    r->m_S_CheckEventSnapshot();
    EXPECT_EQ(Left(), (std::set<std::string>{"20240330UTC", "other"}));
}

// No first disk, a failed query, an empty or missing folder: nothing is removed.
TEST_F(SnapshotRecycle, NothingToLearnOrNothingThere)
{
    Day("20200101UTC");
    auto r = Make(30);
    m_info->disk[0].szPath[0] = 0;
    r->m_S_CheckEventSnapshot();
    EXPECT_EQ(Left().size(), 1u);

    m_info->disk[0].szPath[0] = u'/';
    m_info->disk[0].qwTotalMB = 5;
    m_info->disk[0].qwFreeMB = 5;
    r->spaceOk = false;
    r->m_S_CheckEventSnapshot();
    EXPECT_EQ(Left().size(), 1u);
    EXPECT_EQ(m_info->disk[0].qwTotalMB.Load(), 0u);
    EXPECT_EQ(m_info->disk[0].qwFreeMB.Load(), 0u);
    EXPECT_EQ(m_info->disk[0].qwSpareMB.Load(), 77u);

    fs::remove_all(Snap() + "/20200101UTC");
    r->spaceOk = true;
    r->freeMB = 1;
    r->m_S_CheckEventSnapshot(); // empty folder
    fs::remove_all(m_base);
    r->m_S_CheckEventSnapshot(); // no folder at all
    EXPECT_EQ(r->m_F_n_GetPassCount(), 4);
}

// The real file system: the thread's first pass runs at once and learns the base folder's space.
TEST_F(SnapshotRecycle, ThreadRunsAPassOnTheRealDisk)
{
    CSnapshotRecycle r(m_env.get(), QString::fromStdString(m_base));
    r.m_S_SetKeepDay(30);
    r.m_S_StartChk();
    ASSERT_TRUE(QxTest::Await([&] { return r.m_F_n_GetPassCount() == 1; }, 5000));
    r.m_S_StopChk();
    EXPECT_GT(m_info->disk[0].qwTotalMB.Load(), 0u);
}
