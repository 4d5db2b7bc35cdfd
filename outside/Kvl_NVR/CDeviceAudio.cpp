// The device connection's two-way audio upload.
#include "outside/Kvl_NVR/CDevice.h"

#include "base/media/CWaveOut.h"
#include "outside/Kvl_NVR/CNvrAudioUpload.h"

#include <cstring>

// Builds the uploader from the saved connection record and keeps it only once its thread runs, so
// a set vm_pAudio means an upload was started.
int CDevice::m_F_n_StartAudioUpLoad()
{
    if (!vm_bHaveInfo || vm_pAudio)
        return 0;
    // The record's fields are fixed arrays, and strnlen stops at the array's end when the text
    // fills it without a terminator.
    auto field = [](const char *p, size_t n) { return std::string(p, strnlen(p, n)); };
    CNvrAudioUpload::stDef_Target t;
    t.sHost = field(vm_stInfo.szHost, sizeof vm_stInfo.szHost);
    t.sUser = field(vm_stInfo.szUser, sizeof vm_stInfo.szUser);
    t.sPassword = field(vm_stInfo.szPassword, sizeof vm_stInfo.szPassword);
    t.nHttpPort = vm_stInfo.nHttpPort;
    t.nDevice = vm_stInfo.nDevice;
    auto up = std::make_unique<CNvrAudioUpload>(t);
    if (!up->m_F_b_Start())
        return 0;
    vm_pAudio = std::move(up);
    return 1;
}

void CDevice::m_S_SetOutput_SoundData(int, const WAVEHDR *pl_pHdr)
{
    if (!vm_pAudio || !pl_pHdr || !pl_pHdr->lpData)
        return;
    // A recorded count above the buffer's length is treated as 0, which m_S_Put ignores, so
    // nothing past the buffer is read.
    const DWORD n = pl_pHdr->dwBytesRecorded <= pl_pHdr->dwBufferLength ? pl_pHdr->dwBytesRecorded : 0;
    vm_pAudio->m_S_Put(pl_pHdr->lpData, n);
}

int CDevice::m_F_n_StopAudioUpLoad()
{
    if (!vm_pAudio)
        return 0;
    vm_pAudio->m_S_Stop();
    vm_pAudio.reset();
    return 1;
}

bool CDevice::m_F_b_AudioUpLoading() const
{
    return vm_pAudio != nullptr;
}

uint64_t CDevice::m_F_n_AudioTaken() const
{
    // The total belongs to the current uploader, so it reads 0 again after a stop.
    return vm_pAudio ? vm_pAudio->m_F_n_Taken() : 0;
}

uint64_t CDevice::m_F_n_AudioSent() const
{
    return vm_pAudio ? vm_pAudio->m_F_n_Sent() : 0;
}
