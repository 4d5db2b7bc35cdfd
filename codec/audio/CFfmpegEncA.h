#pragma once

#include "codec/CFfmpegBase.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

// Audio encoder over FFmpeg: 16-bit native-endian PCM at 8000 Hz in, coded audio out.
// The concrete classes below fix the codec. Objects are created with new and destroyed
// only through m_S_DeleteSelf.
class CFfmpegEncA : public CFfmpegBase
{
public:
    // Encodes length bytes of PCM (a trailing partial sample is dropped); the coded bytes
    // written to output, 0 on failure. outputCap < 0 stands for the size the samples code
    // to, which is what the caller provides. Nothing is ever written beyond the capacity.
    int m_F_n_Encoder(unsigned char *input, int length, unsigned char *output, int outputCap = -1);
    // True after the first successful encode.
    bool m_F_n_IsKey() const { return m_bKey; }
    int m_F_n_GetCodecId() const { return m_nCodecId; }

    // Stores null into *holder (when given), then destroys the object.
    virtual void m_S_DeleteSelf(CFfmpegEncA **holder) = 0;

protected:
    CFfmpegEncA(int codecId, int bitRate, int channels);
    ~CFfmpegEncA();

private:
    int m_F_n_Receive(unsigned char *output, int cap);

    AVCodecContext *m_pCtx = nullptr;
    AVFrame *m_pFrame = nullptr;
    AVPacket *m_pPacket = nullptr;
    bool m_bKey = false;
    int m_nCodecId = -1;
    int m_nCodedBits = 0; // bits of one coded sample
    bool m_bOpen = false;
};
