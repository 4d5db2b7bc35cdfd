/*
 * Declares the MPEG-4 variant of the FFmpeg decoder; its constructor ignores useDxva.
 */
#pragma once

#include "codec/video/CFfmpegDecV.h"

class CFfmpegDec_MPG4 final : public CFfmpegDecV
{
public:
    CFfmpegDec_MPG4(int width, int height, bool useDxva);
    void m_S_DeleteSelf(CVDecBase **holder) override;

private:
    ~CFfmpegDec_MPG4() = default;
};
