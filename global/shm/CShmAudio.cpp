/*
 * Passes audio packets from a writer to a reader through a ring of time-stamped slots in shared
 * memory. m_F_n_InsertFrame fills the slot after the newest one and then moves nLast on to it. The
 * reader keeps its own position and last time in the object, and takes a slot as new only when its
 * time is later than that. Packets are handed out as pointers into the ring, so they must be used
 * before the writer comes round again.
 */
#include "global/shm/CShmAudio.h"

#include <cstring>

CShmAudio::CShmAudio() = default;

CShmAudio::~CShmAudio() = default;

CShmAudioLocal_QX::CShmAudioLocal_QX(bool vl_bCreate)
{
    m_F_n_Init(s_F_s_ShmName(), vl_bCreate);
}

int CShmAudio::m_F_n_Init(const QString &vl_sName, bool vl_bCreate)
{
    return m_F_n_OpenShareMem(vl_sName, vs_nMapSize, vl_bCreate);
}

int CShmAudio::m_F_n_Last() const
{
    // The index comes from shared memory, so a value outside the ring counts as slot 0 and is
    // never used to index the arrays.
    const int last = m_F_p_Info()->nLast.Load();
    return (last >= 0 && last < vs_nSlots) ? last : 0;
}

uint64_t CShmAudio::m_F_n_Slot(int vl_nSlot, BYTE **pl_pData, int *pl_nLen) const
{
    stDef_Info *info = m_F_p_Info();
    const uint64_t tm = info->nTm[vl_nSlot].Load(); // acquire: the packet is in place
    int len = info->nLen[vl_nSlot].Load();
    if (len < 0 || len > vs_nSlotSize)
        len = 0;
    // Points into the ring without copying; the twelfth packet after this one overwrites it.
    if (pl_pData)
        *pl_pData = info->byData[vl_nSlot];
    if (pl_nLen)
        *pl_nLen = len;
    return tm;
}

int CShmAudio::m_F_n_InsertFrame(uint64_t vl_nTm, const BYTE *pl_pData, int vl_nLen, bool vl_bReset)
{
    if (!m_F_n_IsOpen() || !pl_pData || vl_nLen <= 0)
        return 0;
    // A packet longer than a slot would overrun into the next: refused, ring unchanged.
    if (vl_nLen > vs_nSlotSize)
        return 0;
    stDef_Info *info = m_F_p_Info();
    int slot;
    if (vl_bReset)
    {
        m_S_ZeroMem();
        slot = 0;
    }
    else
        slot = (m_F_n_Last() + 1) % vs_nSlots;
    // Slot times must keep rising or the reader would pass over a packet: if the newest is 1000
    // and another 1000 arrives, it is stored as 1001.
    const uint64_t lastTm = info->nTm[m_F_n_Last()].Load();
    // Data and length go in before the time, because the time is what tells the reader that the
    // slot is new.
    std::memcpy(info->byData[slot], pl_pData, size_t(vl_nLen));
    info->nLen[slot] = vl_nLen;
    info->nTm[slot] = vl_nTm > lastTm ? vl_nTm : lastTm + 1;
    info->nLast = slot;
    return 1;
}

uint64_t CShmAudio::m_F_p_GetNextFrame(BYTE **pl_pData, int *pl_nLen)
{
    if (pl_pData)
        *pl_pData = nullptr;
    if (pl_nLen)
        *pl_nLen = 0;
    if (!m_F_n_IsOpen())
        return 0;
    // Folds the position into 0..11 before stepping, so 11 goes on to 0.
    const int next = ((vm_nPos % vs_nSlots + vs_nSlots) % vs_nSlots + 1) % vs_nSlots;
    if (m_F_p_Info()->nTm[next].Load() <= vm_nLastTm)
        return 0;
    const uint64_t tm = m_F_n_Slot(next, pl_pData, pl_nLen);
    vm_nPos = next;
    vm_nLastTm = tm;
    return tm;
}

uint64_t CShmAudio::m_F_p_GetNewest(BYTE **pl_pData, int *pl_nLen)
{
    if (pl_pData)
        *pl_pData = nullptr;
    if (pl_nLen)
        *pl_nLen = 0;
    if (!m_F_n_IsOpen())
        return 0;
    // Skips whatever lies between the old position and the newest packet.
    vm_nPos = m_F_n_Last();
    vm_nLastTm = m_F_n_Slot(vm_nPos, pl_pData, pl_nLen);
    return vm_nLastTm;
}

uint64_t CShmAudio::m_F_p_GetNewOutest(BYTE **pl_pData, int *pl_nLen)
{
    if (pl_pData)
        *pl_pData = nullptr;
    if (pl_nLen)
        *pl_nLen = 0;
    if (!m_F_n_IsOpen())
        return 0;
    // In a full ring the slot after the newest holds the oldest packet, the next to be
    // overwritten.
    vm_nPos = (m_F_n_Last() + 1) % vs_nSlots;
    vm_nLastTm = m_F_n_Slot(vm_nPos, pl_pData, pl_nLen);
    return vm_nLastTm;
}

uint64_t CShmAudio::m_F_p_GetNextOutFrame(BYTE **pl_pData, int *pl_nLen)
{
    if (!m_F_n_IsOpen())
    {
        if (pl_pData)
            *pl_pData = nullptr;
        if (pl_nLen)
            *pl_nLen = 0;
        return 0;
    }
    const int next = ((vm_nPos % vs_nSlots + vs_nSlots) % vs_nSlots + 1) % vs_nSlots;
    // No check against vm_nLastTm here: the slot may hold an old packet, which only the returned
    // time shows.
    return m_F_n_Slot(next, pl_pData, pl_nLen);
}
