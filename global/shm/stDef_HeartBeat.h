#pragma once

#include "global/shm/CShmField.h"
#include "platform/WinTypes.h"

#include <cstddef>

#pragma pack(push, 1)
// One program's liveness record in the system block, at 24 x program-table slot.
struct stDef_HeartBeat
{
    CShmField<HWND> hWnd;             // main window; 0 once the program has ended
    CShmField<DWORD> dwProcessId;
    CShmField<DWORD> dwTick;          // 32-bit tick count of the last refresh
    CShmField<DWORD> dwTimeOut;       // ms of silence after which the program counts as hung
    CShmField<DWORD> dwAlive;         // 1 while the program runs
};
#pragma pack(pop)

static_assert(sizeof(stDef_HeartBeat) == 24);
static_assert(offsetof(stDef_HeartBeat, hWnd) == 0);
static_assert(offsetof(stDef_HeartBeat, dwProcessId) == 8);
static_assert(offsetof(stDef_HeartBeat, dwTick) == 12);
static_assert(offsetof(stDef_HeartBeat, dwTimeOut) == 16);
static_assert(offsetof(stDef_HeartBeat, dwAlive) == 20);
