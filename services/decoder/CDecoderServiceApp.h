#pragma once

#include "services/servicekit/CServiceApp.h"

// The decoder service's application object: the skeleton with the decoder dialog.
class CDecoderServiceApp : public CServiceApp
{
public:
    CDecoderServiceApp();

protected:
    std::unique_ptr<CServiceDlg> m_F_p_CreateDialog() override;
};
