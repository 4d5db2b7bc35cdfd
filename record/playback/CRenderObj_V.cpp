/*
 * Decodes the video frame at the head of a slot's queue into the slot's picture once the play time
 * reaches it. The decoder follows the frame's codec, the time stored with the picture tells which
 * frame was handled last, and the return value reports whether the play time is reached.
 */
#include "record/playback/CRenderObj_V.h"

#include "codec/video/CFfmpegDec_H264.h"
#include "codec/video/CFfmpegDec_MJPG.h"
#include "codec/video/CFfmpegDec_MPG4.h"
#include "codec/video/CHisiDec_H265.h"
#include "global/shm/CPlaybackDecVideo.h"

CRenderObj_V::CRenderObj_V(CPtrListCS *pl_pQueue, CEnvObj *pl_pEnv, stDef_SystemInfo *pl_pSys, uint32_t vl_nSlot,
                           CPlaybackDecVideo *pl_pPicture)
    : CRenderObj(pl_pQueue, pl_pEnv, pl_pSys, vl_nSlot), vm_pPicture(pl_pPicture)
{
}

CRenderObj_V::~CRenderObj_V()
{
    if (vm_pDecoder)
        vm_pDecoder->m_S_DeleteSelf(&vm_pDecoder);
    // The picture was passed in, so it is reset here but not deleted.
    if (vm_pPicture)
        vm_pPicture->m_S_ResetBuf();
}

void CRenderObj_V::m_S_MakeDecoder(uint32_t vl_nCodec)
{
    if (vm_pDecoder)
        vm_pDecoder->m_S_DeleteSelf(&vm_pDecoder);
    vm_nCodec = vl_nCodec;
    if (vl_nCodec == QX_FourCC("H264"))
        vm_pDecoder = new CFfmpegDec_H264(0, 0, false);
    else if (vl_nCodec == QX_FourCC("H265"))
        vm_pDecoder = new CHisiDec_H265();
    else if (vl_nCodec == QX_FourCC("XVID"))
        vm_pDecoder = new CFfmpegDec_MPG4(0, 0, false);
    else if (vl_nCodec == QX_FourCC("MJPG"))
        vm_pDecoder = new CFfmpegDec_MJPG(0, 0, false);
}

int CRenderObj_V::m_F_n_Render(uint64_t vl_nTm, bool vl_bForward)
{
    auto *pNode = static_cast<stDef_FrameNode *>(vm_pQueue->m_F_p_GetHead());
    if (!pNode)
        return 0;
    const uint64_t nFrameTm = pNode->m_F_n_Time();
    // With play time 1000, a frame at 1040 has to wait when playing forward but is due when
    // playing backward.
    if (vl_bForward ? nFrameTm > vl_nTm : nFrameTm < vl_nTm)
        return 1;
    CPlaybackDecVideo::stDef_Info *pInfo = vm_pPicture ? vm_pPicture->m_F_p_GetWriteData() : nullptr;
    if (!pInfo)
    {
        // Without a buffer to write to, the queue still moves on.
        m_S_DropHead();
        return 0;
    }
    if (!pNode->m_F_b_IsFiller())
    {
        pInfo->byNotCurrent = 0;
        if (pNode->nCodec != vm_nCodec)
            m_S_MakeDecoder(pNode->nCodec);
        // A codec without decoder keeps the picture and its time as they were.
        if (vm_pDecoder && nFrameTm != uint64_t(pInfo->nTm))
        {
            CVDecBase::stDef_DecParam p;
            p.pInput = pNode->data.data();
            p.nInputLen = int32_t(pNode->data.size());
            p.nParamSetLen = pNode->m_F_n_Extra();
            p.pOutput = pInfo->byPicture;
            p.nOutputCap = vm_pPicture->m_F_n_GetMaxImageSize();
            p.pBmi = &pInfo->bmih;
            vm_pDecoder->m_F_n_Decoder(p);
            pInfo->nTm = nFrameTm;
        }
    }
    else
    {
        // A filler leaves the old pixels alone and changes just the mark and the time.
        pInfo->byNotCurrent = 1;
        pInfo->nTm = nFrameTm;
    }
    m_S_DropHead();
    // At play time 1000 a frame of 960 gives 0 and one of 1000 gives 1.
    return uint64_t(pInfo->nTm) == vl_nTm ? 1 : 0;
}
