// The record manager in this process: which device slots get a recorder and for which channel.

#include "services/record/CRecManager.h"

#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmSystem.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
    class RecManager : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            env = std::make_unique<CEnvObj>();
            env->m_F_p_GetShmSystem(true);
        }
        nsBase::stDef_DeviceInfo *Device(int dev, int ch, int mode)
        {
            nsBase::stDef_DeviceInfo *d = env->m_F_p_GetShmDevInfo(dev, true)->m_F_p_GetData();
            d->nEnabledCh = ch;
            d->byRecordType = BYTE(mode);
            return d;
        }
        QxTest::TempInstance inst;
        std::unique_ptr<CEnvObj> env;
    };
}

// A new channel ends the recorder and starts one for that channel in the same pass; mode 0,
// a bad channel or a bad mode leave the slot empty, and it is tried again.
TEST_F(RecManager, SlotsFollowTheDeviceBlocks)
{
    CRecManager m(env.get());
    nsBase::stDef_DeviceInfo *a = Device(4, 2, 1);
    nsBase::stDef_DeviceInfo *b = Device(5, -1, 1);
    nsBase::stDef_DeviceInfo *c = Device(6, 0, 255);
    m.m_S_ManagePass();
    EXPECT_EQ(m.m_F_n_SlotChannel(4), 2);
    EXPECT_EQ(m.m_F_n_SlotChannel(5), -1);
    EXPECT_EQ(m.m_F_n_SlotChannel(6), -1);
    EXPECT_EQ(m.m_F_n_SlotChannel(7), -1); // no block

    a->nEnabledCh = 3;
    b->nEnabledCh = 0;
    c->byRecordType = 2;
    m.m_S_ManagePass();
    EXPECT_EQ(m.m_F_n_SlotChannel(4), 3);
    EXPECT_EQ(m.m_F_n_SlotChannel(5), 0);
    EXPECT_EQ(m.m_F_n_SlotChannel(6), 0);

    a->byRecordType = 0;
    m.m_S_ManagePass();
    EXPECT_EQ(m.m_F_n_SlotChannel(4), -1);
    m.m_S_ReleaseManager();
    EXPECT_EQ(m.m_F_n_SlotChannel(5), -1);
}
