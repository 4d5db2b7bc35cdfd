#pragma once

#include "services/managesystem/CDevConfigLoad.h"
#include "services/managesystem/CTrayMenu.h"
#include "services/servicekit/CServiceDlg.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class CEndAll;
class CManageSystemWorkers;
class CSchEngManager;
class CShutdownMonitor;
class CSysLogWriter;
class CTimeWatch;
struct stDef_SystemInfo;

// The system manager's hidden dialog. Construction makes sure the system block exists
// (zero-filled only when made here) with fresh start-up fields, empties the stream-request
// table and the temporary folder and sets the log-on start value; opening loads the
// configuration, starts every other program, makes the schedule engine and logs the start.
// A new system stamp reloads the configuration; a new schedule stamp alone remakes the
// schedule engine. Its timers watch the clock (1005) and system.xml (1007); its shutdown
// monitor carries out shutdown requests. SIGINT and SIGHUP end every program and then this
// one; WM_CLOSE and SIGTERM end this one only, for the watchdog to start again.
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
    void m_S_MakeSchedule();

    // Ends every other program of the suite (tray exit, shutdown, SIGINT, SIGHUP).
    void m_S_EndAllPrograms(const std::atomic<bool> *pl_pStop = nullptr);

    // The tray menu as it is now (the language texts read again), and one of its commands.
    std::vector<CTrayMenu::stDef_Item> m_F_v_TrayMenu();
    void m_S_OnTrayCommand(int vl_nId);
    // The folder of the tray's pictures.
    QString m_F_s_SkinFolder() const;

    static constexpr UINT vs_nWmCommand = 0x0111;
    static constexpr UINT vs_nTimerClock = 1005;
    static constexpr UINT vs_nTimerTray = 1006;
    static constexpr UINT vs_nTimerSysXml = 1007;

protected:
    void m_S_OnStartWork() override;
    void m_S_OnTimerWork(UINT vl_nId) override;
    void m_S_OnRebuild(unsigned vl_nChanged) override;
    void m_S_OnSignal(int vl_nSignal) override;
    LRESULT m_F_n_OnMessage(const QxMsg::Message &vl_stMsg) override;

private:
    // The environment with its system block opened, or made when missing.
    struct stDef_Prepared
    {
        CEnvObj *pEnv = nullptr;
        bool bRestart = false; // the system block was there and its programs were not ended
    };
    static stDef_Prepared s_F_st_PrepareSystem(CEnvObj *pl_pEnv);
    CManageSystemServiceDlg(const stDef_ServiceInfo &vl_stInfo, pfnDef_CreateDriver pl_fnCreate,
                            std::unique_ptr<CManageSystemWorkers> pl_pWorkers, stDef_Prepared vl_stPrepared);

    void m_S_WriteStartFields();
    void m_S_ReadServerFields();
    // The registration state, under its lock; after a reload also the HTTP port.
    void m_S_UpdateRegState(bool vl_bFirst);
    void m_S_CheckSystemXml();
    void m_S_StartShutdownMonitor();
    // Tray command 2: the end of the recorder.
    void m_S_ExitAll();

    stDef_SystemInfo *vm_pSys = nullptr;
    std::unique_ptr<CManageSystemWorkers> vm_pWorkers;
    CDevConfigLoad vm_objConfig;
    std::unique_ptr<CSchEngManager> vm_pSchEng;
    std::unique_ptr<CSysLogWriter> vm_pLog;
    std::unique_ptr<CTimeWatch> vm_pTimeWatch;
    std::unique_ptr<CEndAll> vm_pEndAll;
    std::unique_ptr<CShutdownMonitor> vm_pShutdown;
    std::unique_ptr<CTrayMenu> vm_pTrayMenu;
    bool vm_bSysXmlLost = false;     // the watch stops after the first loss
    mutable std::mutex vm_csReg;
    stDef_RegState vm_stReg;
};
