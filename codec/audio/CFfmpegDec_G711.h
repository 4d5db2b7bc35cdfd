#pragma once

#include "codec/audio/CFfmpegDecA.h"

// G.711 camera audio: mu-law when muLaw is true, else A-law.
class CFfmpegDec_G711 final : public CFfmpegDecA
{
public:
    explicit CFfmpegDec_G711(bool muLaw);
    void m_S_DeleteSelf(CFfmpegDecA **holder) override;

private:
    ~CFfmpegDec_G711() = default;
};
