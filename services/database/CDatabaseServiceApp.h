#pragma once

#include "services/servicekit/CServiceApp.h"

// The log service's application object: the skeleton with the log dialog.
class CDatabaseServiceApp : public CServiceApp
{
public:
    CDatabaseServiceApp();

protected:
    std::unique_ptr<CServiceDlg> m_F_p_CreateDialog() override;
};
