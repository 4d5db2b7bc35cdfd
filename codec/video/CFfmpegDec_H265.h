/*
 * Declares the H.265 variant of the FFmpeg decoder; m_S_DeleteSelf destroys it.
 */
#pragma once

#include "codec/video/CFfmpegDecV.h"

class CFfmpegDec_H265 final : public CFfmpegDecV
{
public:
    CFfmpegDec_H265(int width, int height, bool useDxva);
    void m_S_DeleteSelf(CVDecBase **holder) override;

private:
    ~CFfmpegDec_H265() = default;
};
