#pragma once

#include "platform/WinTypes.h"

// Liveness test of a program of the program table against its heartbeat record.
class CChkAPFunc
{
public:
    CChkAPFunc() = default;
    virtual ~CChkAPFunc() = default;

    // 0: slot outside 0..18; 2: process id 0; 3: the slot's program is alive and is the
    // given window and process; 1: anything else (window gone, another process or window
    // in the slot, or no system block).
    static int m_F_n_ChkApIsClosed(int vl_nSlot, DWORD vl_dwProcessId, HWND vl_hWnd);
};
