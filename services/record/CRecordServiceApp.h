#pragma once

#include "services/servicekit/CServiceApp.h"

// The recording service's application object: the skeleton with the recording dialog.
class CRecordServiceApp : public CServiceApp
{
public:
    CRecordServiceApp();

protected:
    std::unique_ptr<CServiceDlg> m_F_p_CreateDialog() override;
};
