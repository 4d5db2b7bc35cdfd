/*
 * Decodes mono big-endian PCM, where 16-bit samples make output and input equally long.
 */
#include "codec/audio/CFfmpegDec_L16.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

CFfmpegDec_L16::CFfmpegDec_L16()
    : CFfmpegDecA(AV_CODEC_ID_PCM_S16BE, 128000, 1)
{
}

void CFfmpegDec_L16::m_S_DeleteSelf(CFfmpegDecA **holder)
{
    if (holder)
        *holder = nullptr;
    delete this;
}
