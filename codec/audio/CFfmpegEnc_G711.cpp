/*
 * Encodes mono PCM as mu-law or A-law, one byte per sample, so 320 input bytes become 160.
 */
#include "codec/audio/CFfmpegEnc_G711.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

CFfmpegEnc_G711::CFfmpegEnc_G711(bool muLaw)
    : CFfmpegEncA(muLaw ? AV_CODEC_ID_PCM_MULAW : AV_CODEC_ID_PCM_ALAW, 64000, 1)
{
}

void CFfmpegEnc_G711::m_S_DeleteSelf(CFfmpegEncA **holder)
{
    if (holder)
        *holder = nullptr;
    delete this;
}
