/*
 * Hands the rate to the base, which leaves the encoder closed outside 2 to 5 bits.
 */
#include "codec/audio/CFfmpegEnc_G726.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

CFfmpegEnc_G726::CFfmpegEnc_G726(int rate)
    : CFfmpegEncA(AV_CODEC_ID_ADPCM_G726, rate, 1)
{
}

void CFfmpegEnc_G726::m_S_DeleteSelf(CFfmpegEncA **holder)
{
    if (holder)
        *holder = nullptr;
    delete this;
}
