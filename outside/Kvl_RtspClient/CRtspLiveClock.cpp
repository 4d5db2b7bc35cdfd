#include "outside/Kvl_RtspClient/CRtspLiveClock.h"

#include <algorithm>

uint64_t CRtspLiveClock::m_F_n_Time(int64_t vl_nPtsMs, uint64_t vl_nArrivalMs)
{
    const int64_t arrival = int64_t(vl_nArrivalMs);
    if (!vm_bAnchored)
    {
        vm_bAnchored = true;
        vm_nAnchorPts = vl_nPtsMs;
        vm_nAnchorWall = vl_nArrivalMs;
    }
    int64_t t = int64_t(vm_nAnchorWall) + (vl_nPtsMs - vm_nAnchorPts);
    if (t > arrival)
    {
        // The packet came sooner than the anchor foretold: the anchor was late (a first
        // packet held up, a burst) and moves back, so no frame is stamped ahead of its
        // arrival; the later packets keep the camera's spacing from here.
        vm_nAnchorPts = vl_nPtsMs;
        vm_nAnchorWall = vl_nArrivalMs;
        t = arrival;
    }
    else if (arrival - t > vs_nReanchorMs)
    {
        // Far behind: the camera's clock jumped back or wrapped.
        vm_nAnchorPts = vl_nPtsMs;
        vm_nAnchorWall = vl_nArrivalMs;
        t = arrival;
    }
    const uint64_t out = std::max(uint64_t(t), vm_nLast);
    vm_nLast = out;
    return out;
}
