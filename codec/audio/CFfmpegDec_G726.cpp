/*
 * Hands the rate to the base, which turns it into the code-word size: 32000 gives 4 bits.
 */
#include "codec/audio/CFfmpegDec_G726.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

CFfmpegDec_G726::CFfmpegDec_G726(int rate)
    : CFfmpegDecA(AV_CODEC_ID_ADPCM_G726, rate, 1)
{
}

void CFfmpegDec_G726::m_S_DeleteSelf(CFfmpegDecA **holder)
{
    if (holder)
        *holder = nullptr;
    delete this;
}
