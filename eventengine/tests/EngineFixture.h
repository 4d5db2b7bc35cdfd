#pragma once

#include "base/CSFunc.h"
#include "eventengine/CDeviceEvent.h"
#include "eventengine/CEventClock.h"
#include "eventengine/CEventEngine.h"
#include "eventengine/CEventItem_Base.h"
#include "eventengine/ChannelEvent.h"
#include "eventengine/tests/FakeAction.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/CShmExternalIO.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

// A clock the test moves.
class FakeClock : public CEventClock
{
public:
    uint64_t m_F_n_GetCurTm() const override { return vm_nNow.load(); }
    void Set(uint64_t vl_nMs) { vm_nNow = vl_nMs; }
    void Add(int64_t vl_nMs) { vm_nNow += uint64_t(vl_nMs); }

private:
    std::atomic<uint64_t> vm_nNow{0};
};

// A temporary instance with the system block, device block 0, I/O block 0 and the main
// ring of device 0 channel 0, an environment of its own in UTC, a clock the test moves and
// the fake action on type 0. Tests write "event.xml", build the engine and either start it
// or run item passes themselves.
class EngineFixture : public ::testing::Test
{
protected:
    // 2026-06-17 00:00:00 UTC, a Wednesday.
    static constexpr uint64_t kWedMidnight = 1781654400000ull;
    static constexpr uint64_t kMin = 60000;

    void SetUp() override
    {
        QxInstance::Reset();
        ASSERT_EQ(m_sys.m_F_n_Init(true), 1);
        ASSERT_EQ(m_dev.m_F_n_Init(0, true), 1);
        ASSERT_EQ(m_io.m_F_n_Init(0, true), 1);
        m_ring = std::make_unique<CShmEncVideo_QX>(0, 0, 0, true);
        ASSERT_NE(m_ring->m_F_p_GetData(), nullptr);
        m_info = m_sys.m_F_p_GetData();
        m_devInfo = m_dev.m_F_p_GetData();
        m_ch0 = &m_devInfo->chInfo[0];
        m_ioInfo = m_io.m_F_p_GetData();
        m_env = std::make_unique<CEnvObj>();
        TIME_ZONE_INFORMATION utc{};
        m_env->m_S_SetTimeZoneInfo(&utc);
        m_clock.Set(kWedMidnight + 12 * 60 * kMin);
    }

    void TearDown() override
    {
        m_engine.reset();
        m_env.reset();
        m_ring.reset();
        QxInstance::Reset();
    }

    void WriteEventXml(const std::string &body)
    {
        const std::string folder = m_env->m_F_sz_GetConfigFolder().toStdString();
        std::ofstream(folder + "event.xml") << "<?xml version=\"1.0\"?><root>" << body << "</root>";
        m_env->m_F_p_GetEventXML()->m_F_b_Close();
    }

    // One camera channel node "C000" of device 0 with one set and one schedule entry.
    static std::string CamRule(int type, const std::string &sch, const std::string &setAttrs = "",
                               const std::string &node = "C000")
    {
        return "<D000><" + node + " SetCount=\"1\"><Set000 Type=\"" + std::to_string(type) + "\" SchCount=\"1\" " +
               setAttrs + "><Sch000 " + sch + "><Action000 Type=\"0\"/></Sch000></Set000></" + node + "></D000>";
    }
    static std::string Sch(int start, int end, int actionSec, int alarm, const std::string &extra = "")
    {
        return "Weekday=\"1111111\" StartTm=\"" + std::to_string(start) + "\" EndTm=\"" + std::to_string(end) +
               "\" ActionSec=\"" + std::to_string(actionSec) + "\" Alarm=\"" + std::to_string(alarm) +
               "\" ActionCount=\"1\" " + extra;
    }

    void Build()
    {
        m_engine = std::make_unique<CEventEngine>(m_env.get());
        m_engine->m_S_SetClock(&m_clock);
        ASSERT_TRUE(m_engine->m_F_b_Init());
    }

    CEventItem_Base *CamItem(int set = 0, int ch = 0)
    {
        CDeviceEvent *dev = m_engine ? m_engine->m_F_p_GetCam(0) : nullptr;
        ChannelEvent *channel = dev ? dev->m_F_p_GetChannel(ch) : nullptr;
        return channel ? channel->m_F_p_GetItem(set) : nullptr;
    }

    // One check pass of an item at a moment (ms since midnight of the Wednesday).
    void PassAt(CEventItem_Base *item, uint64_t msOfDay)
    {
        m_clock.Set(kWedMidnight + msOfDay);
        item->m_F_n_ThreadRun();
    }

    QxTest::TempInstance m_inst;
    CShmSystem m_sys;
    CShmDev_QX m_dev;
    CShmExternalIO m_io;
    std::unique_ptr<CShmEncVideo_QX> m_ring;
    stDef_SystemInfo *m_info = nullptr;
    nsBase::stDef_DeviceInfo *m_devInfo = nullptr;
    nsBase::stDef_DevChInfo *m_ch0 = nullptr;
    nsBase::stDef_ExternalIOInfo *m_ioInfo = nullptr;
    std::unique_ptr<CEnvObj> m_env;
    FakeClock m_clock;
    FakeAction::Install m_fake{0};
    std::unique_ptr<CEventEngine> m_engine;
};
