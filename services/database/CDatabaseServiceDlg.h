#pragma once

#include "services/servicekit/CServiceDlg.h"

#include <memory>

class CDatabaseServer_Event;
class CDatabaseServer_System;

// The log service's hidden dialog: the system-log and event-log pipe servers live from its
// opening to its end and store their records under the configuration folder. The skeleton
// keeps the heartbeat (slot 1, 100 ms).
class CDatabaseServiceDlg : public CServiceDlg
{
public:
    explicit CDatabaseServiceDlg(const stDef_ServiceInfo &vl_stInfo, CEnvObj *pl_pEnv = nullptr);
    ~CDatabaseServiceDlg() override;

protected:
    void m_S_OnStartWork() override;

private:
    std::unique_ptr<CDatabaseServer_System> vm_pServerSystem;
    std::unique_ptr<CDatabaseServer_Event> vm_pServerEvent;
};
