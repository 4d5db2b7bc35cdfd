/*
 * Picks FFmpeg's mu-law or A-law decoder for one channel; the sample size comes from the codec id.
 */
#include "codec/audio/CFfmpegDec_G711.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

CFfmpegDec_G711::CFfmpegDec_G711(bool muLaw)
    : CFfmpegDecA(muLaw ? AV_CODEC_ID_PCM_MULAW : AV_CODEC_ID_PCM_ALAW, 64000, 1)
{
}

void CFfmpegDec_G711::m_S_DeleteSelf(CFfmpegDecA **holder)
{
    if (holder)
        *holder = nullptr;
    delete this;
}
