#include "codec/video/CFfmpegDec_MJPG.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

// No hardware path exists for this codec.
CFfmpegDec_MJPG::CFfmpegDec_MJPG(int width, int height, bool)
    : CFfmpegDecV(AV_CODEC_ID_MJPEG, width, height, false)
{
}

void CFfmpegDec_MJPG::m_S_DeleteSelf(CVDecBase **holder)
{
    if (holder)
        *holder = nullptr;
    delete this;
}
