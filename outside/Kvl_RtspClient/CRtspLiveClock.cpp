#include "outside/Kvl_RtspClient/CRtspLiveClock.h"

#include <algorithm>

uint64_t CRtspLiveClock::m_F_n_Time(int64_t vl_nPtsMs, uint64_t vl_nArrivalMs)
{
    if (!vm_bAnchored)
    {
        vm_bAnchored = true;
        vm_nAnchorPts = vl_nPtsMs;
        vm_nAnchorWall = vl_nArrivalMs;
    }
    uint64_t t = uint64_t(int64_t(vm_nAnchorWall) + (vl_nPtsMs - vm_nAnchorPts));
    const int64_t drift = int64_t(t) - int64_t(vl_nArrivalMs);
    if (drift > vs_nReanchorMs || drift < -vs_nReanchorMs)
    {
        vm_nAnchorPts = vl_nPtsMs;
        vm_nAnchorWall = vl_nArrivalMs;
        t = vl_nArrivalMs;
    }
    t = std::max(t, vm_nLast);
    vm_nLast = t;
    return t;
}
