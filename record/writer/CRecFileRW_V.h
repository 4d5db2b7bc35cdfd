#pragma once

#include "record/writer/CRecFileRW.h"

#include "record/CRecordProfile.h"


#include "global/shm/CShmEncVideo.h"

class CShmEncVideo_QX;
struct stDef_EncVideoInfo;

// Writer of the main or the sub stream of a device: reads "New_QX_Video_Encoder_%03d%03d%01d"
// of the recorded channel and writes "V" or "SV" pairs.
class CRecFileRW_V : public CRecFileRW
{
public:
    CRecFileRW_V(stDef_RecInfo *pl_pRecInfo, int vl_nStream);
    // Closes and registers the pair, then releases the ring and the profile object.
    ~CRecFileRW_V() override;

    int m_F_n_CloseFile() override;
    void m_S_SetFileHeader() override;
    bool m_F_b_UpdateRecord(const QString &vl_sImagePath, nsRecord::stDef_FileHeader *pl_pHeader,
                            uint32_t vl_nSize) override;
    int m_F_n_WriteFrame() override;
    QxShm::Signal::Watch m_F_st_RingWatch() override;

private:
    // Copies one frame of the ring to the pair: its result, -1 when it does not fit.
    int m_F_n_StoreRingFrame(const BYTE *pl_pFrame, uint32_t vl_nFoundSize);
    // A frame overwritten while written: the pair closes at its last whole GOP.
    int m_F_n_Overwritten();
    CRecordProfile_V vm_objProfile;
    CShmEncVideo_QX *vm_pRing = nullptr;
    stDef_EncVideoInfo *vm_pRingInfo = nullptr;
    BYTE vm_byHeader[nsRecord::vs_nFrameHeaderSize]; // the header copy that goes to the file
    // The ring was seen not streaming, holding frames up to this time (0: empty): a restart
    // then takes every GOP that came after, not only the newest of a first burst.
    bool vm_bWatchedIdle = false;
    uint64_t vm_nIdleTm = 0;
    // After a start: frames up to this time are on the disks already (0: none).
    uint64_t vm_nSkipUpTo = 0;
};
