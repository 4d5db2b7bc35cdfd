/*
 * Holds the drivers of the configured devices that have a device block, and asks them to start
 * polling on each communication timer tick. Loading hands each driver pointers into shared memory
 * before it is initialised. A rebuild stops and releases the drivers, closes the system document
 * and loads again, while a busy flag holds off the polling pass. The destructor uses the same stop
 * and release.
 */
#include "services/devicecomm/CDeviceCommServiceDlg.h"

#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "camdrivers/CDevice.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmSystem.h"

CDeviceCommServiceDlg::CDeviceCommServiceDlg(const stDef_ServiceInfo &vl_stInfo, CEnvObj *pl_pEnv,
                                             pfnDef_CreateDriver pl_fnCreate)
    : CServiceDlg(vl_stInfo, pl_pEnv), vm_objDrivers("Device Comm", std::move(pl_fnCreate))
{
}

CDeviceCommServiceDlg::~CDeviceCommServiceDlg() { m_S_StopAndRelease(); }

void CDeviceCommServiceDlg::m_S_LoadDevices()
{
    CShmSystem *sys = vm_pEnv->m_F_p_GetShmSystem(false);
    CShmSystem::stDef_Info *info = sys ? sys->m_F_p_GetData() : nullptr;
    // Stays null when there is no system block; the devices are still loaded.
    BYTE *monitor = info ? &info->byAlarmMonitor : nullptr;
    // Only devices whose block the system manager made are served; the driver's own answer
    // to its initialisation does not matter here.
    const int kept = vm_objDrivers.m_F_n_Load(
        vm_pEnv->m_F_p_GetSystemXML(),
        [this, monitor](int vl_nDev, nsBase::stDef_DevInit &vl_stInit) {
            CShmDev_QX *shm = vm_pEnv->m_F_p_GetShmDevInfo(vl_nDev, false);
            vl_stInit.pDevInfo = shm ? shm->m_F_p_GetData() : nullptr;
            if (!vl_stInit.pDevInfo)
            {
                CSFunc::s_S_Debug("Device Comm: device %03d has no device block; skipped", vl_nDev);
                return false;
            }
            vl_stInit.pDevChIndex = nullptr;
            vl_stInit.pReserved = monitor;
            return true;
        },
        false);
    CSFunc::s_S_Debug("Device Comm: %d device(s) loaded", kept);
}

void CDeviceCommServiceDlg::m_S_CommPass()
{
    for (int d = 0; d < CDriverTable::vs_nDevices; ++d)
        if (CDevice *dev = vm_objDrivers.m_F_p_Get(d))
            dev->m_S_CommStart();
}

void CDeviceCommServiceDlg::m_S_StopAndRelease()
{
    // All polling is stopped before the first driver is released. Slots without a driver give null
    // and are passed over.
    for (int d = 0; d < CDriverTable::vs_nDevices; ++d)
        if (CDevice *dev = vm_objDrivers.m_F_p_Get(d))
            dev->m_S_CommStop();
    vm_objDrivers.m_S_ReleaseAll();
}

void CDeviceCommServiceDlg::m_S_RebuildDevices()
{
    vm_bBusy = true;
    m_S_StopAndRelease();
    // Closed so that the load below reads the document afresh and sees changed devices.
    if (CXmlObj *xml = vm_pEnv->m_F_p_GetSystemXML())
        xml->m_F_b_Close();
    m_S_LoadDevices();
    vm_bBusy = false;
}

void CDeviceCommServiceDlg::m_S_OnRebuild(unsigned /*vl_nChanged*/) { m_S_RebuildDevices(); }

void CDeviceCommServiceDlg::m_S_OnTimerWork(UINT vl_nId)
{
    // A tick that falls into a rebuild is dropped, not made up; the next one polls the new
    // drivers.
    if (vl_nId == vs_nTimerComm && !vm_bBusy)
        m_S_CommPass();
}
