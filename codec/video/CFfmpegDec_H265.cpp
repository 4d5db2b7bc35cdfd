#include "codec/video/CFfmpegDec_H265.h"

// Names no decoder and yields no pictures: H.265 streams go through CHisiDec_H265.
CFfmpegDec_H265::CFfmpegDec_H265(int width, int height, bool useDxva)
    : CFfmpegDecV(-1, width, height, useDxva)
{
}

void CFfmpegDec_H265::m_S_DeleteSelf(CVDecBase **holder)
{
    if (holder)
        *holder = nullptr;
    delete this;
}
