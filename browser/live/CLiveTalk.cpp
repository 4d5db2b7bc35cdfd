/*
 * Switches the live sound and runs talk, in which microphone buffers circulate between the capture
 * object and the device connection of the focused cell. Starting opens the capture, queues the
 * buffers, starts the thread and then the device's upload; each filled buffer is sent and queued
 * again. Stopping resets the capture at once but closes it and frees the buffers through a timer,
 * and vm_bCaptureOpen blocks a new start until then.
 */
#include "browser/live/CLiveTalk.h"

#include "global/env/CEnvObj.h"
#include "outside/Kvl_NVR/CDevice.h"
#include "outside/Kvl_NVR/stDef_Ocx_Info.h"

CLiveTalk::CLiveTalk(CEnvObj *pl_pEnv, FocusFn vl_fnFocus, QObject *pl_pParent)
    : QObject(pl_pParent), vm_pEnv(pl_pEnv), vm_fnFocus(std::move(vl_fnFocus))
{
    // The live sound starts on.
    if (vm_pEnv)
        vm_pEnv->vm_bySound = 1;
    vm_closeTimer.setSingleShot(true);
    connect(&vm_closeTimer, &QTimer::timeout, this, [this] { m_S_FinishClose(); });
}

CLiveTalk::~CLiveTalk()
{
    if (CDevice *dev = vm_nTalkDevice >= 0 ? m_F_p_Object(vm_nTalkDevice) : nullptr)
        dev->m_F_n_StopAudioUpLoad();
    vm_nTalkDevice = -1;
    // Closing joins the capture thread, which must happen before the buffers it writes into are
    // freed.
    vm_waveIn.m_S_Close();
    vm_closeTimer.stop();
    vm_buffers.clear();
}

void CLiveTalk::m_S_ToggleSound()
{
    if (!vm_pEnv)
        return;
    const uint8_t v = vm_pEnv->vm_bySound.load();
    if (v == 1)
        vm_pEnv->vm_bySound = 0;
    else if (v == 0)
        vm_pEnv->vm_bySound = 1;
}

CDevice *CLiveTalk::m_F_p_Object(int vl_nDevice) const
{
    return vm_pEnv ? dynamic_cast<CDevice *>(vm_pEnv->m_F_p_GetObjDevice(vl_nDevice)) : nullptr;
}

void CLiveTalk::m_S_ToggleTalk()
{
    const int dev = vm_fnFocus ? vm_fnFocus() : -1;
    if (dev < 0 || !vm_pEnv)
        return;
    if (nsOcx::s_F_n_ConnState(vm_pEnv->m_F_p_GetShmDevInfo(dev)) != nsOcx::emVal_StateVideo)
        return;
    CDevice *obj = m_F_p_Object(dev);
    if (!obj)
        return;
    if (obj->m_F_b_AudioUpLoading())
    {
        m_S_StopTalk();
        return;
    }
    if (vm_bCaptureOpen)
        return; // left by an earlier failure, or still closing
    // No microphone, or one that cannot be opened: talk stays off, nothing is shown.
    if (!vm_waveIn.m_F_b_Open([this](WAVEHDR *h) { m_S_OnCaptureData(h); }, [this] { m_S_StopTalk(); }))
        return;
    vm_buffers.clear();
    for (int i = 0; i < vs_nBuffers; ++i)
    {
        auto b = std::make_unique<Buffer>();
        b->data.assign(vs_nBufferBytes, 0);
        // Each Buffer sits behind a unique_ptr, so the header and data addresses stay valid while
        // vm_buffers grows. At 16000 bytes a second, 2000 bytes last 125 ms.
        b->hdr.lpData = b->data.data();
        b->hdr.dwBufferLength = vs_nBufferBytes;
        vm_waveIn.m_F_b_AddBuffer(&b->hdr);
        vm_buffers.push_back(std::move(b));
    }
    // Set before the start, because m_S_StopCapture returns at once while this is false and a
    // failed start needs its cleanup.
    vm_bCaptureOpen = true;
    if (!vm_waveIn.m_F_b_Start())
    {
        m_S_StopCapture();
        return;
    }
    obj->m_F_n_StartAudioUpLoad();
    vm_nTalkDevice = dev;
}

void CLiveTalk::m_S_OnCaptureData(WAVEHDR *pl_pHdr)
{
    const int dev = vm_fnFocus ? vm_fnFocus() : -1;
    // Sound goes out only while the focus is still on the device that talk began with.
    CDevice *obj = dev >= 0 && dev == vm_nTalkDevice ? m_F_p_Object(dev) : nullptr;
    if (!obj || !obj->m_F_b_AudioUpLoading() || !pl_pHdr)
        return; // not queued again; talk ends at the next focus change
    obj->m_S_SetOutput_SoundData(0, pl_pHdr);
    vm_waveIn.m_F_b_AddBuffer(pl_pHdr);
    ++vm_nPassed;
}

void CLiveTalk::m_S_StopTalk()
{
    if (vm_nTalkDevice >= 0)
        if (CDevice *obj = m_F_p_Object(vm_nTalkDevice))
            obj->m_F_n_StopAudioUpLoad();
    m_S_StopCapture();
    vm_nTalkDevice = -1;
}

void CLiveTalk::m_S_StopCapture()
{
    // A second stop during the wait must not restart the timer.
    if (!vm_bCaptureOpen || vm_closeTimer.isActive())
        return;
    vm_waveIn.m_S_Reset();
    vm_closeTimer.start(vs_nCloseWaitMs);
}

void CLiveTalk::m_S_FinishClose()
{
    vm_waveIn.m_S_Close();
    vm_buffers.clear();
    vm_bCaptureOpen = false;
}
