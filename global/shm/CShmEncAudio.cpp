/*
 * Carries encoded audio frames through a ring of fixed-size slots in shared memory, one frame with
 * its header to a slot. m_F_n_Add fills the next slot, updates the indexes in the head and then
 * notifies. Readers follow nReadable, which stays one slot behind the newest frame, and each
 * object keeps its own read position in vm_nCurSlot. Opening does not set up the ring's head;
 * m_S_ResetBuf does that.
 */
#include "global/shm/CShmEncAudio.h"

#include <atomic>
#include <cstring>

using nsRecord::stDef_FrameHeader;

CShmEncAudio::CShmEncAudio() = default;

CShmEncAudio::~CShmEncAudio() = default;

int CShmEncAudio::m_F_n_Init(const QString &vl_sName, bool vl_bCreate)
{
    vm_pAudioInfo = nullptr;
    std::memset(vm_pSlot, 0, sizeof vm_pSlot);
    vm_nCurSlot = -1;
    if (!m_F_n_OpenShareMem(vl_sName, vs_nMapSize, vl_bCreate))
        return 0;
    BYTE *base = static_cast<BYTE *>(m_F_p_View());
    vm_pAudioInfo = reinterpret_cast<st_AudioInfo *>(base);
    // The slots lie one after another behind the head, so slot s starts s times the slot size
    // after it.
    for (int s = 0; s < vs_nMaxGop; ++s)
        vm_pSlot[s] = base + sizeof(st_AudioInfo) + size_t(s) * vs_nMaxGopSize;
    return 1;
}

void CShmEncAudio::m_S_ResetBuf()
{
    if (!vm_pAudioInfo)
        return;
    st_AudioInfo &h = *vm_pAudioInfo;
    h.nNewestTm = 0;
    // -1 means no slot yet, so the first frame goes to slot 0.
    h.nLast = -1;
    h.nReadable = -1;
    std::memset(h.szCodec, 0, sizeof h.szCodec);
    std::memset(h.byReserved, 0, sizeof h.byReserved);
    for (int s = 0; s < vs_nMaxGop; ++s)
    {
        h.nSlotTm[s] = 0;
        h.nSlotUsed[s] = 0;
    }
    m_S_Notify();
}

bool CShmEncAudio::m_F_n_Add(uint64_t vl_nTm, const BYTE *pl_pData, int vl_nLen)
{
    if (!vm_pAudioInfo)
        return false;
    // A frame longer than a slot would run into the next slot: refused, ring unchanged.
    if (vl_nLen < 0 || vl_nLen > vs_nMaxPayload || (vl_nLen > 0 && !pl_pData))
        return false;
    st_AudioInfo &h = *vm_pAudioInfo;
    int last = h.nLast.Load();
    // A bad index in shared memory is treated as an empty ring, and writing starts again at slot
    // 0.
    if (last < -1 || last >= vs_nMaxGop)
        last = -1;
    const int slot = (last + 1) % vs_nMaxGop;
    h.nSlotUsed[slot] = 0;
    // The slot reads as empty before any of its bytes change (a release store alone lets
    // the later payload stores overtake it).
    std::atomic_thread_fence(std::memory_order_release);
    stDef_FrameHeader fh{};
    fh.nSize = uint32_t(vl_nLen);
    fh.nTm = vl_nTm;
    fh.byFlag = nsRecord::QX_FRAME_KEY;
    std::memcpy(vm_pSlot[slot], &fh, sizeof fh);
    if (vl_nLen > 0)
        std::memcpy(vm_pSlot[slot] + sizeof fh, pl_pData, size_t(vl_nLen));
    h.nSlotTm[slot] = vl_nTm;
    // Set only after header and payload are in place; a frame without payload still counts its
    // header.
    h.nSlotUsed[slot] = uint64_t(vl_nLen) + sizeof fh;
    // The slot before the new one becomes readable: after the first frame this is -1 and nothing
    // can be read, after the second it is slot 0.
    h.nReadable = last;
    h.nLast = slot;
    h.nNewestTm = vl_nTm;
    m_S_Notify();
    return true;
}

const stDef_FrameHeader *CShmEncAudio::m_F_p_Slot(int vl_nSlot) const
{
    if (vl_nSlot < 0 || vl_nSlot >= vs_nMaxGop)
        return nullptr;
    // The size is checked on a copy of the header, so a slot claiming more than it can hold is not
    // handed out. The result points into the ring, and its bytes last only until the slot is
    // reused.
    stDef_FrameHeader fh;
    std::memcpy(&fh, vm_pSlot[vl_nSlot], sizeof fh);
    if (fh.nSize > uint32_t(vs_nMaxPayload))
        return nullptr;
    return reinterpret_cast<const stDef_FrameHeader *>(vm_pSlot[vl_nSlot]);
}

const stDef_FrameHeader *CShmEncAudio::m_F_p_GetFrameNext()
{
    // A newest time of 0 stands for an empty ring, so a frame stored with time 0 hides the ring
    // until a later one arrives.
    if (!vm_pAudioInfo || vm_pAudioInfo->nNewestTm.Load() == 0)
        return nullptr;
    int readable = vm_pAudioInfo->nReadable.Load();
    if (readable < -1 || readable >= vs_nMaxGop)
        readable = -1;
    // Without a position yet, reading starts at the readable slot and not at the oldest one.
    if (vm_nCurSlot < 0 || vm_nCurSlot >= vs_nMaxGop)
    {
        vm_nCurSlot = readable;
        return readable < 0 ? nullptr : m_F_p_Slot(readable);
    }
    if (vm_nCurSlot == readable || readable < 0)
        return nullptr;
    // Goes one slot at a time: from 2 with 4 readable, the calls give 3, then 4, then null.
    vm_nCurSlot = (vm_nCurSlot + 1) % vs_nMaxGop;
    return m_F_p_Slot(vm_nCurSlot);
}

const stDef_FrameHeader *CShmEncAudio::m_F_p_GetFrameNewest()
{
    // Forgetting the position makes the next call start at the readable slot, skipping the frames
    // in between.
    vm_nCurSlot = -1;
    return m_F_p_GetFrameNext();
}

std::string CShmEncAudio::m_F_s_Codec() const
{
    if (!vm_pAudioInfo)
        return std::string();
    char text[sizeof vm_pAudioInfo->szCodec];
    std::memcpy(text, vm_pAudioInfo->szCodec, sizeof text);
    // The length is bounded by the field, so a name that fills it without a zero is still read
    // correctly.
    return std::string(text, strnlen(text, sizeof text));
}
