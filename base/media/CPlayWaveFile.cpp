/*
 * Plays a WAVE file from memory through a wave output device. The sample data is cut into two
 * halves that are queued one behind the other, so while one plays the other can be queued again
 * for a gapless loop. Loading must come before playing, and it leaves the sound stopped. The
 * device reports finished buffers through a callback, which shares the paused and stopped flags
 * and the current half with the control methods under vm_stateLock.
 */
#include "base/media/CPlayWaveFile.h"

#include "base/CFileRW.h"
#include "base/CSFunc.h"

#include <cstring>

namespace
{
// Builds the value byte by byte, so neither the alignment of the buffer nor the byte order of the
// machine matters: 10 00 00 00 in hex gives 16.
uint32_t Le32(const unsigned char *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const unsigned char *p)
{
    return uint16_t(p[0] | p[1] << 8);
}
}

CPlayWaveFile::CPlayWaveFile() = default;

CPlayWaveFile::~CPlayWaveFile()
{
    m_S_ReleaseAudioBuf();
}

bool CPlayWaveFile::m_F_b_ReadFile(const QString &vl_strPath, QString &vl_strError)
{
    CFileRW file;
    if (!file.m_F_n_Open(vl_strPath, CFileRW::emDef_Read))
    {
        vl_strError = QStringLiteral("Open File Error : ") + vl_strPath;
        return false;
    }
    const QString strBad = QStringLiteral("Wave File Error : ") + vl_strPath;
    const uint64_t nFileLen = file.m_F_n_GetLength();
    unsigned char head[12];
    if (nFileLen < 12 || file.m_F_n_Read(head, 12) != 12 || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
    {
        vl_strError = strBad;
        return false;
    }

    // Walk the chunks for "fmt " and "data"; odd chunk sizes are padded to even.
    bool bFmt = false;
    uint64_t nDataPos = 0, nDataLen = 0;
    bool bData = false;
    // Stops at the first "data" chunk that follows a "fmt " chunk; one that comes earlier is
    // skipped. Positions are 64-bit, so adding a 32-bit chunk size cannot wrap round.
    for (uint64_t nPos = 12; nPos + 8 <= nFileLen && !bData;)
    {
        unsigned char ck[8];
        file.m_F_n_Seek(int64_t(nPos), 0);
        if (file.m_F_n_Read(ck, 8) != 8)
            break;
        const uint64_t nSize = Le32(ck + 4);
        if (std::memcmp(ck, "fmt ", 4) == 0 && nSize >= 16)
        {
            unsigned char f[16];
            if (file.m_F_n_Read(f, 16) != 16)
                break;
            vm_format.wFormatTag = Le16(f);
            vm_format.nChannels = Le16(f + 2);
            vm_format.nSamplesPerSec = Le32(f + 4);
            vm_format.nAvgBytesPerSec = Le32(f + 8);
            vm_format.nBlockAlign = Le16(f + 12);
            vm_format.wBitsPerSample = Le16(f + 14);
            vm_format.cbSize = 18;
            bFmt = true;
        }
        else if (std::memcmp(ck, "data", 4) == 0 && bFmt)
        {
            bData = true;
            nDataPos = nPos + 8;
            // A chunk size larger than the rest of the file is cut to what is there. The loop
            // condition guarantees nDataPos <= nFileLen, so the subtraction cannot go below zero.
            nDataLen = std::min(nSize, nFileLen - nDataPos);
        }
        // The next position comes from the chunk's start, not from how much was read, so extra
        // format bytes are passed over. A size of 5 moves on by 8 + 5 + 1 = 14.
        nPos += 8 + nSize + (nSize & 1);
    }
    if (!bFmt || !bData || nDataLen == 0 || vm_format.nChannels == 0 || vm_format.nBlockAlign == 0)
    {
        vl_strError = strBad;
        return false;
    }

    // Split at a whole frame so the second half starts on a sample of the first channel.
    const uint64_t nBlock = vm_format.nBlockAlign;
    // With 4-byte frames, 1002 bytes hold 250 whole frames: 500 bytes go to the first half and
    // 502, including the odd rest, to the second. A single frame leaves the first half empty.
    const uint64_t nFirst = nDataLen / nBlock / 2 * nBlock;
    const uint64_t nSizes[2] = {nFirst, nDataLen - nFirst};
    file.m_F_n_Seek(int64_t(nDataPos), 0);
    for (int i = 0; i < 2; ++i)
    {
        if (nSizes[i] == 0)
            continue;
        // The read takes a 32-bit length, so a larger half is refused. On failure both halves are
        // freed, so no partly loaded sound remains.
        if (nSizes[i] > UINT32_MAX || !vm_half[i].m_F_p_MemAlloc(nSizes[i]) ||
            file.m_F_n_Read(vm_half[i].m_F_p_GetMemPoint(), uint32_t(nSizes[i])) != nSizes[i])
        {
            vm_half[0].m_S_DelMem();
            vm_half[1].m_S_DelMem();
            vl_strError = strBad;
            return false;
        }
    }
    return true;
}

void CPlayWaveFile::m_S_LoadFile(const QString &vl_strPath, QString &vl_strError, HWND)
{
    vl_strError.clear();
    m_S_ReleaseAudioBuf();
    // Reading comes first because opening the device needs the format from the file.
    if (!m_F_b_ReadFile(vl_strPath, vl_strError))
        return;
    if (!vm_device.m_F_b_Open(&vm_format, &CPlayWaveFile::waveOutProc, this))
    {
        // The error text stays empty in this case; the sound is simply silent, as playing returns
        // at once without an open device.
        CSFunc::s_S_Debug("CPlayWaveFile: no device for %s", qUtf8Printable(vl_strPath));
        return;
    }
    for (int i = 0; i < 2; ++i)
    {
        vm_hdr[i] = WAVEHDR{};
        // The headers point into the memory of the halves, which must therefore stay allocated
        // while the device may read it.
        vm_hdr[i].lpData = vm_half[i].m_F_p_GetStrCHAR();
        vm_hdr[i].dwBufferLength = DWORD(vm_half[i].m_F_n_GetMemSize());
    }
    vm_bStopped = true;
    vm_bPaused = false;
}

void CPlayWaveFile::m_S_Play(bool vl_bLoop)
{
    if (!vm_device.m_F_b_IsOpen())
        return;
    // Takes effect even while the sound is playing, where it is the only change this call makes.
    vm_bLoop = vl_bLoop;
    if (vm_bPaused)
    {
        // Both flags are cleared before the device runs again, because m_S_WomDone ignores buffers
        // that finish while either is set.
        vm_bPaused = false;
        vm_bStopped = false;
        vm_device.m_S_Restart();
    }
    else if (vm_bStopped)
    {
        // Buffers dropped by the reset come back while still stopped and are ignored.
        vm_device.m_S_Reset();
        {
            std::lock_guard<std::mutex> lock(vm_stateLock);
            // Starting at 1 makes the first finished buffer flip it to 0, the half that just
            // ended. The second flips it back to 1, which marks the end of the sound.
            vm_nCurHalf = 1;
            vm_bPaused = false;
            vm_bStopped = false;
        }
        if (!vm_device.m_F_b_Write(&vm_hdr[0]))
        {
            // A sound too short to split plays as one half.
            std::lock_guard<std::mutex> lock(vm_stateLock);
            vm_nCurHalf = 0;
        }
        vm_device.m_F_b_Write(&vm_hdr[1]);
    }
}

void CPlayWaveFile::m_S_Pause()
{
    // The lock keeps the callback from queuing a buffer between pausing the device and setting the
    // flag.
    std::lock_guard<std::mutex> lock(vm_stateLock);
    if (vm_device.m_F_b_IsOpen() && !vm_bPaused && !vm_bStopped)
    {
        vm_device.m_S_Pause();
        vm_bPaused = true;
    }
}

void CPlayWaveFile::m_S_Stop()
{
    std::lock_guard<std::mutex> lock(vm_stateLock);
    if (vm_device.m_F_b_IsOpen() && !vm_bPaused && !vm_bStopped)
    {
        // The device is only paused here; its queued buffers stay until the next start from the
        // beginning resets it.
        vm_device.m_S_Pause();
        vm_bStopped = true;
    }
}

void CPlayWaveFile::m_S_SetWaveVolume(DWORD vl_nVolume)
{
    vm_nVolume = vl_nVolume;
    if (vm_device.m_F_b_IsOpen())
        vm_device.m_S_SetVolume(vl_nVolume);
}

void CPlayWaveFile::m_S_ReleaseAudioBuf()
{
    {
        // The lock is released before the device is closed, so a callback arriving during the
        // close can take it, find the sound stopped or paused, and return.
        std::lock_guard<std::mutex> lock(vm_stateLock);
        if (vm_device.m_F_b_IsOpen() && !vm_bPaused && !vm_bStopped)
        {
            vm_device.m_S_Pause();
            vm_bStopped = true;
        }
    }
    // Closing must come before the halves are freed, since the device may still be reading from
    // them.
    vm_device.m_S_Close();
    vm_hdr[0] = WAVEHDR{};
    vm_hdr[1] = WAVEHDR{};
    vm_half[0].m_S_DelMem();
    vm_half[1].m_S_DelMem();
}

void CPlayWaveFile::waveOutProc(void *pl_pInst, UINT vl_nMsg, WAVEHDR *)
{
    if (vl_nMsg == WOM_DONE && pl_pInst)
        static_cast<CPlayWaveFile *>(pl_pInst)->m_S_WomDone();
}

void CPlayWaveFile::m_S_WomDone()
{
    std::lock_guard<std::mutex> lock(vm_stateLock);
    if (vm_bPaused || vm_bStopped)
        return;
    // Now names the half that has just finished. When looping, that half is queued again behind
    // the one now playing.
    vm_nCurHalf ^= 1;
    if (vm_bLoop)
    {
        if (!vm_device.m_F_b_Write(&vm_hdr[vm_nCurHalf]))
            vm_device.m_F_b_Write(&vm_hdr[vm_nCurHalf ^ 1]); // a one-half sound
        return;
    }
    // Without a loop the sound ends when the second half has finished.
    if (vm_nCurHalf == 1)
    {
        vm_device.m_S_Pause();
        vm_bStopped = true;
    }
}
