#pragma once

#include "services/https/CPtzSender.h"
#include "services/https/CTaskBase.h"

#include <string>

// "ctrl.cgi?type=ptz": one PTZ move of a camera through the ONVIF proxy; answered once the
// request is sent or after at most 5 s. Needs the PTZ right and the camera in "Preview".
class CTaskControlPTZ : public CTaskBase
{
public:
    explicit CTaskControlPTZ(std::string vl_sUser) : vm_sUser(std::move(vl_sUser)) {}
    ~CTaskControlPTZ() override;

    bool m_F_b_Run(int vl_nSocket, SSL *pl_pSsl, const stDef_HttpsConfig *pl_pConfig, const std::string *pl_pHead,
                   stDef_HttpsBody *pl_pBody) override;
    void m_S_Reset() override;

private:
    std::string vm_sUser;
    CPtzSender vm_objSender;
};
