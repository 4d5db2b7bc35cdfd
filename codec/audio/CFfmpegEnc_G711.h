#pragma once

#include "codec/audio/CFfmpegEncA.h"

// G.711 encoder: mu-law when muLaw is true, else A-law.
class CFfmpegEnc_G711 final : public CFfmpegEncA
{
public:
    explicit CFfmpegEnc_G711(bool muLaw);
    void m_S_DeleteSelf(CFfmpegEncA **holder) override;

private:
    ~CFfmpegEnc_G711() = default;
};
