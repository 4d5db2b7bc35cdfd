#pragma once

#include "eventengine/CEventItem_Base.h"
#include "global/shm/stDef_ExternalIOInfo.h"

// An item of an external I/O module: inputs and event record in the module's block.
class CEventItem_ExternalIO : public CEventItem_Base
{
public:
    CEventItem_ExternalIO(ChannelEvent *pl_pChannel, CEventEngineEnvObj *pl_pEnv);
    ~CEventItem_ExternalIO() override;

    bool m_F_b_GetAlarmStatus() override;
    void m_S_AlarmSet() override;
    void m_S_AlarmReset() override;
    bool m_F_b_IsCamConnect() override { return true; }

protected:
    void m_S_SetSchActive(bool vl_bActive) override;
    bool m_F_b_TypeInRecord() const { return vm_nEventType >= 0 && vm_nEventType < 20; }

    nsBase::stDef_ExternalIOInfo *vm_pIOInfo = nullptr;
};

// A digital input of the module ("DINum" of the set, 0..15; any other never raises).
class CEventItem_ExternalIODI : public CEventItem_ExternalIO
{
public:
    using CEventItem_ExternalIO::CEventItem_ExternalIO;
    bool m_F_b_ChkEvent() override;
};

class CEventItem_ExternalSchedule : public CEventItem_ExternalIO
{
public:
    using CEventItem_ExternalIO::CEventItem_ExternalIO;
    bool m_F_b_ChkEvent() override { return m_F_b_ChkScheduleKind(vm_nNextRaiseSec); }
    void m_S_SchChange() override { vm_nNextRaiseSec = 0; }
    void m_S_AlarmSet() override;

private:
    uint64_t vm_nNextRaiseSec = 0;
};
