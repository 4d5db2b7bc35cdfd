#pragma once

#include "record/writer/CRecFileRW.h"

#include "record/CRecordProfile.h"

#include "global/shm/CShmEncAudio.h"

class CShmEncAudio_QX;
namespace nsBase
{
    struct stDef_StreamReq;
}

// Writer of a device's audio: reads "New_QX_Audio_Encoder_%03d%03d0" of the recorded
// channel while the channel's audio is recorded (byte 2 of its main-stream request record)
// and writes "A" pairs; every audio frame is a GOP of its own.
class CRecFileRW_A : public CRecFileRW
{
public:
    // pl_pRequest: the channel's main-stream record of the stream-request table, or null
    // (no table: the audio is not recorded).
    CRecFileRW_A(stDef_RecInfo *pl_pRecInfo, nsBase::stDef_StreamReq *pl_pRequest);
    ~CRecFileRW_A() override;

    int m_F_n_CloseFile() override;
    void m_S_SetFileHeader() override;
    bool m_F_b_UpdateRecord(const QString &vl_sImagePath, nsRecord::stDef_FileHeader *pl_pHeader,
                            uint32_t vl_nSize) override;
    int m_F_n_WriteFrame() override;
    QxShm::Signal::Watch m_F_st_RingWatch() override;

private:
    CRecordProfile_A vm_objProfile;
    CShmEncAudio_QX *vm_pRing = nullptr;
    stDef_EncAudioInfo *vm_pRingInfo = nullptr;
    nsBase::stDef_StreamReq *vm_pRequest;
    BYTE vm_buf[CShmEncAudio::vs_nMaxGopSize];
};
