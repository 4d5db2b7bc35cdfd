#include "record/writer/CRecFileRW_V.h"

#include "record/CRecordFile.h"

#include "global/env/CEnvObj.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/stDef_DeviceInfo.h"
#include "base/CSFunc.h"

#include <algorithm>
#include <cstring>

namespace
{

    WORD ToWord(int32_t v)
    {
        return static_cast<WORD>(std::clamp<int32_t>(v, 0, 0xFFFF));
    }
}

CRecFileRW_V::CRecFileRW_V(stDef_RecInfo *pl_pRecInfo, int vl_nStream) : CRecFileRW(pl_pRecInfo, vl_nStream)
{
}

CRecFileRW_V::~CRecFileRW_V()
{
    m_F_n_CloseFile();
    if (vm_pRing)
        vm_pRing->m_S_DeleteSelf(&vm_pRing);
}

int CRecFileRW_V::m_F_n_CloseFile()
{
    const int n = CRecFileRW::m_F_n_CloseFile();
    vm_objProfile.m_S_Close();
    return n;
}

void CRecFileRW_V::m_S_SetFileHeader()
{
    char szCodec[9] = {};
    WORD nWidth = 0, nHeight = 0;
    if (vm_pRingInfo)
    {
        // The ring keeps its codec text in UTF-16; the header compares it as narrow text.
        for (int i = 0; i < 8 && vm_pRingInfo->szCodec[i]; ++i)
            szCodec[i] = vm_pRingInfo->szCodec[i] < 0x80 ? static_cast<char>(vm_pRingInfo->szCodec[i]) : '?';
        nWidth = ToWord(vm_pRingInfo->nWidth.Load());
        nHeight = ToWord(vm_pRingInfo->nHeight.Load());
    }
    CRecordFile::s_S_InitFileHeader_V(vm_stFileHeader, m_F_s_DeviceName(), pm_stRecInfo->nDevIndex,
                                      pm_stRecInfo->nRecMode, nWidth, nHeight, szCodec);
}

bool CRecFileRW_V::m_F_b_UpdateRecord(const QString &vl_sImagePath, nsRecord::stDef_FileHeader *pl_pHeader,
                                      uint32_t vl_nSize)
{
    if (vl_sImagePath.isEmpty())
        return false;
    if (vm_objProfile.m_F_b_UpdateRecord(vl_sImagePath, pl_pHeader, static_cast<int>(vl_nSize), vm_nStream))
        return true;
    m_S_Diag(emDef_DiagRegister, "%s CRecFileRW_V::m_F_b_UpdateRecord err", vl_sImagePath.toUtf8().constData());
    return false;
}

int CRecFileRW_V::m_F_n_WriteFrame()
{
    m_S_RecoverOnce();
    if (!vm_pRing)
    {
        vm_bRestart = true;
        const uint64_t nNow = pm_stRecInfo->m_F_n_Now();
        if (nNow < vm_nNextRingTry && vm_nNextRingTry - nNow <= vs_nRingRetryMs)
            return 0;
        vm_nNextRingTry = nNow + vs_nRingRetryMs;
        vm_pRing = pm_stRecInfo->pEnv->m_F_p_NewShmEncVideo(static_cast<int>(pm_stRecInfo->nDevIndex),
                                                            static_cast<int>(pm_stRecInfo->nChannel), vm_nStream, false);
        if (!vm_pRing)
        {
            // A ring made after this look holds only new frames.
            vm_bWatchedIdle = true;
            vm_nIdleTm = 0;
            return 0;
        }
        vm_pRing->m_S_SetLag(CShmEncVideo::emLag_InOrder);
        vm_sRingName = vm_pRing->m_F_s_GetShmName().toUtf8();
        vm_pRingInfo = vm_pRing->m_F_p_GetData();
        if (!vm_pRingInfo)
        {
            vm_pRing->m_S_DeleteSelf(&vm_pRing);
            return 0;
        }
        vm_nNextRingTry = 0;
    }
    const int nStatus = vm_pRingInfo->nStatus.Load();
    if (nStatus != 2 || vm_pRingInfo->nNewestTm.Load() == 0)
    {
        vm_bWatchedIdle = true;
        vm_nIdleTm = vm_pRingInfo->nNewestTm.Load();
    }
    if (!m_F_b_MayRecord(nStatus))
        return 0;
    // A ring that holds nothing yet (just connected, or reset) has no frame to miss.
    if (vm_pRingInfo->nNewestTm.Load() == 0)
    {
        vm_bRestart = true;
        return 0;
    }
    // A writer that starts goes on after the last frame its stream has on the disks, so a
    // restart of the service loses nothing the ring still holds.
    const uint64_t nNewest = vm_pRingInfo->nNewestTm.Load();
    if (vm_bRestart && vm_nResumeTm != 0)
    {
        const bool bResume = nNewest >= vm_nResumeTm && nNewest - vm_nResumeTm <= vs_nResumeMaxMs;
        vm_nSkipUpTo = bResume ? vm_nResumeTm : 0;
        vm_nResumeTm = 0;
        if (bResume)
            CSFunc::s_S_Debug("%s goes on from the ring after %llu, its last recorded frame", vm_sRingName.constData(),
                              static_cast<unsigned long long>(vm_nSkipUpTo));
    }
    // The ring's cursor reads in order: a writer held up (a slow disk, a starved processor)
    // catches up on every frame the ring still holds.
    for (int nSkipped = 0;; ++nSkipped)
    {
        CShmEncVideo::stDef_FrameInfo info;
        const int r = !vm_bRestart      ? vm_pRing->m_F_n_GetFrameNext(info, true)
                      : vm_nSkipUpTo    ? vm_pRing->m_F_n_GetFrameAfterFromI(info, true, vm_nSkipUpTo)
                      : vm_bWatchedIdle ? vm_pRing->m_F_n_GetFrameAfterFromI(info, true, vm_nIdleTm)
                                        : vm_pRing->m_F_n_GetFrameNewestFromI(info, true);
        vm_bRestart = false;
        vm_bWatchedIdle = false;
        if (r == 1)
            ++vm_nFramesTaken;
        if (r == 2)
        {
            CSFunc::s_S_Debug("%s emVal_GetFrameRetuen_FrameError %s ", vm_sRingName.constData(),
                              m_F_s_GetImagePath().left(2).toUtf8().constData());
            m_F_n_CloseFile();
            vm_bRestart = true;
            vm_nSkipUpTo = 0;
            return 0;
        }
        if (r != 1)
            return 0;
        if (info.bOverwritten && (info.nLostFrames != 0 || info.nLostMs != 0))
        {
            // The ring's writer came round to frames not yet recorded: the pair ends at what
            // was recorded, the next one begins at the oldest whole GOP still held.
            m_S_ReportLoss(info.nLostFrames, info.nLostMs);
            m_F_n_CloseFile();
        }
        // The GOP of the last recorded frame is on the disk up to that frame, and its rest
        // has no key frame to open a pair with.
        const uint64_t nTm = info.pFrame->nTm;
        if (vm_nSkipUpTo != 0)
        {
            if (nTm <= vm_nSkipUpTo && nSkipped < 2 * CShmEncVideo::vs_nMaxFrameOneGop)
                continue;
            vm_nSkipUpTo = 0;
        }
        const int n = m_F_n_StoreRingFrame(reinterpret_cast<const BYTE *>(info.pFrame), info.nSize);
        if (n < 0 || !vm_pRing->m_F_b_FrameIntact(info))
            return m_F_n_Overwritten();
        return n;
    }
}

int CRecFileRW_V::m_F_n_StoreRingFrame(const BYTE *pl_pFrame, uint32_t vl_nFoundSize)
{
    // The payload goes from the ring to the file in the same write as the header copy; the
    // frame counts only when the ring's writer has not come round to its GOP meanwhile. A size
    // other than the one found (bounded by the frame's slot) means the header changed under us.
    std::memcpy(vm_byHeader, pl_pFrame, sizeof(vm_byHeader));
    uint32_t nSize;
    std::memcpy(&nSize, vm_byHeader, sizeof(nSize));
    if (nSize != vl_nFoundSize)
        return -1;
    return m_F_n_StoreFrame(vm_byHeader, pl_pFrame + sizeof(vm_byHeader), CRecordFile::s_F_b_IsKeyFrame(vm_byHeader));
}

int CRecFileRW_V::m_F_n_Overwritten()
{
    CSFunc::s_S_Debug("%s emVal_GetFrameRetuen_FrameError %s (frame overwritten while written)",
                      vm_sRingName.constData(), m_F_s_GetImagePath().left(2).toUtf8().constData());
    return m_F_n_CloseAtLastGop();
}

QxShm::Signal::Watch CRecFileRW_V::m_F_st_RingWatch()
{
    return QxShm::Signal::Now(vm_pRing ? vm_pRing->m_F_p_Signal() : nullptr);
}
