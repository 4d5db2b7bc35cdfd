#pragma once

#include "services/https/CTaskBase.h"

#include <string>

class CLoginGuard;
class CLoginTokens;

// "data.cgi?type=access": login (a JSON body with "uid" and "pwd") and logout. With a
// guard, a login from a name or address that failed often is answered late (same answer).
class CTaskDataAccess : public CTaskBase
{
public:
    explicit CTaskDataAccess(CLoginTokens &vl_objTokens, CLoginGuard *pl_pGuard = nullptr, std::string vl_sPeer = {})
        : vm_objTokens(vl_objTokens), vm_pGuard(pl_pGuard), vm_sPeer(std::move(vl_sPeer))
    {
    }

    bool m_F_b_Run(int vl_nSocket, SSL *pl_pSsl, const stDef_HttpsConfig *pl_pConfig, const std::string *pl_pHead,
                   stDef_HttpsBody *pl_pBody) override;

    // "uid" and "pwd" of a login body: CJsonRead's vs_nRead, vs_nNotJson (also for a document
    // that is no object with two texts) or vs_nRefused (beyond the reader's limits).
    static int s_F_n_ReadCredentials(const std::string &vl_sBody, std::string &vl_sUid, std::string &vl_sPwd);

private:
    CLoginTokens &vm_objTokens;
    CLoginGuard *vm_pGuard;
    std::string vm_sPeer;
};
