#pragma once

#include "base/CShareMem.h"
#include "global/shm/stDef_EncRing.h"

#include <QString>

#include <cstdint>
#include <string>

// Ring of ten encoded audio frames, one frame per slot. Readers trail the writer by one
// frame: a frame becomes readable once the next one has been appended. The writer notifies
// the ring's signal (CShareMem::m_F_p_Signal) after each frame and after a reset.
class CShmEncAudio : public CShareMem
{
public:
    using st_AudioInfo = stDef_EncAudioInfo;

    static constexpr int vs_nMaxGop = 10;
    static constexpr int vs_nMaxGopSize = 1620;
    static constexpr int vs_nMaxPayload = vs_nMaxGopSize - int(sizeof(nsRecord::stDef_FrameHeader));
    static constexpr int vs_nMapSize = 16408;

    CShmEncAudio();
    virtual ~CShmEncAudio();
    CShmEncAudio(const CShmEncAudio &) = default;
    CShmEncAudio &operator=(const CShmEncAudio &) = default;

    int m_F_n_Init(const QString &vl_sName, bool vl_bCreate);
    st_AudioInfo *m_F_p_GetData() const { return vm_pAudioInfo; }
    // The codec text of the ring header ("PCMU", "G726-32", "L16" ...); empty without a ring.
    std::string m_F_s_Codec() const;
    void m_S_ResetBuf();
    // Writer: false when not open or the payload does not fit a slot.
    bool m_F_n_Add(uint64_t vl_nTm, const BYTE *pl_pData, int vl_nLen);
    // Reader: frame header (payload follows), null when nothing new.
    const nsRecord::stDef_FrameHeader *m_F_p_GetFrameNext();
    const nsRecord::stDef_FrameHeader *m_F_p_GetFrameNewest();

private:
    const nsRecord::stDef_FrameHeader *m_F_p_Slot(int vl_nSlot) const;

    st_AudioInfo *vm_pAudioInfo = nullptr;
    BYTE *vm_pSlot[vs_nMaxGop] = {};
    int vm_nCurSlot = -1;
};

static_assert(CShmEncAudio::vs_nMapSize >= int(sizeof(stDef_EncAudioInfo)) + CShmEncAudio::vs_nMaxGop * CShmEncAudio::vs_nMaxGopSize);
