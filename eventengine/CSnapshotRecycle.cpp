#include "eventengine/CSnapshotRecycle.h"

#include "global/env/CEnvObj.h"
#include "global/shm/CShmSystem.h"

namespace
{
    constexpr unsigned long kCheckMs = 60000;
}

CSnapshotRecycle::CSnapshotRecycle(CEnvObj *pl_pEnv, const QString &vl_sFolder)
    : vm_pEnv(pl_pEnv), vm_sFolder(vl_sFolder)
{
    if (vm_pEnv)
    {
        CShmSystem *shm = vm_pEnv->m_F_p_GetShmSystem(false);
        vm_pSystem = shm ? shm->m_F_p_GetData() : nullptr;
        const LONG keep = vm_pEnv->m_F_p_GetSystemXML()->m_F_n_GetValueInt(QStringLiteral("/root/System"),
                                                                           QStringLiteral("KeepSpace"), 10);
        vm_nFloorMB = uint64_t(keep < 0 ? 0 : keep) * 1024 + 1024;
    }
}

CSnapshotRecycle::~CSnapshotRecycle() { m_S_StopChk(); }

void CSnapshotRecycle::m_S_SetKeepDay(int vl_nDays) { vm_nKeepDay.store(vl_nDays); }

void CSnapshotRecycle::m_S_StartChk()
{
    if (!vm_thCheck.m_F_b_IsCreate())
        vm_thCheck.m_F_n_CreaetThread(&CSnapshotRecycle::s_F_n_ThreadRun, this);
}

void CSnapshotRecycle::m_S_StopChk() { vm_thCheck.m_F_n_CloseThread(1000); }

unsigned long CSnapshotRecycle::s_F_n_ThreadRun(void *pl_pSelf)
{
    static_cast<CSnapshotRecycle *>(pl_pSelf)->m_S_CheckEventSnapshot();
    return kCheckMs;
}

void CSnapshotRecycle::m_S_CheckEventSnapshot()
{
    ++vm_nPasses;
    if (m_F_n_ChkDiskHaveFreeSize() < 0)
        return;
}

int CSnapshotRecycle::m_F_n_ChkDiskHaveFreeSize() { return -1; }
