#pragma once

#include "services/https/CTaskBase.h"

// Every request without a user (but the login): the login page and its two pictures,
// 401 for the commands.
class CTaskVoid : public CTaskBase
{
public:
    bool m_F_b_Run(int vl_nSocket, SSL *pl_pSsl, const stDef_HttpsConfig *pl_pConfig, const std::string *pl_pHead,
                   stDef_HttpsBody *pl_pBody) override;
};
