/*
 * Ties external I/O events to the shared block of their module. The constructor looks up the block
 * by device ID; if the ID is out of range or there is no block, the pointer stays null and the
 * record methods do nothing. A digital input compares its point with the wanted level on each
 * check, while a schedule item keeps the earliest second of its next raise.
 */
#include "eventengine/CEventItem_ExternalIO.h"

#include "eventengine/ShmByte.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmExternalIO.h"

#include <cstring>

using namespace nsBase;

CEventItem_ExternalIO::CEventItem_ExternalIO(ChannelEvent *pl_pChannel, CEventEngineEnvObj *pl_pEnv)
    : CEventItem_Base(pl_pChannel, pl_pEnv)
{
    if (vm_pEnv && vm_nDeviceID >= 0 && vm_nDeviceID < QX_EXTIO_MODULES)
        if (CShmExternalIO *io = vm_pEnv->m_F_p_GetShmExternalIOInfo(vm_nDeviceID, false))
            vm_pIOInfo = io->m_F_p_GetData();
}

CEventItem_ExternalIO::~CEventItem_ExternalIO() { m_S_EndThread(); }

bool CEventItem_ExternalIO::m_F_b_GetAlarmStatus()
{
    return vm_pIOInfo && m_F_b_TypeInRecord() && ShmByte::Load(vm_pIOInfo->byAlarmState[vm_nEventType]) != 0;
}

void CEventItem_ExternalIO::m_S_AlarmSet()
{
    if (!vm_pIOInfo || !m_F_b_TypeInRecord())
        return;
    SYSTEMTIME now{};
    m_S_GetLocalNow(now);
    // The time is written before the state byte is set, and the reset clears them in the opposite
    // order, so a set byte comes with its time.
    std::memcpy(&vm_pIOInfo->stAlarmTime[vm_nEventType], &now, sizeof now);
    ShmByte::Store(vm_pIOInfo->byAlarmState[vm_nEventType], 1);
}

void CEventItem_ExternalIO::m_S_AlarmReset()
{
    if (!vm_pIOInfo || !m_F_b_TypeInRecord())
        return;
    ShmByte::Store(vm_pIOInfo->byAlarmState[vm_nEventType], 0);
    std::memset(&vm_pIOInfo->stAlarmTime[vm_nEventType], 0, sizeof(SYSTEMTIME));
}

void CEventItem_ExternalIO::m_S_SetSchActive(bool vl_bActive)
{
    if (vm_pIOInfo && m_F_b_TypeInRecord() && vm_nChannelID >= 0 && vm_nChannelID <= 63)
        ShmByte::Store(vm_pIOInfo->bySchActive[vm_nEventType], vl_bActive ? 1 : 0);
}

bool CEventItem_ExternalIODI::m_F_b_ChkEvent()
{
    if (!CEventItem_Base::m_F_b_ChkEvent())
        return false;
    if (!vm_pIOInfo)
        return false;
    if (vm_nInput < 0 || vm_nInput >= QX_EXTIO_POINTS)
        return true;
    const int32_t state = vm_pIOInfo->nDI[vm_nInput].Load();
    // Raises when both sides agree: level 1 needs state 1, and any other level needs a state other
    // than 1.
    if ((state == 1) == (vm_nAlarmLevel == 1))
        m_F_b_Alarm();
    return true;
}

void CEventItem_ExternalSchedule::m_S_AlarmSet()
{
    CEventItem_ExternalIO::m_S_AlarmSet();
    // A negative interval counts as 0; cast straight to unsigned it would become a huge delay.
    vm_nNextRaiseSec = m_F_n_NowSec() + uint64_t(vm_nIntervalSec > 0 ? vm_nIntervalSec : 0);
}
