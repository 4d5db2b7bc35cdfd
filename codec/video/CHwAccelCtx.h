#pragma once

#include <cstdint>
#include <memory>

struct AVBufferRef;
struct AVCodecContext;
struct AVFrame;

// Hardware-assisted decoding for one decoder: a VA-API device handed to FFmpeg's hwaccel,
// the output-format hook that picks the hardware surface format, and the copy of each
// finished surface back into the caller's YV12 buffer. Creation fails cleanly on machines
// without a usable device; the decoder then stays in software.
class CHwAccelCtx
{
public:
    // Attaches a hardware device to the (not yet opened) codec context; null on failure,
    // leaving the context as it was.
    static std::unique_ptr<CHwAccelCtx> s_F_p_Create(AVCodecContext *ctx);
    ~CHwAccelCtx();
    CHwAccelCtx(const CHwAccelCtx &) = delete;
    CHwAccelCtx &operator=(const CHwAccelCtx &) = delete;

    // True for a frame that lives in hardware surface memory.
    static bool s_F_b_IsHwFrame(const AVFrame *frame);

    // Copies a hardware frame into output as YV12 (Y, V, U); 0 ok, -1 failure.
    // The caller has checked that output holds the picture.
    int m_F_n_Extract(const AVFrame *frame, unsigned char *output);

    // Splits an NV12 picture (Y plane, interleaved U/V plane) into YV12 at output:
    // Y (width x height), V, then U, each chroma plane width/2 x height/2.
    static void s_S_NV12ToYV12(int width, int height, const uint8_t *y, int yStride,
                               const uint8_t *uv, int uvStride, unsigned char *output);

private:
    CHwAccelCtx() = default;

    AVBufferRef *m_pDevice = nullptr;
    AVFrame *m_pSw = nullptr; // staging frame in system memory, kept between pictures
};
