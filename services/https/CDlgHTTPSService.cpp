/*
 * Runs the HTTPS listener from a service dialog. Start-up goes through certificate, TLS,
 * configuration and port in that order and stops at the first step that fails. Only after the last
 * one is vm_bRunning set, and without it the timer neither ticks nor reloads. From then on each
 * timer pass compares the shared-memory stamps with vm_nLastStamp to decide on a reload.
 */
#include "services/https/CDlgHTTPSService.h"

#include "base/CSFunc.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmSystem.h"
#include "global/shm/stDef_HeartBeat.h"
#include "platform/QxInstance.h"
#include "platform/QxSystem.h"
#include "services/https/CHttpsCert.h"
#include "global/syslog/CServiceSysLog.h"

#include <algorithm>

namespace
{
    constexpr int kLogSystemError = 17; // SYS_LOG_SYSTEM_ERROR
    constexpr int kLogSystemLog = 35;   // SYS_LOG_SYSTEM_LOG
}

CDlgHTTPSService::CDlgHTTPSService(const stDef_ServiceInfo &vl_stInfo, CEnvObj *pl_pEnv)
    : CServiceDlg(vl_stInfo, pl_pEnv), vm_objServer(vm_pEnv)
{
    CShmSystem *shm = vm_pEnv->m_F_p_GetShmSystem(false);
    // May stay null; the stamp then reads as 0 and the timer never reloads.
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
    // Both stamps are held against one remembered number, so they must count on the same scale.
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
    // Taken before the configuration is read, so that a change made during start-up still counts
    // as new at the first timer pass.
    vm_nLastStamp = m_F_n_Stamp();
    if (stDef_HeartBeat *hb = m_F_p_GetHeartBeat())
    {
        hb->dwTick = QxSys::GetTickCount();
        hb->dwTimeOut = vs_nTimeOutMs;
    }
    // Must come before s_F_n_Prepare, which gets this folder back out of the server's
    // configuration.
    vm_objServer.m_S_SetProgramFolder(QxInstance::ProgramDir());
    vm_pLog = std::make_unique<CServiceSysLog>(vm_pSystem);
    const std::string config = vm_pEnv->m_F_sz_GetConfigFolder().toStdString();
    std::string note;
    const int cert = CHttpsCert::s_F_n_Prepare(vm_objServer.m_F_r_Config().sProgramFolder, config, note);
    if (cert == CHttpsCert::vs_nFailed)
        return m_S_StayDown(note);
    if (cert == CHttpsCert::vs_nMade)
    {
        CSFunc::s_S_Debug("HTTPS Service: %s", note.c_str());
        vm_pLog->m_F_b_Write(kLogSystemLog, QStringLiteral("HTTPS Service: %1").arg(QString::fromStdString(note)));
    }
    std::string fail;
    if (!vm_objServer.m_F_b_MakeTls(config, fail))
        return m_S_StayDown(fail);
    const int port = m_F_n_LoadConfig();
    // A port in use may be free again after a restart: that one stays the watchdog's.
    if (!vm_objServer.m_F_b_Listen(port))
    {
        vm_objServer.m_S_Stop();
        return;
    }
    vm_bRunning = true;
}

void CDlgHTTPSService::m_S_StayDown(const std::string &vl_sWhy)
{
    CSFunc::s_S_Debug("HTTPS Service: %s; no listener", vl_sWhy.c_str());
    if (vm_pLog)
        vm_pLog->m_F_b_Write(kLogSystemError,
                             QStringLiteral("HTTPS Service stopped: %1").arg(QString::fromStdString(vl_sWhy)));
    if (stDef_HeartBeat *hb = m_F_p_GetHeartBeat())
        hb->dwAlive = DWORD(0);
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
        // The values compared are the ones remembered: with 100 remembered and stamps 100 and 130,
        // this pass stores 130 and reloads once. A stamp raised during the reload is caught next
        // time.
        vm_nLastStamp = std::max(sys, grp);
        m_F_n_LoadConfig();
    }
}
