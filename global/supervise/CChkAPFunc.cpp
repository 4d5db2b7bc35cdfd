/*
 * Tells whether a program-table slot still belongs to a given window and process, running the
 * argument and window checks first so the shared block is read only when they pass.
 */
#include "global/supervise/CChkAPFunc.h"

#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "platform/QxMessage.h"
#include "global/env/QxPreDef.h"

#include <mutex>
#include <string>

namespace
{
    // One mapping per process and instance; callers poll this test often.
    const CShmSystem::stDef_Info *SystemBlock()
    {
        static std::mutex lock;
        static CShmSystem shm;
        static std::string openedAs;
        std::lock_guard<std::mutex> guard(lock);
        const std::string name = QxInstance::ShmName("New_QX_System");
        // The instance's name may differ from the one opened earlier, so the old mapping is closed
        // first. A failed open leaves openedAs alone and is tried again on the next call.
        if (shm.m_F_n_IsOpen() && openedAs != name)
            shm.m_S_CloseSM();
        if (!shm.m_F_n_IsOpen() && shm.m_F_n_Init(false))
            openedAs = name;
        return shm.m_F_p_GetData();
    }
}

int CChkAPFunc::m_F_n_ChkApIsClosed(int vl_nSlot, DWORD vl_dwProcessId, HWND vl_hWnd)
{
    // A negative slot becomes a huge unsigned value, so one comparison rejects both ends.
    if (unsigned(vl_nSlot) >= unsigned(QX_AP_SLOT_COUNT))
        return 0;
    if (vl_dwProcessId == 0)
        return 2;
    if (!QxMsg::IsWindow(vl_hWnd))
        return 1;
    const CShmSystem::stDef_Info *info = SystemBlock();
    if (!info)
        return 1;
    const stDef_HeartBeat &hb = info->hb[vl_nSlot];
    if (hb.dwProcessId.Load() != vl_dwProcessId)
        return 1;
    return hb.hWnd.Load() == vl_hWnd ? 3 : 1;
}
