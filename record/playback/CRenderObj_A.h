#pragma once

#include "record/playback/CRenderObj.h"

#include "base/media/CWaveOut.h"

#include <atomic>
#include <vector>

class CFfmpegDecA;

// Decodes and plays the due audio frame of a slot: only forward, only for the focused
// cell and only while the console's live-audio switch is on.
class CRenderObj_A final : public CRenderObj
{
public:
    CRenderObj_A(CPtrListCS *pl_pQueue, CEnvObj *pl_pEnv, stDef_SystemInfo *pl_pSys, uint32_t vl_nSlot);
    ~CRenderObj_A() override;

    int m_F_n_Render(uint64_t vl_nTm, bool vl_bForward) override;
    // PCM bytes handed to the sound output since construction.
    uint64_t m_F_n_GetPlayedBytes() const { return vm_nPlayed; }

private:
    void m_S_MakeDecoder(uint32_t vl_nCodec, uint32_t vl_nParam);
    void m_S_Play(const stDef_FrameNode &vl_node);
    void m_S_CloseOutput();

    CWaveOut vm_wave;
    uint32_t vm_nAudioParam = 0;
    CFfmpegDecA *vm_pDecoder = nullptr;
    uint64_t vm_nLastTm = 0;
    std::vector<BYTE> vm_buf; // PCM out, sized to each frame's decoded length
    std::atomic<uint64_t> vm_nPlayed{0};
};
