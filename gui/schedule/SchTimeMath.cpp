/*
 * Converts between pixels and day times, and fits new, moved and resized blocks between their
 * neighbours. The functions keep no state: they read the block list and return a corrected copy or
 * write to an argument. Those given a position look only at the entries just before and after it,
 * so the list must be sorted by start. A correction against a neighbour leaves a one-minute gap.
 */
#include "gui/schedule/SchTimeMath.h"

#include <algorithm>

namespace SchTimeMath
{
int s_F_n_TimeToX(uint64_t vl_nTime, int vl_nLeft, int vl_nWidth)
{
    if (vl_nWidth <= 0)
        return vl_nLeft;
    // At width 600, 06:00 (21600000) lands 150 pixels from the left.
    return vl_nLeft + int(uint64_t(vl_nWidth) * std::min(vl_nTime, vs_nDayMs) / vs_nDayMs);
}

uint64_t s_F_n_XToTime(int vl_nX, int vl_nWidth, bool vl_bMove)
{
    if (vl_nWidth <= 0)
        return 0;
    int64_t x = vl_nX;
    if (vl_bMove)
        x = std::clamp<int64_t>(x, 0, vl_nWidth);
    // A negative x would turn huge in the unsigned cast. A press is not cut on the right: at width
    // 1440 a pixel is a minute, so x = 1441 gives 86460000, past the day.
    x = std::max<int64_t>(x, 0);
    uint64_t t = s_F_n_Minute(uint64_t(x) * vs_nDayMs / uint64_t(vl_nWidth));
    if (vl_bMove && t == vs_nDayMs)
        t = vs_nLastMinute;
    return t;
}

CRect s_F_rc_Block(uint64_t vl_nStart, uint64_t vl_nEnd, const CRect &vl_rcBase)
{
    CRect rc(vl_rcBase.left, 0, vl_rcBase.left, 0);
    const uint64_t w = uint64_t(std::max<LONG>(vl_rcBase.Width(), 0));
    rc.top = vl_rcBase.top + (vl_rcBase.Height() - vs_nBlockHeight) / 2;
    rc.bottom = rc.top + vs_nBlockHeight;
    // A start exactly at the day's end still gets a one-pixel strip at the right edge.
    if (vl_nStart > vs_nDayMs)
    {
        rc.left = rc.right = 0;
        return rc;
    }
    rc.left = LONG(vl_rcBase.left + w * vl_nStart / vs_nDayMs);
    const uint64_t nEnd = std::min(vl_nEnd, vs_nDayMs);
    // The width comes from the duration, not from two rounded edges, so it stays the same wherever
    // the block lies. An end not after the start counts as zero.
    const uint64_t nSpan = nEnd > vl_nStart ? (nEnd - vl_nStart) * w / vs_nDayMs : 0;
    rc.right = LONG(rc.left + std::max<uint64_t>(nSpan, 1));
    return rc;
}

int s_F_n_InsertPos(const std::vector<stDef_Block> &vl_vBlocks, uint64_t vl_nStart, uint64_t vl_nEnd)
{
    if (vl_nEnd < vl_nStart)
        return -1;
    int nPos = int(vl_vBlocks.size());
    bool bFound = false;
    for (int i = 0; i < int(vl_vBlocks.size()); ++i)
    {
        const stDef_Block &b = vl_vBlocks[size_t(i)];
        // Against a block of 10:00 to 12:00, 11:00 to 13:00 fails the first test, 09:00 to 11:00
        // the second and 09:00 to 13:00 the third, while 12:00 to 13:00 passes. The last clause
        // lets through a zero-length block lying on an edge of the new range.
        if ((b.vm_nStart < vl_nStart && vl_nStart < b.vm_nEnd) || (b.vm_nStart < vl_nEnd && vl_nEnd < b.vm_nEnd) ||
            (vl_nStart <= b.vm_nStart && b.vm_nEnd <= vl_nEnd && vl_nStart < vl_nEnd &&
             !(b.vm_nEnd == vl_nStart || b.vm_nStart == vl_nEnd)))
            return -1;
        // A block that starts where the new one ends comes after it too, so the blocks stay
        // sorted by start.
        if (!bFound && b.vm_nStart >= vl_nEnd && b.vm_nStart > vl_nStart)
        {
            // The loop goes on, because the remaining blocks must still be tested for overlap.
            nPos = i;
            bFound = true;
        }
    }
    return nPos;
}

void s_S_ResetTimeState(const std::vector<stDef_Block> &vl_vBlocks, int vl_nPos, stDef_Block &vl_block)
{
    if (vl_nPos < 0 || vl_nPos >= int(vl_vBlocks.size()))
        return;
    if (vl_nPos > 0 && vl_block.vm_nStart <= vl_vBlocks[size_t(vl_nPos - 1)].vm_nEnd)
        vl_block.vm_nStart = vl_vBlocks[size_t(vl_nPos - 1)].vm_nEnd + vs_nMinuteMs;
    if (vl_nPos + 1 < int(vl_vBlocks.size()) && vl_block.vm_nEnd >= vl_vBlocks[size_t(vl_nPos + 1)].vm_nStart)
    {
        const uint64_t nNext = vl_vBlocks[size_t(vl_nPos + 1)].vm_nStart;
        // A next start within the first minute would wrap the unsigned subtraction, so the end
        // becomes 0.
        vl_block.vm_nEnd = nNext >= vs_nMinuteMs ? nNext - vs_nMinuteMs : 0;
    }
}

int64_t s_F_n_MoveDelta(int vl_nPixels, int vl_nWidth)
{
    if (vl_nWidth <= 0 || vl_nPixels == 0)
        return 0;
    // Working on the absolute value truncates both directions towards zero. At width 600, 1 pixel
    // is 144000 ms and gives 120000, and -1 gives -120000; at width 2000, 1 pixel gives 0.
    const uint64_t nAbs = uint64_t(vl_nPixels < 0 ? -int64_t(vl_nPixels) : vl_nPixels);
    const int64_t dt = int64_t(s_F_n_Minute(nAbs * vs_nDayMs / uint64_t(vl_nWidth)));
    return vl_nPixels < 0 ? -dt : dt;
}

stDef_Block s_F_st_Move(const std::vector<stDef_Block> &vl_vBlocks, int vl_nPos, int64_t vl_nDelta)
{
    if (vl_nPos < 0 || vl_nPos >= int(vl_vBlocks.size()))
        return {};
    stDef_Block b = vl_vBlocks[size_t(vl_nPos)];
    const uint64_t nDuration = b.vm_nEnd >= b.vm_nStart ? b.vm_nEnd - b.vm_nStart : 0;
    if (vl_nDelta > 0)
    {
        uint64_t nEnd = b.vm_nEnd + uint64_t(vl_nDelta);
        if (nEnd >= vs_nDayMs)
            nEnd = vs_nLastMinute;
        // The end is limited first and the start then follows from it: 10:00 to 11:00 moved by 90
        // minutes with the next block at 12:00 becomes 10:59 to 11:59.
        if (vl_nPos + 1 < int(vl_vBlocks.size()) && nEnd >= vl_vBlocks[size_t(vl_nPos + 1)].vm_nStart)
            nEnd = vl_vBlocks[size_t(vl_nPos + 1)].vm_nStart - vs_nMinuteMs;
        b.vm_nEnd = nEnd;
        b.vm_nStart = nEnd >= nDuration ? nEnd - nDuration : 0;
    }
    else if (vl_nDelta < 0)
    {
        const uint64_t dt = uint64_t(-vl_nDelta);
        uint64_t nStart = dt > b.vm_nStart ? 0 : b.vm_nStart - dt;
        if (vl_nPos > 0 && nStart <= vl_vBlocks[size_t(vl_nPos - 1)].vm_nEnd)
            nStart = vl_vBlocks[size_t(vl_nPos - 1)].vm_nEnd + vs_nMinuteMs;
        b.vm_nStart = nStart;
        b.vm_nEnd = nStart + nDuration;
    }
    return b;
}

stDef_Block s_F_st_SizingR(const std::vector<stDef_Block> &vl_vBlocks, int vl_nPos, uint64_t vl_nTime)
{
    if (vl_nPos < 0 || vl_nPos >= int(vl_vBlocks.size()))
        return {};
    stDef_Block b = vl_vBlocks[size_t(vl_nPos)];
    uint64_t t = s_F_n_Minute(vl_nTime);
    if (vl_nPos + 1 < int(vl_vBlocks.size()) && t >= vl_vBlocks[size_t(vl_nPos + 1)].vm_nStart)
        t = vl_vBlocks[size_t(vl_nPos + 1)].vm_nStart - vs_nMinuteMs;
    // Touching blocks are legal on insertion, so a resize of the right edge may also push the
    // start one minute off the previous block.
    if (vl_nPos > 0 && b.vm_nStart <= vl_vBlocks[size_t(vl_nPos - 1)].vm_nEnd)
        b.vm_nStart = vl_vBlocks[size_t(vl_nPos - 1)].vm_nEnd + vs_nMinuteMs;
    b.vm_nEnd = t >= vs_nDayMs ? vs_nLastMinute : t;
    // Equal edges count as crossed: a start of 10:00 with the edge pulled to 10:00 or 09:30 ends
    // at 10:10.
    if (b.vm_nStart >= b.vm_nEnd)
        b.vm_nEnd = b.vm_nStart + 10 * vs_nMinuteMs;
    return b;
}

stDef_Block s_F_st_SizingL(const std::vector<stDef_Block> &vl_vBlocks, int vl_nPos, uint64_t vl_nTime)
{
    if (vl_nPos < 0 || vl_nPos >= int(vl_vBlocks.size()))
        return {};
    stDef_Block b = vl_vBlocks[size_t(vl_nPos)];
    uint64_t t = s_F_n_Minute(vl_nTime);
    if (vl_nPos + 1 < int(vl_vBlocks.size()) && b.vm_nEnd >= vl_vBlocks[size_t(vl_nPos + 1)].vm_nStart)
        b.vm_nEnd = vl_vBlocks[size_t(vl_nPos + 1)].vm_nStart - vs_nMinuteMs;
    if (vl_nPos > 0 && t <= vl_vBlocks[size_t(vl_nPos - 1)].vm_nEnd)
        t = vl_vBlocks[size_t(vl_nPos - 1)].vm_nEnd + vs_nMinuteMs;
    if (t >= b.vm_nEnd)
        t = b.vm_nEnd >= 10 * vs_nMinuteMs ? b.vm_nEnd - 10 * vs_nMinuteMs : 0;
    b.vm_nStart = t;
    return b;
}

// Needs blocks sorted by start. With 01:00 to 02:00 and 05:00 to 06:00, a press at 03:00 gives
// 02:01 and 04:59. Without a later block the upper bound stays vs_nNone; after false the bounds
// are not meaningful.
bool s_F_b_PressBounds(const std::vector<stDef_Block> &vl_vBlocks, uint64_t vl_nTime, uint64_t &vl_nLower,
                       uint64_t &vl_nUpper)
{
    vl_nLower = 0;
    vl_nUpper = vs_nNone;
    for (const stDef_Block &b : vl_vBlocks)
    {
        if (b.vm_nStart <= vl_nTime && vl_nTime <= b.vm_nEnd)
            return false;
        if (vl_nTime < b.vm_nStart && vl_nUpper == vs_nNone)
            vl_nUpper = b.vm_nStart - vs_nMinuteMs;
        if (vl_nTime > b.vm_nEnd)
            vl_nLower = b.vm_nEnd + vs_nMinuteMs;
    }
    return true;
}

stDef_Block s_F_st_Range(uint64_t vl_nAnchor, uint64_t vl_nTime, uint64_t vl_nLower, uint64_t vl_nUpper)
{
    const uint64_t t = std::max(std::min(vl_nTime, vl_nUpper), vl_nLower);
    // Sorting the two lets a drag run left of the anchor: anchor 03:00, time 01:30 and lower bound
    // 02:01 give 02:01 to 03:00.
    return {std::min(vl_nAnchor, t), std::max(vl_nAnchor, t)};
}
} // namespace SchTimeMath
