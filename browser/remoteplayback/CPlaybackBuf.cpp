/*
 * Allocates and frees the zeroed heap blocks that carry camera data, text and sound, and converts
 * between slider positions and clock times. The two camera classes replace their block on each
 * init, while the audio class keeps one it already has. The clock functions hold no state; a
 * schedule that is not empty ends exactly on a border of the loaded range.
 */
#include "browser/remoteplayback/CPlaybackBuf.h"

#include <cstdlib>
#include <new>

namespace
{
    template <typename T> bool Fresh(T *&p, size_t &size)
    {
        // The old block goes first and the size follows the result, so a failed allocation leaves
        // a null pointer with size 0.
        std::free(p);
        p = static_cast<T *>(std::calloc(1, sizeof(T)));
        size = p ? sizeof(T) : 0;
        return p != nullptr;
    }
}

int CPlaybackBufCamInfo::m_F_n_Init(int vl_nChannel)
{
    m_S_Uninit();
    if (vl_nChannel < 0 || !Fresh(vm_pData, vm_nSize))
        return 0;
    vm_nChannel = vl_nChannel;
    return 1;
}

void CPlaybackBufCamInfo::m_S_Uninit()
{
    std::free(vm_pData);
    vm_pData = nullptr;
    vm_nSize = 0;
    vm_nChannel = -1;
}

int CPlaybackBufCamText::m_F_n_Init(int vl_nChannel)
{
    m_S_Uninit();
    if (vl_nChannel < 0 || !Fresh(vm_pData, vm_nSize))
        return 0;
    vm_nChannel = vl_nChannel;
    return 1;
}

void CPlaybackBufCamText::m_S_Uninit()
{
    std::free(vm_pData);
    vm_pData = nullptr;
    vm_nSize = 0;
    vm_nChannel = -1;
}

int CPlaybackBufAudio::m_F_n_Init()
{
    // A second init keeps the block, so pointers handed out earlier stay valid; the format alone
    // is written again.
    if (!vm_pData && !Fresh(vm_pData, vm_nSize))
        return 0;
    stDef_WaveFormat &f = vm_pData->stFormat;
    f = stDef_WaveFormat{};
    f.wFormatTag = 1;
    f.nChannels = 1;
    f.nSamplesPerSec = 8000;
    f.nAvgBytesPerSec = 16000;
    f.nBlockAlign = 2;
    f.wBitsPerSample = 16;
    return 1;
}

void CPlaybackBufAudio::m_S_Uninit()
{
    std::free(vm_pData);
    vm_pData = nullptr;
    vm_nSize = 0;
}

namespace nsPlaybackClock
{
    uint64_t s_F_n_TimeFromSlider(uint64_t vl_nStart, uint64_t vl_nEnd, int64_t vl_nPos, int vl_nRange)
    {
        if (vl_nRange < 1 || vl_nEnd <= vl_nStart || vl_nPos <= 0)
            return vl_nStart;
        if (vl_nPos >= vl_nRange)
            return vl_nEnd;
        // The product can pass 64 bits, hence the 128-bit type. From 1000 to 5000, position 25 of
        // 100 gives 1000 + 4000 * 25 / 100 = 2000.
        const unsigned __int128 span = vl_nEnd - vl_nStart;
        return vl_nStart + uint64_t(span * uint64_t(vl_nPos) / unsigned(vl_nRange));
    }

    int64_t s_F_n_SliderFromTime(uint64_t vl_nStart, uint64_t vl_nEnd, uint64_t vl_nTime, int vl_nRange)
    {
        if (vl_nRange < 1 || vl_nEnd <= vl_nStart || vl_nTime <= vl_nStart)
            return 0;
        if (vl_nTime >= vl_nEnd)
            return vl_nRange;
        const unsigned __int128 off = vl_nTime - vl_nStart;
        return int64_t(off * unsigned(vl_nRange) / (vl_nEnd - vl_nStart));
    }

    std::vector<int64_t> s_F_v_FrameTimes(int vl_nState, double vl_dSpeed, uint64_t vl_nPlay, uint64_t vl_nStart,
                                          uint64_t vl_nEnd)
    {
        std::vector<int64_t> v;
        const double step = vl_dSpeed * 200.0;
        if (step < 1.0)
            return v; // a speed that would never move
        if (vl_nState == 1)
        {
            if (vl_dSpeed <= 2.0)
                return v;
            for (uint64_t t = vl_nPlay; t < vl_nEnd; t = uint64_t(double(t) + step))
                v.push_back(int64_t(t));
            v.push_back(int64_t(vl_nEnd));
        }
        else if (vl_nState == 0)
        {
            for (uint64_t t = vl_nPlay; vl_nStart < t;)
            {
                v.push_back(int64_t(t));
                // The test runs in double because an unsigned subtraction would wrap below zero.
                // From 1000 with step 800 and start 0 the list is 1000, 200, 0.
                t = double(t) - step <= double(vl_nStart) ? vl_nStart : uint64_t(double(t) - step);
            }
            v.push_back(int64_t(vl_nStart));
        }
        return v;
    }
}
