#pragma once

#include <memory>
#include <string>

class CEnvObj;
class CLoginGuard;
class CLoginTokens;
class CTaskBase;

// What tasks may need beyond the request: the service's login tokens, its environment,
// its guard against password guessing and the peer's address.
struct stDef_TaskContext
{
    CLoginTokens *pTokens = nullptr;
    CEnvObj *pEnv = nullptr;
    CLoginGuard *pGuard = nullptr;
    std::string sPeer;
};

// Makes the task of a request from its request line and the authenticated user (empty:
// none). Only the login route is served without a user.
class CTaskRouter
{
public:
    static std::unique_ptr<CTaskBase> s_F_p_CreateTask(const std::string &vl_sUser, const std::string &vl_sHead,
                                                       const stDef_TaskContext &vl_stContext);
};
