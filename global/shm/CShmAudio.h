#pragma once

#include "base/CShareMem.h"
#include "global/shm/stDef_DecVideo.h"

#include <QString>

#include <cstdint>

// A ring of twelve audio packets in shared memory: one writer, one reader.
class CShmAudio : public CShareMem
{
public:
    using stDef_Info = stDef_LocalAudio;
    static constexpr int vs_nSlots = 12;
    static constexpr int vs_nSlotSize = 1600;
    static constexpr int vs_nMapSize = int(sizeof(stDef_Info));

    CShmAudio();
    ~CShmAudio();
    CShmAudio(const CShmAudio &) = default;
    CShmAudio &operator=(const CShmAudio &) = default;

    int m_F_n_Init(const QString &vl_sName, bool vl_bCreate);
    bool m_F_b_IsCreate() const { return m_F_n_IsOpen() != 0; }
    // 0 when not mapped, no data, or the packet does not fit a slot; else 1.
    int m_F_n_InsertFrame(uint64_t vl_nTm, const BYTE *pl_pData, int vl_nLen, bool vl_bReset);
    // Next packet after the cursor: its time, or 0 with null and 0 when nothing is new.
    uint64_t m_F_p_GetNextFrame(BYTE **pl_pData, int *pl_nLen);
    uint64_t m_F_p_GetNewest(BYTE **pl_pData, int *pl_nLen);
    uint64_t m_F_p_GetNewOutest(BYTE **pl_pData, int *pl_nLen);
    // The packet after the cursor, without moving it.
    uint64_t m_F_p_GetNextOutFrame(BYTE **pl_pData, int *pl_nLen);
    void m_S_SetLastPos() { vm_nPos = 0; }

private:
    stDef_Info *m_F_p_Info() const { return static_cast<stDef_Info *>(m_F_p_View()); }
    int m_F_n_Last() const;
    // Hands out a slot's packet; returns its time.
    uint64_t m_F_n_Slot(int vl_nSlot, BYTE **pl_pData, int *pl_nLen) const;

    int vm_nPos = 0;
    uint64_t vm_nLastTm = 0;
};

// The console's ring "New_Aduio_Data".
class CShmAudioLocal_QX : public CShmAudio
{
public:
    explicit CShmAudioLocal_QX(bool vl_bCreate);
    static QString s_F_s_ShmName() { return QStringLiteral("New_Aduio_Data"); }
};
