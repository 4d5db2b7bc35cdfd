// Two-way audio: the microphone's blocks, copied out of the local audio ring, handed to the
// upload object of the focused camera's driver.
#include "console/shell/CMainWnd.h"

#include "base/CSFunc.h"
#include "camdrivers/CUploadAudio_Base.h"
#include "console/liveview/CCaptureAduio.h"
#include "console/liveview/CWndDivManager_Live.h"
#include "global/device/CDevice_Base.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmAudio.h"
#include "global/shm/CShmEncVideo_QX.h"

#include <QMessageBox>

#include <cstring>
#include <new>

namespace MainWndImpl
{
    bool &Headless();
}

QMessageBox *CMainWnd::s_F_p_MakeMicErrorBox(CEnvObj *pl_pEnv, QWidget *pl_pParent)
{
    QString text, caption;
    pl_pEnv->m_F_n_LoadString(QStringLiteral("MicError"), text, QString());
    pl_pEnv->m_F_n_LoadString(QStringLiteral("TwoWayAudio"), caption, QString());
    auto *box = new QMessageBox(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, pl_pParent);
    box->setObjectName(QStringLiteral("MicError"));
    return box;
}

void CMainWnd::m_S_ToggleTwoWayAudio()
{
    const bool running = m_F_b_TwoWayAudioRuns();
    // 1. The microphone is opened for two-way audio only.
    if (!running && (!vm_pCapture || !vm_pCapture->m_F_b_OpenWaveIn()))
    {
        CSFunc::s_S_Debug("Velmorant Kiv: two-way audio finds no microphone");
        std::unique_ptr<QMessageBox> box(s_F_p_MakeMicErrorBox(vm_pEnv, this));
        if (!MainWndImpl::Headless())
            box->exec();
        return;
    }
    // 2. The focused camera.
    int dev = -1, ch = -1;
    if (vm_pDivManager)
        vm_pEnv->m_S_GettFocus(dev, ch);
    if (!vm_pDivManager || dev < 0 || dev >= 64 || ch < 0)
    {
        if (!running)
            vm_pCapture->m_F_n_CloseWaveIn();
        return;
    }
    // 3. A second toggle, or a camera that does not stream, stops it.
    std::unique_ptr<CShmEncVideo_QX, void (*)(CShmEncVideo_QX *)> video(
        vm_pEnv->m_F_p_NewShmEncVideo(dev, ch, 0, false), [](CShmEncVideo_QX *p) {
            if (p)
                p->m_S_DeleteSelf(&p);
        });
    const bool streaming = video && video->m_F_p_GetData() && video->m_F_p_GetData()->nStatus.Load() == 2;
    if (running || !streaming)
    {
        m_S_StopTwoWayAudio();
        return;
    }
    // 4. Start: the ring's reader, then the driver's upload object on the packet queue.
    CDevice_Base *device = vm_pEnv->m_F_p_GetObjDevice(dev);
    vm_pUpload = device ? device->m_F_p_GetUploadAudioObject() : nullptr;
    if (!vm_pUpload)
    {
        CSFunc::s_S_Debug("Velmorant Kiv: device %d takes no two-way audio", dev);
        vm_pCapture->m_F_n_CloseWaveIn();
        return;
    }
    vm_pLocalAudio = std::make_unique<CShmAudioLocal_QX>(false);
    vm_arrAudioCopy.assign(size_t(vs_nAudioCopies) * CShmAudio::vs_nSlotSize / 2, 0);
    vm_nAudioCopySeq = 0;
    vm_bTwoWayFirst = true;
    vm_objTwoWayThread.m_F_n_CreaetThread(s_F_n_TwoWayAudioRun, this);
    vm_pUpload->m_S_StartUpload();
    vm_pUpload->m_S_SetAudioList(&vm_listAudio);
}

unsigned long CMainWnd::s_F_n_TwoWayAudioRun(void *pl_pSelf)
{
    return static_cast<CMainWnd *>(pl_pSelf)->m_F_n_TwoWayAudioPass();
}

unsigned long CMainWnd::m_F_n_TwoWayAudioPass()
{
    if (!vm_pLocalAudio)
        return 10;
    // Each packet is copied: the microphone reuses the ring's slot while the upload may
    // still be encoding it. A copy is overwritten only after the upload let it go, since at
    // most vs_nAudioCopies - 2 packets wait in the queue.
    if (vm_listAudio.m_F_n_GetCount() >= vs_nAudioCopies - 2)
        return 10;
    BYTE *data = nullptr;
    int len = 0;
    if (vm_bTwoWayFirst)
        vm_pLocalAudio->m_F_p_GetNewest(&data, &len);
    else
        vm_pLocalAudio->m_F_p_GetNextFrame(&data, &len);
    if (!data || len <= 0)
        return 10;
    vm_bTwoWayFirst = false;
    if (len > CShmAudio::vs_nSlotSize)
        return 0;
    int16_t *copy = vm_arrAudioCopy.data() + size_t(vm_nAudioCopySeq++ % vs_nAudioCopies) * (CShmAudio::vs_nSlotSize / 2);
    std::memcpy(copy, data, size_t(len));
    auto *packet = new (std::nothrow) CUploadAudio_Base::stDef_AudioPacket;
    if (!packet)
        return 10;
    packet->pSamples = copy;
    packet->nLen = len;
    packet->nTime = CSFunc::s_F_n_GetCurTm();
    if (!vm_listAudio.m_F_n_AddTail(packet))
        delete packet;
    return 0;
}

void CMainWnd::m_S_FreeQueuedAudio()
{
    while (auto *p = static_cast<CUploadAudio_Base::stDef_AudioPacket *>(vm_listAudio.m_F_p_RemoveHead()))
        delete p;
}

void CMainWnd::m_S_StopTwoWayAudio()
{
    if (vm_pCapture)
        vm_pCapture->m_F_n_CloseWaveIn();
    if (!vm_pUpload)
        return;
    // The upload stops taking packets before its queue and the copies go.
    vm_pUpload->m_S_StopUpload();
    CUploadAudio_Base::s_S_ReleaseObject(&vm_pUpload);
    vm_pUpload = nullptr;
    vm_objTwoWayThread.m_F_n_CloseThread(10000);
    m_S_FreeQueuedAudio();
    vm_pLocalAudio.reset();
}
