/*
 * Converts between times and pixels for the record bars. Widths are rounded outwards so short
 * spans stay visible, while pointer times are rounded down to whole minutes.
 */
#include "gui/timeline/RecordTimelineMath.h"

#include <algorithm>

namespace RecordTimelineMath
{
CRect s_F_rc_Period(int vl_nLayer, int64_t vl_nStart, int64_t vl_nEnd, int64_t vl_nDay, const CRect &vl_rcBase)
{
    CRect rc(0, vl_rcBase.top, 0, vl_rcBase.bottom);
    const int64_t w = vl_rcBase.Width();
    if (vl_nDay > 0 && vl_nStart <= vl_nDay && vl_nEnd >= 0 && w > 0)
    {
        const int64_t s = std::max<int64_t>(vl_nStart, 0);
        const int64_t e = std::min<int64_t>(vl_nEnd, vl_nDay);
        rc.left = LONG(vl_rcBase.left + w * s / vl_nDay);
        // The end is rounded up. With 576 pixels for a 24-hour day, a record from 01:00 to 01:01
        // runs from 24 to 24.4, which becomes 24 to 25 and so keeps one pixel.
        rc.right = LONG(vl_rcBase.left + w * e / vl_nDay + ((w * e) % vl_nDay != 0 ? 1 : 0));
    }
    if (vl_nLayer == 0)
    {
        // A base 18 pixels high puts the strip at (18 - 5) / 2 = 6, down to 11.
        rc.top = vl_rcBase.top + (vl_rcBase.Height() - 5) / 2;
        rc.bottom = rc.top + 5;
    }
    else
    {
        rc.top = vl_rcBase.top + 3;
        rc.bottom = vl_rcBase.bottom - 3;
    }
    return rc;
}

uint64_t s_F_n_TimeAt(int vl_nX, int vl_nWidth, uint64_t vl_nDay, bool vl_bClamp)
{
    if (vl_nWidth <= 0 || vl_nDay == 0)
        return 0;
    int64_t x = vl_nX;
    if (vl_bClamp)
        x = std::clamp<int64_t>(x, 0, vl_nWidth);
    else if (x < 0)
        return 0;
    uint64_t t = vl_nDay * uint64_t(x) / uint64_t(vl_nWidth);
    // For example, x = 1 of 700 pixels in a 24-hour day gives 123428 ms, cut to 120000.
    t -= t % vs_nMinuteMs;
    if (vl_bClamp && t >= vl_nDay)
        t = vl_nDay >= vs_nMinuteMs ? vl_nDay - vs_nMinuteMs : 0;
    return t;
}

void s_S_DragSelection(uint64_t vl_nAnchor, uint64_t vl_nTime, uint64_t &vl_nStart, uint64_t &vl_nEnd)
{
    vl_nStart = std::min(vl_nTime, vl_nAnchor);
    // The order of the two points does not matter: anchor 600000 and time 480000 give 480000 to
    // 659999. Equal points still select one full minute.
    vl_nEnd = std::max(vl_nTime, vl_nAnchor) + vs_nMinuteMs - 1;
}

void s_S_SelectionSpan(uint64_t vl_nStart, uint64_t vl_nEnd, uint64_t vl_nDay, int vl_nWidth, int &vl_nLeft,
                       int &vl_nRight)
{
    vl_nLeft = vl_nRight = 0;
    if (vl_nDay == 0 || vl_nWidth <= 0)
        return;
    // Held inside the day, so a stray selection paints inside the bar only.
    const uint64_t s = std::min(vl_nStart, vl_nDay);
    const uint64_t e = std::min(vl_nEnd, vl_nDay);
    const uint64_t w = uint64_t(vl_nWidth);
    vl_nLeft = int(w * s / vl_nDay);
    // Adding vl_nDay - 1 rounds up, yet an end of 0 stays at pixel 0, so the empty span has no
    // width.
    vl_nRight = int((w * e + vl_nDay - 1) / vl_nDay);
}

bool s_F_b_IsSecondTime(const std::vector<unsigned> &vl_vLabels, uint64_t vl_nTime)
{
    if (vl_vLabels.size() < 25)
        return false;
    // With labels 0, 1, 2, 2, 3 at the front of a 25-hour day, 12600000 ms falls in index 3, whose
    // label equals that of index 2, so it is the repeated hour. Index 0 has no predecessor to
    // compare with.
    const uint64_t nIndex = vl_nTime / vs_nHourMs;
    if (nIndex == 0 || nIndex >= vl_vLabels.size())
        return false;
    return vl_vLabels[nIndex] == vl_vLabels[nIndex - 1];
}
} // namespace RecordTimelineMath
