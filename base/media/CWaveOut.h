#pragma once

#include "base/CMemManage.h"
#include "platform/WinTypes.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#pragma pack(push, 1)
struct WAVEFORMATEX
{
    WORD wFormatTag; // 1 PCM, 3 IEEE float
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

// One buffer handed to a CWaveDevice; it stays the caller's until its completion.
struct WAVEHDR
{
    char *lpData = nullptr;
    DWORD dwBufferLength = 0;
    DWORD dwFlags = 0;
    DWORD dwBytesRecorded = 0; // a capture buffer: the bytes recorded into it
};

constexpr UINT WHDR_DONE = 0x1;
constexpr UINT WHDR_INQUEUE = 0x10;

constexpr UINT MM_WOM_DONE = 0x3BD;
constexpr UINT WOM_DONE = MM_WOM_DONE;

// A PCM output on ALSA that plays queued buffers in order on its own thread and reports
// each finished buffer to a callback (on that thread). A buffer counts as finished once
// the sound system has taken all of it. The device name is the QX_AUDIO_DEVICE setting
// ("default" when unset; "null" discards the sound).
class CWaveDevice
{
public:
    using Callback = void (*)(void *pl_pInst, UINT vl_nMsg, WAVEHDR *pl_pHdr);

    CWaveDevice();
    ~CWaveDevice();
    CWaveDevice(const CWaveDevice &) = delete;
    CWaveDevice &operator=(const CWaveDevice &) = delete;

    static QString s_F_s_DeviceName();

    // PCM of 8, 16, 24 or 32 bits, or 32-bit float. False when the device refuses it.
    bool m_F_b_Open(const WAVEFORMATEX *pl_pFormat, Callback pl_fnCallback, void *pl_pInst);
    bool m_F_b_IsOpen() const { return vm_pPcm != nullptr; }
    // False when closed or the buffer is empty.
    bool m_F_b_Write(WAVEHDR *pl_pHdr);
    void m_S_Pause();
    void m_S_Restart();
    // Drops every queued buffer (each is reported finished) and leaves the device playing.
    void m_S_Reset();
    // Low word left, high word right, 0xFFFF full.
    void m_S_SetVolume(DWORD vl_nVolume) { vm_nVolume = vl_nVolume; }
    void m_S_Close();
    // Bytes the sound system has taken since the device was opened.
    uint64_t m_F_n_GetPlayedBytes() const { return vm_nPlayed; }

private:
    void m_S_Run();
    // Writes part of the current buffer; false when the device failed for good.
    bool m_F_b_Feed(WAVEHDR *pl_pHdr, DWORD &vl_nOffset);
    void m_S_ApplyVolume(unsigned char *pl_pData, size_t vl_nLen) const;

    struct _snd_pcm *vm_pPcm = nullptr;
    WAVEFORMATEX vm_format{};
    Callback vm_fnCallback = nullptr;
    void *vm_pInst = nullptr;
    std::atomic<DWORD> vm_nVolume{0xFFFFFFFFu};
    std::atomic<uint64_t> vm_nPlayed{0};

    std::mutex vm_lock; // queue and flags
    std::condition_variable vm_cond;
    std::deque<WAVEHDR *> vm_queue;
    DWORD vm_nOffset = 0; // bytes of the front buffer already taken
    bool vm_bPaused = false;
    bool vm_bStop = false;
    std::mutex vm_pcmLock; // every call into the sound system
    std::thread vm_thread;
};

// Plays a stream of PCM buffers, handed in one at a time, through a ring of 8 buffers.
// A slot whose buffer the device still holds is never touched: a new buffer waits for
// its slot up to vs_nSlotWaitMS and is dropped when the slot stays busy.
class CWaveOut
{
public:
    static constexpr int vs_nMaxBuf = 8;
    static constexpr int vs_nMuteBuf = 1600;
    static constexpr int vs_nSlotWaitMS = 500;

    CWaveOut();
    virtual ~CWaveOut();
    CWaveOut(const CWaveOut &) = delete;
    CWaveOut &operator=(const CWaveOut &) = delete;

    // Completion is reported by the device itself; no window is needed.
    void m_S_InitWnd() {}
    // Notify window (message-layer handle) gets MM_WOM_DONE for each finished buffer.
    int m_F_n_WaveOpen(const WAVEFORMATEX *pl_pFormat, HWND vl_hNotify);
    void m_S_WaveClose();
    void m_S_WavePlay(const unsigned char *pl_pData, int vl_nLen);
    // The current slot's buffer made exactly vl_nSize bytes (null for 0, or while the
    // device still holds that slot), to decode straight into.
    unsigned char *m_F_b_GetBufPoint(int vl_nSize);
    void m_S_SetWaveVolume(DWORD vl_nVolume);
    int m_F_n_IsOpen() const { return vm_device.m_F_b_IsOpen() ? 1 : 0; }
    int m_F_n_UseBuf() const { return vm_nUseBuf; }

    static void waveOutProc(void *pl_pInst, UINT vl_nMsg, WAVEHDR *pl_pHdr);
    // Completion of one buffer.
    virtual void m_S_WomDone(WAVEHDR *pl_pHdr);

private:
    bool m_F_b_WaitSlot(int vl_nSlot);

    CWaveDevice vm_device;
    WAVEHDR vm_hdr[vs_nMaxBuf];
    CMemManage vm_buf[vs_nMaxBuf];
    std::atomic<bool> vm_bBusy[vs_nMaxBuf];
    std::atomic<int> vm_nWritePos{0};
    HWND vm_hNotify = 0;
    std::atomic<int> vm_nUseBuf{0};
    CMemManage vm_mute;
    std::mutex vm_slotLock;
    std::condition_variable vm_slotCond;
};
