#pragma once

#include "codec/audio/CFfmpegDecA.h"

// 16-bit big-endian linear PCM, turned into native byte order.
class CFfmpegDec_L16 final : public CFfmpegDecA
{
public:
    CFfmpegDec_L16();
    void m_S_DeleteSelf(CFfmpegDecA **holder) override;

private:
    ~CFfmpegDec_L16() = default;
};
