#pragma once

#include "services/https/CHttpsServer.h"
#include "services/servicekit/CServiceDlg.h"

#include <cstdint>
#include <memory>

class CServiceSysLog;

// The HTTPS service's hidden dialog. At start it registers the heartbeat, makes the TLS
// listener and loads the snapshot; timer 2048 then refreshes the tick every second and,
// when the system or division-group stamp has risen, closes every connection and
// rebuilds the snapshot (the port stays until the next start). With no key and
// certificate at all it makes a self-signed pair first and logs so. With a key or
// certificate it cannot use it logs one system-log row, stays up without a listener and
// clears its alive flag: a restart would fail the same way, so the watchdog leaves it
// alone. A port it cannot take leaves the tick still, and the watchdog restarts it.
class CDlgHTTPSService : public CServiceDlg
{
public:
    static constexpr UINT vs_nTimerId = 2048;
    static constexpr DWORD vs_nTimeOutMs = 15000;

    explicit CDlgHTTPSService(const stDef_ServiceInfo &vl_stInfo, CEnvObj *pl_pEnv = nullptr);
    ~CDlgHTTPSService() override;

    // Rebuilds the snapshot; the HTTPS port.
    int m_F_n_LoadConfig();

protected:
    void m_S_OnStartWork() override;
    void m_S_OnTimerWork(UINT vl_nId) override;

private:
    uint64_t m_F_n_Stamp() const;
    // Logs why the service does not serve and takes it off the watchdog's list.
    void m_S_StayDown(const std::string &vl_sWhy);

    CHttpsServer vm_objServer;
    stDef_SystemInfo *vm_pSystem = nullptr;
    uint64_t vm_nLastStamp = 0;
    bool vm_bRunning = false;
    std::unique_ptr<CServiceSysLog> vm_pLog;
};
