#pragma once

#include "base/CRect.h"

#include <cstdint>
#include <vector>

// Arithmetic of the record timeline, in 64 bits. A zero day length or width never divides:
// nothing is then placed or selected.
namespace RecordTimelineMath
{
constexpr uint64_t vs_nHourMs = 3600000;
constexpr uint64_t vs_nMinuteMs = 60000;
constexpr uint64_t vs_nNoAnchor = ~uint64_t(0);

// A period's rectangle in a base rectangle: layer 0 a 5-pixel strip in the middle, layer 1
// inset by 3 pixels at the top and bottom. A period outside the day has left = right = 0.
CRect s_F_rc_Period(int vl_nLayer, int64_t vl_nStart, int64_t vl_nEnd, int64_t vl_nDay, const CRect &vl_rcBase);

// Time under x of a bar w pixels wide, truncated to a whole minute. With vl_bClamp the point
// is held inside the bar first and the day's end becomes its last minute.
uint64_t s_F_n_TimeAt(int vl_nX, int vl_nWidth, uint64_t vl_nDay, bool vl_bClamp);

// Selection of a drag between the anchor and t: whole minutes, the end at its last millisecond.
void s_S_DragSelection(uint64_t vl_nAnchor, uint64_t vl_nTime, uint64_t &vl_nStart, uint64_t &vl_nEnd);

// The selection's pixel span in a bar: start rounded down, end rounded up.
void s_S_SelectionSpan(uint64_t vl_nStart, uint64_t vl_nEnd, uint64_t vl_nDay, int vl_nWidth, int &vl_nLeft,
                       int &vl_nRight);

// True when t lies in the second of two hours with the same label (the repeated hour).
bool s_F_b_IsSecondTime(const std::vector<unsigned> &vl_vLabels, uint64_t vl_nTime);
} // namespace RecordTimelineMath
