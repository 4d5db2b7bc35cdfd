#pragma once

#include "services/https/CTaskBase.h"

class CLoginTokens;

// "data.cgi?type=access": login (a JSON body with "uid" and "pwd") and logout.
class CTaskDataAccess : public CTaskBase
{
public:
    explicit CTaskDataAccess(CLoginTokens &vl_objTokens) : vm_objTokens(vl_objTokens) {}

    bool m_F_b_Run(int vl_nSocket, SSL *pl_pSsl, const stDef_HttpsConfig *pl_pConfig, const std::string *pl_pHead,
                   stDef_HttpsBody *pl_pBody) override;

private:
    CLoginTokens &vm_objTokens;
};
