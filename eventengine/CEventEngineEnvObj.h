#pragma once

#include "platform/WinTypes.h"

#include <cstdint>
#include <memory>

class CEnvObj;
class CEventClock;
class CEventUploader;

// What every device event, channel event, item and action of one engine shares: the
// environment, the FTP uploader of event files and the clock.
class CEventEngineEnvObj
{
public:
    using FnNewUploader = CEventUploader *(*)();

    CEventEngineEnvObj();
    virtual ~CEventEngineEnvObj();
    CEventEngineEnvObj(const CEventEngineEnvObj &) = delete;
    CEventEngineEnvObj &operator=(const CEventEngineEnvObj &) = delete;

    // False for a null environment; else keeps it, makes and initialises the uploader (when
    // an uploader factory is installed) and gives true.
    bool m_F_b_Init(CEnvObj *pl_pEnv);
    bool m_F_b_IsInit() const { return vm_bInit; }

    CEnvObj *m_F_p_GetEnvObj() const { return vm_pEnv; }
    // Null while no uploader factory is installed.
    CEventUploader *m_F_p_GetEventFTPObj() const { return vm_pFTP.get(); }

    // The clock; never null (the wall clock unless one is set).
    void m_S_SetClock(CEventClock *pl_pClock);
    CEventClock *m_F_p_GetClock() const { return vm_pClock; }
    uint64_t m_F_n_GetCurTm() const;
    // A time in the installation's zone.
    void m_S_GetLocalTime(uint64_t vl_nTime, SYSTEMTIME &vl_stLocal) const;
    void m_S_GetUtcTime(uint64_t vl_nTime, SYSTEMTIME &vl_stUtc) const;

    // Installed once by the uploader's own source; the previous factory is returned.
    static FnNewUploader s_F_p_SetUploaderFactory(FnNewUploader pl_pFn);

private:
    bool vm_bInit = false;
    CEnvObj *vm_pEnv = nullptr;
    std::unique_ptr<CEventUploader> vm_pFTP;
    CEventClock *vm_pClock = nullptr;
};
