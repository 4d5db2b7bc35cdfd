#pragma once

#include "services/servicekit/CServiceDlg.h"
#include "services/streaming/CDriverTable.h"

// The device communication service's hidden dialog (slot 7). Timer 1000 (200 ms) only keeps
// the heartbeat; timer 1005 (1000 ms) asks every driver to start its status and event
// polling, after remaking the drivers when the system stamp changed.
class CDeviceCommServiceDlg : public CServiceDlg
{
public:
    static constexpr UINT vs_nTimerTick = 1000;
    static constexpr UINT vs_nTimerComm = 1005;

    explicit CDeviceCommServiceDlg(const stDef_ServiceInfo &vl_stInfo, CEnvObj *pl_pEnv = nullptr,
                                   pfnDef_CreateDriver pl_fnCreate = {});
    // Stops every driver's polling, then releases the drivers.
    ~CDeviceCommServiceDlg() override;

    // Makes the drivers of the configured devices whose device block exists.
    void m_S_LoadDevices();
    // m_S_CommStart of every driver, device 0 to 63.
    void m_S_CommPass();
    // Polling stopped, drivers released, the system document read again, drivers made anew.
    void m_S_RebuildDevices();

    CDevice *m_F_p_GetDriver(int vl_nDev) const { return vm_objDrivers.m_F_p_Get(vl_nDev); }

protected:
    void m_S_OnStartWork() override { m_S_LoadDevices(); }
    void m_S_OnTimerWork(UINT vl_nId) override;
    void m_S_OnRebuild(unsigned vl_nChanged) override;

private:
    void m_S_StopAndRelease();

    CDriverTable vm_objDrivers;
    bool vm_bBusy = false;
};
