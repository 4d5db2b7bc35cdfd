#pragma once

#include "codec/CFfmpegBase.h"
#include "base/CMemManage.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

// JPEG still-picture encoder: one planar 4:2:0 picture in, one JPEG file image out, kept
// in the inherited buffer. The encoder is made for one picture size and made again when
// the size changes.
class CFFMEncJpg : public CFfmpegBase, public CMemManage
{
public:
    CFFMEncJpg();
    ~CFFMEncJpg();

    // The JPEG size in bytes, 0 on failure; the image is read through m_F_p_GetMemPoint.
    // The buffer of width x height x 2 bytes bounds one image: a larger one is refused.
    int m_F_n_Encode(int width, int height, unsigned char *y, int yStride, unsigned char *u,
                     int uStride, unsigned char *v, int vStride, int unused);
    int m_F_n_GetEncodedLen() const { return m_nEncodedLen; }

protected:
    void m_S_Init(int width, int height);
    void m_S_Uninit();

private:
    void m_S_UninitLocked();

    int m_nEncodedLen = 0;
    AVCodecContext *m_pCtx = nullptr;
    AVFrame *m_pFrame = nullptr;
    AVPacket *m_pPacket = nullptr; // set exactly while an encoder is ready
};
