/*
 * Builds the tree of event sources from the shared-memory blocks that exist, and starts and stops
 * it as the monitor byte asks. m_F_b_Init clears the alarm fields of each block found before it
 * makes the source for it. m_S_CheckMonitor then polls the byte and calls m_F_b_Start or
 * m_F_b_Stop. The tree and the engine environment live from m_F_b_Init to m_F_b_UnInit, which
 * stops the sources before it releases them.
 */
#include "eventengine/CEventEngine.h"

#include "eventengine/CDeviceEvent.h"
#include "eventengine/CEventEngineEnvObj.h"
#include "eventengine/CEventUploader.h"
#include "eventengine/ShmByte.h"
#include "global/env/CAppEnv.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmExternalIO.h"
#include "global/shm/CShmSystem.h"

#include <cstring>

namespace
{
    // Zeroes and 0xFF-fills a range byte by byte: other programs read these fields meanwhile.
    void Fill(void *pl_p, uint8_t vl_nValue, size_t vl_nLen)
    {
        auto *p = static_cast<uint8_t *>(pl_p);
        for (size_t i = 0; i < vl_nLen; ++i)
            ShmByte::Store(p[i], vl_nValue);
    }
}

CEventEngine::CEventEngine() : CEventEngine(&CAppEnv::vs_objEnv) {}

CEventEngine::CEventEngine(CEnvObj *pl_pEnv) : vm_pEnv(pl_pEnv)
{
    // The system block is looked up only here. Without it vm_pSystem stays null: no local source
    // is built and m_S_CheckMonitor does nothing.
    if (vm_pEnv)
        if (CShmSystem *shm = vm_pEnv->m_F_p_GetShmSystem(false))
            vm_pSystem = shm->m_F_p_GetData();
}

CEventEngine::~CEventEngine() { m_F_b_UnInit(); }

CDeviceEvent *CEventEngine::m_F_p_GetCam(int vl_nDev) const
{
    // Null also means that the camera had no device block at the last m_F_b_Init.
    return vl_nDev >= 0 && vl_nDev < vs_nCamCount ? vm_pCam[vl_nDev].get() : nullptr;
}

CDeviceEvent *CEventEngine::m_F_p_GetExternalIO(int vl_nModule) const
{
    return vl_nModule >= 0 && vl_nModule < vs_nIOCount ? vm_pIO[vl_nModule].get() : nullptr;
}

bool CEventEngine::m_F_b_Init()
{
    // A repeated call rebuilds from nothing and leaves the engine stopped; the next
    // m_S_CheckMonitor starts it again if the byte is 1.
    m_F_b_UnInit();
    vm_pEngineEnv = std::make_unique<CEventEngineEnvObj>();
    // Set before the sources are built, since they are handed this object.
    vm_pEngineEnv->m_S_SetClock(vm_pClock);
    if (vm_pEnv)
        vm_pEngineEnv->m_F_b_Init(vm_pEnv);
    // Without an environment there are no sources, yet the call succeeds.
    if (!vm_pEnv)
        return true;

    if (vm_pSystem)
    {
        m_S_ResetSystemAlarm();
        vm_pLocal = std::make_unique<CDeviceEvent_Local>();
        vm_pLocal->m_F_b_Init(this, vm_pEngineEnv.get(), -1);
    }
    for (int d = 0; d < vs_nCamCount; ++d)
    {
        if (!vm_pEnv->m_F_p_GetShmDevInfo(d, false))
            continue;
        // All 64 channels are cleared, including those without a node in the XML, so no old alarm
        // state stays behind.
        for (int c = 0; c < 64; ++c)
            m_S_ResetDeviceAlarm(d, c);
        vm_pCam[d] = std::make_unique<CDeviceEvent_Cam>();
        vm_pCam[d]->m_F_b_Init(this, vm_pEngineEnv.get(), d);
    }
    for (int m = 0; m < vs_nIOCount; ++m)
    {
        if (!vm_pEnv->m_F_p_GetShmExternalIOInfo(m, false))
            continue;
        m_S_ResetExternalIOAlarm(m);
        vm_pIO[m] = std::make_unique<CDeviceEvent_ExternalIO>();
        vm_pIO[m]->m_F_b_Init(this, vm_pEngineEnv.get(), m);
    }
    // Borrowed: vm_pEngineEnv owns the uploader. Null when no factory is installed.
    vm_pFTP = vm_pEngineEnv->m_F_p_GetEventFTPObj();
    if (vm_pFTP)
        vm_pFTP->m_F_b_Run();
    return true;
}

bool CEventEngine::m_F_b_UnInit()
{
    // Stopping comes first so that items do not write into fields already cleared. An engine that
    // was not running leaves the fields alone.
    if (m_F_b_Stop())
        m_S_ResetAll();
    vm_pLocal.reset();
    for (auto &cam : vm_pCam)
        cam.reset();
    for (auto &io : vm_pIO)
        io.reset();
    vm_pFTP = nullptr;
    // Released last, because the sources keep a plain pointer to it.
    vm_pEngineEnv.reset();
    return true;
}

bool CEventEngine::m_F_b_Start()
{
    // False tells the caller that nothing was started, as the engine already runs.
    if (vm_bRunning)
        return false;
    if (vm_pLocal)
        vm_pLocal->m_F_b_Start();
    for (auto &cam : vm_pCam)
        if (cam)
            cam->m_F_b_Start();
    for (auto &io : vm_pIO)
        if (io)
            io->m_F_b_Start();
    vm_bRunning = true;
    return true;
}

bool CEventEngine::m_F_b_Stop()
{
    // The callers reset the shared fields only on true, so a second stop does not clear them
    // again.
    if (!vm_bRunning)
        return false;
    if (vm_pLocal)
        vm_pLocal->m_F_b_Stop();
    for (auto &cam : vm_pCam)
        if (cam)
            cam->m_F_b_Stop();
    for (auto &io : vm_pIO)
        if (io)
            io->m_F_b_Stop();
    vm_bRunning = false;
    return true;
}

void CEventEngine::m_S_CheckMonitor()
{
    if (!vm_pSystem)
        return;
    // Read once, so both tests see the same value even if another program changes the byte
    // meanwhile. Values other than 0 and 1 leave the engine as it is.
    const uint8_t monitor = ShmByte::Load(vm_pSystem->byAlarmMonitor);
    if (monitor == 1 && !vm_bRunning)
        m_F_b_Start();
    else if (monitor == 0 && vm_bRunning && m_F_b_Stop())
        m_S_ResetAll();
}

void CEventEngine::m_S_ResetAll()
{
    m_S_ResetSystemAlarm();
    for (int d = 0; d < vs_nCamCount; ++d)
        if (vm_pEnv && vm_pEnv->m_F_p_GetShmDevInfo(d, false))
            for (int c = 0; c < 64; ++c)
                m_S_ResetDeviceAlarm(d, c);
    // Needs no test for the block here: the method returns by itself for a module without one.
    for (int m = 0; m < vs_nIOCount; ++m)
        m_S_ResetExternalIOAlarm(m);
}

void CEventEngine::m_S_ResetSystemAlarm()
{
    if (!vm_pSystem)
        return;
    stDef_SystemInfo &s = *vm_pSystem;
    Fill(s.byAlarmState, 0, sizeof s.byAlarmState);
    Fill(s.bySchActive, 0, sizeof s.bySchActive);
    ShmByte::Store(s.bySchFlag, 0);
    for (auto &count : s.nDisplayCount)
        count.Store(0);
    // The cleared value of these fields is -1, unlike the counts above, so a 0 does not read as
    // cleared.
    for (auto &want : s.nWantDO)
        want.Store(-1);
    s.nWantPreset.Store(-1);
    s.nAutoPan.Store(-1);
    Fill(s.szPreviewText, 0, sizeof s.szPreviewText);
}

void CEventEngine::m_S_ResetDeviceAlarm(int vl_nDev, int vl_nCh)
{
    if (!vm_pEnv || vl_nDev < 0 || vl_nDev >= vs_nCamCount || vl_nCh < 0 || vl_nCh >= 64)
        return;
    CShmDev_QX *dev = vm_pEnv->m_F_p_GetShmDevInfo(vl_nDev, false);
    nsBase::stDef_DeviceInfo *info = dev ? dev->m_F_p_GetData() : nullptr;
    if (!info)
        return;
    nsBase::stDef_DevChInfo &ch = info->chInfo[vl_nCh];
    Fill(ch.byAlarmState, 0, sizeof ch.byAlarmState);
    Fill(ch.bySchActive, 0, sizeof ch.bySchActive);
    ShmByte::Store(ch.bySchFlag, 0);
    for (auto &count : ch.nDisplayCount)
        count.Store(0);
    for (auto &want : ch.nWantDO)
        want.Store(-1);
    ch.nWantPreset.Store(-1);
    ch.nAutoPan.Store(-1);
    // This count belongs to the whole device, so resetting a single channel clears it for all 64.
    info->nEventRecordCount.Store(0);
}

void CEventEngine::m_S_ResetExternalIOAlarm(int vl_nModule)
{
    if (!vm_pEnv || vl_nModule < 0 || vl_nModule >= vs_nIOCount)
        return;
    CShmExternalIO *io = vm_pEnv->m_F_p_GetShmExternalIOInfo(vl_nModule, false);
    nsBase::stDef_ExternalIOInfo *info = io ? io->m_F_p_GetData() : nullptr;
    if (!info)
        return;
    // The same fields and cleared values as in the system block; keep both methods in step when a
    // field is added.
    Fill(info->byAlarmState, 0, sizeof info->byAlarmState);
    Fill(info->bySchActive, 0, sizeof info->bySchActive);
    ShmByte::Store(info->bySchFlag, 0);
    for (auto &count : info->nDisplayCount)
        count.Store(0);
    for (auto &want : info->nWantDO)
        want.Store(-1);
    info->nWantPreset.Store(-1);
    info->nAutoPan.Store(-1);
    Fill(info->szPreviewText, 0, sizeof info->szPreviewText);
}
