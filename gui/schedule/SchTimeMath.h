#pragma once

#include "base/CRect.h"

#include <cstdint>
#include <vector>

// Arithmetic of the schedule time bars: times are ms since 00:00 of a 24-hour day, blocks
// whole minutes, products of width and time in 64 bits. A zero width never divides.
namespace SchTimeMath
{
constexpr uint64_t vs_nDayMs = 86400000;
constexpr uint64_t vs_nMinuteMs = 60000;
constexpr uint64_t vs_nLastMinute = vs_nDayMs - vs_nMinuteMs; // 23:59
constexpr uint64_t vs_nNone = ~uint64_t(0);
constexpr int vs_nBlockHeight = 14;

struct stDef_Block
{
    uint64_t vm_nStart = 0;
    uint64_t vm_nEnd = 0;
};

inline uint64_t s_F_n_Minute(uint64_t vl_nTime)
{
    return vl_nTime - vl_nTime % vs_nMinuteMs;
}

// x of a time in a rectangle of width w starting at left (times past the day at the right).
int s_F_n_TimeToX(uint64_t vl_nTime, int vl_nLeft, int vl_nWidth);

// Time of a client x: for moves and releases (vl_bMove) x is held inside the bar and the
// day's end becomes 23:59; a press takes x as it is (left of the bar is 00:00).
uint64_t s_F_n_XToTime(int vl_nX, int vl_nWidth, bool vl_bMove);

// A block's 14-pixel strip, centred; at least 1 pixel wide; zero width past the day.
CRect s_F_rc_Block(uint64_t vl_nStart, uint64_t vl_nEnd, const CRect &vl_rcBase);

// Position where a new block goes, or -1 when it overlaps a block (blocks that only touch
// are accepted; one that covers a block, sharing an edge or not, is refused). The tests use
// the times as given, before truncation to minutes.
int s_F_n_InsertPos(const std::vector<stDef_Block> &vl_vBlocks, uint64_t vl_nStart, uint64_t vl_nEnd);

// The neighbour corrections: a start not after the previous block's end moves one minute
// past it; an end not before the next block's start moves one minute before it.
void s_S_ResetTimeState(const std::vector<stDef_Block> &vl_vBlocks, int vl_nPos, stDef_Block &vl_block);

// Block i moved by a signed time (whole minutes), kept inside the day and its neighbours,
// keeping its duration.
stDef_Block s_F_st_Move(const std::vector<stDef_Block> &vl_vBlocks, int vl_nPos, int64_t vl_nDelta);
// Pixels of a move step to time: |d| x day / w, truncated to a minute, with d's sign.
int64_t s_F_n_MoveDelta(int vl_nPixels, int vl_nWidth);
// Block i with its right (left) edge at time t, within its neighbours; an edge pulled
// past the other leaves ten minutes.
stDef_Block s_F_st_SizingR(const std::vector<stDef_Block> &vl_vBlocks, int vl_nPos, uint64_t vl_nTime);
stDef_Block s_F_st_SizingL(const std::vector<stDef_Block> &vl_vBlocks, int vl_nPos, uint64_t vl_nTime);

// Bounds of a new range pressed at t: false when t lies in a block (no drag); else the
// lowest and highest time the range may reach between the neighbouring blocks.
bool s_F_b_PressBounds(const std::vector<stDef_Block> &vl_vBlocks, uint64_t vl_nTime, uint64_t &vl_nLower,
                       uint64_t &vl_nUpper);
// The range from the anchor to t held inside the bounds.
stDef_Block s_F_st_Range(uint64_t vl_nAnchor, uint64_t vl_nTime, uint64_t vl_nLower, uint64_t vl_nUpper);
} // namespace SchTimeMath
