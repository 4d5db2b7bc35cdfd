/*
 * Shares one picture between a writer and its viewers without a lock, using a sequence number that
 * is odd while the picture changes and even when it is whole. The writer calls m_S_BeginPicture,
 * changes the block, then calls m_S_EndPicture. m_F_n_ReadPicture copies the picture and keeps the
 * copy only if the number was even and stayed the same.
 */
#include "global/shm/CShmDecVideo.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <sched.h>

namespace
{
    // Copies a viewer tries before it skips a picture the writer keeps changing (or left
    // half written when it died).
    constexpr int kReadTries = 8;
}

CShmDecVideo::CShmDecVideo() = default;

CShmDecVideo::~CShmDecVideo() = default;

int CShmDecVideo::m_F_n_Init(const QString &vl_sName, int vl_nPicSize, bool vl_bCreate)
{
    // Cleared first, so that after a failed reopening the other methods see a closed block.
    vm_pData = nullptr;
    if (vl_nPicSize <= 0 || vl_nPicSize > INT_MAX - vs_nHeadSize)
        return 0;
    if (!m_F_n_OpenShareMem(vl_sName, vl_nPicSize + vs_nHeadSize, vl_bCreate))
        return 0;
    vm_pData = static_cast<st_VideoDecInfo *>(m_F_p_View());
    if (vl_bCreate)
        m_S_ResetBuf();
    return 1;
}

int CShmDecVideo::m_F_n_GetPicAreaSize() const
{
    return vm_pData ? m_F_n_GetMemSize() - vs_nHeadSize : 0;
}

void CShmDecVideo::m_S_BeginPicture()
{
    if (!vm_pData)
        return;
    // Always gives a new odd number: 4 becomes 5, and a 5 left by an unfinished picture becomes 7.
    vm_pData->nSeq = (vm_pData->nSeq.Load() + 1) | 1u;
    // Odd is visible before any byte of the picture changes.
    std::atomic_thread_fence(std::memory_order_release);
}

void CShmDecVideo::m_S_EndPicture(uint64_t vl_nTm)
{
    if (!vm_pData)
        return;
    vm_pData->nTm = vl_nTm;
    const uint32_t seq = vm_pData->nSeq.Load();
    // Stored last, after the time; 5 becomes 6, which tells viewers that the picture is whole.
    vm_pData->nSeq = (seq | 1u) + 1;
}

int CShmDecVideo::m_F_n_ReadPicture(BYTE *pl_pBuf, int vl_nCap, BITMAPINFOHEADER &pl_bmih, uint64_t &pl_nTm) const
{
    if (!vm_pData || !pl_pBuf || vl_nCap < 0)
        return 0;
    const size_t area = size_t(m_F_n_GetPicAreaSize());
    for (int i = 0; i < kReadTries; ++i)
    {
        const uint32_t s1 = vm_pData->nSeq.Load();
        if ((s1 & 1u) == 0)
        {
            std::memcpy(&pl_bmih, &vm_pData->bmih, sizeof pl_bmih);
            pl_nTm = vm_pData->nTm.Load();
            // The header may be half changed at this point, so its size is not used unchecked: the
            // copy stays within both the mapped area and the caller's buffer.
            const size_t n = std::min({size_t(pl_bmih.biSizeImage), area, size_t(vl_nCap)});
            std::memcpy(pl_pBuf, vm_pData->m_F_p_Picture(), n);
            // Keeps the copy ahead of the second look at the number; otherwise a change during the
            // copy could go unseen.
            std::atomic_thread_fence(std::memory_order_acquire);
            if (vm_pData->nSeq.Load() == s1)
            {
                pl_bmih.biSizeImage = DWORD(n);
                return 1;
            }
        }
        sched_yield();
    }
    // The outputs may already hold parts of a changing picture, so they count only when 1 is
    // returned.
    return 0;
}
