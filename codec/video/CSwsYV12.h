#pragma once

struct AVFrame;
struct SwsContext;

// Converts decoded pictures of any other pixel format (grey, 4:4:4, high bit depth...)
// to 8-bit planar 4:2:0, so the decoders can hand out every picture as YV12.
class CSwsYV12
{
public:
    CSwsYV12() = default;
    ~CSwsYV12();
    CSwsYV12(const CSwsYV12 &) = delete;
    CSwsYV12 &operator=(const CSwsYV12 &) = delete;

    // The picture as YUV420P in a frame owned by this object (valid until the next call),
    // or null when it cannot be converted.
    const AVFrame *m_F_p_To420(const AVFrame *src);

private:
    SwsContext *m_pSws = nullptr;
    AVFrame *m_pDst = nullptr;
};
