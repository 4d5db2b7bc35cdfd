#pragma once

#include "base/CMemManage.h"
#include "base/media/CWaveOut.h"

#include <QString>

#include <atomic>
#include <mutex>

// Plays one WAV file from memory once or in an endless loop. The sound is split into two
// halves queued alternately, so a loop repeats without a gap.
class CPlayWaveFile
{
public:
    CPlayWaveFile();
    virtual ~CPlayWaveFile();
    CPlayWaveFile(const CPlayWaveFile &) = delete;
    CPlayWaveFile &operator=(const CPlayWaveFile &) = delete;

    // Loads the file and opens the device; vl_strError stays empty on success. The parent
    // window of the desktop build is not needed here and may be 0.
    void m_S_LoadFile(const QString &vl_strPath, QString &vl_strError, HWND vl_hParent = 0);
    void m_S_Play(bool vl_bLoop);
    void m_S_Pause();
    void m_S_Stop();
    void m_S_SetWaveVolume(DWORD vl_nVolume);
    void m_S_ReleaseAudioBuf();

    static void waveOutProc(void *pl_pInst, UINT vl_nMsg, WAVEHDR *pl_pHdr);
    // Completion of one half (device thread).
    virtual void m_S_WomDone();

    bool m_F_b_IsPaused() const { return vm_bPaused; }
    bool m_F_b_IsStopped() const { return vm_bStopped; }
    bool m_F_b_IsOpen() const { return vm_device.m_F_b_IsOpen(); }
    const WAVEFORMATEX &m_F_GetFormat() const { return vm_format; }
    uint64_t m_F_n_GetDataSize() const { return vm_half[0].m_F_n_GetMemSize() + vm_half[1].m_F_n_GetMemSize(); }
    uint64_t m_F_n_GetPlayedBytes() const { return vm_device.m_F_n_GetPlayedBytes(); }

private:
    bool m_F_b_ReadFile(const QString &vl_strPath, QString &vl_strError);

    std::atomic<bool> vm_bLoop{false};
    DWORD vm_nVolume = 0xFFFFFFFFu;
    std::atomic<bool> vm_bPaused{false};
    std::atomic<bool> vm_bStopped{false};
    int vm_nCurHalf = 0;
    WAVEFORMATEX vm_format{};
    WAVEHDR vm_hdr[2];
    CMemManage vm_half[2];
    std::mutex vm_stateLock; // flags and re-queue shared with the device thread
    CWaveDevice vm_device;   // last: closed before the buffers it plays are freed
};
