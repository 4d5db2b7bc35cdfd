#pragma once

#include "base/CPtrListCS.h"
#include "base/CStdThread.h"
#include "base/media/stDef_FishEye.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>

class CEnvObj;
class CTabToolWnd_PTZ;
class CWndDivManager_Live;
class QComboBox;

// One PTZ request from the main window's entry points to the PTZ worker: a camera command
// (camera-command flag 1) or a digital pan / tilt / zoom step on a fisheye tile's record.
// Allocated by the writer, deleted by the worker.
struct stDef_PTZCmd
{
    int nDevice = -1;       // 0..63 for a camera command
    int nFishEye = 0;       // the camera is a fisheye camera, or the entry is a digital step
    int nCameraCmd = 1;     // 1 camera, 0 digital step
    int nCommand = -1;      // PTZ code 0..21
    int nSpeed = -1;        // 1..100, or the code's fixed argument
    int nValue = -1;        // tour or preset number
    int nPicWidth = -1;     // decoded picture (digital steps)
    int nPicHeight = -1;
    int nProfile = -1;
    int nWindow = -1;
    stDef_FishEye *pFishEye = nullptr;      // the tile's record (digital steps)
    std::recursive_mutex *pLock = nullptr;  // the tile's lock over that record
};

// What the PTZ pane and the joystick reach of the main window: its PTZ and fisheye entry
// points, the live division manager, the system log and the tool box's PTZ pane.
class CPTZHost
{
public:
    virtual ~CPTZHost() = default;
    virtual void m_S_PTZCommand(int vl_nCommand, int vl_nSpeed, int vl_nValue, bool vl_bFishEye, int vl_nProfile,
                                int vl_nWindow) = 0;
    virtual void m_S_FishEyePTZCommand(int vl_nCommand, int vl_nSpeed) = 0;
    virtual void m_S_LoadTourList(QComboBox *pl_pList) = 0;
    virtual void m_S_LoadPresetList(QComboBox *pl_pList) = 0;
    virtual void m_S_GotoPreset(QComboBox *pl_pList) = 0;
    virtual void m_S_SetFishEyeMode(QComboBox *pl_pMode, QComboBox *pl_pView) = 0;
    virtual void m_S_SetFishEyeView(QComboBox *pl_pView) = 0;
    virtual void m_S_InitFishEyeCombo(int vl_nDevice, QComboBox *pl_pMode, QComboBox *pl_pView) = 0;
    virtual CWndDivManager_Live *m_F_p_DivManager() const = 0;
    virtual bool m_F_b_AddSystemLog(uint64_t vl_nTime, int vl_nLogType, const QString &vl_sText) = 0;
    // The tool box's PTZ pane, or null.
    virtual CTabToolWnd_PTZ *m_F_p_PTZPane() const = 0;
};

// The console's PTZ worker: one thread that takes the queued entries in order, at most one
// every 10 ms, and sends each to its camera's driver or applies it to a fisheye record. The
// user interface never waits for a camera. A stop is cooperative: it sets the stop flag,
// waits up to 1000 ms and frees what is still queued; a pass that is talking to a camera
// finishes on its own.
class CPTZCtrl
{
public:
    static constexpr int vs_nStepMs = 10;
    static constexpr int vs_nStopWaitMs = 1000;
    static constexpr float vs_fPanStep = 0.01f;
    static constexpr float vs_fZoomStep = 0.1f;

    explicit CPTZCtrl(CEnvObj *pl_pEnv);
    ~CPTZCtrl();
    CPTZCtrl(const CPTZCtrl &) = delete;
    CPTZCtrl &operator=(const CPTZCtrl &) = delete;

    bool m_F_b_Start();
    bool m_F_b_Stop();
    bool m_F_b_Started() const { return vm_bStarted; }
    // Returns once no pass is inside a driver call or a fisheye record: a stopped worker's
    // last pass may still be. Before the drivers or tiles it uses are freed.
    void m_S_AwaitPass();
    // Queues an entry (the worker owns it from here); false, with the entry freed, without one.
    bool m_F_b_Add(stDef_PTZCmd *pl_pCmd);
    int64_t m_F_n_Queued() { return vm_listCmd.m_F_n_GetCount(); }

    // One worker step: the pause before the next.
    static unsigned long s_F_n_ThreadProc(void *pl_pSelf);
    void m_S_ExecDeviceCommand(int vl_nDevice, int vl_nCommand, int vl_nSpeed, int vl_nValue, bool vl_bFishEye,
                               int vl_nProfile, int vl_nWindow);
    static void s_S_ExecDigitalCommand(int vl_nCommand, int vl_nSpeed, stDef_FishEye *pl_pFish, int vl_nHeight,
                                       std::recursive_mutex *pl_pLock = nullptr);

    // The argument a camera code passes to the driver; false for a code that is dropped.
    static bool s_F_b_DeviceArgument(int vl_nCommand, int vl_nSpeed, int vl_nValue, uint64_t &vl_nArg);
    // Pan, tilt and zoom of a digital step; false for a code without one.
    static bool s_F_b_DigitalStep(int vl_nCommand, int vl_nSpeed, float &vl_fPan, float &vl_fTilt, float &vl_fZoom);

private:
    void m_S_FreeQueue();

    CEnvObj *vm_pEnv = nullptr;
    bool vm_bStarted = false;
    std::unique_ptr<CStdThread> vm_pThread;
    CPtrListCS vm_listCmd;
    std::mutex vm_mtxPass; // held by the worker while it runs an entry
};
