#pragma once

#include "global/shm/CShmSystem.h"
#include "platform/WinTypes.h"

#include <cstdint>
#include <functional>

class CEnvObj;
namespace nsBase
{
    struct stDef_DeviceInfo;
}

// What the writers of one recorded device share: set up by the device recorder, refreshed
// by it on every pass of the device's thread and read by the device's writers on that same
// thread.
struct stDef_RecInfo
{
    uint32_t nDevIndex = 0;   // 0..65; also the "CH%03d" number of folders and file names
    uint32_t nChannel = 0;    // 0..63: the channel whose rings are read
    int32_t nRecMode = 0;     // 0 off, 1 continuous, 2 and above event modes
    int32_t nEventActive = 0; // 1 in mode 1; the event byte in modes above 1; 0 in mode 0
    uint64_t nEventTime = 0;  // now while an event is active in a mode above 1, else 0
    CEnvObj *pEnv = nullptr;
    CShmSystem::stDef_Info *pstSystemInfo = nullptr;
    int32_t nPreRecTime = 3000; // ms
    nsBase::stDef_DeviceInfo *pDevInfo = nullptr;
    BYTE *pRecModeBytes = nullptr; // mode, event active, pre-record seconds
    int32_t nPreRecSec = 3;
    // The clock (ms since 1970 UTC); CSFunc::s_F_n_GetCurTm when empty.
    std::function<uint64_t()> fnNow;

    uint64_t m_F_n_Now() const;
};
