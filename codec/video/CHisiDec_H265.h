#pragma once

#include "codec/video/CVDecBase.h"

#include <memory>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
class CSwsYV12;

// H.265 decoder created lazily at the first key frame, sized from its sequence parameter
// set and created again whenever the picture size changes.
class CHisiDec_H265 final : public CVDecBase
{
public:
    // Largest access unit taken; longer units are refused.
    static constexpr int kInputBufSize = 13045312;

    CHisiDec_H265();
    int m_F_n_Decoder(stDef_DecParam param) override;
    void m_S_DeleteSelf(CVDecBase **holder) override;
    int m_F_n_Drain(stDef_DecParam param) override;

protected:
    // (Re)creates the decoder from the parameter sets at the head of the unit.
    void m_S_Init(const stDef_DecParam &param);

private:
    ~CHisiDec_H265();
    int m_F_n_DecodeOnce(const stDef_DecParam &param, bool mayRetry);
    // Hands out m_pFrame (copied when param has an output) and releases it; 1 when copied.
    int m_F_n_Output(const stDef_DecParam &param);
    void m_S_Close();
    int m_F_n_Copy(const AVFrame *frame, unsigned char *output);

    AVCodecContext *m_pDec = nullptr; // null until created
    std::unique_ptr<unsigned char[]> m_pInput;
    int m_nWidth = 0;  // size the current decoder delivered first
    int m_nHeight = 0;
    bool m_bDraining = false; // the end of the stream was signalled to m_pDec
    AVFrame *m_pFrame = nullptr;
    AVPacket *m_pPacket = nullptr;
    std::unique_ptr<CSwsYV12> m_pSws;
};
