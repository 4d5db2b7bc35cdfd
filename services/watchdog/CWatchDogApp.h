#pragma once

#include "services/servicekit/CServiceApp.h"

// The watchdog's application object: the skeleton with the watchdog dialog.
class CWatchDogApp : public CServiceApp
{
public:
    CWatchDogApp();

protected:
    std::unique_ptr<CServiceDlg> m_F_p_CreateDialog() override;
};
