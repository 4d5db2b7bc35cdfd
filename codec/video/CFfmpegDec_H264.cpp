/*
 * Binds the shared FFmpeg decoder base to the H.264 codec id and adds deletion through the holder.
 */
#include "codec/video/CFfmpegDec_H264.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

CFfmpegDec_H264::CFfmpegDec_H264(int width, int height, bool useDxva)
    : CFfmpegDecV(AV_CODEC_ID_H264, width, height, useDxva)
{
}

void CFfmpegDec_H264::m_S_DeleteSelf(CVDecBase **holder)
{
    if (holder)
        *holder = nullptr;
    delete this;
}
