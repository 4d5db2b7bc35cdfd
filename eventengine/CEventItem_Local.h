#pragma once

#include "eventengine/CEventItem_Base.h"
#include "global/shm/stDef_SystemInfo.h"

// An item of the recorder itself: event record in the system block (no alarm times).
class CEventItem_Local : public CEventItem_Base
{
public:
    CEventItem_Local(ChannelEvent *pl_pChannel, CEventEngineEnvObj *pl_pEnv);
    ~CEventItem_Local() override;

    bool m_F_b_GetAlarmStatus() override;
    void m_S_AlarmSet() override;
    void m_S_AlarmReset() override;
    bool m_F_b_IsCamConnect() override { return true; }

protected:
    void m_S_SetSchActive(bool vl_bActive) override;
    bool m_F_b_TypeInRecord() const { return vm_nEventType >= 0 && vm_nEventType < 20; }

    stDef_SystemInfo *vm_pSystem = nullptr;
};

// Any disk of the disk table that holds a disk and shows no size, or the disk-error byte.
class CEventItem_LocalDiskError : public CEventItem_Local
{
public:
    using CEventItem_Local::CEventItem_Local;
    bool m_F_b_ChkEvent() override;
    static bool s_F_b_DiskError(const stDef_SystemInfo &vl_info);
};
