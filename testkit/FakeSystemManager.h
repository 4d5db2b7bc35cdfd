#pragma once

// The system manager as a console sees a running one: a message endpoint of its window name
// in the system block's heartbeat slot, answering every message with 0. A console started
// while it lives starts no system manager of its own.

#include "global/env/CEnvObj.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxMessage.h"

#include <gtest/gtest.h>

#include <memory>

namespace QxTest
{
    inline std::unique_ptr<QxMsg::Endpoint> FakeSystemManager(stDef_SystemInfo *sys)
    {
        auto manager = std::make_unique<QxMsg::Endpoint>(QStringLiteral("ManageSystemService"),
                                                         [](const QxMsg::Message &) { return LRESULT(0); });
        sys->hb[QX_AP_MANAGESYSTEM].hWnd = manager->Handle();
        return manager;
    }

    // A new environment on the test instance with its system block and device index, and a
    // fake system manager. In a test: ASSERT_NO_FATAL_FAILURE(QxTest::OpenConsoleEnv(env, sys, manager));
    inline void OpenConsoleEnv(std::unique_ptr<CEnvObj> &env, stDef_SystemInfo *&sys,
                               std::unique_ptr<QxMsg::Endpoint> &manager)
    {
        env = std::make_unique<CEnvObj>();
        CShmSystem *shm = env->m_F_p_GetShmSystem(true);
        ASSERT_NE(shm, nullptr);
        sys = shm->m_F_p_GetData();
        ASSERT_NE(env->m_F_p_GetShmDevChIndex(true), nullptr);
        manager = FakeSystemManager(sys);
    }
}
