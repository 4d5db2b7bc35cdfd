#include "console/liveview/CPTZCtrl.h"

#include "base/media/CDewarp.h"
#include "global/device/CDevice_Base.h"
#include "global/env/CEnvObj.h"

namespace
{
    // A driver call ends within its own time-outs (request plus answer wait); the destructor
    // waits that long so that no late pass outlives the worker's object.
    constexpr int vs_nEndWaitMs = 20000;
}

CPTZCtrl::CPTZCtrl(CEnvObj *pl_pEnv) : vm_pEnv(pl_pEnv) {}

CPTZCtrl::~CPTZCtrl()
{
    if (vm_pThread)
        vm_pThread->m_F_n_CloseThread(vs_nEndWaitMs);
    vm_pThread.reset();
    m_S_FreeQueue();
}

bool CPTZCtrl::m_F_b_Start()
{
    if (vm_bStarted)
        return false;
    if (!vm_pThread)
        vm_pThread = std::make_unique<CStdThread>();
    if (!vm_pThread->m_F_n_CreaetThread(s_F_n_ThreadProc, this))
        return false;
    vm_bStarted = true;
    return true;
}

bool CPTZCtrl::m_F_b_Stop()
{
    if (!vm_bStarted)
        return false;
    // The stop flag first, so the worker takes nothing more; a pass inside a driver call
    // finishes by itself.
    vm_pThread->m_F_n_CloseThread(vs_nStopWaitMs);
    m_S_FreeQueue();
    vm_bStarted = false;
    return true;
}

void CPTZCtrl::m_S_AwaitPass()
{
    std::lock_guard<std::mutex> pass(vm_mtxPass);
}

bool CPTZCtrl::m_F_b_Add(stDef_PTZCmd *pl_pCmd)
{
    if (!pl_pCmd)
        return false;
    if (!vm_listCmd.m_F_n_AddTail(pl_pCmd))
    {
        delete pl_pCmd;
        return false;
    }
    return true;
}

void CPTZCtrl::m_S_FreeQueue()
{
    while (void *p = vm_listCmd.m_F_p_RemoveHead())
        delete static_cast<stDef_PTZCmd *>(p);
}

unsigned long CPTZCtrl::s_F_n_ThreadProc(void *pl_pSelf)
{
    auto *self = static_cast<CPTZCtrl *>(pl_pSelf);
    if (!self)
        return vs_nStepMs;
    // The pass lock covers the stop check, taking the entry and running it: once a stop has
    // set the flag and m_S_AwaitPass has returned, no pass can still reach a driver.
    std::lock_guard<std::mutex> pass(self->vm_mtxPass);
    if (self->vm_pThread && self->vm_pThread->m_F_b_GetStopFlag())
        return vs_nStepMs;
    std::unique_ptr<stDef_PTZCmd> cmd(static_cast<stDef_PTZCmd *>(self->vm_listCmd.m_F_p_RemoveHead()));
    if (!cmd)
        return vs_nStepMs;
    if (cmd->nFishEye != 0 && cmd->nCameraCmd != 1)
        s_S_ExecDigitalCommand(cmd->nCommand, cmd->nSpeed, cmd->pFishEye, cmd->nPicHeight, cmd->pLock);
    else
        self->m_S_ExecDeviceCommand(cmd->nDevice, cmd->nCommand, cmd->nSpeed, cmd->nValue, cmd->nFishEye != 0,
                                    cmd->nProfile, cmd->nWindow);
    return vs_nStepMs;
}

bool CPTZCtrl::s_F_b_DeviceArgument(int vl_nCommand, int vl_nSpeed, int vl_nValue, uint64_t &vl_nArg)
{
    switch (vl_nCommand)
    {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8:
    case 18: case 19: case 20: case 21:
        vl_nArg = uint64_t(vl_nSpeed);
        return true;
    case 10: case 11:
        vl_nArg = uint64_t(vl_nValue);
        return true;
    case 12: case 13: case 15: case 16:
        vl_nArg = 0;
        return true;
    case 14: case 17:
        vl_nArg = 1;
        return true;
    default:
        return false;
    }
}

void CPTZCtrl::m_S_ExecDeviceCommand(int vl_nDevice, int vl_nCommand, int vl_nSpeed, int vl_nValue, bool vl_bFishEye,
                                     int vl_nProfile, int vl_nWindow)
{
    if (vl_nDevice < 0 || vl_nDevice > 63 || vl_nSpeed < 0 || vl_nValue < 0)
        return;
    uint64_t arg = 0;
    if (!s_F_b_DeviceArgument(vl_nCommand, vl_nSpeed, vl_nValue, arg))
        return;
    CDevice_Base *dev = vm_pEnv ? vm_pEnv->m_F_p_GetObjDevice(vl_nDevice) : nullptr;
    if (!dev)
        return;
    dev->m_S_ExecCommand(vl_nCommand, arg, 0, vl_bFishEye, vl_nProfile, vl_nWindow);
}

bool CPTZCtrl::s_F_b_DigitalStep(int vl_nCommand, int vl_nSpeed, float &vl_fPan, float &vl_fTilt, float &vl_fZoom)
{
    // Pan and tilt signs of the eight directions, in code order.
    static const int kDir[8][2] = {{-1, 1}, {0, 1}, {1, 1}, {-1, 0}, {1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    vl_fPan = vl_fTilt = vl_fZoom = 0.0f;
    if (vl_nCommand >= 0 && vl_nCommand <= 7)
    {
        vl_fPan = float(kDir[vl_nCommand][0]) * vs_fPanStep * float(vl_nSpeed);
        vl_fTilt = float(kDir[vl_nCommand][1]) * vs_fPanStep * float(vl_nSpeed);
        return true;
    }
    switch (vl_nCommand)
    {
    case 8:
        return true;
    case 18:
        vl_fZoom = vs_fZoomStep;
        return true;
    case 19:
        vl_fZoom = -vs_fZoomStep;
        return true;
    default:
        return false;
    }
}

void CPTZCtrl::s_S_ExecDigitalCommand(int vl_nCommand, int vl_nSpeed, stDef_FishEye *pl_pFish, int vl_nHeight,
                                      std::recursive_mutex *pl_pLock)
{
    if (vl_nSpeed < 0 || !pl_pFish || vl_nHeight < 0)
        return;
    float pan = 0, tilt = 0, zoom = 0;
    if (!s_F_b_DigitalStep(vl_nCommand, vl_nSpeed, pan, tilt, zoom))
        return;
    // The tile draws with the record; under its lock the picture never sees a half step.
    std::unique_lock<std::recursive_mutex> lock;
    if (pl_pLock)
        lock = std::unique_lock<std::recursive_mutex>(*pl_pLock);
    CDewarp::s_S_CalculateMatrix(pl_pFish, vl_nHeight, pan, tilt, zoom);
}
