/*
 * Drives the status dialog's checks by direct calls and compares what they leave in the shared
 * system block. The fixture writes system.xml, then builds the dialog with a disk source over
 * shared tables and a clock setter that only records its argument. One test feeds set-time
 * requests through the block; the other runs the disk watch and the status pass in order, then
 * removes a drive and runs the presence check and the pass again.
 */
#include "FakeSmartSource.h"

#include "global/env/CEnvObj.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "services/hwstatus/CHWStatusServiceApp.h"
#include "services/hwstatus/CHWStatusServiceDlg.h"
#include "services/hwstatus/CSMART.h"
#include "services/hwstatus/HWStatusShmFields.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

namespace
{
    // The status dialog in this process on a test instance, with a fake disk source and a
    // clock setter that records what it is asked.
    class HWStatusDlg : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            QxInstance::Reset();
            // The tests write and read the block through m_info, so nothing can run unless this
            // succeeds.
            ASSERT_EQ(m_sys.m_F_n_Init(true), 1);
            m_info = m_sys.m_F_p_GetData();
            std::filesystem::create_directories(QxInstance::ConfigDir());
        }
        void TearDown() override { QxInstance::Reset(); }

        // Writes the configuration before the dialog is built. Both callbacks capture the fixture,
        // so the dialog must not outlive it; the tests hold it in a local variable.
        std::unique_ptr<CHWStatusServiceDlg> Make(const std::string &diskInfo)
        {
            std::ofstream(QxInstance::ConfigDir() + "/system.xml") << "<root>" << diskInfo << "</root>";
            stDef_HWSources src;
            src.fnSmartSource = [this] { return std::make_unique<FakeSmartSource>(m_state); };
            src.fnSetClock = [this](int64_t sec) {
                // Recorded before the result is returned, so a refused request shows up in the
                // list too.
                m_clock.push_back(sec);
                return m_clockResult;
            };
            return std::make_unique<CHWStatusServiceDlg>(CHWStatusServiceApp::s_F_r_Info(), &m_env, std::move(src));
        }

        // Declared first, so it is built before the shared memory and environment objects and
        // destroyed after them.
        QxTest::TempInstance m_inst;
        CShmSystem m_sys;
        CShmSystem::stDef_Info *m_info = nullptr;
        CEnvObj m_env;
        // Shared with each source that Make's callback creates, so a test can change the tables
        // while the dialog runs.
        std::shared_ptr<FakeSmartState> m_state = std::make_shared<FakeSmartState>();
        std::vector<int64_t> m_clock;
        int m_clockResult = 0;
    };
}

// The request flag is cleared whether or not the clock could be set; a time no clock can
// take is dropped; without the flag nothing happens.
TEST_F(HWStatusDlg, SetTimeRequests)
{
    auto dlg = Make("");
    // Only a flag of exactly 1 is a request: 2 is neither acted on nor cleared. The time
    // 253402300800 would fit the setter's int64_t and is still dropped, so the limit is tighter
    // than the type. Time 0 is a valid request and reaches the setter.
    struct Case
    {
        unsigned char flag;
        uint64_t time;
        int setterResult;
        std::vector<int64_t> asked;
    } cases[] = {
        {1, 1700000000, 0, {1700000000}},
        {1, 1700000001, EPERM, {1700000001}},
        {0, 1700000002, 0, {}},
        {2, 1700000003, 0, {}},
        {1, UINT64_MAX, 0, {}},
        {1, 253402300800ull, 0, {}},
        {1, 0, 0, {0}},
    };
    for (const Case &c : cases)
    {
        // Drops what the previous case recorded, so the comparison below sees this case's calls
        // alone.
        m_clock.clear();
        m_clockResult = c.setterResult;
        // The time goes in before the flag, the order a requesting program has to keep.
        HWStatusShm::SetTimeValue(*m_info).Store(c.time);
        HWStatusShm::Store(HWStatusShm::SetTimeRequest(*m_info), c.flag);
        dlg->m_S_CheckSetTime();
        EXPECT_EQ(m_clock, c.asked) << c.time;
        EXPECT_EQ(HWStatusShm::Load(HWStatusShm::SetTimeRequest(*m_info)), c.flag == 1 ? 0 : c.flag) << c.time;
    }
}

// The status pass: numbered records, present and healthy from the watch, used = total -
// free, -1000 for a disk without temperature; a dropped disk keeps its size.
TEST_F(HWStatusDlg, StatusPassWritesTheRecords)
{
    // Drives 0 and 3 leave a gap, which tells a record's place by drive number from its place in
    // the configuration.
    m_state->Add(0, {Attr(5, 100)}, 37, {"/a"});
    m_state->Add(3, {Attr(5, 100)}, -1000, {"/b", "/c"});
    m_state->volumes = {{"/a", {1000, 250}}, {"/b", {300, 100}}, {"/c", {700, 500}}};
    // Value 100 is not above the More limit of 100, so drive 0 is healthy; it is below the Less
    // limit of 101, so drive 3 is not.
    auto dlg = Make("<DiskInfo Count=\"2\">"
                    "<Disk000 PhysicalDrive=\"0\" Count=\"1\"><Id000 Id=\"5\" Less=\"0\" More=\"1\" CompareVal=\"100\"/></Disk000>"
                    "<Disk001 PhysicalDrive=\"3\" Count=\"1\"><Id000 Id=\"5\" Less=\"1\" More=\"0\" CompareVal=\"101\"/></Disk001>"
                    "</DiskInfo>");
    // Leftovers of an earlier run must not survive in the numbers.
    for (size_t d = 0; d < 26; ++d)
        HWStatusShm::DiskNumber(*m_info, d).Store(99);
    ASSERT_TRUE(dlg->m_F_b_InitMonitor());
    CSMART *smart = dlg->m_F_p_GetSMART();
    ASSERT_NE(smart, nullptr);
    // The watch's two checks run before the status pass, because the pass publishes what they
    // found.
    smart->m_S_CheckSMART();
    smart->m_S_CheckPresent();
    ASSERT_TRUE(dlg->m_F_b_UpdateStatus());

    EXPECT_LE(HWStatusShm::CpuUsage(*m_info).Load(), 100u);
    EXPECT_GT(HWStatusShm::MemoryLoad(*m_info).Load(), 0u);
    // All 26 records must be renumbered, including those of drives that are not configured.
    for (size_t d = 0; d < 26; ++d)
        EXPECT_EQ(HWStatusShm::DiskNumber(*m_info, d).Load(), d);
    EXPECT_EQ(HWStatusShm::DiskPresent(*m_info, 0), 1);
    EXPECT_EQ(HWStatusShm::DiskHealthy(*m_info, 0), 1);
    EXPECT_EQ(HWStatusShm::DiskTotalMB(*m_info, 0).Load(), 1000u);
    // 1000 - 250 = 750.
    EXPECT_EQ(HWStatusShm::DiskUsedMB(*m_info, 0).Load(), 750u);
    EXPECT_EQ(HWStatusShm::DiskTemperature(*m_info, 0).Load(), 37);
    EXPECT_EQ(HWStatusShm::DiskPresent(*m_info, 3), 1);
    EXPECT_EQ(HWStatusShm::DiskHealthy(*m_info, 3), 0);
    EXPECT_EQ(HWStatusShm::DiskTotalMB(*m_info, 3).Load(), 1000u);
    // The volumes are summed: 300 + 700 = 1000 in total, 100 + 500 = 600 free, hence 400 used.
    EXPECT_EQ(HWStatusShm::DiskUsedMB(*m_info, 3).Load(), 400u);
    EXPECT_EQ(HWStatusShm::DiskTemperature(*m_info, 3).Load(), -1000);
    // Drive 3 is second in the configuration, yet record 1 stays empty.
    EXPECT_EQ(HWStatusShm::DiskPresent(*m_info, 1), 0);

    {
        // The fake source reads the set under this same mutex.
        std::lock_guard<std::mutex> lock(m_state->cs);
        m_state->present.erase(0);
    }
    // Only presence is checked again, without a new attribute pass, so the size and temperature
    // expected below are those of the first pass.
    smart->m_S_CheckPresent();
    ASSERT_TRUE(dlg->m_F_b_UpdateStatus());
    EXPECT_EQ(HWStatusShm::DiskPresent(*m_info, 0), 0);
    EXPECT_EQ(HWStatusShm::DiskTotalMB(*m_info, 0).Load(), 1000u);
    EXPECT_EQ(HWStatusShm::DiskTemperature(*m_info, 0).Load(), 37);
}
