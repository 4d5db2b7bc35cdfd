#pragma once

#include <mutex>

// Shared base of every FFmpeg-based codec class: the one-time library set-up and the
// process-wide lock under which codec contexts are opened and closed. Decoding and
// encoding run without the lock, one codec object per thread.
class CFfmpegBase
{
public:
    static bool vs_bRegister;
    static std::mutex vs_csInit;

protected:
    CFfmpegBase();
    ~CFfmpegBase() = default;
    CFfmpegBase(const CFfmpegBase &) = delete;
    CFfmpegBase &operator=(const CFfmpegBase &) = delete;
};
