/*
 * Plays PCM buffers through ALSA in two layers. CWaveDevice keeps a queue of caller-owned headers,
 * which its own thread copies, scales and writes in small chunks, reporting each finished header
 * through a callback. CWaveOut puts a ring of slots on top: m_S_WavePlay fills the slot at
 * vm_nWritePos and queues it, and the callback ends in m_S_WomDone, which frees the slot. The
 * queue and flags are guarded by vm_lock and the ALSA calls made during playback by vm_pcmLock;
 * where both are held, vm_lock is taken first.
 */
#include "base/media/CWaveOut.h"

#include "base/CSFunc.h"
#include "platform/QxMessage.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// The latency asked of ALSA, 100 ms. A buffer is reported once ALSA has taken it, so its end may
// still be unheard by about this much.
constexpr unsigned kLatencyUs = 100000;
// m_F_b_Feed waits this long with vm_pcmLock held, so it also bounds how long that wait can hold
// up m_S_Reset.
constexpr int kWaitMs = 20;

snd_pcm_format_t PcmFormat(const WAVEFORMATEX &vl_fmt)
{
    if (vl_fmt.wFormatTag == 3 && vl_fmt.wBitsPerSample == 32)
        return SND_PCM_FORMAT_FLOAT_LE;
    if (vl_fmt.wFormatTag != 1)
        return SND_PCM_FORMAT_UNKNOWN;
    switch (vl_fmt.wBitsPerSample)
    {
    case 8: return SND_PCM_FORMAT_U8;
    case 16: return SND_PCM_FORMAT_S16_LE;
    case 24: return SND_PCM_FORMAT_S24_3LE;
    case 32: return SND_PCM_FORMAT_S32_LE;
    default: return SND_PCM_FORMAT_UNKNOWN;
    }
}
}

// ---------------------------------------------------------------- CWaveDevice

CWaveDevice::CWaveDevice() = default;

CWaveDevice::~CWaveDevice()
{
    m_S_Close();
}

QString CWaveDevice::s_F_s_DeviceName()
{
    const char *psz = std::getenv("QX_AUDIO_DEVICE");
    return (psz && *psz) ? QString::fromUtf8(psz) : QStringLiteral("default");
}

bool CWaveDevice::m_F_b_Open(const WAVEFORMATEX *pl_pFormat, Callback pl_fnCallback, void *pl_pInst)
{
    m_S_Close();
    // For 16-bit stereo the block must be 2 * ((16 + 7) / 8) = 4 bytes. With the format check
    // below this also rules out a block of 0, by which m_F_b_Feed divides.
    if (!pl_pFormat || pl_pFormat->nChannels == 0 || pl_pFormat->nSamplesPerSec == 0 ||
        pl_pFormat->nBlockAlign != pl_pFormat->nChannels * ((pl_pFormat->wBitsPerSample + 7) / 8))
        return false;
    const snd_pcm_format_t fmt = PcmFormat(*pl_pFormat);
    if (fmt == SND_PCM_FORMAT_UNKNOWN)
        return false;

    const QByteArray name = s_F_s_DeviceName().toUtf8();
    snd_pcm_t *pPcm = nullptr;
    // Non-blocking, so that a full device answers -EAGAIN instead of keeping the thread inside a
    // write with vm_pcmLock held.
    int nErr = snd_pcm_open(&pPcm, name.constData(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (nErr < 0)
    {
        CSFunc::s_S_Debug("CWaveDevice: cannot open %s: %s", name.constData(), snd_strerror(nErr));
        return false;
    }
    nErr = snd_pcm_set_params(pPcm, fmt, SND_PCM_ACCESS_RW_INTERLEAVED, pl_pFormat->nChannels,
                              pl_pFormat->nSamplesPerSec, 1, kLatencyUs);
    if (nErr < 0)
    {
        CSFunc::s_S_Debug("CWaveDevice: format refused by %s: %s", name.constData(), snd_strerror(nErr));
        snd_pcm_close(pPcm);
        return false;
    }

    // Everything the thread uses is set before it starts; the format, callback and instance are
    // read there without a lock.
    vm_pPcm = pPcm;
    vm_format = *pl_pFormat;
    vm_fnCallback = pl_fnCallback;
    vm_pInst = pl_pInst;
    vm_nPlayed = 0;
    vm_bPaused = false;
    vm_bStop = false;
    vm_nOffset = 0;
    vm_thread = std::thread(&CWaveDevice::m_S_Run, this);
    return true;
}

bool CWaveDevice::m_F_b_Write(WAVEHDR *pl_pHdr)
{
    if (!vm_pPcm || !pl_pHdr || !pl_pHdr->lpData || pl_pHdr->dwBufferLength == 0)
        return false;
    {
        std::lock_guard<std::mutex> lock(vm_lock);
        pl_pHdr->dwFlags = 0x10; // queued
        vm_queue.push_back(pl_pHdr);
    }
    vm_cond.notify_all();
    return true;
}

// Only holds the thread back before its next chunk. Sound that ALSA has already taken plays on.
void CWaveDevice::m_S_Pause()
{
    std::lock_guard<std::mutex> lock(vm_lock);
    vm_bPaused = true;
}

void CWaveDevice::m_S_Restart()
{
    {
        std::lock_guard<std::mutex> lock(vm_lock);
        vm_bPaused = false;
    }
    vm_cond.notify_all();
}

// The queue is swapped out under the lock, but the callbacks run after it is released, on the
// calling thread, so a callback may queue a buffer again. vm_lock can be held while waiting for
// vm_pcmLock because m_S_Run gives up vm_lock before it feeds.
void CWaveDevice::m_S_Reset()
{
    if (!vm_pPcm)
        return;
    std::deque<WAVEHDR *> dropped;
    {
        std::lock_guard<std::mutex> lock(vm_lock);
        dropped.swap(vm_queue);
        vm_nOffset = 0;
        vm_bPaused = false;
        std::lock_guard<std::mutex> pcm(vm_pcmLock);
        snd_pcm_drop(vm_pPcm);
        snd_pcm_prepare(vm_pPcm);
    }
    for (WAVEHDR *pHdr : dropped)
    {
        pHdr->dwFlags = 0x01; // done
        if (vm_fnCallback)
            vm_fnCallback(vm_pInst, WOM_DONE, pHdr);
    }
    vm_cond.notify_all();
}

// The thread is joined first, so nothing uses the handle when it is closed. For the same reason
// this must not be called from a callback on the device thread, which would be joining itself.
void CWaveDevice::m_S_Close()
{
    if (!vm_pPcm)
        return;
    {
        std::lock_guard<std::mutex> lock(vm_lock);
        vm_bStop = true;
    }
    vm_cond.notify_all();
    if (vm_thread.joinable())
        vm_thread.join();
    // Buffers still queued are given back as finished.
    m_S_Reset();
    snd_pcm_close(vm_pPcm);
    vm_pPcm = nullptr;
}

void CWaveDevice::m_S_ApplyVolume(unsigned char *pl_pData, size_t vl_nLen) const
{
    const DWORD nVol = vm_nVolume;
    if (nVol == 0xFFFFFFFFu)
        return;
    // Channel 1 takes the right gain, every other channel the left, so mono follows the low word.
    const unsigned nL = nVol & 0xFFFF, nR = nVol >> 16;
    const int nCh = vm_format.nChannels;
    if (vm_format.wFormatTag == 1 && vm_format.wBitsPerSample == 16)
    {
        for (size_t i = 0; i + 1 < vl_nLen; i += 2)
        {
            const unsigned nGain = ((i / 2) % nCh == 1) ? nR : nL;
            int16_t v;
            std::memcpy(&v, pl_pData + i, 2);
            // A sample of 10000 at gain 0x8000 becomes 10000 * 32768 / 65535 = 5000. The largest
            // product, 32768 * 65535, still fits in 32 bits.
            v = int16_t(int32_t(v) * int32_t(nGain) / 0xFFFF);
            std::memcpy(pl_pData + i, &v, 2);
        }
    }
    else if (vm_format.wFormatTag == 1 && vm_format.wBitsPerSample == 8)
    {
        for (size_t i = 0; i < vl_nLen; ++i)
        {
            const unsigned nGain = (i % nCh == 1) ? nR : nL;
            // 8-bit samples are unsigned around 128, so only the distance from 128 is scaled: 228
            // at gain 0x8000 gives 128 + 50 = 178.
            pl_pData[i] = uint8_t(128 + (int(pl_pData[i]) - 128) * int(nGain) / 0xFFFF);
        }
    }
}

bool CWaveDevice::m_F_b_Feed(WAVEHDR *pl_pHdr, DWORD &vl_nOffset)
{
    const size_t nBlock = vm_format.nBlockAlign;
    // Rounded down to whole frames: with 4-byte blocks, a length of 10 and an offset of 8, the 2
    // bytes left count as 0.
    const size_t nLeft = (pl_pHdr->dwBufferLength - vl_nOffset) / nBlock * nBlock;
    if (nLeft == 0)
    {
        vl_nOffset = pl_pHdr->dwBufferLength; // a trailing part frame cannot be played
        return true;
    }
    // About 4 KB per pass, so stop, pause and volume changes take effect soon. With 4-byte blocks
    // that is 4096 + 4 = 4100 bytes; the extra block keeps the chunk above zero even for a block
    // larger than 4096. Scaling works on a copy, which leaves the caller's samples unchanged for
    // another play.
    const size_t nChunk = std::min<size_t>(nLeft, 4096 / nBlock * nBlock + nBlock);
    std::vector<unsigned char> tmp(reinterpret_cast<unsigned char *>(pl_pHdr->lpData) + vl_nOffset,
                                   reinterpret_cast<unsigned char *>(pl_pHdr->lpData) + vl_nOffset + nChunk);
    m_S_ApplyVolume(tmp.data(), tmp.size());

    std::lock_guard<std::mutex> pcm(vm_pcmLock);
    snd_pcm_sframes_t n = snd_pcm_writei(vm_pPcm, tmp.data(), nChunk / nBlock);
    if (n == -EAGAIN)
    {
        // The offset has not moved, so the same chunk is offered again on the next pass, after
        // m_S_Run has looked at the flags.
        snd_pcm_wait(vm_pPcm, kWaitMs);
        return true;
    }
    if (n < 0)
    {
        // Brings the stream back after an underrun or a suspend. The chunk was not taken and is
        // written again.
        n = snd_pcm_recover(vm_pPcm, int(n), 1);
        if (n < 0)
        {
            CSFunc::s_S_Debug("CWaveDevice: write failed: %s", snd_strerror(int(n)));
            return false;
        }
        return true;
    }
    // ALSA may take fewer frames than offered; only those taken are counted.
    vl_nOffset += DWORD(n * nBlock);
    vm_nPlayed += uint64_t(n * nBlock);
    return true;
}

// Feeds the front buffer one chunk per pass. The header stays at the front of the queue and the
// offset is worked on as a copy while vm_lock is released, so other threads can queue, pause or
// reset during a write.
void CWaveDevice::m_S_Run()
{
    std::unique_lock<std::mutex> lock(vm_lock);
    for (;;)
    {
        vm_cond.wait(lock, [this] { return vm_bStop || (!vm_bPaused && !vm_queue.empty()); });
        // Stop wins over buffers still queued; m_S_Close reports those after the join.
        if (vm_bStop)
            return;
        WAVEHDR *pHdr = vm_queue.front();
        DWORD nOffset = vm_nOffset;
        lock.unlock();
        const bool bOk = m_F_b_Feed(pHdr, nOffset);
        lock.lock();
        // A reset while writing dropped this buffer and reported it already.
        if (vm_queue.empty() || vm_queue.front() != pHdr)
            continue;
        vm_nOffset = nOffset;
        if (bOk && nOffset < pHdr->dwBufferLength)
            continue;
        // Finished (or the device failed): give it back.
        vm_queue.pop_front();
        vm_nOffset = 0;
        pHdr->dwFlags = 0x01;
        // The callback may call m_F_b_Write, which takes vm_lock itself.
        lock.unlock();
        if (vm_fnCallback)
            vm_fnCallback(vm_pInst, WOM_DONE, pHdr);
        lock.lock();
    }
}

// ---------------------------------------------------------------- CWaveOut

CWaveOut::CWaveOut() : vm_mute(vs_nMuteBuf)
{
    vm_mute.m_S_ZeroMem();
    for (auto &b : vm_bBusy)
        b = false;
}

CWaveOut::~CWaveOut()
{
    m_S_WaveClose();
}

// Answers 1 on success and 0 on failure. vm_nWritePos is kept; the ring goes on from there, since
// every slot is now free.
int CWaveOut::m_F_n_WaveOpen(const WAVEFORMATEX *pl_pFormat, HWND vl_hNotify)
{
    m_S_WaveClose();
    vm_hNotify = vl_hNotify;
    if (!vm_device.m_F_b_Open(pl_pFormat, &CWaveOut::waveOutProc, this))
        return 0;
    for (int i = 0; i < vs_nMaxBuf; ++i)
    {
        vm_hdr[i] = WAVEHDR{};
        vm_bBusy[i] = false;
    }
    vm_device.m_S_SetVolume(0xFFFFFFFFu);
    vm_nUseBuf = 0;
    return 1;
}

void CWaveOut::m_S_WaveClose()
{
    if (!vm_device.m_F_b_IsOpen())
        return;
    // Silence first, then the reset hands back all buffers, and only after the device is closed is
    // the slot memory freed, because its thread reads from it.
    vm_device.m_S_SetVolume(0);
    vm_device.m_S_Pause();
    vm_device.m_S_Reset();
    vm_device.m_S_Close();
    for (int i = 0; i < vs_nMaxBuf; ++i)
    {
        vm_hdr[i] = WAVEHDR{};
        vm_buf[i].m_S_DelMem();
    }
    vm_device.m_S_SetVolume(0xFFFFFFFFu);
}

bool CWaveOut::m_F_b_WaitSlot(int vl_nSlot)
{
    std::unique_lock<std::mutex> lock(vm_slotLock);
    return vm_slotCond.wait_for(lock, std::chrono::milliseconds(vs_nSlotWaitMS),
                                [&] { return !vm_bBusy[vl_nSlot]; });
}

// Neither marks the slot busy nor moves on. Passing the returned pointer with the same size to
// m_S_WavePlay queues the slot without a copy.
unsigned char *CWaveOut::m_F_b_GetBufPoint(int vl_nSize)
{
    if (vl_nSize <= 0 || !m_F_b_WaitSlot(vm_nWritePos))
        return nullptr;
    return vm_buf[vm_nWritePos].m_F_p_MemAlloc(uint64_t(vl_nSize));
}

void CWaveOut::m_S_WavePlay(const unsigned char *pl_pData, int vl_nLen)
{
    if (!vm_device.m_F_b_IsOpen())
        return;
    const int nSlot = vm_nWritePos;
    if (!m_F_b_WaitSlot(nSlot))
    {
        CSFunc::s_S_Debug("CWaveOut: all %d buffers busy, buffer dropped", vs_nMaxBuf);
        return;
    }
    WAVEHDR &hdr = vm_hdr[nSlot];
    if (pl_pData && vl_nLen > 0)
    {
        CMemManage &buf = vm_buf[nSlot];
        // Data decoded straight into the slot (m_F_b_GetBufPoint) is already in place.
        const bool bInPlace = pl_pData == buf.m_F_p_GetMemPoint() && buf.m_F_n_GetMemSize() == uint64_t(vl_nLen);
        if (!bInPlace)
        {
            if (!buf.m_F_p_MemAlloc(uint64_t(vl_nLen)))
                return;
            std::memcpy(buf.m_F_p_GetMemPoint(), pl_pData, size_t(vl_nLen));
        }
        hdr.lpData = buf.m_F_p_GetStrCHAR();
        hdr.dwBufferLength = DWORD(vl_nLen);
    }
    else
    {
        // No data means a stretch of zero bytes: at 8000 Hz mono 16-bit, 1600 bytes last 100 ms.
        // Slots can share this buffer since the device only reads it.
        hdr.lpData = vm_mute.m_F_p_GetStrCHAR();
        hdr.dwBufferLength = vs_nMuteBuf;
    }
    // Set before the write, because the device thread may finish the buffer before m_F_b_Write
    // returns; set afterwards, the slot would stay busy with nothing left to free it.
    vm_bBusy[nSlot] = true;
    ++vm_nUseBuf;
    if (!vm_device.m_F_b_Write(&hdr))
    {
        vm_bBusy[nSlot] = false;
        --vm_nUseBuf;
        return;
    }
    vm_nWritePos = (nSlot + 1) % vs_nMaxBuf;
}

// Ignored while closed, and opening returns to full volume, so a level has to be set after each
// open.
void CWaveOut::m_S_SetWaveVolume(DWORD vl_nVolume)
{
    if (vm_device.m_F_b_IsOpen())
        vm_device.m_S_SetVolume(vl_nVolume);
}

void CWaveOut::waveOutProc(void *pl_pInst, UINT vl_nMsg, WAVEHDR *pl_pHdr)
{
    if (vl_nMsg == WOM_DONE && pl_pInst)
        static_cast<CWaveOut *>(pl_pInst)->m_S_WomDone(pl_pHdr);
}

void CWaveOut::m_S_WomDone(WAVEHDR *pl_pHdr)
{
    if (pl_pHdr >= vm_hdr && pl_pHdr < vm_hdr + vs_nMaxBuf)
    {
        {
            // Cleared under the lock so that m_F_b_WaitSlot cannot miss the wake between testing
            // the flag and going to sleep.
            std::lock_guard<std::mutex> lock(vm_slotLock);
            vm_bBusy[pl_pHdr - vm_hdr] = false;
        }
        vm_slotCond.notify_all();
    }
    --vm_nUseBuf;
    if (vm_hNotify)
        QxMsg::PostMessage(vm_hNotify, MM_WOM_DONE, WPARAM(vm_hdr[vm_nWritePos].dwBufferLength / 16), 0);
}
