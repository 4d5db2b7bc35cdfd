#pragma once

#include "services/managesystem/CDevConfigLoad.h"
#include "services/servicekit/CServiceDlg.h"

#include <cstdint>
#include <memory>
#include <mutex>

class CManageSystemWorkers;
class CSchEngManager;
class CSysLogWriter;
struct stDef_SystemInfo;

// The system manager's hidden dialog. Construction makes sure the system block exists
// (zero-filled only when made here) with fresh start-up fields, empties the stream-request
// table and the temporary folder and sets the log-on start value; opening loads the
// configuration, starts every other program, makes the schedule engine and logs the start.
// A new system stamp reloads the configuration; a new schedule stamp alone remakes the
// schedule engine.
class CManageSystemServiceDlg : public CServiceDlg
{
public:
    // Public-address and registration state, guarded by its lock.
    struct stDef_RegState
    {
        int64_t nNextAddrCheck = 0; // seconds since 1970
        int64_t nNextRegister = 0;
        int32_t nState = -1;        // -1 off; else the HTTP port last registered, 0 before the first
    };

    CManageSystemServiceDlg(const stDef_ServiceInfo &vl_stInfo, pfnDef_CreateDriver pl_fnCreate,
                            std::unique_ptr<CManageSystemWorkers> pl_pWorkers = nullptr, CEnvObj *pl_pEnv = nullptr);
    ~CManageSystemServiceDlg() override;

    stDef_RegState m_F_st_GetRegState() const;

    // Configuration reload on a new system stamp; schedule remake on a new schedule stamp.
    void m_S_Reload();
    void m_S_RemakeSchedule();

protected:
    void m_S_OnStartWork() override;
    void m_S_OnRebuild(unsigned vl_nChanged) override;

private:
    // The environment with its system block opened, or made when missing.
    struct stDef_Prepared
    {
        CEnvObj *pEnv = nullptr;
    };
    static stDef_Prepared s_F_st_PrepareSystem(CEnvObj *pl_pEnv);
    CManageSystemServiceDlg(const stDef_ServiceInfo &vl_stInfo, pfnDef_CreateDriver pl_fnCreate,
                            std::unique_ptr<CManageSystemWorkers> pl_pWorkers, stDef_Prepared vl_stPrepared);

    void m_S_WriteStartFields();
    void m_S_ReadServerFields();
    // The registration state, under its lock; after a reload also the HTTP port.
    void m_S_UpdateRegState(bool vl_bFirst);

    stDef_SystemInfo *vm_pSys = nullptr;
    std::unique_ptr<CManageSystemWorkers> vm_pWorkers;
    CDevConfigLoad vm_objConfig;
    std::unique_ptr<CSchEngManager> vm_pSchEng;
    std::unique_ptr<CSysLogWriter> vm_pLog;
    int64_t vm_nLastTimeCheck = 0;   // seconds since 1970, for the clock watch
    mutable std::mutex vm_csReg;
    stDef_RegState vm_stReg;
};
