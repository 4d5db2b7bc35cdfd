/*
 * Runs the life of the event engine: start-up and rebuild share one creation path, and the timer
 * work then drives whatever engine that path left. The factory may return null, so the timer tests
 * the pointer before each check.
 */
#include "services/event/CEventServiceDlg.h"

#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"

CEventServiceDlg::CEventServiceDlg(const stDef_ServiceInfo &vl_stInfo, CEnvObj *pl_pEnv,
                                   pfnDef_CreateEngine pl_fnCreate)
    : CServiceDlg(vl_stInfo, pl_pEnv),
      vm_fnCreate(pl_fnCreate ? std::move(pl_fnCreate) : pfnDef_CreateEngine(&CEventServiceEngine_Kvl::s_F_p_Create))
{
}

// The engine is deleted in the body, while the device table and the base part of the dialog still
// exist.
CEventServiceDlg::~CEventServiceDlg() { vm_pEngine.reset(); }

nsBase::stDef_DeviceInfo *CEventServiceDlg::m_F_p_GetDevice(int vl_nDev) const
{
    return (vl_nDev >= 0 && vl_nDev < vs_nDevices) ? vm_pDevice[vl_nDev] : nullptr;
}

void CEventServiceDlg::m_S_CreateEngine()
{
    vm_pEnv->m_F_p_GetEventXML();
    vm_pEnv->m_F_p_GetSystemXML();
    vm_pEnv->m_F_p_GetExternalIOXML();
    // Only so that the language table is loaded before the engine runs.
    QString text;
    vm_pEnv->m_F_n_LoadString(QStringLiteral("PreOpen"), text, QString());
    int devices = 0;
    for (int d = 0; d < vs_nDevices; ++d)
    {
        // A device whose block is not to be had keeps a null entry and adds nothing to the count:
        // blocks for devices 0 and 5 alone give 2.
        CShmDev_QX *shm = vm_pEnv->m_F_p_GetShmDevInfo(d, false);
        vm_pDevice[d] = shm ? shm->m_F_p_GetData() : nullptr;
        devices += vm_pDevice[d] != nullptr;
    }
    vm_pEngine = vm_fnCreate(vm_pEnv);
    if (vm_pEngine)
        vm_pEngine->m_F_b_Init();
    CSFunc::s_S_Debug("Event Service: engine made (%d device block(s))", devices);
}

void CEventServiceDlg::m_S_RebuildEngine()
{
    m_S_SetRebuilding(true);
    // The engine goes before the documents it reads.
    vm_pEngine.reset();
    // The old block pointers are dropped here; m_S_CreateEngine looks each of them up again.
    for (auto &dev : vm_pDevice)
        dev = nullptr;
    vm_pEnv->m_F_p_GetEventXML()->m_F_b_Close();
    vm_pEnv->m_F_p_GetSystemXML()->m_F_b_Close();
    vm_pEnv->m_F_p_GetExternalIOXML()->m_F_b_Close();
    m_S_CreateEngine();
    m_S_SetRebuilding(false);
}

void CEventServiceDlg::m_S_OnRebuild(unsigned /*vl_nChanged*/) { m_S_RebuildEngine(); }

void CEventServiceDlg::m_S_OnTimerWork(UINT /*vl_nId*/)
{
    if (vm_pEngine)
        vm_pEngine->m_S_CheckMonitor();
}
