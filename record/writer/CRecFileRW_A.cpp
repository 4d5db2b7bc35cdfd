/*
 * Copies one audio frame per step from the channel's shared-memory ring into the open record pair.
 * m_F_n_WriteFrame opens the ring when it is missing, passes the request and recording gates,
 * copies the frame into vm_buf, checks that it was not rewritten meanwhile and hands it to
 * m_F_n_StoreFrame of the base class. The base calls back into this class for the file header and
 * the registration, so vm_objProfile must outlive the pair. vm_bRestart links the steps: while it
 * is set, the next read takes the newest frame rather than the next one.
 */
#include "record/writer/CRecFileRW_A.h"

#include "record/CRecordFile.h"

#include "global/env/CEnvObj.h"
#include "global/shm/CShmEncAudio_QX.h"
#include "global/shm/stDef_DevChIndex.h"
#include "global/shm/stDef_DeviceInfo.h"

#include <atomic>
#include <cstring>

CRecFileRW_A::CRecFileRW_A(stDef_RecInfo *pl_pRecInfo, nsBase::stDef_StreamReq *pl_pRequest)
    : CRecFileRW(pl_pRecInfo, 0), vm_pRequest(pl_pRequest)
{
}

CRecFileRW_A::~CRecFileRW_A()
{
    m_F_n_CloseFile();
    if (vm_pRing)
        vm_pRing->m_S_DeleteSelf(&vm_pRing);
}

int CRecFileRW_A::m_F_n_CloseFile()
{
    // The base goes first, since its close registers the pair through vm_objProfile, which must
    // still hold that pair's record.
    const int n = CRecFileRW::m_F_n_CloseFile();
    vm_objProfile.m_S_Close();
    return n;
}

void CRecFileRW_A::m_S_SetFileHeader()
{
    // Zero-filled, so the name is an empty string while no ring is open and stays terminated for a
    // codec field of up to 16 bytes.
    char szCodec[17] = {};
    if (vm_pRingInfo)
        std::memcpy(szCodec, vm_pRingInfo->szCodec, sizeof(vm_pRingInfo->szCodec));
    CRecordFile::s_S_InitFileHeader_A(vm_stFileHeader, m_F_s_DeviceName(), pm_stRecInfo->nDevIndex,
                                      pm_stRecInfo->nRecMode, szCodec);
}

bool CRecFileRW_A::m_F_b_UpdateRecord(const QString &vl_sImagePath, nsRecord::stDef_FileHeader *pl_pHeader,
                                      uint32_t vl_nSize)
{
    if (vl_sImagePath.isEmpty())
        return false;
    if (vm_objProfile.m_F_b_UpdateRecord(vl_sImagePath, pl_pHeader, static_cast<int>(vl_nSize), 0))
        return true;
    m_S_Diag(emDef_DiagRegister, "%s CRecFileRW_A::m_F_b_UpdateRecord err", vl_sImagePath.toUtf8().constData());
    return false;
}

int CRecFileRW_A::m_F_n_WriteFrame()
{
    m_S_RecoverOnce();
    if (!vm_pRing)
    {
        vm_bRestart = true;
        const uint64_t nNow = pm_stRecInfo->m_F_n_Now();
        // The second test covers a clock set back: with the next try at 5100 and the clock now at
        // 1000, the gap of 4100 exceeds 100, so the ring is looked for at once instead of 4.1
        // seconds later.
        if (nNow < vm_nNextRingTry && vm_nNextRingTry - nNow <= vs_nRingRetryMs)
            return 0;
        vm_nNextRingTry = nNow + vs_nRingRetryMs;
        vm_pRing = pm_stRecInfo->pEnv->m_F_p_NewShmEncAudio(static_cast<int>(pm_stRecInfo->nDevIndex),
                                                            static_cast<int>(pm_stRecInfo->nChannel), 0, false);
        if (!vm_pRing)
            return 0;
        vm_sRingName = vm_pRing->m_F_s_GetShmName().toUtf8();
        vm_pRingInfo = vm_pRing->m_F_p_GetData();
        if (!vm_pRingInfo)
        {
            vm_pRing->m_S_DeleteSelf(&vm_pRing);
            return 0;
        }
        vm_nNextRingTry = 0;
    }
    // Audio not recorded: an open pair stays open and gets nothing more.
    if (!vm_pRequest || vm_pRequest->byRecordAudio.Load() == 0)
    {
        vm_bRestart = true;
        return 0;
    }
    if (!m_F_b_MayRecord(vm_pRingInfo->nStatus.Load()))
        return 0;
    const nsRecord::stDef_FrameHeader *p = vm_bRestart ? vm_pRing->m_F_p_GetFrameNewest() : vm_pRing->m_F_p_GetFrameNext();
    vm_bRestart = false;
    if (!p)
        return 0;
    ++vm_nFramesTaken;
    // Copied out of the slot; a slot rewritten during the copy shows another time.
    nsRecord::stDef_FrameHeader fh;
    std::memcpy(&fh, p, sizeof(fh));
    // The size is tested on the private copy, which also gives the length of the next copy, so a
    // slot rewritten in between cannot change it after the test.
    if (fh.nSize > static_cast<uint32_t>(CShmEncAudio::vs_nMaxPayload))
        return 0;
    std::memcpy(vm_buf, p, sizeof(fh) + fh.nSize);
    // Keeps the second read of the time from moving ahead of the payload copy, which would defeat
    // the comparison.
    std::atomic_thread_fence(std::memory_order_acquire);
    uint64_t nTm;
    std::memcpy(&nTm, reinterpret_cast<const BYTE *>(p) + offsetof(nsRecord::stDef_FrameHeader, nTm), sizeof(nTm));
    if (nTm != fh.nTm)
    {
        vm_bRestart = true;
        return 0;
    }
    return m_F_n_StoreFrame(vm_buf, vm_buf + nsRecord::vs_nFrameHeaderSize, true);
}

QxShm::Signal::Watch CRecFileRW_A::m_F_st_RingWatch()
{
    return QxShm::Signal::Now(vm_pRing ? vm_pRing->m_F_p_Signal() : nullptr);
}
