#pragma once

#include <memory>

class CDeviceEvent;
class CEnvObj;
class CEventClock;
class CEventEngineEnvObj;
class CEventUploader;
struct stDef_SystemInfo;

// The event engine of the event service: a tree of event sources (the recorder, each
// camera whose device block exists, each I/O module whose block exists) built from
// "event.xml". The host calls m_S_CheckMonitor every 100 ms: the alarm-monitoring byte of
// the system block starts and stops every item thread; stopping clears the event fields.
// All operations run on the host's thread; the tree changes only while no item runs.
class CEventEngine
{
public:
    static constexpr int vs_nCamCount = 64;
    static constexpr int vs_nIOCount = 100;

    // The process-wide environment.
    CEventEngine();
    // Another environment (tests, tools).
    explicit CEventEngine(CEnvObj *pl_pEnv);
    virtual ~CEventEngine();
    CEventEngine(const CEventEngine &) = delete;
    CEventEngine &operator=(const CEventEngine &) = delete;

    // The clock of the next build (null: the wall clock).
    void m_S_SetClock(CEventClock *pl_pClock) { vm_pClock = pl_pClock; }

    bool m_F_b_Init();
    bool m_F_b_UnInit();
    bool m_F_b_Start();
    bool m_F_b_Stop();
    void m_S_CheckMonitor();
    void m_S_ResetSystemAlarm();
    void m_S_ResetDeviceAlarm(int vl_nDev, int vl_nCh);
    void m_S_ResetExternalIOAlarm(int vl_nModule);

    bool m_F_b_IsRunning() const { return vm_bRunning; }
    CEventEngineEnvObj *m_F_p_GetEngineEnv() const { return vm_pEngineEnv.get(); }
    CDeviceEvent *m_F_p_GetLocal() const { return vm_pLocal.get(); }
    CDeviceEvent *m_F_p_GetCam(int vl_nDev) const;
    CDeviceEvent *m_F_p_GetExternalIO(int vl_nModule) const;

private:
    void m_S_ResetAll();

    CEnvObj *vm_pEnv = nullptr;
    std::unique_ptr<CEventEngineEnvObj> vm_pEngineEnv;
    stDef_SystemInfo *vm_pSystem = nullptr;
    CEventUploader *vm_pFTP = nullptr;  // the engine environment's
    std::unique_ptr<CDeviceEvent> vm_pLocal;
    std::unique_ptr<CDeviceEvent> vm_pCam[vs_nCamCount];
    std::unique_ptr<CDeviceEvent> vm_pIO[vs_nIOCount];
    bool vm_bRunning = false;
    CEventClock *vm_pClock = nullptr;
};
