#pragma once

#include "platform/WinTypes.h"

#include <cstdint>

// Arithmetic of the bitrate chart, in 64 bits (content widths times minutes overflow 32).
// A zero maximum, zero minutes or a zero width never divide: the results then draw nothing.
namespace BitrateChartMath
{
// Height of a minute's bar in a chart H pixels high: 0 for a value of 0 (or a maximum of 0),
// otherwise value x H / maximum, at least 1 and at most H.
inline int s_F_n_BarHeight(UINT vl_nValue, UINT vl_nMax, int vl_nChartH)
{
    if (vl_nValue == 0 || vl_nMax == 0 || vl_nChartH <= 0)
        return 0;
    const uint64_t h = uint64_t(vl_nValue) * uint64_t(vl_nChartH) / vl_nMax;
    return h < 1 ? 1 : h > uint64_t(vl_nChartH) ? vl_nChartH : int(h);
}

// Bar width: the content width over the minutes, rounded up; 0 without minutes.
inline int s_F_n_BarWidth(int64_t vl_nContentW, UINT vl_nMinutes)
{
    if (vl_nMinutes == 0 || vl_nContentW <= 0)
        return 0;
    return int((vl_nContentW + vl_nMinutes - 1) / vl_nMinutes);
}

// Left edge of minute i with the chart scrolled to P.
inline int64_t s_F_n_BarLeft(UINT vl_nMinute, int64_t vl_nContentW, UINT vl_nMinutes, int vl_nScroll)
{
    if (vl_nMinutes == 0)
        return 8 - vl_nScroll;
    return int64_t(vl_nMinute) * vl_nContentW / vl_nMinutes - vl_nScroll + 8;
}

// Minute under a chart x (scrolled to P); -1 left of the first grid line or past the content.
inline int s_F_n_MinuteAt(int vl_nX, int vl_nScroll, int64_t vl_nContentW, UINT vl_nMinutes)
{
    const int64_t x = int64_t(vl_nX) + vl_nScroll - 8;
    if (x < 0 || x >= vl_nContentW || vl_nContentW <= 0)
        return -1;
    return int(x * vl_nMinutes / vl_nContentW);
}
} // namespace BitrateChartMath
