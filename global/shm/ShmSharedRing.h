#pragma once

// One mapping of a ring serves all its readers in a process: each reader copies it and keeps
// a cursor of its own, so a page of the ring is mapped and faulted in once rather than once
// per reader. The mapping lives while a reader holds it, so a ring that is made anew is
// mapped anew once nobody reads the old one.

#include <map>
#include <memory>
#include <mutex>
#include <tuple>

namespace ShmSharedRing
{
    // The shared mapping of the ring (CShmEncVideo_QX or CShmEncAudio_QX); null when the
    // ring does not exist.
    template <class Ring> std::shared_ptr<Ring> Get(int vl_nChannel, int vl_nRingCh, int vl_nStream)
    {
        static std::mutex lock;
        static std::map<std::tuple<int, int, int>, std::weak_ptr<Ring>> rings;
        std::lock_guard<std::mutex> guard(lock);
        std::weak_ptr<Ring> &slot = rings[{vl_nChannel, vl_nRingCh, vl_nStream}];
        if (std::shared_ptr<Ring> ring = slot.lock(); ring && ring->m_F_p_GetData())
            return ring;
        auto ring = std::make_shared<Ring>(vl_nChannel, vl_nRingCh, vl_nStream, false);
        if (!ring->m_F_p_GetData())
            return nullptr;
        ring->m_F_p_Signal(); // opened once, shared by the copies
        for (auto it = rings.begin(); it != rings.end();)
            it = it->second.expired() ? rings.erase(it) : std::next(it);
        rings[{vl_nChannel, vl_nRingCh, vl_nStream}] = ring;
        return ring;
    }
}
