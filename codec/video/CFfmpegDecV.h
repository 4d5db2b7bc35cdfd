#pragma once

#include "codec/CFfmpegBase.h"
#include "codec/video/CVDecBase.h"

#include <memory>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
class CHwAccelCtx;
class CSwsYV12;

// Video decoder over FFmpeg: one access unit per call, the picture handed out as YV12.
// The concrete classes below fix the codec.
class CFfmpegDecV : public CFfmpegBase, public CVDecBase
{
public:
    int m_F_n_Decoder(stDef_DecParam param) override;
    int m_F_n_Drain(stDef_DecParam param) override;
    int m_F_n_GetCodecId() const { return m_nCodecId; }

    // Nonzero when the processor has SSE4.1; -1 until the first decoder is built.
    static int vs_nSupportSSE41;

protected:
    CFfmpegDecV(int codecId, int width, int height, bool useDxva);
    ~CFfmpegDecV();

    // Planar 4:2:0 (planes Y, U, V) into destination as Y, V, U. planes are advanced in place.
    static void s_S_BufCopyYUV420(int width, int height, unsigned char *destination,
                                  unsigned char *planes[3], int strides[3]);
    // Planar 4:2:2 into destination as YV12 4:2:0, taking every second chroma row.
    static void s_S_BufCopyYUV422(int width, int height, unsigned char *destination,
                                  unsigned char *planes[3], int strides[3]);

private:
    int m_F_n_Output(const stDef_DecParam &param);

    AVCodecContext *m_pCtx = nullptr;
    AVFrame *m_pFrame = nullptr;
    AVPacket *m_pPacket = nullptr;
    std::unique_ptr<CHwAccelCtx> m_pHw;
    std::unique_ptr<CSwsYV12> m_pSws; // pictures in formats other than planar 4:2:0 / 4:2:2
    int m_nCodecId = -1;
    bool m_bOpen = false;
    bool m_bDraining = false; // the end of the stream was signalled to the codec
};
