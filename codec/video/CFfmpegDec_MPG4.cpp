#include "codec/video/CFfmpegDec_MPG4.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

// No hardware path exists for this codec.
CFfmpegDec_MPG4::CFfmpegDec_MPG4(int width, int height, bool)
    : CFfmpegDecV(AV_CODEC_ID_MPEG4, width, height, false)
{
}

void CFfmpegDec_MPG4::m_S_DeleteSelf(CVDecBase **holder)
{
    if (holder)
        *holder = nullptr;
    delete this;
}
