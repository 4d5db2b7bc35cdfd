/*
 * Plays the audio frame at the head of a slot's queue once the play time reaches it. A render call
 * replaces the decoder when codec or parameter differ from the last ones, sounds a new frame time
 * at most once, and leaves the release of the head to the base class. A new frame that may not
 * sound closes the output, and the next one that may opens it again.
 */
#include "record/playback/CRenderObj_A.h"

#include "codec/audio/CFfmpegDec_G711.h"
#include "codec/audio/CFfmpegDec_G726.h"
#include "codec/audio/CFfmpegDec_L16.h"
#include "global/env/CEnvObj.h"
#include "global/shm/stDef_SystemInfo.h"

namespace
{
    constexpr BYTE kLiveAudioOn = 2;
    // Bytes of PCM per coded byte at most: 2-bit G.726 gives four 16-bit samples a byte.
    constexpr size_t kPcmPerByte = 8;
}

CRenderObj_A::CRenderObj_A(CPtrListCS *pl_pQueue, CEnvObj *pl_pEnv, stDef_SystemInfo *pl_pSys, uint32_t vl_nSlot)
    : CRenderObj(pl_pQueue, pl_pEnv, pl_pSys, vl_nSlot)
{
}

CRenderObj_A::~CRenderObj_A()
{
    if (vm_pDecoder)
        vm_pDecoder->m_S_DeleteSelf(&vm_pDecoder);
    m_S_CloseOutput();
}

void CRenderObj_A::m_S_MakeDecoder(uint32_t vl_nCodec, uint32_t vl_nParam)
{
    if (vm_pDecoder)
        vm_pDecoder->m_S_DeleteSelf(&vm_pDecoder);
    // Kept even when no codec below matches, so that the next frame of the same kind does not come
    // back here.
    vm_nCodec = vl_nCodec;
    vm_nAudioParam = vl_nParam;
    if (vl_nCodec == QX_FourCC("L16 "))
        vm_pDecoder = new CFfmpegDec_L16();
    else if (vl_nCodec == QX_FourCC("G711") || vl_nCodec == QX_FourCC("PCMU"))
        vm_pDecoder = new CFfmpegDec_G711(true);
    else if (vl_nCodec == QX_FourCC("PCMA"))
        vm_pDecoder = new CFfmpegDec_G711(false);
    else if (vl_nCodec == QX_FourCC("G726"))
        vm_pDecoder = new CFfmpegDec_G726(int(vl_nParam));
}

void CRenderObj_A::m_S_CloseOutput()
{
    vm_wave.m_S_WaveClose();
    // Swapping with an empty vector gives the memory back, which clear() would keep as capacity.
    std::vector<BYTE>().swap(vm_buf);
}

void CRenderObj_A::m_S_Play(const stDef_FrameNode &vl_node)
{
    if (!vm_wave.m_F_n_IsOpen())
    {
        WAVEFORMATEX fmt{};
        fmt.wFormatTag = 1;
        fmt.nChannels = 1;
        fmt.nSamplesPerSec = 8000;
        fmt.nAvgBytesPerSec = 16000;
        fmt.nBlockAlign = 2;
        fmt.wBitsPerSample = 16;
        if (!vm_wave.m_F_n_WaveOpen(&fmt, 0))
            return;
    }
    const BYTE *pOut = vl_node.data.data();
    int nOut = int(vl_node.data.size());
    if (vm_pDecoder)
    {
        // A frame of 320 coded bytes gets 2560 bytes of room, of which G.711 needs 640.
        vm_buf.resize(vl_node.data.size() * kPcmPerByte);
        nOut = vm_pDecoder->m_F_n_Decoder(const_cast<BYTE *>(vl_node.data.data()), int(vl_node.data.size()),
                                          vm_buf.data(), int(vm_buf.size()));
        pOut = vm_buf.data();
    }
    if (nOut > 0)
    {
        vm_wave.m_S_WavePlay(pOut, nOut);
        vm_nPlayed += uint64_t(nOut);
    }
}

int CRenderObj_A::m_F_n_Render(uint64_t vl_nTm, bool vl_bForward)
{
    if (!vl_bForward)
        return 0;
    auto *pNode = static_cast<stDef_FrameNode *>(vm_pQueue->m_F_p_GetHead());
    if (!pNode)
        return 0;
    if (pNode->m_F_n_Time() > vl_nTm)
        return 1;
    if (!pNode->m_F_b_IsFiller() && (pNode->nCodec != vm_nCodec || pNode->nParam[0] != vm_nAudioParam))
        m_S_MakeDecoder(pNode->nCodec, pNode->nParam[0]);
    // The last frame stays queued and is met again on later calls; its unchanged time keeps it
    // from sounding twice.
    if (pNode->m_F_n_Time() != vm_nLastTm)
    {
        vm_nLastTm = pNode->m_F_n_Time();
        int nDev = -1, nCell = -1;
        if (vm_pEnv)
            vm_pEnv->m_S_GettFocus(nDev, nCell);
        if (vm_pSys && vm_pSys->byLiveAudio == kLiveAudioOn && nCell == int(vm_nSlot) && !pNode->m_F_b_IsFiller())
            m_S_Play(*pNode);
        else if (vm_wave.m_F_n_IsOpen() || !vm_buf.empty())
            m_S_CloseOutput();
    }
    m_S_DropHead();
    return 0;
}
