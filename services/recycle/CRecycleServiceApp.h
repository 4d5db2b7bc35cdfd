#pragma once

#include "services/servicekit/CServiceApp.h"

// The recycle service's application object: the skeleton (slot 6) with the recycle dialog.
class CRecycleServiceApp : public CServiceApp
{
public:
    CRecycleServiceApp();

    // Slot 6, timer 1000 every 100 ms (one-shot, re-armed), polling the system stamp.
    static const stDef_ServiceInfo &s_F_r_Info();

protected:
    std::unique_ptr<CServiceDlg> m_F_p_CreateDialog() override;
};
