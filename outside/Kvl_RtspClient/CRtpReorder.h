#pragma once

#include "outside/Kvl_RtspClient/CRtpDepacketizer.h"

#include <cstdint>
#include <cstring>
#include <vector>

// Puts the RTP packets of one UDP track back into sequence order. A packet in order goes
// straight through; one that comes early waits in a slot (the only copy) until the gap
// before it fills, or until the gap has waited vs_nWaitMs or too many packets wait behind
// it: then the gap counts as lost and the waiting packets go on. Late packets whose place
// has passed go on too; the depacketiser drops them.
class CRtpReorder
{
public:
    static constexpr int vs_nSlots = 128;
    static constexpr int vs_nMaxHeld = 64;
    static constexpr uint64_t vs_nWaitMs = 100;
    static constexpr size_t vs_nMaxPacket = 2048;

    // out(const uint8_t *packet, size_t len) is called for every packet in order.
    template <class Out>
    void m_S_Push(const uint8_t *pl_pPacket, size_t vl_nLen, uint64_t vl_nNowMs, Out &&out)
    {
        const int seq = CRtpDepacketizer::s_F_n_Sequence(pl_pPacket, vl_nLen);
        if (seq < 0)
            return;
        if (!vm_bStarted)
        {
            vm_bStarted = true;
            vm_nNext = uint16_t(seq);
        }
        const int16_t ahead = int16_t(uint16_t(seq) - vm_nNext);
        if (ahead < -int(CRtpDepacketizer::vs_nMaxMisorder))
        {
            // Far behind: the sender began anew; what waits is older and goes first.
            m_S_SkipAll(out);
            vm_nNext = uint16_t(seq + 1);
            out(pl_pPacket, vl_nLen);
            return;
        }
        if (ahead <= 0 || vl_nLen > vs_nMaxPacket)
        {
            if (ahead == 0)
                vm_nNext = uint16_t(vm_nNext + 1);
            out(pl_pPacket, vl_nLen);
            m_S_Drain(out);
            return;
        }
        if (ahead >= vs_nSlots)
        {
            // Far ahead: the sender jumped; what waits is older and goes first.
            m_S_SkipAll(out);
            vm_nNext = uint16_t(seq + 1);
            out(pl_pPacket, vl_nLen);
            return;
        }
        Slot &s = vm_aSlots[size_t(uint16_t(seq)) % vs_nSlots];
        if (!s.bUsed)
        {
            if (vm_vStore.empty())
                vm_vStore.resize(size_t(vs_nSlots) * vs_nMaxPacket);
            s.bUsed = true;
            s.nSeq = uint16_t(seq);
            s.nLen = vl_nLen;
            s.nArrival = vl_nNowMs;
            std::memcpy(m_F_p_Store(s), pl_pPacket, vl_nLen);
            ++vm_nHeld;
        }
        if (vm_nHeld > vs_nMaxHeld)
            m_S_SkipGap(out);
    }

    // Gives up on a gap that has waited long enough.
    template <class Out>
    void m_S_Expire(uint64_t vl_nNowMs, Out &&out)
    {
        while (vm_nHeld > 0)
        {
            const Slot *first = m_F_p_FirstHeld();
            if (!first || vl_nNowMs < first->nArrival + vs_nWaitMs)
                return;
            m_S_SkipGap(out);
        }
    }

private:
    struct Slot
    {
        bool bUsed = false;
        uint16_t nSeq = 0;
        size_t nLen = 0;
        uint64_t nArrival = 0;
    };

    uint8_t *m_F_p_Store(const Slot &s) { return vm_vStore.data() + size_t(&s - vm_aSlots) * vs_nMaxPacket; }

    Slot *m_F_p_FirstHeld()
    {
        for (int i = 1; i < vs_nSlots; ++i)
        {
            Slot &s = vm_aSlots[size_t(uint16_t(vm_nNext + i)) % vs_nSlots];
            if (s.bUsed && s.nSeq == uint16_t(vm_nNext + i))
                return &s;
        }
        return nullptr;
    }

    template <class Out>
    void m_S_Drain(Out &out)
    {
        while (vm_nHeld > 0)
        {
            Slot &s = vm_aSlots[size_t(vm_nNext) % vs_nSlots];
            if (!s.bUsed || s.nSeq != vm_nNext)
                return;
            s.bUsed = false;
            --vm_nHeld;
            vm_nNext = uint16_t(vm_nNext + 1);
            out(m_F_p_Store(s), s.nLen);
        }
    }

    // The gap before the first waiting packet is lost: go on from that packet.
    template <class Out>
    void m_S_SkipGap(Out &out)
    {
        Slot *first = m_F_p_FirstHeld();
        if (!first)
        {
            for (Slot &s : vm_aSlots)
                s.bUsed = false;
            vm_nHeld = 0;
            return;
        }
        vm_nNext = first->nSeq;
        m_S_Drain(out);
    }

    template <class Out>
    void m_S_SkipAll(Out &out)
    {
        while (vm_nHeld > 0)
        {
            const int before = vm_nHeld;
            m_S_SkipGap(out);
            if (vm_nHeld == before)
                break;
        }
    }

    bool vm_bStarted = false;
    uint16_t vm_nNext = 0;
    int vm_nHeld = 0;
    Slot vm_aSlots[vs_nSlots];
    std::vector<uint8_t> vm_vStore;
};
