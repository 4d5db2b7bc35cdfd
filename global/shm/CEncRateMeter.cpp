#include "global/shm/CEncRateMeter.h"

#include <climits>

namespace
{
    int32_t PerSecond(uint64_t vl_nCount, uint64_t vl_nMs, uint64_t vl_nScale)
    {
        if (vl_nMs == 0)
            return 0;
        const uint64_t v = (vl_nCount * vl_nScale + vl_nMs / 2) / vl_nMs;
        return v > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(v);
    }
}

void CEncRateMeter::m_S_Reset()
{
    vm_dqSample.clear();
    vm_nBytes = 0;
    vm_nFrames = 0;
    vm_nLastTm = 0;
    vm_nShownSecond = 0;
}

CEncRateMeter::Span CEncRateMeter::m_F_st_Between(size_t vl_nFrom, size_t vl_nTo) const
{
    const Sample &a = vm_dqSample[vl_nFrom];
    const Sample &b = vm_dqSample[vl_nTo];
    return Span{b.nFramesBefore - a.nFramesBefore, b.nBytesBefore - a.nBytesBefore, b.nTm - a.nTm};
}

CEncRateMeter::Span CEncRateMeter::m_F_st_Window(uint64_t vl_nMinMs, bool vl_bLongest) const
{
    const size_t n = vm_dqSample.size();
    if (n < 2)
        return {};
    // Whole GOPs: from a key frame up to the newest key frame.
    size_t last = n;
    for (size_t i = n; i-- > 0;)
        if (vm_dqSample[i].bKey)
        {
            last = i;
            break;
        }
    if (last < n)
    {
        size_t from = n;
        for (size_t i = last; i-- > 0;)
        {
            if (!vm_dqSample[i].bKey)
                continue;
            if (vm_dqSample[last].nTm - vm_dqSample[i].nTm >= vl_nMinMs)
            {
                from = i;
                if (!vl_bLongest)
                    break;
            }
        }
        if (from < n)
            return m_F_st_Between(from, last);
    }
    // No such GOPs: the frames of the last vl_nMinMs (or all there are).
    size_t from = 0;
    for (size_t i = n - 1; i-- > 0;)
        if (vm_dqSample[n - 1].nTm - vm_dqSample[i].nTm >= vl_nMinMs)
        {
            from = i;
            if (!vl_bLongest)
                break;
        }
    return m_F_st_Between(from, n - 1);
}

bool CEncRateMeter::m_F_b_Add(uint64_t vl_nTm, uint32_t vl_nBytes, bool vl_bKey, stDef_Figures &pl_stOut)
{
    if (!vm_dqSample.empty() && (vl_nTm + vs_nGapMs < vm_nLastTm || vl_nTm > vm_nLastTm + vs_nGapMs))
        m_S_Reset();
    // A stream that paused or jumped in time is measured afresh. Frame times that step back
    // a little (reordered frames) count as the newest time.
    const uint64_t tm = vm_dqSample.empty() || vl_nTm > vm_nLastTm ? vl_nTm : vm_nLastTm;
    vm_dqSample.push_back(Sample{tm, vm_nBytes, vm_nFrames, vl_bKey});
    vm_nBytes += vl_nBytes;
    ++vm_nFrames;
    vm_nLastTm = tm;
    while (vm_dqSample.size() > 2 && tm - vm_dqSample.front().nTm > vs_nMinuteMs)
        vm_dqSample.pop_front();

    const uint64_t second = tm / 1000;
    if (second == vm_nShownSecond)
        return false;
    vm_nShownSecond = second;
    const Span now = m_F_st_Window(vs_nCurrentMs, false);
    if (now.nMs == 0)
        return false; // nothing measured yet: the figures stay as they are
    const Span minute = m_F_st_Window(vs_nCurrentMs, true);
    pl_stOut.nFrameRate = PerSecond(now.nFrames, now.nMs, 1000);
    // Bytes a millisecond times 8 is kbit/s.
    pl_stOut.nKbps = PerSecond(now.nBytes, now.nMs, 8);
    pl_stOut.nKbpsMinute = PerSecond(minute.nBytes, minute.nMs, 8);
    return true;
}
