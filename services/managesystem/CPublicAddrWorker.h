#pragma once

#include "base/CStdThread.h"
#include "global/env/CGFunc.h"
#include "services/managesystem/CManageSystemServiceDlg.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

class CEnvObj;

// Learns the public address every 600 s (60 s after a failure) into the system block and,
// while registration is on, registers it with the dynamic-address server when the address
// or the HTTP port changed, once a day, or 60 s after a failed or refused registration.
class CPublicAddrWorker
{
public:
    using RegState = CManageSystemServiceDlg::stDef_RegState;

    // The registration server of the installation; settings under CGFunc::vs_szSettingsKey:
    // "ServerHost", "ServerPort", "ServerScript", "ServerUser", "ServerPassword" (kept
    // encrypted) and "SuccessText".
    struct stDef_Server
    {
        std::string sHost;
        int nPort = 80;
        std::string sScript;
        std::string sUser;
        std::string sPassword;
        std::string sSuccess;
    };
    static stDef_Server s_F_st_ReadServer();
    // Registration needs a host and a script.
    static bool s_F_b_HasServer(const stDef_Server &vl_stServer);

    // Seconds since 1970.
    using Clock = std::function<int64_t()>;
    using GetPublicIP = std::function<bool(char *)>;
    using UpdateQORV = std::function<int(CGFunc::stDef_QorvInfo)>;

    CPublicAddrWorker(CEnvObj *pl_pEnv, std::mutex &vl_csReg, RegState &vl_stReg, Clock vl_fnClock = {},
                      GetPublicIP vl_fnGetIP = {}, UpdateQORV vl_fnUpdate = {});
    ~CPublicAddrWorker();
    CPublicAddrWorker(const CPublicAddrWorker &) = delete;
    CPublicAddrWorker &operator=(const CPublicAddrWorker &) = delete;

    bool m_F_b_Start();
    void m_S_Stop();
    // One pass; always 1000 (ms before the next).
    unsigned long m_F_n_Run();

private:
    void m_S_CheckAddress(int64_t vl_nNow);
    static unsigned long s_F_n_Proc(void *pl_pArg);

    CEnvObj *vm_pEnv = nullptr;
    std::mutex &vm_csReg;
    RegState &vm_stReg;
    Clock vm_fnClock;
    GetPublicIP vm_fnGetIP;
    UpdateQORV vm_fnUpdate;
    CStdThread vm_objThread;
};
