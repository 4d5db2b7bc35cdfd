// The dialog's scan in this process, with the worker count given.
#include "services/decoder/CDecoderServiceDlg.h"
#include "testkit/DecFeed.h"

#include "global/env/CEnvObj.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmDecVideo_QX.h"
#include "global/shm/CShmDevChIndex.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "platform/QxInstance.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

namespace
{
    bool Await(const std::function<bool()> &cond, int ms)
    {
        return QxTest::Await(cond, ms);
    }
}

// 20 streams over 16 lists: the least loaded list first, the lowest index among equals.
// A stream no longer asked for ends after ten unseen scans and its block is cleared; a
// stream without a ring gets no job until the ring is there.
TEST(DecoderScan, SpreadsJobsAndEndsThemAfterTenScans)
{
    QxTest::TempInstance inst;
    CEnvObj env;
    CShmDevChIndex *idx = env.m_F_p_GetShmDevChIndex(true);
    ASSERT_NE(idx, nullptr);
    nsBase::stDef_DevChIndex *table = idx->m_F_p_GetData();

    std::vector<CShmEncVideo_QX *> rings;
    for (int i = 0; i < 20; ++i)
    {
        CShmEncVideo_QX *r = env.m_F_p_NewShmEncVideo(i / 4, i % 4, 1, true);
        ASSERT_NE(r, nullptr);
        DecFeed::SetCodec(*r, "H264"); // not streaming: the jobs wait
        rings.push_back(r);
        table->req[i / 4][i % 4][1].byViewer = BYTE(nsBase::QX_VIEWER_LIVE_TILE);
    }
    table->req[30][0][0].byViewer = BYTE(nsBase::QX_VIEWER_SINGLE_SUB); // no ring yet

    CDecoderServiceDlg dlg(*CServiceTable::s_F_p_FindBySlot(QX_AP_DECODER), &env, 16);
    dlg.m_S_StartDecoders();
    ASSERT_EQ(dlg.m_F_n_WorkerCount(), 16);
    dlg.m_S_ScanRequests();
    std::vector<int> counts;
    for (int n = 0; n < 16; ++n)
        counts.push_back(dlg.m_F_n_JobCount(n));
    EXPECT_EQ(counts, (std::vector<int>{2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));

    // Seen again: no second job.
    dlg.m_S_ScanRequests();
    int total = 0;
    for (int n = 0; n < 16; ++n)
        total += dlg.m_F_n_JobCount(n);
    EXPECT_EQ(total, 20);

    // The ring of (30, 0, 0) appears: the next scan makes its job.
    CShmEncVideo_QX *late = env.m_F_p_NewShmEncVideo(30, 0, 0, true);
    DecFeed::SetCodec(*late, "H265");
    dlg.m_S_ScanRequests();
    EXPECT_EQ(dlg.m_F_n_JobCount(4), 2) << "list 4 was the first with one job";

    // Stream (0, 0, 1) is no longer asked for: its job lives ten scans more, then ends.
    CShmDecVideo_QX *blk = env.m_F_p_NewShmDecVideo(0, 0, 1, false);
    ASSERT_NE(blk, nullptr);
    blk->m_F_p_GetWriteData()->nTm = 1234; // a picture as far as viewers know
    table->req[0][0][1].byViewer = BYTE(0);
    for (int i = 0; i < 10; ++i)
        dlg.m_S_ScanRequests();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(dlg.m_F_n_JobCount(0), 2) << "still within its keep window";
    dlg.m_S_ScanRequests();
    EXPECT_TRUE(Await([&] { return dlg.m_F_n_JobCount(0) == 1; }, 20000)) << "its worker hands it over";
    dlg.m_S_ScanRequests();
    EXPECT_EQ(blk->m_F_p_GetReadData()->nTm.Load(), 0u);
    EXPECT_EQ(blk->m_F_p_GetReadData()->bmih.biSize, DWORD(40));

    // A rebuild ends every job, reads "system.xml" again and starts the pool again.
    std::ofstream(QxInstance::ConfigDir() + "/system.xml", std::ios::trunc)
        << "<root><Device><D000><C001 CamCapability=\"0000000000000000000000100\"/></D000></Device></root>";
    dlg.m_S_RebuildDecoders();
    EXPECT_EQ(dlg.m_F_n_WorkerCount(), 16);
    EXPECT_EQ(dlg.m_F_n_ScanNumber(), 0u);
    for (int n = 0; n < 16; ++n)
        EXPECT_EQ(dlg.m_F_n_JobCount(n), 0);
    dlg.m_S_ScanRequests();
    CShmDecVideo_QX *fish = env.m_F_p_NewShmDecVideo(0, 1, 1, false);
    ASSERT_NE(fish, nullptr);
    EXPECT_EQ(fish->m_F_p_GetReadData()->stFishEye.vm_nMode, 1) << "the new capability text counts";
    fish->m_S_DeleteSelf(&fish);

    blk->m_S_DeleteSelf(&blk);
    late->m_S_DeleteSelf(&late);
    for (CShmEncVideo_QX *r : rings)
        r->m_S_DeleteSelf(&r);
}
