#include "services/https/CDlgHTTPSService.h"

#include "global/env/CEnvObj.h"
#include "global/shm/CShmSystem.h"
#include "global/shm/stDef_HeartBeat.h"
#include "platform/QxInstance.h"
#include "platform/QxSystem.h"

#include <algorithm>

CDlgHTTPSService::CDlgHTTPSService(const stDef_ServiceInfo &vl_stInfo, CEnvObj *pl_pEnv)
    : CServiceDlg(vl_stInfo, pl_pEnv), vm_objServer(vm_pEnv)
{
    CShmSystem *shm = vm_pEnv->m_F_p_GetShmSystem(false);
    vm_pSystem = shm ? shm->m_F_p_GetData() : nullptr;
}

CDlgHTTPSService::~CDlgHTTPSService()
{
    if (stDef_HeartBeat *hb = m_F_p_GetHeartBeat())
    {
        hb->hWnd = HWND(0);
        hb->dwProcessId = DWORD(0);
        hb->dwAlive = DWORD(0);
    }
    vm_objServer.m_S_Stop();
}

uint64_t CDlgHTTPSService::m_F_n_Stamp() const
{
    if (!vm_pSystem)
        return 0;
    return std::max(vm_pSystem->qwStampSystem.Load(), vm_pSystem->qwStampDivGroup.Load());
}

int CDlgHTTPSService::m_F_n_LoadConfig()
{
    CXmlObj *xml = vm_pEnv->m_F_p_GetSystemXML();
    const std::string folder = vm_pEnv->m_F_sz_GetConfigFolder().toStdString();
    if (!xml)
    {
        CXmlObj empty;
        return vm_objServer.m_F_n_LoadConfig(empty, folder);
    }
    return vm_objServer.m_F_n_LoadConfig(*xml, folder);
}

void CDlgHTTPSService::m_S_OnStartWork()
{
    vm_nLastStamp = m_F_n_Stamp();
    if (stDef_HeartBeat *hb = m_F_p_GetHeartBeat())
    {
        hb->dwTick = QxSys::GetTickCount();
        hb->dwTimeOut = vs_nTimeOutMs;
    }
    vm_objServer.m_S_SetProgramFolder(QxInstance::ProgramDir());
    if (!vm_objServer.m_F_b_MakeTls())
        return;
    const int port = m_F_n_LoadConfig();
    if (!vm_objServer.m_F_b_Listen(port))
    {
        vm_objServer.m_S_Stop();
        return;
    }
    vm_bRunning = true;
}

void CDlgHTTPSService::m_S_OnTimerWork(UINT vl_nId)
{
    if (vl_nId != vs_nTimerId || !vm_bRunning)
        return;
    m_S_WriteTick();
    if (!vm_pSystem)
        return;
    const uint64_t sys = vm_pSystem->qwStampSystem.Load(), grp = vm_pSystem->qwStampDivGroup.Load();
    if (sys > vm_nLastStamp || grp > vm_nLastStamp)
    {
        vm_nLastStamp = std::max(sys, grp);
        m_F_n_LoadConfig();
    }
}
