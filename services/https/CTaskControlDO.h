#pragma once

#include "services/https/CTaskBase.h"

#include <string>

// "ctrl.cgi?type=do": asks the camera driver to switch an output, through the wanted-output
// word of the device block. Needs the system-setting right and the device in the user's
// "Preview".
class CTaskControlDO : public CTaskBase
{
public:
    explicit CTaskControlDO(std::string vl_sUser) : vm_sUser(std::move(vl_sUser)) {}

    bool m_F_b_Run(int vl_nSocket, SSL *pl_pSsl, const stDef_HttpsConfig *pl_pConfig, const std::string *pl_pHead,
                   stDef_HttpsBody *pl_pBody) override;

private:
    std::string vm_sUser;
};
