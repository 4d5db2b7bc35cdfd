#pragma once

#include "codec/CFfmpegBase.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

// Audio decoder over FFmpeg: one received packet in, 16-bit native-endian PCM out
// (8000 Hz). The concrete classes below fix the codec. Objects are created with new and
// destroyed only through m_S_DeleteSelf.
class CFfmpegDecA : public CFfmpegBase
{
public:
    // Decodes one packet; the PCM bytes written to output, 0 when nothing came out.
    // outputCap < 0 stands for the size the caller is told to provide: 2 bytes for every
    // coded sample of the packet. Nothing is ever written beyond the capacity.
    int m_F_n_Decoder(unsigned char *input, int length, unsigned char *output, int outputCap = -1);
    bool m_F_n_IsKey() const { return m_bKey; }
    int m_F_n_GetCodecId() const { return m_nCodecId; }

    // Stores null into *holder (when given), then destroys the object.
    virtual void m_S_DeleteSelf(CFfmpegDecA **holder) = 0;

protected:
    // rate: the coded bit rate in bits per second; for G.726 it fixes the code-word size.
    CFfmpegDecA(int codecId, int rate, int channels);
    ~CFfmpegDecA();

private:
    // PCM bytes that a packet of length coded bytes decodes to (2 bytes per sample).
    int m_F_n_PcmBytesFor(int length) const;
    int m_F_n_TakeFrames(unsigned char *output, int cap, int &lastResult);

    AVCodecContext *m_pCtx = nullptr;
    AVFrame *m_pFrame = nullptr;
    AVPacket *m_pPacket = nullptr;
    bool m_bKey = false;
    int m_nCodecId = -1;
    int m_nCodedBits = 0; // bits of one coded sample
    bool m_bOpen = false;
};
