#pragma once

#include "codec/audio/CFfmpegEncA.h"

// G.726 ADPCM encoder; rate is the bit rate (16000 to 40000 at 8000 Hz).
class CFfmpegEnc_G726 final : public CFfmpegEncA
{
public:
    explicit CFfmpegEnc_G726(int rate);
    void m_S_DeleteSelf(CFfmpegEncA **holder) override;

private:
    ~CFfmpegEnc_G726() = default;
};
