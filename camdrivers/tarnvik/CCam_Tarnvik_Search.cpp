// Tarnvik LAN search worker.

#include "camdrivers/tarnvik/CBroadcast_Tarnvik.h"
#include "camdrivers/tarnvik/CCam_Tarnvik.h"

#include <chrono>
#include <ctime>
#include <thread>

bool CCam_Tarnvik::m_F_b_StartSearchDev(nsBase::stDef_SearchInfo *pl_pInfo)
{
    // A running search ends first.
    vm_objSearchThread.m_F_n_CloseThread(3000);
    // A null request therefore just stops the running search, and that counts as success.
    if (!pl_pInfo)
        return true;
    // Stored before the thread is created, because the worker reads it at once. Only the pointer
    // is kept, so the record must stay valid until the worker ends.
    vm_pSearchInfo = pl_pInfo;
    vm_objSearchThread.m_F_n_CreaetThreadByCount(1, m_F_n_SearchThreadProc, this);
    return true;
}

unsigned long CCam_Tarnvik::m_F_n_SearchThreadProc(void *pl_pDev)
{
    auto *self = static_cast<CCam_Tarnvik *>(pl_pDev);
    nsBase::stDef_SearchInfo *info = self ? self->vm_pSearchInfo : nullptr;
    if (!info)
        return 0;
    {
        CBroadcast_Tarnvik search(info);
        search.m_S_Broadcast(info->nSearchTime);
        const time_t start = time(nullptr);
        while (!self->vm_objSearchThread.m_F_b_GetStopFlag() && time(nullptr) - start < info->nSearchTime)
        {
            // Pauses only when nothing was received, so queued answers are read without delay.
            if (!search.m_F_b_GetData())
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (self->vm_objSearchThread.m_F_b_GetStopFlag())
            return 0; // the driver is going away: no more callbacks
    }
    // A search that runs its full time reports one last record with port 0, after the broadcast
    // object is destroyed.
    stDef_SearchCamInfo end;
    end.nDevType = 1;
    end.nHttpPort = 0;
    if (info->pCallback)
        info->pCallback(1, info->pUser, &end);
    return 0;
}
