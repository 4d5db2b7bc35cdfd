/*
 * Declares the Motion JPEG variant of the FFmpeg decoder; its constructor ignores useDxva.
 */
#pragma once

#include "codec/video/CFfmpegDecV.h"

class CFfmpegDec_MJPG final : public CFfmpegDecV
{
public:
    CFfmpegDec_MJPG(int width, int height, bool useDxva);
    void m_S_DeleteSelf(CVDecBase **holder) override;

private:
    ~CFfmpegDec_MJPG() = default;
};
