#pragma once

#include "services/event/CEventServiceEngine.h"
#include "services/servicekit/CServiceDlg.h"

namespace nsBase
{
    struct stDef_DeviceInfo;
}

// The event service's hidden dialog (slot 8): it makes the event engine when it opens and
// checks it on timer 1000 every 100 ms. A new system or event stamp deletes the engine,
// closes the event, system and I/O-module documents and makes a new engine, whose first
// check follows in the same pass.
class CEventServiceDlg : public CServiceDlg
{
public:
    static constexpr int vs_nDevices = 64;

    // A null factory makes the engine of Kvl_EventEngine.
    explicit CEventServiceDlg(const stDef_ServiceInfo &vl_stInfo, CEnvObj *pl_pEnv = nullptr,
                              pfnDef_CreateEngine pl_fnCreate = {});
    ~CEventServiceDlg() override;

    // Loads the documents and the language table, opens the device blocks and makes and
    // initialises the engine.
    void m_S_CreateEngine();
    // Deletes the engine, then closes its documents and makes a new engine.
    void m_S_RebuildEngine();

    CEventServiceEngine *m_F_p_GetEngine() const { return vm_pEngine.get(); }
    nsBase::stDef_DeviceInfo *m_F_p_GetDevice(int vl_nDev) const;

protected:
    void m_S_OnStartWork() override { m_S_CreateEngine(); }
    void m_S_OnTimerWork(UINT vl_nId) override;
    void m_S_OnRebuild(unsigned vl_nChanged) override;

private:
    pfnDef_CreateEngine vm_fnCreate;
    std::unique_ptr<CEventServiceEngine> vm_pEngine;
    nsBase::stDef_DeviceInfo *vm_pDevice[vs_nDevices] = {};
};
