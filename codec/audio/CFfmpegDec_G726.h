#pragma once

#include "codec/audio/CFfmpegDecA.h"

// G.726 ADPCM; rate is the bit rate (16000, 24000, 32000 or 40000 at 8000 Hz).
class CFfmpegDec_G726 final : public CFfmpegDecA
{
public:
    explicit CFfmpegDec_G726(int rate);
    void m_S_DeleteSelf(CFfmpegDecA **holder) override;

private:
    ~CFfmpegDec_G726() = default;
};
