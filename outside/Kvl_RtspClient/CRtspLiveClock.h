#pragma once

#include <cstdint>

// Maps a live stream's presentation times (ms of the camera's clock) onto the wall clock
// (ms since 1970) at which its packets arrive. A frame's time never lies ahead of its
// arrival: the anchor moves back whenever a packet arrives sooner than foretold, and
// forward only when the stamps fall more than vs_nReanchorMs behind. Between such moves the
// spacing of the times is the camera's. Times never run backwards.
class CRtspLiveClock
{
public:
    // A stamp this far behind its packet's arrival means the camera's clock jumped back (or
    // its timestamps wrapped): the mapping starts over at that packet.
    static constexpr int64_t vs_nReanchorMs = 2000;

    // The frame time of a packet with presentation time vl_nPtsMs that arrived at
    // vl_nArrivalMs.
    uint64_t m_F_n_Time(int64_t vl_nPtsMs, uint64_t vl_nArrivalMs);

private:
    bool vm_bAnchored = false;
    int64_t vm_nAnchorPts = 0;
    uint64_t vm_nAnchorWall = 0;
    uint64_t vm_nLast = 0;
};
