/*
 * Connects a codec context to a VA-API device and brings decoded surfaces back to system memory.
 * s_F_p_Create must run before the codec is opened, since it installs the device and the GetFormat
 * hook that FFmpeg calls when it negotiates the output format. For each frame that s_F_b_IsHwFrame
 * recognises, m_F_n_Extract downloads the surface into the staging frame m_pSw and writes it out
 * as YV12.
 */
#include "codec/video/CHwAccelCtx.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <libavutil/pixdesc.h>
}

#include <cstring>

namespace
{
    bool CodecTakesVaapi(const AVCodec *codec)
    {
        for (int i = 0;; ++i)
        {
            const AVCodecHWConfig *cfg = avcodec_get_hw_config(codec, i);
            // FFmpeg ends its list of configurations with null, which is the only exit when VA-API
            // is not found.
            if (!cfg)
                return false;
            if ((cfg->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX) &&
                cfg->device_type == AV_HWDEVICE_TYPE_VAAPI)
                return true;
        }
    }

    // Hardware surfaces when FFmpeg offers them for this stream, else its first software format.
    AVPixelFormat GetFormat(AVCodecContext *ctx, const AVPixelFormat *formats)
    {
        // Without a device the surface format is passed over even if offered, and the software
        // search below decides.
        if (ctx->hw_device_ctx)
        {
            for (const AVPixelFormat *f = formats; *f != AV_PIX_FMT_NONE; ++f)
                if (*f == AV_PIX_FMT_VAAPI)
                    return *f;
        }
        for (const AVPixelFormat *f = formats; *f != AV_PIX_FMT_NONE; ++f)
        {
            const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(*f);
            if (d && !(d->flags & AV_PIX_FMT_FLAG_HWACCEL))
                return *f;
        }
        return AV_PIX_FMT_NONE;
    }
}

std::unique_ptr<CHwAccelCtx> CHwAccelCtx::s_F_p_Create(AVCodecContext *ctx)
{
    if (!ctx || !ctx->codec || !CodecTakesVaapi(ctx->codec))
        return nullptr;
    std::unique_ptr<CHwAccelCtx> hw(new (std::nothrow) CHwAccelCtx);
    if (!hw)
        return nullptr;
    if (av_hwdevice_ctx_create(&hw->m_pDevice, AV_HWDEVICE_TYPE_VAAPI, nullptr, nullptr, 0) < 0)
        return nullptr;
    hw->m_pSw = av_frame_alloc();
    // The codec context gets its own reference and this object keeps another, so either may be
    // released first.
    AVBufferRef *ref = av_buffer_ref(hw->m_pDevice);
    if (!hw->m_pSw || !ref)
    {
        av_buffer_unref(&ref);
        return nullptr;
    }
    // The context is touched only after every step that can fail, so an early return leaves it
    // unchanged.
    ctx->hw_device_ctx = ref;
    ctx->get_format = GetFormat;
    return hw;
}

CHwAccelCtx::~CHwAccelCtx()
{
    av_frame_free(&m_pSw);
    av_buffer_unref(&m_pDevice);
}

bool CHwAccelCtx::s_F_b_IsHwFrame(const AVFrame *frame)
{
    if (!frame || frame->format < 0)
        return false;
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    return d && (d->flags & AV_PIX_FMT_FLAG_HWACCEL);
}

int CHwAccelCtx::m_F_n_Extract(const AVFrame *frame, unsigned char *output)
{
    if (!frame || !output || !m_pSw)
        return -1;
    av_frame_unref(m_pSw);
    if (av_hwframe_transfer_data(m_pSw, frame, 0) < 0)
        return -1;
    const int w = frame->width, h = frame->height;
    int ret = -1;
    // The downloaded frame may be larger than the visible picture, so only w x h of it is copied;
    // a smaller one would be read past its end and is refused.
    if (m_pSw->format == AV_PIX_FMT_NV12 && m_pSw->width >= w && m_pSw->height >= h)
    {
        s_S_NV12ToYV12(w, h, m_pSw->data[0], m_pSw->linesize[0], m_pSw->data[1], m_pSw->linesize[1],
                       output);
        ret = 0;
    }
    else if (m_pSw->format == AV_PIX_FMT_YUV420P && m_pSw->width >= w && m_pSw->height >= h)
    {
        unsigned char *v = output + size_t(w) * h;
        // Chroma planes are (w / 2) x (h / 2): for 640x480, V starts at 307200 and U at 384000.
        unsigned char *u = v + size_t(w / 2) * (h / 2);
        for (int r = 0; r < h; ++r)
            std::memcpy(output + size_t(r) * w, m_pSw->data[0] + size_t(r) * m_pSw->linesize[0], w);
        for (int r = 0; r < h / 2; ++r)
        {
            std::memcpy(v + size_t(r) * (w / 2), m_pSw->data[2] + size_t(r) * m_pSw->linesize[2], w / 2);
            std::memcpy(u + size_t(r) * (w / 2), m_pSw->data[1] + size_t(r) * m_pSw->linesize[1], w / 2);
        }
        ret = 0;
    }
    // Releases the pixels but keeps the frame structure for the next picture.
    av_frame_unref(m_pSw);
    return ret;
}

void CHwAccelCtx::s_S_NV12ToYV12(int width, int height, const uint8_t *y, int yStride,
                                 const uint8_t *uv, int uvStride, unsigned char *output)
{
    if (!output || !y || !uv || width <= 0 || height <= 0)
        return;
    for (int r = 0; r < height; ++r)
        std::memcpy(output + size_t(r) * width, y + size_t(r) * yStride, width);
    const int cw = width / 2, ch = height / 2;
    unsigned char *v = output + size_t(width) * height;
    unsigned char *u = v + size_t(cw) * ch;
    for (int r = 0; r < ch; ++r)
    {
        const uint8_t *src = uv + size_t(r) * uvStride;
        unsigned char *dv = v + size_t(r) * cw;
        unsigned char *du = u + size_t(r) * cw;
        for (int i = 0; i < cw; ++i)
        {
            // NV12 stores U and V in turn, so bytes U0 V0 U1 V1 give du = U0 U1 and dv = V0 V1.
            du[i] = src[2 * i];
            dv[i] = src[2 * i + 1];
        }
    }
}
