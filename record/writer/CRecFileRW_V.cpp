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

int CRecFileRW_V::m_F_n_ReadFrame()
{
    CShmEncVideo::stDef_FrameInfo info;
    const int r = vm_bRestart ? vm_pRing->m_F_n_GetFrameNewestFromI(info, true)
                              : vm_pRing->m_F_n_GetFrameNext(info, true);
    vm_bRestart = false;
    if (r != 1)
        return r == 2 ? 2 : 0;
    // The frame is copied out and used only when the writer of the ring has not come
    // round to its GOP during the copy.
    nsRecord::stDef_FrameHeader fh;
    std::memcpy(&fh, info.pFrame, sizeof(fh));
    const uint64_t nNeed = uint64_t(sizeof(fh)) + fh.nSize;
    if (nNeed > static_cast<uint64_t>(vm_pRing->m_F_n_GetGopSize()))
        return 2;
    if (vm_buf.size() < nNeed)
        vm_buf.resize(nNeed);
    std::memcpy(vm_buf.data(), info.pFrame, nNeed);
    if (!vm_pRing->m_F_b_FrameIntact(info))
        return 2;
    return 1;
}

int CRecFileRW_V::m_F_n_WriteFrame()
{
    if (!vm_pRing)
    {
        vm_bRestart = true;
        vm_pRing = pm_stRecInfo->pEnv->m_F_p_NewShmEncVideo(static_cast<int>(pm_stRecInfo->nDevIndex),
                                                            static_cast<int>(pm_stRecInfo->nChannel), vm_nStream, false);
        if (!vm_pRing)
            return 0;
        vm_sRingName = vm_pRing->m_F_s_GetShmName().toUtf8();
        vm_pRingInfo = vm_pRing->m_F_p_GetData();
        if (!vm_pRingInfo)
        {
            vm_pRing->m_S_DeleteSelf(&vm_pRing);
            return 0;
        }
    }
    if (!m_F_b_MayRecord(vm_pRingInfo->nStatus.Load()))
        return 0;
    // A ring that holds nothing yet (just connected, or reset) has no frame to miss.
    if (vm_pRingInfo->nNewestTm.Load() == 0)
    {
        vm_bRestart = true;
        return 0;
    }
    const int r = m_F_n_ReadFrame();
    if (r == 2)
    {
        CSFunc::s_S_Debug("%s emVal_GetFrameRetuen_FrameError %s ", vm_sRingName.constData(),
                          m_F_s_GetImagePath().left(2).toUtf8().constData());
        m_F_n_CloseFile();
        vm_bRestart = true;
        return 0;
    }
    if (r != 1)
        return 0;
    BYTE *pHeader = vm_buf.data();
    return m_F_n_StoreFrame(pHeader, pHeader + nsRecord::vs_nFrameHeaderSize,
                            CRecordFile::s_F_b_IsKeyFrame(pHeader));
}
