#include "codec/CFfmpegBase.h"

bool CFfmpegBase::vs_bRegister = false;
std::mutex CFfmpegBase::vs_csInit;

CFfmpegBase::CFfmpegBase()
{
    std::lock_guard<std::mutex> lock(vs_csInit);
    // FFmpeg 5 registers its codecs itself; the flag still records the first codec object.
    if (!vs_bRegister)
        vs_bRegister = true;
}
